/**
 * @file PackedMemoryEstimator.cpp
 * @brief The parts of a packed run's peak memory, phase by phase.
 */
#include "app/PackedMemoryEstimator.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "engine/RandomizationRoundRunner.h"
#include "engine/ZorvicInitializer.h"
#include "storage/DiscreteVectorStorageInfo.h"

namespace {

using Bytes = int64_t;

Bytes Add(Bytes a, Bytes b) { return MemoryEstimate::SaturatingAdd(a, b); }
Bytes Mul(Bytes a, Bytes b) { return MemoryEstimate::SaturatingMultiply(a, b); }

/// Heap cost of one allocation of `bytes`: glibc's 8-byte header, rounded up to 16, at least 32.
Bytes HeapBlock(Bytes bytes) { return std::max<Bytes>(32, (bytes + 8 + 15) / 16 * 16); }

/// The element tables of one layout descriptor of length d (see DiscreteVectorStorageInfo.h):
/// min(d, P) classes, s setter infos (two mask arrays each) and one getter info per class.
Bytes LayoutBytes(Bytes d, Bytes s) {
  const Bytes w = s - 1;
  const Bytes period = DiscreteVectorStorageInfo::CountElementsInOffsetPeriod(w);
  const Bytes classes = std::min(d, period);
  const Bytes fieldWords = w / 64 + 2;  // words one field touches, at most
  const Bytes maskArray = HeapBlock(8 * fieldWords);
  const Bytes setter = Add(HeapBlock(32), 2 * maskArray);
  const Bytes getter = Add(HeapBlock(32), maskArray);
  return Add(Add(Mul(Mul(classes, s), setter), Mul(classes, getter)), Add(HeapBlock(8 * classes * s), HeapBlock(8 * classes)));
}

/// One phase of the run: the parts it holds at the same time.
struct Phase {
  std::vector<std::pair<std::string, Bytes>> parts;
  void Add(const std::string& name, Bytes bytes) { parts.emplace_back(name, bytes); }
  Bytes Total() const {
    Bytes total = 0;
    for (const auto& part : parts) total = ::Add(total, part.second);
    return total;
  }
};

}  // namespace

