/**
 * @file DataInputOptions.cpp
 * @brief Format names, extensions, the --levels value and the missing-cell options.
 */
#include "input/DataInputOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

// The size test has to come first. For the text "a" and the suffix ".csv", 1 - 4 in size_t would
// wrap to a huge position, and compare would throw std::out_of_range.
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// The match is exact and case-sensitive, so "CSV" is refused, and so is "automatic", although
// FormatName can return that word. On false, *format keeps the value it had.
bool DataInputOptions::ParseFormatName(const std::string& name, DataFileFormat* format) {
  if (name == "text") {
    *format = DataFileFormat::Text;
  } else if (name == "csv") {
    *format = DataFileFormat::Csv;
  } else if (name == "tsv") {
    *format = DataFileFormat::Tsv;
  } else if (name == "mtx") {
    *format = DataFileFormat::MatrixMarket;
  } else {
    return false;
  }
  return true;
}

bool DataInputOptions::ParseFormat(const std::string& name, DataFileFormat* format, std::string* message) {
  if (ParseFormatName(name, format)) return true;
  *message = "invalid data file format '" + name + "' (text, csv, tsv or mtx)";
  return false;
}

DataFileFormat DataInputOptions::FormatFromFileName(const std::string& fileName) {
  std::string lower = fileName;
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 become where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // One ".gz" is cut off before the extension tests: "Counts.CSV.gz" has become "counts.csv.gz",
  // is shortened to "counts.csv" and gives Csv, while "data.gz" leaves "data" and falls through to
  // Text.
  if (EndsWith(lower, ".gz")) lower.resize(lower.size() - 3);
  if (EndsWith(lower, ".csv")) return DataFileFormat::Csv;
  if (EndsWith(lower, ".tsv")) return DataFileFormat::Tsv;
  if (EndsWith(lower, ".mtx")) return DataFileFormat::MatrixMarket;
  return DataFileFormat::Text;
}

bool DataInputOptions::ParseLevels(const std::string& text, int32_t* numLevels, std::string* message) {
  int32_t parsed = 0;
  const std::from_chars_result conversion = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
  // Each test catches a different input: ec is set for "", "abc" and the overflowing "3000000000";
  // ptr stops short of the end for "12x"; and "1" parses but is below 2. from_chars skips no
  // leading blanks and takes no plus sign, so " 4" and "+4" fail too. *numLevels is written only
  // after all three pass.
  if (conversion.ec != std::errc() || conversion.ptr != text.data() + text.size() || parsed < 2) {
    *message = "invalid number of levels '" + text + "' (an integer from 2 to 2147483647)";
    return false;
  }
  *numLevels = parsed;
  return true;
}

const char* DataInputOptions::FormatName(DataFileFormat format) {
  switch (format) {
    case DataFileFormat::Text: return "text";
    case DataFileFormat::Csv: return "csv";
    case DataFileFormat::Tsv: return "tsv";
    case DataFileFormat::MatrixMarket: return "mtx";
    case DataFileFormat::Automatic: break;
  }
  return "automatic";
}

bool DataInputOptions::ParseMissingToken(const std::string& token, DataInputOptions* options, std::string* message) {
  // An empty token needs its own test because find_first_not_of returns npos for it, just as for
  // all digits. So "" and "NA" are accepted, and "007" is refused.
  const bool isNumber = !token.empty() && token.find_first_not_of("0123456789") == std::string::npos;
  if (isNumber) {
    *message = "invalid --missing '" + token + "': a number cannot mark a missing cell";
    return false;
  }
  options->missingToken = token;
  return true;
}

bool DataInputOptions::ParseUnlisted(const std::string& value, DataInputOptions* options, std::string* message) {
  if (value != "missing" && value != "zero") {
    *message = "invalid --unlisted '" + value + "': expected missing or zero";
    return false;
  }
  options->unlistedCellsAreMissing = value == "missing";
  // Set for both values, since "zero" leaves unlistedCellsAreMissing at its default. Without this
  // flag CheckMissingCellOptions could not tell "--unlisted zero" from no option at all and would
  // let it pass for a CSV file.
  options->unlistedOptionGiven = true;
  return true;
}

DataFileFormat DataInputOptions::ResolveFormat(const std::string& fileName, const DataInputOptions& options) {
  if (options.format != DataFileFormat::Automatic) return options.format;
  return fileName == "-" ? DataFileFormat::Text : FormatFromFileName(fileName);
}

bool DataInputOptions::CheckMissingCellOptions(const std::string& fileName, const DataInputOptions& options,
                                               std::string* message) {
  if (!options.missingToken && !options.unlistedOptionGiven) return true;
  const DataFileFormat format = ResolveFormat(fileName, options);
  const bool isMatrixMarket = format == DataFileFormat::MatrixMarket;
  if (options.missingToken && isMatrixMarket) {
    *message = "--missing does not apply to the mtx data file '" + fileName + "' (use --unlisted missing)";
    return false;
  }
  // With both options given, exactly one of the two refusals applies: an mtx file has already
  // failed on --missing above, and any other form fails here on --unlisted.
  if (options.unlistedOptionGiven && !isMatrixMarket) {
    *message = "--unlisted applies only to mtx data files, not to the " + std::string(FormatName(format)) + " file '" +
               fileName + "'";
    return false;
  }
  return true;
}
