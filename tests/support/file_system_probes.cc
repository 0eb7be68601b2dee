#include "tests/support/file_system_probes.h"

#include <sys/stat.h>

#include <filesystem>

#include "tests/support/program_runner.h"

namespace dbfshort::testing_support {
namespace fs = std::filesystem;

namespace {

bool HoldsSymbolicLinks(const fs::path& folder) {
  std::error_code error;
  fs::create_symlink("anywhere", folder / "link", error);
  return !error && fs::is_symlink(fs::symlink_status(folder / "link", error));
}

bool HoldsFifos(const fs::path& folder) {
  // Some FUSE file systems refuse a FIFO yet leave a plain file behind.
  const fs::path fifo = folder / "fifo";
  struct stat status;
  return mkfifo(fifo.c_str(), 0600) == 0 && lstat(fifo.c_str(), &status) == 0 &&
         S_ISFIFO(status.st_mode);
}

bool KeepsModeBits(const fs::path& folder) {
  const fs::path file = folder / "mode";
  WriteFile(file, "");
  std::error_code error;
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read, error);
  return !error && fs::status(file, error).permissions() ==
                       (fs::perms::owner_read | fs::perms::group_read);
}

bool FoldsCase(const fs::path& folder) {
  WriteFile(folder / "case", "");
  std::error_code error;
  return fs::exists(folder / "CASE", error);
}

}  // namespace

const FileSystemTraits& TemporaryFolderTraits() {
  static const FileSystemTraits traits = [] {
    const TemporaryFolder scratch;
    FileSystemTraits found;
    found.symbolic_links = HoldsSymbolicLinks(scratch.path());
    found.fifos = HoldsFifos(scratch.path());
    found.mode_bits = KeepsModeBits(scratch.path());
    found.folds_case = FoldsCase(scratch.path());
    return found;
  }();
  return traits;
}

std::string LacksMessage(const std::string& what) {
  return "the file system of " + fs::temp_directory_path().string() +
         " has no " + what;
}

}  // namespace dbfshort::testing_support
