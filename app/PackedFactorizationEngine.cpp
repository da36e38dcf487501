/**
 * @file PackedFactorizationEngine.cpp
 * @brief The packed engine's limits, matrices and rounds.
 */
#include "app/PackedFactorizationEngine.h"

#include <chrono>
#include <cstdint>
#include <limits>

#include "app/PackedDataMatrixFiller.h"
#include "app/PackedMemoryEstimator.h"
#include "engine/RandomizationRoundRunner.h"
#include "engine/Stochastic.h"
#include "engine/Zorvic.h"
#include "engine/thorough/LocalSearch.h"
#include "input/DataMatrixInput.h"
#include "kernels/CandidateErrorKernelSelector.h"
#include "run/HeldOutScore.h"
#include "run/InputLimitChecker.h"
#include "run/RoundReporter.h"
#include "run/RunControl.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"

// Owns everything a packed run works on and passes it as raw pointers to the search code. Loading
// builds the layouts, the data matrices, the optional masks and the empty factor pair; the run
// methods come after a successful load. RunRounds and FitToFixedBasis leave their result in the
// same two factor matrices, from which the value sources and the held-out score read, so these
// show the latest pair. Hidden cells are removed during loading, before any search sees the data.
PackedFactorizationEngine::PackedFactorizationEngine(std::ostream* roundOutput)
    : roundOutput(roundOutput), searchModeRun(roundOutput) {}

PackedFactorizationEngine::~PackedFactorizationEngine() = default;

bool PackedFactorizationEngine::CheckEnvironment(std::string* message) const {
  return CandidateErrorKernelSelector::CheckForcedVariant(message);
}

// Error sums are held in int64_t, so the bound is simply that type's maximum.
int64_t PackedFactorizationEngine::GetErrorSumBound() const { return std::numeric_limits<int64_t>::max(); }

// Checks the shape by arithmetic alone, without allocating. The message is written only for the
// first limit exceeded, with m examined before n.
bool PackedFactorizationEngine::CheckLimits(const ProblemShape& problem, std::string* message) const {
  const int32_t n = problem.numRows, m = problem.numCols, s = problem.numScaleValues;
  const struct {
    const char* what;
    int32_t length;
  } vectorLengths[] = {{"m", m}, {"n", n}};
  for (const auto& vector : vectorLengths) {
    // Widened before multiplying: 100000 values with s = 30001 take 3000000000 bits, which a
    // 32-bit product could not hold.
    const int64_t numBits = static_cast<int64_t>(vector.length) * (s - 1);
    // The 63 leaves room for rounding the bit count up to whole 64-bit words without passing the
    // 32-bit range.
    if (numBits + 63 > InputLimitChecker::kMaxInt32) {
      *message = std::string("the problem is too large: a packed vector of ") + vector.what + " = " +
                 std::to_string(vector.length) + " values with s = " + std::to_string(s) + " takes " +
                 std::to_string(numBits) + " bits, more than the limit of " + std::to_string(InputLimitChecker::kMaxInt32 - 63);
      return false;
    }
  }
  // Matrices are sized and indexed in 64 bits and error sums are 64-bit, so beyond one vector
  // only memory bounds a run. The value masks grow with s times the vector length: with s in the
  // hundreds of thousands they pass any memory long before the data does.
  const int64_t bytesPerRowOfLengthM = 8 * DiscreteVectorStorageInfo::CountWordsForVector(m, s);
  const int64_t bytesPerRowOfLengthN = 8 * DiscreteVectorStorageInfo::CountWordsForVector(n, s);
  // The second check runs only if the first succeeds, so its message cannot overwrite an earlier
  // one.
  return InputLimitChecker::CheckArrayBytes("the row value masks", s, bytesPerRowOfLengthM, message) &&
         InputLimitChecker::CheckArrayBytes("the column value masks", s, bytesPerRowOfLengthN, message);
}

bool PackedFactorizationEngine::EstimateMemory(const ProblemShape& problem, const FactorizerSettings& settings,
                                               int32_t numThreads, const DataMatrixInput& input,
                                               MemoryEstimate* estimate) const {
  *estimate = PackedMemoryEstimator::Estimate(MakeMemoryPlan(problem, settings, numThreads, input));
  return true;
}

