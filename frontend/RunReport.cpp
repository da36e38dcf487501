/**
 * @file RunReport.cpp
 * @brief Assembling the report: settings, round records, and the scorer run over the best pair.
 */
#include "frontend/RunReport.h"

#include <algorithm>
#include <functional>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include "output/ResultValueSource.h"
#include "platform/ProjectVersion.h"
#include "run/FactorizationEngine.h"
#include "run/HeldOutScore.h"
#include "score/FactorizationScorer.h"
#include "score/ScoreReport.h"


RunReport::~RunReport() = default;

namespace {

/// The sums of some rows: one thread's, or all of them.
struct PartialScore {
  // 64-bit sums, all starting at zero, so a part that was never scored adds nothing to the total.
  int64_t error = 0, emptyError = 0, falsePositives = 0, falseNegatives = 0, numMissingCells = 0;
  std::map<int32_t, int64_t> cellsByDifference;

  /// Adds the counts of `other`, a FactorizationScore of a block or another PartialScore.
  template <typename Score>
  void Add(const Score& other) {
    error += other.error;
    emptyError += other.emptyError;
    falsePositives += other.falsePositives;
    falseNegatives += other.falseNegatives;
    numMissingCells += other.numMissingCells;
    // operator[] creates a difference not met before with count 0, so maps with different keys
    // merge correctly.
    for (const auto& [difference, count] : other.cellsByDifference) cellsByDifference[difference] += count;
  }
};

/// Scores rows firstRow..endRow-1 into `partial`, in blocks of about valuesPerBlock data values
/// (at least one row). A cell whose `observed` value is 0 is left out (the scorer's missing
/// value); every cell counts without `observed`.
void ScoreRows(const ProblemShape& shape, const ResultValueSource& data, const ResultValueSource* observed,
               const ResultValueSource& usage, const std::vector<int32_t>& basisTransposed, int64_t valuesPerBlock,
               int32_t firstRow, int32_t endRow, PartialScore* partial) {
  const int32_t m = shape.numCols, k = shape.numFactors, s = shape.numScaleValues;
  // The data buffer sets the block height: with 1048576 values and 1000 columns a block has 1048
  // rows. With 2000000 columns the division gives 0 and the clamp raises it to one row. The upper
  // bound keeps the buffers no larger than the row range, and its own minimum of 1 keeps the
  // clamp's bounds in order when the range is empty.
  const int32_t rowsPerBlock =
      static_cast<int32_t>(std::clamp<int64_t>(valuesPerBlock / std::max(m, 1), 1, std::max(endRow - firstRow, 1)));
  std::vector<int32_t> dataBlock(static_cast<size_t>(rowsPerBlock) * m);
  std::vector<int32_t> usageBlock(static_cast<size_t>(rowsPerBlock) * k);
  // Stays empty without `observed`; one row is enough because the mask is applied to each data row
  // as soon as that row is read.
  std::vector<int32_t> observedRow(observed != nullptr ? static_cast<size_t>(m) : 0);
  for (int32_t first = firstRow; first < endRow; first += rowsPerBlock) {
    // The last block may be shorter; rows left in the buffers from the block before lie beyond
    // numBlockRows, the count given to the scorer.
    const int32_t numBlockRows = std::min(rowsPerBlock, endRow - first);
    for (int32_t r = 0; r < numBlockRows; ++r) {
      // The product is formed in size_t, since row times columns may not fit 32 bits.
      int32_t* dataRow = dataBlock.data() + static_cast<size_t>(r) * m;
      // The sources are addressed by the row of the whole matrix, the buffers by the row within
      // the block.
      data.GetLine(first + r, m, dataRow);
      if (observed != nullptr) {
        observed->GetLine(first + r, m, observedRow.data());
        for (int32_t j = 0; j < m; ++j) {
          // Only the copy in dataBlock is overwritten; the data source keeps its value.
          if (observedRow[static_cast<size_t>(j)] == 0) dataRow[j] = FactorizationScorer::kMissingValue;
        }
      }
      usage.GetLine(first + r, k, usageBlock.data() + static_cast<size_t>(r) * k);
    }
    partial->Add(FactorizationScorer::Compute(numBlockRows, m, k, s, dataBlock.data(), usageBlock.data(), basisTransposed.data()));
  }
}

// Scores rows firstScoredRow..endScoredRow-1 in up to numThreads consecutive parts, one
// PartialScore each, and adds them up. `sumCounts`, when given, may then replace the counts by
// sums over several processes before the result is built from them.
FactorizationScore ScorePairRows(const ProblemShape& shape, const ResultValueSource& data, const ResultValueSource* observed,
                                 const ResultValueSource& usage, const ResultValueSource& basis, int32_t firstScoredRow, int32_t endScoredRow, int32_t numThreads,
                                 int64_t minValuesPerThread, const std::function<void(std::vector<int64_t>*)>& sumCounts) {
  const int32_t n = shape.numRows, m = shape.numCols, k = shape.numFactors, s = shape.numScaleValues;
  // The basis is copied once into a flat array, column j's k values side by side, and all parts
  // read this one copy.
  std::vector<int32_t> basisTransposed(static_cast<size_t>(m) * k);
  for (int32_t j = 0; j < m; ++j) {
    for (int32_t l = 0; l < k; ++l) basisTransposed[static_cast<size_t>(j) * k + l] = basis.GetValue(j, l);
  }
  // An empty or reversed range counts as zero rows; it still runs one part, whose loop does
  // nothing.
  const int32_t numScoredRows = std::max(endScoredRow - firstScoredRow, 0);
  const int64_t cells = static_cast<int64_t>(numScoredRows) * std::max(m, 1);
  // The division rounds down, so a part is added only when there are enough cells for it: 10000
  // rows of 1000 columns with a minimum of 4194304 cells give 2 parts, even with 8 threads
  // allowed. The clamp keeps at least one part and no more parts than rows.
  const int32_t numParts = static_cast<int32_t>(std::clamp<int64_t>(
      std::min<int64_t>(numThreads, cells / std::max<int64_t>(minValuesPerThread, 1)), 1, std::max(numScoredRows, 1)));
  // The threads share one block's worth of buffers, as a single thread had.
  const int64_t valuesPerBlock = RunReport::kValuesPerScoredBlock / numParts;
  // Sized before any thread starts and not resized later, so the pointers handed to the threads
  // stay valid and each part writes only its own element.
  std::vector<PartialScore> partials(static_cast<size_t>(numParts));
  // First row of a part; the end of one part is the start of the next, so no row is skipped or
  // counted twice. For 10 rows in 3 parts the bounds are 0, 3, 6 and 10. The product is taken in
  // 64 bits because part times rows may exceed 32.
  const auto rowOf = [firstScoredRow, numScoredRows, numParts](int32_t part) {
    return firstScoredRow + static_cast<int32_t>(static_cast<int64_t>(part) * numScoredRows / numParts);
  };
  {
    // A thread that cannot be created (an address-space or process limit) leaves its part and
    // every later one to the calling thread.
    std::vector<std::thread> threads;
    // Part 0 belongs to the calling thread, so new threads begin with part 1.
    int32_t numStarted = 1;
    try {
      for (; numStarted < numParts; ++numStarted) {
        // std::thread copies its arguments, so the shared inputs go in as reference wrappers; they
        // outlive the threads, which are joined below. If the creation throws, the increment has
        // not run and numStarted names the first part without a thread.
        threads.emplace_back(ScoreRows, std::cref(shape), std::cref(data), observed, std::cref(usage), std::cref(basisTransposed), valuesPerBlock,
                             rowOf(numStarted), rowOf(numStarted + 1), &partials[static_cast<size_t>(numStarted)]);
      }
    } catch (const std::system_error&) {
    }
    // The calling thread works on its own part while the others run.
    ScoreRows(shape, data, observed, usage, basisTransposed, valuesPerBlock, firstScoredRow, rowOf(1), &partials[0]);
    // Every part without a thread is scored here as one row range into a single partial; the
    // partials after it stay zero. With 4 parts and a failure at part 2, this covers the rows of
    // parts 2 and 3.
    if (numStarted < numParts) {
      ScoreRows(shape, data, observed, usage, basisTransposed, valuesPerBlock, rowOf(numStarted), endScoredRow,
                &partials[static_cast<size_t>(numStarted)]);
    }
    // The partials may be read only after every join. Joining is also required before the vector
    // is destroyed, since destroying a joinable thread terminates the program.
    for (std::thread& thread : threads) thread.join();
  }
  PartialScore sum;
  for (const PartialScore& partial : partials) sum.Add(partial);
  // The counts as one array (the five sums, then the cells of every difference 0..s-1), for an
  // engine to sum over its processes.
  constexpr size_t kNumSums = 5;
  // The order here must match the indices read back below. The length, 5 + s, depends only on the
  // shape, so processes working on the same problem produce arrays that can be added element by
  // element.
  std::vector<int64_t> counts{sum.error, sum.emptyError, sum.falsePositives, sum.falseNegatives, sum.numMissingCells};
  counts.resize(kNumSums + static_cast<size_t>(s), 0);
  // The difference is used directly as an index, so it must lie in 0..s-1. For s = 2 the array has
  // 7 entries and the cells off by 1 are at index 6.
  for (const auto& [difference, count] : sum.cellsByDifference) counts[kNumSums + static_cast<size_t>(difference)] = count;
  // Called even when this process has no rows to score, so its zeros still take part in the sum.
  // ScorePair passes an empty function, which skips the step.
  if (sumCounts) sumCounts(&counts);
  FactorizationScore total;
  // The shape of the whole matrix, not of this process's rows, to match counts that may now cover
  // all processes.
  total.numRows = n, total.numCols = m, total.numFactors = k, total.numScaleValues = s;
  total.error = counts[0];
  total.emptyError = counts[1];
  total.falsePositives = counts[2];
  total.falseNegatives = counts[3];
  total.numMissingCells = counts[4];
  // Differences without cells are left out of the map, so an entry present in it has a nonzero
  // count.
  for (int32_t difference = 0; difference < s; ++difference) {
    const int64_t cellsOff = counts[kNumSums + static_cast<size_t>(difference)];
    if (cellsOff != 0) total.cellsByDifference.emplace_back(difference, cellsOff);
  }
  return total;
}

}  // namespace

