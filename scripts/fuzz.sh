#!/usr/bin/env bash
# Runs a libFuzzer campaign on every reader of outside input.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# Targets: bitmap radius icon emf wmf (default: all). Each starts from the kept
# inputs in fuzz/corpus/<target>/ and grows a work corpus in fuzz/out/<target>/;
# inputs that crash, hang, leak or run out of memory land in fuzz/out/<target>/
# as crash-*, timeout-*, leak-* or oom-*. Keep each one that found a fault in
# fuzz/corpus/<target>/ once it is fixed: the replay test runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(bitmap radius icon emf wmf)

./scripts/install-deps.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DOVALFACE_FUZZ=ON \
  -DOVALFACE_BUILD_WINDOW=OFF -DOVALFACE_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}")

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
for t in "${targets[@]}"; do
  work="fuzz/out/$t"
  mkdir -p "$work" "fuzz/corpus/$t"
  echo "== fuzz_$t for ${seconds}s"
  "build-fuzz/fuzz/fuzz_$t" "$work" "fuzz/corpus/$t" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -malloc_limit_mb=2048 \
    -artifact_prefix="$work/" -print_final_stats=1 2>&1 | tail -n 25 || true
done
