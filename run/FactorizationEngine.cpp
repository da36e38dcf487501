/**
 * @file FactorizationEngine.cpp
 * @brief Out-of-line destructor of the engine interface and the refusing sweep defaults.
 */
#include "run/FactorizationEngine.h"

#include "run/InputLimitChecker.h"

FactorizationEngine::~FactorizationEngine() = default;

bool FactorizationEngine::CheckEnvironment(std::string*) const { return true; }

bool FactorizationEngine::EstimateMemory(const ProblemShape&, const FactorizerSettings&, int32_t, const DataMatrixInput&,
                                         MemoryEstimate*) const {
  return false;
}

int64_t FactorizationEngine::GetErrorSumBound() const { return InputLimitChecker::kMaxInt32; }

int FactorizationEngine::PrepareSweep(const FactorizerSettings&, std::string* message) {
  *message = "this program has no --sweep";
  return 2;
}

bool FactorizationEngine::RunSweep(RunControl*, const std::function<void(const SweepStepResult&)>&, std::string* message) {
  *message = "this program has no --sweep";
  return false;
}

void FactorizationEngine::GetScoredRows(const ProblemShape& shape, int32_t* firstRow, int32_t* endRow) const {
  *firstRow = 0;
  *endRow = shape.numRows;
}

void FactorizationEngine::SumScoreCounts(std::vector<int64_t>*) const {}
