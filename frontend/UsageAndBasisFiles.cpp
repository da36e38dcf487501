/**
 * @file UsageAndBasisFiles.cpp
 * @brief Both result files through one ResultFileTransaction, usage first.
 */
#include "frontend/UsageAndBasisFiles.h"

#include "output/ResultFileTransaction.h"

// Puts up to two result destinations into one transaction, then hands over their values for a
// single write. The constructor registers usage before basis and keeps each index, so an absent
// file leaves -1 and is skipped later. Prepare adds the other names to compare with and runs
// first; Write then attaches values and labels. Both leave their failure text in the same
// errorMessage.
UsageAndBasisFiles::UsageAndBasisFiles(const std::optional<std::string>& usageFile, const std::optional<std::string>& basisFile)
    : files(std::make_unique<ResultFileTransaction>()), usageFile(usageFile), basisFile(basisFile) {
  if (usageFile) usageIndex = files->Add("-D", usageFile->c_str());
  if (basisFile) basisIndex = files->Add("-b", basisFile->c_str());
}

// Defined here because the header only forward-declares ResultFileTransaction, and unique_ptr
// needs the complete type to delete it.
UsageAndBasisFiles::~UsageAndBasisFiles() = default;

int UsageAndBasisFiles::Prepare(const std::string& dataFile, const std::optional<std::string>& reportFile,
                                const std::optional<std::string>& basisInFile) {
  if (reportFile) files->AddChecked("--report", reportFile->c_str());
  if (basisInFile) files->AddInput("basis file", basisInFile->c_str());
  return files->Prepare(dataFile.c_str(), &errorMessage);
}

// An explicit CSV format wins whatever the name. With kAutomatic, "u.csv" gives CSV for labelled
// data but not for unlabelled data.
bool UsageAndBasisFiles::WritesCsv(ResultFileFormat format, bool dataIsLabelled, const std::string& fileName) {
  return format == ResultFileFormat::kCsv ||
         (format == ResultFileFormat::kAutomatic && dataIsLabelled && ResultLabels::NameEndsInCsv(fileName));
}

bool UsageAndBasisFiles::Write(const ProblemShape& shape, const ResultValueSource& usage, const ResultValueSource& basis,
                               const ResultFileLabelling& labelling) {
  const DataLabels* data = labelling.dataLabels;
  const bool dataIsLabelled = data != nullptr;
  // U's lines are the data's rows, B's (transposed) its columns.
  ResultLabels usageLabels{data != nullptr && data->hasRowNames && data->hasColumnNames ? data->cornerName : "row",
                           data != nullptr && data->hasRowNames ? &data->rowNames : nullptr, labelling.firstLevel};
  ResultLabels basisLabels{"column", data != nullptr && data->hasColumnNames ? &data->columnNames : nullptr, labelling.firstLevel};
  if (usageIndex >= 0) {
    // A non-negative index implies that usageFile holds a name, so the dereference is valid.
    const bool csv = WritesCsv(labelling.format, dataIsLabelled, *usageFile);
    files->SetContents(usageIndex, {shape.numRows, shape.numFactors, shape.numScaleValues, &usage, csv ? &usageLabels : nullptr});
  }
  if (basisIndex >= 0) {
    const bool csv = WritesCsv(labelling.format, dataIsLabelled, *basisFile);
    files->SetContents(basisIndex, {shape.numCols, shape.numFactors, shape.numScaleValues, &basis, csv ? &basisLabels : nullptr});
  }
  // The contents carry addresses of the local labels, so the writing has to happen before this
  // function returns.
  return files->WriteAll(&errorMessage);
}
