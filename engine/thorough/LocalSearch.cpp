/**
 * @file LocalSearch.cpp
 * @brief Cell-wise best-value sweeps over usage rows and basis columns, serial or OpenMP-parallel.
 */
#include "engine/thorough/LocalSearch.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "kernels/CandidateErrorKernelSelector.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"

inline namespace FACTORIZER_CONFIGURATION {

namespace {

/// Columns handed to a thread at a time. A column costs O(k·W) word operations, so 16 of them
/// keep the scheduling overhead small and the imbalance at the end of a sweep short.
[[maybe_unused]] constexpr int kColumnsPerChunk = 16;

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
        errorWithoutFactor(numFactors, 0) {}
  std::vector<uint64_t> capped;              ///< row l: F_l AND mask[v_l] (k·W words)
  std::vector<uint64_t> suffix;              ///< row l: OR of capped rows l..k-1; row k is zero
  std::vector<uint64_t> prefix;              ///< OR of capped rows 0..l-1 as the pass stands
  std::vector<uint64_t> others;              ///< prefix | suffix row l+1
  std::vector<int32_t> errors;               ///< errors[v]: the column's error with v_l = v
  std::vector<int32_t> values;               ///< v_0..v_{k-1} of the current column
  std::vector<int32_t> errorOfZeroInPass;    ///< error(0) of each factor in the latest pass
  std::vector<int64_t> errorWithoutFactor;   ///< this thread's sums of error(0) per factor
};

/// Everything of one sweep that its columns share: the matrices, the layouts, the masks, the sizes.
struct SweepContext {
  const DiscreteMatrix* dataVectors;           ///< one data vector per column being optimized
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
};

/// The current values of column c and their capped factor rows F_l AND mask[v_l].
void LoadColumn(const SweepContext& sweep, int32_t c, ColumnScratch* scratch) {
  for (int32_t l = 0; l < sweep.numFactors; ++l) {
    scratch->values[l] = sweep.matrixBeingOptimized->GetValue(l, c, sweep.optimizedRowInfo);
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
  errors[0] = errorOfZero;
  scratch->errorOfZeroInPass[l] = errorOfZero;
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
/// such value; binaryOnly: only 0 and s - 1); else the current value. *error receives its error.
int32_t ChooseValue(const SweepContext& sweep, const int32_t* errors, int32_t currentValue, int32_t* error) {
  int32_t bestValue = currentValue;
  int32_t bestError = errors[bestValue];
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
      const int32_t bestValue = ChooseValue(sweep, scratch->errors.data(), values[l], &bestError);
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

LocalSearch::SweepOutcome LocalSearch::ImproveUsage(DiscreteMatrix* usageTransposed, const DiscreteMatrix* basis,
                                                    const std::function<bool()>& stop) const {
  return Sweep(problem->dataMatrix, usageTransposed, basis, problem->rowValueMasks, problem->infoM, problem->infoN,
               problem->binaryUsage, stop);
}

LocalSearch::SweepOutcome LocalSearch::ImproveBasis(const DiscreteMatrix* usageTransposed, DiscreteMatrix* basis,
                                                    const std::function<bool()>& stop) const {
  return Sweep(problem->dataMatrixTransposed, basis, usageTransposed, problem->columnValueMasks, problem->infoN,
               problem->infoM, false, stop);
}

LocalSearch::SweepOutcome LocalSearch::Sweep(const DiscreteMatrix* dataVectors, DiscreteMatrix* matrixBeingOptimized,
                                             const DiscreteMatrix* otherFactorMatrix, const DiscreteMatrix* valueMasks,
                                             const DiscreteVectorStorageInfo* dataLengthInfo,
                                             const DiscreteVectorStorageInfo* optimizedRowInfo, bool binaryOnly,
                                             const std::function<bool()>& stop) const {
  const int32_t numColumns = dataVectors->numRows;
  const int32_t numFactors = matrixBeingOptimized->numRows;
  const int32_t numValues = dataLengthInfo->numDiscreteValues;
  const int32_t numWords = dataLengthInfo->numUlonglongElementsRequiredToRepresentVectorInTotal;
  const SweepContext sweep{dataVectors,
                           matrixBeingOptimized,
                           otherFactorMatrix,
                           dataLengthInfo,
                           optimizedRowInfo,
                           valueMasks->GetPointerToRow(0, dataLengthInfo),
                           valueMasks->GetPointerToRow(numValues - 1, dataLengthInfo),
                           kernels,
                           numFactors,
                           numValues,
                           numWords,
                           binaryOnly};

  SweepOutcome outcome;
  outcome.errorWithoutFactor.assign(numFactors, 0);
  outcome.vectorErrors.assign(numColumns, 0);
  // newValues[c·k + l]: the value of factor l in column c after the sweep. The matrix itself is
  // only read during the sweep and rewritten afterwards, so no column reads a half-written word.
  std::vector<int32_t> newValues(static_cast<size_t>(numColumns) * numFactors);
  int64_t totalError = 0;
  int64_t totalChanges = 0;
  // Set once stop() returns true; from then on every thread only counts the errors of the columns
  // it reaches. stop() is called by one thread at a time (a thread that finds it busy goes on).
  std::atomic<bool> stopped{false};
  std::mutex polling;

  const int64_t work = static_cast<int64_t>(numColumns) * numFactors * (numWords + 1) * numValues;
  const bool useThreads = work >= threading.minWorkForThreads;
  const int32_t numThreads = std::max(threading.numThreads, 1);
  (void)useThreads;
  (void)numThreads;
#if defined(_OPENMP)
#pragma omp parallel if (useThreads) num_threads(numThreads) reduction(+ : totalError, totalChanges)
#endif
  {
    ColumnScratch scratch(numFactors, numWords, numValues);
#if defined(_OPENMP)
#pragma omp for schedule(dynamic, kColumnsPerChunk)
#endif
    for (int32_t c = 0; c < numColumns; ++c) {
      if (stop && !stopped.load(std::memory_order_relaxed) && polling.try_lock()) {
        if (stop()) stopped.store(true, std::memory_order_relaxed);
        polling.unlock();
      }
      const int32_t columnError = stopped.load(std::memory_order_relaxed) ? CurrentColumnError(sweep, c, &scratch)
                                                                          : ImproveColumn(sweep, c, &scratch, &totalChanges);
      outcome.vectorErrors[c] = columnError;
      totalError += columnError;
      std::copy(scratch.values.begin(), scratch.values.end(), newValues.begin() + static_cast<size_t>(c) * numFactors);
    }
#if defined(_OPENMP)
#pragma omp critical(local_search_factor_shares)
#endif
    {
      for (int32_t l = 0; l < numFactors; ++l) outcome.errorWithoutFactor[l] += scratch.errorWithoutFactor[l];
    }
#if defined(_OPENMP)
#pragma omp barrier
    // Write-back: one thread per factor row, so no two threads write the same word.
#pragma omp for schedule(static)
#endif
    for (int32_t l = 0; l < numFactors; ++l) {
      for (int32_t c = 0; c < numColumns; ++c) {
        matrixBeingOptimized->SetValue(l, c, newValues[static_cast<size_t>(c) * numFactors + l], optimizedRowInfo);
      }
    }
  }
  outcome.error = totalError;
  outcome.numChanges = totalChanges;
  outcome.stopped = stopped.load(std::memory_order_relaxed);
  return outcome;
}

int64_t LocalSearch::Converge(DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, int32_t maxNumSweeps,
                              const std::function<bool()>& stop, bool basisFirst) const {
  // A sweep leaves its matrix at its best values given the other one. When the next sweep changes
  // nothing, the other matrix is unchanged too, so both are: the pair is converged. The first
  // sweep is the exception, because nothing was known about the other matrix before it.
  int64_t error = -1;
  for (int32_t sweep = 0; sweep < maxNumSweeps; ++sweep) {
    if (stop && stop()) break;
    const SweepOutcome outcome = (sweep % 2 == 0) != basisFirst ? ImproveUsage(usageTransposed, basis, stop)
                                                                : ImproveBasis(usageTransposed, basis, stop);
    error = outcome.error;
    if (outcome.stopped || (outcome.numChanges == 0 && sweep > 0)) break;
  }
  // Stopped before the first sweep: a sweep that stops at once only counts the pair's error.
  if (error < 0) error = ImproveUsage(usageTransposed, basis, stop).error;
  return error;
}

}  // namespace FACTORIZER_CONFIGURATION