PackedMemoryEstimator::Plan PackedFactorizationEngine::MakeMemoryPlan(const ProblemShape& problem, const FactorizerSettings& settings,
                                                                      int32_t numThreads, const DataMatrixInput& input) {
  PackedMemoryEstimator::Plan plan;
  plan.numRows = problem.numRows;
  plan.numCols = problem.numCols;
  plan.numScaleValues = problem.numScaleValues;
  plan.numFactors = problem.numFactors;
  plan.numThreads = numThreads;
  plan.numRounds = settings.numRounds;
  plan.thorough = settings.searchMode.thorough;
  plan.sweep = settings.searchMode.sweep;
  plan.sweepFirst = settings.searchMode.sweepFirst;
  plan.report = settings.reportFile.has_value();
  plan.gainStarts = settings.basisStart == BasisStart::kGain;
  plan.heldInputBytes = input.GetHeldBytes();
  // --basis-in: the given basis stays held as 32-bit values (m·k) for the whole run.
  if (settings.basisInFile) plan.heldInputBytes += 4 * static_cast<int64_t>(problem.numCols) * problem.numFactors;
  // Kept apart from the fixed held bytes above, since this part is a rate per value and not a
  // total.
  plan.heldInputBytesPerValue = input.GetHeldBytesPerValue();
  // Zero stands for no holdout here; whether masks are needed is decided separately below.
  plan.holdoutFraction = settings.holdoutFraction.value_or(0.0);
  // Decided from the settings alone, not from the values. Holding out cells needs masks even when
  // the input itself has no missing ones.
  plan.observedCellMasks = settings.holdoutFraction.has_value() || settings.dataInput.missingToken.has_value() ||
                           settings.dataInput.unlistedCellsAreMissing;
  return plan;
}

// An input known to hold the whole shape lets both matrices be allocated in full at the first
// value; otherwise the data matrix grows with the rows. The lambda borrows the input for the
// duration of this call only.
bool PackedFactorizationEngine::Load(const ProblemShape& problem, const FactorizerSettings& settings, DataMatrixInput* input) {
  return LoadValues(problem, settings, input->ShapeFitsInInput(),
                    [input](DataValueSink* sink) { return input->ReadAllValues(sink); });
}

