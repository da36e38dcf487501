/**
 * @file DiscreteMatrix.cpp
 * @brief Element access of the packed matrix through the descriptor's setter and getter infos.
 */
#include "storage/DiscreteMatrix.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "storage/DiscreteVectorStorageInfo.h"
#include "storage/DiscreteVectorValueGetterInfo.h"
#include "storage/DiscreteVectorValueSetterInfo.h"

namespace {

/// Zeroed words for `numWords` (at least one word, so an empty matrix still owns a block).
uint64_t* AllocateZeroedWords(int64_t numWords) {
  // calloc supplies the zeros that the append and read code take to mean value 0. The block must
  // stay in the malloc family, because AppendZeroRows passes it to realloc and the destructor to
  // free.
  void* block = std::calloc(static_cast<size_t>(numWords > 0 ? numWords : 1), sizeof(uint64_t));
  if (block == nullptr) throw std::bad_alloc();
  return static_cast<uint64_t*>(block);
}

/// Word offset of row r: r·N in 64 bits (non-virtual, for the element accessors).
inline int64_t RowOffset(int32_t rowIndex, const DiscreteVectorStorageInfo* discreteVectorStorageInfo) {
  // The cast comes before the multiplication: 100,000 rows of 50,000 words give offset
  // 5,000,000,000, which a 32-bit product could not hold.
  return static_cast<int64_t>(rowIndex) * discreteVectorStorageInfo->numUlonglongElementsRequiredToRepresentVectorInTotal;
}

}  // namespace

// Every element starts at 0. The byte count is rows times bytes per row, so a matrix without rows
// reports 0 bytes although it owns one word. The matrix keeps no pointer to the storage info;
// every later call must pass one with the same layout, or offsets and masks will not match the
// stored words.
DiscreteMatrix::DiscreteMatrix(int32_t numRows, int32_t numColumns,
                               const DiscreteVectorStorageInfo* discreteVectorStorageInfo)
    : entries(nullptr),
      numRows(numRows),
      numCols(numColumns),
      numBytesUsedToRepresentAllEntries(static_cast<int64_t>(numRows) *
                                        discreteVectorStorageInfo->numBytesRequiredToRepresentOneRowVectorInTotal) {
  entries = AllocateZeroedWords(static_cast<int64_t>(numRows) *
                                discreteVectorStorageInfo->numUlonglongElementsRequiredToRepresentVectorInTotal);
}

DiscreteMatrix::~DiscreteMatrix() { std::free(entries); }

// Existing rows keep their index and contents, since rows lie one after another and new ones go at
// the end. Pointers obtained earlier from GetPointerToRow may dangle afterwards, because realloc
// can move the block.
void DiscreteMatrix::AppendZeroRows(int32_t numNewRows, const DiscreteVectorStorageInfo* discreteVectorStorageInfo) {
  const int64_t numWordsPerRow = discreteVectorStorageInfo->numUlonglongElementsRequiredToRepresentVectorInTotal;
  const int64_t oldNumWords = static_cast<int64_t>(numRows) * numWordsPerRow;
  const int64_t newNumWords = oldNumWords + static_cast<int64_t>(numNewRows) * numWordsPerRow;
  // Skipped when no words are added, so realloc is never asked for size 0, which could free the
  // block.
  if (newNumWords > oldNumWords) {
    void* grown = std::realloc(entries, static_cast<size_t>(newNumWords) * sizeof(uint64_t));
    // A failed realloc leaves the old block intact. As entries and numRows have not been changed
    // yet, the matrix is still usable after the throw.
    if (grown == nullptr) throw std::bad_alloc();
    entries = static_cast<uint64_t*>(grown);
    // realloc leaves the added words uninitialized; without this the new rows would read as
    // arbitrary values.
    std::memset(entries + oldNumWords, 0, static_cast<size_t>(newNumWords - oldNumWords) * sizeof(uint64_t));
  }
  numRows += numNewRows;
  numBytesUsedToRepresentAllEntries = static_cast<int64_t>(numRows) * discreteVectorStorageInfo->numBytesRequiredToRepresentOneRowVectorInTotal;
}

// Replaces the element whatever it held before. The read-modify-write is plain, so threads writing
// different elements that share a word could lose each other's bits; SetValueAtomically is for
// that case. Row, column and value are not checked here.
void DiscreteMatrix::SetValue(int32_t rowIndex, int32_t colIndex, int32_t value,
                              const DiscreteVectorStorageInfo* discreteVectorStorageInfo) {
  const DiscreteVectorValueSetterInfo* setterInfo = discreteVectorStorageInfo->SetterInfoOf(colIndex, value);
  uint64_t* field = entries + RowOffset(rowIndex, discreteVectorStorageInfo) + discreteVectorStorageInfo->FirstWordOfElement(colIndex);
  for (int32_t i = 0; i < setterInfo->numDiscreteVectorElementIndicesToSet; ++i) {
    // The AND has to come first: it empties the element's bits and keeps the neighbours', then the
    // OR puts in the new pattern. In the reverse order the new bits would be wiped.
    field[i] &= setterInfo->correspondingBitwiseAndMasksToUseForSetting[i];
    field[i] |= setterInfo->correspondingBitwiseOrMasksToUseForSetting[i];
  }
}

