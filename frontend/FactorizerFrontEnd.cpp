/**
 * @file FactorizerFrontEnd.cpp
 * @brief The steps of a factorizer run, in the order every program takes them.
 */
#include "frontend/FactorizerFrontEnd.h"

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/FixedBasisFile.h"
#include "frontend/InterruptionReport.h"
#include "frontend/OptionTable.h"
#include "frontend/ProgressLine.h"
#include "frontend/RunReport.h"
#include "frontend/SweepTable.h"
#include "frontend/UsageAndBasisFiles.h"
#include "input/DataMatrixInput.h"
#include "output/ReportFileWriter.h"
#include "platform/AddressSpaceBudget.h"
#include "platform/StandardDescriptors.h"
#include "platform/TerminationSignals.h"
#include "platform/TextEscaper.h"
#include "platform/ThreadCountChooser.h"
#include "run/FactorizationEngine.h"
#include "run/FactorizerSettings.h"
#include "run/HeldOutScore.h"
#include "run/InputLimitChecker.h"
#include "run/MemoryBound.h"
#include "run/MemoryEstimate.h"
#include "run/RunControl.h"

namespace {

/// The status line is drawn: forced on, or automatic with standard error a terminal.
bool ProgressWanted(const FactorizerSettings& settings) {
  return settings.progress == FactorizerSettings::Progress::kOn ||
         (settings.progress == FactorizerSettings::Progress::kAuto && isatty(STDERR_FILENO) == 1);
}

/// Runs `work` with `progress` receiving control's notices, and erases the line afterwards.
template <typename Work>
auto WithProgressLine(ProgressLine* progress, bool wanted, RunControl* control, const Work& work) {
  if (wanted) control->onProgress = [progress](const ProgressNotice& notice) { progress->Notice(notice); };
  progress->Begin();
  const auto result = work();
  progress->End();
  control->onProgress = nullptr;  // the line it drew is gone with `progress`
  return result;
}

/// A --time-limit value as the messages show it (general notation, six significant digits).
std::string FormatSeconds(double seconds) {
  std::ostringstream text;
  text << seconds;
  return text.str();
}

}  // namespace

FactorizerFrontEnd::FactorizerFrontEnd(const ProgramProfile& profile) : profile(profile), tool(profile.defaultName) {}

FactorizerFrontEnd::~FactorizerFrontEnd() = default;

int FactorizerFrontEnd::Main(int argc, char** argv, FactorizationEngine* engine) {
  // Before anything is opened: no file of ours may take the number of a closed standard
  // descriptor. Lines for a standard output that was closed are lost, which the run reports.
  StandardDescriptors::OpenClosedOnNullDevice();
  if (StandardDescriptors::WasClosed(1)) std::cout.setstate(std::ios::badbit);
  TerminationSignals::Install();
  tool.SetProgramNameFromPath(argc > 0 ? argv[0] : nullptr);
  return tool.RunReportingOutOfMemory([&] { return Run(argc, argv, engine); });
}

