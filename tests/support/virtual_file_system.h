#ifndef DBFSHORT_TESTS_SUPPORT_VIRTUAL_FILE_SYSTEM_H_
#define DBFSHORT_TESTS_SUPPORT_VIRTUAL_FILE_SYSTEM_H_

#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/path_text.h"

namespace dbfshort {

// A file system in memory that records every call it receives, in a compact
// text form, and can be told to fail one of them. Its copies remember their
// source by name. It holds placement to the interface's contract, throwing
// std::logic_error, which no run catches: each placement step goes to the
// entered folder that holds its path, `force` and `overwrite` are true, the
// names placed in a folder are flushed through that folder, and where
// batches do not span folders only one is entered at a time.
class VirtualFileSystem : public FileSystem {
 public:
  explicit VirtualFileSystem(std::string working_folder = "/data",
                             PathStyle style = PathStyle::kPosix);

  // Names the working folder's listing yields, in the order given.
  void AddListedFile(const std::string& name) {
    AddListedFileIn(working_folder_, name);
  }
  // A name the listing yields without its type, as for a link; `is_file`
  // is what a look at it finds.
  void AddListedUntypedEntry(const std::string& name, bool is_file) {
    AddListedUntypedEntryIn(working_folder_, name, is_file);
  }
  void AddListedUntypedEntryIn(const std::string& folder,
                               const std::string& name, bool is_file) {
    AddListedFileIn(folder, name);
    listings_[folder].untyped[name] = is_file;
  }
  // A folder at a full path (the working folder is one already), and the
  // names its listing yields; a subfolder is listed in its parent.
  void AddFolder(const std::string& path) { listings_[path]; }
  void AddListedFileIn(const std::string& folder, const std::string& name) {
    listings_[folder].names.push_back(name);
  }
  void AddSubfolder(const std::string& parent, const std::string& name);
  // Something that is neither a file nor a folder (a FIFO, a device).
  void AddOtherAt(const std::string& path) { others_.insert(path); }
  // A file standing at a full path, as a target would.
  void AddFileAt(const std::string& path) { existing_.insert(path); }
  // The first call recorded exactly as `call` (or its `occurrence`th) throws
  // FileSystemError.
  void FailOn(const std::string& call, int occurrence = 1) {
    failing_call_ = call;
    failing_occurrence_ = occurrence;
  }
  // Every call recorded exactly as `call` throws, as for a lasting fault.
  void FailEvery(const std::string& call) { always_failing_call_ = call; }

  // The size of the table `source` as OpenTable gives it (1 KiB unless
  // told).
  void SetTableSize(const std::string& source, std::uint64_t size) {
    sizes_[source] = size;
  }
  // What MayDeleteBeforeCopy answers (true unless told).
  void SetMayDeleteBeforeCopy(bool may) { may_delete_before_copy_ = may; }
  // What BatchesSpanFolders answers (true unless told).
  void SetBatchesSpanFolders(bool span) { batches_span_folders_ = span; }
  // What MostCopiesPerBatch answers (0 unless told).
  void SetMostCopiesPerBatch(std::size_t most) {
    most_copies_per_batch_ = most;
  }
  // Whether OpenTableAhead opens the table, as OpenTable (not unless told).
  void SetOpensAhead(bool opens) { opens_ahead_ = opens; }

  const std::vector<std::string>& calls() const { return calls_; }
  // The calls whose first word is one of `kinds`, in order: the ones a test
  // promises, without the looks around them.
  std::vector<std::string> CallsOf(
      std::initializer_list<std::string_view> kinds) const;
  // The calls that name `text` anywhere, in order.
  std::vector<std::string> CallsNaming(const std::string& text) const;
  // The calls that open a table, make or place a copy, delete or flush:
  // none of them is made by a run that only plans.
  std::vector<std::string> Touches() const {
    return CallsOf({"EnterFolder", "OpenTable", "PrepareCopy", "FlushCopies",
                    "deletefile", "copyfile", "FlushNames"});
  }
  const std::set<std::string>& existing() const { return existing_; }
  // The source each target path was last copied from.
  std::string CopiedFrom(const std::string& path) const;

