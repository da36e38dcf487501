/**
 * @file ThreadCountChooser.cpp
 * @brief The thread count precedence and the free-processor measure.
 */
#include "platform/ThreadCountChooser.h"

#include "platform/AddressSpaceBudget.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

/// Samples of procs_running per measure, and their spacing. Four samples 0.25 ms apart cost about
/// 1 ms once per run and filter out threads that run only for an instant.
constexpr int32_t kNumRunningSamples = 4;
constexpr std::chrono::microseconds kSampleSpacing(250);

/// procs_running from /proc/stat, or -1 when it cannot be read.
int32_t ReadRunningThreads() {
  std::ifstream stat("/proc/stat");
  std::string word;
  while (stat >> word) {
    if (word == "procs_running") {
      int32_t count = -1;
      if (stat >> count) return count;
      return -1;
    }
  }
  return -1;
}

/// Idle OpenMP threads should sleep, not spin: a spinning thread takes a core from the working
/// threads and from everything else on a shared machine. The runtimes read OMP_WAIT_POLICY once,
/// libgomp while it is loaded, before any constructor of the program runs, so the default is set
/// from the program's pre-initialization array, which runs first. A value the user set (or
/// GOMP_SPINCOUNT) is left alone. Linked into every factorizer program, since the front end
/// asks this class for the thread count; in a serial build nothing reads the variable. A shared
/// object may have no pre-initialization array: the Python module compiles this file with
/// FACTORIZER_NO_STARTUP_HOOKS and leaves the wait policy to its host process.
#if !defined(FACTORIZER_NO_STARTUP_HOOKS)
void PreferPassiveWaiting(int, char**, char**) {
  if (std::getenv("OMP_WAIT_POLICY") == nullptr && std::getenv("GOMP_SPINCOUNT") == nullptr) {
    setenv("OMP_WAIT_POLICY", "passive", 0);
  }
}

__attribute__((section(".preinit_array"), used)) void (*const preferPassiveWaiting)(int, char**, char**) = &PreferPassiveWaiting;
#endif

}  // namespace

int32_t ThreadCountChooser::Choose(int32_t requested) {
  int32_t chosen = 0;
  if (requested > 0) {
    chosen = std::min(requested, kMaxThreads);
  } else if (!ParseThreadCountVariable(std::getenv("OMP_NUM_THREADS"), &chosen)) {
    chosen = CountFreeProcessors();
  }
  return AddressSpaceBudget::CapThreads(chosen);
}

int32_t ThreadCountChooser::CountUsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int32_t count = 0;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) count = CPU_COUNT(&set);
  if (count <= 0) count = static_cast<int32_t>(std::thread::hardware_concurrency());
  return std::clamp(count, 1, kMaxThreads);
}

int32_t ThreadCountChooser::CountFreeProcessors() {
  int32_t samples[kNumRunningSamples];
  int32_t numSamples = 0;
  for (int32_t i = 0; i < kNumRunningSamples; ++i) {
    if (i > 0) std::this_thread::sleep_for(kSampleSpacing);
    const int32_t running = ReadRunningThreads();
    if (running < 0) break;
    samples[numSamples++] = running;
  }
  return FreeProcessorsFromSamples(CountUsableProcessors(), samples, numSamples);
}

bool ThreadCountChooser::ParseThreadCountVariable(const char* text, int32_t* count) {
  if (text == nullptr) return false;
  while (*text == ' ' || *text == '\t') ++text;
  if (*text < '0' || *text > '9') return false;
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = std::min<int64_t>(value * 10 + (*text - '0'), kMaxThreads);
  while (*text == ' ' || *text == '\t') ++text;
  if (*text != '\0' && *text != ',') return false;
  if (value <= 0) return false;
  *count = static_cast<int32_t>(value);
  return true;
}

int32_t ThreadCountChooser::FreeProcessorsFromSamples(int32_t numUsableProcessors, const int32_t* runningSamples,
                                                      int32_t numSamples) {
  if (numSamples <= 0) return std::max(numUsableProcessors, 1);
  const int32_t fewestRunning = *std::min_element(runningSamples, runningSamples + numSamples);
  const int32_t busyByOthers = std::max(fewestRunning - 1, 0);
  return std::clamp(numUsableProcessors - busyByOthers, 1, std::max(numUsableProcessors, 1));
}
