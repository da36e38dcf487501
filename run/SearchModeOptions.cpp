/**
 * @file SearchModeOptions.cpp
 * @brief Parsing of --sweep A:B and the per-k result file names.
 */
#include "run/SearchModeOptions.h"

#include <cstring>

namespace {

/// Parses the decimal digits [begin, end) into *value; false when empty, not all digits, or
/// above 2147483647.
bool ParseBound(const char* begin, const char* end, int32_t* value) {
  // Refuses an empty half, as in ":5" or "2:".
  if (begin == end) return false;
  int64_t result = 0;
  for (const char* c = begin; c != end; ++c) {
    if (*c < '0' || *c > '9') return false;
    result = result * 10 + (*c - '0');
    // Checked after every digit, so result is at most 2147483647 before the next step and the
    // 64-bit product cannot overflow, however long the text is.
    if (result > 2147483647) return false;
  }
  *value = static_cast<int32_t>(result);
  return true;
}

}  // namespace

bool SearchModeOptions::ParseSweep(const char* text, std::string* message) {
  const char* colon = std::strchr(text, ':');
  const char* end = text + std::strlen(text);
  int32_t first = 0, last = 0;
  // The null test must come first, since both ParseBound calls use colon. The split is at the
  // first colon, so "2:5:7" leaves "5:7" as the second half and fails on its colon.
  if (colon == nullptr || !ParseBound(text, colon, &first) || !ParseBound(colon + 1, end, &last)) {
    *message = std::string("invalid value '") + text + "' for option --sweep: expected A:B, two factor counts 0 <= A <= B";
    return false;
  }
  if (first > last) {
    *message = std::string("invalid value '") + text + "' for option --sweep: the first factor count " +
               std::to_string(first) + " is above the last " + std::to_string(last);
    return false;
  }
  // The members are set only after all checks, so a refused text leaves the earlier settings as
  // they were. Equal bounds such as "3:3" pass and give one step.
  sweep = true;
  sweepFirst = first;
  sweepLast = last;
  return true;
}

bool SearchModeOptions::CheckSweepAgainstRows(int32_t numRows, const std::string& dataFileName,
                                              std::string* message) const {
  // Testing the last count is enough, because ParseSweep has ensured that the first is not above
  // it.
  if (!sweep || sweepLast <= numRows) return true;
  *message = "invalid value '" + std::to_string(sweepFirst) + ":" + std::to_string(sweepLast) +
             "' for option --sweep: the last factor count is above the number of rows n = " + std::to_string(numRows) +
             " of " + dataFileName;
  return false;
}

std::string SearchModeOptions::SweepResultFileName(const std::string& fileName, int32_t numFactors) {
  const size_t slash = fileName.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = fileName.rfind('.');
  const std::string tag = ".k" + std::to_string(numFactors);
  // A dot counts as the start of an extension only after the first character of the name itself.
  // For k = 5, "out/res.txt" becomes "out/res.k5.txt", while "out.d/res" and ".res" get the tag at
  // the end: "out.d/res.k5" and ".res.k5".
  if (dot == std::string::npos || dot <= nameStart) return fileName + tag;
  return fileName.substr(0, dot) + tag + fileName.substr(dot);
}
