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

  ProblemShape shape;
  shape.numFactors = CommandLineTool::ParseFactorCount(settings.numFactorsText->c_str());

  // Result files are prepared before anything else, so that a run never ends in a file that
  // cannot be written.
  ResultFilePair resultFiles(settings.usageFile, settings.basisFile);
  if (!resultFiles.Prepare()) return tool.Fail(resultFiles.GetErrorMessage());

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
