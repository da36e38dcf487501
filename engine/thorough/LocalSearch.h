/**
 * @file LocalSearch.h
 * @brief Cell-wise local search on a factor pair: every value of U and B set to its best value
 *        given all the others, lowering allowed, with exact error changes from the packed kernels.
 *
 * A sweep over one factor matrix treats each of its columns c (a usage row i, or a basis column
 * j) on its own: the data vector x_c and the k factor rows F_0..F_{k-1} of the other matrix (the
 * basis rows, or the usage columns) are fixed, and the reconstruction of x_c is
 * OR over l of (F_l AND mask[v_l]). For factor l in ascending order, with
 *
 *   others = OR over l' != l of (F_l' AND mask[v_l'])     (prefix OR so far | suffix OR from l+1)
 *
 * the error of every value v of v_l is error(0) = popcount(others XOR x_c) and, for v >= 1, the
 * all-values identity of CandidateErrorKernels::CalculateErrorsOfRaises with others as the
 * reconstruction of current value 0 (others holds F_l AND mask[0] = 0). v_l becomes the value
 * with the smallest error if that is strictly below the error of its current value (ties: the
 * lowest such value; with binaryOnly only 0 and s-1 are candidates); otherwise it stays. Passes
 * over l repeat until one changes nothing, so every change strictly lowers the error of x_c and
 * the last pass's error(0) values are exact for the final values.
 *
 * The OR of the others is taken, by default (ColumnMethod::kCover), from the column's cover
 * instead of prefix and suffix ORs: cover = OR of the k capped rows F_l AND mask[v_l],
 * coveredTwice = the bits of two or more of them, so that
 *
 *   others = coveredTwice | (cover AND NOT (F_l AND mask[v_l]))
 *
 * bit for bit. The cover is built once per column and follows every change of a value (a raise
 * adds the new bits in place, a lowering rebuilds it), so it always holds the current values;
 * CoverCandidateKernels counts error(0) and the raises from it in one pass over the words when
 * only 0 and s-1 are candidates or its all-values form pays off
 * (CoverCandidateKernels::AllValuesPayOff; otherwise others is written out for
 * CandidateErrorKernels). Columns of 2 or 4 words whose candidates are only 0 and s-1 (s = 2, or
 * binary usage) are worked by a form for their length that keeps the cover in registers and
 * computes both candidate errors inline. The same candidate errors as the prefix and suffix
 * ORs, hence the same values, errors and counts.
 *
 * Columns only read the other matrix and their own current values, so the result of a sweep is
 * independent of the order the columns are worked in: the parallel configuration divides them
 * over threads (dynamically) into a private value buffer and writes the buffer back afterwards,
 * one thread per factor row; integer sums are exact in every order. A sweep run on one thread of
 * an enclosing region whose other threads are idle (Threading::idleThreads) divides its columns
 * in shares among itself and OpenMP tasks that those threads run. Same results in both
 * configurations, at every thread count and in every such division.
 *
 * Because column j of B touches only column j of the reconstruction and row i of U only row i,
 * the sum of the vectors' final errors is the total error Σ |D − U∘B| of the pair after the sweep.
 *
 * A problem divided among processes (PackedFactorizationProblem::exchange): each process sweeps the
 * columns of its own data vectors (its rows for the usage, its columns for the basis), then the
 * exchange completes the swept matrix and the vector errors from every process and sums the
 * counts, so every process holds the outcome of the whole sweep.
 *
 * Missing cells (the data matrices' DiscreteMatrix::observedCells): every error above is taken
 * over the observed cells only, through the kernels' masked forms, so shares, vector errors and
 * the total are those of the observed cells.
 */
#ifndef ENGINE_THOROUGH_LOCAL_SEARCH_H
#define ENGINE_THOROUGH_LOCAL_SEARCH_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "engine/PackedFactorizationProblem.h"
#include "platform/BuildConfiguration.h"

class CandidateErrorKernels;
class DiscreteMatrix;
class DiscreteVectorStorageInfo;

