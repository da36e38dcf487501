/**
 * @file GainStartInitializer.cpp
 * @brief First row given, then lazily evaluated cover gains of sampled candidate rows on
 *        sampled evaluation rows.
 */
#include "engine/GainStartInitializer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <queue>

#include "kernels/CandidateErrorKernelSelector.h"
#include "kernels/CandidateErrorKernels.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"

namespace {

/// SplitMix64: one 64-bit state, one addition and three mixing steps per draw.
uint64_t NextRandom(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

/// The candidates' non-zero words: candidate q's are words[offsets[q] .. offsets[q + 1]).
struct CandidateWords {
  std::vector<int64_t> offsets;
  std::vector<int32_t> words;
};

/// err(D_i, R_i) − err(D_i, R_i ∨ min(u, c)) over the words `words` (where c is non-zero;
/// elsewhere the two reconstructions agree), `cap` the value mask of u, cells observed in row i
/// only when `observed` is non-null.
template <bool kMasked>
int64_t ShareOfRow(const uint64_t* data, const uint64_t* observed, const uint64_t* residual, const uint64_t* candidate,
                   const uint64_t* cap, const int32_t* words, int64_t numWords) {
  int64_t before = 0, after = 0;
  for (int64_t t = 0; t < numWords; ++t) {
    const int32_t w = words[t];
    uint64_t now = data[w] ^ residual[w];
    uint64_t then = data[w] ^ (residual[w] | (candidate[w] & cap[w]));
    if constexpr (kMasked) {
      now &= observed[w];
      then &= observed[w];
    }
    before += __builtin_popcountll(now);
    after += __builtin_popcountll(then);
  }
  return before - after;
}

/// The data rows a start reads: every row of a matrix, or only the sampled rows, held in
/// ascending order of their data rows (a divided run's gathered copy).
class SampleRows {
 public:
  /// All rows of `rows` (`heldRows` null), or rows (*heldRows)[r] held as row r.
  SampleRows(const DiscreteMatrix* rows, const std::vector<int32_t>* heldRows) : rows(rows), heldRows(heldRows) {}
  const DiscreteMatrix* Observed() const { return rows->observedCells; }
  const uint64_t* Row(int32_t row, const DiscreteVectorStorageInfo* info) const { return rows->GetPointerToRow(Held(row), info); }
  const uint64_t* ObservedRow(int32_t row, const DiscreteVectorStorageInfo* info) const {
    return rows->observedCells->GetPointerToRow(Held(row), info);
  }

 private:
  int32_t Held(int32_t row) const {
    if (heldRows == nullptr) return row;
    return static_cast<int32_t>(std::lower_bound(heldRows->begin(), heldRows->end(), row) - heldRows->begin());
  }
  const DiscreteMatrix* rows;
  const std::vector<int32_t>* heldRows;
};

/// A start's draws from firstRow on n rows: the evaluation rows, then the candidates (ascending).
struct StartDraws {
  std::vector<int32_t> evaluationRows;
  std::vector<int32_t> candidates;
};

/// The state of one start: evaluation rows with their residuals, candidates with their words.
class GainStart {
 public:
  GainStart(const SampleRows& data, const DiscreteVectorStorageInfo* info, std::vector<int32_t> evaluationRows)
      : data(data),
        observed(data.Observed()),
        rowWords(info->numUlonglongElementsRequiredToRepresentVectorInTotal),
        info(info),
        evaluationRows(std::move(evaluationRows)),
        residuals(this->evaluationRows.size() * static_cast<size_t>(rowWords), 0),
        valueMasks(DiscreteMatrix::CreateValueMaskMatrix(info)),
        kernels(CandidateErrorKernelSelector::GetActiveKernels()),
        candidateErrors(static_cast<size_t>(info->numDiscreteValues), 0) {
    // err(D_i, 0) = popcount(D_i): a missing cell holds 0 in the data.
    residualErrors.reserve(this->evaluationRows.size());
    for (const int32_t i : this->evaluationRows) {
      const uint64_t* row = data.Row(i, info);
      int64_t error = 0;
      for (int64_t w = 0; w < rowWords; ++w) error += __builtin_popcountll(row[w]);
      residualErrors.push_back(static_cast<int32_t>(error));
    }
  }

  /// The non-zero words of data row `row`, appended to *words.
  void AppendNonZeroWords(int32_t row, std::vector<int32_t>* words) const {
    const uint64_t* vector = data.Row(row, info);
    for (int64_t w = 0; w < rowWords; ++w) {
      if (vector[w] != 0) words->push_back(static_cast<int32_t>(w));
    }
  }

  /// gain(c) of data row `row` with non-zero words `words`; with `apply`, every evaluation row
  /// with a positive share takes the row, capped at its best level, into its residual.
  int64_t Gain(int32_t row, const int32_t* words, int64_t numWords, bool apply) {
    return observed != nullptr ? GainOf<true>(row, words, numWords, apply) : GainOf<false>(row, words, numWords, apply);
  }

 private:
  template <bool kMasked>
  int64_t GainOf(int32_t row, const int32_t* words, int64_t numWords, bool apply) {
    const uint64_t* candidate = data.Row(row, info);
    const int32_t s = info->numDiscreteValues;
    // Every level over the candidate's words one level at a time, or all levels in one pass of the
    // all-values kernel over the whole row, whichever touches fewer words (the same errors).
    const bool wholeRows = (s - 1) * numWords > rowWords;
    int64_t gain = 0;
    for (size_t e = 0; e < evaluationRows.size(); ++e) {
      const int32_t i = evaluationRows[e];
      uint64_t* residual = residuals.data() + e * static_cast<size_t>(rowWords);
      const uint64_t* dataRow = data.Row(i, info);
      const uint64_t* observedRow = kMasked ? data.ObservedRow(i, info) : nullptr;
      if (wholeRows) {
        const int32_t numRowWords = static_cast<int32_t>(rowWords);
        if constexpr (kMasked) {
          kernels->CalculateMaskedErrorsOfRaises(residual, candidate, dataRow, observedRow, valueMasks->entries, s, 0,
                                                 residualErrors[e], numRowWords, candidateErrors.data());
        } else {
          kernels->CalculateErrorsOfRaises(residual, candidate, dataRow, valueMasks->entries, s, 0, residualErrors[e],
                                           numRowWords, candidateErrors.data());
        }
      }
      // The row's best level u (lowest on ties) and its share; none above 0: the row keeps R_i.
      int64_t share = 0;
      int32_t level = 0;
      for (int32_t u = 1; u < s; ++u) {
        const int64_t shareOfLevel =
            wholeRows ? residualErrors[e] - candidateErrors[static_cast<size_t>(u)]
                      : ShareOfRow<kMasked>(dataRow, observedRow, residual, candidate, valueMasks->GetPointerToRow(u, info),
                                            words, numWords);
        if (shareOfLevel > share) {
          share = shareOfLevel;
          level = u;
        }
      }
      if (share <= 0) continue;
      gain += share;
      if (apply) {
        const uint64_t* cap = valueMasks->GetPointerToRow(level, info);
        for (int64_t t = 0; t < numWords; ++t) residual[words[t]] |= candidate[words[t]] & cap[words[t]];
        residualErrors[e] -= static_cast<int32_t>(share);
      }
    }
    return gain;
  }

  SampleRows data;
  const DiscreteMatrix* observed;
  int64_t rowWords;
  const DiscreteVectorStorageInfo* info;
  std::vector<int32_t> evaluationRows;
  std::vector<uint64_t> residuals;  ///< R_i of evaluation row e at words e·rowWords ..
  std::unique_ptr<DiscreteMatrix> valueMasks;  ///< row u holds u in every element: c AND row u is min(u, c)
  const CandidateErrorKernels* kernels;        ///< the run-time selected all-values kernel
  std::vector<int32_t> residualErrors;         ///< err(D_i, R_i) of evaluation row e (observed cells)
  std::vector<int32_t> candidateErrors;        ///< scratch: the kernel's error per level
};

/// A candidate's last evaluated gain; `step` is the selection step it was evaluated for.
struct HeapEntry {
  int64_t gain;
  int32_t position;  ///< in the ascending candidate list
  int32_t step;
};
/// Largest gain first, lowest position on ties.
struct HeapOrder {
  bool operator()(const HeapEntry& a, const HeapEntry& b) const {
    return a.gain != b.gain ? a.gain < b.gain : a.position > b.position;
  }
};

}  // namespace

uint64_t GainStartInitializer::SeedOfRound(int32_t firstRow) {
  uint64_t state = 0x6A09E667F3BCC909ull ^ static_cast<uint64_t>(static_cast<uint32_t>(firstRow));
  return NextRandom(&state);
}

std::vector<int32_t> GainStartInitializer::DrawSortedSample(uint64_t* state, int32_t limit, int32_t count) {
  // Selection sampling: each value in turn is taken with probability (still needed) / (still
  // left), so exactly `count` distinct values come out, ascending.
  std::vector<int32_t> sample;
  sample.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int32_t value = 0; value < limit && static_cast<int32_t>(sample.size()) < count; ++value) {
    const uint64_t left = static_cast<uint64_t>(limit - value);
    const uint64_t needed = static_cast<uint64_t>(count) - sample.size();
    if (needed >= left || NextRandom(state) % left < needed) sample.push_back(value);
  }
  return sample;
}

