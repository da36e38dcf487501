/**
 * @file FactorizationEngine.h
 * @brief What a factorizer program plugs into the shared front end: its own limits, its own
 *        matrices and its own rounds.
 *
 * The front end calls, in this order: CheckLimits (after the shared problem limits),
 * RunsThreads (the front end then chooses the thread count once, with ThreadCountChooser),
 * EstimateMemory (with that thread count), Load (which reads the data values and seeds the random
 * source from settings.seed when given), RunRounds or RunSweep (the thread count in RunControl,
 * capped for the address space Load has taken), then GetUsageValues and GetBasisValues to write
 * the result files, and for a report GetDataValues, GetSeed and GetKernelVariant; each of them
 * once. Everything else of a run (options, files, messages, exit codes) is the front end's.
 */
#ifndef RUN_FACTORIZATION_ENGINE_H
#define RUN_FACTORIZATION_ENGINE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/FactorizerSettings.h"
#include "run/HeldOutScore.h"
#include "run/ProblemShape.h"

class DataMatrixInput;
class MemoryEstimate;
class ResultValueSource;
struct RunControl;

/// One step of --sweep as the engine hands it to the front end, once its files are in place and
/// its line is printed.
struct SweepStepResult {
  int32_t numFactors = 0;                     ///< k
  int64_t error = 0;                          ///< Σ |D − U∘B| of the step's pair
  double objective = 0.0;                     ///< error / (s − 1)
  double explainedFraction = 0.0;             ///< 1 − error / error at k = 0
  double seconds = 0.0;                       ///< wall time of the step
  const ResultValueSource* usage = nullptr;   ///< n lines of k values; valid during the call only
  const ResultValueSource* basis = nullptr;   ///< m lines of k values (B transposed); valid during the call only
  std::string usageFile;                      ///< the step's -D file as written, empty when none
  std::string basisFile;                      ///< the step's -b file as written, empty when none
  std::optional<HeldOutScore> heldOut;        ///< --holdout: the pair's score on the held-out cells
};

class FactorizationEngine {
 public:
  virtual ~FactorizationEngine();

  /// What the environment asks of the engine, checked before any file is touched (for the packed
  /// engine: a kernel variant forced by FACTORIZER_KERNELS must exist on this processor). True
  /// by default; false with a one-line message.
  virtual bool CheckEnvironment(std::string* message) const;

  /// The exclusive bound on n·m·(s-1), the largest total error, that the engine can count (the
  /// shared check refuses problems at or above it). Default: 2147483647, for 32-bit totals.
  virtual int64_t GetErrorSumBound() const;

  /// The engine's own size limits beyond the shared ones. False with a one-line message.
  virtual bool CheckLimits(const ProblemShape& shape, std::string* message) const = 0;

  /// The memory the run will hold at its peak, before anything large is allocated: for `shape`
  /// (k the largest of the run), `settings`, `numThreads` threads (ChooseThreadCount's answer)
  /// and what `input` holds already after its header. The front end refuses the run when it
  /// exceeds the machine's memory or --memory-limit. False when the engine makes no claim (the
  /// default): nothing is checked then.
  virtual bool EstimateMemory(const ProblemShape& shape, const FactorizerSettings& settings, int32_t numThreads,
                              const DataMatrixInput& input, MemoryEstimate* estimate) const;

  /// Reads every data value from `input` into the engine's matrices and allocates the rest by
  /// `shape`. Allocates by n and m only as `input` allows (at once when ShapeFitsInInput, else
  /// as rows arrive) and by k only after every value was read. False when a value is bad (the
  /// input's message says which); nothing of the run has started then.
  virtual bool Load(const ProblemShape& shape, const FactorizerSettings& settings, DataMatrixInput* input) = 0;

  /// Runs the randomization rounds under `control`, printing the round lines on standard output,
  /// and returns the best round's objective.
  virtual double RunRounds(RunControl* control) = 0;

  /// True when the engine's build runs threads (its parallel configuration): the front end then
  /// chooses the count (ThreadCountChooser) and passes it on in RunControl; false: one thread.
  virtual bool RunsThreads() const = 0;

  /// The seed of the random source that draws the rounds' first rows (after Load).
  virtual uint64_t GetSeed() const = 0;

  /// The name of the candidate-error kernel variant the rounds use, or null for an engine
  /// without kernel variants.
  virtual const char* GetKernelVariant() const = 0;

  /// The loaded data matrix: n result lines of m values.
  virtual const ResultValueSource& GetDataValues() const = 0;

  /// --sweep, before the data file is read: checks the result file names of every step k = A..B
  /// (names from -D/-b, see SearchModeOptions) with the default mode's refusals and probes them.
  /// 0, or the exit status (2 refused, 1 cannot be written) with the one-line message. The
  /// default refuses: only an engine that offers the sweep (its programs' option table has
  /// --sweep) overrides it.
  virtual int PrepareSweep(const FactorizerSettings& settings, std::string* message);

  /// --sweep, after Load with k = A: runs the steps, writes each step's result files, prints its
  /// line and then calls onStepWritten with it. A stop request ends the sweep after the last step
  /// it did not cut short, with control->interrupted set. False with a one-line message when a
  /// file cannot be written.
  virtual bool RunSweep(RunControl* control, const std::function<void(const SweepStepResult&)>& onStepWritten,
                        std::string* message);

  /// The data rows whose fit figures the report computes in this process: all n by default. An
  /// engine that divides the data among processes names its own rows (the data values hold them).
  virtual void GetScoredRows(const ProblemShape& shape, int32_t* firstRow, int32_t* endRow) const;

  /// Sums the report's integer counts of the scored rows over the processes of a divided run, in
  /// place (the default, one process, leaves them).
  virtual void SumScoreCounts(std::vector<int64_t>* counts) const;

  /// --basis-in, after Load with the basis file's k: fits the usage to the fixed basis
  /// `basisTransposed` (m lines of k values, line j holding B(0, j) … B(k-1, j), each in 0..s-1)
  /// as round 0 of `control` (no fit starts once its deadline has passed), prints its round line,
  /// and leaves that basis and the fitted usage as the best pair. *objective: the fit's error
  /// / (s - 1). The default refuses with a one-line message: only an engine whose programs'
  /// option table has --basis-in overrides it.
  virtual bool FitToFixedBasis(const std::vector<int32_t>& basisTransposed, RunControl* control, double* objective,
                               std::string* message);

  /// The best usage matrix: n result lines of k values.
  virtual const ResultValueSource& GetUsageValues() const = 0;
  /// The best basis matrix, transposed: m result lines of k values.
  virtual const ResultValueSource& GetBasisValues() const = 0;

  /// After Load: the number of cells the error counts, or -1 when it counts every cell (no cell
  /// missing and none held out; the default).
  virtual int64_t CountObservedCells() const;

  /// After Load: which cells the error counts, as n lines of m values, 0 for a cell it leaves
  /// out (missing or held out) and nonzero for one it counts; null (the default) when it counts
  /// every cell.
  virtual const ResultValueSource* GetObservedCellValues() const;

  /// After the rounds, with --holdout: the best pair's score on the held-out cells. False (the
  /// default) when no cell is held out.
  virtual bool ScoreHeldOutCells(HeldOutScore* score) const;
};

#endif
