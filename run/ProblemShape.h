/**
 * @file ProblemShape.h
 * @brief The sizes of one factorization problem, as read from the data file and the -k option.
 */
#ifndef RUN_PROBLEM_SHAPE_H
#define RUN_PROBLEM_SHAPE_H

#include <cstdint>

struct ProblemShape {
  int32_t numRows = 0;         ///< n ≥ 1, rows of the data matrix
  int32_t numCols = 0;         ///< m ≥ 0, columns of the data matrix
  int32_t numScaleValues = 0;  ///< s ≥ 2, data values are 0..s-1
  int32_t numFactors = 0;      ///< k, 0..n
};

#endif
