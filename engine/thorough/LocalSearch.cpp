/**
 * @file LocalSearch.cpp
 * @brief Cell-wise best-value sweeps over usage rows and basis columns, serial or OpenMP-parallel.
 */
#include "engine/thorough/LocalSearch.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "engine/thorough/SearchExchange.h"
#include "kernels/CandidateErrorKernelSelector.h"
#include "kernels/CoverCandidateKernels.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"

inline namespace FACTORIZER_CONFIGURATION {

namespace {

/// Columns handed to a thread at a time. A column costs O(k·W) word operations, so 16 of them
/// keep the scheduling overhead small and the imbalance at the end of a sweep short.
[[maybe_unused]] constexpr int kColumnsPerChunk = 16;

/// Shares of a helped sweep's columns per thread taking part (LocalSearch::Threading::idleThreads).
/// Few large shares beat many small ones: 6 rounds on 4 threads, --seed 1, shares of at least
/// 2^13 word operations and at most 4 per thread against no upper count: a planted 1000^2
/// s = 5 k = 20 table 0.47-0.48 s against 0.53-0.54 s, examples/digits.txt -k 10 1.98-2.04 s
/// against 2.07-2.14 s, examples/dna.txt -k 10 the same (0.15-0.17 s); at most 2 or 8 per thread
/// were no better.
[[maybe_unused]] constexpr int32_t kSharesPerThread = 4;

/// Allocates on cache-line boundaries, so that the vector loads of the cover kernels over the
/// scratch rows never straddle two lines.
template <typename T>
struct CacheLineAllocator {
  using value_type = T;
  CacheLineAllocator() = default;
  template <typename U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}
  T* allocate(size_t count) { return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t{64})); }
  void deallocate(T* pointer, size_t) { ::operator delete(pointer, std::align_val_t{64}); }
  template <typename U>
  bool operator==(const CacheLineAllocator<U>&) const { return true; }
};
using ScratchWords = std::vector<uint64_t, CacheLineAllocator<uint64_t>>;

/// Scratch of one thread for one sweep: capped factor rows, their suffix ORs, the running prefix
/// OR, the OR of the others, the candidate errors and the factor values of the current column.
struct ColumnScratch {
  ColumnScratch(int32_t numFactors, int32_t numWords, int32_t numValues)
      : capped(static_cast<size_t>(numFactors) * numWords),
        suffix(static_cast<size_t>(numFactors + 1) * numWords),
        prefix(numWords),
        others(numWords),
        errors(numValues),
        values(numFactors),
        errorOfZeroInPass(numFactors),
        slackInPass(numFactors),
        boundRise(numFactors),
        errorWithoutFactor(numFactors, 0),
        cover(numWords),
        coveredTwice(numWords),
        cappedRows(numFactors),
        zeros(numWords, 0) {}
  ScratchWords capped;              ///< row l: F_l AND mask[v_l] (k·W words)
  ScratchWords suffix;              ///< row l: OR of capped rows l..k-1; row k is zero
  ScratchWords prefix;              ///< OR of capped rows 0..l-1 as the pass stands
  ScratchWords others;              ///< prefix | suffix row l+1
  std::vector<int32_t> errors;               ///< errors[v]: the column's error with v_l = v
  std::vector<int32_t> values;               ///< v_0..v_{k-1} of the current column
  std::vector<int32_t> errorOfZeroInPass;    ///< error(0) of each factor in the latest pass
  std::vector<int32_t> slackInPass;          ///< each factor's slack in the latest pass (see ChooseValue)
  std::vector<int64_t> boundRise;            ///< BoundsHold: per factor, the extra fall of a changed factor's slack
  std::vector<int64_t> errorWithoutFactor;   ///< this thread's sums of error(0) per factor
  ScratchWords cover;               ///< ImproveColumnByCover: OR of the capped rows
  ScratchWords coveredTwice;        ///< ImproveColumnByCover: bits of two or more capped rows
  /// ImproveColumnByCover: factor l's capped row, `zeros` for value 0, the factor row itself for
  /// s - 1 (its tail bits are zero, so row AND mask[s-1] is the row), else capped row l.
  std::vector<const uint64_t*> cappedRows;
  ScratchWords zeros;               ///< W zero words
};

/// What one thread of a sweep keeps: its scratch (with its sums of error(0) per factor), its
/// counts, and its work since its last poll of the stop function.
struct SweepPart {
  SweepPart(int32_t numFactors, int32_t numWords, int32_t numValues, int64_t minWorkBetweenPolls)
      : scratch(numFactors, numWords, numValues), workSincePoll(minWorkBetweenPolls) {}
  ColumnScratch scratch;
  int64_t workSincePoll;  ///< starts at the poll distance: the first column polls
  int64_t error = 0;      ///< sum of the final errors of the columns counted or worked
  int64_t changes = 0;    ///< values changed
  int64_t skipped = 0;    ///< columns skipped by their bounds
};

/// The helping tasks a sweep with numShares shares of its columns makes: none outside an active
/// parallel region or without threading.idleThreads; else the idle threads of the enclosing team
/// divided among the threads still busy there (rounded up), at most numShares - 1 (the sweep's
/// own thread takes shares too).
int32_t HelpersOfSweep(const LocalSearch::Threading& threading, int32_t numShares) {
#if defined(_OPENMP)
  if (threading.idleThreads == nullptr || omp_get_active_level() == 0) return 0;
  const int32_t teamSize = omp_get_num_threads();
  const int32_t idle = std::min(threading.idleThreads->load(std::memory_order_relaxed), teamSize - 1);
  if (idle <= 0) return 0;
  const int32_t busy = teamSize - idle;
  return std::min((idle + busy - 1) / busy, numShares - 1);
#else
  (void)threading;
  (void)numShares;
  return 0;
#endif
}

struct SweepContext;

/// Works one column whose values are loaded into the scratch: returns its final error (see
/// ImproveColumnByCover). data and observed (null: every cell observed) are its data vector.
using ShortColumnWorker = int32_t (*)(const SweepContext& sweep, const uint64_t* data, const uint64_t* observed,
                                      ColumnScratch* scratch, int64_t* numChanges);

/// Everything of one sweep that its columns share: the matrices, the layouts, the masks, the sizes.
struct SweepContext {
  const DiscreteMatrix* dataVectors;           ///< one data vector per column being optimized
  int32_t firstColumn;                         ///< the column of matrixBeingOptimized of data vector 0
  const DiscreteMatrix* matrixBeingOptimized;  ///< read only during the sweep
  const DiscreteMatrix* otherFactorMatrix;     ///< the fixed factor rows F_l
  const DiscreteVectorStorageInfo* dataLengthInfo;
  const DiscreteVectorStorageInfo* optimizedRowInfo;
  const uint64_t* maskEntries;  ///< s value masks of the data length, row after row
  const uint64_t* topMask;      ///< the mask of s - 1
  const CandidateErrorKernels* kernels;
  int32_t numFactors;
  int32_t numValues;
  int32_t numWords;
  bool binaryOnly;
  bool keepSlacks;  ///< ChooseValue computes the slacks (for the fixed-point bounds)
  bool byCover;     ///< columns are worked by ImproveColumnByCover (else by ImproveColumn)
  const CoverCandidateKernels* coverKernels;  ///< ImproveColumnByCover's kernels
  bool coverKernelsApply;  ///< the cover kernels take every value (CoverCandidateKernels::AllValuesPayOff)
  const uint64_t* otherRows;  ///< otherFactorMatrix's rows, row l at l · numWords
  /// ImproveShortTopOnlyColumn for the sweep's word count and observed cells, when columns are
  /// worked by cover, only 0 and s - 1 are candidates and the vectors are short enough; else null.
  ShortColumnWorker shortTopOnlyWorker;
};

ShortColumnWorker SelectShortTopOnlyWorker(int32_t numWords, int32_t numValues, bool binaryOnly, bool masked);

