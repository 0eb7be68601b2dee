# The Windows side of dbfshort_platform, on the wide-character Win32 API.
target_sources(dbfshort_platform PRIVATE
  platform/command_line_words.cc
  platform/box_text.cc
  platform/utf16_text.cc
  platform/windows/alias_rule.cc
  platform/windows/console.cc
  platform/windows/copy.cc
  platform/windows/current_directory.cc
  platform/windows/entry.cc
  platform/windows/entry_in.cc
  platform/windows/error_text.cc
  platform/windows/file_identity.cc
  platform/windows/identity.cc
  platform/windows/error_rules.cc
  platform/windows/handles.cc
  platform/windows/held_folders.cc
  platform/windows/known_entries.cc
  platform/windows/link_guard.cc
  platform/windows/attributes.cc
  platform/windows/listed_folder.cc
  platform/windows/listing.cc
  platform/windows/listing_store.cc
  platform/windows/message_box_rule.cc
  platform/windows/named_paths.cc
  platform/windows/owed_delete.cc
  platform/windows/work_folder_name.cc
  platform/windows/path_meaning.cc
  platform/windows/placed_names.cc
  platform/windows/program_arguments.cc
  platform/windows/progress_rule.cc
  platform/windows/progress_window.cc
  platform/windows/real_file_system.cc
  platform/windows/side_by_side.cc
  platform/windows/system_paths.cc
  platform/windows/waits.cc
  platform/windows/wide_text.cc
  platform/windows/work_folders.cc
)
target_compile_definitions(dbfshort_platform PRIVATE
  UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# Whoever links the platform layer is a program with the C++ runtime linked
# in, so that it needs no DLL beside it; `main` stays the entry in either
# subsystem (see dbfshort_windows_program).
target_link_options(dbfshort_platform INTERFACE -static)
# shell32 splits the wide command line (CommandLineToArgvW); ntdll gives
# the calls that reach a name through its folder's handle; uuid the names
# of the shell's progress window (whose ole32 is loaded when it is shown).
target_link_libraries(dbfshort_platform PRIVATE user32 shell32 ntdll uuid)

# The program's version resource and manifest (compiled by windres): what
# Explorer's Properties show, and what Windows reads before it starts the
# program. The copyright is LICENSE's own line, never retyped.
enable_language(RC)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE dbfshort_copyright
     REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT dbfshort_copyright)
  message(FATAL_ERROR "LICENSE has no line starting with 'Copyright '")
endif()
# A resource string doubles its quotes.
string(REPLACE "\"" "\"\"" dbfshort_rc_copyright "${dbfshort_copyright}")
string(REPLACE "\"" "\"\"" dbfshort_rc_description "${PROJECT_DESCRIPTION}")
set(dbfshort_version_parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR}
    ${PROJECT_VERSION_PATCH} 0)
if(NOT PROJECT_VERSION_TWEAK STREQUAL "")
  list(POP_BACK dbfshort_version_parts)
  list(APPEND dbfshort_version_parts ${PROJECT_VERSION_TWEAK})
endif()
list(JOIN dbfshort_version_parts "," dbfshort_version_commas)
list(JOIN dbfshort_version_parts "." dbfshort_file_version)
set(dbfshort_manifest ${PROJECT_BINARY_DIR}/generated/dbfshort.exe.manifest)
configure_file(platform/windows/dbfshort.exe.manifest.in ${dbfshort_manifest}
               @ONLY)

# Makes `target` one of the two programs, built from the same sources:
# dbfshort.exe in the GUI subsystem (`windows`: no console flashes up on a
# double-click, a drop or a shortcut), and dbfshort.com in the console one
# (`console`: cmd and PowerShell wait for it and take its exit status, and
# as PATHEXT lists .COM before .EXE, a typed `dbfshort` runs it). Each
# carries the resources, naming its own file. A resource is no symbol
# anything asks for, so it goes to the program itself, not into the static
# library.
function(dbfshort_windows_program target subsystem file_name)
  target_link_options(${target} PRIVATE -m${subsystem})
  set(dbfshort_original_filename ${file_name})
  set(resources ${PROJECT_BINARY_DIR}/generated/${file_name}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/platform/windows/dbfshort.rc.in
                 ${resources} @ONLY)
  target_sources(${target} PRIVATE ${resources})
  set_property(SOURCE ${resources} APPEND
    PROPERTY OBJECT_DEPENDS ${dbfshort_manifest})
endfunction()
