/**
 * @file FixedBasisFile.cpp
 * @brief Reading the --basis-in file and its checks against -k and the data file.
 */
#include "frontend/FixedBasisFile.h"

#include "input/ResultFileReader.h"
#include "platform/CommandLineTool.h"

// Loads a basis into this object's fields, then compares its header with the typed factor count
// and later with the data's shape. Read must come before MatchesData and the getters, since until
// then the sizes are 0 and the value vector is empty.
FixedBasisFile::FixedBasisFile(const std::string& fileName) : fileName(fileName) {}

FixedBasisFile::~FixedBasisFile() = default;

FixedBasisFile::Outcome FixedBasisFile::Read(const std::optional<std::string>& numFactorsText) {
  ResultFileReader reader(fileName.c_str(), ResultFileReader::Kind::Basis);
  // The || chain stops at the first failure, so values are read only after the file is open and
  // its header is in.
  if (!reader.Open() || !reader.ReadHeader(&numCols, &numFactors, &numScaleValues) || !reader.ReadValues(&basisTransposed)) {
    errorMessage = reader.GetErrorMessage();
    return Outcome::kUnreadable;
  }
  if (numFactorsText) {
    const int32_t requested = CommandLineTool::ParseFactorCount(numFactorsText->c_str());
    // With -k 5 and a file of k = 4 this refuses, although the fields are already filled; callers
    // must go by the outcome.
    if (requested != numFactors) {
      errorMessage = "-k " + std::to_string(requested) + " differs from k = " + std::to_string(numFactors) + " of " +
                     reader.Describe() + " (with --basis-in, -k may be left out)";
      return Outcome::kConflictsWithOptions;
    }
  }
  return Outcome::kRead;
}

bool FixedBasisFile::MatchesData(const ProblemShape& dataShape, const std::string& dataFileName, std::string* message) const {
  const std::string basisName = "basis file '" + fileName + "'";
  const std::string dataName = "data file '" + dataFileName + "'";
  // Columns are compared first, so when m and s both differ the message names only m. On a match
  // *message is left untouched.
  if (numCols != dataShape.numCols) {
    *message = basisName + " has " + std::to_string(numCols) + " columns, " + dataName + " has " +
                   std::to_string(dataShape.numCols);
    return false;
  }
  if (numScaleValues != dataShape.numScaleValues) {
    *message = basisName + " has s = " + std::to_string(numScaleValues) + ", " + dataName + " has s = " +
                   std::to_string(dataShape.numScaleValues) + " (the number of discrete values)";
    return false;
  }
  return true;
}
