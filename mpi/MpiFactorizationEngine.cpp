/**
 * @file MpiFactorizationEngine.cpp
 * @brief The coordinator's engine calls, the workers' command loop and the data distribution.
 */
#include "mpi/MpiFactorizationEngine.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>

#include "app/PackedDataMatrixFiller.h"
#include "engine/GainStartInitializer.h"
#include "engine/RandomizationRoundRunner.h"
#include "engine/Stochastic.h"
#include "engine/Zorvic.h"
#include "engine/thorough/FactorCountSweep.h"
#include "engine/thorough/ThoroughRoundRunner.h"
#include "frontend/RunReport.h"
#include "input/DataMatrixInput.h"
#include "input/DataValueSink.h"
#include "platform/TerminationSignals.h"
#include "platform/ThreadCountChooser.h"
#include "run/MemoryEstimate.h"
#include "run/RunControl.h"
#include "score/FactorizationScore.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"

namespace {

/// The data values of a row block: result line i is data row i, held as row i - firstRow.
class RowBlockValueSource : public ResultValueSource {
 public:
  RowBlockValueSource(const DiscreteMatrix* rows, const DiscreteVectorStorageInfo* infoM, int32_t firstRow)
      : rows(rows, infoM, DiscreteMatrixValueSource::Lines::kRows), firstRow(firstRow) {}
  int32_t GetValue(int32_t line, int32_t position) const override { return rows.GetValue(line - firstRow, position); }
  void GetLine(int32_t line, int32_t numValues, int32_t* values) const override {
    rows.GetLine(line - firstRow, numValues, values);
  }

 private:
  DiscreteMatrixValueSource rows;
  int32_t firstRow;
};

/// The first rows of a run's rounds, drawn beforehand: NextInt returns them in order (then 0).
class DrawnRows : public Stochastic {
 public:
  /// `rows` are below numRows. The base constructor reseeds rand(), which nothing draws from
  /// afterwards: every draw of the run is in `rows`.
  DrawnRows(int32_t numRows, std::vector<int32_t> rows) : Stochastic(numRows, 1u), rows(std::move(rows)) {}
  // Process 0 and the workers fill this from the same broadcast list, so their searches take the
  // same starting rows in the same order without further messages.
  int32_t NextInt() override { return next < rows.size() ? rows[next++] : 0; }

 private:
  std::vector<int32_t> rows;
  size_t next = 0;
};

}  // namespace

/// Process 0's side of a load: packs the values into chunks of whole rows and broadcasts each
/// chunk that holds a value; every process keeps its part (MpiFactorizationEngine::KeepChunk).
/// When cells may be missing (the missing-cell options, --holdout) each chunk goes with its rows
/// of the observed-cell mask (s-1 at every observed cell, 0 at a missing one), every chunk is
/// sent, and the end of the stream says whether the masks are kept: when a cell was missing, or
/// with --holdout, as the one-process filler and HeldOutCells::Hide leave them. --holdout hides
/// cells here, as they arrive in row-major order, with Hide's decisions: a hidden cell is
/// missing in the data and the mask, and process 0 keeps it for the held-out score.
class ChunkBroadcastSink : public DataValueSink {
 public:
  /// Header of a chunk: kMore (numRows rows follow), kEnd (masks kept or not) or kAbort.
  enum : int64_t { kAbort = -1, kEnd = 0, kMore = 1 };

  /// `decisions`: --holdout's, or null.
  ChunkBroadcastSink(MpiFactorizationEngine* engine, HeldOutCells::Decisions* decisions)
      : engine(engine),
        decisions(decisions),
        rowsPerChunk(engine->RowsPerChunk()),
        chunk(rowsPerChunk, engine->shape.numCols, engine->infoM.get()),
        maskChunk(engine->observedRows ? std::make_unique<DiscreteMatrix>(rowsPerChunk, engine->shape.numCols, engine->infoM.get())
                                       : nullptr),
        top(engine->shape.numScaleValues - 1) {}

  void AcceptRowSegment(int64_t row, int64_t firstColumn, const int32_t* values, int64_t count) override {
    uint64_t* packedRow = RowOfChunk(row);
    if (!maskChunk) {
      for (int64_t c = 0; c < count; ++c) {
        if (values[c] > 0) PackedDataMatrixFiller::WriteIntoZeroField(packedRow, engine->infoM.get(), firstColumn + c, values[c]);
      }
      return;
    }
    uint64_t* maskRow = MaskRowOfChunk(row);
    for (int64_t c = 0; c < count; ++c) Put(row, packedRow, maskRow, firstColumn + c, values[c]);
  }

