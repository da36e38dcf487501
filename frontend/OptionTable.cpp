/**
 * @file OptionTable.cpp
 * @brief The option descriptors of every factorizer program, and getopt_long driven by them.
 */
#include "frontend/OptionTable.h"

#include <getopt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "platform/ProjectVersion.h"
#include "platform/ThreadCountChooser.h"
#include "run/MemoryBound.h"


namespace {

// Turns a command line into filled FactorizerSettings, or into a message on standard error. The
// descriptor table pairs each option that carries a setting with a small store function, which
// validates the argument or hands it to a parser where that is needed. The constructor selects the
// entries whose program bit matches, and parsing, synopsis and help all work on that selection.
// Parse lets getopt_long walk the arguments, maps its return value back to a descriptor by
// position and calls the store function. Rules that involve several options are checked after that
// loop, so they do not depend on the order of the options.
constexpr unsigned kBothFactorizers = kPackedFactorizerProgram | kLevelFactorizerProgram;

/// getopt_long value of a long-only option: past every character, so it cannot clash.
constexpr int kFirstLongOnlyValue = 256;

bool StoreDataFile(const char* argument, FactorizerSettings* settings, std::string*) {
  settings->dataFile = argument;
  return true;
}
// The factor count stays text at this point: its upper limit n comes from the data file, so the
// range cannot be checked while options are being parsed.
bool StoreNumFactors(const char* argument, FactorizerSettings* settings, std::string*) {
  settings->numFactorsText = argument;
  return true;
}
bool StoreUsageFile(const char* argument, FactorizerSettings* settings, std::string*) {
  settings->usageFile = argument;
  return true;
}
bool StoreBasisFile(const char* argument, FactorizerSettings* settings, std::string*) {
  settings->basisFile = argument;
  return true;
}
bool StoreBasisInFile(const char* argument, FactorizerSettings* settings, std::string* message) {
  // The basis is read from a named file, so both an empty name and "-" are refused, while the
  // parse can still stop with a message.
  if (*argument == '\0' || std::string(argument) == "-") {
    *message = std::string("invalid --basis-in '") + argument + "': expected the name of a basis file";
    return false;
  }
  settings->basisInFile = argument;
  return true;
}
// Options without an argument are called with a null argument, which is why flag functions like
// this one leave the parameter unnamed and must not read it.
bool StoreBinaryUsage(const char*, FactorizerSettings* settings, std::string*) {
  settings->enforceBinaryUsage = true;
  return true;
}

/// Largest --time-limit: about 31 years, far inside the steady clock's range.
constexpr double kMaxTimeLimitSeconds = 1e9;
/// Largest --threads: ThreadCountChooser's cap; more threads than this are never useful.
constexpr int64_t kMaxThreads = ThreadCountChooser::kMaxThreads;
/// Largest --rounds: the round runners draw every round's first row up front and keep a record
/// per round (under 64 bytes for both), so a million rounds stay below 64 MB.
constexpr int64_t kMaxRounds = 1000000;

/// A decimal number of digits only (no sign, blank or other character), at most `maximum`.
bool ParseCount(const char* text, int64_t maximum, int64_t* value) {
  // An empty argument has to be refused here, because the loop below would not run for it and the
  // result would be 0.
  if (text == nullptr || *text == '\0') return false;
  int64_t result = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    // The multiplication cannot overflow: result is at most maximum on entry, and the largest
    // maximum in use is 4294967295, so the new value stays far inside int64_t.
    result = result * 10 + (*c - '0');
    // Checking after every digit stops an overlong number early, and *value is left untouched on
    // failure. With a maximum of 1000000, "1000001" passes six digits as 100000 and fails at the
    // seventh. Leading zeros are harmless: "007" gives 7.
    if (result > maximum) return false;
  }
  *value = result;
  return true;
}

