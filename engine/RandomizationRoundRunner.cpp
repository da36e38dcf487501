/**
 * @file RandomizationRoundRunner.cpp
 * @brief The round loop, its progress lines and the best-so-far rule; rounds one after the other
 *        or at the same time on worker threads.
 */
#include "engine/RandomizationRoundRunner.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "engine/Zorvic.h"
#include "run/RoundReporter.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"

inline namespace FACTORIZER_CONFIGURATION {

namespace {

using Clock = RunControl::Clock;

/// One round's matrices, objective and outcome, from its start until it has been reported.
struct RoundResult {
  std::unique_ptr<DiscreteMatrix> usageMatrixTransposed;  ///< k × n, the round's returned usage
  std::unique_ptr<DiscreteMatrix> basisMatrix;            ///< k × m, the round's returned basis
  double objective = 0.0;                                 ///< valid when control.hasPair
  Zorvic::RoundControl control;                           ///< settings in, outcome out
  double seconds = 0.0;                                   ///< wall time of the round
};

/// Everything of a Run that does not change from round to round.
struct RunInputs {
  const DiscreteMatrix* dataMatrix;
  const DiscreteMatrix* dataMatrixTransposed;
  const DiscreteVectorStorageInfo* infoM;
  const DiscreteVectorStorageInfo* infoN;
  const DiscreteMatrix* rowValueMasks;
  const DiscreteMatrix* columnValueMasks;
  int32_t k;
  int32_t n;  ///< usage matrix columns (the data matrix may hold only some rows)
  int32_t m;  ///< basis matrix columns
  int64_t minWorkPerThread;
};

/// Where the best round's pair goes: the caller's matrices and objective.
struct BestPair {
  DiscreteMatrix* usageMatrixTransposed;
  DiscreteMatrix* basisMatrix;
  double* objectiveMeasure;
};

/// Hands ended round `round` (the next in round order) to the reporter and copies its pair into
/// `best` when it is the new best; `result` may be freed afterwards.
void ReportRound(int32_t round, const RoundResult& result, RoundReporter* reporter, const BestPair& best) {
  if (!reporter->Report(RoundReporter::MakeRecord(round, result.control, result.objective, result.seconds))) return;
  std::memcpy(best.usageMatrixTransposed->entries, result.usageMatrixTransposed->entries,
              best.usageMatrixTransposed->numBytesUsedToRepresentAllEntries);
  std::memcpy(best.basisMatrix->entries, result.basisMatrix->entries, best.basisMatrix->numBytesUsedToRepresentAllEntries);
  *best.objectiveMeasure = result.objective;
}

/// Allocates a round's result matrices and runs it.
void RunOneRound(const Zorvic* zorvic, const RunInputs& inputs, int32_t firstBasisRow, RoundResult* result) {
  const Clock::time_point start = Clock::now();
  result->control.minWorkPerThread = inputs.minWorkPerThread;
  result->usageMatrixTransposed = std::make_unique<DiscreteMatrix>(inputs.k, inputs.n, inputs.infoN);
  result->basisMatrix = std::make_unique<DiscreteMatrix>(inputs.k, inputs.m, inputs.infoM);
  zorvic->RunRound(firstBasisRow, inputs.dataMatrix, inputs.dataMatrixTransposed, result->usageMatrixTransposed.get(),
                   result->basisMatrix.get(), &result->objective, inputs.infoM, inputs.infoN, inputs.rowValueMasks,
                   inputs.columnValueMasks, &result->control);
  result->seconds = std::chrono::duration<double>(Clock::now() - start).count();
}

/// No new round may start: a stop was requested or the deadline has passed.
bool MayStartRound(const RunControl* runControl) {
  return !runControl->StopRequested() && Clock::now() < runControl->deadline;
}

/// The rounds one after the other on the calling thread, every pass with up to numThreads threads.
void RunRoundsInOrder(const Zorvic* zorvic, const RunInputs& inputs, const std::vector<int32_t>& firstRows,
                      int32_t numThreads, RunControl* runControl, RoundReporter* reporter, const BestPair& best) {
  const std::atomic<int32_t> threadsOfPasses{numThreads};
  for (int32_t round = 0; round < static_cast<int32_t>(firstRows.size()); ++round) {
    if (!MayStartRound(runControl)) break;
    RoundResult result;
    result.control.stopRequested = runControl->stopRequested;
    result.control.threadsOfPasses = &threadsOfPasses;
    if (runControl->onProgress) {
      result.control.onIteration = [runControl, round](int32_t iteration, int64_t bestError) {
        runControl->onProgress(ProgressNotice{round, iteration, bestError});
      };
    }
    RunOneRound(zorvic, inputs, firstRows[round], &result);
    ReportRound(round, result, reporter, best);
    if (!result.control.finished) break;
  }
}

#if defined(_OPENMP)
/// The rounds on numWorkers worker threads at the same time. The calling thread (Coordinate)
/// sleeps until a notice or an ended round arrives, then delivers the notices and reports every
/// round whose predecessors have all been reported. A worker (Work) claims the next round in
/// round order only while no stop is requested, the deadline has not passed, and fewer than
/// 2·numWorkers rounds are started but unreported (the memory bound), so the started rounds are
/// always 0..r-1. Every field marked "guarded" is read and written under `mutex` only.
class ConcurrentRounds {
 public:
  ConcurrentRounds(const Zorvic* zorvic, const RunInputs& inputs, const std::vector<int32_t>& firstRows, int32_t numThreads,
                   int32_t numWorkers, RunControl* runControl, RoundReporter* reporter, const BestPair& best)
      : zorvic(zorvic),
        inputs(inputs),
        firstRows(firstRows),
        numRounds(static_cast<int32_t>(firstRows.size())),
        numThreads(numThreads),
        numWorkers(numWorkers),
        window(2 * numWorkers),
        runControl(runControl),
        reporter(reporter),
        best(best),
        results(static_cast<size_t>(numRounds)),
        ended(static_cast<size_t>(numRounds), 0),
        numWorkersLeft(numWorkers),
        threadsOfPasses(std::max(numThreads / numWorkers, 1)) {}

  /// Starts the workers, coordinates until every started round is reported, joins the workers
  /// and rethrows the first exception a round threw.
  void Run() {
    // Joins the workers however this function is left: should a notice callback throw, no round
    // is claimed any more and the running ones end before the exception leaves.
    struct Workers {
      ConcurrentRounds* rounds;
      std::vector<std::thread> threads;
      ~Workers() {
        rounds->Close();
        for (std::thread& thread : threads) thread.join();
      }
    } workers{this, {}};
    workers.threads.reserve(static_cast<size_t>(numWorkers));
    for (int32_t w = 0; w < numWorkers; ++w) workers.threads.emplace_back([this] { Work(); });
    Coordinate();
    if (failure) std::rethrow_exception(failure);
  }

 private:
  /// One worker: claims rounds in order and runs them until none may be claimed any more.
  void Work() {
    std::unique_lock<std::mutex> lock(mutex);
    int32_t round = 0;
    while (ClaimRound(&lock, &round)) {
      lock.unlock();
      const std::exception_ptr roundFailure = RunClaimedRound(round);
      lock.lock();
      EndRound(round, roundFailure);
    }
    --numWorkersLeft;
    workerWakeUp.notify_all();
    coordinatorWakeUp.notify_one();
  }

  /// Waits (lock held) until the window has room, then claims the next round into *round. False
  /// when no round may be claimed any more (all claimed, closed, stop requested, deadline passed).
  bool ClaimRound(std::unique_lock<std::mutex>* lock, int32_t* round) {
    workerWakeUp.wait(*lock, [&]() { return closed || nextRound >= numRounds || nextRound - numReported < window; });
    if (closed || nextRound >= numRounds) return false;
    if (!MayStartRound(runControl)) {
      closed = true;
      return false;
    }
    *round = nextRound++;
    ++numRunning;
    UpdateThreadsOfPasses();
    return true;
  }

  /// Runs a claimed round (lock not held), its notices queued for the coordinator. Returns the
  /// exception the round threw, if any.
  std::exception_ptr RunClaimedRound(int32_t round) {
    RoundResult& result = results[static_cast<size_t>(round)];
    result.control.stopRequested = runControl->stopRequested;
    result.control.threadsOfPasses = &threadsOfPasses;
    if (runControl->onProgress) {
      result.control.onIteration = [this, round](int32_t iteration, int64_t bestError) {
        const std::lock_guard<std::mutex> noticeLock(mutex);
        notices.push_back(ProgressNotice{round, iteration, bestError});
        coordinatorWakeUp.notify_one();
      };
    }
    try {
      RunOneRound(zorvic, inputs, firstRows[static_cast<size_t>(round)], &result);
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }

  /// Marks a round ended (lock held); a failed or cut round closes the claiming.
  void EndRound(int32_t round, const std::exception_ptr& roundFailure) {
    --numRunning;
    ended[static_cast<size_t>(round)] = 1;
    if (roundFailure && !failure) failure = roundFailure;
    if (roundFailure || !results[static_cast<size_t>(round)].control.finished) closed = true;
    UpdateThreadsOfPasses();
    coordinatorWakeUp.notify_one();
    if (closed) workerWakeUp.notify_all();
  }

  /// Threads for each pass of a running round (lock held): numThreads / numWorkers while rounds
  /// are waiting to be claimed, then the threads of the finished workers shared among the rounds
  /// still running.
  void UpdateThreadsOfPasses() {
    const bool roundsWaiting = !closed && nextRound < numRounds;
    const int32_t sharers = roundsWaiting ? numWorkers : std::max(numRunning, 1);
    threadsOfPasses.store(std::max(numThreads / sharers, 1), std::memory_order_relaxed);
  }

  /// No round may be claimed any more; the waiting workers leave.
  void Close() {
    const std::lock_guard<std::mutex> closeLock(mutex);
    closed = true;
    workerWakeUp.notify_all();
  }

  /// Rounds r, r+1, ... that have ended with every earlier round reported (lock held).
  int32_t CountReportable() const {
    int32_t numReportable = 0;
    while (numReported + numReportable < nextRound && ended[static_cast<size_t>(numReported + numReportable)]) {
      ++numReportable;
    }
    return numReportable;
  }

  /// The calling thread: delivers notices and reports rounds in order, outside the lock, until the
  /// workers are gone and everything started is reported.
  void Coordinate() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      coordinatorWakeUp.wait(lock, [&]() {
        return !notices.empty() || (numReported < nextRound && ended[static_cast<size_t>(numReported)]) ||
               numWorkersLeft == 0;
      });
      std::vector<ProgressNotice> toDeliver;
      toDeliver.swap(notices);
      const int32_t numReportable = CountReportable();
      const bool workersDone = numWorkersLeft == 0;
      lock.unlock();
      for (const ProgressNotice& notice : toDeliver) runControl->onProgress(notice);
      for (int32_t r = numReported; r < numReported + numReportable; ++r) {
        // A failed round has no usable outcome; Run rethrows the exception.
        if (!failure) ReportRound(r, results[static_cast<size_t>(r)], reporter, best);
        results[static_cast<size_t>(r)] = RoundResult();
      }
      lock.lock();
      numReported += numReportable;
      if (numReportable > 0) workerWakeUp.notify_all();
      if (workersDone && notices.empty() && numReported == nextRound) break;
    }
  }

  const Zorvic* zorvic;
  const RunInputs& inputs;
  const std::vector<int32_t>& firstRows;
  const int32_t numRounds;
  const int32_t numThreads;
  const int32_t numWorkers;
  const int32_t window;  ///< most rounds started but unreported
  RunControl* runControl;
  RoundReporter* reporter;
  const BestPair best;

  std::vector<RoundResult> results;  ///< a round's slot: written by its worker, then by the coordinator
  std::vector<char> ended;           ///< guarded: 1 once the round's worker has finished it
  std::mutex mutex;
  std::condition_variable coordinatorWakeUp;
  std::condition_variable workerWakeUp;
  std::vector<ProgressNotice> notices;  ///< guarded
  int32_t nextRound = 0;                ///< guarded: the next round to claim
  int32_t numReported = 0;              ///< guarded: rounds 0..numReported-1 are reported
  int32_t numRunning = 0;               ///< guarded
  int32_t numWorkersLeft;               ///< guarded
  bool closed = false;                  ///< guarded: no round may be claimed any more
  std::exception_ptr failure;           ///< guarded: the first exception of a worker
  std::atomic<int32_t> threadsOfPasses;  ///< read by every pass of the running rounds
};
#endif

}  // namespace

