/**
 * @file RunReportScoringTest.cpp
 * @brief The report's scoring of the best pair, split over threads, gives exactly the figures of
 *        one scorer call over the whole matrix, for every thread count and split, also when the
 *        engine leaves cells out of its fit (missing or held out).
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "frontend/RunReport.h"
#include "output/ResultValueSource.h"
#include "run/FactorizationEngine.h"
#include "score/FactorizationScorer.h"

namespace {

/// numLines lines of numValues values, row after row.
class VectorValueSource : public ResultValueSource {
 public:
  VectorValueSource(std::vector<int32_t> values, int32_t numValues) : values(std::move(values)), numValues(numValues) {}
  int32_t GetValue(int32_t line, int32_t position) const override {
    return values[static_cast<size_t>(line) * numValues + position];
  }
  const std::vector<int32_t> values;
  const int32_t numValues;
};

/// An engine that only holds a data matrix and a pair.
class FixedPairEngine : public FactorizationEngine {
 public:
  FixedPairEngine(VectorValueSource data, VectorValueSource usage, VectorValueSource basis)
      : data(std::move(data)), usage(std::move(usage)), basis(std::move(basis)) {}
  bool CheckLimits(const ProblemShape&, std::string*) const override { return true; }
  bool Load(const ProblemShape&, const FactorizerSettings&, DataMatrixInput*) override { return true; }
  double RunRounds(RunControl*) override { return 0.0; }
  bool RunsThreads() const override { return false; }
  uint64_t GetSeed() const override { return 0; }
  const char* GetKernelVariant() const override { return nullptr; }
  const ResultValueSource& GetDataValues() const override { return data; }
  const ResultValueSource& GetUsageValues() const override { return usage; }
  const ResultValueSource& GetBasisValues() const override { return basis; }
  const ResultValueSource* GetObservedCellValues() const override { return observed.get(); }
  VectorValueSource data, usage, basis;
  std::unique_ptr<VectorValueSource> observed;  ///< null: every cell observed
};

std::vector<int32_t> RandomValues(size_t count, int32_t numValues, std::mt19937* random) {
  std::uniform_int_distribution<int32_t> value(0, numValues - 1);
  std::vector<int32_t> values(count);
  for (int32_t& v : values) v = value(*random);
  return values;
}

TEST(RunReportScoring, ThreadsGiveTheFiguresOfOneScorerCall) {
  struct Case {
    int32_t n, m, k, s;
  };
  const Case cases[] = {{1, 7, 2, 2}, {37, 11, 3, 2}, {50, 23, 4, 5}, {13, 64, 1, 17}};
  std::mt19937 random(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + "x" + std::to_string(c.m) + " k=" + std::to_string(c.k) + " s=" + std::to_string(c.s));
    const std::vector<int32_t> data = RandomValues(static_cast<size_t>(c.n) * c.m, c.s, &random);
    const std::vector<int32_t> usage = RandomValues(static_cast<size_t>(c.n) * c.k, c.s, &random);
    const std::vector<int32_t> basisTransposed = RandomValues(static_cast<size_t>(c.m) * c.k, c.s, &random);
    // About 40 % of the cells left out: 0 in the observed values, the missing value in the data
    // the scorer is given whole.
    std::vector<int32_t> observed = RandomValues(data.size(), 5, &random), withMissing = data;
    int64_t numMissing = 0;
    for (size_t cell = 0; cell < data.size(); ++cell) {
      observed[cell] = observed[cell] < 2 ? 0 : c.s - 1;
      if (observed[cell] == 0) withMissing[cell] = FactorizationScorer::kMissingValue, ++numMissing;
    }
    for (const bool masked : {false, true}) {
      SCOPED_TRACE(masked ? "with missing cells" : "every cell observed");
      const FactorizationScore whole = FactorizationScorer::Compute(c.n, c.m, c.k, c.s, masked ? withMissing.data() : data.data(),
                                                                    usage.data(), basisTransposed.data());
      EXPECT_EQ(whole.numMissingCells, masked ? numMissing : 0);
      FixedPairEngine engine(VectorValueSource(data, c.m), VectorValueSource(usage, c.k), VectorValueSource(basisTransposed, c.k));
      if (masked) engine.observed = std::make_unique<VectorValueSource>(observed, c.m);
      const ProblemShape shape{c.n, c.m, c.s, c.k};
      for (int32_t threads : {1, 2, 3, 7, 64}) {
        const FactorizationScore split = RunReport::ScoreBestPair(shape, engine, threads, /*minValuesPerThread=*/1);
        EXPECT_EQ(split.error, whole.error) << threads;
        EXPECT_EQ(split.emptyError, whole.emptyError) << threads;
        EXPECT_EQ(split.falsePositives, whole.falsePositives) << threads;
        EXPECT_EQ(split.falseNegatives, whole.falseNegatives) << threads;
        EXPECT_EQ(split.numMissingCells, whole.numMissingCells) << threads;
        EXPECT_EQ(split.cellsByDifference, whole.cellsByDifference) << threads;
      }
    }
  }
}

}  // namespace
