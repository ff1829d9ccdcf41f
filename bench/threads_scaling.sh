#!/usr/bin/env bash
# Throughput of fitseq on one thread and on several (QOR_THREADS), on the 2000 kinase sequences of
# fitseq_throughput.sh (emitted from tests/data/model_Pkinase.mod with the same fixed seed), in the
# default mode (local, Viterbi alignment through the lanes) and with -adpstyle 4 (posterior-decoded
# alignment), each also with the posterior outputs of -pptrim.
#
#   bench/threads_scaling.sh [build_dir [runs [threads...]]]
#
# build_dir  a Release build configured with -DQOR_BENCH=ON, holding fitseq and emit_sequences
#            (default: build-bench, what `make bench` builds).
# runs       timed runs per setting (default 3); the best elapsed time is reported.
# threads    the thread counts to compare (default: 1 2).
#
# For every mode and thread count: the elapsed time of the best run and the processor time (user +
# system) of that run, the million DP cells per second by each (residues x model length / seconds),
# the peak resident memory, and the speed-up over the first thread count by elapsed time. On a
# machine shared with other work the elapsed times, and so the speed-ups, depend on the load; the
# processor times show what the threads cost in work. Every run's .a2m (and .pa2m, .ta2m) and
# standard error are compared with those of the first thread count.
#
# The elapsed time is fitseq's own, from just before the shell starts it to its end: the timed runs
# start no other program (a default-mode run takes a tenth of a second, and every program started
# around it, such as env, chrt, time or date, adds a millisecond or more). Each setting first runs
# once untimed under /usr/bin/time, which gives the peak memory and fills the caches.
#
# On a machine shared with other work, BENCH_REALTIME=1 runs the script, and so every fitseq, at a
# real-time priority (chrt -f 10; needs the privilege) so that other processes do not take its
# processors: the elapsed times then show what the threads gain. The runs are short, but they do
# hold the processors while they last.
#
# The database is written to bench/data/ (git-ignored) and kept; QOR_BENCH_DATA names another
# scratch directory.
set -euo pipefail

if [ "${BENCH_REALTIME:-0}" = 1 ] && [ "$(chrt -p $$ | sed -n 's/.*policy: *//p' | head -1)" != SCHED_FIFO ]; then
  exec chrt -f 10 "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-bench}
runs=${2:-3}
shift $(($# < 2 ? $# : 2))
threads=("$@")
if [ ${#threads[@]} -eq 0 ]; then threads=(1 2); fi
seed=20050715
count=2000
priority=""
if [ "${BENCH_REALTIME:-0}" = 1 ]; then
  priority=", at a real-time priority"
fi
if [ -z "${EPOCHREALTIME:-}" ]; then
  echo "threads_scaling: bash 5 or later is needed (EPOCHREALTIME)" >&2
  exit 1
fi

for prog in fitseq emit_sequences; do
  if [ ! -x "$build/$prog" ]; then
    echo "threads_scaling: no $prog in $build (build with -DQOR_BENCH=ON first, e.g. make bench)" >&2
    exit 1
  fi
done
if [ ! -x /usr/bin/time ]; then
  echo "threads_scaling: /usr/bin/time is needed for the peak memory (Debian package time)" >&2
  exit 1
fi
bin=$(cd "$build" && pwd)
model="$here/../tests/data/model_Pkinase.mod"
model_length=$(awk '/^ *[0-9]+ *$/ { n++ } END { print n }' "$model")

data=${QOR_BENCH_DATA:-$here/data}
mkdir -p "$data"
db="$data/fitseq_pkinase_${seed}_${count}.fa"
if [ ! -s "$db" ]; then
  "$bin/emit_sequences" "$model" "$count" "$seed" > "$db.tmp" 2> /dev/null
  mv "$db.tmp" "$db"
fi
residues=$(awk '!/^>/ { n += length($0) } END { print n }' "$db")

work=$(mktemp -d "${TMPDIR:-/tmp}/qor_threads_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

mcells() { awk -v r="$residues" -v l="$model_length" -v s="$1" 'BEGIN { printf "%.1f", r * l / s / 1e6 }'; }

# One run of fitseq with QOR_THREADS=$1 and the options that follow, in out.<threads>/ (its files
# kept there). The timed form sets secs (elapsed) and cpu (user + system); the untimed form, under
# /usr/bin/time, sets rss_kb (peak resident memory).
fitseq_in_outdir() {
  local t=$1
  shift
  rm -rf "out.$t"
  mkdir "out.$t"
  cd "out.$t"
  unset QORRC
  export HOME="$work" QOR_THREADS="$t"
}
run_fitseq() {
  local t=$1 span
  if ! span=$(
    fitseq_in_outdir "$@"
    shift
    start=$EPOCHREALTIME
    "$bin/fitseq" bench -model_file "$model" -db "$db" "$@" > stdout.txt 2> stderr.txt || exit 1
    end=$EPOCHREALTIME
    times > ../times.txt # the shell's own times, then those of its children: fitseq's
    echo "$start $end $(tail -1 ../times.txt)"
  ); then
    echo "threads_scaling: fitseq failed:" >&2
    cat "out.$t/stderr.txt" >&2
    exit 1
  fi
  # span: start, end, then the children's user and system time as "XmY.YYYs".
  secs=$(echo "$span" | awk '{ printf "%.4f", $2 - $1 }')
  cpu=$(echo "$span" | awk '{ t = 0; for (i = 3; i <= 4; i++) { split($i, p, "m"); t += p[1] * 60 + p[2] }
                              printf "%.3f", t }')
}
measure_memory() {
  local t=$1
  if ! (
    fitseq_in_outdir "$@"
    shift
    /usr/bin/time -v -o ../time.txt "$bin/fitseq" bench -model_file "$model" -db "$db" "$@" > stdout.txt 2> stderr.txt
  ); then
    echo "threads_scaling: fitseq failed:" >&2
    cat "out.$t/stderr.txt" >&2
    exit 1
  fi
  rss_kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' time.txt)
}

echo "database: $db ($count sequences, $residues residues), model length $model_length," \
  "$(nproc) processors available, load average $(cut -d' ' -f1-3 /proc/loadavg)$priority"
for mode in "" "-pptrim 0.5" "-adpstyle 4" "-adpstyle 4 -pptrim 0.5"; do
  first_best=""
  for t in "${threads[@]}"; do
    best="" best_cpu=""
    # shellcheck disable=SC2086
    measure_memory "$t" $mode
    peak=$rss_kb
    for ((r = 1; r <= runs; r++)); do
      # shellcheck disable=SC2086
      run_fitseq "$t" $mode
      echo "  ${mode:-default mode}, QOR_THREADS=$t, run $r: $secs s ($cpu s processor)"
      if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs best_cpu=$cpu; fi
    done
    same="same files and streams"
    for f in "out.${threads[0]}"/*; do
      name=$(basename "$f")
      if ! cmp -s "$f" "out.$t/$name"; then same="DIFFERENT $name"; fi
    done
    if [ -z "$first_best" ]; then first_best=$best; fi
    speedup=$(awk -v a="$first_best" -v b="$best" 'BEGIN { printf "%.2f", a / b }')
    echo "${mode:-default mode}, QOR_THREADS=$t: $best s elapsed ($(mcells "$best") million DP cells/s)," \
      "$best_cpu s processor ($(mcells "$best_cpu") by processor time), peak RSS $peak KB;" \
      "speed-up ${speedup}x by elapsed time; $same"
  done
done
