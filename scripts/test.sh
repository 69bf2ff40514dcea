#!/usr/bin/env bash
# Installs what is missing (clang-format 14 for the format check among it),
# builds every test under AddressSanitizer and UndefinedBehaviorSanitizer, with
# a warning in src/ failing the build, builds the application in Release with
# warnings failing it too, and runs every test through CTest with leak checks
# on. Arguments go to ctest (e.g. -R CardConcurrency).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test

# The node peers, installed again only when the lock file has changed since
# (npm writes node_modules/.package-lock.json last).
peers=tests/peers
if [ -f "$peers/package-lock.json" ] && { [ ! -f "$peers/node_modules/.package-lock.json" ] \
  || [ "$peers/package-lock.json" -nt "$peers/node_modules/.package-lock.json" ]; }; then
  (cd "$peers" && npm ci --no-audit --no-fund --silent)
fi

jobs=$(nproc)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPENNORA_SANITIZE=ON -DPENNORA_TESTS=ON \
  -DPENNORA_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
# The application alone in Release, warnings as errors: the optimiser warns
# where a Debug build does not. No tests, no benchmarks. GCC 12's
# maybe-uninitialized stays a warning only: at -O3 it fires inside Qt's
# containers and std::variant on values that are initialised (GCC bug 80635).
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPENNORA_TESTS=OFF -DPENNORA_BENCH=OFF \
  -DPENNORA_WERROR=ON -DCMAKE_CXX_FLAGS=-Wno-error=maybe-uninitialized >/dev/null
cmake --build build-release -j "$jobs"
# Leaks fail the run, in the test binaries and in the children they start
# (those inherit these variables); the suppressions name system libraries only.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
# Checks of the whole tree that are not unit tests (the include graph, the
# format check in scripts/checkformat.sh) are CTest tests as well, added in
# tests/CMakeLists.txt: they run here. CI=true turns a format check skipped
# for want of clang-format 14 into a failure.
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 300 "$@"
