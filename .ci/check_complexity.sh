#!/usr/bin/env bash
# The cognitive-complexity check: runs clang-tidy's readability-function-cognitive-complexity over
# every source file of src/ (and the functions of src/ headers they include) and fails, listing each
# function above the threshold with its file, line and complexity.
#
#   .ci/check_complexity.sh [-j JOBS] [THRESHOLD]      (THRESHOLD defaults to 50, JOBS to nproc)
#
# Needs clang-tidy and clang++ (Debian packages clang-tidy and clang). The compile commands come from
# a configure-only clang build tree, build-tidy/ (nothing is compiled there): the compile flags of a
# g++ tree are not all understood by clang-tidy. Exit status 0: no function above the threshold;
# 1: offenders listed on standard output; 2: the check could not run.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

JOBS=$(nproc 2>/dev/null || echo 2)
THRESHOLD=50
while [ $# -gt 0 ]; do
  case "$1" in
    -j) JOBS="$2"; shift 2 ;;
    -j*) JOBS="${1#-j}"; shift ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) THRESHOLD="$1"; shift ;;
  esac
done
case "$THRESHOLD$JOBS" in
  *[!0-9]*|'') echo "check_complexity: THRESHOLD and JOBS must be whole numbers" >&2; exit 2 ;;
esac

for tool in clang-tidy clang++; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "check_complexity: $tool not found (install the Debian packages clang-tidy and clang)" >&2
    exit 2
  fi
done

BUILD="$ROOT/build-tidy"
mkdir -p "$BUILD"
if ! cmake -S . -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
     -DCMAKE_BUILD_TYPE=Release -DQOR_TESTS=OFF -DQOR_PYTHON=OFF >"$BUILD/configure.log" 2>&1; then
  echo "check_complexity: configuring $BUILD failed (see $BUILD/configure.log)" >&2
  exit 2
fi

OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT
CONFIG="{CheckOptions: [{key: readability-function-cognitive-complexity.Threshold, value: $THRESHOLD}]}"
# A file clang-tidy cannot parse fails the check rather than passing unmeasured.
if ! find src -name '*.cpp' -print0 | sort -z |
     xargs -0 -n 1 -P "$JOBS" clang-tidy --quiet -p "$BUILD" \
       --checks='-*,readability-function-cognitive-complexity' --config="$CONFIG" \
       --header-filter="^$ROOT/src/" >"$OUT" 2>&1; then
  grep -E 'error:|Error while processing' "$OUT" >&2 || cat "$OUT" >&2
  echo "check_complexity: clang-tidy failed on some files" >&2
  exit 2
fi

# One line per function (a header's function is reported once, whichever file included it):
#   src/path.cpp:LINE  function  COMPLEXITY
OFFENDERS=$(sed -n "s|^$ROOT/\([^:]*\):\([0-9]*\):[0-9]*: warning: function '\([^']*\)' has cognitive complexity of \([0-9]*\) .*|\1:\2  \3  \4|p" "$OUT" |
  sort -u | sort -k3,3nr)
if [ -n "$OFFENDERS" ]; then
  echo "functions above cognitive complexity $THRESHOLD:"
  echo "$OFFENDERS"
  exit 1
fi
echo "no function of src/ above cognitive complexity $THRESHOLD"
