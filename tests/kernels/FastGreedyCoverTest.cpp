// The fast greedy cover (selected kernels) against the literal loop: single updates on random
// vectors, and whole factorizations on planted and random data, which must agree bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "engine/GreedyCoverCalculator.h"
#include "kernels/CandidateErrorKernelSelector.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "tests/support/PackedMatrixTestSupport.h"
#include "tests/support/PackedProblem.h"
#include "tests/support/PlantedFactorization.h"
#include "tests/support/RunFactorizationInConfiguration.h"

namespace {

// Runs the fast and the literal greedy cover on identical input and demands identical results,
// first one column update at a time, then over whole factorizations. The literal loop is the
// reference, so a failure shows only that the two differ. Every random choice derives from one
// seed, which the failure traces print along with the kernels in use. The work counters are shared
// by all calculators, so the test that switches them on also switches them off.
constexpr uint32_t kSeed = 5151;

TEST(FastGreedyCover, SingleUpdatesMatchTheLiteralLoop) {
  std::mt19937 generator(kSeed);
  GreedyCoverCalculator calculator;
  SCOPED_TRACE(std::string("kernels ") + CandidateErrorKernelSelector::GetActiveKernels()->GetName());
  for (int trial = 0; trial < 400; ++trial) {
    // Cycles s through 2 to 17 and puts 33 in every twentieth trial, so trial 18 gets s = 4 and
    // trial 19 gets s = 33.
    const int32_t s = trial % 20 == 19 ? 33 : 2 + trial % 16;
    const int32_t length = 1 + static_cast<int32_t>(generator() % 300);
    // k runs from 0 to 12; with k = 0 there is no factor to raise and the error is that of the
    // empty cover.
    const int32_t k = static_cast<int32_t>(generator() % 13);
    const bool binaryOnly = trial % 3 == 0;
    const double zeroShare = (generator() % 4) / 4.0;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed << ", trial " << trial << ": length " << length << ", s " << s
                                    << ", k " << k << (binaryOnly ? ", binary" : ""));
    DiscreteVectorStorageInfo dataInfo(length, s);
    // Three columns, of which only the middle one (index 1) is updated, so the comparison of whole
    // matrices also catches a write that spills into a neighbour.
    DiscreteVectorStorageInfo optimizedInfo(3, s);
    auto data = MakeMatrix(RandomData(generator, 1, length, s, zeroShare), &dataInfo);
    // Factor rows: some equal to the data, some random, so that raises tie and compete.
    IntRows rows = RandomData(generator, k, length, s, zeroShare);
    // The last factor row becomes an exact copy of the data, read back from the packed form;
    // raised to s - 1 it alone would bring the error to 0.
    if (k > 1) rows[k - 1] = ReadMatrix(*data, &dataInfo)[0];
    auto other = MakeMatrix(rows, &dataInfo);
    auto masks = MakeValueMasks(&dataInfo);
    DiscreteMatrix literalColumn(k, 3, &optimizedInfo);
    DiscreteMatrix fastColumn(k, 3, &optimizedInfo);
    const uint64_t* dataVector = data->GetPointerToRow(0, &dataInfo);
    int32_t literalError = calculator.CalculateGreedyCoverLiteral(dataVector, &literalColumn, other.get(), 1, masks.get(),
                                                                  &dataInfo, &optimizedInfo, binaryOnly);
    int32_t fastError = calculator.CalculateGreedyCoverFast(dataVector, &fastColumn, other.get(), 1, masks.get(),
                                                            &dataInfo, &optimizedInfo, binaryOnly);
    ASSERT_EQ(fastError, literalError);
    ASSERT_EQ(ReadMatrix(fastColumn, &optimizedInfo), ReadMatrix(literalColumn, &optimizedInfo));
  }
}

