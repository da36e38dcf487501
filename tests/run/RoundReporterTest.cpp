/**
 * @file RoundReporterTest.cpp
 * @brief The round lines, the strict best-so-far rule and the records of the shared round reporter.
 */
#include "run/RoundReporter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "run/RoundControl.h"

namespace {

// Builds a record with just the fields these tests compare; a round counts as finished unless the
// caller says otherwise.
RoundRecord Round(int32_t round, bool hasPair, int64_t error, double objective, bool finished = true) {
  RoundRecord record;
  record.round = round;
  record.hasPair = hasPair;
  record.finished = finished;
  record.error = error;
  record.objective = objective;
  return record;
}

// A round becomes the best only when it is strictly below the best so far. After 12, the 14 and
// the second 12 both lose, 5 wins, and the second 5 loses again.
TEST(RoundReporter, StrictlyBetterRoundsAreMarkedAndTiesKeepTheEarliest) {
  RunControl control;
  control.rounds.push_back(Round(9, true, 1, 1.0));  // a record of an earlier run is dropped
  std::ostringstream lines;
  RoundReporter reporter(&control, &lines);
  EXPECT_FALSE(reporter.HasBest());
  EXPECT_EQ(reporter.GetBestObjective(), RoundReporter::kNoObjectiveYet);
  // error, objective, whether the reporter names it the best
  const struct {
    bool hasPair;
    int64_t error;
    double objective;
    bool best;
  } rounds[] = {{true, 12, 6.0, true}, {true, 14, 7.0, false}, {true, 12, 6.0, false}, {false, 0, 0.0, false},
                {true, 5, 2.5, true},  {true, 5, 2.5, false}};
  // The round without a pair, number 3, carries error 0, which is below 12. It must still not
  // become the best, or the 5 that follows could never win.
  for (int32_t r = 0; r < 6; ++r) {
    EXPECT_EQ(reporter.Report(Round(r, rounds[r].hasPair, rounds[r].error, rounds[r].objective)), rounds[r].best) << r;
  }
  // There is no line for iteration 3: a round without a pair is recorded but not printed.
  EXPECT_EQ(lines.str(),
            "Iteration 0: 6 (best so far)\nIteration 1: 7\nIteration 2: 6\nIteration 4: 2.5 (best so far)\n"
            "Iteration 5: 2.5\n");
  EXPECT_TRUE(reporter.HasBest());
  EXPECT_EQ(reporter.GetBestError(), 5);
  EXPECT_EQ(reporter.GetBestObjective(), 2.5);
  ASSERT_EQ(control.rounds.size(), 6u);  // the round without a pair has its record too
  for (int32_t r = 0; r < 6; ++r) EXPECT_EQ(control.rounds[r].round, r);
  EXPECT_FALSE(control.rounds[3].hasPair);
}

TEST(RoundReporter, WithoutAStreamNothingIsPrintedAndTheBestIsKept) {
  RunControl control;
  RoundReporter reporter(&control, nullptr);
  EXPECT_TRUE(reporter.Report(Round(0, true, 3, 1.5)));
  // An unfinished round competes like a finished one: its error 2 beats 3, and its record keeps
  // finished as false.
  EXPECT_TRUE(reporter.Report(Round(1, true, 2, 1.0, false)));
  EXPECT_EQ(reporter.GetBestError(), 2);
  ASSERT_EQ(control.rounds.size(), 2u);
  EXPECT_FALSE(control.rounds[1].finished);
}

// The same outcome is turned into a record twice. Without a pair, the stale error 77 and the
// objective 9.5 passed in both become 0; once hasPair is set, both come through unchanged.
TEST(RoundReporter, RecordsFromARoundOutcome) {
  RoundControl outcome;
  outcome.hasPair = false;
  outcome.error = 77;  // meaningless without a pair
  outcome.numIterations = 0;
  const RoundRecord none = RoundReporter::MakeRecord(4, outcome, 9.5, 0.25);
  EXPECT_EQ(none.round, 4);
  EXPECT_EQ(none.error, 0);
  EXPECT_EQ(none.objective, 0.0);
  EXPECT_EQ(none.seconds, 0.25);
  outcome.hasPair = true;
  outcome.finished = true;
  outcome.numIterations = 3;
  const RoundRecord pair = RoundReporter::MakeRecord(5, outcome, 9.5, 1.0);
  EXPECT_EQ(pair.error, 77);
  EXPECT_EQ(pair.objective, 9.5);
  EXPECT_EQ(pair.numIterations, 3);
  EXPECT_TRUE(pair.finished);
}

}  // namespace