int FactorizerFrontEnd::Run(int argc, char** argv, FactorizationEngine* engine) {
  // --time-limit counts from here, so that reading a large data file is part of the budget.
  const RunControl::Clock::time_point programStart = RunControl::Clock::now();
  FactorizerSettings settings;
  if (const StepExit exit = ParseOptions(argc, argv, &settings)) return *exit;
  settings.dataInput.readMatrixMarketTwiceWhenInRowOrder = profile.readsMatrixMarketTwice;
  // The environment is checked before any file is touched.
  if (std::string environmentMessage; !engine->CheckEnvironment(&environmentMessage)) return tool.Fail(environmentMessage);
  if (const StepExit exit = CheckOptionCombinations(settings)) return *exit;
  // --basis-in: one fit, round 0 of one (--rounds is refused with it).
  if (settings.basisInFile) settings.numRounds = 1;

  // Result files are prepared before anything else, so that a run never ends in a file that
  // cannot be written (a sweep prepares those of every step instead).
  const bool sweep = settings.searchMode.sweep;
  UsageAndBasisFiles resultFiles(sweep ? std::optional<std::string>() : settings.usageFile,
                                 sweep ? std::optional<std::string>() : settings.basisFile);
  std::unique_ptr<ReportFileWriter> reportWriter;
  if (const StepExit exit = PrepareDestinations(settings, engine, &resultFiles, &reportWriter)) return *exit;
  std::unique_ptr<FixedBasisFile> fixedBasis;
  if (const StepExit exit = ReadFixedBasis(settings, &fixedBasis)) return *exit;

  // The values a reader holds are bounded as they grow, by the bound the memory estimate meets
  // later; a stop signal ends the read (or the wait for input) with the interruption's status.
  const MemoryBound::AppliedBound memoryBound =
      MemoryBound::SmallerBound(settings.memoryLimitBytes, MemoryBound::ReadMachineMemory());
  DataMatrixInput input(*settings.dataFile, settings.dataInput,
                        DataReadBounds{memoryBound.bytes, memoryBound.description, TerminationSignals::StopFlag()});
  ProblemShape shape;
  if (const StepExit exit = ReadHeaderAndCheckLimits(settings, *engine, fixedBasis.get(), &input, &shape)) return *exit;
  // The thread count is chosen once, before Load, so that the memory estimate counts the threads
  // the rounds will use; after Load it is only capped for the address space Load has mapped.
  const int32_t numThreadsChosen = engine->RunsThreads() ? ThreadCountChooser::Choose(settings.numThreads) : 1;
  if (const StepExit exit = CheckMemoryEstimate(shape, settings, *engine, numThreadsChosen, input)) return *exit;
  // A sweep loads the pair of its first k; every check above used its last.
  if (sweep) shape.numFactors = settings.searchMode.sweepFirst;
  if (const StepExit exit = LoadData(shape, settings, engine, &input)) return *exit;

  const int32_t numThreads = AddressSpaceBudget::CapThreads(numThreadsChosen);
  RunControl control = MakeRoundsControl(settings, programStart, numThreads);
  if (sweep) return RunSweep(shape, settings, engine, &control, reportWriter.get());
  double bestObjective = 0.0;
  if (!fixedBasis) {
    bestObjective = RunRoundsWithProgress(settings, engine, &control);
  } else if (std::string message; !engine->FitToFixedBasis(fixedBasis->GetBasisTransposed(), &control, &bestObjective, &message)) {
    return tool.Fail(message);
  }
  if (const StepExit exit = FinishRounds(settings, *engine, control, bestObjective)) return *exit;
  dataLabels = input.GetLabels();
  return WriteResults(shape, settings, *engine, control, bestObjective, &resultFiles, reportWriter.get());
}

FactorizerFrontEnd::StepExit FactorizerFrontEnd::ParseOptions(int argc, char** argv, FactorizerSettings* settings) const {
  const OptionTable optionTable(profile, tool.GetProgramName());
  switch (optionTable.Parse(argc, argv, settings)) {
    case OptionTable::Outcome::kRun: return std::nullopt;
    case OptionTable::Outcome::kHelpShown:
    case OptionTable::Outcome::kVersionShown: return 0;
    case OptionTable::Outcome::kUsageError: return CommandLineTool::kExitUsageError;
  }
  return CommandLineTool::kExitUsageError;
}

FactorizerFrontEnd::StepExit FactorizerFrontEnd::CheckOptionCombinations(const FactorizerSettings& settings) {
  if (!settings.searchMode.sweep && !settings.searchMode.sweepTableFile.empty()) {
    tool.Fail("--sweep-table needs --sweep A:B");
    return CommandLineTool::kExitUsageError;
  }
  if (std::string message; settings.dataFile && !DataInputOptions::CheckLabelOptions(*settings.dataFile, settings.dataInput, &message)) {
    tool.Fail(message);
    return CommandLineTool::kExitUsageError;
  }
  // A sweep's per-step files are written in the text form.
  if (settings.searchMode.sweep) {
    const bool labelled = settings.dataInput.header || settings.dataInput.rowNames;
    for (const std::optional<std::string>& name : {settings.usageFile, settings.basisFile}) {
      if (name && UsageAndBasisFiles::WritesCsv(settings.resultFormat, labelled, *name)) {
        tool.Fail("--sweep writes its step files in the text form only; '" + *name +
                  "' would be labelled csv (name it otherwise, or give --output-format text)");
        return CommandLineTool::kExitUsageError;
      }
    }
  }
  if (std::string message; settings.dataFile && !DataInputOptions::CheckMissingCellOptions(*settings.dataFile, settings.dataInput, &message)) {
    tool.Fail(message);
    return CommandLineTool::kExitUsageError;
  }
  return std::nullopt;
}

