/**
 * @file FactorizationEngine.cpp
 * @brief Out-of-line destructor of the engine interface.
 */
#include "common/FactorizationEngine.h"

FactorizationEngine::~FactorizationEngine() = default;
