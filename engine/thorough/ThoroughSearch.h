/**
 * @file ThoroughSearch.h
 * @brief Improves a converged factor pair by local search and re-seeding of its least useful
 *        factors, keeping only strict improvements.
 *
 * Improve first runs the cell-wise local search (LocalSearch::Converge) to a pair where no single
 * value of U or B can be changed to lower the error. Then it re-seeds: the factors are ranked by
 * their share of the fit (the error rise if the factor's usage column were all 0; smallest share
 * first, lowest index on ties) and the data columns by their remaining error (largest first,
 * lowest index on ties). An attempt replaces factor l by a seed from data column j: usage column
 * l becomes data column j (the rows that have feature j, at their values) and basis row l is
 * cleared; the whole pair is converged again, basis sweep first, so the factor's basis row
 * becomes the best one for those rows: for s = 2, the columns that agree with column j on more
 * uncovered rows than they disagree, an association rule of column j. An unused factor (share 0)
 * gets its basis row from the seed alone instead, as if no other factor existed: against the
 * pair's coverage an unused factor usually gains nothing, for example where one factor has grown
 * over two planted ones and only a second factor could split them (planted 500 × 100, s = 2,
 * k = 3, seed 8: 4584 left with the covered-aware row, 0 with this one). The attempt is kept only
 * when the error is strictly below the error before it; otherwise the pair is restored bit for
 * bit. Each factor, least useful first, is tried with the kSeedsPerFactor worst-fitted columns;
 * after a kept attempt the ranking is recomputed and the search starts over. It ends when a
 * whole ranking passes without a kept attempt, or when stop() returns true (polled before every
 * attempt and inside every sweep before each vector; see LocalSearch). Before it ends, a pair with a small error (kMaxErrorForPairChanges) has its wrong usage
 * rows and basis columns re-chosen several values at once (ChangePairsInWrongVectors), and the
 * search goes on if that helped.
 *
 * (Data rows as basis seeds, the initializer's kind, were tried too: on examples/dna.txt at k = 10
 * they reached 138657 where column seeds reach 131984, at twice the time.)
 *
 * (Cheaper re-seeding was tried and dropped, 4 threads, --seed 1, objectives: ending a round's
 * re-seeding after 2k failed attempts in a row halves the time but loses kept attempts, which
 * come anywhere in a ranking's order (on examples/dna.txt at k = 10, one in ten after the 24th
 * attempt): dna 132061 against 131844, examples/digits.txt k = 10 11135.8 against 10910.2,
 * planted blocks 1000 × 1000 s = 5 k = 20 690 against 630.5; after k failures it is worse still.
 * Nor does the error after an attempt's first two sweeps tell the attempts that will be kept:
 * on planted blocks with s = 5 and s = 17, kept attempts had there up to 4.6 and 8.6 times the
 * error they went on to beat.)
 *
 * AddFactor gives a pair whose last factor is unused (all zero) the best of the same seeds for
 * that factor, for the factor-count sweep: its error never rises above the pair without it.
 *
 * The convergences of one Improve (or AddFactor) share a LocalSearch::Memory, so that columns a
 * re-seeding did not disturb keep being skipped: an attempt tells it the usage rows and basis
 * columns its seed changed and restores it with the pair when it fails. Skipping changes nothing
 * in the results (see LocalSearch::Converge).
 *
 * Everything is deterministic given the starting pair: no random draws, integer errors only, and
 * LocalSearch's sweeps give the same result at every thread count, so Improve does too. Lives in
 * the configuration namespace because it drives the configuration's LocalSearch.
 */
#ifndef ENGINE_THOROUGH_THOROUGH_SEARCH_H
#define ENGINE_THOROUGH_THOROUGH_SEARCH_H

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/PackedFactorizationProblem.h"
#include "engine/thorough/LocalSearch.h"
#include "platform/BuildConfiguration.h"

class DiscreteMatrix;

