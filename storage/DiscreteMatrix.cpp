/**
 * @file DiscreteMatrix.cpp
 * @brief Element access of the packed matrix through the descriptor's setter and getter infos.
 */
#include "storage/DiscreteMatrix.h"

#include <atomic>

#include "storage/DiscreteVectorStorageInfo.h"
#include "storage/DiscreteVectorValueGetterInfo.h"
#include "storage/DiscreteVectorValueSetterInfo.h"

DiscreteMatrix::DiscreteMatrix(int32_t numRows, int32_t numColumns,
                               const DiscreteVectorStorageInfo* discreteVectorStorageInfo)
    : entries(nullptr),
      numRows(numRows),
      numCols(numColumns),
      numBytesUsedToRepresentAllEntries(numRows * discreteVectorStorageInfo->numBytesRequiredToRepresentOneRowVectorInTotal) {
  const int32_t numUlongElementsRequiredToRepresentAllEntries =
      numRows * discreteVectorStorageInfo->numUlonglongElementsRequiredToRepresentVectorInTotal;
  entries = new uint64_t[numUlongElementsRequiredToRepresentAllEntries]();
}

DiscreteMatrix::~DiscreteMatrix() { delete[] entries; }

void DiscreteMatrix::SetValue(int32_t rowIndex, int32_t colIndex, int32_t value,
                              const DiscreteVectorStorageInfo* discreteVectorStorageInfo) {
  const DiscreteVectorValueSetterInfo* setterInfo = discreteVectorStorageInfo->setterInfos[colIndex][value];
  uint64_t* row = entries + rowIndex * discreteVectorStorageInfo->numUlonglongElementsRequiredToRepresentVectorInTotal;
  for (int32_t i = 0; i < setterInfo->numDiscreteVectorElementIndicesToSet; ++i) {
    uint64_t& word = row[setterInfo->discreteVectorElementIndicesToSet[i]];
    word &= setterInfo->correspondingBitwiseAndMasksToUseForSetting[i];
    word |= setterInfo->correspondingBitwiseOrMasksToUseForSetting[i];
  }
}

void DiscreteMatrix::SetValueAtomically(int32_t rowIndex, int32_t colIndex, int32_t value,
                                        const DiscreteVectorStorageInfo* discreteVectorStorageInfo) {
  const DiscreteVectorValueSetterInfo* setterInfo = discreteVectorStorageInfo->setterInfos[colIndex][value];
  uint64_t* row = entries + rowIndex * discreteVectorStorageInfo->numUlonglongElementsRequiredToRepresentVectorInTotal;
  for (int32_t i = 0; i < setterInfo->numDiscreteVectorElementIndicesToSet; ++i) {
    // The AND clears only this element's field and the OR sets only bits inside it, so the two
    // operations commute with those of any other element's write into the same word. Nobody
    // reads the field while it is being written (the caller's passes only read other matrices),
    // so relaxed ordering suffices; the end of the parallel region publishes the results.
    std::atomic_ref<uint64_t> word(row[setterInfo->discreteVectorElementIndicesToSet[i]]);
    word.fetch_and(setterInfo->correspondingBitwiseAndMasksToUseForSetting[i], std::memory_order_relaxed);
    word.fetch_or(setterInfo->correspondingBitwiseOrMasksToUseForSetting[i], std::memory_order_relaxed);
  }
}

int32_t DiscreteMatrix::GetValue(int32_t rowIndex, int32_t colIndex,
                                 const DiscreteVectorStorageInfo* discreteVectorStorageInfo) const {
  const DiscreteVectorValueGetterInfo* getterInfo = discreteVectorStorageInfo->getterInfos[colIndex];
  const uint64_t* row = entries + rowIndex * discreteVectorStorageInfo->numUlonglongElementsRequiredToRepresentVectorInTotal;
  int32_t popCnt = 0;
  for (int32_t i = 0; i < getterInfo->numDiscreteVectorElementIndicesToConsider; ++i) {
    const uint64_t andResult = row[getterInfo->discreteVectorElementIndicesToConsider[i]] &
                               getterInfo->correspondingBitwiseAndMasksToUseForClearing[i];
    popCnt += __builtin_popcountll(andResult);
  }
  return popCnt;
}

uint64_t* DiscreteMatrix::GetPointerToRow(int32_t rowIndex, const DiscreteVectorStorageInfo* discreteVectorStorageInfo) {
  return entries + rowIndex * discreteVectorStorageInfo->numUlonglongElementsRequiredToRepresentVectorInTotal;
}

const uint64_t* DiscreteMatrix::GetPointerToRow(int32_t rowIndex,
                                                const DiscreteVectorStorageInfo* discreteVectorStorageInfo) const {
  return entries + rowIndex * discreteVectorStorageInfo->numUlonglongElementsRequiredToRepresentVectorInTotal;
}

DiscreteMatrix* DiscreteMatrix::CreateValueMaskMatrix(const DiscreteVectorStorageInfo* discreteVectorStorageInfo) {
  const int32_t numValues = discreteVectorStorageInfo->numDiscreteValues;
  const int32_t numElements = discreteVectorStorageInfo->vectorDimension;
  DiscreteMatrix* valueMasks = new DiscreteMatrix(numValues, numElements, discreteVectorStorageInfo);
  for (int32_t v = 0; v < numValues; ++v) {
    for (int32_t j = 0; j < numElements; ++j) valueMasks->SetValue(v, j, v, discreteVectorStorageInfo);
  }
  return valueMasks;
}
