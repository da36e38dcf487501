/**
 * @file LevelVectorTest.cpp
 * @brief Level vectors, factor matrices and the value setter and getter.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "level/DiscreteFactorMatrix.h"
#include "level/DiscreteVector.h"
#include "level/DiscreteVectorValueGetter.h"
#include "level/DiscreteVectorValueSetter.h"
#include "level/DiscreteVectorValueSetterInfo.h"
#include "tests/level/LevelLayoutReference.h"

namespace level {
namespace {

// Checks the bit encoding of level vectors word by word, and checks that values written through
// the setter come back through the getter. Words copies a vector's backing array, so a whole
// encoding can be compared with literal words or with ReferenceEncode. An element with s levels
// takes s - 1 bits, so the tests size a vector for k elements as k * (s - 1) and build its setter
// and getter with the same k and s. The copy tests change one side and delete the source to show
// that nothing is shared.
std::vector<uint64_t> Words(const DiscreteVector& vector) {
  return std::vector<uint64_t>(vector.entries, vector.entries + vector.numArrayEntries);
}

TEST(DiscreteVector, WordCountIsBitsRoundedUpToWholeWordsAndStartsZeroed) {
  // The sizes lie on and next to multiples of 64, where rounding could go wrong: 64 bits still fit
  // one word, while 65 need a second. Zero bits must give zero words.
  const struct { int numBits, numWords; } cases[] = {{0, 0}, {1, 1}, {9, 1}, {64, 1}, {65, 2}, {128, 2}, {129, 3}, {192, 3}};
  for (const auto& c : cases) {
    DiscreteVector vector(c.numBits);
    EXPECT_EQ(vector.numBits, c.numBits);
    EXPECT_EQ(vector.numArrayEntries, c.numWords) << "numBits " << c.numBits;
    EXPECT_EQ(Words(vector), std::vector<uint64_t>(c.numWords, 0));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(vector.entries) % 16, 0u) << "aligned 128-bit loads need 16 bytes";
  }
}

TEST(DiscreteVectorValueSetter, WorkedExampleAndStraddlingElement) {
  {
    // k = 3, s = 4: (2, 0, 3) is one word with bits 62, 61, 57, 56 and 55 set.
    DiscreteVectorValueSetter setter(3, 4);
    DiscreteVectorValueGetter getter(3, 4);
    DiscreteVector vector(9);
    // A value v sets the last v of the element's s - 1 positions, and position 0 is bit 63 of word
    // 0. Element 0 owns bits 63 to 61, so value 2 sets 62 and 61. Element 2 owns bits 57 to 55,
    // and value 3 sets them all. Element 1 is not written and must read as 0.
    setter.SetValue(&vector, 0, 2);
    setter.SetValue(&vector, 2, 3);
    ASSERT_EQ(vector.numArrayEntries, 1);
    EXPECT_EQ(vector.entries[0], (1ull << 62) | (1ull << 61) | (1ull << 57) | (1ull << 56) | (1ull << 55));
    EXPECT_EQ(getter.GetValue(&vector, 0), 2);
    EXPECT_EQ(getter.GetValue(&vector, 1), 0);
    EXPECT_EQ(getter.GetValue(&vector, 2), 3);
  }
  {
    // k = 22, s = 4: element 21 holds positions 63, 64, 65 (bit 0 of word 0, bits 63 and 62 of word 1).
    DiscreteVectorValueSetter setter(22, 4);
    DiscreteVectorValueGetter getter(22, 4);
    DiscreteVector vector(66);
    setter.SetValue(&vector, 21, 3);
    EXPECT_EQ(vector.entries[0], 1ull);
    EXPECT_EQ(vector.entries[1], (1ull << 63) | (1ull << 62));
    // Lowering the value has to clear bits in both words. Of positions 63, 64 and 65 only the last
    // stays set for value 1, so word 0 becomes 0 and word 1 keeps bit 62.
    setter.SetValue(&vector, 21, 1);
    EXPECT_EQ(vector.entries[0], 0ull);
    EXPECT_EQ(vector.entries[1], 1ull << 62);
    EXPECT_EQ(getter.GetValue(&vector, 21), 1);
  }
}

// Every element, every pair (old value, new value), over shapes with fields inside one word,
// straddling two words, filling words exactly, one bit wide and wider than a word. After every
// write the words must equal the reference encoding of the model, which also keeps tail bits 0.
TEST(DiscreteVectorValueSetter, EveryOldAndNewValueRoundTripsAndLeavesOtherElementsAlone) {
  // For example, 64 elements with s = 2 fill one word exactly, 22 with s = 4 need 66 bits and
  // straddle, and with s = 130 each element has 129 bits and touches three words.
  const struct { int k, s; } shapes[] = {{1, 2}, {3, 4}, {22, 4}, {64, 2}, {65, 2}, {32, 3}, {7, 11},
                                         {13, 6}, {5, 17}, {3, 70}, {2, 130}};
  // The fixed seed makes a failing sequence repeatable.
  std::mt19937 random(20261221);
  for (const auto& shape : shapes) {
    SCOPED_TRACE("k " + std::to_string(shape.k) + ", s " + std::to_string(shape.s));
    DiscreteVectorValueSetter setter(shape.k, shape.s);
    DiscreteVectorValueGetter getter(shape.k, shape.s);
    DiscreteVector vector(shape.k * (shape.s - 1));
    std::vector<int> model(shape.k);
    // Random starting values put set bits next to the element under test, so a write that reaches
    // too far can show up in the comparison.
    for (int j = 0; j < shape.k; ++j) {
      model[j] = static_cast<int>(random() % shape.s);
      setter.SetValue(&vector, j, model[j]);
    }
    ASSERT_EQ(Words(vector), level_test::ReferenceEncode(model, shape.s));
    for (int j = 0; j < shape.k; ++j) {
      for (int oldValue = 0; oldValue < shape.s; ++oldValue) {
        for (int newValue = 0; newValue < shape.s; ++newValue) {
          // Writing oldValue first fixes the starting state of each transition, including those
          // where both values are equal. With s = 4 that makes 16 transitions per element.
          setter.SetValue(&vector, j, oldValue);
          setter.SetValue(&vector, j, newValue);
          model[j] = newValue;
          ASSERT_EQ(getter.GetValue(&vector, j), newValue) << "element " << j << ", " << oldValue << " -> " << newValue;
          ASSERT_EQ(Words(vector), level_test::ReferenceEncode(model, shape.s))
              << "element " << j << ", " << oldValue << " -> " << newValue;
        }
      }
      // The loops end with the element at s - 1. A new random value gives the elements tested
      // later more varied neighbours.
      model[j] = static_cast<int>(random() % shape.s);
      setter.SetValue(&vector, j, model[j]);
    }
    for (int j = 0; j < shape.k; ++j) EXPECT_EQ(getter.GetValue(&vector, j), model[j]);
  }
}

TEST(DiscreteVectorValueSetter, InfoWordListsNameEveryWordOfTheField) {
  // s = 4, element 21 straddles words 0 and 1; element 20 lies in word 0; element 22 in word 1.
  DiscreteVectorValueSetter setter(23, 4);
  const struct { int element; std::vector<int32_t> words; } cases[] = {{20, {0}}, {21, {0, 1}}, {22, {1}}};
  for (const auto& c : cases) {
    for (int v = 0; v < 4; ++v) {
      // The word list must be the same for each value of an element, 0 included: writing 0 still
      // has to clear old bits in every word the element occupies.
      const auto* info = setter.setterInfos[c.element][v];
      EXPECT_EQ(std::vector<int32_t>(info->discreteVectorElementIndicesToSet,
                                     info->discreteVectorElementIndicesToSet + info->numDiscreteVectorElementIndicesToSet),
                c.words)
          << "element " << c.element << " value " << v;
    }
  }
}

TEST(DiscreteVector, CopyIsDeepAndOutlivesItsSource) {
  DiscreteVectorValueSetter setter(40, 3);
  DiscreteVectorValueGetter getter(40, 3);
  auto* source = new DiscreteVector(80);
  // Element 39 holds positions 78 and 79, which are in the second word, so the copy must carry
  // over more than the first word.
  setter.SetValue(source, 39, 2);
  DiscreteVector copy(*source);
  EXPECT_NE(copy.entries, source->entries);
  EXPECT_EQ(Words(copy), Words(*source));
  setter.SetValue(&copy, 0, 1);
  EXPECT_EQ(getter.GetValue(source, 0), 0) << "writing into the copy changed the source";
  // Deleting the source before the last reads shows that the copy has its own array.
  delete source;
  EXPECT_EQ(getter.GetValue(&copy, 39), 2);
  EXPECT_EQ(getter.GetValue(&copy, 0), 1);
}

TEST(DiscreteFactorMatrix, StartsZeroedAndCopiesDeeply) {
  const int k = 5, numVectors = 4, s = 17;
  DiscreteVectorValueSetter setter(k, s);
  DiscreteVectorValueGetter getter(k, s);
  auto* source = new DiscreteFactorMatrix(k, numVectors, s);
  ASSERT_EQ(source->numVectors, numVectors);
  for (int i = 0; i < numVectors; ++i) {
    ASSERT_EQ(source->vectors[i]->numBits, k * (s - 1));
    for (int l = 0; l < k; ++l) EXPECT_EQ(getter.GetValue(source->vectors[i], l), 0);
    // Vector i gets a value of its own, 10 to 13, in element i, so mixed-up vectors would be
    // noticed. This needs numVectors to be at most k and the values to stay below s = 17.
    setter.SetValue(source->vectors[i], i, 10 + i);
  }
  auto* copy = new DiscreteFactorMatrix(*source);
  for (int i = 0; i < numVectors; ++i) {
    EXPECT_NE(copy->vectors[i], source->vectors[i]);
    // Overwrites the copy while the source still exists. The next loop expects 10 to 13 in the
    // source, and only then is the source deleted and the copy read.
    setter.SetValue(copy->vectors[i], i, 1);
  }
  for (int i = 0; i < numVectors; ++i) EXPECT_EQ(getter.GetValue(source->vectors[i], i), 10 + i);
  delete source;
  for (int i = 0; i < numVectors; ++i) EXPECT_EQ(getter.GetValue(copy->vectors[i], i), 1);
  delete copy;

  DiscreteFactorMatrix empty(0, 3, 4);  // k = 0: vectors without words
  EXPECT_EQ(empty.vectors[2]->numArrayEntries, 0);
  // Copying must also work when the vectors have no words; the number of vectors is kept.
  DiscreteFactorMatrix emptyCopy(empty);
  EXPECT_EQ(emptyCopy.numVectors, 3);
}

}  // namespace
}  // namespace level
