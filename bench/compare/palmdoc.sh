#!/usr/bin/env bash
# A text into a Palm Doc text, whole processes: the release build's `--format doc` beside
# txt2pdbdoc on the same file, run in turn in each round so that a load on the machine meets both
# alike. Prints the medians of the rounds, wall clock and user + system CPU, with the load average
# around them, and checks that txt2pdbdoc -d reads our text back as iconv's Windows-1252 of the file.
# usage: bench/compare/palmdoc.sh [file.txt] [rounds]
#   Without a file, 12 MB of text: the licences of /usr/share/common-licenses repeated.
#   FOLVANE_OTHER=path/to/folvane-builder adds another build (say, of main) to each round.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
program=$PWD/build/release/src/folvane-builder
other=${FOLVANE_OTHER:-}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
text=${1:-}
rounds=${2:-7}
if [ -z "$text" ]; then
  text=$out/big.txt
  while [ "$(stat -c %s "$text" 2>/dev/null || echo 0)" -lt 12000000 ]; do
    for f in /usr/share/common-licenses/*; do [ -f "$f" ] && cat "$f" >>"$text"; done
  done
fi

# Wall and CPU (user + system) of one whole process, in milliseconds.
timed() {
  /usr/bin/time -f '%e %U %S' -o "$out/time" "$@" >/dev/null 2>&1
  awk '{printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000}' "$out/time"
}
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }
shown() { echo "$(cut -d' ' -f1 "$1" | median) ms wall, $(cut -d' ' -f2 "$1" | median) ms user+sys"; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for _ in $(seq "$rounds"); do
  timed "$program" "$text" --format doc -q -o "$out/ours.pdb" --force >>"$out/ours"
  [ -z "$other" ] || timed "$other" "$text" --format doc -q -o "$out/other.pdb" --force >>"$out/other"
  timed txt2pdbdoc Bench "$text" "$out/theirs.pdb" >>"$out/theirs"
done
echo "text: $text ($(stat -c %s "$text") bytes), medians of $rounds rounds, load average $load_before -> $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
echo "  folvane-builder --format doc: $(shown "$out/ours") ($(stat -c %s "$out/ours.pdb") bytes)"
[ -z "$other" ] || echo "  $other: $(shown "$out/other")$(cmp -s "$out/ours.pdb" "$out/other.pdb" && echo ', same bytes' || echo ', OTHER BYTES')"
echo "  txt2pdbdoc:                   $(shown "$out/theirs") ($(stat -c %s "$out/theirs.pdb") bytes)"
awk -v o="$(cut -d' ' -f1 "$out/ours" | median)" -v t="$(cut -d' ' -f1 "$out/theirs" | median)" \
  -v oc="$(cut -d' ' -f2 "$out/ours" | median)" -v tc="$(cut -d' ' -f2 "$out/theirs" | median)" \
  'BEGIN {printf "  %.1fx faster (wall), %.1fx in CPU\n", t / (o ? o : 1), tc / (oc ? oc : 1)}'
if command -v iconv >/dev/null; then
  txt2pdbdoc -d "$out/ours.pdb" "$out/back.txt" >/dev/null
  if iconv -f UTF-8 -t CP1252 "$text" | cmp -s - "$out/back.txt"; then
    echo "  same text: txt2pdbdoc -d of ours equals iconv -t cp1252 of the file"
  else
    echo "  DIFFERENT text: txt2pdbdoc -d of ours differs from iconv -t cp1252 of the file"
  fi
fi
