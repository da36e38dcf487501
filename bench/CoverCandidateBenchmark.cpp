/**
 * @file CoverCandidateBenchmark.cpp
 * @brief One factor's candidate errors in a local-search column: the cover kernels of every
 *        variant against the reference (others written out, its error counted, then the active
 *        candidate kernels' all-values or top-value form), in nanoseconds per factor, with the
 *        ratio measured in the same run.
 *
 * Lengths and s are those of the shipped examples and the planted tables: dna's usage rows (3
 * words, s = 2) and basis columns (50), digits' usage rows (16 words, s = 17) and basis columns
 * (449), planted 1000 × 1000 and 4000 × 4000 at s = 5 (63 and 250 words). Every form checks its
 * errors against the reference before timing and reports an error instead of a time when they
 * differ.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kernels/CandidateErrorKernelSelector.h"
#include "kernels/CoverCandidateKernels.h"
#include "tests/support/PackedVectorModel.h"

namespace {

struct Case {
  int32_t numWords, numValues;
};
const Case kCases[] = {{3, 2}, {50, 2}, {16, 17}, {449, 17}, {63, 5}, {250, 5}};

/// A column with three other factors: cover words, the factor's row and capped row, the data.
struct Column {
  int32_t numWords, numValues;
  std::vector<uint64_t> cover, coveredTwice, capped, row, data, masks, others;
  CoverCandidateOperands Operands() const {
    return {cover.data(), coveredTwice.data(), capped.data(), row.data(), data.data(), nullptr, numWords, numValues,
            numValues == 2};
  }
};

Column MakeColumn(const Case& c) {
  std::mt19937_64 random(static_cast<uint64_t>(c.numWords) * 100 + c.numValues);
  const int32_t numElements = c.numWords * 64 / (c.numValues - 1);
  std::uniform_int_distribution<int32_t> anyValue(0, c.numValues - 1);
  const auto draw = [&](int32_t cap) {
    std::vector<int32_t> values(numElements);
    for (int32_t& v : values) v = random() % 2 == 0 ? 0 : std::min(cap, anyValue(random));
    return values;
  };
  Column column{c.numWords, c.numValues, {}, {}, {}, {}, {}, {}, {}};
  const std::vector<int32_t> row = draw(c.numValues - 1);
  std::vector<int32_t> capped(numElements);
  const int32_t value = c.numValues / 2;
  for (int32_t e = 0; e < numElements; ++e) capped[e] = std::min(row[e], value);
  column.row = PackValues(row, c.numValues, c.numWords);
  column.capped = PackValues(capped, c.numValues, c.numWords);
  column.data = PackValues(draw(c.numValues - 1), c.numValues, c.numWords);
  column.masks = PackValueMasks(numElements, c.numValues, c.numWords);
  column.cover = column.capped;
  column.coveredTwice.assign(c.numWords, 0);
  for (int32_t f = 0; f < 3; ++f) {
    const std::vector<uint64_t> other = PackValues(draw(anyValue(random)), c.numValues, c.numWords);
    for (int32_t w = 0; w < c.numWords; ++w) {
      column.coveredTwice[w] |= column.cover[w] & other[w];
      column.cover[w] |= other[w];
    }
  }
  column.others.assign(c.numWords, 0);
  return column;
}

/// The reference path of the local search for one factor.
void Reference(Column& column, const CandidateErrorKernels* kernels, int32_t* errors) {
  int32_t errorOfZero = 0;
  for (int32_t w = 0; w < column.numWords; ++w) {
    column.others[w] = column.coveredTwice[w] | (column.cover[w] & ~column.capped[w]);
    errorOfZero += __builtin_popcountll(column.others[w] ^ column.data[w]);
  }
  errors[0] = errorOfZero;
  kernels->CalculateErrorsOfRaises(column.others.data(), column.row.data(), column.data.data(), column.masks.data(),
                                   column.numValues, 0, errorOfZero, column.numWords, errors);
}

std::string Name(const std::string& form, const Case& c) {
  return "cover/" + form + "/words:" + std::to_string(c.numWords) + "/s:" + std::to_string(c.numValues);
}

class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (!run.error_occurred) nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }
  std::map<std::string, double> nanoseconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  const CandidateErrorKernels* candidateKernels = CandidateErrorKernelSelector::GetActiveKernels();
  const std::vector<const CoverCandidateKernels*> variants = CoverCandidateKernels::GetSupportedKernels();
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark(Name("reference", c).c_str(), [c, candidateKernels](benchmark::State& state) {
      Column column = MakeColumn(c);
      std::vector<int32_t> errors(c.numValues);
      for (auto _ : state) {
        Reference(column, candidateKernels, errors.data());
        benchmark::DoNotOptimize(errors.data());
        benchmark::ClobberMemory();
      }
    });
    for (const CoverCandidateKernels* kernels : variants) {
      benchmark::RegisterBenchmark(Name(kernels->GetName(), c).c_str(), [c, kernels, candidateKernels](benchmark::State& state) {
        Column column = MakeColumn(c);
        std::vector<int32_t> expected(c.numValues), errors(c.numValues);
        Reference(column, candidateKernels, expected.data());
        const CoverCandidateOperands operands = column.Operands();
        kernels->CalculateCandidateErrors(operands, errors.data());
        if (errors != expected) {
          state.SkipWithError("cover errors differ from the reference");
          return;
        }
        for (auto _ : state) {
          kernels->CalculateCandidateErrors(operands, errors.data());
          benchmark::DoNotOptimize(errors.data());
          benchmark::ClobberMemory();
        }
      });
    }
  }
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nNanoseconds per factor (reference: others written + %s candidate kernels) and the reference's time\n"
              "over each variant's, same run:\n%6s %3s %10s", candidateKernels->GetName(), "words", "s", "reference");
  for (const CoverCandidateKernels* kernels : variants) std::printf(" %18s", kernels->GetName());
  std::printf("\n");
  for (const Case& c : kCases) {
    const auto reference = reporter.nanoseconds.find(Name("reference", c));
    if (reference == reporter.nanoseconds.end()) continue;
    std::printf("%6d %3d %10.1f", c.numWords, c.numValues, reference->second);
    for (const CoverCandidateKernels* kernels : variants) {
      const auto time = reporter.nanoseconds.find(Name(kernels->GetName(), c));
      if (time == reporter.nanoseconds.end()) {
        std::printf(" %18s", "-");
      } else {
        std::printf(" %9.1f (%5.2fx)", time->second, reference->second / time->second);
      }
    }
    std::printf("\n");
  }
  return 0;
}
