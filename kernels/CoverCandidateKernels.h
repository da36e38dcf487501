/**
 * @file CoverCandidateKernels.h
 * @brief The candidate errors of one factor of a local-search column, taken straight from the
 *        column's cover words: one fused pass per factor, one subclass per instruction set, all
 *        bit-identical.
 *
 * A column of the local search (engine/thorough/LocalSearch.h) has a data vector and k capped
 * rows F_l AND mask[v_l]. Its cover is two vectors over the same words:
 *
 *   cover        = OR of the k capped rows
 *   coveredTwice = the bits set in at least two capped rows
 *
 * so that the OR of every capped row but row l is, bit for bit,
 *
 *   others_l = coveredTwice | (cover & ~capped_l)
 *
 * (a bit outside capped_l is there when any row has it; a bit of capped_l when another row has it
 * too). With factor l at 0 the reconstruction is others_l, and raising it to v adds
 * row_l & mask[v]. The kernels compute, in one pass over the words,
 *
 *   errors[0] = popcount((others_l ^ data) & observed)
 *   topOnly:  errors[s-1] = popcount(((others_l | row_l) ^ data) & observed)
 *   else:     errors[v] = errors[0] + sum over u = 1..v of
 *                         popcount(G & b_u) - popcount(L & b_u)      (v = 1 .. s-1)
 *             G = row_l & ~others_l & ~data & observed  (bits a raise adds where data has none)
 *             L = row_l & ~others_l & data              (bits a raise adds where data has them)
 *
 * the all-values identity of CandidateErrorKernels.h for a raise from 0. b_u, the one bit per
 * field that value u sets over u - 1, is bit f·w + u - 1 of every word (w = s - 1 bits per field,
 * f = 0 .. 64/w - 1), which needs w to divide 64 (s = 2, 3, 5, 9, 17, 33, 65); other widths take
 * the top value only or go to CandidateErrorKernels. Drawn for s = 5 (w = 4), one word:
 *
 *   bit (63 = top)  : 63 .. 60  59 .. 56  ...  3 .. 0
 *   b_1             :  0 0 0 1   0 0 0 1  ...  0 0 0 1     0x1111111111111111
 *   b_3             :  0 1 0 0   0 1 0 0  ...  0 1 0 0     0x4444444444444444
 *
 * observed is null when every cell is observed (no AND), else the data vector's observed-cell
 * mask; data is 0 wherever observed is, so L needs no mask. Tail bits beyond the last field are
 * zero in every input, so they count nothing.
 *
 * Variants: baseline (AVX and POPCNT; scalar words), avx512 (AVX-512 F, BW and VPOPCNTDQ; eight
 * words a register; from 128 words on, the registers with something to raise summed bit by bit in
 * carry-save adder trees before they are counted per value), avx512-per-value (every register
 * counted per value, eight values a pass: the reference for tests and benchmarks, never chosen)
 * and avx512-bitalg (avx512's extensions plus BITALG and GFNI: each register's lanes transposed
 * as 8 x 8 bit matrices and counted a byte at a time, every value at once; chosen instead of
 * avx512 when the processor has both). The variant follows the candidate kernels' choice
 * (CandidateErrorKernelSelector, so FACTORIZER_KERNELS forces both); avx2 uses the baseline
 * variant, for the top value only (AllValuesPayOff).
 */
#ifndef KERNELS_COVER_CANDIDATE_KERNELS_H
#define KERNELS_COVER_CANDIDATE_KERNELS_H

#include <cstdint>
#include <vector>

/// The inputs of one factor's candidate errors (see the file comment); all vectors numWords long.
struct CoverCandidateOperands {
  const uint64_t* cover;
  const uint64_t* coveredTwice;
  const uint64_t* capped;    ///< the factor's capped row, row & mask[current value]
  const uint64_t* row;       ///< the factor's row of the other factor matrix
  const uint64_t* data;
  const uint64_t* observed;  ///< null: every cell observed
  int32_t numWords;
  int32_t numValues;         ///< s
  bool topOnly;              ///< only 0 and s - 1 are candidates
};

class CoverCandidateKernels {
 public:
  virtual ~CoverCandidateKernels();

  /// "baseline", "avx512", "avx512-per-value" or "avx512-bitalg".
  virtual const char* GetName() const = 0;

  /// Writes errors[0] and errors[s-1] (topOnly) or errors[0..s-1], as the file comment defines
  /// them; touches no other entry. Unless topOnly, s - 1 must divide 64 (AllValuesApply).
  virtual void CalculateCandidateErrors(const CoverCandidateOperands& operands, int32_t* errors) const = 0;

  /// True when the all-values form applies to s values: s - 1 divides 64.
  static bool AllValuesApply(int32_t numValues) { return numValues >= 2 && numValues <= 65 && 64 % (numValues - 1) == 0; }

  /// The variant of the active candidate kernels (CandidateErrorKernelSelector::GetActiveKernels):
  /// with avx512, avx512-bitalg where the processor has BITALG and GFNI, else avx512; baseline
  /// otherwise. The same object for the whole program.
  static const CoverCandidateKernels* GetActiveKernels();

  /// True when the all-values form applies (AllValuesApply) and pays off against others written
  /// out for the active candidate kernels, as measured on whole thorough runs (1 thread,
  /// examples/digits.txt at k = 10, s = 17, and the planted 1000 × 1000 s = 5 table at k = 20):
  /// with avx512 always (digits 25.9 s, against 29.7 s with the positional count kept for its
  /// 449-word basis columns, where random operands in cover-candidate-benchmark favour the
  /// positional count: converged columns leave most registers with nothing to raise, which these
  /// kernels skip); with baseline always (1.2x to 2.1x in cover-candidate-benchmark); never with
  /// avx2, whose candidate kernels beat the scalar variant (digits 44.3 s against 62.2 s, planted
  /// 10.3 s against 14.3 s).
  static bool AllValuesPayOff(int32_t numValues);

  /// The kernels the active variant uses for vectors of numWords words (the short-vector variant
  /// of avx512 for at most its limit), so that a caller with many vectors of one length calls
  /// them directly.
  static const CoverCandidateKernels* GetKernelsForLength(int32_t numWords);

  /// Every variant this processor runs, baseline first (for tests and benchmarks).
  static std::vector<const CoverCandidateKernels*> GetSupportedKernels();
};

#endif
