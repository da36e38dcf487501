/**
 * @file CoverCandidateKernelsAvx512.cpp
 * @brief AVX-512 cover candidate kernels (this file alone is compiled with -mavx512f -mavx512bw
 *        -mavx512vpopcntdq).
 *
 * Three-input logic (VPTERNLOGQ, truth table over A = first, B = second, C = third operand):
 *   0xF4  A | (B & ~C)      coveredTwice | (cover & ~capped): others
 *   0x56  (A | B) ^ C       (others | row) ^ data: the top value's reconstruction against the data
 *   0x20  A & ~B & C        raised & ~data & observed: the gained bits inside observed cells
 *   0xE8  majority, 0x96  A ^ B ^ C: the high and low outputs of a carry-save adder
 * The per-value form keeps, for eight values u at a time, a register of eight lane counts of
 * popcount(gained & b_u) - popcount(lost & b_u) each (the field width is a template parameter, so
 * they stay in registers); the eight registers' lanes are summed together at the end of the
 * group by a tree of unpacks and block shuffles. The carry-save form (128 words or more, field
 * widths 4 to 64) feeds the same gained and lost registers through adder trees first, so that
 * it counts per value one register of weight 16 per sixteen registers, and the four bit-planes
 * once at the end.
 */
#include "kernels/CoverCandidateKernelsAvx512.h"

// GCC 12's AVX-512 header passes a deliberately uninitialised vector as the merge source of its
// unmasked shift, and-not, unpack and shuffle intrinsics, which -Wmaybe-uninitialized and
// -Wuninitialized report in this file.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include "kernels/CarrySaveAdderTree.h"
#include "kernels/CoverCandidateAvx512Registers.h"

