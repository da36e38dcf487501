/**
 * @file MemoryBound.h
 * @brief The memory a run may use, and the check of a run's estimate against it.
 *
 * Two bounds exist: the machine's, which is its physical memory (sysconf pages × page size) or,
 * when the process's own cgroup sets a lower finite limit (cgroup v2 memory.max, v1
 * memory.limit_in_bytes), that limit; and the user's --memory-limit. The smaller one that applies
 * is checked, and a refusal names which it was. Reading the bounds has no effect on the run.
 */
#ifndef RUN_MEMORY_BOUND_H
#define RUN_MEMORY_BOUND_H

#include <cstdint>
#include <optional>
#include <string>

class MemoryEstimate;

class MemoryBound {
 public:
  /// The machine's bound: bytes, and the file of the cgroup limit when that is what bounds it.
  struct MachineMemory {
    int64_t bytes = -1;        ///< physical memory or the lower cgroup limit; -1: unknown
    std::string cgroupLimitFile;  ///< the limit's file when the cgroup bounds the run, else empty
  };

  /// A --memory-limit value: a decimal byte count, optionally followed by one of K, M, G, T
  /// (or k, m, g, t; powers of 1024). False for anything else, for 0 and for values past 2^63-1.
  static bool ParseByteCount(const char* text, int64_t* bytes);

  /// Physical memory and the cgroup limit of this process, read now.
  static MachineMemory ReadMachineMemory();

  /// The machine's bound from its parts: physical bytes (-1: unknown), the text of
  /// /proc/self/cgroup and the cgroup file system's mount point (usually /sys/fs/cgroup).
  /// Separate from ReadMachineMemory so that tests can give a cgroup tree of their own.
  static MachineMemory MachineMemoryFrom(int64_t physicalBytes, const std::string& procSelfCgroup,
                                         const std::string& cgroupRoot);

  /// The value of a memory.max or memory.limit_in_bytes file: bytes, or -1 for "max", for text
  /// that is no number and for numbers at or above 2^62 (the v1 form of "no limit").
  static int64_t ParseLimitFileValue(const std::string& text);

  /// The smaller of `userLimitBytes` (--memory-limit, when given) and `machine` (when known):
  /// its bytes (-1 when neither is known) and its description, as a refusal names it ("the memory
  /// limit of 100.0 MiB (--memory-limit)", "the cgroup memory limit of ... (FILE)", "the ... of
  /// physical memory").
  struct AppliedBound {
    int64_t bytes = -1;
    std::string description;
  };
  static AppliedBound SmallerBound(std::optional<int64_t> userLimitBytes, const MachineMemory& machine);

  /// True when `estimate` fits the smaller of `userLimitBytes` (--memory-limit, when given) and
  /// `machine` (when known). Otherwise false with the one-line refusal naming `dataFileName`:
  /// "data file 'NAME': the run needs about 12.3 GB (data 4.1 GB, ...), more than ...".
  static bool Check(const MemoryEstimate& estimate, std::optional<int64_t> userLimitBytes, const MachineMemory& machine,
                    const std::string& dataFileName, std::string* message);
};

#endif
