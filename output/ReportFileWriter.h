/**
 * @file ReportFileWriter.h
 * @brief Writes a --report JSON document as a result file (AtomicOutputFile), or to standard
 *        error for "-", by the one dump rule of every report.
 *
 * A report file follows the destination rule of the result files: a regular file or a new name
 * is replaced only by the complete document (temporary file, created when the report is written
 * and registered for removal, then linked or renamed into place), a symlink is followed, a
 * device or named pipe is written in place, /dev/stdout, /dev/fd/N and a process substitution
 * through the program's own descriptor, a directory is refused. "-" is standard error, which
 * is refused when it was closed at start (the report would only reach the /dev/null standing in
 * for it).
 *
 * Dump rule (Format): two blanks of indentation, keys in the document's order, a final line
 * feed; every byte of a string that is not part of a valid UTF-8 sequence (a file name in
 * another encoding) is written as U+FFFD, the replacement character, so the document is always
 * valid UTF-8 JSON and dumping it never fails.
 */
#ifndef OUTPUT_REPORT_FILE_WRITER_H
#define OUTPUT_REPORT_FILE_WRITER_H

#include <string>

#include <nlohmann/json.hpp>

#include "output/AtomicOutputFile.h"

class ReportFileWriter {
 public:
  /// `fileName` "-" means standard error; `form` chooses the temporary files (AtomicOutputFile).
  explicit ReportFileWriter(const char* fileName, TemporaryFileForm form = TemporaryFileForm::kUnnamedWherePossible);
  /// Removes the temporary file if Write() did not complete.
  virtual ~ReportFileWriter();

  ReportFileWriter(const ReportFileWriter&) = delete;
  ReportFileWriter& operator=(const ReportFileWriter&) = delete;

  /// Checks the destination before any work; no file exists afterwards. An OutputPreparation
  /// outcome: kRefused for "-" with standard error closed at start, kCannotCreate when the
  /// destination cannot be written; the message in GetErrorMessage().
  int Prepare();

  /// Writes `document` by the dump rule and puts the file in place. Requires kReady from Prepare().
  bool Write(const nlohmann::ordered_json& document);

  /// The text of `document` by the dump rule above.
  static std::string Format(const nlohmann::ordered_json& document);

  const std::string& GetErrorMessage() const { return errorMessage.empty() ? file.GetErrorMessage() : errorMessage; }

 private:
  AtomicOutputFile file;     ///< the destination
  std::string errorMessage;  ///< a refusal of Prepare(); else the file's message
};

#endif
