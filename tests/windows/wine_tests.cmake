# The Windows build's tests: the native end-to-end suites, built by the
# native preset, run against dbfshort.exe under Wine.
set(DBFSHORT_HOST_TESTS "${PROJECT_SOURCE_DIR}/build/tests" CACHE PATH
    "Folder of the native end_to_end_tests and wine_end_to_end_tests")

# A program that holds a file open without sharing it, as an indexer may.
add_executable(hold_file ${CMAKE_CURRENT_LIST_DIR}/hold_file.cc)
target_link_options(hold_file PRIVATE -municode -static)

add_test(NAME end_to_end_under_wine
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh
          $<TARGET_FILE:dbfshort> ${DBFSHORT_HOST_TESTS}
          $<TARGET_FILE:hold_file>)
# A run that waits on a window must fail, not hang.
set_tests_properties(end_to_end_under_wine PROPERTIES TIMEOUT 600)
