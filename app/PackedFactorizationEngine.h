/**
 * @file PackedFactorizationEngine.h
 * @brief packed-factorizer's part of a run: the packed layout's limits, the packed matrices and
 *        the rounds of the packed engine, behind the shared front end's FactorizationEngine.
 */
#ifndef APP_PACKED_FACTORIZATION_ENGINE_H
#define APP_PACKED_FACTORIZATION_ENGINE_H

#include <atomic>
#include <functional>
#include <iostream>
#include <memory>

#include "app/DiscreteMatrixValueSource.h"
#include "app/HeldOutCells.h"
#include "app/SearchModeRun.h"
#include "engine/PackedFactorizationProblem.h"
#include "run/FactorizationEngine.h"
#include "run/SearchModeOptions.h"

class DataValueSink;
class DiscreteMatrix;
class DiscreteVectorStorageInfo;
class Stochastic;

class PackedFactorizationEngine : public FactorizationEngine {
 public:
  /// The round lines of RunRounds go to `roundOutput` (not owned).
  explicit PackedFactorizationEngine(std::ostream* roundOutput = &std::cout);
  ~PackedFactorizationEngine() override;

  /// A kernel variant forced by FACTORIZER_KERNELS must be one this processor has.
  bool CheckEnvironment(std::string* message) const override;
  /// Error sums are 64-bit: the largest int64_t (n·m·(s-1) is below 2^62 once the vector limit holds).
  int64_t GetErrorSumBound() const override;
  /// One packed vector (a row of length m or of length n) must stay below 2^31 - 63 bits: a
  /// descriptor and the kernels count the bits and errors of one vector in 32 bits.
  bool CheckLimits(const ProblemShape& shape, std::string* message) const override;
  /// PackedMemoryEstimator's estimate for the run's sizes, modes, threads and held input.
  bool EstimateMemory(const ProblemShape& shape, const FactorizerSettings& settings, int32_t numThreads,
                      const DataMatrixInput& input, MemoryEstimate* estimate) const override;
  bool Load(const ProblemShape& shape, const FactorizerSettings& settings, DataMatrixInput* input) override;
  /// Load from any source of checked values: `deliverValues` hands the n·m values, row by row, to
  /// the sink it is given and returns false on a failure (which Load then returns).
  /// allocateAllRowsAtOnce: the source is known to deliver every row (see PackedDataMatrixFiller).
  bool LoadValues(const ProblemShape& shape, const FactorizerSettings& settings, bool allocateAllRowsAtOnce,
                  const std::function<bool(DataValueSink*)>& deliverValues);
  /// The default rounds, or the thorough rounds with --thorough.
  double RunRounds(RunControl* control) override;
  bool RunsThreads() const override { return kParallelConfiguration; }
  uint64_t GetSeed() const override;
  const char* GetKernelVariant() const override;
  const ResultValueSource& GetDataValues() const override { return *dataValues; }
  int PrepareSweep(const FactorizerSettings& settings, std::string* message) override;
  bool RunSweep(RunControl* control, const std::function<void(const SweepStepResult&)>& onStepWritten,
                std::string* message) override;
  const ResultValueSource& GetUsageValues() const override { return *usageValues; }
  /// Replaces the best usage with the usage pass alone against a fixed basis (Zorvic::FitUsageToBasis):
  /// basisTransposed holds m lines of k values, line j being B(0, j) … B(k-1, j) as in a basis
  /// file, each in 0..s-1; the basis values become that basis. Returns Σ |D − U∘B|; *stopped tells
  /// whether `stopRequested` (may be null) cut the pass short, leaving the usage incomplete.
  int64_t FitUsageToBasis(const int32_t* basisTransposed, int32_t numThreads, const std::atomic<int>* stopRequested,
                          bool* stopped);
  /// --basis-in: the usage pass against the given basis (FitUsageToBasis with the run's threads
  /// and stop flag), then with --thorough one usage sweep of LocalSearch (every usage value set to
  /// its best given the others, until a pass changes nothing), reported as round 0 with one
  /// alternating iteration. A stop during the usage pass leaves no pair; the local search is
  /// not cut short (one sweep against a fixed basis is bounded).
  bool FitToFixedBasis(const std::vector<int32_t>& basisTransposed, RunControl* control, double* objective,
                       std::string* message) override;
  /// The loaded matrices as the thorough search and the sweep see them, and the run's random
  /// source: for callers that run FactorCountSweep themselves.
  const PackedFactorizationProblem& GetProblem() const { return searchProblem; }
  Stochastic* GetRandomSource() const { return stochastic.get(); }
  const ResultValueSource& GetBasisValues() const override { return *basisValues; }
  /// The observed cells less the held-out ones, when the data has missing or held-out cells.
  int64_t CountObservedCells() const override;
  const ResultValueSource* GetObservedCellValues() const override { return observedValues.get(); }
  /// The held-out cells of --holdout against the best pair.
  bool ScoreHeldOutCells(HeldOutScore* score) const override;

 private:
  std::ostream* roundOutput;                                 ///< round lines; not owned
  ProblemShape shape;                                        ///< sizes of the loaded problem
  bool enforceBinaryUsage = false;                           ///< -e given
  SearchModeOptions searchMode;                              ///< --thorough, --sweep A:B
  SearchModeRun searchModeRun;                               ///< thorough rounds, sweep steps and their files
  PackedFactorizationProblem searchProblem{};                    ///< the loaded matrices as the search sees them
  std::unique_ptr<Stochastic> stochastic;                    ///< first rows of the rounds
  std::unique_ptr<DiscreteVectorStorageInfo> infoM;          ///< layout of vectors of length m
  std::unique_ptr<DiscreteVectorStorageInfo> infoN;          ///< layout of vectors of length n
  std::unique_ptr<DiscreteMatrix> dataMatrix;                ///< n × m
  std::unique_ptr<DiscreteMatrix> dataMatrixTransposed;      ///< m × n
  std::unique_ptr<DiscreteMatrix> observedCells;             ///< n × m observed-cell mask; null: none missing
  std::unique_ptr<DiscreteMatrix> observedCellsTransposed;   ///< m × n, its transpose
  HeldOutCells heldOutCells;                                 ///< --holdout: the cells hidden from the fit
  bool holdout = false;                                      ///< --holdout given
  int64_t numObservedCells = -1;                             ///< cells the error counts; -1: every cell
  std::unique_ptr<DiscreteMatrix> usageMatrixTransposed;     ///< k × n: the best usage, transposed
  std::unique_ptr<DiscreteMatrix> basisMatrix;               ///< k × m: the best basis
  std::unique_ptr<DiscreteMatrix> rowValueMasks;             ///< s × m value masks
  std::unique_ptr<DiscreteMatrix> columnValueMasks;          ///< s × n value masks
  std::unique_ptr<DiscreteMatrixValueSource> dataValues;   ///< data rows, from the data matrix
  std::unique_ptr<DiscreteMatrixValueSource> observedValues;  ///< rows of the observed-cell mask; null without one
  std::unique_ptr<DiscreteMatrixValueSource> usageValues;  ///< usage file lines
  std::unique_ptr<DiscreteMatrixValueSource> basisValues;  ///< basis file lines
};

#endif
