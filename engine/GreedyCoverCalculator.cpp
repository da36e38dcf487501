/**
 * @file GreedyCoverCalculator.cpp
 * @brief The greedy cover update: the literal loop and the fast one, with the same choices.
 */
#include "engine/GreedyCoverCalculator.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "kernels/CandidateErrorKernelSelector.h"

#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorBitMagician.h"
#include "storage/DiscreteVectorStorageInfo.h"

inline namespace FACTORIZER_CONFIGURATION {

namespace {

#if defined(FACTORIZER_GREEDY_COVER_WORK_COUNTS)
std::atomic<bool> workCountingEnabled{false};
std::atomic<int64_t> numCallsCounted{0};
std::atomic<int64_t> numPassesCounted{0};

inline void CountWork(int64_t numPasses) {
  if (workCountingEnabled.load(std::memory_order_relaxed)) {
    numCallsCounted.fetch_add(1, std::memory_order_relaxed);
    numPassesCounted.fetch_add(numPasses, std::memory_order_relaxed);
  }
}
#else
// The programs' build: no counter; the pass count the loops keep is dropped by the compiler.
inline void CountWork(int64_t) {}
#endif

/// One thread's working memory for the greedy cover, reused by every call on that thread. Each
/// buffer only grows (std::vector::assign within its capacity does not allocate).
struct GreedyCoverScratch {
  std::vector<int32_t> factorValues;     ///< the k values being built
  std::vector<uint64_t> reconstruction;  ///< packed reconstruction of the current values
  std::vector<int32_t> candidateErrors;  ///< s candidate errors of one factor (fast loop)
  std::vector<uint64_t> cappedRow;       ///< factor row AND value mask (literal loop)
  std::vector<uint64_t> candidate;       ///< reconstruction OR capped row (literal loop)
  std::vector<uint64_t> difference;      ///< candidate XOR data (literal loop)
};

thread_local GreedyCoverScratch scratchOfThisThread;

/// The first `size` elements of `buffer`, zero-filled. Never null (at least one element is kept),
/// so an empty vector still has a valid address; no allocation once the buffer has held that many.
template <typename T>
T* ZeroFilled(std::vector<T>& buffer, int32_t size) {
  buffer.assign(static_cast<size_t>(std::max<int32_t>(size, 1)), T{0});
  return buffer.data();
}

}  // namespace

#if defined(FACTORIZER_GREEDY_COVER_WORK_COUNTS)
void GreedyCoverCalculator::SetWorkCounting(bool enabled) { workCountingEnabled.store(enabled); }

GreedyCoverCalculator::WorkCounts GreedyCoverCalculator::TakeWorkCounts() {
  return WorkCounts{numCallsCounted.exchange(0), numPassesCounted.exchange(0)};
}
#endif

GreedyCoverCalculator::GreedyCoverCalculator(CandidateEvaluation evaluation)
    : discreteVectorBitMagician(new DiscreteVectorBitMagician()),
      candidateErrorKernels(evaluation == CandidateEvaluation::Fast ? CandidateErrorKernelSelector::GetActiveKernels()
                                                                    : nullptr) {}

GreedyCoverCalculator::~GreedyCoverCalculator() { delete discreteVectorBitMagician; }

GreedyCoverCalculator::CandidateEvaluation GreedyCoverCalculator::GetCandidateEvaluation() const {
  return candidateErrorKernels != nullptr ? CandidateEvaluation::Fast : CandidateEvaluation::Literal;
}

int32_t GreedyCoverCalculator::CalculateGreedyCover(
    const uint64_t* dataVector, DiscreteMatrix* matrixBeingOptimized, const DiscreteMatrix* otherFactorMatrix,
    int32_t indexOfColumnBeingOptimized, const DiscreteMatrix* valueMasks,
    const DiscreteVectorStorageInfo* storageInfoForVectorsWithSameLengthAsData,
    const DiscreteVectorStorageInfo* storageInfoForMatrixBeingOptimizedVectors, bool binaryOnly) const {
  if (candidateErrorKernels != nullptr) {
    return CalculateGreedyCoverFast(dataVector, matrixBeingOptimized, otherFactorMatrix, indexOfColumnBeingOptimized,
                                    valueMasks, storageInfoForVectorsWithSameLengthAsData,
                                    storageInfoForMatrixBeingOptimizedVectors, binaryOnly);
  }
  return CalculateGreedyCoverLiteral(dataVector, matrixBeingOptimized, otherFactorMatrix, indexOfColumnBeingOptimized,
                                     valueMasks, storageInfoForVectorsWithSameLengthAsData,
                                     storageInfoForMatrixBeingOptimizedVectors, binaryOnly);
}

void GreedyCoverCalculator::WriteColumn(DiscreteMatrix* matrixBeingOptimized, int32_t indexOfColumnBeingOptimized,
                                        const int32_t* values,
                                        const DiscreteVectorStorageInfo* storageInfoForMatrixBeingOptimizedVectors) {
  for (int32_t l = 0; l < matrixBeingOptimized->numRows; ++l) {
#if defined(_OPENMP)
    matrixBeingOptimized->SetValueAtomically(l, indexOfColumnBeingOptimized, values[l],
                                             storageInfoForMatrixBeingOptimizedVectors);
#else
    matrixBeingOptimized->SetValue(l, indexOfColumnBeingOptimized, values[l], storageInfoForMatrixBeingOptimizedVectors);
#endif
  }
}

int32_t GreedyCoverCalculator::CalculateGreedyCoverFast(
    const uint64_t* dataVector, DiscreteMatrix* matrixBeingOptimized, const DiscreteMatrix* otherFactorMatrix,
    int32_t indexOfColumnBeingOptimized, const DiscreteMatrix* valueMasks,
    const DiscreteVectorStorageInfo* storageInfoForVectorsWithSameLengthAsData,
    const DiscreteVectorStorageInfo* storageInfoForMatrixBeingOptimizedVectors, bool binaryOnly) const {
  const DiscreteVectorStorageInfo* dataInfo = storageInfoForVectorsWithSameLengthAsData;
  const CandidateErrorKernels* kernels = candidateErrorKernels;
  const int32_t numFactors = matrixBeingOptimized->numRows;
  const int32_t numScaleValues = dataInfo->numDiscreteValues;
  const int32_t numWords = dataInfo->numUlonglongElementsRequiredToRepresentVectorInTotal;
  const uint64_t* valueMaskEntries = valueMasks->GetPointerToRow(0, dataInfo);
  const uint64_t* topValueMask = valueMasks->GetPointerToRow(numScaleValues - 1, dataInfo);

  // Working data of this thread, zero-filled: the factor values, the reconstruction they give, and
  // the errors of the candidates of the factor being looked at.
  GreedyCoverScratch& scratch = scratchOfThisThread;
  int32_t* const vectorVHoldingTheNewlyOptimizedColumn = ZeroFilled(scratch.factorValues, numFactors);
  uint64_t* const incrementalVector = ZeroFilled(scratch.reconstruction, numWords);
  int32_t* const candidateErrors = ZeroFilled(scratch.candidateErrors, numScaleValues);

  // e_b: the running best of the pass; errorOfIncrementalVector: the error of the
  // reconstruction as it stands, fixed during a pass.
  int32_t errorOfIncrementalVector = kernels->PopCount(dataVector, numWords);
  int32_t e_b = errorOfIncrementalVector;
  int32_t delta = 0;
  int64_t numPasses = 0;
  do {
    ++numPasses;
    delta = 0;
    int32_t mostProfitableIndex = -1;
    int32_t mostProfitableValue = -1;
    for (int32_t i = 0; i < numFactors; ++i) {
      const int32_t currentValue = vectorVHoldingTheNewlyOptimizedColumn[i];
      if (currentValue == numScaleValues - 1) continue;
      const uint64_t* factorRow = otherFactorMatrix->GetPointerToRow(i, dataInfo);
      int32_t firstCandidateValue = currentValue + 1;
      if (binaryOnly) {
        firstCandidateValue = numScaleValues - 1;
        candidateErrors[firstCandidateValue] =
            kernels->CalculateCandidateError(incrementalVector, factorRow, topValueMask, dataVector, numWords);
      } else {
        kernels->CalculateErrorsOfRaises(incrementalVector, factorRow, dataVector, valueMaskEntries,
                                         numScaleValues, currentValue, errorOfIncrementalVector, numWords,
                                         candidateErrors);
      }
      for (int32_t v = firstCandidateValue; v < numScaleValues; ++v) {
        const int32_t newDelta = candidateErrors[v] - e_b;
        if (newDelta < 0) {
          delta = newDelta;
          mostProfitableIndex = i;
          mostProfitableValue = v;
          e_b = candidateErrors[v];
        }
      }
    }
    if (mostProfitableIndex != -1) {
      vectorVHoldingTheNewlyOptimizedColumn[mostProfitableIndex] = mostProfitableValue;
      const uint64_t* factorRow = otherFactorMatrix->GetPointerToRow(mostProfitableIndex, dataInfo);
      const uint64_t* mask = valueMasks->GetPointerToRow(mostProfitableValue, dataInfo);
      uint64_t* reconstruction = incrementalVector;
      for (int32_t word = 0; word < numWords; ++word) reconstruction[word] |= factorRow[word] & mask[word];
      errorOfIncrementalVector = e_b;
    }
  } while (delta != 0);

  WriteColumn(matrixBeingOptimized, indexOfColumnBeingOptimized, vectorVHoldingTheNewlyOptimizedColumn,
              storageInfoForMatrixBeingOptimizedVectors);
  CountWork(numPasses);
  return e_b;
}

int32_t GreedyCoverCalculator::CalculateGreedyCoverLiteral(
    const uint64_t* dataVector, DiscreteMatrix* matrixBeingOptimized, const DiscreteMatrix* otherFactorMatrix,
    int32_t indexOfColumnBeingOptimized, const DiscreteMatrix* valueMasks,
    const DiscreteVectorStorageInfo* storageInfoForVectorsWithSameLengthAsData,
    const DiscreteVectorStorageInfo* storageInfoForMatrixBeingOptimizedVectors, bool binaryOnly) const {
  const DiscreteVectorStorageInfo* dataInfo = storageInfoForVectorsWithSameLengthAsData;
  const int32_t numFactors = matrixBeingOptimized->numRows;
  const int32_t numScaleValues = dataInfo->numDiscreteValues;
  const int32_t numWords = dataInfo->numUlonglongElementsRequiredToRepresentVectorInTotal;

  // Working data of this thread, zero-filled: the factor values beside the packed reconstruction
  // they give, and the three intermediate vectors of one candidate.
  GreedyCoverScratch& scratch = scratchOfThisThread;
  int32_t* const vectorVHoldingTheNewlyOptimizedColumn = ZeroFilled(scratch.factorValues, numFactors);
  uint64_t* const incrementalVector = ZeroFilled(scratch.reconstruction, numWords);
  uint64_t* const w = ZeroFilled(scratch.cappedRow, numWords);
  uint64_t* const resultantDataVectorAfterCandidateChange = ZeroFilled(scratch.candidate, numWords);
  uint64_t* const xorResult = ZeroFilled(scratch.difference, numWords);

  // Error of the all-zero reconstruction: the sum of the data values.
  int32_t e_b = discreteVectorBitMagician->PopCount(dataVector, dataInfo);
  int32_t delta = 0;
  int64_t numPasses = 0;
  do {
    ++numPasses;
    delta = 0;
    int32_t mostProfitableIndex = -1;
    int32_t mostProfitableValue = -1;
    for (int32_t i = 0; i < numFactors; ++i) {
      const int32_t currentValue = vectorVHoldingTheNewlyOptimizedColumn[i];
      const int32_t firstCandidateValue = binaryOnly ? std::max(currentValue + 1, numScaleValues - 1) : currentValue + 1;
      for (int32_t v = firstCandidateValue; v < numScaleValues; ++v) {
        const uint64_t* pointerToRowIOfOtherFactorMatrix = otherFactorMatrix->GetPointerToRow(i, dataInfo);
        const uint64_t* maskForValueV = valueMasks->GetPointerToRow(v, dataInfo);
        discreteVectorBitMagician->BitwiseAnd(pointerToRowIOfOtherFactorMatrix, maskForValueV, w, dataInfo);
        discreteVectorBitMagician->BitwiseOr(incrementalVector, w, resultantDataVectorAfterCandidateChange, dataInfo);
        discreteVectorBitMagician->BitwiseXor(resultantDataVectorAfterCandidateChange, dataVector, xorResult, dataInfo);
        const int32_t newError = discreteVectorBitMagician->PopCount(xorResult, dataInfo);
        const int32_t newDelta = newError - e_b;
        if (newDelta < 0) {
          delta = newDelta;
          mostProfitableIndex = i;
          mostProfitableValue = v;
          e_b = newError;
        }
      }
    }
    if (mostProfitableIndex != -1) {
      // Capping a row at a higher value never lowers an element, so OR-ing the newly capped row
      // onto the reconstruction gives exactly the reconstruction of the new values.
      vectorVHoldingTheNewlyOptimizedColumn[mostProfitableIndex] = mostProfitableValue;
      discreteVectorBitMagician->BitwiseAnd(otherFactorMatrix->GetPointerToRow(mostProfitableIndex, dataInfo),
                                            valueMasks->GetPointerToRow(mostProfitableValue, dataInfo), w, dataInfo);
      discreteVectorBitMagician->BitwiseOr(incrementalVector, w, resultantDataVectorAfterCandidateChange, dataInfo);
      std::memcpy(incrementalVector, resultantDataVectorAfterCandidateChange,
                  dataInfo->numBytesRequiredToRepresentOneRowVectorInTotal);
    }
  } while (delta != 0);

  WriteColumn(matrixBeingOptimized, indexOfColumnBeingOptimized, vectorVHoldingTheNewlyOptimizedColumn,
              storageInfoForMatrixBeingOptimizedVectors);
  CountWork(numPasses);
  return e_b;
}

}  // namespace FACTORIZER_CONFIGURATION
