/**
 * @file Zorvic.cpp
 * @brief Alternating optimization loop with its two passes, serial or OpenMP-parallel.
 */
#include "engine/Zorvic.h"

#include <algorithm>
#include <cstring>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "engine/GreedyCoverCalculator.h"
#include "engine/RoundExchange.h"
#include "engine/Stochastic.h"
#include "engine/GainStartInitializer.h"
#include "engine/ZorvicInitializer.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"

// Factorizes a data matrix by alternating two passes, each rebuilding one factor column by column
// against the other with a greedy cover. RunRound fills the basis, iterates on working copies and
// copies a pair back to the caller when its error falls. An iteration goes through RunIteration,
// or through RunDividedIteration when an exchange is set; both receive their work as Pass objects.
// The usage pass must be complete before the basis pass starts, because the second reads what the
// first wrote. A stop seen between two indices travels up through the stopped flag and discards
// the iteration.
inline namespace FACTORIZER_CONFIGURATION {

namespace {

bool IsStopRequested(const RoundStop* stop) { return stop->Requested(); }

}  // namespace

Zorvic::Zorvic(Stochastic* stochastic, bool enforceBinaryUsageMatrix, GreedyCoverCalculator::CandidateEvaluation evaluation)
    : stochastic(stochastic), enforceBinaryUsageMatrix(enforceBinaryUsageMatrix), candidateEvaluation(evaluation) {}

Zorvic::~Zorvic() = default;

// Divides the pass's word-rows by the least share of one thread: 1000 rows of 40 words against 10
// factor rows are 400000 word-rows, which at 131072 per thread gives 3 threads. Widening the first
// factor makes the whole product 64-bit. The inner max calls replace zero sizes by 1, which also
// keeps the upper clamp bound from falling below the lower one.
int32_t Zorvic::CountUsefulThreadsOfPass(int32_t numRows, int32_t rowWords, int32_t k, int64_t minWorkPerThread) {
  const int64_t work = static_cast<int64_t>(numRows) * std::max(rowWords, 1) * std::max(k, 1);
  return static_cast<int32_t>(std::clamp<int64_t>(work / std::max<int64_t>(minWorkPerThread, 1), 1, std::max(numRows, 1)));
}

int32_t Zorvic::Pass::NumIndices() const { return dataVectors->numRows; }

// The index counts rows of the data this pass holds, while the column written is shifted by
// firstColumn. Without observed-cell masks the calculator receives a null pointer.
int32_t Zorvic::Pass::OptimizeColumn(int32_t index) const {
  const uint64_t* observedCells =
      dataVectors->observedCells == nullptr ? nullptr : dataVectors->observedCells->GetPointerToRow(index, dataLengthInfo);
  return greedyCoverCalculator->CalculateGreedyCover(dataVectors->GetPointerToRow(index, dataLengthInfo), matrixBeingOptimized,
                                                     otherFactorMatrix, firstColumn + index, valueMasks, dataLengthInfo,
                                                     optimizedRowInfo, binaryOnly, observedCells);
}

#if defined(_OPENMP)
namespace {

/// The chunks of one pass: chunk c holds the indices [c·N / C, (c+1)·N / C), C nearly equal runs
/// of consecutive indices, claimed in increasing order by whichever thread is free.
struct ChunkCounter {
  int32_t numIndices;
  int64_t numChunks;
  // Shared by all threads of the pass; a counter serves one pass, since nothing resets it.
  std::atomic<int64_t> nextChunk{0};
};

/// The calling thread's share of a pass (a Zorvic::Pass): chunks until none is left or a stop is seen.
template <typename PassOfColumns>
int64_t WorkClaimedChunks(const PassOfColumns& pass, ChunkCounter* counter, const RoundStop* stopRequested,
                          std::atomic<bool>* stopped) {
  int64_t errorOfThread = 0;
  // The atomic increment alone hands each chunk to a single thread, so relaxed order is enough;
  // the factor entries become visible to other threads at the barrier or the end of the region.
  // Each thread's last, failing claim also increments the counter, so it ends above numChunks.
  for (int64_t chunk = counter->nextChunk.fetch_add(1, std::memory_order_relaxed); chunk < counter->numChunks;
       chunk = counter->nextChunk.fetch_add(1, std::memory_order_relaxed)) {
    // Multiplying before dividing spreads the remainder: 10 indices in 4 chunks give 0-1, 2-4, 5-6
    // and 7-9. One chunk's end is the next one's start by the same formula, so no index is skipped
    // or done twice. The product is 64-bit because chunk is.
    const int32_t first = static_cast<int32_t>(chunk * counter->numIndices / counter->numChunks);
    const int32_t end = static_cast<int32_t>((chunk + 1) * counter->numIndices / counter->numChunks);
    // Polled before every row or column too: a chunk of a large pass can take a second, and a
    // cut pass is dropped whole, so it may stop anywhere.
    for (int32_t index = first; index < end; ++index) {
      // The first thread to see the stop raises the shared flag, and the others leave before their
      // next index.
      if (stopped->load(std::memory_order_relaxed) || IsStopRequested(stopRequested)) {
        stopped->store(true, std::memory_order_relaxed);
        return errorOfThread;
      }
      errorOfThread += pass.OptimizeColumn(index);
    }
  }
  return errorOfThread;
}

}  // namespace
#endif

// Runs the usage pass to its end, then the basis pass, and returns the error sum of the second.
// One thread count serves both passes, because they share a single parallel region.
int64_t Zorvic::RunIteration(const Pass& usagePass, const Pass& basisPass, int32_t maxThreads, int64_t minWorkPerThread,
                             const RoundStop* stopRequested, bool* stopped) {
  int32_t numThreads = 1;
#if defined(_OPENMP)
  // Both passes do about the same work (n · words(m) ≈ m · words(n)); the larger count serves both.
  const int32_t numUsefulThreads = std::max(
      CountUsefulThreadsOfPass(usagePass.NumIndices(), usagePass.dataLengthInfo->numUlonglongElementsRequiredToRepresentVectorInTotal,
                               usagePass.otherFactorMatrix->numRows, minWorkPerThread),
      CountUsefulThreadsOfPass(basisPass.NumIndices(), basisPass.dataLengthInfo->numUlonglongElementsRequiredToRepresentVectorInTotal,
                               basisPass.otherFactorMatrix->numRows, minWorkPerThread));
  // The outer max turns a maxThreads of zero or less into one thread.
  numThreads = std::max(std::min(maxThreads, numUsefulThreads), 1);
#else
  (void)maxThreads;
  (void)minWorkPerThread;
#endif
  *stopped = false;
  int64_t error = 0;
  if (numThreads == 1) {
    // Usage pass: the per-row errors belong to (new U, old B) and are not used.
    RunPass(usagePass, 1, stopRequested, stopped);
    // A basis pass against a half-rebuilt usage matrix would be wasted work; the 0 returned here
    // is no error value, so callers must look at the flag first.
    if (*stopped) return 0;
    return RunPass(basisPass, 1, stopRequested, stopped);
  }
#if defined(_OPENMP)
  // Three threads give 24 chunks, but a pass of 10 rows gets 10, so no chunk is empty. A pass
  // without rows still gets one chunk, covering an empty range.
  auto chunksOf = [numThreads](const Pass& pass) {
    return std::max<int64_t>(std::min<int64_t>(pass.NumIndices(), static_cast<int64_t>(numThreads) * kChunksPerThread), 1);
  };
  // Both counters are set up before the region so that its threads share them.
  ChunkCounter usageChunks{usagePass.NumIndices(), chunksOf(usagePass)};
  ChunkCounter basisChunks{basisPass.NumIndices(), chunksOf(basisPass)};
  std::atomic<bool> anyStopped{false};
#pragma omp parallel num_threads(numThreads)
  {
    // A stopped thread returns from this call but stays in the region, so it still reaches the
    // barrier that the whole team has to meet.
    WorkClaimedChunks(usagePass, &usageChunks, stopRequested, &anyStopped);
    // The basis pass reads the whole new usage matrix.
#pragma omp barrier
    int64_t errorOfThread = 0;
    // A thread that skips the basis pass contributes 0; the sum is then meaningless, which the
    // flag tells the caller.
    if (!anyStopped.load(std::memory_order_relaxed)) {
      errorOfThread = WorkClaimedChunks(basisPass, &basisChunks, stopRequested, &anyStopped);
    }
#pragma omp atomic
    error += errorOfThread;
  }
  *stopped = anyStopped.load(std::memory_order_relaxed);
#endif
  return error;
}

// Describes a single usage pass with a default calculator and runs it through RunPass. The pass
// has no firstColumn, so data row i rebuilds column i.
int64_t Zorvic::FitUsageToBasis(const DiscreteMatrix* dataMatrix, DiscreteMatrix* usageMatrixTransposed,
                                const DiscreteMatrix* basisMatrix, const DiscreteMatrix* rowValueMasks,
                                const DiscreteVectorStorageInfo* storageInfoForVectorsOfLengthM,
                                const DiscreteVectorStorageInfo* storageInfoForVectorsOfLengthN,
                                bool enforceBinaryUsageMatrix, int32_t maxThreads,
                                const std::atomic<int>* stopFlag, bool* stopped, int64_t minWorkPerThread,
                                RoundStop::Clock::time_point deadline) {
  const RoundStop stop{stopFlag, deadline};
  const RoundStop* stopRequested = &stop;
  const GreedyCoverCalculator greedyCoverCalculator;
  const Pass usagePass{&greedyCoverCalculator, dataMatrix, usageMatrixTransposed, basisMatrix, rowValueMasks,
                       storageInfoForVectorsOfLengthM, storageInfoForVectorsOfLengthN, enforceBinaryUsageMatrix};
  return RunPass(usagePass, CountThreadsOfPass(usagePass, maxThreads, minWorkPerThread), stopRequested, stopped);
}

// Gives a pass that runs in a region of its own the same limit that RunIteration applies to the
// larger of its two passes.
int32_t Zorvic::CountThreadsOfPass(const Pass& pass, int32_t maxThreads, int64_t minWorkPerThread) {
#if defined(_OPENMP)
  return std::max(std::min(maxThreads, CountUsefulThreadsOfPass(pass.NumIndices(),
                                                                pass.dataLengthInfo->numUlonglongElementsRequiredToRepresentVectorInTotal,
                                                                pass.otherFactorMatrix->numRows, minWorkPerThread)),
                  1);
#else
  (void)pass;
  (void)maxThreads;
  (void)minWorkPerThread;
  return 1;
#endif
}

// Overwrites the stopped flag at the start, so a caller running two passes must handle the first
// one's flag before starting the second.
int64_t Zorvic::RunPass(const Pass& pass, int32_t numThreads, const RoundStop* stopRequested, bool* stopped) {
  *stopped = false;
  int64_t error = 0;
  if (numThreads <= 1) {
    for (int32_t index = 0; index < pass.NumIndices(); ++index) {
      // Assigns and tests in one step: the flag ends up true on this early return and false once
      // the last index is done. The sum returned here covers the finished indices only.
      if ((*stopped = IsStopRequested(stopRequested))) return error;
      error += pass.OptimizeColumn(index);
    }
    return error;
  }
#if defined(_OPENMP)
  ChunkCounter chunks{pass.NumIndices(), std::max<int64_t>(std::min<int64_t>(pass.NumIndices(), static_cast<int64_t>(numThreads) *
                                                                                                     kChunksPerThread),
                                                           1)};
  std::atomic<bool> anyStopped{false};
#pragma omp parallel num_threads(numThreads)
  {
    const int64_t errorOfThread = WorkClaimedChunks(pass, &chunks, stopRequested, &anyStopped);
#pragma omp atomic
    error += errorOfThread;
  }
  *stopped = anyStopped.load(std::memory_order_relaxed);
#endif
  return error;
}

// Runs each pass on this process's rows or columns in its own region, because the exchange has to
// complete the factor between the passes.
int64_t Zorvic::RunDividedIteration(const Pass& usagePass, const Pass& basisPass, int32_t maxThreads,
                                    int64_t minWorkPerThread, const RoundStop* stopRequested,
                                    RoundExchange* exchange, bool* stopped) {
  // Usage pass: the per-row errors belong to (new U, old B) and are not used.
  RunPass(usagePass, CountThreadsOfPass(usagePass, maxThreads, minWorkPerThread), stopRequested, stopped);
  // Called even after a local stop: the exchange takes this process's flag and returns the one
  // that decides whether the iteration goes on.
  if ((*stopped = exchange->CompleteUsagePass(usagePass.matrixBeingOptimized, *stopped))) return 0;
  // The sum starts as this process's share; the exchange updates it through the pointer before it
  // is returned.
  int64_t error = RunPass(basisPass, CountThreadsOfPass(basisPass, maxThreads, minWorkPerThread), stopRequested, stopped);
  *stopped = exchange->CompleteBasisPass(basisPass.matrixBeingOptimized, *stopped, &error);
  return error;
}

// The value is used as a row index of the data, so the random source's limit must not exceed the
// number of data rows.
int32_t Zorvic::DrawFirstBasisRow() { return stochastic->NextInt(); }

// Runs one round under a default control that is local to the call, so the iteration count and the
// finished flag are dropped and the objective is the one figure passed back.
void Zorvic::Run(const DiscreteMatrix* dataMatrix, const DiscreteMatrix* dataMatrixTransposed,
                 DiscreteMatrix* usageMatrixTransposed, DiscreteMatrix* basisMatrix, double* objectiveMeasure,
                 const DiscreteVectorStorageInfo* storageInfoForVectorsOfLengthM,
                 const DiscreteVectorStorageInfo* storageInfoForVectorsOfLengthN, const DiscreteMatrix* rowValueMasks,
                 const DiscreteMatrix* columnValueMasks) {
  RoundControl control;
  RunRound(DrawFirstBasisRow(), dataMatrix, dataMatrixTransposed, usageMatrixTransposed, basisMatrix, objectiveMeasure,
           storageInfoForVectorsOfLengthM, storageInfoForVectorsOfLengthN, rowValueMasks, columnValueMasks, &control);
}

void Zorvic::RunRound(int32_t firstBasisRow, const DiscreteMatrix* dataMatrix, const DiscreteMatrix* dataMatrixTransposed,
                      DiscreteMatrix* usageMatrixTransposed, DiscreteMatrix* basisMatrix, double* objectiveMeasure,
                      const DiscreteVectorStorageInfo* storageInfoForVectorsOfLengthM,
                      const DiscreteVectorStorageInfo* storageInfoForVectorsOfLengthN, const DiscreteMatrix* rowValueMasks,
                      const DiscreteMatrix* columnValueMasks, RoundControl* control) const {
  // A set exchange takes precedence over the chosen basis start. Each branch writes the starting
  // basis straight into the caller's matrix, from which the first iteration copies it.
  if (exchange != nullptr) {
    exchange->InitializeBasis(firstBasisRow, basisMatrix);
  } else if (basisStart == BasisStart::kGain) {
    GainStartInitializer::InitializeFromFirstRow(firstBasisRow, dataMatrix, basisMatrix, storageInfoForVectorsOfLengthM);
  } else {
    ZorvicInitializer zorvicInitializer(stochastic);
    zorvicInitializer.InitializeFromFirstRow(firstBasisRow, dataMatrix, basisMatrix, storageInfoForVectorsOfLengthM);
  }
  const GreedyCoverCalculator greedyCoverCalculator(candidateEvaluation);
  // The passes write into these copies, so an iteration that is stopped or brings no gain leaves
  // the caller's last accepted pair intact.
  DiscreteMatrix usageMatrixTransposedCopy(usageMatrixTransposed->numRows, usageMatrixTransposed->numCols,
                                           storageInfoForVectorsOfLengthN);
  DiscreteMatrix basisMatrixCopy(basisMatrix->numRows, basisMatrix->numCols, storageInfoForVectorsOfLengthM);
  // Evaluated once per iteration, so a thread count changed by another thread during the round
  // takes effect at the next iteration. Values below 1 count as 1.
  auto threadsOfNextPass = [control]() -> int32_t {
#if defined(_OPENMP)
    if (control->threadsOfPasses == nullptr) return omp_get_max_threads();
    return std::max(control->threadsOfPasses->load(std::memory_order_relaxed), 1);
#else
    (void)control;
    return 1;
#endif
  };

  const int64_t minWorkPerThread = control->minWorkPerThread > 0 ? control->minWorkPerThread : kMinWorkPerThread;
  const RoundStop roundStop = control->Stop();
  // The outcome fields are reset before the first pass, so a control reused from an earlier round
  // carries no old result.
  control->hasPair = false;
  control->finished = false;
  control->numIterations = 0;
  int64_t errorBest = kNoErrorYet;
  // Any negative value would do; it lets the loop begin.
  int64_t delta = -1;
  bool stopped = false;
  // Ends at the first iteration without a gain. With errors 120, 90 and 90, the first two are
  // accepted and the third leaves delta at 0, so numIterations is 2. Since the error is a
  // non-negative integer that must fall each time, the loop is finite.
  for (int32_t iteration = 0; delta < 0; ++iteration) {
    std::memcpy(usageMatrixTransposedCopy.entries, usageMatrixTransposed->entries,
                usageMatrixTransposed->numBytesUsedToRepresentAllEntries);
    // The usage pass reads this basis, so it must hold the starting basis or the last accepted
    // one.
    std::memcpy(basisMatrixCopy.entries, basisMatrix->entries, basisMatrix->numBytesUsedToRepresentAllEntries);
    delta = 0;
    // Usage pass, then basis pass: column j of B only affects column j of the reconstruction,
    // so the sum of the column errors against the fixed new U is the error of the whole new pair.
    // Divided among processes, the data matrices hold this process's rows and columns only.
    const int32_t firstUsageColumn = exchange != nullptr ? exchange->GetUsageRows().first : 0;
    // If this process's columns start at 500, row 3 of its transposed data rebuilds basis column
    // 503.
    const int32_t firstBasisColumn = exchange != nullptr ? exchange->GetBasisColumns().first : 0;
    const Pass usagePass{&greedyCoverCalculator, dataMatrix, &usageMatrixTransposedCopy, &basisMatrixCopy, rowValueMasks,
                         storageInfoForVectorsOfLengthM, storageInfoForVectorsOfLengthN, enforceBinaryUsageMatrix,
                         firstUsageColumn};
    // The mirror image of the usage pass: transposed data, with the factors and the two layouts
    // swapped. The binary restriction is off, since it applies to usage values alone.
    const Pass basisPass{&greedyCoverCalculator, dataMatrixTransposed, &basisMatrixCopy, &usageMatrixTransposedCopy,
                         columnValueMasks, storageInfoForVectorsOfLengthN, storageInfoForVectorsOfLengthM, false,
                         firstBasisColumn};
    const int64_t error =
        exchange != nullptr
            ? RunDividedIteration(usagePass, basisPass, threadsOfNextPass(), minWorkPerThread, &roundStop,
                                  exchange, &stopped)
            : RunIteration(usagePass, basisPass, threadsOfNextPass(), minWorkPerThread, &roundStop,
                           &stopped);
    // Must come before the comparison: a cut iteration may return 0 or a partial sum, which would
    // pass for an improvement.
    if (stopped) break;
    if (error < errorBest) {
      std::memcpy(usageMatrixTransposed->entries, usageMatrixTransposedCopy.entries,
                  usageMatrixTransposed->numBytesUsedToRepresentAllEntries);
      std::memcpy(basisMatrix->entries, basisMatrixCopy.entries, basisMatrix->numBytesUsedToRepresentAllEntries);
      // Negative in every accepted iteration. In the first one the largest 64-bit value is
      // subtracted from a non-negative error, which still fits the type.
      delta = error - errorBest;
      errorBest = error;
      ++control->numIterations;
    }
    // Also called for the last iteration, which brought no gain, and reports the best error rather
    // than that iteration's own. A stopped iteration is not reported.
    if (control->onIteration) control->onIteration(iteration, errorBest);
  }

  // A stop in a later iteration leaves hasPair true and finished false: the pair is usable but
  // might have improved further. With no accepted iteration, the error field holds kNoErrorYet.
  control->hasPair = errorBest != kNoErrorYet;
  control->finished = !stopped;
  control->error = errorBest;
  if (control->hasPair) {
    *objectiveMeasure =
        static_cast<double>(errorBest) / static_cast<double>(storageInfoForVectorsOfLengthM->numDiscreteValues - 1);
  }
}

}  // namespace FACTORIZER_CONFIGURATION
