/**
 * @file ScalarProductDemo.cpp
 * @brief Runs one max-min scalar product of the level engine on two fixed vectors.
 *
 * k = 32, s = 3: a level vector has 64 bits, one word, so the chunked AND executor is built with
 * no 128-bit unit and one single word, (0, 1). Both vectors have word 0 = 15: elements 30 and 31
 * hold 2, all others 0, so the scalar product is 2. Nothing is printed; the program shows the
 * construction and calling sequence and exits with 0.
 */
#include <cstdint>

#include "level/DiscreteVector.h"
#include "level/DiscreteVectorBitwiseAndExecutorChunked.h"
#include "level/DiscreteVectorScalarProductCalculator.h"
#include "level/DiscreteVectorSupremumCalculator.h"

int main() {
  const int32_t k = 32;
  const int32_t s = 3;
  const int32_t totalNumberBitsRequiredForVector = k * (s - 1);
  const int32_t bitWidth = 64;
  const int32_t numElementsRequiredToRepresentVectorInTotal = (totalNumberBitsRequiredForVector + bitWidth - 1) / bitWidth;

  level::IDiscreteVectorBitwiseAndExecutor* executor = new level::DiscreteVectorBitwiseAndExecutorChunked(
      numElementsRequiredToRepresentVectorInTotal / 2, numElementsRequiredToRepresentVectorInTotal % 2);
  auto* supremumCalculator = new level::DiscreteVectorSupremumCalculator(k, s);
  auto* scalarProductCalculator = new level::DiscreteVectorScalarProductCalculator(executor, supremumCalculator, k, s);

  auto* vector1 = new level::DiscreteVector(totalNumberBitsRequiredForVector);
  auto* vector2 = new level::DiscreteVector(totalNumberBitsRequiredForVector);
  vector1->entries[0] = 15;
  vector2->entries[0] = 15;

  const int32_t scalarProduct = scalarProductCalculator->CalculateScalarProduct(vector1, vector2);
  static_cast<void>(scalarProduct);  // 2; shown by the demonstration tests, not printed

  delete vector2;
  delete vector1;
  delete scalarProductCalculator;
  delete supremumCalculator;
  delete executor;
  return 0;
}
