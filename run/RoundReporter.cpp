/**
 * @file RoundReporter.cpp
 * @brief The round line, the strict best-so-far comparison and the round record.
 */
#include "run/RoundReporter.h"

#include <ostream>

#include "run/RoundControl.h"

RoundReporter::RoundReporter(RunControl* control, std::ostream* output) : control(control), output(output) {
  // control is dereferenced here and in Report without a test, so it must not be null and must
  // outlive the reporter; output may be null.
  control->rounds.clear();
}

RoundReporter::~RoundReporter() = default;

RoundRecord RoundReporter::MakeRecord(int32_t round, const RoundControl& outcome, double objective, double seconds) {
  RoundRecord record;
  record.round = round;
  record.hasPair = outcome.hasPair;
  record.finished = outcome.finished;
  // The outcome's error is valid only with a pair, so a fixed 0 replaces it otherwise.
  record.error = outcome.hasPair ? outcome.error : 0;
  record.objective = outcome.hasPair ? objective : 0.0;
  record.numIterations = outcome.numIterations;
  record.seconds = seconds;
  return record;
}

bool RoundReporter::Report(const RoundRecord& record) {
  // Appended before the pair test, so a round without a pair is recorded too.
  control->rounds.push_back(record);
  if (!record.hasPair) return false;
  const bool best = bestObjective > record.objective;
  if (best) {
    // Both values change together, because HasBest reads bestError while the comparison reads
    // bestObjective.
    bestObjective = record.objective;
    bestError = record.error;
  }
  if (output != nullptr) {
    *output << "Iteration " << record.round << ": " << record.objective;
    if (best) *output << " (best so far)";
    *output << std::endl;
  }
  return best;
}
