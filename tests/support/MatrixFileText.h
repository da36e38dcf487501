/**
 * @file MatrixFileText.h
 * @brief Plain-integer rows to a text data file and back from a result file, for end-to-end tests
 *        that write their own data and read the programs' usage and basis files.
 */
#ifndef TESTS_SUPPORT_MATRIX_FILE_TEXT_H
#define TESTS_SUPPORT_MATRIX_FILE_TEXT_H

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

/// The text data file of `rows` (n × m, at least one row) with s values: header, then row by row.
inline std::string DataFileText(const std::vector<std::vector<int32_t>>& rows, int32_t s) {
  std::ostringstream text;
  text << rows.size() << " " << rows[0].size() << " " << s << "\n";
  for (const auto& row : rows) {
    for (int32_t value : row) text << value << " ";
    text << "\n";
  }
  return text.str();
}

/// The values of a usage or basis file after its header, as its lines of k values.
inline std::vector<std::vector<int32_t>> ReadResultRows(const std::string& contents) {
  std::istringstream in(contents);
  int32_t numLines = 0, numValues = 0, s = 0;
  in >> numLines >> numValues >> s;
  std::vector<std::vector<int32_t>> rows(numLines, std::vector<int32_t>(numValues));
  for (auto& row : rows) {
    for (int32_t& value : row) in >> value;
  }
  return rows;
}

#endif
