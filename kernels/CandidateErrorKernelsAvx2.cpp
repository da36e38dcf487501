/**
 * @file CandidateErrorKernelsAvx2.cpp
 * @brief AVX2 kernels (this file alone is compiled with -mavx2).
 *
 * Population count: Harley-Seal. Sixteen 256-bit inputs go through a tree of carry-save adders
 * (kernels/CarrySaveAdderTree.h; CSA: two XOR, two AND, one OR for three bit-vectors in, a sum
 * and a carry out) into running
 * bit-planes of weight 1, 2, 4 and 8; only the carry of weight 16 is counted with the nibble
 * table (VPSHUFB on the low and high nibble of every byte, then VPSADBW into 64-bit lanes).
 *
 * All values of one factor, field width w dividing 64: the same CSA tree, kept per bit
 * position instead of reduced, counts for each of the 256 positions of a register how many of
 * the inputs have that bit set. The inputs are, per vector of four words,
 *   gained = Q & ~data     (+1 for each bit)
 *   notLost = ~(Q & data)  (1 - [bit lost]; the constant 1 per position is subtracted at the end)
 * so that position totals are gained - lost + (number of vectors). Carries of weight 16 ripple
 * into eight more planes, which are emptied every 255 blocks. At the end every plane is split
 * by the per-value patterns b_u (bit f*w + u-1 of each word): change[u] = sum over planes of
 * weight * popcount(plane & b_u), minus the constant. One pass over the words, whatever s is.
 *
 * Other field widths, and calls where splitting the planes would cost more than it saves: one
 * fused Harley-Seal pass per value, popcount((inc | (row & mask[v])) ^ data).
 *
 * Masked entry points (observed-cell mask, see CandidateErrorKernels.h): the same loops, each a
 * template instantiated with and without the mask. The fused forms AND the mask in before the
 * count; the positional count ANDs it into gained = Q & ~data only (notLost needs none, the data
 * being 0 in missing cells), so its constant is unchanged.
 */
#include "kernels/CandidateErrorKernelsAvx2.h"

#include <immintrin.h>

#include "kernels/CarrySaveAdderTree.h"

namespace {

/// The positional count pays a fixed cost per call for splitting its bit-planes by value; the
/// alternative, one fused Harley-Seal pass per value, pays per value and word. Measured with
/// kernel-benchmark (bench/README.md), the positional count wins once words * values^2 reaches
/// this (4 values: from 512 words, 8 values: from 128, 16 values: from 32 to 64).
constexpr int64_t kMinWordsTimesValuesSquaredForPositionalCount = 8192;

/// Vectors shorter than this (no whole register) use the scalar kernels.
constexpr int32_t kMinWordsForVectorKernels = 4;

/// Vectors per block of the positional count: 16 CSA inputs, two per vector.
constexpr int32_t kVectorsPerPositionalBlock = 8;

/// Planes above weight 8 in the positional count (weights 16, 32, ..., 2048); emptied before
/// they overflow, that is after 2^8 - 1 blocks.
constexpr int32_t kNumUpperPlanes = 8;
constexpr int32_t kMaxBlocksBeforeEmptyingUpperPlanes = (1 << kNumUpperPlanes) - 1;

inline __m256i Load(const uint64_t* words) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words)); }

/// x & observed (four words) when masked; x itself otherwise.
template <bool kMasked>
inline __m256i MaskObserved(__m256i x, const uint64_t* observed, int64_t word) {
  if constexpr (kMasked) {
    return _mm256_and_si256(x, Load(observed + word));
  } else {
    (void)observed;
    (void)word;
    return x;
  }
}

/// x & observed[word] when masked; x itself otherwise.
template <bool kMasked>
inline uint64_t MaskObservedWord(uint64_t x, const uint64_t* observed, int64_t word) {
  if constexpr (kMasked) {
    return x & observed[word];
  } else {
    (void)observed;
    (void)word;
    return x;
  }
}

inline int64_t Count(uint64_t word) { return static_cast<int64_t>(_mm_popcnt_u64(word)); }

