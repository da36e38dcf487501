/**
 * @file ResultLabels.h
 * @brief What a labelled (CSV) result file shows beside the values: the name of each line, the
 *        heading of the label column, and the value of level 0.
 *
 * A labelled result file is CSV: a header line `<cornerName>,factor1,…,factork`, then one line
 * per result line, `<name>,v1,…,vk`, each value written as firstLevel + its level. A name that
 * holds a comma, a quote, a line break or leading or trailing blanks is quoted ("" for a quote),
 * so that a CSV reader gives back the name as it was.
 */
#ifndef OUTPUT_RESULT_LABELS_H
#define OUTPUT_RESULT_LABELS_H

#include <cstdint>
#include <string>
#include <vector>

struct ResultLabels {
  std::string cornerName;                            ///< the header's first field
  const std::vector<std::string>* lineNames = nullptr;  ///< a name per line; null: the numbers 1, 2, …
  int64_t firstLevel = 0;                            ///< the value written for level 0

  /// True for a name that ends in ".csv", in any case.
  static bool NameEndsInCsv(const std::string& fileName);
  /// The field for `name`: as it is, or quoted when a CSV reader would not give it back.
  static std::string FormatField(const std::string& name);
};

#endif
