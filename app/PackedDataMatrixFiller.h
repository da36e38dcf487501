/**
 * @file PackedDataMatrixFiller.h
 * @brief Fills the packed data matrix and its transpose from a reader's row segments.
 *
 * A DataValueSink for packed-factorizer's read step: every value goes straight into row i of the
 * data matrix (n rows of length m) and into row j of its transpose (m rows of length n), through
 * the descriptors of the two lengths, so no copy of the values exists anywhere. Each entry is
 * written once into zeroed words, so a write is the setter's OR masks alone (zeros write nothing).
 *
 * Nothing is allocated before the first value arrives (or Finish, for m = 0), so a reader can
 * still refuse a file without the matrices ever existing. With `allocateAllRowsAtOnce` (the
 * input is known to hold the values) both matrices are allocated in full then. Without it (a
 * pipe or compressed file, whose header is unchecked) only the data matrix exists while values
 * arrive, growing by doubling as rows arrive (realloc, which remaps rather than copies large
 * blocks), and the transpose is built from it in Finish; memory then follows the rows that
 * actually arrived.
 *
 * Time: a dense segment costs its values; a sparse span (AcceptSparseRowSpan) only its listed
 * cells, so a MatrixMarket file costs its entries, not n·m. The transpose in Finish scans the
 * packed rows word by word and decodes only the fields of non-zero words
 * (TransposeByScanningWords), so it costs the packed words plus the non-zero cells, not n·m
 * element reads; TransposeElementByElement is the plain reference it is tested against.
 *
 * Missing cells (DataValueSink::kMissingValue in a segment, or the unlisted cells of an
 * AcceptObservedRowSpan): no mask exists until the first one arrives, so data without missing
 * cells is filled exactly as before. The first missing cell creates the observed-cell mask (n
 * rows of length m, grown like the data matrix): every cell delivered before it was observed,
 * so the rows before it are copied from an all-observed row and its own row is marked up to it;
 * from then on every observed cell is marked as it is written (s-1 in the mask), a missing one
 * stays 0 in both the mask and the data. Finish builds the mask's transpose by word scanning;
 * TakeObservedCells hands both over (nulls when no cell was missing).
 */
#ifndef APP_PACKED_DATA_MATRIX_FILLER_H
#define APP_PACKED_DATA_MATRIX_FILLER_H

#include <cstdint>
#include <memory>

#include "input/DataValueSink.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "storage/DiscreteVectorValueSetterInfo.h"

class PackedDataMatrixFiller : public DataValueSink {
 public:
  /// For an n × m matrix; infoM and infoN are the descriptors of lengths m and n (not owned).
  PackedDataMatrixFiller(int32_t numRows, int32_t numCols, const DiscreteVectorStorageInfo* infoM,
                         const DiscreteVectorStorageInfo* infoN, bool allocateAllRowsAtOnce);

  void AcceptRowSegment(int64_t row, int64_t firstColumn, const int32_t* values, int64_t count) override;
  void AcceptSparseRowSpan(int64_t row, int64_t firstColumn, int64_t endColumn, const int64_t* columns,
                           const int32_t* values, int64_t count) override;
  void AcceptObservedRowSpan(int64_t row, int64_t firstColumn, int64_t endColumn, const int64_t* columns,
                             const int32_t* values, int64_t count) override;

  /// After every value has arrived: completes the matrices (the transpose of grown rows) and
  /// hands both over. Call once.
  void Finish(std::unique_ptr<DiscreteMatrix>* dataMatrix, std::unique_ptr<DiscreteMatrix>* dataMatrixTransposed);

  /// After Finish: the observed-cell masks of the data matrix (n × m) and of its transpose
  /// (m × n), in the layout of DiscreteMatrix::observedCells; both null when no cell was missing.
  void TakeObservedCells(std::unique_ptr<DiscreteMatrix>* observedCells,
                         std::unique_ptr<DiscreteMatrix>* observedCellsTransposed);

