/**
 * @file DataMatrixInputTest.cpp
 * @brief Every input form of one matrix gives the same values; every bad input its exact
 *        message; unchecked headers allocate nothing.
 */
#include "input/DataMatrixInput.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/input/DataInputTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

// Collects everything a test may compare after one read. Fields keep their defaults from the point
// where the read failed, so after a refused header fits is false and values is empty.
struct ReadResult {
  bool ok = false;
  int32_t n = 0, m = 0;
  int32_t s = 0;
  // The reader's own answer, asked after the header and before any value is read; it stays false
  // when the header is refused.
  bool fits = false;
  std::vector<int32_t> values;
  bool inOrder = false;
  // The reader's message when the header or the values failed, and empty after a full read.
  std::string error;
};

// Runs the reader in the order it is used: header first, then the question whether the shape fits,
// then the values into a RecordingSink. A failure in either stage ends with the message copied
// out, because the reader is destroyed on return.
ReadResult ReadWith(const std::string& fileName, const DataInputOptions& options = {}) {
  ReadResult result;
  DataMatrixInput reader(fileName, options);
  if (!reader.OpenAndReadHeader(&result.n, &result.m, &result.s)) {
    result.error = reader.GetErrorMessage();
    return result;
  }
  result.fits = reader.ShapeFitsInInput();
  // The sink is given the m just read from the header so that it can tell where a row ends and
  // check the order across rows.
  RecordingSink sink(result.m);
  result.ok = reader.ReadAllValues(&sink);
  if (!result.ok) result.error = reader.GetErrorMessage();
  // Copied after failures too: the tests for bad input use this to see whether anything reached
  // the sink before the fault was found.
  result.values = sink.values_;
  result.inOrder = sink.inOrder;
  return result;
}

// Zero levels stands for no --levels option; the scale then comes from the header or from the
// data.
DataInputOptions Options(DataFileFormat format, int32_t levels = 0) {
  DataInputOptions options;
  options.format = format;
  options.numLevels = levels;
  return options;
}

// One 4 × 5 matrix with s = 4 (largest value 3, so "largest + 1" and the header agree), with
// zero cells for the sparse form to leave out.
const std::vector<int32_t> kValues = {0, 1, 2, 3, 0, 3, 0, 0, 1, 2, 0, 0, 0, 0, 0, 2, 2, 1, 3, 1};
// The first line is the header n m s, so this form states s = 4 itself, while the CSV and TSV
// forms leave it to be derived from the largest value.
const char* const kText = "4 5 4\n0 1 2 3 0\n3 0 0 1 2\n0 0 0 0 0\n2 2 1 3 1\n";
// Irregular on purpose: a blank after a comma, one CRLF line end, an empty line between rows 3 and
// 4, and no newline after the last value. None of these may change the values or the row count.
const char* const kCsv = "0,1,2,3,0\n3, 0,0,1,2\r\n0,0,0,0,0\n\n2,2,1,3,1";
const char* const kTsv = "0\t1\t2\t3\t0\n3\t0\t0\t1\t2\n0\t0\t0\t0\t0\n2\t2\t1\t3\t1\n";
// Indices count from 1 and only the 11 non-zero cells of the 20 are listed. Row 3 has no entry at
// all, so the reader must supply its zeros. Cell (4, 4) comes after (4, 5), so the entries are not
// fully in row order, and a comment stands between them.
const char* const kMtx =
    "%%MatrixMarket matrix coordinate integer general\n% a comment\n%\n4 5 11\n"
    "1 2 1\n1 3 2\n1 4 3\n2 1 3\n2 4 1\n2 5 2\n4 1 2\n4 2 2\n4 3 1\n4 5 1\n% late comment\n4 4 3\n";