namespace {

template <bool kMasked>
void TopOnly(const CoverCandidateOperands& in, int32_t* errors) {
  const int32_t numVectors = (in.numWords + kWordsPerVector - 1) / kWordsPerVector;
  __m512i zeroCounts = _mm512_setzero_si512(), topCounts = _mm512_setzero_si512();
  for (int32_t v = 0; v < numVectors; ++v) {
    const Inputs x = LoadInputs<kMasked>(in, v, LaneMask(v, in.numWords));
    zeroCounts = _mm512_add_epi64(zeroCounts, _mm512_popcnt_epi64(MaskObserved<kMasked>(_mm512_xor_si512(x.others, x.data), x)));
    topCounts = _mm512_add_epi64(
        topCounts, _mm512_popcnt_epi64(MaskObserved<kMasked>(_mm512_ternarylogic_epi64(x.others, x.row, x.data, 0x56), x)));
  }
  errors[0] = static_cast<int32_t>(SumOfLanes(zeroCounts));
  errors[in.numValues - 1] = static_cast<int32_t>(SumOfLanes(topCounts));
}

/// out[j] = the sum of the eight lanes of counts[j], j = 0..7: three levels of pairwise adds
/// after unpacking and block shuffles, instead of eight sums through memory.
inline void SumLanesOfEight(const __m512i* counts, int64_t* out) {
  __m512i pairs[4];
  for (int32_t p = 0; p < 4; ++p) {
    // 64-bit lanes per 128-bit block: [counts[2p] partial, counts[2p+1] partial]
    pairs[p] = _mm512_add_epi64(_mm512_unpacklo_epi64(counts[2 * p], counts[2 * p + 1]),
                                _mm512_unpackhi_epi64(counts[2 * p], counts[2 * p + 1]));
  }
  // Blocks [a.0, a.2, b.0, b.2] + [a.1, a.3, b.1, b.3].
  const __m512i quads0 = _mm512_add_epi64(_mm512_shuffle_i64x2(pairs[0], pairs[1], 0x88),
                                          _mm512_shuffle_i64x2(pairs[0], pairs[1], 0xDD));
  const __m512i quads1 = _mm512_add_epi64(_mm512_shuffle_i64x2(pairs[2], pairs[3], 0x88),
                                          _mm512_shuffle_i64x2(pairs[2], pairs[3], 0xDD));
  const __m512i sums =
      _mm512_add_epi64(_mm512_shuffle_i64x2(quads0, quads1, 0x88), _mm512_shuffle_i64x2(quads0, quads1, 0xDD));
  _mm512_storeu_si512(out, sums);
}

/// errors[0] = errorOfZero, errors[u + 1] = errors[u] + change[u].
template <int32_t kFieldWidth>
inline void WriteErrors(int64_t errorOfZero, const int64_t* change, int32_t* errors) {
  int64_t error = errorOfZero;
  errors[0] = static_cast<int32_t>(error);
  for (int32_t u = 0; u < kFieldWidth; ++u) {
    error += change[u];
    errors[u + 1] = static_cast<int32_t>(error);
  }
}

/// Every value's change, eight values (b_u patterns) at a time so that their lane counts stay in
/// registers; the inputs are read once per group of eight. The per-value variant: the reference
/// of AllValuesCarrySave in cover-candidate-benchmark, and the form for field widths 1 and 2.
template <bool kMasked, int32_t kFieldWidth>
void AllValuesPerValue(const CoverCandidateOperands& in, int32_t* errors) {
  const int32_t numVectors = (in.numWords + kWordsPerVector - 1) / kWordsPerVector;
  constexpr uint64_t kLowest = kFieldWidth == 64 ? 1 : ~uint64_t{0} / ((uint64_t{1} << kFieldWidth) - 1);
  constexpr int32_t kGroup = kFieldWidth < 8 ? kFieldWidth : 8;
  int64_t change[kFieldWidth + 8];
  __m512i zeroCounts = _mm512_setzero_si512();
  for (int32_t first = 0; first < kFieldWidth; first += kGroup) {
    __m512i counts[8];
    for (__m512i& lanes : counts) lanes = _mm512_setzero_si512();
    for (int32_t v = 0; v < numVectors; ++v) {
      const Inputs x = LoadInputs<kMasked>(in, v, LaneMask(v, in.numWords));
      if (first == 0) {
        zeroCounts =
            _mm512_add_epi64(zeroCounts, _mm512_popcnt_epi64(MaskObserved<kMasked>(_mm512_xor_si512(x.others, x.data), x)));
      }
      const __m512i raised = _mm512_andnot_si512(x.others, x.row);
      if (_mm512_test_epi64_mask(raised, raised) == 0) continue;
      const __m512i gained = kMasked ? _mm512_ternarylogic_epi64(raised, x.data, x.observed, 0x20)
                                     : _mm512_andnot_si512(x.data, raised);
      const __m512i lost = _mm512_and_si512(raised, x.data);
      for (int32_t j = 0; j < kGroup; ++j) {
        const __m512i bit = _mm512_set1_epi64(static_cast<long long>(kLowest << (first + j)));
        counts[j] = _mm512_add_epi64(counts[j], _mm512_sub_epi64(_mm512_popcnt_epi64(_mm512_and_si512(gained, bit)),
                                                                 _mm512_popcnt_epi64(_mm512_and_si512(lost, bit))));
      }
    }
    SumLanesOfEight(counts, change + first);
  }
  WriteErrors<kFieldWidth>(SumOfLanes(zeroCounts), change, errors);
}


/// Per bit, a + b + c = 2 * high + low (majority and parity as three-input logic).
inline void CarrySaveAdd(__m512i& high, __m512i& low, __m512i a, __m512i b, __m512i c) {
  high = _mm512_ternarylogic_epi64(a, b, c, 0xE8);
  low = _mm512_ternarylogic_epi64(a, b, c, 0x96);
}

/// counts[u] += 2^kWeight · (popcount(gained & b_u) - popcount(lost & b_u)) per lane, u = 0 .. w-1.
template <int32_t kFieldWidth, int32_t kWeight>
inline void AddValueCounts(__m512i* counts, __m512i gained, __m512i lost) {
  constexpr uint64_t kLowest = kFieldWidth == 64 ? 1 : ~uint64_t{0} / ((uint64_t{1} << kFieldWidth) - 1);
  for (int32_t u = 0; u < kFieldWidth; ++u) {
    const __m512i bit = _mm512_set1_epi64(static_cast<long long>(kLowest << u));
    const __m512i change =
        _mm512_sub_epi64(_mm512_popcnt_epi64(_mm512_and_si512(gained, bit)), _mm512_popcnt_epi64(_mm512_and_si512(lost, bit)));
    counts[u] = _mm512_add_epi64(counts[u], kWeight == 0 ? change : _mm512_slli_epi64(change, kWeight));
  }
}

/// The bit-planes of a running carry-save count: per bit, ones + 2 twos + 4 fours + 8 eights
/// inputs had it set (besides the carries of weight 16 already counted).
struct Planes {
  __m512i ones = _mm512_setzero_si512(), twos = _mm512_setzero_si512(), fours = _mm512_setzero_si512(),
          eights = _mm512_setzero_si512();
};

/// The first numInputs registers of each buffer into its planes, the rest read as zero (a load with
/// no lanes: no branch and no clearing of the buffer), and the carries of weight 16 into counts.
/// Flattened, so that the planes and counts stay in registers.
template <int32_t kFieldWidth>
[[gnu::always_inline, gnu::flatten]] inline void AddTree(Planes& gainedPlanes, Planes& lostPlanes, __m512i* counts,
                                                         const __m512i* gainedBuffer, const __m512i* lostBuffer,
                                                         int32_t numInputs) {
  const auto input = [numInputs](const __m512i* buffer, int32_t k) {
    return _mm512_maskz_load_epi64(k < numInputs ? static_cast<__mmask8>(0xff) : static_cast<__mmask8>(0), buffer + k);
  };
  const __m512i gainedSixteens =
      AddSixteenInputs<__m512i, CarrySaveAdd>(gainedPlanes.ones, gainedPlanes.twos, gainedPlanes.fours,
                                              gainedPlanes.eights, [&](int32_t k) { return input(gainedBuffer, k); });
  const __m512i lostSixteens =
      AddSixteenInputs<__m512i, CarrySaveAdd>(lostPlanes.ones, lostPlanes.twos, lostPlanes.fours, lostPlanes.eights,
                                              [&](int32_t k) { return input(lostBuffer, k); });
  AddValueCounts<kFieldWidth, 4>(counts, gainedSixteens, lostSixteens);
}

/// Every value's change with the gained and lost registers summed bit by bit before they are
/// counted per value. The registers with something to raise are buffered; each sixteen go through
/// a carry-save adder tree (CarrySaveAdderTree.h) into bit-planes, once for gained and once for
/// lost, and only the tree's carries of weight 16 are counted per value, so sixteen registers cost
/// thirty adders and 2w population counts instead of 32w. At the end the planes are counted with
/// their weights, or, when fewer than kMaxDirect registers had anything to raise and no tree ran,
/// those registers are counted per value directly, which is then cheaper. Counting is exact
/// either way: the result equals AllValuesPerValue's.
template <bool kMasked, int32_t kFieldWidth>
void AllValuesCarrySave(const CoverCandidateOperands& operands, int32_t* errors) {
  // A copy whose address never escapes: the buffer stores (vector types may alias anything) do
  // not make the compiler reload the pointers every register.
  const CoverCandidateOperands in = operands;
  constexpr int32_t kTreeInputs = 16;
  constexpr int32_t kMaxDirect = 4;
  const int32_t numVectors = (in.numWords + kWordsPerVector - 1) / kWordsPerVector;
  alignas(64) __m512i gainedBuffer[kTreeInputs], lostBuffer[kTreeInputs];
  __m512i counts[kFieldWidth < 8 ? 8 : kFieldWidth];
#pragma GCC unroll 64
  for (__m512i& lanes : counts) lanes = _mm512_setzero_si512();
  Planes gainedPlanes, lostPlanes;
  __m512i zeroCounts = _mm512_setzero_si512();
  int32_t buffered = 0;
  bool treeRan = false;
  for (int32_t v = 0; v < numVectors; ++v) {
    if (!CountErrorOfZeroAndRaise<kMasked>(in, v, zeroCounts, gainedBuffer[buffered], lostBuffer[buffered])) continue;
    if (++buffered == kTreeInputs) {
      AddTree<kFieldWidth>(gainedPlanes, lostPlanes, counts, gainedBuffer, lostBuffer, kTreeInputs);
      buffered = 0;
      treeRan = true;
    }
  }
  if (!treeRan && buffered <= kMaxDirect) {
    for (int32_t k = 0; k < buffered; ++k) AddValueCounts<kFieldWidth, 0>(counts, gainedBuffer[k], lostBuffer[k]);
  } else {
    if (buffered > 0) AddTree<kFieldWidth>(gainedPlanes, lostPlanes, counts, gainedBuffer, lostBuffer, buffered);
    AddValueCounts<kFieldWidth, 0>(counts, gainedPlanes.ones, lostPlanes.ones);
    AddValueCounts<kFieldWidth, 1>(counts, gainedPlanes.twos, lostPlanes.twos);
    AddValueCounts<kFieldWidth, 2>(counts, gainedPlanes.fours, lostPlanes.fours);
    AddValueCounts<kFieldWidth, 3>(counts, gainedPlanes.eights, lostPlanes.eights);
  }
  int64_t change[kFieldWidth < 8 ? 8 : kFieldWidth];
  for (int32_t first = 0; first < kFieldWidth; first += 8) SumLanesOfEight(counts + first, change + first);
  WriteErrors<kFieldWidth>(SumOfLanes(zeroCounts), change, errors);
}

template <bool kMasked, template <bool, int32_t> class AllValues>
void Dispatch(const CoverCandidateOperands& in, int32_t* errors) {
  if (in.topOnly) return TopOnly<kMasked>(in, errors);
  switch (in.numValues - 1) {
    case 1: return AllValuesPerValue<kMasked, 1>(in, errors);
    case 2: return AllValuesPerValue<kMasked, 2>(in, errors);
    case 4: return AllValues<kMasked, 4>::Run(in, errors);
    case 8: return AllValues<kMasked, 8>::Run(in, errors);
    case 16: return AllValues<kMasked, 16>::Run(in, errors);
    case 32: return AllValues<kMasked, 32>::Run(in, errors);
    default: return AllValues<kMasked, 64>::Run(in, errors);
  }
}

template <bool kMasked, int32_t kFieldWidth>
struct PerValue {
  static void Run(const CoverCandidateOperands& in, int32_t* errors) { AllValuesPerValue<kMasked, kFieldWidth>(in, errors); }
};

/// The carry-save form from one full tree's worth of registers on: below that, counting the planes
/// at the end costs more than it saves (cover-candidate-benchmark: 63 words at s = 5 took 40 ns
/// against 30 ns per value, 250 words 77 ns against 99 ns).
template <bool kMasked, int32_t kFieldWidth>
struct CarrySave {
  static constexpr int32_t kMinWords = 16 * kWordsPerVector;
  static void Run(const CoverCandidateOperands& in, int32_t* errors) {
    if (in.numWords < kMinWords) return AllValuesPerValue<kMasked, kFieldWidth>(in, errors);
    AllValuesCarrySave<kMasked, kFieldWidth>(in, errors);
  }
};

}  // namespace

CoverCandidateKernelsAvx512::CoverCandidateKernelsAvx512(const CoverCandidateKernels* shortVectorKernels, bool carrySave)
    : shortVectorKernels(shortVectorKernels), carrySave(carrySave) {}

CoverCandidateKernelsAvx512::~CoverCandidateKernelsAvx512() = default;

const char* CoverCandidateKernelsAvx512::GetName() const { return carrySave ? "avx512" : "avx512-per-value"; }

void CoverCandidateKernelsAvx512::CalculateCandidateErrors(const CoverCandidateOperands& operands, int32_t* errors) const {
  if (operands.numWords <= kMaxWordsForShortVectorKernels) {
    shortVectorKernels->CalculateCandidateErrors(operands, errors);
  } else if (carrySave) {
    operands.observed == nullptr ? Dispatch<false, CarrySave>(operands, errors) : Dispatch<true, CarrySave>(operands, errors);
  } else {
    operands.observed == nullptr ? Dispatch<false, PerValue>(operands, errors) : Dispatch<true, PerValue>(operands, errors);
  }
}
