/**
 * @file ResultFileWriter.h
 * @brief Writes one result file (usage matrix or transposed basis) and never leaves a partial one.
 *
 * Format, every line ended by a single line feed:
 *
 *     numLines            (n for the usage file, m for the basis file)
 *     numValuesPerLine    (k)
 *     numScaleValues      (s)
 *     v v v ... v         numLines lines of k values, each value followed by one blank
 *
 * With k = 0 the value lines are empty. Prepare() creates a temporary file next to the target
 * before any work starts, so that an unwritable destination is reported before the rounds run;
 * Write() fills it, checks every write and the close, and renames it onto the target. An existing
 * target is therefore only ever replaced by a complete file, and a writer destroyed before a
 * successful Write() removes its temporary file.
 */
#ifndef COMMON_RESULT_FILE_WRITER_H
#define COMMON_RESULT_FILE_WRITER_H

#include <cstdint>
#include <string>

class ResultValueSource;

class ResultFileWriter {
 public:
  explicit ResultFileWriter(const char* fileName);
  /// Removes the temporary file if Write() did not complete.
  virtual ~ResultFileWriter();

  ResultFileWriter(const ResultFileWriter&) = delete;
  ResultFileWriter& operator=(const ResultFileWriter&) = delete;

  /// Creates the temporary file beside the target. False with a message when the target is a
  /// directory or its directory does not accept a new file.
  bool Prepare();

  /// Writes the header and numLines lines of numValuesPerLine values from `source`, then moves
  /// the file into place. Requires a successful Prepare().
  bool Write(int32_t numLines, int32_t numValuesPerLine, int32_t numScaleValues,
             const ResultValueSource* source);

  const std::string& GetErrorMessage() const { return errorMessage; }

 private:
  bool FailWithErrno(const std::string& whatFailed, int errorNumber);
  void RemoveTemporaryFile();

  std::string fileName;           ///< target path as given
  std::string temporaryFileName;  ///< hidden file in the target's directory; empty when none
  int fileDescriptor;             ///< open descriptor of the temporary file, -1 when closed
  std::string errorMessage;       ///< text of the last failure
};

#endif