TEST(DataMatrixInput, EveryFormOfOneMatrixGivesTheSameValues) {
  TemporaryDirectory directory;
  directory.Write("data.txt", kText);
  // The 46 characters are split into pieces of 46 / 3 + 1 = 16, so the members hold 16, 16 and 14.
  // The first ends exactly after row 1, the second in the middle of row 3: the reader must go on
  // into the next member without seeing a break in the text.
  WriteGzip(directory.File("data.txt.gz"), kText, 3);
  directory.Write("data.csv", kCsv);
  WriteGzip(directory.File("DATA.CSV.GZ"), kCsv);
  directory.Write("data.tsv", kTsv);
  directory.Write("data.mtx", kMtx);
  WriteGzip(directory.File("data.mtx.gz"), kMtx);
  // This name says nothing about the format, so the case that reads it has to pass Csv as an
  // option.
  directory.Write("data.noextension", kCsv);
  struct Case {
    const char* what;
    std::string fileName;
    DataInputOptions options;
    const char* standardInput;  // contents piped to standard input, or nullptr
  };
  // The file name "-" means standard input. It has no extension to choose a format by, so the CSV
  // and MatrixMarket cases there name theirs, and text is what is read without an option.
  const Case cases[] = {
      {"text", directory.File("data.txt"), {}, nullptr},
      {"text, gzip in three members", directory.File("data.txt.gz"), {}, nullptr},
      {"csv by name", directory.File("data.csv"), {}, nullptr},
      {"csv, gzip, upper-case name", directory.File("DATA.CSV.GZ"), {}, nullptr},
      {"csv with --levels", directory.File("data.csv"), Options(DataFileFormat::Automatic, 4), nullptr},
      {"csv by --format", directory.File("data.noextension"), Options(DataFileFormat::Csv), nullptr},
      {"tsv", directory.File("data.tsv"), {}, nullptr},
      {"mtx", directory.File("data.mtx"), {}, nullptr},
      {"mtx, gzip", directory.File("data.mtx.gz"), {}, nullptr},
      {"text on standard input", "-", {}, kText},
      {"csv on standard input", "-", Options(DataFileFormat::Csv), kCsv},
      {"mtx on standard input", "-", Options(DataFileFormat::MatrixMarket), kMtx},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<StandardInputPipe> input;
    // Must exist before the reader opens "-". It is destroyed at the end of each pass, which puts
    // the original standard input back before the next case.
    if (c.standardInput != nullptr) input = std::make_unique<StandardInputPipe>(c.standardInput);
    ReadResult result = ReadWith(c.fileName, c.options);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.n, 4);
    EXPECT_EQ(result.m, 5);
    // Reached in three ways: from the text header, from --levels 4, or as the largest value 3 plus
    // 1.
    EXPECT_EQ(result.s, 4);
    EXPECT_EQ(result.values, kValues);
    EXPECT_TRUE(result.inOrder);
  }
}

