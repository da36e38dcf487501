/**
 * @file InterruptionReport.cpp
 * @brief Counting finished rounds and formatting the interruption line.
 */
#include "frontend/InterruptionReport.h"

#include <sstream>

#include "run/RunControl.h"

// Builds the one-line texts that tell how far a stopped run got, from the round records and step
// counters of a RunControl it only reads. Finished rounds are counted by their finished flag,
// while the test for a result looks at hasPair, so a pair can be reported even when no round has
// finished. Nothing is printed here: each function returns its string, and the caller picks the
// one that fits the stop.
InterruptionReport::~InterruptionReport() = default;

namespace {

int32_t CountFinishedRounds(const RunControl& control) {
  int32_t numFinished = 0;
  for (const RoundRecord& record : control.rounds) numFinished += record.finished ? 1 : 0;
  return numFinished;
}

}  // namespace

bool InterruptionReport::HasResult(const RunControl& control) {
  for (const RoundRecord& record : control.rounds) {
    if (record.hasPair) return true;
  }
  return false;
}

std::string InterruptionReport::AfterRounds(const RunControl& control, double bestObjective) {
  std::ostringstream line;
  line << "interrupted after " << CountFinishedRounds(control) << " of " << control.numRounds << " rounds: ";
  if (HasResult(control)) {
    line << "best result=" << bestObjective << " written";
  } else {
    line << "no factorization accepted yet, nothing written";
  }
  return line.str();
}

std::string InterruptionReport::AfterTimeLimit(const RunControl& control, double limitSeconds, double bestObjective) {
  std::ostringstream line;
  line << "time limit of " << limitSeconds << " seconds reached: " << CountFinishedRounds(control) << " of "
       << control.numRounds << " rounds completed, best result=" << bestObjective << " written";
  return line.str();
}

std::string InterruptionReport::SweepAfterTimeLimit(const RunControl& control, double limitSeconds, int32_t firstK,
                                                    int32_t lastK) {
  std::ostringstream line;
  line << "time limit of " << limitSeconds << " seconds reached: ";
  // Completed steps run consecutively from firstK, so their count gives the last one: firstK=2
  // with 3 steps prints k=2..4. With none completed the same formula would give 2..1, hence the
  // separate wording.
  if (control.numStepsCompleted > 0) {
    line << "k=" << firstK << ".." << firstK + control.numStepsCompleted - 1 << " of " << firstK << ".." << lastK
         << " completed";
  } else {
    line << "no k of " << firstK << ".." << lastK << " completed";
  }
  if (control.cutStep >= 0) line << ", k=" << control.cutStep << " cut short, its best pair so far written";
  return line.str();
}

std::string InterruptionReport::BeforeRounds() { return "interrupted before the first round: nothing written"; }

std::string InterruptionReport::AfterSweepSteps(int32_t lastStepWritten, int32_t firstK, int32_t lastK) {
  const std::string range = std::to_string(firstK) + ".." + std::to_string(lastK);
  // Only a negative value means that no step finished; a last step of 0 still gets the normal
  // line.
  if (lastStepWritten < 0) return "interrupted before k = " + std::to_string(firstK) + " of " + range + " finished: nothing written";
  return "interrupted after k = " + std::to_string(lastStepWritten) + " of " + range;
}