// Different elements may be written concurrently, but not the same one: if both ANDs ran before
// both ORs, the field would end up with the union of the two bit patterns.
void DiscreteMatrix::SetValueAtomically(int32_t rowIndex, int32_t colIndex, int32_t value,
                                        const DiscreteVectorStorageInfo* discreteVectorStorageInfo) {
  const DiscreteVectorValueSetterInfo* setterInfo = discreteVectorStorageInfo->SetterInfoOf(colIndex, value);
  uint64_t* field = entries + RowOffset(rowIndex, discreteVectorStorageInfo) + discreteVectorStorageInfo->FirstWordOfElement(colIndex);
  for (int32_t i = 0; i < setterInfo->numDiscreteVectorElementIndicesToSet; ++i) {
    // The AND clears only this element's field and the OR sets only bits inside it, so the two
    // operations commute with those of any other element's write into the same word. Nobody
    // reads the field while it is being written (the caller's passes only read other matrices),
    // so relaxed ordering suffices; the end of the parallel region publishes the results.
    std::atomic_ref<uint64_t> word(field[i]);
    word.fetch_and(setterInfo->correspondingBitwiseAndMasksToUseForSetting[i], std::memory_order_relaxed);
    word.fetch_or(setterInfo->correspondingBitwiseOrMasksToUseForSetting[i], std::memory_order_relaxed);
  }
}

// A value is stored as that many set bits, so reading is counting: a field with bits 011 reads as
// 2. A field may span several words, whose counts add up.
int32_t DiscreteMatrix::GetValue(int32_t rowIndex, int32_t colIndex,
                                 const DiscreteVectorStorageInfo* discreteVectorStorageInfo) const {
  const DiscreteVectorValueGetterInfo* getterInfo = discreteVectorStorageInfo->GetterInfoOf(colIndex);
  const uint64_t* field = entries + RowOffset(rowIndex, discreteVectorStorageInfo) + discreteVectorStorageInfo->FirstWordOfElement(colIndex);
  int32_t popCnt = 0;
  for (int32_t i = 0; i < getterInfo->numDiscreteVectorElementIndicesToConsider; ++i) {
    // The mask drops the bits of other elements in the same word, which would otherwise be counted
    // too.
    const uint64_t andResult = field[i] & getterInfo->correspondingBitwiseAndMasksToUseForClearing[i];
    popCnt += __builtin_popcountll(andResult);
  }
  return popCnt;
}

// Gives what GetValue returns for each row, but looks up the column's masks once and then steps
// from row to row. The caller's buffer must have room for numRows values.
void DiscreteMatrix::GetColumnValues(int32_t colIndex, const DiscreteVectorStorageInfo* discreteVectorStorageInfo,
                                     int32_t* values) const {
  const DiscreteVectorValueGetterInfo* getterInfo = discreteVectorStorageInfo->GetterInfoOf(colIndex);
  const int64_t rowStride = discreteVectorStorageInfo->numUlonglongElementsRequiredToRepresentVectorInTotal;
  const uint64_t* field = entries + discreteVectorStorageInfo->FirstWordOfElement(colIndex);
  const int32_t numWords = getterInfo->numDiscreteVectorElementIndicesToConsider;
  const uint64_t* masks = getterInfo->correspondingBitwiseAndMasksToUseForClearing;
  if (numWords == 1) {  // a field inside one word (every field for s = 2): one AND and count a row
    const uint64_t mask = masks[0];
    for (int32_t r = 0; r < numRows; ++r, field += rowStride) values[r] = __builtin_popcountll(*field & mask);
    return;
  }
  // The field crosses a word boundary, so its parts are summed: two bits in the first word and one
  // in the next give 3.
  for (int32_t r = 0; r < numRows; ++r, field += rowStride) {
    int32_t popCnt = 0;
    for (int32_t i = 0; i < numWords; ++i) popCnt += __builtin_popcountll(field[i] & masks[i]);
    values[r] = popCnt;
  }
}

// Points into the matrix's own block, so writes change the matrix, and the pointer is valid only
// until rows are appended or the matrix is destroyed.
uint64_t* DiscreteMatrix::GetPointerToRow(int32_t rowIndex, const DiscreteVectorStorageInfo* discreteVectorStorageInfo) {
  return entries + static_cast<int64_t>(rowIndex) * discreteVectorStorageInfo->numUlonglongElementsRequiredToRepresentVectorInTotal;
}

const uint64_t* DiscreteMatrix::GetPointerToRow(int32_t rowIndex,
                                                const DiscreteVectorStorageInfo* discreteVectorStorageInfo) const {
  return entries + static_cast<int64_t>(rowIndex) * discreteVectorStorageInfo->numUlonglongElementsRequiredToRepresentVectorInTotal;
}

// Builds one row per discrete value, with row v holding v in every element: for 3 values and 4
// elements the rows are 0000, 1111 and 2222. A packed constant vector is then available as row v.
// The caller owns the returned matrix and must delete it.
DiscreteMatrix* DiscreteMatrix::CreateValueMaskMatrix(const DiscreteVectorStorageInfo* discreteVectorStorageInfo) {
  const int32_t numValues = discreteVectorStorageInfo->numDiscreteValues;
  const int32_t numElements = discreteVectorStorageInfo->vectorDimension;
  DiscreteMatrix* valueMasks = new DiscreteMatrix(numValues, numElements, discreteVectorStorageInfo);
  for (int32_t v = 0; v < numValues; ++v) {
    for (int32_t j = 0; j < numElements; ++j) valueMasks->SetValue(v, j, v, discreteVectorStorageInfo);
  }
  return valueMasks;
}
