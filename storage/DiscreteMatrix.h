/**
 * @file DiscreteMatrix.h
 * @brief A matrix of discrete values held as consecutive packed row vectors.
 *
 * Row r occupies words r·N .. r·N+N-1 of `entries`, N being the word count of the descriptor of
 * the row length (layout drawn in DiscreteVectorStorageInfo.h). N is even, so every row starts on
 * a 16-byte boundary when `entries` does (array allocation on x86-64 gives 16 bytes) and the
 * 128-bit kernels of DiscreteVectorBitMagician work on rows in place. A new matrix is all zero.
 *
 * The matrix does not remember its descriptor: every operation takes the descriptor it was built
 * with. Indices, values and the descriptor are the caller's guarantee; nothing is checked. Sizes: the
 * row count and the row length are 32-bit, the byte size, row offsets and the allocation 64-bit,
 * so a matrix may hold far more than 2^31 bits (only one row must stay below 2^31 bits, the
 * descriptor's limit).
 *
 * `entries` comes from calloc (16-byte aligned on x86-64, pages zeroed lazily) and is released
 * with free, so AppendZeroRows can grow a matrix whose row count is only known once its rows
 * have arrived (a data matrix read from a pipe) by realloc, which moves large blocks by
 * remapping pages rather than copying them.
 *
 * Concurrency: reads may run on any number of threads. SetValue is a plain read-modify-write of
 * whole words, so two threads writing neighbouring elements that share a word can lose a write;
 * SetValueAtomically updates each touched word with an atomic AND and an atomic OR, which only
 * change the element's own bits, so concurrent writes into different elements of one word all
 * survive.
 */
#ifndef STORAGE_DISCRETE_MATRIX_H
#define STORAGE_DISCRETE_MATRIX_H

#include <cstdint>

class DiscreteVectorStorageInfo;

class DiscreteMatrix {
 public:
  /// numRows rows of numColumns elements (the descriptor's d), every value 0.
  DiscreteMatrix(int32_t numRows, int32_t numColumns, const DiscreteVectorStorageInfo* discreteVectorStorageInfo);
  virtual ~DiscreteMatrix();

  /// A new matrix of s rows (s the descriptor's number of values) whose row v holds v in every
  /// element: ANDing a packed vector with row v caps each element at v. The caller owns it.
  static DiscreteMatrix* CreateValueMaskMatrix(const DiscreteVectorStorageInfo* discreteVectorStorageInfo);

  DiscreteMatrix(const DiscreteMatrix&) = delete;
  DiscreteMatrix& operator=(const DiscreteMatrix&) = delete;

  /// Writes `value` into entry (rowIndex, colIndex); other entries keep their values.
  virtual void SetValue(int32_t rowIndex, int32_t colIndex, int32_t value,
                        const DiscreteVectorStorageInfo* discreteVectorStorageInfo);
  /// The same write, safe against concurrent writes of other elements in the same words.
  void SetValueAtomically(int32_t rowIndex, int32_t colIndex, int32_t value,
                          const DiscreteVectorStorageInfo* discreteVectorStorageInfo);
  /// Grows the matrix by numNewRows zero rows at the end (existing rows keep their values;
  /// `entries` may move). Throws std::bad_alloc when memory runs out, leaving the matrix as it was.
  void AppendZeroRows(int32_t numNewRows, const DiscreteVectorStorageInfo* discreteVectorStorageInfo);
  /// Value of entry (rowIndex, colIndex).
  virtual int32_t GetValue(int32_t rowIndex, int32_t colIndex,
                           const DiscreteVectorStorageInfo* discreteVectorStorageInfo) const;
  /// The values of column colIndex in every row: values[r] = GetValue(r, colIndex) for r in
  /// 0..numRows-1, the element's field found once for all rows.
  void GetColumnValues(int32_t colIndex, const DiscreteVectorStorageInfo* discreteVectorStorageInfo,
                       int32_t* values) const;
  /// Row rowIndex as a packed vector (entries + rowIndex·N), read and written in place.
  virtual uint64_t* GetPointerToRow(int32_t rowIndex, const DiscreteVectorStorageInfo* discreteVectorStorageInfo);
  virtual const uint64_t* GetPointerToRow(int32_t rowIndex,
                                          const DiscreteVectorStorageInfo* discreteVectorStorageInfo) const;

  uint64_t* entries;   ///< numRows·N words, row after row; owned (calloc/free)
  int32_t numRows;     ///< number of rows
  int32_t numCols;     ///< elements per row (the descriptor's d)
  int64_t numBytesUsedToRepresentAllEntries;  ///< numRows·8N, the byte size of entries
  /// For a data matrix with cells that were never observed: the observed-cell mask, a matrix of
  /// the same shape and layout whose element (i, j) is s-1 (every field bit set) when cell (i, j)
  /// was observed and 0 when not; this matrix then holds 0 in every missing cell. Not owned. Null
  /// for every other matrix and for data without missing cells: every cell counts.
  const DiscreteMatrix* observedCells = nullptr;
};

#endif
