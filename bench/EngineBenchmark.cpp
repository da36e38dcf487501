/**
 * @file EngineBenchmark.cpp
 * @brief One full factorization (one Zorvic::Run from the same first row) per engine variant, on
 *        planted data and on data files, printed as one table of times and ratios.
 *
 * Variants: the packed engine with the literal greedy cover and with the fast one, serial and
 * parallel (all threads, and 2, 4, 8), and the level engine serial and parallel. All packed
 * variants must return the same factorization (checked by checksum and objective; a mismatch is
 * printed and makes the exit status 1). The level engine should return the same factorization
 * too (same algorithm, same first row); its column says so, but a difference there is reported,
 * not fatal. It runs only on problems of at most --level-max-entries entries (default
 * 4096 * 4096, the whole grid), because it is much slower.
 *
 * Usage: engine-benchmark [--quick] [--planted=N,M,S,K] [--k=K] [--level-max-entries=E]
 *                         [--threads=1,2,4,8] [--repetitions=R] [--only=TEXT] [--write-planted=DIR]
 *                         [data files...]
 *   --quick  a small grid that finishes in seconds (for a smoke run)
 *   --planted=N,M,S,K  one planted problem of that shape (3 % flipped) instead of the grid
 *   --repetitions=R  runs every packed variant R times (default 3) and reports the shortest time
 *            (the machine may be shared; the level engine runs once)
 *   --only=TEXT  only the problems whose name contains TEXT (e.g. --only="n=4096 m=4096 s=5")
 *   --write-planted=DIR  only write the planted grid as data files into DIR (for the memory
 *            measurement of measure-memory.sh) and exit
 *   --missing-cells  instead of the grid: the planted 4096 × 4096, s = 5 problem (or --planted)
 *            without a mask, with a mask that marks every cell observed (the masked kernels on
 *            the unmasked run's work), and with 50 % and 90 % of the cells missing; fast greedy
 *            cover, serial and parallel (the largest --threads count), times and ratios to the
 *            unmasked run
 * Data files use the program's input format; they are factorized with k = --k (default 10) and
 * first row 0.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/EngineRuns.h"
#include "input/TextDataReader.h"
#include "tests/support/PlantedFactorization.h"

namespace {

struct Options {
  bool quick = false;
  int32_t k = 10;
  int numRepetitions = 3;
  int64_t levelMaxEntries = int64_t{4096} * 4096;
  std::vector<int> threadCounts = {1, 2, 4, 8};
  std::vector<std::string> dataFiles;
  std::string plantedDirectory;
  std::vector<int> plantedShape;  ///< N, M, S, K of --planted; empty: the grid
  std::string onlyProblemsContaining;
  bool missingCells = false;
};

std::vector<int> ParseList(const char* text) {
  std::vector<int> values;
  for (const char* cursor = text; *cursor != '\0';) {
    char* end = nullptr;
    long value = std::strtol(cursor, &end, 10);
    if (end == cursor) break;
    values.push_back(static_cast<int>(value));
    cursor = *end == ',' ? end + 1 : end;
  }
  return values;
}

EngineProblem Planted(int32_t n, int32_t m, int32_t s, int32_t k, double flipShare) {
  EngineProblem problem;
  problem.name = "planted n=" + std::to_string(n) + " m=" + std::to_string(m) + " s=" + std::to_string(s) +
                 " k=" + std::to_string(k) + " (" + std::to_string(static_cast<int>(flipShare * 100)) + "% flipped)";
  problem.n = n;
  problem.m = m;
  problem.s = s;
  problem.k = k;
  problem.data = PlantFactorization(static_cast<uint64_t>(n) * 31 + static_cast<uint64_t>(m) * 7 + s, n, m, s, k,
                                    flipShare);
  problem.firstRow = n / 2;
  return problem;
}

bool ReadDataFile(const std::string& fileName, int32_t k, EngineProblem* problem) {
  TextDataReader reader(fileName.c_str());
  int32_t n = 0, m = 0, s = 0;
  if (!reader.Open() || !reader.ReadHeader(&n, &m, &s)) {
    std::fprintf(stderr, "engine-benchmark: %s\n", reader.GetErrorMessage().c_str());
    return false;
  }
  if (n < 1 || m < 1 || s < 2 || k > n) {
    std::fprintf(stderr, "engine-benchmark: data file '%s' needs n >= k, m >= 1 and s >= 2\n", fileName.c_str());
    return false;
  }
  problem->data.resize(static_cast<size_t>(n) * m);
  for (int32_t& value : problem->data) {
    if (!reader.ReadValue(&value)) {
      std::fprintf(stderr, "engine-benchmark: %s\n", reader.GetErrorMessage().c_str());
      return false;
    }
  }
  problem->name = fileName + " (n=" + std::to_string(n) + " m=" + std::to_string(m) + " s=" + std::to_string(s) +
                  " k=" + std::to_string(k) + ")";
  problem->n = n;
  problem->m = m;
  problem->s = s;
  problem->k = k;
  problem->firstRow = 0;
  return true;
}

/// Writes a problem in the input format as DIR/planted-n<n>-m<m>-s<s>-k<k>.txt.
bool WriteDataFile(const EngineProblem& problem, const std::string& directory) {
  std::string fileName = directory + "/planted-n" + std::to_string(problem.n) + "-m" + std::to_string(problem.m) + "-s" +
                         std::to_string(problem.s) + "-k" + std::to_string(problem.k) + ".txt";
  std::FILE* file = std::fopen(fileName.c_str(), "w");
  if (file == nullptr) {
    std::fprintf(stderr, "engine-benchmark: cannot write '%s'\n", fileName.c_str());
    return false;
  }
  std::fprintf(file, "%d\n%d\n%d\n", problem.n, problem.m, problem.s);
  std::string line;
  for (int32_t i = 0; i < problem.n; ++i) {
    line.clear();
    for (int32_t j = 0; j < problem.m; ++j) {
      line += std::to_string(problem.data[static_cast<size_t>(i) * problem.m + j]);
      line += j + 1 < problem.m ? ' ' : '\n';
    }
    std::fwrite(line.data(), 1, line.size(), file);
  }
  if (std::fclose(file) != 0) {
    std::fprintf(stderr, "engine-benchmark: cannot write '%s'\n", fileName.c_str());
    return false;
  }
  std::printf("%s\n", fileName.c_str());
  return true;
}

struct Row {
  std::string variant;
  int threads;
  EngineRunResult result;
};

/// Runs every variant on one problem and prints its table; false when packed results differ.
bool BenchmarkProblem(const EngineProblem& problem, const Options& options, int allThreads) {
  std::vector<Row> rows;
  const int r = options.numRepetitions;
  std::vector<EngineRunResult> serial =
      serial_configuration::RunPackedEngine(problem, {{true, 1, true, r}, {false, 1, false, r}});
  rows.push_back({"packed literal serial", 1, serial[0]});
  rows.push_back({"packed optimized serial", 1, serial[1]});

  std::vector<PackedRunRequest> parallelRequests = {{true, allThreads, false, r}, {false, allThreads, false, r}};
  std::vector<int> threadCounts;
  for (int threads : options.threadCounts) {
    if (threads < allThreads) threadCounts.push_back(threads);
  }
  for (int threads : threadCounts) parallelRequests.push_back({false, threads, false, r});
  std::vector<EngineRunResult> parallel = parallel_configuration::RunPackedEngine(problem, parallelRequests);
  rows.push_back({"packed literal parallel", allThreads, parallel[0]});
  rows.push_back({"packed optimized parallel", allThreads, parallel[1]});
  for (size_t t = 0; t < threadCounts.size(); ++t) {
    rows.push_back({"packed optimized parallel", threadCounts[t], parallel[2 + t]});
  }
  bool runLevel = static_cast<int64_t>(problem.n) * problem.m <= options.levelMaxEntries;
  if (runLevel) {
    rows.push_back({"level serial", 1, serial_configuration::RunLevelEngine(problem, 1)});
    rows.push_back({"level parallel", allThreads, parallel_configuration::RunLevelEngine(problem, allThreads)});
  }

  const EngineRunResult& literalSerial = rows[0].result;
  const EngineRunResult& optimizedSerial = rows[1].result;
  int64_t numIterations = literalSerial.numCalls / (problem.n + problem.m);
  std::printf("\n%s: %lld iterations, %lld greedy cover calls, %lld greedy passes (%.2f per call), objective %g\n",
              problem.name.c_str(), static_cast<long long>(numIterations), static_cast<long long>(literalSerial.numCalls),
              static_cast<long long>(literalSerial.numPasses),
              static_cast<double>(literalSerial.numPasses) / static_cast<double>(std::max<int64_t>(literalSerial.numCalls, 1)),
              literalSerial.objective);
  std::printf("  %-27s %7s %10s %14s %14s %12s  %s\n", "variant", "threads", "seconds", "vs literal", "vs optimized",
              "efficiency", "same result");
  bool allSame = true;
  for (const Row& row : rows) {
    bool isLevel = row.variant.rfind("level", 0) == 0;
    bool same = row.result.checksum == literalSerial.checksum && row.result.objective == literalSerial.objective;
    if (!isLevel && !same) allSame = false;
    double versusLiteral = literalSerial.seconds / row.result.seconds;
    double versusOptimized = optimizedSerial.seconds / row.result.seconds;
    char efficiency[32] = "";
    if (row.variant == "packed optimized parallel") {
      std::snprintf(efficiency, sizeof efficiency, "%.2f T", versusOptimized / row.threads);
    }
    std::printf("  %-27s %7d %10.3f %13.2fx %13.2fx %12s  %s\n", row.variant.c_str(), row.threads, row.result.seconds,
                versusLiteral, versusOptimized, efficiency, same ? "yes" : (isLevel ? "differs" : "NO"));
  }
  if (runLevel) {
    const EngineRunResult& levelSerial = rows[rows.size() - 2].result;
    const EngineRunResult& levelParallel = rows[rows.size() - 1].result;
    std::printf("  packed optimized vs level: serial %.1fx, parallel (%d threads) %.1fx\n",
                levelSerial.seconds / optimizedSerial.seconds, allThreads, levelParallel.seconds / rows[3].result.seconds);
  }
  return allSame;
}

/// The --missing-cells table: one problem at several missing shares. The cases take turns, one
/// run of each per repetition, so that a change in the machine's load touches all of them alike;
/// each keeps its shortest time.
bool BenchmarkMissingCells(EngineProblem problem, const Options& options, int numThreads) {
  const struct {
    const char* what;
    double missingShare;
  } cases[] = {{"no mask", -1}, {"mask, 0 % missing", 0}, {"50 % missing", 0.5}, {"90 % missing", 0.9}};
  constexpr size_t kNumCases = sizeof cases / sizeof cases[0];
  EngineRunResult serial[kNumCases], parallel[kNumCases];
  int64_t passes[kNumCases];
  bool same = true;
  for (int repetition = 0; repetition < options.numRepetitions; ++repetition) {
    for (size_t c = 0; c < kNumCases; ++c) {
      problem.missingShare = cases[c].missingShare;
      const std::vector<EngineRunResult> serialRuns =
          serial_configuration::RunPackedEngine(problem, {{false, 1, repetition == 0, 1}});
      const EngineRunResult parallelRun = parallel_configuration::RunPackedEngine(problem, {{false, numThreads, false, 1}})[0];
      if (repetition == 0) {
        serial[c] = serialRuns[0];
        parallel[c] = parallelRun;
        passes[c] = serialRuns[0].numPasses;
      }
      if (serialRuns[0].checksum != serial[c].checksum || parallelRun.checksum != serial[c].checksum) same = false;
      serial[c].seconds = std::min(serial[c].seconds, serialRuns[0].seconds);
      parallel[c].seconds = std::min(parallel[c].seconds, parallelRun.seconds);
    }
  }
  // Every cell observed: the masked run must return the unmasked factorization.
  if (serial[1].checksum != serial[0].checksum) same = false;
  std::printf("\n%s, fast greedy cover, shortest of %d turns\n", problem.name.c_str(), options.numRepetitions);
  std::printf("  %-18s %12s %12s %10s %12s %12s %12s %10s\n", "cells", "serial s", "vs no mask", "threads", "parallel s",
              "vs no mask", "objective", "passes");
  for (size_t c = 0; c < kNumCases; ++c) {
    std::printf("  %-18s %12.3f %11.2fx %10d %12.3f %11.2fx %12g %10lld\n", cases[c].what, serial[c].seconds,
                serial[0].seconds / serial[c].seconds, numThreads, parallel[c].seconds,
                parallel[0].seconds / parallel[c].seconds, serial[c].objective, static_cast<long long>(passes[c]));
  }
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--quick") == 0) {
      options.quick = true;
    } else if (std::strncmp(argument, "--k=", 4) == 0) {
      options.k = std::atoi(argument + 4);
    } else if (std::strncmp(argument, "--level-max-entries=", 20) == 0) {
      options.levelMaxEntries = std::atoll(argument + 20);
    } else if (std::strncmp(argument, "--repetitions=", 14) == 0) {
      options.numRepetitions = std::max(1, std::atoi(argument + 14));
    } else if (std::strncmp(argument, "--only=", 7) == 0) {
      options.onlyProblemsContaining = argument + 7;
    } else if (std::strncmp(argument, "--write-planted=", 16) == 0) {
      options.plantedDirectory = argument + 16;
    } else if (std::strncmp(argument, "--planted=", 10) == 0) {
      options.plantedShape = ParseList(argument + 10);
      const std::vector<int>& shape = options.plantedShape;
      if (shape.size() != 4 || shape[0] < 1 || shape[1] < 1 || shape[2] < 2 || shape[3] < 0 || shape[3] > shape[0]) {
        std::fprintf(stderr, "engine-benchmark: --planted needs N,M,S,K with N, M >= 1, S >= 2 and 0 <= K <= N\n");
        return 2;
      }
    } else if (std::strcmp(argument, "--missing-cells") == 0) {
      options.missingCells = true;
    } else if (std::strncmp(argument, "--threads=", 10) == 0) {
      options.threadCounts = ParseList(argument + 10);
    } else if (argument[0] == '-') {
      std::fprintf(stderr, "engine-benchmark: unknown option '%s'\n", argument);
      return 2;
    } else {
      options.dataFiles.push_back(argument);
    }
  }
  if (options.k < 0) {
    std::fprintf(stderr, "engine-benchmark: --k must not be negative\n");
    return 2;
  }
  int allThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

  std::vector<EngineProblem> problems;
  if (options.quick) {
    problems.push_back(Planted(300, 200, 5, 6, 0.03));
    problems.push_back(Planted(2000, 64, 2, 6, 0.03));
  } else if (!options.plantedShape.empty()) {
    const std::vector<int>& shape = options.plantedShape;
    problems.push_back(Planted(shape[0], shape[1], shape[2], shape[3], 0.03));
  } else {
    problems.push_back(Planted(512, 512, 5, 10, 0.03));
    problems.push_back(Planted(4096, 4096, 2, 10, 0.03));
    problems.push_back(Planted(4096, 4096, 5, 10, 0.03));
    problems.push_back(Planted(100000, 64, 2, 10, 0.03));
  }
  if (!options.plantedDirectory.empty()) {
    for (const EngineProblem& problem : problems) {
      if (!WriteDataFile(problem, options.plantedDirectory)) return 1;
    }
    return 0;
  }
  for (const std::string& fileName : options.dataFiles) {
    EngineProblem problem;
    if (!ReadDataFile(fileName, options.k, &problem)) return 2;
    problems.push_back(std::move(problem));
  }
  std::printf("engine-benchmark: %d hardware threads, kernels selected by FACTORIZER_KERNELS or the processor\n",
              allThreads);
  if (options.missingCells) {
    const std::vector<int>& shape = options.plantedShape;
    const EngineProblem problem = shape.empty() ? Planted(4096, 4096, 5, 10, 0.03) : Planted(shape[0], shape[1], shape[2], shape[3], 0.03);
    // The parallel column uses the largest --threads count (8 by default), not the whole shared machine.
    const int threads = std::min(allThreads, *std::max_element(options.threadCounts.begin(), options.threadCounts.end()));
    if (!BenchmarkMissingCells(problem, options, threads)) {
      std::fprintf(stderr, "engine-benchmark: masked runs returned different factorizations\n");
      return 1;
    }
    return 0;
  }
  bool allSame = true;
  for (const EngineProblem& problem : problems) {
    if (problem.name.find(options.onlyProblemsContaining) == std::string::npos) continue;
    allSame = BenchmarkProblem(problem, options, allThreads) && allSame;
  }
  if (!allSame) {
    std::fprintf(stderr, "engine-benchmark: packed variants returned different factorizations\n");
    return 1;
  }
  return 0;
}