// A matrix large enough that every reader spends most of its time on its in-window fast path,
// in every form: text with mixed white space, CSV with and without blanks, TSV, MatrixMarket
// with its entries in shuffled order and comment lines between them, and gzip of each.
TEST(DataMatrixInput, LargerMatrixReadsTheSameInEveryForm) {
  const int32_t n = 300, m = 41, s = 12;
  // A fixed seed keeps the matrix the same from run to run, so a failure can be repeated.
  std::mt19937 random(5);
  std::vector<int32_t> values(static_cast<size_t>(n) * m);
  // Two of three cells become 0 outright, and the rest draw from 0..11, so somewhat under a third
  // end up non-zero and the MatrixMarket form is really sparse.
  for (int32_t& value : values) value = random() % 3 == 0 ? static_cast<int32_t>(random() % s) : 0;
  // Forces one cell to 11. The forms without a header derive s from the largest value, so without
  // this line their s = 12 would depend on the draws.
  values[5] = s - 1;
  std::string text = std::to_string(n) + " " + std::to_string(m) + " " + std::to_string(s) + "\n";
  std::string csv, tsv;
  std::vector<std::string> entryLines;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < m; ++j) {
      const int32_t value = values[static_cast<size_t>(i) * m + j];
      // Within a row most values are followed by one space, but columns 0, 7, 14 and so on by a
      // tab and a space, so a separator may be longer than one character.
      text += std::to_string(value) + (j + 1 == m ? "\n" : j % 7 == 0 ? "\t " : " ");
      // Odd rows end in CRLF and even ones in a plain newline; every fifth row, starting with row
      // 0, has blanks on both sides of its commas. The reader therefore meets changing layouts
      // within one file.
      csv += std::to_string(value) + (j + 1 == m ? (i % 2 ? "\r\n" : "\n") : i % 5 == 0 ? " , " : ",");
      tsv += std::to_string(value) + (j + 1 == m ? "\n" : "\t");
      // Zero cells are left out, and both indices are raised by 1 because MatrixMarket counts from
      // 1.
      if (value != 0) entryLines.push_back(std::to_string(i + 1) + " " + std::to_string(j + 1) + " " + std::to_string(value) + "\n");
    }
  }
  // The entries no longer come row by row, yet the sink still expects row-major order, so the
  // reader cannot simply pass them on as they arrive.
  std::shuffle(entryLines.begin(), entryLines.end(), random);
  // The size line must announce the exact number of entries, since the reader refuses both fewer
  // and more. Comment lines do not count.
  std::string mtx = "%%MatrixMarket matrix coordinate integer general\n" + std::to_string(n) + " " + std::to_string(m) + " " +
                    std::to_string(entryLines.size()) + "\n";
  // Puts a comment line before entries 50, 150, 250 and so on.
  for (size_t e = 0; e < entryLines.size(); ++e) mtx += (e % 100 == 50 ? "% comment\n" : "") + entryLines[e];
  TemporaryDirectory directory;
  // The extension alone selects the format here, as ReadWith is called without options.
  const std::pair<std::string, std::string> forms[] = {{"big.txt", text}, {"big.csv", csv}, {"big.tsv", tsv}, {"big.mtx", mtx}};
  for (const auto& [name, contents] : forms) {
    directory.Write(name, contents);
    WriteGzip(directory.File(name + ".gz"), contents);
    for (const std::string& fileName : {directory.File(name), directory.File(name + ".gz")}) {
      SCOPED_TRACE(fileName);
      ReadResult result = ReadWith(fileName);
      ASSERT_TRUE(result.ok) << result.error;
      EXPECT_EQ(result.n, n);
      EXPECT_EQ(result.m, m);
      EXPECT_EQ(result.s, s);
      EXPECT_EQ(result.values, values);
      EXPECT_TRUE(result.inOrder);
    }
  }
}

TEST(DataMatrixInput, LevelsAndPatternEntriesSetTheScale) {
  TemporaryDirectory directory;
  // pattern: every listed cell is 1, so s = 2; --levels raises s without changing the values.
  const std::string pattern = directory.Write("p.mtx", "%%matrixmarket MATRIX coordinate pattern general\n2 3 2\n1 3\n2 1\n");
  // The header words are written in unusual case on purpose and must still be recognised. The
  // entries (1, 3) and (2, 1) of the 2 × 3 matrix give the rows 0 0 1 and 1 0 0.
  ReadResult boolean = ReadWith(pattern);
  ASSERT_TRUE(boolean.ok) << boolean.error;
  EXPECT_EQ(boolean.s, 2);
  EXPECT_EQ(boolean.values, (std::vector<int32_t>{0, 0, 1, 1, 0, 0}));
  // Seven levels allow the values 0..6, but the listed cells must stay 1 and not be stretched to
  // the new largest value.
  ReadResult graded = ReadWith(pattern, Options(DataFileFormat::Automatic, 7));
  EXPECT_EQ(graded.s, 7);
  EXPECT_EQ(graded.values, boolean.values);
  // All zeros still make a Boolean matrix; no entries at all is a zero matrix.
  EXPECT_EQ(ReadWith(directory.Write("z.csv", "0,0\n0,0\n")).s, 2);
  // A size line with zero entries is valid and complete: all 3 · 2 = 6 cells are zeros.
  ReadResult empty = ReadWith(directory.Write("e.mtx", "%%MatrixMarket matrix coordinate integer general\n3 2 0\n"));
  ASSERT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(empty.values, std::vector<int32_t>(6, 0));
  // The text format keeps its header's s; --levels must agree with it.
  EXPECT_TRUE(ReadWith(directory.Write("t.txt", kText), Options(DataFileFormat::Automatic, 4)).ok);
}

