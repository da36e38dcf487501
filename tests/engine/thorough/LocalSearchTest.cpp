/**
 * @file LocalSearchTest.cpp
 * @brief The cell-wise sweeps against a plain-integer model: same values, exact errors, factor
 *        shares and per-vector errors, never a rise; the same in both configurations.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/PackedFactorizationProblem.h"
#include "engine/thorough/LocalSearch.h"
#include "tests/support/PackedProblem.h"
#include "tests/support/PlantedPair.h"

namespace {

/// Error of one data vector against factor rows capped at `values` (max-min, plain integers).
int32_t PlainVectorError(const std::vector<int32_t>& data, const IntRows& factorRows, const std::vector<int32_t>& values) {
  int32_t error = 0;
  for (size_t j = 0; j < data.size(); ++j) {
    int32_t value = 0;
    for (size_t l = 0; l < factorRows.size(); ++l) value = std::max(value, std::min(values[l], factorRows[l][j]));
    error += std::abs(data[j] - value);
  }
  return error;
}

/// The sweep rule written out on plain integers: factor by factor, the value with the smallest
/// error if strictly below the current one (lowest value on ties; binaryOnly: 0 or s-1), passes
/// repeated until one changes nothing.
std::vector<int32_t> PlainBestResponse(const std::vector<int32_t>& data, const IntRows& factorRows,
                                       std::vector<int32_t> values, int32_t s, bool binaryOnly) {
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t l = 0; l < values.size(); ++l) {
      int32_t bestValue = values[l];
      int32_t bestError = PlainVectorError(data, factorRows, values);
      for (int32_t v = 0; v < s; ++v) {
        if (binaryOnly && v != 0 && v != s - 1) continue;
        std::vector<int32_t> candidate = values;
        candidate[l] = v;
        const int32_t error = PlainVectorError(data, factorRows, candidate);
        if (error < bestError) {
          bestError = error;
          bestValue = v;
        }
      }
      if (bestValue != values[l]) changed = true;
      values[l] = bestValue;
    }
  }
  return values;
}

IntRows RandomValues(std::mt19937& generator, int32_t rows, int32_t cols, int32_t s, bool binary) {
  std::uniform_int_distribution<int32_t> value(0, s - 1);
  std::bernoulli_distribution zero(0.5);
  IntRows values(rows, std::vector<int32_t>(cols));
  for (auto& row : values) {
    for (auto& entry : row) entry = zero(generator) ? 0 : (binary ? s - 1 : value(generator));
  }
  return values;
}

struct Shape {
  int32_t n, m, s, k;
  bool binaryUsage;
};

// Shapes cover one word and several, fields that straddle words (s = 4, 6), the top value only
// (binary usage), k = 0 and more factors than useful.
const Shape kShapes[] = {{7, 5, 2, 3, false},  {40, 70, 2, 5, false}, {23, 19, 3, 4, false}, {31, 45, 4, 3, false},
                         {12, 29, 6, 2, true}, {18, 11, 5, 0, false}, {9, 66, 17, 4, false}, {25, 30, 3, 6, true}};

/// Random data and a random pair of one shape (drawn in that order), packed, and the search
/// problem over them.
struct RandomPair {
  RandomPair(std::mt19937& generator, const Shape& shape)
      : data(RandomData(generator, shape.n, shape.m, shape.s, 0.4)),
        usage(RandomValues(generator, shape.n, shape.k, shape.s, shape.binaryUsage)),
        basis(RandomValues(generator, shape.k, shape.m, shape.s, false)),
        packed(data, shape.m, shape.s, shape.k),
        binaryUsage(shape.binaryUsage) {
    packed.usageMatrixTransposed = MakeMatrix(Transpose(usage, shape.k), &packed.infoN);
    packed.basisMatrix = MakeMatrix(basis, &packed.infoM);
  }
  PackedFactorizationProblem Problem() const {
    return {packed.dataMatrix.get(),    packed.dataMatrixTransposed.get(), &packed.infoM, &packed.infoN,
            packed.rowValueMasks.get(), packed.columnValueMasks.get(),     binaryUsage};
  }
  IntRows data, usage, basis;
  PackedProblem packed;
  bool binaryUsage;
};

class LocalSearchSweeps : public testing::TestWithParam<int> {};

TEST_P(LocalSearchSweeps, MatchThePlainModelAndNeverRaiseTheError) {
  LocalSearch::Threading threading;
  threading.numThreads = 4;
  if (GetParam() >= 0) threading.minWorkForThreads = GetParam();
  std::mt19937 generator(97);
  int64_t numChanges = 0;
  for (const Shape& shape : kShapes) {
    for (int trial = 0; trial < 3; ++trial) {
      SCOPED_TRACE(testing::Message() << "n=" << shape.n << " m=" << shape.m << " s=" << shape.s << " k=" << shape.k
                                      << " binary=" << shape.binaryUsage << " trial=" << trial);
      RandomPair pair(generator, shape);
      const IntRows &data = pair.data, &usage = pair.usage, &basis = pair.basis;
      PackedProblem& packed = pair.packed;
      const PackedFactorizationProblem problem = pair.Problem();
      LocalSearch search(&problem, threading);

      // Usage sweep: every row is the plain best response to the fixed basis.
      const int64_t before = PlainMaxMinError(data, usage, basis);
      const LocalSearch::SweepOutcome usageSweep = search.ImproveUsage(packed.usageMatrixTransposed.get(), packed.basisMatrix.get());
      const IntRows newUsage = packed.Usage();
      for (int32_t i = 0; i < shape.n; ++i) {
        ASSERT_EQ(newUsage[i], PlainBestResponse(data[i], basis, usage[i], shape.s, shape.binaryUsage)) << "row " << i;
        EXPECT_EQ(usageSweep.vectorErrors[i], PlainVectorError(data[i], basis, newUsage[i])) << "row " << i;
      }
      const int64_t afterUsage = PlainMaxMinError(data, newUsage, basis);
      EXPECT_EQ(usageSweep.error, afterUsage);
      EXPECT_LE(afterUsage, before);
      for (int32_t l = 0; l < shape.k; ++l) {
        IntRows withoutFactor = newUsage;
        for (auto& row : withoutFactor) row[l] = 0;
        EXPECT_EQ(usageSweep.errorWithoutFactor[l], PlainMaxMinError(data, withoutFactor, basis)) << "factor " << l;
      }

      // Basis sweep: every column is the plain best response to the new usage.
      const LocalSearch::SweepOutcome basisSweep = search.ImproveBasis(packed.usageMatrixTransposed.get(), packed.basisMatrix.get());
      const IntRows newBasis = packed.Basis();
      const IntRows newBasisColumns = Transpose(newBasis, shape.m);
      const IntRows basisColumns = Transpose(basis, shape.m);
      const IntRows dataColumns = Transpose(data, shape.m);
      const IntRows usageColumns = Transpose(newUsage, shape.k);
      for (int32_t j = 0; j < shape.m; ++j) {
        ASSERT_EQ(newBasisColumns[j], PlainBestResponse(dataColumns[j], usageColumns, basisColumns[j], shape.s, false))
            << "column " << j;
      }
      const int64_t afterBasis = PlainMaxMinError(data, newUsage, newBasis);
      EXPECT_EQ(basisSweep.error, afterBasis);
      EXPECT_LE(afterBasis, afterUsage);
      numChanges += usageSweep.numChanges + basisSweep.numChanges;

      // Convergence from there: exact and never above.
      const int64_t converged = search.Converge(packed.usageMatrixTransposed.get(), packed.basisMatrix.get(), 50, nullptr);
      EXPECT_EQ(converged, PlainMaxMinError(data, packed.Usage(), packed.Basis()));
      EXPECT_LE(converged, afterBasis);
      if (shape.binaryUsage) {
        for (const auto& row : packed.Usage()) {
          for (int32_t value : row) EXPECT_TRUE(value == 0 || value == shape.s - 1) << value;
        }
      }
    }
  }
  EXPECT_GT(numChanges, 0);  // the random pairs are far from optimal: the sweeps did change values
}

// A stop inside a sweep (the time budget's safe point): the rows reached get their best response,
// the rest keep their values, and the error is the exact error of the pair as left; Converge
// stopped the same way returns the exact error too. Polled before every row (by one thread at a
// time), so after p polls the rows reached on one thread are rows 0..p-2.
TEST_P(LocalSearchSweeps, AStoppedSweepLeavesAConsistentPairWithItsExactError) {
  LocalSearch::Threading threading;
  threading.numThreads = 4;
  threading.minWorkBetweenPolls = 0;
  if (GetParam() >= 0) threading.minWorkForThreads = GetParam();
  const bool oneThread = GetParam() < 0;
  std::mt19937 generator(5);
  for (const Shape& shape : {Shape{40, 70, 2, 5, false}, Shape{23, 19, 3, 4, false}, Shape{25, 30, 3, 6, true}}) {
    for (const int32_t numPolls : {1, 2, 12, 1000}) {
      SCOPED_TRACE(testing::Message() << "n=" << shape.n << " s=" << shape.s << " polls=" << numPolls);
      RandomPair pair(generator, shape);
      const IntRows &data = pair.data, &usage = pair.usage, &basis = pair.basis;
      PackedProblem& packed = pair.packed;
      const PackedFactorizationProblem problem = pair.Problem();
      const LocalSearch search(&problem, threading);
      int32_t polls = 0;
      const auto stop = [&] { return ++polls >= numPolls; };
      const LocalSearch::SweepOutcome outcome =
          search.ImproveUsage(packed.usageMatrixTransposed.get(), packed.basisMatrix.get(), stop);
      EXPECT_EQ(outcome.stopped, numPolls <= shape.n);
      const IntRows left = packed.Usage();
      int32_t numReached = 0;
      for (int32_t i = 0; i < shape.n; ++i) {
        const std::vector<int32_t> best = PlainBestResponse(data[i], basis, usage[i], shape.s, shape.binaryUsage);
        const bool reached = oneThread ? i < numPolls - 1 || numPolls > shape.n : left[i] != usage[i];
        EXPECT_EQ(left[i], reached ? best : usage[i]) << "row " << i;
        numReached += reached ? 1 : 0;
      }
      if (oneThread) {
        EXPECT_EQ(numReached, std::min(numPolls - 1, shape.n));
      }
      EXPECT_EQ(outcome.error, PlainMaxMinError(data, left, basis));
      EXPECT_LE(outcome.error, PlainMaxMinError(data, usage, basis));

      polls = 0;
      const int64_t converged = search.Converge(packed.usageMatrixTransposed.get(), packed.basisMatrix.get(), 50, stop);
      EXPECT_EQ(converged, PlainMaxMinError(data, packed.Usage(), packed.Basis()));
      EXPECT_LE(converged, outcome.error);
    }
  }
}

// 0: every sweep runs on a team of four threads (dynamic division of the columns); -1: the
// default threshold, so these small sweeps run on one thread.
INSTANTIATE_TEST_SUITE_P(ThreadedAndSingle, LocalSearchSweeps, testing::Values(0, -1));

}  // namespace
