/**
 * @file HeldOutScore.h
 * @brief How well a pair predicts the cells --holdout hid from the fit: the figures and their line.
 */
#ifndef RUN_HELD_OUT_SCORE_H
#define RUN_HELD_OUT_SCORE_H

#include <cstdint>
#include <sstream>
#include <string>

struct HeldOutScore {
  int64_t numCells = 0;        ///< cells held out
  int64_t errorSum = 0;        ///< Σ |data − reconstruction| over them
  int32_t numScaleValues = 2;  ///< s

  /// The error per held-out cell, in value units (0 without held-out cells).
  double MeanAbsoluteError() const {
    return numCells > 0 ? static_cast<double>(errorSum) / static_cast<double>(numCells) : 0.0;
  }

  /// "held-out cells=N mean absolute error=X", with " accuracy=Y" (the share of cells predicted
  /// exactly, 1 − X for s = 2) when s = 2.
  std::string Describe() const {
    std::ostringstream line;
    line << "held-out cells=" << numCells << " mean absolute error=" << MeanAbsoluteError();
    if (numScaleValues == 2) line << " accuracy=" << 1.0 - MeanAbsoluteError();
    return line.str();
  }
};

#endif
