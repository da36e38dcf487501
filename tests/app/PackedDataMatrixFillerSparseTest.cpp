/**
 * @file PackedDataMatrixFillerSparseTest.cpp
 * @brief Sparse spans give the filler the same packed matrices as dense segments, at once and
 *        growing; the word-scanning transpose equals the element-by-element one bit for bit.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "app/PackedDataMatrixFiller.h"
#include "input/InputByteSource.h"
#include "input/MatrixMarketDataReader.h"
#include "tests/app/ExpectSameBits.h"
#include "tests/input/DataInputTestSupport.h"
#include "tests/support/PackedMatrixTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

struct Shape {
  int32_t n, m, s;
  double density;  ///< share of non-zero cells in the rows that are not left empty
};

// m never a multiple of 64 bits of fields (s = 2: m = 130; s = 3: 2·97; s = 5: 4·45; s = 17:
// 16·13), so fields straddle words and rows end in a tail; s = 66 has fields wider than a word.
const Shape kShapes[] = {{9, 130, 2, 0.1}, {40, 97, 3, 0.3}, {33, 45, 5, 0.5}, {17, 13, 17, 0.9},
                         {6, 5, 66, 0.7},  {300, 3, 5, 0.4}, {1, 1000, 2, 0.02}, {3, 1, 2, 1.0}};

/// Random rows of `shape`: every third row empty, the last column set in every fifth row, values
/// 1..s-1 drawn uniformly (so the top value, which fills a whole field, occurs).
IntRows SparseRows(const Shape& shape, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> share(0.0, 1.0);
  IntRows rows(shape.n, std::vector<int32_t>(shape.m, 0));
  for (int32_t i = 0; i < shape.n; ++i) {
    if (i % 3 == 1) continue;
    for (int32_t j = 0; j < shape.m; ++j) {
      if (share(random) < shape.density || (i % 5 == 0 && j == shape.m - 1)) {
        rows[i][j] = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(shape.s - 1));
      }
    }
  }
  return rows;
}

/// The rows through `filler` as dense segments of `segmentLength` values (the reference path).
void FeedDense(const IntRows& rows, int32_t segmentLength, PackedDataMatrixFiller* filler) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const int32_t m = static_cast<int32_t>(rows[i].size());
    for (int32_t j = 0; j < m; j += segmentLength) {
      filler->AcceptRowSegment(static_cast<int64_t>(i), j, rows[i].data() + j, std::min(segmentLength, m - j));
    }
  }
}

/// The rows as sparse spans of at most `cellsPerSpan` listed cells that tile each row (the first
/// span from column 0, each further one from its first cell's column, the last to m), as the
/// MatrixMarket reader delivers them.
void FeedSparse(const IntRows& rows, size_t cellsPerSpan, PackedDataMatrixFiller* filler) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const int64_t m = static_cast<int64_t>(rows[i].size());
    if (m == 0) continue;
    std::vector<int64_t> columns;
    std::vector<int32_t> values;
    for (int64_t j = 0; j < m; ++j) {
      if (rows[i][j] != 0) {
        columns.push_back(j);
        values.push_back(rows[i][j]);
      }
    }
    int64_t firstColumn = 0;
    size_t first = 0;
    do {
      const size_t count = std::min(cellsPerSpan, columns.size() - first);
      const int64_t endColumn = first + count < columns.size() ? columns[first + count] : m;
      filler->AcceptSparseRowSpan(static_cast<int64_t>(i), firstColumn, endColumn, columns.data() + first,
                                  values.data() + first, static_cast<int64_t>(count));
      first += count;
      firstColumn = endColumn;
    } while (firstColumn < m);
  }
}

TEST(PackedDataMatrixFillerSparse, SparseSpansFillTheSameBitsAsDenseSegments) {
  uint32_t seed = 1;
  for (const Shape& shape : kShapes) {
    const IntRows rows = SparseRows(shape, seed++);
    DiscreteVectorStorageInfo infoM(shape.m, shape.s);
    DiscreteVectorStorageInfo infoN(shape.n, shape.s);
    PackedDataMatrixFiller reference(shape.n, shape.m, &infoM, &infoN, true);
    FeedDense(rows, 64, &reference);
    std::unique_ptr<DiscreteMatrix> expected, expectedTransposed;
    reference.Finish(&expected, &expectedTransposed);
    // The dense reference itself agrees with the element-by-element model.
    ExpectSameBits(*expected, *MakeMatrix(rows, &infoM));
    ExpectSameBits(*expectedTransposed, *MakeMatrix(Transpose(rows, shape.m), &infoN));
    for (bool atOnce : {true, false}) {
      for (size_t cellsPerSpan : {size_t{1}, size_t{3}, size_t{4096}}) {
        SCOPED_TRACE(testing::Message() << "n=" << shape.n << " m=" << shape.m << " s=" << shape.s << " cells per span "
                                        << cellsPerSpan << (atOnce ? " at once" : " growing"));
        PackedDataMatrixFiller filler(shape.n, shape.m, &infoM, &infoN, atOnce);
        FeedSparse(rows, cellsPerSpan, &filler);
        std::unique_ptr<DiscreteMatrix> data, transposed;
        filler.Finish(&data, &transposed);
        ExpectSameBits(*data, *expected);
        ExpectSameBits(*transposed, *expectedTransposed);
        EXPECT_TRUE(infoM.IsValidPackedVector(data->GetPointerToRow(shape.n - 1, &infoM)));
      }
    }
  }
}

// A listed 0 (MatrixMarket files may list explicit zeros) writes nothing, and the default
// expansion of a sink that only takes dense segments sees every cell of the span.
TEST(PackedDataMatrixFillerSparse, ListedZerosWriteNothingAndTheDefaultExpandsSpans) {
  DiscreteVectorStorageInfo infoM(2500, 3);
  DiscreteVectorStorageInfo infoN(1, 3);
  PackedDataMatrixFiller filler(1, 2500, &infoM, &infoN, true);
  const int64_t columns[] = {0, 1023, 1024, 2499};
  const int32_t values[] = {2, 0, 1, 2};
  filler.AcceptSparseRowSpan(0, 0, 2500, columns, values, 4);
  std::unique_ptr<DiscreteMatrix> data, transposed;
  filler.Finish(&data, &transposed);
  IntRows expected(1, std::vector<int32_t>(2500, 0));
  expected[0][0] = 2;
  expected[0][1024] = 1;
  expected[0][2499] = 2;
  ExpectSameBits(*data, *MakeMatrix(expected, &infoM));

  struct DenseOnly : DataValueSink {
    void AcceptRowSegment(int64_t row, int64_t firstColumn, const int32_t* segment, int64_t count) override {
      EXPECT_EQ(row, 7);
      EXPECT_EQ(firstColumn, 100 + static_cast<int64_t>(cells.size()));
      EXPECT_LE(count, kDenseSegmentValues);
      cells.insert(cells.end(), segment, segment + count);
    }
    std::vector<int32_t> cells;
  } dense;
  const int64_t spanColumns[] = {100, 1123, 1124, 2599};
  dense.AcceptSparseRowSpan(7, 100, 2600, spanColumns, values, 4);
  std::vector<int32_t> expectedCells(2500, 0);
  expectedCells[0] = 2;
  expectedCells[1024] = 1;
  expectedCells[2499] = 2;
  EXPECT_EQ(dense.cells, expectedCells);
}

TEST(PackedDataMatrixFillerSparse, WordScanningTransposeEqualsElementByElement) {
  uint32_t seed = 100;
  for (const Shape& shape : kShapes) {
    for (double density : {0.0, shape.density, 1.0}) {
      SCOPED_TRACE(testing::Message() << "n=" << shape.n << " m=" << shape.m << " s=" << shape.s << " density " << density);
      const IntRows rows = SparseRows(Shape{shape.n, shape.m, shape.s, density}, seed++);
      DiscreteVectorStorageInfo infoM(shape.m, shape.s);
      DiscreteVectorStorageInfo infoN(shape.n, shape.s);
      const std::unique_ptr<DiscreteMatrix> data = MakeMatrix(rows, &infoM);
      DiscreteMatrix byWords(shape.m, shape.n, &infoN);
      DiscreteMatrix byElements(shape.m, shape.n, &infoN);
      PackedDataMatrixFiller::TransposeByScanningWords(*data, &infoM, &infoN, &byWords);
      PackedDataMatrixFiller::TransposeElementByElement(*data, &infoM, &infoN, &byElements);
      ExpectSameBits(byWords, byElements);
      ExpectSameBits(byElements, *MakeMatrix(Transpose(rows, shape.m), &infoN));
    }
  }
}

// A column range of some rows (what one process keeps of a chunk of rows): the rows of each half
// of the matrix, transposed part by part into the same matrix, give the rows c0..c1-1 of the whole
// transpose; ranges start and end inside words and inside straddling fields, and so do the pieces
// a transpose on three threads cuts them into.
TEST(PackedDataMatrixFillerSparse, TransposedPartIsThatPartOfTheWholeTranspose) {
  uint32_t seed = 300;
  for (const Shape& shape : kShapes) {
    const IntRows rows = SparseRows(shape, seed++);
    const IntRows transposed = Transpose(rows, shape.m);
    DiscreteVectorStorageInfo infoM(shape.m, shape.s);
    DiscreteVectorStorageInfo infoN(shape.n, shape.s);
    const int32_t half = shape.n / 2;
    const std::unique_ptr<DiscreteMatrix> top = MakeMatrix(IntRows(rows.begin(), rows.begin() + half), &infoM);
    const std::unique_ptr<DiscreteMatrix> bottom = MakeMatrix(IntRows(rows.begin() + half, rows.end()), &infoM);
    for (const auto& [first, end] : {std::pair{0, shape.m}, std::pair{shape.m / 3, shape.m - 1}, std::pair{1, 2},
                                     std::pair{shape.m - 1, shape.m}, std::pair{shape.m / 2, shape.m / 2}}) {
      if (end < first || end > shape.m || first < 0) continue;
      for (const int32_t numThreads : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "n=" << shape.n << " m=" << shape.m << " s=" << shape.s << " columns " << first << ".."
                                        << end << " threads " << numThreads);
        DiscreteMatrix part(end - first, shape.n, &infoN);
        PackedDataMatrixFiller::TransposePartByScanningWords(*top, &infoM, &infoN, 0, first, end, &part, numThreads);
        PackedDataMatrixFiller::TransposePartByScanningWords(*bottom, &infoM, &infoN, half, first, end, &part, numThreads);
        ExpectSameBits(part, *MakeMatrix(IntRows(transposed.begin() + first, transposed.begin() + end), &infoN));
      }
    }
  }
}

// The MatrixMarket reader's sparse delivery into the filler against its dense delivery, from a
// plain and a gzip file, both fill paths.
TEST(PackedDataMatrixFillerSparse, MatrixMarketFileFillsTheSameBitsSparseOrDense) {
  const Shape shape{70, 203, 5, 0.05};
  const IntRows rows = SparseRows(shape, 77);
  std::string text;
  int64_t numEntries = 0;
  for (int32_t i = 0; i < shape.n; ++i) {
    for (int32_t j = 0; j < shape.m; ++j) {
      if (rows[i][j] == 0) continue;
      text += std::to_string(i + 1) + " " + std::to_string(j + 1) + " " + std::to_string(rows[i][j]) + "\n";
      ++numEntries;
    }
  }
  text = "%%MatrixMarket matrix coordinate integer general\n" + std::to_string(shape.n) + " " + std::to_string(shape.m) +
         " " + std::to_string(numEntries) + "\n" + text;
  TemporaryDirectory directory;
  const std::string plain = directory.Write("data.mtx", text);
  const std::string compressed = directory.File("data.mtx.gz");
  WriteGzip(compressed, text);
  DiscreteVectorStorageInfo infoM(shape.m, shape.s);
  DiscreteVectorStorageInfo infoN(shape.n, shape.s);
  const std::unique_ptr<DiscreteMatrix> expected = MakeMatrix(rows, &infoM);
  const std::unique_ptr<DiscreteMatrix> expectedTransposed = MakeMatrix(Transpose(rows, shape.m), &infoN);
  for (const std::string& fileName : {plain, compressed}) {
    for (bool sparse : {false, true}) {
      for (bool atOnce : {true, false}) {
        SCOPED_TRACE(fileName + (sparse ? " sparse" : " dense") + (atOnce ? " at once" : " growing"));
        InputByteSource source(fileName);
        ASSERT_TRUE(source.Open());
        MatrixMarketDataReader reader(&source, 0);
        ASSERT_TRUE(reader.ReadAll()) << reader.GetErrorMessage();
        ASSERT_EQ(reader.GetNumScaleValues(), shape.s);
        PackedDataMatrixFiller filler(shape.n, shape.m, &infoM, &infoN, atOnce);
        if (sparse) {
          reader.DeliverValues(&filler);
        } else {
          reader.DeliverDenseValues(&filler);
        }
        std::unique_ptr<DiscreteMatrix> data, transposed;
        filler.Finish(&data, &transposed);
        ExpectSameBits(*data, *expected);
        ExpectSameBits(*transposed, *expectedTransposed);
      }
    }
  }
}

}  // namespace
