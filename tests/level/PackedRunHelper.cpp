/**
 * @file PackedRunHelper.cpp
 * @brief Runs packed-factorizer's serial engine on plain data with scripted draws.
 */
#include "tests/level/PackedRunHelper.h"

#include <memory>
#include <stdexcept>

#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "engine/Stochastic.h"
#include "engine/Zorvic.h"

namespace level_test {
namespace packed_serial {
namespace {

// Loads plain rows into the packed engine's matrices, runs its Zorvic once per scripted draw and
// reads the factors back as flat vectors. The scripted source hands out the given draws in order
// and throws when they run out, so an engine that asks for too many cannot go on unnoticed.
// RunEach keeps one source and one Zorvic for all rounds, so the draw position carries over, while
// the output matrices are created anew for each round.
class ScriptedPackedStochastic : public ::Stochastic {
 public:
  ScriptedPackedStochastic(int32_t limit, std::vector<int> draws) : ::Stochastic(limit, 1u), draws(std::move(draws)) {}
  int32_t NextInt() override {
    if (next >= draws.size()) throw std::logic_error("more draws taken than scripted");
    return draws[next++];
  }

 private:
  std::vector<int> draws;
  size_t next = 0;
};

// Row v holds the value v in every column; with 3 values and dimension 4, row 2 is (2, 2, 2, 2).
// The engine gets one such matrix for each of the two vector lengths.
std::unique_ptr<DiscreteMatrix> ValueMasks(const DiscreteVectorStorageInfo* info) {
  auto masks = std::make_unique<DiscreteMatrix>(info->numDiscreteValues, info->vectorDimension, info);
  for (int v = 0; v < info->numDiscreteValues; ++v)
    for (int j = 0; j < info->vectorDimension; ++j) masks->SetValue(v, j, v, info);
  return masks;
}

}  // namespace

std::vector<Factorization> RunEach(const Rows& data, int m, int k, int s, const std::vector<int>& draws) {
  const int n = static_cast<int>(data.size());
  // infoM describes rows of length m (data and basis), infoN rows of length n (transposed data and
  // usage). Each access must pass the info its matrix was built with.
  DiscreteVectorStorageInfo infoM(m, s), infoN(n, s);
  DiscreteMatrix dataMatrix(n, m, &infoM), dataMatrixTransposed(m, n, &infoN);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) {
      dataMatrix.SetValue(i, j, data[i][j], &infoM);
      dataMatrixTransposed.SetValue(j, i, data[i][j], &infoN);
    }
  const auto rowValueMasks = ValueMasks(&infoM), columnValueMasks = ValueMasks(&infoN);
  ScriptedPackedStochastic stochastic(n, draws);
  ::Zorvic zorvic(&stochastic, false);
  std::vector<Factorization> results;
  for (size_t round = 0; round < draws.size(); ++round) {
    DiscreteMatrix usageMatrixTransposed(k, n, &infoN), basisMatrix(k, m, &infoM);
    Factorization result;
    zorvic.Run(&dataMatrix, &dataMatrixTransposed, &usageMatrixTransposed, &basisMatrix, &result.objective, &infoM, &infoN,
               rowValueMasks.get(), columnValueMasks.get());
    // The engine's usage is k × n, so looping over i outside and l inside transposes it to n × k:
    // with k = 4, usage of factor 1 in row 2 ends up at index 9. The basis is turned into m × k in
    // the same way.
    for (int i = 0; i < n; ++i)
      for (int l = 0; l < k; ++l) result.usage.push_back(usageMatrixTransposed.GetValue(l, i, &infoN));
    for (int j = 0; j < m; ++j)
      for (int l = 0; l < k; ++l) result.basis.push_back(basisMatrix.GetValue(l, j, &infoM));
    results.push_back(result);
  }
  return results;
}

}  // namespace packed_serial
}  // namespace level_test
