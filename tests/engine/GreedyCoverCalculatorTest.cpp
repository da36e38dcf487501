/**
 * @file GreedyCoverCalculatorTest.cpp
 * @brief Greedy cover update: worked examples, edge cases and random inputs against the reference, for every evaluation.
 */
#include "engine/GreedyCoverCalculator.h"

#include <gtest/gtest.h>

#include <random>

#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "tests/support/PackedMatrixTestSupport.h"
#include "tests/support/PackedProblem.h"
#include "tests/support/ReferenceFactorization.h"

namespace {

using CoverMethod = int32_t (GreedyCoverCalculator::*)(const uint64_t*, DiscreteMatrix*, const DiscreteMatrix*, int32_t,
                                                        const DiscreteMatrix*, const DiscreteVectorStorageInfo*,
                                                        const DiscreteVectorStorageInfo*, bool) const;

// Both evaluations of the update, each checked on its own.
const std::pair<const char*, CoverMethod> kEvaluations[] = {
    {"literal", &GreedyCoverCalculator::CalculateGreedyCoverLiteral},
    {"fast", &GreedyCoverCalculator::CalculateGreedyCoverFast},
    {"default", &GreedyCoverCalculator::CalculateGreedyCover},
};

// Result of one Cover call: column is the written column on its own, one value per factor row,
// while optimizedMatrix keeps the whole matrix so that a test can also check the columns the call
// must leave alone.
struct CoverOutcome {
  std::vector<int32_t> column;
  int32_t error;
  IntRows optimizedMatrix;
};

// One CalculateGreedyCover call on plain data. The matrix being optimized has k rows of
// `numColumnsOptimized` columns, prefilled with `prefill`; column `columnIndex` is written.
CoverOutcome Cover(CoverMethod method, const std::vector<int32_t>& data, const IntRows& factorRows, int32_t s,
                   bool binaryOnly, const IntRows& prefill, int32_t columnIndex) {
  const int32_t length = static_cast<int32_t>(data.size());
  // Without a prefill the matrix is just wide enough to make columnIndex its last column, so index
  // 0 gives a single column. A prefill sets the width itself and must have one row per factor row,
  // because the row count then comes from it as well.
  const int32_t numColumnsOptimized = prefill.empty() ? columnIndex + 1 : static_cast<int32_t>(prefill[0].size());
  // The data vector, the factor rows and the masks share one length and so one layout; the matrix
  // being written has its own row length but the same s.
  DiscreteVectorStorageInfo dataInfo(length, s);
  DiscreteVectorStorageInfo optimizedInfo(numColumnsOptimized, s);
  auto dataVector = MakeMatrix({data}, &dataInfo);
  auto other = MakeMatrix(factorRows, &dataInfo);
  auto masks = MakeValueMasks(&dataInfo);
  std::unique_ptr<DiscreteMatrix> optimized =
      prefill.empty() ? std::make_unique<DiscreteMatrix>(static_cast<int32_t>(factorRows.size()), numColumnsOptimized, &optimizedInfo)
                      : MakeMatrix(prefill, &optimizedInfo);
  // Built with the default setting, which matters only to the evaluation that goes through
  // CalculateGreedyCover; the other two name their loop directly.
  GreedyCoverCalculator calculator;
  CoverOutcome outcome;
  outcome.error = (calculator.*method)(dataVector->GetPointerToRow(0, &dataInfo), optimized.get(), other.get(), columnIndex,
                                       masks.get(), &dataInfo, &optimizedInfo, binaryOnly);
  outcome.optimizedMatrix = ReadMatrix(*optimized, &optimizedInfo);
  // With no factor rows there is nothing to read, so the column stays empty, as the case without
  // factors expects.
  for (const auto& row : outcome.optimizedMatrix) outcome.column.push_back(row[columnIndex]);
  // EXPECT and not ASSERT, since a fatal assertion returns without a value and would not compile
  // in a function that returns an outcome.
  for (int32_t r = 0; r < optimized->numRows; ++r) EXPECT_TRUE(optimizedInfo.IsValidPackedVector(optimized->GetPointerToRow(r, &optimizedInfo)));
  return outcome;
}

TEST(GreedyCoverCalculator, WorkedExamplesAndEdgeCases) {
  struct Case {
    const char* what;
    std::vector<int32_t> data;
    IntRows factorRows;
    int32_t s;
    bool binaryOnly;
    // One value per factor row, in row order.
    std::vector<int32_t> expectedColumn;
    int32_t expectedError;
  };
  // A factor row contributes min(value, entry) in each position, and the reconstruction is the
  // maximum over the rows. In the first case the error starts at 2+1+0 = 3. Row 0 at value 1 gives
  // {1,1,0} with error 1, and at value 2 gives {2,2,0}, also error 1, so the lower value stays.
  // Row 1 at value 1 would then add 1 in the last position and raise the error to 2, so it remains
  // 0. With binaryOnly value 1 is not tried, and row 0 takes 2.
  const Case cases[] = {
      {"worked example: equal error at a higher value is rejected", {2, 1, 0}, {{2, 2, 0}, {1, 1, 2}}, 3, false, {1, 0}, 1},
      {"worked example, binary: only s-1 is tried", {2, 1, 0}, {{2, 2, 0}, {1, 1, 2}}, 3, true, {2, 0}, 1},
      {"all-zero data: nothing lowers the error", {0, 0, 0, 0}, {{1, 2, 0, 1}, {2, 2, 2, 2}}, 3, false, {0, 0}, 0},
      {"an all-zero factor row never rises", {2, 1}, {{0, 0}, {2, 1}}, 3, false, {0, 2}, 0},
      {"a raise that leaves the reconstruction unchanged is not taken", {1, 1, 1}, {{1, 1, 1}}, 3, false, {1}, 0},
      {"the same with a row below the data", {2, 2, 0}, {{1, 1, 0}}, 5, false, {1}, 2},
      {"equal factor rows: the lower index takes every raise", {1, 1, 0}, {{1, 1, 0}, {1, 1, 0}}, 2, false, {1, 0}, 0},
      {"s = 2: binaryOnly changes nothing", {1, 0, 1}, {{1, 0, 0}, {0, 0, 1}, {1, 1, 1}}, 2, true, {1, 1, 0}, 0},
      {"s = 2 without binaryOnly", {1, 0, 1}, {{1, 0, 0}, {0, 0, 1}, {1, 1, 1}}, 2, false, {1, 1, 0}, 0},
      {"the best raise of a pass is the largest one", {3, 3, 1}, {{3, 3, 3}, {0, 0, 1}}, 4, false, {3, 0}, 2},
      {"a second pass raises the second factor", {3, 3, 1}, {{3, 3, 0}, {1, 1, 1}}, 4, false, {3, 1}, 0},
      {"no factors: the error is the sum of the data", {2, 0, 1}, {}, 3, false, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto [evaluation, method] : kEvaluations) {
      CoverOutcome outcome = Cover(method, c.data, c.factorRows, c.s, c.binaryOnly, {}, 0);
      EXPECT_EQ(outcome.column, c.expectedColumn) << evaluation;
      EXPECT_EQ(outcome.error, c.expectedError) << evaluation;
    }
    // The random test relies on this model, so it is held to the hand-worked columns here;
    // otherwise a mistake shared by model and calculator could pass there.
    const ReferenceCover reference = ReferenceGreedyCover(c.data, c.factorRows, c.s, c.binaryOnly);
    EXPECT_EQ(reference.values, c.expectedColumn) << "the reference model disagrees";
  }
}

// Random vectors of awkward lengths and widths (fields straddling words, w > 64) against the
// plain-integer model; the call writes exactly its column and ignores what the column held.
TEST(GreedyCoverCalculator, AgreesWithTheReferenceAndWritesOnlyItsColumn) {
  // The fixed seed repeats the same trials on every run. All draws come from one generator, so
  // adding or reordering a draw changes every later input.
  const uint32_t seed = 7;
  std::mt19937 generator(seed);
  const int32_t widths[] = {2, 3, 4, 5, 9, 17, 66};
  for (int trial = 0; trial < 300; ++trial) {
    // The cycles of 7 widths, 2 length ranges and 3 for binaryOnly have no common factor, so any
    // 42 consecutive trials cover every combination of them.
    const int32_t s = widths[trial % 7];
    // Short vectors make ties between values common, long ones straddle many words.
    const int32_t length = 1 + static_cast<int32_t>(generator() % (trial % 2 == 0 ? 4 : 150));
    // Ranges from 0 to 5; with 0 there are no factor rows, and only the returned error is left to
    // compare.
    const int32_t k = static_cast<int32_t>(generator() % 6);
    const int32_t numColumnsOptimized = 1 + static_cast<int32_t>(generator() % 70);
    const int32_t columnIndex = static_cast<int32_t>(generator() % numColumnsOptimized);
    const bool binaryOnly = trial % 3 == 0;
    SCOPED_TRACE(testing::Message() << "seed=" << seed << " trial=" << trial << " s=" << s << " L=" << length << " k=" << k);
    const std::vector<int32_t> data = RandomData(generator, 1, length, s, 0.2)[0];
    const IntRows factorRows = RandomData(generator, k, length, s, 0.4);
    const IntRows prefill = RandomData(generator, k, numColumnsOptimized, s, 0.0);
    const ReferenceCover reference = ReferenceGreedyCover(data, factorRows, s, binaryOnly);
    for (auto [evaluation, method] : kEvaluations) {
      CoverOutcome outcome = Cover(method, data, factorRows, s, binaryOnly, prefill, columnIndex);
      // Fatal, so the first mismatch ends the test, and the trace above names the trial that
      // caused it.
      ASSERT_EQ(outcome.column, reference.values) << evaluation;
      ASSERT_EQ(outcome.error, reference.error) << evaluation;
      for (int32_t l = 0; l < k; ++l) {
        for (int32_t c = 0; c < numColumnsOptimized; ++c) {
          // The written column was already compared with the model; every other column must still
          // hold its prefill.
          if (c != columnIndex) {
            ASSERT_EQ(outcome.optimizedMatrix[l][c], prefill[l][c]) << evaluation << " row " << l << " column " << c;
          }
        }
      }
    }
    for (int32_t l = 0; l < k; ++l) {
      // Checking the model is enough, because each evaluation was just found equal to it. For s =
      // 5 the allowed values are 0 and 4.
      if (binaryOnly) {
        ASSERT_TRUE(reference.values[l] == 0 || reference.values[l] == s - 1);
      }
    }
  }
}

// The literal/fast switch is the calculator's own: fast by default, the literal loop when built so,
// whatever other calculators exist at the same time.
TEST(GreedyCoverCalculator, EvaluationIsChosenWhenTheCalculatorIsBuilt) {
  using Evaluation = GreedyCoverCalculator::CandidateEvaluation;
  const GreedyCoverCalculator byDefault;
  // Built between two fast calculators and read after all three exist: if the setting were shared,
  // the last one built would turn this one to Fast and the check below would fail.
  const GreedyCoverCalculator literal(Evaluation::Literal);
  const GreedyCoverCalculator fast(Evaluation::Fast);
  EXPECT_EQ(byDefault.GetCandidateEvaluation(), Evaluation::Fast);
  EXPECT_EQ(literal.GetCandidateEvaluation(), Evaluation::Literal);
  EXPECT_EQ(fast.GetCandidateEvaluation(), Evaluation::Fast);
}

}  // namespace
