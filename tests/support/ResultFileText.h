/**
 * @file ResultFileText.h
 * @brief Program tests' view of the text files the factorizers read and write: a data file from
 *        rows of values, and the value rows of a result file.
 */
#ifndef TESTS_SUPPORT_RESULT_FILE_TEXT_H
#define TESTS_SUPPORT_RESULT_FILE_TEXT_H

#include <sstream>
#include <string>
#include <vector>

/// A data file of the text form: "n m s", then one line per row, every value followed by a blank.
inline std::string FormatDataFile(const std::vector<std::vector<int>>& data, int s) {
  std::string text = std::to_string(data.size()) + " " + std::to_string(data[0].size()) + " " + std::to_string(s) + "\n";
  for (const auto& row : data) {
    for (int value : row) text += std::to_string(value) + " ";
    text += "\n";
  }
  return text;
}

/// The value lines of a result file (after its three header lines), as integers.
inline std::vector<std::vector<int>> ParseResultRows(const std::string& contents) {
  std::istringstream stream(contents);
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(stream, line);
  std::vector<std::vector<int>> rows;
  while (std::getline(stream, line)) {
    std::istringstream values(line);
    std::vector<int> row;
    for (int value; values >> value;) row.push_back(value);
    rows.push_back(row);
  }
  return rows;
}

#endif