bool StoreRounds(const char* argument, FactorizerSettings* settings, std::string* message) {
  int64_t value = 0;
  // ParseCount accepts 0, so the lower limit needs its own test. The upper limit of a million also
  // makes the narrowing to int32_t below lossless.
  if (!ParseCount(argument, kMaxRounds, &value) || value < 1) {
    *message = std::string("invalid --rounds '") + argument + "': expected a whole number of rounds from 1 to " +
               std::to_string(kMaxRounds);
    return false;
  }
  settings->numRounds = static_cast<int32_t>(value);
  return true;
}

bool StoreThreads(const char* argument, FactorizerSettings* settings, std::string* message) {
  int64_t value = 0;
  // Zero is refused rather than read as a request for the default; the default applies when the
  // option is left out.
  if (!ParseCount(argument, kMaxThreads, &value) || value < 1) {
    *message = std::string("invalid --threads '") + argument + "': expected a whole number of threads from 1 to " +
               std::to_string(kMaxThreads);
    return false;
  }
  settings->numThreads = static_cast<int32_t>(value);
  return true;
}

bool StoreSeed(const char* argument, FactorizerSettings* settings, std::string* message) {
  int64_t value = 0;
  // Unlike the counts of rounds and threads, 0 is a valid seed, so there is no lower test. The
  // limit UINT32_MAX makes the cast to uint32_t exact, and value is 64 bits wide so that larger
  // input can be recognized instead of wrapping.
  if (!ParseCount(argument, UINT32_MAX, &value)) {
    *message = std::string("invalid --seed '") + argument + "': expected a whole number from 0 to 4294967295";
    return false;
  }
  settings->seed = static_cast<uint32_t>(value);
  return true;
}

bool StoreTimeLimit(const char* argument, FactorizerSettings* settings, std::string* message) {
  // Digits with at most one decimal point: no sign, exponent, hexadecimal, "inf" or "nan".
  bool valid = argument != nullptr && *argument != '\0' && std::string(argument) != ".";
  int numPoints = 0;
  for (const char* c = argument; valid && *c != '\0'; ++c) {
    if (*c == '.') {
      // The count is raised before it is compared, so the first point gives 1 and passes, and a
      // second gives 2 and ends the loop: "1.5" is accepted, "1.5.0" is not. Forms such as "5."
      // and ".5" pass too.
      valid = ++numPoints == 1;
    } else {
      valid = *c >= '0' && *c <= '9';
    }
  }
  // strtod runs only on text the scan has accepted, because by itself it would also take a sign,
  // an exponent, hexadecimal digits or "inf", and would ignore trailing characters.
  const double seconds = valid ? std::strtod(argument, nullptr) : 0.0;
  // A string of several hundred digits passes the scan but converts to infinity, which isfinite
  // catches. A limit of 0 is accepted.
  if (!valid || !std::isfinite(seconds) || seconds > kMaxTimeLimitSeconds) {
    *message = std::string("invalid --time-limit '") + argument + "': expected a number of seconds from 0 to 1000000000";
    return false;
  }
  settings->timeLimitSeconds = seconds;
  return true;
}

// "-" passes unchanged, since it selects standard error for the report; only the empty name is
// refused.
bool StoreReport(const char* argument, FactorizerSettings* settings, std::string* message) {
  if (*argument == '\0') {
    *message = "invalid --report '': expected a file name, or - for standard error";
    return false;
  }
  settings->reportFile = argument;
  return true;
}

bool StoreMemoryLimit(const char* argument, FactorizerSettings* settings, std::string* message) {
  int64_t bytes = 0;
  // The number, its suffix and the positive range are judged by MemoryBound; the value goes to a
  // local first, so the settings change only after a successful parse.
  if (!MemoryBound::ParseByteCount(argument, &bytes)) {
    *message = std::string("invalid --memory-limit '") + argument +
               "': expected a positive number of bytes, optionally followed by K, M, G or T (powers of 1024)";
    return false;
  }
  settings->memoryLimitBytes = bytes;
  return true;
}