// Differs from ScorePair in where the row range comes from and in passing the counts through the
// engine before the total is built.
FactorizationScore RunReport::ScoreBestPair(const ProblemShape& shape, const FactorizationEngine& engine, int32_t numThreads,
                                            int64_t minValuesPerThread) {
  // This process's rows: all of them, unless the engine divides the data among processes.
  int32_t firstRow = 0, endRow = shape.numRows;
  engine.GetScoredRows(shape, &firstRow, &endRow);
  return ScorePairRows(shape, engine.GetDataValues(), engine.GetObservedCellValues(), engine.GetUsageValues(),
                       engine.GetBasisValues(), firstRow, endRow,
                       numThreads, minValuesPerThread, [&engine](std::vector<int64_t>* counts) { engine.SumScoreCounts(counts); });
}

FactorizationScore RunReport::ScorePair(const ProblemShape& shape, const ResultValueSource& data, const ResultValueSource& usage,
                                        const ResultValueSource& basis, int32_t numThreads, int64_t minValuesPerThread,
                                        const ResultValueSource* observed) {
  return ScorePairRows(shape, data, observed, usage, basis, 0, shape.numRows, numThreads, minValuesPerThread, {});
}


nlohmann::ordered_json RunReport::Build(const std::string& program, const ProblemShape& shape, const FactorizerSettings& settings,
                                        const FactorizationEngine& engine, const RunControl& control, int32_t numThreads) {
  std::optional<HeldOutScore> heldOut;  // the best pair of the rounds
  // The optional is filled only when the engine reports a held-out score; otherwise it stays empty
  // and Document writes no `held_out` entry.
  if (HeldOutScore score; engine.ScoreHeldOutCells(&score)) heldOut = score;
  return Document(program, shape, settings, engine, control, numThreads, settings.usageFile, settings.basisFile,
                  ScoreBestPair(shape, engine, numThreads), heldOut);
}

