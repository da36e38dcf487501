/**
 * @file ReportFileWriter.h
 * @brief Writes the --report document to a file, or to standard error for "-", never leaving a
 *        partial file.
 *
 * Prepare() creates a hidden temporary file beside the destination before any work starts, so an
 * unwritable destination is reported first; Write() fills it, checks every write and the close,
 * and renames it onto the destination. A writer destroyed before a successful Write() removes its
 * temporary file, so an existing report is only ever replaced by a complete one.
 */
#ifndef OUTPUT_REPORT_FILE_WRITER_H
#define OUTPUT_REPORT_FILE_WRITER_H

#include <string>

class ReportFileWriter {
 public:
  /// `fileName` "-" means standard error.
  explicit ReportFileWriter(const char* fileName);
  /// Removes the temporary file if Write() did not complete.
  virtual ~ReportFileWriter();

  ReportFileWriter(const ReportFileWriter&) = delete;
  ReportFileWriter& operator=(const ReportFileWriter&) = delete;

  /// Creates the temporary file (nothing for standard error). False with a message on failure.
  bool Prepare();

  /// Writes `text` and moves the file into place. Requires a successful Prepare().
  bool Write(const std::string& text);

  const std::string& GetErrorMessage() const { return errorMessage; }

 private:
  bool FailWithErrno(const std::string& whatFailed, int errorNumber);
  void RemoveTemporaryFile();

  std::string fileName;           ///< destination as given; "-" for standard error
  std::string temporaryFileName;  ///< hidden file beside the destination; empty when none
  int fileDescriptor;             ///< descriptor written to, -1 before Prepare and after closing
  std::string errorMessage;       ///< text of the last failure
};

#endif
