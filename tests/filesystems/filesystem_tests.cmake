# The end-to-end cases again on the file systems datasets travel on: NTFS,
# exFAT and FAT images, each mounted by the driver a Linux user has for it.
# They need root and FUSE, and say they were skipped without.
foreach(file_system ntfs exfat fat)
  add_test(NAME end_to_end_on_${file_system}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run-on-image.sh ${file_system}
            $<TARGET_FILE:end_to_end_tests> --gtest_brief=1)
  # Started first among tests run at once: each makes and mounts an image,
  # and where the kernel has no vfat driver, FAT's probe waits out fusefat's
  # known hang (10 s) before it skips, which no other test should wait on.
  set_tests_properties(end_to_end_on_${file_system} PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 300 COST 20)
endforeach()
