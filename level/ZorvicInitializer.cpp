/**
 * @file ZorvicInitializer.cpp
 * @brief Random first basis row, then rows of largest summed distance.
 */
#include "level/ZorvicInitializer.h"

#include <cstdlib>
#include <vector>

#include "level/DiscreteFactorMatrix.h"
#include "level/DiscreteVectorValueSetter.h"
#include "level/Stochastic.h"

namespace level {
// Chooses k different data rows, each new one far from those already chosen, and writes them as
// the starting basis. Initialize keeps the choice in a list and a parallel array of flags, which
// must be updated together, and passes the values to the setter only after the whole selection is
// made.
inline namespace FACTORIZER_CONFIGURATION {

ZorvicInitializer::ZorvicInitializer(IntegerMatrix dataMatrix, int32_t n, int32_t m, int32_t k,
                                     DiscreteVectorValueSetter* discreteVectorValueSetter)
    : ZorvicInitializer(dataMatrix, n, m, k, discreteVectorValueSetter, new Stochastic(n)) {}

ZorvicInitializer::ZorvicInitializer(IntegerMatrix dataMatrix, int32_t n, int32_t m, int32_t k,
                                     DiscreteVectorValueSetter* discreteVectorValueSetter, Stochastic* stochasticToOwn)
    : stochastic(stochasticToOwn), n(n), m(m), k(k), dataMatrix(dataMatrix), discreteVectorValueSetter(discreteVectorValueSetter) {}

ZorvicInitializer::~ZorvicInitializer() { delete stochastic; }

void ZorvicInitializer::Initialize(DiscreteFactorMatrix* basisMatrixTransposed) {
  std::vector<int32_t> selectedBasisVectors;
  selectedBasisVectors.push_back(stochastic->NextInt());
  std::vector<char> isSelected(static_cast<size_t>(n), 0);  // the membership test of the selected list
  isSelected[static_cast<size_t>(selectedBasisVectors[0])] = 1;

  while (static_cast<int32_t>(selectedBasisVectors.size()) < k) {
    // Starting at -1 lets a candidate at distance 0 win, so duplicate data rows can still fill the
    // basis. Because k is at most n, an unselected row remains in every pass and indexToAdd is set
    // before it is used as an index.
    int32_t indexToAdd = -1;
    int64_t maxDistance = -1;
    for (int32_t i = 0; i < n; ++i) {
      if (isSelected[static_cast<size_t>(i)]) continue;
      const int* candidate = IntegerMatrixLayout::GetPointerToRow(dataMatrix, i, m);
      // With rows (0,0), (1,2) and (4,4) and row 0 selected, the sums are 3 and 8, so row 2 is
      // taken. The strict comparison below keeps the earlier row on a tie.
      int64_t dissimilarity = 0;
      for (int32_t selected : selectedBasisVectors) {
        const int* alreadySelected = IntegerMatrixLayout::GetPointerToRow(dataMatrix, selected, m);
        for (int32_t j = 0; j < m; ++j) dissimilarity += std::abs(alreadySelected[j] - candidate[j]);
      }
      if (dissimilarity > maxDistance) {
        indexToAdd = i;
        maxDistance = dissimilarity;
      }
    }
    selectedBasisVectors.push_back(indexToAdd);
    isSelected[static_cast<size_t>(indexToAdd)] = 1;
  }

  for (int32_t i = 0; i < k; ++i) {
    const int* dataRow = IntegerMatrixLayout::GetPointerToRow(dataMatrix, selectedBasisVectors[static_cast<size_t>(i)], m);
    for (int32_t j = 0; j < m; ++j) discreteVectorValueSetter->SetValue(basisMatrixTransposed->vectors[j], i, dataRow[j]);
  }
}

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level
