/**
 * @file GreedyCoverCalculator.h
 * @brief Recomputes one factor vector (a usage row or a basis column) by greedy raises.
 *
 * Given a packed data vector of length L, the k packed rows of the other factor matrix (length L)
 * and the value masks (row v holds v everywhere), the k values of the factor vector start at 0.
 * Each pass tries every raise of one factor i to a higher value v (factor ascending, then value
 * ascending; with binaryOnly only v = s-1): the candidate reconstruction is the current one OR
 * (factor row i AND value mask v), its error popcount(candidate XOR data). The pass applies the
 * candidate with the smallest error if that is strictly below the current error (ties: the first
 * one). Passes repeat until none lowers the error. The k values are then written into column
 * `indexOfColumnBeingOptimized` of the matrix being optimized and the final error is returned.
 *
 * Two evaluations give bit-identical results. CalculateGreedyCoverLiteral is the reference, one
 * AND, OR, XOR and popcount per candidate through scratch vectors. CalculateGreedyCoverFast gets
 * every candidate error of one factor from one call of the run-time selected kernels
 * (CandidateErrorKernels::CalculateErrorsOfRaises, via the identity drawn there), then applies the
 * same strict comparisons in the same order (factor ascending, value ascending), so it chooses
 * the same raises. CalculateGreedyCover uses the evaluation the calculator was built with (fast
 * unless the literal loop is asked for, by tests and benchmarks that compare the two).
 *
 * Working memory: a call needs the k factor values, the packed reconstruction, the s candidate
 * errors (and, in the literal loop, three more packed vectors). They live in buffers of the
 * calling thread (thread_local), sized on the thread's first call and grown only when a call needs
 * more, so after the first calls of a run no call allocates: a pass over thousands of rows costs
 * no allocator traffic, which under an address-space limit or a busy allocator would serialize
 * the threads. Every call zero-fills the part it uses, so results never depend on an earlier call.
 *
 * Concurrency: apart from those per-thread buffers the calculator has no state between calls, so
 * one instance serves all threads. Threads optimize different columns of one matrix, and
 * neighbouring columns share 64-bit words; in the parallel configuration the k final writes
 * therefore use atomic word updates (DiscreteMatrix::SetValueAtomically), in the serial one plain
 * writes. The class lives in the configuration namespace because of that difference.
 *
 * Work counters (calls and passes) exist only in the builds compiled with
 * FACTORIZER_GREEDY_COVER_WORK_COUNTS (the *_counted engine libraries that the engine benchmark
 * and the counting test link); the programs' engine has no counter on its path.
 */
#ifndef ENGINE_GREEDY_COVER_CALCULATOR_H
#define ENGINE_GREEDY_COVER_CALCULATOR_H

#include <cstdint>

#include "platform/BuildConfiguration.h"

class CandidateErrorKernels;
class DiscreteMatrix;
class DiscreteVectorBitMagician;
class DiscreteVectorStorageInfo;

inline namespace FACTORIZER_CONFIGURATION {

class GreedyCoverCalculator {
 public:
  /// How a calculator evaluates candidate raises; both give the same results.
  enum class CandidateEvaluation { Fast, Literal };

#if defined(FACTORIZER_GREEDY_COVER_WORK_COUNTS)
  /// Calls and passes (loop rounds, the last one finding no raise included) of all calculators,
  /// counted only while counting is on (off by default; when off a call costs one relaxed load).
  /// For the engine benchmark's table, which shows how much work a factorization was.
  struct WorkCounts {
    int64_t numCalls;   ///< greedy cover calls
    int64_t numPasses;  ///< passes summed over those calls
  };
  static void SetWorkCounting(bool enabled);
  static WorkCounts TakeWorkCounts();  ///< the counts so far; resets them to zero
#endif

  /// The calculator of `evaluation` (CalculateGreedyCover's choice).
  explicit GreedyCoverCalculator(CandidateEvaluation evaluation = CandidateEvaluation::Fast);
  virtual ~GreedyCoverCalculator();

  /// The evaluation CalculateGreedyCover of this calculator runs, fixed at construction.
  CandidateEvaluation GetCandidateEvaluation() const;

  GreedyCoverCalculator(const GreedyCoverCalculator&) = delete;
  GreedyCoverCalculator& operator=(const GreedyCoverCalculator&) = delete;

  /// dataVector: packed vector of length L (layout storageInfoForVectorsWithSameLengthAsData).
  /// matrixBeingOptimized: k rows; only element (l, indexOfColumnBeingOptimized) of each row l
  /// is written, its old value is never read. otherFactorMatrix: k rows of length L. valueMasks:
  /// s rows of length L. storageInfoForMatrixBeingOptimizedVectors: layout of the rows of
  /// matrixBeingOptimized. binaryOnly: values may only become s-1. Returns the final error, the
  /// sum over the L elements of |data - reconstruction|.
  int32_t CalculateGreedyCover(const uint64_t* dataVector, DiscreteMatrix* matrixBeingOptimized,
                               const DiscreteMatrix* otherFactorMatrix, int32_t indexOfColumnBeingOptimized,
                               const DiscreteMatrix* valueMasks,
                               const DiscreteVectorStorageInfo* storageInfoForVectorsWithSameLengthAsData,
                               const DiscreteVectorStorageInfo* storageInfoForMatrixBeingOptimizedVectors,
                               bool binaryOnly) const;

  /// The same update with the reference loop (same arguments and result).
  int32_t CalculateGreedyCoverLiteral(const uint64_t* dataVector, DiscreteMatrix* matrixBeingOptimized,
                                      const DiscreteMatrix* otherFactorMatrix, int32_t indexOfColumnBeingOptimized,
                                      const DiscreteMatrix* valueMasks,
                                      const DiscreteVectorStorageInfo* storageInfoForVectorsWithSameLengthAsData,
                                      const DiscreteVectorStorageInfo* storageInfoForMatrixBeingOptimizedVectors,
                                      bool binaryOnly) const;

  /// The same update with the selected kernels (same arguments and result).
  int32_t CalculateGreedyCoverFast(const uint64_t* dataVector, DiscreteMatrix* matrixBeingOptimized,
                                   const DiscreteMatrix* otherFactorMatrix, int32_t indexOfColumnBeingOptimized,
                                   const DiscreteMatrix* valueMasks,
                                   const DiscreteVectorStorageInfo* storageInfoForVectorsWithSameLengthAsData,
                                   const DiscreteVectorStorageInfo* storageInfoForMatrixBeingOptimizedVectors,
                                   bool binaryOnly) const;

 private:
  /// Writes the k final values into the column (atomically in the parallel configuration).
  static void WriteColumn(DiscreteMatrix* matrixBeingOptimized, int32_t indexOfColumnBeingOptimized,
                          const int32_t* values, const DiscreteVectorStorageInfo* storageInfoForMatrixBeingOptimizedVectors);

  DiscreteVectorBitMagician* discreteVectorBitMagician;  ///< stateless kernels of the literal loop; owned
  const CandidateErrorKernels* candidateErrorKernels;    ///< selected fast kernels, not owned; null: literal loop
};

}  // namespace FACTORIZER_CONFIGURATION

#endif
