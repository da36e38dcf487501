# Build-time script (cmake -P): writes the man page OUTPUT of PROGRAM with HELP2MAN.
# Inputs: HELP2MAN, PROGRAM, DESCRIPTION (the NAME line), VERSION (used when the program has no
# working --version), OUTPUT, INCLUDES (help2man include files, separated by '|'; may be empty).
#
# help2man runs the program with --help and --version. A program that has no --help yet but
# prints its help for -h is asked with -h; one without a working --version gets VERSION through
# --version-string. The help may come on either stream (--no-discard-stderr). Each include file is
# copied beside OUTPUT with @PROGRAM@ replaced by the program's file name, so that the twin builds
# share one file, and passed with --include. The page is written to a temporary file and renamed,
# so a failed run leaves no page behind.
cmake_policy(VERSION 3.25)  # the project's policies: "@PROGRAM@" is text, not a variable reference
execute_process(COMMAND "${PROGRAM}" --help RESULT_VARIABLE helpStatus OUTPUT_QUIET ERROR_QUIET)
if(helpStatus EQUAL 0)
  set(helpOption --help)
else()
  set(helpOption -h)
endif()
execute_process(COMMAND "${PROGRAM}" --version RESULT_VARIABLE versionStatus OUTPUT_VARIABLE versionText ERROR_QUIET)
set(versionArguments)
if(NOT versionStatus EQUAL 0 OR versionText STREQUAL "")
  set(versionArguments "--version-string=${VERSION}")
endif()
get_filename_component(programName "${PROGRAM}" NAME)
set(includeArguments)
string(REPLACE "|" ";" includeFiles "${INCLUDES}")
foreach(include IN LISTS includeFiles)
  get_filename_component(includeName "${include}" NAME)
  set(expanded "${OUTPUT}.${includeName}")
  file(READ "${include}" text)
  string(REPLACE "@PROGRAM@" "${programName}" text "${text}")
  file(WRITE "${expanded}" "${text}")
  list(APPEND includeArguments "--include=${expanded}")
endforeach()
execute_process(
  COMMAND "${HELP2MAN}" --no-info --no-discard-stderr "--help-option=${helpOption}" ${versionArguments}
          ${includeArguments} "--name=${DESCRIPTION}" "--output=${OUTPUT}.partial" "${PROGRAM}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.partial")
  message(FATAL_ERROR "help2man failed for ${PROGRAM} (status ${status})")
endif()
file(RENAME "${OUTPUT}.partial" "${OUTPUT}")
