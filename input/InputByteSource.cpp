/**
 * @file InputByteSource.cpp
 * @brief Opening, plain and inflating reads, rewinding.
 */
#include "input/InputByteSource.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

/// Compressed input read per system call. 256 KB: larger blocks gave no measurable gain in
/// bench/ReaderBenchmark.cpp (the inflate step dominates), smaller ones cost more calls.
constexpr int64_t kCompressedBlockBytes = 256 * 1024;

constexpr unsigned char kGzipMagic0 = 0x1f;
constexpr unsigned char kGzipMagic1 = 0x8b;

/// Inflated bytes per block handed from the helper thread to the reader: the size of the
/// parser's window, so one block refills it.
constexpr int64_t kInflatedBlockBytes = 256 * 1024;

/// zlib window bits: 15 (the largest window) + 16 = expect the gzip wrapper.
constexpr int kGzipWindowBits = 15 + 16;

}  // namespace

struct InputByteSource::Inflater {
  z_stream stream{};                           ///< zlib state; next_in points into `block`
  std::unique_ptr<unsigned char[]> block;      ///< compressed bytes not yet inflated
  bool initialized = false;                    ///< inflateInit2 succeeded
  bool memberEnded = false;                    ///< the last inflate call finished a gzip member
  bool rawEnded = false;                       ///< the file itself has no more bytes
  ~Inflater() {
    if (initialized) inflateEnd(&stream);
  }
};

struct InputByteSource::InflateAhead {
  static constexpr int kNumBlocks = 2;
  std::thread worker;                          ///< inflates into the blocks
  std::mutex mutex;                            ///< guards every field below
  std::condition_variable changed;             ///< a block was filled or freed, or stop was set
  std::unique_ptr<char[]> blocks[kNumBlocks];  ///< inflated text, filled in turn
  int64_t sizes[kNumBlocks] = {0, 0};          ///< bytes in a filled block; 0 = end, -1 = error
  int numFilled = 0;                           ///< filled blocks not yet fully read (0..2)
  int nextToFill = 0;                          ///< the block the worker fills next
  int nextToRead = 0;                          ///< the block the reader takes from
  int64_t readOffset = 0;                      ///< bytes of nextToRead already handed out
  bool stop = false;                           ///< the worker is to end
};

InputByteSource::InputByteSource(std::string fileName)
    : fileName(std::move(fileName)),
      fileDescriptor(-1),
      isRegularFile(false),
      isCompressed(false),
      fileSize(0),
      peekedBytes{0, 0},
      numPeekedBytes(0),
      numPeekedBytesDelivered(0) {}

InputByteSource::~InputByteSource() {
  StopInflatingAhead();
  if (fileDescriptor > STDERR_FILENO) close(fileDescriptor);
}

bool InputByteSource::FailReading(const std::string& reason) {
  errorMessage = "cannot read data file '" + fileName + "': " + reason;
  return false;
}

bool InputByteSource::CheckStop() {
  if (stopFlag == nullptr || stopFlag->load(std::memory_order_relaxed) == 0) return true;
  interrupted = true;
  errorMessage = "reading data file '" + fileName + "' was interrupted";
  return false;
}

bool InputByteSource::Open() {
  if (!CheckStop()) return false;
  if (IsStandardInput()) {
    fileDescriptor = STDIN_FILENO;
  } else {
    // Opening a FIFO waits for its writer: a stop signal ends the wait.
    while ((fileDescriptor = open(fileName.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
      if (!CheckStop()) return false;
    }
    if (fileDescriptor < 0) {
      errorMessage = "cannot open data file '" + fileName + "': " + std::strerror(errno);
      return false;
    }
  }
  struct stat fileStatus;
  if (fstat(fileDescriptor, &fileStatus) != 0) return FailReading(std::strerror(errno));
  if (S_ISDIR(fileStatus.st_mode)) return FailReading(std::strerror(EISDIR));
  isRegularFile = S_ISREG(fileStatus.st_mode);
  fileSize = isRegularFile ? static_cast<int64_t>(fileStatus.st_size) : 0;
  // Read two bytes for the signature; a short file may deliver fewer.
  while (numPeekedBytes < 2) {
    const int64_t numRead = ReadRaw(peekedBytes + numPeekedBytes, 2 - numPeekedBytes);
    if (numRead < 0) return interrupted ? false : FailReading(std::strerror(errno));
    if (numRead == 0) break;
    numPeekedBytes += numRead;
  }
  isCompressed = numPeekedBytes == 2 && static_cast<unsigned char>(peekedBytes[0]) == kGzipMagic0 &&
                 static_cast<unsigned char>(peekedBytes[1]) == kGzipMagic1;
  return !isCompressed || StartInflating();
}

int64_t InputByteSource::ReadRaw(char* destination, int64_t capacity) {
  for (;;) {
    const ssize_t numRead = read(fileDescriptor, destination, static_cast<size_t>(capacity));
    if (numRead >= 0) return numRead;
    if (errno != EINTR) return -1;
    if (!CheckStop()) return -1;
  }
}

bool InputByteSource::StartInflating() {
  inflater = std::make_unique<Inflater>();
  inflater->block = std::make_unique<unsigned char[]>(kCompressedBlockBytes);
  if (inflateInit2(&inflater->stream, kGzipWindowBits) != Z_OK) return FailReading("cannot start decompressing");
  inflater->initialized = true;
  std::memcpy(inflater->block.get(), peekedBytes, 2);
  inflater->stream.next_in = inflater->block.get();
  inflater->stream.avail_in = 2;
  if (isRegularFile) StartInflatingAhead();
  return true;
}

bool InputByteSource::StartInflatingAhead() {
  auto state = std::make_unique<InflateAhead>();
  for (auto& block : state->blocks) block = std::make_unique<char[]>(kInflatedBlockBytes);
  InflateAhead* shared = state.get();
  try {
    state->worker = std::thread([this, shared] {
      // The stop signals go to the reading thread, whose waits they are to end.
      sigset_t stopSignals;
      sigemptyset(&stopSignals);
      for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, signalNumber);
      pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
      for (;;) {
        int block = 0;
        {
          std::unique_lock<std::mutex> lock(shared->mutex);
          shared->changed.wait(lock, [shared] { return shared->stop || shared->numFilled < InflateAhead::kNumBlocks; });
          if (shared->stop) return;
          block = shared->nextToFill;
        }
        // The block is the worker's until it is counted as filled.
        const int64_t size = ReadInflated(shared->blocks[block].get(), kInflatedBlockBytes);
        {
          std::lock_guard<std::mutex> lock(shared->mutex);
          shared->sizes[block] = size;
          shared->nextToFill = 1 - block;
          ++shared->numFilled;
        }
        shared->changed.notify_all();
        if (size <= 0) return;  // the end or an error: the reader sees it in this block
      }
    });
  } catch (const std::system_error&) {
    return false;
  }
  ahead = std::move(state);
  return true;
}

void InputByteSource::StopInflatingAhead() {
  if (!ahead) return;
  {
    std::lock_guard<std::mutex> lock(ahead->mutex);
    ahead->stop = true;
  }
  ahead->changed.notify_all();
  ahead->worker.join();
  ahead.reset();
}

int64_t InputByteSource::ReadInflatedAhead(char* destination, int64_t capacity) {
  InflateAhead& state = *ahead;
  int block = 0;
  int64_t size = 0;
  {
    std::unique_lock<std::mutex> lock(state.mutex);
    state.changed.wait(lock, [&state] { return state.numFilled > 0; });
    block = state.nextToRead;
    size = state.sizes[block];
  }
  // An end or error block stays filled, so every later call reports it again; the worker has
  // ended after it and set the message before handing the block over.
  if (size <= 0) return size;
  const int64_t numCopied = std::min(capacity, size - state.readOffset);
  std::memcpy(destination, state.blocks[block].get() + state.readOffset, static_cast<size_t>(numCopied));
  state.readOffset += numCopied;
  if (state.readOffset == size) {
    state.readOffset = 0;
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      state.nextToRead = 1 - block;
      --state.numFilled;
    }
    state.changed.notify_all();
  }
  return numCopied;
}

