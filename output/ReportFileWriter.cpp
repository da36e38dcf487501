/**
 * @file ReportFileWriter.cpp
 * @brief Temporary file, checked writes and rename for the --report document.
 */
#include "output/ReportFileWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

ReportFileWriter::ReportFileWriter(const char* fileName) : fileName(fileName), fileDescriptor(-1) {}

ReportFileWriter::~ReportFileWriter() { RemoveTemporaryFile(); }

void ReportFileWriter::RemoveTemporaryFile() {
  if (fileDescriptor > STDERR_FILENO) close(fileDescriptor);
  fileDescriptor = -1;
  if (!temporaryFileName.empty()) {
    unlink(temporaryFileName.c_str());
    temporaryFileName.clear();
  }
}

bool ReportFileWriter::FailWithErrno(const std::string& whatFailed, int errorNumber) {
  errorMessage = whatFailed + (fileName == "-" ? std::string(" the report on standard error")
                                               : " report file '" + fileName + "'") +
                 ": " + std::strerror(errorNumber);
  RemoveTemporaryFile();
  return false;
}

bool ReportFileWriter::Prepare() {
  if (fileName == "-") {
    fileDescriptor = STDERR_FILENO;
    return true;
  }
  if (fileName.empty()) return FailWithErrno("cannot create", ENOENT);
  struct stat targetStatus;
  if (stat(fileName.c_str(), &targetStatus) == 0 && S_ISDIR(targetStatus.st_mode)) return FailWithErrno("cannot create", EISDIR);
  const std::string::size_type slash = fileName.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
  const std::string baseName = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  const std::string pattern = directory + "." + baseName + ".partial.XXXXXX";
  std::vector<char> nameBuffer(pattern.begin(), pattern.end());
  nameBuffer.push_back('\0');
  const int descriptor = mkostemp(nameBuffer.data(), O_CLOEXEC);
  if (descriptor < 0) return FailWithErrno("cannot create", errno);
  fileDescriptor = descriptor;
  temporaryFileName = nameBuffer.data();
  // mkstemp makes the file private; a report gets the usual permissions instead.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fileDescriptor, 0666 & ~mask) != 0) return FailWithErrno("cannot create", errno);
  return true;
}

bool ReportFileWriter::Write(const std::string& text) {
  if (fileDescriptor < 0) return FailWithErrno("cannot write", EBADF);
  const char* data = text.data();
  size_t remaining = text.size();
  while (remaining > 0) {
    const ssize_t written = ::write(fileDescriptor, data, remaining);
    if (written < 0) {
      if (errno == EINTR) continue;
      return FailWithErrno("cannot write", errno);
    }
    data += written;
    remaining -= static_cast<size_t>(written);
  }
  if (fileName == "-") {
    fileDescriptor = -1;
    return true;
  }
  const int descriptor = fileDescriptor;
  fileDescriptor = -1;
  if (close(descriptor) != 0) return FailWithErrno("cannot write", errno);
  if (rename(temporaryFileName.c_str(), fileName.c_str()) != 0) return FailWithErrno("cannot replace", errno);
  temporaryFileName.clear();
  return true;
}
