/**
 * @file ThoroughRoundRunner.cpp
 * @brief Round loop of the thorough mode: rounds side by side on the threads, reported in order.
 */
#include "engine/thorough/ThoroughRoundRunner.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/Stochastic.h"
#include "engine/Zorvic.h"
#include "engine/thorough/SearchExchange.h"
#include "engine/thorough/ThoroughSearch.h"
#include "run/RoundReporter.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"

inline namespace FACTORIZER_CONFIGURATION {

namespace {

/// The random source of one round: returns the row drawn for it before the rounds started.
class PresetDrawStochastic : public Stochastic {
 public:
  PresetDrawStochastic(int32_t upperLimitExclusive, int32_t draw) : Stochastic(upperLimitExclusive, 1u), draw(draw) {}
  int32_t NextInt() override { return draw; }

 private:
  int32_t draw;  ///< the round's first basis row, 0..n-1
};

}  // namespace

int64_t ThoroughRoundRunner::SweepWork(const DiscreteVectorStorageInfo& infoN, const DiscreteVectorStorageInfo& infoM,
                                       int32_t numFactors) {
  const int64_t k = std::max(numFactors, 1);
  const int64_t values = infoM.numDiscreteValues;
  const int64_t wordsM = infoM.numUlonglongElementsRequiredToRepresentVectorInTotal;
  const int64_t wordsN = infoN.numUlonglongElementsRequiredToRepresentVectorInTotal;
  const int64_t usageSweep = int64_t{infoN.vectorDimension} * k * (wordsM + 1) * values;
  const int64_t basisSweep = int64_t{infoM.vectorDimension} * k * (wordsN + 1) * values;
  return std::min(usageSweep, basisSweep);
}

double ThoroughRoundRunner::TeamEfficiency(int64_t sweepWork, int32_t numThreads) {
  const int32_t threads = std::max(numThreads, 1);
  const int64_t workPerThread = sweepWork / threads;
  if (workPerThread >= int64_t{1} << 26) return 0.6;
  if (workPerThread >= int64_t{1} << 22) return 0.3;
  return 1.0 / threads;
}

int32_t ThoroughRoundRunner::RoundsSideBySide(int32_t numRounds, int32_t numThreads, int64_t sweepWork) {
  const int32_t rounds = std::max(numRounds, 0);
  const int32_t threads = std::max(numThreads, 1);
  const int32_t inFullWaves = rounds / threads * threads;
  const int32_t rest = rounds - inFullWaves;
  if (rest == 0) return rounds;
  // The rest's own wave takes one round time side by side.
  const double oneAfterAnother = rest / (threads * TeamEfficiency(sweepWork, threads));
  return oneAfterAnother <= 1.0 - kMinGainForOneAfterAnother ? inFullWaves : rounds;
}

ThoroughRoundRunner::ThoroughRoundRunner(Stochastic* stochastic, std::ostream* output)
    : stochastic(stochastic), output(output) {}

ThoroughRoundRunner::~ThoroughRoundRunner() = default;

double ThoroughRoundRunner::Run(const PackedFactorizationProblem& problem, DiscreteMatrix* usageTransposed,
                                DiscreteMatrix* basis, int64_t* error, RunControl* control) {
  using Clock = RunControl::Clock;
  const int32_t numThreads = std::max(control->numThreads, 1);
  const std::atomic<int32_t> threadsOfPasses{numThreads};
  // Threads of the rounds' team with no round left in the batch: they run shares of the sweeps
  // of the rounds still running (LocalSearch::Threading::idleThreads) while they wait at its end.
  std::atomic<int32_t> idleThreads{0};
  LocalSearch::Threading threading{numThreads, minWorkForThreadsOfSweeps, minWordsForSkipping};
  threading.idleThreads = &idleThreads;
  threading.numSweepsHelped = &numSweepsHelped;
  // Tests that share even small sweeps share them a column at a time.
  threading.minWorkPerShare = std::min(LocalSearch::kDefaultMinWorkPerShare, minWorkForThreadsOfSweeps);
  const int32_t numScaleSteps = problem.infoM->numDiscreteValues - 1;
  const int32_t numRounds = std::max(control->numRounds, 0);
  const int32_t n = problem.infoN->vectorDimension;
  // A divided problem runs its rounds one after the other, each on all processes together.
  SearchExchange* exchange = problem.exchange;

  // Every round of the default mode makes exactly one draw, its first basis row; taking them all
  // now, in round order, gives each round the row it would get there. The per-round sources are
  // built only afterwards, because a Stochastic's constructor reseeds rand().
  std::vector<int32_t> draws(numRounds);
  for (int32_t round = 0; round < numRounds; ++round) draws[round] = stochastic->NextInt();

  RoundReporter reporter(control, output);
  control->interrupted = false;
  control->timeLimitReached = false;
  // Rounds after the first exact one are not reported (none could be strictly better), so they
  // stop as soon as that round is known; earlier rounds never see this.
  std::atomic<int32_t> firstExactRound{INT32_MAX};
  // Rounds are reported in order; a round that was skipped or cut (deadline, stop) ends the report
  // and leaves it incomplete, the first exact round ends it complete.
  bool reportEnded = false;
  bool incomplete = false;

  // The rounds in batches: a batch is one parallel loop, and no batch starts once the report has
  // ended, so a run of many rounds ends soon after its deadline (the skipped rounds of a batch
  // still pass the report one by one).
  const int32_t roundsPerBatch = kRoundsPerBatchPerThread * numThreads;
  // One round's search (runRound) and its report (reportRound, in round order). Rounds side by
  // side run in one parallel loop, one thread each; a finished round's outcome waits in the
  // batch's slots until the rounds before it are reported, and whichever thread finishes the
  // round that completes a run of finished rounds reports them all, so no thread waits for an
  // earlier round before starting its next one (an ordered section made every thread that
  // finished early wait: examples/digits.txt -k 10 on 8 threads 5.2 s against 4.5 s). A
  // single round (or a divided problem's rounds, one after the other) runs outside any parallel
  // region, so its sweeps' teams are top-level teams that reuse the runtime's threads: inside even
  // an inactive outer region they would be nested teams, whose threads are started anew for every
  // sweep (tens of times slower on small tables).
  struct RoundOutcome {
    bool skipped = false;
    bool hasPair = false;
    bool finished = false;
    int64_t error = -1;
    double seconds = 0.0;
    std::unique_ptr<DiscreteMatrix> usage;
    std::unique_ptr<DiscreteMatrix> basis;
  };
  const auto runRound = [&](int32_t round) {
    // The round's search stops at its next safe point on a stop request, past the deadline (both
    // cut it: `cut`), or once an earlier round is exact (then it is not reported anyway).
    bool cut = false;
    const auto stop = [&, round] {
      if (firstExactRound.load(std::memory_order_relaxed) < round) return true;
      bool requested = control->StopRequested() || Clock::now() >= control->deadline;
      if (exchange != nullptr) requested = exchange->PollStop(requested);
      if (requested) cut = true;
      return cut;
    };
    RoundOutcome outcome;
    outcome.skipped = stop();
    const Clock::time_point start = Clock::now();
    if (!outcome.skipped) {
      outcome.usage = std::make_unique<DiscreteMatrix>(usageTransposed->numRows, usageTransposed->numCols, problem.infoN);
      outcome.basis = std::make_unique<DiscreteMatrix>(basis->numRows, basis->numCols, problem.infoM);
      PresetDrawStochastic roundStochastic(n, draws[round]);
      Zorvic zorvic(&roundStochastic, problem.binaryUsage);
      if (exchange != nullptr) zorvic.SetRoundExchange(exchange);
      zorvic.SetBasisStart(problem.basisStart);
      double startObjective = 0.0;
      RoundControl startControl;
      startControl.threadsOfPasses = &threadsOfPasses;
      startControl.stopRequested = control->stopRequested;
      startControl.deadline = control->deadline;
      if (control->onProgress) {
        startControl.onIteration = [control, round](int32_t iteration, int64_t bestError) {
          control->onProgress(ProgressNotice{round, iteration, bestError, ProgressNotice::Stage::kStartPass});
        };
      }
      zorvic.RunRound(zorvic.DrawFirstBasisRow(), problem.dataMatrix, problem.dataMatrixTransposed, outcome.usage.get(),
                      outcome.basis.get(), &startObjective, problem.infoM, problem.infoN, problem.rowValueMasks,
                      problem.columnValueMasks, &startControl);
      outcome.hasPair = startControl.hasPair;
      if (!startControl.finished) cut = true;
      if (outcome.hasPair && cut) {
        outcome.error = startControl.error;  // cut in its start: the start's last accepted pair
      } else if (outcome.hasPair) {
        ThoroughSearch search(&problem, threading);
        if (control->onProgress) {
          search.SetAttemptCallback([control, round, attempt = 0](int64_t attemptError) mutable {
            control->onProgress(ProgressNotice{round, attempt++, attemptError, ProgressNotice::Stage::kSearchAttempt});
          });
        }
        outcome.error = search.Improve(outcome.usage.get(), outcome.basis.get(), stop, nullptr);
      }
      outcome.finished = !cut;
      if (outcome.error == 0) {
        int32_t known = firstExactRound.load();
        while (round < known && !firstExactRound.compare_exchange_weak(known, round)) {
        }
      }
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return outcome;
  };
  const auto reportRound = [&](int32_t round, const RoundOutcome& outcome) {
    if (!reportEnded && round > firstExactRound.load()) {
      reportEnded = true;
    } else if (!reportEnded && outcome.skipped) {
      reportEnded = true;
      incomplete = true;
    } else if (!reportEnded) {
      RoundRecord record;
      record.round = round;
      record.hasPair = outcome.hasPair;
      record.finished = outcome.finished;
      record.error = outcome.hasPair ? outcome.error : 0;
      record.objective = outcome.hasPair ? static_cast<double>(outcome.error) / static_cast<double>(numScaleSteps) : 0.0;
      record.seconds = outcome.seconds;
      if (reporter.Report(record)) {
        std::memcpy(usageTransposed->entries, outcome.usage->entries, usageTransposed->numBytesUsedToRepresentAllEntries);
        std::memcpy(basis->entries, outcome.basis->entries, basis->numBytesUsedToRepresentAllEntries);
      }
      if (!outcome.finished) {
        reportEnded = true;
        incomplete = true;
      }
    }
  };
  // Rounds 0..sideBySideEnd-1 run side by side, the others one after another.
  int32_t sideBySideEnd = roundsSideBySideOverride >= 0
                              ? std::min(roundsSideBySideOverride, numRounds)
                              : RoundsSideBySide(numRounds, numThreads, SweepWork(*problem.infoN, *problem.infoM, basis->numRows));
  if (numRounds <= 1 || numThreads <= 1 || exchange != nullptr) sideBySideEnd = 0;
  for (int32_t batchStart = 0, batchEnd = 0; batchStart < numRounds && !reportEnded; batchStart = batchEnd) {
    const bool sideBySide = batchStart < sideBySideEnd;
    const int32_t end = sideBySide ? sideBySideEnd : numRounds;
    batchEnd = std::min(batchStart + roundsPerBatch, end);
    // A rest shorter than a batch joins this one: its own loop would start only once this one's
    // last rounds end (examples/digits.txt -k 10, 20 rounds on 4 threads: 16 then 4 took
    // 7.60-7.66 s, one loop of 20 7.35-7.44 s).
    if (end - batchEnd < roundsPerBatch) batchEnd = end;
    if (sideBySide) {
      // Slot round - batchStart: the outcome of a finished round not yet reported.
      std::vector<RoundOutcome> outcomes(batchEnd - batchStart);
      std::vector<uint8_t> finished(batchEnd - batchStart, 0);
      int32_t nextToReport = batchStart;
      // Each thread takes the next round not taken, in round order, until none is left; then it
      // counts itself idle and, waiting at the region's end, runs the tasks of the sweeps still
      // running.
      std::atomic<int32_t> nextRound{batchStart};
      idleThreads.store(0, std::memory_order_relaxed);
#if defined(_OPENMP)
#pragma omp parallel num_threads(numThreads)
#endif
      {
        for (int32_t round = nextRound.fetch_add(1); round < batchEnd; round = nextRound.fetch_add(1)) {
          RoundOutcome outcome = runRound(round);
#if defined(_OPENMP)
#pragma omp critical(thorough_round_report)
#endif
          {
            outcomes[round - batchStart] = std::move(outcome);
            finished[round - batchStart] = 1;
            while (nextToReport < batchEnd && finished[nextToReport - batchStart] != 0) {
              reportRound(nextToReport, outcomes[nextToReport - batchStart]);
              outcomes[nextToReport - batchStart] = RoundOutcome();
              ++nextToReport;
            }
          }
        }
        idleThreads.fetch_add(1, std::memory_order_relaxed);
      }
      idleThreads.store(0, std::memory_order_relaxed);
    } else {
      for (int32_t round = batchStart; round < batchEnd; ++round) reportRound(round, runRound(round));
    }
  }
  reporter.Finish(!incomplete);
  *error = reporter.GetBestError();
  return reporter.GetBestObjective();
}

}  // namespace FACTORIZER_CONFIGURATION
