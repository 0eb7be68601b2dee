#include "tests/support/virtual_file_system.h"

#include <algorithm>
#include <stdexcept>

namespace dbfshort {
namespace {

class VirtualFolder : public Folder {
 public:
  VirtualFolder(VirtualFileSystem& file_system,
                VirtualFileSystem::Listing listing)
      : file_system_(file_system), listing_(std::move(listing)) {}

  std::vector<File> Files() override {
    file_system_.Record("Files");
    std::vector<File> files;
    for (const std::string& name : listing_.names) {
      if (listing_.untyped.count(name) != 0) {
        files.emplace_back(name, *this);
      } else {
        files.emplace_back(name);
      }
    }
    return files;
  }

  bool IsFile(const std::string& name) const override {
    file_system_.Record("IsFile " + name);
    return listing_.untyped.at(name);
  }

  std::vector<std::string> SubFolders() override {
    file_system_.Record("SubFolders");
    return listing_.subfolders;
  }

 private:
  VirtualFileSystem& file_system_;
  VirtualFileSystem::Listing listing_;
};

}  // namespace

VirtualFileSystem::VirtualFileSystem(std::string working_folder,
                                     PathStyle style)
    : working_folder_(std::move(working_folder)), style_(style) {
  listings_[working_folder_];
}

void VirtualFileSystem::AddSubfolder(const std::string& parent,
                                     const std::string& name) {
  listings_[parent].subfolders.push_back(name);
  listings_[parent + Separator(style_) + name];
}

void VirtualFileSystem::Record(const std::string& call) {
  calls_.push_back(call);
  if (!failing_call_.empty() && call == failing_call_ &&
      --failing_occurrence_ == 0) {
    failing_call_.clear();
    throw FileSystemError("fail", call, "injected failure");
  }
  if (!always_failing_call_.empty() && call == always_failing_call_) {
    throw FileSystemError("fail", call, "injected lasting failure");
  }
}

std::string VirtualFileSystem::CopiedFrom(const std::string& path) const {
  std::string source;
  for (const auto& [from, to] : copies_) {
    if (to == path) source = from;
  }
  return source;
}

std::vector<std::string> VirtualFileSystem::CallsOf(
    std::initializer_list<std::string_view> kinds) const {
  std::vector<std::string> of_kinds;
  for (const std::string& call : calls_) {
    const std::string_view kind =
        std::string_view(call).substr(0, call.find(' '));
    if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) {
      of_kinds.push_back(call);
    }
  }
  return of_kinds;
}

std::vector<std::string> VirtualFileSystem::CallsNaming(
    const std::string& text) const {
  std::vector<std::string> naming;
  for (const std::string& call : calls_) {
    if (call.find(text) != std::string::npos) naming.push_back(call);
  }
  return naming;
}

std::string VirtualFileSystem::CurrentDirectory() {
  Record("CurrentDirectory");
  return working_folder_;
}

std::unique_ptr<Folder> VirtualFileSystem::GetFolder(const std::string& path) {
  Record("GetFolder " + path);
  const auto found = listings_.find(path);
  return std::make_unique<VirtualFolder>(
      *this, found == listings_.end() ? Listing() : found->second);
}

std::string VirtualFileSystem::GetAbsolutePathName(const std::string& path) {
  Record("GetAbsolutePathName " + path);
  std::string absolute = !path.empty() && IsSeparator(path[0], style_)
                             ? path
                             : working_folder_ + Separator(style_) + path;
  if (absolute.ends_with(std::string(1, Separator(style_)) + ".")) {
    absolute.pop_back();
  }
  while (absolute.size() > 1 && IsSeparator(absolute.back(), style_) &&
         absolute[absolute.size() - 2] != ':') {
    absolute.pop_back();
  }
  return absolute;
}

PathEntry VirtualFileSystem::LookUp(const std::string& path) {
  Record("LookUp " + path);
  if (listings_.count(path) != 0) return {PathKind::kFolder, ""};
  if (others_.count(path) != 0) return {PathKind::kOther, ""};
  const auto [folder_part, name_part] = SplitFolderAndName(path, style_);
  const std::string name(name_part);
  const auto folder = listings_.find(std::string(folder_part));
  const bool listed =
      folder != listings_.end() &&
      std::find(folder->second.names.begin(), folder->second.names.end(),
                name) != folder->second.names.end();
  if (listed || existing_.count(path) != 0) return {PathKind::kFile, name};
  return {};
}

