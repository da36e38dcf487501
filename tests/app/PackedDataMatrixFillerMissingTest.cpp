/**
 * @file PackedDataMatrixFillerMissingTest.cpp
 * @brief Missing cells given to the filler, as kMissingValue in dense segments or as the unlisted
 *        cells of observed spans, at once or growing: the data holds 0 where a cell is missing,
 *        the masks hold s-1 where it was observed, bit for bit as built element by element; and
 *        without a missing cell no mask exists.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "app/PackedDataMatrixFiller.h"
#include "tests/app/ExpectSameBits.h"
#include "tests/support/PackedMatrixTestSupport.h"

namespace {

constexpr int32_t kMissing = DataValueSink::kMissingValue;

/// How the values reach the filler.
enum class Delivery { kDenseSegments, kObservedSpans };

/// Delivers `rows` (kMissing for a missing cell) in row-major order, in pieces of at most
/// `pieceLength` columns.
void Deliver(const IntRows& rows, int32_t m, int32_t pieceLength, Delivery delivery, PackedDataMatrixFiller* filler) {
  for (int32_t i = 0; i < static_cast<int32_t>(rows.size()); ++i) {
    for (int32_t j = 0; j < m; j += pieceLength) {
      const int32_t end = std::min(m, j + pieceLength);
      if (delivery == Delivery::kDenseSegments) {
        filler->AcceptRowSegment(i, j, rows[i].data() + j, end - j);
        continue;
      }
      std::vector<int64_t> columns;
      std::vector<int32_t> values;
      for (int32_t c = j; c < end; ++c) {
        if (rows[i][c] == kMissing) continue;
        columns.push_back(c);
        values.push_back(rows[i][c]);
      }
      filler->AcceptObservedRowSpan(i, j, end, columns.data(), values.data(), static_cast<int64_t>(columns.size()));
    }
  }
}

TEST(PackedDataMatrixFillerMissing, MasksAndDataAsBuiltCellByCell) {
  const struct {
    const char* what;
    int32_t n, m, s, pieceLength;
    double missingShare;
    int32_t firstMissingRow;  ///< rows before it are complete, so the mask starts late
  } shapes[] = {
      {"s = 2, rows past one word", 40, 130, 2, 64, 0.3, 0},
      {"s = 3, fields straddle words, first missing cell late", 60, 97, 3, 40, 0.5, 37},
      {"s = 5, mostly missing, growing by doubling", 3000, 3, 5, 2, 0.9, 0},
      {"s = 66, fields wider than a word", 9, 11, 66, 5, 0.4, 4},
      {"a single missing cell in the last row", 20, 7, 4, 7, 0.0, 19},
  };
  for (const auto& shape : shapes) {
    std::mt19937 random(1816);
    std::bernoulli_distribution missing(shape.missingShare);
    std::uniform_int_distribution<int32_t> value(0, shape.s - 1);
    IntRows rows(shape.n, std::vector<int32_t>(shape.m));
    IntRows data = rows, observed = rows;
    for (int32_t i = 0; i < shape.n; ++i) {
      for (int32_t j = 0; j < shape.m; ++j) {
        rows[i][j] = i >= shape.firstMissingRow && missing(random) ? kMissing : value(random);
      }
    }
    rows[shape.n - 1][shape.m - 1] = kMissing;  // at least one
    for (int32_t i = 0; i < shape.n; ++i) {
      for (int32_t j = 0; j < shape.m; ++j) {
        data[i][j] = rows[i][j] == kMissing ? 0 : rows[i][j];
        observed[i][j] = rows[i][j] == kMissing ? 0 : shape.s - 1;
      }
    }
    DiscreteVectorStorageInfo infoM(shape.m, shape.s);
    DiscreteVectorStorageInfo infoN(shape.n, shape.s);
    for (Delivery delivery : {Delivery::kDenseSegments, Delivery::kObservedSpans}) {
      for (bool atOnce : {true, false}) {
        SCOPED_TRACE(testing::Message() << shape.what << (atOnce ? ", at once" : ", growing")
                                        << (delivery == Delivery::kObservedSpans ? ", observed spans" : ", dense"));
        PackedDataMatrixFiller filler(shape.n, shape.m, &infoM, &infoN, atOnce);
        Deliver(rows, shape.m, shape.pieceLength, delivery, &filler);
        std::unique_ptr<DiscreteMatrix> dataMatrix, transposed, observedCells, observedTransposed;
        filler.Finish(&dataMatrix, &transposed);
        filler.TakeObservedCells(&observedCells, &observedTransposed);
        ASSERT_NE(observedCells, nullptr);
        ASSERT_NE(observedTransposed, nullptr);
        ExpectSameBits(*dataMatrix, *MakeMatrix(data, &infoM));
        ExpectSameBits(*transposed, *MakeMatrix(Transpose(data, shape.m), &infoN));
        ExpectSameBits(*observedCells, *MakeMatrix(observed, &infoM));
        ExpectSameBits(*observedTransposed, *MakeMatrix(Transpose(observed, shape.m), &infoN));
      }
    }
  }
}

// Every cell observed, whichever way it arrives (an observed span listing every cell included):
// no mask, and the data as always.
TEST(PackedDataMatrixFillerMissing, NoMissingCellNoMask) {
  const IntRows rows = {{1, 0, 2}, {0, 0, 0}, {2, 2, 1}};
  DiscreteVectorStorageInfo infoM(3, 3), infoN(3, 3);
  for (Delivery delivery : {Delivery::kDenseSegments, Delivery::kObservedSpans}) {
    PackedDataMatrixFiller filler(3, 3, &infoM, &infoN, true);
    Deliver(rows, 3, 2, delivery, &filler);
    std::unique_ptr<DiscreteMatrix> dataMatrix, transposed, observedCells, observedTransposed;
    filler.Finish(&dataMatrix, &transposed);
    filler.TakeObservedCells(&observedCells, &observedTransposed);
    EXPECT_EQ(observedCells, nullptr);
    EXPECT_EQ(observedTransposed, nullptr);
    ExpectSameBits(*dataMatrix, *MakeMatrix(rows, &infoM));
  }
}

}  // namespace