SweepContext MakeSweepContext(const DiscreteMatrix* dataVectors, int32_t firstColumn, const DiscreteMatrix* matrixBeingOptimized,
                              const DiscreteMatrix* otherFactorMatrix, const DiscreteMatrix* valueMasks,
                              const DiscreteVectorStorageInfo* dataLengthInfo,
                              const DiscreteVectorStorageInfo* optimizedRowInfo, const CandidateErrorKernels* kernels,
                              bool binaryOnly, bool keepSlacks, bool byCover) {
  const int32_t numValues = dataLengthInfo->numDiscreteValues;
  return SweepContext{dataVectors,
                      firstColumn,
                      matrixBeingOptimized,
                      otherFactorMatrix,
                      dataLengthInfo,
                      optimizedRowInfo,
                      valueMasks->GetPointerToRow(0, dataLengthInfo),
                      valueMasks->GetPointerToRow(numValues - 1, dataLengthInfo),
                      kernels,
                      matrixBeingOptimized->numRows,
                      numValues,
                      dataLengthInfo->numUlonglongElementsRequiredToRepresentVectorInTotal,
                      binaryOnly,
                      keepSlacks,
                      byCover,
                      CoverCandidateKernels::GetKernelsForLength(dataLengthInfo->numUlonglongElementsRequiredToRepresentVectorInTotal),
                      CoverCandidateKernels::AllValuesPayOff(numValues),
                      otherFactorMatrix->GetPointerToRow(0, dataLengthInfo),
                      byCover ? SelectShortTopOnlyWorker(dataLengthInfo->numUlonglongElementsRequiredToRepresentVectorInTotal,
                                                         numValues, binaryOnly, dataVectors->observedCells != nullptr)
                              : nullptr};
}

/// The current values of column c and their capped factor rows F_l AND mask[v_l].
void LoadColumn(const SweepContext& sweep, int32_t c, ColumnScratch* scratch) {
  for (int32_t l = 0; l < sweep.numFactors; ++l) {
    scratch->values[l] = sweep.matrixBeingOptimized->GetValue(l, sweep.firstColumn + c, sweep.optimizedRowInfo);
    const uint64_t* row = sweep.otherFactorMatrix->GetPointerToRow(l, sweep.dataLengthInfo);
    const uint64_t* mask = sweep.maskEntries + static_cast<size_t>(scratch->values[l]) * sweep.numWords;
    uint64_t* cappedRow = scratch->capped.data() + static_cast<size_t>(l) * sweep.numWords;
    for (int32_t w = 0; w < sweep.numWords; ++w) cappedRow[w] = row[w] & mask[w];
  }
}

/// Suffix row l = OR of the capped rows l..k-1; row k is zero.
void FillSuffixOrs(const SweepContext& sweep, ColumnScratch* scratch) {
  const int32_t numWords = sweep.numWords;
  uint64_t* suffix = scratch->suffix.data();
  uint64_t* lastSuffix = suffix + static_cast<size_t>(sweep.numFactors) * numWords;
  std::fill(lastSuffix, lastSuffix + numWords, 0);
  for (int32_t l = sweep.numFactors - 1; l >= 0; --l) {
    const uint64_t* cappedRow = scratch->capped.data() + static_cast<size_t>(l) * numWords;
    const uint64_t* next = suffix + static_cast<size_t>(l + 1) * numWords;
    uint64_t* current = suffix + static_cast<size_t>(l) * numWords;
    for (int32_t w = 0; w < numWords; ++w) current[w] = cappedRow[w] | next[w];
  }
}

[[gnu::always_inline]] inline void CalculateErrorsOfRaises(const SweepContext& sweep, const uint64_t* data, const uint64_t* observed,
                             const uint64_t* row, const uint64_t* others, int32_t errorOfZero, int32_t* errors);

/// The errors of every candidate value of factor l given the others (prefix | suffix row l+1):
/// errors[0] (also kept in errorOfZeroInPass[l]) and, for the candidates allowed, errors[v].
/// observed: null, or the data vector's observed-cell mask (errors over observed cells only).
void CalculateCandidateErrors(const SweepContext& sweep, const uint64_t* data, const uint64_t* observed, int32_t l,
                              ColumnScratch* scratch) {
  const int32_t numWords = sweep.numWords;
  const uint64_t* row = sweep.otherFactorMatrix->GetPointerToRow(l, sweep.dataLengthInfo);
  const uint64_t* next = scratch->suffix.data() + static_cast<size_t>(l + 1) * numWords;
  uint64_t* others = scratch->others.data();
  int32_t* errors = scratch->errors.data();
  int32_t errorOfZero = 0;
  if (observed == nullptr) {
    for (int32_t w = 0; w < numWords; ++w) {
      others[w] = scratch->prefix[w] | next[w];
      errorOfZero += __builtin_popcountll(others[w] ^ data[w]);
    }
  } else {
    for (int32_t w = 0; w < numWords; ++w) {
      others[w] = scratch->prefix[w] | next[w];
      errorOfZero += __builtin_popcountll((others[w] ^ data[w]) & observed[w]);
    }
  }
  scratch->errorOfZeroInPass[l] = errorOfZero;
  CalculateErrorsOfRaises(sweep, data, observed, row, others, errorOfZero, errors);
}

/// errors[0] = errorOfZero, the error with factor l at 0 (others its reconstruction), and the
/// errors of the allowed raises of the factor, whose row of the other matrix is `row`.
[[gnu::always_inline]] inline void CalculateErrorsOfRaises(const SweepContext& sweep, const uint64_t* data, const uint64_t* observed,
                             const uint64_t* row, const uint64_t* others, int32_t errorOfZero, int32_t* errors) {
  const int32_t numWords = sweep.numWords;
  errors[0] = errorOfZero;
  if (observed != nullptr) {
    if (sweep.binaryOnly) {
      errors[sweep.numValues - 1] =
          sweep.kernels->CalculateMaskedCandidateError(others, row, sweep.topMask, data, observed, numWords);
    } else {
      sweep.kernels->CalculateMaskedErrorsOfRaises(others, row, data, observed, sweep.maskEntries, sweep.numValues, 0,
                                                   errorOfZero, numWords, errors);
    }
  } else if (sweep.binaryOnly) {
    errors[sweep.numValues - 1] = sweep.kernels->CalculateCandidateError(others, row, sweep.topMask, data, numWords);
  } else {
    sweep.kernels->CalculateErrorsOfRaises(others, row, data, sweep.maskEntries, sweep.numValues, 0, errorOfZero,
                                           numWords, errors);
  }
}

/// The candidate with the smallest error, if strictly below the current value's (ties: the lowest
/// such value; binaryOnly: only 0 and s - 1); else the current value. *error receives its error,
/// *slack (with sweep.keepSlacks only) the least rise of any other candidate over it
/// (LocalSearch::kNoOtherCandidate if none).
[[gnu::always_inline]] inline int32_t ChooseValue(const SweepContext& sweep, const int32_t* errors, int32_t currentValue, int32_t* error,
                           int32_t* slack) {
  int32_t bestValue = currentValue;
  int32_t bestError = errors[bestValue];
  if (!sweep.keepSlacks) {
    for (int32_t v = 0; v < sweep.numValues; ++v) {
      if (sweep.binaryOnly && v != 0 && v != sweep.numValues - 1) continue;
      if (errors[v] < bestError) {
        bestError = errors[v];
        bestValue = v;
      }
    }
    *error = bestError;
    return bestValue;
  }
  int32_t leastOtherError = LocalSearch::kNoOtherCandidate;  // over the allowed values but bestValue
  for (int32_t v = 0; v < sweep.numValues; ++v) {
    if (v == currentValue || (sweep.binaryOnly && v != 0 && v != sweep.numValues - 1)) continue;
    if (errors[v] < bestError) {
      leastOtherError = std::min(leastOtherError, bestError);
      bestError = errors[v];
      bestValue = v;
    } else {
      leastOtherError = std::min(leastOtherError, errors[v]);
    }
  }
  *error = bestError;
  *slack = leastOtherError == LocalSearch::kNoOtherCandidate ? leastOtherError : leastOtherError - bestError;
  return bestValue;
}

