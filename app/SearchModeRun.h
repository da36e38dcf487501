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
 * the problem for k = A and calls RunSweep in place of the rounds: one FactorCountSweep::FormatStep line per k on the output,
 * and, when -D/-b name files, the files of step k under SearchModeOptions::SweepResultFileName,
 * each written and renamed into place as soon as its step ends. No "Done:" line follows a sweep.
 * Compiled into each program, so it uses that program's engine configuration.
 */
#ifndef APP_SEARCH_MODE_RUN_H
#define APP_SEARCH_MODE_RUN_H

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/PackedFactorizationProblem.h"
#include "platform/BuildConfiguration.h"
#include "run/RunControl.h"
#include "run/SearchModeOptions.h"

class DiscreteMatrix;
class HeldOutCells;
class ResultFileWriter;
class Stochastic;

inline namespace FACTORIZER_CONFIGURATION {

class SearchModeRun {
 public:
  /// Lines go to `output` (not owned).
  explicit SearchModeRun(std::ostream* output = &std::cout);
  virtual ~SearchModeRun();

  SearchModeRun(const SearchModeRun&) = delete;
  SearchModeRun& operator=(const SearchModeRun&) = delete;

  /// For --sweep: creates the temporary file of every step's usage file (when usageFile is not
  /// empty) and basis file (when basisFile is not empty). False with the writer's one-line message
  /// on the first failure (the temporary files made so far are removed).
  bool PrepareSweepFiles(const SearchModeOptions& options, const std::string& usageFile, const std::string& basisFile,
                         std::string* message);

  /// --thorough with -k: the thorough rounds into the caller's pair (usageTransposed k × n,
  /// basis k × m), their round lines on the output; returns the best objective as the default
  /// round runner does.
  double RunThoroughRounds(const PackedFactorizationProblem& problem, Stochastic* stochastic,
                           DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, RunControl* control);

  /// --sweep: runs the steps, prints their lines, writes the prepared files of each step. False
  /// with a one-line message when a result file cannot be written (the sweep ends there). With
  /// held-out cells (--holdout) each step's line is followed by the step's held-out line,
  /// "k=<k> " and HeldOutScore::Describe.
  bool RunSweep(const PackedFactorizationProblem& problem, Stochastic* stochastic, const SearchModeOptions& options,
                RunControl* control, std::string* message, const HeldOutCells* heldOutCells = nullptr);

 private:
  std::ostream* output;  ///< round lines or step lines; not owned
  /// Prepared writers of step k at index k − A; empty when the option named no file.
  std::vector<std::unique_ptr<ResultFileWriter>> usageWriters;
  std::vector<std::unique_ptr<ResultFileWriter>> basisWriters;
};

}  // namespace FACTORIZER_CONFIGURATION

#endif
