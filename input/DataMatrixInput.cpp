/**
 * @file DataMatrixInput.cpp
 * @brief The choice of the reader by form, and the read steps over it.
 */
#include "input/DataMatrixInput.h"

#include "input/DelimitedDataReader.h"
#include "input/InputByteSource.h"
#include "input/MatrixMarketDataReader.h"
#include "input/TextDataReader.h"

namespace {

/// Adapts a chunk callback to the sink interface.
class ChunkConsumerSink : public DataValueSink {
 public:
  explicit ChunkConsumerSink(const DataMatrixInput::ChunkConsumer& consume) : consume(consume) {}
  // Sparse spans also end up here, because this sink keeps the default expansion of DataValueSink.
  // A span of 2500 columns starting at column 0 reaches the callback as chunks of 1024, 1024 and
  // 452 values, with 0 or kMissingValue in the unlisted cells. The narrowing casts rely on every
  // form refusing n or m beyond 32 bits.
  void AcceptRowSegment(int64_t row, int64_t firstColumn, const int32_t* values, int64_t count) override {
    consume(static_cast<int32_t>(row), static_cast<int32_t>(firstColumn), values, static_cast<int32_t>(count));
  }

 private:
  const DataMatrixInput::ChunkConsumer& consume;  ///< the callback; outlives the sink
};

}  // namespace

DataMatrixInput::DataMatrixInput(const std::string& fileName, const DataInputOptions& options, const DataReadBounds& bounds)
    : fileName(fileName), options(options), format(DataInputOptions::ResolveFormat(fileName, options)), bounds(bounds) {}

// Defined here because the header only forward-declares InputByteSource, and unique_ptr needs the
// complete type to delete it. Members are destroyed in reverse order of declaration, so the reader
// goes before the source it points to.
DataMatrixInput::~DataMatrixInput() = default;

bool DataMatrixInput::Fail(const std::string& message) {
  errorMessage = message;
  return false;
}

// Once a reader exists its own message wins. errorMessage is what callers see only when a CSV, TSV
// or MatrixMarket source fails to open, before its reader is made.
const std::string& DataMatrixInput::GetErrorMessage() const { return reader ? reader->GetErrorMessage() : errorMessage; }

bool DataMatrixInput::WasInterrupted() const { return sourceInUse != nullptr && sourceInUse->WasInterrupted(); }

bool DataMatrixInput::OpenAndReadHeader(int32_t* n, int32_t* m, int32_t* s) {
  if (format == DataFileFormat::Text) {
    auto textReader = std::make_unique<TextDataReader>(fileName.c_str(), options.numLevels);
    textReader->DisableRewind();
    if (options.missingToken) textReader->SetMissingToken(*options.missingToken);
    sourceInUse = textReader->GetSource();
    // Set before Open, so the flag is already in place while the file or standard input is being
    // opened.
    sourceInUse->SetStopFlag(bounds.stopFlag);
    // The reader is kept even when it cannot open the file: sourceInUse points into it, and
    // WasInterrupted asks that source after a failed open.
    TextDataReader* text = textReader.get();
    reader = std::move(textReader);
    if (!text->Open()) return Fail(text->GetErrorMessage());
  } else {
    source = std::make_unique<InputByteSource>(fileName);
    sourceInUse = source.get();
    source->SetStopFlag(bounds.stopFlag);
    if (!source->Open()) return Fail(source->GetErrorMessage());
    if (format == DataFileFormat::MatrixMarket) {
      auto matrixMarketReader = std::make_unique<MatrixMarketDataReader>(source.get(), options.numLevels, bounds);
      matrixMarketReader->SetUnlistedCellsAreMissing(options.unlistedCellsAreMissing);
      matrixMarketReader->SetReadTwiceWhenInRowOrder(options.readMatrixMarketTwiceWhenInRowOrder);
      reader = std::move(matrixMarketReader);
    } else {
      // Only CSV and TSV get this far: the resolved format is never Automatic, and the other two
      // forms are handled above.
      auto delimitedReader = std::make_unique<DelimitedDataReader>(source.get(), format == DataFileFormat::Tsv ? '\t' : ',',
                                                                   options.numLevels, bounds);
      if (options.missingToken) delimitedReader->SetMissingToken(*options.missingToken);
      // All reader options must be set before ReadShape below, which already parses the whole file
      // for this form.
      delimitedReader->SetLabelling(options.header, options.rowNames);
      if (options.firstLevel) delimitedReader->SetFirstLevel(*options.firstLevel);
      reader = std::move(delimitedReader);
    }
  }
  int64_t numRows = 0, numCols = 0;
  // No Fail is needed, as GetErrorMessage now asks the reader. On failure n and m stay untouched,
  // while s was handed to the reader directly.
  if (!reader->ReadShape(&numRows, &numCols, s)) return false;
  // Every form refuses n or m beyond 32 bits.
  *n = static_cast<int32_t>(numRows);
  *m = static_cast<int32_t>(numCols);
  return true;
}

// Like both ReadAllValues overloads, this dereferences the reader unchecked, so OpenAndReadHeader
// must have succeeded first.
bool DataMatrixInput::ShapeFitsInInput() const { return reader->ShapeFitsInInput(); }

bool DataMatrixInput::ReadAllValues(DataValueSink* sink) { return reader->ReadValues(sink); }

bool DataMatrixInput::ReadAllValues(const ChunkConsumer& consume) {
  ChunkConsumerSink sink(consume);
  return reader->ReadValues(&sink);
}

const DataLabels* DataMatrixInput::GetLabels() const { return reader ? reader->GetLabels() : nullptr; }

int64_t DataMatrixInput::GetHeldBytes() const { return reader ? reader->GetHeldBytes() : 0; }

int64_t DataMatrixInput::GetHeldBytesPerValue() const { return reader ? reader->GetHeldBytesPerValue() : 0; }
