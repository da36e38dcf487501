/**
 * @file ReportFileWriter.cpp
 * @brief The report's destination check, its dump rule and its write through AtomicOutputFile.
 */
#include "output/ReportFileWriter.h"

#include <unistd.h>

#include "platform/StandardDescriptors.h"

namespace {

/// The name that stands for standard error.
constexpr const char* kStandardErrorName = "-";

}  // namespace

ReportFileWriter::ReportFileWriter(const char* fileName, TemporaryFileForm form) : file(fileName, "report file", form) {}

ReportFileWriter::~ReportFileWriter() = default;

int ReportFileWriter::Prepare() {
  // GetErrorMessage() prefers this text over the file's own, so a refusal left from an earlier
  // call would hide the file's message.
  errorMessage.clear();
  if (file.GetFileName() != kStandardErrorName) return file.Prepare() ? OutputPreparation::kReady : OutputPreparation::kCannotCreate;
  // Tested before the descriptor is prepared, so that this case ends as kRefused with advice to
  // the user and not as kCannotCreate.
  if (StandardDescriptors::WasClosed(STDERR_FILENO)) {
    errorMessage = "--report -: standard error is closed; name a report file";
    return OutputPreparation::kRefused;
  }
  return file.PrepareDescriptor(STDERR_FILENO, "the report on standard error") ? OutputPreparation::kReady
                                                                              : OutputPreparation::kCannotCreate;
}

std::string ReportFileWriter::Format(const nlohmann::ordered_json& document) {
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

bool ReportFileWriter::Write(const nlohmann::ordered_json& document) {
  const std::string text = Format(document);
  // The chain stops at the first failing step, so nothing is committed unless every byte was
  // written and the contents ended well.
  return file.Open() && file.Append(text.data(), text.size()) && file.Finish() && file.Commit();
}
