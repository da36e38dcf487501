/**
 * @file ResultFileTransaction.h
 * @brief A transaction of several result files: checked together before any work, all written
 *        before any is put in place.
 *
 * A factorizer names up to two result files (-D usage, -b basis), each written through its own
 * ResultFileWriter (one file). Prepare() runs before the data file is read and refuses, as usage
 * errors:
 * - a name '-' (standard output is written with /dev/stdout);
 * - two options naming the same regular file, by the same path or another (a second path, a
 *   hard link, a symlink to it): the second result would silently replace the first. Two names
 *   of one device or pipe are allowed, each result is written there in turn;
 * - a result file that is the data file or another input added with AddInput, by the input's
 *   device and inode; for the data file "-" that is standard input's, when it is a regular file.
 * The same identity refusals cover the names added with AddChecked (the run report), which this
 * class neither probes nor writes.
 * It then probes each destination (ResultFileWriter::Prepare), so that one that cannot be
 * written is reported before any round runs.
 *
 * WriteAll() writes every file completely before it replaces any: first the temporary files of
 * the regular destinations, then the direct destinations (devices, pipes, descriptors), and only
 * when all of that succeeded the renames, in the order the files were added. A failure before
 * the renames leaves every old file as it was. What remains possible is a rename that fails
 * after an earlier one succeeded (the directory became read-only or full in between); the
 * message then says which file has already been replaced.
 */
#ifndef OUTPUT_RESULT_FILE_TRANSACTION_H
#define OUTPUT_RESULT_FILE_TRANSACTION_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "output/ResultFileWriter.h"
#include "output/ResultLabels.h"

class ResultValueSource;

class ResultFileTransaction {
 public:
  /// Prepare() outcomes (OutputPreparation), equal to the programs' exit statuses.
  static constexpr int kReady = OutputPreparation::kReady;
  static constexpr int kCannotCreate = OutputPreparation::kCannotCreate;
  static constexpr int kRefused = OutputPreparation::kRefused;

  /// What goes into one result file (see ResultFileWriter for the format).
  struct Contents {
    int32_t numLines = 0;                     ///< n (usage) or m (basis)
    int32_t numValuesPerLine = 0;             ///< k
    int32_t numScaleValues = 0;               ///< s
    const ResultValueSource* source = nullptr;  ///< the values; not owned
    const ResultLabels* labels = nullptr;       ///< labelled CSV with these names; null: the text form
  };

  ResultFileTransaction();
  virtual ~ResultFileTransaction();

  /// Adds the file named by option `option` (as shown in messages, for example "-D"). A null
  /// name adds nothing and returns -1; otherwise the index for SetContents.
  int Add(const char* option, const char* fileName);

  /// Adds an output the run writes by other means (the report of --report, named by `option`):
  /// refused like a result file when it is the data file or the same file as another name, but
  /// neither probed nor written here. A null name and the name '-' (a standard stream) add no check.
  void AddChecked(const char* option, const char* fileName);

  /// Adds an input file no output may be, named `kindOfFile` in messages ("usage file"); "-"
  /// stands for standard input. A null name adds nothing.
  void AddInput(const char* kindOfFile, const char* fileName);

  /// Refusals, then probes, in the order the files were added; `dataFileName` (may be null) is
  /// the first input, the "data file". kReady, or kRefused / kCannotCreate with the one-line
  /// message in *message.
  int Prepare(const char* dataFileName, std::string* message);

  /// What file `index` receives; every added file needs its contents before WriteAll().
  void SetContents(int index, const Contents& contents);

  /// Writes all files, then renames them into place (see above). False with a message.
  bool WriteAll(std::string* message);

  /// Number of files added.
  int Size() const { return static_cast<int>(files.size()); }

 private:
  struct File {
    std::string option;                       ///< "-D", "-b"
    std::unique_ptr<ResultFileWriter> writer;  ///< its writer
    Contents contents;                         ///< what it receives
  };
  std::vector<File> files;  ///< in the order added
  std::vector<std::pair<std::string, std::string>> others;  ///< AddChecked names: option, file name
  std::vector<std::pair<std::string, std::string>> inputs;  ///< AddInput names: kind of file, file name
};

#endif