RandomizationRoundRunner::RandomizationRoundRunner(Zorvic* zorvic, std::ostream* output)
    : zorvic(zorvic), output(output), minWorkPerThreadOfPasses(Zorvic::kMinWorkPerThread) {}

RandomizationRoundRunner::~RandomizationRoundRunner() = default;

int32_t RandomizationRoundRunner::CountConcurrentRounds(int32_t numRounds, int32_t numThreads, int64_t pairBytes) {
#if defined(_OPENMP)
  const int64_t byMemory = kRoundMemoryBudgetBytes / std::max<int64_t>(3 * pairBytes, 1);
  return static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(numRounds, numThreads), 1, std::max<int64_t>(byMemory, 1)));
#else
  (void)numRounds;
  (void)numThreads;
  (void)pairBytes;
  return 1;
#endif
}

void RandomizationRoundRunner::Run(const DiscreteMatrix* dataMatrix, const DiscreteMatrix* dataMatrixTransposed,
                                   DiscreteMatrix* usageMatrixTransposed, DiscreteMatrix* basisMatrix,
                                   double* objectiveMeasure, RunControl* runControl,
                                   const DiscreteVectorStorageInfo* storageInfoForDataMatrix,
                                   const DiscreteVectorStorageInfo* storageInfoForUsageMatrix,
                                   const DiscreteMatrix* rowValueMasks, const DiscreteMatrix* columnValueMasks) {
  RoundReporter reporter(runControl, output);
  runControl->interrupted = false;
  *objectiveMeasure = RoundReporter::kNoObjectiveYet;
  const int32_t numRounds = std::max(runControl->numRounds, 0);
  std::vector<int32_t> firstRows(static_cast<size_t>(numRounds));
  for (int32_t& firstRow : firstRows) firstRow = zorvic->DrawFirstBasisRow();
  runControl->rounds.reserve(firstRows.size());

  const RunInputs inputs{dataMatrix,
                         dataMatrixTransposed,
                         storageInfoForDataMatrix,
                         storageInfoForUsageMatrix,
                         rowValueMasks,
                         columnValueMasks,
                         basisMatrix->numRows,
                         usageMatrixTransposed->numCols,
                         basisMatrix->numCols,
                         minWorkPerThreadOfPasses};
  const BestPair best{usageMatrixTransposed, basisMatrix, objectiveMeasure};
#if defined(_OPENMP)
  const int32_t numThreads = std::max(runControl->numThreads, 1);
  const int64_t pairBytes = static_cast<int64_t>(usageMatrixTransposed->numBytesUsedToRepresentAllEntries) +
                            basisMatrix->numBytesUsedToRepresentAllEntries;
  // A divided round synchronizes with the other processes in every pass: one round at a time.
  const int32_t numWorkers =
      zorvic->GetRoundExchange() != nullptr ? 1 : CountConcurrentRounds(numRounds, numThreads, pairBytes);
  runControl->numThreadsUsed = numThreads;
  if (numWorkers > 1) {
    ConcurrentRounds(zorvic, inputs, firstRows, numThreads, numWorkers, runControl, &reporter, best).Run();
  } else {
    RunRoundsInOrder(zorvic, inputs, firstRows, numThreads, runControl, &reporter, best);
  }
#else
  runControl->numThreadsUsed = 1;
  RunRoundsInOrder(zorvic, inputs, firstRows, 1, runControl, &reporter, best);
#endif
  const int32_t numStarted = static_cast<int32_t>(runControl->rounds.size());
  const bool anyRoundCutShort = std::any_of(runControl->rounds.begin(), runControl->rounds.end(),
                                           [](const RoundRecord& record) { return !record.finished; });
  runControl->interrupted = anyRoundCutShort || (numStarted < numRounds && runControl->StopRequested());
}

void RandomizationRoundRunner::Run(const DiscreteMatrix* dataMatrix, const DiscreteMatrix* dataMatrixTransposed,
                                   DiscreteMatrix* usageMatrixTransposed, DiscreteMatrix* basisMatrix,
                                   double* objectiveMeasure, int numRandomizationRounds,
                                   const DiscreteVectorStorageInfo* storageInfoForDataMatrix,
                                   const DiscreteVectorStorageInfo* storageInfoForUsageMatrix,
                                   const DiscreteMatrix* rowValueMasks, const DiscreteMatrix* columnValueMasks) {
  RunControl runControl;
  runControl.numRounds = numRandomizationRounds;
#if defined(_OPENMP)
  runControl.numThreads = omp_get_max_threads();
#endif
  Run(dataMatrix, dataMatrixTransposed, usageMatrixTransposed, basisMatrix, objectiveMeasure, &runControl,
      storageInfoForDataMatrix, storageInfoForUsageMatrix, rowValueMasks, columnValueMasks);
}

}  // namespace FACTORIZER_CONFIGURATION
