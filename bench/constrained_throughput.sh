#!/usr/bin/env bash
# Throughput of fitseq's posterior styles on sequences with alignment constraints, lanes on and off:
# the 2000 kinase sequences of posterior_throughput.sh aligned to tests/data/model_Pkinase.mod with
# node labels equal to the node numbers, every fourth sequence carrying one to three constrained
# ranges of up to seven residues, each tied to the nodes about where the profile puts it (a few
# nodes off at random, so that some constraints are satisfied and some are not), with
#   -adpstyle 4, -adpstyle 5, -pptrim 0.5.
# Each figure is million DP cells per second (residues x model length / seconds) by processor time
# (user + system), the best of `runs`, with the lanes on (the default) and off (QOR_LANES=0); the
# files of both are compared byte for byte.
#
#   bench/constrained_throughput.sh [build_dir [runs]]
#
# build_dir  a Release build configured with -DQOR_BENCH=ON, holding fitseq and emit_sequences
#            (default: build-bench, what `make bench` builds).
# runs       number of timed runs of each setting (default 3).
#
# QOR_BENCH_DATA, when set, is the scratch directory of the sequence file (default bench/data,
# git-ignored).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-bench}
runs=${2:-3}
seed=20050715
count=2000

for prog in fitseq emit_sequences; do
  if [ ! -x "$build/$prog" ]; then
    echo "constrained_throughput: no $prog in $build (build with -DQOR_BENCH=ON first, e.g. make bench)" >&2
    exit 1
  fi
done
if [ ! -x /usr/bin/time ]; then
  echo "constrained_throughput: /usr/bin/time is needed for the processor time (Debian package time)" >&2
  exit 1
fi
bin=$(cd "$build" && pwd)
source_model="$here/../tests/data/model_Pkinase.mod"
model_length=$(awk '/^ *[0-9]+ *$/ { n++ } END { print n }' "$source_model")

data=${QOR_BENCH_DATA:-$here/data}
mkdir -p "$data"
db="$data/fitseq_pkinase_${seed}_${count}.fa"
if [ ! -s "$db" ]; then
  "$bin/emit_sequences" "$source_model" "$count" "$seed" > "$db.tmp" 2> /dev/null
  mv "$db.tmp" "$db"
fi
residues=$(awk '!/^>/ { n += length($0) } END { print n }' "$db")

work=$(mktemp -d "${TMPDIR:-/tmp}/qor_constrained_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The labelled model and the constraint file.
sed "s/^alphabet protein\$/alphabet protein\nNODELABELS 1-$model_length: 1/" "$source_model" > labelled.mod
awk -v L="$model_length" -v seed="$seed" '
  function flush() {
    if (id == "" || n == 0 || count++ % 4 != 0) return
    line = id; sep = " "; split("", used)
    for (r = int(rand() * 3); r >= 0; r--) {
      p = 1 + int(rand() * n); q = p + int(rand() * 7); if (q > n) q = n
      clash = 0  # no residue in two ranges
      for (x = p; x <= q; x++) if (x in used) clash = 1
      if (clash) continue
      for (x = p; x <= q; x++) used[x] = 1
      label = int((p - 1) * L / n) + 1 + int(rand() * 7) - 3
      if (label < 1) label = 1
      if (label > L - (q - p)) label = L - (q - p)
      line = line sep p "-" q ":" label; sep = ","
    }
    if (sep == ",") print line
  }
  BEGIN { srand(seed); print "constraints:" }
  /^>/ { flush(); id = substr($1, 2); n = 0; next }
  { n += length($0) }
  END { flush() }' "$db" > constraints.txt

# One timed run: sets cpu (user + system).
timed() {
  local status=0
  /usr/bin/time -v -o time.txt "$@" > stdout.txt 2> stderr.txt || status=$?
  cpu=$(awk -F: '/User time|System time/ { t += $2 } END { printf "%.3f", t }' time.txt)
  if [ "$status" -ne 0 ]; then
    echo "constrained_throughput: $* failed:" >&2
    cat stderr.txt >&2
    exit 1
  fi
}
mcells() { awk -v r="$residues" -v l="$model_length" -v s="$1" 'BEGIN { printf "%.1f", r * l / s / 1e6 }'; }
# The best processor time of `runs` runs of a command: sets best_cpu.
best_of() {
  best_cpu=""
  for ((r = 1; r <= runs; r++)); do
    timed "$@"
    if [ -z "$best_cpu" ] || awk -v a="$cpu" -v b="$best_cpu" 'BEGIN { exit !(a < b) }'; then best_cpu=$cpu; fi
  done
}

fitseq=(env -u QORRC HOME="$work" QOR_THREADS=1)
echo "$count sequences, $residues residues, $(($(wc -l < constraints.txt) - 1)) constrained," \
  "model length $model_length, one thread, best of $runs"
printf '%-16s %16s %16s  %s\n' "options" "lanes M cells/s" "off M cells/s" "files"
for options in "-adpstyle 4" "-adpstyle 5" "-pptrim 0.5"; do
  # shellcheck disable=SC2086
  best_of "${fitseq[@]}" "$bin/fitseq" b -model_file labelled.mod -db "$db" -constraints constraints.txt $options
  on=$best_cpu
  mkdir -p on && mv b.* on/
  # shellcheck disable=SC2086
  best_of "${fitseq[@]}" QOR_LANES=0 "$bin/fitseq" b -model_file labelled.mod -db "$db" \
    -constraints constraints.txt $options
  same="same files"
  for f in on/b.*; do cmp -s "$f" "$(basename "$f")" || same="DIFFERENT $(basename "$f")"; done
  rm -rf on b.*
  printf '%-16s %16s %16s  %s\n' "$options" "$(mcells "$on")" "$(mcells "$best_cpu")" "$same"
done
