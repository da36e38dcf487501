/**
 * @file CoverCandidateKernelsAvx512Bitalg.cpp
 * @brief Every value's change by bit transposition (this file alone is compiled with -mavx512f
 *        -mavx512bw -mavx512vpopcntdq -mavx512bitalg -mgfni).
 *
 * The change of value u + 1 counts the fields whose bit u is set in the gained register, less
 * those whose bit u is set in the lost one (CoverCandidateKernels.h). VGF2P8AFFINEQB with the unit
 * bytes 1 << j as its first operand transposes every 64-bit lane as an 8 x 8 bit matrix: bit i of
 * result byte j is bit j of source byte 7 - i. So result byte j gathers bit j of all eight source
 * bytes, and VPOPCNTB of it, masked to the source bytes of one byte position c inside a field,
 * counts the lane's fields with bit 8c + j set (fields of w >= 8 bits) or, for w = 4, the lane's
 * fields with bit j mod 4 set among those in the upper or lower nibbles. Drawn for w = 16: a lane
 * holds four fields of two bytes; the low bytes (c = 0) are source bytes 0, 2, 4, 6, result bits
 * 7, 5, 3, 1 (mask 0xAA), the high bytes result bits 6, 4, 2, 0 (mask 0x55):
 *
 *   source byte b : 7 6 5 4 3 2 1 0        field 3 = bytes 7, 6 ... field 0 = bytes 1, 0
 *   result bit  i : 0 1 2 3 4 5 6 7        result byte j, bit 7 - b = bit j of source byte b
 *
 * Per register and byte position, gained less lost is a signed byte of -8 .. 8, summed as bytes
 * over blocks of at most kBlock registers (no overflow), then per block widened and folded over
 * the eight lanes into eight 32-bit totals per byte position. Same integers as every other
 * variant: the errors are bit-identical.
 */
#include "kernels/CoverCandidateKernelsAvx512Bitalg.h"

// GCC 12's AVX-512 header passes a deliberately uninitialised vector as the merge source of some
// unmasked intrinsics, which -Wmaybe-uninitialized and -Wuninitialized report in this file.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include "kernels/CoverCandidateAvx512Registers.h"

