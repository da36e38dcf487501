/**
 * @file IDiscreteVectorBitwiseAndExecutor.cpp
 * @brief Out-of-line destructor of the AND executor interface.
 */
#include "level/IDiscreteVectorBitwiseAndExecutor.h"

namespace level {

IDiscreteVectorBitwiseAndExecutor::~IDiscreteVectorBitwiseAndExecutor() = default;

}  // namespace level