  void AcceptSparseRowSpan(int64_t row, int64_t firstColumn, int64_t endColumn, const int64_t* columns, const int32_t* values,
                           int64_t count) override {
    uint64_t* packedRow = RowOfChunk(row);
    if (!maskChunk) {
      for (int64_t c = 0; c < count; ++c) {
        if (values[c] > 0) PackedDataMatrixFiller::WriteIntoZeroField(packedRow, engine->infoM.get(), columns[c], values[c]);
      }
      return;
    }
    // Every cell of the span is observed, the unlisted ones 0.
    uint64_t* maskRow = MaskRowOfChunk(row);
    int64_t next = 0;
    for (int64_t column = firstColumn; column < endColumn; ++column) {
      const bool listed = next < count && columns[next] == column;
      Put(row, packedRow, maskRow, column, listed ? values[next++] : 0);
    }
  }

  void AcceptObservedRowSpan(int64_t row, int64_t firstColumn, int64_t endColumn, const int64_t* columns, const int32_t* values,
                             int64_t count) override {
    // Only the listed cells are observed (the missing-cell options made the mask chunk).
    uint64_t* packedRow = RowOfChunk(row);
    uint64_t* maskRow = MaskRowOfChunk(row);
    if (endColumn - firstColumn > count) sawMissingCell = true;
    for (int64_t c = 0; c < count; ++c) Put(row, packedRow, maskRow, columns[c], values[c]);
  }

  /// After the reader: the last chunk and the end of the stream, or the abort after a bad value.
  /// True when the masks are kept.
  bool End(bool complete) {
    if (complete && written) Flush();
    const bool keepMasks = maskChunk && (sawMissingCell || decisions != nullptr);
    int64_t header[3] = {complete ? kEnd : kAbort, keepMasks ? 1 : 0, 0};
    MPI_Bcast(header, 3, MPI_INT64_T, 0, engine->communicator);
    return keepMasks;
  }

 private:
  /// One cell of a piece when masks are made: a missing one stays 0 in both chunks; an observed
  /// one is hidden (--holdout's next decision) or written with its mark in the mask.
  void Put(int64_t row, uint64_t* packedRow, uint64_t* maskRow, int64_t column, int32_t value) {
    if (value == kMissingValue) {
      sawMissingCell = true;
      return;
    }
    if (decisions != nullptr && decisions->NextHides()) {
      engine->heldOutCells.Keep(HeldOutCells::Cell{static_cast<int32_t>(row), static_cast<int32_t>(column), value});
      return;
    }
    if (value > 0) PackedDataMatrixFiller::WriteIntoZeroField(packedRow, engine->infoM.get(), column, value);
    PackedDataMatrixFiller::WriteIntoZeroField(maskRow, engine->infoM.get(), column, top);
  }

  /// The chunk row of data row `row`, sending the chunks before it first.
  uint64_t* RowOfChunk(int64_t row) {
    if (row >= firstRow + rowsPerChunk) {
      if (written) Flush();
      firstRow = static_cast<int32_t>(row / rowsPerChunk * rowsPerChunk);
    }
    written = true;
    return chunk.GetPointerToRow(static_cast<int32_t>(row - firstRow), engine->infoM.get());
  }
  /// The mask chunk's row of data row `row` (after RowOfChunk).
  uint64_t* MaskRowOfChunk(int64_t row) {
    return maskChunk->GetPointerToRow(static_cast<int32_t>(row - firstRow), engine->infoM.get());
  }

  void Flush() {
    const int32_t numRows = std::min(rowsPerChunk, engine->shape.numRows - firstRow);
    int64_t header[3] = {kMore, firstRow, numRows};
    MPI_Bcast(header, 3, MPI_INT64_T, 0, engine->communicator);
    const int words =
        static_cast<int>(numRows * static_cast<int64_t>(engine->infoM->numUlonglongElementsRequiredToRepresentVectorInTotal));
    MPI_Bcast(chunk.entries, words, MPI_UINT64_T, 0, engine->communicator);
    engine->KeepChunk(chunk, firstRow, numRows, engine->dataRows.get(), engine->dataColumns.get());
    std::memset(chunk.entries, 0, static_cast<size_t>(chunk.numBytesUsedToRepresentAllEntries));
    if (maskChunk) {
      MPI_Bcast(maskChunk->entries, words, MPI_UINT64_T, 0, engine->communicator);
      engine->KeepChunk(*maskChunk, firstRow, numRows, engine->observedRows.get(), engine->observedColumns.get());
      std::memset(maskChunk->entries, 0, static_cast<size_t>(maskChunk->numBytesUsedToRepresentAllEntries));
    }
    written = false;
  }

  MpiFactorizationEngine* engine;
  HeldOutCells::Decisions* decisions;  ///< --holdout's, or null
  int32_t rowsPerChunk;
  DiscreteMatrix chunk;   ///< rows firstRow..firstRow+rowsPerChunk-1, zero where nothing was written
  std::unique_ptr<DiscreteMatrix> maskChunk;  ///< their observed-cell mask, when cells may be missing
  int32_t top;            ///< s-1, an observed cell's mark
  int32_t firstRow = 0;
  bool written = false;   ///< a value went into the chunk since it was last sent
  bool sawMissingCell = false;  ///< a cell was delivered missing
};