// Each bad input, with the exact line a user sees (FILE stands for the path).
TEST(DataMatrixInput, ReportsEveryBadInputWithFileAndLine) {
  // A levels value of 0 means that no --levels is given; the bad value is then judged without an
  // upper limit from the user.
  struct Case {
    const char* name;
    const char* contents;
    int32_t levels;
    const char* expectedError;
  };
  const Case cases[] = {
      // CSV / TSV
      {"r.csv", "1,2,3\n4,5\n", 0, "data file 'FILE', line 2: row 2 has 2 values, but the first row has 3"},
      {"r.csv", "1,2\n\n4,5,6\n", 0, "data file 'FILE', line 3: row 2 has 3 values, but the first row has 2"},
      {"r.tsv", "1\t2\n1,2\n", 0, "data file 'FILE', line 2: expected an integer (data value at row 2, column 1), found '1,2'"},
      {"r.csv", "1,x,3\n", 0, "data file 'FILE', line 1: expected an integer (data value at row 1, column 2), found 'x'"},
      {"r.csv", "1,,3\n", 0, "data file 'FILE', line 1: expected an integer (data value at row 1, column 2), found an empty field"},
      {"r.csv", "1,2,\n", 0, "data file 'FILE', line 1: expected an integer (data value at row 1, column 3), found the end of the line"},
      {"r.csv", "1 2,3\n", 0, "data file 'FILE', line 1: expected ',' or the end of the line after the value at row 1, column 1, found '2'"},
      {"r.csv", "0,1\n1,-1\n", 0, "data file 'FILE', line 2: value -1 at row 2, column 2 is negative"},
      {"r.csv", "0,1\n1,3\n", 3, "data file 'FILE', line 2: value 3 at row 2, column 2 is outside 0..2"},
      {"r.csv", "0,1,2\n1,3,0\n", 3, "data file 'FILE', line 2: value 3 at row 2, column 2 is outside 0..2"},
      {"r.csv", "0,99999999999\n", 0, "data file 'FILE', line 1: '99999999999' does not fit a 32-bit integer (data value at row 1, column 2)"},
      {"r.csv", "0,2147483647\n", 0, "data file 'FILE', line 1: value 2147483647 at row 1, column 2 is too large for s = value + 1"},
      {"r.csv", "\n \n", 0, "data file 'FILE' holds no rows"},
      // MatrixMarket
      {"m.mtx", "%%MatrixMarket matrix coordinate real general\n2 2 1\n1 1 1\n", 0,
       "data file 'FILE', line 1: not a supported MatrixMarket header (expected '%%MatrixMarket matrix coordinate integer general' or '%%MatrixMarket matrix coordinate pattern general')"},
      {"m.mtx", "2 2 1\n1 1 1\n", 0,
       "data file 'FILE', line 1: not a supported MatrixMarket header (expected '%%MatrixMarket matrix coordinate integer general' or '%%MatrixMarket matrix coordinate pattern general')"},
      {"m.mtx", "%%MatrixMarket matrix coordinate integer symmetric\n2 2 1\n1 1 1\n", 0,
       "data file 'FILE', line 1: not a supported MatrixMarket header (expected '%%MatrixMarket matrix coordinate integer general' or '%%MatrixMarket matrix coordinate pattern general')"},
      {"m.mtx", "%%MatrixMarket matrix coordinate integer general\n% only comments\n", 0,
       "data file 'FILE' ends before its size line 'ROWS COLUMNS ENTRIES'"},
      {"m.mtx", "%%MatrixMarket matrix coordinate integer general\n2 2\n", 0,
       "data file 'FILE', line 2: expected the size line 'ROWS COLUMNS ENTRIES' (ROWS >= 1, COLUMNS >= 0, ENTRIES >= 0)"},
      {"m.mtx", "%%MatrixMarket matrix coordinate integer general\n2 two 1\n", 0,
       "data file 'FILE', line 2: expected the size line 'ROWS COLUMNS ENTRIES' (ROWS >= 1, COLUMNS >= 0, ENTRIES >= 0), found 'two'"},
      {"m.mtx", "%%MatrixMarket matrix coordinate integer general\n2 3 1\n3 1 1\n", 0,
       "data file 'FILE', line 3: row index 3 is outside 1..2"},
      {"m.mtx", "%%MatrixMarket matrix coordinate integer general\n2 3 1\n1 0 1\n", 0,
       "data file 'FILE', line 3: column index 0 is outside 1..3"},
      {"m.mtx", "%%MatrixMarket matrix coordinate integer general\n2 3 3\n1 1 1\n2 2 1\n%\n1 1 2\n", 0,
       "data file 'FILE', line 6: cell (1, 1) is listed again (first on line 3)"},
      {"m.mtx", "%%MatrixMarket matrix coordinate integer general\n2 3 2\n1 1 -2\n", 0,
       "data file 'FILE', line 3: value -2 at cell (1, 1) is negative"},
      {"m.mtx", "%%MatrixMarket matrix coordinate integer general\n2 3 1\n1 1 5\n", 5,
       "data file 'FILE', line 3: value 5 at cell (1, 1) is outside 0..4"},
      {"m.mtx", "%%MatrixMarket matrix coordinate integer general\n2 3 3\n1 1 1\n2 2 1\n", 0,
       "data file 'FILE' ends after 2 of the 3 entries its size line announces"},
      {"m.mtx", "%%MatrixMarket matrix coordinate integer general\n2 3 1\n1 1 1\n2 2 1\n", 0,
       "data file 'FILE', line 4: more entries than the 1 the size line announces"},
      {"m.mtx", "%%MatrixMarket matrix coordinate integer general\n2 3 1\n1 1\n", 0,
       "data file 'FILE', line 3: expected an entry 'ROW COLUMN VALUE' (3 integers), found 2"},
      {"m.mtx", "%%MatrixMarket matrix coordinate pattern general\n2 3 1\n1 x\n", 0,
       "data file 'FILE', line 3: expected an entry 'ROW COLUMN', found 'x'"},
      // The text format with --levels
      {"t.txt", "1 2 3\n0 1\n", 4, "data file 'FILE' has s = 3 in its header, but --levels gives 4"},
  };
  TemporaryDirectory directory;
  for (const Case& c : cases) {
    // Each file also with a long tail of blank or comment lines after the fault, which changes no
    // message but makes the readers take their in-window fast paths up to the faulty line.
    const std::string name = c.name;
    // Each filler is something its format skips: blanks and a comment line for MatrixMarket,
    // blanks for text, empty lines for CSV and TSV. Messages about a file that ends too early name
    // no line, so the longer file does not alter them either.
    const std::string tail = name.ends_with(".mtx") ? std::string(300, ' ') + "\n%" + std::string(300, ' ') + "\n"
                             : name.ends_with(".txt") ? std::string(600, ' ')
                                                      : std::string(300, '\n');
    for (const std::string& contents : {std::string(c.contents), c.contents + tail}) {
      // A MatrixMarket file also read twice instead of held: the same messages.
      for (const bool readTwice : {false, name.ends_with(".mtx")}) {
        // Every pass overwrites the same name, whose extension picks the reader and which also
        // appears in the message.
        const std::string fileName = directory.Write(c.name, contents);
        DataInputOptions options = Options(DataFileFormat::Automatic, c.levels);
        options.readMatrixMarketTwiceWhenInRowOrder = readTwice;
        ReadResult result = ReadWith(fileName, options);
        std::string expected = c.expectedError;
        // Replaces the first FILE only, which is enough as each message holds it once. A new case
        // without it would make replace throw, since find then returns npos.
        expected.replace(expected.find("FILE"), 4, fileName);
        EXPECT_FALSE(result.ok) << c.contents;
        EXPECT_EQ(result.error, expected) << c.contents << (contents.size() > strlen(c.contents) ? " (with tail)" : "")
                                          << (readTwice ? " (read twice)" : "");
        // A fault in a later row must be found before earlier rows are handed over: for
        // "0,1\n1,-1\n" the good first row may not arrive either.
        EXPECT_TRUE(result.values.empty()) << "values reached the sink from a bad file: " << c.contents;
      }
    }
  }
}

