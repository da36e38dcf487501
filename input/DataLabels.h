/**
 * @file DataLabels.h
 * @brief The names a labelled CSV or TSV data file gives its rows and columns.
 *
 * `--header`: the file's first line names the columns (columnNames, m names; with row names its
 * first field names the label column, cornerName). `--row-names`: the first field of each data
 * row is that row's label (rowNames, n labels). A name is kept as the file spells it, without
 * the quotes of a quoted field.
 */
#ifndef INPUT_DATA_LABELS_H
#define INPUT_DATA_LABELS_H

#include <string>
#include <vector>

struct DataLabels {
  bool hasColumnNames = false;            ///< --header was given
  bool hasRowNames = false;               ///< --row-names was given
  std::string cornerName;                 ///< the header's field above the row labels; "" without one
  std::vector<std::string> columnNames;   ///< m names (empty without --header)
  std::vector<std::string> rowNames;      ///< n labels (empty without --row-names)
};

#endif
