/**
 * @file RoundRunnerControlTest.cpp
 * @brief What a RunControl asks of the packed round runner: the round count, the deadline, the
 *        stop flag (within a pass, keeping the last accepted pair), the progress notices and the
 *        records, with rounds one after the other (1 thread) and at the same time (4 threads).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <sstream>

#include "engine/RandomizationRoundRunner.h"
#include "engine/Zorvic.h"
#include "run/RoundReporter.h"
#include "run/RunControl.h"
#include "tests/support/PackedProblem.h"
#include "tests/support/ReferenceFactorization.h"
#include "tests/support/ScriptedStochastic.h"

namespace {

constexpr int32_t kM = 30, kS = 4, kK = 3;

IntRows TestData() {
  std::mt19937 generator(11);
  return RandomData(generator, 40, kM, kS, 0.4);
}

/// One runner call on a fresh problem; the notices are collected per round.
struct ControlledRun {
  std::string lines;
  double objective = 0.0;
  IntRows usage, basis;
  size_t numDraws = 0;
  std::map<int32_t, std::vector<ProgressNotice>> notices;
  RunControl control;
};

/// `configure` adjusts the control before the run; `onNotice` (optional) sees every notice.
template <typename Configure>
ControlledRun RunControlled(const IntRows& data, const std::vector<int32_t>& draws, int32_t numThreads, Configure configure,
                            std::function<void(const ProgressNotice&)> onNotice = {}) {
  PackedProblem problem(data, kM, kS, kK);
  ScriptedStochastic stochastic(problem.n, draws);
  Zorvic zorvic(&stochastic, false);
  std::ostringstream lines;
  RandomizationRoundRunner runner(&zorvic, &lines);
  ControlledRun run;
  run.control.numRounds = static_cast<int32_t>(draws.size());
  run.control.numThreads = numThreads;
  run.control.onProgress = [&run, onNotice](const ProgressNotice& notice) {
    run.notices[notice.round].push_back(notice);
    if (onNotice) onNotice(notice);
  };
  configure(&run.control);
  runner.Run(problem.dataMatrix.get(), problem.dataMatrixTransposed.get(), problem.usageMatrixTransposed.get(),
             problem.basisMatrix.get(), &run.objective, &run.control, &problem.infoM, &problem.infoN,
             problem.rowValueMasks.get(), problem.columnValueMasks.get());
  run.lines = lines.str();
  run.usage = problem.Usage();
  run.basis = problem.Basis();
  run.numDraws = stochastic.NumDrawsMade();
  return run;
}

/// Records, lines, notices and the returned pair agree with each other.
void ExpectConsistent(const IntRows& data, const ControlledRun& run) {
  std::ostringstream expectedLines;
  double best = RoundReporter::kNoObjectiveYet;
  for (size_t r = 0; r < run.control.rounds.size(); ++r) {
    const RoundRecord& record = run.control.rounds[r];
    SCOPED_TRACE(testing::Message() << "round " << r);
    EXPECT_EQ(record.round, static_cast<int32_t>(r));
    EXPECT_GE(record.seconds, 0.0);
    const auto found = run.notices.find(record.round);
    const std::vector<ProgressNotice> notices = found == run.notices.end() ? std::vector<ProgressNotice>() : found->second;
    for (size_t i = 0; i < notices.size(); ++i) {
      EXPECT_EQ(notices[i].iteration, static_cast<int32_t>(i));
      if (i > 0) {
        EXPECT_LE(notices[i].error, notices[i - 1].error);
      }
    }
    if (!record.hasPair) {
      EXPECT_FALSE(record.finished);
      EXPECT_EQ(record.numIterations, 0);
      continue;
    }
    EXPECT_EQ(record.objective, static_cast<double>(record.error) / (kS - 1));
    EXPECT_GE(record.numIterations, 1);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().error, record.error);
    // A finished round reports its rejected last iteration as well; a stopped one does not.
    EXPECT_EQ(notices.size(), static_cast<size_t>(record.numIterations + (record.finished ? 1 : 0)));
    expectedLines << "Iteration " << r << ": " << record.objective;
    if (best > record.objective) {
      expectedLines << " (best so far)";
      best = record.objective;
    }
    expectedLines << "\n";
  }
  EXPECT_EQ(run.lines, expectedLines.str());
  EXPECT_EQ(run.objective, best);
  if (best != RoundReporter::kNoObjectiveYet) {
    EXPECT_EQ(static_cast<double>(MaxMinError(data, run.usage, run.basis)) / (kS - 1), best)
        << "the returned pair is the best round's";
  }
}

class RoundRunnerControl : public testing::TestWithParam<int32_t> {};

TEST_P(RoundRunnerControl, RunsTheAskedRoundsAndRecordsEach) {
  const IntRows data = TestData();
  for (const std::vector<int32_t>& draws : {std::vector<int32_t>{}, {5}, {3, 17, 3, 29, 0, 17, 8}}) {
    SCOPED_TRACE(testing::Message() << draws.size() << " rounds");
    const ControlledRun run = RunControlled(data, draws, GetParam(), [](RunControl*) {});
    EXPECT_EQ(run.numDraws, draws.size());
    ASSERT_EQ(run.control.rounds.size(), draws.size());
    for (const RoundRecord& record : run.control.rounds) {
      EXPECT_TRUE(record.hasPair && record.finished);
      EXPECT_EQ(record.error, ReferenceAlternatingOptimization(data, kM, kS, kK, draws[record.round], false).error);
    }
    EXPECT_FALSE(run.control.interrupted);
    ExpectConsistent(data, run);
  }
}

TEST_P(RoundRunnerControl, NoRoundStartsAfterTheDeadline) {
  const IntRows data = TestData();
  const ControlledRun run = RunControlled(data, {1, 2, 3}, GetParam(), [](RunControl* control) {
    control->deadline = RunControl::Clock::now() - std::chrono::seconds(1);
  });
  EXPECT_TRUE(run.control.rounds.empty());
  EXPECT_EQ(run.lines, "");
  EXPECT_EQ(run.objective, RoundReporter::kNoObjectiveYet);
  EXPECT_FALSE(run.control.interrupted) << "a deadline is not a stop request";
  EXPECT_EQ(run.usage, IntRows(data.size(), std::vector<int32_t>(kK, 0))) << "the caller's matrices stay untouched";

  const ControlledRun later = RunControlled(data, {1, 2, 3}, GetParam(), [](RunControl* control) {
    control->deadline = RunControl::Clock::now() + std::chrono::hours(1);
  });
  EXPECT_EQ(later.control.rounds.size(), 3u);
}

TEST_P(RoundRunnerControl, AStopBeforeTheRunStartsNoRound) {
  std::atomic<int> stop{1};
  const ControlledRun run =
      RunControlled(TestData(), {1, 2}, GetParam(), [&stop](RunControl* control) { control->stopRequested = &stop; });
  EXPECT_TRUE(run.control.rounds.empty());
  EXPECT_TRUE(run.control.interrupted);
  EXPECT_EQ(run.lines, "");
}

// The flag is raised when the first iteration of round 1 is reported. One round at a time: round 1
// stops in the first chunk of its next usage pass, keeps the pair of that iteration, prints it and
// competes for the best; no later round starts. Rounds at the same time: the notice reaches the
// calling thread a little later, so where each running round stops varies, but every outcome
// stays consistent and no round starts after the stop was seen.
TEST_P(RoundRunnerControl, AStopWithinARoundKeepsItsLastAcceptedPair) {
  const IntRows data = TestData();
  std::atomic<int> stop{0};
  const std::vector<int32_t> draws = {3, 17, 29, 0, 8, 21, 12, 33};
  const ControlledRun run = RunControlled(
      data, draws, GetParam(), [&stop](RunControl* control) { control->stopRequested = &stop; },
      [&stop](const ProgressNotice& notice) {
        if (notice.round == 1 && notice.iteration == 0) stop.store(1);
      });
  ExpectConsistent(data, run);
  ASSERT_GE(run.control.rounds.size(), 2u);
  const bool anyCutShort = std::any_of(run.control.rounds.begin(), run.control.rounds.end(),
                                       [](const RoundRecord& record) { return !record.finished; });
  EXPECT_EQ(run.control.interrupted, anyCutShort || run.control.rounds.size() < draws.size());
  if (GetParam() == 1) {
    EXPECT_TRUE(run.control.interrupted);
    ASSERT_EQ(run.control.rounds.size(), 2u);
    const RoundRecord& stopped = run.control.rounds[1];
    EXPECT_TRUE(stopped.hasPair);
    EXPECT_FALSE(stopped.finished);
    EXPECT_EQ(stopped.numIterations, 1);
    ASSERT_EQ(run.notices.at(1).size(), 1u);
    EXPECT_EQ(stopped.error, run.notices.at(1)[0].error);
    EXPECT_GT(ReferenceAlternatingOptimization(data, kM, kS, kK, draws[1], false).numIterations, 2)
        << "the round would have gone on";
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, RoundRunnerControl, testing::Values(1, 4),
                         [](const testing::TestParamInfo<int32_t>& info) { return std::string(info.param == 1 ? "OneAtATime" : "Concurrent"); });

// A round whose stop is seen in its very first pass has no pair: nothing is written back.
TEST(ZorvicRoundControl, AStopInTheFirstPassLeavesNoPair) {
  const IntRows data = TestData();
  PackedProblem problem(data, kM, kS, kK);
  ScriptedStochastic stochastic(problem.n, {});
  Zorvic zorvic(&stochastic, false);
  for (int32_t threads : {1, 4}) {
    const std::atomic<int> stop{1};
    const std::atomic<int32_t> threadsOfPasses{threads};
    Zorvic::RoundControl control;
    control.stopRequested = &stop;
    control.threadsOfPasses = &threadsOfPasses;
    int numNotices = 0;
    control.onIteration = [&numNotices](int32_t, int32_t) { ++numNotices; };
    double objective = -1.0;
    zorvic.RunRound(7, problem.dataMatrix.get(), problem.dataMatrixTransposed.get(), problem.usageMatrixTransposed.get(),
                    problem.basisMatrix.get(), &objective, &problem.infoM, &problem.infoN, problem.rowValueMasks.get(),
                    problem.columnValueMasks.get(), &control);
    EXPECT_FALSE(control.hasPair);
    EXPECT_FALSE(control.finished);
    EXPECT_EQ(control.numIterations, 0);
    EXPECT_EQ(numNotices, 0);
    EXPECT_EQ(objective, -1.0);
    EXPECT_EQ(problem.Usage(), IntRows(data.size(), std::vector<int32_t>(kK, 0)));
  }
  EXPECT_EQ(stochastic.NumDrawsMade(), 0u) << "a round with a given first row draws nothing";
}

TEST(ZorvicRoundControl, UsefulThreadsFollowTheWorkOfAPass) {
  EXPECT_EQ(Zorvic::CountUsefulThreadsOfPass(512, 32, 10), 1);
  EXPECT_EQ(Zorvic::CountUsefulThreadsOfPass(4096, 256, 10), 80);
  EXPECT_EQ(Zorvic::CountUsefulThreadsOfPass(3, 1 << 20, 10), 3) << "never more threads than rows";
  EXPECT_EQ(Zorvic::CountUsefulThreadsOfPass(0, 4, 0), 1);
}

}  // namespace
