# Sanitizer and fuzzing instrumentation, one option per tool.
#
# The flags are added globally (compile and link), so every library, program, test and fuzz target
# of the build carries the same instrumentation; mixing instrumented and plain objects would hide
# faults in the plain ones. Sanitizer builds default to Debug (see the top-level CMakeLists.txt),
# and Debug is raised to -O1 here so the suites still run in seconds.
#
#   FACTORIZER_SANITIZE_ADDRESS  AddressSanitizer + UndefinedBehaviorSanitizer (+ LeakSanitizer),
#                                g++ or clang; the first report of any kind ends the program.
#   FACTORIZER_SANITIZE_THREAD   ThreadSanitizer. Use clang: it links LLVM's OpenMP runtime, whose
#                                race-detection tool (libarcher.so, loaded through
#                                OMP_TOOL_LIBRARIES) tells ThreadSanitizer about the runtime's
#                                barriers and atomics. GCC's libgomp is not instrumented, so a g++
#                                build reports races inside the runtime; scripts/ci-tsan.sh has the
#                                working set-up.
#   FACTORIZER_BUILD_FUZZERS     clang only: coverage instrumentation for libFuzzer on every target
#                                and the fuzz targets in fuzz/ (normally together with
#                                FACTORIZER_SANITIZE_ADDRESS).

option(FACTORIZER_SANITIZE_ADDRESS "Instrument with AddressSanitizer and UndefinedBehaviorSanitizer, halting on the first report" OFF)
option(FACTORIZER_SANITIZE_THREAD "Instrument with ThreadSanitizer (clang with LLVM's OpenMP runtime)" OFF)
option(FACTORIZER_BUILD_FUZZERS "Build the libFuzzer targets in fuzz/ (clang only)" OFF)

if(FACTORIZER_SANITIZE_ADDRESS AND FACTORIZER_SANITIZE_THREAD)
  message(FATAL_ERROR "FACTORIZER_SANITIZE_ADDRESS and FACTORIZER_SANITIZE_THREAD cannot be combined; use two build directories")
endif()

set(FACTORIZER_SANITIZER_FLAGS "")
if(FACTORIZER_SANITIZE_ADDRESS)
  list(APPEND FACTORIZER_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
if(FACTORIZER_SANITIZE_THREAD)
  list(APPEND FACTORIZER_SANITIZER_FLAGS -fsanitize=thread)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "ThreadSanitizer with ${CMAKE_CXX_COMPILER_ID}: the OpenMP runtime (libgomp) is not "
                    "instrumented and its barriers are invisible to the sanitizer, so reports from the "
                    "parallel code are not trustworthy. Configure with -DCMAKE_CXX_COMPILER=clang++.")
  endif()
endif()
if(FACTORIZER_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "FACTORIZER_BUILD_FUZZERS needs clang (libFuzzer); configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Coverage feedback for the fuzzer in every object; fuzz/ links the libFuzzer driver itself.
  list(APPEND FACTORIZER_SANITIZER_FLAGS -fsanitize=fuzzer-no-link)
endif()

if(FACTORIZER_SANITIZER_FLAGS)
  # -g1: line tables and function names, which is all a sanitizer report prints (file:line per
  # frame); without the type and variable information of -g a g++ AddressSanitizer build of
  # everything took 274 s instead of 305 s on 2 cores and 393 instead of 600 MB.
  list(APPEND FACTORIZER_SANITIZER_FLAGS -fno-omit-frame-pointer -g1)
  add_compile_options(${FACTORIZER_SANITIZER_FLAGS} $<$<CONFIG:Debug>:-O1>)
  add_link_options(${FACTORIZER_SANITIZER_FLAGS})
  # GCC 12 reports -Wmaybe-uninitialized inside the standard library's own headers (std::regex
  # moving std::function states) once AddressSanitizer's instrumentation changes what its
  # optimizer sees; GCC's manual warns that -fsanitize options can cause such spurious warnings.
  # They stay warnings, not errors, in instrumented GCC builds (-DFACTORIZER_WERROR=ON).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-error=maybe-uninitialized)
  endif()
  message(STATUS "Sanitizer flags: ${FACTORIZER_SANITIZER_FLAGS}")
endif()
