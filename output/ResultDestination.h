/**
 * @file ResultDestination.h
 * @brief What a result file name refers to, and so how a result is written there.
 *
 * Resolve() follows the name the way opening it would and sorts it into one of three kinds:
 * - kReplace: a regular file, or a name that does not exist yet. The result goes into a
 *   temporary file in the same directory, which then replaces (or becomes) the file by rename.
 *   A symlink is followed to its final target, so the target is replaced and the link stays.
 * - kDescriptor: one of this process's own descriptors named through /proc (/dev/stdout,
 *   /dev/stderr, /dev/fd/N, /proc/self/fd/N, a process substitution). Written through a
 *   duplicate of that descriptor, so the result follows whatever was written there before.
 * - kDirect: anything else that is not a regular file (a character or block device, a named
 *   pipe, another process's descriptor). Opened and written in place: no temporary file, no
 *   rename, so a device node stays a device node and a pipe's reader receives the file.
 * A directory, a symlink loop or an unreadable path is an error.
 *
 * Identity: the (device, inode) of the object written to, or for a name that does not exist yet
 * the (device, inode) of its directory together with the name, so that two names of one file
 * (a second path, a hard link, a symlink) compare equal.
 */
#ifndef OUTPUT_RESULT_DESTINATION_H
#define OUTPUT_RESULT_DESTINATION_H

#include <sys/types.h>

#include <string>

class ResultDestination {
 public:
  enum class Kind { kReplace, kDescriptor, kDirect };

  /// Most symlinks followed before a name counts as a loop (the kernel's own limit).
  static constexpr int kMaxSymlinkHops = 40;

  virtual ~ResultDestination();

  /// Resolves `fileName`. False with errno-style `*errorNumber` when it cannot be a result file.
  static bool Resolve(const std::string& fileName, ResultDestination* destination, int* errorNumber);
  /// The kDescriptor destination of this process's descriptor `descriptor`, without a name (the
  /// report's standard error); its identity is unknown, so it equals no other destination.
  static ResultDestination OwnDescriptor(int descriptor);

  /// True when both are the same file or the same new name (see Identity above).
  bool IsSameFileAs(const ResultDestination& other) const;
  /// True when the destination is the existing file with this (device, inode).
  bool IsFile(dev_t device, ino_t inode) const { return exists && this->device == device && this->inode == inode; }
  /// True for a regular file or a new name: objects whose old content a second write would lose.
  bool HoldsFileContents() const { return isRegularOrNew; }

  Kind kind = Kind::kReplace;  ///< how the result is written
  std::string directory;       ///< kReplace: directory of the final target ("." or ending without '/')
  std::string baseName;        ///< kReplace: name of the final target in `directory`
  std::string openPath;        ///< kDirect: path to open for writing
  int descriptor = -1;         ///< kDescriptor: this process's descriptor to duplicate

 private:
  bool exists = false;          ///< the object exists (false: a new name in `directory`)
  bool identityKnown = false;   ///< device and inode are set (not for a name in a missing directory)
  bool isRegularOrNew = true;   ///< a regular file, or a new name
  dev_t device = 0;             ///< device of the object, or of the directory of a new name
  ino_t inode = 0;              ///< inode of the object, or of the directory of a new name
};

#endif
