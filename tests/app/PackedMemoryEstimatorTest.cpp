/**
 * @file PackedMemoryEstimatorTest.cpp
 * @brief The packed run's memory estimate against byte counts worked out by hand from the
 *        layout rules (N_d = ceil(d·(s-1)/64) words rounded up to even, 8 bytes a word) and the
 *        round runner's concurrency rule (one round per thread, at most 512 MiB for three pairs
 *        per round; two pairs for a round that runs alone; W concurrent rounds hold W copies and
 *        min(2W, rounds) results).
 */
#include <gtest/gtest.h>

#include <string>

#include "app/PackedMemoryEstimator.h"

namespace {

int64_t PartBytes(const MemoryEstimate& estimate, const std::string& name) {
  for (const MemoryEstimate::Part& part : estimate.GetParts()) {
    if (part.name == name) return part.bytes;
  }
  return -1;
}

PackedMemoryEstimator::Plan PlanFor(int64_t n, int64_t m, int64_t s, int64_t k, int32_t threads, int32_t rounds) {
  PackedMemoryEstimator::Plan plan;
  plan.numRows = n;
  plan.numCols = m;
  plan.numScaleValues = s;
  plan.numFactors = k;
  plan.numThreads = threads;
  plan.numRounds = rounds;
  return plan;
}

TEST(PackedMemoryEstimatorTest, CountsTheLayoutsMatricesAndConcurrentRoundPairs) {
  const struct {
    int64_t n, m, s, k;
    int32_t threads, rounds;
    int64_t data, transpose, masks, pair, roundPairs;
  } cases[] = {
      // m: 64 bits, 1 -> 2 words (16 B); n: 100 bits, 2 words (16 B). One thread: 2 pairs.
      {100, 64, 2, 3, 1, 20, 100 * 16, 64 * 16, 2 * 16 + 2 * 16, 3 * (16 + 16), 2 * 96},
      // m: 120 bits, 2 words (16 B); n: 4000 bits, 63 -> 64 words (512 B). 4 rounds at once.
      {1000, 30, 5, 4, 4, 20, 1000 * 16, 30 * 512, 5 * 16 + 5 * 512, 4 * (512 + 16), 4 * 3 * 2112},
      // m: 16,000,000 bits, 250,000 words (2,000,000 B); n: 48 bits, 1 -> 2 words. 3 rounds
      // at once, never more results than rounds: 3 copies and 3 results.
      {3, 1000000, 17, 2, 8, 3, 3 * 2000000, 1000000 * 16, 17 * 2000000 + 17 * 16, 2 * 2000016, 6 * 4000032},
      // 40,000 bits, 625 -> 626 words (5008 B) both ways; a pair of 20,032,000 B lets the
      // 512 MiB cap run 8 rounds (536,870,912 / 60,096,000), not 15.
      {40000, 40000, 2, 2000, 15, 20, 40000 * 5008, 40000 * 5008, 4 * 5008, 2000 * 10016, 8 * 3 * 20032000},
  };
  for (const auto& c : cases) {
    const MemoryEstimate estimate = PackedMemoryEstimator::Estimate(PlanFor(c.n, c.m, c.s, c.k, c.threads, c.rounds));
    SCOPED_TRACE(std::to_string(c.n) + " x " + std::to_string(c.m) + " s=" + std::to_string(c.s));
    EXPECT_EQ(PartBytes(estimate, "data"), c.data);
    EXPECT_EQ(PartBytes(estimate, "transpose"), c.transpose);
    EXPECT_EQ(PartBytes(estimate, "value masks"), c.masks);
    EXPECT_EQ(PartBytes(estimate, "best pair"), c.pair);
    EXPECT_EQ(PartBytes(estimate, "rounds"), c.roundPairs);
    EXPECT_EQ(PartBytes(estimate, "program"), PackedMemoryEstimator::kProgramBytes);
    // The remaining parts (layout tables, thread buffers, initializer) are small against the
    // matrices but present.
    const int64_t named = c.data + c.transpose + c.masks + c.pair + c.roundPairs + PackedMemoryEstimator::kProgramBytes;
    EXPECT_GT(estimate.TotalBytes(), named);
    EXPECT_LT(estimate.TotalBytes(), named + named / 4 + (int64_t{32} << 20));
  }
}

TEST(PackedMemoryEstimatorTest, AHugeHeaderGivesAHugeEstimateWithoutOverflow) {
  // 2e9 bits a row: 31,250,000 words, 250,000,000 B; 2e9 rows of them, both ways.
  const MemoryEstimate estimate = PackedMemoryEstimator::Estimate(PlanFor(2000000000, 2000000000, 2, 1, 15, 20));
  EXPECT_EQ(PartBytes(estimate, "data"), int64_t{2000000000} * 250000000);
  EXPECT_GE(estimate.TotalBytes(), int64_t{1000000000} * 1000000000);
}

TEST(PackedMemoryEstimatorTest, HeldCsvValuesCountWithTheDoublingOfTheirArray) {
  // 10,000,000 values of 4 bytes: the array last doubled from 8,388,608 values, both blocks at
  // once (67,108,864 B), more than the run after reading holds.
  PackedMemoryEstimator::Plan plan = PlanFor(10000, 1000, 2, 1, 1, 1);
  plan.heldInputBytes = int64_t{40000000};
  plan.heldInputBytesPerValue = 4;
  const MemoryEstimate estimate = PackedMemoryEstimator::Estimate(plan);
  EXPECT_EQ(PartBytes(estimate, "input values"), 2 * 4 * 8388608);
  EXPECT_EQ(estimate.TotalBytes(), 2 * 4 * 8388608 + PackedMemoryEstimator::kProgramBytes);
  // With a larger k the rounds' phase is the peak and holds the values once.
  plan.numFactors = 10000;
  const MemoryEstimate later = PackedMemoryEstimator::Estimate(plan);
  EXPECT_EQ(PartBytes(later, "input values"), 40000000);
  EXPECT_GT(later.TotalBytes(), estimate.TotalBytes());
}

TEST(PackedMemoryEstimatorTest, TheSweepKeepsTheFirstPairAndSearchesUpToTheLast) {
  // n = m = 4096, s = 2: 64 words (512 B) a row; a pair of k factors takes k * 1024 B.
  PackedMemoryEstimator::Plan thorough = PlanFor(4096, 4096, 2, 40, 4, 20);
  thorough.thorough = true;
  PackedMemoryEstimator::Plan sweep = thorough;
  sweep.thorough = false;
  sweep.sweep = true;
  sweep.sweepFirst = 2;
  const MemoryEstimate sweepEstimate = PackedMemoryEstimator::Estimate(sweep);
  EXPECT_EQ(PartBytes(sweepEstimate, "best pair"), 2 * 1024);
  // The last step holds the pairs of k = 39 and k = 40 and a search at k = 40 on 4 threads,
  // with at least a sweep's new values (4 * 40 * 4096 B) and its saved pair.
  EXPECT_EQ(PartBytes(sweepEstimate, "step pair"), 79 * 1024);
  EXPECT_GT(PartBytes(sweepEstimate, "search"), 4 * 40 * 4096 + 40 * 1024);
  // Four thorough rounds at once hold at least two pairs and a sweep's values each.
  const MemoryEstimate thoroughEstimate = PackedMemoryEstimator::Estimate(thorough);
  EXPECT_GT(PartBytes(thoroughEstimate, "rounds"), 4 * (2 * 40 * 1024 + 4 * 40 * 4096));
}

}  // namespace