/// Population count of every byte.
inline __m256i ByteCounts(__m256i x) {
  const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                         0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i lowNibbles = _mm256_set1_epi8(0x0f);
  __m256i low = _mm256_and_si256(x, lowNibbles);
  __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), lowNibbles);
  return _mm256_add_epi8(_mm256_shuffle_epi8(table, low), _mm256_shuffle_epi8(table, high));
}

/// Sum of eight byte counters per 64-bit lane.
inline __m256i LaneSums(__m256i byteCounters) { return _mm256_sad_epu8(byteCounters, _mm256_setzero_si256()); }

inline int64_t SumOfLanes(__m256i lanes) {
  __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
  return _mm_cvtsi128_si64(sum) + _mm_extract_epi64(sum, 1);
}

/// Carry-save adder: per bit, a + b + c = 2 * high + low.
inline void CarrySaveAdd(__m256i& high, __m256i& low, __m256i a, __m256i b, __m256i c) {
  __m256i partial = _mm256_xor_si256(a, b);
  high = _mm256_or_si256(_mm256_and_si256(a, b), _mm256_and_si256(partial, c));
  low = _mm256_xor_si256(partial, c);
}

/// Total population count of the numVectors vectors vectorAt(0), vectorAt(1), ...
template <typename VectorAt>
inline int64_t HarleySealPopCount(int64_t numVectors, VectorAt vectorAt) {
  __m256i total = _mm256_setzero_si256();
  int64_t i = 0;
  if (numVectors >= 16) {
    __m256i ones = _mm256_setzero_si256(), twos = _mm256_setzero_si256();
    __m256i fours = _mm256_setzero_si256(), eights = _mm256_setzero_si256();
    for (; i + 16 <= numVectors; i += 16) {
      __m256i sixteens = AddSixteenInputs<__m256i, CarrySaveAdd>(ones, twos, fours, eights,
                                                                 [&](int32_t k) { return vectorAt(i + k); });
      total = _mm256_add_epi64(total, LaneSums(ByteCounts(sixteens)));
    }
    total = _mm256_slli_epi64(total, 4);
    total = _mm256_add_epi64(total, _mm256_slli_epi64(LaneSums(ByteCounts(eights)), 3));
    total = _mm256_add_epi64(total, _mm256_slli_epi64(LaneSums(ByteCounts(fours)), 2));
    total = _mm256_add_epi64(total, _mm256_slli_epi64(LaneSums(ByteCounts(twos)), 1));
    total = _mm256_add_epi64(total, LaneSums(ByteCounts(ones)));
  }
  // Fewer than 16 vectors left: at most 15 * 8 per byte counter.
  __m256i byteCounters = _mm256_setzero_si256();
  for (; i < numVectors; ++i) byteCounters = _mm256_add_epi8(byteCounters, ByteCounts(vectorAt(i)));
  return SumOfLanes(_mm256_add_epi64(total, LaneSums(byteCounters)));
}

/// The one-bit-per-field pattern b_u of every word for field width w dividing 64: bit u-1 of
/// every field, that is the lowest bit of every field shifted up by u-1.
inline uint64_t RaisePattern(int32_t fieldWidth, int32_t value) {
  uint64_t lowestBitOfEveryField = fieldWidth == 64 ? 1 : ~uint64_t{0} / ((uint64_t{1} << fieldWidth) - 1);
  return lowestBitOfEveryField << (value - 1);
}

/// Splits bit-planes of the positional count by value (see AddPlane); the byte selections
/// depend only on the field width and are made once per call.
struct PlaneSplitter {
  int32_t fieldWidth;
  int32_t firstValue;
  int32_t bytesPerField;     // bytes of one field, 1 for fields of 8 bits or fewer
  uint32_t byteSelect[8];    // VPMOVMSKB bits of the bytes that are byte j of their field
  uint64_t patterns[65];     // b_u within one word, for the words after the last whole register
  int64_t sums[65];          // running per-value totals, weights applied
};

