/**
 * @file LevelRunHelper.h
 * @brief Runs the level engine of one configuration on plain data with scripted first-row draws and
 * returns the result in a form both configurations share. LevelRunHelper.cpp is compiled once per
 * configuration; the declarations below name both, so one test can call and compare them.
 */
#ifndef TESTS_LEVEL_LEVEL_RUN_HELPER_H
#define TESTS_LEVEL_LEVEL_RUN_HELPER_H

#include <string>
#include <vector>

#include "platform/BuildConfiguration.h"
#include "tests/level/LevelFactorization.h"

namespace level_test {

struct RoundsResult {
  Factorization best;       // the runner's output matrices and objective
  std::string roundLines;   // what the runner printed
  int numDrawsTaken = 0;
};

#define LEVEL_TEST_DECLARE_RUNNERS                                                                              \
  /* One Zorvic::Run per draw, each with its own result; numThreads 0 keeps the runtime's count. A   */      \
  /* raiseThreadsTo above 0 is set with omp_set_num_threads after the driver is built.             */      \
  std::vector<Factorization> RunEach(const Rows& data, int k, int s, const std::vector<int>& draws,            \
                                     int numThreads, int raiseThreadsTo = 0);                                  \
  /* One RandomizationRoundRunner::Run of draws.size() rounds. */                                              \
  RoundsResult RunRounds(const Rows& data, int k, int s, const std::vector<int>& draws, int numThreads);

FACTORIZER_INLINE_IF_SERIAL namespace serial_configuration {
LEVEL_TEST_DECLARE_RUNNERS
}
FACTORIZER_INLINE_IF_PARALLEL namespace parallel_configuration {
LEVEL_TEST_DECLARE_RUNNERS
}

}  // namespace level_test

#endif