namespace {

// Missing or held-out cells: the masks are one more data matrix and transpose; held-out cells
// 24 bytes each (12 per cell, the vector at most twice its size). The rest is unchanged.
TEST(PackedMemoryEstimatorTest, ObservedCellMasksAndHeldOutCellsCountWhenAskedFor) {
  // n = 1000, m = 300, s = 5: rows of m take ceil(1200/64) = 19 → 20 words, rows of n 63 → 64.
  PackedMemoryEstimator::Plan plan = PlanFor(1000, 300, 5, 4, 2, 20);
  const MemoryEstimate plain = PackedMemoryEstimator::Estimate(plan);
  EXPECT_EQ(PartBytes(plain, "observed-cell masks"), -1);
  plan.observedCellMasks = true;
  plan.holdoutFraction = 0.25;
  const MemoryEstimate masked = PackedMemoryEstimator::Estimate(plan);
  EXPECT_EQ(PartBytes(masked, "observed-cell masks"), 1000 * 20 * 8 + 300 * 64 * 8);
  EXPECT_EQ(PartBytes(masked, "held-out cells"), 24 * 75000);
  EXPECT_EQ(PartBytes(masked, "data"), PartBytes(plain, "data"));
  EXPECT_EQ(masked.TotalBytes(), plain.TotalBytes() + 1000 * 20 * 8 + 300 * 64 * 8 + 24 * 75000);
}

TEST(PackedMemoryEstimatorTest, OneProcessOfADividedRunCountsItsBlocksAndBuffers) {
  // n = 1000, m = 300, s = 5 as above; the process holds 256 data rows and 64 data columns.
  PackedMemoryEstimator::Plan plan = PlanFor(1000, 300, 5, 4, 1, 1);
  const MemoryEstimate whole = PackedMemoryEstimator::Estimate(plan);
  plan.heldDataRows = 256;
  plan.heldTransposeRows = 64;
  plan.exchangeBytes = 12345;
  const MemoryEstimate share = PackedMemoryEstimator::Estimate(plan);
  EXPECT_EQ(PartBytes(share, "data"), 256 * 20 * 8);
  EXPECT_EQ(PartBytes(share, "transpose"), 64 * 64 * 8);
  EXPECT_EQ(PartBytes(share, "exchange buffers"), 12345);
  // The pair stays whole on every process.
  EXPECT_EQ(PartBytes(share, "best pair"), PartBytes(whole, "best pair"));
  EXPECT_LT(share.TotalBytes(), whole.TotalBytes());
}

}  // namespace
