/**
 * @file LevelFactorizationEngine.h
 * @brief level-factorizer's part of a run: the level engine's limits, its integer matrices and
 *        its rounds, behind the shared front end's FactorizationEngine.
 *
 * Compiled into each program in that program's configuration (the integer matrix form differs),
 * so it lives in the configuration namespace like the engine it drives.
 */
#ifndef LEVEL_LEVEL_FACTORIZATION_ENGINE_H
#define LEVEL_LEVEL_FACTORIZATION_ENGINE_H

#include <memory>

#include "level/IntegerMatrixLayout.h"
#include "level/IntegerMatrixResultValueSource.h"
#include "platform/BuildConfiguration.h"
#include "run/FactorizationEngine.h"

namespace level {
inline namespace FACTORIZER_CONFIGURATION {

class LevelFactorizationEngine : public FactorizationEngine {
 public:
  LevelFactorizationEngine();
  ~LevelFactorizationEngine() override;

  /// A factor vector's k·(s-1) bits plus a word must fit 32 bits, and the integer arrays and the
  /// mask tables must stay within the byte limit of 32-bit sizes.
  bool CheckLimits(const ProblemShape& shape, std::string* message) const override;
  bool Load(const ProblemShape& shape, const FactorizerSettings& settings, DataMatrixInput* input) override;
  double RunRounds(RunControl* control) override;
  bool RunsThreads() const override { return kParallelConfiguration; }
  uint64_t GetSeed() const override { return seed; }
  /// The level engine has no kernel variants.
  const char* GetKernelVariant() const override { return nullptr; }
  const ResultValueSource& GetDataValues() const override { return *dataValues; }
  const ResultValueSource& GetUsageValues() const override { return *usageValues; }
  const ResultValueSource& GetBasisValues() const override { return *basisValues; }

 private:
  /// Frees an IntegerMatrix of a fixed row count.
  struct MatrixDeleter {
    int32_t numRows;  ///< rows the matrix was allocated with
    void operator()(IntegerMatrix matrix) const { IntegerMatrixLayout::Free(matrix, numRows); }
  };
  /// An IntegerMatrix owned like a unique_ptr (its pointer type differs between configurations).
  using OwnedMatrix = std::unique_ptr<std::remove_pointer_t<IntegerMatrix>, MatrixDeleter>;
  static OwnedMatrix AllocateMatrix(int32_t numRows, int32_t numCols);

  ProblemShape shape;                                             ///< sizes of the loaded problem
  uint32_t seed = 0;                                              ///< seed of the rounds' random source
  OwnedMatrix dataMatrix{nullptr, {0}};                           ///< n × m
  OwnedMatrix dataMatrixTransposed{nullptr, {0}};                 ///< m × n
  OwnedMatrix usageMatrix{nullptr, {0}};                          ///< n × k: the best usage
  OwnedMatrix basisMatrixTransposed{nullptr, {0}};                ///< m × k: the best basis, transposed
  std::unique_ptr<IntegerMatrixResultValueSource> dataValues;     ///< data rows
  std::unique_ptr<IntegerMatrixResultValueSource> usageValues;    ///< usage file lines
  std::unique_ptr<IntegerMatrixResultValueSource> basisValues;    ///< basis file lines
};

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level

#endif
