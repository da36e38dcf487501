/**
 * @file OptionTable.h
 * @brief The one table of command-line options of the factorizer programs, and its parser.
 *
 * Every option is one OptionDescriptor in kOptionDescriptors (OptionTable.cpp): its short letter
 * and long name, its argument, the programs that take it (and those that require it), its help
 * line and the function that stores it into FactorizerSettings. The getopt_long short-option
 * string and long-option array, the usage synopsis, the help text and the missing-option check
 * are all derived from that table, so adding an option means adding one entry there.
 *
 * Parsing follows getopt_long exactly: options in any order, a repeated option takes its last
 * value, "-kVALUE" and "--factors=VALUE" forms, non-option arguments ignored. Options are applied
 * in command-line order, so "-h" or "--version" answer at once, and an invalid value stops the
 * parse at that option.
 */
#ifndef FRONTEND_OPTION_TABLE_H
#define FRONTEND_OPTION_TABLE_H

#include <string>
#include <vector>

#include "frontend/ProgramProfile.h"
#include "run/FactorizerSettings.h"

/// One option of the table.
struct OptionDescriptor {
  /// What the option does when it is met on the command line.
  enum class Action { kStore, kHelp, kVersion };

  char shortName;            ///< its letter, or '\0' for an option with a long name only
  const char* longName;      ///< long name without the leading "--"; never null
  const char* argumentName;  ///< name of its argument in help texts ("DATA_FILE"); null: no argument
  unsigned programs;         ///< ProgramKind bits of the programs that take it
  unsigned requiredBy;       ///< ProgramKind bits of the programs that require it
  bool inSynopsis;           ///< shown in the one-line usage synopsis
  const char* missingText;   ///< what the missing-option message says it is ("the input data file")
  const char* help;          ///< help line text (may hold "\n" plus indentation for a second line)
  Action action;             ///< kStore: `store` is called with the argument (null without one)
  /// Stores the option into the settings; false with a one-line message for an invalid value.
  bool (*store)(const char* argument, FactorizerSettings* settings, std::string* message);
};

class OptionTable {
 public:
  /// What Parse ended with.
  enum class Outcome {
    kRun,         ///< every required option is there: run with the settings
    kHelpShown,   ///< -h: the help text went to standard output; exit 0
    kVersionShown,///< --version: the version line went to standard output; exit 0
    kUsageError,  ///< the problem and a usage hint went to standard error; exit 2
  };

  /// The options `profile.kind` takes, in table order; messages name the program `programName`.
  OptionTable(const ProgramProfile& profile, const std::string& programName);
  virtual ~OptionTable();

  /// Parses argv[1..argc-1] into *settings. getopt's diagnostics are prefixed with the program
  /// name, not argv[0]. Resets getopt's state first, so it may be called more than once.
  Outcome Parse(int argc, char** argv, FactorizerSettings* settings) const;

  /// "-s DATA_FILE -k NUM_FACTORS [-D USAGE_FILE] …": the options marked for the synopsis.
  std::string Synopsis() const;
  /// "Usage: <program> <synopsis>", the profile's paragraph, then "Options:" and one line per option.
  std::string HelpText() const;
  /// "usage: <program> <synopsis> (-h for help)": the hint after an option error.
  std::string UsageHint() const;

  /// Every option of every program, in table order.
  static const std::vector<OptionDescriptor>& AllDescriptors();

 private:
  /// "-s DATA_FILE" or, for a long-only option, "--seed N".
  static std::string ShortForm(const OptionDescriptor& option);

  const ProgramProfile& profile;                   ///< the program's profile; outlives the table
  std::string programName;                         ///< first word of every message
  std::vector<const OptionDescriptor*> options;    ///< the options this program takes, table order
};

#endif