int64_t InputByteSource::Read(char* destination, int64_t capacity) {
  if (!CheckStop()) return -1;
  if (ahead) return ReadInflatedAhead(destination, capacity);
  if (isCompressed) return ReadInflated(destination, capacity);
  if (numPeekedBytesDelivered < numPeekedBytes) {
    int64_t numCopied = 0;
    while (numPeekedBytesDelivered < numPeekedBytes && numCopied < capacity) {
      destination[numCopied++] = peekedBytes[numPeekedBytesDelivered++];
    }
    return numCopied;
  }
  const int64_t numRead = ReadRaw(destination, capacity);
  if (numRead < 0 && !interrupted) FailReading(std::strerror(errno));
  return numRead;
}

int64_t InputByteSource::ReadInflated(char* destination, int64_t capacity) {
  Inflater& state = *inflater;
  z_stream& stream = state.stream;
  stream.next_out = reinterpret_cast<unsigned char*>(destination);
  stream.avail_out = static_cast<uInt>(capacity);
  while (stream.avail_out == capacity) {
    if (stream.avail_in == 0 && !state.rawEnded) {
      const int64_t numRead = ReadRaw(reinterpret_cast<char*>(state.block.get()), kCompressedBlockBytes);
      if (numRead < 0) {
        if (!interrupted) FailReading(std::strerror(errno));
        return -1;
      }
      if (numRead == 0) state.rawEnded = true;
      stream.next_in = state.block.get();
      stream.avail_in = static_cast<uInt>(numRead);
    }
    if (stream.avail_in == 0) {
      // The file is over: fine after a complete member, an error in the middle of one.
      if (state.memberEnded) return 0;
      FailReading("the compressed data ends early (truncated gzip file)");
      return -1;
    }
    if (state.memberEnded) {
      // More bytes after a member: a further gzip member follows (concatenated files).
      if (inflateReset(&stream) != Z_OK) {
        FailReading("cannot restart decompressing");
        return -1;
      }
      state.memberEnded = false;
    }
    const int status = inflate(&stream, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      state.memberEnded = true;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      FailReading(std::string("corrupt compressed data (") + (stream.msg != nullptr ? stream.msg : "zlib error") + ")");
      return -1;
    }
  }
  return capacity - stream.avail_out;
}

bool InputByteSource::Rewind() {
  if (!isRegularFile) return FailReading("a pipe or terminal cannot be read twice");
  StopInflatingAhead();  // it reads the descriptor: stop it before the descriptor moves
  // The peeked bytes are handed out (plain) or fed to zlib (compressed) again; the file goes on
  // right after them.
  if (lseek(fileDescriptor, static_cast<off_t>(numPeekedBytes), SEEK_SET) != static_cast<off_t>(numPeekedBytes)) {
    return FailReading(std::strerror(errno));
  }
  numPeekedBytesDelivered = 0;
  if (!isCompressed) return true;
  StopInflatingAhead();
  inflater.reset();
  return StartInflating();
}

bool InputByteSource::ReadToEnd() {
  if (!isCompressed) return true;
  std::unique_ptr<char[]> discard = std::make_unique<char[]>(kInflatedBlockBytes);
  for (;;) {
    const int64_t numRead = Read(discard.get(), kInflatedBlockBytes);
    if (numRead < 0) return false;
    if (numRead == 0) return true;
  }
}
