/**
 * @file FactorizerFrontEnd.h
 * @brief The one front end of every factorizer program: options, result files, data file,
 *        limits, rounds, final line, writes, standard output check, exit codes.
 *
 * A program's main builds its FactorizationEngine and calls Main. Main first opens /dev/null on
 * any closed standard descriptor (StandardDescriptors) and installs the signal dispositions
 * (TerminationSignals). Everything a user can get wrong is checked before the first round, in
 * this order: the options (OptionTable); the result names and that every named result file can
 * be written (UsageAndBasisFiles::Prepare: '-', one file named twice and the data file are refused
 * with status 2); the data file and its header; the shared problem limits
 * (InputLimitChecker::CheckProblem); the engine's own limits (reported with the data file's
 * name); and every data value, read in one pass straight into the engine's matrices
 * (DataMatrixInput, FactorizationEngine::Load), which grow with the rows that arrive unless the
 * input is known to hold them. With --basis-in the basis file is read whole before the data file
 * (FixedBasisFile), gives k, is checked against the data file's m and s after its header, and the
 * engine fits the usage to it as the one round. Otherwise the engine runs its rounds under a
 * RunControl filled from the options (rounds, thread count, a deadline counted from the program's
 * start, the progress line) whose stop flag the first SIGINT or SIGTERM sets; the front end prints
 * "Done: best result=<objective>" (with or without a line end, as the program's profile says),
 * writes both result files before renaming either, then the --report document, and fails the run
 * if standard output could not be written. When the deadline cut the rounds (a --sweep's steps
 * too), the files hold the best pair so far and a last line on standard error says how many
 * rounds (which k) were completed; the exit status stays 0. When the deadline passed before any
 * round (step) produced a pair nothing is written and the run fails with one line.
 *
 * A run stopped by a signal prints no "Done:" line: it writes the best pair it has and reports
 * "interrupted after N of R rounds: best result=X written" (InterruptionReport), or that nothing
 * was written when no pair had been accepted, and exits with 128 + the signal.
 *
 * Exit status: 0; 2 for an option error (the problem and a usage hint on standard error) or a
 * refused result name; 1 for every other failure, reported as one line "<program>: <what>" on
 * standard error (control characters escaped); 130 or 143 after SIGINT or SIGTERM. No result
 * or report file is created or changed by a failed run before the rounds.
 */
#ifndef FRONTEND_FACTORIZER_FRONT_END_H
#define FRONTEND_FACTORIZER_FRONT_END_H

#include <cstdint>
#include <memory>
#include <optional>

#include "frontend/ProgramProfile.h"
#include "platform/CommandLineTool.h"
#include "run/RunControl.h"

class DataMatrixInput;
struct DataLabels;
class FactorizationEngine;
class FixedBasisFile;
class ReportFileWriter;
class SweepTable;
class UsageAndBasisFiles;
struct FactorizerSettings;
struct ProblemShape;

class FactorizerFrontEnd {
 public:
  /// `profile` must outlive the front end.
  explicit FactorizerFrontEnd(const ProgramProfile& profile);
  virtual ~FactorizerFrontEnd();

  FactorizerFrontEnd(const FactorizerFrontEnd&) = delete;
  FactorizerFrontEnd& operator=(const FactorizerFrontEnd&) = delete;

  /// The whole program: names itself after argv[0], runs `engine` as the options say and
  /// returns the exit status. An allocation failure anywhere becomes "<program>: out of memory".
  int Main(int argc, char** argv, FactorizationEngine* engine);

 private:
  /// A step's verdict: empty when the run goes on, else the exit status it ends with (the step
  /// has reported why).
  using StepExit = std::optional<int>;

  /// The steps in the order Run takes them.
  int Run(int argc, char** argv, FactorizationEngine* engine);
  /// The command line into *settings; 0 after --help or --version, 2 for a usage error.
  StepExit ParseOptions(int argc, char** argv, FactorizerSettings* settings) const;
  /// Options that are valid alone but not together (--sweep-table without --sweep): status 2.
  StepExit CheckOptionCombinations(const FactorizerSettings& settings);
  /// The result files, the report file and a sweep's per-step files, checked writable (and a
  /// sweep's temporary files created) before the data file is opened.
  StepExit PrepareDestinations(const FactorizerSettings& settings, FactorizationEngine* engine, UsageAndBasisFiles* resultFiles,
                               std::unique_ptr<ReportFileWriter>* reportWriter);
  /// --basis-in: reads the whole basis file into *fixedBasis and checks -k against its k.
  StepExit ReadFixedBasis(const FactorizerSettings& settings, std::unique_ptr<FixedBasisFile>* fixedBasis);
  /// Opens the data file, reads its header into *shape (k from -k, B of --sweep A:B, or the
  /// fixed basis when there is one) and checks the sweep against n, the fixed basis against m
  /// and s, the shared problem limits and the engine's own.
  StepExit ReadHeaderAndCheckLimits(const FactorizerSettings& settings, const FactorizationEngine& engine,
                                    const FixedBasisFile* fixedBasis, DataMatrixInput* input, ProblemShape* shape);
  /// The refusal of a data file that could not be read: its message, or, when a stop signal ended
  /// the read or the wait for input, the interruption before the first round and its status.
  int FailReading(const DataMatrixInput& input);
  /// Refuses a run whose memory estimate for numThreads threads exceeds the machine or --memory-limit.
  StepExit CheckMemoryEstimate(const ProblemShape& shape, const FactorizerSettings& settings,
                               const FactorizationEngine& engine, int32_t numThreads, const DataMatrixInput& input);
  /// Reads every data value into the engine; a stop signal during the read ends the run here.
  StepExit LoadData(const ProblemShape& shape, const FactorizerSettings& settings, FactorizationEngine* engine,
                    DataMatrixInput* input);
  /// --sweep: the engine's steps under `control` (the rounds' control: deadline, stop flag,
  /// threads), their lines and files, then the --sweep-table file and the report (reportWriter,
  /// null without --report), and the time-limit line; the exit status of the run. `shape` has n,
  /// m and s of the data.
  int RunSweep(const ProblemShape& shape, const FactorizerSettings& settings, FactorizationEngine* engine,
               RunControl* control, ReportFileWriter* reportWriter);
  /// The RunControl of the rounds: count, threads, the deadline from programStart, the stop flag.
  static RunControl MakeRoundsControl(const FactorizerSettings& settings, RunControl::Clock::time_point programStart,
                                      int32_t numThreads);
  /// The engine's rounds with the progress line (when wanted) drawn on standard error.
  static double RunRoundsWithProgress(const FactorizerSettings& settings, FactorizationEngine* engine, RunControl* control);
  /// After the rounds: ends the run when no pair is there to write, else prints the "Done:" line
  /// (not after a stop request).
  StepExit FinishRounds(const FactorizerSettings& settings, const FactorizationEngine& engine, const RunControl& control,
                        double bestObjective);
  /// Writes both result files and the report; the interruption line and the standard output
  /// check decide the exit status.
  int WriteResults(const ProblemShape& shape, const FactorizerSettings& settings, const FactorizationEngine& engine,
                   const RunControl& control, double bestObjective, UsageAndBasisFiles* resultFiles,
                   ReportFileWriter* reportWriter);

  const ProgramProfile& profile;  ///< the program's name, help text and final-line rule
  CommandLineTool tool;           ///< program name and one-line error reports
  std::unique_ptr<SweepTable> sweepTable;  ///< --sweep-table, prepared with the destinations; null without it
  const DataLabels* dataLabels = nullptr;  ///< the data file's names (--header, --row-names), null without them
};

#endif
