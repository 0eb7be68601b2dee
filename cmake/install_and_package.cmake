# What `cmake --install` puts beside the binary, and how `cpack` packs it:
# a .tar.gz of the Linux build, a .zip of the Windows one, each with the
# README, the licence and the notes the README links to for Windows users.
include(GNUInstallDirs)

# What the README's links about Windows lead to, kept beside it.
set(dbfshort_linked_docs docs/windows.md docs/message-box.png
  docs/progress-window.png)

if(WIN32)
  # A Windows user unpacks the zip and finds both programs and their notes
  # together.
  install(TARGETS dbfshort dbfshort_console RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  install(FILES ${dbfshort_linked_docs} DESTINATION docs)
  set(CPACK_GENERATOR ZIP)
  set(dbfshort_package_system windows)
else()
  install(TARGETS dbfshort RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES dbfshort.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${dbfshort_linked_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}" dbfshort_package_system)
endif()

set(CPACK_PACKAGE_NAME dbfshort)
set(CPACK_PACKAGE_VENDOR dbfshort)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_PACKAGE_FILE_NAME
  "dbfshort-${PROJECT_VERSION}-${dbfshort_package_system}-${CMAKE_SYSTEM_PROCESSOR}")
# Everything unpacks into one folder named like the archive.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
