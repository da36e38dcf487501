/**
 * @file ResultFilePair.h
 * @brief The two result files of a factorizer run (usage and transposed basis), each optional:
 *        prepared before any work, written once the rounds are done.
 *
 * Prepare() makes sure every named destination can be written before the data is even read, so
 * that a run never ends in a file it cannot write; Write() writes the usage file, then the basis
 * file, each replaced only by a complete file. This class is the one place the front end
 * touches result files, so the policy for both files lives here.
 */
#ifndef COMMON_RESULT_FILE_PAIR_H
#define COMMON_RESULT_FILE_PAIR_H

#include <memory>
#include <optional>
#include <string>

#include "common/ProblemShape.h"

class ResultFileWriter;
class ResultValueSource;

class ResultFilePair {
 public:
  /// Destinations as given; an absent one is not written.
  ResultFilePair(const std::optional<std::string>& usageFile, const std::optional<std::string>& basisFile);
  virtual ~ResultFilePair();

  ResultFilePair(const ResultFilePair&) = delete;
  ResultFilePair& operator=(const ResultFilePair&) = delete;

  /// Prepares the usage file, then the basis file. False with the first failure's message.
  bool Prepare();

  /// Writes U (n lines of k values from `usage`) and B transposed (m lines from `basis`) to the
  /// named destinations, usage first. False with the message of the first write that failed;
  /// the basis file is then left as it was.
  bool Write(const ProblemShape& shape, const ResultValueSource& usage, const ResultValueSource& basis);

  const std::string& GetErrorMessage() const { return errorMessage; }

 private:
  std::unique_ptr<ResultFileWriter> usageWriter;  ///< null when no usage file is named
  std::unique_ptr<ResultFileWriter> basisWriter;  ///< null when no basis file is named
  std::string errorMessage;                       ///< text of the last failure
};

#endif