TEST(DataMatrixInput, ChoosesTheFormatByOptionOrName) {
  struct Case {
    const char* name;
    DataFileFormat expected;
  };
  // Case does not matter in the extension, and a final .gz is looked through to the one before it.
  // With nothing before .gz, or with no dot at all as in "csv", the choice falls back to Text.
  const Case cases[] = {{"a.csv", DataFileFormat::Csv},       {"a.TSV", DataFileFormat::Tsv},
                        {"a.mtx.gz", DataFileFormat::MatrixMarket}, {"a.txt", DataFileFormat::Text},
                        {"a.gz", DataFileFormat::Text},       {"csv", DataFileFormat::Text}};
  for (const Case& c : cases) EXPECT_EQ(DataInputOptions::FormatFromFileName(c.name), c.expected) << c.name;
  DataFileFormat format = DataFileFormat::Automatic;
  // Goes from name to format and back, so the two functions cannot drift apart for these four
  // names.
  for (const char* name : {"text", "csv", "tsv", "mtx"}) {
    ASSERT_TRUE(DataInputOptions::ParseFormatName(name, &format)) << name;
    EXPECT_STREQ(DataInputOptions::FormatName(format), name);
  }
  // Option names are matched exactly, unlike file extensions, where upper case is accepted.
  EXPECT_FALSE(DataInputOptions::ParseFormatName("CSV", &format));
  int32_t levels = 0;
  std::string message;
  EXPECT_TRUE(DataInputOptions::ParseLevels("5", &levels, &message));
  EXPECT_EQ(levels, 5);
  // One below the smallest allowed 2, a negative number, trailing text, nothing at all, and
  // 2147483648, which is one more than a signed 32-bit integer holds.
  for (const char* bad : {"1", "-3", "5x", "", "2147483648"}) {
    EXPECT_FALSE(DataInputOptions::ParseLevels(bad, &levels, &message)) << bad;
    EXPECT_EQ(message, std::string("invalid number of levels '") + bad + "' (an integer from 2 to 2147483647)");
  }
}

