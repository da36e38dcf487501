/**
 * @file ScoreReport.h
 * @brief The two forms of a score: `key: value` lines for standard output, a JSON document for
 *        --report. Both hold the same figures; see score/README.md for every key.
 */
#ifndef SCORE_SCORE_REPORT_H
#define SCORE_SCORE_REPORT_H

#include <string>

#include <nlohmann/json.hpp>

#include "score/FactorizationScore.h"

class ScoreReport {
 public:
  /// The names of the three scored files, as given on the command line.
  struct Files {
    std::string data;   ///< data file D
    std::string usage;  ///< usage file U
    std::string basis;  ///< basis file B (transposed)
  };

  virtual ~ScoreReport();

  /// The objective as the factorizers print it: a double in the stream's default notation
  /// (6 significant digits, "1.33333", "1.2e+06").
  static std::string FormatAsPrinted(double value);

  /// One `key: value` line per figure, each ended by a line feed.
  static std::string FormatText(const FactorizationScore& score);

  /// The JSON document (keys in a fixed order) of --report.
  static nlohmann::ordered_json ToJson(const FactorizationScore& score, const Files& files, const std::string& program,
                                       const std::string& version);
};

#endif
