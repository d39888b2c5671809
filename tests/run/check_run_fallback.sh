#!/usr/bin/env bash
# ./run.sh where the window cannot open: DISPLAY naming an X server that does
# not answer, and no display at all. Each time run.sh must say why in a plain
# sentence, not abort in Qt, and run the headless demo: the detector circles
# the head in the sample picture and both result pictures are written.
# Uses an already-built tree. Usage: tests/run/check_run_fallback.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")

work=$(mktemp -d /tmp/ovalface-run.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A display number with no server behind it.
dead=987
while [ -e "/tmp/.X11-unix/X$dead" ] || [ -e "/tmp/.X$dead-lock" ]; do dead=$((dead + 1)); done

demo='{"file":"samples/astronaut_face_320x240.bmp","width":320,"height":240,"x":168,"y":95,"radius":69,"score":210,"found":true}'
failures=0
# case name | DISPLAY ("" = unset) | sentence expected
cases=(
  "dead X display|:$dead|DISPLAY is set to :$dead, but no X server answers there, so the window cannot open."
  "no display||There is no display here, so the window cannot open."
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name display sentence <<<"$entry"
  out=$work/${name// /_}
  env_args=(-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DISPLAY)
  [ -n "$display" ] && env_args+=("DISPLAY=$display")
  status=0
  env "${env_args[@]}" OVALFACE_BUILD_DIR="$build" OVALFACE_OUT_DIR="$out" \
    timeout 300 ./run.sh >"$work/log" 2>&1 </dev/null || status=$?
  problems=()
  [ "$status" -eq 0 ] || problems+=("exit status $status")
  grep -qxF "$sentence" "$work/log" || problems+=("no line '$sentence'")
  grep -qxF "$demo" "$work/log" || problems+=("no demo result $demo")
  for picture in source.png edges.png; do
    [ -s "$out/$picture" ] || problems+=("$picture not written")
  done
  # Without OVALFACE_OUT_DIR the pictures go to BUILD/demo, written over each
  # time: a headless run leaves no folder behind in /tmp.
  if [ "$name" = "no display" ]; then
    rm -f "$build/demo/source.png" "$build/demo/edges.png"
    env "${env_args[@]}" OVALFACE_BUILD_DIR="$build" timeout 300 ./run.sh >"$work/log2" 2>&1 </dev/null ||
      problems+=("exit status $? without OVALFACE_OUT_DIR")
    for picture in source.png edges.png; do
      [ -s "$build/demo/$picture" ] || problems+=("$picture not written to $build/demo")
    done
    grep -qxF "The picture with the ellipse: $build/demo/source.png" "$work/log2" ||
      problems+=("no line naming $build/demo/source.png")
  fi
  if [ ${#problems[@]} -gt 0 ]; then
    echo "FAIL: $name: ${problems[*]}"
    sed 's/^/    /' "$work/log"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
done
[ "$failures" -eq 0 ] || { echo "run.sh fallback: $failures failure(s)"; exit 1; }
echo "run.sh fallback: passed"
