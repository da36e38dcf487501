/**
 * @file DataMatrixInput.cpp
 * @brief The front end's read step over DataMatrixReader.
 */
#include "input/DataMatrixInput.h"

#include "input/DataMatrixReader.h"

namespace {

/// Adapts a chunk callback to the sink interface.
class ChunkConsumerSink : public DataValueSink {
 public:
  explicit ChunkConsumerSink(const DataMatrixInput::ChunkConsumer& consume) : consume(consume) {}
  void AcceptRowSegment(int64_t row, int64_t firstColumn, const int32_t* values, int64_t count) override {
    consume(static_cast<int32_t>(row), static_cast<int32_t>(firstColumn), values, static_cast<int32_t>(count));
  }

 private:
  const DataMatrixInput::ChunkConsumer& consume;  ///< the callback; outlives the sink
};

}  // namespace

DataMatrixInput::DataMatrixInput(const std::string& fileName, const DataInputOptions& options)
    : fileName(fileName), reader(std::make_unique<DataMatrixReader>(fileName, options)) {}

DataMatrixInput::~DataMatrixInput() = default;

const std::string& DataMatrixInput::GetErrorMessage() const { return reader->GetErrorMessage(); }

bool DataMatrixInput::OpenAndReadHeader(int32_t* n, int32_t* m, int32_t* s) {
  int64_t numRows = 0, numCols = 0;
  if (!reader->Open() || !reader->ReadShape(&numRows, &numCols, s)) return false;
  // Every form refuses n or m beyond 32 bits.
  *n = static_cast<int32_t>(numRows);
  *m = static_cast<int32_t>(numCols);
  return true;
}

bool DataMatrixInput::ShapeFitsInInput() const { return reader->ShapeFitsInInput(); }

bool DataMatrixInput::ReadAllValues(DataValueSink* sink) { return reader->ReadValues(sink); }

int64_t DataMatrixInput::GetHeldBytes() const { return reader ? reader->GetHeldBytes() : 0; }

int64_t DataMatrixInput::GetHeldBytesPerValue() const { return reader ? reader->GetHeldBytesPerValue() : 0; }

bool DataMatrixInput::ReadAllValues(const ChunkConsumer& consume) {
  ChunkConsumerSink sink(consume);
  return reader->ReadValues(&sink);
}