MpiFactorizationEngine::MpiFactorizationEngine(MPI_Comm communicator) : communicator(communicator) {
  MPI_Comm_rank(communicator, &rank);
  MPI_Comm_size(communicator, &numProcesses);
}

MpiFactorizationEngine::~MpiFactorizationEngine() = default;

bool MpiFactorizationEngine::CheckEnvironment(std::string* message) const { return packedEngine.CheckEnvironment(message); }

int64_t MpiFactorizationEngine::GetErrorSumBound() const { return packedEngine.GetErrorSumBound(); }

bool MpiFactorizationEngine::CheckLimits(const ProblemShape& problem, std::string* message) const {
  return packedEngine.CheckLimits(problem, message);
}

bool MpiFactorizationEngine::EstimateMemory(const ProblemShape& problem, const FactorizerSettings& settings, int32_t numThreads,
                                            const DataMatrixInput& input, MemoryEstimate* estimate) const {
  const ProcessBlocks division(problem.numRows, problem.numCols, problem.numScaleValues, numProcesses);
  PackedMemoryEstimator::Plan plan = PackedFactorizationEngine::MakeMemoryPlan(problem, settings, numThreads, input);
  const int64_t inputBytes = plan.heldInputBytes;
  // The rounds run one after the other, each on all processes (the thorough ones too).
  plan.numRounds = 1;
  const DiscreteVectorStorageInfo rowLayout(problem.numCols, problem.numScaleValues);
  const DiscreteVectorStorageInfo columnLayout(problem.numRows, problem.numScaleValues);
  const int64_t rowBytes = rowLayout.numBytesRequiredToRepresentOneRowVectorInTotal;
  const int64_t columnBytes = columnLayout.numBytesRequiredToRepresentOneRowVectorInTotal;
  const int64_t rowsPerChunk = std::clamp<int64_t>(kChunkBytes / std::max<int64_t>(rowBytes, 1), 1, std::max(problem.numRows, 1));
  // A data chunk; a gathered pair, a process's share of it and the vector errors (one sweep's
  // all-gather holds them at once); one data column or row being broadcast.
  // With masks, each chunk goes with its mask rows and each chosen row with its mask row.
  const int64_t maskBytes = plan.observedCellMasks ? rowsPerChunk * rowBytes + rowBytes : 0;
  // --init gain: the start's sampled rows gathered to every process (and their mask rows).
  const GainStartInitializer::Sizes gainSizes = GainStartInitializer::ChooseSizes(
      problem.numRows, rowLayout.numUlonglongElementsRequiredToRepresentVectorInTotal, problem.numFactors, GainStartInitializer::Sampling());
  const int64_t gainBytes = plan.gainStarts ? (1 + int64_t{gainSizes.numEvaluationRows} + gainSizes.numCandidates) * rowBytes *
                                                  (plan.observedCellMasks ? 2 : 1)
                                            : 0;
  const int64_t exchangeBytes = gainBytes + maskBytes + rowsPerChunk * rowBytes + 2 * static_cast<int64_t>(problem.numFactors) * (rowBytes + columnBytes) +
                                4 * static_cast<int64_t>(std::max(problem.numRows, problem.numCols)) + rowBytes + columnBytes;
  bool first = true;
  for (int32_t r = 0; r < numProcesses; ++r) {
    plan.heldDataRows = division.RowBlock(r).Size();
    plan.heldTransposeRows = division.ColumnBlock(r).Size();
    plan.heldInputBytes = r == 0 ? inputBytes : 0;
    plan.exchangeBytes = exchangeBytes;
    MemoryEstimate own = PackedMemoryEstimator::Estimate(plan);
    if (first || own.TotalBytes() > estimate->TotalBytes()) *estimate = std::move(own);
    first = false;
  }
  return true;
}

const char* MpiFactorizationEngine::GetKernelVariant() const { return packedEngine.GetKernelVariant(); }

// Needs a preceding Load on process 0, because that is where the random source is created; Serve
// does not create one.
uint64_t MpiFactorizationEngine::GetSeed() const { return stochastic->GetSeed(); }

int32_t MpiFactorizationEngine::ChooseOwnThreadCount(int32_t requested) {
  if (requested > 0 || std::getenv("OMP_NUM_THREADS") != nullptr) return ThreadCountChooser::Choose(requested);
  // The free processors of the host, shared with the other processes of the run on it.
  const char* localSize = std::getenv("OMPI_COMM_WORLD_LOCAL_SIZE");
  // With 16 free processors and 4 processes on the host each takes 4; with 3 free, 3 / 4 is 0 and
  // is raised to 1. The variable is set by Open MPI's launcher. Without it the process counts as
  // alone on its host, and text that is no number is read as 0 and raised to 1 as well.
  const int32_t processesOnHost = localSize != nullptr ? std::max(std::atoi(localSize), 1) : 1;
  return std::max(ThreadCountChooser::Choose(0) / processesOnHost, 1);
}