void InitializePlaneSplitter(PlaneSplitter& splitter, int32_t fieldWidth, int32_t firstValue) {
  splitter.fieldWidth = fieldWidth;
  splitter.firstValue = firstValue;
  splitter.bytesPerField = fieldWidth >= 8 ? fieldWidth / 8 : 1;
  // One mask bit per byte of the register; bytes are byte j of their field every bytesPerField.
  uint32_t firstByteOfEveryField = ~uint32_t{0} / ((uint32_t{1} << splitter.bytesPerField) - 1);
  for (int32_t byteOfField = 0; byteOfField < splitter.bytesPerField; ++byteOfField) {
    splitter.byteSelect[byteOfField] = firstByteOfEveryField << byteOfField;
  }
  for (int32_t value = 1; value <= fieldWidth; ++value) {
    splitter.patterns[value] = RaisePattern(fieldWidth, value);
    splitter.sums[value] = 0;
  }
}

/// sums[u] += weight * popcount(plane & b_u) for u >= firstValue. VPMOVMSKB after a shift
/// collects bit b of all 32 bytes at once; in a field of w | 64 bits that is field bit b mod w
/// (w <= 8) or field bit 8j + b for the bytes j of each field (w >= 8), and field bit t belongs
/// to value t + 1.
inline void AddPlane(PlaneSplitter& splitter, __m256i plane, int64_t weight) {
  if (_mm256_testz_si256(plane, plane)) return;
  for (int32_t bit = 0; bit < 8; ++bit) {
    uint32_t topBits = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_sll_epi16(plane, _mm_cvtsi32_si128(7 - bit))));
    if (splitter.fieldWidth <= 8) {
      int32_t value = bit % splitter.fieldWidth + 1;
      if (value >= splitter.firstValue) splitter.sums[value] += weight * Count(topBits);
    } else {
      for (int32_t byteOfField = 0; byteOfField < splitter.bytesPerField; ++byteOfField) {
        int32_t value = 8 * byteOfField + bit + 1;
        if (value >= splitter.firstValue) {
          splitter.sums[value] += weight * Count(topBits & splitter.byteSelect[byteOfField]);
        }
      }
    }
  }
}

/// Adds one input to a bit-sliced counter: plane by plane, sum and carry of a half adder.
inline void HalfAdd(__m256i& plane, __m256i& carry) {
  __m256i next = _mm256_and_si256(plane, carry);
  plane = _mm256_xor_si256(plane, carry);
  carry = next;
}

