# Run after a test program is built: writes OUTPUT, the ctest tests of
# PROGRAM, one per test suite (its cases run in one process, which starts
# the program once instead of once per case), with PROPERTIES (e.g.
# "TIMEOUT 300 LABELS unit"), named PREFIX and the suite's name (two
# programs may have suites of one name). FILTER, if given, selects the
# suites.
#   cmake -DPROGRAM=... -DOUTPUT=... -DWORKING_DIRECTORY=... -DPROPERTIES=...
#         [-DPREFIX=...] [-DFILTER=...] -P SuiteTests.cmake
set(arguments --gtest_list_tests)
if(FILTER)
  list(APPEND arguments --gtest_filter=${FILTER})
endif()
execute_process(COMMAND ${PROGRAM} ${arguments}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(text "")
foreach(line IN LISTS lines)
  # A suite's line ("Suite." or "Table/Suite.  # TypeParam ...") starts in
  # the first column; its cases' lines are indented.
  if(line MATCHES "^([^ ][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND text
      "add_test([=[${PREFIX}${suite}]=] [=[${PROGRAM}]=] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${PREFIX}${suite}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKING_DIRECTORY}]=]"
      " ${PROPERTIES})\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${text}")
