#!/usr/bin/env bash
# End-to-end throughput of fitseq in its default mode (local, SW 2; Viterbi alignment, adpstyle 1):
# emits 2000 sequences of about 280 residues from the 260-position protein kinase model
# tests/data/model_Pkinase.mod (fixed seed), aligns them with fitseq and reports million DP cells per second
# (residues x model length / seconds) and the peak resident memory. A second measurement aligns one
# sequence of about 50,000 residues (the emitted domain between long flanks) to show the memory
# bound on a long sequence.
#
#   bench/fitseq_throughput.sh [build_dir [runs [long_length]]]
#
# build_dir    a Release build configured with -DQOR_BENCH=ON, holding fitseq and emit_sequences
#              (default: build-bench, what `make bench` builds).
# runs         number of timed runs of the 2000 sequences (default 3); the best is reported.
# long_length  about how many residues the long sequence has (default 50000).
#
# FITSEQ_OPTIONS, when set, adds options to every fitseq run, e.g. FITSEQ_OPTIONS="-adpstyle 4" for
# the posterior-decoded alignment or FITSEQ_OPTIONS="-pptrim 0.5" for the posterior outputs.
#
# fitseq runs on one thread (QOR_THREADS=1) unless QOR_THREADS is set, which it then passes on:
# QOR_THREADS=2 bench/fitseq_throughput.sh measures two threads (bench/threads_scaling.sh compares
# thread counts).
#
# Each figure is given twice: by the elapsed time (the best run) and by the processor time (user +
# system) of that run, which other work on the machine disturbs less. The 2000 sequences are also
# aligned with the Viterbi lanes off (QOR_LANES=0) and with the scalar kernels (QOR_SIMD=scalar).
#
# The peer aligner hmmalign (Debian package hmmer), when installed, aligns the same 2000 sequences
# in the same run (best of `runs`, one thread, output to /dev/null) to the same kinase profile in its
# own format, taken from PEER_HMM (for example the Pkinase.hmm of the public profile-HMM tutorial);
# without PEER_HMM or hmmalign the peer is skipped.
#
# The long sequence passes the DP engine's infinity (100000 nats) in the default mode; the engine
# renormalises its rows, so it aligns within maxmem plus the minimum row store.
#
# tests/data/model_Pkinase.mod is the protein kinase domain profile (260 positions) converted from a public
# profile-HMM tutorial; only its header lines were changed. The databases are written to bench/data/
# (git-ignored) and kept for later runs; set QOR_BENCH_DATA to use another scratch directory.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-bench}
runs=${2:-3}
long_length=${3:-50000}
seed=20050715
count=2000
threads=${QOR_THREADS:-1}
long_flank=$(((long_length - 280) / 2))  # residues on each side of the long sequence's domain
if [ "$long_flank" -lt 0 ]; then long_flank=0; fi

for prog in fitseq emit_sequences; do
  if [ ! -x "$build/$prog" ]; then
    echo "fitseq_throughput: no $prog in $build (build with -DQOR_BENCH=ON first, e.g. make bench)" >&2
    exit 1
  fi
done
if [ ! -x /usr/bin/time ]; then
  echo "fitseq_throughput: /usr/bin/time is needed for the peak memory (Debian package time)" >&2
  exit 1
fi
bin=$(cd "$build" && pwd)
model="$here/../tests/data/model_Pkinase.mod"
model_length=$(awk '/^ *[0-9]+ *$/ { n++ } END { print n }' "$model")

data=${QOR_BENCH_DATA:-$here/data}
mkdir -p "$data"
db="$data/fitseq_pkinase_${seed}_${count}.fa"
long="$data/fitseq_pkinase_${seed}_long${long_length}.fa"
if [ ! -s "$db" ]; then
  "$bin/emit_sequences" "$model" "$count" "$seed" > "$db.tmp" 2> /dev/null
  mv "$db.tmp" "$db"
fi
if [ ! -s "$long" ]; then
  "$bin/emit_sequences" "$model" 1 "$seed" "$long_flank" > "$long.tmp" 2> /dev/null
  mv "$long.tmp" "$long"
