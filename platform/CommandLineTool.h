/**
 * @file CommandLineTool.h
 * @brief What every factorizer's main shares: its name in messages, the reading of -k, the
 *        one-line error report and the out-of-memory guard.
 */
#ifndef PLATFORM_COMMAND_LINE_TOOL_H
#define PLATFORM_COMMAND_LINE_TOOL_H

#include <cstdint>
#include <functional>
#include <string>

class CommandLineTool {
 public:
  /// Exit status for input and output errors; usage errors use kExitUsageError.
  static constexpr int kExitFailure = 1;
  static constexpr int kExitUsageError = 2;

  /// `defaultName` until SetProgramNameFromPath is called.
  explicit CommandLineTool(const char* defaultName);
  virtual ~CommandLineTool();

  /// The base name of argv[0]; keeps the default for an empty or missing argv[0].
  void SetProgramNameFromPath(const char* argv0);
  const std::string& GetProgramName() const { return programName; }

  /// Prints "<program>: <message>" as one line on standard error and returns kExitFailure.
  int Fail(const std::string& message) const;
  /// Prints "<program>: <message>" as one line on standard error, the same way, for a run that
  /// succeeds.
  void Tell(const std::string& message) const;

  /// The number of factors as atoi reads it: leading white space, an optional sign, decimal
  /// digits up to the first other character, 0 without digits. Values beyond the 32-bit range
  /// (where atoi is undefined) are clamped, so the range check reports them unwrapped.
  static int32_t ParseFactorCount(const char* text);

  /// Runs `run()` and returns its status; an allocation failure anywhere in it (unwound, so every
  /// object and temporary result file is released) becomes the line "<program>: out of memory"
  /// and status 1.
  int RunReportingOutOfMemory(const std::function<int()>& run) const;
  /// The same for a plain `run(argc, argv)`.
  int RunReportingOutOfMemory(int (*run)(int, char**), int argc, char** argv) const;

 private:
  std::string programName;  ///< name used in every message
};

#endif
