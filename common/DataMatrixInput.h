/**
 * @file DataMatrixInput.h
 * @brief How the front end reads the data matrix: header, a checking first pass over every
 *        value, then the values again in row order for the engine.
 *
 * The first pass runs before the engine allocates anything by the header's sizes, so a header
 * that promises more values than the input holds is reported instead of exhausting memory. The
 * second pass hands the values out in chunks of one row at most, so no copy of the whole matrix
 * is made here. This class is the one place a different input form plugs in.
 */
#ifndef COMMON_DATA_MATRIX_INPUT_H
#define COMMON_DATA_MATRIX_INPUT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class DataFileReader;

class DataMatrixInput {
 public:
  /// Receives `count` consecutive values of row `row`, starting at column `firstColumn`.
  using ChunkConsumer = std::function<void(int32_t row, int32_t firstColumn, const int32_t* values, int32_t count)>;

  /// Values per chunk handed to a ChunkConsumer (bounded so a chunk buffer stays small).
  static constexpr int32_t kMaxValuesPerChunk = 4096;

  /// Remembers the input's name; nothing is read yet.
  explicit DataMatrixInput(const std::string& fileName);
  virtual ~DataMatrixInput();

  DataMatrixInput(const DataMatrixInput&) = delete;
  DataMatrixInput& operator=(const DataMatrixInput&) = delete;

  /// Opens the input and reads n, m and s. False with a message when it cannot.
  bool OpenAndReadHeader(int32_t* numRows, int32_t* numCols, int32_t* numScaleValues);

  /// First pass: reads and checks every one of the n·m values. False with a message on the first bad one.
  bool CheckAllValues();

  /// Second pass, after a successful CheckAllValues: every value in row order, in chunks.
  void ReadAllValues(const ChunkConsumer& consume);

  /// The name of the input, as given.
  const std::string& GetFileName() const { return fileName; }
  /// The message of the last failure, without a program-name prefix.
  const std::string& GetErrorMessage() const;

 private:
  std::string fileName;                    ///< as given on the command line
  std::unique_ptr<DataFileReader> reader;  ///< the parser of the text format
  int32_t numRows = 0;                     ///< n from the header
  int32_t numCols = 0;                     ///< m from the header
};

#endif