/// Column c's values improved factor by factor until a pass changes nothing (see the file
/// comment of LocalSearch.h); leaves them in scratch->values, adds each factor's exact error
/// without it to scratch->errorWithoutFactor and the changes to *numChanges. Returns the
/// column's final error.
int32_t ImproveColumn(const SweepContext& sweep, int32_t c, ColumnScratch* scratch, int64_t* numChanges) {
  const int32_t numWords = sweep.numWords;
  const uint64_t* data = sweep.dataVectors->GetPointerToRow(c, sweep.dataLengthInfo);
  // Missing cells: errors over the observed cells only (data is 0 in the others).
  const DiscreteMatrix* observedCells = sweep.dataVectors->observedCells;
  const uint64_t* observed = observedCells == nullptr ? nullptr : observedCells->GetPointerToRow(c, sweep.dataLengthInfo);
  int32_t* values = scratch->values.data();
  LoadColumn(sweep, c, scratch);
  int32_t columnError = sweep.kernels->PopCount(data, numWords);  // the error with k = 0
  bool changedInPass = sweep.numFactors > 0;
  while (changedInPass) {
    changedInPass = false;
    FillSuffixOrs(sweep, scratch);
    std::fill(scratch->prefix.begin(), scratch->prefix.end(), 0);
    for (int32_t l = 0; l < sweep.numFactors; ++l) {
      CalculateCandidateErrors(sweep, data, observed, l, scratch);
      int32_t bestError = 0;
      const int32_t bestValue =
          ChooseValue(sweep, scratch->errors.data(), values[l], &bestError, &scratch->slackInPass[l]);
      uint64_t* cappedRow = scratch->capped.data() + static_cast<size_t>(l) * numWords;
      if (bestValue != values[l]) {
        values[l] = bestValue;
        const uint64_t* row = sweep.otherFactorMatrix->GetPointerToRow(l, sweep.dataLengthInfo);
        const uint64_t* mask = sweep.maskEntries + static_cast<size_t>(bestValue) * numWords;
        for (int32_t w = 0; w < numWords; ++w) cappedRow[w] = row[w] & mask[w];
        changedInPass = true;
        ++*numChanges;
      }
      for (int32_t w = 0; w < numWords; ++w) scratch->prefix[w] |= cappedRow[w];
      columnError = bestError;
    }
  }
  // The loop ends after a pass that changed nothing: its error(0) of every factor was taken with
  // all other values final, so it is the exact error without that factor.
  for (int32_t l = 0; l < sweep.numFactors; ++l) scratch->errorWithoutFactor[l] += scratch->errorOfZeroInPass[l];
  return columnError;
}

/// The cover of the capped rows: cover = OR of the rows, coveredTwice = the bits set in at least
/// two of them. Then the OR of all capped rows but row l is
///   others_l = coveredTwice | (cover & ~capped_l)
/// bit for bit: a bit outside capped_l is in others_l when any row has it, a bit of capped_l when
/// another row has it too.
void FillCover(const SweepContext& sweep, ColumnScratch* scratch) {
  const int32_t numWords = sweep.numWords;
  uint64_t* cover = scratch->cover.data();
  uint64_t* coveredTwice = scratch->coveredTwice.data();
  std::fill(cover, cover + numWords, 0);
  std::fill(coveredTwice, coveredTwice + numWords, 0);
  for (int32_t l = 0; l < sweep.numFactors; ++l) {
    if (scratch->values[l] == 0) continue;  // a capped row of value 0 is empty
    const uint64_t* cappedRow = scratch->cappedRows[l];
    for (int32_t w = 0; w < numWords; ++w) {
      coveredTwice[w] |= cover[w] & cappedRow[w];
      cover[w] |= cappedRow[w];
    }
  }
}

/// The candidate errors of factor l as CalculateCandidateErrors computes them, with others_l from
/// the cover (FillCover): in one pass of the cover kernels when only 0 and s - 1 are candidates
/// (s = 2, or binaryOnly) or their all-values form pays off; otherwise others_l is written out
/// for the candidate kernels.
void CalculateCandidateErrorsFromCover(const SweepContext& sweep, const uint64_t* data, const uint64_t* observed,
                                       int32_t l, ColumnScratch* scratch) {
  const int32_t numWords = sweep.numWords;
  const uint64_t* row = sweep.otherRows + static_cast<size_t>(l) * numWords;
  const uint64_t* cappedRow = scratch->cappedRows[l];
  const uint64_t* cover = scratch->cover.data();
  const uint64_t* coveredTwice = scratch->coveredTwice.data();
  int32_t* errors = scratch->errors.data();
  const bool topOnly = sweep.binaryOnly || sweep.numValues == 2;
  if (topOnly || sweep.coverKernelsApply) {
    const CoverCandidateOperands operands{cover, coveredTwice, cappedRow, row, data, observed, numWords, sweep.numValues, topOnly};
    sweep.coverKernels->CalculateCandidateErrors(operands, errors);
    scratch->errorOfZeroInPass[l] = errors[0];
    return;
  }
  uint64_t* others = scratch->others.data();
  int32_t errorOfZero = 0;
  for (int32_t w = 0; w < numWords; ++w) {
    others[w] = coveredTwice[w] | (cover[w] & ~cappedRow[w]);
    const uint64_t difference = others[w] ^ data[w];
    errorOfZero += __builtin_popcountll(observed == nullptr ? difference : difference & observed[w]);
  }
  scratch->errorOfZeroInPass[l] = errorOfZero;
  CalculateErrorsOfRaises(sweep, data, observed, row, others, errorOfZero, errors);
}

/// Points scratch->cappedRows[l] at factor l's capped row for `value`, computing it only for
/// values between 0 and s - 1.
[[gnu::always_inline]] inline void SetCappedRow(const SweepContext& sweep, int32_t l, int32_t value, ColumnScratch* scratch) {
  const int32_t numWords = sweep.numWords;
  const uint64_t* row = sweep.otherRows + static_cast<size_t>(l) * numWords;
  if (value > 0 && value < sweep.numValues - 1) {
    uint64_t* cappedRow = scratch->capped.data() + static_cast<size_t>(l) * numWords;
    const uint64_t* mask = sweep.maskEntries + static_cast<size_t>(value) * numWords;
    for (int32_t w = 0; w < numWords; ++w) cappedRow[w] = row[w] & mask[w];
    scratch->cappedRows[l] = cappedRow;
  } else {
    // Values 0 and s - 1 (all of them for s = 2): a select rather than a branch on random values.
    scratch->cappedRows[l] = value == 0 ? scratch->zeros.data() : row;
  }
}

/// Factor l raised from its value to `value`: the capped row grows from old = cappedRows[l] to
/// new = row AND mask[value] (old ⊆ new), so the bits of new that no row had before are covered
/// once and those that others_l had become covered twice:
///   coveredTwice |= cover & new & ~old,   cover |= new
/// which is FillCover's result for the new values, bit for bit, without a pass over the k rows.
void RaiseInCover(const SweepContext& sweep, int32_t l, int32_t value, ColumnScratch* scratch) {
  const int32_t numWords = sweep.numWords;
  const uint64_t* row = sweep.otherRows + static_cast<size_t>(l) * numWords;
  const uint64_t* mask = sweep.maskEntries + static_cast<size_t>(value) * numWords;
  const uint64_t* old = scratch->cappedRows[l];
  uint64_t* cover = scratch->cover.data();
  uint64_t* coveredTwice = scratch->coveredTwice.data();
  for (int32_t w = 0; w < numWords; ++w) {
    const uint64_t raised = row[w] & mask[w];
    coveredTwice[w] |= cover[w] & raised & ~old[w];
    cover[w] |= raised;
  }
  SetCappedRow(sweep, l, value, scratch);
}

/// ImproveColumn with the others of each factor taken from the column's cover (FillCover) instead
/// of prefix and suffix ORs: one pass over the capped rows per pass over the factors, and one
/// pass over the words per factor (two with the kernels). The cover follows every change: a raise
/// updates it in place (RaiseInCover), a lowering rebuilds it. The column's values are in
/// scratch->values.
///
/// The passes end with one that changes nothing. When the last change before it was at factor
/// j, the factors after j were worked at the final values already, so that pass stops after
/// factor j: the factors it leaves out would repeat their results (error(0), slack, no change).
/// The same candidate errors, values, changes and error as ImproveColumn, bit for bit.
int32_t ImproveColumnByCover(const SweepContext& sweep, const uint64_t* data, const uint64_t* observed,
                             ColumnScratch* scratch, int64_t* numChanges) {
  const int32_t numWords = sweep.numWords;
  int32_t* values = scratch->values.data();
  for (int32_t l = 0; l < sweep.numFactors; ++l) SetCappedRow(sweep, l, values[l], scratch);
  int32_t columnError = sweep.kernels->PopCount(data, numWords);  // the error with k = 0
  bool changedInPass = sweep.numFactors > 0;
  FillCover(sweep, scratch);
  // A pass after one whose last change was at factor j ends after factor j if nothing changed
  // by then (see above).
  int32_t end = sweep.numFactors;
  while (changedInPass) {
    changedInPass = false;
    int32_t lastChange = 0;
    for (int32_t l = 0; l < sweep.numFactors; ++l) {
      if (l == end && !changedInPass) break;
      CalculateCandidateErrorsFromCover(sweep, data, observed, l, scratch);
      int32_t bestError = 0;
      const int32_t bestValue =
          ChooseValue(sweep, scratch->errors.data(), values[l], &bestError, &scratch->slackInPass[l]);
      if (bestValue != values[l]) {
        if (bestValue > values[l]) {
          RaiseInCover(sweep, l, bestValue, scratch);
        } else {
          SetCappedRow(sweep, l, bestValue, scratch);
        }
        const bool lowered = bestValue < values[l];
        values[l] = bestValue;
        if (lowered) FillCover(sweep, scratch);
        changedInPass = true;
        lastChange = l;
        ++*numChanges;
      }
      columnError = bestError;
    }
    end = lastChange + 1;
  }
  for (int32_t l = 0; l < sweep.numFactors; ++l) scratch->errorWithoutFactor[l] += scratch->errorOfZeroInPass[l];
  return columnError;
}

