/**
 * @file DataMatrixInput.cpp
 * @brief The two passes over the data file through DataFileReader.
 */
#include "common/DataMatrixInput.h"

#include <algorithm>
#include <vector>

#include "common/DataFileReader.h"

DataMatrixInput::DataMatrixInput(const std::string& fileName)
    : fileName(fileName), reader(std::make_unique<DataFileReader>(fileName.c_str())) {}

// Defined here, where DataFileReader is complete, because unique_ptr needs the full type to delete
// it.
DataMatrixInput::~DataMatrixInput() = default;

const std::string& DataMatrixInput::GetErrorMessage() const { return reader->GetErrorMessage(); }

bool DataMatrixInput::OpenAndReadHeader(int32_t* n, int32_t* m, int32_t* s) {
  // The header is parsed only if loading succeeded, and the sizes are stored only if both steps
  // did.
  if (!reader->Open() || !reader->ReadHeader(n, m, s)) return false;
  numRows = *n;
  numCols = *m;
  return true;
}

bool DataMatrixInput::CheckAllValues() {
  // With zero rows or columns the loop is skipped and the check succeeds.
  const int64_t numValues = static_cast<int64_t>(numRows) * numCols;
  for (int64_t index = 0; index < numValues; ++index) {
    int32_t value = 0;
    if (!reader->ReadValue(&value)) return false;
  }
  return true;
}

void DataMatrixInput::ReadAllValues(const ChunkConsumer& consume) {
  reader->RewindToFirstValue();
  std::vector<int32_t> chunk(static_cast<size_t>(std::min(numCols, kMaxValuesPerChunk)));
  for (int32_t i = 0; i < numRows; ++i) {
    for (int32_t first = 0; first < numCols; first += kMaxValuesPerChunk) {
      // The last chunk of a row may be shorter: 10000 columns arrive as 4096, 4096 and 1808
      // values.
      const int32_t count = std::min(kMaxValuesPerChunk, numCols - first);
      // Every value was checked by CheckAllValues, so no read fails here.
      for (int32_t j = 0; j < count; ++j) reader->ReadValue(&chunk[static_cast<size_t>(j)]);
      // The same buffer is refilled for the next chunk, so a consumer must copy whatever it needs
      // after returning.
      consume(i, first, chunk.data(), count);
    }
  }
}
