/**
 * @file DataMatrixInput.h
 * @brief The one entry point every program reads its data file through: any form, from a path
 *        or "-", the shape first, then every value in one pass into a sink.
 *
 * Use, with every failure reported as one message (GetErrorMessage, no program-name prefix):
 *
 *     DataMatrixInput input(path, options, bounds);        // path "-" = standard input
 *     input.OpenAndReadHeader(&n, &m, &s)                  // then check the limits
 *     input.ReadAllValues(sink)                            // every value, row by row
 *
 * The form is options.format or, when Automatic, chosen by the name (DataInputOptions): text,
 * CSV, TSV or MatrixMarket, each possibly gzip-compressed; a DataReader of that form does the
 * reading. The text form streams: the header gives the shape, and the values go from a
 * fixed-size window straight into the sink. CSV, TSV and MatrixMarket files state no s (and CSV
 * no n), so their whole file is read and held (within the bounds' byte budget) before the shape
 * is known. The bounds' stop flag is polled between blocks of input and ends a wait for input
 * (WasInterrupted then tells the stop from a fault).
 *
 * Allocation by an unchecked header: when ShapeFitsInInput is false (a pipe, standard input or
 * a compressed text file, whose size is unknown), a sink must not allocate the whole matrix up
 * front but grow it as rows arrive. A regular text file too short for its header (each value
 * takes at least two bytes) is refused by ReadAllValues before the first value reaches the sink,
 * with the message of the first missing or bad value, so nothing is allocated by its header.
 */
#ifndef INPUT_DATA_MATRIX_INPUT_H
#define INPUT_DATA_MATRIX_INPUT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "input/DataInputOptions.h"
#include "input/DataReadBounds.h"
#include "input/DataReader.h"
#include "input/DataValueSink.h"

class InputByteSource;

class DataMatrixInput {
 public:
  /// Receives `count` consecutive values of row `row`, starting at column `firstColumn`.
  using ChunkConsumer = std::function<void(int32_t row, int32_t firstColumn, const int32_t* values, int32_t count)>;

  /// Remembers the input's name, form and bounds; nothing is read yet.
  DataMatrixInput(const std::string& fileName, const DataInputOptions& options, const DataReadBounds& bounds = {});
  virtual ~DataMatrixInput();

  DataMatrixInput(const DataMatrixInput&) = delete;
  DataMatrixInput& operator=(const DataMatrixInput&) = delete;

  /// Opens the input and reads n, m and s (the whole file for the forms that hold their values).
  /// False with a message when it cannot.
  bool OpenAndReadHeader(int32_t* numRows, int32_t* numCols, int32_t* numScaleValues);

  /// True when a sink may allocate n × m at once (see the file comment). After OpenAndReadHeader.
  bool ShapeFitsInInput() const;

  /// Every value in row order, in row pieces, into `sink`. False with a message on the first
  /// bad value; the sink has then seen only the values before it.
  bool ReadAllValues(DataValueSink* sink);

  /// The same for a callback, in chunks of at most one row.
  bool ReadAllValues(const ChunkConsumer& consume);

  /// Bytes the reader holds for the rest of the run, and of one held value (0 for text, which
  /// streams). After OpenAndReadHeader.
  int64_t GetHeldBytes() const;
  int64_t GetHeldBytesPerValue() const;

  /// The row and column names of a CSV or TSV file read with --header or --row-names; null
  /// without either. After OpenAndReadHeader.
  const DataLabels* GetLabels() const;

  /// The form in use (never Automatic).
  DataFileFormat GetFormat() const { return format; }
  /// The name of the input, as given.
  const std::string& GetFileName() const { return fileName; }
  /// True when the last failure was a stop asked for by the bounds' stop flag.
  bool WasInterrupted() const;
  /// The message of the last failure, without a program-name prefix.
  const std::string& GetErrorMessage() const;

 private:
  bool Fail(const std::string& message);

  std::string fileName;                    ///< as given on the command line
  DataInputOptions options;                ///< --format, --levels and the missing-cell options
  DataFileFormat format;                   ///< the chosen form
  DataReadBounds bounds;                   ///< byte budget and stop flag
  std::unique_ptr<InputByteSource> source;  ///< the bytes of a CSV, TSV or MatrixMarket file
  InputByteSource* sourceInUse = nullptr;  ///< the source being read (the text reader has its own)
  std::unique_ptr<DataReader> reader;      ///< the reader of the chosen form, made by OpenAndReadHeader
  std::string errorMessage;                ///< text of a failure before a reader exists
};

#endif