/// ImproveColumnByCover for columns whose candidates are only 0 and s - 1 (s = 2, or binary
/// usage with every value at 0 or s - 1) and whose vectors are kNumWords words, with both
/// candidate errors taken from the column's current error E = popcount((cover ^ data) & observed)
/// (the capped row of a factor is its row at s - 1 and empty at 0):
///
///   factor at s - 1: error(s-1) = E; error(0) = E + popcount(row & D1) − popcount(row & D0),
///                    D1 = ~coveredTwice & data, D0 = ~coveredTwice & ~data & observed
///                    (the bits only this row covers are lost: data has them, or has not)
///   factor at 0:     error(0) = E; error(s-1) = E + popcount(row & C0) − popcount(row & C1),
///                    C0 = ~cover & ~data & observed, C1 = ~cover & data
///                    (the row's bits no row covers are gained)
///
/// (data is 0 outside the observed cells, so data needs no mask.) The four vectors live in
/// registers beside the data and are remade after every change, which also sets E to the
/// chosen error. The factor moves to the other candidate when its error is strictly lower, and
/// its slack is |error(0) − error(s-1)|, as ChooseValue finds them; a raise adds the row to the
/// cover (nothing was capped before), a lowering rebuilds it. Bit for bit the same as
/// ImproveColumnByCover.
template <int32_t kNumWords, bool kMasked>
int32_t ImproveShortTopOnlyColumn(const SweepContext& sweep, const uint64_t* dataVector, const uint64_t* observedVector,
                                  ColumnScratch* scratch, int64_t* numChanges) {
  const int32_t numFactors = sweep.numFactors;
  const int32_t top = sweep.numValues - 1;
  const uint64_t* rows = sweep.otherRows;
  int32_t* values = scratch->values.data();
  int32_t* errorOfZeroInPass = scratch->errorOfZeroInPass.data();
  int32_t* slackInPass = scratch->slackInPass.data();
  uint64_t data[kNumWords];
  uint64_t observed[kNumWords];
  for (int32_t w = 0; w < kNumWords; ++w) {
    data[w] = dataVector[w];
    observed[w] = kMasked ? observedVector[w] : ~uint64_t{0};
  }
  if (numFactors == 0) return sweep.kernels->PopCount(dataVector, kNumWords);
  uint64_t cover[kNumWords];
  uint64_t coveredTwice[kNumWords];
  const auto fillCover = [&]() {
    for (int32_t w = 0; w < kNumWords; ++w) cover[w] = coveredTwice[w] = 0;
    for (int32_t l = 0; l < numFactors; ++l) {
      const uint64_t keep = values[l] != 0 ? ~uint64_t{0} : 0;
      const uint64_t* row = rows + static_cast<size_t>(l) * kNumWords;
      for (int32_t w = 0; w < kNumWords; ++w) {
        const uint64_t capped = row[w] & keep;
        coveredTwice[w] |= cover[w] & capped;
        cover[w] |= capped;
      }
    }
  };
  // rises[1] and falls[1]: D1 and D0 (a factor at s - 1 goes to 0); rises[0] and falls[0]: C0
  // and C1 (a factor at 0 goes to s - 1). The other candidate's error is E + popcount(row &
  // rises) − popcount(row & falls).
  uint64_t rises[2][kNumWords];
  uint64_t falls[2][kNumWords];
  const auto fillChanges = [&]() {
    for (int32_t w = 0; w < kNumWords; ++w) {
      rises[1][w] = ~coveredTwice[w] & data[w];
      falls[1][w] = ~coveredTwice[w] & ~data[w] & observed[w];
      rises[0][w] = ~cover[w] & ~data[w] & observed[w];
      falls[0][w] = ~cover[w] & data[w];
    }
  };
  fillCover();
  fillChanges();
  int32_t columnError = 0;  // E
  for (int32_t w = 0; w < kNumWords; ++w) columnError += __builtin_popcountll((cover[w] ^ data[w]) & observed[w]);
  bool changedInPass = true;
  while (changedInPass) {
    changedInPass = false;
    for (int32_t l = 0; l < numFactors; ++l) {
      const uint64_t* row = rows + static_cast<size_t>(l) * kNumWords;
      const int32_t atTop = values[l] != 0 ? 1 : 0;
      int32_t change = 0;  // the other candidate's error − E
      for (int32_t w = 0; w < kNumWords; ++w) {
        change += __builtin_popcountll(row[w] & rises[atTop][w]) - __builtin_popcountll(row[w] & falls[atTop][w]);
      }
      errorOfZeroInPass[l] = atTop != 0 ? columnError + change : columnError;
      if (sweep.keepSlacks) slackInPass[l] = std::abs(change);
      if (change < 0) {
        values[l] = atTop != 0 ? 0 : top;
        if (atTop != 0) {
          fillCover();
        } else {
          for (int32_t w = 0; w < kNumWords; ++w) {
            coveredTwice[w] |= cover[w] & row[w];
            cover[w] |= row[w];
          }
        }
        fillChanges();
        columnError += change;
        changedInPass = true;
        ++*numChanges;
      }
    }
  }
  for (int32_t l = 0; l < numFactors; ++l) scratch->errorWithoutFactor[l] += errorOfZeroInPass[l];
  return columnError;
}

template <int32_t kNumWords>
ShortColumnWorker ShortTopOnlyWorkerFor(bool masked) {
  return masked ? &ImproveShortTopOnlyColumn<kNumWords, true> : &ImproveShortTopOnlyColumn<kNumWords, false>;
}

/// The short top-only worker for vectors of numWords words (2 or 4: row lengths are even, and
/// longer vectors take the wide cover kernels), or null when the column does not qualify.
ShortColumnWorker SelectShortTopOnlyWorker(int32_t numWords, int32_t numValues, bool binaryOnly, bool masked) {
  if (!binaryOnly && numValues != 2) return nullptr;
  switch (numWords) {
    case 2:
      return ShortTopOnlyWorkerFor<2>(masked);
    case 4:
      return ShortTopOnlyWorkerFor<4>(masked);
    default:
      return nullptr;
  }
}

/// True when every value of the column is 0 or s - 1 (binary usage starts from such values and
/// keeps them; anything else takes the general column method).
bool OnlyZeroOrTop(const int32_t* values, int32_t numFactors, int32_t top) {
  bool only = true;
  for (int32_t l = 0; l < numFactors; ++l) only &= values[l] == 0 || values[l] == top;
  return only;
}

/// Column c worked by the sweep's column method (ImproveColumn, or ImproveColumnByCover and its
/// short top-only form).
[[gnu::always_inline]] inline int32_t WorkColumn(const SweepContext& sweep, int32_t c, ColumnScratch* scratch, int64_t* numChanges) {
  if (!sweep.byCover) return ImproveColumn(sweep, c, scratch, numChanges);
  const uint64_t* data = sweep.dataVectors->GetPointerToRow(c, sweep.dataLengthInfo);
  const DiscreteMatrix* observedCells = sweep.dataVectors->observedCells;
  const uint64_t* observed = observedCells == nullptr ? nullptr : observedCells->GetPointerToRow(c, sweep.dataLengthInfo);
  int32_t* values = scratch->values.data();
  sweep.matrixBeingOptimized->GetColumnValues(sweep.firstColumn + c, sweep.optimizedRowInfo, values);
  if (sweep.shortTopOnlyWorker != nullptr && (sweep.numValues == 2 || OnlyZeroOrTop(values, sweep.numFactors, sweep.numValues - 1))) {
    return sweep.shortTopOnlyWorker(sweep, data, observed, scratch, numChanges);
  }
  return ImproveColumnByCover(sweep, data, observed, scratch, numChanges);
}

/// Factors of a column whose bounds may fail and still be settled by computing their candidates
/// exactly (FactorAtBest); with more, the column is worked in full. After a re-seeding only the
/// re-seeded factor's bounds fail in most columns.
constexpr int32_t kMaxFactorsCheckedExactly = 2;