// A collective call: process 0 sends the message and the others receive into theirs, so each send
// needs every worker waiting in the same call. The message travels as eight int64_t values, so
// CommandMessage must keep that layout.
void MpiFactorizationEngine::Broadcast(CommandMessage* message) const {
  MPI_Bcast(message, 8, MPI_INT64_T, 0, communicator);
}

void MpiFactorizationEngine::Allocate(const ProblemShape& problem, bool masksPossible, BasisStart basisStart) {
  shape = problem;
  const int32_t n = shape.numRows, m = shape.numCols, s = shape.numScaleValues, k = shape.numFactors;
  blocks = std::make_unique<ProcessBlocks>(n, m, s, numProcesses);
  infoM = std::make_unique<DiscreteVectorStorageInfo>(m, s);
  infoN = std::make_unique<DiscreteVectorStorageInfo>(n, s);
  const ProcessBlocks::Block& rowBlock = blocks->RowBlock(rank);
  const ProcessBlocks::Block& columnBlock = blocks->ColumnBlock(rank);
  dataRows = std::make_unique<DiscreteMatrix>(rowBlock.Size(), m, infoM.get());
  dataColumns = std::make_unique<DiscreteMatrix>(columnBlock.Size(), n, infoN.get());
  if (masksPossible) {
    observedRows = std::make_unique<DiscreteMatrix>(rowBlock.Size(), m, infoM.get());
    observedColumns = std::make_unique<DiscreteMatrix>(columnBlock.Size(), n, infoN.get());
  }
  usageMatrixTransposed = std::make_unique<DiscreteMatrix>(k, n, infoN.get());
  basisMatrix = std::make_unique<DiscreteMatrix>(k, m, infoM.get());
  rowValueMasks.reset(DiscreteMatrix::CreateValueMaskMatrix(infoM.get()));
  columnValueMasks.reset(DiscreteMatrix::CreateValueMaskMatrix(infoN.get()));
  std::function<void(int32_t)> onRoundStart;
  if (rank == 0) {
    onRoundStart = [this](int32_t firstRow) {
      CommandMessage round{static_cast<int64_t>(Command::kRound), {firstRow}};
      Broadcast(&round);
    };
  }
  exchange = std::make_unique<MpiRoundExchange>(communicator, blocks.get(), dataRows.get(), dataColumns.get(), infoM.get(),
                                                infoN.get(), std::move(onRoundStart));
  searchExchange = std::make_unique<MpiRoundExchange>(communicator, blocks.get(), dataRows.get(), dataColumns.get(), infoM.get(),
                                                      infoN.get(), std::function<void(int32_t)>(),
                                                      [this](bool goOn) { return AgreeOnStep(goOn); });
  searchProblem = PackedFactorizationProblem{dataRows.get(),         dataColumns.get(),      infoM.get(),
                                             infoN.get(),            rowValueMasks.get(),    columnValueMasks.get(),
                                             enforceBinaryUsage,     searchExchange.get()};
  searchProblem.basisStart = basisStart;
  exchange->SetBasisStart(basisStart);
  searchExchange->SetBasisStart(basisStart);
  dataValues = std::make_unique<RowBlockValueSource>(dataRows.get(), infoM.get(), rowBlock.first);
  using Lines = DiscreteMatrixValueSource::Lines;
  usageValues = std::make_unique<DiscreteMatrixValueSource>(usageMatrixTransposed.get(), infoN.get(), Lines::kColumns);
  basisValues = std::make_unique<DiscreteMatrixValueSource>(basisMatrix.get(), infoM.get(), Lines::kColumns);
}

void MpiFactorizationEngine::KeepChunk(const DiscreteMatrix& chunk, int32_t firstRow, int32_t numRows, DiscreteMatrix* rows,
                                       DiscreteMatrix* columns) {
  const ProcessBlocks::Block& rowBlock = blocks->RowBlock(rank);
  const int64_t rowBytes = infoM->numBytesRequiredToRepresentOneRowVectorInTotal;
  for (int32_t row = std::max(firstRow, rowBlock.first); row < std::min(firstRow + numRows, rowBlock.end); ++row) {
    std::memcpy(rows->GetPointerToRow(row - rowBlock.first, infoM.get()), chunk.GetPointerToRow(row - firstRow, infoM.get()),
                static_cast<size_t>(rowBytes));
  }
  // The chunk's rows past numRows are zero, so they write nothing. The transpose runs on the
  // process's threads (the reader on process 0 waits for it).
  const ProcessBlocks::Block& columnBlock = blocks->ColumnBlock(rank);
  PackedDataMatrixFiller::TransposePartByScanningWords(chunk, infoM.get(), infoN.get(), firstRow, columnBlock.first,
                                                       columnBlock.end, columns, numThreadsOfLoad);
}