// Headers that promise more than the input holds: a regular file too short for its header is
// refused before any value reaches the sink (with the message of the first missing value), a
// pipe's header is never trusted, and an endless device stops at its first token.
TEST(DataMatrixInput, UncheckedHeadersAllocateNothing) {
  TemporaryDirectory directory;
  const std::string promise = directory.Write("huge.txt", "1000000 1000000 2\n0 1 1\n");
  // The baseline is taken after the directory and the file name exist, so their memory does not
  // count towards the difference measured below.
  const size_t before = mallinfo2().uordblks;
  {
    DataMatrixInput reader(promise, {});
    int32_t n = 0, m = 0;
    int32_t s = 0;
    // The header is well formed and must be accepted; the refusal belongs to the later stage.
    ASSERT_TRUE(reader.OpenAndReadHeader(&n, &m, &s));
    // One factor is widened before multiplying, because 10^12 does not fit 32 bits although n and
    // m each do.
    EXPECT_EQ(static_cast<int64_t>(n) * m, 1000000000000);
    // The whole file is 24 bytes long and cannot hold 10^12 values.
    EXPECT_FALSE(reader.ShapeFitsInInput());
    RecordingSink sink(m);
    EXPECT_FALSE(reader.ReadAllValues(&sink));
    EXPECT_EQ(reader.GetErrorMessage(), "data file '" + promise +
                                            "' ends after 3 of its 1000000000000 data values (1000000 rows of 1000000); "
                                            "the value at row 1, column 4 is missing");
    EXPECT_EQ(sink.numSegments, 0);
    // The reader's window is all it holds.
    EXPECT_LT(mallinfo2().uordblks - before, 1u << 20);
  }
  {
    // The length of a pipe cannot be known in advance, so here, unlike with the regular file, the
    // three values do reach the sink before the end is noticed. The message is the same apart from
    // the name.
    StandardInputPipe input("1000000 1000000 2\n0 1 1\n");
    ReadResult piped = ReadWith("-");
    EXPECT_FALSE(piped.fits);
    EXPECT_EQ(piped.values, (std::vector<int32_t>{0, 1, 1}));
    EXPECT_EQ(piped.error,
              "data file '-' ends after 3 of its 1000000000000 data values (1000000 rows of 1000000); the value at row 1, column 4 is missing");
  }
  // NUL bytes are neither digits nor white space, so the first token would go on for ever. The
  // reader has to give up on it, and the message shows ten bytes and then dots.
  ReadResult zeros = ReadWith("/dev/zero");
  EXPECT_EQ(zeros.error,
            "data file '/dev/zero', line 1: expected an integer (the number of rows n), found "
            "'\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00...'");
  // CSV has no header, so the same bytes are already reported as the first data value.
  ReadResult zerosAsCsv = ReadWith("/dev/zero", Options(DataFileFormat::Csv));
  EXPECT_EQ(zerosAsCsv.error,
            "data file '/dev/zero', line 1: expected an integer (data value at row 1, column 1), found "
            "'\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00...'");
  // A regular file that does hold its values may be allocated at once.
  ReadResult fits = ReadWith(directory.Write("fits.txt", "1 2 2\n0 1"));
  // The last value ends at the end of the file without a newline and must still count.
  EXPECT_TRUE(fits.ok && fits.fits) << fits.error;
}

