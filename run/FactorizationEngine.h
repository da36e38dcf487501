/**
 * @file FactorizationEngine.h
 * @brief What a factorizer program plugs into the shared front end: its own limits, its own
 *        matrices and its own rounds.
 *
 * The front end calls, in this order: CheckLimits (after the shared problem limits),
 * ChooseThreadCount and EstimateMemory (with that thread count), Load (which reads the data
 * values and seeds the random source from settings.seed when given), ChooseThreadCount again
 * with the first answer (which only caps it for the address space Load has taken), RunRounds,
 * then GetUsageValues and GetBasisValues to write the result files, and for a report
 * GetDataValues, GetSeed and GetKernelVariant; each of them once, ChooseThreadCount twice.
 * Everything else of a run (options, files, messages, exit codes) is the front end's.
 */
#ifndef RUN_FACTORIZATION_ENGINE_H
#define RUN_FACTORIZATION_ENGINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "run/FactorizerSettings.h"
#include "run/ProblemShape.h"

class DataMatrixInput;
class MemoryEstimate;
class ResultValueSource;
struct RunControl;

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

  /// The thread count the rounds will use for a --threads request (0: none), as the engine's
  /// configuration decides it: 1 in a serial build. The front end passes it on in RunControl.
  virtual int32_t ChooseThreadCount(int32_t requested) const = 0;

  /// The seed of the random source that draws the rounds' first rows (after Load).
  virtual uint64_t GetSeed() const = 0;

  /// The name of the candidate-error kernel variant the rounds use, or null for an engine
  /// without kernel variants.
  virtual const char* GetKernelVariant() const = 0;

  /// The loaded data matrix: n result lines of m values.
  virtual const ResultValueSource& GetDataValues() const = 0;

  /// --sweep: creates the temporary result files of every step k = A..B (names from -D/-b, see
  /// SearchModeOptions) before the data file is read. The default refuses: only an engine that
  /// offers the sweep (its programs' option table has --sweep) overrides it.
  virtual bool PrepareSweep(const FactorizerSettings& settings, std::string* message);

  /// --sweep, after Load with k = A: runs the steps, prints one line per k and writes each
  /// step's result files as it ends. False with a one-line message when a file cannot be written.
  virtual bool RunSweep(RunControl* control, std::string* message);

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
};

#endif
