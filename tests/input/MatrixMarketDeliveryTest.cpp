/**
 * @file MatrixMarketDeliveryTest.cpp
 * @brief The MatrixMarket reader's sparse spans tile every row and carry exactly the values of
 *        its dense delivery, for segment sinks (default expansion) and the row collector alike;
 *        a cell listed again is reported at its lines across comments, blank lines and sorting;
 *        a file read twice instead of held gives the held read's spans and messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "input/DataRowCollector.h"
#include "input/InputByteSource.h"
#include "input/MatrixMarketDataReader.h"
#include "tests/input/DataInputTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

/// Records the spans as they come and checks the contract of DataValueSink.h: spans tile each
/// row in order, cells ascend strictly inside their span, at most a few thousand per span.
class SpanCheckingSink : public RecordingSink {
 public:
  explicit SpanCheckingSink(int64_t numCols) : RecordingSink(numCols) {}
  void AcceptSparseRowSpan(int64_t row, int64_t firstColumn, int64_t endColumn, const int64_t* columns,
                           const int32_t* values, int64_t count) override {
    ++numSpans;
    if (row != spanRow || firstColumn != spanColumn || endColumn <= firstColumn || endColumn > numCols || count > 4096) {
      spansTile = false;
    }
    for (int64_t c = 0; c < count; ++c) {
      if (columns[c] < firstColumn || columns[c] >= endColumn || (c > 0 && columns[c] <= columns[c - 1])) spansTile = false;
    }
    spanColumn = endColumn;
    if (spanColumn == numCols) {
      ++spanRow;
      spanColumn = 0;
    }
    RecordingSink::AcceptSparseRowSpan(row, firstColumn, endColumn, columns, values, count);
  }
  int64_t numSpans = 0;
  int64_t spanRow = 0, spanColumn = 0;
  bool spansTile = true;
};

/// Every span as it arrives, to compare two deliveries exactly.
class SpanRecorder : public DataValueSink {
 public:
  void AcceptRowSegment(int64_t row, int64_t firstColumn, const int32_t* values, int64_t count) override {
    spans.push_back({row, firstColumn, firstColumn + count, 'd', {}, std::vector<int32_t>(values, values + count)});
  }
  void AcceptSparseRowSpan(int64_t row, int64_t firstColumn, int64_t endColumn, const int64_t* columns,
                           const int32_t* values, int64_t count) override {
    spans.push_back({row, firstColumn, endColumn, 's', {columns, columns + count}, {values, values + count}});
  }
  void AcceptObservedRowSpan(int64_t row, int64_t firstColumn, int64_t endColumn, const int64_t* columns,
                             const int32_t* values, int64_t count) override {
    spans.push_back({row, firstColumn, endColumn, 'o', {columns, columns + count}, {values, values + count}});
  }
  struct Span {
    int64_t row, firstColumn, endColumn;
    char kind;  ///< dense, sparse or observed
    std::vector<int64_t> columns;
    std::vector<int32_t> values;
    bool operator==(const Span&) const = default;
  };
  std::vector<Span> spans;
};

struct Matrix {
  int64_t n, m;
  std::vector<int32_t> values;  ///< row-major
};

/// A MatrixMarket file of `matrix`, its entries in the given order (shuffled when `shuffle`).
std::string MatrixMarketText(const Matrix& matrix, bool shuffle, uint32_t seed) {
  std::vector<std::string> lines;
  for (int64_t i = 0; i < matrix.n; ++i) {
    for (int64_t j = 0; j < matrix.m; ++j) {
      const int32_t value = matrix.values[static_cast<size_t>(i * matrix.m + j)];
      if (value != 0) lines.push_back(std::to_string(i + 1) + " " + std::to_string(j + 1) + " " + std::to_string(value) + "\n");
    }
  }
  if (shuffle) std::shuffle(lines.begin(), lines.end(), std::mt19937(seed));
  std::string text = "%%MatrixMarket matrix coordinate integer general\n" + std::to_string(matrix.n) + " " +
                     std::to_string(matrix.m) + " " + std::to_string(lines.size()) + "\n";
  for (const std::string& line : lines) text += line;
  return text;
}

TEST(MatrixMarketDelivery, SparseSpansCarryTheDenseValues) {
  // Rows denser than one span (m = 9000, every other cell), empty rows, a last column, one
  // column, no column at all.
  struct Case {
    int64_t n, m;
    int32_t s;
    int everyNth;  // a cell is non-zero when (i·m + j) % everyNth == 0 ...
  } cases[] = {{4, 9000, 3, 2}, {50, 77, 5, 7}, {7, 1, 2, 3}, {3, 0, 2, 1}, {20, 130, 17, 11}};
  TemporaryDirectory directory;
  uint32_t seed = 1;
  for (const Case& shape : cases) {
    Matrix matrix{shape.n, shape.m, std::vector<int32_t>(static_cast<size_t>(shape.n * shape.m), 0)};
    std::mt19937 random(seed);
    for (int64_t i = 0; i < shape.n; ++i) {
      if (i % 4 == 2) continue;  // ... except in every fourth row, left empty
      for (int64_t j = 0; j < shape.m; ++j) {
        if ((i * shape.m + j) % shape.everyNth == 0 || j == shape.m - 1) {
          matrix.values[static_cast<size_t>(i * shape.m + j)] = 1 + static_cast<int32_t>(random() % (shape.s - 1));
        }
      }
    }
    for (bool shuffle : {false, true}) {
      SCOPED_TRACE(testing::Message() << "n=" << shape.n << " m=" << shape.m << (shuffle ? " shuffled" : " in order"));
      ++seed;
      const std::string fileName = directory.Write("data" + std::to_string(seed) + ".mtx", MatrixMarketText(matrix, shuffle, seed));
      InputByteSource source(fileName);
      ASSERT_TRUE(source.Open());
      MatrixMarketDataReader reader(&source, shape.s);
      ASSERT_TRUE(reader.ReadAll()) << reader.GetErrorMessage();

      RecordingSink dense(shape.m);
      reader.DeliverDenseValues(&dense);
      EXPECT_EQ(dense.values_, matrix.values);
      SpanCheckingSink sparse(shape.m);
      reader.DeliverValues(&sparse);
      EXPECT_TRUE(sparse.spansTile);
      EXPECT_TRUE(sparse.inOrder);
      EXPECT_EQ(sparse.values_, matrix.values);
      // One span per row unless a row has more than 4096 cells; nothing at all when m = 0.
      EXPECT_EQ(sparse.numSpans, shape.m == 0 ? 0 : shape.m == 9000 ? 2 * 3 + 1 : shape.n);

      // Read twice instead of held: the same spans (missing cells too) when the entries come in
      // row order, plain or compressed; a shuffled file is held after all.
      for (const bool unlistedMissing : {false, true}) {
        for (const bool compressed : {false, true}) {
          const std::string twiceName = compressed ? fileName + ".gz" : fileName;
          if (compressed) WriteGzip(twiceName, TemporaryDirectory::Read(fileName));
          SpanRecorder held, twice;
          reader.SetUnlistedCellsAreMissing(unlistedMissing);
          reader.DeliverValues(&held);
          InputByteSource twiceSource(twiceName);
          ASSERT_TRUE(twiceSource.Open());
          MatrixMarketDataReader twiceReader(&twiceSource, shape.s);
          twiceReader.SetReadTwiceWhenInRowOrder(true);
          twiceReader.SetUnlistedCellsAreMissing(unlistedMissing);
          ASSERT_TRUE(twiceReader.ReadAll()) << twiceReader.GetErrorMessage();
          const bool inRowOrder = !shuffle || shape.m == 0;  // no entry at all is in order too
          EXPECT_EQ(twiceReader.IsReadingTwice(), inRowOrder);
          EXPECT_EQ(twiceReader.GetHeldBytes(), inRowOrder ? 0 : reader.GetHeldBytes());
          ASSERT_TRUE(twiceReader.ReadValues(&twice)) << twiceReader.GetErrorMessage();
          EXPECT_TRUE(twice.spans == held.spans) << (compressed ? "gzip" : "plain") << (unlistedMissing ? ", missing" : "");
        }
      }
      reader.SetUnlistedCellsAreMissing(false);

      std::vector<int32_t> collected;
      int64_t numRowsCollected = 0;
      DataRowCollector collector(shape.m, [&](int64_t row, const int32_t* values) {
        EXPECT_EQ(row, numRowsCollected++);
        collected.insert(collected.end(), values, values + shape.m);
      });
      reader.DeliverValues(&collector);
      EXPECT_EQ(collected, matrix.values);
      EXPECT_EQ(numRowsCollected, shape.m == 0 ? 0 : shape.n);
    }
  }
}

// Entries keep only their position in file order; the lines of a repeat are recovered from it.
TEST(MatrixMarketDelivery, RepeatedCellIsReportedAtItsLines) {
  const struct {
    const char* body;  // after the header line and a comment: the size line and the entries
    const char* expected;
  } cases[] = {
      {"3 3 4\n2 2 1\n\n% x\n1 1 1\n3 3 1\n%\n%\n2 2 2\n", "line 11: cell (2, 2) is listed again (first on line 4)"},
      // The repeat first in the file is reported, though its cell sorts after the other one.
      {"3 3 4\n3 3 1\n1 1 1\n3 3 2\n%\n1 1 2\n", "line 6: cell (3, 3) is listed again (first on line 4)"},
      {"2 2 3\n1 2 1\n\n1 2 1\n1 2 1\n", "line 6: cell (1, 2) is listed again (first on line 4)"},
      // In row order: the first repeat, and the faults that are reported before any repeat.
      {"3 3 5\n1 1 1\n2 1 1\n% x\n2 1 2\n3 3 1\n3 3 1\n", "line 7: cell (2, 1) is listed again (first on line 5)"},
      {"2 3 3\n1 1 1\n1 1 1\n2 2 -1\n", "line 6: value -1 at cell (2, 2) is negative"},
      {"2 2 3\n1 1 1\n1 1 1\n", "ends after 2 of the 3 entries its size line announces"},
      // Out of row order after a repeat: the held read's report.
      {"3 3 4\n2 2 1\n2 2 1\n1 1 1\n1 1 1\n", "line 5: cell (2, 2) is listed again (first on line 4)"},
  };
  TemporaryDirectory directory;
  for (const auto& c : cases) {
    const std::string fileName =
        directory.Write("repeat.mtx", std::string("%%MatrixMarket matrix coordinate integer general\n% comment\n") + c.body);
    for (const bool readTwice : {false, true}) {
      InputByteSource source(fileName);
      ASSERT_TRUE(source.Open());
      MatrixMarketDataReader reader(&source, 0);
      reader.SetReadTwiceWhenInRowOrder(readTwice);
      EXPECT_FALSE(reader.ReadAll());
      const std::string expected = c.expected;
      EXPECT_EQ(reader.GetErrorMessage(), "data file '" + fileName + (expected.starts_with("line") ? "', " : "' ") + expected)
          << (readTwice ? "read twice" : "held");
    }
  }
}

TEST(MatrixMarketDelivery, ReadingTwiceNeedsTheSameFileAndASeekableOne) {
  TemporaryDirectory directory;
  const std::string header = "%%MatrixMarket matrix coordinate integer general\n";
  const std::string contents = header + "3 4 3\n1 2 1\n2 4 2\n3 1 1\n";
  // A file replaced between the two reads, by one of another size line, order or scale.
  for (const std::string& replacement : {header + "3 5 3\n1 2 1\n2 4 2\n3 1 1\n", header + "3 4 3\n1 2 1\n3 1 1\n2 4 2\n",
                                         header + "3 4 3\n1 2 1\n2 4 1\n3 1 1\n", header + "3 4 3\n1 2 1\n2 4 2\n3 1 3\n"}) {
    const std::string fileName = directory.Write("changing.mtx", contents);
    InputByteSource source(fileName);
    ASSERT_TRUE(source.Open());
    MatrixMarketDataReader reader(&source, 0);
    reader.SetReadTwiceWhenInRowOrder(true);
    ASSERT_TRUE(reader.ReadAll());
    ASSERT_TRUE(reader.IsReadingTwice());
    directory.Write("changing.mtx", replacement);
    SpanRecorder sink;
    EXPECT_FALSE(reader.ReadValues(&sink)) << replacement;
    EXPECT_EQ(reader.GetErrorMessage(), "data file '" + fileName + "' changed while it was read") << replacement;
  }
  // Standard input cannot be read twice: it is held, and delivers the same values.
  StandardInputPipe pipe(contents);
  InputByteSource source("-");
  ASSERT_TRUE(source.Open());
  MatrixMarketDataReader reader(&source, 0);
  reader.SetReadTwiceWhenInRowOrder(true);
  ASSERT_TRUE(reader.ReadAll()) << reader.GetErrorMessage();
  EXPECT_FALSE(reader.IsReadingTwice());
  RecordingSink sink(4);
  ASSERT_TRUE(reader.ReadValues(&sink));
  EXPECT_EQ(sink.values_, (std::vector<int32_t>{0, 1, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0}));
}

}  // namespace
