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
#include "engine/GainStartInitializer.h"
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

/// The sizes the phases are made of, for one plan.
class PlanSizes {
 public:
  explicit PlanSizes(const PackedMemoryEstimator::Plan& plan)
      : n(plan.numRows),
        m(plan.numCols),
        s(plan.numScaleValues),
        k(plan.numFactors),
        rowBytesM(8 * DiscreteVectorStorageInfo::CountWordsForVector(m, s)),
        rowBytesN(8 * DiscreteVectorStorageInfo::CountWordsForVector(n, s)),
        longerRowBytes(std::max(rowBytesM, rowBytesN)),
        longerLength(std::max(n, m)),
        threads(std::max<int32_t>(plan.numThreads, 1)),
        rounds(std::max<int32_t>(plan.numRounds, 1)),
        dataRows(plan.heldDataRows >= 0 ? plan.heldDataRows : plan.numRows),
        transposeRows(plan.heldTransposeRows >= 0 ? plan.heldTransposeRows : plan.numCols),
        gainStarts(plan.gainStarts) {}

  /// A usage and a basis matrix of `factors` factors.
  Bytes Pair(Bytes factors) const { return Add(Mul(factors, rowBytesN), Mul(factors, rowBytesM)); }

  /// Per-thread greedy cover buffers (GreedyCoverCalculator) and the thread's own share.
  Bytes Thread(Bytes factors) const {
    return Add(PackedMemoryEstimator::kPerThreadBytes, Add(longerRowBytes, Add(Mul(4, factors), Mul(4, s))));
  }

  /// A round's initializer (k > 1): one xor row and a running distance sum per data row, of the
  /// width the initializer itself chooses; with --init gain, the gain start's residual rows and
  /// candidate lists instead.
  Bytes Initializer() const {
    if (gainStarts) return Add(GainStartInitializer::CountScratchBytes(static_cast<int32_t>(n), rowBytesM / 8, static_cast<int32_t>(k)), Mul(4, k));
    const Bytes sumBytes = ZorvicInitializer::CountSumBytesPerRow(k, Mul(m, s - 1));
    return k > 1 ? Add(rowBytesM, Add(Mul(sumBytes, dataRows), Mul(4, k))) : Mul(4, k);
  }

  /// One thorough search's own matrices beyond its pair (ThoroughSearch, LocalSearch): a sweep
  /// holds its new values and per-vector errors and its threads' scratch, a re-seeding keeps a
  /// saved pair and a one-factor pair meanwhile; the near-exact fits (after the sweeps, never
  /// during one) hold plain 32-bit copies of both factor matrices and two sweeps' errors. The
  /// local search's memory of fixed-point bounds and its saved copy (LocalSearch::Memory: per
  /// usage row and basis column k slack bounds, k pending values and 10 bytes of flags, lists
  /// and saved values) and a sweep's two change logs (at most k entries of 12 bytes and 12
  /// bytes of lists per vector) are counted beside the sweep.
  Bytes Search(Bytes factors, Bytes sweepThreads) const {
    const Bytes scratch = Add(Mul(Add(Mul(2, factors), 3), longerRowBytes), Add(Mul(16, factors), Mul(4, s)));
    const Bytes boundsMemory = Mul(2, Mul(Add(n, m), Add(Mul(8, factors), 10)));
    const Bytes changeLogs = Mul(2, Mul(longerLength, Add(Mul(12, factors), 12)));
    Bytes sweep = Add(Mul(Add(Mul(4, factors), 9), longerLength), Add(boundsMemory, changeLogs));
    sweep = Add(sweep, Mul(sweepThreads, scratch));
    const Bytes reseeding = Add(sweep, Add(Pair(factors), Add(rowBytesN, rowBytesM)));
    const Bytes nearExact = Add(Mul(Mul(4, factors), Add(n, m)), Mul(12, Add(n, m)));
    return std::max(reseeding, nearExact);
  }

  /// Thorough rounds at `factors`: min(threads, rounds) at a time, each with its pair and either
  /// Zorvic's copy pair (its start) or its search; the sweeps inside use one thread unless only
  /// one round runs.
  Bytes ThoroughRounds(Bytes factors) const {
    const Bytes concurrent = std::min(threads, rounds);
    const Bytes sweepThreads = rounds > 1 ? 1 : threads;
    const Bytes perRound = Add(Pair(factors), std::max(Add(Pair(factors), Initializer()), Search(factors, sweepThreads)));
    return Mul(concurrent, perRound);
  }

  const Bytes n, m, s, k;
  const Bytes rowBytesM;       ///< one packed row of length m
  const Bytes rowBytesN;       ///< one packed row of length n
  const Bytes longerRowBytes;  ///< the longer of the two
  const Bytes longerLength;    ///< max(n, m)
  const Bytes threads;         ///< at least 1
  const Bytes rounds;          ///< at least 1
  const Bytes dataRows;        ///< rows of the data held: n, or a process's block
  const Bytes transposeRows;   ///< rows of the transpose held: m, or a process's block
  const bool gainStarts;       ///< --init gain
};

