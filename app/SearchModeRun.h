/**
 * @file SearchModeRun.h
 * @brief The --thorough and --sweep runs of packed-factorizer, between the front end's checks and
 *        its exit: the thorough rounds, the factor-count sweep with its summary lines, and the
 *        result files of every sweep step.
 *
 * With --thorough and -k the front end runs as usual (round lines, "Done: best result=…", result
 * files) and only calls RunThoroughRounds in place of the default round runner. With --sweep A:B
 * (which implies the thorough search) the front end checks the problem with k = B, has
 * PrepareSweepFiles called where the result files are prepared, before the data file is read, loads
 * the problem for k = A and calls RunSweep in place of the rounds.
 *
 * Step files: a -D/-b name that holds a file (a regular file or a new name) gets one file per k
 * under SearchModeOptions::SweepResultFileName (usage.txt → usage.k3.txt); any other destination
 * (a device, a pipe, /dev/stdout, /dev/fd/N) keeps its name and receives every step's file in turn,
 * in k order; "-" keeps its name too and is refused. PrepareSweepFiles checks the names of all
 * steps together with the default mode's refusals (ResultFileTransaction: '-', one file named twice,
 * across steps as well, a result that is the data file or the report), then probes each step's
 * destinations one step at a time, so no descriptor stays open between steps.
 *
 * RunSweep writes each step through its own ResultFileTransaction: both files written completely before
 * either is renamed into place, and only then the step's FactorCountSweep::FormatStep line. A step
 * during which a stop was requested (SIGINT, SIGTERM) is neither written nor shown, and ends the
 * sweep; the front end reports the last step written. No "Done:" line follows a sweep.
 * Compiled into each program, so it uses that program's engine configuration.
 */
#ifndef APP_SEARCH_MODE_RUN_H
#define APP_SEARCH_MODE_RUN_H

#include <cstdint>
#include <functional>
#include <iostream>
#include <string>

#include "engine/PackedFactorizationProblem.h"
#include "platform/BuildConfiguration.h"
#include "run/FactorizationEngine.h"
#include "run/RunControl.h"
#include "run/SearchModeOptions.h"

class DiscreteMatrix;
class HeldOutCells;
class Stochastic;

inline namespace FACTORIZER_CONFIGURATION {

class SearchModeRun {
 public:
  /// Lines go to `output` (not owned).
  explicit SearchModeRun(std::ostream* output = &std::cout);
  virtual ~SearchModeRun();

  SearchModeRun(const SearchModeRun&) = delete;
  SearchModeRun& operator=(const SearchModeRun&) = delete;

  /// For --sweep, before any work: the step names from usageFile and basisFile (empty: not
  /// written), checked against each other, `dataFile`, `reportFile` (empty: none) and the
  /// --sweep-table file, then probed.
  /// ResultFileTransaction::kReady, or kRefused / kCannotCreate with the one-line message.
  int PrepareSweepFiles(const SearchModeOptions& options, const std::string& usageFile, const std::string& basisFile,
                        const std::string& dataFile, const std::string& reportFile, std::string* message);

  /// --thorough with -k: the thorough rounds into the caller's pair (usageTransposed k × n,
  /// basis k × m), their round lines on the output; returns the best objective as the default
  /// round runner does.
  double RunThoroughRounds(const PackedFactorizationProblem& problem, Stochastic* stochastic,
                           DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, RunControl* control);

  /// --sweep: runs the steps, writes each finished step's files, prints its line, then calls
  /// onStepWritten (may be empty) with it. False with a one-line message when a result file cannot
  /// be written (the sweep ends there). With missing or held-out cells (numObservedCells ≥ 0, the
  /// cells the error counts) each step's line ends in " (observed cells: N)"; with held-out cells
  /// (--holdout) it is followed by the step's held-out line, "k=<k> " and HeldOutScore::Describe,
  /// and the step's held-out score goes to onStepWritten.
  bool RunSweep(const PackedFactorizationProblem& problem, Stochastic* stochastic, const SearchModeOptions& options,
                RunControl* control, const std::function<void(const SweepStepResult&)>& onStepWritten, std::string* message,
                const HeldOutCells* heldOutCells = nullptr, int64_t numObservedCells = -1);

 private:
  std::ostream* output;  ///< round lines or step lines; not owned
  /// One -D or -b name of a sweep: empty when not given; keepsName for a destination that is
  /// not a file of its own (written in place by every step).
  struct StepDestination {
    std::string name;
    bool keepsName = false;
  };
  StepDestination usageDestination;
  StepDestination basisDestination;
  std::string dataFile;  ///< the data file the step files are checked against

  /// The file name step k writes for `destination`.
  static std::string StepFileName(const StepDestination& destination, int32_t numFactors);
};

}  // namespace FACTORIZER_CONFIGURATION

#endif
