#ifndef DBFSHORT_TESTS_WINDOWS_MAPPED_DRIVE_H_
#define DBFSHORT_TESTS_WINDOWS_MAPPED_DRIVE_H_

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/program_runner.h"

namespace dbfshort {

// A drive letter of the Wine prefix, mapped to a fresh folder (or to
// `target`) while it lives.
class MappedDrive {
 public:
  MappedDrive() : MappedDrive(std::filesystem::path()) {}
  explicit MappedDrive(const std::filesystem::path& target) {
    if (!target.empty()) root_ = target;
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr) return;
    for (char letter = 'y'; letter >= 'd'; --letter) {
      const std::filesystem::path device = std::filesystem::path(prefix) /
                                           "dosdevices" /
                                           (std::string(1, letter) + ":");
      std::error_code taken;
      std::filesystem::create_directory_symlink(root_, device, taken);
      if (!taken) {
        device_ = device;
        letter_ = static_cast<char>(letter - 'a' + 'A');
        return;
      }
    }
  }
  ~MappedDrive() {
    std::error_code ignored;
    if (!device_.empty()) std::filesystem::remove(device_, ignored);
  }
  MappedDrive(const MappedDrive&) = delete;
  MappedDrive& operator=(const MappedDrive&) = delete;

  bool mapped() const { return !device_.empty(); }
  const std::filesystem::path& root() const { return root_; }
  char letter() const { return letter_; }

 private:
  testing_support::TemporaryFolder fresh_;
  std::filesystem::path root_ = fresh_.path();
  std::filesystem::path device_;
  char letter_ = '?';
};

}  // namespace dbfshort

#endif  // DBFSHORT_TESTS_WINDOWS_MAPPED_DRIVE_H_
