#!/usr/bin/env bash
# Installs what is missing, builds everything with tests and benchmarks, and runs
# every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

BUILD=${OVALFACE_BUILD_DIR:-build}
JOBS=$(nproc)

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DOVALFACE_BUILD_TESTS=ON -DOVALFACE_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 600
