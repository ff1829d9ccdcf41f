# Decides whether the Python module qor is built (QOR_PYTHON_MODULE) and finds what it needs: an
# interpreter with its development headers and numpy (FindPython), and pybind11.
#
# The interpreter is the one FindPython picks, or -DPython3_EXECUTABLE=...; when none is named and
# the first python3 on the PATH cannot import pybind11 and numpy while /usr/bin/python3 exists, the
# Debian interpreter /usr/bin/python3 (which has python3-pybind11 and python3-numpy) is taken.
set(QOR_PYTHON_MODULE OFF)
string(TOUPPER "${QOR_PYTHON}" _qor_python)
if(_qor_python STREQUAL "AUTO" AND QOR_SANITIZE)
  message(STATUS "Python module qor: off in sanitizer builds (the interpreter would need the sanitizer "
                 "runtime preloaded); -DQOR_PYTHON=ON builds it anyway")
elseif(_qor_python STREQUAL "ON" OR _qor_python STREQUAL "AUTO")
  if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    find_program(_qor_first_python3 NAMES python3 NO_CACHE)
    set(_qor_rc 1)
    if(_qor_first_python3)
      execute_process(COMMAND ${_qor_first_python3} -c "import pybind11, numpy" RESULT_VARIABLE _qor_rc
                      OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(NOT _qor_rc EQUAL 0)
      set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The interpreter the module qor is built for")
    endif()
  endif()
  find_package(Python3 COMPONENTS Interpreter Development.Module NumPy QUIET)
  set(_qor_missing "")
  if(Python3_FOUND)
    execute_process(COMMAND ${Python3_EXECUTABLE} -c "import pybind11; print(pybind11.get_cmake_dir())"
                    OUTPUT_VARIABLE _qor_pybind11_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    find_package(pybind11 CONFIG QUIET HINTS ${_qor_pybind11_dir})
    if(NOT pybind11_FOUND)
      set(_qor_missing "pybind11 (Debian packages pybind11-dev python3-pybind11)")
    endif()
  else()
    set(_qor_missing "a Python 3 interpreter with its headers and numpy (Debian packages python3-dev python3-numpy)")
  endif()
  if(_qor_missing STREQUAL "")
    set(QOR_PYTHON_MODULE ON)
    message(STATUS "Python module qor: on, for ${Python3_EXECUTABLE} (Python ${Python3_VERSION})")
  elseif(_qor_python STREQUAL "ON")
    message(FATAL_ERROR "QOR_PYTHON is ON but ${_qor_missing} was not found")
  else()
    message(STATUS "Python module qor: off, ${_qor_missing} not found (-DQOR_PYTHON=ON makes this an error)")
  endif()
endif()
