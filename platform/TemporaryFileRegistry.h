/**
 * @file TemporaryFileRegistry.h
 * @brief The names of the temporary files that exist right now, for removal from a signal handler.
 *
 * A result file is written into a temporary file beside its destination; a program ended by a
 * signal (or by exit() from a runtime library) must not leave it behind. Every named temporary
 * file is recorded here from its creation until it is renamed or removed. RemoveAllFiles() is
 * async-signal-safe: it only reads fixed slots and calls unlinkat(2). A slot is published with a
 * release store after its name is complete, so a handler never sees half a name.
 */
#ifndef PLATFORM_TEMPORARY_FILE_REGISTRY_H
#define PLATFORM_TEMPORARY_FILE_REGISTRY_H

class TemporaryFileRegistry {
 public:
  /// Slots: two result files with a probe each leave room to spare.
  static constexpr int kNumSlots = 8;
  /// Longest name a slot holds, terminating NUL excluded (the usual file-name limit).
  static constexpr int kMaxNameBytes = 255;

  virtual ~TemporaryFileRegistry();

  /// Records file `name` (no slash) in the directory open as `directoryDescriptor`. Returns the
  /// slot, or -1 when the name is too long or every slot is taken (the file then simply goes
  /// unrecorded; writers keep their names short, so neither happens in practice).
  static int Add(int directoryDescriptor, const char* name);

  /// Forgets slot `slot` (from Add; -1 is ignored) once its file is renamed or removed.
  static void Forget(int slot);

  /// Removes every recorded file. Async-signal-safe; slots stay recorded.
  static void RemoveAllFiles();
};

#endif
