/**
 * @file SearchQualityBenchmark.cpp
 * @brief Error of the default 20 rounds against the error and wall time of the thorough search,
 *        on planted pairs and on data files: the search-quality table.
 *
 *   search-quality-benchmark [--short] [--held-out] [--files-only] [--rounds=R] [--seeds=N] [--min-work=W]
 *                            [--only=TEXT] [--sweep=FILE:A:B] [FILE:K ...]
 *
 * Planted grid (the family the search was tuned on): n × m = 500 × 100 and 2000 × 500, s = 2, 3, 5,
 * k = 3, 5, 10, noise-free and 3 % noise, seeds 1..10 (tests/support/PlantedPair.h: 40 % non-zero
 * values in U and B). --held-out: a family never used for tuning (other shapes, seeds from 1001,
 * 30 % non-zero values). --short: 500 × 100, s = 2 and 5, k = 5, 2 seeds, for a smoke run in
 * seconds. FILE:K adds a data file at k (default: examples/dna.txt and examples/digits.txt at
 * k = 5, 10, 20, unless --short or --held-out). Both modes get the same draws (seed = the
 * planted seed, or 1 for files) and run in this process at the default thread count.
 *
 * --files-only skips the planted grid (for FILE:K runs such as examples/dna.txt:180). --sweep=FILE:A:B
 * runs the factor-count sweep on a file (seed 1) and prints its step lines and whether the error
 * ever rose with k (it must not). --min-work=W sets LocalSearch's threshold for threaded sweeps (W word operations), to measure it.
 *
 * One line per run: data, k, seed, planted error, default error, thorough error, thorough
 * seconds; then one line per group with the number of seeds that met the target (error 0
 * without noise, at most the planted error with noise) and the spread of the thorough times.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "engine/PackedFactorizationProblem.h"
#include "engine/RandomizationRoundRunner.h"
#include "engine/Stochastic.h"
#include "engine/Zorvic.h"
#include "engine/thorough/FactorCountSweep.h"
#include "engine/thorough/LocalSearch.h"
#include "engine/thorough/ThoroughRoundRunner.h"
#include "input/TextDataReader.h"
#include "run/RunControl.h"
#include "tests/support/PackedProblem.h"
#include "tests/support/PlantedPair.h"

namespace {

struct Case {
  std::string name;   ///< data description
  IntRows data;       ///< n rows of m values
  int32_t m = 0, s = 0, k = 0;
  uint32_t seed = 1;  ///< draws of both modes
  int64_t plantedError = -1;  ///< -1: not planted
};

/// How the rounds of both modes run: rounds, threads, the local search's least work for threads.
struct RunSettings {
  int32_t numRounds = 20;
  int32_t numThreads = 1;
  int64_t minWorkForThreads = LocalSearch::kDefaultMinWorkForThreads;
};

struct Outcome {
  int64_t defaultError = 0;
  int64_t thoroughError = 0;
  double defaultSeconds = 0;
  double thoroughSeconds = 0;
};

Outcome RunBoth(const Case& c, const RunSettings& settings) {
  PackedProblem packed(c.data, c.m, c.s, c.k);
  const PackedFactorizationProblem problem{packed.dataMatrix.get(), packed.dataMatrixTransposed.get(), &packed.infoM,
                                           &packed.infoN, packed.rowValueMasks.get(), packed.columnValueMasks.get(),
                                           false};
  Outcome outcome;
  std::ostringstream lines;
  {
    Stochastic stochastic(packed.n, c.seed);
    Zorvic zorvic(&stochastic, false);
    RandomizationRoundRunner runner(&zorvic, &lines);
    double objective = 0;
    const auto start = std::chrono::steady_clock::now();
    runner.Run(packed.dataMatrix.get(), packed.dataMatrixTransposed.get(), packed.usageMatrixTransposed.get(),
               packed.basisMatrix.get(), &objective, settings.numRounds, &packed.infoM, &packed.infoN, packed.rowValueMasks.get(),
               packed.columnValueMasks.get());
    outcome.defaultSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.defaultError = static_cast<int64_t>(objective * (c.s - 1) + 0.5);
  }
  {
    Stochastic stochastic(packed.n, c.seed);
    ThoroughRoundRunner runner(&stochastic, &lines);
    runner.SetMinWorkForThreadsOfSweeps(settings.minWorkForThreads);
    RunControl control;
    control.numRounds = settings.numRounds;
    control.numThreads = settings.numThreads;
    const auto start = std::chrono::steady_clock::now();
    runner.Run(problem, packed.usageMatrixTransposed.get(), packed.basisMatrix.get(), &outcome.thoroughError, &control);
    outcome.thoroughSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return outcome;
}

bool LoadDataFile(const std::string& path, Case* c) {
  TextDataReader reader(path.c_str());
  int32_t n = 0;
  if (!reader.Open() || !reader.ReadHeader(&n, &c->m, &c->s)) {
    std::cerr << reader.GetErrorMessage() << std::endl;
    return false;
  }
  c->data.assign(n, std::vector<int32_t>(c->m));
  for (auto& row : c->data) {
    for (int32_t& value : row) {
      if (!reader.ReadValue(&value)) {
        std::cerr << reader.GetErrorMessage() << std::endl;
        return false;
      }
    }
  }
  return true;
}

struct Shape {
  int32_t n, m;
};

}  // namespace

int main(int argc, char** argv) {
  bool shortGrid = false, heldOut = false, filesOnly = false;
  std::vector<std::string> sweeps;
  RunSettings settings;
  int32_t numSeeds = 10;
  std::string only;
  std::vector<std::string> files;
  for (int a = 1; a < argc; ++a) {
    const std::string argument = argv[a];
    if (argument == "--short") {
      shortGrid = true;
    } else if (argument == "--held-out") {
      heldOut = true;
    } else if (argument == "--files-only") {
      filesOnly = true;
    } else if (argument.rfind("--sweep=", 0) == 0) {
      sweeps.push_back(argument.substr(8));
    } else if (argument.rfind("--rounds=", 0) == 0) {
      settings.numRounds = std::atoi(argument.c_str() + 9);
    } else if (argument.rfind("--seeds=", 0) == 0) {
      numSeeds = std::atoi(argument.c_str() + 8);
    } else if (argument.rfind("--min-work=", 0) == 0) {
      settings.minWorkForThreads = std::atoll(argument.c_str() + 11);
    } else if (argument.rfind("--only=", 0) == 0) {
      only = argument.substr(7);
    } else if (argument.find(':') != std::string::npos && argument[0] != '-') {
      files.push_back(argument);
    } else {
      std::cerr << "usage: search-quality-benchmark [--short] [--held-out] [--files-only] [--rounds=R] [--seeds=N] "
                   "[--min-work=W] [--only=TEXT] [--sweep=FILE:A:B] [FILE:K ...]"
                << std::endl;
      return 2;
    }
  }

  std::vector<Shape> shapes = {{500, 100}, {2000, 500}};
  std::vector<int32_t> scales = {2, 3, 5}, factorCounts = {3, 5, 10};
  std::vector<double> noises = {0.0, 0.03};
  uint64_t firstSeed = 1;
  double nonZeroShare = 0.4;
  if (heldOut) {
    shapes = {{800, 150}, {1500, 300}};
    scales = {2, 4};
    factorCounts = {4, 7};
    firstSeed = 1001;
    nonZeroShare = 0.3;
  }
  if (shortGrid) {
    shapes = {{500, 100}};
    scales = {2, 5};
    factorCounts = {5};
    numSeeds = std::min(numSeeds, 2);
  }
  if (filesOnly || !sweeps.empty()) shapes.clear();
  if (files.empty() && !shortGrid && !heldOut && !filesOnly && sweeps.empty()) {
    for (const char* file : {"examples/dna.txt", "examples/digits.txt"}) {
      for (int k : {5, 10, 20}) files.push_back(std::string(file) + ":" + std::to_string(k));
    }
  }

#if defined(_OPENMP)
  settings.numThreads = omp_get_max_threads();
#endif
  std::printf("# rounds=%d threads=%d\n", settings.numRounds, settings.numThreads);
  std::printf("%-28s %4s %5s %9s %9s %9s %8s %8s\n", "data", "k", "seed", "planted", "default", "thorough",
              "def_s", "thor_s");
  for (const Shape& shape : shapes) {
    for (int32_t s : scales) {
      for (int32_t k : factorCounts) {
        for (double noise : noises) {
          char name[64];
          std::snprintf(name, sizeof name, "planted %dx%d s=%d %s", shape.n, shape.m, s, noise > 0 ? "3%" : "exact");
          if (!only.empty() && std::string(name).find(only) == std::string::npos) continue;
          int numMet = 0;
          std::vector<double> times;
          for (int32_t seedIndex = 0; seedIndex < numSeeds; ++seedIndex) {
            const uint64_t seed = firstSeed + seedIndex;
            const PlantedPair pair = PlantPair(seed * 1000003u + k * 101 + s, shape.n, shape.m, s, k, noise, nonZeroShare);
            Case c{name, pair.data, shape.m, s, k, static_cast<uint32_t>(seed), pair.plantedError};
            const Outcome outcome = RunBoth(c, settings);
            const bool met = outcome.thoroughError <= c.plantedError;
            numMet += met ? 1 : 0;
            times.push_back(outcome.thoroughSeconds);
            std::printf("%-28s %4d %5llu %9lld %9lld %9lld %8.3f %8.3f%s\n", name, k, static_cast<unsigned long long>(seed),
                        static_cast<long long>(c.plantedError), static_cast<long long>(outcome.defaultError),
                        static_cast<long long>(outcome.thoroughError), outcome.defaultSeconds, outcome.thoroughSeconds,
                        met ? "" : "  (target missed)");
            std::fflush(stdout);
          }
          std::sort(times.begin(), times.end());
          std::printf("= %-26s %4d target met in %d of %d seeds; thorough seconds min %.3f median %.3f max %.3f\n", name,
                      k, numMet, numSeeds, times.front(), times[times.size() / 2], times.back());
        }
      }
    }
  }
  for (const std::string& file : files) {
    const size_t colon = file.rfind(':');
    Case c;
    c.name = file.substr(0, colon);
    c.k = std::atoi(file.c_str() + colon + 1);
    if (!only.empty() && c.name.find(only) == std::string::npos) continue;
    if (!LoadDataFile(c.name, &c)) return 1;
    if (c.k < 0 || c.k > static_cast<int32_t>(c.data.size())) {
      std::cerr << file << ": k out of range" << std::endl;
      return 2;
    }
    const Outcome outcome = RunBoth(c, settings);
    std::printf("%-28s %4d %5u %9s %9lld %9lld %8.3f %8.3f\n", c.name.c_str(), c.k, c.seed, "-",
                static_cast<long long>(outcome.defaultError), static_cast<long long>(outcome.thoroughError),
                outcome.defaultSeconds, outcome.thoroughSeconds);
    std::fflush(stdout);
  }
  for (const std::string& sweep : sweeps) {
    // FILE:A:B — the factor-count sweep with seed 1, one FormatStep line per k, and a check that
    // the error never rose.
    const size_t second = sweep.rfind(':');
    const size_t first = second == std::string::npos || second == 0 ? std::string::npos : sweep.rfind(':', second - 1);
    if (first == std::string::npos) {
      std::cerr << sweep << ": expected FILE:A:B" << std::endl;
      return 2;
    }
    Case c;
    c.name = sweep.substr(0, first);
    const int32_t firstK = std::atoi(sweep.c_str() + first + 1), lastK = std::atoi(sweep.c_str() + second + 1);
    if (!LoadDataFile(c.name, &c)) return 1;
    if (firstK < 0 || firstK > lastK || lastK > static_cast<int32_t>(c.data.size())) {
      std::cerr << sweep << ": bounds out of range" << std::endl;
      return 2;
    }
    PackedProblem packed(c.data, c.m, c.s, firstK);
    const PackedFactorizationProblem problem{packed.dataMatrix.get(), packed.dataMatrixTransposed.get(), &packed.infoM,
                                             &packed.infoN, packed.rowValueMasks.get(), packed.columnValueMasks.get(),
                                             false};
    Stochastic stochastic(packed.n, c.seed);
    FactorCountSweep factorCountSweep(&stochastic);
    factorCountSweep.SetMinWorkForThreadsOfSweeps(settings.minWorkForThreads);
    RunControl control;
    control.numRounds = settings.numRounds;
    control.numThreads = settings.numThreads;
    int64_t previous = -1;
    bool monotone = true;
    const auto start = std::chrono::steady_clock::now();
    factorCountSweep.Run(problem, firstK, lastK, &control, [&](const FactorCountSweep::Step& step) {
      if (previous >= 0 && step.error > previous) monotone = false;
      previous = step.error;
      std::printf("%s %s\n", c.name.c_str(), FactorCountSweep::FormatStep(step).c_str());
      std::fflush(stdout);
      return true;
    });
    std::printf("= sweep %s %d:%d error %s in k; %.3f s in total\n", c.name.c_str(), firstK, lastK,
                monotone ? "never rose" : "ROSE", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return 0;
}
