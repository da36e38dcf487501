/**
 * @file FactorizationScoreMain.cpp
 * @brief Front end of factorization-score: scores a usage and a basis file against a data file.
 *
 * factorization-score -s DATA -D USAGE -b BASIS [--format FORMAT] [--levels S] [--missing TOKEN]
 *                     [--unlisted missing|zero] [--report FILE] [--reconstruction FILE]
 *
 * The data file is read as the factorizers read it (DataMatrixInput): any form, gzip or not,
 * "-" for standard input, with cells never observed (--missing, --unlisted missing) left out of
 * every figure.
 * Checks, in this order, before anything is computed: the options; that the report and the
 * reconstruction destinations can be created; the data file's header and limits; the usage and
 * basis files' headers; that the three files agree (n, m, k and s); then every value of the
 * three files. A failure prints one line "<program>: <what>" on standard error and exits with
 * status 1, or 2 for a usage error; no output file is created or changed. On success the
 * figures go to standard output as `key: value` lines (score/README.md lists them), with
 * --report as a JSON document, and with --reconstruction R = U ∘ B goes to its file in a data
 * file form.
 */
#include <getopt.h>
#include <unistd.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "input/DataMatrixInput.h"
#include "input/ResultFileReader.h"
#include "output/MatrixFileWriter.h"
#include "output/ReportFileWriter.h"
#include "output/ResultFileTransaction.h"
#include "output/ResultValueSource.h"
#include "platform/CommandLineTool.h"
#include "platform/ProjectVersion.h"
#include "platform/StandardDescriptors.h"
#include "run/InputLimitChecker.h"
#include "run/MemoryBound.h"
#include "score/FactorizationScorer.h"
#include "score/ScoreReport.h"


namespace {

constexpr int kExitUsageError = CommandLineTool::kExitUsageError;
/// getopt_long's codes for the options without a short form.
constexpr int kReportOption = 256;
constexpr int kFormatOption = 257;
constexpr int kLevelsOption = 258;
constexpr int kMissingOption = 259;
constexpr int kUnlistedOption = 260;
constexpr int kReconstructionOption = 261;

const char* const kUsageLine = "-s DATA_FILE -D USAGE_FILE -b BASIS_FILE [--format FORMAT] [--levels S] [--report FILE]";

CommandLineTool tool("factorization-score");
const std::string& programName = tool.GetProgramName();

int Fail(const std::string& message) { return tool.Fail(message); }

void PrintUsageHint() { std::cerr << "usage: " << programName << " " << kUsageLine << " (-h for help)" << std::endl; }

int FailUsage(const std::string& message) {
  tool.Fail(message);
  PrintUsageHint();
  return kExitUsageError;
}

void PrintHelp() {
  std::cout << "Usage: " << programName << " " << kUsageLine << "\n"
            << "Scores a factorization: reads the data matrix D (n x m, values 0..s-1), the usage matrix U\n"
            << "(n x k) and the transposed basis matrix B (m x k) as the factorizers write them, and prints\n"
            << "the exact error sum |D - R| of the max-min product R = U o B, the objective error/(s-1), the\n"
            << "explained fraction 1 - error/sum D, and for s = 2 the false positives and negatives, for\n"
            << "s > 2 the number of cells by |D - R|, one \"key: value\" line each.\n"
            << "\n"
            << "Options:\n"
            << "  -s, --data=DATA_FILE    the data file: n, m and s, then the n*m values row by row, or\n"
            << "                          a csv, tsv or mtx file; gzip-compressed or not; - for standard\n"
            << "                          input\n"
            << "      --format=FORMAT     the data file's form: text, csv, tsv or mtx; default: by the\n"
            << "                          name, else text\n"
            << "      --levels=S          the number of values s of a csv, tsv or mtx file (default:\n"
            << "                          largest value + 1)\n"
            << "  -D, --usage=USAGE_FILE  the usage file: n, k, s, then n lines of k values\n"
            << "  -b, --basis=BASIS_FILE  the basis file: m, k, s, then m lines of k values\n"
            << "      --missing=TOKEN     text, csv or tsv data: a value written TOKEN ('': an empty\n"
            << "                          field) is a missing cell, left out of every figure\n"
            << "      --unlisted=MODE     mtx data: unlisted cells are missing or zero (default zero)\n"
            << "      --report=FILE       also write the figures as a JSON document to FILE (- for\n"
            << "                          standard error)\n"
            << "      --reconstruction=FILE\n"
            << "                          write R = U o B, every cell, as a data file: text, csv,\n"
            << "                          tsv or mtx by a .txt, .csv, .tsv or .mtx name, else the\n"
            << "                          data file's form\n"
            << "  -h, --help              print this help and exit\n"
            << "  -V, --version           print the program name and version and exit\n"
            << "\n"
            << "Exit status: 0 on success, 1 when a file cannot be read, is malformed or does not\n"
            << "match the others, 2 for a usage error.\n";
}

/// Keeps the data values in row-major order; they arrive in order, row piece after row piece.
class DataValueCollector : public DataValueSink {
 public:
  explicit DataValueCollector(std::vector<int32_t>* values) : values(values) {}
  void AcceptRowSegment(int64_t, int64_t, const int32_t* segment, int64_t count) override {
    values->insert(values->end(), segment, segment + count);
  }

