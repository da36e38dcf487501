#include "ResultValueSource.h"

ResultValueSource::~ResultValueSource() = default;
