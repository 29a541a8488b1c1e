# Included by CTest for each test executable (see tandrel_test): lists the
# executable's tests and adds one CTest test per test suite, run as
# --gtest_filter=<suite>.*. A process per suite instead of per test saves
# most of the start-up (sanitizer runtime, libraries) that every process of
# a large test executable pays; a failure still names the suite, and its
# output the failing test.
# Expects _tandrel_exe, _tandrel_env (list), _tandrel_timeout and
# _tandrel_cmake (CTest has no CMAKE_COMMAND of its own).

if(NOT EXISTS "${_tandrel_exe}")
  get_filename_component(_tandrel_name "${_tandrel_exe}" NAME)
  add_test("${_tandrel_name}_NOT_BUILT" "${_tandrel_cmake}" -E false)
  return()
endif()
execute_process(
  COMMAND "${_tandrel_cmake}" -E env ${_tandrel_env} "${_tandrel_exe}" --gtest_list_tests
  OUTPUT_VARIABLE _tandrel_listing
  ERROR_VARIABLE _tandrel_listing_errors
  RESULT_VARIABLE _tandrel_result
  TIMEOUT 60)
if(NOT _tandrel_result EQUAL 0)
  get_filename_component(_tandrel_name "${_tandrel_exe}" NAME)
  # Run it to show why; it fails as the listing did, so the suite cannot
  # pass by not running.
  add_test("${_tandrel_name}_LISTING_FAILED" "${_tandrel_cmake}" -E env ${_tandrel_env} "${_tandrel_exe}"
           --gtest_list_tests --gtest_filter=-*)
  return()
endif()
string(REPLACE ";" "\\;" _tandrel_listing "${_tandrel_listing}")
string(REPLACE "\n" ";" _tandrel_lines "${_tandrel_listing}")
foreach(_tandrel_line IN LISTS _tandrel_lines)
  # A suite line: "Suite." or "Prefix/Suite/0.  # TypeParam = …"; tests are indented.
  if(_tandrel_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(_tandrel_suite "${CMAKE_MATCH_1}")
    add_test("${_tandrel_suite}" "${_tandrel_exe}" "--gtest_filter=${_tandrel_suite}.*")
    set_tests_properties("${_tandrel_suite}" PROPERTIES
      ENVIRONMENT "${_tandrel_env}" TIMEOUT ${_tandrel_timeout})
  endif()
endforeach()