// This function and StoreProgressOff write the same member, so when both options are given the
// later one on the command line decides.
bool StoreProgressOn(const char*, FactorizerSettings* settings, std::string*) {
  settings->progress = FactorizerSettings::Progress::kOn;
  return true;
}
bool StoreProgressOff(const char*, FactorizerSettings* settings, std::string*) {
  settings->progress = FactorizerSettings::Progress::kOff;
  return true;
}

// The format parser fills in the message itself. Returning its result directly is enough, because
// Parse prints the message behind the program name and stops on false.
bool StoreDataFormat(const char* argument, FactorizerSettings* settings, std::string* message) {
  return DataInputOptions::ParseFormat(argument, &settings->dataInput.format, message);
}
bool StoreLevels(const char* argument, FactorizerSettings* settings, std::string* message) {
  return DataInputOptions::ParseLevels(argument, &settings->dataInput.numLevels, message);
}
bool StoreHoldout(const char* argument, FactorizerSettings* settings, std::string* message) {
  // Digits with at most one decimal point, as --time-limit: no sign, exponent or "nan".
  bool valid = argument != nullptr && *argument != '\0' && std::string(argument) != ".";
  int numPoints = 0;
  for (const char* c = argument; valid && *c != '\0'; ++c) {
    valid = *c == '.' ? ++numPoints == 1 : (*c >= '0' && *c <= '9');
  }
  const double fraction = valid ? std::strtod(argument, nullptr) : 0.0;
  // Both ends are excluded: "0", "1" and "1.0" fail, ".25" passes. The comparison is made on the
  // converted value, so a fraction too small for a double becomes 0 and is refused as well.
  if (!valid || !(fraction > 0.0 && fraction < 1.0)) {
    *message = std::string("invalid --holdout '") + argument + "': expected a fraction strictly between 0 and 1";
    return false;
  }
  settings->holdoutFraction = fraction;
  return true;
}
// The whole dataInput is handed over rather than a single field, so the parser decides which of
// its members the token affects.
bool StoreMissing(const char* argument, FactorizerSettings* settings, std::string* message) {
  return DataInputOptions::ParseMissingToken(argument, &settings->dataInput, message);
}
bool StoreUnlisted(const char* argument, FactorizerSettings* settings, std::string* message) {
  return DataInputOptions::ParseUnlisted(argument, &settings->dataInput, message);
}
bool StoreHeader(const char*, FactorizerSettings* settings, std::string*) {
  settings->dataInput.header = true;
  return true;
}
bool StoreRowNames(const char*, FactorizerSettings* settings, std::string*) {
  settings->dataInput.rowNames = true;
  return true;
}
bool StoreFirstLevel(const char* argument, FactorizerSettings* settings, std::string* message) {
  int32_t level = 0;
  // The level is parsed into a local and assigned only on success, so a refused argument leaves
  // firstLevel as it was.
  if (!DataInputOptions::ParseFirstLevel(argument, &level, message)) return false;
  settings->dataInput.firstLevel = level;
  return true;
}
bool StoreOutputFormat(const char* argument, FactorizerSettings* settings, std::string* message) {
  const std::string name = argument;
  // The comparison is exact and case-sensitive, so "CSV" is refused. Once this test has passed,
  // anything other than "csv" must be "text", which the conditional below relies on.
  if (name != "text" && name != "csv") {
    *message = "invalid --output-format '" + name + "' (text or csv)";
    return false;
  }
  settings->resultFormat = name == "csv" ? ResultFileFormat::kCsv : ResultFileFormat::kText;
  return true;
}
bool StoreThorough(const char*, FactorizerSettings* settings, std::string*) {
  settings->searchMode.thorough = true;
  return true;
}
bool StoreBasisStart(const char* argument, FactorizerSettings* settings, std::string* message) {
  const std::string value = argument;
  // Same pattern as the output format: after this test the value is one of two words, so the
  // choice below needs to compare only one of them. A third rule must be added in both places.
  if (value != "farthest" && value != "gain") {
    *message = "invalid --init '" + value + "': expected farthest or gain";
    return false;
  }
  settings->basisStart = value == "gain" ? BasisStart::kGain : BasisStart::kFarthestRow;
  return true;
}
bool StoreSweep(const char* argument, FactorizerSettings* settings, std::string* message) {
  return settings->searchMode.ParseSweep(argument, message);
}
bool StoreSweepTable(const char* argument, FactorizerSettings* settings, std::string* message) {
  // Here "-" does not mean standard output; the message points to /dev/stdout, which is stored
  // like any other file name.
  if (*argument == '\0' || std::string(argument) == "-") {
    *message = std::string("invalid --sweep-table '") + argument + "': expected a file name (/dev/stdout for standard output)";
    return false;
  }
  settings->searchMode.sweepTableFile = argument;
  return true;
}

