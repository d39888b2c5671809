#!/usr/bin/env bash
# Compares eval's ROC files with those of FDDB's own evaluation program, built
# by you from FDDB's published source (it is not part of this project):
#   scripts/compare-fddb-eval.sh PATH/TO/FDDB/evaluate [DETECTOR,DETECTOR...]
# For each detector (default hog,haar,template) it writes find's FDDB output
# for every annotated picture, runs FDDB's program on it (ellipse detections,
# -f 1) and eval --roc on the same pictures, and compares DiscROC.txt and
# ContROC.txt row by row. Exit status 0 when every file is the same.
# Settings (environment):
#   FACES        the pictures' folder (default bench/faces)
#   ANNOTATIONS  FDDB ellipse list, paths relative to FACES
#                (default $FACES/annotations.txt)
#   EXT          the pictures' extension (default .png)
#   CLI          ovalface-cli (default build/cli/ovalface-cli)
#   OPTIONS      detector options given to both find and eval, e.g.
#                "--threshold -0.5" (more, weaker hog detections; find takes
#                only the options of the detector it runs)
#   WORK         where the files go (default: a new folder under /tmp, kept)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 PATH/TO/FDDB/evaluate [DETECTOR,DETECTOR...]" >&2
  exit 2
fi
fddb=$(realpath "$1")
detectors=${2:-hog,haar,template}
faces=$(realpath "${FACES:-bench/faces}")
annotations=$(realpath "${ANNOTATIONS:-$faces/annotations.txt}")
ext=${EXT:-.png}
cli=$(realpath "${CLI:-build/cli/ovalface-cli}")
read -r -a options <<< "${OPTIONS:-}"
work=${WORK:-$(mktemp -d /tmp/compare-fddb-eval.XXXXXX)}
mkdir -p "$work"
work=$(realpath "$work")

# The annotated paths, in the file's order: a path, a face count, that many faces.
awk 'NF == 0 { next }
     left > 0 { left--; next }
     name == "" { name = $1; print name; next }
     { left = $1; name = "" }' "$annotations" > "$work/list.txt"
mapfile -t names < "$work/list.txt"
pictures=()
for n in "${names[@]}"; do pictures+=("$n$ext"); done

"$cli" eval "$annotations" --root "$faces" --ext "$ext" --detector "$detectors" --roc "$work/eval" \
  ${options[@]+"${options[@]}"} > "$work/eval.log" 2>&1

status=0
IFS=, read -r -a list <<< "$detectors"
for d in "${list[@]}"; do
  # find prints each path as it was given: from the pictures' folder, the
  # annotated path itself (FDDB's program checks that they are the same).
  (cd "$faces" && "$cli" find --detector "$d" --format fddb ${options[@]+"${options[@]}"} "${pictures[@]}") > "$work/detections-$d.txt"
  mkdir -p "$work/fddb/$d"
  "$fddb" -a "$annotations" -d "$work/detections-$d.txt" -l "$work/list.txt" -f 1 -i "$faces/" -z "$ext" \
    -r "$work/fddb/$d/" > "$work/fddb-$d.log" 2>&1 || {
    echo "$d: FDDB's program failed (status $?); see $work/fddb-$d.log"
    status=1
    continue
  }
  for roc in DiscROC ContROC; do
    theirs="$work/fddb/$d/$roc.txt" ours="$work/eval/$d/$roc.txt"
    if cmp -s "$theirs" "$ours"; then
      echo "$d $roc.txt: identical ($(wc -l < "$ours") rows)"
    else
      echo "$d $roc.txt: DIFFERENT (< FDDB's program, > eval):"
      diff "$theirs" "$ours" | head -8 || true
      status=1
    fi
  done
done
echo "files in $work"
exit $status
