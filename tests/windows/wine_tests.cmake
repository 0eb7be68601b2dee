# The Windows build's tests: the native end-to-end suites, built by the
# native preset, run against dbfshort.exe and dbfshort.com under Wine.
set(DBFSHORT_HOST_TESTS "${PROJECT_SOURCE_DIR}/build/tests" CACHE PATH
    "Folder of the native end_to_end_tests and wine_end_to_end_tests")

# A program that holds a file open without sharing it, as an indexer may.
add_executable(hold_file ${CMAKE_CURRENT_LIST_DIR}/hold_file.cc)
target_link_options(hold_file PRIVATE -municode -static)

# The suites against dbfshort.exe (end_to_end_under_wine_*) and against its
# console twin, dbfshort.com (console_twin_under_wine_*), each split into
# gtest's shards, so that every test still runs once against each program.
# The shards run side by side, each in a Wine prefix of its own: one after
# another they took most of the suite's time.
set(wine_shards 2)
math(EXPR last_wine_shard "${wine_shards} - 1")
foreach(program_and_name dbfshort:end_to_end_under_wine
                         dbfshort_console:console_twin_under_wine)
  string(REPLACE ":" ";" program_and_name ${program_and_name})
  list(GET program_and_name 0 program)
  list(GET program_and_name 1 name)
  foreach(shard RANGE ${last_wine_shard})
    math(EXPR number "${shard} + 1")
    set(test ${name}_${number}_of_${wine_shards})
    add_test(NAME ${test}
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh
              $<TARGET_FILE:${program}> ${DBFSHORT_HOST_TESTS}
              $<TARGET_FILE:hold_file>)
    # A run that waits on a window must fail, not hang. The longest tests
    # start first where fewer than all run at once.
    set_tests_properties(${test} PROPERTIES TIMEOUT 600 COST 100 ENVIRONMENT
      "GTEST_TOTAL_SHARDS=${wine_shards};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endforeach()

# The program built in Debug as well: without inlining, two definitions of
# one name across the layers no longer link (Release may hide them). Only
# the program is built, to keep the suite short.
add_test(NAME windows_debug_build
  COMMAND bash -c [[
    "$1" -S "$2" -B "$3" -DCMAKE_TOOLCHAIN_FILE="$4" -DCMAKE_BUILD_TYPE=Debug \
      -DDBFSHORT_WERROR=ON -DBUILD_TESTING=OFF > /dev/null &&
    "$1" --build "$3" -j 8 --target dbfshort]]
    _ ${CMAKE_COMMAND} ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/debug
    ${CMAKE_TOOLCHAIN_FILE})
set_tests_properties(windows_debug_build PROPERTIES TIMEOUT 600)

# The version resource, the manifest and the subsystem, read back from each
# built program.
add_test(NAME windows_resources
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_resources.py
          $<TARGET_FILE:dbfshort> ${PROJECT_VERSION} "${PROJECT_DESCRIPTION}"
          ${PROJECT_SOURCE_DIR}/LICENSE windows)
add_test(NAME console_twin_resources
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_resources.py
          $<TARGET_FILE:dbfshort_console> ${PROJECT_VERSION}
          "${PROJECT_DESCRIPTION}" ${PROJECT_SOURCE_DIR}/LICENSE console)
set_tests_properties(windows_resources console_twin_resources PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 60)

# The failure report as a person sees it: the message box on an X server of
# the test's own, read back by a small Windows program under the same Wine;
# and no box where nobody would see it (the console twin, a window station
# without a display), for programs started with no standard handles by
# another small one.
add_executable(read_message_box windows/read_message_box.cc)
target_link_options(read_message_box PRIVATE -municode -static)
add_executable(start_without_handles windows/start_without_handles.cc)
target_link_options(start_without_handles PRIVATE -municode -static)
target_link_libraries(start_without_handles PRIVATE user32)
add_test(NAME message_box_under_wine
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/message_box_test.sh
          $<TARGET_FILE:dbfshort> $<TARGET_FILE:dbfshort_console>
          $<TARGET_FILE:read_message_box> $<TARGET_FILE:start_without_handles>
          ${PROJECT_BINARY_DIR}/screenshots $<TARGET_FILE:hold_file>)
set_tests_properties(message_box_under_wine PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 600 COST 80)