/// True when no allowed value of factor l lowers column c's error, its other values (in
/// scratch->values) staying; *slack receives the factor's exact slack then.
bool FactorAtBest(const SweepContext& sweep, int32_t c, int32_t l, ColumnScratch* scratch, int32_t* slack) {
  const int32_t numWords = sweep.numWords;
  const uint64_t* data = sweep.dataVectors->GetPointerToRow(c, sweep.dataLengthInfo);
  const DiscreteMatrix* observedCells = sweep.dataVectors->observedCells;
  const uint64_t* observed = observedCells == nullptr ? nullptr : observedCells->GetPointerToRow(c, sweep.dataLengthInfo);
  const int32_t* values = scratch->values.data();
  uint64_t* others = scratch->others.data();
  std::fill(others, others + numWords, 0);
  for (int32_t f = 0; f < sweep.numFactors; ++f) {
    if (f == l || values[f] == 0) continue;
    const uint64_t* row = sweep.otherFactorMatrix->GetPointerToRow(f, sweep.dataLengthInfo);
    const uint64_t* mask = sweep.maskEntries + static_cast<size_t>(values[f]) * numWords;
    for (int32_t w = 0; w < numWords; ++w) others[w] |= row[w] & mask[w];
  }
  int32_t errorOfZero = 0;
  for (int32_t w = 0; w < numWords; ++w) {
    const uint64_t difference = others[w] ^ data[w];
    errorOfZero += __builtin_popcountll(observed == nullptr ? difference : difference & observed[w]);
  }
  const uint64_t* row = sweep.otherFactorMatrix->GetPointerToRow(l, sweep.dataLengthInfo);
  const bool topOnly = sweep.binaryOnly || sweep.numValues == 2;
  if (sweep.byCover && (topOnly || sweep.coverKernelsApply)) {
    // others as a cover of its own: cover = coveredTwice = others and an empty capped row give
    // others back (coveredTwice | (cover & ~0)).
    const CoverCandidateOperands operands{others, others, scratch->zeros.data(), row, data, observed, numWords, sweep.numValues, topOnly};
    sweep.coverKernels->CalculateCandidateErrors(operands, scratch->errors.data());
  } else {
    CalculateErrorsOfRaises(sweep, data, observed, row, others, errorOfZero, scratch->errors.data());
  }
  int32_t error = 0;
  return ChooseValue(sweep, scratch->errors.data(), values[l], &error, slack) == values[l];
}

/// The fixed-point test of LocalSearch::Converge for column c: loads the column's values into
/// scratch->values and returns true when the column is provably at its best values after the
/// logged changes of the other matrix: every factor's slack bound minus its possible fall stays
/// >= 0, or, for at most kMaxFactorsCheckedExactly factors where it does not, FactorAtBest holds.
/// Then the bounds become the lowered ones (the exact slacks for the factors checked exactly);
/// otherwise they are left as they were.
template <typename ChangeLog>
[[gnu::always_inline]] inline bool BoundsHold(const SweepContext& sweep, int32_t c, const ChangeLog& changes, int32_t* slack, ColumnScratch* scratch) {
  const int32_t numFactors = sweep.numFactors;
  int32_t* values = scratch->values.data();
  // The (kMaxFactorsCheckedExactly + 1)-th smallest slack: a common fall above it fails more
  // factors than are checked exactly.
  int64_t smallest[kMaxFactorsCheckedExactly + 1];
  std::fill(smallest, smallest + kMaxFactorsCheckedExactly + 1, int64_t{LocalSearch::kNoOtherCandidate});
  sweep.matrixBeingOptimized->GetColumnValues(sweep.firstColumn + c, sweep.optimizedRowInfo, values);
  for (int32_t l = 0; l < numFactors; ++l) {
    int64_t candidate = slack[l];
    for (int64_t& entry : smallest) {
      if (candidate < entry) std::swap(candidate, entry);
    }
  }
  const int64_t limitOfCommonFall = smallest[kMaxFactorsCheckedExactly];
  const DiscreteMatrix* observedCells = sweep.dataVectors->observedCells;
  int64_t* rise = scratch->boundRise.data();
  std::fill(rise, rise + numFactors, 0);
  int64_t sumOfMoves = 0;  // Σ_y d_y
  // Adds logged column t's move to the sum and its extra falls to rise; false once the common
  // fall fails more factors than are checked exactly.
  const auto account = [&](int32_t t) {
    const auto* first = changes.entries.data() + changes.firstEntry[t];
    const auto* last = changes.entries.data() + changes.firstEntry[t + 1];
    int32_t move = 0;  // d_y
    for (const auto* e = first; e != last; ++e) {
      const int32_t x = values[e->factor];
      move = std::max(move, std::abs(std::min(e->oldValue, x) - std::min(e->newValue, x)));
    }
    sumOfMoves += move;
    for (const auto* e = first; e != last; ++e) {
      rise[e->factor] += std::max(move, std::abs(e->oldValue - e->newValue)) - move;
    }
    return 2 * sumOfMoves <= limitOfCommonFall;
  };
  if (changes.grouped && observedCells == nullptr) {
    for (int32_t f = 0; f < numFactors; ++f) {
      if (values[f] == 0) {
        rise[f] += changes.singleFactorTotal[f];
        continue;
      }
      for (int32_t t : changes.singleFactor[f]) {
        if (!account(t)) return false;
      }
    }
    for (int32_t t : changes.multiFactor) {
      if (!account(t)) return false;
    }
  } else {
    const int32_t numLogged = static_cast<int32_t>(changes.columns.size());
    for (int32_t t = 0; t < numLogged; ++t) {
      if (observedCells != nullptr && observedCells->GetValue(c, changes.columns[t], sweep.dataLengthInfo) == 0) continue;
      if (!account(t)) return false;
    }
  }
  int32_t checkedExactly[kMaxFactorsCheckedExactly];
  int32_t exactSlack[kMaxFactorsCheckedExactly];
  int32_t numCheckedExactly = 0;
  for (int32_t l = 0; l < numFactors; ++l) {
    if (slack[l] == LocalSearch::kNoOtherCandidate || slack[l] >= 2 * sumOfMoves + rise[l]) continue;
    if (numCheckedExactly == kMaxFactorsCheckedExactly) return false;
    checkedExactly[numCheckedExactly++] = l;
  }
  for (int32_t t = 0; t < numCheckedExactly; ++t) {
    if (!FactorAtBest(sweep, c, checkedExactly[t], scratch, &exactSlack[t])) return false;
  }
  for (int32_t l = 0; l < numFactors; ++l) {
    if (slack[l] != LocalSearch::kNoOtherCandidate) slack[l] -= static_cast<int32_t>(std::min<int64_t>(slack[l], 2 * sumOfMoves + rise[l]));
  }
  for (int32_t t = 0; t < numCheckedExactly; ++t) slack[checkedExactly[t]] = exactSlack[t];
  return true;
}

/// The error of column c at its current values, which stay in scratch->values: the column of a
/// stopped sweep that was not reached.
int32_t CurrentColumnError(const SweepContext& sweep, int32_t c, ColumnScratch* scratch) {
  const uint64_t* data = sweep.dataVectors->GetPointerToRow(c, sweep.dataLengthInfo);
  const DiscreteMatrix* observedCells = sweep.dataVectors->observedCells;
  const uint64_t* observed = observedCells == nullptr ? nullptr : observedCells->GetPointerToRow(c, sweep.dataLengthInfo);
  LoadColumn(sweep, c, scratch);
  FillSuffixOrs(sweep, scratch);
  const uint64_t* reconstruction = scratch->suffix.data();  // suffix row 0: the OR of every capped row
  int32_t error = 0;
  for (int32_t w = 0; w < sweep.numWords; ++w) {
    error += __builtin_popcountll((reconstruction[w] ^ data[w]) & (observed == nullptr ? ~uint64_t{0} : observed[w]));
  }
  return error;
}

}  // namespace

LocalSearch::LocalSearch(const PackedFactorizationProblem* problem, const Threading& threading)
    : problem(problem), kernels(CandidateErrorKernelSelector::GetActiveKernels()), threading(threading) {}

LocalSearch::LocalSearch(const PackedFactorizationProblem* problem) : LocalSearch(problem, Threading()) {}

LocalSearch::~LocalSearch() = default;

bool LocalSearch::SkippingPaysOff() const {
  // A divided problem (exchange) sweeps only this process's columns: no skipping there.
  return skipping == Skipping::kFixedPointBounds && problem->exchange == nullptr &&
         std::min(problem->infoM->numUlonglongElementsRequiredToRepresentVectorInTotal,
                  problem->infoN->numUlonglongElementsRequiredToRepresentVectorInTotal) >= threading.minWordsForSkipping;
}

