/**
 * @file DiscreteFactorMatrix.h
 * @brief A factor matrix of the level engine: one level vector per usage row or basis column.
 *
 * The usage matrix is a factor matrix of n vectors (vector i: the k usage values of data row i);
 * the transposed basis is one of m vectors (vector j: the k basis values of data column j). The
 * reconstructed data entry (i, j) is the max-min scalar product of usage vector i and basis
 * vector j. Every vector has k·(s-1) bits in the layout of DiscreteVector.h.
 */
#ifndef LEVEL_DISCRETE_FACTOR_MATRIX_H
#define LEVEL_DISCRETE_FACTOR_MATRIX_H

#include <cstdint>

namespace level {

class DiscreteVector;

class DiscreteFactorMatrix {
 public:
  /// otherDimension zeroed vectors of k·(numScaleValues-1) bits each.
  DiscreteFactorMatrix(int32_t k, int32_t otherDimension, int32_t numScaleValues);
  /// Deep copy: every vector is copy-constructed from the one at the same index of `orig`.
  DiscreteFactorMatrix(const DiscreteFactorMatrix& orig);
  DiscreteFactorMatrix& operator=(const DiscreteFactorMatrix&) = delete;
  virtual ~DiscreteFactorMatrix();

  DiscreteVector** vectors;  ///< numVectors vectors, all owned
  int32_t numVectors;        ///< number of vectors (n for usage, m for the transposed basis)
};

}  // namespace level

#endif