// The order of the steps matters: layouts first, then values, masks and hiding, then the count of
// observed cells, and last the objects that keep raw pointers to the results. The callback
// delivers the values and returns false to abandon the load.
bool PackedFactorizationEngine::LoadValues(const ProblemShape& problem, const FactorizerSettings& settings,
                                           bool allocateAllRowsAtOnce,
                                           const std::function<bool(DataValueSink*)>& deliverValues) {
  shape = problem;
  enforceBinaryUsage = settings.enforceBinaryUsage;
  searchMode = settings.searchMode;
  const int32_t n = shape.numRows, m = shape.numCols, s = shape.numScaleValues, k = shape.numFactors;
  // Two layouts are needed because a packed row has either m elements (data, basis) or n elements
  // (transpose, transposed usage). The matrices are read through them, so they stay members for
  // the whole run.
  infoM = std::make_unique<DiscreteVectorStorageInfo>(m, s);
  infoN = std::make_unique<DiscreteVectorStorageInfo>(n, s);
  // The values go straight into the data matrix and its transpose, which grow with the rows that
  // arrive unless the input is known to hold them all.
  PackedDataMatrixFiller filler(n, m, infoM.get(), infoN.get(), allocateAllRowsAtOnce);
  // A failed delivery returns before the filler hands over its matrices, so the engine is not
  // ready to run after false.
  if (!deliverValues(&filler)) return false;
  filler.Finish(&dataMatrix, &dataMatrixTransposed);
  filler.TakeObservedCells(&observedCells, &observedCellsTransposed);
  if (observedCells) {
    // Every pass, search and score of the engine reads the masks through the data matrices.
    dataMatrix->observedCells = observedCells.get();
    // The masks are borrowed here and owned by the engine's members.
    dataMatrixTransposed->observedCells = observedCellsTransposed.get();
  }
  // Created before the hiding step, which takes its seed from here. Reading the seed back through
  // GetSeed covers both a given seed and none.
  stochastic = settings.seed ? std::make_unique<Stochastic>(n, *settings.seed) : std::make_unique<Stochastic>(n);
  holdout = settings.holdoutFraction.has_value();
  if (holdout) {
    // Hide may create the masks, so the tests of observedCells below have to follow it.
    heldOutCells.Hide(*settings.holdoutFraction, stochastic->GetSeed(), dataMatrix.get(), dataMatrixTransposed.get(),
                      &observedCells, &observedCellsTransposed, infoM.get(), infoN.get());
  }
  if (observedCells) {
    // An observed cell has all s-1 bits of its mask field set and a missing one has none. With s =
    // 5, 12 observed cells give 48 bits, and 48 / 4 = 12. Counting after the hiding step leaves
    // the held-out cells out.
    int64_t observedBits = 0;
    for (int64_t w = 0; w < observedCells->numBytesUsedToRepresentAllEntries / 8; ++w) {
      observedBits += __builtin_popcountll(observedCells->entries[w]);
    }
    numObservedCells = observedBits / (s - 1);
  }
  // The factor matrices are allocated once and filled by the runs. Replacing them later would
  // leave the value sources below with dangling pointers.
  usageMatrixTransposed = std::make_unique<DiscreteMatrix>(k, n, infoN.get());
  basisMatrix = std::make_unique<DiscreteMatrix>(k, m, infoM.get());
  rowValueMasks.reset(DiscreteMatrix::CreateValueMaskMatrix(infoM.get()));
  columnValueMasks.reset(DiscreteMatrix::CreateValueMaskMatrix(infoN.get()));
  using Lines = DiscreteMatrixValueSource::Lines;
  // Reads the data after hiding, so a held-out cell appears as 0 here and as unobserved in the
  // mask source.
  dataValues = std::make_unique<DiscreteMatrixValueSource>(dataMatrix.get(), infoM.get(), Lines::kRows);
  if (observedCells) observedValues = std::make_unique<DiscreteMatrixValueSource>(observedCells.get(), infoM.get(), Lines::kRows);
  usageValues = std::make_unique<DiscreteMatrixValueSource>(usageMatrixTransposed.get(), infoN.get(), Lines::kColumns);
  basisValues = std::make_unique<DiscreteMatrixValueSource>(basisMatrix.get(), infoM.get(), Lines::kColumns);
  // Holds plain pointers into the members set above, so it is assembled last and has to be rebuilt
  // if one of them is replaced.
  searchProblem = PackedFactorizationProblem{dataMatrix.get(), dataMatrixTransposed.get(), infoM.get(), infoN.get(),
                                             rowValueMasks.get(), columnValueMasks.get(), enforceBinaryUsage};
  searchProblem.basisStart = settings.basisStart;
  return true;
}

int64_t PackedFactorizationEngine::CountObservedCells() const { return numObservedCells; }

// Scores whatever pair the factor matrices hold at the moment, so it belongs after a run. Without
// a holdout it returns false and leaves the score untouched.
bool PackedFactorizationEngine::ScoreHeldOutCells(HeldOutScore* score) const {
  if (!holdout) return false;
  *score = heldOutCells.Score(*usageMatrixTransposed, *basisMatrix, infoN.get(), infoM.get());
  return true;
}

int PackedFactorizationEngine::PrepareSweep(const FactorizerSettings& settings, std::string* message) {
  return searchModeRun.PrepareSweepFiles(settings, message);
}

// Unlike RunRounds, this does not pass the engine's factor matrices, so ScoreHeldOutCells does not
// describe a sweep step. The hidden cells are handed over instead, or null when there is no
// holdout.
bool PackedFactorizationEngine::RunSweep(RunControl* control, const std::function<void(const SweepStepResult&)>& onStepWritten,
                                         std::string* message) {
  return searchModeRun.RunSweep(searchProblem, stochastic.get(), searchMode, control, onStepWritten, message,
                                holdout ? &heldOutCells : nullptr, numObservedCells);
}

// Both branches write their pair into the engine's factor matrices and return the objective. The
// thorough search uses the prepared problem, while the plain rounds take the same matrices,
// layouts and masks one by one.
double PackedFactorizationEngine::RunRounds(RunControl* control) {
  if (searchMode.thorough) {
    return searchModeRun.RunThoroughRounds(searchProblem, stochastic.get(), usageMatrixTransposed.get(), basisMatrix.get(), control);
  }
  Zorvic zorvic(stochastic.get(), enforceBinaryUsage);
  // Has to be set before the runner starts, because the constructor is given only the generator
  // and the binary-usage flag.
  zorvic.SetBasisStart(searchProblem.basisStart);
  RandomizationRoundRunner runner(&zorvic, roundOutput);
  double result = 0.0;
  runner.Run(dataMatrix.get(), dataMatrixTransposed.get(), usageMatrixTransposed.get(), basisMatrix.get(), &result,
             control, infoM.get(), infoN.get(), rowValueMasks.get(), columnValueMasks.get());
  return result;
}

