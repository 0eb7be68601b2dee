#ifndef DBFSHORT_TESTS_WINDOWS_READ_ONLY_H_
#define DBFSHORT_TESTS_WINDOWS_READ_ONLY_H_

#include <sys/stat.h>

#include <filesystem>

namespace dbfshort::testing_support {

// Wine keeps a file's read-only bit as Linux's write bits.
inline bool IsReadOnly(const std::filesystem::path& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && (status.st_mode & 0222) == 0;
}

inline void MakeReadOnly(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read |
                            fs::perms::others_read);
}

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_WINDOWS_READ_ONLY_H_
