# The Python package in python/ is built when a Python 3 interpreter with numpy, its development
# files and pybind11 (CMake package) are found; otherwise one configure message says why and
# nothing else changes. The interpreter is Python_EXECUTABLE when given; else the first of the
# `python3` on PATH and /usr/bin/python3 that imports numpy and pytest, or failing that numpy (a
# PATH interpreter of its own, such as a pyenv one, often lacks the system's packages). Sanitizer builds leave the package out: the
# module would need the sanitizer runtime preloaded into the interpreter.
#
# Sets FACTORIZER_PYTHON_PACKAGE (ON when the package is built) and, with it, position-independent
# code for every library, since the module links them into a shared object.
option(FACTORIZER_BUILD_PYTHON "Build the Python package when Python 3 with numpy and pybind11 is found" ON)
set(FACTORIZER_PYTHON_PACKAGE OFF)

# Unless Python_EXECUTABLE is given: the first python3 (PATH, then /usr/bin) that imports numpy
# and pytest (the test suite's runner), else the first that imports numpy.
if(FACTORIZER_BUILD_PYTHON AND NOT FACTORIZER_SANITIZE_ADDRESS AND NOT FACTORIZER_SANITIZE_THREAD AND NOT Python_EXECUTABLE)
  find_program(factorizerPathPython NAMES python3 NO_CACHE)
  foreach(modules "numpy, pytest" "numpy")
    foreach(candidate ${factorizerPathPython} /usr/bin/python3)
      if(NOT Python_EXECUTABLE AND EXISTS "${candidate}")
        execute_process(COMMAND "${candidate}" -c "import ${modules}" RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
        if(status EQUAL 0)
          set(Python_EXECUTABLE "${candidate}" CACHE FILEPATH "Python interpreter of the Python package")
        endif()
      endif()
    endforeach()
  endforeach()
endif()

if(NOT FACTORIZER_BUILD_PYTHON)
  message(STATUS "Python package: off (FACTORIZER_BUILD_PYTHON=OFF)")
elseif(FACTORIZER_SANITIZE_ADDRESS OR FACTORIZER_SANITIZE_THREAD)
  message(STATUS "Python package: not built in sanitizer builds")
elseif(NOT Python_EXECUTABLE)
  message(STATUS "Python package: not built (no python3 that imports numpy)")
else()
  find_package(Python 3 QUIET COMPONENTS Interpreter Development.Module NumPy)
  if(Python_FOUND)
    find_package(pybind11 CONFIG QUIET)
  endif()
  if(NOT Python_FOUND)
    message(STATUS "Python package: not built (${Python_EXECUTABLE}: no development files or numpy)")
  elseif(NOT pybind11_FOUND)
    message(STATUS "Python package: not built (pybind11 not found)")
  else()
    message(STATUS "Python package: built for ${Python_EXECUTABLE} (Python ${Python_VERSION}, pybind11 ${pybind11_VERSION})")
    set(FACTORIZER_PYTHON_PACKAGE ON)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  endif()
endif()
