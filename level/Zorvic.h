/**
 * @file Zorvic.h
 * @brief The level driver: owns the algebra objects and the two factor matrices of one problem
 *        and computes one factorization per Run.
 *
 * A Run fills the basis with k data rows (ZorvicInitializer) and then repeats one iteration as
 * long as it strictly lowers the total error: on deep copies of both factors, every usage row is
 * recomputed greedily against the basis, then every basis column against the new usage rows,
 * then the total error sum over all n·m entries of |scalarProduct(usage i, basis j) - data(i,j)|
 * is taken. Before each update the values of the factor fitted against are read once into an
 * integer table that all rows or columns of the update share (GreedyCoverCalculator). A lower error keeps the copies, anything else discards them and ends the run. The
 * result is read back through the value getter into the caller's integer matrices.
 *
 * Parallel configuration: the usage update, the basis update, the error sum and the two output
 * loops are five parallel regions, each dividing its rows or columns statically into one
 * contiguous block per thread and ending with a barrier. A region runs with the round's thread
 * count (RoundControl::numThreads, by default the runtime's), capped by the scratch slots sized at
 * construction and by the work of the problem (kMinWorkPerThread); the only shared write is one
 * atomic addition per thread into the error sum. Since each factor vector is computed the same
 * way whichever thread computes it, and the error is an integer sum, both configurations give the
 * same factorization for the same draws at every thread count.
 *
 * A stop request (RoundControl::stopRequested) is polled before every row or column of the three
 * regions of an iteration; once it is seen the rest of the region is skipped and the iteration is
 * dropped, so the round ends with its last accepted pair.
 */
#ifndef LEVEL_ZORVIC_H
#define LEVEL_ZORVIC_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>

#include "level/IntegerMatrixLayout.h"
#include "platform/BuildConfiguration.h"
#include "run/RoundControl.h"

namespace level {

class DiscreteFactorMatrix;
class DiscreteVectorSupremumCalculator;
class DiscreteVectorValueGetter;
class DiscreteVectorValueSetter;
class IDiscreteVectorBitwiseAndExecutor;
class Stochastic;

inline namespace FACTORIZER_CONFIGURATION {

class DiscreteVectorScalarProductCalculator;
class GreedyCoverCalculator;
class ZorvicInitializer;

class Zorvic {
 public:
  /// Start value of the best error of a round: larger than every error the limits allow.
  static constexpr int32_t kNoErrorYet = std::numeric_limits<int32_t>::max();
  /// The least work (n · m · k, one region's share of an iteration) a thread of a region gets:
  /// 2^18 takes about 0.6 ms (512 × 512, s = 5, k = 10: 6 ms per region for 2.6 M, serial), ten
  /// times what starting and ending a region with sleeping idle threads costs.
  static constexpr int64_t kMinWorkPerThread = int64_t{1} << 18;

  /// How one round is run and what it reports (run/RoundControl.h): the stop flag, the threads
  /// of each region (numThreads, capped as described above; 0: the runtime's default), the least
  /// work per thread (0: kMinWorkPerThread), the iteration callback and the outcome.
  using RoundControl = ::RoundControl;

  /// dataMatrix is n × m, dataMatrixTransposed m × n; neither is owned. The initializer gets a
  /// random source seeded from the random device.
  Zorvic(IntegerMatrix dataMatrix, IntegerMatrix dataMatrixTransposed, int32_t numDataMatrixRows,
         int32_t numDataMatrixCols, int32_t k, int32_t numScaleElements);
  /// The same with a random source handed in, owned from now on (tests script the draws).
  Zorvic(IntegerMatrix dataMatrix, IntegerMatrix dataMatrixTransposed, int32_t numDataMatrixRows,
         int32_t numDataMatrixCols, int32_t k, int32_t numScaleElements, Stochastic* stochasticToOwn);
  Zorvic(const Zorvic&) = delete;
  Zorvic& operator=(const Zorvic&) = delete;
  virtual ~Zorvic();

  /// One factorization: usageMatrix (n × k) and basisMatrixTransposed (m × k, entry (j, l) is
  /// basis (l, j)) receive it, *objectiveMeasure its error divided by s - 1.
  void Run(IntegerMatrix usageMatrix, IntegerMatrix basisMatrixTransposed, double* objectiveMeasure);

  /// The same, controlled and reported by `control` (not owned, non-null). Without an accepted
  /// pair the result matrices and objectiveMeasure are left alone.
  void Run(IntegerMatrix usageMatrix, IntegerMatrix basisMatrixTransposed, double* objectiveMeasure,
           RoundControl* control);

  /// Threads the regions of a round use when `requested` are asked for (0: the runtime's
  /// default): at most the scratch slots and n·m·k / minWorkPerThread, at least 1.
  int32_t CountRegionThreads(int32_t requested, int64_t minWorkPerThread = kMinWorkPerThread) const;

 private:
  /// valuesByFactor[l·numVectors + i] = element l of vector i, for every vector of factorMatrix.
  void ReadValuesByFactor(const DiscreteFactorMatrix* factorMatrix, int* valuesByFactor) const;

  IntegerMatrix dataMatrix;            ///< n × m, not owned
  IntegerMatrix dataMatrixTransposed;  ///< m × n, row j is data column j; not owned
  int32_t n;                           ///< data rows
  int32_t m;                           ///< data columns
  int32_t k;                           ///< factors
  int32_t numScaleElements;            ///< s
  IDiscreteVectorBitwiseAndExecutor* discreteVectorBitwiseAndExecutor;          ///< chunked; owned
  DiscreteVectorValueSetter* discreteVectorValueSetter;                         ///< owned
  DiscreteVectorSupremumCalculator* discreteVectorSupremumCalculator;           ///< owned
  DiscreteVectorScalarProductCalculator* discreteVectorScalarProductCalculator; ///< owned
  GreedyCoverCalculator* greedyCoverCalculator;                                 ///< owned
  DiscreteFactorMatrix* basisMatrixTransposed;  ///< m vectors of k elements; owned
  DiscreteFactorMatrix* usageMatrix;            ///< n vectors of k elements; owned
  ZorvicInitializer* zorvicInitializer;         ///< owned
  DiscreteVectorValueGetter* discreteVectorValueGetter;  ///< owned
  int* basisValuesByFactor;  ///< the basis being fitted against, basis (l, j) at l·m + j; m·k, owned
  int* usageValuesByFactor;  ///< the new usage rows, usage (i, l) at l·n + i; n·k, owned
  int32_t numThreadSlots;  ///< scratch slots of the calculators: no region may use more threads
};

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level

#endif
