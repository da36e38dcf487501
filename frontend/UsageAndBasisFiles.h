/**
 * @file UsageAndBasisFiles.h
 * @brief The two result files of a factorizer run (usage and transposed basis), each optional:
 *        checked before any work, written once the rounds are done.
 *
 * Prepare() runs before the data is even read: it refuses result names that would lose a file
 * ('-', one file named twice, the data file) and makes sure every named destination can be
 * written, so that a run never ends in a file it cannot write. Write() writes both files
 * completely before it renames either into place (ResultFileTransaction), so a failure leaves
 * both old files as they were. This class is the one place the front end touches result files, so the
 * policy for both files lives here.
 */
#ifndef FRONTEND_USAGE_AND_BASIS_FILES_H
#define FRONTEND_USAGE_AND_BASIS_FILES_H

#include <memory>
#include <optional>
#include <string>

#include "input/DataLabels.h"
#include "output/AtomicOutputFile.h"
#include "output/ResultLabels.h"
#include "run/FactorizerSettings.h"
#include "run/ProblemShape.h"

class ResultFileTransaction;
class ResultValueSource;

/// How the result files show the data's labels and values: `format` (--output-format), the
/// names the data file gave (null: none) and the value of level 0 (--first-level).
struct ResultFileLabelling {
  ResultFileFormat format = ResultFileFormat::kAutomatic;
  const DataLabels* dataLabels = nullptr;
  int64_t firstLevel = 0;
};

class UsageAndBasisFiles {
 public:
  /// Destinations as given (-D, -b); an absent one is not written.
  UsageAndBasisFiles(const std::optional<std::string>& usageFile, const std::optional<std::string>& basisFile);
  virtual ~UsageAndBasisFiles();

  UsageAndBasisFiles(const UsageAndBasisFiles&) = delete;
  UsageAndBasisFiles& operator=(const UsageAndBasisFiles&) = delete;

  /// Refusals against each other, the report file `reportFile` (--report, written elsewhere;
  /// absent or '-' adds no check), the data file `dataFile` ("-": standard input) and the basis
  /// file `basisInFile` read by --basis-in, each OutputPreparation::kRefused, then a probe of each
  /// destination, usage first (kCannotCreate). kReady when both can be written.
  int Prepare(const std::string& dataFile, const std::optional<std::string>& reportFile = std::nullopt,
              const std::optional<std::string>& basisInFile = std::nullopt);

  /// True when the file named `fileName` is written as labelled CSV: --output-format csv, or a
  /// name ending in .csv for labelled data (--header or --row-names) without --output-format.
  static bool WritesCsv(ResultFileFormat format, bool dataIsLabelled, const std::string& fileName);

  /// Writes U (n lines of k values from `usage`) and B transposed (m lines from `basis`) to the
  /// named destinations, both before either is renamed into place, each in the form WritesCsv
  /// chooses: labelled CSV names U's lines by the data's row labels (else 1..n) and B's by its
  /// column names (else 1..m). False with the message of the failure; see
  /// ResultFileTransaction for what a failure leaves.
  bool Write(const ProblemShape& shape, const ResultValueSource& usage, const ResultValueSource& basis,
             const ResultFileLabelling& labelling = {});

  const std::string& GetErrorMessage() const { return errorMessage; }

 private:
  std::unique_ptr<ResultFileTransaction> files;  ///< the named destinations
  std::optional<std::string> usageFile, basisFile;  ///< the names, as given
  int usageIndex = -1;                   ///< index of the usage file in `files`, -1 when none
  int basisIndex = -1;                   ///< index of the basis file in `files`, -1 when none
  std::string errorMessage;              ///< text of the last failure
};

#endif
