#include "IDiscreteVectorBitwiseAndExecutor.h"

namespace level {

IDiscreteVectorBitwiseAndExecutor::~IDiscreteVectorBitwiseAndExecutor() = default;

}  // namespace level
