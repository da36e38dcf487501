/**
 * @file MpiFactorizationEngine.h
 * @brief packed-factorizer-mpi's engine: the packed engine's rounds divided among MPI processes.
 *
 * Process 0 (the coordinator) runs the shared front end with this engine, exactly as
 * packed-factorizer runs it: options, result files, the data file, checks, rounds, the final line,
 * the writes and the report are the front end's, on process 0 only. Every other process (a
 * worker) runs Serve, which carries out the commands process 0 broadcasts while the front end
 * calls the engine:
 *
 * - Load: process 0 reads the data file (any form, standard input included) and broadcasts the
 *   packed rows in chunks of about kChunkBytes; every process keeps the rows of its row block and
 *   transposes the columns of its column block into its part of the transpose (ProcessBlocks). No
 *   process holds more of the data than its blocks and one chunk. A bad value ends the stream with
 *   an abort, so the workers drop their blocks; the front end reports the value as always.
 * - a round, with its first row: all processes run Zorvic's round on their blocks with an
 *   MpiRoundExchange; U and B are replicated, so every process ends each round with the same pair.
 *   Process 0 makes every draw, as the one-process program does (RandomizationRoundRunner), and
 *   keeps the best pair.
 * - score: process 0 broadcasts the best pair; every process scores its row block for the report
 *   and the counts are summed on process 0 (GetScoredRows, SumScoreCounts).
 * - quit, with the exit status: sent by Finish once the front end has returned on process 0, so
 *   that every process ends whatever happened on process 0.
 *
 * The workers' standard output and error go to /dev/null: everything the user sees comes from
 * process 0. Threads: each process uses --threads, else OMP_NUM_THREADS, else its share of the free
 * processors of its host (the free processors divided by the processes on the host).
 */
#ifndef MPI_MPI_FACTORIZATION_ENGINE_H
#define MPI_MPI_FACTORIZATION_ENGINE_H

#include <mpi.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/DiscreteMatrixValueSource.h"
#include "app/HeldOutCells.h"
#include "app/PackedFactorizationEngine.h"
#include "app/SearchModeRun.h"
#include "engine/PackedFactorizationProblem.h"
#include "mpi/MpiRoundExchange.h"
#include "mpi/ProcessBlocks.h"
#include "run/FactorizationEngine.h"
#include "run/SearchModeOptions.h"

class DiscreteMatrix;
class DiscreteVectorStorageInfo;
class Stochastic;

class MpiFactorizationEngine : public FactorizationEngine {
 public:
  /// Packed rows per broadcast chunk of the data: about this many bytes (at least one row).
  static constexpr int64_t kChunkBytes = int64_t{4} << 20;

  /// The engine of this process on `communicator` (process 0 coordinates).
  explicit MpiFactorizationEngine(MPI_Comm communicator);
  ~MpiFactorizationEngine() override;

  // The packed engine's environment, limits and kernels.
  bool CheckEnvironment(std::string* message) const override;
  int64_t GetErrorSumBound() const override;
  bool CheckLimits(const ProblemShape& shape, std::string* message) const override;
  /// The estimate of the process that needs the most: its blocks of the data and the transpose,
  /// the pair, its exchange buffers, its threads' work (rounds one after the other), and on
  /// process 0 what the reader holds.
  bool EstimateMemory(const ProblemShape& shape, const FactorizerSettings& settings, int32_t numThreads,
                      const DataMatrixInput& input, MemoryEstimate* estimate) const override;
  bool Load(const ProblemShape& shape, const FactorizerSettings& settings, DataMatrixInput* input) override;
  double RunRounds(RunControl* control) override;
  int PrepareSweep(const FactorizerSettings& settings, std::string* message) override;
  bool RunSweep(RunControl* control, const std::function<void(const SweepStepResult&)>& onStepWritten,
                std::string* message) override;
  bool RunsThreads() const override { return true; }
  uint64_t GetSeed() const override;
  const char* GetKernelVariant() const override;
  const ResultValueSource& GetDataValues() const override { return *dataValues; }
  const ResultValueSource& GetUsageValues() const override { return *usageValues; }
  const ResultValueSource& GetBasisValues() const override { return *basisValues; }
  /// Missing or held-out cells: the observed cells of all processes; -1 without masks.
  int64_t CountObservedCells() const override;
  /// This process's rows of the observed-cell mask (lines are data rows), null without masks.
  const ResultValueSource* GetObservedCellValues() const override { return observedValues.get(); }
  /// --holdout, on process 0: the best pair on the cells it hid while reading.
  bool ScoreHeldOutCells(HeldOutScore* score) const override;
  void GetScoredRows(const ProblemShape& shape, int32_t* firstRow, int32_t* endRow) const override;
  void SumScoreCounts(std::vector<int64_t>* counts) const override;

  /// On a worker: carries out process 0's commands until it says quit; returns its exit status.
  int Serve();
  /// On process 0, after the front end returned `exitStatus`: tells the workers to quit.
  void Finish(int exitStatus);

  /// Writes this run's exchange figures (JSON, one object) to `path` from process 0: per process
  /// its peak resident memory, the bytes of its blocks and the pair, bytes handed to the
  /// all-gathers, iterations and seconds in MPI.
  /// Collective; called by every process at the end when FACTORIZER_MPI_STATISTICS names a file.
  void WriteStatistics(const char* path) const;

