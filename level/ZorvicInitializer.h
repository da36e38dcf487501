/**
 * @file ZorvicInitializer.h
 * @brief Fills the transposed basis with k data rows before the first update of a run.
 *
 * The first row is drawn at random (Stochastic, limit n); each further row is the unselected
 * data row with the largest summed absolute difference to all rows selected so far (summed, not
 * the distance to the nearest one; ties go to the lowest row index; a row at distance 0 is still
 * taken when nothing does better). Basis row l is then data row selected[l]: element l of
 * transposed-basis vector j gets data(selected[l], j). Requires k ≤ n; one draw per call.
 */
#ifndef LEVEL_ZORVIC_INITIALIZER_H
#define LEVEL_ZORVIC_INITIALIZER_H

#include <cstdint>

#include "level/IntegerMatrixLayout.h"
#include "platform/BuildConfiguration.h"

namespace level {

class DiscreteFactorMatrix;
class DiscreteVectorValueSetter;
class Stochastic;

inline namespace FACTORIZER_CONFIGURATION {

class ZorvicInitializer {
 public:
  /// Creates its own Stochastic(n), seeded from the random device. Neither the data matrix
  /// (n × m) nor the setter is owned.
  ZorvicInitializer(IntegerMatrix dataMatrix, int32_t n, int32_t m, int32_t k,
                    DiscreteVectorValueSetter* discreteVectorValueSetter);
  /// The same, with a random source handed in and owned from now on (tests script the draws).
  ZorvicInitializer(IntegerMatrix dataMatrix, int32_t n, int32_t m, int32_t k,
                    DiscreteVectorValueSetter* discreteVectorValueSetter, Stochastic* stochasticToOwn);
  ZorvicInitializer(const ZorvicInitializer&) = delete;
  ZorvicInitializer& operator=(const ZorvicInitializer&) = delete;
  virtual ~ZorvicInitializer();

  /// Sets all k elements of all m vectors of basisMatrixTransposed.
  void Initialize(DiscreteFactorMatrix* basisMatrixTransposed);

 private:
  Stochastic* stochastic;  ///< owned; limit n
  int32_t n;               ///< data rows
  int32_t m;               ///< data columns
  int32_t k;               ///< factors, at most n
  IntegerMatrix dataMatrix;  ///< n × m, not owned
  DiscreteVectorValueSetter* discreteVectorValueSetter;  ///< not owned
};

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level

#endif