int32_t MpiFactorizationEngine::RowsPerChunk() const {
  return static_cast<int32_t>(
      std::clamp<int64_t>(kChunkBytes / std::max(infoM->numBytesRequiredToRepresentOneRowVectorInTotal, 1), 1, shape.numRows));
}

bool MpiFactorizationEngine::ReceiveData() {
  const int32_t rowsPerChunk = RowsPerChunk();
  DiscreteMatrix chunk(rowsPerChunk, shape.numCols, infoM.get());
  std::unique_ptr<DiscreteMatrix> maskChunk =
      observedRows ? std::make_unique<DiscreteMatrix>(rowsPerChunk, shape.numCols, infoM.get()) : nullptr;
  const int64_t rowWords = infoM->numUlonglongElementsRequiredToRepresentVectorInTotal;
  for (;;) {
    int64_t header[3] = {};
    MPI_Bcast(header, 3, MPI_INT64_T, 0, communicator);
    if (header[0] != ChunkBroadcastSink::kMore) {
      if (header[0] != ChunkBroadcastSink::kEnd) return false;
      AttachMasks(header[1] != 0);
      return true;
    }
    const int32_t firstRow = static_cast<int32_t>(header[1]), numRows = static_cast<int32_t>(header[2]);
    for (DiscreteMatrix* received : {&chunk, maskChunk.get()}) {
      if (received == nullptr) continue;
      MPI_Bcast(received->entries, static_cast<int>(numRows * rowWords), MPI_UINT64_T, 0, communicator);
      // A short last chunk: the rows after it must write nothing.
      std::memset(received->entries + numRows * rowWords, 0,
                  static_cast<size_t>((rowsPerChunk - numRows) * rowWords) * sizeof(uint64_t));
    }
    KeepChunk(chunk, firstRow, numRows, dataRows.get(), dataColumns.get());
    if (maskChunk) KeepChunk(*maskChunk, firstRow, numRows, observedRows.get(), observedColumns.get());
  }
}

void MpiFactorizationEngine::AttachMasks(bool keep) {
  numObservedCells = -1;
  if (!keep) {
    observedRows.reset();
    observedColumns.reset();
    observedValues.reset();
    return;
  }
  // Every pass, search and score reads the masks through the data blocks.
  dataRows->observedCells = observedRows.get();
  dataColumns->observedCells = observedColumns.get();
  int64_t observedBits = 0;
  for (int64_t w = 0; w < observedRows->numBytesUsedToRepresentAllEntries / 8; ++w) {
    observedBits += __builtin_popcountll(observedRows->entries[w]);
  }
  MPI_Allreduce(MPI_IN_PLACE, &observedBits, 1, MPI_INT64_T, MPI_SUM, communicator);
  numObservedCells = observedBits / (shape.numScaleValues - 1);
  observedValues = std::make_unique<RowBlockValueSource>(observedRows.get(), infoM.get(), blocks->RowBlock(rank).first);
}

bool MpiFactorizationEngine::Load(const ProblemShape& problem, const FactorizerSettings& settings, DataMatrixInput* input) {
  enforceBinaryUsage = settings.enforceBinaryUsage;
  requestedThreads = settings.numThreads;
  searchMode = settings.searchMode;
  holdout = settings.holdoutFraction.has_value();
  // The masks exist from the start when a cell may be missing (the one-process plan's rule).
  const bool masksPossible = holdout || settings.dataInput.missingToken.has_value() || settings.dataInput.unlistedCellsAreMissing;
  CommandMessage load{static_cast<int64_t>(Command::kLoad),
                      {problem.numRows, problem.numCols, problem.numScaleValues, problem.numFactors, enforceBinaryUsage ? 1 : 0,
                       settings.numThreads, (masksPossible ? kMasksPossible : 0) | (settings.basisStart == BasisStart::kGain ? kGainStart : 0)}};
  Broadcast(&load);
  Allocate(problem, masksPossible, settings.basisStart);
  numThreadsOfLoad = ChooseOwnThreadCount(requestedThreads);
  stochastic = settings.seed ? std::make_unique<Stochastic>(shape.numRows, *settings.seed) : std::make_unique<Stochastic>(shape.numRows);
  std::unique_ptr<HeldOutCells::Decisions> decisions;
  if (holdout) decisions = std::make_unique<HeldOutCells::Decisions>(*settings.holdoutFraction, stochastic->GetSeed());
  ChunkBroadcastSink sink(this, decisions.get());
  const bool complete = input->ReadAllValues(&sink);
  const bool keepMasks = sink.End(complete);
  if (complete) AttachMasks(keepMasks);
  return complete;
}

int64_t MpiFactorizationEngine::CountObservedCells() const { return numObservedCells; }

