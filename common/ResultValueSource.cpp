/*
 * Gives the value source interface its one out-of-line destructor definition.
 */
#include "common/ResultValueSource.h"

ResultValueSource::~ResultValueSource() = default;
