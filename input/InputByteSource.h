/**
 * @file InputByteSource.h
 * @brief The bytes of a data file, a pipe or standard input, gzip-compressed or not.
 *
 * The path "-" means standard input. After Open, Read delivers the file's bytes in pieces of at
 * most the caller's buffer size; a gzip file (first two bytes 1f 8b, any number of members) is
 * inflated on the way with zlib, so callers only ever see the plain text. Nothing beyond one
 * fixed-size block of compressed input and two blocks of inflated text is kept.
 *
 * A regular gzip file is inflated ahead on a helper thread into two alternating blocks, so that
 * decompression and the caller's parsing overlap (gzip input then reads about as fast as zlib
 * inflates). Pipes and standard input are inflated on the caller's thread: a helper blocked in
 * read() on a pipe that never ends could not be stopped.
 *
 * Every failure sets one message naming the file, without a program-name prefix.
 *
 * Stopping: with a stop flag given (SetStopFlag), Open and every Read look at it first, and a
 * system call that a signal interrupts (EINTR: a blocked open of a FIFO, a read of a pipe that
 * waits for its writer) fails once the flag is set instead of being retried; either way the
 * source fails with "reading data file 'NAME' was interrupted" (WasInterrupted). So a signal
 * takes effect within one block of input, or at once while the source waits.
 *
 * A gzip member must end with its trailer, and its CRC-32 and length must match the inflated
 * bytes: zlib checks both when it reaches the trailer, so a reader that stops before the end of
 * the data calls ReadToEnd, which inflates and discards the rest.
 */
#ifndef INPUT_INPUT_BYTE_SOURCE_H
#define INPUT_INPUT_BYTE_SOURCE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class InputByteSource {
 public:
  /// Remembers the path ("-" for standard input); nothing is opened yet.
  explicit InputByteSource(std::string fileName);
  virtual ~InputByteSource();

  InputByteSource(const InputByteSource&) = delete;
  InputByteSource& operator=(const InputByteSource&) = delete;

  /// Opens the file and looks at its first bytes for the gzip signature. False with the
  /// message set when it cannot be opened, is a directory or cannot be read.
  bool Open();

  /// The flag that asks the source to stop (non-zero: stop); null, the default: never stops.
  void SetStopFlag(const std::atomic<int>* flag) { stopFlag = flag; }
  /// True when the last failure was a stop (see the file comment).
  bool WasInterrupted() const { return interrupted; }

  /// Reads and discards every byte that is left, so that a compressed file's trailers are
  /// checked; a plain source is left as it is. False with the message set on a read error, corrupt
  /// compressed data or a stop.
  bool ReadToEnd();

  /// Copies up to `capacity` (> 0) further bytes of plain text to `destination`: the number of
  /// bytes, 0 at the end of the data, -1 on a read error or corrupt compressed data (message set).
  int64_t Read(char* destination, int64_t capacity);

  /// Starts again from the first byte. Only for regular files (compressed or not); false with
  /// the message set for pipes and terminals.
  bool Rewind();

  /// True when the file is a regular file that is read as it is (not compressed): its size then
  /// bounds the number of bytes Read can deliver.
  bool HasKnownPlainSize() const { return isRegularFile && !isCompressed; }
  int64_t GetFileSize() const { return fileSize; }   ///< stat size; meaningful for regular files
  bool IsCompressed() const { return isCompressed; }  ///< gzip signature found
  bool IsRegularFile() const { return isRegularFile; }  ///< fstat says regular file
  bool IsStandardInput() const { return fileName == "-"; }
  const std::string& GetFileName() const { return fileName; }
  const std::string& GetErrorMessage() const { return errorMessage; }

 private:
  struct Inflater;
  struct InflateAhead;

  bool FailReading(const std::string& reason);
  /// Fails as stopped when the stop flag is set; true (go on) otherwise.
  bool CheckStop();
  /// Reads raw file bytes (retrying on EINTR); -1 on error with errno kept.
  int64_t ReadRaw(char* destination, int64_t capacity);
  bool StartInflating();
  int64_t ReadInflated(char* destination, int64_t capacity);
  /// Starts the helper thread of a regular gzip file; false (reads stay on this thread) when no
  /// thread can be started.
  bool StartInflatingAhead();
  void StopInflatingAhead();
  int64_t ReadInflatedAhead(char* destination, int64_t capacity);

  std::string fileName;        ///< path as given ("-" for standard input)
  int fileDescriptor;          ///< open descriptor, -1 when closed; standard input is not closed
  bool isRegularFile;          ///< fstat says regular file
  bool isCompressed;           ///< gzip signature at the start
  int64_t fileSize;            ///< st_size of a regular file, else 0
  char peekedBytes[2];         ///< the first bytes, read to look for the signature
  int64_t numPeekedBytes;      ///< 0..2 bytes in peekedBytes
  int64_t numPeekedBytesDelivered;  ///< of those, already handed out (plain files)
  std::unique_ptr<Inflater> inflater;  ///< zlib state and its input block, compressed files only
  /// The helper thread and its two blocks, regular gzip files only (used by the helper alone
  /// while it runs: `inflater` then belongs to it).
  std::unique_ptr<InflateAhead> ahead;
  const std::atomic<int>* stopFlag = nullptr;  ///< non-zero asks for a stop; null: never
  bool interrupted = false;    ///< the last failure was a stop
  std::string errorMessage;    ///< text of the last failure
};

#endif
