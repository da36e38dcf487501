/**
 * @file InputByteSource.cpp
 * @brief Opening, plain and inflating reads, rewinding.
 */
#include "common/InputByteSource.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

/// Compressed input read per system call. 256 KB: larger blocks gave no measurable gain in
/// bench/ReaderBenchmark.cpp (the inflate step dominates), smaller ones cost more calls.
constexpr int64_t kCompressedBlockBytes = 256 * 1024;

constexpr unsigned char kGzipMagic0 = 0x1f;
constexpr unsigned char kGzipMagic1 = 0x8b;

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
  if (fileDescriptor > STDERR_FILENO) close(fileDescriptor);
}

bool InputByteSource::FailReading(const std::string& reason) {
  errorMessage = "cannot read data file '" + fileName + "': " + reason;
  return false;
}

bool InputByteSource::Open() {
  if (IsStandardInput()) {
    fileDescriptor = STDIN_FILENO;
  } else {
    fileDescriptor = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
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
    if (numRead < 0) return FailReading(std::strerror(errno));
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
  return true;
}

int64_t InputByteSource::Read(char* destination, int64_t capacity) {
  if (isCompressed) return ReadInflated(destination, capacity);
  if (numPeekedBytesDelivered < numPeekedBytes) {
    int64_t numCopied = 0;
    while (numPeekedBytesDelivered < numPeekedBytes && numCopied < capacity) {
      destination[numCopied++] = peekedBytes[numPeekedBytesDelivered++];
    }
    return numCopied;
  }
  const int64_t numRead = ReadRaw(destination, capacity);
  if (numRead < 0) FailReading(std::strerror(errno));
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
        FailReading(std::strerror(errno));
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
  // The peeked bytes are handed out (plain) or fed to zlib (compressed) again; the file goes on
  // right after them.
  if (lseek(fileDescriptor, static_cast<off_t>(numPeekedBytes), SEEK_SET) != static_cast<off_t>(numPeekedBytes)) {
    return FailReading(std::strerror(errno));
  }
  numPeekedBytesDelivered = 0;
  if (!isCompressed) return true;
  inflater.reset();
  return StartInflating();
}
