/**
 * @file ThoroughSearch.cpp
 * @brief Convergence, factor shares, seed rows and the keep-only-strict-improvements loop.
 */
#include "engine/thorough/ThoroughSearch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "engine/thorough/SearchExchange.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"

inline namespace FACTORIZER_CONFIGURATION {

namespace {

bool Stopped(const std::function<bool()>& stop) { return stop && stop(); }

/// The local search's memory of one search and the copy a re-seeding attempt restores; both null
/// when the local search does not skip.
struct Memories {
  Memories(const PackedFactorizationProblem* problem, int32_t numFactors, bool wanted)
      : memory(wanted ? std::make_unique<LocalSearch::Memory>(problem, numFactors) : nullptr),
        saved(wanted ? std::make_unique<LocalSearch::Memory>(problem, numFactors) : nullptr) {}
  std::unique_ptr<LocalSearch::Memory> memory;
  std::unique_ptr<LocalSearch::Memory> saved;
};

/// Factor indices by ascending share (error without the factor minus the error), lowest index
/// first among equal shares.
std::vector<int32_t> FactorsByShare(const std::vector<int64_t>& errorWithoutFactor) {
  std::vector<int32_t> order(errorWithoutFactor.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return errorWithoutFactor[a] < errorWithoutFactor[b]; });
  return order;
}

/// Up to `count` vector indices with a positive error, largest error first, lowest index first
/// among equal errors.
std::vector<int32_t> WorstFitted(const std::vector<int32_t>& vectorErrors, int32_t count) {
  std::vector<int32_t> rows;
  for (int32_t i = 0; i < static_cast<int32_t>(vectorErrors.size()); ++i) {
    if (vectorErrors[i] > 0) rows.push_back(i);
  }
  const auto worse = [&](int32_t a, int32_t b) { return vectorErrors[a] != vectorErrors[b] ? vectorErrors[a] > vectorErrors[b] : a < b; };
  const size_t numKept = std::min(rows.size(), static_cast<size_t>(std::max(count, 0)));
  std::partial_sort(rows.begin(), rows.begin() + numKept, rows.end(), worse);
  rows.resize(numKept);
  return rows;
}

}  // namespace

ThoroughSearch::ThoroughSearch(const PackedFactorizationProblem* problem, const LocalSearch::Threading& threading)
    : problem(problem), localSearch(problem, threading) {}

ThoroughSearch::~ThoroughSearch() = default;

