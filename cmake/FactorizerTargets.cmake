# Functions that build the project's recurring kinds of target.
#
# Twin configurations. The engines are compiled twice from the same sources, once without OpenMP
# (serial) and once with it (parallel); each copy lives in its configuration's inline namespace
# (platform/BuildConfiguration.h), so one executable may link both. In the arguments below, the
# word CONFIGURATION inside a library name stands for the twin's own configuration: LINK
# packed_engine_CONFIGURATION links packed_engine_serial into the serial twin and
# packed_engine_parallel into the parallel one.

# factorizer_configuration_names(OUTPUT CONFIGURATION NAMES...): NAMES with CONFIGURATION replaced.
function(factorizer_configuration_names output configuration)
  set(names)
  foreach(name IN LISTS ARGN)
    string(REPLACE "CONFIGURATION" "${configuration}" name "${name}")
    list(APPEND names "${name}")
  endforeach()
  set(${output} ${names} PARENT_SCOPE)
endfunction()

# factorizer_add_twin_libraries(NAME [OBJECT] SOURCES files... [LINK libraries...]
#                               [DEFINITIONS definitions...] [TEST_HELPER])
# Builds NAME_serial and NAME_parallel (static, or object libraries with OBJECT) from SOURCES.
# LINK and DEFINITIONS are PUBLIC; the parallel twin links OpenMP PUBLIC, because a consumer's
# own translation units must see _OPENMP to name the parallel classes. TEST_HELPER compiles the
# sources like the tests (cmake/TestBuild.cmake).
function(factorizer_add_twin_libraries name)
  cmake_parse_arguments(PARSE_ARGV 1 twin "OBJECT;TEST_HELPER" "" "SOURCES;LINK;DEFINITIONS")
  set(kind STATIC)
  if(twin_OBJECT)
    set(kind OBJECT)
  endif()
  foreach(configuration serial parallel)
    set(target ${name}_${configuration})
    add_library(${target} ${kind} ${twin_SOURCES})
    factorizer_configuration_names(libraries ${configuration} ${twin_LINK})
    target_link_libraries(${target} PUBLIC ${libraries})
    if(configuration STREQUAL "parallel")
      target_link_libraries(${target} PUBLIC OpenMP::OpenMP_CXX)
    endif()
    if(twin_DEFINITIONS)
      target_compile_definitions(${target} PUBLIC ${twin_DEFINITIONS})
    endif()
    if(twin_TEST_HELPER)
      target_compile_options(${target} PRIVATE ${FACTORIZER_TEST_OPTIMIZATION})
    endif()
  endforeach()
endfunction()

# factorizer_add_twin_programs(PARALLEL_NAME SERIAL_NAME SOURCES files... LINK libraries...)
# The parallel and the serial build of one program, from the same sources.
function(factorizer_add_twin_programs parallelName serialName)
  cmake_parse_arguments(PARSE_ARGV 2 twin "" "" "SOURCES;LINK")
  foreach(pair "${parallelName};parallel" "${serialName};serial")
    list(GET pair 0 target)
    list(GET pair 1 configuration)
    add_executable(${target} ${twin_SOURCES})
    factorizer_configuration_names(libraries ${configuration} ${twin_LINK})
    target_link_libraries(${target} PRIVATE ${libraries})
  endforeach()
  install(TARGETS ${parallelName} ${serialName} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# factorizer_add_test(NAME SOURCES files... [LINK libraries...] [PROGRAMS programs...]
#                     [DISCOVER gtest_discover_tests arguments...])
# A GoogleTest executable, linked with gtest_main and LINK, and discovered with the DISCOVER
# arguments (none: every case, plainly). Each program of PROGRAMS is built before the test and
# its path is a compile definition named after it: packed-factorizer-serial gives
# PACKED_FACTORIZER_SERIAL_PATH.
function(factorizer_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 test "" "" "SOURCES;LINK;PROGRAMS;DISCOVER")
  add_executable(${name} ${test_SOURCES})
  target_link_libraries(${name} PRIVATE ${test_LINK} GTest::gtest_main)
  foreach(program IN LISTS test_PROGRAMS)
    string(TOUPPER "${program}" macro)
    string(REPLACE "-" "_" macro "${macro}")
    target_compile_definitions(${name} PRIVATE ${macro}_PATH="$<TARGET_FILE:${program}>")
    add_dependencies(${name} ${program})
  endforeach()
  gtest_discover_tests(${name} ${test_DISCOVER})
endfunction()
