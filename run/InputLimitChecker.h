/**
 * @file InputLimitChecker.h
 * @brief The checks every factorizer runs on its problem before any round starts.
 *
 * The total error of a factorization is at most n·m·(s-1). The level engine counts it, its array
 * indices and byte counts in signed 32-bit integers, so n·m·(s-1) must stay below 2147483647
 * there; the packed engine counts totals in 64 bits and bounds only single packed vectors (its
 * own CheckLimits), so its bound is the largest 64-bit value. The basis initializer needs k
 * distinct data rows. These checks turn input that would break those assumptions into one message
 * for the user instead of a crash or a wrong result. All arithmetic here is 64-bit and
 * overflow-checked, so the checks themselves cannot overflow.
 */
#ifndef RUN_INPUT_LIMIT_CHECKER_H
#define RUN_INPUT_LIMIT_CHECKER_H

#include <cstdint>
#include <string>

class InputLimitChecker {
 public:
  virtual ~InputLimitChecker();

  /// Largest value a signed 32-bit count may take.
  static constexpr int64_t kMaxInt32 = 2147483647;

  /// n ≥ 1, m ≥ 0, s ≥ 2, n·m·(s-1) < maxErrorSumBound (the header of data file `fileName`;
  /// the bound is the engine's, FactorizationEngine::GetErrorSumBound), and 0 ≤ k ≤ n. False
  /// with a message on the first violated limit.
  static bool CheckProblem(const std::string& fileName, int32_t numRows, int32_t numCols,
                           int32_t numScaleValues, int32_t numFactors, int64_t maxErrorSumBound,
                           std::string* errorMessage);

  /// An array of numItems items of numBytesPerItem bytes each must not exceed 2147483647
  /// bytes; `description` names it in the message (for example "the usage matrix").
  static bool CheckArrayBytes(const char* description, int64_t numItems, int64_t numBytesPerItem,
                              std::string* errorMessage);
};

#endif
