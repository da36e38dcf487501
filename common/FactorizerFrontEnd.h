/**
 * @file FactorizerFrontEnd.h
 * @brief The one front end of every factorizer program: options, result files, data file,
 *        limits, rounds, final line, writes, standard output check, exit codes.
 *
 * A program's main builds its FactorizationEngine and calls Main. Everything a user can get
 * wrong is checked before the first round, in this order: the options (OptionTable); that every
 * named result file can be written (ResultFilePair::Prepare); the data file and its header; the
 * shared problem limits (InputLimitChecker::CheckProblem); the engine's own limits; and every
 * data value, in a first pass before the engine allocates anything (DataMatrixInput). Then the
 * engine loads the values and runs its rounds under a RunControl filled from the options (rounds,
 * thread count, a deadline counted from the program's start, the progress line); the front end
 * prints "Done: best result=<objective>" (with or without a line end, as the program's profile
 * says), writes the result files and the --report document, and fails the run if standard output
 * could not be written. When no round produced a pair (the deadline passed first) nothing is
 * written and the run fails with one line.
 *
 * Exit status: 0; 2 for an option error (the problem and a usage hint on standard error); 1 for
 * every other failure, reported as one line "<program>: <what>" on standard error. No result
 * or report file is created or changed by a run that fails before its rounds.
 */
#ifndef COMMON_FACTORIZER_FRONT_END_H
#define COMMON_FACTORIZER_FRONT_END_H

#include "common/CommandLineTool.h"
#include "common/ProgramProfile.h"

class FactorizationEngine;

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
  int Run(int argc, char** argv, FactorizationEngine* engine);

  const ProgramProfile& profile;  ///< the program's name, help text and final-line rule
  CommandLineTool tool;           ///< program name and one-line error reports
};

#endif