bool MpiFactorizationEngine::ScoreHeldOutCells(HeldOutScore* score) const {
  if (!holdout) return false;
  *score = heldOutCells.Score(*usageMatrixTransposed, *basisMatrix, infoN.get(), infoM.get());
  return true;
}

void MpiFactorizationEngine::TakeShareOfHost(RunControl* control) const {
  if (requestedThreads == 0 && std::getenv("OMP_NUM_THREADS") == nullptr) {
    // The minimum can only lower the count, so a smaller number already set in the control is
    // kept.
    control->numThreads = std::min(control->numThreads, ChooseOwnThreadCount(0));
  }
}

std::vector<int32_t> MpiFactorizationEngine::DrawAndSendRounds(CommandMessage command, int32_t numRounds) {
  std::vector<int32_t> rows(static_cast<size_t>(numRounds));
  // All rows are drawn before the first round, even if a stop or a deadline later keeps some
  // rounds from running. The draws consumed therefore depend on the number of rounds asked for
  // alone.
  for (int32_t& row : rows) row = stochastic->NextInt();
  // The command comes first because it carries the round count, with which a worker sizes its list
  // before joining the second broadcast.
  Broadcast(&command);
  MPI_Bcast(rows.data(), numRounds, MPI_INT32_T, 0, communicator);
  return rows;
}

std::vector<int32_t> MpiFactorizationEngine::ReceiveRounds(int32_t numRounds) {
  std::vector<int32_t> rows(static_cast<size_t>(numRounds));
  MPI_Bcast(rows.data(), numRounds, MPI_INT32_T, 0, communicator);
  return rows;
}

int MpiFactorizationEngine::PrepareSweep(const FactorizerSettings& settings, std::string* message) {
  return searchModeRun.PrepareSweepFiles(settings, message);
}

bool MpiFactorizationEngine::RunSweep(RunControl* control, const std::function<void(const SweepStepResult&)>& onStepWritten,
                                      std::string* message) {
  TakeShareOfHost(control);
  const int32_t numRounds = std::max(control->numRounds, 0);
  DrawnRows draws(shape.numRows,
                  DrawAndSendRounds({static_cast<int64_t>(Command::kSweep), {searchMode.sweepFirst, searchMode.sweepLast, numRounds}},
                                    numRounds));
  numThreadsOfRounds = control->numThreads;
  scoringSweepSteps = true;
  const bool written = searchModeRun.RunSweep(searchProblem, &draws, searchMode, control, onStepWritten, message,
                                              holdout ? &heldOutCells : nullptr, numObservedCells);
  scoringSweepSteps = false;
  return written;
}

// Process 0 decides and the workers follow. It may send any number of score commands before the
// end of the step, and a worker serves each of them here, since it is inside the search and not in
// Serve.
bool MpiFactorizationEngine::AgreeOnStep(bool goOn) {
  if (rank == 0) {
    CommandMessage end{static_cast<int64_t>(Command::kStepEnd), {goOn ? 1 : 0}};
    Broadcast(&end);
    return goOn;
  }
  // A worker: process 0 scores a written step for the report or the table, with every process's rows.
  for (;;) {
    CommandMessage command;
    Broadcast(&command);
    // A command other than a score ends the wait. The worker goes on only for kStepEnd with a
    // non-zero value, so an unexpected command stops the search.
    if (static_cast<Command>(command.kind) != Command::kScore) return command.kind == static_cast<int64_t>(Command::kStepEnd) && command.values[0] != 0;
    ProblemShape stepShape = shape;
    // In a sweep the factor count differs from step to step, so it is taken from the step's basis
    // and not from the loaded shape.
    stepShape.numFactors = stepBasis->numRows;
    using Lines = DiscreteMatrixValueSource::Lines;
    const DiscreteMatrixValueSource usage(stepUsage, infoN.get(), Lines::kColumns);
    const DiscreteMatrixValueSource basis(stepBasis, infoM.get(), Lines::kColumns);
    RunReport::ScoreEnginePair(stepShape, *this, usage, basis, std::max(numThreadsOfSearch, 1));
  }
}

void MpiFactorizationEngine::RunWorkerSearch(bool sweep, int32_t firstK, int32_t lastK, int32_t numRounds, int32_t numThreads) {
  // Must come first: process 0 broadcasts the rows directly after the command, and the next
  // collective call has to match that one.
  DrawnRows draws(shape.numRows, ReceiveRounds(numRounds));
  RunControl control;
  control.numRounds = numRounds;
  control.numThreads = numThreads;
  control.stopRequested = TerminationSignals::StopFlag();
  numThreadsOfSearch = numThreads;
  if (!sweep) {
    // Without an output stream the worker's runner has nowhere to print, so the round lines come
    // from process 0 alone.
    ThoroughRoundRunner runner(&draws, nullptr);
    int64_t error = 0;
    runner.Run(searchProblem, usageMatrixTransposed.get(), basisMatrix.get(), &error, &control);
    return;
  }
  FactorCountSweep steps(&draws);
  steps.Run(searchProblem, firstK, lastK, &control, [this](const FactorCountSweep::Step& step) {
    // Remembers the step's pair so that AgreeOnStep can score it if process 0 asks. The pointers
    // refer to the sweep's matrices and are cleared below once the sweep is over.
    stepUsage = step.usageTransposed;
    stepBasis = step.basis;
    return step.finished;
  });
  stepUsage = stepBasis = nullptr;
}

