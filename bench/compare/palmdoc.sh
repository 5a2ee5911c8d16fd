#!/usr/bin/env bash
# Palm Doc compression, whole process: our writer beside txt2pdbdoc on the same text file.
# usage: bench/compare/palmdoc.sh [file.txt]   (after cmake --build --preset bench)
# Prints the fastest of several runs, wall clock and CPU time (user + system); on a shared
# machine the CPU time is the steadier figure.
set -euo pipefail
cd "$(dirname "$0")/../.."
text=${1:-/usr/share/vim/vim90/doc/version8.txt}
ours=build/bench/bench/palmdoc_writer
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
runs=7
best_of() {
  local best_wall= best_cpu= wall user sys cpu
  for _ in $(seq $runs); do
    read -r wall user sys < <( { TIMEFORMAT='%3R %3U %3S'; time "$@" >/dev/null 2>&1; } 2>&1 )
    wall=$(awk "BEGIN{print int($wall*1000)}")
    cpu=$(awk "BEGIN{print int(($user+$sys)*1000)}")
    if [ -z "$best_wall" ] || [ "$wall" -lt "$best_wall" ]; then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || [ "$cpu" -lt "$best_cpu" ]; then best_cpu=$cpu; fi
  done
  echo "${best_wall} ms wall, ${best_cpu} ms CPU"
}
a=$(best_of "$ours" "$text" "$out/ours.pdb")
b=$(best_of txt2pdbdoc Bench "$text" "$out/theirs.pdb")
echo "text: $text ($(stat -c %s "$text") bytes)"
echo "palmdoc_writer: $a  ($(stat -c %s "$out/ours.pdb") bytes)"
echo "txt2pdbdoc:     $b  ($(stat -c %s "$out/theirs.pdb") bytes)"