TEST(FastGreedyCover, WorkCountsAreTheSameForBothLoopsAndOnlyKeptWhenOn) {
  // Data (2, 1, 0) against rows (2, 2, 0) and (1, 1, 2), s = 3: one pass raises factor 0 to 1,
  // the second finds nothing.
  DiscreteVectorStorageInfo dataInfo(3, 3);
  DiscreteVectorStorageInfo optimizedInfo(1, 3);
  auto data = MakeMatrix({{2, 1, 0}}, &dataInfo);
  auto other = MakeMatrix({{2, 2, 0}, {1, 1, 2}}, &dataInfo);
  auto masks = MakeValueMasks(&dataInfo);
  DiscreteMatrix column(2, 1, &optimizedInfo);
  GreedyCoverCalculator calculator;
  const uint64_t* dataVector = data->GetPointerToRow(0, &dataInfo);
  // Both loops write the same column, so the two passes expected below also require each call to
  // start from zero: continuing from the previous result would find nothing in its first pass.
  auto cover = [&](bool literal) {
    return literal ? calculator.CalculateGreedyCoverLiteral(dataVector, &column, other.get(), 0, masks.get(), &dataInfo,
                                                            &optimizedInfo, false)
                   : calculator.CalculateGreedyCoverFast(dataVector, &column, other.get(), 0, masks.get(), &dataInfo,
                                                         &optimizedInfo, false);
  };
  // Taking the counts also resets them, so this drops whatever earlier calls left behind.
  GreedyCoverCalculator::TakeWorkCounts();
  cover(false);
  GreedyCoverCalculator::WorkCounts off = GreedyCoverCalculator::TakeWorkCounts();
  EXPECT_EQ(off.numCalls, 0);
  EXPECT_EQ(off.numPasses, 0);
  GreedyCoverCalculator::SetWorkCounting(true);
  for (bool literal : {true, false}) {
    // The empty cover has error 3. Factor 0 at 1 gives (1, 1, 0) and at 2 gives (2, 2, 0), both
    // with error 1, and the tie goes to the smaller value.
    EXPECT_EQ(cover(literal), 1);
    GreedyCoverCalculator::WorkCounts on = GreedyCoverCalculator::TakeWorkCounts();
    EXPECT_EQ(on.numCalls, 1) << (literal ? "literal" : "fast");
    EXPECT_EQ(on.numPasses, 2) << (literal ? "literal" : "fast");
  }
  // The switch is static and would stay on for later tests in the same process.
  GreedyCoverCalculator::SetWorkCounting(false);
}

FactorizationOutcome RunWith(GreedyCoverCalculator::CandidateEvaluation evaluation, const FactorizationProblem& problem,
                             int numThreads) {
  return RunFactorization(problem, numThreads, evaluation == GreedyCoverCalculator::CandidateEvaluation::Literal);
}

TEST(FastGreedyCover, WholeFactorizationsMatchTheLiteralLoop) {
  struct Shape {
    const char* what;
    int32_t n, m, s, k;
    bool binaryUsage;
    bool planted;
  };
  // A value takes s - 1 bits. With s = 4 that is 3 bits, which does not divide 64, so field 21
  // covers bits 63 to 65 and crosses a word boundary.
  const Shape shapes[] = {
      {"planted, s = 5", 120, 100, 5, 6, false, true},
      {"planted, s = 2, long columns", 300, 40, 2, 5, false, true},
      {"planted, s = 9, binary usage", 60, 90, 9, 4, true, true},
      {"random, s = 4, fields straddle words", 70, 80, 4, 5, false, false},
      {"random, s = 17", 40, 50, 17, 3, false, false},
  };
  std::mt19937 generator(kSeed);
  for (const Shape& shape : shapes) {
    IntRows data;
    if (shape.planted) {
      // Planted data is seeded directly from kSeed, so it does not depend on the shape's place in
      // the table; random shapes draw from the shared generator and do.
      std::vector<int32_t> values = PlantFactorization(kSeed, shape.n, shape.m, shape.s, shape.k, 0.03);
      for (int32_t i = 0; i < shape.n; ++i) {
        // Cuts the flat row-major values into rows: with m = 100, row 1 takes entries 100 to 199.
        data.emplace_back(values.begin() + static_cast<ptrdiff_t>(i) * shape.m,
                          values.begin() + static_cast<ptrdiff_t>(i + 1) * shape.m);
      }
    } else {
      data = RandomData(generator, shape.n, shape.m, shape.s, 0.4);
    }
    const FactorizationProblem problem{data, shape.m, shape.s, shape.k, shape.binaryUsage, {0, shape.n / 3, shape.n - 1}};
    // One literal run with 3 threads serves as reference for fast runs with 1 and 4, so the
    // results must be independent of the thread count too.
    const FactorizationOutcome literal = RunWith(GreedyCoverCalculator::CandidateEvaluation::Literal, problem, 3);
    for (int numThreads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << shape.what << ", seed " << kSeed << ", threads " << numThreads << ", kernels "
                                      << CandidateErrorKernelSelector::GetActiveKernels()->GetName());
      const FactorizationOutcome fast = RunWith(GreedyCoverCalculator::CandidateEvaluation::Fast, problem, numThreads);
      EXPECT_EQ(fast.usageTransposedEntries, literal.usageTransposedEntries);
      EXPECT_EQ(fast.basisEntries, literal.basisEntries);
      // Compares the bytes of the doubles, since == would let 0.0 and -0.0 pass as equal.
      EXPECT_EQ(std::memcmp(&fast.objective, &literal.objective, sizeof(double)), 0);
      EXPECT_EQ(fast.roundLines, literal.roundLines);
    }
  }
}

}  // namespace
