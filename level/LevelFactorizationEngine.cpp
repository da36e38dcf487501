/**
 * @file LevelFactorizationEngine.cpp
 * @brief The level engine's limits, integer matrices and rounds.
 */
#include "level/LevelFactorizationEngine.h"

#include <cstdint>
#include <type_traits>
#include <vector>

#include "input/DataMatrixInput.h"
#include "level/BitPositionMapper.h"
#include "level/RandomizationRoundRunner.h"
#include "level/Stochastic.h"
#include "level/Zorvic.h"
#include "run/InputLimitChecker.h"
#include "run/RunControl.h"

namespace level {
// Connects the front end to the level engine. The limit check is pure arithmetic on the problem's
// shape and allocates no matrix. Loading stores the shape and seed, fills the data matrix and its
// transpose, and makes the zeroed result matrices with the value sources that read them. Running
// the rounds uses all of that state, so it must follow a successful load, and it leaves the
// factors where the value sources already point.
inline namespace FACTORIZER_CONFIGURATION {

LevelFactorizationEngine::LevelFactorizationEngine() = default;

LevelFactorizationEngine::~LevelFactorizationEngine() = default;

// The deleter carries the row count because the serial form has to free each row by itself.
LevelFactorizationEngine::OwnedMatrix LevelFactorizationEngine::AllocateMatrix(int32_t numRows, int32_t numCols) {
  return OwnedMatrix(IntegerMatrixLayout::Allocate(numRows, numCols), MatrixDeleter{numRows});
}

bool LevelFactorizationEngine::CheckLimits(const ProblemShape& problem, std::string* errorMessage) const {
  const int32_t n = problem.numRows, m = problem.numCols, s = problem.numScaleValues, k = problem.numFactors;
  const int64_t numBitsPerFactorVector = static_cast<int64_t>(k) * (s - 1);
  // Leaves room for 63 more bits, so rounding up to whole 64-bit words stays within int32_t; it
  // also keeps the narrowing cast below lossless.
  if (numBitsPerFactorVector + 63 > InputLimitChecker::kMaxInt32) {
    *errorMessage = "the problem is too large: a factor vector of k·(s-1) = " + std::to_string(k) + "·" +
                    std::to_string(s - 1) + " = " + std::to_string(numBitsPerFactorVector) +
                    " bits must stay below 2147483584 bits";
    return false;
  }
  // For example, k = 10 and s = 11 give 100 bits, hence 2 words or 16 bytes.
  const int64_t numBytesPerFactorVector =
      8 * int64_t{BitPositionMapper::WordCountForBits(static_cast<int32_t>(numBitsPerFactorVector))};
  if (!InputLimitChecker::CheckArrayBytes("the data matrix", static_cast<int64_t>(n) * m, sizeof(int), errorMessage) ||
      !InputLimitChecker::CheckArrayBytes("the usage matrix", static_cast<int64_t>(n) * k, sizeof(int), errorMessage) ||
      !InputLimitChecker::CheckArrayBytes("the basis matrix", static_cast<int64_t>(m) * k, sizeof(int), errorMessage) ||
      !InputLimitChecker::CheckArrayBytes("the usage factor vectors", n, numBytesPerFactorVector, errorMessage) ||
      !InputLimitChecker::CheckArrayBytes("the basis factor vectors", m, numBytesPerFactorVector, errorMessage)) {
    return false;
  }
  // Setter masks: 2 mask arrays per element and value; getter: 1 per element; supremum: 1 per
  // value. k·s < 2^62 and the bytes per mask < 2^29, so the product is checked, not computed blindly.
  const int64_t numMasks = static_cast<int64_t>(k) * (2 * int64_t{s} + 1) + s;
  // With k = 10 and s = 11 there are 10·23 + 11 = 241 masks, and at 16 bytes each they take 3856
  // bytes.
  int64_t numMaskBytes = 0;
  if (__builtin_mul_overflow(numMasks, numBytesPerFactorVector, &numMaskBytes) || numMaskBytes > InputLimitChecker::kMaxInt32) {
    *errorMessage = "the problem is too large: the value masks for k = " + std::to_string(k) + " factors and s = " +
                    std::to_string(s) + " values would take more than the limit of 2147483647 bytes";
    return false;
  }
  return true;
}

// On a first load that fails, the value sources are still null, so the accessors that dereference
// them may be called only after this returns true.
bool LevelFactorizationEngine::Load(const ProblemShape& problem, const FactorizerSettings& settings, DataMatrixInput* input) {
  shape = problem;
  // Without --seed one value of the random device seeds the generator, as it always has.
  seed = settings.seed ? *settings.seed : Stochastic::DrawDeviceSeed();
  const int32_t n = shape.numRows, m = shape.numCols, k = shape.numFactors;
  if (input->ShapeFitsInInput()) {
    dataMatrix = AllocateMatrix(n, m);
    // A chunk may cover just part of a row, so its values are placed from firstColumn on.
    if (!input->ReadAllValues([&](int32_t i, int32_t firstColumn, const int32_t* values, int32_t count) {
          int* dataRow = IntegerMatrixLayout::GetPointerToRow(dataMatrix.get(), i, m);
          for (int32_t c = 0; c < count; ++c) dataRow[firstColumn + c] = values[c];
        })) {
      return false;
    }
  } else {
    // The header is unchecked (a pipe, a compressed file): the values are kept as they arrive and
    // the matrix is allocated once they are all there.
    std::vector<int32_t> values;
    // Row and column are ignored here: appending relies on the chunks arriving in row-major order.
    if (!input->ReadAllValues([&](int32_t, int32_t, const int32_t* chunk, int32_t count) {
          values.insert(values.end(), chunk, chunk + count);
        })) {
      return false;
    }
    dataMatrix = AllocateMatrix(n, m);
    for (int32_t i = 0; i < n; ++i) {
      int* dataRow = IntegerMatrixLayout::GetPointerToRow(dataMatrix.get(), i, m);
      // With m = 4, entry (2, 1) is values[9]; the cast makes the index arithmetic size_t rather
      // than 32-bit.
      for (int32_t j = 0; j < m; ++j) dataRow[j] = values[static_cast<size_t>(i) * m + j];
    }
  }
  dataMatrixTransposed = AllocateMatrix(m, n);
  for (int32_t i = 0; i < n; ++i) {
    const int* dataRow = IntegerMatrixLayout::GetPointerToRow(dataMatrix.get(), i, m);
    // Entry (i, j) goes to row j, position i, so each data column becomes contiguous and can be
    // passed as a plain vector.
    for (int32_t j = 0; j < m; ++j) IntegerMatrixLayout::GetPointerToRow(dataMatrixTransposed.get(), j, n)[i] = dataRow[j];
  }
  usageMatrix = AllocateMatrix(n, k);
  basisMatrixTransposed = AllocateMatrix(m, k);
  // The sources keep raw pointers to the matrices, so they are made after the allocations and must
  // be remade whenever a matrix is replaced.
  dataValues = std::make_unique<IntegerMatrixResultValueSource>(dataMatrix.get(), m);
  usageValues = std::make_unique<IntegerMatrixResultValueSource>(usageMatrix.get(), k);
  basisValues = std::make_unique<IntegerMatrixResultValueSource>(basisMatrixTransposed.get(), k);
  return true;
}

// Each call builds a new random source from the stored seed, so a second call does not continue
// the first one's sequence.
double LevelFactorizationEngine::RunRounds(RunControl* control) {
  const int32_t n = shape.numRows, m = shape.numCols, k = shape.numFactors;
  Zorvic zorvic(dataMatrix.get(), dataMatrixTransposed.get(), n, m, k, shape.numScaleValues,
                std::make_unique<Stochastic>(n, seed).release());  // the Zorvic owns its source
  // The runner holds a pointer to the local zorvic; being declared later, it is destroyed first.
  RandomizationRoundRunner runner(&zorvic, n, m, k);
  double result = 0.0;
  runner.Run(usageMatrix.get(), basisMatrixTransposed.get(), &result, control);
  return result;
}

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level