// Builds each step's record with Document from the score stored in the step, so no pair is scored
// again here. Seed, kernel and observed cell count are read from the engine as it stands when the
// sweep is reported.
nlohmann::ordered_json RunReport::BuildSweep(const std::string& program, const ProblemShape& shape, const FactorizerSettings& settings,
                                             const FactorizationEngine& engine, const RunControl& control, int32_t numThreads,
                                             const std::vector<SweepStepRecord>& steps) {
  using Json = nlohmann::ordered_json;
  // An empty name means the file was not written; turned into an empty optional, it becomes null
  // in the document.
  const auto optionalName = [](const std::string& name) { return name.empty() ? std::optional<std::string>() : std::optional(name); };
  Json document;
  document["program"] = program;
  document["version"] = FACTORIZER_VERSION;
  document["sweep_first"] = settings.searchMode.sweepFirst;
  document["sweep_last"] = settings.searchMode.sweepLast;
  document["interrupted"] = control.interrupted;
  Json records = Json::array();
  const RunControl noRounds;  // the later steps add a factor to the previous pair: no rounds of their own
  for (const SweepStepRecord& step : steps) {
    // The copy differs only in k, so `factors` shows the step's own count instead of that of the
    // shape passed in.
    ProblemShape stepShape = shape;
    stepShape.numFactors = step.numFactors;
    // In a sweep of 2..10 only the step with k = 2 gets the round records; the steps 3 to 10 show
    // no rounds started and a null best round.
    Json record = Document(program, stepShape, settings, engine, step.numFactors == settings.searchMode.sweepFirst ? control : noRounds,
                           numThreads, optionalName(step.usageFile), optionalName(step.basisFile), step.score, step.heldOut);
    // Must follow the call to Document, which has already set this key from the control it was
    // given. Assigning to an existing key keeps its place in the ordered object.
    record["interrupted"] = false;  // a written step was never cut short; the sweep's own flag is above
    record["seconds"] = step.seconds;
    records.push_back(record);
  }
  document["steps"] = records;
  return document;
}

