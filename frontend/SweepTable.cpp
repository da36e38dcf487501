/**
 * @file SweepTable.cpp
 * @brief The rows of --sweep-table, their text, and the knee rule.
 */
#include "frontend/SweepTable.h"

#include <cstdio>
#include <sstream>

#include "output/AtomicOutputFile.h"
#include "run/FactorizationEngine.h"
#include "score/FactorizationScore.h"

SweepTable::SweepTable(const std::string& fileName) : file(std::make_unique<AtomicOutputFile>(fileName, "sweep table file")) {}

// Defined here, where AtomicOutputFile is complete, as the unique_ptr needs the full type to
// delete it.
SweepTable::~SweepTable() = default;

bool SweepTable::Prepare(std::string* message) {
  if (file->Prepare()) return true;
  *message = file->GetErrorMessage();
  return false;
}

void SweepTable::Add(const SweepStepResult& step, const FactorizationScore& score) {
  // The values follow the order of Row's members. The error comes from the step, the two false
  // counts from the score.
  rows.push_back({step.numFactors, step.error, step.objective, step.explainedFraction, score.falsePositives, score.falseNegatives,
                  step.seconds,
                  step.heldOut ? std::optional<double>(step.heldOut->MeanAbsoluteError()) : std::nullopt});
}

bool SweepTable::Write(int32_t numScaleValues, std::string* message) {
  if (rows.empty()) return true;
  const std::string text = Format(rows, numScaleValues);
  // Each call runs only if the one before succeeded, so a failed write is not committed.
  if (file->Open() && file->Append(text.data(), text.size()) && file->Finish() && file->Commit()) return true;
  *message = file->GetErrorMessage();
  return false;
}

std::string SweepTable::Format(const std::vector<Row>& rows, int32_t numScaleValues) {
  std::ostringstream text;
  // The first row decides the column for the whole table, so header and rows always have the same
  // number of fields.
  const bool heldOut = rows.front().heldOutMeanAbsoluteError.has_value();
  text << "k,error,objective,explained,false_positives,false_negatives,seconds" << (heldOut ? ",held_out_mean_absolute_error" : "")
       << "\n";
  for (const Row& row : rows) {
    char fractions[64];
    // The text brings its own comma on both sides, so the next field follows directly.
    std::snprintf(fractions, sizeof fractions, ",%.6f,", row.explainedFraction);
    text << row.numFactors << ',' << row.error << ',' << row.objective << fractions;
    if (numScaleValues == 2) {
      text << row.falsePositives << ',' << row.falseNegatives << ',';
    } else {
      // Ends two empty fields; the comma before them is already written, giving
      // "0.000000,,,0.000".
      text << ",,";
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", row.seconds);
    text << seconds;
    if (heldOut) {
      char heldOutError[32];
      std::snprintf(heldOutError, sizeof heldOutError, ",%.6f", row.heldOutMeanAbsoluteError.value_or(0.0));
      text << heldOutError;
    }
    text << "\n";
  }
  text << "# suggested k=" << SuggestFactorCount(rows) << " (knee of the explained fraction)\n";
  return text.str();
}

int32_t SweepTable::SuggestFactorCount(const std::vector<Row>& rows) {
  const Row& first = rows.front();
  const Row& last = rows.back();
  const double rise = last.explainedFraction - first.explainedFraction;
  // Rules out both zero divisors below; the negated comparison also catches a rise that is not a
  // number.
  if (last.numFactors == first.numFactors || !(rise > 0.0)) return first.numFactors;
  int32_t suggested = first.numFactors;
  double largest = 0.0;
  for (const Row& row : rows) {
    // The cast makes this a floating-point division; between integers every step before the last
    // would give 0.
    const double x = static_cast<double>(row.numFactors - first.numFactors) / (last.numFactors - first.numFactors);
    const double y = (row.explainedFraction - first.explainedFraction) / rise;
    // For k = 0..4 with explained 0, 0.6, 0.8, 0.9 and 1, k = 1 leads by 0.6 - 0.25 = 0.35 and is
    // chosen. A curve that stays on or below the chord keeps the first k.
    if (y - x > largest) {
      largest = y - x;
      suggested = row.numFactors;
    }
  }
  return suggested;
}
