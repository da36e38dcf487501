/**
 * @file LevelRoundControlTest.cpp
 * @brief What a RunControl asks of the level round runner (round count, deadline, stop flag inside
 *        the regions keeping the last accepted pair, notices, records) and the same rounds at 1,
 *        2, 3 and 16 threads. Built once per configuration.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <sstream>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "level/IntegerMatrixLayout.h"
#include "level/RandomizationRoundRunner.h"
#include "level/Zorvic.h"
#include "run/RunControl.h"
#include "tests/level/LevelFactorization.h"
#include "tests/support/ScriptedLevelStochastic.h"

namespace {

using level::IntegerMatrix;
using level::IntegerMatrixLayout;
using level_test::Factorization;
using level_test::Rows;

// Drives the round runner with scripted first basis rows and checks what it prints, returns and
// records. RunLevelRounds builds the matrices, runs the rounds under a RunControl that each test
// adjusts, and collects everything in a LevelRun. The first test compares complete runs with the
// reference model at several thread counts; the others end a run early by a deadline or a stop
// flag. Results are compared exactly, so they must not depend on how rows are shared among
// threads.
constexpr int kS = 4, kK = 3;

Rows TestData() {
  // The fixed seed gives every test the same 24 by 20 matrix, so the scripted draws must lie in
  // 0..23.
  std::mt19937 generator(21);
  return RandomData(generator, 24, 20, kS, 0.4);
}

struct LevelRun {
  std::string lines;
  Factorization best;
  std::vector<std::vector<ProgressNotice>> notices;  // by round
  RunControl control;
};

/// One runner call; `configure` adjusts the control, `onNotice` sees every notice.
template <typename Configure>
LevelRun RunLevelRounds(const Rows& rows, const std::vector<int>& draws, int numThreads, Configure configure,
                        std::function<void(const ProgressNotice&)> onNotice = {}) {
  const int n = static_cast<int>(rows.size()), m = static_cast<int>(rows[0].size());
  // The data is needed in both orientations, and the loop below fills them together so that they
  // cannot disagree.
  IntegerMatrix data = IntegerMatrixLayout::Allocate(n, m), transposed = IntegerMatrixLayout::Allocate(m, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) {
      IntegerMatrixLayout::GetPointerToRow(data, i, m)[j] = rows[i][j];
      IntegerMatrixLayout::GetPointerToRow(transposed, j, n)[i] = rows[i][j];
    }
  }
#if defined(_OPENMP)
  // Scratch for 16 threads, whatever OMP_NUM_THREADS the test runs with.
  const int previousThreads = omp_get_max_threads();
  omp_set_num_threads(16);
#endif
  // Declared outside the block so that it outlives it. The block's end destroys the runner and the
  // object built on the matrices before those matrices are freed.
  LevelRun run;
  {
    level::Zorvic zorvic(data, transposed, n, m, kK, kS, new ScriptedLevelStochastic(n, draws));
#if defined(_OPENMP)
    // Restored right after construction, so the larger setting affects only what is set up there
    // and not the rounds themselves.
    omp_set_num_threads(previousThreads);
#endif
    std::ostringstream lines;
    level::RandomizationRoundRunner runner(&zorvic, n, m, kK, &lines);
    runner.SetMinWorkPerThreadOfRegions(1);
    // One round per scripted draw.
    run.control.numRounds = static_cast<int32_t>(draws.size());
    run.control.numThreads = numThreads;
    // Sized before the run because the callback indexes by round number. A round that never starts
    // keeps an empty list.
    run.notices.resize(draws.size());
    // Refers to the local run, so it is meant for use during the Run call below.
    run.control.onProgress = [&run, onNotice](const ProgressNotice& notice) {
      run.notices[static_cast<size_t>(notice.round)].push_back(notice);
      if (onNotice) onNotice(notice);
    };
    // Comes after the defaults, so a test can override any of them, the callback included.
    configure(&run.control);
    IntegerMatrix usage = IntegerMatrixLayout::Allocate(n, kK), basis = IntegerMatrixLayout::Allocate(m, kK);
    // No real objective is negative, being a sum of absolute differences over s - 1, so -1 still
    // standing afterwards shows that nothing was written.
    run.best.objective = -1.0;
    runner.Run(usage, basis, &run.best.objective, &run.control);
    for (int i = 0; i < n; ++i) {
      const int* row = IntegerMatrixLayout::GetPointerToRow(usage, i, kK);
      run.best.usage.insert(run.best.usage.end(), row, row + kK);
    }
    for (int j = 0; j < m; ++j) {
      const int* row = IntegerMatrixLayout::GetPointerToRow(basis, j, kK);
      run.best.basis.insert(run.best.basis.end(), row, row + kK);
    }
    run.lines = lines.str();
    IntegerMatrixLayout::Free(usage, n);
    IntegerMatrixLayout::Free(basis, m);
  }
  IntegerMatrixLayout::Free(data, n);
  IntegerMatrixLayout::Free(transposed, m);
  return run;
}

TEST(LevelRoundControl, RoundsAndRecordsAtEveryThreadCount) {
  const Rows data = TestData();
  const std::vector<int> draws = {4, 4, 19, 0};  // a repeated row: tied rounds
  std::ostringstream expectedLines;
  // Above any objective that can occur here, so the first round is marked as best.
  double best = 1e308;
  Factorization expectedBest;
  for (size_t r = 0; r < draws.size(); ++r) {
    const Factorization round = level_test::ReferenceRun(data, kK, kS, draws[r]);
    expectedLines << "Iteration " << r << ": " << round.objective;
    // Strict, so round 1, which repeats draw 4 and ties with round 0, gets no mark and does not
    // replace the expected factorization.
    if (round.objective < best) {
      expectedLines << " (best so far)";
      best = round.objective;
      expectedBest = round;
    }
    expectedLines << "\n";
  }
  // Runs from a single thread up to the 16 for which scratch was set up. All must give the same
  // text and the same matrices.
  for (int numThreads : {1, 2, 3, 16}) {
    SCOPED_TRACE(testing::Message() << "threads=" << numThreads);
    const LevelRun run = RunLevelRounds(data, draws, numThreads, [](RunControl*) {});
    EXPECT_EQ(run.lines, expectedLines.str());
    EXPECT_EQ(run.best, expectedBest);
    EXPECT_FALSE(run.control.interrupted);
    ASSERT_EQ(run.control.rounds.size(), draws.size());
    for (size_t r = 0; r < draws.size(); ++r) {
      const RoundRecord& record = run.control.rounds[r];
      EXPECT_EQ(record.round, static_cast<int32_t>(r));
      EXPECT_TRUE(record.hasPair && record.finished);
      // Exact equality of doubles is fine: both sides divide the same integer by 3.
      EXPECT_EQ(record.objective, static_cast<double>(record.error) / (kS - 1));
      EXPECT_EQ(record.objective, level_test::ReferenceRun(data, kK, kS, draws[r]).objective);
      // One notice per iteration, the rejected last one included, each with the best error so far.
      const std::vector<ProgressNotice>& notices = run.notices[r];
      // numIterations counts accepted iterations only. With three accepted and one rejected there
      // are four notices, numbered 0 to 3.
      ASSERT_EQ(notices.size(), static_cast<size_t>(record.numIterations + 1));
      for (size_t i = 0; i < notices.size(); ++i) EXPECT_EQ(notices[i].iteration, static_cast<int32_t>(i));
      EXPECT_EQ(notices.back().error, record.error);
    }
  }
}

TEST(LevelRoundControl, DeadlineAndStopBeforeTheFirstRound) {
  const Rows data = TestData();
  const LevelRun late = RunLevelRounds(data, {1, 2}, 2, [](RunControl* control) {
    // Already past when the run starts, so the result does not depend on the speed of the machine.
    control->deadline = RunControl::Clock::now() - std::chrono::milliseconds(1);
  });
  EXPECT_TRUE(late.control.rounds.empty());
  // An expired deadline is an ordinary end; only the stop flag below sets interrupted.
  EXPECT_FALSE(late.control.interrupted);
  EXPECT_EQ(late.lines, "");
  EXPECT_EQ(late.best.objective, -1.0) << "no round: the objective is not written";

  std::atomic<int> stop{1};
  // The control holds just the address of the flag, so the flag must outlive the run.
  const LevelRun stopped = RunLevelRounds(data, {1, 2}, 2, [&stop](RunControl* control) { control->stopRequested = &stop; });
  EXPECT_TRUE(stopped.control.rounds.empty());
  EXPECT_TRUE(stopped.control.interrupted);
}

// The flag is raised at the first notice of round 1: the next iteration's regions skip their rows,
// the iteration is dropped, and round 1 reports the pair of its first iteration.
TEST(LevelRoundControl, AStopWithinARoundKeepsItsLastAcceptedPair) {
  const Rows data = TestData();
  // Four draws although only two rounds may run, so a runner that ignored the flag would show
  // extra records.
  const std::vector<int> draws = {4, 19, 0, 23};
  for (int numThreads : {1, 3}) {
    SCOPED_TRACE(testing::Message() << "threads=" << numThreads);
    // A fresh flag for each thread count; one left raised would end the second run before its
    // first round.
    std::atomic<int> stop{0};
    const LevelRun run = RunLevelRounds(
        data, draws, numThreads, [&stop](RunControl* control) { control->stopRequested = &stop; },
        [&stop](const ProgressNotice& notice) {
          if (notice.round == 1 && notice.iteration == 0) stop.store(1);
        });
    EXPECT_TRUE(run.control.interrupted);
    // Round 0 is complete and round 1 is cut; rounds 2 and 3 leave no record.
    ASSERT_EQ(run.control.rounds.size(), 2u);
    const RoundRecord& cut = run.control.rounds[1];
    EXPECT_TRUE(cut.hasPair);
    EXPECT_FALSE(cut.finished);
    EXPECT_EQ(cut.numIterations, 1);
    // The dropped iteration sends no notice, unlike a rejected one in a complete round.
    ASSERT_EQ(run.notices[1].size(), 1u);
    EXPECT_EQ(cut.error, run.notices[1][0].error);
    const double first = run.control.rounds[0].objective, second = cut.objective;
    std::ostringstream expected;
    // A cut round still gets its line and competes for the best result like a finished one: it is
    // marked only if its objective is strictly below that of round 0.
    expected << "Iteration 0: " << first << " (best so far)\nIteration 1: " << second << (second < first ? " (best so far)" : "")
             << "\n";
    EXPECT_EQ(run.lines, expected.str());
    EXPECT_EQ(run.best.objective, std::min(first, second));
  }
}

}  // namespace
