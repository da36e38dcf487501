# Test script (cmake -P): installs the build BUILD_DIR into the empty prefix PREFIX with
# `cmake --install` and checks that bin/ holds exactly the programs PROGRAMS, each of which runs
# from there (-h, or no argument for a demo), and that man1/ holds the pages MAN_PAGES.
# BINDIR and MANDIR are the GNUInstallDirs destinations of the build. The prefix is removed after
# a successful check.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}): ${errors}")
endif()

function(expect_exactly what directory expected)
  file(GLOB found RELATIVE "${directory}" "${directory}/*")
  list(SORT found)
  list(SORT expected)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "${what} in ${directory}: expected [${expected}], found [${found}]")
  endif()
endfunction()

expect_exactly("programs" "${PREFIX}/${BINDIR}" "${PROGRAMS}")
foreach(program IN LISTS PROGRAMS)
  set(arguments -h)
  if(program MATCHES "-demo$")
    set(arguments)
  endif()
  execute_process(COMMAND "${PREFIX}/${BINDIR}/${program}" ${arguments} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "installed ${program} ${arguments} exited with ${status}")
  endif()
endforeach()

set(pages)
foreach(page IN LISTS MAN_PAGES)
  list(APPEND pages "${page}.1")
endforeach()
if(pages)
  expect_exactly("man pages" "${PREFIX}/${MANDIR}/man1" "${pages}")
elseif(EXISTS "${PREFIX}/${MANDIR}")
  message(FATAL_ERROR "man pages installed although none were built")
endif()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "installed and ran: ${PROGRAMS}; man pages: ${pages}")
