/*
 * Exercises a reader of text files that hold n, m and s followed by n·m values, expecting either
 * exactly those values or one exact message that gives the place of the first fault. Inputs come
 * from plain files, gzip files and pipes. In every test Open and ReadHeader come before any value,
 * because the header fixes how many values follow and their range 0..s-1. Values are then pulled
 * one at a time with ReadValue or pushed in bulk into a RecordingSink, and the two routes are
 * finally compared on random files.
 */
#include "input/TextDataReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include <sys/stat.h>

#include "tests/support/TemporaryDirectory.h"

namespace {

// After a failure, `values` still holds what was read before the fault; `header` stays empty if
// opening or header reading was what failed. `error` is set only when `ok` is false.
struct ReadOutcome {
  bool ok;
  std::vector<int32_t> header;
  std::vector<int32_t> values;
  std::string error;
};

// Reads the header and then n·m values, stopping at the first failure.
ReadOutcome ReadAll(const std::string& fileName) {
  ReadOutcome outcome{false, {}, {}, ""};
  TextDataReader reader(fileName.c_str());
  int32_t n = 0, m = 0, s = 0;
  // The short circuit keeps ReadHeader from running on a reader that did not open, so the message
  // belongs to whichever step failed first.
  if (!reader.Open() || !reader.ReadHeader(&n, &m, &s)) {
    outcome.error = reader.GetErrorMessage();
    return outcome;
  }
  outcome.header = {n, m, s};
  // One operand is widened before the multiplication, so a large n·m is not computed in 32 bits.
  for (int64_t i = 0; i < static_cast<int64_t>(n) * m; ++i) {
    // -1 is never a legal value, so a read that succeeded without storing anything would show up
    // in the comparison.
    int32_t value = -1;
    if (!reader.ReadValue(&value)) {
      outcome.error = reader.GetErrorMessage();
      return outcome;
    }
    outcome.values.push_back(value);
  }
  outcome.ok = true;
  return outcome;
}

TEST(TextDataReader, ReadsValuesWhateverTheLineLayout) {
  TemporaryDirectory directory;
  const std::vector<int32_t> expected = {0, 1, 2, 2, 1, 0};
  // Covers a last value ended by the end of the file, CR LF, blank lines, tabs and a form feed as
  // separators, and a plus sign in header and data. The trailing junk does no harm because only
  // 2·3 = 6 values are requested, so it is never parsed as one.
  for (const char* contents : {"2 3 3\n0 1 2\n2 1 0\n", "2 3 3 0 1 2 2 1 0", "\t2\r\n3\n3\n\n0 1\n2 2\f1 0   trailing junk",
                               "+2 3 3 +0 1 2 2 1 0\n"}) {
    ReadOutcome outcome = ReadAll(directory.Write("data.txt", contents));
    ASSERT_TRUE(outcome.ok) << contents << ": " << outcome.error;
    EXPECT_EQ(outcome.header, (std::vector<int32_t>{2, 3, 3})) << contents;
    EXPECT_EQ(outcome.values, expected) << contents;
  }
}

TEST(TextDataReader, ReportsEveryMalformedInputWithItsPlace) {
  TemporaryDirectory directory;
  struct Case {
    const char* contents;
    const char* expectedError;
  };
  const Case cases[] = {
      {"", "data file 'FILE' ends before its header is complete: the number of rows n is missing (the file starts with n, m and s)"},
      {"2 3", "data file 'FILE' ends before its header is complete: the number of discrete values s is missing (the file starts with n, m and s)"},
      {"2 x 3", "data file 'FILE', line 1: expected an integer (the number of columns m), found 'x'"},
      {"2 3 3\n0 1 2\n2 1.5 0\n", "data file 'FILE', line 3: expected an integer (data value at row 2, column 2), found '1.5'"},
      {"2 3 3\n0 1 2\n2 1\n", "data file 'FILE' ends after 5 of its 6 data values (2 rows of 3); the value at row 2, column 3 is missing"},
      {"2 3 3\n0 1 3\n", "data file 'FILE', line 2: value 3 at row 1, column 3 is outside 0..2"},
      {"2 3 3\n0 -1 2\n", "data file 'FILE', line 2: value -1 at row 1, column 2 is outside 0..2"},
      {"2 3 3\n\n\n0 1 99999999999\n", "data file 'FILE', line 4: '99999999999' does not fit a 32-bit integer (data value at row 1, column 3)"},
      {"2 3 3\n0 1 2 -\n", "data file 'FILE', line 2: expected an integer (data value at row 2, column 1), found '-'"},
      {"2 3 3\n0 1 2 ++1\n", "data file 'FILE', line 2: expected an integer (data value at row 2, column 1), found '++1'"},
      {"2 3 3\n0 1 2 +-1\n", "data file 'FILE', line 2: expected an integer (data value at row 2, column 1), found '+-1'"},
      {"2 3 3\n0 1 \x01\n", "data file 'FILE', line 2: expected an integer (data value at row 1, column 3), found '\\x01'"},
  };
  for (const Case& c : cases) {
    std::string fileName = directory.Write("data.txt", c.contents);
    ReadOutcome outcome = ReadAll(fileName);
    std::string expected = c.expectedError;
    // The path is known only at run time, so the four characters of the placeholder are replaced
    // by it before the comparison.
    expected.replace(expected.find("FILE"), 4, fileName);
    EXPECT_FALSE(outcome.ok) << c.contents;
    EXPECT_EQ(outcome.error, expected) << c.contents;
  }
}

TEST(TextDataReader, ReportsFilesThatCannotBeRead) {
  TemporaryDirectory directory;
  ReadOutcome missing = ReadAll(directory.File("absent.txt"));
  EXPECT_EQ(missing.error, "cannot open data file '" + directory.File("absent.txt") + "': No such file or directory");
  // On Linux a directory can be opened for reading and fails only when read, hence "cannot read"
  // here against "cannot open" above.
  ReadOutcome isDirectory = ReadAll(directory.path);
  EXPECT_EQ(isDirectory.error, "cannot read data file '" + directory.path + "': Is a directory");
}

TEST(TextDataReader, ReadsFromAPipe) {
  // Streams have no size up front; the buffer must grow past its first capacity.
  std::string contents = "1 70000 2\n";
  for (int i = 0; i < 70000; ++i) contents += (i % 3 == 0) ? "1 " : "0 ";
  TemporaryDirectory directory;
  std::string fileName = directory.Write("data.txt", contents);
  // A named pipe delivers the file in pieces, like standard input would.
  std::string fifo = directory.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string writer = "cat " + fileName + " > " + fifo + " &";
  // The trailing & matters: opening a named pipe for writing blocks until someone opens it for
  // reading, so a foreground cat would keep system() from ever returning and ReadAll from
  // starting.
  ASSERT_EQ(std::system(writer.c_str()), 0);
  ReadOutcome outcome = ReadAll(fifo);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  // Must be an assertion that stops the test, as the next line indexes the last element.
  ASSERT_EQ(outcome.values.size(), 70000u);
  EXPECT_EQ(outcome.values[69999], 69999 % 3 == 0 ? 1 : 0);
}

}  // namespace

