/**
 * @file DataInputOptions.h
 * @brief How the front ends read the data file: its format and its number of levels.
 *
 * Formats: `text` (the native format: n, m, s, then the values), `csv` and `tsv` (one matrix row
 * per line, comma or tab separated), `mtx` (MatrixMarket coordinate, sparse). Automatic picks by
 * the name: .csv, .tsv or .mtx, also followed by .gz, case-insensitively; anything else, and
 * standard input, is text. Any of them may be gzip-compressed (detected by content).
 * `numLevels` is s for the formats that do not state it (csv, tsv, mtx); 0 means the largest
 * value + 1 (at least 2). For the text format a given numLevels must equal the header's s.
 * The label options (--header, --row-names) and --first-level apply to CSV and TSV only: the
 * text form is the programs' own (its values are levels 0..s-1 by its header, and a header line
 * or labels would not be n, m and s), and a MatrixMarket file's unlisted cells are level 0.
 */
#ifndef INPUT_DATA_INPUT_OPTIONS_H
#define INPUT_DATA_INPUT_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>

enum class DataFileFormat { Automatic, Text, Csv, Tsv, MatrixMarket };

class DataInputOptions {
 public:
  /// The format a name stands for ("text", "csv", "tsv", "mtx"); false for anything else.
  static bool ParseFormatName(const std::string& name, DataFileFormat* format);
  /// The --format value: ParseFormatName with the refusal's message.
  static bool ParseFormat(const std::string& name, DataFileFormat* format, std::string* message);
  /// The format chosen for a file name when none is given: by its extension, else text.
  static DataFileFormat FormatFromFileName(const std::string& fileName);
  /// The --levels value: a decimal integer 2..2147483647. False with a message otherwise.
  static bool ParseLevels(const std::string& text, int32_t* numLevels, std::string* message);
  /// The name of a format as the options spell it.
  static const char* FormatName(DataFileFormat format);
  /// The --missing value: any text but a number (digits only), which would hide a value.
  /// False with a message otherwise.
  static bool ParseMissingToken(const std::string& token, DataInputOptions* options, std::string* message);
  /// The --unlisted value: `missing` or `zero`. False with a message otherwise.
  static bool ParseUnlisted(const std::string& value, DataInputOptions* options, std::string* message);
  /// The form `fileName` is read in under `options` (Automatic resolved: "-" is text, else by the name).
  static DataFileFormat ResolveFormat(const std::string& fileName, const DataInputOptions& options);
  /// That the missing-cell options fit the data file's form: --missing not for an mtx file,
  /// --unlisted only for one. False with a one-line message (a usage error) otherwise.
  static bool CheckMissingCellOptions(const std::string& fileName, const DataInputOptions& options, std::string* message);
  /// The --first-level value: a decimal integer with an optional sign that fits 32 bits.
  static bool ParseFirstLevel(const std::string& text, int32_t* firstLevel, std::string* message);
  /// --header, --row-names and --first-level describe CSV and TSV fields: false, with the
  /// one-line refusal (a usage error), when one of them is given for a text or mtx data file.
  static bool CheckLabelOptions(const std::string& fileName, const DataInputOptions& options, std::string* message);

  DataFileFormat format = DataFileFormat::Automatic;  ///< as chosen by --format, or Automatic
  int32_t numLevels = 0;  ///< s from --levels, 0 when not given
  /// --missing TOKEN (text, csv, tsv): a field equal to it is a cell that was never observed,
  /// delivered as DataValueSink::kMissingValue; none: every field must be a value.
  std::optional<std::string> missingToken;
  /// --unlisted missing (mtx): unlisted cells were never observed instead of holding 0.
  bool unlistedCellsAreMissing = false;
  /// --unlisted was given (either value): only an mtx file takes it.
  bool unlistedOptionGiven = false;
  /// mtx: a regular file whose entries come in row order is read twice instead of held
  /// (MatrixMarketDataReader::SetReadTwiceWhenInRowOrder); set by a program, not an option.
  bool readMatrixMarketTwiceWhenInRowOrder = false;
  /// --header (csv, tsv): the first line names the columns.
  bool header = false;
  /// --row-names (csv, tsv): the first field of every data row is its label.
  bool rowNames = false;
  /// --first-level V (csv, tsv): the values V..V+s-1 of the file are the levels 0..s-1.
  std::optional<int32_t> firstLevel;

};

#endif
