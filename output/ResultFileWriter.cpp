/**
 * @file ResultFileWriter.cpp
 * @brief Probe, temporary file, buffered formatting and rename of one result file.
 */
#include "output/ResultFileWriter.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "output/ResultValueSource.h"
#include "platform/StandardDescriptors.h"
#include "platform/TemporaryFileRegistry.h"
#include "platform/TextEscaper.h"

namespace {

/// Bytes collected before one write(2) call.
constexpr size_t kOutputBufferBytes = 1 << 20;
/// Values 0..kMaxTabulatedValue-1 are copied from a table of their text (16 bytes each, so at
/// most 64 KB for a scale of 4096 values or more); larger values are converted one by one.
constexpr int32_t kMaxTabulatedValue = 4096;
/// Bytes per table entry: the longest value text (sign, 10 digits) and its blank fit.
constexpr size_t kTableEntryBytes = 16;
/// Values below this have a one-digit text.
constexpr int32_t kNumDecimalDigits = 10;
/// Values formatted between two checks of the buffer's fill.
constexpr int32_t kValuesPerChunk = 1024;
/// Room after the buffer's limit for the header numbers and a line end.
constexpr size_t kOutputBufferSlack = 64;
/// Used when the directory does not say how long a name may be.
constexpr long kDefaultNameMax = 255;
/// Attempts at a fresh temporary name before giving up (each collision is a 1 in 62^6 event).
constexpr int kMaxNameAttempts = 100;
/// Suffix of every named temporary file, and the length of its random part.
constexpr const char* kTemporarySuffix = ".partial.";
constexpr int kRandomNameCharacters = 6;

bool IsOpenForWriting(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

/// Writes all `size` bytes, continuing after partial writes (pipes) and interruptions.
bool WriteFully(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(descriptor, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

/// See ResultFileWriter::AllowUnnamedFiles.
bool unnamedFilesAllowed = true;

/// FACTORIZER_TEMPORARY_FILES=named: named temporary files even where O_TMPFILE works, as on
/// file systems without it (lets a user or a test see and check them).
bool NamedFilesRequested() {
  const char* setting = std::getenv("FACTORIZER_TEMPORARY_FILES");
  return setting != nullptr && std::strcmp(setting, "named") == 0;
}

std::string ProcDescriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

}  // namespace

ResultFileWriter::ResultFileWriter(const char* fileName) : fileName(fileName) {}

ResultFileWriter::~ResultFileWriter() {
  Discard();
  if (directoryDescriptor >= 0) close(directoryDescriptor);
}

bool ResultFileWriter::FailWithErrno(const char* whatFailed, int errorNumber) {
  errorMessage = std::string(whatFailed) + " result file '" + TextEscaper::EscapeControlCharacters(fileName) +
                 "': " + std::strerror(errorNumber);
  Discard();
  return false;
}

void ResultFileWriter::RemoveNamedTemporaryFile() {
  if (!temporaryName.empty()) {
    unlinkat(directoryDescriptor, temporaryName.c_str(), 0);
    temporaryName.clear();
  }
  TemporaryFileRegistry::Forget(registrySlot);
  registrySlot = -1;
}

void ResultFileWriter::Discard() {
  if (fileDescriptor >= 0) {
    close(fileDescriptor);
    fileDescriptor = -1;
  }
  RemoveNamedTemporaryFile();
  written = false;
}

std::string ResultFileWriter::MakeTemporaryName() const {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static uint64_t counter = 0;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  // splitmix64 of time, process and a counter: distinct names for quick successive attempts.
  uint64_t bits = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                  (static_cast<uint64_t>(getpid()) << 20) ^ (++counter * 0x9e3779b97f4a7c15ULL);
  bits = (bits ^ (bits >> 30)) * 0xbf58476d1ce4e5b9ULL;
  bits = (bits ^ (bits >> 27)) * 0x94d049bb133111ebULL;
  bits ^= bits >> 31;
  std::string random;
  for (int i = 0; i < kRandomNameCharacters; ++i, bits /= 62) random += kAlphabet[bits % 62];
  long nameMax = directoryDescriptor >= 0 ? fpathconf(directoryDescriptor, _PC_NAME_MAX) : -1;
  if (nameMax <= 0) nameMax = kDefaultNameMax;
  if (nameMax > TemporaryFileRegistry::kMaxNameBytes) nameMax = TemporaryFileRegistry::kMaxNameBytes;
  std::string name = "." + destination.baseName + kTemporarySuffix + random;
  if (static_cast<long>(name.size()) > nameMax) name = kTemporarySuffix + random;
  return name;
}

bool ResultFileWriter::CreateNamedTemporaryFile() {
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const std::string name = MakeTemporaryName();
    // Recorded before it exists: a signal between open and Add must not leave it behind.
    const int slot = TemporaryFileRegistry::Add(directoryDescriptor, name.c_str());
    const int descriptor = openat(directoryDescriptor, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor >= 0) {
      fileDescriptor = descriptor;
      temporaryName = name;
      registrySlot = slot;
      return true;
    }
    const int openError = errno;
    TemporaryFileRegistry::Forget(slot);
    errno = openError;
    if (openError != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

bool ResultFileWriter::LinkUnnamedFile(const std::string& name) {
  return linkat(AT_FDCWD, ProcDescriptorPath(fileDescriptor).c_str(), directoryDescriptor, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool ResultFileWriter::Prepare() {
  Discard();
  prepared = false;
  if (directoryDescriptor >= 0) {
    close(directoryDescriptor);
    directoryDescriptor = -1;
  }
  int resolveError = 0;
  if (!ResultDestination::Resolve(fileName, &destination, &resolveError)) return FailWithErrno("cannot create", resolveError);
  switch (destination.kind) {
    case ResultDestination::Kind::kDescriptor:
      if (StandardDescriptors::WasClosed(destination.descriptor) || !IsOpenForWriting(destination.descriptor)) {
        return FailWithErrno("cannot create", EBADF);
      }
      break;
    case ResultDestination::Kind::kDirect:
      if (access(destination.openPath.c_str(), W_OK) != 0) return FailWithErrno("cannot create", errno);
      break;
    case ResultDestination::Kind::kReplace: {
      directoryDescriptor = open(destination.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (directoryDescriptor < 0) return FailWithErrno("cannot create", errno);
      // Probe: an unnamed file linked under a temporary name shows that both O_TMPFILE and the
      // link work here; otherwise a named file shows that a temporary file can be created at all.
      useUnnamedFile = false;
      if (unnamedFilesAllowed && !NamedFilesRequested()) fileDescriptor = openat(directoryDescriptor, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
      if (fileDescriptor >= 0) {
        const std::string name = MakeTemporaryName();
        registrySlot = TemporaryFileRegistry::Add(directoryDescriptor, name.c_str());
        if (LinkUnnamedFile(name)) {
          temporaryName = name;
          useUnnamedFile = true;
        }
        Discard();
      }
      if (!useUnnamedFile) {
        if (!CreateNamedTemporaryFile()) return FailWithErrno("cannot create", errno);
        Discard();
      }
      break;
    }
  }
  prepared = true;
  return true;
}

bool ResultFileWriter::WriteContents(int32_t numLines, int32_t numValuesPerLine, int32_t numScaleValues,
                                     const ResultValueSource* source) {
  Discard();
  if (!prepared) return FailWithErrno("cannot write", EBADF);
  switch (destination.kind) {
    case ResultDestination::Kind::kDescriptor:
      fileDescriptor = fcntl(destination.descriptor, F_DUPFD_CLOEXEC, 3);
      if (fileDescriptor < 0) return FailWithErrno("cannot write", errno);
      break;
    case ResultDestination::Kind::kDirect: {
      // Blocks until a named pipe has a reader, as writing to it from a shell would.
      fileDescriptor = open(destination.openPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fileDescriptor < 0) return FailWithErrno("cannot write", errno);
      struct stat status;
      if (fstat(fileDescriptor, &status) == 0 && S_ISREG(status.st_mode) && ftruncate(fileDescriptor, 0) != 0) {
        return FailWithErrno("cannot write", errno);
      }
      break;
    }
    case ResultDestination::Kind::kReplace: {
      if (useUnnamedFile) fileDescriptor = openat(directoryDescriptor, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
      if (fileDescriptor < 0 && !CreateNamedTemporaryFile()) return FailWithErrno("cannot write", errno);
      // The replaced file's owner and permissions carry over (the owner only where allowed).
      struct stat replaced;
      if (fstatat(directoryDescriptor, destination.baseName.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(replaced.st_mode)) {
        struct stat created;
        if (fstat(fileDescriptor, &created) == 0 && (created.st_uid != replaced.st_uid || created.st_gid != replaced.st_gid)) {
          [[maybe_unused]] const int ignored = fchown(fileDescriptor, replaced.st_uid, replaced.st_gid);
        }
        if (fchmod(fileDescriptor, replaced.st_mode & 07777) != 0) return FailWithErrno("cannot write", errno);
      }
      break;
    }
  }

  // The buffer is flushed before a chunk of values whenever the chunk's worst case (every value
  // kTableEntryBytes or a converted value, both at most kTableEntryBytes) might not fit.
  std::vector<char> output(kOutputBufferBytes + kValuesPerChunk * kTableEntryBytes + kOutputBufferSlack);
  const int32_t numTabulated = numScaleValues < kMaxTabulatedValue ? (numScaleValues > 0 ? numScaleValues : 0) : kMaxTabulatedValue;
  std::vector<char> valueTexts(static_cast<size_t>(numTabulated) * kTableEntryBytes, ' ');
  std::vector<uint8_t> valueTextLengths(static_cast<size_t>(numTabulated));
  for (int32_t value = 0; value < numTabulated; ++value) {
    char* entry = valueTexts.data() + static_cast<size_t>(value) * kTableEntryBytes;
    char* end = std::to_chars(entry, entry + kTableEntryBytes, value).ptr;
    *end = ' ';
    valueTextLengths[static_cast<size_t>(value)] = static_cast<uint8_t>(end + 1 - entry);
  }
  char* const buffer = output.data();
  size_t numBytesPending = 0;
  bool ok = true;
  auto flushIfFull = [&]() {
    if (numBytesPending >= kOutputBufferBytes) {
      ok = WriteFully(fileDescriptor, buffer, numBytesPending);
      numBytesPending = 0;
    }
    return ok;
  };
  auto appendNumber = [&](int32_t number, char separator) {
    char* end = std::to_chars(buffer + numBytesPending, buffer + output.size(), number).ptr;
    *end = separator;
    numBytesPending = static_cast<size_t>(end + 1 - buffer);
  };
  appendNumber(numLines, '\n');
  appendNumber(numValuesPerLine, '\n');
  appendNumber(numScaleValues, '\n');
  std::vector<int32_t> lineValues(static_cast<size_t>(numValuesPerLine > 0 ? numValuesPerLine : 0));
  const char* const texts = valueTexts.data();
  const uint8_t* const lengths = valueTextLengths.data();
  for (int32_t line = 0; ok && line < numLines; ++line) {
    if (numValuesPerLine > 0) source->GetLine(line, numValuesPerLine, lineValues.data());
    for (int32_t first = 0; ok && first < numValuesPerLine; first += kValuesPerChunk) {
      if (!flushIfFull()) break;
      const int32_t last = numValuesPerLine - first < kValuesPerChunk ? numValuesPerLine : first + kValuesPerChunk;
      char* out = buffer + numBytesPending;
      int32_t position = first;
      if (numScaleValues <= kNumDecimalDigits) {
        // Single-digit scales (the usual case): two bytes per value, no table.
        for (; position < last; ++position) {
          const uint32_t value = static_cast<uint32_t>(lineValues[static_cast<size_t>(position)]);
          if (value >= static_cast<uint32_t>(kNumDecimalDigits)) break;  // out of scale: the general loop below
          out[0] = static_cast<char>('0' + value);
          out[1] = ' ';
          out += 2;
        }
      }
      for (; position < last; ++position) {
        const int32_t value = lineValues[static_cast<size_t>(position)];
        if (value >= 0 && value < numTabulated) {
          std::memcpy(out, texts + static_cast<size_t>(value) * kTableEntryBytes, kTableEntryBytes);
          out += lengths[value];
        } else {
          out = std::to_chars(out, out + kTableEntryBytes, value).ptr;
          *out++ = ' ';
        }
      }
      numBytesPending = static_cast<size_t>(out - buffer);
    }
    if (!flushIfFull()) break;
    buffer[numBytesPending++] = '\n';
  }
  if (ok) ok = WriteFully(fileDescriptor, output.data(), numBytesPending);
  if (!ok) return FailWithErrno("cannot write", errno);
  // A named or direct file is closed now, so that a failing close counts before any rename; an
  // unnamed one stays open until it is linked.
  if (!temporaryName.empty() || destination.kind != ResultDestination::Kind::kReplace) {
    const int descriptor = fileDescriptor;
    fileDescriptor = -1;
    if (close(descriptor) != 0) return FailWithErrno("cannot write", errno);
  }
  written = true;
  return true;
}

bool ResultFileWriter::Commit() {
  if (!written) return FailWithErrno("cannot replace", EBADF);
  written = false;
  if (destination.kind != ResultDestination::Kind::kReplace) return true;
  const char* target = destination.baseName.c_str();
  if (temporaryName.empty()) {
    // Unnamed file: linked straight to a new name; else under a temporary name, then renamed.
    if (LinkUnnamedFile(destination.baseName)) {
      Discard();
      return true;
    }
    if (errno != EEXIST) return FailWithErrno("cannot replace", errno);
    const std::string name = MakeTemporaryName();
    registrySlot = TemporaryFileRegistry::Add(directoryDescriptor, name.c_str());
    if (!LinkUnnamedFile(name)) {
      const int linkError = errno;
      TemporaryFileRegistry::Forget(registrySlot);
      registrySlot = -1;
      return FailWithErrno("cannot replace", linkError);
    }
    temporaryName = name;
  }
  if (renameat(directoryDescriptor, temporaryName.c_str(), directoryDescriptor, target) != 0) {
    return FailWithErrno("cannot replace", errno);
  }
  temporaryName.clear();
  Discard();
  return true;
}

void ResultFileWriter::AllowUnnamedFiles(bool allowed) { unnamedFilesAllowed = allowed; }

bool ResultFileWriter::Write(int32_t numLines, int32_t numValuesPerLine, int32_t numScaleValues,
                             const ResultValueSource* source) {
  return WriteContents(numLines, numValuesPerLine, numScaleValues, source) && Commit();
}
