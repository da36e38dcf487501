#!/usr/bin/env bash
# Builds the suites of threaded code with ThreadSanitizer and runs them with several threads; the
# tests labelled "long" ran once in the plain run and are left out.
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
  -DFACTORIZER_BUILD_BENCHMARKS=OFF -DFACTORIZER_WERROR=ON
# Only the suites that run code with threads are built and run here: the packed and level engines
# and their kernels at several thread counts, the thorough search, the round runner, the platform
# layer (signal and reader threads), the input layer (the inflate thread), the binding, and the
# end-to-end suites that compare thread counts or stop runs from another thread (seeds, time
# budget, search modes, the progress line drawn from the search's threads). The other end-to-end
# suites exercise files and messages on the same code, which the AddressSanitizer step runs
# whole; leaving them out here takes a third off this step (650 instead of 1030 processor
# seconds). A new suite of threaded code joins this list.
tsanTargets=(engine_tests engine_program_tests fast_greedy_cover_tests kernels_tests search_tests
  level_engine_parallel_tests level_cross_engine_tests level_configuration_equality_tests platform_tests input_tests run_tests
  packed_binding_tests user_controls_tests time_budget_tests search_end_to_end_tests progress_line_tests)
cmake --build "$buildDirectory" --target "${tsanTargets[@]}"

# The tool must come from the same runtime the programs load: find it next to the linked libomp.
probe=$(mktemp -d)
reportDirectory=$(mktemp -d)
trap 'rm -rf "$probe" "$reportDirectory"' EXIT
# Self-check of the set-up on two small programs in the engine's pattern: threads of one parallel
# region write neighbouring bit fields of shared 64-bit words, then, after the region's barrier,
# another region reads words written by other threads and adds per-thread sums atomically. With
# atomic word updates there must be no report; with plain read-modify-writes there must be one.
# Then the round runner's pattern: worker threads (std::thread) each run rounds with OpenMP teams
# of their own and hand each result to the waiting main thread under a mutex; handed over
# without the mutex there must be a report as well.
cat >"$probe/probe.cpp" <<'PROBE'
#include <omp.h>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>
int HandOverRounds() {
  std::mutex mutex;
  std::condition_variable ended;
  std::vector<int> results(4, -1);
  int numEnded = 0;
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&, w]() {
      for (int round = w; round < 4; round += 2) {
        int sum = 0;
#pragma omp parallel num_threads(2)
        {
#pragma omp atomic
          sum += omp_get_thread_num() + round;
        }
#if defined(UNLOCKED_HANDOVER)
        {
          std::lock_guard<std::mutex> lock(mutex);
          ++numEnded;
          ended.notify_one();
        }
        results[round] = sum;
#else
        std::lock_guard<std::mutex> lock(mutex);
        results[round] = sum;
        ++numEnded;
        ended.notify_one();
#endif
      }
    });
  }
  int total = 0;
  {
    std::unique_lock<std::mutex> lock(mutex);
    ended.wait(lock, [&]() { return numEnded == 4; });
  }
  for (int result : results) total += result;
  for (std::thread& worker : workers) worker.join();
  return total;
}
int main() {
  const int handedOver = HandOverRounds();
  static uint64_t words[4];
  const int numFields = 256;  // 8 fields of one bit per thread block, 64 per word
#pragma omp parallel
  {
    const int numThreads = omp_get_num_threads(), thread = omp_get_thread_num();
    for (int field = thread; field < numFields; field += numThreads) {
#if defined(PLAIN_WRITES)
      words[field / 64] |= uint64_t{1} << (field % 64);
#else
      std::atomic_ref<uint64_t>(words[field / 64]).fetch_or(uint64_t{1} << (field % 64), std::memory_order_relaxed);
#endif
    }
  }
  int total = 0;
#pragma omp parallel
  {
    int ownSum = __builtin_popcountll(words[omp_get_thread_num() % 4]);
#pragma omp atomic
    total += ownSum;
  }
  std::printf("%d %d\n", total, handedOver);
  return 0;
}
PROBE
clang++ -std=c++20 -g -O1 -fopenmp -fsanitize=thread "$probe/probe.cpp" -o "$probe/clean"
clang++ -std=c++20 -g -O1 -fopenmp -fsanitize=thread -DPLAIN_WRITES "$probe/probe.cpp" -o "$probe/racy"
clang++ -std=c++20 -g -O1 -fopenmp -fsanitize=thread -DUNLOCKED_HANDOVER "$probe/probe.cpp" -o "$probe/racyHandover"
runtimeLibrary=$(ldd "$probe/clean" | awk '/libomp/ { print $3; exit }')
archerLibrary="$(dirname "$(readlink -f "$runtimeLibrary")")/libarcher.so"
if [ ! -f "$archerLibrary" ]; then
  echo "libarcher.so not found next to $runtimeLibrary (package libomp-dev)" >&2
  exit 1
fi
probeOptions="ignore_noninstrumented_modules=1:halt_on_error=1"
cleanOutput=$(OMP_TOOL_LIBRARIES="$archerLibrary" ARCHER_OPTIONS=verbose=1 OMP_NUM_THREADS=4 \
  TSAN_OPTIONS="$probeOptions" "$probe/clean" 2>&1) || { echo "$cleanOutput" >&2; echo "race-free probe was reported" >&2; exit 1; }
if [[ "$cleanOutput" != *"Archer detected"* ]]; then
  echo "$archerLibrary did not attach to the OpenMP runtime: $cleanOutput" >&2
  exit 1
fi
for racy in racy racyHandover; do
  racyStatus=0
  racyOutput=$(OMP_TOOL_LIBRARIES="$archerLibrary" OMP_NUM_THREADS=4 TSAN_OPTIONS="$probeOptions" "$probe/$racy" 2>&1) || racyStatus=$?
  if [ "$racyStatus" -eq 0 ] || [[ "$racyOutput" != *"ThreadSanitizer: data race"* ]]; then
    echo "the probe $racy (plain writes into shared words, or a result handed over without the lock) was not reported as a data race" >&2
    exit 1
  fi
done
echo "ThreadSanitizer set-up: $archerLibrary attached; race-free probe clean, both racy probes reported"

export OMP_TOOL_LIBRARIES="$archerLibrary"
export OMP_NUM_THREADS=4
export TSAN_OPTIONS="ignore_noninstrumented_modules=1:halt_on_error=1:second_deadlock_stack=1:log_path=$reportDirectory/tsan"

status=0
# Suites not built above appear to CTest as one *_NOT_BUILT case each; the checks of the whole
# tree (layer table, install) ran in the plain build.
ctest --test-dir "$buildDirectory" --output-on-failure --timeout 300 -j"$(nproc)" -LE long \
  -E '_NOT_BUILT$|^LayerDependencies$|^InstallIntoTemporaryPrefix$' "$@" || status=$?
if compgen -G "$reportDirectory/*" >/dev/null; then
  echo "ThreadSanitizer reports:" >&2
  cat "$reportDirectory"/* >&2
  status=1
fi
exit "$status"
