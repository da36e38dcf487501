/**
 * @file AtomicOutputFile.cpp
 * @brief Probe, temporary file (unnamed or registered), checked writes, and link or rename into
 *        place for one output file.
 */
#include "output/AtomicOutputFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/StandardDescriptors.h"
#include "platform/TemporaryFileRegistry.h"
#include "platform/TextEscaper.h"

namespace {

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

/// FACTORIZER_TEMPORARY_FILES=named: named temporary files even where O_TMPFILE works, as on
/// file systems without it (lets a user or a test see and check them).
bool NamedFilesRequested() {
  const char* setting = std::getenv("FACTORIZER_TEMPORARY_FILES");
  return setting != nullptr && std::strcmp(setting, "named") == 0;
}

std::string ProcDescriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

}  // namespace

AtomicOutputFile::AtomicOutputFile(std::string fileName, std::string kindOfFile, TemporaryFileForm form)
    : fileName(std::move(fileName)), form(form) {
  subject = std::move(kindOfFile);
  subject += " '";
  subject += TextEscaper::EscapeControlCharacters(this->fileName);
  subject += '\'';
}

AtomicOutputFile::~AtomicOutputFile() {
  Abandon();
  CloseDirectory();
}

bool AtomicOutputFile::FailWithErrno(const char* whatFailed, int errorNumber) {
  errorMessage = std::string(whatFailed) + " " + subject + ": " + std::strerror(errorNumber);
  Abandon();
  return false;
}

void AtomicOutputFile::CloseDirectory() {
  if (directoryDescriptor >= 0) close(directoryDescriptor);
  directoryDescriptor = -1;
}

void AtomicOutputFile::RemoveNamedTemporaryFile() {
  if (!temporaryName.empty()) {
    unlinkat(directoryDescriptor, temporaryName.c_str(), 0);
    temporaryName.clear();
  }
  TemporaryFileRegistry::Forget(registrySlot);
  registrySlot = -1;
}

void AtomicOutputFile::Abandon() {
  if (fileDescriptor >= 0) {
    close(fileDescriptor);
    fileDescriptor = -1;
  }
  RemoveNamedTemporaryFile();
  finished = false;
}

