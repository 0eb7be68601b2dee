#ifndef DBFSHORT_TESTS_WINDOWS_LONG_FOLDER_H_
#define DBFSHORT_TESTS_WINDOWS_LONG_FOLDER_H_

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/program_runner.h"

namespace dbfshort::testing_support {

// Makes folders inside `parent` so that the innermost one's path, as the
// program sees it (ProgramPath: under Wine "Z:\..."), is `length` characters
// long, and gives that folder. Each piece stays well under a file system's
// 255 bytes.
inline std::filesystem::path MakeFolderOfLength(
    const std::filesystem::path& parent, std::size_t length) {
  constexpr std::size_t kPiece = 100;
  std::filesystem::path folder = parent;
  for (int piece_number = 0;; ++piece_number) {
    // Letters only, however deep: a to z, then over again.
    const char letter = static_cast<char>('a' + piece_number % 26);
    const std::size_t have = ProgramPath(folder).size();
    if (have + 2 > length) {
      throw std::invalid_argument("the parent's path is already too long");
    }
    // One separator, then the piece.
    const std::size_t left = length - have - 1;
    const std::size_t piece =
        left <= kPiece ? left : std::min(kPiece, left - 2);
    folder /= std::string(piece, letter);
    std::filesystem::create_directory(folder);
    if (left == piece) return folder;
  }
}

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_WINDOWS_LONG_FOLDER_H_
