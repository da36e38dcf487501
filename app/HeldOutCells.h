/**
 * @file HeldOutCells.h
 * @brief The observed cells that --holdout hides from the fit, and how well a pair predicts them.
 *
 * Hide draws, row by row and column by column, one Bernoulli(F) decision per observed cell from
 * its own generator (seeded with the run's seed; the first-row draws are untouched), records the
 * hidden cell's value and makes the cell missing: 0 in both data matrices and in both
 * observed-cell masks. Data without masks gets all-observed masks first. The fit then never sees
 * the hidden cells; Score scores a pair on them: Σ |value − max over l of min(U(i,l), B(l,j))|.
 */
#ifndef APP_HELD_OUT_CELLS_H
#define APP_HELD_OUT_CELLS_H

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "run/HeldOutScore.h"

class DiscreteMatrix;
class DiscreteVectorStorageInfo;

class HeldOutCells {
 public:
  /// One hidden cell.
  struct Cell {
    int32_t row;
    int32_t column;
    int32_t value;
  };

  /// Hides each observed cell of `data` (n × m, layout infoM; `transposed` m × n, layout infoN)
  /// with probability `fraction`. `observed` and `observedTransposed` are the masks, created
  /// all-observed when null; the data matrices are pointed at them.
  void Hide(double fraction, uint64_t seed, DiscreteMatrix* data, DiscreteMatrix* transposed,
            std::unique_ptr<DiscreteMatrix>* observed, std::unique_ptr<DiscreteMatrix>* observedTransposed,
            const DiscreteVectorStorageInfo* infoM, const DiscreteVectorStorageInfo* infoN);

  /// Hide's decisions, one per observed cell in row-major order (true: hide it), for a reader
  /// that hides the cells as they arrive and keeps each hidden one with Keep.
  class Decisions {
   public:
    Decisions(double fraction, uint64_t seed) : random(seed), hidden(fraction) {}
    bool NextHides() { return hidden(random); }

   private:
    std::mt19937_64 random;
    std::bernoulli_distribution hidden;
  };
  /// Records a hidden cell; cells are kept in row-major order.
  void Keep(const Cell& cell) { cells.push_back(cell); }

  const std::vector<Cell>& GetCells() const { return cells; }

  /// The pair's score on the hidden cells (U transposed, k × n; B, k × m): their count and
  /// Σ |value − R(i, j)|.
  HeldOutScore Score(const DiscreteMatrix& usageTransposed, const DiscreteMatrix& basis,
                     const DiscreteVectorStorageInfo* infoN, const DiscreteVectorStorageInfo* infoM) const;

 private:
  std::vector<Cell> cells;  ///< in row-major order
};

#endif