GainStartInitializer::Sizes GainStartInitializer::ChooseSizes(int32_t numRows, int64_t rowWords, int32_t numBasisRows,
                                                              const Sampling& sampling) {
  Sizes sizes;
  const int64_t byResidualBytes = rowWords > 0 ? sampling.maxResidualBytes / (8 * rowWords) : numRows;
  // A few evaluation rows even when single rows are very long (millions of columns).
  const int64_t evaluationRows = std::max<int64_t>(std::min<int64_t>(sampling.numEvaluationRows, byResidualBytes), 16);
  sizes.numEvaluationRows = static_cast<int32_t>(std::min<int64_t>(numRows, evaluationRows));
  sizes.numCandidates = std::min(numRows - 1, std::max(sampling.numCandidates, numBasisRows - 1));
  return sizes;
}

int64_t GainStartInitializer::CountScratchBytes(int32_t numRows, int64_t rowWords, int32_t numBasisRows,
                                                const Sampling& sampling) {
  if (numBasisRows <= 1) return 0;
  const Sizes sizes = ChooseSizes(numRows, rowWords, numBasisRows, sampling);
  // Residual rows, the candidates' word lists (every word non-zero at worst), both row lists, the
  // heap and the value masks (s rows; s − 1 bits per element bound s by the row's bits + 1).
  const int64_t numMaskRows = std::min<int64_t>(rowWords * 64 + 1, int64_t{1} << 20);
  return sizes.numEvaluationRows * rowWords * 8 + sizes.numCandidates * (rowWords * 4 + 8 + 16) +
         (sizes.numEvaluationRows + sizes.numCandidates) * 4 + numMaskRows * rowWords * 8;
}

