/**
 * @file Zorvic.cpp
 * @brief The driver: construction of the algebra objects and the alternating optimization with its five regions.
 */
#include "level/Zorvic.h"

#include <algorithm>
#include <cstdlib>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "level/BitPositionMapper.h"
#include "level/DiscreteFactorMatrix.h"
#include "level/DiscreteVector.h"
#include "level/DiscreteVectorBitwiseAndExecutorChunked.h"
#include "level/DiscreteVectorScalarProductCalculator.h"
#include "level/DiscreteVectorSupremumCalculator.h"
#include "level/DiscreteVectorValueGetter.h"
#include "level/DiscreteVectorValueSetter.h"
#include "level/GreedyCoverCalculator.h"
#include "level/OpenMpPragmas.h"
#include "level/Stochastic.h"
#include "level/ZorvicInitializer.h"

namespace level {
// Alternates between fitting the usage rows and the basis columns until an iteration fails to
// lower the total error, then decodes the kept pair for the caller. The constructor builds the
// calculators once and Run reuses them, so the scratch buffers and both value tables are shared
// state and one object serves one Run at a time. Values flow from a packed factor through
// ReadValuesByFactor into a table, from there into the greedy updates, and the new vectors into
// the error sum. The member matrices hold the last accepted pair; trial copies replace them only
// once their error is known.
inline namespace FACTORIZER_CONFIGURATION {

Zorvic::Zorvic(IntegerMatrix dataMatrix, IntegerMatrix dataMatrixTransposed, int32_t numDataMatrixRows,
               int32_t numDataMatrixCols, int32_t k, int32_t numScaleElements)
    : Zorvic(dataMatrix, dataMatrixTransposed, numDataMatrixRows, numDataMatrixCols, k, numScaleElements,
             new Stochastic(numDataMatrixRows)) {}

Zorvic::Zorvic(IntegerMatrix dataMatrix, IntegerMatrix dataMatrixTransposed, int32_t numDataMatrixRows,
               int32_t numDataMatrixCols, int32_t k, int32_t numScaleElements, Stochastic* stochasticToOwn)
    : dataMatrix(dataMatrix),
      dataMatrixTransposed(dataMatrixTransposed),
      n(numDataMatrixRows),
      m(numDataMatrixCols),
      k(k),
      numScaleElements(numScaleElements) {
  // Each of the k elements takes s - 1 bits, so k = 40 with s = 5 needs 160 bits. The words
  // holding them are split into 128-bit pairs and a possible odd word: three words give one chunk
  // and one extra.
  const int32_t numBitsRequiredForVector = k * (numScaleElements - 1);
  const int32_t numElementsRequiredToRepresentVectorInTotal = BitPositionMapper::WordCountForBits(numBitsRequiredForVector);
  const int32_t num128BitChunksRequiredForVector = numElementsRequiredToRepresentVectorInTotal / 2;
  const int32_t numExtraChunksRequiredForVector = numElementsRequiredToRepresentVectorInTotal % 2;

  discreteVectorBitwiseAndExecutor =
      new DiscreteVectorBitwiseAndExecutorChunked(num128BitChunksRequiredForVector, numExtraChunksRequiredForVector);
  discreteVectorValueSetter = new DiscreteVectorValueSetter(k, numScaleElements);
  discreteVectorSupremumCalculator = new DiscreteVectorSupremumCalculator(k, numScaleElements);
  discreteVectorScalarProductCalculator = new DiscreteVectorScalarProductCalculator(
      discreteVectorBitwiseAndExecutor, discreteVectorSupremumCalculator, k, numScaleElements);
  greedyCoverCalculator =
      new GreedyCoverCalculator(discreteVectorScalarProductCalculator, discreteVectorValueSetter, k, numScaleElements);
  discreteVectorValueGetter = new DiscreteVectorValueGetter(k, numScaleElements);
  basisMatrixTransposed = new DiscreteFactorMatrix(k, m, numScaleElements);
  usageMatrix = new DiscreteFactorMatrix(k, n, numScaleElements);
  // The initializer takes over the random source and deletes it in its destructor, so the driver
  // keeps no pointer to it and must not free it.
  zorvicInitializer = new ZorvicInitializer(dataMatrix, n, m, k, discreteVectorValueSetter, stochasticToOwn);
  // The cast makes the product 64-bit before it is formed, so a large m times k does not overflow
  // int32_t.
  basisValuesByFactor = new int[static_cast<int64_t>(m) * k]();
  usageValuesByFactor = new int[static_cast<int64_t>(n) * k]();
  // Every buffer a greedy update needs exists before the first parallel region.
  greedyCoverCalculator->ReserveDataVectorLength(std::max(n, m));
  // A thread of an update or of the error sum relies on the scratch of these calculators, so the
  // smaller slot count limits every region.
  numThreadSlots =
      std::min(discreteVectorScalarProductCalculator->GetNumThreadSlots(), greedyCoverCalculator->GetNumThreadSlots());
}

Zorvic::~Zorvic() {
  delete discreteVectorBitwiseAndExecutor;
  delete discreteVectorValueSetter;
  delete discreteVectorSupremumCalculator;
  delete discreteVectorScalarProductCalculator;
  delete greedyCoverCalculator;
  delete basisMatrixTransposed;
  delete usageMatrix;
  delete zorvicInitializer;
  delete discreteVectorValueGetter;
  delete[] basisValuesByFactor;
  delete[] usageValuesByFactor;
}

// Stores the values factor by factor, so all vectors' values for one factor lie next to each
// other. With 4 vectors, element 2 of vector 1 lands at 2 * 4 + 1 = 9. The 64-bit numVectors keeps
// the index product from overflowing.
void Zorvic::ReadValuesByFactor(const DiscreteFactorMatrix* factorMatrix, int* valuesByFactor) const {
  const int64_t numVectors = factorMatrix->numVectors;
  for (int32_t i = 0; i < factorMatrix->numVectors; ++i) {
    for (int32_t l = 0; l < k; ++l) valuesByFactor[l * numVectors + i] = discreteVectorValueGetter->GetValue(factorMatrix->vectors[i], l);
  }
}

namespace {

// A null flag means the round cannot be stopped. Relaxed order is enough because the flag only
// asks for an end and publishes no other data.
bool IsStopRequested(const std::atomic<int>* stopRequested) {
  return stopRequested != nullptr && stopRequested->load(std::memory_order_relaxed) != 0;
}

}  // namespace

int32_t Zorvic::CountRegionThreads(int32_t requested, int64_t minWorkPerThread) const {
#if defined(_OPENMP)
  const int32_t wanted = requested > 0 ? requested : omp_get_max_threads();
  const int64_t work = static_cast<int64_t>(n) * m * std::max(k, 1);
  // With n = m = 512 and k = 10 the work is 2621440, and at 262144 per thread that makes 10
  // threads useful. A request for 16 then yields 10 and a request for 4 stays 4, if the slots
  // allow it. The inner maximum keeps a zero minimum from dividing by zero.
  const int64_t useful = std::max<int64_t>(work / std::max<int64_t>(minWorkPerThread, 1), 1);
  return static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(wanted, useful), 1, std::max(numThreadSlots, 1)));
#else
  (void)requested;
  (void)minWorkPerThread;
  return 1;
#endif
}

