/**
 * @file ResultFileTransaction.cpp
 * @brief Refusals, probes, and write-everything-then-rename for a run's result files.
 */
#include "output/ResultFileTransaction.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/TextEscaper.h"

namespace {

// Built by appending: g++ 12 at -O3 misreads "'" + std::string as an overlapping copy (-Wrestrict).
std::string Quoted(const std::string& name) {
  // The count-and-character form makes a string of one quote, to which the rest is appended.
  std::string quoted(1, '\'');
  quoted += TextEscaper::EscapeControlCharacters(name);
  quoted += '\'';
  return quoted;
}

}  // namespace

ResultFileTransaction::ResultFileTransaction() = default;

ResultFileTransaction::~ResultFileTransaction() = default;

// Returns the index that SetContents() takes, or -1 for an option that was not given, which adds
// no file. Files keep the order in which they were added, and later messages and commits follow
// it.
int ResultFileTransaction::Add(const char* option, const char* fileName) {
  if (fileName == nullptr) return -1;
  files.push_back(File{option, std::make_unique<ResultFileWriter>(fileName), Contents{}});
  return static_cast<int>(files.size()) - 1;
}

void ResultFileTransaction::AddInput(const char* kindOfFile, const char* fileName) {
  if (fileName != nullptr) inputs.emplace_back(kindOfFile, fileName);
}

void ResultFileTransaction::AddChecked(const char* option, const char* fileName) {
  if (fileName != nullptr) others.emplace_back(option, fileName);
}

// All refusals come before the first probe, so a run with a clash of names creates not even a
// probe file. The first problem found ends the check, and its text goes to the message.
int ResultFileTransaction::Prepare(const char* dataFileName, std::string* message) {
  for (const File& file : files) {
    if (file.writer->GetFileName() == "-") {
      *message = file.option + " -: '-' is not a result file name; write " + file.option + " /dev/stdout for standard output";
      return kRefused;
    }
  }
  // Every name checked: the result files, then the other outputs (a standard-stream name '-'
  // of those is no file and is left out).
  std::vector<std::pair<std::string, std::string>> named;  // option, file name
  for (const File& file : files) named.emplace_back(file.option, file.writer->GetFileName());
  for (const auto& other : others) {
    // These names take part in the comparisons only; just the result files are probed at the end.
    if (other.second != "-") named.push_back(other);
  }
  // Identities are compared where the names resolve; a name that does not is reported below.
  std::vector<ResultDestination> destinations(named.size());
  std::vector<bool> resolved(named.size());
  for (size_t i = 0; i < named.size(); ++i) {
    int ignored = 0;
    resolved[i] = ResultDestination::Resolve(named[i].second, &destinations[i], &ignored);
  }
  for (size_t i = 0; i < named.size(); ++i) {
    // Starting at i + 1 compares each pair once and no name with itself.
    for (size_t j = i + 1; j < named.size(); ++j) {
      const std::string& first = named[i].second;
      const std::string& second = named[j].second;
      const bool samePath = first == second;
      const bool sameFile = resolved[i] && resolved[j] && destinations[i].IsSameFileAs(destinations[j]);
      // Equal text is enough for a clash even if the name does not resolve. Destinations without
      // file contents may be shared: two options naming /dev/null pass, while "u.txt" and
      // "./u.txt" are refused.
      if (!(samePath || sameFile) || (resolved[i] && !destinations[i].HoldsFileContents())) continue;
      *message = samePath ? named[i].first + " and " + named[j].first + " both name " + Quoted(first)
                          : named[i].first + " " + Quoted(first) + " and " + named[j].first + " " + Quoted(second) +
                                " name the same file";
      *message += "; each result needs a file of its own";
      return kRefused;
    }
  }
  std::vector<std::pair<std::string, std::string>> allInputs;  // kind of file, file name
  if (dataFileName != nullptr) allInputs.emplace_back("data file", dataFileName);
  allInputs.insert(allInputs.end(), inputs.begin(), inputs.end());
  for (const auto& [kindOfFile, inputName] : allInputs) {
    // "-" is standard input: a regular file there is refused as a destination like a named one.
    struct stat input;
    const bool isStandardInput = inputName == "-";
    // stat follows symlinks, so a link to an input is compared by its target. An input that cannot
    // be examined, or is a pipe or device, is skipped because no replacement of a regular file can
    // destroy it.
    if ((isStandardInput ? fstat(STDIN_FILENO, &input) : stat(inputName.c_str(), &input)) != 0 || !S_ISREG(input.st_mode)) continue;
    for (size_t i = 0; i < named.size(); ++i) {
      // IsFile() needs an existing destination, so a new name never matches an input.
      if (!resolved[i] || !destinations[i].IsFile(input.st_dev, input.st_ino)) continue;
      *message = named[i].first + " " + Quoted(named[i].second) + " is the " + kindOfFile +
                 (isStandardInput ? " on standard input" : " " + Quoted(inputName)) + "; a result file must not replace the input";
      return kRefused;
    }
  }
  // Stops at the first destination that cannot be written, leaving the later ones unprobed.
  for (File& file : files) {
    if (!file.writer->Prepare()) {
      *message = file.writer->GetErrorMessage();
      return kCannotCreate;
    }
  }
  return kReady;
}

// The index must come from Add(). A -1 turns into a huge size_t, for which at() throws
// std::out_of_range.
void ResultFileTransaction::SetContents(int index, const Contents& contents) { files.at(static_cast<size_t>(index)).contents = contents; }

bool ResultFileTransaction::WriteAll(std::string* message) {
  // Temporary files first (nothing visible changes), then the direct destinations.
  for (int pass = 0; pass < 2; ++pass) {
    for (File& file : files) {
      // Pass 0 takes the files put in place by rename and pass 1 the rest. Bytes sent to a pipe or
      // device cannot be taken back, so they go out only after every temporary file is complete.
      if (file.writer->IsReplacedByRename() != (pass == 0)) continue;
      const Contents& c = file.contents;
      if (!file.writer->WriteContents(c.numLines, c.numValuesPerLine, c.numScaleValues, c.source, c.labels)) {
        *message = file.writer->GetErrorMessage();
        // Drops the temporary files already written as well, so a failure in either pass leaves
        // all the rename targets with their old contents.
        for (File& other : files) other.writer->Abandon();
        return false;
      }
    }
  }
  // Commits happen one by one and cannot be undone as a group. If the second of three renamed
  // files fails, the first stays replaced, the other two keep their old contents, and the message
  // names the first.
  const File* firstReplaced = nullptr;
  for (File& file : files) {
    if (!file.writer->Commit()) {
      *message = file.writer->GetErrorMessage();
      if (firstReplaced != nullptr) {
        *message += " (" + firstReplaced->option + " " + Quoted(firstReplaced->writer->GetFileName()) +
                    " has already been replaced by the new result)";
      }
      for (File& other : files) other.writer->Abandon();
      return false;
    }
    // Destinations written in place are not recorded, since their commit replaces nothing.
    if (firstReplaced == nullptr && file.writer->IsReplacedByRename()) firstReplaced = &file;
  }
  return true;
}
