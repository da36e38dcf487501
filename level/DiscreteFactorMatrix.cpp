/**
 * @file DiscreteFactorMatrix.cpp
 * @brief Construction, deep copy and destruction of factor matrices.
 */
#include "level/DiscreteFactorMatrix.h"

#include "level/DiscreteVector.h"

namespace level {

DiscreteFactorMatrix::DiscreteFactorMatrix(int32_t k, int32_t otherDimension, int32_t numScaleValues)
    : vectors(new DiscreteVector*[otherDimension]()), numVectors(otherDimension) {
  // With k = 3 and four scale values a vector gets 9 bits; a single scale value leaves it with
  // none.
  const int32_t numBitsForEachVector = k * (numScaleValues - 1);
  for (int32_t i = 0; i < numVectors; ++i) vectors[i] = new DiscreteVector(numBitsForEachVector);
}

DiscreteFactorMatrix::DiscreteFactorMatrix(const DiscreteFactorMatrix& orig)
    : vectors(new DiscreteVector*[orig.numVectors]()), numVectors(orig.numVectors) {
  // Each source vector is dereferenced, so no slot of the original may be null.
  for (int32_t i = 0; i < numVectors; ++i) vectors[i] = new DiscreteVector(*orig.vectors[i]);
}

DiscreteFactorMatrix::~DiscreteFactorMatrix() {
  // The vectors go first, because the array freed afterwards holds the only pointers to them kept
  // here.
  for (int32_t i = 0; i < numVectors; ++i) delete vectors[i];
  delete[] vectors;
}

}  // namespace level
