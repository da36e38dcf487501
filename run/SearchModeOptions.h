/**
 * @file SearchModeOptions.h
 * @brief The values of --thorough and --sweep A:B, their checks, and the result file names of a
 *        sweep.
 *
 * --sweep takes "A:B": two decimal integers without sign or blanks, 0 <= A <= B, each at most
 * 2147483647, separated by one colon. ParseSweep checks the form when the option is read;
 * CheckSweepAgainstRows checks B <= n once the data file's header is known, still before any
 * work. Every failure gives a message for one line on standard error; the caller exits with the
 * usage status 2.
 *
 * Result files of a sweep: for k = A..B the file of step k is the given name with ".k<k>"
 * inserted before the extension of its last path component ("usage.txt" → "usage.k3.txt",
 * "out/usage" → "out/usage.k3", "dir.d/u" → "dir.d/u.k3"; a leading dot does not start an
 * extension: ".usage" → ".usage.k3").
 */
#ifndef RUN_SEARCH_MODE_OPTIONS_H
#define RUN_SEARCH_MODE_OPTIONS_H

#include <cstdint>
#include <string>

struct SearchModeOptions {
  bool thorough = false;   ///< --thorough: the thorough search in every round
  bool sweep = false;      ///< --sweep given (in place of -k)
  int32_t sweepFirst = 0;  ///< A of --sweep A:B
  int32_t sweepLast = 0;   ///< B of --sweep A:B, >= sweepFirst
  std::string sweepTableFile;  ///< --sweep-table FILE: the CSV table of the steps; empty: none

  /// Reads "A:B" into sweepFirst/sweepLast and sets sweep. False with a message naming the
  /// option and the text when the form is wrong or A > B.
  bool ParseSweep(const char* text, std::string* message);

  /// B must not exceed the number of data rows n (dataFileName names the file in the message).
  bool CheckSweepAgainstRows(int32_t numRows, const std::string& dataFileName, std::string* message) const;

  /// The result file name of step k (see the file comment).
  static std::string SweepResultFileName(const std::string& fileName, int32_t numFactors);
};

#endif
