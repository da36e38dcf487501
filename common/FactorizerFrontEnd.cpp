/**
 * @file FactorizerFrontEnd.cpp
 * @brief The steps of a factorizer run, in the order every program takes them.
 */
#include "common/FactorizerFrontEnd.h"

#include <iostream>
#include <string>

#include "common/DataMatrixInput.h"
#include "common/FactorizationEngine.h"
#include "common/FactorizerSettings.h"
#include "common/InputLimitChecker.h"
#include "common/OptionTable.h"
#include "common/ResultFilePair.h"
#include "common/RunControl.h"

FactorizerFrontEnd::FactorizerFrontEnd(const ProgramProfile& profile) : profile(profile), tool(profile.defaultName) {}

FactorizerFrontEnd::~FactorizerFrontEnd() = default;

int FactorizerFrontEnd::Main(int argc, char** argv, FactorizationEngine* engine) {
  tool.SetProgramNameFromPath(argc > 0 ? argv[0] : nullptr);
  return tool.RunReportingOutOfMemory([&] { return Run(argc, argv, engine); });
}

int FactorizerFrontEnd::Run(int argc, char** argv, FactorizationEngine* engine) {
  FactorizerSettings settings;
  const OptionTable optionTable(profile, tool.GetProgramName());
  switch (optionTable.Parse(argc, argv, &settings)) {
    case OptionTable::Outcome::kRun: break;
    case OptionTable::Outcome::kHelpShown:
    case OptionTable::Outcome::kVersionShown: return 0;
    case OptionTable::Outcome::kUsageError: return CommandLineTool::kExitUsageError;
  }

  // --sweep A:B: every check uses the largest k, B; the pair is loaded for k = A.
  const SearchModeOptions& searchMode = settings.searchMode;
  ProblemShape shape;
  shape.numFactors = searchMode.sweep ? searchMode.sweepLast : CommandLineTool::ParseFactorCount(settings.numFactorsText->c_str());

  // Result files are prepared before anything else, so that a run never ends in a file that
  // cannot be written (a sweep prepares those of every step instead).
  ResultFilePair resultFiles(searchMode.sweep ? std::optional<std::string>() : settings.usageFile,
                             searchMode.sweep ? std::optional<std::string>() : settings.basisFile);
  if (!resultFiles.Prepare()) return tool.Fail(resultFiles.GetErrorMessage());
  std::string message;
  if (searchMode.sweep && !engine->PrepareSweep(settings, &message)) return tool.Fail(message);

  DataMatrixInput input(*settings.dataFile);
  if (!input.OpenAndReadHeader(&shape.numRows, &shape.numCols, &shape.numScaleValues)) return tool.Fail(input.GetErrorMessage());
  if (!searchMode.CheckSweepAgainstRows(shape.numRows, input.GetFileName(), &message)) {
    tool.Fail(message);
    return CommandLineTool::kExitUsageError;
  }
  if (!InputLimitChecker::CheckProblem(input.GetFileName(), shape.numRows, shape.numCols, shape.numScaleValues,
                                       shape.numFactors, &message) ||
      !engine->CheckLimits(shape, &message)) {
    return tool.Fail(message);
  }
  if (!input.CheckAllValues()) return tool.Fail(input.GetErrorMessage());

  if (searchMode.sweep) {
    shape.numFactors = searchMode.sweepFirst;
    engine->Load(shape, settings, &input);
    RunControl control;
    if (!engine->RunSweep(&control, &message)) return tool.Fail(message);
    if (!std::cout) return tool.Fail("cannot write the step lines to standard output");
    return 0;
  }

  engine->Load(shape, settings, &input);
  RunControl control;
  const double bestObjective = engine->RunRounds(&control);
  std::cout << "Done: best result=" << bestObjective;
  if (profile.finalLineHasLineEnd) {
    std::cout << std::endl;
  } else {
    std::cout << std::flush;  // no line end: callers rely on the unterminated last line
  }

  if (!resultFiles.Write(shape, engine->GetUsageValues(), engine->GetBasisValues())) return tool.Fail(resultFiles.GetErrorMessage());
  // The result files are complete either way; a lost round report still fails the run.
  if (!std::cout) return tool.Fail("cannot write the round lines to standard output");
  return 0;
}
