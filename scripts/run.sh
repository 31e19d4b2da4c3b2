#!/usr/bin/env bash
# Sets up, builds the plug-in and the two tools the demo runs (the tests are scripts/test.sh's), shows
# what a host sees of the plug-in, and renders the demo: a real photograph moved over another by
# ffmpeg, run through the plug-in by qz-render, into build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh Qor_Zentrelle qz-info qz-render
scripts/fetch-photos.sh
build/qz-info build/Qor_Zentrelle.so

demo=build/demo
mkdir -p "$demo"
echo
echo "Demo: the astronaut glides over a softened coffee cup, 3 s at 25 fps, 640x360"
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -loop 1 -i build/photos/coffee.png -loop 1 -i build/photos/astronaut.png \
  -filter_complex "[0:v]scale=640:360,setsar=1,boxblur=3:1[bg];[1:v]scale=190:190,setsar=1[fg];\
[bg][fg]overlay=x='225+210*sin(2*PI*t/3)':y='85+70*sin(4*PI*t/3)':shortest=1,format=yuv420p" \
  -t 3 -r 25 -c:v libx264 -crf 12 "$demo/moving-input.mp4"
build/qz-render "$demo/moving-input.mp4" "$demo/zentrelle-demo.mp4" --set Trail=1
# Every tenth frame, eight in all, side by side.
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$demo/zentrelle-demo.mp4" \
  -vf "select='not(mod(n\,10))',scale=320:180,tile=4x2" -frames:v 1 "$demo/zentrelle-contact.png"
echo "Wrote $demo/zentrelle-demo.mp4 and $demo/zentrelle-contact.png"

echo
echo "Debris: the same astronaut, keyed (transparent around it), sheds fragments of its neon picture"
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "color=c=black@0:s=640x360:r=25,format=rgba" -loop 1 -i build/photos/astronaut.png \
  -filter_complex "[1:v]scale=190:190,setsar=1,format=rgba[fg];\
[0:v][fg]overlay=x='225+210*sin(2*PI*t/3)':y='85+70*sin(4*PI*t/3)':shortest=1,format=rgba" \
  -t 3 -r 25 -c:v png "$demo/moving-keyed.mov"
build/qz-render "$demo/moving-keyed.mov" "$demo/zentrelle-debris.mp4" \
  --set Scope=Person --set Material=Fragment --set Debris=1
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$demo/zentrelle-debris.mp4" \
  -vf "select='not(mod(n\,10))',scale=320:180,tile=4x2" -frames:v 1 "$demo/zentrelle-debris-contact.png"
echo "Wrote $demo/zentrelle-debris.mp4 and $demo/zentrelle-debris-contact.png"
