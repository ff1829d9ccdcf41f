#!/usr/bin/env bash
# Runs the fuzz targets, one process at a time, each on a copy of its seed corpus.
#
#   fuzz/run.sh [-t SECONDS] [-n RUNS] [-b BUILD_DIR] [-l] [TARGET...]
#
# -t and -n: a target stops when it has run SECONDS or executed RUNS inputs, whichever comes first
# (-n alone: until RUNS inputs; -n 0 replays the corpora once).
#
# -l: leak check of the reads that end normally (each such input is read twice and the second read
# must give back all it allocated; see fuzz_common.h); half the speed.
#
# Default: every target for 60 seconds. Builds the targets first (clang, -DQOR_FUZZ=ON) in BUILD_DIR
# (default build-fuzz/clang). New inputs that add coverage go to BUILD_DIR/corpus/<target>; the seed
# corpus fuzz/corpus/<target> is only read. A crash, hang or sanitizer report leaves its input in
# BUILD_DIR/artifacts/<target>/ and makes the script exit 1 after the remaining targets have run.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz/clang"
seconds=
runs=
timeout=10
while getopts "t:n:b:l" opt; do
  case $opt in
    l) export QOR_FUZZ_LEAKCHECK=1; timeout=30 ;;  # every input is read twice
    t) seconds=$OPTARG ;;
    n) runs=$OPTARG ;;
    b) build=$OPTARG ;;
    *) echo "usage: $0 [-t seconds] [-n runs] [-b build_dir] [-l] [target...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ -z "$seconds" ] && [ -z "$runs" ] && seconds=60
if [ -n "$seconds" ] && ! [ "$seconds" -gt 0 ] 2>/dev/null; then  # libFuzzer takes 0 as no limit
  echo "$0: -t wants a number of seconds above 0 (got '$seconds')" >&2
  exit 2
fi

# Configure and build. While the top-level CMakeLists.txt does not add fuzz/ itself, it is read
# through CMAKE_PROJECT_INCLUDE.
extra=()
grep -q 'add_subdirectory(fuzz)' "$root/CMakeLists.txt" || extra=(-DCMAKE_PROJECT_INCLUDE="$root/fuzz/standalone.cmake")
CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$root" -B "$build" -DQOR_FUZZ=ON -DQOR_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null || exit 1
cmake --build "$build" --target fuzz -j2 >/dev/null || { cmake --build "$build" --target fuzz -j1; exit 1; }

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for d in "$root"/fuzz/corpus/*/; do
    t=$(basename "$d")
    [ -x "$build/$t" ] && targets+=("$t")
  done
fi

# Fatal errors end a read early and leave what it had allocated: leak detection is off. Messages
# of the readers (stderr, stdout of the target) are not shown: -close_fd_mask=3.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:quarantine_size_mb=16:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=0
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  art="$build/artifacts/$t"
  mkdir -p "$work" "$art"
  echo "== $t"
  # The budget is spent in pieces of at most 20 s, each a fresh process that goes on from the corpus
  # so far: what aborted reads leave allocated (a fatal error ends a program, so the readers do not
  # free on that path) is then given back at every piece. The fastest targets abort a few thousand
  # reads a second and pass 3 GB in 30 s.
  : >"$build/$t.log"
  started=$SECONDS
  total=0
  rc=0
  left=${seconds:-0}
  while :; do
    piece=()
    if [ -n "$runs" ]; then
      piece+=(-runs=$((runs - total)))
    fi
    if [ -n "$seconds" ]; then
      p=$((left > 20 ? 20 : left)); left=$((left - p)); piece+=(-max_total_time=$p)
    elif [ "$runs" -gt 1 ]; then
      piece+=(-max_total_time=20)
    fi
    "$build/$t" "$work" "$root/fuzz/corpus/$t" "${piece[@]}" -timeout=$timeout -rss_limit_mb=4096 -malloc_limit_mb=2048 \
      -max_len=200000 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$art/" >>"$build/$t.log" 2>&1
    rc=$?
    n=$(grep -E '^stat::number_of_executed_units' "$build/$t.log" | tail -1 | awk '{print $2}')
    total=$((total + ${n:-0}))
    [ $rc -ne 0 ] && break
    [ -n "$runs" ] && [ "$total" -ge "$runs" ] && break
    [ -n "$runs" ] && [ "$runs" -le 1 ] && break
    [ -n "$seconds" ] && [ "$left" -le 0 ] && break
  done
  cov=$(grep -oE 'cov: [0-9]+' "$build/$t.log" | awk '{print $2}' | sort -n | tail -1)
  grep -E '^#[0-9]+.*(DONE|INITED)' "$build/$t.log" | tail -1
  elapsed=$((SECONDS - started))
  echo "   executions: $total ($((total / (elapsed > 0 ? elapsed : 1))) a second)  cov: ${cov:-?}  peak rss: $(grep -E '^stat::peak_rss_mb' "$build/$t.log" | awk '{print $2}' | sort -n | tail -1) MB"
  if [ $rc -ne 0 ]; then
    echo "   FAILED (exit $rc): see $build/$t.log and $art/"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$build/$t.log" | head -5
    failed=1
  fi
done
exit $failed
