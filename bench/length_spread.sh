#!/usr/bin/env bash
# Throughput of fitseq across sequence lengths, one thread, beside the Viterbi peer hmm2align and the
# peer hmmalign in the same sitting. Three databases, all emitted from the 260-position protein
# kinase model tests/data/model_Pkinase.mod with a fixed seed:
#   kinase  the 2000 sequences of fitseq_throughput.sh (about 280 residues each: one walk through the
#           model each);
#   long    50 sequences of about 5,500 residues (a walk between two flanks of 2,610 background
#           residues);
#   spread  `count` sequences (default 5000; up to 20000 or more) with lengths like a proteome's:
#           log-normal with median 300 and a tenth above 1,000, one sequence of 35,000; each a walk
#           cut to its length (a window at a random offset) or set between random background flanks
#           (emit_sequences -lognormal 300 1000 35000). With count 5000: median 296, 10 % above
#           1,000, the longest but one 6,010, 15 % of the residues in sequences above 2,000.
#   few     (only when asked for, see LENGTH_SETS) 4 sequences of about 20,000 residues (a walk
#           between flanks of 9,860): fewer than fill one group of lanes.
# Each database is aligned in the default mode (Viterbi), with -adpstyle 4 and with -pptrim 0.5; the
# peers align it once per run (they have no such modes). Reported per database and run: the best
# elapsed time and the least processor time (user + system) of `runs` runs, million DP cells per
# second by each (residues x model length / seconds), the peak resident memory (in MB of 10^6
# bytes) beside the memory bound it should keep within (maxmem for the default mode, maxmem +
# maxposdecodemem for the posterior passes), the ratio to each peer (the peer's time over fitseq's,
# by elapsed and by processor time) and the speed per cell as a fraction of the kinase set's in the
# same mode. A table at the end repeats the figures.
#
#   bench/length_spread.sh [build_dir [runs [count]]]
#
# build_dir  a Release build configured with -DQOR_BENCH=ON, holding fitseq and emit_sequences
#            (default: build-bench, what `make bench` builds).
# runs       number of timed runs of each program and mode (default 3); PEER_RUNS, when set, gives
#            the peers' number of runs instead (hmmalign takes about 35 s a run on the spread set).
# count      number of sequences of the spread set (default 5000).
#
# LENGTH_SETS (default "kinase long spread") and LENGTH_MODES (default "default adpstyle4 pptrim")
# choose the databases and modes; FITSEQ_OPTIONS, when set, adds options to every fitseq run (e.g.
# "-maxmem 100000000"). fitseq runs on one thread (QOR_THREADS=1) unless QOR_THREADS is set.
#
# The peers, each only when installed (Debian packages hmmer2 and hmmer): hmm2align aligns to the
# profile PEER_HMM (default tests/data/Pkinase.hmm, the same kinase model in the peer's format)
# converted by `hmmconvert -2` (or to PEER_HMM2, a profile already in its format); hmmalign --amino
# to PEER_HMM. Their output goes to /dev/null; both run on one thread.
#
# Times are taken by a small Python timer around the program (posix_spawn and wait4: elapsed time,
# processor time and peak memory at microsecond and kilobyte resolution), the environment being set
# before it starts, so that no further program is timed with fitseq. The databases are written to
# bench/data/ (git-ignored) and kept for later runs; set QOR_BENCH_DATA to use another directory.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-bench}
runs=${2:-3}
count=${3:-5000}
peer_runs=${PEER_RUNS:-$runs}
seed=20050715
threads=${QOR_THREADS:-1}
sets=${LENGTH_SETS:-kinase long spread}
modes=${LENGTH_MODES:-default adpstyle4 pptrim}

for prog in fitseq emit_sequences; do
  if [ ! -x "$build/$prog" ]; then
    echo "length_spread: no $prog in $build (build with -DQOR_BENCH=ON first, e.g. make bench)" >&2
    exit 1
  fi
done
python=/usr/bin/python3
if [ ! -x "$python" ]; then python=$(command -v python3 || true); fi
if [ -z "$python" ]; then
  echo "length_spread: python3 is needed for the timer" >&2
  exit 1
fi
bin=$(cd "$build" && pwd)
model="$here/../tests/data/model_Pkinase.mod"
model_length=$(awk '/^ *[0-9]+ *$/ { n++ } END { print n }' "$model")
peer_hmm=${PEER_HMM:-$here/../tests/data/Pkinase.hmm}

data=${QOR_BENCH_DATA:-$here/data}
mkdir -p "$data"
data=$(cd "$data" && pwd)