int64_t ThoroughSearch::TrySeed(DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, int32_t l, int32_t j, bool fresh,
                                int64_t currentError, const std::function<bool()>& stop,
                                LocalSearch::Memory* memory, LocalSearch::Memory* savedMemory) const {
  const DiscreteVectorStorageInfo* infoM = problem->infoM;
  const DiscreteVectorStorageInfo* infoN = problem->infoN;
  const std::vector<uint64_t> savedUsage(usageTransposed->entries,
                                         usageTransposed->entries + usageTransposed->numBytesUsedToRepresentAllEntries / 8);
  const std::vector<uint64_t> savedBasis(basis->entries, basis->entries + basis->numBytesUsedToRepresentAllEntries / 8);
  if (memory != nullptr) {
    *savedMemory = *memory;  // assigned, so that its storage is reused from attempt to attempt
    memory->SaveFactor(l, usageTransposed, basis);
  }
  // The factor is used by the rows as data column j holds them (at s-1 wherever the column is
  // non-zero when usage is binary); the first basis sweep gives it the best basis row for that
  // usage, which keeps exactly the columns that agree with column j on more than they disagree.
  std::memset(basis->GetPointerToRow(l, infoM), 0, infoM->numBytesRequiredToRepresentOneRowVectorInTotal);
  // Data column j: a row of the transpose, or, in a divided problem, the copy its process sends.
  const DiscreteMatrix* seedColumns = problem->dataMatrixTransposed;
  int32_t seedRow = j;
  std::unique_ptr<DiscreteMatrix> receivedColumn;
  if (problem->exchange != nullptr) {
    receivedColumn = std::make_unique<DiscreteMatrix>(1, infoN->vectorDimension, infoN);
    problem->exchange->GetDataColumn(j, receivedColumn->entries);
    seedColumns = receivedColumn.get();
    seedRow = 0;
  }
  if (problem->binaryUsage) {
    const int32_t top = infoN->numDiscreteValues - 1;
    for (int32_t i = 0; i < infoN->vectorDimension; ++i) {
      usageTransposed->SetValue(l, i, seedColumns->GetValue(seedRow, i, infoN) > 0 ? top : 0, infoN);
    }
  } else {
    std::memcpy(usageTransposed->GetPointerToRow(l, infoN), seedColumns->GetPointerToRow(seedRow, infoN),
                infoN->numBytesRequiredToRepresentOneRowVectorInTotal);
  }
  if (fresh) {
    // The best basis row for the seed's usage as the only factor: a basis sweep of a one-factor pair.
    DiscreteMatrix singleUsage(1, infoN->vectorDimension, infoN);
    DiscreteMatrix singleBasis(1, infoM->vectorDimension, infoM);
    std::memcpy(singleUsage.entries, usageTransposed->GetPointerToRow(l, infoN), infoN->numBytesRequiredToRepresentOneRowVectorInTotal);
    localSearch.ImproveBasis(&singleUsage, &singleBasis);
    std::memcpy(basis->GetPointerToRow(l, infoM), singleBasis.entries, infoM->numBytesRequiredToRepresentOneRowVectorInTotal);
  }
  if (memory != nullptr) memory->NoteFactorChanged(usageTransposed, basis);
  const int64_t error = localSearch.Converge(usageTransposed, basis, kMaxNumSweeps, stop, !fresh, memory);
  if (error < currentError) return error;
  std::memcpy(usageTransposed->entries, savedUsage.data(), usageTransposed->numBytesUsedToRepresentAllEntries);
  std::memcpy(basis->entries, savedBasis.data(), basis->numBytesUsedToRepresentAllEntries);
  if (memory != nullptr) std::swap(*memory, *savedMemory);
  return currentError;
}

std::vector<int32_t> ThoroughSearch::ChooseSeeds(DiscreteMatrix* usageTransposed, DiscreteMatrix* basis,
                                                 int32_t numSeeds, LocalSearch::SweepOutcome* usageSweep,
                                                 const std::function<bool()>& stop, LocalSearch::Memory* memory) const {
  *usageSweep = memory != nullptr ? localSearch.ImproveUsage(usageTransposed, basis, memory, stop)
                                  : localSearch.ImproveUsage(usageTransposed, basis, stop);
  const LocalSearch::SweepOutcome basisSweep = memory != nullptr ? localSearch.ImproveBasis(usageTransposed, basis, memory, stop)
                                                                 : localSearch.ImproveBasis(usageTransposed, basis, stop);
  // The basis sweep comes last, so its error is that of the pair as it is left.
  usageSweep->error = basisSweep.error;
  return WorstFitted(basisSweep.vectorErrors, numSeeds);
}

