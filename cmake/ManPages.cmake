# Man pages generated at build time from each program's --help (and --version) with help2man,
# installed under man1. Without help2man no page is built and nothing fails: the programs build
# and install as before.
find_program(FACTORIZER_HELP2MAN help2man)
if(FACTORIZER_HELP2MAN)
  message(STATUS "help2man: ${FACTORIZER_HELP2MAN}; man pages are generated")
else()
  message(STATUS "help2man not found; no man pages are generated")
endif()

# factorizer_add_man_page(TARGET "one-line description" [INCLUDES FILE...]): builds TARGET.1 in the
# target's binary folder from the built program and installs it. Each INCLUDES file (relative to
# the project's man/ folder) is a help2man include file with the sections the help text does not
# give (FILES, EXIT STATUS, EXAMPLES, ...); @PROGRAM@ in it becomes the program's name. The pages
# of every call are listed in the global property FACTORIZER_MAN_PAGES (program names), which the
# install test checks.
function(factorizer_add_man_page target description)
  cmake_parse_arguments(PARSE_ARGV 2 page "" "" "INCLUDES")
  if(NOT FACTORIZER_HELP2MAN)
    return()
  endif()
  set(page "${CMAKE_CURRENT_BINARY_DIR}/${target}.1")
  set(includes)
  foreach(include IN LISTS page_INCLUDES)
    list(APPEND includes "${PROJECT_SOURCE_DIR}/man/${include}")
  endforeach()
  # One argument for the script: the list joined with '|' (no file name of ours holds one).
  string(REPLACE ";" "|" includeArgument "${includes}")
  add_custom_command(
    OUTPUT "${page}"
    COMMAND "${CMAKE_COMMAND}" "-DHELP2MAN=${FACTORIZER_HELP2MAN}" "-DPROGRAM=$<TARGET_FILE:${target}>"
            "-DDESCRIPTION=${description}" "-DVERSION=${FACTORIZER_VERSION_STRING}" "-DOUTPUT=${page}"
            "-DINCLUDES=${includeArgument}" -P "${PROJECT_SOURCE_DIR}/cmake/GenerateManPage.cmake"
    DEPENDS ${target} "${PROJECT_SOURCE_DIR}/cmake/GenerateManPage.cmake" ${includes}
    COMMENT "Generating man page ${target}.1"
    VERBATIM)
  add_custom_target(${target}-man-page ALL DEPENDS "${page}")
  install(FILES "${page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  set_property(GLOBAL APPEND PROPERTY FACTORIZER_MAN_PAGES ${target})
endfunction()