namespace {

/// Registers summed as signed bytes before they are widened: 15 · 8 < 128.
constexpr int32_t kBlock = 15;

/// Byte positions inside a field: w / 8 for w >= 8, else one (every byte holds whole fields).
constexpr int32_t NumBytePositions(int32_t fieldWidth) { return fieldWidth >= 8 ? fieldWidth / 8 : 1; }

/// The result bits 7 - b of the source bytes b at byte position c of their field.
constexpr uint8_t ResultBitsOfBytePosition(int32_t fieldWidth, int32_t c) {
  uint8_t bits = 0;
  for (int32_t b = 0; b < 8; ++b) {
    if (b % NumBytePositions(fieldWidth) == c) bits = static_cast<uint8_t>(bits | (1u << (7 - b)));
  }
  return bits;
}

/// The eight byte lanes j of an 8-bit-per-lane sum, added over the eight 64-bit lanes, into totals.
inline __m256i AddFoldedBytes(__m256i totals, __m512i bytes) {
  const __m512i words = _mm512_add_epi16(_mm512_cvtepi8_epi16(_mm512_castsi512_si256(bytes)),
                                         _mm512_cvtepi8_epi16(_mm512_extracti64x4_epi64(bytes, 1)));
  const __m256i half = _mm256_add_epi16(_mm512_castsi512_si256(words), _mm512_extracti64x4_epi64(words, 1));
  const __m128i quarter = _mm_add_epi16(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
  return _mm256_add_epi32(totals, _mm256_cvtepi16_epi32(quarter));
}

template <bool kMasked, int32_t kFieldWidth>
void AllValuesTransposed(const CoverCandidateOperands& operands, int32_t* errors) {
  const CoverCandidateOperands in = operands;
  constexpr int32_t kPositions = NumBytePositions(kFieldWidth);
  const __m512i unitBytes = _mm512_set1_epi64(0x8040201008040201LL);
  const int32_t numVectors = (in.numWords + kWordsPerVector - 1) / kWordsPerVector;
  __m512i zeroCounts = _mm512_setzero_si512();
  __m512i changes[kPositions];  // signed bytes: gained less lost of the current block
  __m256i totals[kPositions];   // per result byte j: 32-bit totals
#pragma GCC unroll 8
  for (int32_t c = 0; c < kPositions; ++c) {
    changes[c] = _mm512_setzero_si512();
    totals[c] = _mm256_setzero_si256();
  }
  int32_t inBlock = 0;
  for (int32_t v = 0; v < numVectors; ++v) {
    __m512i gained, lost;
    if (!CountErrorOfZeroAndRaise<kMasked>(in, v, zeroCounts, gained, lost)) continue;
    const __m512i gainedT = _mm512_gf2p8affine_epi64_epi8(unitBytes, gained, 0);
    const __m512i lostT = _mm512_gf2p8affine_epi64_epi8(unitBytes, lost, 0);
#pragma GCC unroll 8
    for (int32_t c = 0; c < kPositions; ++c) {
      __m512i g = gainedT, l = lostT;
      if constexpr (kPositions > 1) {
        const __m512i bits = _mm512_set1_epi8(static_cast<char>(ResultBitsOfBytePosition(kFieldWidth, c)));
        g = _mm512_and_si512(g, bits);
        l = _mm512_and_si512(l, bits);
      }
      changes[c] = _mm512_add_epi8(changes[c], _mm512_sub_epi8(_mm512_popcnt_epi8(g), _mm512_popcnt_epi8(l)));
    }
    if (++inBlock == kBlock) {
#pragma GCC unroll 8
      for (int32_t c = 0; c < kPositions; ++c) {
        totals[c] = AddFoldedBytes(totals[c], changes[c]);
        changes[c] = _mm512_setzero_si512();
      }
      inBlock = 0;
    }
  }
  if (inBlock > 0) {
#pragma GCC unroll 8
    for (int32_t c = 0; c < kPositions; ++c) totals[c] = AddFoldedBytes(totals[c], changes[c]);
  }
  const int64_t errorOfZero = SumOfLanes(zeroCounts);
  errors[0] = static_cast<int32_t>(errorOfZero);
  if constexpr (kFieldWidth <= 16) {
    // Every value's change in one register of sixteen 32-bit lanes (zero past w), their running
    // sum by four shifted adds, errors[1..w] in one masked store. 32-bit sums wrap exactly as the
    // 64-bit ones cast to 32 bits do.
    __m512i change;
    if constexpr (kFieldWidth == 16) {
      change = _mm512_inserti64x4(_mm512_castsi256_si512(totals[0]), totals[kPositions - 1], 1);
    } else if constexpr (kFieldWidth == 8) {
      change = _mm512_zextsi256_si512(totals[0]);
    } else {  // w = 4: result bytes j and j + 4 are both field bit j
      change = _mm512_zextsi128_si512(
          _mm_add_epi32(_mm256_castsi256_si128(totals[0]), _mm256_extracti128_si256(totals[0], 1)));
    }
    const __m512i zero = _mm512_setzero_si512();
    change = _mm512_add_epi32(change, _mm512_alignr_epi32(change, zero, 15));
    change = _mm512_add_epi32(change, _mm512_alignr_epi32(change, zero, 14));
    change = _mm512_add_epi32(change, _mm512_alignr_epi32(change, zero, 12));
    change = _mm512_add_epi32(change, _mm512_alignr_epi32(change, zero, 8));
    change = _mm512_add_epi32(change, _mm512_set1_epi32(static_cast<int32_t>(errorOfZero)));
    _mm512_mask_storeu_epi32(errors + 1, static_cast<__mmask16>((1u << kFieldWidth) - 1), change);
  } else {
    // Result byte j at byte position c is field bit 8c + j.
    int64_t change[kFieldWidth] = {};
    for (int32_t c = 0; c < kPositions; ++c) {
      alignas(32) int32_t byteTotals[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(byteTotals), totals[c]);
      for (int32_t j = 0; j < 8; ++j) change[8 * c + j] += byteTotals[j];
    }
    int64_t error = errorOfZero;
    for (int32_t u = 0; u < kFieldWidth; ++u) {
      error += change[u];
      errors[u + 1] = static_cast<int32_t>(error);
    }
  }
}

template <bool kMasked>
bool Dispatch(const CoverCandidateOperands& in, int32_t* errors) {
  switch (in.numValues - 1) {
    case 4: AllValuesTransposed<kMasked, 4>(in, errors); return true;
    case 8: AllValuesTransposed<kMasked, 8>(in, errors); return true;
    case 16: AllValuesTransposed<kMasked, 16>(in, errors); return true;
    case 32: AllValuesTransposed<kMasked, 32>(in, errors); return true;
    case 64: AllValuesTransposed<kMasked, 64>(in, errors); return true;
    default: return false;
  }
}

}  // namespace

CoverCandidateKernelsAvx512Bitalg::CoverCandidateKernelsAvx512Bitalg(const CoverCandidateKernelsAvx512* avx512Kernels)
    : avx512Kernels(avx512Kernels) {}

CoverCandidateKernelsAvx512Bitalg::~CoverCandidateKernelsAvx512Bitalg() = default;

const char* CoverCandidateKernelsAvx512Bitalg::GetName() const { return "avx512-bitalg"; }

void CoverCandidateKernelsAvx512Bitalg::CalculateCandidateErrors(const CoverCandidateOperands& operands,
                                                                 int32_t* errors) const {
  const bool done = operands.topOnly || operands.numWords <= CoverCandidateKernelsAvx512::kMaxWordsForShortVectorKernels
                        ? false
                        : (operands.observed == nullptr ? Dispatch<false>(operands, errors) : Dispatch<true>(operands, errors));
  if (!done) avx512Kernels->CoverCandidateKernelsAvx512::CalculateCandidateErrors(operands, errors);
}