int64_t ThoroughSearch::Improve(DiscreteMatrix* usageTransposed, DiscreteMatrix* basis,
                                const std::function<bool()>& stop, Statistics* statistics) const {
  Statistics counts;
  Memories memories(problem, basis->numRows, localSearch.SkippingPaysOff());
  LocalSearch::Memory* memory = memories.memory.get();
  LocalSearch::SweepOutcome ranking = memory != nullptr ? localSearch.ImproveUsage(usageTransposed, basis, memory, stop)
                                                        : localSearch.ImproveUsage(usageTransposed, basis, stop);
  counts.startError = ranking.error;
  int64_t error = localSearch.Converge(usageTransposed, basis, kMaxNumSweeps, stop, false, memory);
  counts.localSearchError = error;
  const int32_t numFactors = basis->numRows;
  bool kept = numFactors > 0;
  while (kept && error > 0 && !Stopped(stop)) {
    kept = false;
    // At a converged pair this sweep changes nothing; it yields the shares and the row errors.
    const std::vector<int32_t> seeds = ChooseSeeds(usageTransposed, basis, kSeedsPerFactor, &ranking, stop, memory);
    error = ranking.error;
    const std::vector<int32_t> factors = FactorsByShare(ranking.errorWithoutFactor);
    for (int32_t l : factors) {
      for (int32_t r : seeds) {
        if (Stopped(stop)) break;
        ++counts.numAttempts;
        NoticeAttempt(error);
        const bool unused = ranking.errorWithoutFactor[l] == error;
        const int64_t attemptError = TrySeed(usageTransposed, basis, l, r, unused, error, stop, memory, memories.saved.get());
        if (attemptError < error) {
          error = attemptError;
          ++counts.numKept;
          kept = true;
          break;
        }
      }
      if (kept || Stopped(stop)) break;
    }
    if (kept || Stopped(stop) || error == 0) continue;
    const int64_t kickedError = ChangePairsInWrongVectors(usageTransposed, basis, error, stop, &counts, memory);
    if (kickedError < error) {
      error = kickedError;
      kept = true;
    }
  }
  if (statistics != nullptr) *statistics = counts;
  return error;
}

namespace {

/// A missing cell in the plain copy of a data vector: it counts for no error.
constexpr int32_t kMissingCell = -1;

/// Σ_j |data_j − max_l min(values_l, rows_l,j)| over the cells that are not kMissingCell: the
/// error of one vector in plain integers.
int64_t PlainVectorError(const std::vector<int32_t>& data, const std::vector<std::vector<int32_t>>& rows,
                         const std::vector<int32_t>& values) {
  int64_t error = 0;
  for (size_t j = 0; j < data.size(); ++j) {
    if (data[j] == kMissingCell) continue;
    int32_t reconstruction = 0;
    for (size_t l = 0; l < values.size(); ++l) reconstruction = std::max(reconstruction, std::min(values[l], rows[l][j]));
    error += std::abs(data[j] - reconstruction);
  }
  return error;
}

/// Cell (row, column) of a data matrix as a plain value, kMissingCell when it was not observed.
int32_t PlainDataValue(const DiscreteMatrix* data, int32_t row, int32_t column, const DiscreteVectorStorageInfo* info) {
  if (data->observedCells != nullptr && data->observedCells->GetValue(row, column, info) == 0) return kMissingCell;
  return data->GetValue(row, column, info);
}

/// Vectors whose candidate values number at most this many combinations (c^k, c candidates per
/// value) are searched exhaustively: 2^16 covers s = 2 up to k = 16.
constexpr int64_t kMaxCombinationsForExhaustiveSearch = int64_t{1} << 16;

/// The best values of one vector: every combination when there are few enough, otherwise the
/// best change of two values at once (every pair of factors, every pair of values). Candidates
/// are 0..s-1, or 0 and s-1 with binaryOnly. Replaces `values` and returns true if the best error
/// is strictly below the current one (the first best in enumeration order).
bool ApplyBestChange(const std::vector<int32_t>& data, const std::vector<std::vector<int32_t>>& rows, int32_t s,
                     bool binaryOnly, std::vector<int32_t>* values) {
  const int32_t k = static_cast<int32_t>(values->size());
  std::vector<int32_t> candidates;
  for (int32_t v = 0; v < s; ++v) {
    if (!binaryOnly || v == 0 || v == s - 1) candidates.push_back(v);
  }
  int64_t bestError = PlainVectorError(data, rows, *values);
  std::vector<int32_t> best;
  std::vector<int32_t> trial = *values;
  int64_t numCombinations = 1;
  for (int32_t l = 0; l < k && numCombinations <= kMaxCombinationsForExhaustiveSearch; ++l) {
    numCombinations *= static_cast<int64_t>(candidates.size());
  }
  if (numCombinations <= kMaxCombinationsForExhaustiveSearch) {
    const int64_t numCandidates = static_cast<int64_t>(candidates.size());
    for (int64_t code = 0; code < numCombinations; ++code) {
      int64_t rest = code;
      for (int32_t l = 0; l < k; ++l, rest /= numCandidates) trial[l] = candidates[rest % numCandidates];
      const int64_t error = PlainVectorError(data, rows, trial);
      if (error < bestError) {
        bestError = error;
        best = trial;
      }
    }
    if (best.empty()) return false;
    *values = best;
    return true;
  }
  for (int32_t a = 0; a < k; ++a) {
    for (int32_t b = a + 1; b < k; ++b) {
      for (int32_t va : candidates) {
        for (int32_t vb : candidates) {
          if (va == (*values)[a] || vb == (*values)[b]) continue;  // single changes are the sweeps' business
          trial[a] = va;
          trial[b] = vb;
          const int64_t error = PlainVectorError(data, rows, trial);
          if (error < bestError) {
            bestError = error;
            best = trial;
          }
        }
      }
      trial[a] = (*values)[a];
      trial[b] = (*values)[b];
    }
  }
  if (best.empty()) return false;
  *values = best;
  return true;
}

}  // namespace

