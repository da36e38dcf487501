/**
 * @file DataMatrixReader.cpp
 * @brief Dispatch to the format readers.
 */
#include "input/DataMatrixReader.h"

#include "input/DataFileReader.h"
#include "input/DelimitedFileReader.h"
#include "input/InputByteSource.h"
#include "input/MatrixMarketFileReader.h"

namespace {

/// Discards the values: the check pass over a text file too short for its header.
class DiscardingSink : public DataValueSink {
 public:
  // Ignores its input because the pass is run only for the error message it leaves in the text
  // reader.
  void AcceptRowSegment(int64_t, int64_t, const int32_t*, int64_t) override {}
};

}  // namespace

DataMatrixReader::DataMatrixReader(std::string fileName, const DataInputOptions& options)
    : fileName(std::move(fileName)), format(options.format), numLevels(options.numLevels) {
  if (format == DataFileFormat::Automatic) {
    // this->fileName is required here: the plain name means the constructor's parameter, which has
    // already been moved from.
    format = this->fileName == "-" ? DataFileFormat::Text : DataInputOptions::FormatFromFileName(this->fileName);
  }
}

DataMatrixReader::~DataMatrixReader() = default;

bool DataMatrixReader::Fail(const std::string& message) {
  errorMessage = message;
  return false;
}

// Creates exactly one of the three format readers, and the later methods choose their path by
// which pointer is set. ReadShape and ReadValues therefore need a successful Open before them.
bool DataMatrixReader::Open() {
  if (format == DataFileFormat::Text) {
    textReader = std::make_unique<DataFileReader>(fileName.c_str());
    textReader->DisableRewind();
    // Fail runs only when Open returns false, and itself returns false, so the expression has
    // Open's result and stores the message on the way.
    return textReader->Open() || Fail(textReader->GetErrorMessage());
  }
  source = std::make_unique<InputByteSource>(fileName);
  if (!source->Open()) return Fail(source->GetErrorMessage());
  if (format == DataFileFormat::MatrixMarket) {
    matrixMarketReader = std::make_unique<MatrixMarketFileReader>(source.get(), numLevels);
  } else {
    delimitedReader = std::make_unique<DelimitedFileReader>(source.get(), format == DataFileFormat::Tsv ? '\t' : ',', numLevels);
  }
  return true;
}

bool DataMatrixReader::ReadShape(int64_t* numRows, int64_t* numCols, int32_t* numScaleValues) {
  if (textReader) {
    int32_t n = 0, m = 0, s = 0;
    if (!textReader->ReadHeader(&n, &m, &s)) return Fail(textReader->GetErrorMessage());
    // 0 means that --levels was not given, and then the header's s stands. With s = 5 in the
    // header, --levels 5 passes and --levels 4 is refused before any of the outputs is written.
    if (numLevels > 0 && numLevels != s) {
      return Fail("data file '" + fileName + "' has s = " + std::to_string(s) + " in its header, but --levels gives " +
                  std::to_string(numLevels));
    }
    *numRows = n;
    *numCols = m;
    *numScaleValues = s;
    return true;
  }
  if (matrixMarketReader) {
    // The whole file is read at this point, since the shape and s are known only after its last
    // entry. ReadValues later just hands over what is held.
    if (!matrixMarketReader->ReadAll()) return Fail(matrixMarketReader->GetErrorMessage());
    *numRows = matrixMarketReader->GetNumRows();
    *numCols = matrixMarketReader->GetNumCols();
    *numScaleValues = matrixMarketReader->GetNumScaleValues();
    return true;
  }
  if (!delimitedReader->ReadAll()) return Fail(delimitedReader->GetErrorMessage());
  *numRows = delimitedReader->GetNumRows();
  *numCols = delimitedReader->GetNumCols();
  *numScaleValues = delimitedReader->GetNumScaleValues();
  return true;
}

// Without a text reader the values are held already, so the answer is true. For text it depends on
// whether the file has room for the n × m values its header announces.
bool DataMatrixReader::ShapeFitsInInput() const { return !textReader || textReader->HeaderFitsInFile(); }

bool DataMatrixReader::ReadValues(DataValueSink* sink) {
  if (matrixMarketReader) {
    // Delivery has no failure to pass on: faults in the file were reported by ReadAll during
    // ReadShape, which must therefore have run first.
    matrixMarketReader->DeliverValues(sink);
    return true;
  }
  if (delimitedReader) {
    delimitedReader->DeliverValues(sink);
    return true;
  }
  // Both tests are needed. A pipe or a compressed file also fails the first, but only because its
  // size is unknown, and it must still stream to the sink. Only a regular plain file is proven too
  // short, as when a 3 × 4 header is followed by 10 bytes, less than 12 values can take.
  if (!textReader->HeaderFitsInFile() && textReader->IsRegularPlainFile()) {
    // Too short for its header: the check pass ends at the first missing (or earlier bad) value.
    DiscardingSink discard;
    // The result is not looked at, because a file without room for its values cannot complete this
    // pass. What matters is the message it leaves, which Fail copies while the caller's sink has
    // received nothing.
    textReader->ReadValues(&discard);
    return Fail(textReader->GetErrorMessage());
  }
  return textReader->ReadValues(sink) || Fail(textReader->GetErrorMessage());
}

int64_t DataMatrixReader::GetHeldBytes() const {
  if (matrixMarketReader) return matrixMarketReader->GetHeldBytes();
  if (delimitedReader) return delimitedReader->GetHeldBytes();
  return 0;
}

int64_t DataMatrixReader::GetHeldBytesPerValue() const {
  // The size per value is a fixed property of each reader class, so it is asked of the class,
  // while GetHeldBytes asks the object for its current total.
  if (matrixMarketReader) return MatrixMarketFileReader::BytesPerHeldEntry();
  if (delimitedReader) return DelimitedFileReader::kBytesPerHeldValue;
  return 0;
}
