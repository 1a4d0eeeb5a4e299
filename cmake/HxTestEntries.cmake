# The unit-test programs' ctest entries: one entry per GoogleTest suite, so that ctest spreads a
# program's suites over the cores and a slow suite neither starves the rest of its program nor
# holds a timeout sized for hundreds of tests.
#
# The suites are listed when ctest reads the tests (the program's --gtest_list_tests, run again only
# when the program is newer than its list), so the build gains no step and a suite added to a
# source needs no change here. A program that is missing or cannot list its tests gets one entry
# under its own name that runs it whole, so it fails visibly rather than vanishing from the run.
#
#   hx_test_entries(NAME TARGET [LAUNCHER cmd...] [PROPERTIES prop value...])
#
# Entries are named NAME.<suite> (a suite instantiated several times, Prefix/Suite/0, ... keeps one
# entry). Each runs TARGET's file, behind LAUNCHER when one is given, with
# --gtest_filter=<suite>.*, and gets the PROPERTIES. A suite's timeout is HX_SUITE_TIMEOUT seconds,
# or the figure that cmake/test-timeouts.txt gives it.
set(HX_SUITE_TIMEOUT 300 CACHE STRING "Timeout in seconds of a unit-test suite's ctest entry")
set(_hx_test_entries_script ${CMAKE_CURRENT_LIST_DIR}/HxTestEntriesList.cmake)
set(_hx_test_timeouts ${CMAKE_CURRENT_LIST_DIR}/test-timeouts.txt)

function(hx_test_entries NAME TARGET)
  cmake_parse_arguments(_a "" "" "LAUNCHER;PROPERTIES" ${ARGN})
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/test-entries)
  set(_include ${_dir}/${NAME}.cmake)
  # Quoted for the generated script: each value one bracket argument.
  set(_launcher "")
  foreach(_w ${_a_LAUNCHER})
    string(APPEND _launcher " [==[${_w}]==]")
  endforeach()
  set(_props "")
  foreach(_p ${_a_PROPERTIES})
    string(APPEND _props " [==[${_p}]==]")
  endforeach()
  file(GENERATE OUTPUT ${_include} CONTENT
"set(HX_ENTRY_NAME [==[${NAME}]==])
set(HX_ENTRY_PROGRAM [==[$<TARGET_FILE:${TARGET}>]==])
set(HX_ENTRY_LIST [==[${_dir}/${NAME}.suites]==])
set(HX_ENTRY_LAUNCHER${_launcher})
set(HX_ENTRY_PROPERTIES${_props})
set(HX_ENTRY_TIMEOUT [==[${HX_SUITE_TIMEOUT}]==])
set(HX_ENTRY_TIMEOUTS [==[${_hx_test_timeouts}]==])
include([==[${_hx_test_entries_script}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()

# OUT: the properties of an entry that serves the engine's fixed ports: none where scripts/netns.sh
# can make a private network namespace (each entry has its own), else a lock they all take in turn.
function(hx_netns_lock OUT)
  get_property(_checked GLOBAL PROPERTY HX_NETNS_CHECKED SET)
  if(NOT _checked)
    execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/netns.sh --check RESULT_VARIABLE _netns
                    OUTPUT_QUIET ERROR_QUIET)
    set_property(GLOBAL PROPERTY HX_NETNS_CHECKED ${_netns})
  endif()
  get_property(_netns GLOBAL PROPERTY HX_NETNS_CHECKED)
  if(_netns EQUAL 0)
    set(${OUT} "" PARENT_SCOPE)
  else()
    set(${OUT} RESOURCE_LOCK port3480 PARENT_SCOPE)
  endif()
endfunction()
