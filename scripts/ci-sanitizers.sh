#!/usr/bin/env bash
# Builds everything with AddressSanitizer + UndefinedBehaviorSanitizer (and LeakSanitizer) and runs
# the whole test suite but the tests labelled "long", which the plain run has run once (their size,
# not their code, sets them apart). The first report of any kind ends the process that made it.
# Reports are also written to files, so that a report from a program a test starts, and whose
# failure the test expected, still fails this step.
#
# Usage: scripts/ci-sanitizers.sh [build directory, default build-asan]
set -euo pipefail
cd "$(dirname "$0")/.."
buildDirectory=${1:-build-asan}
jobs=$(nproc)

cmake -S . -B "$buildDirectory" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug -DFACTORIZER_SANITIZE_ADDRESS=ON -DFACTORIZER_BUILD_BENCHMARKS=OFF \
  -DFACTORIZER_WERROR=ON
cmake --build "$buildDirectory"

reportDirectory=$(mktemp -d)
trap 'rm -rf "$reportDirectory"' EXIT
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reportDirectory/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reportDirectory/ubsan"

status=0
ctest --test-dir "$buildDirectory" --output-on-failure --timeout 300 -j"$jobs" -LE long || status=$?
if compgen -G "$reportDirectory/*" >/dev/null; then
  echo "sanitizer reports:" >&2
  cat "$reportDirectory"/* >&2
  status=1
fi
exit "$status"