namespace {

TEST(TextDataReader, RewindReadsTheSameValuesAgain) {
  TemporaryDirectory directory;
  TextDataReader reader(directory.Write("data.txt", "2 2 4\n3 1\n0 2\n").c_str());
  int32_t n = 0, m = 0, s = 0;
  ASSERT_TRUE(reader.Open() && reader.ReadHeader(&n, &m, &s));
  for (int pass = 0; pass < 2; ++pass) {
    // A fresh vector for each pass keeps the results of the first pass from hiding a failed
    // rewind. The header is not read again, so rewinding must land just behind it.
    std::vector<int32_t> values(4, -1);
    for (int32_t& value : values) ASSERT_TRUE(reader.ReadValue(&value)) << reader.GetErrorMessage();
    EXPECT_EQ(values, (std::vector<int32_t>{3, 1, 0, 2})) << "pass " << pass;
    reader.RewindToFirstValue();
  }
}

}  // namespace

#include "tests/input/DataInputTestSupport.h"

namespace {

TEST(TextDataReader, NoValueIsReadPastTheMatrix) {
  TemporaryDirectory directory;
  const std::string fileName = directory.Write("data.txt", "1 2 2\n1 0 1 1 1\n");
  TextDataReader reader(fileName.c_str());
  int32_t n = 0, m = 0, s = 0, value = -1;
  ASSERT_TRUE(reader.Open() && reader.ReadHeader(&n, &m, &s));
  ASSERT_TRUE(reader.ReadValue(&value) && reader.ReadValue(&value));
  // The line holds five numbers but the header promises 1·2 = 2, so the third read is refused
  // although a parsable token follows.
  EXPECT_FALSE(reader.ReadValue(&value));
  EXPECT_EQ(reader.GetErrorMessage(), "data file '" + fileName + "': all 2 data values have been read (1 rows of 2)");
  // Still the second value: a refused read leaves the output alone, whereas reading on would have
  // stored 1.
  EXPECT_EQ(value, 0);
}

// Reading ends with the n·m-th value: a pipe that goes on with NUL bytes for ever after the
// values would never let a reader that looks further finish.
TEST(TextDataReader, StopsAfterTheLastValueOfAnEndlessStream) {
  StandardInputPipe input("2 2 3\n2 1\n0 2\n", true);
  TextDataReader reader("-");
  // Called before Open here; this test makes a single pass and never rewinds.
  reader.DisableRewind();
  int32_t n = 0, m = 0, s = 0;
  ASSERT_TRUE(reader.Open() && reader.ReadHeader(&n, &m, &s)) << reader.GetErrorMessage();
  EXPECT_FALSE(reader.HeaderFitsInFile());
  RecordingSink sink(m);
  ASSERT_TRUE(reader.ReadValues(&sink)) << reader.GetErrorMessage();
  EXPECT_EQ(sink.values_, (std::vector<int32_t>{2, 1, 0, 2}));
}

// Files several windows long: tokens and white-space runs that straddle window ends, long
// tokens, and the line of a late fault must all come out as in a single buffer.
TEST(TextDataReader, TokensAcrossWindowEndsReadAsInOneBuffer) {
  const int64_t numValues = 300000;
  std::string contents = "1 " + std::to_string(numValues) + " 10\n";
  std::vector<int32_t> expected;
  int64_t numLines = 2;
  for (int64_t i = 0; i < numValues; ++i) {
    // Every fifth value is a negative zero with up to ten digits.
    const int32_t value = i % 5 == 4 ? 0 : static_cast<int32_t>((i * 7) % 10);
    expected.push_back(value);
    // The five layouts differ in length, so tokens and gaps fall at shifting offsets. For i = 1
    // the value 7 is written with a plus sign and a long run of zeros: many digits, yet no
    // overflow. For i = 4 the token is a minus sign and five zeros, for i = 9 a minus sign and
    // ten. The last index, 299999, takes the default branch and ends in a space, which keeps the
    // bad token appended later separate.
    switch (i % 5) {
      case 0: contents += std::to_string(value) + " "; break;
      case 1: contents += "+000000000000000000" + std::to_string(value) + "\t\t"; break;
      case 2: contents += std::to_string(value) + "\n"; ++numLines; break;
      case 3: contents += std::string(37, ' ') + std::to_string(value) + "\r\n"; ++numLines; break;
      default: contents += "-" + std::string(1 + i % 10, '0') + " "; break;
    }
  }
  TemporaryDirectory directory;
  const std::string good = directory.Write("good.txt", contents);
  WriteGzip(directory.File("good.txt.gz"), contents, 2);
  // The gzip file holds the same text, so both must give identical values.
  for (const std::string& fileName : {good, directory.File("good.txt.gz")}) {
    TextDataReader reader(fileName.c_str());
    int32_t n = 0, m = 0, s = 0;
    ASSERT_TRUE(reader.Open() && reader.ReadHeader(&n, &m, &s));
    RecordingSink sink(m);
    ASSERT_TRUE(reader.ReadValues(&sink)) << reader.GetErrorMessage();
    EXPECT_TRUE(sink.inOrder);
    EXPECT_EQ(sink.values_, expected) << fileName;
  }
  // A bad token of 100 bytes at the very end, and a short file's missing value.
  const std::string badToken = std::string(60, '1') + "x" + std::string(39, '2');
  // Announces one value more than `contents` holds, so that the bad token is requested, as value
  // 300001. The new header is again a single line, which keeps `numLines` valid.
  const std::string badHeader = "1 " + std::to_string(numValues + 1) + " 10\n";
  const std::string badFile = directory.Write("bad2.txt", badHeader + contents.substr(contents.find('\n') + 1) + badToken);
  TextDataReader reader(badFile.c_str());
  int32_t n = 0, m = 0, s = 0;
  ASSERT_TRUE(reader.Open() && reader.ReadHeader(&n, &m, &s));
  RecordingSink sink(m);
  EXPECT_FALSE(reader.ReadValues(&sink));
  // The leading digits already overflow, so that is the fault reported, not the 'x' after them;
  // the message quotes the first 40 bytes of the token and then an ellipsis.
  EXPECT_EQ(reader.GetErrorMessage(), "data file '" + badFile + "', line " + std::to_string(numLines) + ": '" +
                                          std::string(40, '1') + "...' does not fit a 32-bit integer (data value at row 1, column " +
                                          std::to_string(numValues + 1) + ")");
  EXPECT_EQ(sink.values_.size(), static_cast<size_t>(numValues)) << "every value before the fault reaches the sink";
}

TEST(TextDataReader, RewindReadsCompressedFilesAndPipesAgain) {
  TemporaryDirectory directory;
  WriteGzip(directory.File("data.txt.gz"), "2 2 4\n3 1\n0 2\n");
  for (bool fromPipe : {false, true}) {
    SCOPED_TRACE(fromPipe ? "pipe" : "gzip file");
    // Declared outside the `if` and before the reader, so the pipe outlives the reader that uses
    // it.
    std::unique_ptr<StandardInputPipe> input;
    if (fromPipe) input = std::make_unique<StandardInputPipe>("2 2 4\n3 1\n0 2\n");
    const std::string fileName = fromPipe ? "-" : directory.File("data.txt.gz");
    TextDataReader reader(fileName.c_str());
    int32_t n = 0, m = 0, s = 0;
    ASSERT_TRUE(reader.Open() && reader.ReadHeader(&n, &m, &s)) << reader.GetErrorMessage();
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<int32_t> values(4, -1);
      for (int32_t& value : values) ASSERT_TRUE(reader.ReadValue(&value)) << reader.GetErrorMessage();
      EXPECT_EQ(values, (std::vector<int32_t>{3, 1, 0, 2})) << "pass " << pass;
      // A pipe cannot be repositioned, so the reader has to supply the values again by other
      // means; DisableRewind is therefore not called here.
      ASSERT_TRUE(reader.RewindToFirstValue()) << reader.GetErrorMessage();
    }
  }
}

}  // namespace