std::string AtomicOutputFile::MakeTemporaryName() const {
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

bool AtomicOutputFile::CreateNamedTemporaryFile() {
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const std::string name = MakeTemporaryName();
    // Recorded before it exists: a signal between open and Add must not leave it behind.
    const int slot = TemporaryFileRegistry::Add(directoryDescriptor, name.c_str());
    const int descriptor =
        openat(directoryDescriptor, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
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

bool AtomicOutputFile::LinkUnnamedFile(const std::string& name) {
  return linkat(AT_FDCWD, ProcDescriptorPath(fileDescriptor).c_str(), directoryDescriptor, name.c_str(),
                AT_SYMLINK_FOLLOW) == 0;
}

bool AtomicOutputFile::ProbeDirectory() {
  directoryDescriptor = open(destination.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directoryDescriptor < 0) return false;
  // An unnamed file linked under a temporary name shows that both O_TMPFILE and the link work
  // here; otherwise a named file shows that a temporary file can be created at all.
  useUnnamedFile = false;
  if (form == TemporaryFileForm::kUnnamedWherePossible && !NamedFilesRequested()) {
    fileDescriptor = openat(directoryDescriptor, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  }
  if (fileDescriptor >= 0) {
    const std::string name = MakeTemporaryName();
    registrySlot = TemporaryFileRegistry::Add(directoryDescriptor, name.c_str());
    if (LinkUnnamedFile(name)) {
      temporaryName = name;
      useUnnamedFile = true;
    }
    Abandon();
  }
  if (!useUnnamedFile) {
    if (!CreateNamedTemporaryFile()) return false;
    Abandon();
  }
  return true;
}

bool AtomicOutputFile::Prepare() {
  Abandon();
  CloseDirectory();
  prepared = false;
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
    case ResultDestination::Kind::kReplace:
      if (!ProbeDirectory()) return FailWithErrno("cannot create", errno);
      break;
  }
  prepared = true;
  return true;
}

bool AtomicOutputFile::PrepareDescriptor(int descriptor, const std::string& subjectText) {
  Abandon();
  CloseDirectory();
  subject = subjectText;
  destination = ResultDestination::OwnDescriptor(descriptor);
  prepared = false;
  if (StandardDescriptors::WasClosed(descriptor) || !IsOpenForWriting(descriptor)) return FailWithErrno("cannot create", EBADF);
  prepared = true;
  return true;
}

bool AtomicOutputFile::OpenTemporaryFile() {
  if (useUnnamedFile) fileDescriptor = openat(directoryDescriptor, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fileDescriptor < 0 && !CreateNamedTemporaryFile()) return false;
  // The replaced file's owner and permissions carry over (the owner only where allowed).
  struct stat replaced;
  if (fstatat(directoryDescriptor, destination.baseName.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(replaced.st_mode)) {
    struct stat created;
    if (fstat(fileDescriptor, &created) == 0 && (created.st_uid != replaced.st_uid || created.st_gid != replaced.st_gid)) {
      [[maybe_unused]] const int ignored = fchown(fileDescriptor, replaced.st_uid, replaced.st_gid);
    }
    if (fchmod(fileDescriptor, replaced.st_mode & 07777) != 0) return false;
  }
  return true;
}

bool AtomicOutputFile::Open() {
  Abandon();
  if (!prepared) return FailWithErrno("cannot write", EBADF);
  switch (destination.kind) {
    case ResultDestination::Kind::kDescriptor:
      fileDescriptor = fcntl(destination.descriptor, F_DUPFD_CLOEXEC, 3);
      if (fileDescriptor < 0) return FailWithErrno("cannot write", errno);
      break;
    case ResultDestination::Kind::kDirect: {
      // Blocks until a named pipe has a reader, as writing to it from a shell would. A first stop
      // signal ends that wait with EINTR, but the result is still to be written (the stop only
      // ends the search), so the wait goes on; a second signal ends the program in its handler.
      do {
        fileDescriptor = open(destination.openPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      } while (fileDescriptor < 0 && errno == EINTR);
      if (fileDescriptor < 0) return FailWithErrno("cannot write", errno);
      struct stat status;
      if (fstat(fileDescriptor, &status) == 0 && S_ISREG(status.st_mode) && ftruncate(fileDescriptor, 0) != 0) {
        return FailWithErrno("cannot write", errno);
      }
      break;
    }
    case ResultDestination::Kind::kReplace:
      if (!OpenTemporaryFile()) return FailWithErrno("cannot write", errno);
      break;
  }
  return true;
}

bool AtomicOutputFile::Append(const char* data, size_t size) {
  if (fileDescriptor < 0) return FailWithErrno("cannot write", EBADF);
  while (size > 0) {
    const ssize_t written = ::write(fileDescriptor, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return FailWithErrno("cannot write", errno);
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool AtomicOutputFile::Finish() {
  if (fileDescriptor < 0) return FailWithErrno("cannot write", EBADF);
  if (!temporaryName.empty() || destination.kind != ResultDestination::Kind::kReplace) {
    const int descriptor = fileDescriptor;
    fileDescriptor = -1;
    if (close(descriptor) != 0) return FailWithErrno("cannot write", errno);
  }
  finished = true;
  return true;
}

bool AtomicOutputFile::Commit() {
  if (!finished) return FailWithErrno("cannot replace", EBADF);
  finished = false;
  if (destination.kind != ResultDestination::Kind::kReplace) return true;
  if (temporaryName.empty()) {
    // Unnamed file: linked straight to a new name; else under a temporary name, then renamed.
    if (LinkUnnamedFile(destination.baseName)) {
      Abandon();
      return true;
    }
    if (errno != EEXIST) return FailWithErrno("cannot replace", errno);
    const std::string name = MakeTemporaryName();
    registrySlot = TemporaryFileRegistry::Add(directoryDescriptor, name.c_str());
    if (!LinkUnnamedFile(name)) return FailWithErrno("cannot replace", errno);
    temporaryName = name;
  }
  if (renameat(directoryDescriptor, temporaryName.c_str(), directoryDescriptor, destination.baseName.c_str()) != 0) {
    return FailWithErrno("cannot replace", errno);
  }
  temporaryName.clear();
  Abandon();
  return true;
}