using Action = OptionDescriptor::Action;

}  // namespace

// The vector is built once, on the first call, and stays unchanged until the program ends; every
// OptionTable keeps pointers into it. Entry order is the order of the synopsis, the help and the
// missing-option message. An entry with a requiredBy bit needs a missingText, since Parse appends
// it to a string, and a kStore entry needs a store function. Help and version can leave theirs
// null because Parse answers them without calling it.
const std::vector<OptionDescriptor>& OptionTable::AllDescriptors() {
  static const std::vector<OptionDescriptor> descriptors = {
      {'s', "data", "DATA_FILE", kBothFactorizers, kBothFactorizers, true, "the input data file",
       "input: n, m and s, then the n*m values row by row", Action::kStore, StoreDataFile},
      {'k', "factors", "NUM_FACTORS", kBothFactorizers, kBothFactorizers, true, "the number of factors",
       "number of factors k, 0..n", Action::kStore, StoreNumFactors},
      {'D', "usage", "USAGE_FILE", kBothFactorizers, kLevelFactorizerProgram, true, "the usage result file",
       "write U: n, k, s, then n lines of k values", Action::kStore, StoreUsageFile},
      {'b', "basis", "BASIS_FILE", kBothFactorizers, kLevelFactorizerProgram, true, "the basis result file",
       "write B transposed: m, k, s, then m lines of k values", Action::kStore, StoreBasisFile},
      {'\0', "format", "FORMAT", kBothFactorizers, 0, false, nullptr,
       "data file format: text, csv, tsv or mtx; default: by the name, else text",
       Action::kStore, StoreDataFormat},
      {'\0', "levels", "S", kBothFactorizers, 0, false, nullptr,
       "number of values s of a csv, tsv or mtx file (default: largest value + 1)", Action::kStore, StoreLevels},
      {'e', "binary-usage", nullptr, kPackedFactorizerProgram, 0, true, nullptr,
       "restrict usage values to 0 and s-1", Action::kStore, StoreBinaryUsage},
      {'\0', "rounds", "N", kBothFactorizers, 0, false, nullptr, "run N randomization rounds (default 20)", Action::kStore,
       StoreRounds},
      {'\0', "threads", "N", kBothFactorizers, 0, false, nullptr,
       "use N threads (default: OMP_NUM_THREADS, else the free processors; serial builds: 1)", Action::kStore, StoreThreads},
      {'\0', "time-limit", "SECONDS", kBothFactorizers, 0, false, nullptr,
       "start no round after SECONDS from program start; the best so far is written", Action::kStore, StoreTimeLimit},
      {'\0', "seed", "N", kBothFactorizers, 0, false, nullptr,
       "seed the first-row draws with N (0..4294967295) to repeat a run", Action::kStore, StoreSeed},
      {'\0', "memory-limit", "BYTES", kPackedFactorizerProgram, 0, false, nullptr,
       "refuse a run whose memory estimate exceeds BYTES (suffix K, M, G, T: powers of 1024)", Action::kStore,
       StoreMemoryLimit},
      {'\0', "report", "FILE", kBothFactorizers, 0, false, nullptr, "write a JSON report of the run to FILE (- : standard error)",
       Action::kStore, StoreReport},
      {'\0', "progress", nullptr, kBothFactorizers, 0, false, nullptr, "show the status line on standard error", Action::kStore,
       StoreProgressOn},
      {'\0', "no-progress", nullptr, kBothFactorizers, 0, false, nullptr, "never show the status line", Action::kStore,
       StoreProgressOff},
      {'\0', "holdout", "F", kPackedFactorizerProgram, 0, false, nullptr,
       "hide a fraction F (0 < F < 1) of the observed cells from the fit; report their error",
       Action::kStore, StoreHoldout},
      {'\0', "missing", "TOKEN", kPackedFactorizerProgram, 0, false, nullptr,
       "text, csv or tsv data: a field TOKEN ('' : empty) is a missing cell",
       Action::kStore, StoreMissing},
      {'\0', "unlisted", "MODE", kPackedFactorizerProgram, 0, false, nullptr,
       "mtx data: unlisted cells are missing or zero (default zero)", Action::kStore, StoreUnlisted},
      {'\0', "header", nullptr, kPackedFactorizerProgram, 0, false, nullptr,
       "csv or tsv data: the first line names the columns", Action::kStore, StoreHeader},
      {'\0', "row-names", nullptr, kPackedFactorizerProgram, 0, false, nullptr,
       "csv or tsv data: the first field of each row is its label", Action::kStore, StoreRowNames},
      {'\0', "first-level", "V", kPackedFactorizerProgram, 0, false, nullptr,
       "csv or tsv data: the values V..V+s-1 are the levels 0..s-1 (csv results: V..)", Action::kStore, StoreFirstLevel},
      {'\0', "output-format", "FORMAT", kPackedFactorizerProgram, 0, false, nullptr,
       "result files: text, or csv with labels (default: csv for a .csv name of labelled data)", Action::kStore,
       StoreOutputFormat},
      {'\0', "thorough", nullptr, kPackedFactorizerProgram, 0, false, nullptr,
       "thorough search in every round: local search and re-seeding", Action::kStore, StoreThorough},
      {'\0', "init", "RULE", kPackedFactorizerProgram, 0, false, nullptr,
       "basis start of every round: farthest (default) or gain (rows of largest cover gain)", Action::kStore,
       StoreBasisStart},
      {'\0', "basis-in", "FILE", kPackedFactorizerProgram, 0, false, nullptr,
       "fit only U to the basis file FILE (written by -b); k is taken from it", Action::kStore, StoreBasisInFile},
      {'\0', "sweep", "A:B", kPackedFactorizerProgram, 0, false, nullptr,
       "in place of -k: one thorough factorization per k = A..B, one line per k", Action::kStore, StoreSweep},
      {'\0', "sweep-table", "FILE", kPackedFactorizerProgram, 0, false, nullptr,
       "with --sweep: write the steps as CSV to FILE, the last line a suggested k", Action::kStore, StoreSweepTable},
      {'h', "help", nullptr, kBothFactorizers, 0, false, nullptr, "print this help", Action::kHelp, nullptr},
      {'V', "version", nullptr, kBothFactorizers, 0, false, nullptr, "print the program name and version", Action::kVersion,
       nullptr},
  };
  return descriptors;
}