// Shared by Build and BuildSweep. It does no scoring of its own: the fit comes from `score`, while
// the round figures come from `control`. Keys appear in the order they are first assigned, because
// the JSON type keeps insertion order.
nlohmann::ordered_json RunReport::Document(const std::string& program, const ProblemShape& shape, const FactorizerSettings& settings,
                                           const FactorizationEngine& engine, const RunControl& control, int32_t numThreads,
                                           const std::optional<std::string>& usageFile, const std::optional<std::string>& basisFile,
                                           const FactorizationScore& score, const std::optional<HeldOutScore>& heldOut) {
  using Json = nlohmann::ordered_json;
  const auto optionalText = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); };
  Json document;
  document["program"] = program;
  document["version"] = FACTORIZER_VERSION;
  // settings.dataFile must be set before a report is built, as it is dereferenced without a test.
  document["data_file"] = *settings.dataFile;
  document["usage_file"] = optionalText(usageFile);
  document["basis_file"] = optionalText(basisFile);
  // Left out entirely when not given, unlike the usage and basis files, which appear as null.
  if (settings.basisInFile) document["basis_in_file"] = *settings.basisInFile;
  document["rows"] = shape.numRows;
  document["columns"] = shape.numCols;
  document["levels"] = shape.numScaleValues;
  document["factors"] = shape.numFactors;
  document["seed"] = engine.GetSeed();
  document["rounds"] = settings.numRounds;
  document["threads"] = numThreads;
  const char* kernel = engine.GetKernelVariant();
  // The null test comes first because a JSON string cannot be built from a null character pointer.
  document["kernel"] = kernel != nullptr ? Json(kernel) : Json(nullptr);
  document["time_limit_seconds"] = settings.timeLimitSeconds ? Json(*settings.timeLimitSeconds) : Json(nullptr);
  // Counts the records present, which can be fewer than the `rounds` setting above.
  document["rounds_started"] = control.rounds.size();
  document["interrupted"] = control.interrupted;

  Json rounds = Json::array();
  const RoundRecord* best = nullptr;
  for (const RoundRecord& record : control.rounds) {
    Json entry;
    entry["round"] = record.round;
    // A round without a pair has no meaningful objective or error, so both become null instead of
    // looking like a perfect 0.
    entry["objective"] = record.hasPair ? Json(record.objective) : Json(nullptr);
    entry["error"] = record.hasPair ? Json(record.error) : Json(nullptr);
    entry["iterations"] = record.numIterations;
    entry["seconds"] = record.seconds;
    entry["finished"] = record.finished;
    rounds.push_back(entry);
    // Strictly smaller, so the earliest round wins a tie: objectives 12, 9 and 9 select the second
    // record. Rounds without a pair are passed over. The pointer refers into control.rounds, which
    // does not change here.
    if (record.hasPair && (best == nullptr || record.objective < best->objective)) best = &record;
  }
  document["round_results"] = rounds;

  // The best pair's figures with the keys of factorization-score's report, minus its file names;
  // with missing or held-out cells, over the cells the fit counts.
  const int64_t numObservedCells = engine.CountObservedCells();
  const Json fit = ScoreReport::ToJson(score, {}, program, FACTORIZER_VERSION);
  Json bestEntry;
  bestEntry["round"] = best != nullptr ? Json(best->round) : Json(nullptr);
  for (const auto& [key, value] : fit.items()) {
    // These keys either stand at the top level already or name files, which were passed as empty;
    // everything else the scorer reports is copied under its own name.
    if (key == "program" || key == "version" || key == "data_file" || key == "usage_file" || key == "basis_file" ||
        key == "rows" || key == "columns" || key == "factors" || key == "levels") {
      continue;
    }
    bestEntry[key] = value;
  }
  // Missing or held-out cells: the cells the error counts, and the scored pair's error over them.
  if (numObservedCells >= 0) {
    // A negative count leaves the section out. A count of 0 is still reported, but with a null
    // mean, since there is nothing to divide by; an error of 30 over 120 cells gives 0.25.
    Json observed;
    observed["cells"] = numObservedCells;
    observed["error"] = score.error;
    observed["mean_absolute_error"] =
        numObservedCells > 0 ? Json(static_cast<double>(score.error) / static_cast<double>(numObservedCells)) : Json(nullptr);
    document["observed"] = observed;
  }
  if (heldOut) {
    Json heldOutEntry;
    heldOutEntry["fraction"] = settings.holdoutFraction.value_or(0.0);
    heldOutEntry["cells"] = heldOut->numCells;
    heldOutEntry["error"] = heldOut->errorSum;
    heldOutEntry["mean_absolute_error"] = heldOut->MeanAbsoluteError();
    // With two levels a cell is off by 0 or 1, so the mean absolute error is the share of wrong
    // cells: 0.08 gives an accuracy of 0.92. With more levels an error may exceed 1 and this
    // reading fails, so the key is omitted.
    if (heldOut->numScaleValues == 2) heldOutEntry["accuracy"] = 1.0 - heldOut->MeanAbsoluteError();
    document["held_out"] = heldOutEntry;
  }
  document["best"] = bestEntry;
  return document;
}
