# Build-time script (cmake -P): writes the man page OUTPUT of PROGRAM with HELP2MAN.
# Inputs: HELP2MAN, PROGRAM, DESCRIPTION (the NAME line), VERSION (used when the program has no
# working --version), OUTPUT.
#
# help2man runs the program with --help and --version. A program that has no --help yet but
# prints its help for -h is asked with -h; one without a working --version gets VERSION through
# --version-string. The help may come on either stream (--no-discard-stderr). The page is written
# to a temporary file and renamed, so a failed run leaves no page behind.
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
execute_process(
  COMMAND "${HELP2MAN}" --no-info --no-discard-stderr "--help-option=${helpOption}" ${versionArguments}
          "--name=${DESCRIPTION}" "--output=${OUTPUT}.partial" "${PROGRAM}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.partial")
  message(FATAL_ERROR "help2man failed for ${PROGRAM} (status ${status})")
endif()
file(RENAME "${OUTPUT}.partial" "${OUTPUT}")