FactorizerFrontEnd::StepExit FactorizerFrontEnd::PrepareDestinations(const FactorizerSettings& settings,
                                                                     FactorizationEngine* engine, UsageAndBasisFiles* resultFiles,
                                                                     std::unique_ptr<ReportFileWriter>* reportWriter) {
  if (const int prepared = resultFiles->Prepare(*settings.dataFile, settings.reportFile, settings.basisInFile);
      prepared != OutputPreparation::kReady) {
    tool.Fail(resultFiles->GetErrorMessage());
    return prepared;
  }
  if (settings.reportFile) {
    *reportWriter = std::make_unique<ReportFileWriter>(settings.reportFile->c_str());
    if (const int prepared = (*reportWriter)->Prepare(); prepared != OutputPreparation::kReady) {
      tool.Fail((*reportWriter)->GetErrorMessage());
      return prepared;
    }
  }
  std::string message;
  if (settings.searchMode.sweep) {
    if (const int prepared = engine->PrepareSweep(settings, &message); prepared != 0) {
      tool.Fail(message);
      return prepared;
    }
    if (!settings.searchMode.sweepTableFile.empty()) {
      sweepTable = std::make_unique<SweepTable>(settings.searchMode.sweepTableFile);
      if (!sweepTable->Prepare(&message)) return tool.Fail(message);
    }
  }
  return std::nullopt;
}

FactorizerFrontEnd::StepExit FactorizerFrontEnd::ReadFixedBasis(const FactorizerSettings& settings,
                                                                std::unique_ptr<FixedBasisFile>* fixedBasis) {
  if (!settings.basisInFile) return std::nullopt;
  *fixedBasis = std::make_unique<FixedBasisFile>(*settings.basisInFile);
  switch ((*fixedBasis)->Read(settings.numFactorsText)) {
    case FixedBasisFile::Outcome::kRead: return std::nullopt;
    case FixedBasisFile::Outcome::kUnreadable: return tool.Fail((*fixedBasis)->GetErrorMessage());
    case FixedBasisFile::Outcome::kConflictsWithOptions: break;
  }
  tool.Fail((*fixedBasis)->GetErrorMessage());
  return CommandLineTool::kExitUsageError;
}

int FactorizerFrontEnd::FailReading(const DataMatrixInput& input) {
  if (!input.WasInterrupted()) return tool.Fail(input.GetErrorMessage());
  tool.Fail(InterruptionReport::BeforeRounds());
  return TerminationSignals::ExitStatusForStop();
}

FactorizerFrontEnd::StepExit FactorizerFrontEnd::ReadHeaderAndCheckLimits(const FactorizerSettings& settings,
                                                                          const FactorizationEngine& engine,
                                                                          const FixedBasisFile* fixedBasis,
                                                                          DataMatrixInput* input, ProblemShape* shape) {
  // --sweep A:B: every check uses the largest k, B; the pair is loaded for k = A.
  const SearchModeOptions& searchMode = settings.searchMode;
  shape->numFactors = searchMode.sweep ? searchMode.sweepLast
                      : fixedBasis  ? fixedBasis->GetNumFactors()
                                    : CommandLineTool::ParseFactorCount(settings.numFactorsText->c_str());
  if (!input->OpenAndReadHeader(&shape->numRows, &shape->numCols, &shape->numScaleValues)) return FailReading(*input);
  std::string message;
  if (fixedBasis != nullptr && !fixedBasis->MatchesData(*shape, input->GetFileName(), &message)) return tool.Fail(message);
  if (!searchMode.CheckSweepAgainstRows(shape->numRows, input->GetFileName(), &message)) {
    tool.Fail(message);
    return CommandLineTool::kExitUsageError;
  }
  // k ≤ n holds for rounds, which start from k data rows; a given basis may have more factors.
  if (!InputLimitChecker::CheckProblem(input->GetFileName(), shape->numRows, shape->numCols, shape->numScaleValues,
                                       fixedBasis != nullptr ? 0 : shape->numFactors, engine.GetErrorSumBound(), &message)) {
    return tool.Fail(message);
  }
  // The engine's limits are limits of the data file's sizes: the message names the file.
  if (!engine.CheckLimits(*shape, &message)) return tool.Fail("data file '" + input->GetFileName() + "': " + message);
  return std::nullopt;
}

