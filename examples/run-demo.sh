#!/usr/bin/env bash
# The demo: aligns the 45 example globins to the 149-position globin model (demo/globins.a2m), aligns
# them again against the same profile as distributed in the public HMMER 3 format (demo/globins_hmm.a2m,
# the same alignment), then splits them by length into demo/globinsA.seq (at most 150 residues) and
# demo/globinsB.seq with the length statistics.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$build" && pwd)
out="$here/../$build/demo"
mkdir -p "$out"
cd "$out"
"$bin/fitseq" globins -model_file "$here/globins4.mod" -db "$here/globins45.fa"
echo "Wrote $out/globins.a2m ($(grep -c '^>' globins.a2m) aligned sequences)"
"$bin/fitseq" globins_hmm -model_file "$here/globins4.hmm" -db "$here/globins45.fa"
if cmp -s globins.a2m globins_hmm.a2m; then same="the same alignment"; else same="differs from globins.a2m"; fi
echo "Wrote $out/globins_hmm.a2m against the HMMER 3 profile globins4.hmm ($same)"
"$bin/lensplit" globins -max_seq_length 150 -db "$here/globins45.fa"
echo "Wrote $out/globinsA.seq and $out/globinsB.seq"