 private:
  std::vector<int32_t>* values;  ///< the values so far; not owned
};

static_assert(FactorizationScorer::kMissingValue == DataValueSink::kMissingValue, "one value marks a missing cell");

/// Row i of R = U ∘ B, computed when asked for: the reconstruction file's lines.
class ReconstructionRows : public ResultValueSource {
 public:
  ReconstructionRows(int32_t numFactors, int32_t numScaleValues, const std::vector<int32_t>& usage,
                     const std::vector<int32_t>& basisTransposed)
      : numFactors(numFactors), numScaleValues(numScaleValues), usage(usage), basisTransposed(basisTransposed) {}
  int32_t GetValue(int32_t row, int32_t column) const override {
    return FactorizationScorer::ReconstructCell(numFactors, numScaleValues, usage.data() + static_cast<size_t>(row) * numFactors,
                                                basisTransposed.data() + static_cast<size_t>(column) * numFactors);
  }
  void GetLine(int32_t row, int32_t numCols, int32_t* values) const override {
    const int32_t* usageRow = usage.data() + static_cast<size_t>(row) * numFactors;
    for (int32_t j = 0; j < numCols; ++j) {
      values[j] = FactorizationScorer::ReconstructCell(numFactors, numScaleValues, usageRow,
                                                       basisTransposed.data() + static_cast<size_t>(j) * numFactors);
    }
  }

