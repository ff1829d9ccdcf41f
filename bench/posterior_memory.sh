#!/usr/bin/env bash
# Peak memory of fitseq's posterior passes on single long sequences: for each length (default
# 40,000, 200,000 and 1,000,000 residues) one random protein sequence (fixed seed) is aligned to the
# globin profile of the demo (examples/globins4.mod) with the posterior-decoded alignment
# (-adpstyle 4) and with posterior trimming (-pptrim 0.5), each at the default memory bounds and at
# -maxmem 1000000 -maxposdecodemem 1000000. It reports the exit status, the peak resident set size
# (/usr/bin/time -v), the time and the warnings of each run. Every run should end with status 0 and
# stay within maxmem + maxposdecodemem plus a few MB and the sequence with its alignment (a
# sequence the posterior alignment cannot serve is Viterbi aligned with a warning).
#
#   bench/posterior_memory.sh [build_dir [lengths...]]
#
# build_dir  a build holding fitseq (default: build).
# lengths    sequence lengths to measure (default: 40000 200000 1000000).
#
# The sequences are written to bench/data/ (git-ignored) and kept for later runs; set
# QOR_BENCH_DATA to use another scratch directory.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
shift || true
lengths=("$@")
if [ ${#lengths[@]} -eq 0 ]; then lengths=(40000 200000 1000000); fi

if [ ! -x "$build/fitseq" ]; then
  echo "posterior_memory: no fitseq in $build" >&2
  exit 1
fi
if [ ! -x /usr/bin/time ]; then
  echo "posterior_memory: /usr/bin/time is needed for the peak memory (Debian package time)" >&2
  exit 1
fi
bin=$(cd "$build" && pwd)
model="$here/../examples/globins4.mod"
data=${QOR_BENCH_DATA:-$here/data}
mkdir -p "$data"

# A FASTA file of one random protein sequence of $1 residues (awk's generator, fixed seed).
sequence_file() {
  local n=$1 file="$data/posterior_memory_$1.fa"
  if [ ! -s "$file" ]; then
    awk -v n="$n" 'BEGIN {
      srand(20050715); aa = "ACDEFGHIKLMNPQRSTVWY"; printf ">random%d\n", n
      for (i = 1; i <= n; i++) { printf "%s", substr(aa, int(rand() * 20) + 1, 1); if (i % 60 == 0 || i == n) printf "\n" }
    }' > "$file.tmp"
    mv "$file.tmp" "$file"
  fi
  echo "$file"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/qor_posterior_memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

printf '%-10s %-12s %-34s %6s %10s %8s  %s\n' residues options bounds status "peak KB" seconds warnings
for n in "${lengths[@]}"; do
  db=$(sequence_file "$n")
  for options in "-adpstyle 4" "-pptrim 0.5"; do
    for bounds in "" "-maxmem 1000000 -maxposdecodemem 1000000"; do
      status=0
      # shellcheck disable=SC2086  # the options are words
      env -u QORRC HOME="$work" /usr/bin/time -v -o time.txt "$bin/fitseq" mem -model_file "$model" -db "$db" \
        $options $bounds > stdout.txt 2> stderr.txt || status=$?
      rss_kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' time.txt)
      secs=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' time.txt)
      warnings=$(grep -E '^(Warning|Error)' stderr.txt | sed 's/  */ /g' | paste -sd ';' - || true)
      printf '%-10s %-12s %-34s %6s %10s %8s  %s\n' "$n" "$options" "${bounds:-defaults (20000000, 100000000)}" \
        "$status" "$rss_kb" "$secs" "${warnings:-none}"
    done
  done
done
