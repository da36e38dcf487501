/**
 * @file ScoreReport.cpp
 * @brief Text lines and JSON document of a FactorizationScore.
 */
#include "score/ScoreReport.h"

#include <sstream>

// Turns a finished FactorizationScore into text lines or a JSON document, without changing it.
// Both forms take the derived figures from the score's own methods and choose optional entries by
// the same conditions: missing cells add the observed count and the mean error, and s = 2 selects
// false positives and negatives over the list of differences. A condition changed in one form must
// be changed in the other to keep them in step.
ScoreReport::~ScoreReport() = default;

// A fresh stream has the default precision of 6, so 4/3 gives "1.33333" and 1234567 gives
// "1.23457e+06".
std::string ScoreReport::FormatAsPrinted(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

std::string ScoreReport::FormatText(const FactorizationScore& score) {
  std::ostringstream text;
  text << "rows: " << score.numRows << "\n"
       << "columns: " << score.numCols << "\n"
       << "factors: " << score.numFactors << "\n"
       << "levels: " << score.numScaleValues << "\n";
  if (score.numMissingCells > 0) text << "observed-cells: " << score.ObservedCells() << "\n";
  text << "error: " << score.error << "\n"
       << "objective: " << FormatAsPrinted(score.Objective()) << "\n";
  const auto [numerator, denominator] = score.ExactObjective();
  text << "objective-exact: " << numerator;
  // A whole number is written without a denominator: with s = 5, error 6 reduces from 6/4 to
  // "3/2", while error 8 gives "2".
  if (denominator != 1) text << "/" << denominator;
  text << "\n"
       << "empty-error: " << score.emptyError << "\n";
  const std::optional<double> explained = score.ExplainedFraction();
  text << "explained-fraction: " << (explained ? FormatAsPrinted(*explained) : std::string("undefined")) << "\n";
  if (score.numMissingCells > 0) {
    const std::optional<double> meanError = score.MeanAbsoluteError();
    text << "mean-absolute-error: " << (meanError ? FormatAsPrinted(*meanError) : std::string("undefined")) << "\n";
  }
  if (score.numScaleValues == 2) {
    text << "false-positives: " << score.falsePositives << "\n"
         << "false-negatives: " << score.falseNegatives << "\n";
  } else {
    // Difference 0 is listed too when it occurs, so these counts add up to the observed cells.
    for (const auto& [difference, count] : score.cellsByDifference) {
      text << "cells-off-by-" << difference << ": " << count << "\n";
    }
  }
  return text.str();
}

nlohmann::ordered_json ScoreReport::ToJson(const FactorizationScore& score, const Files& files, const std::string& program,
                                           const std::string& version) {
  // The ordered type keeps insertion order, so the order of the assignments below is the key order
  // of the document.
  nlohmann::ordered_json document;
  document["program"] = program;
  document["version"] = version;
  document["data_file"] = files.data;
  document["usage_file"] = files.usage;
  document["basis_file"] = files.basis;
  document["rows"] = score.numRows;
  document["columns"] = score.numCols;
  document["factors"] = score.numFactors;
  document["levels"] = score.numScaleValues;
  if (score.numMissingCells > 0) document["observed_cells"] = score.ObservedCells();
  document["error"] = score.error;
  document["objective"] = score.Objective();
  // Kept as a string beside the full-precision number, so it matches the text form's objective
  // character for character.
  document["objective_printed"] = FormatAsPrinted(score.Objective());
  const auto [numerator, denominator] = score.ExactObjective();
  // Unlike the text form, the denominator stays even when it is 1.
  document["objective_exact"] = {{"numerator", numerator}, {"denominator", denominator}};
  document["empty_error"] = score.emptyError;
  const std::optional<double> explained = score.ExplainedFraction();
  // Null stands where the text form says "undefined". Both arms are wrapped because a double and
  // nullptr have no common type for the conditional.
  document["explained_fraction"] = explained ? nlohmann::ordered_json(*explained) : nlohmann::ordered_json(nullptr);
  if (score.numMissingCells > 0) {
    const std::optional<double> meanError = score.MeanAbsoluteError();
    document["mean_absolute_error"] = meanError ? nlohmann::ordered_json(*meanError) : nlohmann::ordered_json(nullptr);
  }
  if (score.numScaleValues == 2) {
    document["false_positives"] = score.falsePositives;
    document["false_negatives"] = score.falseNegatives;
  } else {
    // Starting from an explicit array yields [] rather than null when no cell was observed.
    nlohmann::ordered_json cells = nlohmann::ordered_json::array();
    for (const auto& [difference, count] : score.cellsByDifference) {
      cells.push_back({{"difference", difference}, {"cells", count}});
    }
    document["cells_by_difference"] = cells;
  }
  return document;
}