LocalSearch::SweepOutcome LocalSearch::ImproveUsage(DiscreteMatrix* usageTransposed, const DiscreteMatrix* basis,
                                                    const std::function<bool()>& stop) const {
  SearchExchange* exchange = problem->exchange;
  SweepOutcome outcome = Sweep(problem->dataMatrix, exchange != nullptr ? exchange->GetUsageRows().first : 0, usageTransposed,
                               basis, problem->rowValueMasks, problem->infoM, problem->infoN, problem->binaryUsage, stop);
  if (exchange != nullptr) CompleteDividedSweep(true, usageTransposed, &outcome);
  return outcome;
}

LocalSearch::SweepOutcome LocalSearch::ImproveBasis(const DiscreteMatrix* usageTransposed, DiscreteMatrix* basis,
                                                    const std::function<bool()>& stop) const {
  SearchExchange* exchange = problem->exchange;
  SweepOutcome outcome = Sweep(problem->dataMatrixTransposed, exchange != nullptr ? exchange->GetBasisColumns().first : 0, basis,
                               usageTransposed, problem->columnValueMasks, problem->infoN, problem->infoM, false, stop);
  if (exchange != nullptr) CompleteDividedSweep(false, basis, &outcome);
  return outcome;
}

void LocalSearch::CompleteDividedSweep(bool usage, DiscreteMatrix* matrixBeingOptimized, SweepOutcome* outcome) const {
  // The counts as one array: the factor shares, then the error and the number of changes.
  std::vector<int64_t> counts(outcome->errorWithoutFactor);
  counts.push_back(outcome->error);
  counts.push_back(outcome->numChanges);
  const int32_t numCounts = static_cast<int32_t>(counts.size());
  if (usage) {
    problem->exchange->CompleteUsageSweep(matrixBeingOptimized, outcome->vectorErrors.data(), counts.data(), numCounts);
  } else {
    problem->exchange->CompleteBasisSweep(matrixBeingOptimized, outcome->vectorErrors.data(), counts.data(), numCounts);
  }
  outcome->numChanges = counts.back();
  counts.pop_back();
  outcome->error = counts.back();
  counts.pop_back();
  outcome->errorWithoutFactor = std::move(counts);
}

LocalSearch::SweepOutcome LocalSearch::Sweep(const DiscreteMatrix* dataVectors, int32_t firstColumn, DiscreteMatrix* matrixBeingOptimized,
                                             const DiscreteMatrix* otherFactorMatrix, const DiscreteMatrix* valueMasks,
                                             const DiscreteVectorStorageInfo* dataLengthInfo,
                                             const DiscreteVectorStorageInfo* optimizedRowInfo, bool binaryOnly,
                                             const std::function<bool()>& stop, int32_t* slackBounds, uint8_t* known,
                                             const ChangeLog* otherChanges, ChangeLog* ownChanges) const {
  const int32_t numColumns = dataVectors->numRows;
  const int32_t numFactors = matrixBeingOptimized->numRows;
  const int32_t numValues = dataLengthInfo->numDiscreteValues;
  const int32_t numWords = dataLengthInfo->numUlonglongElementsRequiredToRepresentVectorInTotal;
  const SweepContext sweep = MakeSweepContext(dataVectors, firstColumn, matrixBeingOptimized, otherFactorMatrix, valueMasks,
                                              dataLengthInfo, optimizedRowInfo, kernels, binaryOnly, slackBounds != nullptr,
                                              columnMethod == ColumnMethod::kCover);

  SweepOutcome outcome;
  outcome.errorWithoutFactor.assign(numFactors, 0);
  outcome.vectorErrors.assign(optimizedRowInfo->vectorDimension, 0);
  // newValues[c·k + l]: the value of factor l in column c after the sweep. The matrix itself is
  // only read during the sweep and rewritten afterwards, so no column reads a half-written word.
  std::vector<int32_t> newValues(static_cast<size_t>(numColumns) * numFactors);
  // The bounds are tried only while a test costs less than working the column: a log of more
  // changed columns than a column has word operations would cost as much and rarely hold.
  const bool tryBounds = slackBounds != nullptr && otherChanges != nullptr &&
                         static_cast<int64_t>(otherChanges->columns.size()) <= static_cast<int64_t>(numFactors) * numWords;
  // changed[c]: the sweep changed column c (logged into ownChanges before the write-back; only
  // changed columns are written back).
  std::vector<uint8_t> changed(numColumns, 0);
  // Set once stop() returns true; from then on every thread only counts the errors of the columns
  // it reaches. stop() is called by one thread at a time (a thread that finds it busy goes on).
  std::atomic<bool> stopped{false};
  std::mutex polling;

  const int64_t workPerColumn = static_cast<int64_t>(numFactors) * (numWords + 1) * numValues;
  const int64_t work = numColumns * workPerColumn;
  const bool useThreads = work >= threading.minWorkForThreads;
  const int32_t numThreads = std::max(threading.numThreads, 1);
  (void)useThreads;
  (void)numThreads;

  // Column c: polled before, then counted (stopped), skipped (its bounds hold) or worked; its
  // values after the sweep go to newValues.
  const auto sweepColumn = [&](int32_t c, SweepPart* part) __attribute__((always_inline)) {
    ColumnScratch& scratch = part->scratch;
    if (stop && !stopped.load(std::memory_order_relaxed) && part->workSincePoll >= threading.minWorkBetweenPolls &&
        polling.try_lock()) {
      if (stop()) stopped.store(true, std::memory_order_relaxed);
      polling.unlock();
      part->workSincePoll = 0;
    }
    part->workSincePoll += workPerColumn;
    int32_t* slack = slackBounds != nullptr ? slackBounds + static_cast<size_t>(c) * numFactors : nullptr;
    if (stopped.load(std::memory_order_relaxed)) {
      const int32_t columnError = CurrentColumnError(sweep, c, &scratch);
      outcome.vectorErrors[firstColumn + c] = columnError;
      part->error += columnError;
    } else if (tryBounds && known[c] != 0 && BoundsHold(sweep, c, *otherChanges, slack, &scratch)) {
      ++part->skipped;
    } else {
      const int64_t changesBefore = part->changes;
      const int32_t columnError = WorkColumn(sweep, c, &scratch, &part->changes);
      outcome.vectorErrors[firstColumn + c] = columnError;
      part->error += columnError;
      if (slack != nullptr) {
        std::copy(scratch.slackInPass.begin(), scratch.slackInPass.end(), slack);
        known[c] = 1;
      }
      if (part->changes != changesBefore) changed[c] = 1;
    }
    std::copy(scratch.values.begin(), scratch.values.end(), newValues.begin() + static_cast<size_t>(c) * numFactors);
  };
  // A part's counts into the outcome's (called under a lock or by one thread at a time).
  const auto addPart = [&](const SweepPart& part) {
    for (int32_t l = 0; l < numFactors; ++l) outcome.errorWithoutFactor[l] += part.scratch.errorWithoutFactor[l];
    outcome.error += part.error;
    outcome.numChanges += part.changes;
    outcome.numColumnsSkipped += part.skipped;
  };
  // The log, while the matrix still holds the values before the sweep.
  const auto logChanges = [&] {
    if (ownChanges == nullptr) return;
    ownChanges->columns.clear();
    ownChanges->entries.clear();
    ownChanges->firstEntry.assign(1, 0);
    for (int32_t c = 0; c < numColumns; ++c) {
      if (changed[c] == 0) continue;
      const size_t base = static_cast<size_t>(c) * numFactors;
      for (int32_t l = 0; l < numFactors; ++l) {
        const int32_t oldValue = matrixBeingOptimized->GetValue(l, firstColumn + c, optimizedRowInfo);
        if (oldValue != newValues[base + l]) ownChanges->entries.push_back({l, oldValue, newValues[base + l]});
      }
      ownChanges->columns.push_back(firstColumn + c);
      ownChanges->firstEntry.push_back(static_cast<int32_t>(ownChanges->entries.size()));
    }
  };
  // The write-back of factor row l; rows of different factors share no word.
  const auto writeBackRow = [&](int32_t l) {
    for (int32_t c = 0; c < numColumns; ++c) {
      if (changed[c] == 0) continue;
      matrixBeingOptimized->SetValue(l, firstColumn + c, newValues[static_cast<size_t>(c) * numFactors + l], optimizedRowInfo);
    }
  };

  // Columns per share that a thread of a helped sweep takes at a time: at least minWorkPerShare
  // of work (k = 0: one share of every column), and no more than kSharesPerThread shares per
  // thread taking part.
  const int64_t shareWork = std::max<int64_t>(threading.minWorkPerShare, 1);
  const int64_t columnWork = std::max<int64_t>(workPerColumn, 1);
  const int32_t leastColumnsPerShare = static_cast<int32_t>(
      std::clamp<int64_t>((shareWork + columnWork - 1) / columnWork, 1, std::max(numColumns, 1)));
  const int32_t numHelpers =
      useThreads ? HelpersOfSweep(threading, (numColumns + leastColumnsPerShare - 1) / leastColumnsPerShare) : 0;
  const int32_t mostShares = kSharesPerThread * (numHelpers + 1);
  const int32_t columnsPerShare = std::max(leastColumnsPerShare, (numColumns + mostShares - 1) / mostShares);
  const int32_t numShares = (numColumns + columnsPerShare - 1) / columnsPerShare;
  (void)numShares;
  if (numHelpers > 0) {
#if defined(_OPENMP)
    // Inside the rounds' team with threads that have no round left: this thread and numHelpers
    // tasks, which those threads run while they wait at the end of the rounds' loop, take shares
    // of the columns from one counter. A part is a thread's scratch and counts, made at its first
    // share (a task that comes too late to find a share makes none).
    if (threading.numSweepsHelped != nullptr) threading.numSweepsHelped->fetch_add(1, std::memory_order_relaxed);
    std::atomic<int32_t> nextShare{0};
    std::mutex adding;
    const auto takeShares = [&] {
      std::unique_ptr<SweepPart> part;
      for (int32_t share = nextShare.fetch_add(1, std::memory_order_relaxed); share < numShares;
           share = nextShare.fetch_add(1, std::memory_order_relaxed)) {
        if (part == nullptr) part = std::make_unique<SweepPart>(numFactors, numWords, numValues, threading.minWorkBetweenPolls);
        const int32_t end = std::min(numColumns, (share + 1) * columnsPerShare);
        for (int32_t c = share * columnsPerShare; c < end; ++c) sweepColumn(c, part.get());
      }
      if (part == nullptr) return;
      const std::lock_guard<std::mutex> lock(adding);
      addPart(*part);
    };
    for (int32_t helper = 0; helper < numHelpers; ++helper) {
#pragma omp task default(none) shared(takeShares)
      takeShares();
    }
    takeShares();
    // Past the wait every share is done and its part added (the tasks' writes are seen here).
#pragma omp taskwait
    logChanges();
    for (int32_t l = 0; l < numFactors; ++l) writeBackRow(l);
#endif
  } else {
#if defined(_OPENMP)
#pragma omp parallel if (useThreads) num_threads(numThreads)
#endif
    {
      SweepPart part(numFactors, numWords, numValues, threading.minWorkBetweenPolls);
#if defined(_OPENMP)
#pragma omp for schedule(dynamic, kColumnsPerChunk)
#endif
      for (int32_t c = 0; c < numColumns; ++c) sweepColumn(c, &part);
#if defined(_OPENMP)
#pragma omp critical(local_search_factor_shares)
#endif
      addPart(part);
#if defined(_OPENMP)
#pragma omp barrier
#pragma omp single
#endif
      logChanges();
#if defined(_OPENMP)
      // Write-back: one thread per factor row, so no two threads write the same word.
#pragma omp for schedule(static)
#endif
      for (int32_t l = 0; l < numFactors; ++l) writeBackRow(l);
    }
  }
  outcome.stopped = stopped.load(std::memory_order_relaxed);
  return outcome;
}

