/**
 * @file AtomicOutputFile.h
 * @brief One output file that is either replaced by its complete new contents or left as it
 *        was, on every kind of destination a name can refer to (see ResultDestination).
 *
 * Four steps, so that a program can check its outputs before any work and write all of them
 * before it replaces any:
 * - Prepare(), before any work: resolves the name and checks that it can be written. For a
 *   kReplace destination (a regular file, a new name, a symlink's final target) a probe file is
 *   created in the target's directory and removed at once; the probe also tells whether an
 *   unnamed O_TMPFILE file can be made and linked there. For a kDirect destination (device,
 *   named pipe) write permission is checked; for a kDescriptor destination (/dev/stdout,
 *   /dev/fd/N, a process substitution) that the descriptor is open for writing and was not
 *   closed when the program started. No file of this object exists after Prepare().
 * - Open(): starts the new contents. kReplace: a temporary file in the target's directory,
 *   unnamed (O_TMPFILE) where the probe found that to work, else named ".NAME.partial.XXXXXX"
 *   (".partial.XXXXXX" when the long form would pass the directory's name limit) and recorded
 *   in TemporaryFileRegistry from before it exists until it is renamed or removed, so that a
 *   signal handler can remove it. It gets the permissions of the file it replaces (and its
 *   owner where the user may keep it), or those of a new file (0666 less the umask). kDirect:
 *   the object itself, opened for writing in place (a named pipe blocks until it has a reader;
 *   a regular file reached this way is truncated). kDescriptor: a duplicate of the descriptor,
 *   so the contents follow what was written there before.
 * - Append(): writes bytes, all of them, continuing after partial writes and interruptions.
 * - Finish() ends the contents: a named or direct file is closed now, so that a failing close
 *   counts before any rename; an unnamed file stays open until Commit() links it.
 *   Commit() links or renames the temporary file into place (nothing to do for kDirect and
 *   kDescriptor, which were written in place).
 * Abandon() closes and removes whatever Open() made; the object stays prepared and can Open()
 * again. The destructor abandons an uncommitted file. Every failure returns false, abandons,
 * and leaves one message "<verb> <subject>: <reason>" ("cannot create result file 'u.txt':
 * Permission denied"), the name escaped by TextEscaper.
 *
 * Temporary files are unnamed where the directory allows it; TemporaryFileForm::kNamed (tests)
 * or FACTORIZER_TEMPORARY_FILES=named in the environment (users) asks for named ones
 * everywhere, the form file systems without O_TMPFILE get.
 */
#ifndef OUTPUT_ATOMIC_OUTPUT_FILE_H
#define OUTPUT_ATOMIC_OUTPUT_FILE_H

#include <cstddef>
#include <string>

#include "output/ResultDestination.h"

/// Outcomes of preparing output files, equal to the exit statuses the programs then return.
struct OutputPreparation {
  static constexpr int kReady = 0;         ///< every output can be written
  static constexpr int kCannotCreate = 1;  ///< a destination cannot be written (exit status 1)
  static constexpr int kRefused = 2;       ///< a name the user must change (exit status 2)
};

/// Which temporary files an AtomicOutputFile makes for a kReplace destination.
enum class TemporaryFileForm {
  kUnnamedWherePossible,  ///< O_TMPFILE where the directory's probe succeeds, else named
  kNamed,                 ///< always a named, registered temporary file
};

class AtomicOutputFile {
 public:
  /// `fileName` as given; `kindOfFile` names it in messages ("result file", "report file").
  AtomicOutputFile(std::string fileName, std::string kindOfFile,
                   TemporaryFileForm form = TemporaryFileForm::kUnnamedWherePossible);
  /// Abandons an uncommitted file.
  virtual ~AtomicOutputFile();

  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

  /// Resolves and probes the destination (see above). False with "cannot create …".
  bool Prepare();
  /// Prepares this process's own descriptor `descriptor` as a kDescriptor destination, named
  /// `subject` in messages ("the report on standard error"), without resolving a name.
  bool PrepareDescriptor(int descriptor, const std::string& subject);

  /// Starts the contents (see above). Requires a successful Prepare(). False with "cannot write …".
  bool Open();
  /// Writes `size` bytes after what was written since Open(). False with "cannot write …".
  bool Append(const char* data, size_t size);
  /// Ends the contents. False with "cannot write …" (a failing close).
  bool Finish();
  /// Puts the finished contents in place. Requires a successful Finish(). False with "cannot replace …".
  bool Commit();
  /// Closes and removes anything Open() made; the file stays prepared.
  void Abandon();

  const std::string& GetFileName() const { return fileName; }
  const ResultDestination& GetDestination() const { return destination; }
  /// True when Commit() renames, that is for a kReplace destination.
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
  /// Links the open unnamed file at `name` in the target's directory; false with errno set.
  bool LinkUnnamedFile(const std::string& name);
  /// The probe of Prepare() for a kReplace destination; false with errno set.
  bool ProbeDirectory();
  /// Open() for a kReplace destination: the temporary file and the replaced file's mode.
  bool OpenTemporaryFile();
  void CloseDirectory();

  std::string fileName;           ///< target path as given
  std::string subject;            ///< how messages name the file: "result file 'u.txt'"
  TemporaryFileForm form;         ///< unnamed temporary files allowed or not
  ResultDestination destination;  ///< what the name refers to (valid after Prepare())
  bool prepared = false;          ///< Prepare() succeeded
  bool finished = false;          ///< Finish() succeeded and Commit() has not run
  int directoryDescriptor = -1;   ///< kReplace: the target's directory (O_PATH), else -1
  bool useUnnamedFile = false;    ///< kReplace: O_TMPFILE and linking it work in the directory
  int fileDescriptor = -1;        ///< file being written (or written, unnamed), else -1
  std::string temporaryName;      ///< named temporary file in the directory, empty when none
  int registrySlot = -1;          ///< TemporaryFileRegistry slot of temporaryName, or -1
  std::string errorMessage;       ///< text of the last failure
};

#endif
