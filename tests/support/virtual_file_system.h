#ifndef DBFSHORT_TESTS_SUPPORT_VIRTUAL_FILE_SYSTEM_H_
#define DBFSHORT_TESTS_SUPPORT_VIRTUAL_FILE_SYSTEM_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace dbfshort {

// A file system in memory that records every call it receives, in a compact
// text form, and can be told to fail one of them. Its copies remember their
// source by name.
class VirtualFileSystem : public FileSystem {
 public:
  explicit VirtualFileSystem(std::string working_folder = "/data",
                             char separator = '/');

  // Names the folder listing yields, in the order given.
  void AddListedFile(const std::string& name) { listing_.push_back(name); }
  // A name the listing yields without its type, as for a link; `is_file`
  // is what a look at it finds.
  void AddListedUntypedEntry(const std::string& name, bool is_file) {
    listing_.push_back(name);
    untyped_[name] = is_file;
  }
  // A file standing at a full path, as a target would.
  void AddFileAt(const std::string& path) { existing_.insert(path); }
  // The first call recorded exactly as `call` throws FileSystemError.
  void FailOn(const std::string& call) { failing_call_ = call; }
  // Every call recorded exactly as `call` throws, as for a lasting fault.
  void FailEvery(const std::string& call) { always_failing_call_ = call; }

  const std::vector<std::string>& calls() const { return calls_; }
  const std::set<std::string>& existing() const { return existing_; }
  // The source each target path was last copied from.
  std::string CopiedFrom(const std::string& path) const;

  std::string CurrentDirectory() override;
  char PathSeparator() const override { return separator_; }
  std::unique_ptr<Folder> GetFolder(const std::string& path) override;
  bool fileexists(const std::string& path) override;
  void deletefile(const std::string& path, bool force) override;
  std::unique_ptr<PendingCopy> OpenTable(
      const std::string& source, const std::string& destination) override;
  void PrepareCopy(PendingCopy& copy) override;
  void FlushCopies() override;
  void copyfile(PendingCopy& copy, const std::string& destination,
                bool overwrite) override;
  void FlushNames() override;

  // The calls of `calls()` that change nothing: the looks, the opens, the
  // copies made ahead and the flushes. What is left is what a run does.
  static bool OnlyLooks(const std::string& call);

  // Records `call` and throws if it is the one told to fail.
  void Record(const std::string& call);

 private:
  std::string working_folder_;
  char separator_;
  std::vector<std::string> listing_;
  std::map<std::string, bool> untyped_;
  std::set<std::string> existing_;
  std::vector<std::pair<std::string, std::string>> copies_;
  std::vector<std::string> calls_;
  std::string failing_call_;
  std::string always_failing_call_;
};

}  // namespace dbfshort

#endif  // DBFSHORT_TESTS_SUPPORT_VIRTUAL_FILE_SYSTEM_H_
