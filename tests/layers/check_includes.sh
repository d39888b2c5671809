#!/usr/bin/env bash
# Asks the compiler, with the include directories of one layer's library,
# which probe headers an `#include "<probe>"` finds (__has_include looks them up
# as #include does, without compiling them).
# Usage: check_includes.sh CXX "DIR;DIR..." "ALLOWED;..." PROBE...
#   ALLOWED: folders (every header in them) or single headers the layer may
#   include; every other probe must not be found.
set -u
cxx=$1 dirs=$2 allowed=$3
shift 3
flags=()
IFS=';' read -ra list <<<"$dirs"
for dir in "${list[@]}"; do
  # The compiler's own /usr/include stays last, as in the build.
  [ -n "$dir" ] && [ "$dir" != /usr/include ] && flags+=("-I$dir")
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for probe in "$@"; do
  printf '#if __has_include("%s")\nfound %s\n#else\nmissing %s\n#endif\n' "$probe" "$probe" "$probe"
done >"$work/probe.cpp"
"$cxx" -std=c++20 -E -P "${flags[@]}" "$work/probe.cpp" >"$work/out" || exit 1

failures=0
while read -r got probe; do
  expect=missing
  for a in ${allowed//;/ }; do
    [[ $a == "${probe%%/*}" || $a == "$probe" ]] && expect=found
  done
  if [ "$got" = "$expect" ]; then
    echo "ok    $probe: $got"
  else
    echo "FAIL  $probe: $got, expected $expect"
    failures=$((failures + 1))
  fi
done <"$work/out"
[ "$(wc -l <"$work/out")" = $# ] || { echo "FAIL: $# probes, $(wc -l <"$work/out") answers"; exit 1; }
[ "$failures" = 0 ]
