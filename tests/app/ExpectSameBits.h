/**
 * @file ExpectSameBits.h
 * @brief The storage tests' bit-for-bit comparison of two packed matrices.
 */
#ifndef TESTS_APP_EXPECT_SAME_BITS_H
#define TESTS_APP_EXPECT_SAME_BITS_H

#include <gtest/gtest.h>

#include <cstring>

#include "storage/DiscreteMatrix.h"

/// The same shape and the same words, tail and padding bits included.
inline void ExpectSameBits(const DiscreteMatrix& actual, const DiscreteMatrix& expected) {
  ASSERT_EQ(actual.numRows, expected.numRows);
  ASSERT_EQ(actual.numCols, expected.numCols);
  ASSERT_EQ(actual.numBytesUsedToRepresentAllEntries, expected.numBytesUsedToRepresentAllEntries);
  EXPECT_EQ(0, std::memcmp(actual.entries, expected.entries, actual.numBytesUsedToRepresentAllEntries));
}

#endif
