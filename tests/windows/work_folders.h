#ifndef DBFSHORT_TESTS_WINDOWS_WORK_FOLDERS_H_
#define DBFSHORT_TESTS_WINDOWS_WORK_FOLDERS_H_

// The work folders of the Windows program's runs, `.dbf<mark>.tmp`, as a
// test finds them after the runs.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"

namespace dbfshort::testing_support {

// Whether `path` is a folder of a run's own, `.dbf<mark>.tmp`.
inline bool IsWorkFolder(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return name.size() == 13 && name.starts_with(".dbf") &&
         name.ends_with(".tmp") && std::filesystem::is_directory(path);
}

// The names of the work folders in `folder`.
inline std::vector<std::string> WorkFoldersIn(
    const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (IsWorkFolder(entry.path())) {
      names.push_back(entry.path().filename().string());
    }
  }
  return names;
}

// The contents of every file in the work folders inside `folder`.
inline std::vector<std::string> FilesInWorkFolders(
    const std::filesystem::path& folder) {
  std::vector<std::string> contents;
  for (const std::string& name : WorkFoldersIn(folder)) {
    for (const auto& file :
         std::filesystem::directory_iterator(folder / name)) {
      contents.push_back(ReadFile(file.path()));
    }
  }
  return contents;
}

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_WINDOWS_WORK_FOLDERS_H_
