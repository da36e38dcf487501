/**
 * @file MpiRoundExchange.h
 * @brief The RoundExchange of packed-factorizer-mpi: its processes' parts of a round combined
 *        with MPI collectives on one communicator.
 *
 * - Basis initialization: the owner of the first row broadcasts it; then for each further row
 *   every process scores its own data rows (FarthestRowSearch), an all-reduce with MPI_MAXLOC
 *   picks the largest summed distance (MPI_MAXLOC keeps the smallest index on ties, which is the
 *   one-process rule's lowest row), and its owner broadcasts the row.
 * - After the usage pass: an all-reduce of the stop flags, then an all-gather of every process's
 *   words of the k usage rows (ProcessBlocks aligns them to whole words).
 * - After the basis pass: one all-reduce of (error, stop flag) in 64 bits, then the all-gather of
 *   the basis words.
 * Per accepted iteration every process thus hands its share of (n + m)·k·(s - 1) bits to MPI
 * once. The exchange counts those bytes and the time spent in MPI calls (waiting included), for
 * the statistics of the benchmark.
 *
 * The thorough search's parts (SearchExchange): one all-gather after each sweep that carries every
 * process's words of the swept matrix, its vector errors (32 bits per row or column), its counts
 * (64 bits each; every process sums them in process order, exactly) and its pending stop request,
 * and a data column broadcast by its owner for each re-seeding attempt. Stop polls cost nothing:
 * they answer with the requests gathered by the latest sweep.
 *
 * MPI calls come only from the thread that runs the round, outside parallel regions
 * (MPI_THREAD_FUNNELED).
 */
#ifndef MPI_MPI_ROUND_EXCHANGE_H
#define MPI_MPI_ROUND_EXCHANGE_H

#include <mpi.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/thorough/SearchExchange.h"
#include "mpi/ProcessBlocks.h"
#include "run/BasisStart.h"

class DiscreteMatrix;
class DiscreteVectorStorageInfo;

class MpiRoundExchange : public SearchExchange {
 public:
  /// What the exchange has done so far on this process.
  struct Statistics {
    int64_t bytesGathered = 0;         ///< bytes this process handed to the all-gathers of the passes
    int64_t numCompletedIterations = 0;  ///< iterations whose basis pass was completed
    double secondsInMpi = 0.0;         ///< wall time inside the exchange's MPI calls
  };

  /// The blocks of `blocks` on `communicator`; dataRows holds this process's row block (layout
  /// infoM), dataColumns its column block as rows of the transpose (layout infoN). None is owned.
  /// onRoundStart, when set, is called first in InitializeBasis (the coordinating process tells
  /// the others there which round to run); agreeOnStep carries out AgreeOnStep (the engine's
  /// commands between the steps of a sweep; without it the exchange refuses to take part in one).
  MpiRoundExchange(MPI_Comm communicator, const ProcessBlocks* blocks, const DiscreteMatrix* dataRows,
                   const DiscreteMatrix* dataColumns, const DiscreteVectorStorageInfo* infoM,
                   const DiscreteVectorStorageInfo* infoN, std::function<void(int32_t firstRow)> onRoundStart = {},
                   std::function<bool(bool goOn)> agreeOnStep = {});

  /// How InitializeBasis fills the basis (--init): the farthest-row start by default.
  void SetBasisStart(BasisStart start) { basisStart = start; }

  IndexRange GetUsageRows() const override;
  IndexRange GetBasisColumns() const override;
  void InitializeBasis(int32_t firstRow, DiscreteMatrix* basisMatrix) override;
  bool CompleteUsagePass(DiscreteMatrix* usageMatrixTransposed, bool stopped) override;
  bool CompleteBasisPass(DiscreteMatrix* basisMatrix, bool stopped, int64_t* error) override;

  void ShareUsage(DiscreteMatrix* usageTransposed) override;
  void ShareBasis(DiscreteMatrix* basis) override;
  void SumOverProcesses(int64_t* values, int32_t count) override;
  void CompleteUsageSweep(DiscreteMatrix* usageTransposed, int32_t* rowErrors, int64_t* sums, int32_t numCounts) override;
  void CompleteBasisSweep(DiscreteMatrix* basis, int32_t* columnErrors, int64_t* sums, int32_t numCounts) override;
  bool AnyProcess(bool flag) override;
  bool PollStop(bool requested) override;
  void GetDataColumn(int32_t column, uint64_t* destination) override;
  bool AgreeOnStep(bool goOn) override;

  const Statistics& GetStatistics() const { return statistics; }

 private:
  /// Every process's words of each row of `matrix` (rows of `rowWords` words, block words of
  /// `blockOf`) from their owners to every process.
  void GatherBlocks(DiscreteMatrix* matrix, int64_t rowWords, const ProcessBlocks::Block& (ProcessBlocks::*blockOf)(int32_t) const);
  /// Row heldRow of `held` (layout `info`) on process `owner` into `destination` on every process
  /// (heldRow is read on the owner only).
  void BroadcastFromOwner(int32_t owner, const DiscreteMatrix* held, int32_t heldRow, const DiscreteVectorStorageInfo* info,
                          uint64_t* destination);
  /// Data row `row` from its owner into `destination` (a row in layout infoM) on every process.
  void BroadcastDataRow(int32_t row, uint64_t* destination);
  /// Row `row` of the data's observed-cell mask, likewise (only when the data has masks).
  void BroadcastMaskRow(int32_t row, uint64_t* destination);
  /// --init gain: the rows a start reads (GainStartInitializer::SampledRows) gathered from their
  /// owners to every process, with their mask rows, and the start made on that sample alone.
  void InitializeGainBasis(int32_t firstRow, DiscreteMatrix* basisMatrix);
  /// Rows `rows` (ascending) of `held` (this process's row block: dataRows or its mask), each
  /// from its owner, into rows 0.. of `destination` on every process.
  void GatherRows(const std::vector<int32_t>& rows, const DiscreteMatrix* held, DiscreteMatrix* destination);
  /// The sweep completion of a matrix of rows of `rowWords` words whose columns are divided by
  /// `blockOf`, with the vector errors and counts of CompleteUsageSweep.
  void CompleteSweep(DiscreteMatrix* matrix, int64_t rowWords, const ProcessBlocks::Block& (ProcessBlocks::*blockOf)(int32_t) const,
                     int32_t* vectorErrors, int64_t* sums, int32_t numCounts);

  MPI_Comm communicator;
  int32_t rank = 0;
  int32_t numProcesses = 1;
  const ProcessBlocks* blocks;
  const DiscreteMatrix* dataRows;
  const DiscreteMatrix* dataColumns;
  const DiscreteVectorStorageInfo* infoM;
  const DiscreteVectorStorageInfo* infoN;
  std::function<void(int32_t)> onRoundStart;
  std::function<bool(bool)> agreeOnStep;
  BasisStart basisStart = BasisStart::kFarthestRow;
  std::vector<uint64_t> sendBuffer;     ///< this process's words of the rows being gathered
  std::vector<uint64_t> receiveBuffer;  ///< every process's words, process after process
  std::vector<int> counts, displacements;
  bool stopRequestPending = false;  ///< this process's latest stop poll, sent with the next sweep
  bool stopAgreed = false;          ///< some process's request arrived with a sweep
  Statistics statistics;
};

#endif
