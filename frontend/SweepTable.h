/**
 * @file SweepTable.h
 * @brief --sweep-table FILE: the steps of a factor-count sweep as CSV, and a suggested k.
 *
 *     k,error,objective,explained,false_positives,false_negatives,seconds
 *     0,53,17.6667,0.000000,,,0.000
 *     1,21,7,0.603774,,,0.001
 *     ...
 *     # suggested k=2 (knee of the explained fraction)
 *
 * One row per step written (its files in place and its line printed), in k order: k, the exact
 * error Σ |D − R| of the step's pair, and objective, explained and seconds exactly as its line
 * shows them (general notation with six significant digits, six decimals, three decimals);
 * false_positives (cells with R = 1 and D = 0) and false_negatives (R = 0, D = 1) are counted
 * from the written pair for s = 2 and empty for s > 2. With --holdout a last column,
 * held_out_mean_absolute_error, holds the step's error per held-out cell (six decimals), the
 * figure of its held-out line; without it the table has no such column. The last line names the
 * suggested k.
 *
 * Suggested k, the knee of the explained curve (the "Kneedle" rule): over the steps k = A..B
 * written, with e(k) the explained fraction, x(k) = (k − A) / (B − A) and
 * y(k) = (e(k) − e(A)) / (e(B) − e(A)), the k with the largest y(k) − x(k), that is the point
 * farthest above the chord from the first to the last step (its distance is (y − x) / √2); the
 * smallest such k on a tie. With one step, or a curve that does not rise (e(B) = e(A)), it is A.
 *
 * The file is checked writable before any work and written once, when the sweep ends (also
 * after a signal, with the steps finished until then), into a temporary file that is renamed into
 * place, or in place on a device, pipe or descriptor (AtomicOutputFile); nothing is written when
 * no step finished.
 */
#ifndef FRONTEND_SWEEP_TABLE_H
#define FRONTEND_SWEEP_TABLE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AtomicOutputFile;
struct FactorizationScore;
struct SweepStepResult;

class SweepTable {
 public:
  /// One step's row.
  struct Row {
    int32_t numFactors = 0;
    int64_t error = 0;
    double objective = 0.0;
    double explainedFraction = 0.0;
    int64_t falsePositives = 0;  ///< s = 2 only
    int64_t falseNegatives = 0;  ///< s = 2 only
    double seconds = 0.0;
    std::optional<double> heldOutMeanAbsoluteError;  ///< --holdout only
  };

  /// The table goes to `fileName`.
  explicit SweepTable(const std::string& fileName);
  virtual ~SweepTable();

  SweepTable(const SweepTable&) = delete;
  SweepTable& operator=(const SweepTable&) = delete;

  /// Checks that the file can be written; false with the writer's one-line message.
  bool Prepare(std::string* message);

  /// Adds the row of `step`, whose pair has the exact figures `score`.
  void Add(const SweepStepResult& step, const FactorizationScore& score);

  /// Writes the rows and the suggestion (nothing without a row). False with a one-line message.
  bool Write(int32_t numScaleValues, std::string* message);

  /// The text of the file for `rows` (at least one, in k order).
  static std::string Format(const std::vector<Row>& rows, int32_t numScaleValues);

  /// The knee of the explained fraction over `rows` (at least one, in k order; see above).
  static int32_t SuggestFactorCount(const std::vector<Row>& rows);

 private:
  std::unique_ptr<AtomicOutputFile> file;
  std::vector<Row> rows;
};

#endif