// A folder entered for placement: its path, as the placement named it.
class EnteredFolder : public PlacementFolder {
 public:
  EnteredFolder(VirtualFileSystem& file_system, std::string path)
      : file_system_(file_system), path(std::move(path)) {
    file_system_.entered_.insert(this);
  }
  ~EnteredFolder() override {
    file_system_.entered_.erase(this);
    file_system_.unflushed_.erase(this);
  }
  EnteredFolder(const EnteredFolder&) = delete;
  EnteredFolder& operator=(const EnteredFolder&) = delete;

  VirtualFileSystem& file_system_;
  const std::string path;
};

std::unique_ptr<PlacementFolder> VirtualFileSystem::EnterFolder(
    const std::string& path) {
  Record("EnterFolder " + path);
  if (!batches_span_folders_ && !entered_.empty()) {
    throw std::logic_error("entered " + path + " while holding another");
  }
  return std::make_unique<EnteredFolder>(*this, path);
}

void VirtualFileSystem::ExpectIn(PlacementFolder& folder,
                                 const std::string& path) const {
  if (entered_.count(&folder) == 0) {
    throw std::logic_error("a folder not held, for " + path);
  }
  const std::string& entered = static_cast<EnteredFolder&>(folder).path;
  if (SplitFolderAndName(path, style_).folder != entered) {
    throw std::logic_error(path + " placed through the folder " + entered);
  }
}

bool VirtualFileSystem::fileexists(PlacementFolder& folder,
                                   const std::string& path) {
  Record("fileexists " + path);
  ExpectIn(folder, path);
  return existing_.count(path) != 0;
}

void VirtualFileSystem::deletefile(PlacementFolder& folder,
                                   const std::string& path, bool force) {
  Record("deletefile " + path + (force ? " force" : ""));
  ExpectIn(folder, path);
  if (!force) throw std::logic_error("a delete without force");
  existing_.erase(path);
}

namespace {

struct VirtualCopy : PendingCopy {
  VirtualCopy(std::string source, std::uint64_t size)
      : source(std::move(source)), size(size) {}
  std::uint64_t Size() const override { return size; }
  std::string source;
  std::uint64_t size;
};

}  // namespace

std::unique_ptr<PendingCopy> VirtualFileSystem::OpenTable(
    PlacementFolder& folder, const std::string& source,
    const std::string& destination) {
  Record("OpenTable " + source + " " + destination);
  ExpectIn(folder, destination);
  const auto size = sizes_.find(source);
  return std::make_unique<VirtualCopy>(
      source, size == sizes_.end() ? 1024 : size->second);
}

void VirtualFileSystem::PrepareCopy(PendingCopy& copy) {
  Record("PrepareCopy " + static_cast<VirtualCopy&>(copy).source);
}

void VirtualFileSystem::FlushCopies() { Record("FlushCopies"); }

void VirtualFileSystem::copyfile(PlacementFolder& folder, PendingCopy& copy,
                                 const std::string& destination,
                                 bool overwrite) {
  const std::string& source = static_cast<VirtualCopy&>(copy).source;
  Record("copyfile " + source + " " + destination +
         (overwrite ? " overwrite" : ""));
  ExpectIn(folder, destination);
  if (!overwrite) throw std::logic_error("a copy without overwrite");
  existing_.insert(destination);
  unflushed_.insert(&folder);
  copies_.emplace_back(source, destination);
}

void VirtualFileSystem::FlushNames(
    const std::vector<PlacementFolder*>& folders) {
  Record("FlushNames");
  for (const PlacementFolder* folder : unflushed_) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      throw std::logic_error("names placed in " +
                             static_cast<const EnteredFolder*>(folder)->path +
                             " left unflushed");
    }
  }
  unflushed_.clear();
}

bool VirtualFileSystem::OnlyLooks(const std::string& call) {
  for (const char* kind : {"EnterFolder ", "OpenTable ", "PrepareCopy ",
                           "FlushCopies", "FlushNames", "fileexists "}) {
    if (call.rfind(kind, 0) == 0) return true;
  }
  return false;
}

}  // namespace dbfshort
