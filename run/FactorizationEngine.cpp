/**
 * @file FactorizationEngine.cpp
 * @brief Out-of-line destructor of the engine interface and the refusing sweep and fixed-basis defaults.
 */
#include "run/FactorizationEngine.h"

#include "run/InputLimitChecker.h"

// Supplies the fallbacks for the optional parts of the engine interface, so that a simple engine
// implements only the pure virtual methods. Queries return a neutral answer, while the sweep and
// fixed-basis entry points fail with a message.
FactorizationEngine::~FactorizationEngine() = default;

bool FactorizationEngine::CheckEnvironment(std::string*) const { return true; }

bool FactorizationEngine::EstimateMemory(const ProblemShape&, const FactorizerSettings&, int32_t, const DataMatrixInput&,
                                         MemoryEstimate*) const {
  // `estimate` stays unwritten, so its contents mean nothing after false.
  return false;
}

// The bound is exclusive: the largest total admitted is 2147483646, which fits a signed 32-bit
// sum.
int64_t FactorizationEngine::GetErrorSumBound() const { return InputLimitChecker::kMaxInt32; }

int FactorizationEngine::PrepareSweep(const FactorizerSettings&, std::string* message) {
  *message = "this program has no --sweep";
  return 2;
}

bool FactorizationEngine::RunSweep(RunControl*, const std::function<void(const SweepStepResult&)>&, std::string* message) {
  *message = "this program has no --sweep";
  return false;
}

// The range is half-open: 5 rows give 0 and 5.
void FactorizationEngine::GetScoredRows(const ProblemShape& shape, int32_t* firstRow, int32_t* endRow) const {
  *firstRow = 0;
  *endRow = shape.numRows;
}

// An engine that narrows GetScoredRows must override this too, or the counts cover only its own
// rows.
void FactorizationEngine::SumScoreCounts(std::vector<int64_t>*) const {}

bool FactorizationEngine::FitToFixedBasis(const std::vector<int32_t>&, RunControl*, double*, std::string* message) {
  *message = "this program has no --basis-in";
  // `*objective` is not set on this path.
  return false;
}

// -1 goes with the null of GetObservedCellValues; an engine that leaves cells out overrides both.
int64_t FactorizationEngine::CountObservedCells() const { return -1; }

const ResultValueSource* FactorizationEngine::GetObservedCellValues() const { return nullptr; }

bool FactorizationEngine::ScoreHeldOutCells(HeldOutScore*) const { return false; }
