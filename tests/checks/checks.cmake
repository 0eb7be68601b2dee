# Checks of what ships beside the program (the manual page, the cpack
# archive) and of how the tree is kept. Plain scripts, so they need no
# GoogleTest.
if(NOT WIN32)
  add_test(NAME manual_page
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_manual_page.sh
            ${PROJECT_SOURCE_DIR}/dbfshort.1 ${PROJECT_VERSION}
            $<TARGET_FILE:dbfshort>)
  set_tests_properties(manual_page PROPERTIES SKIP_RETURN_CODE 77)
endif()
add_test(NAME package
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_package.sh
          ${PROJECT_BINARY_DIR} ${PROJECT_VERSION}
          ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND})

# No code outside platform/ reaches into one platform's implementation.
add_test(NAME layout
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_layout.sh ${PROJECT_SOURCE_DIR})