void Zorvic::Run(IntegerMatrix usageMatrixResult, IntegerMatrix basisMatrixTransposedResult, double* objectiveMeasure) {
  RoundControl control;
  Run(usageMatrixResult, basisMatrixTransposedResult, objectiveMeasure, &control);
}

void Zorvic::Run(IntegerMatrix usageMatrixResult, IntegerMatrix basisMatrixTransposedResult, double* objectiveMeasure,
                 RoundControl* control) {
  const int32_t numThreads = CountRegionThreads(
      control->numThreads, control->minWorkPerThread > 0 ? control->minWorkPerThread : kMinWorkPerThread);
  (void)numThreads;  // unused in the serial configuration
  const std::atomic<int>* stopRequested = control->stopRequested;
  // The outcome fields are cleared first so that a control reused from an earlier round cannot
  // show that round's result.
  control->hasPair = false;
  control->finished = false;
  control->numIterations = 0;
  zorvicInitializer->Initialize(basisMatrixTransposed);
  int32_t bestError = kNoErrorYet;
  // Any negative value would do here: it only lets the loop begin before there is an error to
  // compare.
  int32_t delta = -1;
  bool stopped = false;
  for (int32_t iteration = 0; delta < 0; ++iteration) {
    // The updates write into copies, so a worse or interrupted iteration can be thrown away while
    // the members still hold the last accepted pair.
    DiscreteFactorMatrix* usageMatrixTemp = new DiscreteFactorMatrix(*usageMatrix);
    DiscreteFactorMatrix* basisMatrixTransposedTemp = new DiscreteFactorMatrix(*basisMatrixTransposed);

    // Usage update: every usage row against the current basis.
    ReadValuesByFactor(basisMatrixTransposedTemp, basisValuesByFactor);
    LEVEL_PARALLEL_FOR_STATIC(numThreads)
    for (int32_t i = 0; i < n; ++i) {
      // A loop shared out by OpenMP cannot be left with break, so the remaining rows are run
      // through without work.
      if (IsStopRequested(stopRequested)) continue;
      greedyCoverCalculator->CalculateGreedyCoverFromValues(IntegerMatrixLayout::GetPointerToRow(dataMatrix, i, m), m,
                                                            numScaleElements, basisValuesByFactor, usageMatrixTemp->vectors[i]);
    }
    // Basis update: every basis column against the usage rows just computed.
    if (!IsStopRequested(stopRequested)) ReadValuesByFactor(usageMatrixTemp, usageValuesByFactor);
    LEVEL_PARALLEL_FOR_STATIC(numThreads)
    for (int32_t j = 0; j < m; ++j) {
      if (IsStopRequested(stopRequested)) continue;
      greedyCoverCalculator->CalculateGreedyCoverFromValues(IntegerMatrixLayout::GetPointerToRow(dataMatrixTransposed, j, n), n,
                                                            numScaleElements, usageValuesByFactor,
                                                            basisMatrixTransposedTemp->vectors[j]);
    }
    // Total error: a per-thread sum, added once per thread.
    int32_t error = 0;
    LEVEL_PARALLEL_REGION(numThreads) {
      int32_t threadError = 0;
      LEVEL_FOR_STATIC
      for (int32_t i = 0; i < n; ++i) {
        if (IsStopRequested(stopRequested)) continue;
        const int* dataRow = IntegerMatrixLayout::GetPointerToRow(dataMatrix, i, m);
        for (int32_t j = 0; j < m; ++j) {
          threadError += std::abs(discreteVectorScalarProductCalculator->CalculateScalarProduct(
                                      usageMatrixTemp->vectors[i], basisMatrixTransposedTemp->vectors[j]) -
                                  dataRow[j]);
        }
      }
      LEVEL_ATOMIC
      error += threadError;
    }
    // A row skipped above saw the flag set, and the flag stays set: checked once here.
    stopped = IsStopRequested(stopRequested);

    // With no error yet, bestError is the largest int32_t, so a first error of 500 gives 500 -
    // 2147483647 = -2147483147 and is accepted. An equal error gives 0 and ends the loop. Each
    // accepted iteration lowers a non-negative integer by at least 1, so the loop must end.
    delta = stopped ? 0 : error - bestError;
    if (delta < 0) {
      bestError = error;
      ++control->numIterations;
      // Ownership moves from the temporaries to the members here, and the previous pair is freed.
      // The other branch frees the copies instead, so each iteration leaves exactly one pair
      // allocated.
      delete basisMatrixTransposed;
      delete usageMatrix;
      basisMatrixTransposed = basisMatrixTransposedTemp;
      usageMatrix = usageMatrixTemp;
    } else {
      delete basisMatrixTransposedTemp;
      delete usageMatrixTemp;
    }
    // Leaves before the callback, so a dropped iteration is not announced. The last regular
    // iteration is announced even though it brought no gain, with bestError unchanged.
    if (stopped) break;
    if (control->onIteration) control->onIteration(iteration, bestError);
  }
  control->hasPair = bestError != kNoErrorYet;
  control->finished = !stopped;
  control->error = bestError;
  if (!control->hasPair) return;

  // Each pass writes only its own result row, so the threads need no synchronisation.
  LEVEL_PARALLEL_FOR_STATIC(numThreads)
  for (int32_t i = 0; i < n; ++i) {
    int* resultRow = IntegerMatrixLayout::GetPointerToRow(usageMatrixResult, i, k);
    for (int32_t l = 0; l < k; ++l) resultRow[l] = discreteVectorValueGetter->GetValue(usageMatrix->vectors[i], l);
  }
  LEVEL_PARALLEL_FOR_STATIC(numThreads)
  for (int32_t j = 0; j < m; ++j) {
    int* resultRow = IntegerMatrixLayout::GetPointerToRow(basisMatrixTransposedResult, j, k);
    for (int32_t l = 0; l < k; ++l) resultRow[l] = discreteVectorValueGetter->GetValue(basisMatrixTransposed->vectors[j], l);
  }
  *objectiveMeasure = static_cast<double>(bestError) / (numScaleElements - 1);
}

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level
