#!/usr/bin/env bash
# End-to-end speed of the multi-format reader: generates 20,000 EMBL entries of 50 to 400 random
# bases (fixed seed, about 6.8 MB) and reports the seconds and MB/s in which lensplit reads them,
# splits them and writes both parts (the figure in docs/formats.md).
#
#   bench/embl_throughput.sh [build_dir [runs]]
#
# build_dir  directory holding the built lensplit (default: build); use a Release build.
# runs       number of timed runs (default 3); the best and every run are reported.
#
# The file is written to bench/data/ (git-ignored) and kept there for later runs; set
# QOR_BENCH_DATA to use another scratch directory. Nothing is written inside the tracked tree.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
runs=${2:-3}
seed=20050715
entries=20000

lensplit="$build/lensplit"
if [ ! -x "$lensplit" ]; then
  echo "embl_throughput: no lensplit in $build (build it first, e.g. make build)" >&2
  exit 1
fi
lensplit=$(cd "$(dirname "$lensplit")" && pwd)/lensplit

data=${QOR_BENCH_DATA:-$here/data}
mkdir -p "$data"
db="$data/embl_${seed}_${entries}.embl"

# Each entry: ID, AC, DE and SQ lines, then the bases 60 to a line in blocks of ten with the count
# at the right, then "//". awk's generator with a fixed seed makes the same file on every run.
if [ ! -s "$db" ]; then
  echo "generating $db (seed $seed, $entries entries) ..." >&2
  awk -v seed="$seed" -v entries="$entries" 'BEGIN {
    srand(seed);
    nt = "acgt";
    for (n = 1; n <= entries; n++) {
      len = 50 + int(rand() * 351);
      printf "ID   E%07d   standard; DNA; UNC; %d BP.\nXX\nAC   X%07d;\nXX\n", n, len, n;
      printf "DE   Random entry %d for the reader benchmark.\nXX\n", n;
      printf "SQ   Sequence %d BP;\n", len;
      line = "";
      for (p = 1; p <= len; p++) {
        line = line substr(nt, int(rand() * 4) + 1, 1);
        if (p % 10 == 0 || p == len) line = line " ";
        if (p % 60 == 0 || p == len) { printf "     %-66s%9d\n", line, p; line = ""; }
      }
      print "//";
    }
  }' > "$db.tmp"
  mv "$db.tmp" "$db"
fi

bytes=$(wc -c < "$db")
work=$(mktemp -d "${TMPDIR:-/tmp}/qor_embl_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

best=""
cd "$work"
for ((r = 1; r <= runs; r++)); do
  start=$(date +%s.%N)
  env -u QORRC HOME="$work" "$lensplit" bench -max_seq_length 200 -db "$db" > stdout.txt 2> stderr.txt
  end=$(date +%s.%N)
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  echo "run $r: $secs s, $(awk -v n="$bytes" -v s="$secs" 'BEGIN { printf "%.1f", n / 1e6 / s }') MB/s"
  if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
done
grep -q "Found $entries sequences" stdout.txt stderr.txt || {
  echo "embl_throughput: lensplit did not read $entries entries:" >&2
  cat stdout.txt stderr.txt >&2
  exit 1
}
echo "$entries EMBL entries, $(awk -v n="$bytes" 'BEGIN { printf "%.1f", n / 1e6 }') MB: best $best s"