 private:
  int32_t numFactors, numScaleValues;
  const std::vector<int32_t>& usage;            ///< n × k, row by row; not owned
  const std::vector<int32_t>& basisTransposed;  ///< m × k, line by line; not owned
};

/// The form of the reconstruction file: by a .txt, .csv, .tsv or .mtx name (any case), else the
/// data file's form. False with a usage error for a .gz name, which would not be compressed.
bool ChooseReconstructionForm(const std::string& fileName, DataFileFormat dataFormat, MatrixFileWriter::Form* form,
                              std::string* message) {
  std::string lower = fileName;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const auto endsWith = [&lower](const std::string& suffix) {
    return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (endsWith(".gz")) {
    *message = "--reconstruction '" + fileName + "': a reconstruction file is not compressed; give it a name without .gz";
    return false;
  }
  DataFileFormat chosen = dataFormat;
  if (endsWith(".txt")) chosen = DataFileFormat::Text;
  if (endsWith(".csv")) chosen = DataFileFormat::Csv;
  if (endsWith(".tsv")) chosen = DataFileFormat::Tsv;
  if (endsWith(".mtx")) chosen = DataFileFormat::MatrixMarket;
  switch (chosen) {
    case DataFileFormat::Csv: *form = MatrixFileWriter::Form::kCsv; break;
    case DataFileFormat::Tsv: *form = MatrixFileWriter::Form::kTsv; break;
    case DataFileFormat::MatrixMarket: *form = MatrixFileWriter::Form::kMatrixMarket; break;
    case DataFileFormat::Text:
    case DataFileFormat::Automatic: *form = MatrixFileWriter::Form::kText; break;
  }
  return true;
}

int Run(int argc, char** argv) {
  const char* dataFile = nullptr;
  const char* usageFile = nullptr;
  const char* basisFile = nullptr;
  const char* reportFile = nullptr;
  const char* reconstructionFile = nullptr;
  DataInputOptions dataOptions;
  std::string message;

  static const option longOptions[] = {
      {"data", required_argument, nullptr, 's'},   {"usage", required_argument, nullptr, 'D'},
      {"basis", required_argument, nullptr, 'b'},  {"report", required_argument, nullptr, kReportOption},
      {"format", required_argument, nullptr, kFormatOption}, {"levels", required_argument, nullptr, kLevelsOption},
      {"missing", required_argument, nullptr, kMissingOption}, {"unlisted", required_argument, nullptr, kUnlistedOption},
      {"reconstruction", required_argument, nullptr, kReconstructionOption},
      {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0}};
  // getopt prefixes its diagnostics with argv[0]; give it the same name as every other message.
  std::vector<char*> arguments(argv, argv + argc);
  std::string nameForDiagnostics = programName;
  if (argc > 0) arguments[0] = nameForDiagnostics.data();
  int option;
  while ((option = getopt_long(argc, arguments.data(), "hVs:D:b:", longOptions, nullptr)) != -1) {
    switch (option) {
      case 's': dataFile = optarg; break;
      case 'D': usageFile = optarg; break;
      case 'b': basisFile = optarg; break;
      case kReportOption: reportFile = optarg; break;
      case kFormatOption:
        if (!DataInputOptions::ParseFormat(optarg, &dataOptions.format, &message)) return FailUsage(message);
        break;
      case kLevelsOption:
        if (!DataInputOptions::ParseLevels(optarg, &dataOptions.numLevels, &message)) return FailUsage(message);
        break;
      case kMissingOption:
        if (!DataInputOptions::ParseMissingToken(optarg, &dataOptions, &message)) return FailUsage(message);
        break;
      case kUnlistedOption:
        if (!DataInputOptions::ParseUnlisted(optarg, &dataOptions, &message)) return FailUsage(message);
        break;
      case kReconstructionOption: reconstructionFile = optarg; break;
      case 'h': PrintHelp(); return 0;
      case 'V': std::cout << programName << " " << FACTORIZER_VERSION << std::endl; return 0;
      default: PrintUsageHint(); return kExitUsageError;  // getopt has printed the problem
    }
  }
  if (optind < argc) return FailUsage(std::string("unexpected argument '") + arguments[optind] + "'");
  if (dataFile == nullptr) return FailUsage("missing option -s DATA_FILE (the data file)");
  if (usageFile == nullptr) return FailUsage("missing option -D USAGE_FILE (the usage file)");
  if (basisFile == nullptr) return FailUsage("missing option -b BASIS_FILE (the basis file)");
  if (!DataInputOptions::CheckMissingCellOptions(dataFile, dataOptions, &message)) return FailUsage(message);
  MatrixFileWriter::Form reconstructionForm = MatrixFileWriter::Form::kText;
  if (reconstructionFile != nullptr) {
    if (std::string(reconstructionFile) == "-") {
      return FailUsage("--reconstruction -: '-' is not a result file name; write --reconstruction /dev/stdout for standard output");
    }
    if (!ChooseReconstructionForm(reconstructionFile, DataInputOptions::ResolveFormat(dataFile, dataOptions),
                                  &reconstructionForm, &message)) {
      return FailUsage(message);
    }
  }

  // The report and the reconstruction are result files: never one of the three inputs nor the
  // same file, checked before anything is read.
  ReportFileWriter reportWriter(reportFile != nullptr ? reportFile : "-");
  MatrixFileWriter reconstructionWriter(reconstructionFile != nullptr ? reconstructionFile : "", "reconstruction file");
  if (reportFile != nullptr || reconstructionFile != nullptr) {
    ResultFileTransaction outputs;
    outputs.AddChecked("--report", reportFile);
    outputs.AddChecked("--reconstruction", reconstructionFile);
    outputs.AddInput("usage file", usageFile);
    outputs.AddInput("basis file", basisFile);
    std::string refusal;
    if (const int prepared = outputs.Prepare(dataFile, &refusal); prepared != OutputPreparation::kReady) {
      Fail(refusal);
      return prepared;
    }
  }
  if (reportFile != nullptr) {
    if (const int prepared = reportWriter.Prepare(); prepared != OutputPreparation::kReady) {
      Fail(reportWriter.GetErrorMessage());
      return prepared;
    }
  }
  if (reconstructionFile != nullptr && !reconstructionWriter.Prepare()) return Fail(reconstructionWriter.GetErrorMessage());

  // Headers first: the sizes must agree before any value is worth reading.
  int32_t n = 0, m = 0, s = 0;
  // Values held while the file is read (CSV, TSV, MatrixMarket) are bounded by the machine's memory.
  const MemoryBound::AppliedBound memoryBound = MemoryBound::SmallerBound(std::nullopt, MemoryBound::ReadMachineMemory());
  DataMatrixInput dataInput(dataFile, dataOptions, DataReadBounds{memoryBound.bytes, memoryBound.description, nullptr});
  if (!dataInput.OpenAndReadHeader(&n, &m, &s)) return Fail(dataInput.GetErrorMessage());
  if (!InputLimitChecker::CheckProblem(dataFile, n, m, s, 0, InputLimitChecker::kMaxInt32, &message)) return Fail(message);
  ResultFileReader usageReader(usageFile, ResultFileReader::Kind::Usage);
  int32_t usageRows = 0, usageFactors = 0, usageScale = 0;
  if (!usageReader.Open() || !usageReader.ReadHeader(&usageRows, &usageFactors, &usageScale)) {
    return Fail(usageReader.GetErrorMessage());
  }
  ResultFileReader basisReader(basisFile, ResultFileReader::Kind::Basis);
  int32_t basisCols = 0, basisFactors = 0, basisScale = 0;
  if (!basisReader.Open() || !basisReader.ReadHeader(&basisCols, &basisFactors, &basisScale)) {
    return Fail(basisReader.GetErrorMessage());
  }
  const std::string dataName = "data file '" + std::string(dataFile) + "'";
  if (usageRows != n) {
    return Fail(usageReader.Describe() + " has " + std::to_string(usageRows) + " rows, " + dataName + " has " +
                std::to_string(n));
  }
  if (basisCols != m) {
    return Fail(basisReader.Describe() + " has " + std::to_string(basisCols) + " columns, " + dataName + " has " +
                std::to_string(m));
  }
  if (usageFactors != basisFactors) {
    return Fail(usageReader.Describe() + " has k = " + std::to_string(usageFactors) + ", " + basisReader.Describe() +
                " has k = " + std::to_string(basisFactors) + " (the number of factors)");
  }
  for (const auto& [reader, scale] : {std::pair{&usageReader, usageScale}, std::pair{&basisReader, basisScale}}) {
    if (scale != s) {
      return Fail(reader->Describe() + " has s = " + std::to_string(scale) + ", " + dataName + " has s = " +
                  std::to_string(s) + " (the number of discrete values)");
    }
  }

  // The data matrix is allocated by the header's size only when the input is known to hold it
  // (a regular text file with room for its values, or values held already); from a pipe or a
  // compressed file it grows with the values that arrive.
  std::vector<int32_t> data;
  if (dataInput.ShapeFitsInInput()) data.reserve(static_cast<size_t>(n) * static_cast<size_t>(m));
  DataValueCollector collector(&data);
  if (!dataInput.ReadAllValues(&collector)) return Fail(dataInput.GetErrorMessage());
  std::vector<int32_t> usage, basisTransposed;
  if (!usageReader.ReadValues(&usage)) return Fail(usageReader.GetErrorMessage());
  if (!basisReader.ReadValues(&basisTransposed)) return Fail(basisReader.GetErrorMessage());

  const FactorizationScore score =
      FactorizationScorer::Compute(n, m, usageFactors, s, data.data(), usage.data(), basisTransposed.data());
  // The reconstruction is written in full before the report and put in place after it, so a
  // failure while either is written leaves both old files as they were.
  if (reconstructionFile != nullptr) {
    data = std::vector<int32_t>();  // R is computed row by row; the data is no longer needed
    const ReconstructionRows rows(usageFactors, s, usage, basisTransposed);
    if (!reconstructionWriter.WriteContents(reconstructionForm, n, m, s, rows)) return Fail(reconstructionWriter.GetErrorMessage());
  }
  if (reportFile != nullptr) {
    const nlohmann::ordered_json document =
        ScoreReport::ToJson(score, {dataFile, usageFile, basisFile}, programName, FACTORIZER_VERSION);
    if (!reportWriter.Write(document)) return Fail(reportWriter.GetErrorMessage());
  }
  if (reconstructionFile != nullptr && !reconstructionWriter.Commit()) return Fail(reconstructionWriter.GetErrorMessage());
  std::cout << ScoreReport::FormatText(score) << std::flush;
  if (!std::cout) return Fail("cannot write the score to standard output");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // No file of ours may take the number of a closed standard descriptor; the score meant for a
  // standard output that was closed is lost, which the run reports.
  StandardDescriptors::OpenClosedOnNullDevice();
  if (StandardDescriptors::WasClosed(STDOUT_FILENO)) std::cout.setstate(std::ios::badbit);
  tool.SetProgramNameFromPath(argc > 0 ? argv[0] : nullptr);
  return tool.RunReportingOutOfMemory([&] { return Run(argc, argv); });
}
