/**
 * @file LabelledTablesEndToEndTest.cpp
 * @brief A survey as a data frame library exports it (a header, respondent ids, answers 1..5
 *        written "3.0", unanswered cells empty) through both builds of packed-factorizer and
 *        through factorization-score: the fit is that of the same numbers as a plain text file,
 *        the labelled result files carry the ids and the question names and the answers' own
 *        values, and what cannot apply is refused with one line and nothing written.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProgramRunner.h"
#include "tests/support/ResultFileText.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

using Matrix = std::vector<std::vector<int>>;

// Runs the program inside the test's directory, so the data and result files can be given by bare
// names, which also appear unchanged in the messages the tests compare.
ProgramRun RunIn(const TemporaryDirectory& directory, const std::string& program, const std::vector<std::string>& arguments) {
  return RunProgram(program, arguments, {.workingDirectory = directory.path});
}

// Answers 1..5, 0 for an unanswered cell.
const Matrix kAnswers = {{5, 1, 1, 2, 1, 5}, {5, 3, 1, 1, 2, 3}, {4, 3, 2, 0, 4, 4}, {1, 1, 3, 2, 5, 3},
                         {3, 3, 4, 3, 1, 4}, {4, 5, 4, 2, 2, 4}, {4, 4, 5, 2, 5, 1}, {0, 5, 5, 2, 1, 2},
                         {1, 5, 4, 3, 2, 3}, {1, 4, 3, 5, 5, 2}};

// Ids start at r100 for row 0, so an id taken from the data cannot be confused with a line number
// counted from 1.
std::string Id(size_t row) { return "r" + std::to_string(100 + row); }

/// The survey as a data frame writes it: "respondent,q1,…", then "r100,5.0,1.0,…".
std::string SurveyCsv(const Matrix& answers) {
  std::string text = "respondent";
  for (size_t j = 0; j < answers[0].size(); ++j) text += ",q" + std::to_string(j + 1);
  text += "\n";
  for (size_t i = 0; i < answers.size(); ++i) {
    text += Id(i);
    // An unanswered cell becomes an empty field between its commas: the third row is written
    // "r102,4.0,3.0,2.0,,4.0,4.0".
    for (const int answer : answers[i]) text += "," + (answer == 0 ? std::string() : std::to_string(answer) + ".0");
    text += "\n";
  }
  return text;
}

/// The same table as levels 0..4 in the text form, "?" for an unanswered cell.
std::string SurveyText(const Matrix& answers) {
  // The header gives rows, columns and the number of levels, 5 for the levels 0..4.
  std::string text = std::to_string(answers.size()) + " " + std::to_string(answers[0].size()) + " 5\n";
  for (const auto& row : answers) {
    // Each answer is lowered by one, which is what --first-level 1 has to do for the CSV form: the
    // third row, 4 3 2 0 4 4, becomes "3 2 1 ? 3 3".
    for (const int answer : row) text += (answer == 0 ? std::string("?") : std::to_string(answer - 1)) + " ";
    text += "\n";
  }
  return text;
}

/// The lines of a CSV file, split at commas (the fixture's names hold none).
std::vector<std::vector<std::string>> CsvLines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Starting with one empty field and adding another at each comma keeps empty fields: "a,,b"
    // gives three, the middle one empty, and a line ending in a comma has an empty last field.
    std::vector<std::string> fields(1);
    for (const char c : line) {
      if (c == ',') {
        fields.emplace_back();
      } else {
        fields.back().push_back(c);
      }
    }
    lines.push_back(fields);
  }
  return lines;
}

/// The values of a labelled result, less `firstLevel`, and its names (first field per line).
Matrix CsvResult(const std::vector<std::vector<std::string>>& lines, int firstLevel, std::vector<std::string>* names) {
  Matrix result;
  for (size_t line = 1; line < lines.size(); ++line) {
    names->push_back(lines[line][0]);
    std::vector<int> values;
    // std::stoi throws on a field that does not start with a number, so an empty value ends the
    // test instead of counting as a level. With firstLevel 1 the field "5" gives level 4.
    for (size_t field = 1; field < lines[line].size(); ++field) values.push_back(std::stoi(lines[line][field]) - firstLevel);
    result.push_back(values);
  }
  return result;
}

// The parameter is the program path, and each test gets its own directory for each build.
class LabelledTables : public testing::TestWithParam<const char*> {
 protected:
  TemporaryDirectory directory;
};

TEST_P(LabelledTables, TheSurveyFitsAsItsPlainNumbersAndTheResultsCarryItsNames) {
  directory.Write("survey.csv", SurveyCsv(kAnswers));
  directory.Write("survey.txt", SurveyText(kAnswers));
  // Both runs need the same factor count and seed, so that the way the data is read is the only
  // thing that can make their results differ.
  const std::vector<std::string> common = {"-k", "2", "--seed", "7", "--no-progress"};
  // The empty argument after --missing is the marker itself: an empty field counts as unanswered.
  // The plain run uses "?" for the same cells, and the result names differ so that both pairs of
  // files remain for the comparison.
  std::vector<std::string> labelled = {"-s", "survey.csv", "--header", "--row-names", "--first-level", "1", "--missing", "",
                                       "-D", "u.csv", "-b", "b.csv", "--report", "r.json"};
  std::vector<std::string> plain = {"-s", "survey.txt", "--missing", "?", "-D", "u.txt", "-b", "b.txt"};
  labelled.insert(labelled.end(), common.begin(), common.end());
  plain.insert(plain.end(), common.begin(), common.end());
  const ProgramRun labelledRun = RunIn(directory, GetParam(), labelled);
  const ProgramRun plainRun = RunIn(directory, GetParam(), plain);
  ASSERT_EQ(labelledRun.exitStatus, 0) << labelledRun.standardError;
  ASSERT_EQ(plainRun.exitStatus, 0) << plainRun.standardError;
  EXPECT_EQ(labelledRun.standardOutput, plainRun.standardOutput);
  // The table has 10 × 6 = 60 cells and two of them are unanswered. This also shows that the empty
  // fields were not read as answers, which the equality of both outputs alone would not.
  EXPECT_NE(labelledRun.standardOutput.find("(observed cells: 58)"), std::string::npos) << labelledRun.standardOutput;

  const auto usageLines = CsvLines(TemporaryDirectory::Read(directory.File("u.csv")));
  const auto basisLines = CsvLines(TemporaryDirectory::Read(directory.File("b.csv")));
  // The usage file takes its first heading from the data's id column. The basis file has one line
  // per question, and its first heading is the fixed word "column".
  EXPECT_EQ(usageLines.at(0), (std::vector<std::string>{"respondent", "factor1", "factor2"}));
  EXPECT_EQ(basisLines.at(0), (std::vector<std::string>{"column", "factor1", "factor2"}));
  std::vector<std::string> ids, questions;
  // Both result files hold values on the answers' scale, so 1 is taken off before they are
  // compared with the levels in the plain run's files.
  const Matrix usage = CsvResult(usageLines, 1, &ids);
  const Matrix basis = CsvResult(basisLines, 1, &questions);
  // ids.at throws if the file has too few lines; a surplus line would show in the comparison of
  // the whole usage matrix.
  for (size_t i = 0; i < kAnswers.size(); ++i) EXPECT_EQ(ids.at(i), Id(i));
  EXPECT_EQ(questions, (std::vector<std::string>{"q1", "q2", "q3", "q4", "q5", "q6"}));
  // The answers' own values 1..5 in the files; the levels are those of the plain run.
  EXPECT_EQ(usage, ParseResultRows(TemporaryDirectory::Read(directory.File("u.txt"))));
  EXPECT_EQ(basis, ParseResultRows(TemporaryDirectory::Read(directory.File("b.txt"))));
  const nlohmann::json report = nlohmann::json::parse(TemporaryDirectory::Read(directory.File("r.json")));
  EXPECT_EQ(report["first_level"], 1);
  EXPECT_EQ(report["levels"], 5);
}

TEST_P(LabelledTables, ResultFormsFollowTheOptionAndTheName) {
  directory.Write("d.txt", "3 2 2\n1 0\n0 1\n1 1\n");
  directory.Write("d.csv", "a,b\n1,0\n0,1\n1,1\n");
  const std::vector<std::string> fit = {"-k", "1", "--seed", "1", "--no-progress"};
  // The order of the options matters here: the test reads the data name at index 1, the usage name
  // at index 3 and the basis name at index 5, so a new case has to begin with -s, -D and -b in
  // this order.
  struct Case {
    std::vector<std::string> options;
    const char* usageStart;  // the file's first line
    const char* basisStart;
  };
  // A text result starts with its number of lines, 3 for the usage (rows) and 2 for the basis
  // (columns), while a csv result starts with its heading. The third case shows that with labelled
  // data the form follows each file's own name, and the fourth that --output-format overrides the
  // name.
  const std::vector<Case> cases = {
      // A .csv name alone, without labelled data, is written as it always was.
      {{"-s", "d.txt", "-D", "u.csv", "-b", "b.csv"}, "3", "2"},
      {{"-s", "d.txt", "-D", "u.csv", "-b", "b.csv", "--output-format", "csv"}, "row,factor1", "column,factor1"},
      {{"-s", "d.csv", "-D", "u.csv", "-b", "b.txt", "--header"}, "row,factor1", "2"},
      {{"-s", "d.csv", "-D", "u.csv", "-b", "b.csv", "--header", "--output-format", "text"}, "3", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[1] + " " + c.options[c.options.size() - 1]);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), fit.begin(), fit.end());
    const ProgramRun run = RunIn(directory, GetParam(), arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    const std::string usage = TemporaryDirectory::Read(directory.File(c.options[3]));
    const std::string basis = TemporaryDirectory::Read(directory.File(c.options[5]));
    EXPECT_EQ(usage.substr(0, usage.find('\n')), c.usageStart);
    EXPECT_EQ(basis.substr(0, basis.find('\n')), c.basisStart);
    // The lines are numbered from 1 without names; with a header the columns are named.
    if (usage.starts_with("row")) {
      EXPECT_EQ(CsvLines(usage).at(3).at(0), "3");
    }
    if (basis.starts_with("column")) {
      // Index 2 is the second column, called "b" in the heading of d.csv; d.txt has no names, so
      // its number stands there.
      EXPECT_EQ(CsvLines(basis).at(2).at(0), c.options[1] == "d.csv" ? "b" : "2");
    }
  }
}

// The message part may stand anywhere in the standard error. In these cases status 2 goes with
// options that are malformed or do not fit together, and status 1 with a file whose content cannot
// be used.
struct Refusal {
  std::vector<std::string> options;
  const char* messagePart;
  int exitStatus;
};

TEST_P(LabelledTables, WhatCannotApplyIsRefusedWithOneLineAndNothingWritten) {
  const std::vector<Refusal> refusals = {
      {{"-s", "d.txt", "--header"}, "--header applies only to csv and tsv data files, not to the text file 'd.txt'", 2},
      {{"-s", "d.mtx", "--row-names"}, "--row-names applies only to csv and tsv data files, not to the mtx file 'd.mtx'", 2},
      {{"-s", "d.txt", "--first-level", "1"}, "--first-level applies only to csv and tsv data files", 2},
      {{"-s", "d.csv", "--first-level", "1.5"}, "invalid --first-level '1.5'", 2},
      {{"-s", "d.csv", "--output-format", "json"}, "invalid --output-format 'json' (text or csv)", 2},
      {{"-s", "d.csv", "--header", "--sweep", "1:2", "-D", "u.csv"}, "--sweep writes its step files in the text form only", 2},
      {{"-s", "d.csv", "--header", "--basis-in", "labelled.csv"},
       "basis file 'labelled.csv' is a labelled csv result file, which cannot be read back", 1},
      {{"-s", "bad.csv", "--header", "--row-names"}, "data file 'bad.csv', line 3: '2.5' is not a whole number (data value at row 2, column 1 'a')", 1},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.messagePart);
    // A new directory for each refusal, so that a file left behind by one case cannot hide in the
    // listing of the next.
    TemporaryDirectory here;
    here.Write("d.txt", "2 2 2\n1 0\n0 1\n");
    here.Write("d.mtx", "%%MatrixMarket matrix coordinate integer general\n2 2 1\n1 1 1\n");
    here.Write("d.csv", "a,b\n1,0\n0,1\n");
    // The bad value stands in the third line of the file but in the second data row, since the
    // heading is not counted, and in data column 1, since the id column is not counted either. The
    // expected message names both positions.
    here.Write("bad.csv", "id,a,b\nx,1,0\ny,2.5,1\n");
    // Has the form of a labelled basis result for the columns of d.csv, so its labels, not its
    // size, are the reason to refuse it.
    here.Write("labelled.csv", "column,factor1\na,1\nb,0\n");
    // Taken after all the inputs are written and before the run, so any file the program adds or
    // removes shows up at the end.
    const std::string before = here.List();
    std::vector<std::string> arguments = refusal.options;
    const bool sweep = std::find(arguments.begin(), arguments.end(), "--sweep") != arguments.end();
    // The sweep case brings its own factor range and its own -D name, so -k and a second -D are
    // added to the other cases only.
    if (!sweep) arguments.insert(arguments.end(), {"-k", "1", "-D", "u.txt"});
    arguments.insert(arguments.end(), {"-b", "b.txt"});
    const ProgramRun run = RunIn(here, GetParam(), arguments);
    EXPECT_EQ(run.exitStatus, refusal.exitStatus);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_NE(run.standardError.find(refusal.messagePart), std::string::npos) << run.standardError;
    // The single line is required where a file is refused; option errors are matched by their
    // message part.
    if (refusal.exitStatus == 1) {
      EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1) << run.standardError;
    }
    EXPECT_EQ(here.List(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, LabelledTables, testing::Values(PACKED_FACTORIZER_PATH, PACKED_FACTORIZER_SERIAL_PATH));

// factorization-score reads the labelled survey as the factorizer does, and refuses a labelled
// result file with one line.
TEST(LabelledTablesScore, TheSurveyScoresAsItsPlainNumbers) {
  TemporaryDirectory directory;
  // The two unanswered cells get answers, so neither scoring run needs --missing and all 60 cells
  // are scored. The first becomes "3.0" in the CSV file and level 2 in the text file.
  Matrix answered = kAnswers;
  answered[2][3] = 3;
  answered[7][0] = 2;
  directory.Write("survey.csv", SurveyCsv(answered));
  directory.Write("survey.txt", SurveyText(answered));
  // One fit supplies the factor files for both scoring runs, so a difference between their outputs
  // can come only from how the survey was read.
  const ProgramRun fit = RunIn(directory, PACKED_FACTORIZER_PATH,
                               {"-s", "survey.txt", "-k", "2", "--seed", "3", "-D", "u.txt", "-b", "b.txt", "--no-progress"});
  ASSERT_EQ(fit.exitStatus, 0) << fit.standardError;
  const ProgramRun labelled = RunIn(directory, FACTORIZATION_SCORE_PATH,
                                    {"-s", "survey.csv", "--header", "--row-names", "--first-level", "1", "-D", "u.txt", "-b", "b.txt"});
  const ProgramRun plain = RunIn(directory, FACTORIZATION_SCORE_PATH, {"-s", "survey.txt", "-D", "u.txt", "-b", "b.txt"});
  ASSERT_EQ(labelled.exitStatus, 0) << labelled.standardError;
  ASSERT_EQ(plain.exitStatus, 0) << plain.standardError;
  EXPECT_EQ(labelled.standardOutput, plain.standardOutput);
  // Guards the comparison above, which two outputs without any score would also pass.
  EXPECT_NE(plain.standardOutput.find("error: "), std::string::npos) << plain.standardOutput;

  directory.Write("u.csv", "respondent,factor1,factor2\nr100,1,2\n");
  const ProgramRun refused = RunIn(directory, FACTORIZATION_SCORE_PATH, {"-s", "survey.txt", "-D", "u.csv", "-b", "b.txt"});
  EXPECT_EQ(refused.exitStatus, 1);
  // The whole standard error is compared, so this also proves that the refusal is one line, and it
  // fixes the advice on which form to give instead.
  EXPECT_EQ(refused.standardError, "factorization-score: usage file 'u.csv' is a labelled csv result file, which cannot be read "
                                   "back: give a result file in the text form (n, k, s, then the values; --output-format text)\n");
  // The same factor files scored above are used again, which leaves --header on a text file as the
  // reason for the refusal. It is an option error with status 2, unlike the unusable result file,
  // which gives 1.
  const ProgramRun textOnly = RunIn(directory, FACTORIZATION_SCORE_PATH, {"-s", "survey.txt", "--header", "-D", "u.txt", "-b", "b.txt"});
  EXPECT_EQ(textOnly.exitStatus, 2);
  EXPECT_NE(textOnly.standardError.find("--header applies only to csv and tsv data files"), std::string::npos);
}

}  // namespace
