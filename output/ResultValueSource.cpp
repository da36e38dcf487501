/**
 * @file ResultValueSource.cpp
 * @brief The value-by-value default of GetLine.
 */
#include "output/ResultValueSource.h"

ResultValueSource::~ResultValueSource() = default;

void ResultValueSource::GetLine(int32_t line, int32_t numValues, int32_t* values) const {
  for (int32_t position = 0; position < numValues; ++position) values[position] = GetValue(line, position);
}
