/**
 * @file AddressSpaceBudget.h
 * @brief Keeps a parallel run inside a finite address-space limit (RLIMIT_AS, `ulimit -v`).
 *
 * Every thread costs address space before it computes anything: its stack (the pthread default,
 * which glibc takes from RLIMIT_STACK, 8 MiB on a usual system) and, while malloc may give each
 * thread an arena of its own, a 64 MiB heap reservation per arena. Under a tight limit a thread
 * created late then no longer fits and the OpenMP runtime ends the program. So, when RLIMIT_AS
 * is finite:
 * - at start-up (from the program's pre-initialization array, before any thread exists) the
 *   malloc arenas are capped so that their reservations take at most a quarter of the limit,
 *   and never fewer than one (the main arena, which grows in place);
 * - a chosen thread count is capped so that the threads beyond the calling one, at
 *   ThreadReserveBytes() each, take at most half of the address space still free; the other
 *   half stays for the rounds' data and for threads that are still ending while new ones start.
 * Without a limit nothing changes. Thread counts never change results, only speed.
 */
#ifndef PLATFORM_ADDRESS_SPACE_BUDGET_H
#define PLATFORM_ADDRESS_SPACE_BUDGET_H

#include <cstdint>

class AddressSpaceBudget {
 public:
  /// Address space glibc reserves for each malloc arena beyond the main one (HEAP_MAX_SIZE on
  /// 64-bit systems: 2 · 32 MiB).
  static constexpr int64_t kArenaReserveBytes = int64_t{64} << 20;

  /// Per-thread reserve beyond its stack: guard page, thread-local storage and the thread's
  /// share of small allocations; 1 MiB is well above the few hundred KiB a round thread uses.
  static constexpr int64_t kThreadSlackBytes = int64_t{1} << 20;

  /// The soft RLIMIT_AS in bytes, or -1 when there is none.
  static int64_t LimitBytes();

  /// Address space this process has mapped now (VmSize), or -1 when it cannot be read.
  static int64_t MappedBytes();

  /// Address space each thread beyond the first is counted at: the default thread stack size
  /// plus kThreadSlackBytes.
  static int64_t ThreadReserveBytes();

  /// Arenas allowed under `limitBytes` (see the file comment); at least 1.
  static int32_t ArenaLimitFor(int64_t limitBytes);

  /// `numThreads` capped for `freeBytes` of free address space at `reserveBytes` per thread
  /// beyond the first; in 1..numThreads. A negative `freeBytes` means no limit.
  static int32_t CapThreadsFor(int32_t numThreads, int64_t freeBytes, int64_t reserveBytes);

  /// `numThreads` capped for this process's limit and mapping now; unchanged without a limit.
  static int32_t CapThreads(int32_t numThreads);
};

#endif
