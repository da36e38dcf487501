/**
 * @file ResultFileSet.cpp
 * @brief Refusals, probes, and write-everything-then-rename for a run's result files.
 */
#include "common/ResultFileSet.h"

#include <sys/stat.h>

#include "common/TextEscaper.h"

namespace {

// Built by appending: g++ 12 at -O3 misreads "'" + std::string as an overlapping copy (-Wrestrict).
std::string Quoted(const std::string& name) {
  std::string quoted(1, '\'');
  quoted += TextEscaper::EscapeControlCharacters(name);
  quoted += '\'';
  return quoted;
}

}  // namespace

ResultFileSet::ResultFileSet() = default;

ResultFileSet::~ResultFileSet() = default;

// Returns the index that SetContents takes, 0 for the first file added. A null name adds nothing
// and gives -1, which SetContents must not be given: cast to size_t it is out of range and at()
// throws.
int ResultFileSet::Add(const char* option, const char* fileName) {
  if (fileName == nullptr) return -1;
  files.push_back(File{option, std::make_unique<ResultFileWriter>(fileName), Contents{}});
  return static_cast<int>(files.size()) - 1;
}

// Runs every refusal check before the first writer is prepared, so a refused set of names has not
// reached any writer's Prepare. kRefused means the names themselves are unacceptable,
// kCannotCreate that a writer failed.
int ResultFileSet::Prepare(const char* dataFileName, std::string* message) {
  for (const File& file : files) {
    // Only the exact name is refused; "./-" passes this test.
    if (file.writer->GetFileName() == "-") {
      *message = file.option + " -: '-' is not a result file name; write " + file.option + " /dev/stdout for standard output";
      return kRefused;
    }
  }
  // Identities are compared where the names resolve; a name that does not is reported below.
  std::vector<ResultDestination> destinations(files.size());
  std::vector<bool> resolved(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    int ignored = 0;
    resolved[i] = ResultDestination::Resolve(files[i].writer->GetFileName(), &destinations[i], &ignored);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t j = i + 1; j < files.size(); ++j) {
      const std::string& first = files[i].writer->GetFileName();
      const std::string& second = files[j].writer->GetFileName();
      const bool samePath = first == second;
      const bool sameFile = resolved[i] && resolved[j] && destinations[i].IsSameFileAs(destinations[j]);
      // A shared destination is tolerated only when it resolves and does not hold file contents.
      // If both options name the same unresolved path, samePath is true and resolved[i] false, so
      // the pair is still refused.
      if (!(samePath || sameFile) || (resolved[i] && !destinations[i].HoldsFileContents())) continue;
      *message = samePath ? files[i].option + " and " + files[j].option + " both name " + Quoted(first)
                          : files[i].option + " " + Quoted(first) + " and " + files[j].option + " " + Quoted(second) +
                                " name the same file";
      *message += "; each result needs a file of its own";
      return kRefused;
    }
  }
  struct stat data;
  // stat follows symbolic links, so a link to the data is judged by its target. Pipes and other
  // non-regular inputs skip the comparison, as does a name that stat cannot find.
  if (dataFileName != nullptr && stat(dataFileName, &data) == 0 && S_ISREG(data.st_mode)) {
    for (size_t i = 0; i < files.size(); ++i) {
      // Compares device and inode rather than spelling, which also catches a second path or hard
      // link to the data file.
      if (!resolved[i] || !destinations[i].IsFile(data.st_dev, data.st_ino)) continue;
      *message = files[i].option + " " + Quoted(files[i].writer->GetFileName()) + " is the data file " + Quoted(dataFileName) +
                 "; a result file must not replace the input";
      return kRefused;
    }
  }
  for (File& file : files) {
    if (!file.writer->Prepare()) {
      *message = file.writer->GetErrorMessage();
      return kCannotCreate;
    }
  }
  return kReady;
}

void ResultFileSet::SetContents(int index, const Contents& contents) { files.at(static_cast<size_t>(index)).contents = contents; }

// Works in two phases: every writer's contents are written first, and only when all succeeded does
// the commit loop start. A failed write therefore returns before any Commit.
bool ResultFileSet::WriteAll(std::string* message) {
  // Temporary files first (nothing visible changes), then the direct destinations.
  for (int pass = 0; pass < 2; ++pass) {
    for (File& file : files) {
      // Pass 0 takes the writers that rename (true != true is false, so no skip) and pass 1 the
      // rest. Output that cannot be taken back thus starts only after every renamed file was
      // written.
      if (file.writer->IsReplacedByRename() != (pass == 0)) continue;
      const Contents& c = file.contents;
      if (!file.writer->WriteContents(c.numLines, c.numValuesPerLine, c.numScaleValues, c.source)) {
        *message = file.writer->GetErrorMessage();
        for (File& other : files) other.writer->Abandon();
        return false;
      }
    }
  }
  const File* firstReplaced = nullptr;
  for (File& file : files) {
    // Commits run in the order of Add and are not undone, so a later failure has to tell the user
    // which earlier file already changed.
    if (!file.writer->Commit()) {
      *message = file.writer->GetErrorMessage();
      if (firstReplaced != nullptr) {
        *message += " (" + firstReplaced->option + " " + Quoted(firstReplaced->writer->GetFileName()) +
                    " has already been replaced by the new result)";
      }
      for (File& other : files) other.writer->Abandon();
      return false;
    }
    // Set only after a successful commit and only once; direct destinations are left out because
    // they were not replaced by rename.
    if (firstReplaced == nullptr && file.writer->IsReplacedByRename()) firstReplaced = &file;
  }
  return true;
}
