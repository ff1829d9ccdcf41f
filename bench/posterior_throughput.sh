#!/usr/bin/env bash
# Throughput of fitseq's posterior styles on one thread, side by side with the Viterbi default and
# the peer aligner hmmalign, all in the same sitting: the 2000 kinase sequences of
# fitseq_throughput.sh (about 280 residues each, emitted from tests/data/model_Pkinase.mod with the
# same seed) aligned with
#   -adpstyle 1 (Viterbi), -adpstyle 4, -adpstyle 5, -pptrim 0.5, -adpstyle 4 -pptrim 0.5.
# Each figure is million DP cells per second (residues x model length / seconds), by processor time
# (user + system, which other work on the machine disturbs less) and by elapsed time, the best of
# `runs`, with the peak resident memory. Every style is also run once with the lanes off
# (QOR_LANES=0) and its .a2m (and .pa2m, .ta2m) compared with the lanes' byte for byte.
#
#   bench/posterior_throughput.sh [build_dir [runs]]
#
# build_dir  a Release build configured with -DQOR_BENCH=ON, holding fitseq and emit_sequences
#            (default: build-bench, what `make bench` builds).
# runs       number of timed runs of each setting (default 3).
#
# hmmalign (Debian package hmmer) aligns the same sequences to tests/data/Pkinase.hmm (or PEER_HMM)
# (it runs on one thread) unless it is not installed. QOR_BENCH_DATA, when set, is the scratch
# directory of the sequence file (default bench/data, git-ignored).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-bench}
runs=${2:-3}
seed=20050715
count=2000

for prog in fitseq emit_sequences; do
  if [ ! -x "$build/$prog" ]; then
    echo "posterior_throughput: no $prog in $build (build with -DQOR_BENCH=ON first, e.g. make bench)" >&2
    exit 1
  fi
done
if [ ! -x /usr/bin/time ]; then
  echo "posterior_throughput: /usr/bin/time is needed for the processor time (Debian package time)" >&2
  exit 1
fi
bin=$(cd "$build" && pwd)
model="$here/../tests/data/model_Pkinase.mod"
peer_hmm=${PEER_HMM:-$here/../tests/data/Pkinase.hmm}
model_length=$(awk '/^ *[0-9]+ *$/ { n++ } END { print n }' "$model")

data=${QOR_BENCH_DATA:-$here/data}
mkdir -p "$data"
db="$data/fitseq_pkinase_${seed}_${count}.fa"
if [ ! -s "$db" ]; then
  "$bin/emit_sequences" "$model" "$count" "$seed" > "$db.tmp" 2> /dev/null
  mv "$db.tmp" "$db"
fi
residues=$(awk '!/^>/ { n += length($0) } END { print n }' "$db")

work=$(mktemp -d "${TMPDIR:-/tmp}/qor_posterior_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# One timed run: sets secs (elapsed), cpu (user + system) and rss_kb (peak resident set, KB).
timed() {
  local start end status=0
  start=$(date +%s.%N)
  /usr/bin/time -v -o time.txt "$@" > stdout.txt 2> stderr.txt || status=$?
  end=$(date +%s.%N)
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  cpu=$(awk -F: '/User time|System time/ { t += $2 } END { printf "%.3f", t }' time.txt)
  rss_kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' time.txt)
  if [ "$status" -ne 0 ]; then
    echo "posterior_throughput: $* failed:" >&2
    cat stderr.txt >&2
    exit 1
  fi
}
mcells() { awk -v r="$residues" -v l="$model_length" -v s="$1" 'BEGIN { printf "%.1f", r * l / s / 1e6 }'; }

# The best of `runs` runs of a command: sets best (elapsed), best_cpu and peak (KB).
best_of() {
  best="" best_cpu="" peak=0
  for ((r = 1; r <= runs; r++)); do
    timed "$@"
    if [ -z "$best_cpu" ] || awk -v a="$cpu" -v b="$best_cpu" 'BEGIN { exit !(a < b) }'; then
      best=$secs best_cpu=$cpu
    fi
    if [ "$rss_kb" -gt "$peak" ]; then peak=$rss_kb; fi
  done
}

fitseq=(env -u QORRC HOME="$work" QOR_THREADS=1)

peer_cpu=""
if command -v hmmalign > /dev/null && [ -s "$peer_hmm" ]; then
  best_of hmmalign --amino -o /dev/null "$peer_hmm" "$db"
  peer_cpu=$best_cpu
  echo "hmmalign: $(mcells "$best_cpu") million DP cells/s by processor time ($(mcells "$best") elapsed)," \
    "peak RSS $peak KB"
else
  echo "hmmalign not measured (install hmmer; PEER_HMM names the kinase profile in its format)"
fi

echo "$count sequences, $residues residues, model length $model_length, one thread, best of $runs"
printf '%-26s %12s %12s %10s %10s  %s\n' "options" "M cells/s cpu" "M cells/s" "peak KB" "x hmmalign" "lanes off"
for options in "-adpstyle 1" "-adpstyle 4" "-adpstyle 5" "-pptrim 0.5" "-adpstyle 4 -pptrim 0.5"; do
  # shellcheck disable=SC2086
  best_of "${fitseq[@]}" "$bin/fitseq" b -model_file "$model" -db "$db" $options
  rate_cpu=$(mcells "$best_cpu") rate=$(mcells "$best") lanes_peak=$peak
  ratio="-"
  if [ -n "$peer_cpu" ]; then ratio=$(awk -v a="$peer_cpu" -v b="$best_cpu" 'BEGIN { printf "%.1f", a / b }'); fi
  mkdir -p on && mv b.* on/
  # shellcheck disable=SC2086
  timed "${fitseq[@]}" QOR_LANES=0 "$bin/fitseq" b -model_file "$model" -db "$db" $options
  same="same files"
  for f in on/b.*; do cmp -s "$f" "$(basename "$f")" || same="DIFFERENT $(basename "$f")"; done
  rm -rf on b.*
  printf '%-26s %12s %12s %10s %10s  %s, %s M cells/s cpu\n' "$options" "$rate_cpu" "$rate" "$lanes_peak" "$ratio" \
    "$same" "$(mcells "$cpu")"
done
