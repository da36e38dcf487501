/**
 * @file GreedyCoverAllocationTest.cpp
 * @brief The greedy cover allocates nothing per call: after a thread's first calls have sized its
 *        buffers, further calls of the same or smaller sizes make no heap allocation.
 *
 * This executable replaces the global operator new to count allocations, so it is a test program
 * of its own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "engine/GreedyCoverCalculator.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "tests/support/PackedMatrixTestSupport.h"
#include "tests/support/ReferenceFactorization.h"

namespace {
std::atomic<bool> counting{false};         // allocations are counted only while this is set
std::atomic<int64_t> numAllocations{0};    // operator new calls while counting
}  // namespace

// The replacements pair malloc with free on purpose; g++ at -O2 sees the inlined malloc behind
// operator new and warns about a mismatch that is none.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) numAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

// One update problem: a data vector, k factor rows and the value masks, all of one length.
struct CoverProblem {
  CoverProblem(std::mt19937& generator, int32_t length, int32_t s, int32_t k)
      : dataInfo(length, s),
        optimizedInfo(5, s),
        data(MakeMatrix(RandomData(generator, 1, length, s, 0.2), &dataInfo)),
        other(MakeMatrix(RandomData(generator, k, length, s, 0.4), &dataInfo)),
        masks(MakeValueMasks(&dataInfo)),
        column(std::make_unique<DiscreteMatrix>(k, 5, &optimizedInfo)) {}
  DiscreteVectorStorageInfo dataInfo;
  DiscreteVectorStorageInfo optimizedInfo;
  std::unique_ptr<DiscreteMatrix> data, other, masks, column;
};

TEST(GreedyCoverCalculator, CallsAllocateNothingOnceTheThreadsBuffersAreSized) {
  std::mt19937 generator(909);
  std::vector<std::unique_ptr<CoverProblem>> problems;
  // The first problem is the largest in every dimension: it sizes the buffers.
  problems.push_back(std::make_unique<CoverProblem>(generator, 700, 9, 12));
  for (int trial = 0; trial < 40; ++trial) {
    const int32_t length = 1 + static_cast<int32_t>(generator() % 700);
    const int32_t s = 2 + static_cast<int32_t>(generator() % 8);
    const int32_t k = static_cast<int32_t>(generator() % 13);
    problems.push_back(std::make_unique<CoverProblem>(generator, length, s, k));
  }
  const GreedyCoverCalculator calculator;
  int64_t errorSum = 0;
  auto coverAll = [&]() {
    for (const auto& problem : problems) {
      CoverProblem& p = *problem;
      for (bool binaryOnly : {false, true}) {
        const uint64_t* dataVector = p.data->GetPointerToRow(0, &p.dataInfo);
        errorSum += calculator.CalculateGreedyCoverFast(dataVector, p.column.get(), p.other.get(), 2, p.masks.get(),
                                                        &p.dataInfo, &p.optimizedInfo, binaryOnly);
        errorSum += calculator.CalculateGreedyCoverLiteral(dataVector, p.column.get(), p.other.get(), 2, p.masks.get(),
                                                           &p.dataInfo, &p.optimizedInfo, binaryOnly);
      }
    }
  };
  coverAll();  // sizes this thread's buffers
  const int64_t firstErrorSum = errorSum;
  errorSum = 0;
  numAllocations.store(0);
  counting.store(true);
  coverAll();
  counting.store(false);
  EXPECT_EQ(numAllocations.load(), 0) << "heap allocations in " << problems.size() * 4 << " greedy cover calls";
  EXPECT_EQ(errorSum, firstErrorSum) << "the reused buffers give the same results";
}

}  // namespace
