/**
 * @file CandidateErrorKernels.cpp
 * @brief Out-of-line virtual destructor of the kernel interface.
 */
#include "kernels/CandidateErrorKernels.h"

CandidateErrorKernels::~CandidateErrorKernels() = default;
