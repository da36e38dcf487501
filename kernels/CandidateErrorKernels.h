/**
 * @file CandidateErrorKernels.h
 * @brief The candidate-evaluation kernels of the greedy cover update, one subclass per
 *        instruction set, all computing bit-identical results on raw packed words.
 *
 * The kernels work on packed vectors as laid out by DiscreteVectorStorageInfo (thermometer code,
 * s-1 bits per element, positions from the top bit of word 0 downwards, tail bits zero), passed
 * as `const uint64_t*` plus a word count. They never allocate and never see vector types.
 *
 * Terms, for one factor with current value c and a candidate value v > c:
 *
 *   inc        the reconstruction for the current values; it already holds row AND mask[c]
 *   row        the factor's row of the other factor matrix
 *   mask[v]    the value-mask row with v in every element (AND with it caps at v)
 *   data       the data vector
 *
 *   error(v) = popcount((inc | (row & mask[v])) ^ data)                    (fused, one pass)
 *
 * The all-values identity. Let Q = row & ~inc (bits a raise could add) and
 * b_u = mask[u] & ~mask[u-1] (the one bit per field that value u sets over value u-1). Because
 * inc holds row & mask[c], the bits a raise to v adds are exactly Q & (b_{c+1} | ... | b_v), and
 * every added bit flips one bit of the XOR with data: -1 where data has it, +1 where not:
 *
 *   error(v) = error(inc) + sum over u = c+1..v of change[u]
 *   change[u] = popcount(Q & ~data & b_u) - popcount(Q & data & b_u)
 *
 * so one pass over the words with a counter per value gives every candidate of the factor.
 * When only the top value s-1 is left, mask[s-1] covers every field bit and the candidate is
 * popcount((inc | row) ^ data): one pass, no mask.
 *
 * Drawn for s = 5 (w = 4 bits per field), one field; field bit t (0 = the field's last
 * position) is set for value u exactly when t < u:
 *
 *   field position     : first ........ last
 *   value 3 (mask[3])  :   0   1   1   1
 *   b_1, b_2, b_3, b_4 :   .   .   .   1      b_1
 *                          .   .   1   .      b_2
 *                          .   1   .   .      b_3
 *                          1   .   .   .      b_4
 *   row = 3, inc = 1   : Q = 0 1 1 0          (values 2 and 3 could be added)
 *   data = 2           : Q & data = 0 0 1 0   (b_2: -1),  Q & ~data = 0 1 0 0   (b_3: +1)
 *                        change = [., 0, -1, +1, 0]: error(2) = error(inc) - 1, error(3) = error(inc)
 *
 * When w divides 64 no field straddles a word and b_u is the same in every word: bit f*w + u-1
 * for f = 0..64/w-1 (bit 0 the least significant). Kernels may use that pattern instead of the
 * masks; it differs from b_u only in tail bits, where Q is zero.
 *
 * Observed-cell masks. Data with cells that were never observed carries, beside each packed data
 * vector, a mask in the same thermometer layout: every bit of an observed cell's field set (the
 * code of s-1), every bit of a missing cell's field clear, tail bits clear. The data vector
 * itself holds 0 in a missing cell. So the mask ANDs word for word with any packed vector, and
 * the error over observed cells only is one AND before the population count:
 *
 *   cells              :   3       missing   1        (s = 5, w = 4)
 *   data               :   0111    0000      0001
 *   observed           :   1111    0000      1111
 *   reconstruction     :   0011    0111      0011
 *   (rec ^ data) & obs :   0100    0000      0010     masked error 2 (the unmasked one is 5)
 *
 *   masked error(v) = popcount(((inc | (row & mask[v])) ^ data) & observed)
 *
 * In the all-values identity only Q changes, to Q = row & ~inc & observed (bits a raise could
 * add inside observed cells); Q & data needs no mask because data is 0 where observed is, so
 * only the gained bits Q & ~data take the extra AND. error(inc) is then the masked error of the
 * reconstruction. The unmasked kernels are untouched; the masked ones are separate entry points.
 */
#ifndef KERNELS_CANDIDATE_ERROR_KERNELS_H
#define KERNELS_CANDIDATE_ERROR_KERNELS_H

#include <cstdint>

class CandidateErrorKernels {
 public:
  virtual ~CandidateErrorKernels();

  /// Short name of the variant ("baseline", "avx2"), as the selection variable spells it.
  virtual const char* GetName() const = 0;

  /// Sum of the population counts of numWords words.
  virtual int32_t PopCount(const uint64_t* words, int32_t numWords) const = 0;

  /// popcount((incrementalVector | (factorRow & valueMask)) ^ dataVector) over numWords words,
  /// in one pass without scratch vectors.
  virtual int32_t CalculateCandidateError(const uint64_t* incrementalVector, const uint64_t* factorRow,
                                          const uint64_t* valueMask, const uint64_t* dataVector,
                                          int32_t numWords) const = 0;

  /// Every raise of one factor at once: writes candidateErrors[v], the error of raising the
  /// factor from currentValue to v, for v = currentValue+1 .. numValues-1, and touches no other
  /// entry. Requires incrementalVector to hold factorRow & valueMasks[currentValue] (always true
  /// for the reconstruction of the current values), errorOfIncrementalVector to be
  /// popcount(incrementalVector ^ dataVector), and factorRow to have zero tail bits. valueMasks
  /// holds numValues rows of numWords words, row v starting at v*numWords (the entries of a
  /// value-mask matrix). Results equal CalculateCandidateError for each v.
  virtual void CalculateErrorsOfRaises(const uint64_t* incrementalVector, const uint64_t* factorRow,
                                       const uint64_t* dataVector, const uint64_t* valueMasks, int32_t numValues,
                                       int32_t currentValue, int32_t errorOfIncrementalVector, int32_t numWords,
                                       int32_t* candidateErrors) const = 0;

  /// popcount(((incrementalVector | (factorRow & valueMask)) ^ dataVector) & observed): the fused
  /// form over the observed cells only. observed is the data vector's observed-cell mask (see
  /// the file comment); dataVector must be zero wherever observed is.
  virtual int32_t CalculateMaskedCandidateError(const uint64_t* incrementalVector, const uint64_t* factorRow,
                                                const uint64_t* valueMask, const uint64_t* dataVector,
                                                const uint64_t* observed, int32_t numWords) const = 0;

  /// CalculateErrorsOfRaises over the observed cells only: the same requirements, except that
  /// errorOfIncrementalVector is the masked error popcount((incrementalVector ^ dataVector) &
  /// observed), and dataVector must be zero wherever observed is. Results equal
  /// CalculateMaskedCandidateError for each v.
  virtual void CalculateMaskedErrorsOfRaises(const uint64_t* incrementalVector, const uint64_t* factorRow,
                                             const uint64_t* dataVector, const uint64_t* observed,
                                             const uint64_t* valueMasks, int32_t numValues, int32_t currentValue,
                                             int32_t errorOfIncrementalVector, int32_t numWords,
                                             int32_t* candidateErrors) const = 0;
};

#endif