void LocalSearch::ChangeLog::Group(int32_t numFactors) {
  singleFactor.assign(numFactors, {});
  singleFactorTotal.assign(numFactors, 0);
  multiFactor.clear();
  for (int32_t t = 0; t < static_cast<int32_t>(columns.size()); ++t) {
    if (firstEntry[t + 1] - firstEntry[t] != 1) {
      multiFactor.push_back(t);
      continue;
    }
    const ChangeEntry& entry = entries[firstEntry[t]];
    singleFactor[entry.factor].push_back(t);
    singleFactorTotal[entry.factor] += std::abs(entry.oldValue - entry.newValue);
  }
  grouped = true;
}

LocalSearch::Memory::Memory(const PackedFactorizationProblem* problem, int32_t numFactors)
    : problem(problem), numFactors(numFactors) {
  numColumns[0] = problem->infoN->vectorDimension;
  numColumns[1] = problem->infoM->vectorDimension;
  for (int32_t side = 0; side < 2; ++side) {
    slack[side].assign(static_cast<size_t>(numColumns[side]) * numFactors, 0);
    known[side].assign(numColumns[side], 0);
    isPending[side].assign(numColumns[side], 0);
    pendingOld[side].assign(static_cast<size_t>(numColumns[side]) * numFactors, 0);
  }
}

void LocalSearch::Memory::Forget() {
  for (int32_t side = 0; side < 2; ++side) {
    std::fill(known[side].begin(), known[side].end(), 0);
    for (int32_t c : pending[side]) isPending[side][c] = 0;
    pending[side].clear();
  }
}

void LocalSearch::Memory::AddPending(int32_t side, int32_t c, const int32_t* oldValues) {
  if (isPending[side][c] != 0) return;  // the values since the other side's bounds were taken stay
  isPending[side][c] = 1;
  pending[side].push_back(c);
  std::copy(oldValues, oldValues + numFactors, pendingOld[side].begin() + static_cast<size_t>(c) * numFactors);
}

void LocalSearch::Memory::SaveFactor(int32_t l, const DiscreteMatrix* usageTransposed, const DiscreteMatrix* basis) {
  savedFactor = l;
  savedValues[0].resize(numColumns[0]);
  savedValues[1].resize(numColumns[1]);
  for (int32_t i = 0; i < numColumns[0]; ++i) savedValues[0][i] = usageTransposed->GetValue(l, i, problem->infoN);
  for (int32_t j = 0; j < numColumns[1]; ++j) savedValues[1][j] = basis->GetValue(l, j, problem->infoM);
}

void LocalSearch::Memory::NoteFactorChanged(const DiscreteMatrix* usageTransposed, const DiscreteMatrix* basis) {
  const int32_t l = savedFactor;
  std::vector<int32_t> oldValues(numFactors);
  for (int32_t side = 0; side < 2; ++side) {
    const DiscreteMatrix* matrix = side == 0 ? usageTransposed : basis;
    const DiscreteVectorStorageInfo* info = side == 0 ? problem->infoN : problem->infoM;
    for (int32_t c = 0; c < numColumns[side]; ++c) {
      if (matrix->GetValue(l, c, info) == savedValues[side][c]) continue;
      known[side][c] = 0;
      for (int32_t f = 0; f < numFactors; ++f) oldValues[f] = matrix->GetValue(f, c, info);
      oldValues[l] = savedValues[side][c];
      AddPending(side, c, oldValues.data());
    }
  }
  savedFactor = -1;
}

