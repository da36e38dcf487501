/**
 * @file UsageAndBasisFiles.cpp
 * @brief Both result files through one ResultFileTransaction, usage first.
 */
#include "frontend/UsageAndBasisFiles.h"

#include "output/ResultFileTransaction.h"

UsageAndBasisFiles::UsageAndBasisFiles(const std::optional<std::string>& usageFile, const std::optional<std::string>& basisFile)
    : files(std::make_unique<ResultFileTransaction>()) {
  if (usageFile) usageIndex = files->Add("-D", usageFile->c_str());
  if (basisFile) basisIndex = files->Add("-b", basisFile->c_str());
}

UsageAndBasisFiles::~UsageAndBasisFiles() = default;

int UsageAndBasisFiles::Prepare(const std::string& dataFile, const std::optional<std::string>& reportFile) {
  if (reportFile) files->AddChecked("--report", reportFile->c_str());
  return files->Prepare(dataFile.c_str(), &errorMessage);
}

bool UsageAndBasisFiles::Write(const ProblemShape& shape, const ResultValueSource& usage, const ResultValueSource& basis) {
  if (usageIndex >= 0) files->SetContents(usageIndex, {shape.numRows, shape.numFactors, shape.numScaleValues, &usage});
  if (basisIndex >= 0) files->SetContents(basisIndex, {shape.numCols, shape.numFactors, shape.numScaleValues, &basis});
  return files->WriteAll(&errorMessage);
}