namespace {

StartDraws DrawStart(int32_t firstRow, int32_t n, int32_t numBasisRows, const DiscreteVectorStorageInfo* storageInfo,
                     const GainStartSampling& sampling) {
  const int64_t rowWords = storageInfo->numUlonglongElementsRequiredToRepresentVectorInTotal;
  const GainStartInitializer::Sizes sizes = GainStartInitializer::ChooseSizes(n, rowWords, numBasisRows, sampling);
  uint64_t state = GainStartInitializer::SeedOfRound(firstRow);
  StartDraws draws;
  draws.evaluationRows = GainStartInitializer::DrawSortedSample(&state, n, sizes.numEvaluationRows);
  draws.candidates = GainStartInitializer::DrawSortedSample(&state, n - 1, sizes.numCandidates);
  for (int32_t& row : draws.candidates) row += row >= firstRow ? 1 : 0;
  return draws;
}

/// ChooseRows over the rows `data` holds.
std::vector<int32_t> ChooseRowsOf(int32_t firstRow, int32_t n, const SampleRows& data, int32_t numBasisRows,
                                  const DiscreteVectorStorageInfo* storageInfo, const GainStartSampling& sampling) {
  std::vector<int32_t> chosen{firstRow};
  if (numBasisRows <= 1) return chosen;
  StartDraws draws = DrawStart(firstRow, n, numBasisRows, storageInfo, sampling);
  GainStart start(data, storageInfo, std::move(draws.evaluationRows));
  const std::vector<int32_t>& candidates = draws.candidates;

  std::vector<int32_t> firstWords;
  start.AppendNonZeroWords(firstRow, &firstWords);
  start.Gain(firstRow, firstWords.data(), static_cast<int64_t>(firstWords.size()), true);

  CandidateWords candidateWords;
  candidateWords.offsets.reserve(candidates.size() + 1);
  candidateWords.offsets.push_back(0);
  for (const int32_t row : candidates) {
    start.AppendNonZeroWords(row, &candidateWords.words);
    candidateWords.offsets.push_back(static_cast<int64_t>(candidateWords.words.size()));
  }
  auto gainOf = [&](int32_t position, bool apply) {
    const int64_t begin = candidateWords.offsets[static_cast<size_t>(position)];
    const int64_t end = candidateWords.offsets[static_cast<size_t>(position) + 1];
    return start.Gain(candidates[static_cast<size_t>(position)], candidateWords.words.data() + begin, end - begin, apply);
  };

  std::priority_queue<HeapEntry, std::vector<HeapEntry>, HeapOrder> heap;
  for (int32_t position = 0; position < static_cast<int32_t>(candidates.size()); ++position) {
    heap.push(HeapEntry{gainOf(position, false), position, 1});
  }
  for (int32_t step = 1; step < numBasisRows; ++step) {
    // The leader's gain is fresh for this step: no stale bound above it.
    while (heap.top().step != step) {
      HeapEntry entry = heap.top();
      heap.pop();
      entry.gain = gainOf(entry.position, false);
      entry.step = step;
      heap.push(entry);
    }
    const int32_t position = heap.top().position;
    heap.pop();
    chosen.push_back(candidates[static_cast<size_t>(position)]);
    if (step + 1 < numBasisRows) gainOf(position, true);
  }
  return chosen;
}

}  // namespace

