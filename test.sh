#!/usr/bin/env bash
# Installs what is missing, builds everything with tests and benchmarks, runs
# every test, builds and checks the Debian package and run.sh's headless
# fallback, then builds the core, the picture loaders, the command line and
# their tests again with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# them (the fuzz corpus replay included). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh --for test

# The compiler cache (CMakeLists.txt uses ccache when it is installed) keys on
# paths relative to this checkout, so any clone of the project, wherever it
# stands, reuses what an earlier build compiled; the debug information of the
# sanitizer build names no folder that would tell two clones apart.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

JOBS=$(nproc)
BUILD=${OVALFACE_BUILD_DIR:-build}
ASAN_BUILD=${OVALFACE_ASAN_BUILD_DIR:-build-asan}

echo "== Release build and tests"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DOVALFACE_BUILD_TESTS=ON -DOVALFACE_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 600

echo "== Debian package: cpack, lintian, the installed command line, desktop entry and metainfo"
tests/package/check_package.sh "$BUILD"

echo "== ./run.sh without a usable display falls back to the headless demo"
tests/run/check_run_fallback.sh "$BUILD"

if [ "${OVALFACE_SKIP_SANITIZERS:-0}" = 1 ]; then
  echo "Sanitizer pass skipped (OVALFACE_SKIP_SANITIZERS=1)."
  exit 0
fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
cmake -S . -B "$ASAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOVALFACE_SANITIZE=ON -DOVALFACE_BUILD_WINDOW=OFF \
  -DOVALFACE_BUILD_TESTS=ON -DOVALFACE_BUILD_BENCH=OFF >/dev/null
cmake --build "$ASAN_BUILD" -j "$JOBS"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
ctest --test-dir "$ASAN_BUILD" --output-on-failure -j "$JOBS" --timeout 900