// Overwrites the stored basis with the given one and then fits the usage to it. The caller's array
// must hold m·k values, each within the scale 0 to s-1.
int64_t PackedFactorizationEngine::FitUsageToBasis(const int32_t* basisTransposed, int32_t numThreads,
                                                   const std::atomic<int>* stopRequested, bool* stopped,
                                                   RunControl::Clock::time_point deadline) {
  const int32_t m = shape.numCols, k = shape.numFactors;
  for (int32_t l = 0; l < k; ++l) {
    // The input runs column by column of the basis, k values each: with k = 3, factor 1 of column
    // 2 is at index 2 * 3 + 1 = 7. Zeros are written as well, since the matrix may still hold an
    // earlier basis.
    for (int32_t j = 0; j < m; ++j) basisMatrix->SetValue(l, j, basisTransposed[static_cast<int64_t>(j) * k + l], infoM.get());
  }
  return Zorvic::FitUsageToBasis(dataMatrix.get(), usageMatrixTransposed.get(), basisMatrix.get(), rowValueMasks.get(),
                                 infoM.get(), infoN.get(), enforceBinaryUsage, numThreads, stopRequested, stopped,
                                 Zorvic::kMinWorkPerThread, deadline);
}

// Treats the fit as a single round with one record. It returns true after a stop as well, and the
// record tells whether a pair exists and whether the round was completed.
bool PackedFactorizationEngine::FitToFixedBasis(const std::vector<int32_t>& basisTransposed, RunControl* control,
                                                double* objective, std::string*) {
  using Clock = RunControl::Clock;
  RoundReporter reporter(control, roundOutput);
  control->numThreadsUsed = control->numThreads;
  // On this path the objective is left unwritten, so the caller must not read it without having
  // set it beforehand.
  if (Clock::now() >= control->deadline) return true;  // no round started: nothing to write
  const Clock::time_point start = Clock::now();
  bool stopped = false;
  int64_t error =
      FitUsageToBasis(basisTransposed.data(), control->numThreads, control->stopRequested, &stopped, control->deadline);
  // The two flags differ on purpose: stopped means the fit itself was interrupted and there is no
  // usable pair, while cut also covers an interrupted improvement, after which the pair is still
  // reported.
  bool cut = stopped;
  if (!stopped && searchMode.thorough) {
    LocalSearch::Threading threading;
    threading.numThreads = control->numThreads;
    // Combines the stop request and the deadline, so that the improvement can end on either.
    const RoundStop stop{control->stopRequested, control->deadline};
    const LocalSearch::SweepOutcome sweep = LocalSearch(&searchProblem, threading)
                                                .ImproveUsage(usageMatrixTransposed.get(), basisMatrix.get(),
                                                              [&stop] { return stop.Requested(); });
    // The sweep changes the usage, so its error replaces the one from the fit; keeping the old
    // value would not match the stored pair.
    error = sweep.error;
    cut = sweep.stopped;
  }
  RoundRecord record;
  record.hasPair = !stopped;
  record.finished = !cut;
  record.error = stopped ? 0 : error;
  // The error is counted in scale steps and divided by s-1: an error of 10 with s = 5 gives 10 / 4
  // = 2.5. An interrupted fit reports 0 with hasPair false, so the zero is not a perfect score.
  record.objective = stopped ? 0.0 : static_cast<double>(error) / (shape.numScaleValues - 1);
  record.numIterations = stopped ? 0 : 1;
  record.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  reporter.Report(record);
  reporter.Finish(!cut);
  *objective = record.objective;
  return true;
}

// The generator is created while loading, so this needs a load that got past the delivery of the
// values.
uint64_t PackedFactorizationEngine::GetSeed() const { return stochastic->GetSeed(); }

const char* PackedFactorizationEngine::GetKernelVariant() const { return CandidateErrorKernelSelector::GetActiveKernels()->GetName(); }