MemoryEstimate PackedMemoryEstimator::Estimate(const Plan& plan) {
  const Bytes n = plan.numRows, m = plan.numCols, s = plan.numScaleValues, k = plan.numFactors;
  const Bytes rowBytesM = 8 * DiscreteVectorStorageInfo::CountWordsForVector(m, s);
  const Bytes rowBytesN = 8 * DiscreteVectorStorageInfo::CountWordsForVector(n, s);
  const Bytes longerRowBytes = std::max(rowBytesM, rowBytesN);
  const Bytes longerLength = std::max(n, m);
  const auto pairBytes = [&](Bytes factors) { return Add(Mul(factors, rowBytesN), Mul(factors, rowBytesM)); };
  const Bytes threads = std::max<int32_t>(plan.numThreads, 1);
  const Bytes rounds = std::max<int32_t>(plan.numRounds, 1);

  // What every phase after Load holds.
  const Bytes firstK = plan.sweep ? plan.sweepFirst : k;  // the engine's pair has the first k
  Phase loaded;
  loaded.Add("program", kProgramBytes);
  loaded.Add("input values", plan.heldInputBytes);
  loaded.Add("data", Mul(n, rowBytesM));
  loaded.Add("transpose", Mul(m, rowBytesN));
  if (plan.observedCellMasks) {
    loaded.Add("observed-cell masks", Add(Mul(n, rowBytesM), Mul(m, rowBytesN)));
    // HeldOutCells: row, column and value of each hidden cell; a vector grows to at most twice.
    const double heldOutCells = plan.holdoutFraction * static_cast<double>(n) * static_cast<double>(m);
    loaded.Add("held-out cells", static_cast<Bytes>(std::min(heldOutCells * 24.0, 9.0e18)));
  }
  loaded.Add("value masks", Add(Mul(s, rowBytesM), Mul(s, rowBytesN)));
  loaded.Add("layout", Add(LayoutBytes(m, s), LayoutBytes(n, s)));
  loaded.Add("best pair", pairBytes(firstK));

  // Per-thread greedy cover buffers (GreedyCoverCalculator) and the thread's own share.
  const auto threadBytes = [&](Bytes factors) {
    return Add(kPerThreadBytes, Add(longerRowBytes, Add(Mul(4, factors), Mul(4, s))));
  };
  // A round's initializer (k > 1): one xor row and a running distance sum per data row, of the
  // width the initializer itself chooses.
  const Bytes sumBytes = ZorvicInitializer::CountSumBytesPerRow(k, Mul(m, s - 1));
  const Bytes initializerBytes = k > 1 ? Add(rowBytesM, Add(Mul(sumBytes, n), Mul(4, k))) : Mul(4, k);
  // One thorough search's own matrices beyond its pair (ThoroughSearch, LocalSearch): a sweep
  // holds its new values and per-vector errors and its threads' scratch, a re-seeding keeps a
  // saved pair and a one-factor pair meanwhile; the near-exact fits (after the sweeps, never
  // during one) hold plain 32-bit copies of both factor matrices and two sweeps' errors.
  const auto searchBytes = [&](Bytes factors, Bytes sweepThreads) {
    const Bytes scratch = Add(Mul(Add(Mul(2, factors), 3), longerRowBytes), Add(Mul(16, factors), Mul(4, s)));
    Bytes sweep = Mul(Add(Mul(4, factors), 8), longerLength);
    sweep = Add(sweep, Mul(sweepThreads, scratch));
    const Bytes reseeding = Add(sweep, Add(pairBytes(factors), Add(rowBytesN, rowBytesM)));
    const Bytes nearExact = Add(Mul(Mul(4, factors), Add(n, m)), Mul(12, Add(n, m)));
    return std::max(reseeding, nearExact);
  };
  // Thorough rounds at `factors`: min(threads, rounds) at a time, each with its pair and either
  // Zorvic's copy pair (its start) or its search; the sweeps inside use one thread unless only
  // one round runs.
  const auto thoroughRoundsBytes = [&](Bytes factors) {
    const Bytes concurrent = std::min(threads, rounds);
    const Bytes sweepThreads = rounds > 1 ? 1 : threads;
    const Bytes perRound = Add(pairBytes(factors), std::max(Add(pairBytes(factors), initializerBytes), searchBytes(factors, sweepThreads)));
    return Mul(concurrent, perRound);
  };

  std::vector<Phase> phases;
  if (plan.heldInputBytes > 0) {
    // Reading: the held values while their array doubled (old and new block at once).
    Phase reading;
    reading.Add("program", kProgramBytes);
    Bytes peak = plan.heldInputBytes;
    if (plan.heldInputBytesPerValue > 0) {
      const uint64_t numValues = static_cast<uint64_t>(plan.heldInputBytes / plan.heldInputBytesPerValue);
      if (numValues >= 2) peak = std::max(peak, Mul(2 * plan.heldInputBytesPerValue, static_cast<Bytes>(std::bit_floor(numValues - 1))));
    }
    reading.Add("input values", peak);
    phases.push_back(reading);
  }
  if (plan.sweep) {
    Phase first = loaded;
    first.Add("step pair", pairBytes(firstK));
    first.Add("rounds", thoroughRoundsBytes(firstK));
    first.Add("threads", Mul(threads, threadBytes(firstK)));
    phases.push_back(first);
    if (k > firstK) {
      Phase step = loaded;
      step.Add("step pair", Add(pairBytes(k - 1), pairBytes(k)));
      step.Add("search", searchBytes(k, threads));
      step.Add("threads", Mul(threads, threadBytes(k)));
      phases.push_back(step);
    }
  } else if (plan.thorough) {
    Phase thorough = loaded;
    thorough.Add("rounds", thoroughRoundsBytes(k));
    thorough.Add("threads", Mul(threads, threadBytes(k)));
    phases.push_back(thorough);
  } else {
    const Bytes workers = RandomizationRoundRunner::CountConcurrentRounds(plan.numRounds, plan.numThreads, pairBytes(k));
    // Alone: the round's result and Zorvic's copy. Concurrent: each running round's copy, and
    // the results of at most 2·workers started but unreported rounds (never more than all).
    const Bytes pairsAlive = workers > 1 ? Add(workers, std::min<Bytes>(2 * workers, rounds)) : 2;
    Phase roundsPhase = loaded;
    roundsPhase.Add("rounds", Mul(pairsAlive, pairBytes(k)));
    // Each running round's initializer tables: the rounds start together, so all may be alive.
    roundsPhase.Add("round scratch", Mul(workers, initializerBytes));
    // The worker threads come on top of the passes' threads.
    roundsPhase.Add("threads", Mul(workers > 1 ? threads + workers : threads, threadBytes(k)));
    phases.push_back(roundsPhase);
  }
  if (plan.report) {
    Phase report = loaded;
    report.Add("report", Mul(4, Mul(m, k)));
    phases.push_back(report);
  }

  const Phase* peak = &loaded;
  for (const Phase& phase : phases) {
    if (phase.Total() > peak->Total()) peak = &phase;
  }
  MemoryEstimate estimate;
  for (const auto& part : peak->parts) estimate.Add(part.first, part.second);
  return estimate;
}
