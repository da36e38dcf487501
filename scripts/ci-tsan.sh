#!/usr/bin/env bash
# Builds everything with ThreadSanitizer and runs the test suite, the parallel engines' tests among
# them, with several threads.
#
# Set-up that reports real races and nothing else: clang links LLVM's OpenMP runtime (libomp),
# and that runtime's race-detection tool, libarcher.so (loaded through OMP_TOOL_LIBRARIES), tells
# ThreadSanitizer about the happens-before edges of the runtime's barriers, reductions and atomics.
# The runtime itself is not instrumented; ignore_noninstrumented_modules=1 keeps its internal
# accesses out of the reports. No suppression file is used. Races do not need two cores to be
# seen: ThreadSanitizer reasons about ordering, so OMP_NUM_THREADS=4 finds them on any machine.
#
# Usage: scripts/ci-tsan.sh [build directory, default build-tsan] [extra ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
buildDirectory=${1:-build-tsan}
shift || true

cmake -S . -B "$buildDirectory" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DFACTORIZER_SANITIZE_THREAD=ON \
  -DFACTORIZER_BUILD_BENCHMARKS=OFF
cmake --build "$buildDirectory"

# The tool must come from the same runtime the programs load: find it next to the linked libomp.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '#include <omp.h>\nint main() { return omp_get_max_threads() > 0 ? 0 : 1; }\n' >"$probe/probe.cpp"
clang++ -fopenmp -fsanitize=thread "$probe/probe.cpp" -o "$probe/probe"
runtimeLibrary=$(ldd "$probe/probe" | awk '/libomp/ { print $3; exit }')
archerLibrary="$(dirname "$(readlink -f "$runtimeLibrary")")/libarcher.so"
if [ ! -f "$archerLibrary" ]; then
  echo "libarcher.so not found next to $runtimeLibrary (package libomp-dev)" >&2
  exit 1
fi
# Check that the tool really attaches; without it every barrier would look like a race.
probeOutput=$(OMP_TOOL_LIBRARIES="$archerLibrary" ARCHER_OPTIONS=verbose=1 \
  TSAN_OPTIONS=ignore_noninstrumented_modules=1 "$probe/probe" 2>&1)
if [[ "$probeOutput" != *"Archer detected"* ]]; then
  echo "$archerLibrary did not attach to the OpenMP runtime" >&2
  exit 1
fi

export OMP_TOOL_LIBRARIES="$archerLibrary"
export OMP_NUM_THREADS=4
reportDirectory=$(mktemp -d)
trap 'rm -rf "$probe" "$reportDirectory"' EXIT
export TSAN_OPTIONS="ignore_noninstrumented_modules=1:halt_on_error=1:second_deadlock_stack=1:log_path=$reportDirectory/tsan"

status=0
ctest --test-dir "$buildDirectory" --output-on-failure -j"$(nproc)" "$@" || status=$?
if compgen -G "$reportDirectory/*" >/dev/null; then
  echo "ThreadSanitizer reports:" >&2
  cat "$reportDirectory"/* >&2
  status=1
fi
exit "$status"
