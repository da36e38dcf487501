/**
 * @file DataMatrixReader.h
 * @brief The one reader both front ends call: any data file format, from a path or "-".
 *
 * Use, with every failure reported as one message (GetErrorMessage, no program-name prefix):
 *
 *     DataMatrixReader reader(path, options);          // path "-" = standard input
 *     reader.Open() && reader.ReadShape(&n, &m, &s)    // then check the limits
 *     DataValueSink* sink = ...;                       // allocate lazily, see ShapeFitsInInput
 *     reader.ReadValues(sink)                          // every value, row by row
 *
 * The format is options.format or, when Automatic, chosen by the name (DataInputOptions). The
 * text format streams: ReadShape reads only the header and ReadValues parses the values straight
 * from a fixed-size window into the sink, stopping after the n·m-th. CSV, TSV and MatrixMarket
 * files state no s (and CSV no n), so ReadShape reads and checks the whole file, keeping the
 * values compactly, and ReadValues hands them over.
 *
 * Allocation by an unchecked header: when ShapeFitsInInput is false (a pipe, standard input or
 * a compressed text file, whose size is unknown), a sink must not allocate the whole matrix up
 * front but grow it as rows arrive. A regular text file too short for its header (each value
 * takes at least two bytes) is refused by ReadValues before the first value reaches the sink,
 * with the message of the first missing or bad value, so nothing is allocated by its header.
 */
#ifndef INPUT_DATA_MATRIX_READER_H
#define INPUT_DATA_MATRIX_READER_H

#include <cstdint>
#include <memory>
#include <string>

#include "input/DataInputOptions.h"
#include "input/DataValueSink.h"

class DataFileReader;
class DelimitedFileReader;
class InputByteSource;
class MatrixMarketFileReader;

class DataMatrixReader {
 public:
  DataMatrixReader(std::string fileName, const DataInputOptions& options);
  virtual ~DataMatrixReader();

  DataMatrixReader(const DataMatrixReader&) = delete;
  DataMatrixReader& operator=(const DataMatrixReader&) = delete;

  /// Opens the file (or standard input). False with the message set when it cannot be read.
  bool Open();

  /// n, m and s: from the header (text; a given number of levels must equal its s) or from the
  /// whole file (csv, tsv, mtx). n and m always fit a signed 32-bit integer (every format refuses
  /// more); their other ranges are left to InputLimitChecker.
  bool ReadShape(int64_t* numRows, int64_t* numCols, int32_t* numScaleValues);

  /// True when a sink may allocate n × m at once: the values are held already (csv, tsv, mtx) or
  /// the file is a regular uncompressed text file with room for them. Must follow ReadShape.
  bool ShapeFitsInInput() const;

  /// Hands every value to `sink` in row-major row segments. False with the message set at the
  /// first bad value; the sink then holds only values before it (none for a regular text file
  /// too short for its header).
  bool ReadValues(DataValueSink* sink);

  /// Bytes the reader holds until it is destroyed (the values of csv, tsv and mtx files; 0 for
  /// text, which streams), and of one held value (0 when none are held). After ReadShape.
  int64_t GetHeldBytes() const;
  int64_t GetHeldBytesPerValue() const;

  /// The format in use (never Automatic).
  DataFileFormat GetFormat() const { return format; }
  const std::string& GetErrorMessage() const { return errorMessage; }

 private:
  bool Fail(const std::string& message);

  std::string fileName;               ///< path as given ("-" for standard input)
  DataFileFormat format;              ///< chosen format
  int32_t numLevels;                  ///< --levels, 0 when not given
  std::unique_ptr<DataFileReader> textReader;            ///< text format
  std::unique_ptr<InputByteSource> source;               ///< csv, tsv, mtx
  std::unique_ptr<DelimitedFileReader> delimitedReader;  ///< csv, tsv
  std::unique_ptr<MatrixMarketFileReader> matrixMarketReader;  ///< mtx
  std::string errorMessage;           ///< text of the last failure
};

#endif
