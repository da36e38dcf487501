/**
 * @file PackedDataMatrixFillerTest.cpp
 * @brief The data matrix and its transpose filled from row segments, at once or growing, bit for
 *        bit as built element by element; and the memory of a long vector read from a file.
 */
#include "app/PackedDataMatrixFiller.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>
#include <string>

#include "input/DataMatrixInput.h"
#include "storage/DiscreteVectorBitMagician.h"
#include "tests/app/ExpectSameBits.h"
#include "tests/input/DataInputTestSupport.h"
#include "tests/support/PackedMatrixTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

// Row data has rows of length m and so uses infoM; the transpose has rows of length n and uses
// infoN. The shapes vary how a row is cut: m = 7 with segments of 3 arrives as 3, 3 and 1 values,
// m = 70 with segments of 70 as one piece, and m = 0 as no segment, so Finish must work without a
// single AcceptRowSegment call.
TEST(PackedDataMatrixFiller, FillsBothMatricesAtOnceOrGrowingAsRowsArrive) {
  const struct {
    int32_t n, m, s, segmentLength;
  } shapes[] = {{5, 7, 4, 3}, {70, 130, 2, 64}, {3000, 3, 5, 2}, {9, 70, 66, 70}, {4, 0, 3, 1}, {1, 1, 2, 1}};
  for (const auto& shape : shapes) {
    IntRows rows(shape.n, std::vector<int32_t>(shape.m));
    for (int32_t i = 0; i < shape.n; ++i) {
      // The i * j term keeps rows from being plain shifts of one another. For i = 1, j = 2, s = 4
      // the value is (31 + 34 + 2) % 4 = 3; no term is negative, so the result stays in 0..s-1.
      for (int32_t j = 0; j < shape.m; ++j) rows[i][j] = (i * 31 + j * 17 + i * j) % shape.s;
    }
    DiscreteVectorStorageInfo infoM(shape.m, shape.s);
    DiscreteVectorStorageInfo infoN(shape.n, shape.s);
    std::unique_ptr<DiscreteMatrix> expected = MakeMatrix(rows, &infoM);
    std::unique_ptr<DiscreteMatrix> expectedTransposed = MakeMatrix(Transpose(rows, shape.m), &infoN);
    for (bool atOnce : {true, false}) {
      SCOPED_TRACE(testing::Message() << "n=" << shape.n << " m=" << shape.m << " s=" << shape.s << (atOnce ? " at once" : " growing"));
      PackedDataMatrixFiller filler(shape.n, shape.m, &infoM, &infoN, atOnce);
      for (int32_t i = 0; i < shape.n; ++i) {
        for (int32_t j = 0; j < shape.m; j += shape.segmentLength) {
          filler.AcceptRowSegment(i, j, rows[i].data() + j, std::min(shape.segmentLength, shape.m - j));
        }
      }
      std::unique_ptr<DiscreteMatrix> data, transposed;
      filler.Finish(&data, &transposed);
      ExpectSameBits(*data, *expected);
      ExpectSameBits(*transposed, *expectedTransposed);
    }
  }
}

// n = 1, m = 2,000,000, s = 2 from a 4 MB text file: the descriptors, the window and both
// matrices (250 KB and 32 MB) must stay well below 64 MB of peak memory.
TEST(PackedDataMatrixFiller, LongVectorFromAFileStaysWithinItsMatrices) {
  constexpr int32_t m = 2000000;
  std::string contents = "1 2000000 2\n";
  // Two bytes are needed per value. Reserving them up front avoids regrowing the string, which
  // would raise the memory peak before the baseline is read.
  contents.reserve(contents.size() + 2 * m);
  for (int32_t j = 0; j < m; ++j) contents += (j % 3 == 0) ? "1 " : "0 ";
  TemporaryDirectory directory;
  const std::string fileName = directory.Write("long.txt", contents);
  contents = std::string();
  struct rusage before {};
  // ru_maxrss is a high-water mark that never falls, so the later difference shows growth beyond
  // the highest point reached so far.
  getrusage(RUSAGE_SELF, &before);

  DataMatrixInput reader(fileName, {});
  int32_t n = 0, numCols = 0;
  int32_t s = 0;
  ASSERT_TRUE(reader.OpenAndReadHeader(&n, &numCols, &s)) << reader.GetErrorMessage();
  DiscreteVectorStorageInfo infoM(m, s);
  DiscreteVectorStorageInfo infoN(1, s);
  // The reader decides here whether the filler allocates at once or grows as rows arrive.
  PackedDataMatrixFiller filler(1, m, &infoM, &infoN, reader.ShapeFitsInInput());
  ASSERT_TRUE(reader.ReadAllValues(&filler)) << reader.GetErrorMessage();
  std::unique_ptr<DiscreteMatrix> data, transposed;
  filler.Finish(&data, &transposed);
  // Both mask matrices stay alive until the second getrusage, so their memory counts towards the
  // peak.
  std::unique_ptr<DiscreteMatrix> rowMasks(DiscreteMatrix::CreateValueMaskMatrix(&infoM));
  std::unique_ptr<DiscreteMatrix> columnMasks(DiscreteMatrix::CreateValueMaskMatrix(&infoN));
  // Columns 0, 3, 6, ... hold 1: 666667 of them, the last one column 1999998.
  EXPECT_EQ(DiscreteVectorBitMagician().PopCount(data->GetPointerToRow(0, &infoM), &infoM), 666667);
  EXPECT_EQ(data->GetValue(0, 1999998, &infoM), 1);
  EXPECT_EQ(data->GetValue(0, 1999999, &infoM), 0);
  // The same two cells with row and column swapped, here at the far end of a matrix of 2,000,000
  // rows.
  EXPECT_EQ(transposed->GetValue(1999998, 0, &infoN), 1);
  EXPECT_EQ(transposed->GetValue(1999999, 0, &infoN), 0);

  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  const long grownKilobytes = after.ru_maxrss - before.ru_maxrss;
#if PEAK_MEMORY_IS_MEANINGFUL
  EXPECT_LT(grownKilobytes, 48 * 1024) << "peak resident memory growth in kB";
#endif
  RecordProperty("peakGrowthKilobytes", std::to_string(grownKilobytes));
}

}  // namespace
