# The Windows side of dbfshort_platform, on the wide-character Win32 API.
target_sources(dbfshort_platform PRIVATE
  platform/utf16_text.cc
  platform/windows/console.cc
  platform/windows/copy.cc
  platform/windows/entry.cc
  platform/windows/known_entries.cc
  platform/windows/listing.cc
  platform/windows/path_text.cc
  platform/windows/real_file_system.cc
  platform/windows/support.cc
)
target_compile_definitions(dbfshort_platform PRIVATE
  UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# Whoever links the platform layer is the program: a GUI-subsystem binary (no
# console flashes up on a double-click; `main` stays the entry), with the C++
# runtime linked in so that it needs no DLL beside it.
target_link_options(dbfshort_platform INTERFACE -mwindows -static)
target_link_libraries(dbfshort_platform PRIVATE user32)
