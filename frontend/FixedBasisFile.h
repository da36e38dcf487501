/**
 * @file FixedBasisFile.h
 * @brief The basis file of --basis-in: read before the data file, then checked against it.
 *
 * A basis file as the factorizers write it with -b (m, k, s, then m lines of k values, the basis
 * transposed) is read whole, with ResultFileReader's checks and messages, before the data file
 * is opened; a -k given beside it must equal its k (-k may be left out). Once the data file's
 * header is known its m and s must equal the data's. Every refusal is one line naming the
 * basis file: an unreadable or malformed file and a shape that does not match the data are
 * failures (status 1), a -k that contradicts the file an option error (status 2).
 */
#ifndef FRONTEND_FIXED_BASIS_FILE_H
#define FRONTEND_FIXED_BASIS_FILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/ProblemShape.h"

class FixedBasisFile {
 public:
  /// What Read found.
  enum class Outcome { kRead, kUnreadable, kConflictsWithOptions };

  explicit FixedBasisFile(const std::string& fileName);
  virtual ~FixedBasisFile();

  /// Reads and checks the whole file; numFactorsText is -k as typed (absent: not given).
  Outcome Read(const std::optional<std::string>& numFactorsText);

  /// The data file's m and s must be the basis file's; false with a one-line message.
  bool MatchesData(const ProblemShape& dataShape, const std::string& dataFileName, std::string* message) const;

  int32_t GetNumFactors() const { return numFactors; }
  /// m lines of k values, line j holding B(0, j) … B(k-1, j).
  const std::vector<int32_t>& GetBasisTransposed() const { return basisTransposed; }
  const std::string& GetErrorMessage() const { return errorMessage; }

 private:
  std::string fileName;  ///< as given to --basis-in
  int32_t numCols = 0, numFactors = 0, numScaleValues = 0;  ///< the file's header
  std::vector<int32_t> basisTransposed;  ///< the file's values, line by line
  std::string errorMessage;              ///< text of Read's refusal
};

#endif
