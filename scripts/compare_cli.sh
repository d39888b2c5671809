#!/usr/bin/env bash
# Runs the same ovalface-cli commands with two builds and reports every
# difference in stdout, stderr, exit status and the pictures they write.
#   scripts/compare_cli.sh OLD_CLI NEW_CLI [WORK_DIR]
# Run from the repository's top folder; the pictures are the face set
# (bench/faces), the samples and the photo tests' pictures.
set -u
old=$(realpath "$1") new=$(realpath "$2")
work=${3:-$(mktemp -d /tmp/ovalface-compare.XXXXXX)}
mkdir -p "$work"
faces=(bench/faces/*.png)
samples=(samples/*.bmp)
photos=()
for p in tests/picture/photos/*; do
  case "$p" in *.ppm|*.py) ;; *) photos+=("$p") ;; esac
done
all=("${faces[@]}" "${samples[@]}" "${photos[@]}")

differences=0 runs=0
# compare NAME ARGS...: ARGS may hold @OUT@, a folder each build writes into.
compare() {
  local name=$1; shift
  runs=$((runs + 1))
  for side in old new; do
    local bin=$old; [ $side = new ] && bin=$new
    local out="$work/$side/$name"
    rm -rf "$out"; mkdir -p "$out/files"
    local args=()
    for a in "$@"; do args+=("${a//@OUT@/$out/files}"); done
    "$bin" "${args[@]}" >"$out/stdout" 2>"$out/stderr" </dev/null
    echo $? >"$out/status"
    # The output folder's own name differs: make it the same in the text.
    sed -i "s#$out/files#@OUT@#g" "$out/stdout" "$out/stderr"
    # Times differ run to run.
    sed -i -E 's/"seconds":[0-9.]+/"seconds":T/g; s/ in [0-9]+ ms of detection/ in T ms of detection/' \
      "$out/stdout" "$out/stderr"
  done
  if ! diff -r "$work/old/$name" "$work/new/$name" >"$work/$name.diff" 2>&1; then
    differences=$((differences + 1))
    echo "== $name differs: $*"
    head -20 "$work/$name.diff"
  else
    rm -f "$work/$name.diff"
  fi
}

compare info-all info "${all[@]}"
for p in "${all[@]}"; do compare "info-$(basename "$p")" info "$p"; done
for op in edges bw hsv crcb; do
  compare "$op-batch" $op "${all[@]}" -o @OUT@/
  compare "$op-one" $op samples/astronaut_face_320x240.bmp -o @OUT@/one.bmp
  compare "$op-png" $op bench/faces/grace_hopper.png -o @OUT@/one.png
done
compare detect-batch detect "${faces[@]}" "${samples[@]}" "${photos[@]}" --src-out @OUT@/ --map-out @OUT@/ --score-map @OUT@/
compare detect-range detect "${samples[@]}" --min 20 --max 40 --src-out @OUT@/
compare detect-one detect samples/astronaut_face_320x240.bmp --src-out @OUT@/s.png --map-out @OUT@/m.bmp
for d in hog haar template; do
  for f in json text fddb; do
    compare "find-$d-$f" find "${all[@]}" --detector $d --format $f
  done
  compare "find-$d-src" find "${all[@]}" --detector $d --src-out @OUT@/ --boxes
  compare "find-$d-small" find "${faces[@]}" --detector $d --min-size 30 --faces 1
  compare "find-$d-big" find "${faces[@]}" --detector $d --max-size 40 --biggest
  compare "find-$d-query" find samples/astronaut_face_320x240.bmp --detector $d --query
done
compare find-default find "${all[@]}"
compare find-hog-scores find "${faces[@]}" --detector hog --score-map @OUT@/
compare find-template-scores find "${faces[@]}" --detector template --score-map @OUT@/
compare find-hog-threshold find "${faces[@]}" --detector hog --threshold -0.8 --no-skin-gate
compare find-haar-cascade find "${faces[@]}" --detector haar --cascade lbp
compare find-template-skin find "${faces[@]}" --detector template --skin hsv
compare eval-all eval bench/faces/annotations.txt --root bench/faces --ext .png --detector hog,haar,template \
  --roc @OUT@/roc
compare eval-hog eval bench/faces/annotations.txt --root bench/faces --ext png --min-size 20
# Refusals: the messages item by item.
compare bad-skin find samples/astronaut_face_320x240.bmp --detector template --skin rgb
compare bad-min find samples/astronaut_face_320x240.bmp --min-size 3
compare bad-min-text find samples/astronaut_face_320x240.bmp --min-size 12px
compare bad-max find samples/astronaut_face_320x240.bmp --max-size 0
compare bad-order find samples/astronaut_face_320x240.bmp --max-size 10 --min-size 20
compare bad-faces find samples/astronaut_face_320x240.bmp --faces -1
compare bad-owner find samples/astronaut_face_320x240.bmp --detector template --threshold 0.5
compare bad-threshold find samples/astronaut_face_320x240.bmp --threshold abc
compare bad-detector find samples/astronaut_face_320x240.bmp --detector cnn
compare bad-cascade find samples/astronaut_face_320x240.bmp --detector haar --cascade nope
compare bad-score-map find "${faces[@]}" --detector haar --score-map @OUT@/
compare bad-detect-min detect samples/astronaut_face_320x240.bmp --min abc
compare bad-eval-skin eval bench/faces/annotations.txt --root bench/faces --ext .png --skin rgb
compare missing find nothing_here.bmp
for c in detect find eval info edges outline convert; do compare "help-$c" $c --help; done
compare help help
echo "$runs comparisons, $differences differ (details in $work/*.diff)"
