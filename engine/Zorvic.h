/**
 * @file Zorvic.h
 * @brief One complete factorization D ≈ U ∘ B by alternating greedy cover passes.
 *
 * A round fills the basis with k data rows (ZorvicInitializer, or GainStartInitializer with
 * BasisStart::kGain; first row given or drawn), then
 * iterates: the usage pass recomputes every usage row i (column i of the transposed usage matrix)
 * against the basis, the basis pass recomputes every basis column j against the new usage and
 * sums the returned errors into the total error of the pair. An iteration is accepted, and copied
 * into the caller's matrices, only when its error is strictly below the best so far; the first
 * iteration that does not improve ends the round. The objective is the best error divided by s-1.
 *
 * Stop requests (RoundControl::stopRequested) and the round's deadline (RoundControl::deadline) are
 * polled before every row (column) of a pass; a stopped pass drops its iteration, so the caller's
 * matrices keep the last accepted pair.
 *
 * Parallel configuration: each iteration is one parallel region of RoundControl::threadsOfPasses
 * threads (at most as many as the passes have work for, see kMinWorkPerThread), the usage pass and
 * the basis pass separated by a barrier. The rows of a pass are cut into chunks of consecutive
 * indices that the threads claim one after another from a shared counter, so a thread that the
 * operating system preempts holds back only its current chunk. All inputs of
 * a pass are read-only; each index writes only its own column, with atomic word updates
 * (GreedyCoverCalculator), and each thread adds its error sum with one atomic addition. A column
 * is computed the same way whichever thread computes it and the error is an integer sum, so the
 * result is the same for every thread count and division and equal to the serial configuration's.
 * An iteration with one thread runs on the calling thread without a region.
 *
 * Missing cells: when the data matrices carry observed-cell masks (DiscreteMatrix::observedCells,
 * on both the data matrix and its transpose), every greedy cover counts observed cells only, so
 * the error and the objective are those of the observed cells; the initializer's distances too.
 *
 * Several rounds may run at the same time on one Zorvic (RunRound is const and keeps everything
 * of a round in the call); only the drawing Run uses the shared random source.
 */
#ifndef ENGINE_ZORVIC_H
#define ENGINE_ZORVIC_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>

#include "engine/GreedyCoverCalculator.h"
#include "platform/BuildConfiguration.h"
#include "run/BasisStart.h"
#include "run/RoundControl.h"

class DiscreteMatrix;
class DiscreteVectorStorageInfo;
class RoundExchange;
class Stochastic;