/// All values at once for field widths dividing 64 (see the file comment); writes the change of
/// each value u = firstValue..w into errorChangePerValue[u].
template <bool kMasked>
void PositionalErrorChanges(const uint64_t* incrementalVector, const uint64_t* factorRow, const uint64_t* dataVector,
                            const uint64_t* observed, int32_t fieldWidth, int32_t firstValue, int32_t numWords,
                            int64_t* errorChangePerValue) {
  PlaneSplitter splitter;
  InitializePlaneSplitter(splitter, fieldWidth, firstValue);
  const __m256i allOnes = _mm256_set1_epi64x(-1);
  auto gainedAndNotLost = [&](int64_t vectorIndex, __m256i& gained, __m256i& notLost) {
    int64_t word = vectorIndex * 4;
    __m256i data = Load(dataVector + word);
    __m256i addable = _mm256_andnot_si256(Load(incrementalVector + word), Load(factorRow + word));
    gained = MaskObserved<kMasked>(_mm256_andnot_si256(data, addable), observed, word);
    notLost = _mm256_xor_si256(_mm256_and_si256(addable, data), allOnes);
  };

  // Bit-sliced counter per position: ones, twos, fours, eights, then the upper planes.
  __m256i ones = _mm256_setzero_si256(), twos = _mm256_setzero_si256();
  __m256i fours = _mm256_setzero_si256(), eights = _mm256_setzero_si256();
  __m256i upper[kNumUpperPlanes];
  for (__m256i& plane : upper) plane = _mm256_setzero_si256();
  auto addToUpper = [&](__m256i carry) {
    for (__m256i& plane : upper) HalfAdd(plane, carry);
  };
  auto emptyUpper = [&]() {
    for (int32_t p = 0; p < kNumUpperPlanes; ++p) {
      AddPlane(splitter, upper[p], int64_t{16} << p);
      upper[p] = _mm256_setzero_si256();
    }
  };

  int64_t numVectors = numWords / 4;
  int64_t numBlocks = numVectors / kVectorsPerPositionalBlock;
  int32_t numBlocksInUpperPlanes = 0;
  for (int64_t block = 0; block < numBlocks; ++block) {
    int64_t first = block * kVectorsPerPositionalBlock;
    __m256i in[2 * kVectorsPerPositionalBlock];
    for (int32_t v = 0; v < kVectorsPerPositionalBlock; ++v) gainedAndNotLost(first + v, in[2 * v], in[2 * v + 1]);
    __m256i sixteens =
        AddSixteenInputs<__m256i, CarrySaveAdd>(ones, twos, fours, eights, [&](int32_t k) { return in[k]; });
    addToUpper(sixteens);
    if (++numBlocksInUpperPlanes == kMaxBlocksBeforeEmptyingUpperPlanes) {
      emptyUpper();
      numBlocksInUpperPlanes = 0;
    }
  }
  // Fewer than a block of vectors left: each input ripples through the planes on its own (at
  // most 14 inputs, so the upper planes, emptied first, cannot overflow). Without blocks the
  // count stays below 16 and nothing reaches the upper planes.
  int64_t firstLeftOver = numBlocks * kVectorsPerPositionalBlock;
  if (numBlocks > 0) {
    emptyUpper();
    for (int64_t v = firstLeftOver; v < numVectors; ++v) {
      __m256i inputs[2];
      gainedAndNotLost(v, inputs[0], inputs[1]);
      for (__m256i carry : inputs) {
        HalfAdd(ones, carry);
        HalfAdd(twos, carry);
        HalfAdd(fours, carry);
        HalfAdd(eights, carry);
        addToUpper(carry);
      }
    }
    emptyUpper();
  } else {
    for (int64_t v = firstLeftOver; v < numVectors; ++v) {
      __m256i inputs[2];
      gainedAndNotLost(v, inputs[0], inputs[1]);
      for (__m256i carry : inputs) {
        HalfAdd(ones, carry);
        HalfAdd(twos, carry);
        HalfAdd(fours, carry);
        eights = _mm256_or_si256(eights, carry);
      }
    }
  }
  AddPlane(splitter, eights, 8);
  AddPlane(splitter, fours, 4);
  AddPlane(splitter, twos, 2);
  AddPlane(splitter, ones, 1);

  // Each vector added 1 at each of its 4 * 64/w positions of value u through notLost.
  int64_t constantPerValue = numVectors * 4 * (64 / fieldWidth);
  for (int32_t value = firstValue; value <= fieldWidth; ++value) splitter.sums[value] -= constantPerValue;

  for (int64_t word = numVectors * 4; word < numWords; ++word) {
    uint64_t addable = factorRow[word] & ~incrementalVector[word];
    uint64_t gained = MaskObservedWord<kMasked>(addable & ~dataVector[word], observed, word);
    uint64_t lost = addable & dataVector[word];
    for (int32_t value = firstValue; value <= fieldWidth; ++value) {
      uint64_t pattern = splitter.patterns[value];
      splitter.sums[value] += Count(gained & pattern) - Count(lost & pattern);
    }
  }
  for (int32_t value = firstValue; value <= fieldWidth; ++value) errorChangePerValue[value] = splitter.sums[value];
}

