/*
 * Writes a table of integers as text into a temporary file beside the target, then renames it over
 * the target. Prepare opens the temporary file and Write fills it through a buffer, closes it and
 * renames it. The two share the descriptor and the temporary name, which also tell the cleanup
 * what is left to undo. Failures go through one helper that records the message and cleans up, and
 * the destructor does the same cleanup. Each Write needs its own successful Prepare, because it
 * gives up the descriptor.
 */
#include "common/ResultFileWriter.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/ResultValueSource.h"

namespace {

/// Bytes collected before one write(2) call.
constexpr size_t kOutputBufferBytes = 1 << 20;

}  // namespace

ResultFileWriter::ResultFileWriter(const char* fileName) : fileName(fileName), fileDescriptor(-1) {}

ResultFileWriter::~ResultFileWriter() { RemoveTemporaryFile(); }

void ResultFileWriter::RemoveTemporaryFile() {
  if (fileDescriptor >= 0) {
    close(fileDescriptor);
    fileDescriptor = -1;
  }
  if (!temporaryFileName.empty()) {
    unlink(temporaryFileName.c_str());
    temporaryFileName.clear();
  }
}

// Takes the error number by value, so the close and unlink during cleanup cannot change the
// reported reason.
bool ResultFileWriter::FailWithErrno(const std::string& whatFailed, int errorNumber) {
  errorMessage = whatFailed + " result file '" + fileName + "': " + std::strerror(errorNumber);
  RemoveTemporaryFile();
  return false;
}

bool ResultFileWriter::Prepare() {
  struct stat targetStatus;
  if (stat(fileName.c_str(), &targetStatus) == 0 && S_ISDIR(targetStatus.st_mode)) {
    return FailWithErrno("cannot create", EISDIR);
  }
  if (fileName.empty()) return FailWithErrno("cannot create", ENOENT);
  std::string::size_type slash = fileName.rfind('/');
  std::string directory = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
  std::string baseName = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  // The temporary file shares the target's directory because rename cannot cross file systems.
  // "out/u.txt" gives "out/.u.txt.partial.XXXXXX", whose X's mkostemp replaces.
  std::string pattern = directory + "." + baseName + ".partial.XXXXXX";
  std::vector<char> nameBuffer(pattern.begin(), pattern.end());
  nameBuffer.push_back('\0');
  int descriptor = mkostemp(nameBuffer.data(), O_CLOEXEC);
  if (descriptor < 0) return FailWithErrno("cannot create", errno);
  fileDescriptor = descriptor;
  temporaryFileName = nameBuffer.data();
  // mkstemp makes the file private; a result file gets the usual permissions instead.
  mode_t mask = umask(0);
  // The mask can be read only by setting it, so the old one is put back at once. A mask of 022
  // gives mode 0644.
  umask(mask);
  if (fchmod(fileDescriptor, 0666 & ~mask) != 0) return FailWithErrno("cannot create", errno);
  return true;
}

bool ResultFileWriter::Write(int32_t numLines, int32_t numValuesPerLine, int32_t numScaleValues,
                             const ResultValueSource* source) {
  if (fileDescriptor < 0) return FailWithErrno("cannot write", EBADF);
  // One value takes at most 11 digits and a separator, so a value always fits after a check
  // against the buffer's slack.
  std::vector<char> output(kOutputBufferBytes + 64);
  size_t numBytesPending = 0;
  auto flush = [&]() -> bool {
    const char* data = output.data();
    size_t remaining = numBytesPending;
    while (remaining > 0) {
      ssize_t written = ::write(fileDescriptor, data, remaining);
      if (written < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      // write may accept only part of the data, so the loop goes on from the first unwritten byte.
      data += written;
      remaining -= static_cast<size_t>(written);
    }
    numBytesPending = 0;
    return true;
  };
  auto append = [&](int32_t number, char separator) -> bool {
    // At most 1048575 bytes are pending after this check, and 12 more still fit in the 64 bytes of
    // slack.
    if (numBytesPending >= kOutputBufferBytes && !flush()) return false;
    char* first = output.data() + numBytesPending;
    std::to_chars_result converted = std::to_chars(first, output.data() + output.size(), number);
    *converted.ptr = separator;
    numBytesPending = static_cast<size_t>(converted.ptr + 1 - output.data());
    return true;
  };

  bool written = append(numLines, '\n') && append(numValuesPerLine, '\n') && append(numScaleValues, '\n');
  for (int32_t line = 0; written && line < numLines; ++line) {
    for (int32_t position = 0; written && position < numValuesPerLine; ++position) {
      written = append(source->GetValue(line, position), ' ');
    }
    // With no values per line append is never called, so this check alone keeps the line feeds
    // within the buffer.
    if (written && numBytesPending >= kOutputBufferBytes) written = flush();
    output[numBytesPending++] = '\n';
  }
  if (!written) return FailWithErrno("cannot write", errno);
  if (!flush()) return FailWithErrno("cannot write", errno);
  int descriptor = fileDescriptor;
  // Cleared before close so that the cleanup cannot close the descriptor twice; the name stays
  // set, so a failed close or rename still removes the temporary file.
  fileDescriptor = -1;
  if (close(descriptor) != 0) return FailWithErrno("cannot write", errno);
  if (rename(temporaryFileName.c_str(), fileName.c_str()) != 0) {
    return FailWithErrno("cannot replace", errno);
  }
  temporaryFileName.clear();
  return true;
}