std::vector<int32_t> GainStartInitializer::ChooseRows(int32_t firstRow, const DiscreteMatrix* dataMatrix,
                                                      int32_t numBasisRows, const DiscreteVectorStorageInfo* storageInfo,
                                                      const Sampling& sampling) {
  return ChooseRowsOf(firstRow, dataMatrix->numRows, SampleRows(dataMatrix, nullptr), numBasisRows, storageInfo, sampling);
}

std::vector<int32_t> GainStartInitializer::SampledRows(int32_t firstRow, int32_t numRows, int32_t numBasisRows,
                                                       const DiscreteVectorStorageInfo* storageInfo, const Sampling& sampling) {
  std::vector<int32_t> rows{firstRow};
  if (numBasisRows <= 1) return rows;
  const StartDraws draws = DrawStart(firstRow, numRows, numBasisRows, storageInfo, sampling);
  rows.insert(rows.end(), draws.evaluationRows.begin(), draws.evaluationRows.end());
  rows.insert(rows.end(), draws.candidates.begin(), draws.candidates.end());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

std::vector<int32_t> GainStartInitializer::ChooseRowsOfSample(int32_t firstRow, int32_t numRows, const DiscreteMatrix* sample,
                                                              const std::vector<int32_t>& sampledRows, int32_t numBasisRows,
                                                              const DiscreteVectorStorageInfo* storageInfo,
                                                              const Sampling& sampling) {
  return ChooseRowsOf(firstRow, numRows, SampleRows(sample, &sampledRows), numBasisRows, storageInfo, sampling);
}

void GainStartInitializer::InitializeFromFirstRow(int32_t firstRow, const DiscreteMatrix* dataMatrix,
                                                  DiscreteMatrix* basisMatrix,
                                                  const DiscreteVectorStorageInfo* storageInfo, const Sampling& sampling) {
  const std::vector<int32_t> rows = ChooseRows(firstRow, dataMatrix, basisMatrix->numRows, storageInfo, sampling);
  for (int32_t r = 0; r < basisMatrix->numRows; ++r) {
    std::memcpy(basisMatrix->GetPointerToRow(r, storageInfo), dataMatrix->GetPointerToRow(rows[static_cast<size_t>(r)], storageInfo),
                storageInfo->numBytesRequiredToRepresentOneRowVectorInTotal);
  }
}
