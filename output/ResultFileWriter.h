/**
 * @file ResultFileWriter.h
 * @brief Formats one result file (usage matrix or transposed basis) into an AtomicOutputFile.
 *
 * Format, every line ended by a single line feed:
 *
 *     numLines            (n for the usage file, m for the basis file)
 *     numValuesPerLine    (k)
 *     numScaleValues      (s)
 *     v v v ... v         numLines lines of k values, each value followed by one blank
 *
 * With k = 0 the value lines are empty.
 *
 * The steps are those of the AtomicOutputFile it writes through, so that a program can write
 * all its result files before it replaces any: Prepare() resolves and probes the destination
 * before any work; WriteContents() formats the whole file into its temporary file (or straight
 * into a device, pipe or descriptor); Commit() puts it in place. Write() is WriteContents()
 * followed by Commit(). A writer destroyed before Commit() removes its temporary file.
 *
 * Values are formatted in one buffered pass: one source call per line, each value below
 * kMaxTabulatedValue copied from a table of its decimal text (two bytes per value, no table, for
 * scales of at most ten values), the buffer handed to the file every kOutputBufferBytes.
 */
#ifndef OUTPUT_RESULT_FILE_WRITER_H
#define OUTPUT_RESULT_FILE_WRITER_H

#include <cstdint>
#include <string>

#include "output/AtomicOutputFile.h"

class ResultValueSource;
struct ResultLabels;

class ResultFileWriter {
 public:
  /// `form` chooses the temporary files (tests ask for named ones; see AtomicOutputFile).
  explicit ResultFileWriter(const char* fileName, TemporaryFileForm form = TemporaryFileForm::kUnnamedWherePossible);
  /// Removes the temporary file if Commit() did not complete.
  virtual ~ResultFileWriter();

  ResultFileWriter(const ResultFileWriter&) = delete;
  ResultFileWriter& operator=(const ResultFileWriter&) = delete;

  /// Resolves and probes the destination. False with a message ("cannot create result file
  /// ...") when it cannot receive the result.
  bool Prepare() { return file.Prepare(); }

  /// Writes the header and numLines lines of numValuesPerLine values from `source` into the
  /// temporary file, or into a direct destination; with `labels`, the labelled CSV form
  /// (ResultLabels.h) instead. Requires a successful Prepare().
  bool WriteContents(int32_t numLines, int32_t numValuesPerLine, int32_t numScaleValues,
                     const ResultValueSource* source, const ResultLabels* labels = nullptr);

  /// Moves the written temporary file into place. Requires a successful WriteContents().
  bool Commit() { return file.Commit(); }

  /// WriteContents() and Commit().
  bool Write(int32_t numLines, int32_t numValuesPerLine, int32_t numScaleValues,
             const ResultValueSource* source);

  /// Closes and removes anything WriteContents() made; the writer stays prepared.
  void Abandon() { file.Abandon(); }

  const std::string& GetFileName() const { return file.GetFileName(); }
  const ResultDestination& GetDestination() const { return file.GetDestination(); }
  /// True once Commit() needs a rename, that is for a kReplace destination.
  bool IsReplacedByRename() const { return file.IsReplacedByRename(); }
  const std::string& GetErrorMessage() const { return file.GetErrorMessage(); }

 private:
  /// The labelled CSV form of WriteContents.
  bool WriteLabelledContents(int32_t numLines, int32_t numValuesPerLine, const ResultValueSource* source,
                             const ResultLabels& labels);

  AtomicOutputFile file;  ///< the destination and its temporary file
};

#endif