  /// Bytes of the first block of rows when growing: 1 MB, a few calls to realloc for small
  /// inputs, and no sizeable memory for a header nothing follows.
  static constexpr int64_t kInitialGrowthBytes = 1 << 20;

  /// Writes the transpose of `data` (rows of length m laid out by infoM, every row a valid packed
  /// vector) into `transposed` (m rows of length data.numRows laid out by infoN, all zero). Scans
  /// each row's words and skips the zero ones: a set position p is the first set position of the
  /// element e = p / w it lies in (w = s - 1), and the thermometer code makes e's value
  /// (e + 1)·w - p, the positions from p to its field's end, even when the field straddles two
  /// words; positions before (e + 1)·w are then done.
  static void TransposeByScanningWords(const DiscreteMatrix& data, const DiscreteVectorStorageInfo* infoM,
                                       const DiscreteVectorStorageInfo* infoN, DiscreteMatrix* transposed);
  /// The same for the columns firstColumn..endColumn-1 of `data` only, whose rows are the data rows
  /// firstRow..: data column j becomes row j - firstColumn of `transposed` (laid out by infoN, all
  /// zero where written), data row firstRow + i its element firstRow + i. The whole transpose is
  /// the part (0, 0, m). With numThreads > 1 (parallel configuration) pieces of the columns are
  /// transposed side by side on that many threads; the result is the same.
  static void TransposePartByScanningWords(const DiscreteMatrix& data, const DiscreteVectorStorageInfo* infoM,
                                           const DiscreteVectorStorageInfo* infoN, int32_t firstRow, int32_t firstColumn,
                                           int32_t endColumn, DiscreteMatrix* transposed, int32_t numThreads = 1);
  /// The same by GetValue on every one of the n·m cells: the reference.
  static void TransposeElementByElement(const DiscreteMatrix& data, const DiscreteVectorStorageInfo* infoM,
                                        const DiscreteVectorStorageInfo* infoN, DiscreteMatrix* transposed);

  /// Writes value v into element e of a packed vector whose field e is still zero: the setter's
  /// OR masks alone (its AND masks would clear bits that are clear already). Inline, unlike the
  /// matrix's virtual SetValue, since it runs for every value of the data file.
  static void WriteIntoZeroField(uint64_t* vector, const DiscreteVectorStorageInfo* info, int64_t element, int32_t value) {
    const DiscreteVectorValueSetterInfo* setter = info->SetterInfoOf(element, value);
    uint64_t* field = vector + info->FirstWordOfElement(element);
    for (int32_t w = 0; w < setter->numDiscreteVectorElementIndicesToSet; ++w) {
      field[w] |= setter->correspondingBitwiseOrMasksToUseForSetting[w];
    }
  }

 private:
  void AllocateOrGrowFor(int64_t row);
  /// Creates the observed-cell mask at the first missing cell (row, column): every cell before
  /// it in row-major order is observed.
  void StartObservedCells(int64_t row, int64_t column);
  /// Marks columns columnOf(c) of row `row` observed for every c < count whose values[c] (when
  /// values is non-null) is not kMissingValue.
  template <typename ColumnOf>
  void MarkObserved(int64_t row, const int32_t* values, int64_t count, ColumnOf columnOf);

  int32_t numRows;   ///< n
  int32_t numCols;   ///< m
  const DiscreteVectorStorageInfo* infoM;  ///< layout of rows of length m; not owned
  const DiscreteVectorStorageInfo* infoN;  ///< layout of rows of length n; not owned
  bool allocateAllRowsAtOnce;              ///< both matrices at full size on the first value
  std::unique_ptr<DiscreteMatrix> dataMatrix;            ///< n × m, or the rows so far
  std::unique_ptr<DiscreteMatrix> dataMatrixTransposed;  ///< m × n; filled directly or in Finish
  std::unique_ptr<DiscreteMatrix> observedCells;         ///< as many rows as dataMatrix; null: none missing yet
  std::unique_ptr<DiscreteMatrix> observedCellsTransposed;  ///< m × n, built in Finish
};

#endif
