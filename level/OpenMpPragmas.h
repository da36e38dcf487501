/**
 * @file OpenMpPragmas.h
 * @brief The engine's OpenMP directives, written once and empty in the serial configuration.
 *
 * Every parallel region of the level engine names its thread count: the count its per-thread
 * scratch was sized for, so a region can never run with more threads than there are scratch
 * slots, whatever omp_set_num_threads was called with afterwards. Loop indices are divided
 * statically into contiguous blocks, one per thread in thread order.
 */
#ifndef LEVEL_OPEN_MP_PRAGMAS_H
#define LEVEL_OPEN_MP_PRAGMAS_H

#define LEVEL_PRAGMA(text) _Pragma(#text)

#if defined(_OPENMP)
/// Starts a parallel region of exactly numThreads threads (or fewer, should the runtime decide).
#define LEVEL_PARALLEL_REGION(numThreads) LEVEL_PRAGMA(omp parallel num_threads(numThreads))
/// Divides the following loop of an open region into one contiguous block per thread.
#define LEVEL_FOR_STATIC LEVEL_PRAGMA(omp for schedule(static))
/// A parallel region holding only the following loop, divided as LEVEL_FOR_STATIC does.
#define LEVEL_PARALLEL_FOR_STATIC(numThreads) LEVEL_PRAGMA(omp parallel for schedule(static) num_threads(numThreads))
/// Makes the following update of a shared integer atomic.
#define LEVEL_ATOMIC LEVEL_PRAGMA(omp atomic)
#else
#define LEVEL_PARALLEL_REGION(numThreads)
#define LEVEL_FOR_STATIC
#define LEVEL_PARALLEL_FOR_STATIC(numThreads)
#define LEVEL_ATOMIC
#endif

#endif
