/**
 * @file AddressSpaceBudget.cpp
 * @brief The address-space limit, the arena cap at start-up and the thread cap.
 */
#include "platform/AddressSpaceBudget.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

/// Stack size glibc gives a thread when RLIMIT_STACK is unlimited (x86-64) or cannot be read.
constexpr int64_t kFallbackStackBytes = int64_t{32} << 20;

/// Caps malloc arenas under a finite address-space limit before any thread exists (see the
/// header). Runs from the pre-initialization array like ThreadCountChooser's wait policy (not in
/// the Python module, which compiles this file with FACTORIZER_NO_STARTUP_HOOKS).
#if !defined(FACTORIZER_NO_STARTUP_HOOKS)
void CapMallocArenas(int, char**, char**) {
  const int64_t limit = AddressSpaceBudget::LimitBytes();
  if (limit >= 0) mallopt(M_ARENA_MAX, AddressSpaceBudget::ArenaLimitFor(limit));
}

__attribute__((section(".preinit_array"), used)) void (*const capMallocArenas)(int, char**, char**) = &CapMallocArenas;
#endif

}  // namespace

int64_t AddressSpaceBudget::LimitBytes() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return static_cast<int64_t>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(INT64_MAX)));
}

int64_t AddressSpaceBudget::MappedBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  long long pages = -1;
  const bool read = std::fscanf(statm, "%lld", &pages) == 1;
  std::fclose(statm);
  if (!read || pages < 0) return -1;
  return static_cast<int64_t>(pages) * sysconf(_SC_PAGESIZE);
}

int64_t AddressSpaceBudget::ThreadReserveBytes() {
  int64_t stackBytes = kFallbackStackBytes;
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) == 0) {
    size_t size = 0;
    if (pthread_attr_getstacksize(&attributes, &size) == 0 && size > 0) stackBytes = static_cast<int64_t>(size);
    pthread_attr_destroy(&attributes);
  }
  return stackBytes + kThreadSlackBytes;
}

int32_t AddressSpaceBudget::ArenaLimitFor(int64_t limitBytes) {
  return static_cast<int32_t>(std::clamp<int64_t>(limitBytes / 4 / kArenaReserveBytes, 1, 1024));
}

int32_t AddressSpaceBudget::CapThreadsFor(int32_t numThreads, int64_t freeBytes, int64_t reserveBytes) {
  if (numThreads <= 1 || freeBytes < 0) return std::max(numThreads, 1);
  const int64_t extraThreads = freeBytes / 2 / std::max<int64_t>(reserveBytes, 1);
  return static_cast<int32_t>(std::clamp<int64_t>(1 + extraThreads, 1, numThreads));
}

int32_t AddressSpaceBudget::CapThreads(int32_t numThreads) {
  const int64_t limit = LimitBytes();
  if (limit < 0) return numThreads;
  // An unreadable mapping counts as half the limit taken.
  const int64_t mapped = MappedBytes();
  const int64_t freeBytes = std::max<int64_t>(limit - (mapped >= 0 ? mapped : limit / 2), 0);
  return CapThreadsFor(numThreads, freeBytes, ThreadReserveBytes());
}
