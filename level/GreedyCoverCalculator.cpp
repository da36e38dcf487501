/**
 * @file GreedyCoverCalculator.cpp
 * @brief Greedy single-raise update of one factor vector, fast and literal evaluation.
 */
#include "level/GreedyCoverCalculator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "level/BitPositionMapper.h"
#include "level/DiscreteFactorMatrix.h"
#include "level/DiscreteVector.h"
#include "level/DiscreteVectorScalarProductCalculator.h"
#include "level/DiscreteVectorValueGetter.h"
#include "level/DiscreteVectorValueSetter.h"

namespace level {
// Builds a factor vector whose max-min product with the other matrix approximates one data vector,
// measured by the sum of absolute differences. Starting from zero, each pass tries raising single
// elements and applies the raise that lowers the error most, until none does. CalculateGreedyCover
// unpacks the other matrix for CalculateGreedyCoverFromValues, which keeps a running
// reconstruction; CalculateGreedyCoverLiteral recomputes errors through CalculateError. Scratch is
// chosen by thread number under OpenMP, so concurrent callers need distinct numbers below
// GetNumThreadSlots().
inline namespace FACTORIZER_CONFIGURATION {

// The value getter is created and owned here; the scalar product calculator and the setter are
// borrowed and must outlive this object. The setter and the vectors passed in later must match
// this k and s.
GreedyCoverCalculator::GreedyCoverCalculator(DiscreteVectorScalarProductCalculator* discreteVectorScalarProductCalculator,
                                             DiscreteVectorValueSetter* discreteVectorValueSetter, int32_t k, int32_t s)
    : discreteVectorScalarProductCalculator(discreteVectorScalarProductCalculator),
      numBytesInVector(8 * BitPositionMapper::WordCountForBits(k * (s - 1))),
      k(k),
      s(s),
      discreteVectorValueSetter(discreteVectorValueSetter),
      discreteVectorValueGetter(new DiscreteVectorValueGetter(k, s)) {
#if defined(_OPENMP)
  numBitsRequiredToRepresentVector = k * (s - 1);
  numThreadSlots = omp_get_max_threads();
  // Slices and scratch vectors of different threads lie on different cache lines, since every
  // candidate writes its thread's scratch vector.
  constexpr int32_t numIntsInCacheLine = BitPositionMapper::numBytesInCacheLine / static_cast<int32_t>(sizeof(int));
  // Rounds k up to whole cache lines and adds one more, because the array itself need not start on
  // a line boundary. With 16 ints per line and k = 20 this gives 32 + 16 = 48.
  integerRepresentationSliceStride = (k + numIntsInCacheLine - 1) / numIntsInCacheLine * numIntsInCacheLine + numIntsInCacheLine;
  integerRepresentationOfOptimalVectorCollection = new int[static_cast<int64_t>(numThreadSlots) * integerRepresentationSliceStride]();
  vectorsToModify = new DiscreteVector*[numThreadSlots]();
  const int32_t numWordsToAllocate = BitPositionMapper::PaddedWordCountForBits(numBitsRequiredToRepresentVector);
  for (int32_t t = 0; t < numThreadSlots; ++t) {
    vectorsToModify[t] = new DiscreteVector(numBitsRequiredToRepresentVector, numWordsToAllocate);
  }
  integerScratches = new IntegerScratch*[numThreadSlots]();
  for (int32_t t = 0; t < numThreadSlots; ++t) integerScratches[t] = new IntegerScratch();
#else
  vectorToModify = new DiscreteVector(k * (s - 1));
  integerRepresentationOfOptimalVector = new int[k]();
  integerScratch = new IntegerScratch();
#endif
}

GreedyCoverCalculator::~GreedyCoverCalculator() {
#if defined(_OPENMP)
  // The count stored at construction: the thread count may have changed since.
  for (int32_t t = 0; t < numThreadSlots; ++t) delete integerScratches[t];
  delete[] integerScratches;
  for (int32_t t = 0; t < numThreadSlots; ++t) delete vectorsToModify[t];
  delete[] vectorsToModify;
  delete[] integerRepresentationOfOptimalVectorCollection;
#else
  delete integerScratch;
  delete[] integerRepresentationOfOptimalVector;
  delete vectorToModify;
#endif
  delete discreteVectorValueGetter;
}

int32_t GreedyCoverCalculator::GetNumThreadSlots() const {
#if defined(_OPENMP)
  return numThreadSlots;
#else
  return 1;
#endif
}

// Entry i of the data is compared with the product of factorVector and vector i of otherMatrix, so
// the matrix needs at least dataVectorLength vectors. An empty data vector gives 0. The product
// writes the calculator's own scratch, not the candidate vector held by this class.
int32_t GreedyCoverCalculator::CalculateError(const DiscreteVector* factorVector, const int* dataVector,
                                              int32_t dataVectorLength, const DiscreteFactorMatrix* otherMatrix) {
  int32_t error = 0;
  for (int32_t i = 0; i < dataVectorLength; ++i) {
    error += std::abs(discreteVectorScalarProductCalculator->CalculateScalarProduct(factorVector, otherMatrix->vectors[i]) -
                      dataVector[i]);
  }
  return error;
}

namespace {

// The best raise of one pass. The comparison is strict and follows the best error found so far,
// so of equal errors the first candidate stays: ties go to the lowest element, then the lowest value.
struct PassChoice {
  // Seeding with the error before the pass means that a raise which merely equals it is rejected.
  explicit PassChoice(int32_t errorBeforePass) : bestError(errorBeforePass) {}
  void Consider(int32_t error, int32_t indexToSet, int32_t valueToSet) {
    if (error < bestError) {
      bestError = error;
      mostProfitableIndexToSet = indexToSet;
      mostProfitableValueToSet = valueToSet;
    }
  }
  // The index stays -1 until some candidate improves the error.
  bool FoundRaise() const { return mostProfitableIndexToSet >= 0; }

  int32_t bestError;
  int32_t mostProfitableIndexToSet = -1;
  int32_t mostProfitableValueToSet = -1;
};

}  // namespace

// The result indexes the per-thread arrays unchecked. In a nested region it is the number within
// the inner team, so two threads could get the same slot.
int32_t GreedyCoverCalculator::CallingThreadSlot() const {
#if defined(_OPENMP)
  return omp_get_thread_num();
#else
  return 0;
#endif
}

// Resets the bit form and the integer form of the vector together, since the passes read current
// values from the integers while the setter writes the bits. Returns the slot's integer array,
// which stays in use until the cover is finished.
int* GreedyCoverCalculator::StartFromZero(int32_t slot, DiscreteVector* vectorBeingOptimized) {
#if defined(_OPENMP)
  int* integerRepresentation =
      integerRepresentationOfOptimalVectorCollection + static_cast<int64_t>(slot) * integerRepresentationSliceStride;
#else
  static_cast<void>(slot);
  int* integerRepresentation = integerRepresentationOfOptimalVector;
#endif
  // All-zero words are the level vector in which every element is 0.
  std::memset(vectorBeingOptimized->entries, 0, static_cast<size_t>(numBytesInVector));
  for (int32_t j = 0; j < k; ++j) integerRepresentation[j] = 0;
  return integerRepresentation;
}

GreedyCoverCalculator::IntegerScratch* GreedyCoverCalculator::IntegerScratchOfSlot(int32_t slot) {
#if defined(_OPENMP)
  return integerScratches[slot];
#else
  static_cast<void>(slot);
  return integerScratch;
#endif
}

// Touches the scratch of all slots, so no cover may be running meanwhile. Later covers up to this
// length then fill currentReconstruction without reallocating; otherFactorValues is not reserved
// and grows on demand in CalculateGreedyCover.
void GreedyCoverCalculator::ReserveDataVectorLength(int32_t maxDataVectorLength) {
  for (int32_t slot = 0; slot < GetNumThreadSlots(); ++slot) {
    IntegerScratchOfSlot(slot)->currentReconstruction.reserve(static_cast<size_t>(maxDataVectorLength));
  }
}

void GreedyCoverCalculator::CalculateGreedyCover(const int* dataVector, int32_t dataVectorLength, int32_t numScaleValues,
                                                 const DiscreteFactorMatrix* otherMatrix,
                                                 DiscreteVector* vectorBeingOptimized) {
  IntegerScratch* scratch = IntegerScratchOfSlot(CallingThreadSlot());
  const size_t length = static_cast<size_t>(dataVectorLength);
  scratch->otherFactorValues.resize(length * static_cast<size_t>(k));
  int* otherFactorValues = scratch->otherFactorValues.data();
  for (int32_t i = 0; i < dataVectorLength; ++i) {
    for (int32_t j = 0; j < k; ++j) {
      // Values are grouped by element, so the inner loop over i later reads consecutive ints. With
      // length 3, element 1 of vector 2 is stored at 1 * 3 + 2 = 5.
      otherFactorValues[static_cast<size_t>(j) * length + i] = discreteVectorValueGetter->GetValue(otherMatrix->vectors[i], j);
    }
  }
  // The callee uses the same scratch object but resizes only currentReconstruction, so the pointer
  // passed here remains valid.
  CalculateGreedyCoverFromValues(dataVector, dataVectorLength, numScaleValues, otherFactorValues, vectorBeingOptimized);
}

// otherFactorValues must hold k blocks of dataVectorLength ints, block j with element j of each
// vector. For data {2, 1}, k = 1, 3 scale values and other values {2, 1}, the error starts at 3;
// raising to 1 gives 1 and to 2 gives 0, so 2 is chosen and the next pass has no candidates.
void GreedyCoverCalculator::CalculateGreedyCoverFromValues(const int* dataVector, int32_t dataVectorLength,
                                                           int32_t numScaleValues, const int* otherFactorValues,
                                                           DiscreteVector* vectorBeingOptimized) {
  const int32_t slot = CallingThreadSlot();
  IntegerScratch* scratch = IntegerScratchOfSlot(slot);
  const size_t length = static_cast<size_t>(dataVectorLength);
  scratch->currentReconstruction.assign(length, 0);  // the zero vector reconstructs 0 everywhere
  int* currentReconstruction = scratch->currentReconstruction.data();
  int* integerRepresentation = StartFromZero(slot, vectorBeingOptimized);

  int32_t bestError = 0;
  // Against a reconstruction of zeros the error is the sum of the absolute data values.
  for (int32_t i = 0; i < dataVectorLength; ++i) bestError += std::abs(dataVector[i]);
  for (;;) {
    PassChoice pass(bestError);
    for (int32_t j = 0; j < k; ++j) {
      const int* otherValuesOfElement = otherFactorValues + static_cast<size_t>(j) * length;
      // Elements never go down, so candidates start above the current value. The upper limit must
      // not exceed s, as the setter has no masks beyond s - 1.
      for (int32_t a = integerRepresentation[j] + 1; a < numScaleValues; ++a) {
        int32_t error = 0;
        for (int32_t i = 0; i < dataVectorLength; ++i) {
          // The old share of element j need not be removed first: a raise can only increase its
          // minimum, so the maximum absorbs it. With reconstruction 1, a = 3, other value 2 and
          // data 2, the new entry is 2 and the error 0.
          error += std::abs(std::max(currentReconstruction[i], std::min(a, otherValuesOfElement[i])) - dataVector[i]);
        }
        pass.Consider(error, j, a);
      }
    }
    // The loop ends because each accepted raise strictly lowers a non-negative integer error.
    if (!pass.FoundRaise()) break;
    bestError = pass.bestError;
    discreteVectorValueSetter->SetValue(vectorBeingOptimized, pass.mostProfitableIndexToSet, pass.mostProfitableValueToSet);
    integerRepresentation[pass.mostProfitableIndexToSet] = pass.mostProfitableValueToSet;
    const int* otherValuesOfElement = otherFactorValues + static_cast<size_t>(pass.mostProfitableIndexToSet) * length;
    // Uses the same formula as the candidate test, so the reconstruction matches the bestError
    // just taken over.
    for (int32_t i = 0; i < dataVectorLength; ++i) {
      currentReconstruction[i] = std::max(currentReconstruction[i], std::min(pass.mostProfitableValueToSet, otherValuesOfElement[i]));
    }
  }
}

// Visits candidates in the same order and with the same comparison as
// CalculateGreedyCoverFromValues, so equal inputs lead to the same raises. It costs a full set of
// scalar products per candidate.
void GreedyCoverCalculator::CalculateGreedyCoverLiteral(const int* dataVector, int32_t dataVectorLength,
                                                        int32_t numScaleValues, const DiscreteFactorMatrix* otherMatrix,
                                                        DiscreteVector* vectorBeingOptimized) {
  const int32_t slot = CallingThreadSlot();
#if defined(_OPENMP)
  DiscreteVector* scratch = vectorsToModify[slot];
#else
  DiscreteVector* scratch = vectorToModify;
#endif
  int* integerRepresentation = StartFromZero(slot, vectorBeingOptimized);

  int32_t bestError = CalculateError(vectorBeingOptimized, dataVector, dataVectorLength, otherMatrix);
  for (;;) {
    PassChoice pass(bestError);
    for (int32_t j = 0; j < k; ++j) {
      // A fresh copy per element drops the trial value left in the previous one. Within an element
      // no copy is needed, because SetValue replaces whatever the field held.
      std::memcpy(scratch->entries, vectorBeingOptimized->entries, static_cast<size_t>(numBytesInVector));
      for (int32_t a = integerRepresentation[j] + 1; a < numScaleValues; ++a) {
        discreteVectorValueSetter->SetValue(scratch, j, a);
        pass.Consider(CalculateError(scratch, dataVector, dataVectorLength, otherMatrix), j, a);
      }
    }
    if (!pass.FoundRaise()) break;
    bestError = pass.bestError;
    // The raise goes into the real vector, since the scratch holds the last candidate tried and
    // not the best one.
    discreteVectorValueSetter->SetValue(vectorBeingOptimized, pass.mostProfitableIndexToSet, pass.mostProfitableValueToSet);
    integerRepresentation[pass.mostProfitableIndexToSet] = pass.mostProfitableValueToSet;
  }
}

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level
