/**
 * @file GainStartInitializerTest.cpp
 * @brief Gain starts: the packed rule against a plain-integer model of it (sampled and whole,
 *        with and without missing cells, also from a copy of the sampled rows alone), edge shapes, equal rounds in both configurations at
 *        every thread count, and a planted table whose blocks the gain start finds and the
 *        farthest-row start does not.
 */
#include "engine/GainStartInitializer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <random>
#include <set>

#include "engine/Zorvic.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "tests/support/PackedMatrixTestSupport.h"
#include "tests/support/PackedProblem.h"
#include "tests/support/ReferenceFactorization.h"
#include "tests/support/RunFactorizationInConfiguration.h"

namespace {

using Sampling = GainStartInitializer::Sampling;

/// The rule on plain integers: the same draws, gains Σ_i max(0, max_u Σ_j o_ij (|D_ij − R_ij| −
/// |D_ij − max(R_ij, min(u, c_j))|)) over every cell, the same lazy order. A missing cell holds 0, as the
/// program's read step leaves it.
std::vector<int32_t> ModelRows(IntRows data, const IntRows& observed, int32_t s, int32_t k, int32_t firstRow,
                               const Sampling& sampling) {
  const int32_t n = static_cast<int32_t>(data.size()), m = static_cast<int32_t>(data[0].size());
  for (int32_t i = 0; i < n && !observed.empty(); ++i) {
    for (int32_t j = 0; j < m; ++j) data[i][j] *= observed[i][j] != 0 ? 1 : 0;
  }
  const DiscreteVectorStorageInfo info(m, s);
  const auto sizes = GainStartInitializer::ChooseSizes(n, info.numUlonglongElementsRequiredToRepresentVectorInTotal, k, sampling);
  std::vector<int32_t> chosen{firstRow};
  if (k <= 1) return chosen;
  uint64_t state = GainStartInitializer::SeedOfRound(firstRow);
  const std::vector<int32_t> rows = GainStartInitializer::DrawSortedSample(&state, n, sizes.numEvaluationRows);
  std::vector<int32_t> candidates = GainStartInitializer::DrawSortedSample(&state, n - 1, sizes.numCandidates);
  for (int32_t& row : candidates) row += row >= firstRow ? 1 : 0;
  IntRows residual(rows.size(), std::vector<int32_t>(m, 0));
  auto gain = [&](int32_t c, bool apply) {
    int64_t total = 0;
    for (size_t e = 0; e < rows.size(); ++e) {
      const auto& d = data[rows[e]];
      int64_t share = 0;
      int32_t level = 0;
      for (int32_t u = 1; u < s; ++u) {
        int64_t shareOfLevel = 0;
        for (int32_t j = 0; j < m; ++j) {
          if (!observed.empty() && observed[rows[e]][j] == 0) continue;
          shareOfLevel += std::abs(d[j] - residual[e][j]) - std::abs(d[j] - std::max(residual[e][j], std::min(u, data[c][j])));
        }
        if (shareOfLevel > share) {
          share = shareOfLevel;
          level = u;
        }
      }
      if (share <= 0) continue;
      total += share;
      if (apply) {
        for (int32_t j = 0; j < m; ++j) residual[e][j] = std::max(residual[e][j], std::min(level, data[c][j]));
      }
    }
    return total;
  };
  gain(firstRow, true);
  struct Entry {
    int64_t gain;
    int32_t position, step;
    bool operator<(const Entry& other) const { return gain != other.gain ? gain < other.gain : position > other.position; }
  };
  std::priority_queue<Entry> heap;
  for (int32_t p = 0; p < static_cast<int32_t>(candidates.size()); ++p) heap.push({gain(candidates[p], false), p, 1});
  for (int32_t step = 1; step < k; ++step) {
    while (heap.top().step != step) {
      Entry entry = heap.top();
      heap.pop();
      entry.gain = gain(candidates[entry.position], false);
      entry.step = step;
      heap.push(entry);
    }
    const int32_t position = heap.top().position;
    heap.pop();
    chosen.push_back(candidates[position]);
    gain(candidates[position], true);
  }
  return chosen;
}

std::vector<int32_t> PackedRows(const IntRows& data, const IntRows& observed, int32_t s, int32_t k, int32_t firstRow,
                                const Sampling& sampling) {
  const int32_t m = static_cast<int32_t>(data[0].size());
  PackedProblem packed(data, m, s, k);
  if (!observed.empty()) packed.SetObservedCells(observed);
  return GainStartInitializer::ChooseRows(firstRow, packed.dataMatrix.get(), k, &packed.infoM, sampling);
}

/// ChooseRowsOfSample on a copy of the sampled rows alone (and their mask rows), as a divided run
/// gathers them.
std::vector<int32_t> RowsOfSampleCopy(const IntRows& data, const IntRows& observed, int32_t s, int32_t k, int32_t firstRow,
                                      const Sampling& sampling) {
  const int32_t n = static_cast<int32_t>(data.size()), m = static_cast<int32_t>(data[0].size());
  PackedProblem packed(data, m, s, k);
  if (!observed.empty()) packed.SetObservedCells(observed);
  const std::vector<int32_t> sampled = GainStartInitializer::SampledRows(firstRow, n, k, &packed.infoM, sampling);
  const int64_t rowBytes = packed.infoM.numBytesRequiredToRepresentOneRowVectorInTotal;
  DiscreteMatrix sample(static_cast<int32_t>(sampled.size()), m, &packed.infoM), sampleMask(sample.numRows, m, &packed.infoM);
  const DiscreteMatrix* mask = packed.dataMatrix->observedCells;
  for (size_t r = 0; r < sampled.size(); ++r) {
    std::memcpy(sample.GetPointerToRow(static_cast<int32_t>(r), &packed.infoM), packed.dataMatrix->GetPointerToRow(sampled[r], &packed.infoM),
                static_cast<size_t>(rowBytes));
    if (mask != nullptr) {
      std::memcpy(sampleMask.GetPointerToRow(static_cast<int32_t>(r), &packed.infoM), mask->GetPointerToRow(sampled[r], &packed.infoM),
                  static_cast<size_t>(rowBytes));
    }
  }
  if (mask != nullptr) sample.observedCells = &sampleMask;
  return GainStartInitializer::ChooseRowsOfSample(firstRow, n, &sample, sampled, k, &packed.infoM, sampling);
}

TEST(GainStartInitializer, ChoosesTheRowsOfThePlainModel) {
  std::mt19937 generator(2024);
  const Sampling whole;                // small tables: every row evaluated, every row a candidate
  const Sampling sampled{5, 7, 1 << 20};  // fewer candidates and evaluation rows than rows
  // Trials from 60 on: long sparse rows, where s > 2 sums each level over the candidate's words;
  // denser rows take the all-values kernel over whole rows.
  for (int trial = 0; trial < 72; ++trial) {
    const int32_t scales[] = {2, 3, 5, 17};
    const bool sparse = trial >= 60;
    const int32_t s = scales[trial % 4], n = 2 + trial % 23, m = sparse ? 640 : 1 + (trial * 7) % 150;
    const int32_t k = 1 + static_cast<int32_t>(generator() % n), firstRow = static_cast<int32_t>(generator() % n);
    const IntRows data = RandomData(generator, n, m, s, sparse ? 0.01 : trial % 3 == 0 ? 0.1 : 0.5);
    IntRows observed;
    if (trial % 2 == 1) observed = RandomData(generator, n, m, 2, 0.7);
    const Sampling& sampling = trial % 5 < 2 ? sampled : whole;
    SCOPED_TRACE(testing::Message() << "trial " << trial << ": n=" << n << " m=" << m << " s=" << s << " k=" << k
                                    << (observed.empty() ? "" : " with missing cells"));
    const std::vector<int32_t> rows = PackedRows(data, observed, s, k, firstRow, sampling);
    EXPECT_EQ(rows, ModelRows(data, observed, s, k, firstRow, sampling));
    EXPECT_EQ(RowsOfSampleCopy(data, observed, s, k, firstRow, sampling), rows) << "from the sampled rows alone";
    EXPECT_EQ(std::set<int32_t>(rows.begin(), rows.end()).size(), static_cast<size_t>(k)) << "rows repeat";
  }
}

TEST(GainStartInitializer, FillsTheBasisOnEdgeShapes) {
  struct Case {
    const char* what;
    int32_t n, m, s, k, firstRow;
    double density;
    bool allMissing;
  };
  const Case cases[] = {
      {"all-zero data, k = n", 6, 4, 2, 6, 3, 0.0, false},
      {"all-zero data, s = 17", 5, 3, 17, 4, 0, 0.0, false},
      {"one row", 1, 5, 3, 1, 0, 0.5, false},
      {"k = n on dense s = 3 data", 9, 70, 3, 9, 8, 0.9, false},
      {"every cell missing", 7, 5, 2, 5, 2, 0.5, true},
      {"rows of several words, s = 17", 30, 200, 17, 12, 29, 0.3, false},
  };
  std::mt19937 generator(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const IntRows data = RandomData(generator, c.n, c.m, c.s, c.density);
    PackedProblem packed(data, c.m, c.s, c.k);
    if (c.allMissing) packed.SetObservedCells(IntRows(c.n, std::vector<int32_t>(c.m, 0)));
    DiscreteMatrix basis(c.k, c.m, &packed.infoM);
    GainStartInitializer::InitializeFromFirstRow(c.firstRow, packed.dataMatrix.get(), &basis, &packed.infoM);
    const std::vector<int32_t> rows = GainStartInitializer::ChooseRows(c.firstRow, packed.dataMatrix.get(), c.k, &packed.infoM);
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.k));
    EXPECT_EQ(rows[0], c.firstRow);
    EXPECT_EQ(std::set<int32_t>(rows.begin(), rows.end()).size(), rows.size());
    const IntRows basisRows = ReadMatrix(basis, &packed.infoM);
    for (int32_t r = 0; r < c.k; ++r) {
      EXPECT_TRUE(packed.infoM.IsValidPackedVector(basis.GetPointerToRow(r, &packed.infoM)));
      // A copied row holds 0 in its missing cells.
      EXPECT_EQ(basisRows[r], c.allMissing ? std::vector<int32_t>(c.m, 0) : data[rows[r]]) << "basis row " << r;
    }
  }
}