double MpiFactorizationEngine::RunRounds(RunControl* control) {
  // Without --threads and OMP_NUM_THREADS, process 0 takes its share of the host, as the others do.
  TakeShareOfHost(control);
  if (searchMode.thorough) {
    const int32_t numRounds = std::max(control->numRounds, 0);
    // The first two values are the factor range of a sweep and unused here. They are sent as zero
    // so that the round count sits at the same position for both commands.
    DrawnRows draws(shape.numRows, DrawAndSendRounds({static_cast<int64_t>(Command::kThorough), {0, 0, numRounds}}, numRounds));
    ThoroughRoundRunner runner(&draws, &std::cout);
    int64_t error = 0;
    const double result = runner.Run(searchProblem, usageMatrixTransposed.get(), basisMatrix.get(), &error, control);
    // Kept for the score command that GetScoredRows sends later. The default path below stores the
    // count its runner reports as used instead.
    numThreadsOfRounds = control->numThreads;
    return result;
  }
  Zorvic zorvic(stochastic.get(), enforceBinaryUsage);
  // The exchange connects this driver to the other processes. Its callback sends the kRound
  // command that brings the waiting workers into the same round.
  zorvic.SetRoundExchange(exchange.get());
  RandomizationRoundRunner runner(&zorvic);
  double result = 0.0;
  runner.Run(dataRows.get(), dataColumns.get(), usageMatrixTransposed.get(), basisMatrix.get(), &result, control, infoM.get(),
             infoN.get(), rowValueMasks.get(), columnValueMasks.get());
  numThreadsOfRounds = control->numThreadsUsed;
  return result;
}

void MpiFactorizationEngine::RunWorkerRound(int32_t firstRow, int32_t numThreads) {
  // A worker gets its first row from the command and draws nothing, so it needs no random source.
  Zorvic zorvic(nullptr, enforceBinaryUsage);
  zorvic.SetRoundExchange(exchange.get());
  // The control stores only the address of this count, so the local has to outlive the RunRound
  // call.
  const std::atomic<int32_t> threadsOfPasses{numThreads};
  Zorvic::RoundControl control;
  control.stopRequested = TerminationSignals::StopFlag();
  control.threadsOfPasses = &threadsOfPasses;
  double objective = 0.0;
  zorvic.RunRound(firstRow, dataRows.get(), dataColumns.get(), usageMatrixTransposed.get(), basisMatrix.get(), &objective, infoM.get(),
                  infoN.get(), rowValueMasks.get(), columnValueMasks.get(), &control);
}

// More than a getter: on process 0 each call sends a score command, so the workers must be waiting
// in Serve or in AgreeOnStep. On a worker it only reports the row block.
void MpiFactorizationEngine::GetScoredRows(const ProblemShape&, int32_t* firstRow, int32_t* endRow) const {
  if (rank == 0) {
    // The workers score their rows against process 0's best pair.
    CommandMessage score{static_cast<int64_t>(Command::kScore), {numThreadsOfRounds}};
    Broadcast(&score);
    // A sweep step's pair is on every process already.
    if (!scoringSweepSteps) {
      // The byte count is divided by 8 to give 64-bit words, so 800 bytes are sent as 100
      // elements. Usage goes before basis, the order in which Serve receives them.
      MPI_Bcast(usageMatrixTransposed->entries, static_cast<int>(usageMatrixTransposed->numBytesUsedToRepresentAllEntries / 8),
                MPI_UINT64_T, 0, communicator);
      MPI_Bcast(basisMatrix->entries, static_cast<int>(basisMatrix->numBytesUsedToRepresentAllEntries / 8), MPI_UINT64_T, 0,
                communicator);
    }
  }
  *firstRow = blocks->RowBlock(rank).first;
  *endRow = blocks->RowBlock(rank).end;
}

void MpiFactorizationEngine::SumScoreCounts(std::vector<int64_t>* counts) const {
  const int count = static_cast<int>(counts->size());
  if (rank == 0) {
    // The root adds into its own vector through MPI_IN_PLACE, which only the root may pass. The
    // others send theirs and give no receive buffer. All vectors need the same length, and
    // afterwards only process 0 holds the totals.
    MPI_Reduce(MPI_IN_PLACE, counts->data(), count, MPI_INT64_T, MPI_SUM, 0, communicator);
  } else {
    MPI_Reduce(counts->data(), nullptr, count, MPI_INT64_T, MPI_SUM, 0, communicator);
  }
}

