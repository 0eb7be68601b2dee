// Which reparse points the Windows layer takes for links, tested natively:
// Wine shows none of these tags.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/windows/link_tags.h"

namespace dbfshort {
namespace {

constexpr std::uint32_t kDirectory = 0x10;
constexpr std::uint32_t kArchive = 0x20;
constexpr std::uint32_t kReparse = 0x400;
// A cloud file not on the disk: recall on data access, offline, pinned.
constexpr std::uint32_t kCloudFile = 0x400000 | 0x1000 | 0x80000 | kArchive;

TEST(IsLinkEntryTest, OnlyNameSurrogatesAndWinesUntaggedLinksAreLinks) {
  struct Case {
    const char* what;
    std::uint32_t attributes;
    std::uint32_t tag;
    bool link;
  };
  const Case cases[] = {
      {"symbolic link to a file", kArchive | kReparse, 0xA000000C, true},
      {"symbolic link to a folder", kDirectory | kReparse, 0xA000000C, true},
      {"junction", kDirectory | kReparse, 0xA0000003, true},
      {"WSL symbolic link", kArchive | kReparse, 0xA000001D, true},
      {"container link", kArchive | kReparse, 0xA0000027, true},
      {"Wine's Linux link (no tag)", kDirectory | kReparse, 0, true},
      {"OneDrive folder", kDirectory | kReparse, 0x9000001A, false},
      {"OneDrive file", kCloudFile | kReparse, 0x9000001A, false},
      {"cloud file, provider 1", kCloudFile | kReparse, 0x9000101A, false},
      {"cloud folder, provider 7", kDirectory | kReparse, 0x9000701A, false},
      {"cloud file, provider F", kCloudFile | kReparse, 0x9000F01A, false},
      {"app execution alias", kArchive | kReparse, 0x8000001B, false},
      {"container file", kArchive | kReparse, 0x80000018, false},
      {"container folder", kDirectory | kReparse, 0x90001018, false},
      {"deduplicated file", kArchive | kReparse, 0x80000013, false},
      {"compressed (WOF) file", kArchive | kReparse, 0x80000017, false},
      {"projected file", kArchive | kReparse, 0x9000001C, false},
      // Without the attribute, a tag is no tag at all.
      {"plain file", kArchive, 0, false},
      {"plain folder", kDirectory, 0, false},
      {"plain file, stray tag", kArchive, 0xA000000C, false},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(IsLinkEntry(test_case.attributes, test_case.tag), test_case.link)
        << test_case.what;
  }
}

}  // namespace
}  // namespace dbfshort
