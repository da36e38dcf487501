/**
 * @file ParallelRoundsBenchmark.cpp
 * @brief Wall time of a whole run of rounds (as the programs run them: 20 rounds, k = 10, the
 *        same first rows in every variant) in the serial build, at the default thread count and at
 *        T = 2, 4, 8 and all processors, once on the machine as it is and once with half of the
 *        processors kept busy by a load generator of its own; every time also as a ratio to the
 *        serial build's time in the same phase.
 *
 * Usage: parallel-rounds-benchmark [--quick] [--rounds=R] [--repetitions=N] [--only=TEXT]
 *                                  [--no-load] [--level] [--examples=DIR] [--threads=LIST]
 *   --quick        small cases, 4 rounds, T = 2 only: a smoke run of a few seconds
 *   --rounds=R     rounds per run (default 20, as the programs)
 *   --repetitions=N  every variant N times (default 1), in turn (serial, default, T = ..., then
 *                  again); the table gives the shortest time and, for N > 1, the spread
 *                  (longest / shortest - 1)
 *   --only=TEXT    only the cases whose name contains TEXT
 *   --no-load      skip the phase with the load generator
 *   --level        also the level engine, on the two example files
 *   --examples=DIR where dna.txt and digits.txt are (default: examples)
 *   --threads=LIST the fixed thread counts instead of 2,4,8 and all processors (e.g. --threads=2,4)
 *
 * The load generator: floor(P / 2) threads of this process, P the usable processors, each
 * spinning on arithmetic; started before a case's loaded phase and stopped after it, and never
 * running longer than kMaxLoadSeconds in any case. Those threads are runnable all the time, so the
 * engines' free-processor count sees them as other work. Every variant of a case must return the
 * same round lines and pair (checksum); a mismatch is printed and makes the exit status 1.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/ParallelRoundsRuns.h"
#include "input/TextDataReader.h"
#include "platform/ThreadCountChooser.h"
#include "tests/support/PlantedFactorization.h"

namespace {

/// The load generator stops by itself after this long even if the phase has not ended.
constexpr double kMaxLoadSeconds = 900.0;

struct Options {
  bool quick = false;
  int32_t numRounds = 20;
  int numRepetitions = 1;
  std::string only;
  bool withLoad = true;
  bool withLevel = false;
  std::string examples = "examples";
  std::vector<int32_t> threadCounts;  ///< empty: 2, 4, 8 and all processors
};

/// floor(P / 2) spinning threads, from construction to Stop() or kMaxLoadSeconds.
class LoadGenerator {
 public:
  explicit LoadGenerator(int numThreads) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kMaxLoadSeconds);
    for (int t = 0; t < numThreads; ++t) {
      threads.emplace_back([this, end, t]() {
        volatile double x = 1.0 + t;
        while (!stop.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < end) {
          for (int i = 0; i < 100000; ++i) x = x * 1.0000001 + 1e-9;
        }
      });
    }
  }
  ~LoadGenerator() { Stop(); }
  void Stop() {
    stop.store(true);
    for (std::thread& thread : threads) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
};

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

bool ReadDataFile(const std::string& fileName, RoundsProblem* problem) {
  TextDataReader reader(fileName.c_str());
  if (!reader.Open() || !reader.ReadHeader(&problem->n, &problem->m, &problem->s)) {
    std::fprintf(stderr, "parallel-rounds-benchmark: %s\n", reader.GetErrorMessage().c_str());
    return false;
  }
  problem->data.resize(static_cast<size_t>(problem->n) * problem->m);
  for (int32_t& value : problem->data) {
    if (!reader.ReadValue(&value)) {
      std::fprintf(stderr, "parallel-rounds-benchmark: %s\n", reader.GetErrorMessage().c_str());
      return false;
    }
  }
  const size_t slash = fileName.find_last_of('/');
  problem->name = fileName.substr(slash == std::string::npos ? 0 : slash + 1) + " (" + std::to_string(problem->n) + " x " +
                  std::to_string(problem->m) + ", s=" + std::to_string(problem->s) + ")";
  return true;
}

RoundsProblem Planted(int32_t n, int32_t m, int32_t s, uint64_t seed) {
  RoundsProblem problem{"planted " + std::to_string(n) + " x " + std::to_string(m) + ", s=" + std::to_string(s), n, m, s,
                        PlantFactorization(seed, n, m, s, 10, 0.03)};
  return problem;
}

/// One measured variant: the shortest of the repetitions, their spread, and what it returned.
struct Measured {
  double seconds = 0.0;
  double longest = 0.0;
  double spread = 0.0;
  RoundsRunResult result{};
};

/// Runs the variants in turn, numRepetitions times over (serial, default, T = ..., then again), so
/// that a change of the machine's load affects every variant alike.
std::vector<Measured> MeasureInTurn(const std::vector<std::function<RoundsRunResult()>>& variants, int numRepetitions) {
  std::vector<Measured> measured(variants.size());
  for (int r = 0; r < numRepetitions; ++r) {
    for (size_t v = 0; v < variants.size(); ++v) {
      const RoundsRunResult result = variants[v]();
      Measured& m = measured[v];
      if (r == 0 || result.seconds < m.seconds) m.seconds = result.seconds;
      m.longest = std::max(m.longest, result.seconds);
      if (r == 0) m.result = result;
      if (result.checksum != m.result.checksum) m.result.checksum = 0;  // repetitions disagree
    }
  }
  for (Measured& m : measured) m.spread = m.seconds > 0.0 ? m.longest / m.seconds - 1.0 : 0.0;
  return measured;
}

/// Runs every variant of one engine on one case in one phase and prints its table row.
/// Returns false when a variant's result differs from the serial build's.
bool RunPhase(const char* engine, const RoundsProblem& problem, const char* phase, const std::vector<int32_t>& threadCounts,
              const Options& options, int32_t numFreeForTarget) {
  const bool level = std::strcmp(engine, "level") == 0;
  auto runSerial = [&](const RoundsRequest& request) {
    return level ? serial_configuration::RunLevelRounds(problem, request) : serial_configuration::RunPackedRounds(problem, request);
  };
  auto runParallel = [&](const RoundsRequest& request) {
    return level ? parallel_configuration::RunLevelRounds(problem, request)
                 : parallel_configuration::RunPackedRounds(problem, request);
  };
  const RoundsRequest base{10, options.numRounds, 12345u, 0};
  std::vector<std::function<RoundsRunResult()>> variants = {[&]() { return runSerial(base); },
                                                            [&]() { return runParallel(base); }};
  for (int32_t threads : threadCounts) {
    variants.push_back([&, threads]() {
      RoundsRequest request = base;
      request.numThreads = threads;
      return runParallel(request);
    });
  }
  const std::vector<Measured> measured = MeasureInTurn(variants, options.numRepetitions);
  const Measured& serial = measured[0];
  const Measured& chosen = measured[1];
  const std::vector<Measured> fixed(measured.begin() + 2, measured.end());
  bool same = chosen.result.checksum == serial.result.checksum && serial.result.checksum != 0;
  for (const Measured& m : fixed) same = same && m.result.checksum == serial.result.checksum;

  auto cell = [&](const Measured& m) {
    char text[64];
    if (options.numRepetitions > 1) {
      std::snprintf(text, sizeof text, "%8.3f %5.2fx %3.0f%%", m.seconds, m.seconds / serial.seconds, 100.0 * m.spread);
    } else {
      std::snprintf(text, sizeof text, "%8.3f %5.2fx", m.seconds, m.seconds / serial.seconds);
    }
    return std::string(text);
  };
  std::printf("  %-6s %-6s %8.3f", engine, phase, serial.seconds);
  if (options.numRepetitions > 1) std::printf(" %3.0f%%", 100.0 * serial.spread);
  std::printf(" | T=%-2d %s", chosen.result.numThreadsUsed, cell(chosen).c_str());
  for (size_t t = 0; t < fixed.size(); ++t) std::printf(" | %s", cell(fixed[t]).c_str());
  std::printf(" | %s  load %s\n", same ? "same" : "DIFFERENT", LoadAverage().c_str());
  // Speed-ups against the targets: fixed T quiet, the default count's gain in both phases.
  std::printf("  %-6s %-6s speed-up:", "", "");
  std::printf(" default %.2f (%.2f of %d free)", serial.seconds / chosen.seconds,
              serial.seconds / chosen.seconds / std::max(numFreeForTarget, 1), numFreeForTarget);
  for (size_t t = 0; t < fixed.size(); ++t) {
    const double speedUp = serial.seconds / fixed[t].seconds;
    std::printf(", T=%d %.2f (%.2f T)", threadCounts[t], speedUp, speedUp / threadCounts[t]);
  }
  std::printf("\n");
  std::fflush(stdout);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int a = 1; a < argc; ++a) {
    const std::string argument = argv[a];
    auto value = [&](const char* prefix) { return argument.substr(std::strlen(prefix)); };
    if (argument == "--quick") {
      options.quick = true;
    } else if (argument.rfind("--rounds=", 0) == 0) {
      options.numRounds = std::max(1, std::atoi(value("--rounds=").c_str()));
    } else if (argument.rfind("--repetitions=", 0) == 0) {
      options.numRepetitions = std::max(1, std::atoi(value("--repetitions=").c_str()));
    } else if (argument.rfind("--only=", 0) == 0) {
      options.only = value("--only=");
    } else if (argument == "--no-load") {
      options.withLoad = false;
    } else if (argument == "--level") {
      options.withLevel = true;
    } else if (argument.rfind("--threads=", 0) == 0) {
      const std::string list = value("--threads=");
      for (size_t at = 0; at < list.size();) {
        const size_t comma = list.find(',', at);
        const int32_t count = std::atoi(list.substr(at, comma - at).c_str());
        if (count > 0) options.threadCounts.push_back(count);
        at = comma == std::string::npos ? list.size() : comma + 1;
      }
    } else if (argument.rfind("--examples=", 0) == 0) {
      options.examples = value("--examples=");
    } else {
      std::fprintf(stderr, "parallel-rounds-benchmark: unknown argument %s (see the comment at the top of the source)\n",
                   argument.c_str());
      return 2;
    }
  }
  const int32_t numProcessors = ThreadCountChooser::CountUsableProcessors();
  std::vector<int32_t> threadCounts = {2, 4, 8, numProcessors};
  if (!options.threadCounts.empty()) threadCounts = options.threadCounts;
  if (options.quick) {
    threadCounts = {2};
    options.numRounds = std::min(options.numRounds, 4);
  }
  std::vector<RoundsProblem> problems;
  std::vector<bool> isExample;
  for (const char* file : {"dna.txt", "digits.txt"}) {
    if (options.quick && std::strcmp(file, "digits.txt") == 0) continue;
    RoundsProblem problem;
    if (!ReadDataFile(options.examples + "/" + file, &problem)) return 2;
    problems.push_back(problem);
    isExample.push_back(true);
  }
  const int32_t shapes[][3] = {{512, 512, 5}, {4096, 4096, 2}, {4096, 4096, 5}, {100000, 64, 2}, {16384, 16384, 2}};
  for (const auto& shape : shapes) {
    if (options.quick && shape[0] > 512) continue;
    const std::string name = "planted " + std::to_string(shape[0]) + " x " + std::to_string(shape[1]) + ", s=" + std::to_string(shape[2]);
    if (!options.only.empty() && name.find(options.only) == std::string::npos) continue;
    problems.push_back(Planted(shape[0], shape[1], shape[2], 1000u + static_cast<uint64_t>(shape[0]) + shape[2]));
    isExample.push_back(false);
  }

  std::printf("parallel-rounds-benchmark: %d usable processors, %d rounds, k = 10, fixed first rows, %d repetition(s)\n",
              numProcessors, options.numRounds, options.numRepetitions);
  std::printf("columns: serial build seconds | default thread count: T, seconds, ratio to serial");
  for (int32_t t : threadCounts) std::printf(" | T=%d: seconds, ratio", t);
  std::printf(" | same result as serial\n");
  bool allSame = true;
  for (size_t p = 0; p < problems.size(); ++p) {
    const RoundsProblem& problem = problems[p];
    if (!options.only.empty() && problem.name.find(options.only) == std::string::npos) continue;
    const int64_t dataBits = static_cast<int64_t>(problem.n) * problem.m * (problem.s - 1);
    std::printf("\n%s, %.3g data bits\n", problem.name.c_str(), static_cast<double>(dataBits));
    std::vector<const char*> engines = {"packed"};
    if (options.withLevel && isExample[p]) engines.push_back("level");
    for (const char* engine : engines) {
      allSame = RunPhase(engine, problem, "quiet", threadCounts, options, ThreadCountChooser::CountFreeProcessors()) && allSame;
      if (!options.withLoad) continue;
      const int numBusy = numProcessors / 2;
      LoadGenerator load(numBusy);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the spinners are running
      allSame = RunPhase(engine, problem, "loaded", threadCounts, options, numProcessors - numBusy) && allSame;
      load.Stop();
    }
  }
  if (!allSame) std::printf("\nsome variant returned a different result (DIFFERENT above)\n");
  return allSame ? 0 : 1;
}