FactorizerFrontEnd::StepExit FactorizerFrontEnd::CheckMemoryEstimate(const ProblemShape& shape, const FactorizerSettings& settings,
                                                                     const FactorizationEngine& engine, int32_t numThreads,
                                                                     const DataMatrixInput& input) {
  // Nothing large is allocated yet: a run that cannot fit is refused here, with its estimate.
  std::string message;
  if (MemoryEstimate estimate; engine.EstimateMemory(shape, settings, numThreads, input, &estimate) &&
                               !MemoryBound::Check(estimate, settings.memoryLimitBytes, MemoryBound::ReadMachineMemory(),
                                                   input.GetFileName(), &message)) {
    return tool.Fail(message);
  }
  return std::nullopt;
}

FactorizerFrontEnd::StepExit FactorizerFrontEnd::LoadData(const ProblemShape& shape, const FactorizerSettings& settings,
                                                          FactorizationEngine* engine, DataMatrixInput* input) {
  if (!engine->Load(shape, settings, input)) return FailReading(*input);
  if (TerminationSignals::StopSignal() != 0) {
    tool.Fail(InterruptionReport::BeforeRounds());
    return TerminationSignals::ExitStatusForStop();
  }
  return std::nullopt;
}

int FactorizerFrontEnd::RunSweep(const ProblemShape& shape, const FactorizerSettings& settings, FactorizationEngine* engine,
                                 RunControl* control, ReportFileWriter* reportWriter) {
  const int32_t numThreads = control->numThreads;
  std::string message;
  int32_t lastStepWritten = -1;
  std::vector<RunReport::SweepStepRecord> reportSteps;
  const auto onStepWritten = [&](const SweepStepResult& step) {
    lastStepWritten = step.numFactors;
    if (!sweepTable && reportWriter == nullptr) return;
    ProblemShape stepShape = shape;
    stepShape.numFactors = step.numFactors;
    const FactorizationScore score = RunReport::ScoreEnginePair(stepShape, *engine, *step.usage, *step.basis, numThreads);
    if (sweepTable) sweepTable->Add(step, score);
    if (reportWriter != nullptr) {
      reportSteps.push_back({step.numFactors, step.usageFile, step.basisFile, step.seconds, score, step.heldOut, step.finished});
    }
  };
  const SearchModeOptions& searchMode = settings.searchMode;
  const bool progressWanted = ProgressWanted(settings);
  ProgressLine progress(progressWanted, settings.progress == FactorizerSettings::Progress::kOn, settings.numRounds,
                        searchMode.sweepFirst, searchMode.sweepLast);
  const bool written =
      WithProgressLine(&progress, progressWanted, control, [&] { return engine->RunSweep(control, onStepWritten, &message); });
  // The deadline passed before the first step had a pair: nothing at all is written.
  if (written && control->timeLimitReached && lastStepWritten < 0) {
    return tool.Fail("no step finished within the time limit of " + FormatSeconds(settings.timeLimitSeconds.value_or(0.0)) +
                     " seconds; no result file written");
  }
  // The table and the report hold the steps written, also when a file or a signal ended the sweep.
  std::string outputMessage;
  if (sweepTable && !sweepTable->Write(shape.numScaleValues, &outputMessage) && written) return tool.Fail(outputMessage);
  if (reportWriter != nullptr && !reportSteps.empty()) {
    const nlohmann::ordered_json report =
        RunReport::BuildSweep(tool.GetProgramName(), shape, settings, *engine, *control,
                              control->numThreadsUsed > 0 ? control->numThreadsUsed : control->numThreads, reportSteps);
    if (!reportWriter->Write(report) && written) return tool.Fail(reportWriter->GetErrorMessage());
  }
  if (!written) return tool.Fail(message);
  if (control->interrupted || TerminationSignals::StopSignal() != 0) {
    tool.Fail(InterruptionReport::AfterSweepSteps(lastStepWritten, searchMode.sweepFirst, searchMode.sweepLast));
    return TerminationSignals::ExitStatusForStop();
  }
  if (!std::cout) return tool.Fail("cannot write the step lines to standard output");
  // The deadline cut the sweep: the last line says which k were completed.
  if (control->timeLimitReached) {
    tool.Tell(InterruptionReport::SweepAfterTimeLimit(*control, settings.timeLimitSeconds.value_or(0.0),
                                                      searchMode.sweepFirst, searchMode.sweepLast));
  }
  return 0;
}

