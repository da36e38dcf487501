/**
 * @file ThoroughSearchTest.cpp
 * @brief The thorough rounds and the factor-count sweep: exact errors, never worse than the
 *        default rounds with the same draws, the same results at every thread count and in both
 *        configurations, planted recovery the default misses, and an error that never rises with k.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "engine/PackedFactorizationProblem.h"
#include "engine/thorough/ThoroughRoundRunner.h"
#include "run/RunControl.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "tests/engine/thorough/RunSearchInConfiguration.h"
#include "tests/support/PackedProblem.h"
#include "tests/support/PlantedPair.h"
#include "tests/support/ScriptedStochastic.h"

namespace {

// Random and planted matrices go through the search helpers, and the results are held against
// three references: the serial run, the plain-integer error of the returned pair, and the default
// rounds. Where configurations are compared, the serial outcome is computed once per shape and
// passed here as the expected side, so a failure shows the parallel result as the actual one. The
// deadline test drives ThoroughRoundRunner directly, because it needs a RunControl of its own and
// a view of the raw matrix words.
void ExpectSameOutcome(const SearchOutcome& expected, const SearchOutcome& actual) {
  EXPECT_EQ(actual.usage, expected.usage);
  EXPECT_EQ(actual.basis, expected.basis);
  EXPECT_EQ(actual.error, expected.error);
  EXPECT_EQ(actual.roundLines, expected.roundLines);
  EXPECT_EQ(actual.roundErrors, expected.roundErrors);
  EXPECT_EQ(actual.stepErrors, expected.stepErrors);
  EXPECT_EQ(actual.stepLines, expected.stepLines);
}

// n × m is the data size, s the number of scale values and k the number of factors; what labels
// the shape in failure messages.
struct Shape {
  const char* what;
  int32_t n, m, s, k;
  bool binaryUsage;
};

// The last shape must stay the only one with n < 10 (it gets the large team).
const Shape kShapes[] = {
    {"s = 2, rows past one word", 90, 70, 2, 4, false},
    {"s = 3, fields straddle words", 50, 43, 3, 3, false},
    {"s = 5 with binary usage", 40, 30, 5, 3, true},
    {"more threads than rows", 5, 9, 2, 2, false},
};

TEST(ThoroughSearchTest, SameResultAtEveryThreadCountAndInBothConfigurations) {
  std::mt19937 generator(2027);
  for (const Shape& shape : kShapes) {
    const IntRows data = RandomData(generator, shape.n, shape.m, shape.s, 0.5);
    const SearchProblem problem{data, shape.m, shape.s, shape.k, shape.binaryUsage, {0, shape.n / 2, shape.n - 1}};
    const SearchOutcome serial = serial_configuration::RunThoroughRounds(problem, 1);
    const SearchOutcome serialSweep = serial_configuration::RunFactorCountSweep(problem, 1, shape.k + 1, 1);
    ASSERT_EQ(serial.roundErrors.size(), 3u) << shape.what;
    // Teams larger than the work are checked on the smallest shape only: on a loaded machine
    // thousands of tiny regions of 7 sleeping threads took seconds.
    const bool smallest = shape.n < 10;
    for (int numThreads : {2, 3, 4}) {
      if (numThreads == 4 && !smallest) continue;
      SCOPED_TRACE(testing::Message() << shape.what << ", threads=" << numThreads);
      // Every layout of the three rounds: all side by side, the first two side by side and the
      // last on all threads, and all one after another with threaded sweeps.
      for (int32_t sideBySide : {3, 2, 0}) {
        SearchProblem laidOut = problem;
        laidOut.roundsSideBySide = sideBySide;
        ExpectSameOutcome(serial, parallel_configuration::RunThoroughRounds(laidOut, numThreads));
      }
      ExpectSameOutcome(serialSweep, parallel_configuration::RunFactorCountSweep(problem, 1, shape.k + 1, numThreads));
    }
  }
}

// Rounds side by side with a thread that has no round: 3 rounds on 4 threads leave one thread
// idle from the start, and it takes shares of the sweeps of the rounds running (two at a time
// while round 0 is held at its first notice until some sweep was helped). The pair, the lines
// and the round errors equal those of the rounds on one thread.
TEST(ThoroughSearchTest, ThreadsWithNoRoundLeftHelpTheRoundsStillRunningWithTheSameResults) {
  std::mt19937 generator(41);
  const IntRows data = RandomData(generator, 90, 70, 3, 0.5);
  SearchProblem problem{data, 70, 3, 4, false, {3, 44, 89}};
  problem.roundsSideBySide = 3;
  const SearchOutcome serial = serial_configuration::RunThoroughRounds(problem, 1);
  ASSERT_EQ(serial.roundErrors.size(), 3u);
  int64_t numSweepsHelped = 0;
  const SearchOutcome helped = parallel_configuration::RunThoroughRounds(problem, 4, &numSweepsHelped);
  EXPECT_GT(numSweepsHelped, 0);
  ExpectSameOutcome(serial, helped);
}

// The layout's cost model: full waves of rounds side by side; the rounds left over one after
// another only where the sweeps share well enough to beat a wave of their own.
TEST(ThoroughSearchTest, RoundsLeftOverFromFullWavesRunOneAfterAnotherWhereThatIsEstimatedShorter) {
  const int64_t large = int64_t{3} << 30;  // a 100,000 x 50,000 s = 2 k = 20 sweep
  const int64_t medium = int64_t{50} << 20;  // 4000^2 s = 5 k = 10
  const int64_t digits = 4'900'000;          // examples/digits.txt k = 10
  const int64_t small = int64_t{1} << 18;    // below the sweeps' threshold for teams
  const struct {
    int32_t rounds, threads;
    int64_t sweepWork;
    int32_t sideBySide;
  } cases[] = {
      {4, 4, large, 4},   {20, 4, large, 20},  {5, 4, large, 4},   {2, 4, large, 0},   {20, 8, large, 16},
      {2, 8, medium, 0},  {3, 4, medium, 3},   {5, 4, medium, 4},  {6, 4, medium, 6},  {7, 4, medium, 7},
      {20, 8, digits, 20}, {6, 4, digits, 6},  {2, 8, small, 2},   {21, 4, small, 21}, {1, 4, large, 0},
      {0, 4, large, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ThoroughRoundRunner::RoundsSideBySide(c.rounds, c.threads, c.sweepWork), c.sideBySide)
        << c.rounds << " rounds, " << c.threads << " threads, sweep work " << c.sweepWork;
  }
  // The work is that of the smaller sweep: on 8 rows and 1000 columns the usage sweep's
  // 8 rows · 3 factors · (16 words + 1) · 2 values.
  const DiscreteVectorStorageInfo rows(1000, 2), columns(8, 2);
  EXPECT_EQ(ThoroughRoundRunner::SweepWork(columns, rows, 3), int64_t{8} * 3 * (16 + 1) * 2);
}

TEST(ThoroughSearchTest, ExactErrorNeverAboveTheDefaultRoundsWithTheSameDraws) {
  std::mt19937 generator(31);
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.what);
    const IntRows data = RandomData(generator, shape.n, shape.m, shape.s, 0.4);
    const SearchProblem problem{data, shape.m, shape.s, shape.k, shape.binaryUsage, {1, shape.n - 2}};
    const SearchOutcome thorough = parallel_configuration::RunThoroughRounds(problem, 4);
    const SearchOutcome standard = parallel_configuration::RunDefaultRounds(problem);
    EXPECT_EQ(thorough.error, PlainMaxMinError(data, thorough.usage, thorough.basis));
    EXPECT_LE(thorough.error, standard.error);
    // With binary usage a factor is either absent or at full level: for s = 5 only 0 and 4 may
    // appear, never 1 to 3.
    if (shape.binaryUsage) {
      for (const auto& row : thorough.usage) {
        for (int32_t value : row) EXPECT_TRUE(value == 0 || value == shape.s - 1) << value;
      }
    }
  }
}

// Planted pairs with 40 % non-zero values, no noise: the default rounds stay far from the
// planted fit, the thorough search finds an exact one.
TEST(ThoroughSearchTest, RecoversPlantedPairsTheDefaultRoundsMiss) {
  // The search gets the same k as the planted pair and the data has no noise, so error 0 is
  // attainable in both cases.
  const struct {
    uint64_t seed;
    int32_t n, m, s, k;
  } cases[] = {{5, 80, 40, 2, 4}, {6, 60, 30, 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed=" << c.seed << " s=" << c.s << " k=" << c.k);
    const PlantedPair pair = PlantPair(c.seed, c.n, c.m, c.s, c.k, 0.0);
    const SearchProblem problem{pair.data, c.m, c.s, c.k, false, {0, 1, 2, 3, 4}};
    // Keeps the case meaningful: if the default rounds also reached 0 with these five draws, the
    // exact fit below would show no advantage of the thorough search.
    EXPECT_GT(serial_configuration::RunDefaultRounds(problem).error, 0);
    const SearchOutcome thorough = serial_configuration::RunThoroughRounds(problem, 1);
    EXPECT_EQ(thorough.error, 0);
    // The line above checks the error the search reports; this one checks that the returned pair
    // really reproduces the data.
    EXPECT_EQ(PlainMaxMinError(pair.data, thorough.usage, thorough.basis), 0);
  }
}

TEST(ThoroughSearchTest, SweepErrorNeverRisesWithTheFactorCount) {
  std::mt19937 generator(8);
  // The last case sweeps to k = 6 on a 6 × 5 matrix, so it also covers more factors than columns.
  // The second starts at k = 2 and skips the check of the empty pair.
  const struct {
    int32_t n, m, s, firstK, lastK;
  } cases[] = {{60, 40, 2, 0, 8}, {35, 25, 4, 2, 7}, {6, 5, 3, 0, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " s=" << c.s);
    const IntRows data = RandomData(generator, c.n, c.m, c.s, 0.5);
    const SearchProblem problem{data, c.m, c.s, 0, false, {3, 0}};
    const SearchOutcome sweep = serial_configuration::RunFactorCountSweep(problem, c.firstK, c.lastK, 1);
    // Both ends of the range count: 0 to 8 gives 9 steps, 2 to 7 gives 6. It must hold before
    // front() is used below.
    ASSERT_EQ(sweep.stepErrors.size(), static_cast<size_t>(c.lastK - c.firstK + 1));
    EXPECT_EQ(sweep.stepErrors, sweep.stepPlainErrors);
    for (size_t step = 1; step < sweep.stepErrors.size(); ++step) {
      EXPECT_LE(sweep.stepErrors[step], sweep.stepErrors[step - 1]) << "k=" << c.firstK + step;
    }
    // With no factors every reconstructed cell is 0, so each cell's error is its own value and the
    // total is the sum of the data.
    if (c.firstK == 0) {
      int64_t sum = 0;
      for (const auto& row : data) {
        for (int32_t value : row) sum += value;
      }
      EXPECT_EQ(sweep.stepErrors.front(), sum);
      std::ostringstream expected;
      // The objective is the error in units of the largest value, s - 1: a sum of 31 with s = 3
      // would print 15.5. The empty pair is the baseline, so it explains nothing.
      expected << "k=0 objective=" << static_cast<double>(sum) / (c.s - 1) << " explained=0.000000";
      EXPECT_EQ(sweep.stepLines.front(), expected.str());
    }
  }
}

TEST(ThoroughSearchTest, DeadlineAndStopRequestEndTheRounds) {
  std::mt19937 generator(4);
  const IntRows data = RandomData(generator, 30, 20, 2, 0.5);
  // Both cases share these matrices, so the second also relies on the first having left the basis
  // unchanged.
  PackedProblem packed(data, 20, 2, 3);
  const PackedFactorizationProblem problem{packed.dataMatrix.get(), packed.dataMatrixTransposed.get(), &packed.infoM,
                                           &packed.infoN, packed.rowValueMasks.get(), packed.columnValueMasks.get(), false};
  // Dividing the byte count by 8 gives the number of 64-bit words to copy for the comparison after
  // each run.
  const std::vector<uint64_t> untouched(packed.basisMatrix->entries,
                                        packed.basisMatrix->entries + packed.basisMatrix->numBytesUsedToRepresentAllEntries / 8);
  std::atomic<int> stopFlag{1};
  const struct {
    const char* what;
    bool pastDeadline;
    bool interrupted;
  } cases[] = {{"deadline passed", true, false}, {"stop requested", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedStochastic stochastic(30, {0, 1, 2});
    std::ostringstream lines;
    RunControl control;
    control.numRounds = 3;
    // The deadline is taken before Run starts, so it has already been reached when the first round
    // would begin.
    if (c.pastDeadline) control.deadline = RunControl::Clock::now();
    if (!c.pastDeadline) control.stopRequested = &stopFlag;
    // 0 would be a valid error, so finding -1 afterwards proves that Run itself wrote the "no
    // result" value.
    int64_t error = 0;
    ThoroughRoundRunner runner(&stochastic, &lines);
    runner.SetMinWorkForThreadsOfSweeps(0);
    runner.Run(problem, packed.usageMatrixTransposed.get(), packed.basisMatrix.get(), &error, &control);
    EXPECT_EQ(error, -1);
    EXPECT_TRUE(control.rounds.empty());
    // Only the stop request counts as an interruption; running out of time is a normal end.
    EXPECT_EQ(control.interrupted, c.interrupted);
    EXPECT_EQ(lines.str(), "");
    EXPECT_EQ(std::vector<uint64_t>(packed.basisMatrix->entries, packed.basisMatrix->entries + untouched.size()), untouched);
  }
}

// Rounds side by side: a thread that ends a round starts the next one without waiting for earlier
// rounds, and the report stays in round order. Round 0 is held at its first progress notice until
// every other round has sent one (so the two other threads must get through rounds 1..7 while
// round 0 is held); the lines, the records and the pair equal those of the rounds on one thread.
TEST(ThoroughSearchTest, LaterRoundsRunWhileAnEarlierOneIsHeldAndTheReportStaysInOrder) {
  std::mt19937 generator(11);
  const IntRows data = RandomData(generator, 40, 30, 3, 0.5);
  const std::vector<int32_t> draws = {5, 0, 17, 33, 8, 21, 2, 39};
  const int32_t numRounds = static_cast<int32_t>(draws.size());
  struct Outcome {
    std::string lines;
    std::vector<int32_t> recordRounds;
    std::vector<int64_t> recordErrors;
    int64_t error = 0;
    std::vector<uint64_t> basis;
    bool othersRanWhileHeld = false;
  };
  const auto run = [&](int32_t numThreads, bool holdRoundZero) {
    PackedProblem packed(data, 30, 3, 3);
    const PackedFactorizationProblem problem{packed.dataMatrix.get(), packed.dataMatrixTransposed.get(), &packed.infoM,
                                             &packed.infoN, packed.rowValueMasks.get(), packed.columnValueMasks.get(),
                                             false};
    ScriptedStochastic stochastic(40, draws);
    std::ostringstream lines;
    RunControl control;
    control.numRounds = numRounds;
    control.numThreads = numThreads;
    Outcome outcome;
    std::atomic<uint32_t> roundsSeen{0};  // bit r: round r sent a notice
    std::atomic<bool> held{false};
    if (holdRoundZero) {
      control.onProgress = [&](const ProgressNotice& notice) {
        roundsSeen.fetch_or(1u << notice.round);
        if (notice.round != 0 || held.exchange(true)) return;
        const uint32_t all = (1u << numRounds) - 1;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (roundsSeen.load() != all && std::chrono::steady_clock::now() < giveUp) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        outcome.othersRanWhileHeld = roundsSeen.load() == all;
      };
    }
    ThoroughRoundRunner runner(&stochastic, &lines);
    runner.SetRoundsSideBySide(numRounds);
    runner.Run(problem, packed.usageMatrixTransposed.get(), packed.basisMatrix.get(), &outcome.error, &control);
    outcome.lines = lines.str();
    for (const RoundRecord& record : control.rounds) {
      outcome.recordRounds.push_back(record.round);
      outcome.recordErrors.push_back(record.error);
    }
    outcome.basis.assign(packed.basisMatrix->entries,
                         packed.basisMatrix->entries + packed.basisMatrix->numBytesUsedToRepresentAllEntries / 8);
    return outcome;
  };
  const Outcome alone = run(1, false);
  ASSERT_EQ(alone.recordRounds.size(), draws.size());
  const Outcome held = run(3, true);
  EXPECT_TRUE(held.othersRanWhileHeld);
  EXPECT_EQ(held.lines, alone.lines);
  EXPECT_EQ(held.recordRounds, alone.recordRounds);
  EXPECT_EQ(held.recordErrors, alone.recordErrors);
  EXPECT_EQ(held.error, alone.error);
  EXPECT_EQ(held.basis, alone.basis);
}

// Rounds after an exact round are not reported, whatever their draws.
TEST(ThoroughSearchTest, ExactRoundEndsTheReport) {
  // The same planted pair is solved exactly with draws 0 to 4 in the recovery test, so an exact
  // round is expected before the eight draws run out.
  const PlantedPair pair = PlantPair(5, 80, 40, 2, 4, 0.0);
  const SearchProblem problem{pair.data, 40, 2, 4, false, {0, 1, 2, 3, 4, 5, 6, 7}};
  const SearchOutcome thorough = parallel_configuration::RunThoroughRounds(problem, 3);
  ASSERT_FALSE(thorough.roundErrors.empty());
  EXPECT_LT(thorough.roundErrors.size(), problem.firstRowDraws.size());
  EXPECT_EQ(thorough.roundErrors.back(), 0);
  // The bound leaves out the last record, already checked to be 0. Every earlier one must be
  // positive, so the report holds exactly one exact round.
  for (size_t round = 0; round + 1 < thorough.roundErrors.size(); ++round) EXPECT_GT(thorough.roundErrors[round], 0);
}

}  // namespace
