// A table that goes, or turns into something else, between the listing and
// its copy. The real file system does the work; a thin wrapper changes the
// folder right after the listing, where a real race would be a matter of luck.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/folder_run.h"
#include "platform/file_system.h"
#include "tests/support/fault_support.h"
#include "tests/support/program_runner.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Names = std::vector<std::string>;

// The machine's file system, with a change made as soon as a folder has
// been listed.
class ChangedAfterListing : public FileSystem {
 public:
  explicit ChangedAfterListing(std::function<void()> change)
      : real_(MakeRealFileSystem()), change_(std::move(change)) {}

  std::string CurrentDirectory() override { return real_->CurrentDirectory(); }
  char PathSeparator() const override { return real_->PathSeparator(); }
  std::unique_ptr<Folder> GetFolder(const std::string& path) override {
    return std::make_unique<ListedFolder>(real_->GetFolder(path), change_);
  }
  std::string GetAbsolutePathName(const std::string& path) override {
    return real_->GetAbsolutePathName(path);
  }
  PathEntry LookUp(const std::string& path) override {
    return real_->LookUp(path);
  }
  bool fileexists(const std::string& path) override {
    return real_->fileexists(path);
  }
  void deletefile(const std::string& path, bool force) override {
    real_->deletefile(path, force);
  }
  std::unique_ptr<PendingCopy> OpenTable(
      const std::string& source, const std::string& destination) override {
    return real_->OpenTable(source, destination);
  }
  void PrepareCopy(PendingCopy& copy) override { real_->PrepareCopy(copy); }
  void FlushCopies() override { real_->FlushCopies(); }
  void copyfile(PendingCopy& copy, const std::string& destination,
                bool overwrite) override {
    real_->copyfile(copy, destination, overwrite);
  }
  void FlushNames() override { real_->FlushNames(); }

 private:
  class ListedFolder : public Folder {
   public:
    ListedFolder(std::unique_ptr<Folder> real, std::function<void()>& change)
        : real_(std::move(real)), change_(change) {}
    std::vector<File> Files() override {
      std::vector<File> files = real_->Files();
      change_();
      return files;
    }
    std::vector<std::string> SubFolders() override {
      return real_->SubFolders();
    }

   private:
    std::unique_ptr<Folder> real_;
    std::function<void()>& change_;
  };

  std::unique_ptr<FileSystem> real_;
  std::function<void()> change_;
};

struct VanishingCase {
  const char* title;
  void (*change)(const fs::path& table, const fs::path& outside);
  const char* reason;
};

const VanishingCase kVanishingCases[] = {
    {"Removed",
     [](const fs::path& table, const fs::path&) { fs::remove(table); },
     "No such file or directory"},
    {"TurnedIntoAFifo",
     [](const fs::path& table, const fs::path&) {
       fs::remove(table);
       ASSERT_EQ(mkfifo(table.c_str(), 0644), 0);
     },
     "not a regular file"},
    {"TurnedIntoALinkToAFifo",
     [](const fs::path& table, const fs::path& outside) {
       fs::remove(table);
       ASSERT_EQ(mkfifo((outside / "fifo").c_str(), 0644), 0);
       fs::create_symlink(outside / "fifo", table);
     },
     "not a regular file"},
    {"TurnedIntoAFolder",
     [](const fs::path& table, const fs::path&) {
       fs::remove(table);
       fs::create_directory(table);
     },
     "not a regular file"},
    {"TurnedIntoADanglingLink",
     [](const fs::path& table, const fs::path& outside) {
       fs::remove(table);
       fs::create_symlink(outside / "missing", table);
     },
     "No such file or directory"},
};

class VanishingTableTest : public testing::TestWithParam<VanishingCase> {};

TEST_P(VanishingTableTest, EndsTheRunWithAReportAndNothingPartial) {
  TemporaryFolder folder;
  TemporaryFolder outside;
  // Walk order: coditopo, then cas (the one that changes), then keyed.
  for (const char* table : {kCoditopoTable, kCasTable, kKeyedTable}) {
    WriteFile(folder / table, PatternContent(256 * 1024, table[0]));
  }
  WriteFile(folder / "cas.dbf", "old copy");
  const EntryState keyed_before = ReadEntryState(folder / kKeyedTable);
  ChangedAfterListing file_system(
      [&] { GetParam().change(folder / kCasTable, outside.path()); });

  // A FIFO opened to read without a writer would block: end the test then.
  alarm(60);
  std::string report;
  {
    InFolder in_folder(folder.path());
    try {
      RunFolder(file_system);
    } catch (const FileSystemError& error) {
      report = error.what();
    }
  }
  alarm(0);

  EXPECT_EQ(report, "cannot copy '" + std::string(kCasTable) + "' to '" +
                        (folder / "cas.dbf").string() +
                        "': " + GetParam().reason);
  // The earlier copy stays whole, the old cas.dbf stays as it was (the
  // table is opened before its short name is touched), nothing partial or
  // stray is left, and the later table is untouched.
  EXPECT_EQ(ReadFile(folder / "coditopo.dbf"),
            ReadFile(folder / kCoditopoTable));
  EXPECT_EQ(ReadFile(folder / "cas.dbf"), "old copy");
  Names expected = {"cas.dbf", "coditopo.dbf", kCoditopoTable, kKeyedTable};
  if (fs::exists(fs::symlink_status(folder / kCasTable))) {
    expected.insert(expected.begin() + 3, kCasTable);
  }
  EXPECT_EQ(ListFolder(folder.path()), expected);
  EXPECT_EQ(ReadEntryState(folder / kKeyedTable), keyed_before);
}

INSTANTIATE_TEST_SUITE_P(AfterTheListing, VanishingTableTest,
                         testing::ValuesIn(kVanishingCases),
                         [](const testing::TestParamInfo<VanishingCase>& info) {
                           return std::string(info.param.title);
                         });

}  // namespace
}  // namespace dbfshort