  std::string CurrentDirectory() override;
  PathStyle Style() const override { return style_; }
  std::unique_ptr<Folder> GetFolder(const std::string& path) override;
  // The working folder and `path` joined unless it starts with a separator,
  // without a last "." piece or any trailing separator but a root's.
  std::string GetAbsolutePathName(const std::string& path) override;
  // A folder added, a file listed in one or standing at the path, or else
  // what AddOtherAt put there.
  PathEntry LookUp(const std::string& path) override;
  std::unique_ptr<PlacementFolder> EnterFolder(
      const std::string& path) override;
  bool fileexists(PlacementFolder& folder, const std::string& path) override;
  void deletefile(PlacementFolder& folder, const std::string& path,
                  bool force) override;
  std::unique_ptr<PendingCopy> OpenTable(
      PlacementFolder& folder, const std::string& source,
      const std::string& destination) override;
  std::unique_ptr<PendingCopy> OpenTableAhead(
      PlacementFolder& folder, const std::string& source,
      const std::string& destination) override {
    return opens_ahead_ ? OpenTable(folder, source, destination) : nullptr;
  }
  void PrepareCopy(PendingCopy& copy) override;
  bool MayDeleteBeforeCopy() const override { return may_delete_before_copy_; }
  bool BatchesSpanFolders() const override { return batches_span_folders_; }
  std::size_t MostCopiesPerBatch() const override {
    return most_copies_per_batch_;
  }
  void FlushCopies() override;
  void copyfile(PlacementFolder& folder, PendingCopy& copy,
                const std::string& destination, bool overwrite) override;
  void FlushNames(const std::vector<PlacementFolder*>& folders) override;

  // The calls of `calls()` that change nothing: the looks, the opens, the
  // copies made ahead and the flushes. What is left is what a run does.
  static bool OnlyLooks(const std::string& call);

  // Records `call` and throws if it is the one told to fail.
  void Record(const std::string& call);

  struct Listing {
    std::vector<std::string> names;
    std::map<std::string, bool> untyped;
    std::vector<std::string> subfolders;
  };

 private:
  friend class EnteredFolder;

  // Throws std::logic_error unless `folder` is one this file system entered,
  // still held, at the folder that holds `path`.
  void ExpectIn(PlacementFolder& folder, const std::string& path) const;

  std::string working_folder_;
  PathStyle style_;
  std::map<std::string, Listing> listings_;
  std::set<std::string> others_;
  std::set<std::string> existing_;
  std::map<std::string, std::uint64_t> sizes_;
  std::vector<std::pair<std::string, std::string>> copies_;
  std::vector<std::string> calls_;
  std::string failing_call_;
  std::string always_failing_call_;
  int failing_occurrence_ = 0;
  bool may_delete_before_copy_ = true;
  bool batches_span_folders_ = true;
  std::size_t most_copies_per_batch_ = 0;
  bool opens_ahead_ = false;
  // The folders entered and held, and those given names since they were
  // last flushed.
  std::set<const PlacementFolder*> entered_;
  std::set<const PlacementFolder*> unflushed_;
};

// What a run on the recording file system changed, in order, and how it
// ended: enough to tell two ways of running apart.
struct RunOutcome {
  std::string error;                 // empty when the run succeeded
  std::vector<std::string> changes;  // the calls but those that only look
  std::set<std::string> existing;

  bool operator==(const RunOutcome&) const = default;
};

// Runs `run` on `fs` and says how it ended.
template <typename Run>
RunOutcome OutcomeOf(VirtualFileSystem& fs, Run run) {
  RunOutcome outcome;
  try {
    run(fs);
  } catch (const FileSystemError& error) {
    outcome.error = error.what();
  }
  for (const std::string& call : fs.calls()) {
    if (!VirtualFileSystem::OnlyLooks(call)) outcome.changes.push_back(call);
  }
  outcome.existing = fs.existing();
  return outcome;
}

}  // namespace dbfshort

#endif  // DBFSHORT_TESTS_SUPPORT_VIRTUAL_FILE_SYSTEM_H_
