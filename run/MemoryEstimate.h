/**
 * @file MemoryEstimate.h
 * @brief What a run will hold at its peak, in bytes, as a list of named parts.
 *
 * An engine fills one before it allocates anything large; the front end compares the total with
 * the machine's memory and with --memory-limit. Parts are added in any order; the breakdown in a
 * message names the largest ones first. All sums saturate at kUnbounded, so an estimate for a
 * header that promises an absurd matrix stays a valid (huge) number instead of overflowing.
 */
#ifndef RUN_MEMORY_ESTIMATE_H
#define RUN_MEMORY_ESTIMATE_H

#include <cstdint>
#include <string>
#include <vector>

class MemoryEstimate {
 public:
  /// The largest byte count an estimate holds; every sum and product stops there.
  static constexpr int64_t kUnbounded = INT64_MAX;

  /// One named share of the estimate.
  struct Part {
    std::string name;  ///< short noun for the message, e.g. "data" or "transpose"
    int64_t bytes;     ///< >= 0
  };

  /// Adds `bytes` (negative counts as 0) under `name`; a name given twice adds to its part.
  void Add(const std::string& name, int64_t bytes);

  /// Sum of all parts, saturated at kUnbounded.
  int64_t TotalBytes() const;

  /// The parts in the order they were first added.
  const std::vector<Part>& GetParts() const { return parts; }

  /// "data 4.1 GB, transpose 4.1 GB, ...": the `maxParts` largest non-zero parts, largest first
  /// (ties in the order added), and ", ..." when parts were left out. Empty without parts.
  std::string Breakdown(int32_t maxParts) const;

  /// A byte count for a message: "512 bytes", "12.3 KB", "4.1 GB" (powers of 1024, one decimal).
  static std::string FormatBytes(int64_t bytes);

  /// a + b and a * b for non-negative operands, saturated at kUnbounded.
  static int64_t SaturatingAdd(int64_t a, int64_t b);
  static int64_t SaturatingMultiply(int64_t a, int64_t b);

 private:
  std::vector<Part> parts;  ///< in the order first added
};

#endif
