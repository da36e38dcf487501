/**
 * @file LocalSearch.cpp
 * @brief Cell-wise best-value sweeps over usage rows and basis columns, serial or OpenMP-parallel.
 */
#include "engine/thorough/LocalSearch.h"

#include <algorithm>
#include <atomic>
#include <memory>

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

/// Sweeps with less work than this many word operations (columns · factors · (words + 1) ·
/// values) run on one thread: waking a team costs more than it saves below it. Measured with
/// search-quality-benchmark on 500 × 100 planted pairs (about 10^4 word operations per sweep),
/// where 8 threads made the thorough search 10 times slower than one on a loaded machine.
constexpr int64_t kDefaultMinWorkForThreads = int64_t{1} << 18;

std::atomic<int64_t> minWorkForThreads{kDefaultMinWorkForThreads};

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

}  // namespace

void LocalSearch::SetMinWorkForThreads(int64_t work) {
  minWorkForThreads.store(work < 0 ? kDefaultMinWorkForThreads : work);
}

LocalSearch::LocalSearch(const PackedFactorizationProblem* problem)
    : problem(problem), kernels(CandidateErrorKernelSelector::GetActiveKernels()) {}

LocalSearch::~LocalSearch() = default;

LocalSearch::SweepOutcome LocalSearch::ImproveUsage(DiscreteMatrix* usageTransposed, const DiscreteMatrix* basis) const {
  return Sweep(problem->dataMatrix, usageTransposed, basis, problem->rowValueMasks, problem->infoM, problem->infoN,
               problem->binaryUsage);
}

LocalSearch::SweepOutcome LocalSearch::ImproveBasis(const DiscreteMatrix* usageTransposed, DiscreteMatrix* basis) const {
  return Sweep(problem->dataMatrixTransposed, basis, usageTransposed, problem->columnValueMasks, problem->infoN,
               problem->infoM, false);
}

