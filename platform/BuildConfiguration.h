/**
 * @file BuildConfiguration.h
 * @brief Names the build configuration a translation unit is compiled in.
 *
 * The engines are compiled twice from the same sources: once with OpenMP (the parallel
 * configuration) and once without (the serial configuration). Classes whose code differs between
 * the two are declared inside `inline namespace FACTORIZER_CONFIGURATION { ... }`, so both
 * configurations can be linked into one test executable and compared without clashing symbols,
 * while every other caller still names the classes plainly.
 */
#ifndef PLATFORM_BUILD_CONFIGURATION_H
#define PLATFORM_BUILD_CONFIGURATION_H

#if defined(_OPENMP)
#define FACTORIZER_CONFIGURATION parallel_configuration
#else
#define FACTORIZER_CONFIGURATION serial_configuration
#endif

/// True in the parallel configuration of the translation unit that reads it.
#if defined(_OPENMP)
inline constexpr bool kParallelConfiguration = true;
#else
inline constexpr bool kParallelConfiguration = false;
#endif

// A header that declares functions of both configurations (for a test or benchmark that links
// both) must reopen the configuration of its own translation unit as the inline namespace it is,
// and the other one as a plain namespace:
//   FACTORIZER_INLINE_IF_SERIAL namespace serial_configuration { ... }
//   FACTORIZER_INLINE_IF_PARALLEL namespace parallel_configuration { ... }
#if defined(_OPENMP)
#define FACTORIZER_INLINE_IF_PARALLEL inline
#define FACTORIZER_INLINE_IF_SERIAL
#else
#define FACTORIZER_INLINE_IF_PARALLEL
#define FACTORIZER_INLINE_IF_SERIAL inline
#endif

#endif