# The database of a set (made once and kept).
database() {
  local file args
  case $1 in
    kinase) file="$data/fitseq_pkinase_${seed}_2000.fa" args="2000 $seed" ;;
    long) file="$data/length_long_${seed}_50.fa" args="50 $seed 2610" ;;
    spread) file="$data/length_spread_${seed}_${count}.fa" args="$count $seed -lognormal 300 1000 35000" ;;
    few) file="$data/length_few_${seed}_4.fa" args="4 $seed 9860" ;;
    *)
      echo "length_spread: no set $1 (kinase, long, spread, few)" >&2
      exit 1
      ;;
  esac
  if [ ! -s "$file" ]; then
    # shellcheck disable=SC2086
    "$bin/emit_sequences" "$model" $args > "$file.tmp" 2> /dev/null
    mv "$file.tmp" "$file"
  fi
  echo "$file"
}
mode_options() {
  case $1 in
    default) echo "" ;;
    adpstyle4) echo "-adpstyle 4" ;;
    pptrim) echo "-pptrim 0.5" ;;
    *)
      echo "length_spread: no mode $1 (default, adpstyle4, pptrim)" >&2
      exit 1
      ;;
  esac
}

for set in $sets; do database "$set" > /dev/null; done
for mode in $modes; do mode_options "$mode" > /dev/null; done

