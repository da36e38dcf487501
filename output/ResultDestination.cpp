/**
 * @file ResultDestination.cpp
 * @brief Following a result name through symlinks and /proc descriptor links to what it names.
 */
#include "output/ResultDestination.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

/// f_type of the /proc file system (statfs(2)).
constexpr long kProcFileSystemMagic = 0x9fa0;

// The directory part of a path, found by text alone: "out/u.txt" gives "out", "u.txt" gives ".",
// and "/u.txt" gives "/", because cutting at the slash would leave an empty string.
std::string DirectoryOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A path ending in a slash gives an empty name, which Resolve() turns into EISDIR.
std::string BaseNameOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsDecimal(std::string_view text) {
  // Nine digits are at most 999999999, which fits an int, so the later atoi cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

/// For a link in a /proc descriptor directory: the descriptor number when the directory is this
/// process's own (/proc/PID/fd or /proc/PID/task/TID/fd), -1 otherwise.
int OwnDescriptorNamedBy(const std::string& linkDirectory, const std::string& linkName) {
  if (!IsDecimal(linkName)) return -1;
  // Resolves links such as /proc/self or /dev/fd to the numeric /proc path that is compared below.
  // The buffer comes from malloc, hence the copy and the free.
  char* resolved = realpath(linkDirectory.c_str(), nullptr);
  if (resolved == nullptr) return -1;
  const std::string real = resolved;
  std::free(resolved);
  const std::string ownProcess = "/proc/" + std::to_string(getpid());
  // The slash after the process number keeps process 12 from matching /proc/123/fd.
  if (real.rfind(ownProcess + "/", 0) != 0 || !real.ends_with("/fd")) return -1;
  // Drops the process prefix and the three characters of "/fd". For process 12, "/proc/12/fd"
  // leaves nothing and "/proc/12/task/15/fd" leaves "/task/15", whose part from position 6 is the
  // thread number "15".
  const std::string middle = real.substr(ownProcess.size(), real.size() - ownProcess.size() - 3);
  if (!middle.empty() && !(middle.rfind("/task/", 0) == 0 && IsDecimal(middle.substr(6)))) return -1;
  return std::atoi(linkName.c_str());
}

}  // namespace

ResultDestination::~ResultDestination() = default;

// Each round looks at one path and either settles the kind or replaces the path by the target of a
// symlink and goes round again. The fields of the destination can be partly set when this returns
// false, so they count only after true.
bool ResultDestination::Resolve(const std::string& fileName, ResultDestination* destination, int* errorNumber) {
  *destination = ResultDestination();
  if (fileName.empty()) {
    *errorNumber = ENOENT;
    return false;
  }
  std::string current = fileName;
  for (int hop = 0;; ++hop) {
    struct stat status;
    // lstat reports a symlink itself; stat would follow it and hide the final target's directory,
    // where the temporary file has to go.
    if (lstat(current.c_str(), &status) != 0) {
      if (errno != ENOENT) {
        *errorNumber = errno;
        return false;
      }
      // A new name: created in its directory (a missing directory is reported by the probe).
      destination->kind = Kind::kReplace;
      // For a symlink to a missing file, the path is already the link's target here, so the target
      // gets created and the link stays.
      destination->directory = DirectoryOf(current);
      destination->baseName = BaseNameOf(current);
      if (destination->baseName.empty()) {
        *errorNumber = EISDIR;
        return false;
      }
      struct stat directoryStatus;
      // A failure here is no error: the identity just stays unknown, and IsSameFileAs() then
      // answers false for this name.
      if (stat(destination->directory.c_str(), &directoryStatus) == 0) {
        destination->device = directoryStatus.st_dev;
        destination->inode = directoryStatus.st_ino;
        destination->identityKnown = true;
      }
      return true;
    }
    if (S_ISLNK(status.st_mode)) {
      const std::string linkDirectory = DirectoryOf(current);
      struct statfs fileSystem;
      if (statfs(linkDirectory.c_str(), &fileSystem) == 0 && fileSystem.f_type == kProcFileSystemMagic) {
        // A descriptor link: its "target" is no path (pipe:[123]); opening it reopens the object.
        struct stat target;
        // Follows the descriptor link to the open object, which supplies the identity and shows
        // whether it is a regular file.
        if (stat(current.c_str(), &target) != 0) {
          *errorNumber = errno;
          return false;
        }
        destination->exists = true;
        destination->identityKnown = true;
        destination->isRegularOrNew = S_ISREG(target.st_mode);
        destination->device = target.st_dev;
        destination->inode = target.st_ino;
        destination->descriptor = OwnDescriptorNamedBy(linkDirectory, BaseNameOf(current));
        // Another process's descriptor gives -1 and is opened through its path instead of being
        // duplicated.
        destination->kind = destination->descriptor >= 0 ? Kind::kDescriptor : Kind::kDirect;
        destination->openPath = current;
        return true;
      }
      // The count starts at 0, so 40 links are followed and a 41st gives ELOOP.
      if (hop >= kMaxSymlinkHops) {
        *errorNumber = ELOOP;
        return false;
      }
      // Some file systems report size 0 for a link, so PATH_MAX serves as the room then.
      std::string target(static_cast<size_t>(status.st_size > 0 ? status.st_size : PATH_MAX) + 1, '\0');
      const ssize_t length = readlink(current.c_str(), target.data(), target.size());
      if (length < 0) {
        *errorNumber = errno;
        return false;
      }
      // readlink writes no terminating zero, so its returned length sets the end of the text.
      target.resize(static_cast<size_t>(length));
      // A relative target counts from the link's directory, not the working directory:
      // "out/latest" pointing to "run1.txt" becomes "out/run1.txt".
      current = target.starts_with('/') || linkDirectory == "." ? target : linkDirectory + "/" + target;
      continue;
    }
    if (S_ISDIR(status.st_mode)) {
      *errorNumber = EISDIR;
      return false;
    }
    destination->exists = true;
    destination->identityKnown = true;
    destination->device = status.st_dev;
    destination->inode = status.st_ino;
    if (S_ISREG(status.st_mode)) {
      destination->kind = Kind::kReplace;
      destination->directory = DirectoryOf(current);
      destination->baseName = BaseNameOf(current);
    } else {
      destination->kind = Kind::kDirect;
      destination->isRegularOrNew = false;
      destination->openPath = current;
    }
    return true;
  }
}

ResultDestination ResultDestination::OwnDescriptor(int descriptor) {
  ResultDestination destination;
  destination.kind = Kind::kDescriptor;
  destination.descriptor = descriptor;
  // Makes HoldsFileContents() false, even if the descriptor happens to refer to a regular file.
  destination.isRegularOrNew = false;
  return destination;
}

bool ResultDestination::IsSameFileAs(const ResultDestination& other) const {
  if (!identityKnown || !other.identityKnown || exists != other.exists || device != other.device || inode != other.inode) return false;
  // Two new names in one directory share its device and inode, so their base names must also
  // agree. For existing objects the names do not matter, which is how hard links compare equal.
  return exists || baseName == other.baseName;
}