/// What every phase after Load holds: the program, held input values, the data matrix and its
/// transpose, the value masks, the layouts and the engine's best pair (of the first k).
Phase LoadedPhase(const PackedMemoryEstimator::Plan& plan, const PlanSizes& sizes) {
  const Bytes firstK = plan.sweep ? plan.sweepFirst : sizes.k;
  Phase loaded;
  loaded.Add("program", PackedMemoryEstimator::kProgramBytes);
  loaded.Add("input values", plan.heldInputBytes);
  loaded.Add("data", Mul(sizes.dataRows, sizes.rowBytesM));
  loaded.Add("transpose", Mul(sizes.transposeRows, sizes.rowBytesN));
  if (plan.exchangeBytes > 0) loaded.Add("exchange buffers", plan.exchangeBytes);
  if (plan.observedCellMasks) {
    loaded.Add("observed-cell masks", Add(Mul(sizes.dataRows, sizes.rowBytesM), Mul(sizes.transposeRows, sizes.rowBytesN)));
    // HeldOutCells: row, column and value of each hidden cell; a vector grows to at most twice.
    const double heldOutCells = plan.holdoutFraction * static_cast<double>(sizes.n) * static_cast<double>(sizes.m);
    loaded.Add("held-out cells", static_cast<Bytes>(std::min(heldOutCells * 24.0, 9.0e18)));
  }
  loaded.Add("value masks", Add(Mul(sizes.s, sizes.rowBytesM), Mul(sizes.s, sizes.rowBytesN)));
  loaded.Add("layout", Add(LayoutBytes(sizes.m, sizes.s), LayoutBytes(sizes.n, sizes.s)));
  loaded.Add("best pair", sizes.Pair(firstK));
  return loaded;
}

/// Reading (when the reader holds values): the held values while their array doubled (old and
/// new block at once).
Phase ReadingPhase(const PackedMemoryEstimator::Plan& plan) {
  Phase reading;
  reading.Add("program", PackedMemoryEstimator::kProgramBytes);
  Bytes peak = plan.heldInputBytes;
  if (plan.heldInputBytesPerValue > 0) {
    const uint64_t numValues = static_cast<uint64_t>(plan.heldInputBytes / plan.heldInputBytesPerValue);
    if (numValues >= 2) peak = std::max(peak, Mul(2 * plan.heldInputBytesPerValue, static_cast<Bytes>(std::bit_floor(numValues - 1))));
  }
  reading.Add("input values", peak);
  return reading;
}

/// --sweep A:B: the first step's thorough rounds at A, then (for B > A) a step that grows the
/// pair of k - 1 into one of k and searches it with every thread.
void AddSweepPhases(const PackedMemoryEstimator::Plan& plan, const PlanSizes& sizes, const Phase& loaded,
                    std::vector<Phase>* phases) {
  const Bytes firstK = plan.sweepFirst;
  Phase first = loaded;
  first.Add("step pair", sizes.Pair(firstK));
  first.Add("rounds", sizes.ThoroughRounds(firstK));
  first.Add("threads", Mul(sizes.threads, sizes.Thread(firstK)));
  phases->push_back(first);
  if (sizes.k > firstK) {
    Phase step = loaded;
    step.Add("step pair", Add(sizes.Pair(sizes.k - 1), sizes.Pair(sizes.k)));
    step.Add("search", sizes.Search(sizes.k, sizes.threads));
    step.Add("threads", Mul(sizes.threads, sizes.Thread(sizes.k)));
    phases->push_back(step);
  }
}

/// --thorough: the thorough rounds at k.
Phase ThoroughPhase(const PlanSizes& sizes, const Phase& loaded) {
  Phase thorough = loaded;
  thorough.Add("rounds", sizes.ThoroughRounds(sizes.k));
  thorough.Add("threads", Mul(sizes.threads, sizes.Thread(sizes.k)));
  return thorough;
}

/// The default rounds, alone or concurrent (RandomizationRoundRunner::CountConcurrentRounds).
Phase DefaultRoundsPhase(const PackedMemoryEstimator::Plan& plan, const PlanSizes& sizes, const Phase& loaded) {
  const Bytes k = sizes.k;
  const Bytes workers = RandomizationRoundRunner::CountConcurrentRounds(plan.numRounds, plan.numThreads, sizes.Pair(k));
  // Alone: the round's result and Zorvic's copy. Concurrent: each running round's copy, and
  // the results of at most 2·workers started but unreported rounds (never more than all).
  const Bytes pairsAlive = workers > 1 ? Add(workers, std::min<Bytes>(2 * workers, sizes.rounds)) : 2;
  Phase roundsPhase = loaded;
  roundsPhase.Add("rounds", Mul(pairsAlive, sizes.Pair(k)));
  // Each running round's initializer tables: the rounds start together, so all may be alive.
  roundsPhase.Add("round scratch", Mul(workers, sizes.Initializer()));
  // The worker threads come on top of the passes' threads.
  roundsPhase.Add("threads", Mul(workers > 1 ? sizes.threads + workers : sizes.threads, sizes.Thread(k)));
  return roundsPhase;
}

/// --report: the scoring of the best pair, 4 bytes per basis value.
Phase ReportPhase(const PlanSizes& sizes, const Phase& loaded) {
  Phase report = loaded;
  report.Add("report", Mul(4, Mul(sizes.m, sizes.k)));
  return report;
}

}  // namespace

MemoryEstimate PackedMemoryEstimator::Estimate(const Plan& plan) {
  const PlanSizes sizes(plan);
  const Phase loaded = LoadedPhase(plan, sizes);
  std::vector<Phase> phases;
  if (plan.heldInputBytes > 0) phases.push_back(ReadingPhase(plan));
  if (plan.sweep) {
    AddSweepPhases(plan, sizes, loaded, &phases);
  } else if (plan.thorough) {
    phases.push_back(ThoroughPhase(sizes, loaded));
  } else {
    phases.push_back(DefaultRoundsPhase(plan, sizes, loaded));
  }
  if (plan.report) phases.push_back(ReportPhase(sizes, loaded));

  const Phase* peak = &loaded;
  for (const Phase& phase : phases) {
    if (phase.Total() > peak->Total()) peak = &phase;
  }
  MemoryEstimate estimate;
  for (const auto& part : peak->parts) estimate.Add(part.first, part.second);
  return estimate;
}
