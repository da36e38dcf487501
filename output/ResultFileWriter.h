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
 * With k = 0 the value lines are empty.
 *
 * Three steps, so that a program can write all its result files before it replaces any:
 * - Prepare(), before any work: resolves the name (ResultDestination) and checks that the
 *   result can be written there. For a file that is replaced by rename it creates a probe file
 *   in the target's directory and removes it at once; no file of the writer exists afterwards.
 * - WriteContents(): writes the whole file. A regular destination (or a new name) gets a
 *   temporary file in the target's directory: an unnamed O_TMPFILE file where the file system
 *   supports it, else a hidden named one (".NAME.partial.XXXXXX", or ".partial.XXXXXX" when that
 *   would exceed the directory's name limit; the environment setting
 *   FACTORIZER_TEMPORARY_FILES=named asks for a named one everywhere). The temporary file gets the permissions of the
 *   file it replaces, or those a newly created file gets (0666 less the umask). Any other
 *   destination (device, pipe, descriptor) is written in place, directly.
 * - Commit(): puts the temporary file in place (link and rename). Nothing to do for a direct
 *   destination.
 * Write() is WriteContents() followed by Commit(). A writer destroyed before Commit() removes its
 * temporary file, and every named temporary file is recorded in TemporaryFileRegistry while it
 * exists, so that a signal handler can remove it.
 *
 * Values are formatted in one buffered pass: each value below kMaxTabulatedValue is copied from
 * a table of its decimal text, the buffer is written with write(2) every kOutputBufferBytes.
 */
#ifndef OUTPUT_RESULT_FILE_WRITER_H
#define OUTPUT_RESULT_FILE_WRITER_H

#include <cstdint>
#include <string>

#include "output/ResultDestination.h"

class ResultValueSource;

class ResultFileWriter {
 public:
  explicit ResultFileWriter(const char* fileName);
  /// Removes the temporary file if Commit() did not complete.
  virtual ~ResultFileWriter();

  ResultFileWriter(const ResultFileWriter&) = delete;
  ResultFileWriter& operator=(const ResultFileWriter&) = delete;

  /// Resolves and probes the destination (see above). False with a message ("cannot create
  /// result file ...") when it cannot receive the result.
  bool Prepare();

  /// Writes the header and numLines lines of numValuesPerLine values from `source` into the
  /// temporary file, or into a direct destination. Requires a successful Prepare().
  bool WriteContents(int32_t numLines, int32_t numValuesPerLine, int32_t numScaleValues,
                     const ResultValueSource* source);

  /// Moves the written temporary file into place. Requires a successful WriteContents().
  bool Commit();

  /// WriteContents() and Commit().
  bool Write(int32_t numLines, int32_t numValuesPerLine, int32_t numScaleValues,
             const ResultValueSource* source);

  /// Closes and removes anything WriteContents() made; the writer stays prepared.
  void Abandon() { Discard(); }

  /// For tests: false makes every writer use the named temporary file that file systems without
  /// O_TMPFILE get; true (the default) lets each directory's probe decide.
  static void AllowUnnamedFiles(bool allowed);

  const std::string& GetFileName() const { return fileName; }
  const ResultDestination& GetDestination() const { return destination; }
  /// True once Commit() needs a rename, that is for a kReplace destination.
  bool IsReplacedByRename() const { return destination.kind == ResultDestination::Kind::kReplace; }
  const std::string& GetErrorMessage() const { return errorMessage; }

 private:
  bool FailWithErrno(const char* whatFailed, int errorNumber);
  /// Creates a named temporary file (recorded in the registry); false with errno set.
  bool CreateNamedTemporaryFile();
  /// A fresh temporary name for the target, within the directory's name limit.
  std::string MakeTemporaryName() const;
  /// Unlinks and forgets the named temporary file, if any.
  void RemoveNamedTemporaryFile();
  /// Closes the file and removes any temporary one; the writer is back to its prepared state.
  void Discard();
  /// Links the unnamed file at `name` in the target's directory; false with errno set.
  bool LinkUnnamedFile(const std::string& name);

  std::string fileName;             ///< target path as given
  ResultDestination destination;    ///< what the name refers to (valid after Prepare())
  bool prepared = false;            ///< Prepare() succeeded
  bool written = false;             ///< WriteContents() succeeded and Commit() has not run
  int directoryDescriptor = -1;     ///< kReplace: the target's directory (O_PATH), else -1
  bool useUnnamedFile = false;      ///< kReplace: O_TMPFILE and linking it work in the directory
  int fileDescriptor = -1;          ///< file being written (or written, unnamed), else -1
  std::string temporaryName;        ///< named temporary file in the directory, empty when none
  int registrySlot = -1;            ///< TemporaryFileRegistry slot of temporaryName, or -1
  std::string errorMessage;         ///< text of the last failure
};

#endif