OptionTable::OptionTable(const ProgramProfile& profile, const std::string& programName)
    : profile(profile), programName(programName) {
  for (const OptionDescriptor& option : AllDescriptors()) {
    // An option whose programs lack this bit is left out entirely, so getopt_long reports it as
    // unknown, just like a misspelt one. The level factorizer, for example, does not recognize -e
    // or --sweep.
    if ((option.programs & profile.kind) != 0) options.push_back(&option);
  }
}

OptionTable::~OptionTable() = default;

std::string OptionTable::ShortForm(const OptionDescriptor& option) {
  std::string form = option.shortName != '\0' ? std::string("-") + option.shortName : std::string("--") + option.longName;
  if (option.argumentName != nullptr) form += std::string(" ") + option.argumentName;
  return form;
}

std::string OptionTable::Synopsis() const {
  std::string synopsis;
  for (const OptionDescriptor* option : options) {
    if (!option->inSynopsis) continue;
    // Whether an option is required depends on the program: the packed factorizer shows [-D
    // USAGE_FILE] in brackets, the level factorizer shows it without them.
    const bool required = (option->requiredBy & profile.kind) != 0;
    if (!synopsis.empty()) synopsis += ' ';
    if (!required) synopsis += '[';
    synopsis += ShortForm(*option);
    if (!required) synopsis += ']';
  }
  return synopsis;
}

