/**
 * @file MatrixFileWriter.h
 * @brief Writes an n × m matrix of values 0..s-1 in one of the data file forms, onto an
 *        AtomicOutputFile, so that the programs read it back as a data file.
 *
 * Forms, every line ended by a single line feed:
 * - kText: the line "n m s", then one line per row, its m values separated by one blank;
 * - kCsv, kTsv: one line per row, its m values separated by a comma or a tab (no header line;
 *   s is not stated, so a reader needs --levels S when the largest value is below s − 1);
 * - kMatrixMarket: "%%MatrixMarket matrix coordinate integer general", the line "n m entries",
 *   then "row column value" (counted from 1, row by row, columns ascending) for every cell that
 *   is not 0: read back with unlisted cells as 0, it is the same matrix. The entry count comes
 *   from a first pass over the rows, so the source is asked for each row twice.
 * A row with m = 0 is an empty line (text, CSV, TSV).
 *
 * The steps are those of the AtomicOutputFile (see ResultFileWriter): Prepare() before any work,
 * WriteContents() into the temporary file or a direct destination, Commit() to put it in place.
 * The text goes to the file in pieces of about a megabyte.
 */
#ifndef OUTPUT_MATRIX_FILE_WRITER_H
#define OUTPUT_MATRIX_FILE_WRITER_H

#include <cstdint>
#include <string>

#include "output/AtomicOutputFile.h"

class ResultValueSource;

class MatrixFileWriter {
 public:
  /// The form of the file (see the file comment).
  enum class Form { kText, kCsv, kTsv, kMatrixMarket };

  /// `kindOfFile` names the file in messages ("reconstruction file"); `form` chooses the
  /// temporary files (see AtomicOutputFile).
  MatrixFileWriter(const char* fileName, const std::string& kindOfFile,
                   TemporaryFileForm form = TemporaryFileForm::kUnnamedWherePossible);
  virtual ~MatrixFileWriter();

  MatrixFileWriter(const MatrixFileWriter&) = delete;
  MatrixFileWriter& operator=(const MatrixFileWriter&) = delete;

  /// Resolves and probes the destination. False with "cannot create …".
  bool Prepare() { return file.Prepare(); }
  /// Writes the matrix whose row i is line i of `rows` (m values each) in `form`. Requires a
  /// successful Prepare(). False with "cannot write …".
  bool WriteContents(Form form, int32_t numRows, int32_t numCols, int32_t numScaleValues, const ResultValueSource& rows);
  /// Puts the written file in place. Requires a successful WriteContents().
  bool Commit() { return file.Commit(); }
  /// Closes and removes anything WriteContents() made.
  void Abandon() { file.Abandon(); }

  const ResultDestination& GetDestination() const { return file.GetDestination(); }
  const std::string& GetErrorMessage() const { return file.GetErrorMessage(); }

 private:
  AtomicOutputFile file;  ///< the destination and its temporary file
};

#endif