LocalSearch::SweepOutcome LocalSearch::SweepWithMemory(int32_t side, DiscreteMatrix* usageTransposed,
                                                       DiscreteMatrix* basis, Memory* memory, bool useBounds,
                                                       const std::function<bool()>& stop) const {
  const int32_t numFactors = basis->numRows;
  const int32_t other = 1 - side;
  // The other side's changes since this side's bounds were taken, against its values now.
  const DiscreteMatrix* otherMatrix = side == 0 ? basis : usageTransposed;
  const DiscreteVectorStorageInfo* otherInfo = side == 0 ? problem->infoM : problem->infoN;
  ChangeLog otherChanges;
  otherChanges.firstEntry.assign(1, 0);
  std::vector<int32_t>& pendingColumns = memory->pending[other];
  std::sort(pendingColumns.begin(), pendingColumns.end());
  for (int32_t y : pendingColumns) {
    memory->isPending[other][y] = 0;
    const int32_t* oldValues = memory->pendingOld[other].data() + static_cast<size_t>(y) * numFactors;
    const size_t entriesBefore = otherChanges.entries.size();
    for (int32_t l = 0; l < numFactors; ++l) {
      const int32_t value = otherMatrix->GetValue(l, y, otherInfo);
      if (value != oldValues[l]) otherChanges.entries.push_back({l, oldValues[l], value});
    }
    if (otherChanges.entries.size() == entriesBefore) continue;
    otherChanges.columns.push_back(y);
    otherChanges.firstEntry.push_back(static_cast<int32_t>(otherChanges.entries.size()));
  }
  pendingColumns.clear();
  otherChanges.Group(numFactors);

  ChangeLog ownChanges;
  int32_t* slack = memory->slack[side].data();
  uint8_t* known = memory->known[side].data();
  const ChangeLog* changes = useBounds ? &otherChanges : nullptr;
  SweepOutcome outcome =
      side == 0 ? Sweep(problem->dataMatrix, 0, usageTransposed, basis, problem->rowValueMasks, problem->infoM,
                        problem->infoN, problem->binaryUsage, stop, slack, known, changes, &ownChanges)
                : Sweep(problem->dataMatrixTransposed, 0, basis, usageTransposed, problem->columnValueMasks,
                        problem->infoN, problem->infoM, false, stop, slack, known, changes, &ownChanges);
  if (outcome.stopped) {
    // The columns not reached kept bounds that the pending changes were not taken from.
    memory->Forget();
    return outcome;
  }
  // Own changes become pending for the other side, with the values before this sweep.
  std::vector<int32_t> oldValues(numFactors);
  const DiscreteMatrix* ownMatrix = side == 0 ? usageTransposed : basis;
  const DiscreteVectorStorageInfo* ownInfo = side == 0 ? problem->infoN : problem->infoM;
  for (size_t t = 0; t < ownChanges.columns.size(); ++t) {
    const int32_t c = ownChanges.columns[t];
    for (int32_t l = 0; l < numFactors; ++l) oldValues[l] = ownMatrix->GetValue(l, c, ownInfo);
    for (int32_t e = ownChanges.firstEntry[t]; e < ownChanges.firstEntry[t + 1]; ++e) {
      oldValues[ownChanges.entries[e].factor] = ownChanges.entries[e].oldValue;
    }
    memory->AddPending(side, c, oldValues.data());
  }
  return outcome;
}

LocalSearch::SweepOutcome LocalSearch::ImproveUsage(DiscreteMatrix* usageTransposed, const DiscreteMatrix* basis,
                                                    Memory* memory, const std::function<bool()>& stop) const {
  return SweepWithMemory(0, usageTransposed, const_cast<DiscreteMatrix*>(basis), memory, false, stop);
}

LocalSearch::SweepOutcome LocalSearch::ImproveBasis(const DiscreteMatrix* usageTransposed, DiscreteMatrix* basis,
                                                    Memory* memory, const std::function<bool()>& stop) const {
  return SweepWithMemory(1, const_cast<DiscreteMatrix*>(usageTransposed), basis, memory, false, stop);
}

void LocalSearch::CheckFixedPoints(int32_t side, DiscreteMatrix* usageTransposed, DiscreteMatrix* basis,
                                   const Memory& memory) const {
  const SweepContext sweep =
      side == 0 ? MakeSweepContext(problem->dataMatrix, 0, usageTransposed, basis, problem->rowValueMasks, problem->infoM,
                                   problem->infoN, kernels, problem->binaryUsage, true, false)
                : MakeSweepContext(problem->dataMatrixTransposed, 0, basis, usageTransposed, problem->columnValueMasks,
                                   problem->infoN, problem->infoM, kernels, false, true, false);
  const int32_t numColumns = sweep.dataVectors->numRows;
  ColumnScratch scratch(sweep.numFactors, sweep.numWords, sweep.numValues);
  for (int32_t c = 0; c < numColumns; ++c) {
    int64_t numChanges = 0;
    ImproveColumn(sweep, c, &scratch, &numChanges);
    if (numChanges != 0) ++fixedPointCheck->numFailures;
    if (memory.known[side][c] == 0) continue;
    for (int32_t l = 0; l < sweep.numFactors; ++l) {
      if (memory.slack[side][static_cast<size_t>(c) * sweep.numFactors + l] > scratch.slackInPass[l]) ++fixedPointCheck->numFailures;
    }
  }
}

int64_t LocalSearch::PairError(const DiscreteMatrix* usageTransposed, const DiscreteMatrix* basis) const {
  const DiscreteMatrix* data = problem->dataMatrix;
  const DiscreteMatrix* observedCells = data->observedCells;
  const DiscreteVectorStorageInfo* infoM = problem->infoM;
  const int32_t n = data->numRows;
  const int32_t numFactors = basis->numRows;
  const int32_t numWords = infoM->numUlonglongElementsRequiredToRepresentVectorInTotal;
  const uint64_t* masks = problem->rowValueMasks->GetPointerToRow(0, infoM);
  int64_t error = 0;
  const int64_t work = static_cast<int64_t>(n) * numFactors * (numWords + 1);
  const bool useThreads = work >= threading.minWorkForThreads;
  const int32_t numThreads = std::max(threading.numThreads, 1);
  (void)useThreads;
  (void)numThreads;
#if defined(_OPENMP)
#pragma omp parallel if (useThreads) num_threads(numThreads) reduction(+ : error)
#endif
  {
    std::vector<uint64_t> reconstruction(numWords);
#if defined(_OPENMP)
#pragma omp for schedule(dynamic, kColumnsPerChunk)
#endif
    for (int32_t i = 0; i < n; ++i) {
      std::fill(reconstruction.begin(), reconstruction.end(), 0);
      for (int32_t l = 0; l < numFactors; ++l) {
        const int32_t value = usageTransposed->GetValue(l, i, problem->infoN);
        if (value == 0) continue;
        const uint64_t* row = basis->GetPointerToRow(l, infoM);
        const uint64_t* mask = masks + static_cast<size_t>(value) * numWords;
        for (int32_t w = 0; w < numWords; ++w) reconstruction[w] |= row[w] & mask[w];
      }
      const uint64_t* dataRow = data->GetPointerToRow(i, infoM);
      const uint64_t* observed = observedCells == nullptr ? nullptr : observedCells->GetPointerToRow(i, infoM);
      int64_t rowError = 0;
      for (int32_t w = 0; w < numWords; ++w) {
        const uint64_t difference = reconstruction[w] ^ dataRow[w];
        rowError += __builtin_popcountll(observed == nullptr ? difference : difference & observed[w]);
      }
      error += rowError;
    }
  }
  return error;
}

int64_t LocalSearch::Converge(DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, int32_t maxNumSweeps,
                              const std::function<bool()>& stop, bool basisFirst) const {
  return Converge(usageTransposed, basis, maxNumSweeps, stop, basisFirst, nullptr);
}

int64_t LocalSearch::Converge(DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, int32_t maxNumSweeps,
                              const std::function<bool()>& stop, bool basisFirst, Memory* memory) const {
  // A sweep leaves its matrix at its best values given the other one. When the next sweep changes
  // nothing, the other matrix is unchanged too, so both are: the pair is converged. The first
  // sweep is the exception, because nothing was known about the other matrix before it.
  const bool useBounds = SkippingPaysOff();
  std::unique_ptr<Memory> ownMemory;
  if (useBounds && memory == nullptr) {
    ownMemory = std::make_unique<Memory>(problem, basis->numRows);
    memory = ownMemory.get();
  }
  int64_t error = -1;
  bool errorIsExact = true;
  for (int32_t sweep = 0; sweep < maxNumSweeps; ++sweep) {
    if (stop && stop()) break;
    const bool usageSide = (sweep % 2 == 0) != basisFirst;
    const int32_t side = usageSide ? 0 : 1;
    SweepOutcome outcome;
    if (memory != nullptr) {
      outcome = SweepWithMemory(side, usageTransposed, basis, memory, useBounds, stop);
      if (fixedPointCheck != nullptr) {
        ++fixedPointCheck->numSweeps;
        fixedPointCheck->numColumnsSkipped += outcome.numColumnsSkipped;
        if (!outcome.stopped) CheckFixedPoints(side, usageTransposed, basis, *memory);
      }
    } else {
      outcome = usageSide ? ImproveUsage(usageTransposed, basis, stop) : ImproveBasis(usageTransposed, basis, stop);
    }
    error = outcome.error;
    errorIsExact = outcome.numColumnsSkipped == 0;
    if (outcome.stopped || (outcome.numChanges == 0 && sweep > 0)) break;
  }
  // Stopped before the first sweep: a sweep that stops at once only counts the pair's error.
  if (error < 0) {
    error = ImproveUsage(usageTransposed, basis, stop).error;
    if (memory != nullptr) memory->Forget();
  } else if (!errorIsExact) {
    error = PairError(usageTransposed, basis);
  }
  return error;
}

}  // namespace FACTORIZER_CONFIGURATION
