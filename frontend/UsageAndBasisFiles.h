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

#include "output/AtomicOutputFile.h"
#include "run/ProblemShape.h"

class ResultFileTransaction;
class ResultValueSource;

class UsageAndBasisFiles {
 public:
  /// Destinations as given (-D, -b); an absent one is not written.
  UsageAndBasisFiles(const std::optional<std::string>& usageFile, const std::optional<std::string>& basisFile);
  virtual ~UsageAndBasisFiles();

  UsageAndBasisFiles(const UsageAndBasisFiles&) = delete;
  UsageAndBasisFiles& operator=(const UsageAndBasisFiles&) = delete;

  /// Refusals against each other, the report file `reportFile` (--report, written elsewhere;
  /// absent or '-' adds no check) and the data file `dataFile` ("-": standard input), each
  /// OutputPreparation::kRefused, then a probe of each destination, usage first (kCannotCreate).
  /// kReady when both can be written.
  int Prepare(const std::string& dataFile, const std::optional<std::string>& reportFile = std::nullopt);

  /// Writes U (n lines of k values from `usage`) and B transposed (m lines from `basis`) to the
  /// named destinations, both before either is renamed into place. False with the message of
  /// the failure; see ResultFileTransaction for what a failure leaves.
  bool Write(const ProblemShape& shape, const ResultValueSource& usage, const ResultValueSource& basis);

  const std::string& GetErrorMessage() const { return errorMessage; }

 private:
  std::unique_ptr<ResultFileTransaction> files;  ///< the named destinations
  int usageIndex = -1;                   ///< index of the usage file in `files`, -1 when none
  int basisIndex = -1;                   ///< index of the basis file in `files`, -1 when none
  std::string errorMessage;              ///< text of the last failure
};

#endif