namespace {

// ReadValues takes a vectorized path for runs of one-digit values and a scalar path for short
// decimals inside the window; ReadValue, one token at a time, is the reference. On random files
// mixing every kind of token (out-of-range digits, signs, long and bad tokens, every white-space
// byte) both must deliver the same values and fail with the same message.
TEST(TextDataReader, BulkReadAgreesWithReadingOneValueAtATime) {
  // Some tokens are good or bad depending on s, which runs from 2 to 13: "12" is legal only for s
  // = 13 and "007" from s = 8 on. "123456789" fits 32 bits but is always out of range, and
  // 4294967297 is 2^32 + 1, which would pass for 1 if cut to 32 bits.
  const std::vector<std::string> tokens = {"0", "1", "2", "3", "4", "5", "9", "12", "+1", "-0", "007", "1x", "x",
                                           "99999999999", "123456789", "4294967297"};
  const std::vector<std::string> separators = {" ", " ", " ", "\n", "\t", "\r\n", "\f", "\v", "   "};
  std::mt19937 random(20261221);
  TemporaryDirectory directory;
  for (int trial = 0; trial < 150; ++trial) {
    const int32_t s = std::uniform_int_distribution<int32_t>(2, 13)(random);
    const int32_t m = std::uniform_int_distribution<int32_t>(1, 40)(random);
    const int32_t n = std::uniform_int_distribution<int32_t>(1, 40)(random);
    // Mostly clean files, so that the fault (if any) comes late, after long vectorized runs.
    const int faultRate = std::uniform_int_distribution<int>(0, 3)(random) == 0 ? 0 : 2000;
    std::string contents = std::to_string(n) + " " + std::to_string(m) + " " + std::to_string(s) + "\n";
    // Between one token too few and three too many: a missing one must give the early end message,
    // and surplus ones must be ignored by both readers.
    const int64_t numTokens = static_cast<int64_t>(n) * m - std::uniform_int_distribution<int>(-3, 1)(random);
    for (int64_t t = 0; t < numTokens; ++t) {
      // A rate of 0 has to be tested first, since a draw from 0..0 is never above 20 and would
      // make every token a special one. With 2000, 21 of 2001 draws pick from `tokens`, about one
      // in a hundred.
      const bool plain = faultRate == 0 || std::uniform_int_distribution<int>(0, faultRate)(random) > 20;
      contents += plain ? std::to_string(std::uniform_int_distribution<int32_t>(0, s - 1)(random))
                        : tokens[std::uniform_int_distribution<size_t>(0, tokens.size() - 1)(random)];
      const bool plainSeparator = std::uniform_int_distribution<int>(0, 9)(random) > 0;
      contents += plainSeparator ? " " : separators[std::uniform_int_distribution<size_t>(0, separators.size() - 1)(random)];
    }
    const std::string fileName = directory.Write("data.txt", contents);
    SCOPED_TRACE(contents);

    TextDataReader reference(fileName.c_str());
    int32_t rn = 0, rm = 0, rs = 0;
    ASSERT_TRUE(reference.Open() && reference.ReadHeader(&rn, &rm, &rs));
    std::vector<int32_t> referenceValues;
    std::string referenceError;
    // Stops at the first failure, so `referenceError` stays empty exactly when all n·m values were
    // read.
    for (int64_t i = 0; i < static_cast<int64_t>(n) * m; ++i) {
      int32_t value = -1;
      if (!reference.ReadValue(&value)) {
        referenceError = reference.GetErrorMessage();
        break;
      }
      referenceValues.push_back(value);
    }

    TextDataReader bulk(fileName.c_str());
    bulk.DisableRewind();
    ASSERT_TRUE(bulk.Open() && bulk.ReadHeader(&rn, &rm, &rs));
    RecordingSink sink(m);
    // No value has been taken yet, so the remaining values are the whole matrix.
    const bool ok = bulk.ReadRemainingValues(&sink);
    EXPECT_EQ(ok, referenceError.empty());
    EXPECT_EQ(ok ? std::string() : bulk.GetErrorMessage(), referenceError);
    // Holds for failing files too: the bulk path must deliver every value before the fault and
    // none after it.
    EXPECT_EQ(sink.values_, referenceValues);
    EXPECT_TRUE(sink.inOrder);
  }
}

}  // namespace