/// popcount((inc | row) ^ data): the error of raising to the top value, whose mask is every field
/// bit. Kept out of line so that short calls do not pay for the larger kernels' frames.
template <bool kMasked>
__attribute__((noinline)) int32_t TopValueError(const uint64_t* incrementalVector, const uint64_t* factorRow,
                                                const uint64_t* dataVector, const uint64_t* observed,
                                                int32_t numWords) {
  int64_t numVectors = numWords / 4;
  int64_t error = 0;
  if (numVectors > 0) {
    error = HarleySealPopCount(numVectors, [&](int64_t v) {
      int64_t word = v * 4;
      return MaskObserved<kMasked>(
          _mm256_xor_si256(_mm256_or_si256(Load(incrementalVector + word), Load(factorRow + word)),
                           Load(dataVector + word)),
          observed, word);
    });
  }
  for (int64_t word = numVectors * 4; word < numWords; ++word) {
    error += Count(MaskObservedWord<kMasked>((incrementalVector[word] | factorRow[word]) ^ dataVector[word], observed, word));
  }
  return static_cast<int32_t>(error);
}

/// The positional count turned into candidate errors.
template <bool kMasked>
__attribute__((noinline)) void PositionalErrorsOfRaises(const uint64_t* incrementalVector, const uint64_t* factorRow,
                                                        const uint64_t* dataVector, const uint64_t* observed,
                                                        int32_t fieldWidth,
                                                        int32_t firstValue, int32_t errorOfIncrementalVector,
                                                        int32_t numWords, int32_t* candidateErrors) {
  int64_t errorChangePerValue[65];
  PositionalErrorChanges<kMasked>(incrementalVector, factorRow, dataVector, observed, fieldWidth, firstValue, numWords,
                                  errorChangePerValue);
  int64_t error = errorOfIncrementalVector;
  for (int32_t value = firstValue; value <= fieldWidth; ++value) {
    error += errorChangePerValue[value];
    candidateErrors[value] = static_cast<int32_t>(error);
  }
}

/// The fused form, one Harley-Seal pass (at least one whole register).
template <bool kMasked>
int32_t FusedCandidateError(const uint64_t* incrementalVector, const uint64_t* factorRow, const uint64_t* valueMask,
                            const uint64_t* dataVector, const uint64_t* observed, int32_t numWords) {
  int64_t numVectors = numWords / 4;
  int64_t error = HarleySealPopCount(numVectors, [&](int64_t v) {
    int64_t word = v * 4;
    __m256i capped = _mm256_and_si256(Load(factorRow + word), Load(valueMask + word));
    return MaskObserved<kMasked>(
        _mm256_xor_si256(_mm256_or_si256(Load(incrementalVector + word), capped), Load(dataVector + word)), observed,
        word);
  });
  for (int64_t word = numVectors * 4; word < numWords; ++word) {
    error += Count(MaskObservedWord<kMasked>(
        (incrementalVector[word] | (factorRow[word] & valueMask[word])) ^ dataVector[word], observed, word));
  }
  return static_cast<int32_t>(error);
}

/// Every raise of one factor (at least one whole register): top value, positional count or
/// one fused pass per value.
template <bool kMasked>
void ErrorsOfRaises(const uint64_t* incrementalVector, const uint64_t* factorRow, const uint64_t* dataVector,
                    const uint64_t* observed, const uint64_t* valueMasks, int32_t numValues, int32_t currentValue,
                    int32_t errorOfIncrementalVector, int32_t numWords, int32_t* candidateErrors) {
  int32_t firstValue = currentValue + 1;
  if (firstValue >= numValues) return;
  if (firstValue == numValues - 1) {
    candidateErrors[numValues - 1] =
        TopValueError<kMasked>(incrementalVector, factorRow, dataVector, observed, numWords);
    return;
  }
  int32_t fieldWidth = numValues - 1;
  int32_t numValuesToEvaluate = numValues - firstValue;
  bool fieldsAlignedToWords = fieldWidth <= 64 && 64 % fieldWidth == 0;
  if (fieldsAlignedToWords && int64_t{numWords} * numValuesToEvaluate * numValuesToEvaluate >=
                                  kMinWordsTimesValuesSquaredForPositionalCount) {
    PositionalErrorsOfRaises<kMasked>(incrementalVector, factorRow, dataVector, observed, fieldWidth, firstValue,
                                      errorOfIncrementalVector, numWords, candidateErrors);
    return;
  }
  for (int32_t value = firstValue; value < numValues; ++value) {
    candidateErrors[value] = FusedCandidateError<kMasked>(incrementalVector, factorRow,
                                                          valueMasks + int64_t{value} * numWords, dataVector,
                                                          observed, numWords);
  }
}

}  // namespace

