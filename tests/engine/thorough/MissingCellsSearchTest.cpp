/**
 * @file MissingCellsSearchTest.cpp
 * @brief The thorough rounds and the sweep with observed-cell masks: exact errors over observed
 *        cells, serial = parallel, and a planted pair recovered from 30 % of its cells, whose
 *        hidden cells it then predicts.
 */
#include <gtest/gtest.h>

#include <random>

#include "tests/engine/thorough/RunSearchInConfiguration.h"
#include "tests/support/PlantedPair.h"
#include "tests/support/ReferenceFactorization.h"

namespace {

// The rounds' and every sweep step's error is the plain error over observed cells of the pair
// they return; the error never rises with k; threads and configurations change nothing.
TEST(MissingCellsSearch, ExactObservedErrorsAndTheSameResultEverywhere) {
  const uint64_t seed = 1815;
  std::mt19937_64 generator(seed);
  const struct {
    int32_t n, m, s, k;
    bool binaryUsage;
    double missingShare;
  } shapes[] = {{70, 50, 2, 4, false, 0.5}, {40, 43, 3, 3, false, 0.7}, {40, 30, 5, 3, true, 0.3}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(testing::Message() << "seed=" << seed << " s=" << shape.s << " missing=" << shape.missingShare);
    std::mt19937 dataGenerator(static_cast<uint32_t>(generator()));
    const IntRows data = RandomData(dataGenerator, shape.n, shape.m, shape.s, 0.4);
    const IntRows observed = RandomObserved(generator, shape.n, shape.m, shape.missingShare);
    const SearchProblem problem{data, shape.m, shape.s, shape.k, shape.binaryUsage, {0, shape.n - 1}, observed};
    const SearchOutcome serial = serial_configuration::RunThoroughRounds(problem, 1);
    EXPECT_EQ(serial.error, PlainMaxMinError(data, serial.usage, serial.basis, observed));
    const SearchOutcome sweep = serial_configuration::RunFactorCountSweep(problem, 0, shape.k + 1, 1);
    EXPECT_EQ(sweep.stepErrors, sweep.stepPlainErrors);
    for (size_t step = 1; step < sweep.stepErrors.size(); ++step) EXPECT_LE(sweep.stepErrors[step], sweep.stepErrors[step - 1]);
    for (int numThreads : {2, 3}) {
      SCOPED_TRACE(testing::Message() << "threads=" << numThreads);
      const SearchOutcome parallel = parallel_configuration::RunThoroughRounds(problem, numThreads);
      EXPECT_EQ(parallel.usage, serial.usage);
      EXPECT_EQ(parallel.basis, serial.basis);
      EXPECT_EQ(parallel.roundLines, serial.roundLines);
      const SearchOutcome parallelSweep = parallel_configuration::RunFactorCountSweep(problem, 0, shape.k + 1, numThreads);
      EXPECT_EQ(parallelSweep.stepErrors, sweep.stepErrors);
      EXPECT_EQ(parallelSweep.usage, sweep.usage);
      EXPECT_EQ(parallelSweep.basis, sweep.basis);
    }
  }
}

// A planted pair with 5 % noise, 70 % of its cells hidden. On the observed cells the fit must be
// at least as good as the planted pair; on the hidden cells (whose values the test knows) its
// error rate must stay near the noise rate: a fit that had learnt the structure only where it
// saw it would predict the hidden cells at the data's base rate instead (about 50 % wrong for
// s = 2 with this density). The margin of 2 percentage points is explained at kMargin.
TEST(MissingCellsSearch, PlantedPairRecoveredFromThirtyPercentOfItsCells) {
  const double kNoise = 0.05;
  // The hidden cells number about 0.7·n·m = 42,000: the noise count among them has a standard
  // deviation of 0.1 percentage points, so the margin is for the fit, not for chance; a factor
  // value wrong in one of the 300 usage rows costs at most 150 cells, 0.36 points.
  const double kMargin = 0.02;
  const struct {
    uint64_t seed;
    int32_t n, m, s, k;
  } cases[] = {{21, 300, 200, 2, 4}, {22, 300, 200, 3, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed=" << c.seed << " s=" << c.s);
    const PlantedPair pair = PlantPair(c.seed, c.n, c.m, c.s, c.k, kNoise);
    std::mt19937_64 generator(c.seed);
    const IntRows observed = RandomObserved(generator, c.n, c.m, 0.7);
    const SearchProblem problem{pair.data, c.m, c.s, c.k, false, {0, 1, 2}, observed};
    const SearchOutcome fit = parallel_configuration::RunThoroughRounds(problem, 3);
    EXPECT_LE(fit.error, PlainMaxMinError(pair.data, pair.usage, pair.basis, observed));

    IntRows hidden = observed;
    for (auto& row : hidden) {
      for (auto& flag : row) flag = 1 - flag;
    }
    int64_t numHidden = 0;
    for (const auto& row : hidden) {
      for (int32_t flag : row) numHidden += flag;
    }
    // For s = 2 the error is the number of wrong cells; for s > 2 the mean absolute error per
    // hidden cell over s - 1, which the noise (a uniformly different value) raises by at most
    // its rate.
    const double hiddenError = static_cast<double>(PlainMaxMinError(pair.data, fit.usage, fit.basis, hidden)) /
                               static_cast<double>(numHidden * (c.s - 1));
    EXPECT_LE(hiddenError, kNoise + kMargin);
    RecordProperty("hidden_error_s" + std::to_string(c.s), std::to_string(hiddenError));
  }
}

}  // namespace