fi
residues_of() { awk '!/^>/ { n += length($0) } END { print n }' "$1"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qor_fitseq_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# One timed run of a command: sets secs (elapsed), cpu (user + system seconds) and rss_kb (peak
# resident set, KB); returns the command's exit status.
timed() {
  local start end status=0
  start=$(date +%s.%N)
  /usr/bin/time -v -o time.txt "$@" > stdout.txt 2> stderr.txt || status=$?
  end=$(date +%s.%N)
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  cpu=$(awk -F: '/User time|System time/ { t += $2 } END { printf "%.3f", t }' time.txt)
  rss_kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' time.txt)
  return $status
}

# One timed run of fitseq on database $1 (further arguments: VAR=value settings of its environment).
# The previous run's files are removed first: each run writes new files, as a first run does, since
# replacing an existing file costs several milliseconds on some file systems (ext4 writes the new
# file's data out in the rename that replaces the old one).
run_fitseq() {
  local db=$1
  shift
  rm -f bench.a2m bench.pa2m bench.ta2m
  timed env -u QORRC HOME="$work" QOR_THREADS="$threads" "$@" "$bin/fitseq" bench -model_file "$model" -db "$db" ${FITSEQ_OPTIONS:-}
}

# The best of `runs` runs of fitseq on the 2000 sequences with the environment settings given:
# sets best, best_cpu and peak (KB); prints each run.
best_of_runs() {
  best="" best_cpu="" peak=0
  for ((r = 1; r <= runs; r++)); do
    if ! run_fitseq "$db" "$@"; then
      echo "fitseq_throughput: fitseq failed:" >&2
      cat stderr.txt >&2
      exit 1
    fi
    echo "  run $r${1:+ ($*)}: $secs s ($cpu s processor), $(mcells "$residues" "$secs") million DP cells/s," \
      "peak RSS $rss_kb KB"
    if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs best_cpu=$cpu; fi
    if [ "$rss_kb" -gt "$peak" ]; then peak=$rss_kb; fi
  done
}
mcells() { awk -v r="$1" -v l="$model_length" -v s="$2" 'BEGIN { printf "%.1f", r * l / s / 1e6 }'; }

residues=$(residues_of "$db")
best_of_runs
records=$(grep -c '^>' bench.a2m)
echo "database: $db ($count sequences, $residues residues; $records aligned)"
fitseq_rate=$(mcells "$residues" "$best")
fitseq_cpu_rate=$(mcells "$residues" "$best_cpu")
echo "fitseq ${FITSEQ_OPTIONS:-default mode}, QOR_THREADS=$threads: $fitseq_rate million DP cells/s ($fitseq_cpu_rate by processor time;" \
  "best of $runs; model length $model_length), peak RSS $peak KB"
cp bench.a2m lanes.a2m
for setting in QOR_LANES=0 QOR_SIMD=scalar; do
  best_of_runs "$setting"
  same=$(cmp -s bench.a2m lanes.a2m && echo "same .a2m" || echo "DIFFERENT .a2m")
  echo "fitseq ${FITSEQ_OPTIONS:-default mode}, $setting: $(mcells "$residues" "$best") million DP cells/s" \
    "($(mcells "$residues" "$best_cpu") by processor time), peak RSS $peak KB, $same"
done

if [ -n "${PEER_HMM:-}" ] && command -v hmmalign > /dev/null; then
  peer="" peer_cpu=""
  for ((r = 1; r <= runs; r++)); do
    if ! timed hmmalign --amino -o /dev/null "$PEER_HMM" "$db"; then
      echo "fitseq_throughput: hmmalign failed:" >&2
      cat stderr.txt >&2
      exit 1
    fi
    echo "  hmmalign run $r: $secs s ($cpu s processor), peak RSS $rss_kb KB"
    if [ -z "$peer" ] || awk -v a="$secs" -v b="$peer" 'BEGIN { exit !(a < b) }'; then peer=$secs peer_cpu=$cpu; fi
  done
  peer_rate=$(mcells "$residues" "$peer")
  peer_cpu_rate=$(mcells "$residues" "$peer_cpu")
  echo "hmmalign (same sequences, $(basename "$PEER_HMM")): $peer_rate million DP cells/s ($peer_cpu_rate by" \
    "processor time); fitseq ${FITSEQ_OPTIONS:-default mode} is $(awk -v a="$fitseq_rate" -v b="$peer_rate" 'BEGIN { printf "%.1f", a / b }')x" \
    "($(awk -v a="$fitseq_cpu_rate" -v b="$peer_cpu_rate" 'BEGIN { printf "%.1f", a / b }')x by processor time)"
else
  echo "hmmalign not measured (set PEER_HMM to the kinase profile in its format, and install hmmer)"
fi

long_residues=$(residues_of "$long")
if run_fitseq "$long"; then
  echo "one sequence of $long_residues residues: $secs s, $(mcells "$long_residues" "$secs") million DP" \
    "cells/s, peak RSS $rss_kb KB"
else
  echo "one sequence of $long_residues residues: refused after $secs s, peak RSS $rss_kb KB:" \
    "$(grep '^Error' stderr.txt)"
fi
