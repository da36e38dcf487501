/**
 * @file PackedFactorizationProblem.h
 * @brief The read-only packed objects of one factorization problem, handed around as one bundle.
 *
 * The data matrix D (n × m, rows of the length-m layout), its transpose (m × n, length-n layout),
 * both layouts and both value-mask matrices (row v holds v in every element), plus the usage
 * restriction of -e and the rounds' basis start (--init). Nothing here is owned: the front end (or a test) builds the objects and keeps
 * them alive for the whole search. The same in both build configurations.
 */
#ifndef ENGINE_PACKED_FACTORIZATION_PROBLEM_H
#define ENGINE_PACKED_FACTORIZATION_PROBLEM_H

#include <cstdint>

#include "run/BasisStart.h"

class DiscreteMatrix;
class DiscreteVectorStorageInfo;
class SearchExchange;

struct PackedFactorizationProblem {
  const DiscreteMatrix* dataMatrix;            ///< n rows of m values (layout infoM)
  const DiscreteMatrix* dataMatrixTransposed;  ///< m rows of n values (layout infoN)
  const DiscreteVectorStorageInfo* infoM;      ///< layout of vectors of length m
  const DiscreteVectorStorageInfo* infoN;      ///< layout of vectors of length n
  const DiscreteMatrix* rowValueMasks;         ///< s rows of length m, row v all v
  const DiscreteMatrix* columnValueMasks;      ///< s rows of length n, row v all v
  bool binaryUsage;                            ///< usage values restricted to 0 and s-1 (-e)
  /// Non-null: the problem is divided among processes (engine/thorough/SearchExchange.h); the
  /// data matrices then hold this process's row block and column block only. Not owned.
  SearchExchange* exchange = nullptr;
  BasisStart basisStart = BasisStart::kFarthestRow;  ///< how each round's start fills the basis
};

#endif
