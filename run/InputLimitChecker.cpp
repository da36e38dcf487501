/*
 * Compares a problem's header sizes and single array sizes with fixed limits and turns the first
 * violation into a one-line message. Both checks are static and share no state: they write
 * *errorMessage only when they return false. The order inside CheckProblem matters, because the
 * lower limits on n, m and s come first and the error product is then formed from non-negative
 * factors.
 */
#include "run/InputLimitChecker.h"

InputLimitChecker::~InputLimitChecker() = default;

bool InputLimitChecker::CheckProblem(const std::string& fileName, int32_t numRows, int32_t numCols,
                                     int32_t numScaleValues, int32_t numFactors, int64_t maxErrorSumBound,
                                     std::string* errorMessage) {
  const std::string where = "data file '" + fileName + "': ";
  if (numRows < 1) {
    *errorMessage = where + "the number of rows n is " + std::to_string(numRows) + "; it must be at least 1";
    return false;
  }
  if (numCols < 0) {
    *errorMessage = where + "the number of columns m is " + std::to_string(numCols) + "; it must not be negative";
    return false;
  }
  if (numScaleValues < 2) {
    *errorMessage = where + "the number of discrete values s is " + std::to_string(numScaleValues) +
                    "; it must be at least 2";
    return false;
  }
  // n·m fits 64 bits, but n·m·(s-1) can reach 2^93.
  int64_t maxError = 0;
  // Only the multiplication by s-1 needs the builtin, which returns true when the result does not
  // fit. With n = 100000, m = 1000 and s = 11 the product is 10^9 and passes a bound of
  // 2147483647; s = 31 gives 3·10^9 and is refused.
  const bool maxErrorOverflows = __builtin_mul_overflow(static_cast<int64_t>(numRows) * numCols,
                                                        static_cast<int64_t>(numScaleValues) - 1, &maxError);
  if (maxErrorOverflows || maxError >= maxErrorSumBound) {
    *errorMessage = where + "the problem is too large: n·m·(s-1) = " + std::to_string(numRows) + "·" +
                    std::to_string(numCols) + "·" + std::to_string(numScaleValues - 1) + " = " +
                    (maxErrorOverflows ? std::string("more than 9223372036854775807") : std::to_string(maxError)) +
                    " must be below " + std::to_string(maxErrorSumBound);
    return false;
  }
  // k = 0 and k = n both pass. The message has no file prefix, as k comes from the -k option.
  if (numFactors < 0 || numFactors > numRows) {
    *errorMessage = "the number of factors k is " + std::to_string(numFactors) +
                    "; it must lie between 0 and the number of data rows n = " + std::to_string(numRows);
    return false;
  }
  return true;
}

bool InputLimitChecker::CheckArrayBytes(const char* description, int64_t numItems, int64_t numBytesPerItem,
                                        std::string* errorMessage) {
  // numItems and numBytesPerItem come from 32-bit sizes, so their product fits 64 bits.
  const int64_t numBytes = numItems * numBytesPerItem;
  // The limit itself passes: 536870911 items of 4 bytes make 2147483644 bytes, one item more makes
  // 2147483648 and is refused.
  if (numBytes > kMaxInt32) {
    *errorMessage = std::string("the problem is too large: ") + description + " would take " +
                    std::to_string(numBytes) + " bytes, more than the limit of 2147483647";
    return false;
  }
  return true;
}