int MpiFactorizationEngine::Serve() {
  int32_t numThreads = 1;
  for (;;) {
    CommandMessage command;
    Broadcast(&command);
    switch (static_cast<Command>(command.kind)) {
      case Command::kLoad: {
        const ProblemShape problem{static_cast<int32_t>(command.values[0]), static_cast<int32_t>(command.values[1]),
                                   static_cast<int32_t>(command.values[2]), static_cast<int32_t>(command.values[3])};
        enforceBinaryUsage = command.values[4] != 0;
        numThreads = ChooseOwnThreadCount(static_cast<int32_t>(command.values[5]));
        numThreadsOfLoad = numThreads;
        Allocate(problem, (command.values[6] & kMasksPossible) != 0,
                 (command.values[6] & kGainStart) != 0 ? BasisStart::kGain : BasisStart::kFarthestRow);
        if (!ReceiveData()) {
          dataRows.reset();
          dataColumns.reset();
        }
        break;
      }
      case Command::kRound:
        RunWorkerRound(static_cast<int32_t>(command.values[0]), numThreads);
        break;
      case Command::kScore: {
        MPI_Bcast(usageMatrixTransposed->entries, static_cast<int>(usageMatrixTransposed->numBytesUsedToRepresentAllEntries / 8),
                  MPI_UINT64_T, 0, communicator);
        MPI_Bcast(basisMatrix->entries, static_cast<int>(basisMatrix->numBytesUsedToRepresentAllEntries / 8), MPI_UINT64_T, 0,
                  communicator);
        RunReport::ScoreBestPair(shape, *this, std::max(numThreads, 1));
        break;
      }
      case Command::kThorough:
      case Command::kSweep:
        RunWorkerSearch(static_cast<Command>(command.kind) == Command::kSweep, static_cast<int32_t>(command.values[0]),
                        static_cast<int32_t>(command.values[1]), static_cast<int32_t>(command.values[2]), numThreads);
        break;
      case Command::kQuit:
        return static_cast<int>(command.values[0]);
      default:
        return 1;
    }
  }
}

// Releases the workers from Serve and gives them their exit status. Process 0 has to call it on
// failure as well, or they stay blocked in the broadcast.
void MpiFactorizationEngine::Finish(int exitStatus) {
  CommandMessage quit{static_cast<int64_t>(Command::kQuit), {exitStatus}};
  Broadcast(&quit);
}

// Every process has to call this, because the gather is collective, although only process 0 uses
// the path and writes the file.
void MpiFactorizationEngine::WriteStatistics(const char* path) const {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  // The default rounds' exchange and the search's together.
  MpiRoundExchange::Statistics own;
  for (const MpiRoundExchange* used : {exchange.get(), searchExchange.get()}) {
    if (used == nullptr) continue;
    own.bytesGathered += used->GetStatistics().bytesGathered;
    own.numCompletedIterations += used->GetStatistics().numCompletedIterations;
    own.secondsInMpi += used->GetStatistics().secondsInMpi;
  }
  // The blocks of D and its transpose and the pair, the memory a process cannot do without.
  double blockBytes = 0.0;
  for (const DiscreteMatrix* matrix : {dataRows.get(), dataColumns.get(), usageMatrixTransposed.get(), basisMatrix.get()}) {
    if (matrix != nullptr) blockBytes += static_cast<double>(matrix->numBytesUsedToRepresentAllEntries);
  }
  // Linux reports ru_maxrss in kibibytes, hence the factor 1024. The order of the five figures is
  // what the output loop indexes by.
  const double figures[5] = {static_cast<double>(usage.ru_maxrss) * 1024.0, static_cast<double>(own.bytesGathered),
                             static_cast<double>(own.numCompletedIterations), own.secondsInMpi, blockBytes};
  std::vector<double> all(static_cast<size_t>(5 * numProcesses));
  MPI_Gather(figures, 5, MPI_DOUBLE, all.data(), 5, MPI_DOUBLE, 0, communicator);
  if (rank != 0) return;
  std::ofstream out(path);
  out << std::setprecision(12) << "{\"processes\": [";
  for (int32_t r = 0; r < numProcesses; ++r) {
    // The gathered figures lie in rank order, five per process, so those of process 2 begin at
    // index 10.
    const double* f = all.data() + 5 * r;
    out << (r > 0 ? ", " : "") << "{\"rank\": " << r << ", \"peak_bytes\": " << f[0] << ", \"block_bytes\": " << f[4]
        << ", \"bytes_gathered\": " << f[1] << ", \"iterations\": " << f[2] << ", \"seconds_in_mpi\": " << f[3] << "}";
  }
  out << "]}\n";
}
