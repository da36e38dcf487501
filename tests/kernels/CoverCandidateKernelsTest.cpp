// Every cover candidate kernel variant this processor supports against plain integer errors,
// on seeded random columns of every word length from 0 past three 512-bit registers and of lengths
// around and past full carry-save trees of sixteen registers, for every s whose fields align to
// words, the top value only, missing cells, dense rows and rows with nothing to raise in most
// registers; and the variant choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/CandidateErrorKernelSelector.h"
#include "kernels/CoverCandidateKernels.h"
#include "tests/support/PackedVectorModel.h"

namespace {

constexpr uint32_t kSeed = 20270104;
constexpr int32_t kMaxSweptWords = 40;
constexpr int32_t kNumOtherFactors = 3;
constexpr int32_t kUntouched = -12345;

/// One column: the factor's row and value, the other factors' capped rows, the data, perhaps
/// missing cells, as plain integers and packed.
struct Column {
  int32_t numValues, numWords, numElements, value;
  std::vector<int32_t> row, data, observed, others;  // others: max over the other capped rows
  std::vector<uint64_t> packedRow, packedCapped, packedData, packedObserved, cover, coveredTwice;
};

/// sparseRegisters: the row is 0 in about three of every four 512-bit registers (eight words), so
/// that only a few registers have anything to raise.
Column MakeColumn(std::mt19937_64& random, int32_t numWords, int32_t numValues, bool masked, bool sparseRegisters) {
  Column c{numValues, numWords, 0, 0, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  const int32_t fieldWidth = numValues - 1;
  c.numElements = numWords * 64 / fieldWidth;  // fields align: the last word is full
  if (numWords > 0 && random() % 2 == 0) c.numElements -= static_cast<int32_t>(random() % (64 / fieldWidth));
  std::uniform_int_distribution<int32_t> anyValue(0, numValues - 1);
  // Sparse or dense rows, so that whole registers with nothing to raise occur too.
  const auto draw = [&](int32_t zeroShare) {
    std::vector<int32_t> values(c.numElements);
    for (int32_t& v : values) v = static_cast<int32_t>(random() % 4) < zeroShare ? 0 : anyValue(random);
    return values;
  };
  c.value = anyValue(random);
  c.row = draw(static_cast<int32_t>(random() % 4));
  if (sparseRegisters) {
    const int32_t elementsPerRegister = 8 * 64 / fieldWidth;
    for (int32_t first = 0; first < c.numElements; first += elementsPerRegister) {
      if (random() % 4 == 0) continue;
      std::fill(c.row.begin() + first, c.row.begin() + std::min(first + elementsPerRegister, c.numElements), 0);
    }
  }
  c.data = draw(1);
  c.observed.assign(c.numElements, 1);
  if (masked) {
    for (int32_t e = 0; e < c.numElements; ++e) {
      c.observed[e] = random() % 3 != 0;
      if (!c.observed[e]) c.data[e] = 0;
    }
  }
  std::vector<int32_t> capped(c.numElements);
  for (int32_t e = 0; e < c.numElements; ++e) capped[e] = std::min(c.value, c.row[e]);
  c.packedRow = PackValues(c.row, numValues, numWords);
  c.packedCapped = PackValues(capped, numValues, numWords);
  c.packedData = PackValues(c.data, numValues, numWords);
  std::vector<int32_t> observedCodes(c.numElements);
  for (int32_t e = 0; e < c.numElements; ++e) observedCodes[e] = c.observed[e] ? numValues - 1 : 0;
  c.packedObserved = PackValues(observedCodes, numValues, numWords);
  // Bit counts over every capped row (this factor's included) give the cover words.
  std::vector<int32_t> bitCounts(static_cast<size_t>(numWords) * 64, 0);
  const auto count = [&](const std::vector<uint64_t>& words) {
    for (int32_t b = 0; b < numWords * 64; ++b) bitCounts[b] += (words[b / 64] >> (b % 64)) & 1;
  };
  count(c.packedCapped);
  c.others.assign(c.numElements, 0);
  for (int32_t f = 0; f < kNumOtherFactors; ++f) {
    const int32_t x = anyValue(random);
    std::vector<int32_t> otherCapped = draw(2);
    for (int32_t e = 0; e < c.numElements; ++e) {
      otherCapped[e] = std::min(x, otherCapped[e]);
      c.others[e] = std::max(c.others[e], otherCapped[e]);
    }
    count(PackValues(otherCapped, numValues, numWords));
  }
  c.cover.assign(numWords, 0);
  c.coveredTwice.assign(numWords, 0);
  for (int32_t b = 0; b < numWords * 64; ++b) {
    if (bitCounts[b] >= 1) c.cover[b / 64] |= uint64_t{1} << (b % 64);
    if (bitCounts[b] >= 2) c.coveredTwice[b / 64] |= uint64_t{1} << (b % 64);
  }
  return c;
}

/// Σ over observed cells of |data − max(others, min(v, row))|: the error with the factor at v.
int32_t PlainError(const Column& c, int32_t v) {
  int32_t error = 0;
  for (int32_t e = 0; e < c.numElements; ++e) {
    if (c.observed[e]) error += std::abs(c.data[e] - std::max(c.others[e], std::min(v, c.row[e])));
  }
  return error;
}

/// The kernels' errors of column c against PlainError: the written entries, the others untouched.
void ExpectPlainErrors(const CoverCandidateKernels& kernels, const Column& c, bool masked, bool topOnly) {
  const CoverCandidateOperands operands{c.cover.data(),     c.coveredTwice.data(), c.packedCapped.data(),
                                        c.packedRow.data(), c.packedData.data(),   masked ? c.packedObserved.data() : nullptr,
                                        c.numWords,         c.numValues,           topOnly};
  std::vector<int32_t> errors(c.numValues, kUntouched);
  kernels.CalculateCandidateErrors(operands, errors.data());
  for (int32_t v = 0; v < c.numValues; ++v) {
    const bool written = !topOnly || v == 0 || v == c.numValues - 1;
    ASSERT_EQ(errors[v], written ? PlainError(c, v) : kUntouched) << "v=" << v;
  }
}

TEST(CoverCandidateKernels, EveryVariantMatchesPlainErrorsAtEveryLength) {
  const std::vector<const CoverCandidateKernels*> variants = CoverCandidateKernels::GetSupportedKernels();
  // Every length up to five registers; then one tree of sixteen registers less one, exact, plus
  // one, two trees and a remainder of every kind, and digits' basis columns (449 words).
  std::vector<int32_t> lengths;
  for (int32_t numWords = 0; numWords <= kMaxSweptWords; ++numWords) lengths.push_back(numWords);
  for (const int32_t numWords : {120, 127, 128, 129, 136, 170, 256, 263, 300, 449}) lengths.push_back(numWords);
  std::mt19937_64 random(kSeed);
  for (const CoverCandidateKernels* kernels : variants) {
    for (const int32_t numValues : {2, 3, 5, 9, 17, 33, 65}) {
      for (const bool topOnly : {false, true}) {
        for (const bool masked : {false, true}) {
          for (const bool sparse : {false, true}) {
            for (const int32_t numWords : lengths) {
              SCOPED_TRACE(testing::Message() << kernels->GetName() << " seed=" << kSeed << " s=" << numValues
                                              << " top=" << topOnly << " masked=" << masked << " sparse=" << sparse
                                              << " words=" << numWords);
              const Column c = MakeColumn(random, numWords, numValues, masked, sparse);
              ExpectPlainErrors(*kernels, c, masked, topOnly);
              if (testing::Test::HasFailure()) return;
            }
          }
        }
      }
    }
  }
}

// A lone factor at 0 with its row at the top value over data all 0 or all s - 1: every raise
// gains or loses every cell, the largest per-register counts any kernel sees, over lengths that
// sum many registers before their counts are widened.
TEST(CoverCandidateKernels, EveryVariantCountsRaisesThatChangeEveryCell) {
  for (const CoverCandidateKernels* kernels : CoverCandidateKernels::GetSupportedKernels()) {
    for (const int32_t numValues : {2, 5, 9, 17, 65}) {
      for (const int32_t dataValue : {0, numValues - 1}) {
        for (const int32_t numWords : {127, 136, 449}) {
          SCOPED_TRACE(testing::Message() << kernels->GetName() << " s=" << numValues << " data=" << dataValue
                                          << " words=" << numWords);
          Column c{numValues, numWords, numWords * 64 / (numValues - 1), 0, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
          c.row.assign(c.numElements, numValues - 1);
          c.data.assign(c.numElements, dataValue);
          c.observed.assign(c.numElements, 1);
          c.others.assign(c.numElements, 0);
          c.packedRow = PackValues(c.row, numValues, numWords);
          c.packedData = PackValues(c.data, numValues, numWords);
          c.packedCapped = c.cover = c.coveredTwice = std::vector<uint64_t>(numWords, 0);
          ExpectPlainErrors(*kernels, c, false, false);
        }
      }
    }
  }
}

// The variant follows the candidate kernels' choice, so FACTORIZER_KERNELS=baseline forces both;
// with avx512, BITALG and GFNI add the transposing variant.
TEST(CoverCandidateKernelSelection, FollowsTheCandidateKernels) {
  const char* candidate = CandidateErrorKernelSelector::GetActiveKernels()->GetName();
  const char* cover = CoverCandidateKernels::GetActiveKernels()->GetName();
  const bool bitalg = __builtin_cpu_supports("avx512bitalg") && __builtin_cpu_supports("gfni");
  EXPECT_STREQ(cover, std::strcmp(candidate, "avx512") != 0 ? "baseline" : bitalg ? "avx512-bitalg" : "avx512");
  const char* forced = std::getenv(CandidateErrorKernelSelector::kVariableName);
  if (forced != nullptr && std::strcmp(forced, "baseline") == 0) {
    EXPECT_STREQ(cover, "baseline");
  }
}

}  // namespace
