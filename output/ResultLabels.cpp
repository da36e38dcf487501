/**
 * @file ResultLabels.cpp
 * @brief The .csv name rule and the quoting of names.
 */
#include "output/ResultLabels.h"

bool ResultLabels::NameEndsInCsv(const std::string& fileName) {
  // Without this return, size() - 4 would wrap around for shorter names and substr would throw;
  // the bare name ".csv" passes.
  if (fileName.size() < 4) return false;
  std::string suffix = fileName.substr(fileName.size() - 4);
  for (char& character : suffix) character = static_cast<char>(character >= 'A' && character <= 'Z' ? character - 'A' + 'a' : character);
  return suffix == ".csv";
}

std::string ResultLabels::FormatField(const std::string& name) {
  // The empty() test must precede front() and back(), which are undefined on an empty string; an
  // empty name stays unquoted.
  const bool plain = name.find_first_of(",\"\n\r") == std::string::npos &&
                     (name.empty() || (name.front() != ' ' && name.front() != '\t' && name.back() != ' ' && name.back() != '\t'));
  if (plain) return name;
  std::string field(1, '"');
  for (const char character : name) {
    // An inner quote is written twice, so a"b becomes "a""b".
    if (character == '"') field.push_back('"');
    field.push_back(character);
  }
  field.push_back('"');
  return field;
}