inline namespace FACTORIZER_CONFIGURATION {

class LocalSearch {
 public:
  /// What one sweep did.
  struct SweepOutcome {
    int64_t error = 0;       ///< Σ |D − U∘B| after the sweep (integer, not divided by s − 1)
    int64_t numChanges = 0;  ///< values changed, each one a strict fall of its vector's error
    /// errorWithoutFactor[l]: the total error if factor l's values of the swept matrix were all 0
    /// and everything else stayed (k entries); error − errorWithoutFactor[l] ≤ 0 is factor l's share.
    std::vector<int64_t> errorWithoutFactor;
    /// vectorErrors[c]: the final error of vector c (a data row for usage sweeps, a data column
    /// for basis sweeps).
    std::vector<int32_t> vectorErrors;
    /// Columns left as they were because their bounds proved them at their best values (only
    /// inside Converge with Skipping::FixedPointBounds; then error, errorWithoutFactor and
    /// vectorErrors leave these columns out and are not the pair's).
    int64_t numColumnsSkipped = 0;
    /// The stop function returned true inside the sweep: the vectors not reached kept their
    /// values, `error` is still the exact total of the pair as left, but errorWithoutFactor and
    /// vectorErrors cover only the vectors reached.
    bool stopped = false;
  };

  /// How Converge treats a column that is provably at its best values already.
  enum class Skipping {
    /// Every sweep works every column: the reference.
    kNone,
    /// A sweep leaves a column as it is when its fixed-point bounds (see Converge) prove that no
    /// single value change would lower its error. The same pairs, errors and change counts as
    /// kNone, bit for bit.
    kFixedPointBounds,
  };

  /// How a sweep computes, for each factor of a column, the OR of the other factors' capped rows.
  enum class ColumnMethod {
    /// Prefix and suffix ORs of the capped rows (see the file comment): the reference.
    kPrefixSuffix,
    /// The column's cover: the OR of all capped rows and the bits covered by two or more, from
    /// which the OR of the others of any factor is one AND-NOT and one OR per word. The same
    /// values, errors and counts as kPrefixSuffix, bit for bit.
    kCover,
  };

  /// The slack of a factor with no other candidate value (k = 0 aside, never for s >= 2).
  static constexpr int32_t kNoOtherCandidate = std::numeric_limits<int32_t>::max();

  /// Sweeps with less work than this many word operations (columns · factors · (words + 1) ·
  /// values) run on one thread: waking a team costs more than it saves below it. Measured with
  /// search-quality-benchmark on 500 × 100 planted pairs (about 10^4 word operations per sweep),
  /// where 8 threads made the thorough search 10 times slower than one on a loaded machine.
  static constexpr int64_t kDefaultMinWorkForThreads = int64_t{1} << 18;

  /// A sweep's thread polls the stop function before a vector once it has done at least this
  /// much work (word operations, counted as for kDefaultMinWorkForThreads) since its last poll,
  /// and before its first vector. About 10 µs of work on examples/dna.txt's usage rows (50 rows),
  /// where a poll (a clock read, 25 ns) before every row took 9 % of the thorough rounds.
  static constexpr int64_t kDefaultMinWorkBetweenPolls = int64_t{1} << 12;

  /// The least work of a share of the columns that a thread of a sweep helped by idle threads
  /// (Threading::idleThreads) takes at a time: an atomic count per share, and a share of a few
  /// microseconds keeps that and the imbalance at the end small.
  static constexpr int64_t kDefaultMinWorkPerShare = int64_t{1} << 13;

  /// Skipping (Skipping::kFixedPointBounds) needs data vectors of at least this many words on
  /// both sides: shorter columns cost about as much to work as their bookkeeping
  /// (examples/dna.txt, 3186 × 180, s = 2: usage rows of 4 words; its thorough rounds took 30 %
  /// longer with skipping than without).
  static constexpr int32_t kMinWordsForSkipping = 16;

  /// The threads of a sweep, and the sizes from which work is shared or skipped. Results never
  /// depend on them.
  struct Threading {
    /// Threads of a sweep's team (parallel configuration; < 1 counts as 1). A sweep inside an
    /// active parallel region (a thorough round beside others) runs on that region's thread.
    int32_t numThreads = 1;
    /// Sweeps with less work run on one thread; tests set 0 so that small problems take the
    /// threaded path.
    int64_t minWorkForThreads = kDefaultMinWorkForThreads;
    /// Skipping only with data vectors of at least this many words on both sides; tests set 0
    /// so that small problems skip.
    int32_t minWordsForSkipping = kMinWordsForSkipping;
    /// Work between two polls of the stop function by one thread; tests set 0 so that it is
    /// polled before every vector.
    int64_t minWorkBetweenPolls = kDefaultMinWorkBetweenPolls;
    /// Threads of the enclosing parallel region (the rounds' team) that have nothing left to do
    /// and wait at its end; null: none are counted. While it is above 0, a sweep run on one
    /// thread of that region (with at least minWorkForThreads of work) makes OpenMP tasks that
    /// those threads run while they wait: the sweep's thread and the tasks take the columns in
    /// shares from one counter, each with its own scratch and counts, summed at the end. Same
    /// values, errors and counts as on one thread.
    const std::atomic<int32_t>* idleThreads = nullptr;
    /// The least work of a share taken by a thread of such a sweep; tests set 0 (one column a
    /// share).
    int64_t minWorkPerShare = kDefaultMinWorkPerShare;
    /// Counts the sweeps that made helping tasks (null: not counted); results never depend on it.
    std::atomic<int64_t>* numSweepsHelped = nullptr;
  };

  /// Keeps the problem (not owned), the threading and the selected kernels.
  LocalSearch(const PackedFactorizationProblem* problem, const Threading& threading);
  /// The same on one thread.
  explicit LocalSearch(const PackedFactorizationProblem* problem);
  virtual ~LocalSearch();

  LocalSearch(const LocalSearch&) = delete;
  LocalSearch& operator=(const LocalSearch&) = delete;

  /// One sweep over every usage row against the fixed basis (k × m); rewrites usageTransposed
  /// (k × n). Usage values stay in {0, s-1} when the problem asks for binary usage. A non-empty
  /// `stop` is polled before a vector (before every vector with Threading::minWorkBetweenPolls
  /// 0), by one of the sweep's threads at a time (it need not be thread-safe); once it returns
  /// true the remaining vectors keep their values and only their errors are counted
  /// (SweepOutcome::stopped).
  SweepOutcome ImproveUsage(DiscreteMatrix* usageTransposed, const DiscreteMatrix* basis,
                            const std::function<bool()>& stop = {}) const;

  /// One sweep over every basis column against the fixed usage; rewrites basis. `stop` as above.
  SweepOutcome ImproveBasis(const DiscreteMatrix* usageTransposed, DiscreteMatrix* basis,
                            const std::function<bool()>& stop = {}) const;

  /// Alternates usage and basis sweeps while the total error strictly falls (at most
  /// maxNumSweeps sweeps; stopped early when stop() returns true, polled before every sweep and
  /// inside each one before vectors as above).
  /// Returns the error of the pair left in the matrices, never above the error it started with.
  /// basisFirst: start with the basis sweep instead of the usage sweep.
  ///
  /// Fixed-point bounds (Skipping::kFixedPointBounds). After a sweep every column c is at its
  /// best values given the other matrix: for each factor l, the slack
  ///   slack_l = min over the other allowed values v of error(c with v_l = v) − error(c),
  /// is >= 0, and the last pass of the column computed it exactly. The next sweep of the same
  /// matrix comes after one sweep of the other, whose changed columns y (old values o, new values
  /// n) are logged. Each changes one cell (c, y) of the column's data vector; with x the column's
  /// values and d_y = max over the changed factors f of |min(o_f, x_f) − min(n_f, x_f)|, the
  /// cell's reconstruction moves by at most d_y under the column's current values and under every
  /// candidate that changes a factor f not changed in y, and by at most max(d_y, |o_f − n_f|)
  /// under a candidate for a changed factor f (its value is free). So slack_l falls by at most
  ///   2 · Σ_y d_y + Σ_{y changing l} (max(d_y, |o_l − n_l|) − d_y)
  /// (missing cells count nothing). A column whose every slack stays >= 0 has no strictly better
  /// single change, so the sweep would leave it unchanged; it is skipped and keeps the lowered
  /// slacks as lower bounds. Any other column is worked in full. The error of the pair is then
  /// recomputed once at the end (PairError), since skipped columns' errors are not known.
  int64_t Converge(DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, int32_t maxNumSweeps,
                   const std::function<bool()>& stop, bool basisFirst = false) const;

  /// Σ |D − U∘B| of the pair over the observed cells: each usage row's reconstruction built from
  /// the basis rows of its non-zero values, one pass.
  int64_t PairError(const DiscreteMatrix* usageTransposed, const DiscreteMatrix* basis) const;

  /// Chooses how Converge treats columns at their best values (default kFixedPointBounds).
  void SetSkipping(Skipping mode) { skipping = mode; }

  /// Chooses how sweeps work a column (default kCover; the debug check of SetFixedPointCheck
  /// always recomputes with kPrefixSuffix).
  void SetColumnMethod(ColumnMethod method) { columnMethod = method; }

  /// True when Converge skips: kFixedPointBounds and both data vector lengths of at least
  /// Threading::minWordsForSkipping words. Otherwise Converge works every column and needs no
  /// Memory.
  bool SkippingPaysOff() const;

  /// What the debug check of the fixed-point bounds counted.
  struct FixedPointCheck {
    int64_t numSweeps = 0;          ///< sweeps inside Converge that were checked
    int64_t numColumnsSkipped = 0;  ///< columns those sweeps skipped
    int64_t numFailures = 0;        ///< columns that would change, plus bounds above their slack
  };

  /// Debug check of the fixed-point bounds: after every sweep inside Converge, every column is
  /// worked again on one thread; each column that would change, and each factor whose kept slack
  /// bound exceeds its recomputed slack, is a failure. Null (the default): no check.
  void SetFixedPointCheck(FixedPointCheck* check) { fixedPointCheck = check; }

 private:
  /// One changed value of a logged column.
  struct ChangeEntry {
    int32_t factor;
    int32_t oldValue;
    int32_t newValue;
  };
  /// Changed columns of one factor matrix with their changed values: column columns[t] has
  /// entries firstEntry[t] .. firstEntry[t+1]-1.
  struct ChangeLog {
    std::vector<int32_t> columns;
    std::vector<int32_t> firstEntry;
    std::vector<ChangeEntry> entries;
    /// The same columns by kind (filled by Group): singleFactor[f] the indices t of the columns
    /// whose only changed factor is f, singleFactorTotal[f] the sum of their |old − new|, and
    /// multiFactor the other indices. A single-factor change of f moves no cell of a column with
    /// x_f = 0, so the bounds of such a column take singleFactorTotal[f] without a scan.
    bool grouped = false;
    std::vector<std::vector<int32_t>> singleFactor;
    std::vector<int64_t> singleFactorTotal;
    std::vector<int32_t> multiFactor;
    void Group(int32_t numFactors);
  };

 public:
  /// What the sweeps know about a pair between calls, so that Converge keeps skipping columns
  /// from one convergence to the next: per factor matrix (side 0 the usage rows, side 1 the
  /// basis columns) each column's slack bounds (column c, factor l at c·k + l; known[c] != 0
  /// when column c has them) and the columns of the other matrix changed since (pending, with
  /// their values then). A copy restores it together with a restored pair. Changes of the pair
  /// outside the sweeps must be told (NoteFactorChanged) or the memory forgotten (Forget).
  class Memory {
   public:
    /// Nothing known, for pairs of k factors on the problem's n × m data.
    Memory(const PackedFactorizationProblem* problem, int32_t numFactors);

    /// Nothing known any more (after changes of the pair the memory was not told of).
    void Forget();
    /// Keeps factor l's usage column and basis row as they are, before the caller changes them.
    void SaveFactor(int32_t l, const DiscreteMatrix* usageTransposed, const DiscreteMatrix* basis);
    /// After the caller changed only the factor of SaveFactor: its changed usage rows and basis
    /// columns lose their bounds and become pending changes of the other side.
    void NoteFactorChanged(const DiscreteMatrix* usageTransposed, const DiscreteMatrix* basis);

   private:
    friend class LocalSearch;
    /// Marks column c of `side` changed from oldValues (k values) for the other side.
    void AddPending(int32_t side, int32_t c, const int32_t* oldValues);

    const PackedFactorizationProblem* problem;  ///< not owned
    int32_t numFactors;
    int32_t numColumns[2];                      ///< n, m
    std::vector<int32_t> slack[2];              ///< slack bounds, c·k + l
    std::vector<uint8_t> known[2];              ///< column has bounds
    /// pending[side]: columns of side changed since the other side's bounds were taken;
    /// isPending and pendingOld (c·k + l, the values then) are indexed by those columns.
    std::vector<int32_t> pending[2];
    std::vector<uint8_t> isPending[2];
    std::vector<int32_t> pendingOld[2];
    int32_t savedFactor = -1;                   ///< SaveFactor's l
    std::vector<int32_t> savedValues[2];        ///< its usage column (n) and basis row (m)
  };

  /// Converge with `memory` (see Memory): its bounds are used and kept up to date. Null: a
  /// memory of this call only.
  int64_t Converge(DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, int32_t maxNumSweeps,
                   const std::function<bool()>& stop, bool basisFirst, Memory* memory) const;
  /// ImproveUsage / ImproveBasis that work every column and bring memory up to date with it.
  /// `stop` as for the plain forms; a stopped sweep leaves the memory forgotten.
  SweepOutcome ImproveUsage(DiscreteMatrix* usageTransposed, const DiscreteMatrix* basis, Memory* memory,
                            const std::function<bool()>& stop = {}) const;
  SweepOutcome ImproveBasis(const DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, Memory* memory,
                            const std::function<bool()>& stop = {}) const;

 private:
  /// One sweep of a side (0 usage, 1 basis) with memory: with useBounds, columns whose bounds
  /// hold after the side's pending changes are skipped; the side's bounds are updated, its pending
  /// cleared, and its changes become pending for the other side.
  SweepOutcome SweepWithMemory(int32_t side, DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, Memory* memory,
                               bool useBounds, const std::function<bool()>& stop = {}) const;

  /// The sweep of one factor matrix (see the file comment). dataVectors: one data vector per
  /// column firstColumn.. of matrixBeingOptimized, of the length of otherFactorMatrix's rows; the
  /// outcome's vectorErrors has an entry per column of matrixBeingOptimized (0 for the columns
  /// not swept).
  SweepOutcome Sweep(const DiscreteMatrix* dataVectors, int32_t firstColumn, DiscreteMatrix* matrixBeingOptimized,
                     const DiscreteMatrix* otherFactorMatrix, const DiscreteMatrix* valueMasks,
                     const DiscreteVectorStorageInfo* dataLengthInfo, const DiscreteVectorStorageInfo* optimizedRowInfo,
                     bool binaryOnly, const std::function<bool()>& stop, int32_t* slack = nullptr,
                     uint8_t* known = nullptr, const ChangeLog* otherChanges = nullptr,
                     ChangeLog* ownChanges = nullptr) const;

  /// The debug check of SetFixedPointCheck after a sweep of the given side.
  void CheckFixedPoints(int32_t side, DiscreteMatrix* usageTransposed, DiscreteMatrix* basis,
                        const Memory& memory) const;

  /// A divided problem, after this process's part of a sweep: the swept matrix (the usage when
  /// `usage`, else the basis), the vector errors and the counts of the whole sweep.
  void CompleteDividedSweep(bool usage, DiscreteMatrix* matrixBeingOptimized, SweepOutcome* outcome) const;

  const PackedFactorizationProblem* problem;  ///< data, layouts and masks; not owned
  const CandidateErrorKernels* kernels;       ///< run-time selected kernels; not owned
  Threading threading;                        ///< threads of every sweep
  Skipping skipping = Skipping::kFixedPointBounds;  ///< Converge's treatment of columns at their best
  ColumnMethod columnMethod = ColumnMethod::kCover;  ///< how sweeps work a column
  FixedPointCheck* fixedPointCheck = nullptr;  ///< the debug check's counts; null: no check
};

}  // namespace FACTORIZER_CONFIGURATION

#endif