int64_t ThoroughSearch::ChangePairsInWrongVectors(DiscreteMatrix* usageTransposed, DiscreteMatrix* basis,
                                                  int64_t currentError, const std::function<bool()>& stop,
                                                  Statistics* counts, LocalSearch::Memory* memory) const {
  // The plain-integer changes below are not seen by the memory.
  if (memory != nullptr) memory->Forget();
  const DiscreteVectorStorageInfo* infoM = problem->infoM;
  const DiscreteVectorStorageInfo* infoN = problem->infoN;
  const int32_t numFactors = basis->numRows;
  const int32_t n = infoN->vectorDimension, m = infoM->vectorDimension, s = infoM->numDiscreteValues;
  const LocalSearch::SweepOutcome rowSweep = localSearch.ImproveUsage(usageTransposed, basis, stop);
  const LocalSearch::SweepOutcome columnSweep = localSearch.ImproveBasis(usageTransposed, basis, stop);
  const int64_t error = columnSweep.error;
  if (columnSweep.stopped || error == 0 || error > kMaxErrorForPairChanges || numFactors < 2) return error;

  // Plain copies of both factor matrices, usage as k rows of n (usage columns) and basis as k
  // rows of m, so that a vector's factor rows are rows of the other copy.
  std::vector<std::vector<int32_t>> usageRows(numFactors, std::vector<int32_t>(n));
  std::vector<std::vector<int32_t>> basisRows(numFactors, std::vector<int32_t>(m));
  for (int32_t l = 0; l < numFactors; ++l) {
    for (int32_t i = 0; i < n; ++i) usageRows[l][i] = usageTransposed->GetValue(l, i, infoN);
    for (int32_t j = 0; j < m; ++j) basisRows[l][j] = basis->GetValue(l, j, infoM);
  }
  bool changed = false;
  // A divided problem: each process changes the vectors of its own rows and columns, and polls
  // no stop request in between (a poll is an agreement of all processes).
  SearchExchange* exchange = problem->exchange;
  const RoundExchange::IndexRange rows = exchange != nullptr ? exchange->GetUsageRows() : RoundExchange::IndexRange{0, n};
  const RoundExchange::IndexRange columns = exchange != nullptr ? exchange->GetBasisColumns() : RoundExchange::IndexRange{0, m};
  const std::function<bool()> noStop;
  const std::function<bool()>& vectorStop = exchange != nullptr ? noStop : stop;
  // Usage rows with errors against the basis (the row sweep's errors are those of the final
  // usage, which the column sweep does not touch), then basis columns against the usage.
  for (int32_t i = rows.first; i < rows.end && !Stopped(vectorStop); ++i) {
    if (rowSweep.vectorErrors[i] == 0) continue;
    std::vector<int32_t> data(m), values(numFactors);
    for (int32_t j = 0; j < m; ++j) data[j] = PlainDataValue(problem->dataMatrix, i - rows.first, j, infoM);
    for (int32_t l = 0; l < numFactors; ++l) values[l] = usageRows[l][i];
    ++counts->numAttempts;
    if (!ApplyBestChange(data, basisRows, s, problem->binaryUsage, &values)) continue;
    for (int32_t l = 0; l < numFactors; ++l) {
      usageRows[l][i] = values[l];
      usageTransposed->SetValue(l, i, values[l], infoN);
    }
    changed = true;
  }
  if (exchange != nullptr) {
    // Every process's changed rows, in the matrix and in the plain copy the columns are fitted to.
    exchange->ShareUsage(usageTransposed);
    for (int32_t l = 0; l < numFactors; ++l) {
      for (int32_t i = 0; i < n; ++i) usageRows[l][i] = usageTransposed->GetValue(l, i, infoN);
    }
  }
  for (int32_t j = columns.first; j < columns.end && !Stopped(vectorStop); ++j) {
    if (columnSweep.vectorErrors[j] == 0) continue;
    std::vector<int32_t> data(n), values(numFactors);
    for (int32_t i = 0; i < n; ++i) data[i] = PlainDataValue(problem->dataMatrixTransposed, j - columns.first, i, infoN);
    for (int32_t l = 0; l < numFactors; ++l) values[l] = basisRows[l][j];
    ++counts->numAttempts;
    if (!ApplyBestChange(data, usageRows, s, false, &values)) continue;
    for (int32_t l = 0; l < numFactors; ++l) {
      basisRows[l][j] = values[l];
      basis->SetValue(l, j, values[l], infoM);
    }
    changed = true;
  }
  if (exchange != nullptr) {
    exchange->ShareBasis(basis);
    changed = exchange->AnyProcess(changed);
  }
  if (!changed) return error;
  // Each change lowered its vector's error with the other matrix as it then stood; the
  // convergence from there never rises, so the result is below currentError.
  ++counts->numKept;
  const int64_t newError = localSearch.Converge(usageTransposed, basis, kMaxNumSweeps, stop, false, memory);
  (void)currentError;
  return newError;
}

