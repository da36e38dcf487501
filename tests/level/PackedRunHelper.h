/**
 * @file PackedRunHelper.h
 * @brief Runs packed-factorizer's engine (serial configuration) on plain data with scripted first-row
 * draws. PackedRunHelper.cpp is the only file that sees the packed engine's headers, whose names
 * (Zorvic.h, Stochastic.h, ...) are also those of the level engine's.
 */
#ifndef TESTS_LEVEL_PACKED_RUN_HELPER_H
#define TESTS_LEVEL_PACKED_RUN_HELPER_H

#include <vector>

#include "tests/level/LevelReferenceFactorizer.h"

namespace level_test {
namespace packed_serial {

/// One packed Zorvic::Run per draw, in order, on one Zorvic: usage n × k, transposed basis m × k.
std::vector<Factorization> RunEach(const Rows& data, int m, int k, int s, const std::vector<int>& draws);

}  // namespace packed_serial
}  // namespace level_test

#endif
