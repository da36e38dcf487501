/**
 * @file CommandLineTool.cpp
 * @brief Program name, -k reading, error lines and the out-of-memory guard.
 */
#include "platform/CommandLineTool.h"

#include "platform/TextEscaper.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

CommandLineTool::CommandLineTool(const char* defaultName) : programName(defaultName) {}

CommandLineTool::~CommandLineTool() = default;

void CommandLineTool::SetProgramNameFromPath(const char* argv0) {
  if (argv0 == nullptr || argv0[0] == '\0') return;
  const char* slash = std::strrchr(argv0, '/');
  if (slash != nullptr && slash[1] == '\0') return;
  programName = slash != nullptr ? slash + 1 : argv0;
}

int CommandLineTool::Fail(const std::string& message) const {
  // Control characters (from file names, or data read from a file) are escaped: one line, and
  // no terminal sequence passes through.
  std::cerr << programName << ": " << TextEscaper::EscapeControlCharacters(message) << std::endl;
  return kExitFailure;
}

void CommandLineTool::Tell(const std::string& message) const { (void)Fail(message); }

int32_t CommandLineTool::ParseFactorCount(const char* text) {
  const long long parsed = std::strtoll(text, nullptr, 10);  // saturates at the 64-bit range
  if (parsed > INT32_MAX) return INT32_MAX;
  if (parsed < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(parsed);
}

int CommandLineTool::RunReportingOutOfMemory(const std::function<int()>& run) const {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
}

int CommandLineTool::RunReportingOutOfMemory(int (*run)(int, char**), int argc, char** argv) const {
  return RunReportingOutOfMemory([&] { return run(argc, argv); });
}