TEST(DataMatrixInput, ReportsUnreadableAndCorruptFiles) {
  TemporaryDirectory directory;
  EXPECT_EQ(ReadWith(directory.File("absent.csv")).error,
            "cannot open data file '" + directory.File("absent.csv") + "': No such file or directory");
  // A directory can be opened but not read, hence "cannot read" here and "cannot open" for the
  // absent file.
  EXPECT_EQ(ReadWith(directory.path).error, "cannot read data file '" + directory.path + "': Is a directory");
  // A gzip file cut short, and one with damaged compressed bytes.
  std::string text = kText;
  for (int i = 0; i < 200; ++i) text += "0 ";
  WriteGzip(directory.File("whole.txt.gz"), text);
  const std::string compressed = TemporaryDirectory::Read(directory.File("whole.txt.gz"));
  // Half the file loses the trailer and part of the compressed data as well.
  const std::string truncated = directory.Write("truncated.txt.gz", compressed.substr(0, compressed.size() / 2));
  EXPECT_EQ(ReadWith(truncated).error,
            "cannot read data file '" + truncated + "': the compressed data ends early (truncated gzip file)");
  std::string damaged = compressed;
  // The gzip header written by GzipMember takes 10 bytes, so bytes 12 to 19 lie in the compressed
  // data: the file is still recognised as gzip and fails while inflating.
  for (size_t i = 12; i < 20; ++i) damaged[i] = static_cast<char>(0xff);
  const std::string corrupt = directory.Write("corrupt.txt.gz", damaged);
  // Compares the beginning only: rfind with position 0 gives 0 exactly when the message starts
  // with this text. The detail in the brackets depends on how the damage is met.
  EXPECT_EQ(ReadWith(corrupt).error.rfind("cannot read data file '" + corrupt + "': corrupt compressed data (", 0), 0u)
      << ReadWith(corrupt).error;
  // A member whose trailer (CRC-32 and length, its last 8 bytes) is cut or does not match: the
  // text form stops parsing after its last value, yet the damage is found in every form.
  const std::string csv = "3,3,0,0,1\n0,1,3,3,3\n";
  for (const auto& [name, contents] : {std::pair{"cut.txt.gz", std::string(kText)}, std::pair{"cut.csv.gz", csv}}) {
    const std::string whole = GzipMember(contents);
    // From one missing byte to the whole trailer. The compressed data itself stays complete, so
    // every value can be decoded and only reading on to the end of the member shows the loss.
    for (size_t cut = 1; cut <= 8; ++cut) {
      const std::string file = directory.Write(name, whole.substr(0, whole.size() - cut));
      EXPECT_EQ(ReadWith(file).error, "cannot read data file '" + file + "': the compressed data ends early (truncated gzip file)")
          << cut;
    }
    // One digit changed in a stored (uncompressed) block: only the CRC tells.
    std::string altered = GzipMember(contents, 0);
    // A stored block keeps the text readable, so the digit can be found in it. The CSV then starts
    // 2,3 instead of 3,3, and the first text row 2 1 2 3 instead of 0 1 2 3. Both remain valid
    // input of the same length with the same s, so parsing has nothing to object to.
    altered[altered.find("3,3") != std::string::npos ? altered.find("3,3") : altered.find("0 1 2 3")] = '2';
    const std::string file = directory.Write(name, altered);
    EXPECT_EQ(ReadWith(file).error, "cannot read data file '" + file + "': corrupt compressed data (incorrect data check)");
  }
}

}  // namespace