int64_t ThoroughSearch::SeedEmptyFactor(DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, int32_t l,
                                        int32_t numSeeds, const std::function<bool()>& stop, Statistics* counts) const {
  LocalSearch::SweepOutcome start;
  Memories memories(problem, basis->numRows, localSearch.SkippingPaysOff());
  const std::vector<int32_t> seeds = ChooseSeeds(usageTransposed, basis, numSeeds, &start, stop, memories.memory.get());
  int64_t error = start.error;
  // Each seed replaces the factor again and is kept only if it beats the best kept so far.
  for (int32_t r : seeds) {
    if (Stopped(stop)) break;
    ++counts->numAttempts;
    NoticeAttempt(error);
    const int64_t attemptError =
        TrySeed(usageTransposed, basis, l, r, false, error, stop, memories.memory.get(), memories.saved.get());
    if (attemptError < error) {
      error = attemptError;
      ++counts->numKept;
    }
  }
  return error;
}

int64_t ThoroughSearch::AddFactor(DiscreteMatrix* usageTransposed, DiscreteMatrix* basis,
                                  const std::function<bool()>& stop, Statistics* statistics) const {
  Statistics seeded;
  const int64_t startError = localSearch.ImproveUsage(usageTransposed, basis, stop).error;
  if (basis->numRows > 0) SeedEmptyFactor(usageTransposed, basis, basis->numRows - 1, 2 * kSeedsPerFactor, stop, &seeded);
  Statistics improved;
  const int64_t error = Improve(usageTransposed, basis, stop, &improved);
  if (statistics != nullptr) {
    *statistics = improved;
    statistics->startError = startError;
    statistics->numAttempts += seeded.numAttempts;
    statistics->numKept += seeded.numKept;
  }
  return error;
}

}  // namespace FACTORIZER_CONFIGURATION
