/**
 * @file FactorizerFrontEnd.cpp
 * @brief The steps of a factorizer run, in the order every program takes them.
 */
#include "common/FactorizerFrontEnd.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "common/DataMatrixInput.h"
#include "common/FactorizationEngine.h"
#include "common/FactorizerSettings.h"
#include "common/InputLimitChecker.h"
#include "common/OptionTable.h"
#include "common/ResultFilePair.h"
#include "common/ProgressLine.h"
#include "common/RunControl.h"
#include "common/RunReport.h"
#include "score/ReportFileWriter.h"

FactorizerFrontEnd::FactorizerFrontEnd(const ProgramProfile& profile) : profile(profile), tool(profile.defaultName) {}

FactorizerFrontEnd::~FactorizerFrontEnd() = default;

int FactorizerFrontEnd::Main(int argc, char** argv, FactorizationEngine* engine) {
  tool.SetProgramNameFromPath(argc > 0 ? argv[0] : nullptr);
  return tool.RunReportingOutOfMemory([&] { return Run(argc, argv, engine); });
}

int FactorizerFrontEnd::Run(int argc, char** argv, FactorizationEngine* engine) {
  // --time-limit counts from here, so that reading a large data file is part of the budget.
  const RunControl::Clock::time_point programStart = RunControl::Clock::now();
  FactorizerSettings settings;
  const OptionTable optionTable(profile, tool.GetProgramName());
  switch (optionTable.Parse(argc, argv, &settings)) {
    case OptionTable::Outcome::kRun: break;
    case OptionTable::Outcome::kHelpShown:
    case OptionTable::Outcome::kVersionShown: return 0;
    case OptionTable::Outcome::kUsageError: return CommandLineTool::kExitUsageError;
  }

  ProblemShape shape;
  shape.numFactors = CommandLineTool::ParseFactorCount(settings.numFactorsText->c_str());

  // Result files are prepared before anything else, so that a run never ends in a file that
  // cannot be written.
  ResultFilePair resultFiles(settings.usageFile, settings.basisFile);
  if (!resultFiles.Prepare()) return tool.Fail(resultFiles.GetErrorMessage());
  std::unique_ptr<ReportFileWriter> reportWriter;
  if (settings.reportFile) {
    reportWriter = std::make_unique<ReportFileWriter>(settings.reportFile->c_str());
    if (!reportWriter->Prepare()) return tool.Fail(reportWriter->GetErrorMessage());
  }

  DataMatrixInput input(*settings.dataFile);
  if (!input.OpenAndReadHeader(&shape.numRows, &shape.numCols, &shape.numScaleValues)) return tool.Fail(input.GetErrorMessage());
  std::string message;
  if (!InputLimitChecker::CheckProblem(input.GetFileName(), shape.numRows, shape.numCols, shape.numScaleValues,
                                       shape.numFactors, &message) ||
      !engine->CheckLimits(shape, &message)) {
    return tool.Fail(message);
  }
  if (!input.CheckAllValues()) return tool.Fail(input.GetErrorMessage());

  engine->Load(shape, settings, &input);
  RunControl control;
  control.numRounds = settings.numRounds;
  control.numThreads = engine->ChooseThreadCount(settings.numThreads);
  if (settings.timeLimitSeconds) {
    control.deadline = programStart + std::chrono::duration_cast<RunControl::Clock::duration>(
                                          std::chrono::duration<double>(*settings.timeLimitSeconds));
  }
  const bool progressWanted = settings.progress == FactorizerSettings::Progress::kOn ||
                              (settings.progress == FactorizerSettings::Progress::kAuto && isatty(STDERR_FILENO) == 1);
  ProgressLine progress(progressWanted, settings.progress == FactorizerSettings::Progress::kOn, settings.numRounds);
  if (progressWanted) control.onProgress = [&progress](const ProgressNotice& notice) { progress.Notice(notice); };
  progress.Begin();
  const double bestObjective = engine->RunRounds(&control);
  progress.End();

  bool anyPair = false;
  for (const RoundRecord& record : control.rounds) anyPair = anyPair || record.hasPair;
  if (!anyPair) {  // only a deadline or a stop request ends a run before its first pair
    if (!settings.timeLimitSeconds) return tool.Fail("the run was stopped before any round finished; no result file written");
    std::ostringstream limit;
    limit << *settings.timeLimitSeconds;
    return tool.Fail("no round finished within the time limit of " + limit.str() + " seconds; no result file written");
  }

  std::cout << "Done: best result=" << bestObjective;
  if (profile.finalLineHasLineEnd) {
    std::cout << std::endl;
  } else {
    std::cout << std::flush;  // no line end: callers rely on the unterminated last line
  }

  if (!resultFiles.Write(shape, engine->GetUsageValues(), engine->GetBasisValues())) return tool.Fail(resultFiles.GetErrorMessage());
  if (reportWriter) {
    const nlohmann::ordered_json report =
        RunReport::Build(tool.GetProgramName(), shape, settings, *engine, control, control.numThreads);
    if (!reportWriter->Write(report.dump(2) + "\n")) return tool.Fail(reportWriter->GetErrorMessage());
  }
  // The result files are complete either way; a lost round report still fails the run.
  if (!std::cout) return tool.Fail("cannot write the round lines to standard output");
  return 0;
}