RunControl FactorizerFrontEnd::MakeRoundsControl(const FactorizerSettings& settings,
                                                 RunControl::Clock::time_point programStart, int32_t numThreads) {
  RunControl control;
  control.numRounds = settings.numRounds;
  control.numThreads = numThreads;
  if (settings.timeLimitSeconds) {
    control.deadline = programStart + std::chrono::duration_cast<RunControl::Clock::duration>(
                                          std::chrono::duration<double>(*settings.timeLimitSeconds));
  }
  // The first SIGINT or SIGTERM stops the rounds at their next safe point (TerminationSignals).
  control.stopRequested = TerminationSignals::StopFlag();
  return control;
}

double FactorizerFrontEnd::RunRoundsWithProgress(const FactorizerSettings& settings, FactorizationEngine* engine,
                                                 RunControl* control) {
  const bool progressWanted = ProgressWanted(settings);
  ProgressLine progress(progressWanted, settings.progress == FactorizerSettings::Progress::kOn, settings.numRounds);
  return WithProgressLine(&progress, progressWanted, control, [&] { return engine->RunRounds(control); });
}

FactorizerFrontEnd::StepExit FactorizerFrontEnd::FinishRounds(const FactorizerSettings& settings,
                                                              const FactorizationEngine& engine, const RunControl& control,
                                                              double bestObjective) {
  if (control.interrupted && !InterruptionReport::HasResult(control)) {
    tool.Fail(InterruptionReport::AfterRounds(control, bestObjective));
    return TerminationSignals::ExitStatusForStop();
  }
  if (!InterruptionReport::HasResult(control)) {  // the deadline passed before the first pair
    return tool.Fail("no round finished within the time limit of " + FormatSeconds(settings.timeLimitSeconds.value_or(0.0)) +
                     " seconds; no result file written");
  }
  if (!control.interrupted) {
    std::cout << "Done: best result=" << bestObjective;
    // Missing or held-out cells: the objective counts the observed cells only.
    const int64_t numObservedCells = engine.CountObservedCells();
    if (numObservedCells >= 0) std::cout << " (observed cells: " << numObservedCells << ")";
    if (profile.finalLineHasLineEnd) {
      std::cout << std::endl;
    } else {
      std::cout << std::flush;  // no line end: callers rely on the unterminated last line
    }
    HeldOutScore heldOut;
    if (engine.ScoreHeldOutCells(&heldOut)) std::cout << heldOut.Describe() << std::endl;
  }
  return std::nullopt;
}

int FactorizerFrontEnd::WriteResults(const ProblemShape& shape, const FactorizerSettings& settings,
                                     const FactorizationEngine& engine, const RunControl& control, double bestObjective,
                                     UsageAndBasisFiles* resultFiles, ReportFileWriter* reportWriter) {
  const ResultFileLabelling labelling{settings.resultFormat, dataLabels, settings.dataInput.firstLevel.value_or(0)};
  if (!resultFiles->Write(shape, engine.GetUsageValues(), engine.GetBasisValues(), labelling)) {
    return tool.Fail(resultFiles->GetErrorMessage());
  }
  if (reportWriter != nullptr) {
    const nlohmann::ordered_json report =
        RunReport::Build(tool.GetProgramName(), shape, settings, engine, control,
                         control.numThreadsUsed > 0 ? control.numThreadsUsed : control.numThreads);
    if (!reportWriter->Write(report)) return tool.Fail(reportWriter->GetErrorMessage());
  }
  // Stopped by a signal (during the rounds or while the files were written): the files hold the
  // best pair, the line says so, the exit status is the signal's.
  if (control.interrupted || TerminationSignals::StopSignal() != 0) {
    tool.Fail(InterruptionReport::AfterRounds(control, bestObjective));
    return TerminationSignals::ExitStatusForStop();
  }
  // The result files are complete either way; a lost round report still fails the run.
  if (!std::cout) return tool.Fail("cannot write the round lines to standard output");
  // The deadline cut a round or kept rounds from starting: the last line says how far they came.
  if (control.timeLimitReached) {
    tool.Tell(InterruptionReport::AfterTimeLimit(control, settings.timeLimitSeconds.value_or(0.0), bestObjective));
  }
  return 0;
}