inline namespace FACTORIZER_CONFIGURATION {

class ThoroughSearch {
 public:
  /// What an Improve or AddFactor call did.
  struct Statistics {
    int64_t startError = 0;        ///< error of the pair handed in (after its first usage sweep)
    int64_t localSearchError = 0;  ///< error after the first convergence, before any re-seeding
    int32_t numAttempts = 0;       ///< re-seeding attempts made
    int32_t numKept = 0;           ///< attempts kept (each a strict fall)
  };

  /// Data columns tried as seeds for one factor before moving on to the next factor. Measured on
  /// one round (first row drawn with seed 1, 4 threads, load about 20): examples/digits.txt at
  /// k = 10 reaches 182266 / 181913 / 176353 / 174345 with 2 / 4 / 8 / 12 seeds in about 2 / 7 /
  /// 15 / 28 s; examples/dna.txt at k = 10 131984 / 131984 / 131975 / 131975. Four keeps 20 rounds
  /// on dna.txt at k = 10 within its time target; more only pays on graded data.
  static constexpr int32_t kSeedsPerFactor = 4;
  /// Sweep limit of one convergence; convergence normally takes 3 to 12 sweeps, so the limit only
  /// bounds pathological cases.
  static constexpr int32_t kMaxNumSweeps = 200;
  /// Errors up to this get pair changes (ChangePairsInWrongVectors): near-exact fits whose last
  /// wrong cells sit in a usage row that needs several factors swapped at once (planted 500 × 100,
  /// s = 2, k = 10, seed 1: every basis row exact, one usage row with 9 factors where the planted
  /// one differs in more than one place).
  static constexpr int64_t kMaxErrorForPairChanges = 16;

  /// Keeps the problem (not owned); the local search's sweeps run with `threading`.
  explicit ThoroughSearch(const PackedFactorizationProblem* problem,
                          const LocalSearch::Threading& threading = LocalSearch::Threading());
  virtual ~ThoroughSearch();

  ThoroughSearch(const ThoroughSearch&) = delete;
  ThoroughSearch& operator=(const ThoroughSearch&) = delete;

  /// How the local search's convergences treat columns at their best values, and the debug check
  /// of their bounds (see LocalSearch); for tests. The default skips, with no check.
  void SetSkipping(LocalSearch::Skipping mode) { localSearch.SetSkipping(mode); }
  void SetFixedPointCheck(LocalSearch::FixedPointCheck* check) { localSearch.SetFixedPointCheck(check); }

  /// Improves the pair in place (usageTransposed k × n, basis k × m); returns its final error
  /// Σ |D − U∘B|, never above the error of the pair handed in. statistics may be null.
  int64_t Improve(DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, const std::function<bool()>& stop,
                  Statistics* statistics) const;

  /// For a pair whose factor k-1 is all zero in both matrices: seeds that factor from the
  /// worst-fitted columns (kSeedsPerFactor · 2 of them), keeps the best strict improvement, then
  /// runs Improve. Returns the final error, never above the error without the factor.
  int64_t AddFactor(DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, const std::function<bool()>& stop,
                    Statistics* statistics) const;

  /// Called before every re-seeding attempt with the error of the pair so far (for a progress
  /// line); empty: none. Called on the thread that runs Improve or AddFactor.
  void SetAttemptCallback(std::function<void(int64_t error)> callback) { onAttempt = std::move(callback); }

 private:
  /// Sweeps the usage and then the basis of the pair (changing nothing at a converged pair) and
  /// returns the numSeeds worst-fitted data columns. usageSweep receives the usage sweep's factor
  /// shares and the error of the pair as left. Once stop() is true the shares and seeds are those
  /// of the vectors reached (the caller stops too); the error stays exact.
  std::vector<int32_t> ChooseSeeds(DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, int32_t numSeeds,
                                   LocalSearch::SweepOutcome* usageSweep, const std::function<bool()>& stop,
                                   LocalSearch::Memory* memory) const;

  /// Replaces factor l by a seed from data column j (usage column l = data column j, basis row
  /// l = 0; with `fresh`, basis row l = the best row for that usage alone, other factors ignored),
  /// converges (basis sweep first unless fresh), and keeps the result if its error is strictly
  /// below currentError; otherwise restores the pair bit for bit, and memory with it (savedMemory
  /// is the attempt's copy, reused between attempts). Returns the error of the pair left in the
  /// matrices.
  int64_t TrySeed(DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, int32_t l, int32_t j, bool fresh,
                  int64_t currentError, const std::function<bool()>& stop, LocalSearch::Memory* memory,
                  LocalSearch::Memory* savedMemory) const;

  /// For a pair with a small positive error (at most kMaxErrorForPairChanges): every usage row
  /// and then every basis column with an error gets its best values (plain integers: all
  /// combinations when there are at most 2^16, else the best change of two values at once), if
  /// that lowers its error strictly;
  /// then the pair is converged. Returns the error of the pair left, below currentError exactly
  /// when something changed.
  int64_t ChangePairsInWrongVectors(DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, int64_t currentError,
                                    const std::function<bool()>& stop, Statistics* counts,
                                    LocalSearch::Memory* memory) const;

  /// Seeds factor l (all zero on entry) with the best of the numSeeds worst-fitted columns;
  /// returns the error.
  int64_t SeedEmptyFactor(DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, int32_t l, int32_t numSeeds,
                          const std::function<bool()>& stop, Statistics* counts) const;

  /// Tells onAttempt, if set, that an attempt starts at `error`.
  void NoticeAttempt(int64_t error) const {
    if (onAttempt) onAttempt(error);
  }

  const PackedFactorizationProblem* problem;  ///< data, layouts and masks; not owned
  LocalSearch localSearch;                    ///< the cell-wise sweeps
  std::function<void(int64_t error)> onAttempt;  ///< see SetAttemptCallback
};

}  // namespace FACTORIZER_CONFIGURATION

#endif