std::string OptionTable::UsageHint() const { return "usage: " + programName + " " + Synopsis() + " (-h for help)"; }

std::string OptionTable::HelpText() const {
  std::vector<std::string> forms;
  size_t width = 0;
  for (const OptionDescriptor* option : options) {
    // Four blanks stand in for the "-x, " of options without a letter, so that all long names
    // start in the same column.
    std::string form = option->shortName != '\0' ? std::string("-") + option->shortName + ", " : std::string("    ");
    form += std::string("--") + option->longName;
    if (option->argumentName != nullptr) form += std::string(" ") + option->argumentName;
    width = std::max(width, form.size());
    forms.push_back(form);
  }
  // "Usage:" and "Options:" as help2man looks for them: the man page's SYNOPSIS and OPTIONS.
  std::string text = "Usage: " + programName + " " + Synopsis() + "\n" + profile.description + "\nOptions:\n";
  for (size_t i = 0; i < options.size(); ++i) {
    // Padding to the longest form plus two blanks aligns the help column, which is why the forms
    // are collected in a first pass. For the packed factorizer the longest is "--output-format
    // FORMAT" with 26 characters including its four blanks, so the 18 of "-e, --binary-usage" get
    // 10 blanks. The subtraction cannot go below 2.
    text += "  " + forms[i] + std::string(width + 2 - forms[i].size(), ' ') + options[i]->help + "\n";
  }
  return text;
}

