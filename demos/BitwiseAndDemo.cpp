/**
 * @file BitwiseAndDemo.cpp
 * @brief Runs the chunked AND executor on two fixed three-word vectors and prints the result.
 *
 * The vectors hold the words 1, 2, 3 and 3, 2, 1. Three words are one 128-bit unit (words 0 and
 * 1) and one single word (word 2), so the executor is built with (1, 1) and exercises both paths
 * in one call. The result words 1, 2, 1 are printed as unsigned decimals with nothing between
 * them: the line "121".
 */
#include <cstdint>
#include <iostream>

#include "level/DiscreteVector.h"
#include "level/DiscreteVectorBitwiseAndExecutorChunked.h"

int main() {
  const int32_t numElements = 3;
  auto* vector1 = new level::DiscreteVector(numElements * 64);
  auto* vector2 = new level::DiscreteVector(numElements * 64);
  auto* result = new level::DiscreteVector(numElements * 64);
  const uint64_t words1[numElements] = {1, 2, 3};
  const uint64_t words2[numElements] = {3, 2, 1};
  for (int32_t w = 0; w < numElements; ++w) {
    vector1->entries[w] = words1[w];
    vector2->entries[w] = words2[w];
  }

  level::IDiscreteVectorBitwiseAndExecutor* executor =
      new level::DiscreteVectorBitwiseAndExecutorChunked(numElements / 2, numElements % 2);
  executor->BitwiseAnd(vector1, vector2, result);

  for (int32_t w = 0; w < numElements; ++w) std::cout << result->entries[w];
  std::cout << std::endl;

  delete executor;
  delete result;
  delete vector2;
  delete vector1;
  return 0;
}
