/**
 * @file ResultFilePair.cpp
 * @brief Both result files through ResultFileWriter, usage first.
 */
#include "common/ResultFilePair.h"

#include "common/ResultFileWriter.h"

ResultFilePair::ResultFilePair(const std::optional<std::string>& usageFile, const std::optional<std::string>& basisFile) {
  // An absent name leaves the pointer null, and both Prepare and Write skip a null writer.
  if (usageFile) usageWriter = std::make_unique<ResultFileWriter>(usageFile->c_str());
  if (basisFile) basisWriter = std::make_unique<ResultFileWriter>(basisFile->c_str());
}

// Defined here because unique_ptr needs the complete ResultFileWriter to delete it, and the header
// only declares that class.
ResultFilePair::~ResultFilePair() = default;

bool ResultFilePair::Prepare() {
  for (ResultFileWriter* writer : {usageWriter.get(), basisWriter.get()}) {
    if (writer != nullptr && !writer->Prepare()) {
      errorMessage = writer->GetErrorMessage();
      return false;
    }
  }
  return true;
}

bool ResultFilePair::Write(const ProblemShape& shape, const ResultValueSource& usage, const ResultValueSource& basis) {
  if (usageWriter && !usageWriter->Write(shape.numRows, shape.numFactors, shape.numScaleValues, &usage)) {
    errorMessage = usageWriter->GetErrorMessage();
    return false;
  }
  // Reached only after the usage file is in place, so a failure here leaves a new usage file
  // beside the old basis file.
  if (basisWriter && !basisWriter->Write(shape.numCols, shape.numFactors, shape.numScaleValues, &basis)) {
    errorMessage = basisWriter->GetErrorMessage();
    return false;
  }
  return true;
}
