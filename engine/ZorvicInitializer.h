/**
 * @file ZorvicInitializer.h
 * @brief Fills the basis matrix with k data rows: one at random, then each time the farthest one.
 *
 * Row 0 of the basis is the data row drawn from the random source. Each further row is the data
 * row, not chosen yet, whose summed L1 distance (popcount of the XOR of the packed rows) to all
 * rows chosen so far is largest; ties go to the lowest row index, and a candidate at distance 0
 * from every chosen row is still taken when nothing does better, so the k rows always come from
 * distinct data rows (given k <= n). Basis rows are bit-exact copies of data rows.
 */
#ifndef ENGINE_ZORVIC_INITIALIZER_H
#define ENGINE_ZORVIC_INITIALIZER_H

#include <cstdint>
#include <variant>
#include <vector>

class DiscreteMatrix;
class DiscreteVectorStorageInfo;
class Stochastic;

class ZorvicInitializer {
 public:
  /// Keeps `stochastic` (not owned; its limit must be the number of data rows).
  explicit ZorvicInitializer(Stochastic* stochastic);
  virtual ~ZorvicInitializer();

  ZorvicInitializer(const ZorvicInitializer&) = delete;
  ZorvicInitializer& operator=(const ZorvicInitializer&) = delete;

  /// Overwrites all k rows of basisMatrix (1 <= k <= n) with data rows; draws exactly once.
  /// `storageInfo` is the layout of the rows of both matrices (length m).
  void Initialize(const DiscreteMatrix* dataMatrix, DiscreteMatrix* basisMatrix,
                  const DiscreteVectorStorageInfo* storageInfo);

  /// The same with row 0 given (0 <= firstRow < n) instead of drawn; no draw, no shared state,
  /// so rounds running at the same time may call it.
  void InitializeFromFirstRow(int32_t firstRow, const DiscreteMatrix* dataMatrix, DiscreteMatrix* basisMatrix,
                              const DiscreteVectorStorageInfo* storageInfo) const;

  /// Bytes per data row of the running distance sums a call holds while it chooses numToSelect
  /// rows (k) of rowBits = d·(s-1) bits each: the narrowest signed type that holds k - 1
  /// distances, 2, 4 or 8 (0 for k <= 1, which keeps no sums). Memory estimates count it too.
  static int32_t CountSumBytesPerRow(int64_t numToSelect, int64_t rowBits);

 private:
  Stochastic* stochastic;  ///< shared random source; not owned
};

/// The farthest-row rule over a set of candidate rows (the rows of one matrix): each candidate
/// keeps its summed distance to the rows chosen so far, and each chosen row adds its distance to
/// every candidate not yet taken. The whole data matrix gives the initializer's choice; the rows
/// of a part of it give that part's best candidate, and the best of the parts' candidates (the
/// largest distance, lowest row on ties) is the choice over the whole.
class FarthestRowSearch {
 public:
  /// A candidate row and its summed distance; row -1 and distance -1 when none is left.
  struct Candidate {
    int64_t distance = -1;
    int32_t row = -1;
  };

  /// Candidates: the rows of `rows` (layout `storageInfo`), for a choice of numToSelect rows in
  /// all (k), which fixes the width of the sums (ZorvicInitializer::CountSumBytesPerRow).
  FarthestRowSearch(const DiscreteMatrix* rows, const DiscreteVectorStorageInfo* storageInfo, int32_t numToSelect);
  ~FarthestRowSearch();

  FarthestRowSearch(const FarthestRowSearch&) = delete;
  FarthestRowSearch& operator=(const FarthestRowSearch&) = delete;

  /// Row `row` of the candidates was chosen: it is no candidate any more.
  void Take(int32_t row);

  /// Adds the distance to `chosenRow` (a packed row in the candidates' layout) to every candidate
  /// not taken and returns the one with the largest sum, the lowest row on ties. Takes nothing.
  Candidate AddChosenRow(const uint64_t* chosenRow);

 private:
  const DiscreteMatrix* rows;                     ///< the candidates; not owned
  const DiscreteVectorStorageInfo* storageInfo;  ///< their layout; not owned
  /// The running sums, in the narrowest type that holds them; -1 marks a taken row.
  std::variant<std::vector<int16_t>, std::vector<int32_t>, std::vector<int64_t>> sums;
  std::vector<uint64_t> xorResult;  ///< scratch: candidate XOR chosen row
};

#endif
