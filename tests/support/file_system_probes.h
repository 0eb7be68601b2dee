#ifndef DBFSHORT_TESTS_SUPPORT_FILE_SYSTEM_PROBES_H_
#define DBFSHORT_TESTS_SUPPORT_FILE_SYSTEM_PROBES_H_

#include <string>

namespace dbfshort::testing_support {

// What the file system that holds the tests' temporary folders (TMPDIR)
// can keep, found out by trying it in a scratch folder there: the suite
// also runs on FAT, exFAT and NTFS images (tests/filesystems/).
struct FileSystemTraits {
  bool symbolic_links = false;
  bool fifos = false;
  bool mode_bits = false;   // a chmod to 0440 sticks
  bool folds_case = false;  // "a" and "A" name one file
};

// Probed once per test binary.
const FileSystemTraits& TemporaryFolderTraits();

// The message a test gives when it skips for want of `what`.
std::string LacksMessage(const std::string& what);

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_SUPPORT_FILE_SYSTEM_PROBES_H_
