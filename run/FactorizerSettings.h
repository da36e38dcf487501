/**
 * @file FactorizerSettings.h
 * @brief Everything the command line of a factorizer program sets, as OptionTable parsed it.
 */
#ifndef RUN_FACTORIZER_SETTINGS_H
#define RUN_FACTORIZER_SETTINGS_H

#include <cstdint>
#include <optional>
#include <string>

#include "input/DataInputOptions.h"
#include "run/BasisStart.h"
#include "run/SearchModeOptions.h"

/// --output-format: the form of the result files.
enum class ResultFileFormat {
  kAutomatic,  ///< labelled CSV for a name ending in .csv when the data is labelled, else text
  kText,       ///< the programs' own form (numLines, k, s, then the values)
  kCsv,        ///< labelled CSV (output/ResultLabels.h)
};

struct FactorizerSettings {
  std::optional<std::string> dataFile;        ///< -s/--data: the input data file
  std::optional<std::string> numFactorsText;  ///< -k/--factors as typed (read as atoi reads it)
  std::optional<std::string> usageFile;       ///< -D/--usage: destination of U; none: not written
  std::optional<std::string> basisFile;       ///< -b/--basis: destination of B transposed; none: not written
  std::optional<std::string> basisInFile;     ///< --basis-in: a basis file to fit the usage to (k from it)
  bool enforceBinaryUsage = false;            ///< -e/--binary-usage: usage values only 0 and s-1
  BasisStart basisStart = BasisStart::kFarthestRow;  ///< --init farthest|gain: the rounds' basis start
  DataInputOptions dataInput;                 ///< --format, --levels, --missing, --unlisted, --header, --row-names, --first-level: how the data file is read
  ResultFileFormat resultFormat = ResultFileFormat::kAutomatic;  ///< --output-format: text or labelled CSV result files
  SearchModeOptions searchMode;               ///< --thorough, --sweep A:B (packed-factorizer only)
  int32_t numRounds = 20;                     ///< --rounds: randomization rounds, ≥ 1
  int32_t numThreads = 0;                     ///< --threads: 1..1024; 0: ThreadCountChooser's choice
  std::optional<double> timeLimitSeconds;     ///< --time-limit: no round starts after it (≥ 0)
  std::optional<uint32_t> seed;               ///< --seed: the first-row draws' seed; none: clock or random device
  std::optional<int64_t> memoryLimitBytes;    ///< --memory-limit: refuse a run estimated above it (bytes, > 0)
  std::optional<std::string> reportFile;      ///< --report: the JSON report's destination, "-" for standard error
  std::optional<double> holdoutFraction;      ///< --holdout F: observed cells hidden from the fit, 0 < F < 1
  /// --progress / --no-progress: the status line on standard error.
  enum class Progress { kAuto, kOn, kOff } progress = Progress::kAuto;
};

#endif
