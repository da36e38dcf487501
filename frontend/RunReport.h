/**
 * @file RunReport.h
 * @brief The --report document of a factorizer run: settings, every round, and exact fit
 *        figures of the best pair, as JSON (see the README for every key).
 *
 * The fit figures are recomputed here from the matrices that were written (data, usage and
 * transposed basis values as the engine holds them), with the scorer of factorization-score, so
 * the report's error is the exact integer Σ |D − R| of the result files, in 64 bits, and its keys
 * are those of factorization-score's report.
 */
#ifndef FRONTEND_RUN_REPORT_H
#define FRONTEND_RUN_REPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run/FactorizerSettings.h"
#include "run/HeldOutScore.h"
#include "run/ProblemShape.h"
#include "run/RunControl.h"
#include "score/FactorizationScore.h"

class FactorizationEngine;
class ResultValueSource;

class RunReport {
 public:
  /// Data values held in the scoring buffers, all threads together (each thread scores blocks of
  /// its share, at least one row).
  static constexpr int64_t kValuesPerScoredBlock = 1 << 20;

  virtual ~RunReport();

  /// Rows of data below which scoring stays on the calling thread: about 2^22 cells, a few
  /// milliseconds, where starting threads would cost more than it saves.
  static constexpr int64_t kMinValuesPerScoringThread = int64_t{1} << 22;

  /// The exact figures of the engine's best pair against its data, block by block, on up to
  /// numThreads threads (each its own consecutive rows; the sums are integers, so the figures
  /// do not depend on the thread count). The engine's value sources must allow concurrent reads.
  /// Each thread gets at least minValuesPerThread cells (tests lower it to split small matrices).
  static FactorizationScore ScoreBestPair(const ProblemShape& shape, const FactorizationEngine& engine, int32_t numThreads = 1,
                                          int64_t minValuesPerThread = kMinValuesPerScoringThread);
  /// The same for any pair: `usage` n lines of k values, `basis` m lines of k values (B transposed).
  /// With `observed` (n lines of m values), a cell whose value there is 0 is left out of every
  /// figure (counted in numMissingCells).
  static FactorizationScore ScorePair(const ProblemShape& shape, const ResultValueSource& data, const ResultValueSource& usage,
                                      const ResultValueSource& basis, int32_t numThreads = 1,
                                      int64_t minValuesPerThread = kMinValuesPerScoringThread,
                                      const ResultValueSource* observed = nullptr);

  /// The whole document. `control` holds the round records of the finished run.
  static nlohmann::ordered_json Build(const std::string& program, const ProblemShape& shape, const FactorizerSettings& settings,
                                      const FactorizationEngine& engine, const RunControl& control, int32_t numThreads);

  /// One written step of --sweep: its k, files, seconds and the exact figures of its pair.
  struct SweepStepRecord {
    int32_t numFactors = 0;
    std::string usageFile;  ///< empty when not written
    std::string basisFile;  ///< empty when not written
    double seconds = 0.0;
    FactorizationScore score;
    std::optional<HeldOutScore> heldOut;  ///< --holdout: the step's pair on the held-out cells
  };
  /// The document of a sweep: program, version, sweep_first, sweep_last, interrupted, and
  /// `steps`, one record per written step with the keys of Build's document (k as `factors`, the
  /// step's file names; the first step's rounds from `control`, none for the later steps, whose
  /// pair grows the previous one), the step's `held_out` entry with --holdout, and its `seconds`.
  static nlohmann::ordered_json BuildSweep(const std::string& program, const ProblemShape& shape, const FactorizerSettings& settings,
                                           const FactorizationEngine& engine, const RunControl& control, int32_t numThreads,
                                           const std::vector<SweepStepRecord>& steps);

 private:
  /// Build's document for the pair scored `score` (and `heldOut` on the held-out cells), written
  /// to usageFile and basisFile.
  static nlohmann::ordered_json Document(const std::string& program, const ProblemShape& shape, const FactorizerSettings& settings,
                                         const FactorizationEngine& engine, const RunControl& control, int32_t numThreads,
                                         const std::optional<std::string>& usageFile, const std::optional<std::string>& basisFile,
                                         const FactorizationScore& score, const std::optional<HeldOutScore>& heldOut);
};

#endif
