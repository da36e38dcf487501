/**
 * @file LabelledDelimitedInputTest.cpp
 * @brief CSV and TSV files as data tools write them: header lines and row labels, whole numbers
 *        written "3.0", true/false, a first level other than 0; and each refusal's exact line.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "input/DataMatrixInput.h"
#include "tests/input/DataInputTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

// Checks how DataMatrixInput treats delimited files with header lines, row labels, shifted levels,
// truth words and missing values. ReadFile turns the short Options of a case into
// DataInputOptions, runs a reader over a RecordingSink and returns shape, values, labels and error
// in one Read. The tests compare these with the expected table, names or message, and finally
// check that labels count toward a byte limit. The format is not set here, so it follows from the
// extension of the file each test writes.
struct Options {
  bool header = false;
  bool rowNames = false;
  std::optional<int32_t> firstLevel = std::nullopt;
  int32_t levels = 0;
  std::optional<std::string> missing = std::nullopt;
};

struct Read {
  bool ok = false;
  int32_t n = 0, m = 0, s = 0;
  std::vector<int32_t> values;
  DataLabels labels;
  bool hasLabels = false;
  std::string error;
};

// Runs header and values in the order the reader needs. A refused header returns at once with only
// the message; a failure while reading values also keeps what the sink and the labels hold.
Read ReadFile(const std::string& path, const Options& given, const DataReadBounds& bounds = {}) {
  DataInputOptions options;
  options.header = given.header;
  options.rowNames = given.rowNames;
  options.firstLevel = given.firstLevel;
  options.numLevels = given.levels;
  options.missingToken = given.missing;
  DataMatrixInput input(path, options, bounds);
  Read read;
  if (!input.OpenAndReadHeader(&read.n, &read.m, &read.s)) {
    read.error = input.GetErrorMessage();
    return read;
  }
  RecordingSink sink(read.m);
  read.ok = input.ReadAllValues(&sink);
  read.values = sink.values_;
  // A null result means that the reader keeps no labels. Otherwise they are copied, because the
  // reader is local and is destroyed when this function returns.
  if (input.GetLabels() != nullptr) {
    read.hasLabels = true;
    read.labels = *input.GetLabels();
  }
  return read;
}

// Each form of the same 2 × 3 table (levels 0 1 2 / 2 0 1) reads as that table.
TEST(LabelledDelimitedInput, EveryFormOfOneTableGivesItsLevels) {
  struct Case {
    const char* name;
    const char* fileName;
    const char* contents;
    Options options;
  };
  // The stored level is the written value minus the first level: with first level -1, the row
  // "-1,0,1" becomes 0, 1, 2. A leading plus, a bare trailing point and zero decimals are accepted
  // as whole numbers, and blank lines may stand before the header as well as between rows.
  const Case cases[] = {
      {"plain", "t.csv", "0,1,2\n2,0,1\n", {}},
      {"whole decimals", "t.csv", "0.0,1.,2.00\n+2.0,0,1\n", {}},
      {"first level 1", "t.csv", "1,2,3\n3,1,2\n", {.firstLevel = 1}},
      {"first level -1", "t.csv", "-1,0,1\n1,-1,0\n", {.firstLevel = -1}},
      {"first level with decimals", "t.csv", "1.0,2.0,3.0\n3.0,1.0,2.0\n", {.firstLevel = 1}},
      {"header", "t.csv", "a,b,c\n0,1,2\n2,0,1\n", {.header = true}},
      {"header after blank lines", "t.csv", "\n\na,b,c\n0,1,2\n\n2,0,1\n", {.header = true}},
      {"row names", "t.csv", "x,0,1,2\ny,2,0,1\n", {.rowNames = true}},
      {"both, tsv", "t.tsv", "id\ta\tb\tc\nx\t0\t1\t2\ny\t2\t0\t1\n", {.header = true, .rowNames = true}},
      {"both, given levels", "t.csv", "id,a,b,c\nx,1,2,3\ny,3,1,2\n", {.header = true, .rowNames = true, .firstLevel = 1, .levels = 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory directory;
    const Read read = ReadFile(directory.Write(c.fileName, c.contents), c.options);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.n, 2);
    EXPECT_EQ(read.m, 3);
    EXPECT_EQ(read.s, 3);
    EXPECT_EQ(read.values, (std::vector<int32_t>{0, 1, 2, 2, 0, 1}));
    // Labels are present exactly when a header or row names were requested.
    EXPECT_EQ(read.hasLabels, c.options.header || c.options.rowNames);
  }
}

TEST(LabelledDelimitedInput, TruthValuesAreTheLevelsOfATwoValuedTable) {
  TemporaryDirectory directory;
  // The words are matched without regard to case and may be mixed with digits. The largest level
  // is 1, so s = 2.
  const Read read = ReadFile(directory.Write("b.csv", "True,false\nFALSE,1\n"), {});
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.s, 2);
  EXPECT_EQ(read.values, (std::vector<int32_t>{1, 0, 0, 1}));
}

TEST(LabelledDelimitedInput, NamesAreKeptAsWrittenAndQuotesAreUndone) {
  TemporaryDirectory directory;
  // The header mixes the quoting cases: blanks around a quoted name are dropped, a comma inside
  // quotes belongs to the name, a doubled quote becomes one, and quotes inside an unquoted name
  // stay as they are. The first field is the corner above the row labels, not a column.
  const std::string path = directory.Write("n.csv",
                                           "respondent, \"q1, first\" ,q \"2\",\"say \"\"no\"\"\"\n"
                                           "r100,1,2,3\n"
                                           " \"r,101\" ,3,,1\n");
  const Read read = ReadFile(path, {.header = true, .rowNames = true, .firstLevel = 1, .missing = ""});
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_TRUE(read.hasLabels);
  EXPECT_EQ(read.labels.cornerName, "respondent");
  EXPECT_EQ(read.labels.columnNames, (std::vector<std::string>{"q1, first", "q \"2\"", "say \"no\""}));
  EXPECT_EQ(read.labels.rowNames, (std::vector<std::string>{"r100", "r,101"}));
  // With first level 1, the row 1, 2, 3 is stored as 0, 1, 2. The missing field arrives as
  // kMissingValue itself, not shifted by the first level.
  EXPECT_EQ(read.values, (std::vector<int32_t>{0, 1, 2, 2, DataValueSink::kMissingValue, 0}));
  // Without --header the names line is data, and refused as such.
  EXPECT_EQ(ReadFile(path, {.rowNames = true}).error,
            "data file '" + path + "', line 1: expected an integer (data value at row 1, column 1), found '\"q1'");
}

// Each refusal, with the exact line a user sees (FILE stands for the path).
TEST(LabelledDelimitedInput, ReportsEachBadLabelOrValueWithItsLineAndColumn) {
  struct Case {
    const char* contents;
    Options options;
    const char* expected;
  };
  const Case cases[] = {
      {"0,1\n1,3.5\n", {}, "line 2: '3.5' is not a whole number (data value at row 2, column 2)"},
      {"id,q1,q2\nr1,0,1\nr2,1,0.25\n", {.header = true, .rowNames = true},
       "line 3: '0.25' is not a whole number (data value at row 2, column 2 'q2')"},
      {"0,1.0.0\n", {}, "line 1: expected an integer (data value at row 1, column 2), found '1.0.0'"},
      {"0,.5\n", {}, "line 1: expected an integer (data value at row 1, column 2), found '.5'"},
      {"0,99999999999.0\n", {}, "line 1: '99999999999.0' does not fit a 32-bit integer (data value at row 1, column 2)"},
      {"0,true\n2,1\n", {}, "line 1: 'true' at row 1, column 2 reads as 1 only on a scale of two values, but the file has s = 3"},
      {"1,2\n0,2\n", {.firstLevel = 1}, "line 2: value 0 at row 2, column 1 is below the first level 1"},
      {"1,2\n4,2\n", {.firstLevel = 1, .levels = 3}, "line 2: value 4 at row 2, column 1 is outside 1..3"},
      {"a,b,c\n0,1\n", {.header = true}, "line 1: the header names 3 columns, but the first row has 2 values"},
      {"id,a\nx,0,1\n", {.header = true, .rowNames = true},
       "line 1: the header names 2 columns, but the first row has 2 values after its label"},
      {"\"x,0,1\n", {.rowNames = true}, "line 1: the quoted row label '\"x,0,1' has no closing quote on its line"},
      {"\"x\"y,0,1\n", {.rowNames = true}, "line 1: expected ',' or the end of the line after the row label 'x', found 'y'"},
      {"a,\"b\"c\n0,1\n", {.header = true}, "line 1: expected ',' or the end of the line after the column name 'b', found 'c'"},
      {"x,0\ny,1,0\n", {.rowNames = true}, "line 2: row 2 has 2 values, but the first row has 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    TemporaryDirectory directory;
    const std::string path = directory.Write("bad.csv", c.contents);
    // The table holds only the part after the file name, so the shared beginning is added here
    // with the actual path.
    EXPECT_EQ(ReadFile(path, c.options).error, "data file '" + path + "', " + c.expected);
  }
  TemporaryDirectory directory;
  const std::string header = directory.Write("h.csv", "a,b\n");
  // These messages name no line, as the fault is what the whole file lacks. A header without rows
  // is told apart from a file with no content at all.
  EXPECT_EQ(ReadFile(header, {.header = true}).error, "data file '" + header + "' holds no rows below its header line");
  const std::string empty = directory.Write("e.csv", "\n");
  EXPECT_EQ(ReadFile(empty, {.header = true}).error, "data file '" + empty + "' holds no rows");
  // The 5000-byte label exceeds the limit of 4096; the message quotes only its first 40 bytes.
  const std::string longName = directory.Write("l.csv", std::string(5000, 'x') + ",1\n");
  EXPECT_EQ(ReadFile(longName, {.rowNames = true}).error,
            "data file '" + longName + "', line 1: a row label longer than 4096 bytes, starting '" + std::string(40, 'x') + "...'");
}

TEST(LabelledDelimitedInput, NamesCountAgainstTheByteBudget) {
  TemporaryDirectory directory;
  std::string contents;
  // Each label has 100 letters and one to three digits, which gives 20,490 bytes of label text
  // over the 200 rows.
  for (int row = 0; row < 200; ++row) contents += std::string(100, 'r') + std::to_string(row) + ",1,0\n";
  const std::string path = directory.Write("big.csv", contents);
  // The limit is 16,384 bytes, and the text beside it is what the error message quotes as the
  // bound.
  const DataReadBounds bounds{16 * 1024, "the test's bound", nullptr};
  // The values alone fit the bound; with their labels (about 27 KB) they do not.
  std::string values;
  for (int row = 0; row < 200; ++row) values += "1,0\n";
  // The 400 values take 1,600 bytes as 32-bit integers, well within the limit, so the refusal that
  // follows is due to the labels.
  EXPECT_TRUE(ReadFile(directory.Write("values.csv", values), {}, bounds).ok);
  EXPECT_EQ(ReadFile(path, {.rowNames = true}, bounds).error,
            "data file '" + path + "': holding its values while it is read would take more than the test's bound");
  // The same file reads without the bound, which shows that nothing else in it is refused.
  EXPECT_TRUE(ReadFile(path, {.rowNames = true}).ok);
}

}  // namespace
