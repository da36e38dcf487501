/**
 * @file GainStartInitializer.h
 * @brief Fills the basis matrix with k data rows: the given first row, then each time the
 *        sampled candidate row that covers most of what is left uncovered (--init gain).
 *
 * The rule works on a sample of the data rows, the evaluation rows E, each with a residual
 * reconstruction R_i (all zero at first). Adding a row c to the basis lets every evaluation row
 * use it at the level u of its choice, so row i's reconstruction would become R_i ∨ min(u, c)
 * (elementwise; OR and AND with the value mask of u in the thermometer code, for every s). Row
 * i's share is the best over u = 1..s−1 (lowest u on ties) of err(D_i, R_i) − err(D_i, R_i ∨
 * min(u, c)), err(x, y) = Σ_j |x_j − y_j| (popcount of XOR), and the gain of c is
 *
 *     gain(c) = Σ_{i ∈ E} max(0, share_i(c))
 *
 * (for s = 2 the one level is 1: R_i ∨ c). After the first row and after every chosen row c, each
 * evaluation row with a positive share takes it at its level: R_i := R_i ∨ min(u_i, c). The next
 * row is the candidate with the largest gain, lowest candidate position (and so lowest row
 * index) on ties; a candidate at gain 0 is still taken when none does better, so the k rows
 * always come from distinct data rows.
 *
 * Cost. R_i ∨ min(u, c) differs from R_i only in the words where c is non-zero, so a candidate's
 * share of row i is summed over those words only (sparse rows cost their non-zero words), s − 1
 * times (once per level). Gains are
 * evaluated lazily: every candidate's last gain is kept in a heap as its bound; the top is
 * re-evaluated against the current residual and taken when it still leads. (Residuals only grow,
 * so a gain mostly falls; where it could rise — a residual above the data in a cell — the lazy
 * rule takes the stale leader's fresh value against the other stale bounds, deterministically.)
 *
 * Draws. The evaluation rows and the candidates are drawn without replacement from the round's
 * own generator (SplitMix64), seeded from the first row: the start depends on the data and the
 * first row only, so rounds are reproducible, the same at every thread count and in both builds,
 * and a start uses none of the program's shared draws. Candidates exclude the first row.
 *
 * Sizes (Sampling): at most numCandidates candidates (at least k − 1) and numEvaluationRows
 * evaluation rows, and no more evaluation rows than fill maxResidualBytes with residual rows;
 * n ≤ these takes every row. Missing cells (DiscreteMatrix::observedCells): err counts the cells
 * observed in row i only, so a missing cell adds nothing to any gain; basis rows copied from the
 * data hold 0 there.
 */
#ifndef ENGINE_GAIN_START_INITIALIZER_H
#define ENGINE_GAIN_START_INITIALIZER_H

#include <cstdint>
#include <vector>

class DiscreteMatrix;
class DiscreteVectorStorageInfo;

/// The sample sizes of a gain start.
struct GainStartSampling {
  int32_t numCandidates = 400;          ///< candidate rows (at least k − 1 are drawn)
  int32_t numEvaluationRows = 4000;     ///< rows the gains are summed over
  int64_t maxResidualBytes = 16 << 20;  ///< bound of the residual rows' bytes
};

class GainStartInitializer {
 public:
  using Sampling = GainStartSampling;

  /// The sizes a start uses on n rows of rowWords words for k basis rows.
  struct Sizes {
    int32_t numCandidates = 0;
    int32_t numEvaluationRows = 0;
  };
  static Sizes ChooseSizes(int32_t numRows, int64_t rowWords, int32_t numBasisRows, const Sampling& sampling);

  /// Bytes a start holds beyond its inputs (residual rows, candidate word lists, heap), at most:
  /// for the memory estimate.
  static int64_t CountScratchBytes(int32_t numRows, int64_t rowWords, int32_t numBasisRows,
                                   const Sampling& sampling = Sampling());

  /// The data rows of the basis, in basis row order: firstRow (0 ≤ firstRow < n), then k − 1
  /// chosen rows (k = numBasisRows ≤ n). `storageInfo` is the layout of the data rows.
  static std::vector<int32_t> ChooseRows(int32_t firstRow, const DiscreteMatrix* dataMatrix, int32_t numBasisRows,
                                         const DiscreteVectorStorageInfo* storageInfo,
                                         const Sampling& sampling = Sampling());

  /// The data rows a start from firstRow reads on n rows (firstRow, the evaluation rows and the
  /// candidates), ascending without repeats: a divided run gathers these rows alone.
  static std::vector<int32_t> SampledRows(int32_t firstRow, int32_t numRows, int32_t numBasisRows,
                                          const DiscreteVectorStorageInfo* storageInfo, const Sampling& sampling = Sampling());
  /// ChooseRows on n data rows of which only SampledRows(...) are held: row sampledRows[r] of
  /// the data is row r of `sample` (with its mask row in sample->observedCells, when the data
  /// has masks). The same rows as ChooseRows on the whole data.
  static std::vector<int32_t> ChooseRowsOfSample(int32_t firstRow, int32_t numRows, const DiscreteMatrix* sample,
                                                 const std::vector<int32_t>& sampledRows, int32_t numBasisRows,
                                                 const DiscreteVectorStorageInfo* storageInfo,
                                                 const Sampling& sampling = Sampling());

  /// Overwrites all k rows of basisMatrix (1 ≤ k ≤ n) with copies of the rows ChooseRows gives.
  static void InitializeFromFirstRow(int32_t firstRow, const DiscreteMatrix* dataMatrix, DiscreteMatrix* basisMatrix,
                                     const DiscreteVectorStorageInfo* storageInfo,
                                     const Sampling& sampling = Sampling());

  /// The round generator's draws of a start: `count` distinct values of 0..limit−1, ascending
  /// (selection sampling), from generator state *state. For the tests' reference model.
  static std::vector<int32_t> DrawSortedSample(uint64_t* state, int32_t limit, int32_t count);
  /// The generator's state for a start from firstRow.
  static uint64_t SeedOfRound(int32_t firstRow);
};

#endif
