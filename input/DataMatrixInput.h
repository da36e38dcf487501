/**
 * @file DataMatrixInput.h
 * @brief How the front end reads the data matrix: the shape, then every value in one pass
 *        straight into the engine's matrices.
 *
 * The input is a path or "-" (standard input) in any form DataMatrixReader reads (text, CSV,
 * TSV, MatrixMarket, each possibly gzip-compressed), chosen by --format or the file name. The
 * values go in one pass to the engine, which allocates as they arrive: at once when
 * ShapeFitsInInput (the input is known to hold the values), else growing with the rows that
 * actually come (pipes, compressed files). A regular file too short for its header is refused
 * before the first value reaches the engine. This class is the one place a different input form
 * plugs in.
 */
#ifndef INPUT_DATA_MATRIX_INPUT_H
#define INPUT_DATA_MATRIX_INPUT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "input/DataInputOptions.h"
#include "input/DataValueSink.h"

class DataMatrixReader;

class DataMatrixInput {
 public:
  /// Receives `count` consecutive values of row `row`, starting at column `firstColumn`.
  using ChunkConsumer = std::function<void(int32_t row, int32_t firstColumn, const int32_t* values, int32_t count)>;

  /// Remembers the input's name and form; nothing is read yet.
  DataMatrixInput(const std::string& fileName, const DataInputOptions& options);
  virtual ~DataMatrixInput();

  DataMatrixInput(const DataMatrixInput&) = delete;
  DataMatrixInput& operator=(const DataMatrixInput&) = delete;

  /// Opens the input and reads n, m and s. False with a message when it cannot.
  bool OpenAndReadHeader(int32_t* numRows, int32_t* numCols, int32_t* numScaleValues);

  /// True when the engine may allocate n × m at once (see the file comment).
  bool ShapeFitsInInput() const;

  /// Every value in row order, in row segments, into `sink`. False with a message on the first
  /// bad value; the sink has then seen only the values before it.
  bool ReadAllValues(DataValueSink* sink);

  /// The same for a callback, in chunks of at most one row.
  bool ReadAllValues(const ChunkConsumer& consume);

  /// Bytes the reader holds for the rest of the run, and of one held value (DataMatrixReader).
  int64_t GetHeldBytes() const;
  int64_t GetHeldBytesPerValue() const;

  /// The name of the input, as given.
  const std::string& GetFileName() const { return fileName; }
  /// The message of the last failure, without a program-name prefix.
  const std::string& GetErrorMessage() const;

 private:
  std::string fileName;                      ///< as given on the command line
  std::unique_ptr<DataMatrixReader> reader;  ///< the reader of the chosen form
};

#endif