 private:
  /// The commands process 0 broadcasts: a kind and up to seven values.
  enum class Command : int64_t { kLoad = 1, kRound, kScore, kQuit, kThorough, kSweep, kStepEnd };
  struct CommandMessage {
    int64_t kind = 0;
    int64_t values[7] = {};
  };
  void Broadcast(CommandMessage* message) const;
  /// Bits of the load command's last value.
  static constexpr int64_t kMasksPossible = 1, kGainStart = 2;

  /// Allocates this process's blocks and the pair for n, m, s, k, with blocks of the observed-cell
  /// mask when cells may be missing, and sets the rounds' basis start.
  void Allocate(const ProblemShape& problem, bool masksPossible, BasisStart basisStart);
  /// Data rows per broadcast chunk.
  int32_t RowsPerChunk() const;
  /// After a load: points the data blocks at the mask blocks and counts the observed cells of all
  /// processes (collective), or drops the mask blocks when no cell was missing.
  void AttachMasks(bool keep);
  /// Receives the data chunks of a load on a worker; false when process 0 aborted it.
  bool ReceiveData();
  /// Keeps this process's part of the chunk of rows firstRow.. (numRows rows in `chunk`) of the
  /// data or of its mask: its rows into `rows`, its columns transposed into `columns`.
  void KeepChunk(const DiscreteMatrix& chunk, int32_t firstRow, int32_t numRows, DiscreteMatrix* rows, DiscreteMatrix* columns);
  /// A worker's part of one round.
  void RunWorkerRound(int32_t firstRow, int32_t numThreads);
  /// Process 0: control's rounds' first rows drawn as the one-process program draws them, sent
  /// to the workers after `command` (kThorough or kSweep with its values).
  std::vector<int32_t> DrawAndSendRounds(CommandMessage command, int32_t numRounds);
  /// A worker: the first rows process 0 sends after a kThorough or kSweep command.
  std::vector<int32_t> ReceiveRounds(int32_t numRounds);
  /// A worker's part of --thorough or of --sweep A:B (firstK, lastK; 0 for --thorough).
  void RunWorkerSearch(bool sweep, int32_t firstK, int32_t lastK, int32_t numRounds, int32_t numThreads);
  /// AgreeOnStep of the search exchange: process 0 ends the step's commands with its decision;
  /// a worker scores the step's pair when told to, until that decision arrives.
  bool AgreeOnStep(bool goOn);
  /// Process 0 without --threads and OMP_NUM_THREADS: control's threads capped at its share of the host.
  void TakeShareOfHost(RunControl* control) const;
  /// This process's thread count for a --threads request (0: none).
  static int32_t ChooseOwnThreadCount(int32_t requested);

  friend class ChunkBroadcastSink;

  MPI_Comm communicator;
  int32_t rank = 0;
  int32_t numProcesses = 1;
  PackedFactorizationEngine packedEngine;  ///< the limits, environment and kernels of the packed engine
  ProblemShape shape;
  bool enforceBinaryUsage = false;
  int32_t numThreadsOfRounds = 1;  ///< passed to the workers with each round and score command
  int32_t requestedThreads = 0;    ///< --threads, 0 when not given
  int32_t numThreadsOfLoad = 1;    ///< threads that transpose each chunk of a load (KeepChunk)
  std::unique_ptr<ProcessBlocks> blocks;
  std::unique_ptr<Stochastic> stochastic;                ///< process 0: the draws
  std::unique_ptr<DiscreteVectorStorageInfo> infoM;
  std::unique_ptr<DiscreteVectorStorageInfo> infoN;
  std::unique_ptr<DiscreteMatrix> dataRows;              ///< the row block: its rows × m
  std::unique_ptr<DiscreteMatrix> dataColumns;           ///< the column block, transposed: its columns × n
  std::unique_ptr<DiscreteMatrix> usageMatrixTransposed; ///< k × n: the best usage (process 0) or the round's
  std::unique_ptr<DiscreteMatrix> basisMatrix;           ///< k × m
  std::unique_ptr<DiscreteMatrix> observedRows;          ///< the row block's observed-cell mask, null without
  std::unique_ptr<DiscreteMatrix> observedColumns;       ///< the column block's, transposed
  int64_t numObservedCells = -1;                         ///< all processes' observed cells; -1 without masks
  bool holdout = false;                                  ///< --holdout
  HeldOutCells heldOutCells;                             ///< process 0: the cells --holdout hid
  std::unique_ptr<ResultValueSource> observedValues;     ///< observedRows as lines of data rows
  std::unique_ptr<DiscreteMatrix> rowValueMasks;
  std::unique_ptr<DiscreteMatrix> columnValueMasks;
  std::unique_ptr<MpiRoundExchange> exchange;        ///< the default mode's rounds (process 0 starts each)
  std::unique_ptr<MpiRoundExchange> searchExchange;  ///< --thorough and --sweep
  PackedFactorizationProblem searchProblem{};         ///< this process's blocks, divided by searchExchange
  SearchModeOptions searchMode;                       ///< process 0: --thorough, --sweep A:B
  SearchModeRun searchModeRun;                        ///< process 0: the sweep's step files and lines
  bool scoringSweepSteps = false;                     ///< process 0: the report scores sweep steps
  int32_t numThreadsOfSearch = 1;                     ///< a worker: threads of the running search
  /// A worker during a sweep step: the step's pair (valid until the step's decision).
  const DiscreteMatrix* stepUsage = nullptr;
  const DiscreteMatrix* stepBasis = nullptr;
  std::unique_ptr<ResultValueSource> dataValues;
  std::unique_ptr<DiscreteMatrixValueSource> usageValues;
  std::unique_ptr<DiscreteMatrixValueSource> basisValues;
};

#endif
