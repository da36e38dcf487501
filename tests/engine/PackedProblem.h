/**
 * @file PackedProblem.h
 * @brief All packed objects of one factorization problem, built from integer data as the front end builds them.
 *
 * Every packed object a factorization needs, built from plain integer data the way the front
 * end builds them: both descriptors, the data matrix and its transpose, zeroed factor matrices and
 * the two value-mask matrices.
 */
#ifndef TESTS_ENGINE_PACKED_PROBLEM_H
#define TESTS_ENGINE_PACKED_PROBLEM_H

#include <memory>
#include <random>

#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "tests/storage/PackedMatrixTestSupport.h"

struct PackedProblem {
  PackedProblem(const IntRows& data, int32_t m, int32_t s, int32_t k)
      : n(static_cast<int32_t>(data.size())),
        m(m),
        k(k),
        infoM(m, s),
        infoN(n, s),
        dataMatrix(MakeMatrix(data, &infoM)),
        dataMatrixTransposed(MakeMatrix(Transpose(data, m), &infoN)),
        usageMatrixTransposed(std::make_unique<DiscreteMatrix>(k, n, &infoN)),
        basisMatrix(std::make_unique<DiscreteMatrix>(k, m, &infoM)),
        rowValueMasks(MakeValueMasks(&infoM)),
        columnValueMasks(MakeValueMasks(&infoN)) {}

  /// U as n rows of k values.
  IntRows Usage() const { return Transpose(ReadMatrix(*usageMatrixTransposed, &infoN), n); }
  IntRows Basis() const { return ReadMatrix(*basisMatrix, &infoM); }

  int32_t n, m, k;
  DiscreteVectorStorageInfo infoM;
  DiscreteVectorStorageInfo infoN;
  std::unique_ptr<DiscreteMatrix> dataMatrix;
  std::unique_ptr<DiscreteMatrix> dataMatrixTransposed;
  std::unique_ptr<DiscreteMatrix> usageMatrixTransposed;
  std::unique_ptr<DiscreteMatrix> basisMatrix;
  std::unique_ptr<DiscreteMatrix> rowValueMasks;
  std::unique_ptr<DiscreteMatrix> columnValueMasks;
};

/// n × m values drawn uniformly from 0..s-1, with a share of zeros that raises sparsity.
template <typename Generator>
IntRows RandomData(Generator& generator, int32_t n, int32_t m, int32_t s, double zeroShare) {
  std::uniform_int_distribution<int32_t> value(0, s - 1);
  std::bernoulli_distribution zero(zeroShare);
  IntRows data(n, std::vector<int32_t>(m));
  for (auto& row : data) {
    for (auto& entry : row) entry = zero(generator) ? 0 : value(generator);
  }
  return data;
}

#endif