CandidateErrorKernelsAvx2::CandidateErrorKernelsAvx2() = default;
CandidateErrorKernelsAvx2::~CandidateErrorKernelsAvx2() = default;

const char* CandidateErrorKernelsAvx2::GetName() const { return "avx2"; }

int32_t CandidateErrorKernelsAvx2::PopCount(const uint64_t* words, int32_t numWords) const {
  if (numWords < kMinWordsForVectorKernels) return shortVectorKernels.PopCount(words, numWords);
  int64_t numVectors = numWords / 4;
  int64_t popCnt = HarleySealPopCount(numVectors, [&](int64_t v) { return Load(words + v * 4); });
  for (int64_t word = numVectors * 4; word < numWords; ++word) popCnt += Count(words[word]);
  return static_cast<int32_t>(popCnt);
}

int32_t CandidateErrorKernelsAvx2::CalculateCandidateError(const uint64_t* incrementalVector,
                                                           const uint64_t* factorRow, const uint64_t* valueMask,
                                                           const uint64_t* dataVector, int32_t numWords) const {
  if (numWords < kMinWordsForVectorKernels) {
    return shortVectorKernels.CalculateCandidateError(incrementalVector, factorRow, valueMask, dataVector, numWords);
  }
  return FusedCandidateError<false>(incrementalVector, factorRow, valueMask, dataVector, nullptr, numWords);
}

void CandidateErrorKernelsAvx2::CalculateErrorsOfRaises(const uint64_t* incrementalVector, const uint64_t* factorRow,
                                                        const uint64_t* dataVector, const uint64_t* valueMasks,
                                                        int32_t numValues, int32_t currentValue,
                                                        int32_t errorOfIncrementalVector, int32_t numWords,
                                                        int32_t* candidateErrors) const {
  if (numWords < kMinWordsForVectorKernels) {
    shortVectorKernels.CalculateErrorsOfRaises(incrementalVector, factorRow, dataVector, valueMasks, numValues,
                                               currentValue, errorOfIncrementalVector, numWords, candidateErrors);
    return;
  }
  ErrorsOfRaises<false>(incrementalVector, factorRow, dataVector, nullptr, valueMasks, numValues, currentValue,
                        errorOfIncrementalVector, numWords, candidateErrors);
}

int32_t CandidateErrorKernelsAvx2::CalculateMaskedCandidateError(const uint64_t* incrementalVector,
                                                                 const uint64_t* factorRow, const uint64_t* valueMask,
                                                                 const uint64_t* dataVector, const uint64_t* observed,
                                                                 int32_t numWords) const {
  if (numWords < kMinWordsForVectorKernels) {
    return shortVectorKernels.CalculateMaskedCandidateError(incrementalVector, factorRow, valueMask, dataVector,
                                                            observed, numWords);
  }
  return FusedCandidateError<true>(incrementalVector, factorRow, valueMask, dataVector, observed, numWords);
}

void CandidateErrorKernelsAvx2::CalculateMaskedErrorsOfRaises(const uint64_t* incrementalVector,
                                                              const uint64_t* factorRow, const uint64_t* dataVector,
                                                              const uint64_t* observed, const uint64_t* valueMasks,
                                                              int32_t numValues, int32_t currentValue,
                                                              int32_t errorOfIncrementalVector, int32_t numWords,
                                                              int32_t* candidateErrors) const {
  if (numWords < kMinWordsForVectorKernels) {
    shortVectorKernels.CalculateMaskedErrorsOfRaises(incrementalVector, factorRow, dataVector, observed, valueMasks,
                                                     numValues, currentValue, errorOfIncrementalVector, numWords,
                                                     candidateErrors);
    return;
  }
  ErrorsOfRaises<true>(incrementalVector, factorRow, dataVector, observed, valueMasks, numValues, currentValue,
                       errorOfIncrementalVector, numWords, candidateErrors);
}