OptionTable::Outcome OptionTable::Parse(int argc, char** argv, FactorizerSettings* settings) const {
  std::string shortOptions;
  std::vector<option> longOptions;
  for (size_t i = 0; i < options.size(); ++i) {
    const OptionDescriptor& descriptor = *options[i];
    // A long-only option is identified by its position in this program's own list, and the lookup
    // below must use the same formula. --rounds, for instance, is at index 7 for the packed
    // factorizer and returns 263, but at index 6 for the level factorizer, where -e is absent, and
    // returns 262.
    const int value = descriptor.shortName != '\0' ? descriptor.shortName : kFirstLongOnlyValue + static_cast<int>(i);
    if (descriptor.shortName != '\0') {
      shortOptions += descriptor.shortName;
      // The colon tells getopt that the letter takes an argument. The packed factorizer ends up
      // with "s:k:D:b:ehV", which has to agree with the has_arg value given to the long form.
      if (descriptor.argumentName != nullptr) shortOptions += ':';
    }
    longOptions.push_back({descriptor.longName, descriptor.argumentName != nullptr ? required_argument : no_argument, nullptr, value});
  }
  // getopt_long finds the end of the array by this all-zero entry.
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // getopt prefixes its diagnostics with argv[0]; give it the same name as every other message.
  std::vector<char*> arguments(argv, argv + argc);
  // This copy must live as long as the loop below, because arguments[0] points into it.
  // getopt_long may also reorder the pointers to move non-option arguments to the end; it does so
  // in the local vector, so the caller's argv keeps its order.
  std::string nameForDiagnostics = programName;
  if (argc > 0) arguments[0] = nameForDiagnostics.data();
  arguments.push_back(nullptr);
  std::vector<bool> seen(options.size(), false);
  optind = 0;  // glibc: a full reset, so that a second parse in one process starts afresh
  int code;
  while ((code = getopt_long(argc, arguments.data(), shortOptions.c_str(), longOptions.data(), nullptr)) != -1) {
    size_t index = 0;
    // Walks to the descriptor that produced the code. The '?' of an unknown option or a missing
    // argument matches no letter and no value from 256 up, so the index then runs to the end.
    while (index < options.size() &&
           !(options[index]->shortName != '\0' ? code == options[index]->shortName
                                               : code == kFirstLongOnlyValue + static_cast<int>(index))) {
      ++index;
    }
    if (index == options.size()) {  // '?': getopt_long has printed the problem
      std::cerr << UsageHint() << std::endl;
      return Outcome::kUsageError;
    }
    const OptionDescriptor& descriptor = *options[index];
    switch (descriptor.action) {
      // Returning from inside the loop means that the required options are not needed for help or
      // version. Options before it have already been applied, though, so an invalid value further
      // left is reported first.
      case Action::kHelp: std::cout << HelpText(); return Outcome::kHelpShown;
      case Action::kVersion: std::cout << programName << " " << FACTORIZER_VERSION << "\n"; return Outcome::kVersionShown;
      case Action::kStore: {
        std::string message;
        // A false result ends the parse at once, with the settings of the earlier options already
        // stored. The caller should use the settings only after kRun.
        if (!descriptor.store(optarg, settings, &message)) {
          std::cerr << programName << ": " << message << std::endl;
          return Outcome::kUsageError;
        }
        // Marks the option as given, which the checks after the loop rely on, since the settings
        // alone do not show whether a value was typed or is a default. A repeated option just
        // marks it again, after the later value has replaced the earlier one.
        seen[index] = true;
        break;
      }
    }
  }

  // --sweep A:B stands in for -k; the two together are a usage error.
  const bool sweep = settings->searchMode.sweep;
  for (size_t i = 0; i < options.size(); ++i) {
    if (sweep && seen[i] && options[i]->shortName == 'k') {
      std::cerr << programName << ": options -k and --sweep exclude each other: --sweep A:B replaces -k NUM_FACTORS"
                << std::endl;
      return Outcome::kUsageError;
    }
  }
  // --basis-in fits one usage to a given basis: no factor-count sweep, no rounds to count.
  if (settings->basisInFile) {
    for (size_t i = 0; i < options.size(); ++i) {
      const std::string name = options[i]->longName;
      // Long names are compared because these three options have no letter. The first conflict in
      // table order ends the parse, so just one is named even if several were given.
      if (seen[i] && (name == "sweep" || name == "rounds" || name == "init")) {
        std::cerr << programName << ": options --basis-in and --" << name
                  << " exclude each other: the usage is fitted once to the given basis" << std::endl;
        return Outcome::kUsageError;
      }
    }
  }
  std::string missing;
  int numMissing = 0;
  for (size_t i = 0; i < options.size(); ++i) {
    // Tests the seen flags, not the settings, so an option counts as present once its value was
    // accepted.
    if (seen[i] || (options[i]->requiredBy & profile.kind) == 0) continue;
    if ((sweep || settings->basisInFile) && options[i]->shortName == 'k') continue;  // k from A:B or the basis file
    // All missing options are gathered into one message instead of stopping at the first. Without
    // arguments the packed factorizer lists "-s DATA_FILE (the input data file), -k NUM_FACTORS
    // (the number of factors)"; the counter supplies the commas here and the singular or plural
    // wording below.
    missing += (numMissing++ == 0 ? "" : ", ") + ShortForm(*options[i]) + " (" + options[i]->missingText + ")";
  }
  if (numMissing > 0) {
    std::cerr << programName << ": " << (numMissing == 1 ? "missing option " : "missing options ") << missing << "\n"
              << UsageHint() << std::endl;
    return Outcome::kUsageError;
  }
  return Outcome::kRun;
}