TEST(GainStartInitializer, DrawsDistinctAscendingSamplesFromTheRoundSeed) {
  for (const int32_t firstRow : {0, 1, 5000}) {
    uint64_t state = GainStartInitializer::SeedOfRound(firstRow), again = state;
    const std::vector<int32_t> sample = GainStartInitializer::DrawSortedSample(&state, 10000, 400);
    ASSERT_EQ(sample.size(), 400u);
    EXPECT_TRUE(std::is_sorted(sample.begin(), sample.end()));
    EXPECT_EQ(std::set<int32_t>(sample.begin(), sample.end()).size(), 400u);
    EXPECT_LT(sample.back(), 10000);
    EXPECT_GT(sample.back() - sample.front(), 9000) << "the sample should spread over the rows";
    EXPECT_EQ(GainStartInitializer::DrawSortedSample(&again, 10000, 400), sample);
  }
  uint64_t state = 1;
  EXPECT_EQ(GainStartInitializer::DrawSortedSample(&state, 3, 5), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_NE(GainStartInitializer::SeedOfRound(0), GainStartInitializer::SeedOfRound(1));
}

/// Overlapping blocks: block l holds rows 40l .. 40l+39 and columns 12l .. 12l+11 (s = 2); rows
/// 40l .. 40l+7 also lie in block l+1's columns (mod 6), so about a fifth of the rows are unions
/// of two blocks, the rows the farthest-row rule prefers. Rows are shuffled.
IntRows OverlappingBlocks() {
  const int32_t numBlocks = 6, rowsPerBlock = 40, colsPerBlock = 12;
  IntRows data(numBlocks * rowsPerBlock, std::vector<int32_t>(numBlocks * colsPerBlock + 8, 0));
  for (int32_t l = 0; l < numBlocks; ++l) {
    for (int32_t r = 0; r < rowsPerBlock; ++r) {
      auto& row = data[l * rowsPerBlock + r];
      for (int32_t j = 0; j < colsPerBlock; ++j) row[l * colsPerBlock + j] = 1;
      if (r < 8) {
        for (int32_t j = 0; j < colsPerBlock; ++j) row[((l + 1) % numBlocks) * colsPerBlock + j] = 1;
      }
    }
  }
  std::mt19937 generator(11);
  std::shuffle(data.begin(), data.end(), generator);
  return data;
}

TEST(GainStartRounds, AreTheSameInBothConfigurationsAtEveryThreadCount) {
  const IntRows data = OverlappingBlocks();
  FactorizationProblem problem{data, static_cast<int32_t>(data[0].size()), 2, 6, false, {3, 100, 17, 200, 3}};
  problem.basisStart = BasisStart::kGain;
  const FactorizationOutcome serial = serial_configuration::RunFactorization(problem, 1);
  for (const int threads : {1, 2, 5}) {
    const FactorizationOutcome parallel = parallel_configuration::RunFactorization(problem, threads);
    EXPECT_EQ(parallel.roundLines, serial.roundLines) << threads << " threads";
    EXPECT_EQ(parallel.usageTransposedEntries, serial.usageTransposedEntries);
    EXPECT_EQ(parallel.basisEntries, serial.basisEntries);
  }
  problem.basisStart = BasisStart::kFarthestRow;
  EXPECT_NE(serial_configuration::RunFactorization(problem, 1).roundLines, serial.roundLines)
      << "the gain start should change these rounds";
}

// The planted fixture: every round of the default start ends above the exact fit, since after
// its first row it picks union rows, and the passes keep those unions; a gain start from a row of
// one block picks one row of each further block, and the round fits the table exactly.
TEST(GainStartRounds, FindTheBlocksTheFarthestRowStartMisses) {
  const IntRows data = OverlappingBlocks();
  const int32_t m = static_cast<int32_t>(data[0].size()), n = static_cast<int32_t>(data.size());
  PackedProblem packed(data, m, 2, 6);
  for (const BasisStart start : {BasisStart::kFarthestRow, BasisStart::kGain}) {
    Zorvic zorvic(nullptr, false);
    zorvic.SetBasisStart(start);
    int32_t numExact = 0, numSingleBlockRounds = 0, numExactSingleBlockRounds = 0;
    for (int32_t firstRow = 0; firstRow < n; firstRow += 4) {
      Zorvic::RoundControl control;
      double objective = -1;
      zorvic.RunRound(firstRow, packed.dataMatrix.get(), packed.dataMatrixTransposed.get(), packed.usageMatrixTransposed.get(),
                      packed.basisMatrix.get(), &objective, &packed.infoM, &packed.infoN, packed.rowValueMasks.get(),
                      packed.columnValueMasks.get(), &control);
      const bool singleBlock = std::count(data[firstRow].begin(), data[firstRow].end(), 1) == 12;
      numExact += control.error == 0 ? 1 : 0;
      numSingleBlockRounds += singleBlock ? 1 : 0;
      numExactSingleBlockRounds += singleBlock && control.error == 0 ? 1 : 0;
    }
    ASSERT_GT(numSingleBlockRounds, n / 8);
    if (start == BasisStart::kGain) {
      EXPECT_EQ(numExactSingleBlockRounds, numSingleBlockRounds) << "a gain start from a block's row should fit them";
    } else {
      EXPECT_EQ(numExact, 0) << "the farthest-row start should miss them";
    }
  }
}

}  // namespace
