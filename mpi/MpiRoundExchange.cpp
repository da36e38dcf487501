/**
 * @file MpiRoundExchange.cpp
 * @brief The collectives of a divided round.
 */
#include "mpi/MpiRoundExchange.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "engine/GainStartInitializer.h"
#include "engine/ZorvicInitializer.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"

namespace {

/// Adds the wall time of its lifetime to a counter.
class MpiTimer {
 public:
  explicit MpiTimer(double* seconds) : seconds(seconds), start(std::chrono::steady_clock::now()) {}
  // The time is added when the timer goes out of scope. The bare braces around some collectives
  // below end it there, so that copying out of the buffers is not counted as time in MPI.
  ~MpiTimer() { *seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
  MpiTimer(const MpiTimer&) = delete;
  MpiTimer& operator=(const MpiTimer&) = delete;

 private:
  double* seconds;
  std::chrono::steady_clock::time_point start;
};

}  // namespace

// The blocks and the data matrices are kept as pointers, so they must outlive this object. Both
// callbacks may be empty: InitializeBasis then skips the start call, and AgreeOnStep throws.
MpiRoundExchange::MpiRoundExchange(MPI_Comm communicator, const ProcessBlocks* blocks, const DiscreteMatrix* dataRows,
                                   const DiscreteMatrix* dataColumns, const DiscreteVectorStorageInfo* infoM,
                                   const DiscreteVectorStorageInfo* infoN, std::function<void(int32_t firstRow)> onRoundStart,
                                   std::function<bool(bool goOn)> agreeOnStep)
    : communicator(communicator),
      blocks(blocks),
      dataRows(dataRows),
      dataColumns(dataColumns),
      infoM(infoM),
      infoN(infoN),
      onRoundStart(std::move(onRoundStart)),
      agreeOnStep(std::move(agreeOnStep)) {
  MPI_Comm_rank(communicator, &rank);
  MPI_Comm_size(communicator, &numProcesses);
  // One entry per process, refilled by each gather before its MPI_Allgatherv. Both arrays are
  // counted in 64-bit words, not bytes.
  counts.resize(static_cast<size_t>(numProcesses));
  displacements.resize(static_cast<size_t>(numProcesses));
}

// The range uses row numbers of the whole data and excludes its end, so the ranges of neighbouring
// processes meet without overlap.
RoundExchange::IndexRange MpiRoundExchange::GetUsageRows() const {
  const ProcessBlocks::Block& block = blocks->RowBlock(rank);
  return IndexRange{block.first, block.end};
}

RoundExchange::IndexRange MpiRoundExchange::GetBasisColumns() const {
  const ProcessBlocks::Block& block = blocks->ColumnBlock(rank);
  return IndexRange{block.first, block.end};
}

// Collective: every process must call it for the same vector, in the same order as its other
// collectives. heldRow is relative to the caller's own block and is read only on the owner. With
// blocks 0..100 and 100..200, row 150 gives 50 on its owner and 150 on the other process, which
// never uses it.
void MpiRoundExchange::BroadcastFromOwner(int32_t owner, const DiscreteMatrix* held, int32_t heldRow,
                                          const DiscreteVectorStorageInfo* info, uint64_t* destination) {
  const int64_t words = info->numUlonglongElementsRequiredToRepresentVectorInTotal;
  if (owner == rank) std::memcpy(destination, held->GetPointerToRow(heldRow, info), static_cast<size_t>(words) * sizeof(uint64_t));
  MpiTimer timer(&statistics.secondsInMpi);
  MPI_Bcast(destination, static_cast<int>(words), MPI_UINT64_T, owner, communicator);
}

void MpiRoundExchange::BroadcastDataRow(int32_t row, uint64_t* destination) {
  BroadcastFromOwner(blocks->OwnerOfRow(row), dataRows, row - blocks->RowBlock(rank).first, infoM, destination);
}

// Call it only when the data has an observed-cell mask, since the mask pointer is followed here on
// every process.
void MpiRoundExchange::BroadcastMaskRow(int32_t row, uint64_t* destination) {
  BroadcastFromOwner(blocks->OwnerOfRow(row), dataRows->observedCells, row - blocks->RowBlock(rank).first, infoM, destination);
}

void MpiRoundExchange::InitializeBasis(int32_t firstRow, DiscreteMatrix* basisMatrix) {
  // This comes before the first collective and before the return for k = 0, so the start callback
  // runs for every round, including one with no basis rows.
  if (onRoundStart) onRoundStart(firstRow);
  const int32_t k = basisMatrix->numRows;
  if (k == 0) return;
  if (basisStart == BasisStart::kGain) {
    InitializeGainBasis(firstRow, basisMatrix);
    return;
  }
  const int32_t firstOwnRow = blocks->RowBlock(rank).first;
  BroadcastDataRow(firstRow, basisMatrix->GetPointerToRow(0, infoM));
  if (k == 1) return;
  // With missing cells a distance counts the cells observed in both rows: the newest chosen
  // row's mask row comes from its owner with it.
  const DiscreteMatrix* observed = dataRows->observedCells;
  std::vector<uint64_t> newestMask(observed != nullptr ? static_cast<size_t>(infoM->numUlonglongElementsRequiredToRepresentVectorInTotal) : 0);
  if (observed != nullptr) BroadcastMaskRow(firstRow, newestMask.data());
  FarthestRowSearch search(dataRows, infoM, k);
  // The search sees only this process's rows and numbers them from 0, so only the owner of a
  // chosen row reports it, after subtracting its first row. The same holds for each later choice.
  if (blocks->OwnerOfRow(firstRow) == rank) search.Take(firstRow - firstOwnRow);
  for (int32_t l = 1; l < k; ++l) {
    // Row l - 1 of the basis is already the same on every process, so each one can measure its own
    // rows against it without holding the data row itself.
    const FarthestRowSearch::Candidate own =
        search.AddChosenRow(basisMatrix->GetPointerToRow(l - 1, infoM), observed != nullptr ? newestMask.data() : nullptr);
    // The member order long, int is the layout MPI_LONG_INT expects. MPI_MAXLOC takes the largest
    // distance and, on a tie, the smallest row, so the choice does not depend on how rows are
    // divided: (7, row 40) and (7, row 12) give row 12. A process without a candidate sends
    // INT_MAX and so loses ties.
    struct {
      long distance;
      int row;
    } candidate{own.distance, own.row >= 0 ? firstOwnRow + own.row : INT_MAX};
    {
      MpiTimer timer(&statistics.secondsInMpi);
      MPI_Allreduce(MPI_IN_PLACE, &candidate, 1, MPI_LONG_INT, MPI_MAXLOC, communicator);
    }
    if (blocks->OwnerOfRow(candidate.row) == rank) search.Take(candidate.row - firstOwnRow);
    BroadcastDataRow(candidate.row, basisMatrix->GetPointerToRow(l, infoM));
    // The mask is needed only to measure distances to this row in the next pass, so the last
    // chosen row needs none. The condition is the same on every process, which keeps the
    // broadcasts matched.
    if (observed != nullptr && l + 1 < k) BroadcastMaskRow(candidate.row, newestMask.data());
  }
}

// Rows must be ascending and identical on every process, because each process works out all counts
// from the list instead of exchanging them. Rows {3, 8, 15} with blocks 0..10 and 10..20 and 4
// words per row give counts 8 and 4 and displacements 0 and 8.
void MpiRoundExchange::GatherRows(const std::vector<int32_t>& rows, const DiscreteMatrix* held, DiscreteMatrix* destination) {
  // The row blocks ascend with the process, so process after process is row order.
  const int64_t rowWords = infoM->numUlonglongElementsRequiredToRepresentVectorInTotal;
  int64_t total = 0;
  size_t ownBegin = 0, ownEnd = 0;
  for (int32_t r = 0; r < numProcesses; ++r) {
    const ProcessBlocks::Block& block = blocks->RowBlock(r);
    const size_t begin = static_cast<size_t>(std::lower_bound(rows.begin(), rows.end(), block.first) - rows.begin());
    const size_t end = static_cast<size_t>(std::lower_bound(rows.begin(), rows.end(), block.end) - rows.begin());
    if (r == rank) ownBegin = begin, ownEnd = end;
    counts[static_cast<size_t>(r)] = static_cast<int>((end - begin) * rowWords);
    displacements[static_cast<size_t>(r)] = static_cast<int>(total);
    total += static_cast<int64_t>(end - begin) * rowWords;
  }
  const int32_t firstOwnRow = blocks->RowBlock(rank).first;
  sendBuffer.resize((ownEnd - ownBegin) * static_cast<size_t>(rowWords));
  for (size_t t = ownBegin; t < ownEnd; ++t) {
    std::memcpy(sendBuffer.data() + (t - ownBegin) * rowWords, held->GetPointerToRow(rows[t] - firstOwnRow, infoM),
                static_cast<size_t>(rowWords) * sizeof(uint64_t));
  }
  MpiTimer timer(&statistics.secondsInMpi);
  // Rows lie one after another in the destination, so the parts land in place and need no receive
  // buffer. A process that holds none of the rows still takes part, with a count of 0.
  MPI_Allgatherv(sendBuffer.data(), counts[static_cast<size_t>(rank)], MPI_UINT64_T, destination->entries, counts.data(),
                 displacements.data(), MPI_UINT64_T, communicator);
}

// Every process gathers the same sample and makes the choice itself. Nothing is broadcast
// afterwards, so equal bases depend on the choice following from these inputs alone.
void MpiRoundExchange::InitializeGainBasis(int32_t firstRow, DiscreteMatrix* basisMatrix) {
  const int32_t n = infoN->vectorDimension, k = basisMatrix->numRows;
  const std::vector<int32_t> sampled = GainStartInitializer::SampledRows(firstRow, n, k, infoM);
  const int32_t numSampled = static_cast<int32_t>(sampled.size());
  DiscreteMatrix sample(numSampled, infoM->vectorDimension, infoM);
  GatherRows(sampled, dataRows, &sample);
  std::unique_ptr<DiscreteMatrix> sampleMask;
  if (dataRows->observedCells != nullptr) {
    sampleMask = std::make_unique<DiscreteMatrix>(numSampled, infoM->vectorDimension, infoM);
    GatherRows(sampled, dataRows->observedCells, sampleMask.get());
    // The sample only points at the mask, which therefore has to live until the rows are chosen.
    sample.observedCells = sampleMask.get();
  }
  const std::vector<int32_t> chosen = GainStartInitializer::ChooseRowsOfSample(firstRow, n, &sample, sampled, k, infoM);
  for (int32_t r = 0; r < k; ++r) {
    // Chosen rows are numbers in the whole data, while the sample is indexed by position. With
    // sampled rows {4, 9, 30}, chosen row 30 is sample row 2.
    const auto held = std::lower_bound(sampled.begin(), sampled.end(), chosen[static_cast<size_t>(r)]) - sampled.begin();
    std::memcpy(basisMatrix->GetPointerToRow(r, infoM), sample.GetPointerToRow(static_cast<int32_t>(held), infoM),
                infoM->numBytesRequiredToRepresentOneRowVectorInTotal);
  }
}

// Each process owns a range of words in every one of the k rows, so its part is not contiguous and
// is packed first. With k = 2, 3 words per row and blocks of 2 and 1 words, the counts are 4 and
// 2, and the second process's words go to entries 2 and 5. Blocks must not share a word, or one
// process's copy would overwrite another's.
void MpiRoundExchange::GatherBlocks(DiscreteMatrix* matrix, int64_t rowWords,
                                    const ProcessBlocks::Block& (ProcessBlocks::*blockOf)(int32_t) const) {
  const int32_t k = matrix->numRows;
  int64_t total = 0;
  for (int32_t r = 0; r < numProcesses; ++r) {
    const int64_t words = (blocks->*blockOf)(r).Words() * k;
    counts[static_cast<size_t>(r)] = static_cast<int>(words);
    displacements[static_cast<size_t>(r)] = static_cast<int>(total);
    total += words;
  }
  const ProcessBlocks::Block& own = (blocks->*blockOf)(rank);
  sendBuffer.resize(static_cast<size_t>(own.Words() * k));
  for (int32_t l = 0; l < k; ++l) {
    std::memcpy(sendBuffer.data() + l * own.Words(), matrix->entries + l * rowWords + own.firstWord,
                static_cast<size_t>(own.Words()) * sizeof(uint64_t));
  }
  receiveBuffer.resize(static_cast<size_t>(total));
  {
    MpiTimer timer(&statistics.secondsInMpi);
    MPI_Allgatherv(sendBuffer.data(), static_cast<int>(sendBuffer.size()), MPI_UINT64_T, receiveBuffer.data(), counts.data(),
                   displacements.data(), MPI_UINT64_T, communicator);
  }
  statistics.bytesGathered += static_cast<int64_t>(sendBuffer.size() * sizeof(uint64_t));
  for (int32_t r = 0; r < numProcesses; ++r) {
    const ProcessBlocks::Block& block = (blocks->*blockOf)(r);
    const uint64_t* words = receiveBuffer.data() + displacements[static_cast<size_t>(r)];
    for (int32_t l = 0; l < k; ++l) {
      std::memcpy(matrix->entries + l * rowWords + block.firstWord, words + l * block.Words(),
                  static_cast<size_t>(block.Words()) * sizeof(uint64_t));
    }
  }
}

// All processes must agree on stopping before the gather: if one left on its own, the others would
// wait for it in MPI_Allgatherv. After a stop the matrix is not gathered, so other processes'
// parts are not updated.
bool MpiRoundExchange::CompleteUsagePass(DiscreteMatrix* usageMatrixTransposed, bool stopped) {
  int anyStopped = stopped ? 1 : 0;
  {
    MpiTimer timer(&statistics.secondsInMpi);
    MPI_Allreduce(MPI_IN_PLACE, &anyStopped, 1, MPI_INT, MPI_MAX, communicator);
  }
  if (anyStopped != 0) return true;
  GatherBlocks(usageMatrixTransposed, infoN->numUlonglongElementsRequiredToRepresentVectorInTotal, &ProcessBlocks::RowBlock);
  return false;
}

bool MpiRoundExchange::CompleteBasisPass(DiscreteMatrix* basisMatrix, bool stopped, int64_t* error) {
  // The stop flag travels with the error in one reduction. The sum counts the stopped processes,
  // so any nonzero value ends the pass everywhere. The error is overwritten with the sum even
  // then, though the basis is not gathered.
  int64_t sums[2] = {*error, stopped ? 1 : 0};
  {
    MpiTimer timer(&statistics.secondsInMpi);
    MPI_Allreduce(MPI_IN_PLACE, sums, 2, MPI_INT64_T, MPI_SUM, communicator);
  }
  *error = sums[0];
  if (sums[1] != 0) return true;
  GatherBlocks(basisMatrix, infoM->numUlonglongElementsRequiredToRepresentVectorInTotal, &ProcessBlocks::ColumnBlock);
  ++statistics.numCompletedIterations;
  return false;
}

// There is no stop check here, so every process must reach this call.
void MpiRoundExchange::ShareUsage(DiscreteMatrix* usageTransposed) {
  GatherBlocks(usageTransposed, infoN->numUlonglongElementsRequiredToRepresentVectorInTotal, &ProcessBlocks::RowBlock);
}

void MpiRoundExchange::ShareBasis(DiscreteMatrix* basis) {
  GatherBlocks(basis, infoM->numUlonglongElementsRequiredToRepresentVectorInTotal, &ProcessBlocks::ColumnBlock);
}

void MpiRoundExchange::SumOverProcesses(int64_t* values, int32_t count) {
  MpiTimer timer(&statistics.secondsInMpi);
  MPI_Allreduce(MPI_IN_PLACE, values, count, MPI_INT64_T, MPI_SUM, communicator);
}

// One gather carries the matrix words, vector errors, counts and stop flags, in place of separate
// reductions. On entry each process has filled only its own block and its own counts; on return
// all hold the full matrix, all errors and the summed counts.
void MpiRoundExchange::CompleteSweep(DiscreteMatrix* matrix, int64_t rowWords,
                                     const ProcessBlocks::Block& (ProcessBlocks::*blockOf)(int32_t) const, int32_t* vectorErrors,
                                     int64_t* sums, int32_t numCounts) {
  // Each process's part, in words: its words of the k rows, its vector errors two to a word, its
  // counts, its stop request.
  const int32_t k = matrix->numRows;
  // For a block of 5 vectors in 1 word, with k = 3 and 2 counts, the part is 3 + 3 + 2 + 1 = 9
  // words: five 32-bit errors round up to 3 words.
  const auto partWords = [&](const ProcessBlocks::Block& block) { return block.Words() * k + (block.Size() + 1) / 2 + numCounts + 1; };
  int64_t total = 0;
  for (int32_t r = 0; r < numProcesses; ++r) {
    const int64_t words = partWords((blocks->*blockOf)(r));
    counts[static_cast<size_t>(r)] = static_cast<int>(words);
    displacements[static_cast<size_t>(r)] = static_cast<int>(total);
    total += words;
  }
  const ProcessBlocks::Block& own = (blocks->*blockOf)(rank);
  // An odd block size leaves half a word unwritten below. Clearing the buffer keeps leftovers of
  // an earlier gather out of it.
  sendBuffer.assign(static_cast<size_t>(partWords(own)), 0);
  uint64_t* send = sendBuffer.data();
  for (int32_t l = 0; l < k; ++l) {
    std::memcpy(send + l * own.Words(), matrix->entries + l * rowWords + own.firstWord, static_cast<size_t>(own.Words()) * sizeof(uint64_t));
  }
  send += own.Words() * k;
  std::memcpy(send, vectorErrors + own.first, static_cast<size_t>(own.Size()) * sizeof(int32_t));
  send += (own.Size() + 1) / 2;
  std::memcpy(send, sums, static_cast<size_t>(numCounts) * sizeof(int64_t));
  send[numCounts] = stopRequestPending ? 1 : 0;
  receiveBuffer.resize(static_cast<size_t>(total));
  {
    MpiTimer timer(&statistics.secondsInMpi);
    MPI_Allgatherv(sendBuffer.data(), static_cast<int>(sendBuffer.size()), MPI_UINT64_T, receiveBuffer.data(), counts.data(),
                   displacements.data(), MPI_UINT64_T, communicator);
  }
  statistics.bytesGathered += static_cast<int64_t>(sendBuffer.size() * sizeof(uint64_t));
  // This process's counts come back among the received parts, so the sums restart at zero after
  // packing; otherwise they would be counted twice.
  std::fill(sums, sums + numCounts, 0);
  for (int32_t r = 0; r < numProcesses; ++r) {
    const ProcessBlocks::Block& block = (blocks->*blockOf)(r);
    const uint64_t* part = receiveBuffer.data() + displacements[static_cast<size_t>(r)];
    for (int32_t l = 0; l < k; ++l) {
      std::memcpy(matrix->entries + l * rowWords + block.firstWord, part + l * block.Words(), static_cast<size_t>(block.Words()) * sizeof(uint64_t));
    }
    part += block.Words() * k;
    std::memcpy(vectorErrors + block.first, part, static_cast<size_t>(block.Size()) * sizeof(int32_t));
    part += (block.Size() + 1) / 2;
    for (int32_t c = 0; c < numCounts; ++c) sums[c] += static_cast<int64_t>(part[c]);
    // Every process reads the same flags from the same gather, so all of them agree to stop after
    // the same sweep.
    if (part[numCounts] != 0) stopAgreed = true;
  }
}

void MpiRoundExchange::CompleteUsageSweep(DiscreteMatrix* usageTransposed, int32_t* rowErrors, int64_t* sums, int32_t numCounts) {
  CompleteSweep(usageTransposed, infoN->numUlonglongElementsRequiredToRepresentVectorInTotal, &ProcessBlocks::RowBlock, rowErrors,
                sums, numCounts);
}

void MpiRoundExchange::CompleteBasisSweep(DiscreteMatrix* basis, int32_t* columnErrors, int64_t* sums, int32_t numCounts) {
  CompleteSweep(basis, infoM->numUlonglongElementsRequiredToRepresentVectorInTotal, &ProcessBlocks::ColumnBlock, columnErrors,
                sums, numCounts);
}

// A request is only noted here and goes out with the next completed sweep. Until then even the
// requesting process gets false, which keeps it in step with the others' collectives.
bool MpiRoundExchange::PollStop(bool requested) {
  if (requested) stopRequestPending = true;
  return stopAgreed;
}

bool MpiRoundExchange::AnyProcess(bool flag) {
  int any = flag ? 1 : 0;
  MpiTimer timer(&statistics.secondsInMpi);
  // The maximum of zeros and ones is a logical or, so one process with the flag set makes the
  // answer true everywhere.
  MPI_Allreduce(MPI_IN_PLACE, &any, 1, MPI_INT, MPI_MAX, communicator);
  return any != 0;
}

// Columns are rows of the transposed block, hence the column layout infoN and an index relative to
// the column block.
void MpiRoundExchange::GetDataColumn(int32_t column, uint64_t* destination) {
  BroadcastFromOwner(blocks->OwnerOfColumn(column), dataColumns, column - blocks->ColumnBlock(rank).first, infoN, destination);
}

bool MpiRoundExchange::AgreeOnStep(bool goOn) {
  if (!agreeOnStep) throw std::logic_error("a sweep step on an exchange without step agreement");
  return agreeOnStep(goOn);
}