work=$(mktemp -d "${TMPDIR:-/tmp}/qor_length_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
cat > timer.py << 'EOF'
import os, sys, time
out = [(os.POSIX_SPAWN_OPEN, 1, "stdout.txt", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
       (os.POSIX_SPAWN_OPEN, 2, "stderr.txt", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
start = time.perf_counter()
pid = os.posix_spawnp(sys.argv[1], sys.argv[1:], os.environ, file_actions=out)
_, status, use = os.wait4(pid, 0)
end = time.perf_counter()
print("%.4f %.4f %d %d" % (end - start, use.ru_utime + use.ru_stime, use.ru_maxrss,
                           os.waitstatus_to_exitcode(status)))
EOF

# The hmm2align profile, converted once and kept.
peer2_hmm=${PEER_HMM2:-}
if [ -z "$peer2_hmm" ] && command -v hmm2align > /dev/null && command -v hmmconvert > /dev/null &&
  [ -s "$peer_hmm" ]; then
  peer2_hmm="$data/$(basename "$peer_hmm" .hmm).hmm2"
  if [ ! -s "$peer2_hmm" ]; then
    hmmconvert -2 "$peer_hmm" > "$peer2_hmm.tmp"
    mv "$peer2_hmm.tmp" "$peer2_hmm"
  fi
fi
peers=""
if [ -n "$peer2_hmm" ] && command -v hmm2align > /dev/null; then peers="hmm2align"; fi
if [ -s "$peer_hmm" ] && command -v hmmalign > /dev/null; then peers="$peers hmmalign"; fi

# One timed run: sets secs, cpu (seconds) and rss_kb; fails when the program does.
timed() {
  local status
  read -r secs cpu rss_kb status < <("$python" timer.py "$@")
  return "${status:-1}"
}
mcells() { awk -v r="$1" -v l="$model_length" -v s="$2" 'BEGIN { printf "%.1f", r * l / s / 1e6 }'; }
megabytes() { awk -v k="$1" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

# The best of n runs of a command: sets best (elapsed), best_cpu (least processor time) and peak (KB).
best_of() {
  local n=$1 label=$2
  shift 2
  best="" best_cpu="" peak=0
  for ((r = 1; r <= n; r++)); do
    rm -f bench.a2m bench.pa2m bench.ta2m
    if ! timed "$@"; then
      echo "length_spread: $label failed:" >&2
      cat stderr.txt >&2
      exit 1
    fi
    echo "  $label run $r: $secs s ($cpu s processor), peak RSS $rss_kb KB"
    if [ -z "$best" ] || below "$secs" "$best"; then best=$secs; fi
    if [ -z "$best_cpu" ] || below "$cpu" "$best_cpu"; then best_cpu=$cpu; fi
    if [ "$rss_kb" -gt "$peak" ]; then peak=$rss_kb; fi
  done
}

# The memory bounds of the runs (the programs' defaults unless FITSEQ_OPTIONS sets them), in MB:
# the Viterbi alignment keeps within maxmem, the posterior passes within maxmem + maxposdecodemem.
option_value() {
  local name=$1 value=$2 words i
  read -r -a words <<< "${FITSEQ_OPTIONS:-}"
  for ((i = 0; i + 1 < ${#words[@]}; i++)); do
    if [ "${words[i]}" = "-$name" ]; then value=${words[i + 1]}; fi
  done
  echo "$value"
}
maxmem=$(option_value maxmem 20000000)
maxposdecodemem=$(option_value maxposdecodemem 100000000)
bound() {
  if [ "$1" = default ]; then
    awk -v m="$maxmem" 'BEGIN { printf "%.1f", m / 1e6 }'
  else
    awk -v m="$maxmem" -v p="$maxposdecodemem" 'BEGIN { printf "%.1f", (m + p) / 1e6 }'
  fi
}

declare -A rate rate_cpu
table=""
echo "fitseq: $bin/fitseq, QOR_THREADS=$threads${FITSEQ_OPTIONS:+, options $FITSEQ_OPTIONS}; model length $model_length"
for set in $sets; do
  db=$(database "$set")
  read -r nseq residues shortest median longest < <(awk '/^>/ { if (n) print n; n = 0; next } { n += length($0) }
    END { if (n) print n }' "$db" | sort -n | awk '{ a[NR] = $1; s += $1 }
    END { print NR, s, a[1], a[int((NR + 1) / 2)], a[NR] }')
  echo "set $set: $db, $nseq sequences, $residues residues (lengths $shortest to $longest, median $median)," \
    "$(awk -v r="$residues" -v l="$model_length" 'BEGIN { printf "%.1f", r * l / 1e6 }') million DP cells"
  declare -A peer_secs=() peer_cpu=()
  for peer in $peers; do
    if [ "$peer" = hmm2align ]; then
      best_of "$peer_runs" hmm2align hmm2align -o /dev/null "$peer2_hmm" "$db"
    else
      best_of "$peer_runs" hmmalign hmmalign --amino -o /dev/null "$peer_hmm" "$db"
    fi
    peer_secs[$peer]=$best peer_cpu[$peer]=$best_cpu
    echo "$peer: $(mcells "$residues" "$best") million DP cells/s ($(mcells "$residues" "$best_cpu") by processor" \
      "time), peak RSS $peak KB"
    table+="| $set | $peer | $best | $best_cpu | $(mcells "$residues" "$best") / $(mcells "$residues" "$best_cpu") |"
    table+=" $(megabytes "$peak") | | | | |"$'\n'
  done
  for mode in $modes; do
    options="$(mode_options "$mode") ${FITSEQ_OPTIONS:-}"
    # shellcheck disable=SC2086
    best_of "$runs" "fitseq $mode" env -u QORRC HOME="$work" QOR_THREADS="$threads" "$bin/fitseq" bench \
      -model_file "$model" -db "$db" $options
    viterbi=$(grep -c 'will be Viterbi aligned' stderr.txt || true)
    rate[$set.$mode]=$(mcells "$residues" "$best") rate_cpu[$set.$mode]=$(mcells "$residues" "$best_cpu")
    line="fitseq $mode: ${rate[$set.$mode]} million DP cells/s (${rate_cpu[$set.$mode]} by processor time), peak RSS $peak KB"
    row="| $set | fitseq $mode | $best | $best_cpu | ${rate[$set.$mode]} / ${rate_cpu[$set.$mode]} | $(megabytes "$peak") | $(bound "$mode") |"
    for peer in hmm2align hmmalign; do
      if [ -n "${peer_secs[$peer]:-}" ]; then
        line+="; $(ratio "${peer_secs[$peer]}" "$best")x $peer ($(ratio "${peer_cpu[$peer]}" "$best_cpu")x by processor time)"
        row+=" $(ratio "${peer_secs[$peer]}" "$best") / $(ratio "${peer_cpu[$peer]}" "$best_cpu") |"
      else
        row+=" |"
      fi
    done
    if [ -n "${rate[kinase.$mode]:-}" ] && [ "$set" != kinase ]; then
      line+="; per cell $(ratio "${rate[$set.$mode]}" "${rate[kinase.$mode]}") of the kinase set's"
      line+=" ($(ratio "${rate_cpu[$set.$mode]}" "${rate_cpu[kinase.$mode]}") by processor time)"
      row+=" $(ratio "${rate[$set.$mode]}" "${rate[kinase.$mode]}") / $(ratio "${rate_cpu[$set.$mode]}" "${rate_cpu[kinase.$mode]}") |"
    else
      row+=" |"
    fi
    if [ "$viterbi" -gt 0 ]; then line+="; $viterbi sequence(s) Viterbi-aligned (maxposdecodemem)"; fi
    echo "$line"
    table+="$row"$'\n'
  done
done
if [ -z "$peers" ]; then
  echo "peers not measured (install hmmer2 for hmm2align, hmmer for hmmalign and hmmconvert; PEER_HMM: $peer_hmm)"
fi

echo
echo "| set | run | elapsed s | processor s | M cells/s (elapsed / processor) | peak RSS MB | bound MB | x hmm2align | x hmmalign | per cell, of kinase |"
echo "|---|---|---|---|---|---|---|---|---|---|"
printf '%s' "$table"
