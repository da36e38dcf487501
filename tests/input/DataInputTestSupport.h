/**
 * @file DataInputTestSupport.h
 * @brief Helpers of the reader tests: gzip files, a sink that records what it is given, and
 *        standard input redirected from a file.
 */
#ifndef TESTS_INPUT_DATA_INPUT_TEST_SUPPORT_H
#define TESTS_INPUT_DATA_INPUT_TEST_SUPPORT_H

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <cstdint>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "input/DataValueSink.h"

// Shadow memory, red zones and quarantines of the sanitizers make peak resident memory
// meaningless; g++ names them by macros, clang by __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PEAK_MEMORY_IS_MEANINGFUL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define PEAK_MEMORY_IS_MEANINGFUL 0
#endif
#endif
#ifndef PEAK_MEMORY_IS_MEANINGFUL
#define PEAK_MEMORY_IS_MEANINGFUL 1
#endif

/// `contents` as one gzip member, compressed at `level` (0: stored as it is).
inline std::string GzipMember(const std::string& contents, int level = Z_DEFAULT_COMPRESSION) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::vector<unsigned char> out(deflateBound(&stream, contents.size()) + 64);
  stream.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(contents.data()));
  stream.avail_in = static_cast<uInt>(contents.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  std::string member(reinterpret_cast<char*>(out.data()), out.size() - stream.avail_out);
  deflateEnd(&stream);
  return member;
}

/// Writes the members `first`, then `repeated` `numCopies` times, to `fileName`: a small file
/// that inflates to a large one (a gzip bomb, when `repeated` is a block of zeros).
inline void WriteGzipMembers(const std::string& fileName, const std::string& first, const std::string& repeated,
                             int64_t numCopies) {
  FILE* file = std::fopen(fileName.c_str(), "wb");
  const std::string firstMember = GzipMember(first), repeatedMember = GzipMember(repeated);
  std::fwrite(firstMember.data(), 1, firstMember.size(), file);
  for (int64_t copy = 0; copy < numCopies; ++copy) std::fwrite(repeatedMember.data(), 1, repeatedMember.size(), file);
  std::fclose(file);
}

/// Writes `contents` gzip-compressed to `fileName`, split into `numMembers` concatenated members.
inline void WriteGzip(const std::string& fileName, const std::string& contents, int numMembers = 1) {
  std::string compressed;
  const size_t pieceSize = contents.size() / numMembers + 1;
  for (int member = 0; member < numMembers; ++member) {
    compressed += GzipMember(contents.substr(std::min(contents.size(), member * pieceSize), pieceSize));
  }
  FILE* file = std::fopen(fileName.c_str(), "wb");
  std::fwrite(compressed.data(), 1, compressed.size(), file);
  std::fclose(file);
}

/// Records every segment; checks that segments arrive in row-major order without gaps.
class RecordingSink : public DataValueSink {
 public:
  void AcceptRowSegment(int64_t row, int64_t firstColumn, const int32_t* values, int64_t count) override {
    ++numSegments;
    if (row != nextRow || firstColumn != nextColumn || count < 1) inOrder = false;
    values_.insert(values_.end(), values, values + count);
    lastRow = row;
    nextColumn = firstColumn + count;
    if (numCols > 0 && nextColumn == numCols) {
      ++nextRow;
      nextColumn = 0;
    }
  }
  explicit RecordingSink(int64_t numCols = 0) : numCols(numCols) {}
  int64_t numCols;             ///< m, for the order check (0: no check across rows)
  std::vector<int32_t> values_;  ///< every value in arrival order
  int64_t numSegments = 0;     ///< segments received
  int64_t nextRow = 0, nextColumn = 0, lastRow = -1;
  bool inOrder = true;         ///< every segment continued the previous one
};

/// Standard input is a pipe delivering `contents` (from a writer thread) while the object lives.
class StandardInputPipe {
 public:
  /// With `thenZerosForever`, NUL bytes follow the contents until the reading side closes.
  explicit StandardInputPipe(std::string contents, bool thenZerosForever = false)
      : saved(dup(STDIN_FILENO)), data(std::move(contents)) {
    signal(SIGPIPE, SIG_IGN);  // a reader that stops early must not kill the test
    int ends[2];
    if (pipe(ends) != 0) return;
    readEnd = ends[0];
    writeEnd = ends[1];
    dup2(readEnd, STDIN_FILENO);
    writer = std::thread([this, thenZerosForever] {
      size_t written = 0;
      while (written < data.size()) {
        const ssize_t n = write(writeEnd, data.data() + written, data.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
      }
      const std::string zeros(65536, '\0');
      while (thenZerosForever && write(writeEnd, zeros.data(), zeros.size()) > 0) {
      }
      close(writeEnd);
    });
  }
  ~StandardInputPipe() {
    dup2(saved, STDIN_FILENO);
    close(saved);
    if (readEnd >= 0) close(readEnd);
    if (writer.joinable()) writer.join();
  }

 private:
  int saved;                 ///< the original standard input
  std::string data;          ///< what the pipe delivers
  int readEnd = -1;          ///< read end (also on descriptor 0 meanwhile)
  int writeEnd = -1;         ///< write end, closed by the writer when done
  std::thread writer;        ///< writes `data`
};

#endif
