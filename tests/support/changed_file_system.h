/*
 * Passes file system calls through to the real one and runs a callback once, partway through a
 * run. GetFolder wraps the real folder in a ListedFolder, so that a listing can report back here,
 * while copyfile reports after a copy. Both reports meet in ChangeIfAt, which fires only at the
 * point chosen at construction and only the first time.
 */
#ifndef DBFSHORT_TESTS_SUPPORT_CHANGED_FILE_SYSTEM_H_
#define DBFSHORT_TESTS_SUPPORT_CHANGED_FILE_SYSTEM_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/program_runner.h"

namespace dbfshort::testing_support {

// Where in a run the change comes.
enum class ChangeAt {
  kAfterListing,    // as soon as a folder has been listed
  kAfterFirstCopy,  // once the first copy has its name
};

// The machine's file system, with a change made to the folder at one point
// of a run, where a real race would be a matter of luck. The change is made
// once.
class ChangedMidRun : public FileSystem {
 public:
  explicit ChangedMidRun(std::function<void()> change,
                         ChangeAt at = ChangeAt::kAfterListing)
      : real_(MakeRealFileSystem()), change_(std::move(change)), at_(at) {}

  std::string CurrentDirectory() override { return real_->CurrentDirectory(); }
  PathStyle Style() const override { return real_->Style(); }
  // The returned folder holds a reference to this object, so it must not be used after this object
  // is gone.
  std::unique_ptr<Folder> GetFolder(const std::string& path) override {
    return std::make_unique<ListedFolder>(real_->GetFolder(path), *this);
  }
  std::string GetAbsolutePathName(const std::string& path) override {
    return real_->GetAbsolutePathName(path);
  }
  PathEntry LookUp(const std::string& path) override {
    return real_->LookUp(path);
  }
  std::unique_ptr<PlacementFolder> EnterFolder(
      const std::string& path) override {
    return real_->EnterFolder(path);
  }
  bool fileexists(PlacementFolder& folder, const std::string& path) override {
    return real_->fileexists(folder, path);
  }
  void deletefile(PlacementFolder& folder, const std::string& path,
                  bool force) override {
    real_->deletefile(folder, path, force);
  }
  std::unique_ptr<PendingCopy> OpenTable(
      PlacementFolder& folder, const std::string& source,
      const std::string& destination) override {
    return real_->OpenTable(folder, source, destination);
  }
  std::unique_ptr<PendingCopy> OpenTableAhead(
      PlacementFolder& folder, const std::string& source,
      const std::string& destination) override {
    return real_->OpenTableAhead(folder, source, destination);
  }
  void PrepareCopy(PendingCopy& copy) override { real_->PrepareCopy(copy); }
  bool BatchesSpanFolders() const override {
    return real_->BatchesSpanFolders();
  }
  void FlushCopies() override { real_->FlushCopies(); }
  // The report follows the real copy, so a copy that throws does not trigger the change; the next
  // one that returns normally does.
  void copyfile(PlacementFolder& folder, PendingCopy& copy,
                const std::string& destination, bool overwrite) override {
    real_->copyfile(folder, copy, destination, overwrite);
    ChangeIfAt(ChangeAt::kAfterFirstCopy);
  }
  void FlushNames(const std::vector<PlacementFolder*>& folders) override {
    real_->FlushNames(folders);
  }

 private:
  class ListedFolder : public Folder {
   public:
    ListedFolder(std::unique_ptr<Folder> real, ChangedMidRun& owner)
        : real_(std::move(real)), owner_(owner) {}
    // The list is taken before the change and returned after it, so the caller works from an
    // outdated view: a file the change deletes is still in the list.
    std::vector<File> Files() override {
      std::vector<File> files = real_->Files();
      owner_.ChangeIfAt(ChangeAt::kAfterListing);
      return files;
    }
    bool IsFile(const std::string& name) const override {
      return real_->IsFile(name);
    }
    // Does not count as a listing: only Files() reports kAfterListing.
    std::vector<std::string> SubFolders() override {
      return real_->SubFolders();
    }

   private:
    std::unique_ptr<Folder> real_;
    ChangedMidRun& owner_;
  };

  void ChangeIfAt(ChangeAt point) {
    if (point != at_ || changed_) return;
    // Set before the call, so a callback that throws or itself leads back here is not run a second
    // time.
    changed_ = true;
    change_();
  }

  std::unique_ptr<FileSystem> real_;
  // Must hold a callable: an empty std::function throws std::bad_function_call once the point is
  // reached.
  std::function<void()> change_;
  ChangeAt at_;
  bool changed_ = false;
};

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_SUPPORT_CHANGED_FILE_SYSTEM_H_
