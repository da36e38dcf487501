/**
 * @file KernelBenchmark.cpp
 * @brief One factor's candidate evaluation: the literal four-pass form against every faster
 *        form and variant, in candidate-words per nanosecond, with the ratio to the literal form.
 *
 * One iteration evaluates every raise of one factor from value 0 (s-1 candidates, each over the
 * whole vector), so candidate-words = (s-1) * words. Forms:
 *   literal           AND, OR, XOR into scratch vectors, then a word-wise population count
 *   <variant>.fused   one pass per candidate, popcount((inc | (row & mask)) ^ data)
 *   <variant>.values  one call of the all-values kernel (CalculateErrorsOfRaises)
 *   <variant>.mfused  the fused form over observed cells (CalculateMaskedCandidateError)
 *   <variant>.mvalues the all-values form over observed cells (CalculateMaskedErrorsOfRaises)
 * The masked forms run on the same operands with half of the cells missing (the data cleared
 * there, as the read step leaves it); a second table gives each masked form's rate against its
 * unmasked form of the same run.
 * Every benchmark checks its s-1 errors against the literal form before timing and reports an
 * error instead of a time when they differ.
 *
 * Extra options (before the Google Benchmark ones): --words=a,b,... and --scales=a,b,... replace
 * the default lengths and values of s, e.g. `kernel-benchmark --words=37 --scales=5
 * --benchmark_min_time=0.001` as a quick smoke run.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kernels/CandidateErrorKernelSelector.h"
#include "kernels/LiteralCandidateEvaluator.h"
#include "tests/support/PackedVectorModel.h"

namespace {

std::vector<int32_t> wordCounts = {2, 16, 128, 1024, 16384, 262144};
std::vector<int32_t> scales = {2, 3, 5, 9, 17};

/// Random packed operands of one length and s, shared by every form.
struct Operands {
  int32_t numWords;
  int32_t numValues;
  std::vector<uint64_t> data, row, incremental, masks;
  std::vector<int32_t> literalErrors;  // error of raising the factor to v, v = 1..s-1
  std::vector<uint64_t> observed, observedData;  // half of the cells missing, data 0 there
  std::vector<int32_t> literalMaskedErrors;      // the same errors over the observed cells
};

Operands* MakeOperands(int32_t numWords, int32_t numValues) {
  std::mt19937_64 random(static_cast<uint64_t>(numWords) * 1000 + static_cast<uint64_t>(numValues));
  int32_t numElements = static_cast<int32_t>(int64_t{numWords} * 64 / (numValues - 1));
  std::uniform_int_distribution<int32_t> anyValue(0, numValues - 1);
  auto draw = [&](int32_t zeroOneIn) {
    std::vector<int32_t> values(static_cast<size_t>(numElements));
    for (int32_t& value : values) value = random() % zeroOneIn == 0 ? 0 : anyValue(random);
    return PackValues(values, numValues, numWords);
  };
  Operands* operands = new Operands{numWords, numValues, draw(1000000), draw(1000000), draw(2),
                                    PackValueMasks(numElements, numValues, numWords), {}, {}, {}, {}};
  std::vector<int32_t> observedCodes(static_cast<size_t>(numElements));
  for (int32_t& code : observedCodes) code = random() % 2 == 0 ? numValues - 1 : 0;
  operands->observed = PackValues(observedCodes, numValues, numWords);
  operands->observedData = operands->data;
  for (int32_t w = 0; w < numWords; ++w) operands->observedData[w] &= operands->observed[w];
  LiteralCandidateEvaluator literal;
  std::vector<uint64_t> scratch(3 * static_cast<size_t>(numWords));
  operands->literalErrors.assign(numValues, 0);
  for (int32_t value = 1; value < numValues; ++value) {
    operands->literalErrors[value] = literal.CalculateCandidateError(
        operands->incremental.data(), operands->row.data(), operands->masks.data() + int64_t{value} * numWords,
        operands->data.data(), numWords, scratch.data(), scratch.data() + numWords, scratch.data() + 2 * numWords);
  }
  operands->literalMaskedErrors.assign(numValues, 0);
  for (int32_t value = 0; value < numValues; ++value) {
    operands->literalMaskedErrors[value] = literal.CalculateMaskedCandidateError(
        operands->incremental.data(), operands->row.data(), operands->masks.data() + int64_t{value} * numWords,
        operands->observedData.data(), operands->observed.data(), numWords, scratch.data(), scratch.data() + numWords,
        scratch.data() + 2 * numWords);
  }
  return operands;
}

const Operands& GetOperands(int32_t numWords, int32_t numValues) {
  static std::map<std::pair<int32_t, int32_t>, Operands*> cache;
  Operands*& operands = cache[{numWords, numValues}];
  if (operands == nullptr) operands = MakeOperands(numWords, numValues);
  return *operands;
}

void ReportRate(benchmark::State& state, const Operands& operands) {
  double candidateWords = static_cast<double>(operands.numValues - 1) * operands.numWords;
  // kIsRate divides by seconds; scaled so that the counter reads candidate-words per ns.
  state.counters["cw_per_ns"] = benchmark::Counter(candidateWords * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

void LiteralForm(benchmark::State& state, int32_t numWords, int32_t numValues) {
  const Operands& o = GetOperands(numWords, numValues);
  LiteralCandidateEvaluator literal;
  std::vector<uint64_t> scratch(3 * static_cast<size_t>(numWords) + 1);
  uint64_t* capped = scratch.data();
  uint64_t* reconstruction = capped + numWords;
  uint64_t* xorResult = reconstruction + numWords;
  for (auto _ : state) {
    for (int32_t value = 1; value < numValues; ++value) {
      int32_t error = literal.CalculateCandidateError(o.incremental.data(), o.row.data(),
                                                      o.masks.data() + int64_t{value} * numWords, o.data.data(),
                                                      numWords, capped, reconstruction, xorResult);
      benchmark::DoNotOptimize(error);
    }
  }
  ReportRate(state, o);
}

/// One pass per candidate: the fused form, or with `masked` its form over observed cells.
void FusedForm(benchmark::State& state, const CandidateErrorKernels* kernels, int32_t numWords, int32_t numValues,
               bool masked) {
  const Operands& o = GetOperands(numWords, numValues);
  auto evaluate = [&](int32_t value) {
    const uint64_t* mask = o.masks.data() + int64_t{value} * numWords;
    return masked ? kernels->CalculateMaskedCandidateError(o.incremental.data(), o.row.data(), mask,
                                                           o.observedData.data(), o.observed.data(), numWords)
                  : kernels->CalculateCandidateError(o.incremental.data(), o.row.data(), mask, o.data.data(), numWords);
  };
  const std::vector<int32_t>& expected = masked ? o.literalMaskedErrors : o.literalErrors;
  for (int32_t value = 1; value < numValues; ++value) {
    if (evaluate(value) != expected[value]) {
      state.SkipWithError("fused error differs from the literal form");
      return;
    }
  }
  for (auto _ : state) {
    for (int32_t value = 1; value < numValues; ++value) {
      int32_t error = evaluate(value);
      benchmark::DoNotOptimize(error);
    }
  }
  ReportRate(state, o);
}

/// Every raise of the factor from one call, or with `masked` the same over observed cells.
void AllValuesForm(benchmark::State& state, const CandidateErrorKernels* kernels, int32_t numWords, int32_t numValues,
                   bool masked) {
  const Operands& o = GetOperands(numWords, numValues);
  // Value 0 leaves the reconstruction as it is: the error before any raise.
  const int32_t currentError =
      masked ? o.literalMaskedErrors[0]
             : kernels->CalculateCandidateError(o.incremental.data(), o.row.data(), o.masks.data(), o.data.data(), numWords);
  std::vector<int32_t> errors(static_cast<size_t>(numValues));
  auto evaluate = [&]() {
    if (masked) {
      kernels->CalculateMaskedErrorsOfRaises(o.incremental.data(), o.row.data(), o.observedData.data(),
                                             o.observed.data(), o.masks.data(), numValues, 0, currentError, numWords,
                                             errors.data());
    } else {
      kernels->CalculateErrorsOfRaises(o.incremental.data(), o.row.data(), o.data.data(), o.masks.data(), numValues, 0,
                                       currentError, numWords, errors.data());
    }
  };
  evaluate();
  const std::vector<int32_t>& expected = masked ? o.literalMaskedErrors : o.literalErrors;
  for (int32_t value = 1; value < numValues; ++value) {
    if (errors[value] != expected[value]) {
      state.SkipWithError("all-values errors differ from the literal form");
      return;
    }
  }
  for (auto _ : state) {
    evaluate();
    benchmark::DoNotOptimize(errors.data());
    benchmark::ClobberMemory();
  }
  ReportRate(state, o);
}

/// Console output as usual, plus the rates kept for the closing ratio table.
class RatioTableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      auto counter = run.counters.find("cw_per_ns");
      if (counter != run.counters.end()) rates[run.benchmark_name()] = counter->second.value;
    }
  }
  std::map<std::string, double> rates;
};

std::string Name(const std::string& form, int32_t numWords, int32_t numValues) {
  return "candidates/" + form + "/words:" + std::to_string(numWords) + "/s:" + std::to_string(numValues);
}

std::vector<int32_t> ParseList(const char* text) {
  std::vector<int32_t> values;
  for (const char* cursor = text; *cursor != '\0';) {
    char* end = nullptr;
    long value = std::strtol(cursor, &end, 10);
    if (end == cursor) break;
    values.push_back(static_cast<int32_t>(value));
    cursor = *end == ',' ? end + 1 : end;
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> remaining;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--words=", 8) == 0) {
      wordCounts = ParseList(argv[i] + 8);
    } else if (std::strncmp(argv[i], "--scales=", 9) == 0) {
      scales = ParseList(argv[i] + 9);
    } else {
      remaining.push_back(argv[i]);
    }
  }
  for (int32_t numValues : scales) {
    if (numValues < 2) {
      std::fprintf(stderr, "kernel-benchmark: s must be at least 2, got %d\n", numValues);
      return 2;
    }
  }
  for (int32_t numWords : wordCounts) {
    if (numWords < 1) {
      std::fprintf(stderr, "kernel-benchmark: word counts must be positive, got %d\n", numWords);
      return 2;
    }
  }
  int remainingCount = static_cast<int>(remaining.size());
  benchmark::Initialize(&remainingCount, remaining.data());
  if (benchmark::ReportUnrecognizedArguments(remainingCount, remaining.data())) return 2;

  std::vector<const CandidateErrorKernels*> variants = CandidateErrorKernelSelector::GetSupportedKernels();
  std::vector<std::string> forms = {"literal"};
  for (const CandidateErrorKernels* kernels : variants) {
    forms.push_back(std::string(kernels->GetName()) + ".fused");
    forms.push_back(std::string(kernels->GetName()) + ".values");
  }
  for (int32_t numWords : wordCounts) {
    for (int32_t numValues : scales) {
      benchmark::RegisterBenchmark(Name("literal", numWords, numValues).c_str(), LiteralForm, numWords, numValues);
      for (const CandidateErrorKernels* kernels : variants) {
        std::string variant = kernels->GetName();
        for (bool masked : {false, true}) {
          const std::string prefix = variant + (masked ? ".m" : ".");
          benchmark::RegisterBenchmark(Name(prefix + "fused", numWords, numValues).c_str(), FusedForm, kernels, numWords,
                                       numValues, masked);
          benchmark::RegisterBenchmark(Name(prefix + "values", numWords, numValues).c_str(), AllValuesForm, kernels,
                                       numWords, numValues, masked);
        }
      }
    }
  }
  RatioTableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nCandidate-words per ns (literal) and ratio of each form to the literal form, same run:\n");
  std::printf("%8s %3s %9s", "words", "s", "literal");
  for (size_t f = 1; f < forms.size(); ++f) std::printf(" %15s", forms[f].c_str());
  std::printf("\n");
  for (int32_t numWords : wordCounts) {
    for (int32_t numValues : scales) {
      auto literal = reporter.rates.find(Name("literal", numWords, numValues));
      if (literal == reporter.rates.end()) continue;
      std::printf("%8d %3d %9.3f", numWords, numValues, literal->second);
      for (size_t f = 1; f < forms.size(); ++f) {
        auto rate = reporter.rates.find(Name(forms[f], numWords, numValues));
        if (rate == reporter.rates.end()) {
          std::printf(" %15s", "-");
        } else {
          std::printf(" %7.3f (%5.1fx)", rate->second, rate->second / literal->second);
        }
      }
      std::printf("\n");
    }
  }

  std::printf("\nMasked against unmasked, same run (rate of the masked form / rate of the unmasked one):\n");
  std::printf("%8s %3s", "words", "s");
  for (const CandidateErrorKernels* kernels : variants) {
    std::printf(" %13s %13s", (std::string(kernels->GetName()) + ".mfused").c_str(),
                (std::string(kernels->GetName()) + ".mvalues").c_str());
  }
  std::printf("\n");
  for (int32_t numWords : wordCounts) {
    for (int32_t numValues : scales) {
      std::printf("%8d %3d", numWords, numValues);
      for (const CandidateErrorKernels* kernels : variants) {
        const std::string variant = kernels->GetName();
        for (const char* form : {"fused", "values"}) {
          auto plain = reporter.rates.find(Name(variant + "." + form, numWords, numValues));
          auto masked = reporter.rates.find(Name(variant + ".m" + form, numWords, numValues));
          if (plain == reporter.rates.end() || masked == reporter.rates.end()) {
            std::printf(" %13s", "-");
          } else {
            std::printf(" %12.2fx", masked->second / plain->second);
          }
        }
      }
      std::printf("\n");
    }
  }
  return 0;
}
