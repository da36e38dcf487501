/**
 * @file CandidateErrorKernels.cpp
 * @brief Out-of-line virtual destructor of the kernel interface.
 */
#include "CandidateErrorKernels.h"

CandidateErrorKernels::~CandidateErrorKernels() = default;
