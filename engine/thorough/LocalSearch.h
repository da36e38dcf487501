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
 * Columns only read the other matrix and their own current values, so the result of a sweep is
 * independent of the order the columns are worked in: the parallel configuration divides them
 * over threads (dynamically) into a private value buffer and writes the buffer back afterwards,
 * one thread per factor row; integer sums are exact in every order. Same results in both
 * configurations and at every thread count.
 *
 * Because column j of B touches only column j of the reconstruction and row i of U only row i,
 * the sum of the vectors' final errors is the total error Σ |D − U∘B| of the pair after the sweep.
 *
 * Missing cells (the data matrices' DiscreteMatrix::observedCells): every error above is taken
 * over the observed cells only, through the kernels' masked forms, so shares, vector errors and
 * the total are those of the observed cells.
 */
#ifndef ENGINE_THOROUGH_LOCAL_SEARCH_H
#define ENGINE_THOROUGH_LOCAL_SEARCH_H

#include <cstdint>
#include <functional>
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
    /// The stop function returned true inside the sweep: the vectors not reached kept their
    /// values, `error` is still the exact total of the pair as left, but errorWithoutFactor and
    /// vectorErrors cover only the vectors reached.
    bool stopped = false;
  };

  /// Sweeps with less work than this many word operations (columns · factors · (words + 1) ·
  /// values) run on one thread: waking a team costs more than it saves below it. Measured with
  /// search-quality-benchmark on 500 × 100 planted pairs (about 10^4 word operations per sweep),
  /// where 8 threads made the thorough search 10 times slower than one on a loaded machine.
  static constexpr int64_t kDefaultMinWorkForThreads = int64_t{1} << 18;

  /// The threads of a sweep. Results never depend on them.
  struct Threading {
    /// Threads of a sweep's team (parallel configuration; < 1 counts as 1). A sweep inside an
    /// active parallel region (a thorough round beside others) runs on that region's thread.
    int32_t numThreads = 1;
    /// Sweeps with less work run on one thread; tests set 0 so that small problems take the
    /// threaded path.
    int64_t minWorkForThreads = kDefaultMinWorkForThreads;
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
  /// `stop` is polled before every vector, by one of the sweep's threads at a time (it need not
  /// be thread-safe); once it returns true the remaining vectors keep their values and only their
  /// errors are counted (SweepOutcome::stopped).
  SweepOutcome ImproveUsage(DiscreteMatrix* usageTransposed, const DiscreteMatrix* basis,
                            const std::function<bool()>& stop = {}) const;

  /// One sweep over every basis column against the fixed usage; rewrites basis. `stop` as above.
  SweepOutcome ImproveBasis(const DiscreteMatrix* usageTransposed, DiscreteMatrix* basis,
                            const std::function<bool()>& stop = {}) const;

  /// Alternates usage and basis sweeps while the total error strictly falls (at most
  /// maxNumSweeps sweeps; stopped early when stop() returns true, polled before every sweep and
  /// inside each one before every vector).
  /// Returns the error of the pair left in the matrices, never above the error it started with.
  /// basisFirst: start with the basis sweep instead of the usage sweep.
  int64_t Converge(DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, int32_t maxNumSweeps,
                   const std::function<bool()>& stop, bool basisFirst = false) const;

 private:
  /// The sweep of one factor matrix (see the file comment). dataVectors: one data vector per
  /// column of matrixBeingOptimized, of the length of otherFactorMatrix's rows.
  SweepOutcome Sweep(const DiscreteMatrix* dataVectors, DiscreteMatrix* matrixBeingOptimized,
                     const DiscreteMatrix* otherFactorMatrix, const DiscreteMatrix* valueMasks,
                     const DiscreteVectorStorageInfo* dataLengthInfo, const DiscreteVectorStorageInfo* optimizedRowInfo,
                     bool binaryOnly, const std::function<bool()>& stop) const;

  const PackedFactorizationProblem* problem;  ///< data, layouts and masks; not owned
  const CandidateErrorKernels* kernels;       ///< run-time selected kernels; not owned
  Threading threading;                        ///< threads of every sweep
};

}  // namespace FACTORIZER_CONFIGURATION

#endif
