#!/usr/bin/env bash
# Runs a libFuzzer campaign on every reader of outside input.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# Targets: bitmap radius fddb description onnx cnn icon emf wmf photo jpeg png webp tiff (default: all), run one after another.
# Each stops after SECONDS or 10 million executions, whichever comes first
# (a full campaign: scripts/fuzz.sh 3600).
# Each starts from the kept inputs in fuzz/corpus/<target>/ and grows a work
# corpus in fuzz/out/<target>/; inputs that crash, hang, leak or run out of
# memory land in fuzz/out/ as <target>-crash-*, -timeout-*, -leak-* or -oom-*.
# The whole libFuzzer output goes to fuzz/out/<target>.log; a summary line per
# target (seconds, executions, execs/s, corpus size, finding) ends the run.
# Keep each input that found a fault in fuzz/corpus/<target>/ once it is fixed:
# the replay test runs them all. FUZZ_JOBS sets the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(bitmap radius fddb description onnx cnn icon emf wmf photo jpeg png webp tiff)
for t in "${targets[@]}"; do
  case "$t" in bitmap|radius|fddb|description|onnx|cnn|icon|emf|wmf|photo|jpeg|png|webp|tiff) ;; *) echo "unknown fuzz target: $t" >&2; exit 2 ;; esac
done

./scripts/install-deps.sh --for test
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DOVALFACE_FUZZ=ON \
  -DOVALFACE_BUILD_WINDOW=OFF -DOVALFACE_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "${FUZZ_JOBS:-2}" --target $(printf 'fuzz_%s ' "${targets[@]}")

export QT_QPA_PLATFORM=offscreen
# Every picture is held to the memory budget (picture/budget.h), here 512 MiB:
# a reader that takes more than that at once (-malloc_limit_mb), or a run
# that grows past the budget plus the sanitizers' and Qt's own (-rss_limit_mb),
# is a finding. Bounded readers end each input well within a second.
export OVALFACE_MEMORY_LIMIT=${OVALFACE_MEMORY_LIMIT:-512M}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The same leak suppressions as the test run: only system libraries we do not own.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
summary=()
for t in "${targets[@]}"; do
  work="fuzz/out/$t"
  log="fuzz/out/$t.log"
  mkdir -p "$work" "fuzz/corpus/$t"
  echo "== fuzz_$t for ${seconds}s (log: $log)"
  start=$(date +%s)
  status=0
  # The metafile targets load fontconfig's whole font list on their first input,
  # which alone can take over 10 s on a busy machine.
  unit_timeout=5
  case "$t" in emf|wmf) unit_timeout=60 ;; esac
  nice -n 19 "build-fuzz/fuzz/fuzz_$t" "$work" "fuzz/corpus/$t" \
    -max_total_time="$seconds" -runs=10000000 -timeout="$unit_timeout" -rss_limit_mb=1536 -malloc_limit_mb=640 \
    -artifact_prefix="fuzz/out/$t-" -print_final_stats=1 >"$log" 2>&1 || status=$?
  elapsed=$(( $(date +%s) - start ))
  tail -n 12 "$log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1)
  corpus=$(find "$work" "fuzz/corpus/$t" -type f | wc -l)
  finding="clean"
  if [ "$status" -ne 0 ]; then
    finding=$(grep -m1 -oE 'Test unit written to .*' "$log" || echo "exit status $status")
  fi
  summary+=("$t: ${elapsed}s, ${runs:-?} runs, ${rate:-?} execs/s, peak ${rss:-?} MiB, corpus $corpus files; $finding")
done
echo "== summary"
printf '%s\n' "${summary[@]}"
