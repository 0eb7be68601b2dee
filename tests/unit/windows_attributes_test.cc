// What the Windows layer takes an entry for, by its attributes and tag,
// tested natively: Wine shows none of these tags.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/windows/attributes.h"

namespace dbfshort::windows_layer {
namespace {

constexpr std::uint32_t kReadOnly = kReadOnlyAttribute;
constexpr std::uint32_t kDirectory = kDirectoryAttribute;
constexpr std::uint32_t kArchive = 0x20;
constexpr std::uint32_t kReparse = kReparsePointAttribute;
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

TEST(EntryKindTest, EachQuestionOfAnEntryHasOneAnswer) {
  struct Case {
    const char* what;
    std::uint32_t attributes;
    std::uint32_t tag;
    bool read_only;
    bool plain_folder;
    bool placeholder;
    bool folder_entry;  // walked into
    bool file_entry;    // replaced by a copy
  };
  const Case cases[] = {
      {"plain file", kArchive, 0, false, false, false, false, true},
      {"read-only file", kReadOnly | kArchive, 0, true, false, false, false,
       true},
      {"plain folder", kDirectory, 0, false, true, false, true, false},
      {"read-only folder", kReadOnly | kDirectory, 0, true, true, false, true,
       false},
      {"symbolic link to a file", kArchive | kReparse, 0xA000000C, false, false,
       false, false, true},
      {"symbolic link to a folder", kDirectory | kReparse, 0xA000000C, false,
       false, false, false, true},
      {"junction", kDirectory | kReparse, 0xA0000003, false, false, false,
       false, true},
      {"Wine's Linux link to a folder", kDirectory | kReparse, 0, false, false,
       false, false, true},
      {"OneDrive folder", kDirectory | kReparse, 0x9000001A, false, false, true,
       true, false},
      {"OneDrive file", kCloudFile | kReparse, 0x9000001A, false, false, true,
       false, true},
      {"deduplicated file", kArchive | kReparse, 0x80000013, false, false, true,
       false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsReadOnly(c.attributes), c.read_only) << c.what;
    EXPECT_EQ(IsPlainFolder(c.attributes), c.plain_folder) << c.what;
    EXPECT_EQ(IsPlaceholder(c.attributes, c.tag), c.placeholder) << c.what;
    EXPECT_EQ(IsFolderEntry(c.attributes, c.tag), c.folder_entry) << c.what;
    EXPECT_EQ(IsFileEntry(c.attributes, c.tag), c.file_entry) << c.what;
  }
}

}  // namespace
}  // namespace dbfshort::windows_layer
