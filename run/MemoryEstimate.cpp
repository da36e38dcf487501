/**
 * @file MemoryEstimate.cpp
 * @brief Saturating sums of the estimate's parts and their one-line rendering.
 */
#include "run/MemoryEstimate.h"

#include <algorithm>
#include <cstdio>

void MemoryEstimate::Add(const std::string& name, int64_t bytes) {
  const int64_t added = std::max<int64_t>(bytes, 0);
  // A linear search keeps the parts in first-added order, which Breakdown relies on to order ties.
  for (Part& part : parts) {
    if (part.name == name) {
      part.bytes = SaturatingAdd(part.bytes, added);
      return;
    }
  }
  parts.push_back(Part{name, added});
}

int64_t MemoryEstimate::TotalBytes() const {
  int64_t total = 0;
  for (const Part& part : parts) total = SaturatingAdd(total, part.bytes);
  return total;
}

std::string MemoryEstimate::Breakdown(int32_t maxParts) const {
  std::vector<const Part*> shown;
  for (const Part& part : parts) {
    // The pointers lead into parts, which this const method does not change, so they stay valid
    // through the sort.
    if (part.bytes > 0) shown.push_back(&part);
  }
  std::stable_sort(shown.begin(), shown.end(), [](const Part* a, const Part* b) { return a->bytes > b->bytes; });
  // Counted after the zero parts are dropped, so those alone never cause the trailing dots. A
  // negative maxParts counts as 0, and the text is then just "..." if a non-zero part exists.
  const bool cut = static_cast<int64_t>(shown.size()) > std::max(maxParts, 0);
  if (cut) shown.resize(static_cast<size_t>(std::max(maxParts, 0)));
  std::string text;
  for (const Part* part : shown) {
    if (!text.empty()) text += ", ";
    text += part->name + " " + FormatBytes(part->bytes);
  }
  if (cut) text += text.empty() ? "..." : ", ...";
  return text;
}

std::string MemoryEstimate::FormatBytes(int64_t bytes) {
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  if (bytes < 1024) return std::to_string(std::max<int64_t>(bytes, 0)) + " bytes";
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  // Switch units before rounding could show "1024.0".
  while (value >= 1023.95 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    // For example, 1048550 bytes are about 1023.97 KB, which would print as "1024.0 KB"; this step
    // makes it "1.0 MB".
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

int64_t MemoryEstimate::SaturatingAdd(int64_t a, int64_t b) {
  a = std::max<int64_t>(a, 0);
  b = std::max<int64_t>(b, 0);
  // Compares by subtraction, which cannot overflow because b lies between 0 and kUnbounded.
  return a > kUnbounded - b ? kUnbounded : a + b;
}

int64_t MemoryEstimate::SaturatingMultiply(int64_t a, int64_t b) {
  a = std::max<int64_t>(a, 0);
  b = std::max<int64_t>(b, 0);
  if (a == 0 || b == 0) return 0;
  // The zero case has returned above, so the division is defined; a above the quotient means
  // exactly that a * b would pass kUnbounded.
  return a > kUnbounded / b ? kUnbounded : a * b;
}
