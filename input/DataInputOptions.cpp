/**
 * @file DataInputOptions.cpp
 * @brief Format names, extensions and the --levels value.
 */
#include "input/DataInputOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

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
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (EndsWith(lower, ".gz")) lower.resize(lower.size() - 3);
  if (EndsWith(lower, ".csv")) return DataFileFormat::Csv;
  if (EndsWith(lower, ".tsv")) return DataFileFormat::Tsv;
  if (EndsWith(lower, ".mtx")) return DataFileFormat::MatrixMarket;
  return DataFileFormat::Text;
}

bool DataInputOptions::ParseLevels(const std::string& text, int32_t* numLevels, std::string* message) {
  int32_t parsed = 0;
  const std::from_chars_result conversion = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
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
