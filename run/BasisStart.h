/**
 * @file BasisStart.h
 * @brief How a round of the packed engine fills its basis before the first pass (--init).
 */
#ifndef RUN_BASIS_START_H
#define RUN_BASIS_START_H

enum class BasisStart {
  kFarthestRow,  ///< the drawn row, then each time the row farthest from those chosen (the default)
  kGain,         ///< the drawn row, then each time the sampled row of largest cover gain (--init gain)
};

#endif
