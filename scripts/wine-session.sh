# Sourced by the scripts that run Windows programs under Wine. wine_session_start gives them an Xvfb
# display and a Wine prefix of their own inside $work (a folder the caller made and removes);
# wine_session_end stops both.
wine=/usr/lib/wine/wine64
xvfb_pid=

wine_session_end() {
  if [ -d "$work/prefix" ]; then WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}

wine_session_start() {
  # A display number nobody uses: no lock file and no socket.
  local display= n
  for n in $(seq 71 199); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
  done
  [ -n "$display" ] || { echo "wine-session: no free X display number" >&2; return 1; }
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  [ -e "/tmp/.X11-unix/X$display" ] || { cat "$work/xvfb.log" >&2; echo "wine-session: Xvfb did not start" >&2; return 1; }

  export DISPLAY=":$display" WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # Wine takes its ANSI code page from the locale; the platform tests expect the Western European one.
  export LC_ALL=C.UTF-8
  echo "== Wine prefix"
  local start=$SECONDS
  "$wine" wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; return 1; }
  echo "wineboot took $((SECONDS - start)) s"
}