LocalSearch::SweepOutcome LocalSearch::Sweep(const DiscreteMatrix* dataVectors, DiscreteMatrix* matrixBeingOptimized,
                                             const DiscreteMatrix* otherFactorMatrix, const DiscreteMatrix* valueMasks,
                                             const DiscreteVectorStorageInfo* dataLengthInfo,
                                             const DiscreteVectorStorageInfo* optimizedRowInfo, bool binaryOnly) const {
  const int32_t numColumns = dataVectors->numRows;
  const int32_t numFactors = matrixBeingOptimized->numRows;
  const int32_t numValues = dataLengthInfo->numDiscreteValues;
  const int32_t numWords = dataLengthInfo->numUlonglongElementsRequiredToRepresentVectorInTotal;
  const uint64_t* maskEntries = valueMasks->GetPointerToRow(0, dataLengthInfo);
  const uint64_t* topMask = valueMasks->GetPointerToRow(numValues - 1, dataLengthInfo);
  const CandidateErrorKernels* kernels = this->kernels;

  SweepOutcome outcome;
  outcome.errorWithoutFactor.assign(numFactors, 0);
  outcome.vectorErrors.assign(numColumns, 0);
  // newValues[c·k + l]: the value of factor l in column c after the sweep. The matrix itself is
  // only read during the sweep and rewritten afterwards, so no column reads a half-written word.
  std::vector<int32_t> newValues(static_cast<size_t>(numColumns) * numFactors);
  int64_t totalError = 0;
  int64_t totalChanges = 0;

  const int64_t work = static_cast<int64_t>(numColumns) * numFactors * (numWords + 1) * numValues;
  const bool useThreads = work >= minWorkForThreads.load(std::memory_order_relaxed);
  (void)useThreads;
#if defined(_OPENMP)
#pragma omp parallel if (useThreads) reduction(+ : totalError, totalChanges)
#endif
  {
    ColumnScratch scratch(numFactors, numWords, numValues);
    uint64_t* capped = scratch.capped.data();
    uint64_t* suffix = scratch.suffix.data();
    uint64_t* prefix = scratch.prefix.data();
    uint64_t* others = scratch.others.data();
    int32_t* errors = scratch.errors.data();
    int32_t* values = scratch.values.data();
    int32_t* errorOfZeroInPass = scratch.errorOfZeroInPass.data();
#if defined(_OPENMP)
#pragma omp for schedule(dynamic, kColumnsPerChunk)
#endif
    for (int32_t c = 0; c < numColumns; ++c) {
      const uint64_t* data = dataVectors->GetPointerToRow(c, dataLengthInfo);
      // Missing cells: errors over the observed cells only (data is 0 in the others).
      const uint64_t* observed =
          dataVectors->observedCells == nullptr ? nullptr : dataVectors->observedCells->GetPointerToRow(c, dataLengthInfo);
      for (int32_t l = 0; l < numFactors; ++l) {
        values[l] = matrixBeingOptimized->GetValue(l, c, optimizedRowInfo);
        const uint64_t* row = otherFactorMatrix->GetPointerToRow(l, dataLengthInfo);
        const uint64_t* mask = maskEntries + static_cast<size_t>(values[l]) * numWords;
        uint64_t* cappedRow = capped + static_cast<size_t>(l) * numWords;
        for (int32_t w = 0; w < numWords; ++w) cappedRow[w] = row[w] & mask[w];
      }
      int32_t columnError = kernels->PopCount(data, numWords);  // the error with k = 0
      bool changedInPass = numFactors > 0;
      while (changedInPass) {
        changedInPass = false;
        uint64_t* lastSuffix = suffix + static_cast<size_t>(numFactors) * numWords;
        std::fill(lastSuffix, lastSuffix + numWords, 0);
        for (int32_t l = numFactors - 1; l >= 0; --l) {
          const uint64_t* cappedRow = capped + static_cast<size_t>(l) * numWords;
          const uint64_t* next = suffix + static_cast<size_t>(l + 1) * numWords;
          uint64_t* current = suffix + static_cast<size_t>(l) * numWords;
          for (int32_t w = 0; w < numWords; ++w) current[w] = cappedRow[w] | next[w];
        }
        std::fill(prefix, prefix + numWords, 0);
        for (int32_t l = 0; l < numFactors; ++l) {
          const uint64_t* row = otherFactorMatrix->GetPointerToRow(l, dataLengthInfo);
          const uint64_t* next = suffix + static_cast<size_t>(l + 1) * numWords;
          int32_t errorOfZero = 0;
          if (observed == nullptr) {
            for (int32_t w = 0; w < numWords; ++w) {
              others[w] = prefix[w] | next[w];
              errorOfZero += __builtin_popcountll(others[w] ^ data[w]);
            }
          } else {
            for (int32_t w = 0; w < numWords; ++w) {
              others[w] = prefix[w] | next[w];
              errorOfZero += __builtin_popcountll((others[w] ^ data[w]) & observed[w]);
            }
          }
          errors[0] = errorOfZero;
          errorOfZeroInPass[l] = errorOfZero;
          if (observed != nullptr) {
            if (binaryOnly) {
              errors[numValues - 1] =
                  kernels->CalculateMaskedCandidateError(others, row, topMask, data, observed, numWords);
            } else {
              kernels->CalculateMaskedErrorsOfRaises(others, row, data, observed, maskEntries, numValues, 0,
                                                     errorOfZero, numWords, errors);
            }
          } else if (binaryOnly) {
            errors[numValues - 1] = kernels->CalculateCandidateError(others, row, topMask, data, numWords);
          } else {
            kernels->CalculateErrorsOfRaises(others, row, data, maskEntries, numValues, 0, errorOfZero, numWords, errors);
          }
          int32_t bestValue = values[l];
          int32_t bestError = errors[bestValue];
          for (int32_t v = 0; v < numValues; ++v) {
            if (binaryOnly && v != 0 && v != numValues - 1) continue;
            if (errors[v] < bestError) {
              bestError = errors[v];
              bestValue = v;
            }
          }
          uint64_t* cappedRow = capped + static_cast<size_t>(l) * numWords;
          if (bestValue != values[l]) {
            values[l] = bestValue;
            const uint64_t* mask = maskEntries + static_cast<size_t>(bestValue) * numWords;
            for (int32_t w = 0; w < numWords; ++w) cappedRow[w] = row[w] & mask[w];
            changedInPass = true;
            ++totalChanges;
          }
          for (int32_t w = 0; w < numWords; ++w) prefix[w] |= cappedRow[w];
          columnError = bestError;
        }
      }
      // The loop ends after a pass that changed nothing: its error(0) of every factor was taken
      // with all other values final, so it is the exact error without that factor.
      for (int32_t l = 0; l < numFactors; ++l) scratch.errorWithoutFactor[l] += errorOfZeroInPass[l];
      outcome.vectorErrors[c] = columnError;
      totalError += columnError;
      std::copy(values, values + numFactors, newValues.begin() + static_cast<size_t>(c) * numFactors);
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
    const SweepOutcome outcome =
        (sweep % 2 == 0) != basisFirst ? ImproveUsage(usageTransposed, basis) : ImproveBasis(usageTransposed, basis);
    error = outcome.error;
    if (outcome.numChanges == 0 && sweep > 0) break;
  }
  if (error < 0) error = ImproveUsage(usageTransposed, basis).error;
  return error;
}

}  // namespace FACTORIZER_CONFIGURATION
