# Man pages generated at build time from each program's --help (and --version) with help2man,
# installed under man1. Without help2man no page is built and nothing fails: the programs build
# and install as before.
find_program(FACTORIZER_HELP2MAN help2man)
if(FACTORIZER_HELP2MAN)
  message(STATUS "help2man: ${FACTORIZER_HELP2MAN}; man pages are generated")
else()
  message(STATUS "help2man not found; no man pages are generated")
endif()

# factorizer_add_man_page(TARGET "one-line description"): builds TARGET.1 in the target's binary
# folder from the built program and installs it. The pages of every call are listed in the global
# property FACTORIZER_MAN_PAGES (program names), which the install test checks.
function(factorizer_add_man_page target description)
  if(NOT FACTORIZER_HELP2MAN)
    return()
  endif()
  set(page "${CMAKE_CURRENT_BINARY_DIR}/${target}.1")
  add_custom_command(
    OUTPUT "${page}"
    COMMAND "${CMAKE_COMMAND}" "-DHELP2MAN=${FACTORIZER_HELP2MAN}" "-DPROGRAM=$<TARGET_FILE:${target}>"
            "-DDESCRIPTION=${description}" "-DVERSION=${FACTORIZER_VERSION_STRING}" "-DOUTPUT=${page}"
            -P "${PROJECT_SOURCE_DIR}/cmake/GenerateManPage.cmake"
    DEPENDS ${target} "${PROJECT_SOURCE_DIR}/cmake/GenerateManPage.cmake"
    COMMENT "Generating man page ${target}.1"
    VERBATIM)
  add_custom_target(${target}-man-page ALL DEPENDS "${page}")
  install(FILES "${page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  set_property(GLOBAL APPEND PROPERTY FACTORIZER_MAN_PAGES ${target})
endfunction()