inline namespace FACTORIZER_CONFIGURATION {

class Zorvic {
 public:
  /// Start value of the best error of a round: larger than every error the limits allow.
  static constexpr int64_t kNoErrorYet = std::numeric_limits<int64_t>::max();

  /// The least work (k · words of the packed data vector · rows) a pass gives each of its threads.
  /// A region costs about 10 to 50 µs to start and end when idle threads sleep; 2^17 word-rows
  /// take about 0.4 ms (4096 × 4096, s = 5: 31 ms per pass for 10.5 M word-rows, serial), so a
  /// thread's share stays ten times the region's cost.
  static constexpr int64_t kMinWorkPerThread = int64_t{1} << 17;
  /// Chunks per thread of a pass: enough to even out preempted or slower threads, few enough
  /// that claiming one (an atomic increment) costs nothing against its rows.
  static constexpr int32_t kChunksPerThread = 8;

  /// How one round is run and what it reports (run/RoundControl.h): the stop flag, the threads
  /// of each pass (threadsOfPasses), the least work per thread (0: kMinWorkPerThread), the
  /// iteration callback and the outcome.
  using RoundControl = ::RoundControl;

  /// Keeps all three; `stochastic` is not owned and serves every drawing Run. Every round's greedy
  /// cover passes evaluate candidates with `evaluation` (the literal loop only for comparisons).
  Zorvic(Stochastic* stochastic, bool enforceBinaryUsageMatrix,
         GreedyCoverCalculator::CandidateEvaluation evaluation = GreedyCoverCalculator::CandidateEvaluation::Fast);
  virtual ~Zorvic();

  Zorvic(const Zorvic&) = delete;
  Zorvic& operator=(const Zorvic&) = delete;

  /// dataMatrix: n × m (length-m layout); dataMatrixTransposed: m × n (length-n layout).
  /// usageMatrixTransposed (k × n) and basisMatrix (k × m) receive the returned pair, their
  /// entry contents do not matter. objectiveMeasure receives best error / (s-1). The value masks
  /// hold v in every element of row v (s × m and s × n). Draws the first basis row once and runs
  /// with the runtime's default thread count, no stop and no notices.
  void Run(const DiscreteMatrix* dataMatrix, const DiscreteMatrix* dataMatrixTransposed,
           DiscreteMatrix* usageMatrixTransposed, DiscreteMatrix* basisMatrix, double* objectiveMeasure,
           const DiscreteVectorStorageInfo* storageInfoForVectorsOfLengthM,
           const DiscreteVectorStorageInfo* storageInfoForVectorsOfLengthN, const DiscreteMatrix* rowValueMasks,
           const DiscreteMatrix* columnValueMasks);

  /// Non-null: every round of this Zorvic is one process's part of a round divided among
  /// processes (RoundExchange, not owned): the data matrices hold only this process's rows and
  /// columns. Null (the default): the whole data.
  void SetRoundExchange(RoundExchange* roundExchange) { exchange = roundExchange; }
  RoundExchange* GetRoundExchange() const { return exchange; }

  /// How every round fills its basis from its first row: the farthest-row rule
  /// (ZorvicInitializer, the default) or cover gains (GainStartInitializer). A round divided
  /// among processes always uses its exchange's initialization.
  void SetBasisStart(BasisStart start) { basisStart = start; }

  /// One draw from the shared random source: the first basis row of a round. Calling thread only.
  int32_t DrawFirstBasisRow();

  /// The same factorization from a given first basis row (0..n-1), controlled and reported by
  /// `control` (not owned, non-null). Without an accepted pair (stopped in the first iteration)
  /// the matrices' contents are unspecified and objectiveMeasure is not written.
  void RunRound(int32_t firstBasisRow, const DiscreteMatrix* dataMatrix, const DiscreteMatrix* dataMatrixTransposed,
                DiscreteMatrix* usageMatrixTransposed, DiscreteMatrix* basisMatrix, double* objectiveMeasure,
                const DiscreteVectorStorageInfo* storageInfoForVectorsOfLengthM,
                const DiscreteVectorStorageInfo* storageInfoForVectorsOfLengthN, const DiscreteMatrix* rowValueMasks,
                const DiscreteMatrix* columnValueMasks, RoundControl* control) const;

  /// The usage pass alone, against a fixed basis: every usage row i (column i of
  /// usageMatrixTransposed, k × n) is rebuilt by the greedy cover against basisMatrix (k × m),
  /// exactly as the first pass of every iteration rebuilds it. Returns Σ |D − U∘B| of the new
  /// usage and the fixed basis (row i of U touches only row i of the reconstruction, so the row
  /// errors add up to it). Uses at most maxThreads threads (the parallel configuration's pass
  /// division; 1 in the serial one), polls stopRequested (may be null) and the deadline (max():
  /// none) before every row and sets *stopped when either cut the pass short (the usage
  /// and the sum are then incomplete). minWorkPerThread as in RoundControl (tests lower it to
  /// divide small passes).
  static int64_t FitUsageToBasis(const DiscreteMatrix* dataMatrix, DiscreteMatrix* usageMatrixTransposed,
                                 const DiscreteMatrix* basisMatrix, const DiscreteMatrix* rowValueMasks,
                                 const DiscreteVectorStorageInfo* storageInfoForVectorsOfLengthM,
                                 const DiscreteVectorStorageInfo* storageInfoForVectorsOfLengthN,
                                 bool enforceBinaryUsageMatrix, int32_t maxThreads,
                                 const std::atomic<int>* stopRequested, bool* stopped,
                                 int64_t minWorkPerThread = kMinWorkPerThread,
                                 RoundStop::Clock::time_point deadline = RoundStop::Clock::time_point::max());

  /// The most threads a pass over numRows packed vectors of rowWords words against k factor rows
  /// can use: work / minWorkPerThread, at least 1, at most numRows.
  static int32_t CountUsefulThreadsOfPass(int32_t numRows, int32_t rowWords, int32_t k,
                                          int64_t minWorkPerThread = kMinWorkPerThread);

 private:
  /// One pass: recomputes the columns firstColumn.. of matrixBeingOptimized, one per row of
  /// dataVectors (row r gives column firstColumn + r).
  struct Pass {
    const GreedyCoverCalculator* greedyCoverCalculator;
    const DiscreteMatrix* dataVectors;
    DiscreteMatrix* matrixBeingOptimized;
    const DiscreteMatrix* otherFactorMatrix;
    const DiscreteMatrix* valueMasks;
    const DiscreteVectorStorageInfo* dataLengthInfo;
    const DiscreteVectorStorageInfo* optimizedRowInfo;
    bool binaryOnly;
    int32_t firstColumn = 0;

    int32_t NumIndices() const;
    int32_t OptimizeColumn(int32_t index) const;  ///< the error of the column of data row `index`
  };

  /// Both passes of one iteration with up to maxThreads threads, in one parallel region (a
  /// barrier between the passes) or on the calling thread; returns the basis pass's error sum.
  /// *stopped tells whether a stop request cut it short (the sum and matrices are then incomplete).
  static int64_t RunIteration(const Pass& usagePass, const Pass& basisPass, int32_t maxThreads, int64_t minWorkPerThread,
                              const RoundStop* stopRequested, bool* stopped);

  /// The same for a round divided among processes: this process's part of each pass, each
  /// completed by `exchange`; returns the error summed over all processes.
  static int64_t RunDividedIteration(const Pass& usagePass, const Pass& basisPass, int32_t maxThreads,
                                     int64_t minWorkPerThread, const RoundStop* stopRequested,
                                     RoundExchange* exchange, bool* stopped);

  /// One pass on up to numThreads threads (the calling thread alone for 1); returns its error sum.
  /// *stopped tells whether a stop request cut it short.
  static int64_t RunPass(const Pass& pass, int32_t numThreads, const RoundStop* stopRequested, bool* stopped);
  /// Threads worth giving a pass: at most maxThreads, at least 1, none beyond what its work fills
  /// (CountUsefulThreadsOfPass); 1 in the serial configuration.
  static int32_t CountThreadsOfPass(const Pass& pass, int32_t maxThreads, int64_t minWorkPerThread);

  Stochastic* stochastic;         ///< random source of the drawing Run; not owned
  bool enforceBinaryUsageMatrix;  ///< usage values restricted to 0 and s-1
  RoundExchange* exchange = nullptr;  ///< divides the rounds among processes; not owned
  BasisStart basisStart = BasisStart::kFarthestRow;  ///< the rounds' basis start
  GreedyCoverCalculator::CandidateEvaluation candidateEvaluation;  ///< of every round's calculator
};

}  // namespace FACTORIZER_CONFIGURATION

#endif
