#!/usr/bin/env bash
# Checks memory, undefined behaviour and threads mechanically, in build folders of their own:
#  1. build-asan/: everything with AddressSanitizer and UndefinedBehaviorSanitizer (leaks on) and the
#     scoped GL bindings checked against the driver, and the whole CTest suite run there;
#  2. the libFuzzer harness over plugMain (built in build-asan/) for a fixed number of runs, starting
#     from the seed corpus in tests/fuzz/corpus;
#  3. build-tsan/: the plug-in and the threaded hosts test (two threads, a context each) with
#     ThreadSanitizer.
# Driver-internal reports are suppressed by the files in tests/sanitizers/; any other report fails the
# script. QZ_FUZZ_RUNS sets the fuzzer's number of runs.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
scripts/setup-sanitizers.sh
scripts/fetch-photos.sh

runtime=$(clang -print-runtime-dir)
asan_runtime=$runtime/libclang_rt.asan-x86_64.so
fuzz_runs=${QZ_FUZZ_RUNS:-1500}
export LIBGL_ALWAYS_SOFTWARE=1

# configure <folder> <compile flags> <link flags> [cmake arguments...]
configure() {
  local dir=$1 cflags=$2 lflags=$3
  shift 3
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$lflags" -DCMAKE_SHARED_LINKER_FLAGS="$lflags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$lflags" "$@" >/dev/null
  mkdir -p "$dir/photos"
  cp build/photos/*.png "$dir/photos/"
}

# Reports go to files as well as to the failing program, so a finding in a child process (qz-render,
# qz-live) whose exit status a test does not look at still fails the run.
logs=$(mktemp -d /tmp/qz-sanitizers.XXXXXX)
trap 'rm -rf "$logs"' EXIT
findings() {  # findings <what>: prints the reports written so far; fails if there were any
  local found=0 f
  for f in "$logs"/report.*; do
    [ -e "$f" ] || continue
    found=1
    echo "== $1 report: $f" >&2
    cat "$f" >&2
    rm -f "$f"
  done
  return "$found"
}
failed=0
times=()
timed() {  # timed <what> <command...>: runs it, notes its time, and marks the run failed if it fails
  local what=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  times+=("$what: $((SECONDS - start)) s")
  [ "$status" = 0 ] || { echo "FAILED: $what" >&2; failed=1; }
}

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
asan="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# The ASan runtime is shared, so the plug-in (a module linked with --no-undefined) finds its symbols in
# it; the programs carry its folder as their run path. The fuzzer needs the plug-in's code instrumented
# for coverage, and the suite shares that build.
configure build-asan "$asan -fsanitize=fuzzer-no-link" "$asan -shared-libsan -Wl,-rpath,$runtime" -DQZ_BUILD_FUZZER=ON \
  -DQZ_PLUGIN_EXTRA_NEEDED=libclang_rt.asan-x86_64.so -DQZ_CHECK_BINDINGS=ON
timed "build-asan" cmake --build build-asan -j"$(nproc)"

# llvmpipe stays loaded until the process ends: libGL unloads it otherwise while blocks it still points
# at are alive, and LeakSanitizer, finding the pointers gone with it, calls them leaks of an unknown
# module (two 56-byte blocks in qz-live). Loaded ahead of the sanitizer runtime, hence the order check off.
driver=$(dpkg -L libgl1-mesa-dri | grep '/swrast_dri\.so$' | head -n 1)
suite() {
  local status=0
  LD_PRELOAD=$driver \
  ASAN_OPTIONS="detect_leaks=1:verify_asan_link_order=0:log_path=$logs/report" \
  LSAN_OPTIONS="suppressions=$repo/tests/sanitizers/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/report" \
    ctest --test-dir build-asan --output-on-failure -j"$(nproc)" || status=1
  findings "ASan/UBSan" || status=1
  return "$status"
}
timed "the suite under ASan and UBSan" suite

# libFuzzer's own runtime pulls libstdc++ in ahead of the ASan runtime, so the latter is preloaded.
# New inputs go to a scratch folder, findings to build-asan/fuzz-findings/.
fuzz() {
  mkdir -p "$logs/corpus" build-asan/fuzz-findings
  LD_PRELOAD="$asan_runtime $driver" \
  ASAN_OPTIONS="detect_leaks=1" \
  LSAN_OPTIONS="suppressions=$repo/tests/sanitizers/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    build-asan/tests/fuzz/qz_fuzz_plugmain -runs="$fuzz_runs" -max_len=512 -len_control=10 -timeout=60 \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=build-asan/fuzz-findings/ \
      "$logs/corpus" tests/fuzz/corpus >"$logs/fuzz.log" 2>&1 || { tail -n 120 "$logs/fuzz.log" >&2; return 1; }
  grep -E '^(Done|stat::)' "$logs/fuzz.log"
}
echo "== libFuzzer over plugMain: $fuzz_runs runs"
timed "the fuzzer" fuzz

echo "== ThreadSanitizer: two threads, two contexts"
tsan="-fsanitize=thread -fno-omit-frame-pointer"
# clang 14's shared TSan runtime crashes at start, so the programs carry the runtime and the plug-in
# takes its symbols from them.
configure build-tsan "$tsan" "$tsan" -DQZ_MODULE_NO_UNDEFINED=OFF
timed "build-tsan" cmake --build build-tsan -j"$(nproc)" --target Qor_Zentrelle qz_threaded_hosts_tests
threads() {
  local output status=0
  output=$(TSAN_OPTIONS="suppressions=$repo/tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1:log_path=$logs/report" \
    build-tsan/tests/qz_threaded_hosts_tests 2>&1) || status=1
  echo "$output" | tail -n 3
  # A program that ran no test passes in GoogleTest; here it must not.
  echo "$output" | grep -qE '^\[  PASSED  \] [1-9][0-9]* tests?\.' || { echo "no threaded hosts test ran" >&2; status=1; }
  findings "TSan" || status=1
  return "$status"
}
timed "the threaded hosts under TSan" threads

echo "== times"
printf '%s\n' "${times[@]}"
if [ "$failed" = 0 ]; then echo "sanitizers: clean"; else echo "sanitizers: findings above" >&2; fi
exit "$failed"
