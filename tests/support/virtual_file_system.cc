#include "tests/support/virtual_file_system.h"

namespace dbfshort {
namespace {

class VirtualFolder : public Folder {
 public:
  VirtualFolder(VirtualFileSystem& file_system, std::vector<std::string> names,
                std::map<std::string, bool> untyped)
      : file_system_(file_system),
        names_(std::move(names)),
        untyped_(std::move(untyped)) {}

  std::vector<File> Files() override {
    file_system_.Record("Files");
    std::vector<File> files;
    for (const std::string& name : names_) {
      if (untyped_.count(name) != 0) {
        files.emplace_back(name, *this);
      } else {
        files.emplace_back(name);
      }
    }
    return files;
  }

  bool IsFile(const std::string& name) const override {
    file_system_.Record("IsFile " + name);
    return untyped_.at(name);
  }

 private:
  VirtualFileSystem& file_system_;
  std::vector<std::string> names_;
  std::map<std::string, bool> untyped_;
};

}  // namespace

VirtualFileSystem::VirtualFileSystem(std::string working_folder, char separator)
    : working_folder_(std::move(working_folder)), separator_(separator) {}

void VirtualFileSystem::Record(const std::string& call) {
  calls_.push_back(call);
  if (!failing_call_.empty() && call == failing_call_) {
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

std::string VirtualFileSystem::CurrentDirectory() {
  Record("CurrentDirectory");
  return working_folder_;
}

std::unique_ptr<Folder> VirtualFileSystem::GetFolder(const std::string& path) {
  Record("GetFolder " + path);
  return std::make_unique<VirtualFolder>(*this, listing_, untyped_);
}

bool VirtualFileSystem::fileexists(const std::string& path) {
  Record("fileexists " + path);
  return existing_.count(path) != 0;
}

void VirtualFileSystem::deletefile(const std::string& path, bool force) {
  Record("deletefile " + path + (force ? " force" : ""));
  existing_.erase(path);
}

namespace {

struct VirtualCopy : PendingCopy {
  explicit VirtualCopy(std::string source) : source(std::move(source)) {}
  std::string source;
};

}  // namespace

std::unique_ptr<PendingCopy> VirtualFileSystem::OpenTable(
    const std::string& source, const std::string& destination) {
  Record("OpenTable " + source + " " + destination);
  return std::make_unique<VirtualCopy>(source);
}

void VirtualFileSystem::PrepareCopy(PendingCopy& copy) {
  Record("PrepareCopy " + static_cast<VirtualCopy&>(copy).source);
}

void VirtualFileSystem::FlushCopies() { Record("FlushCopies"); }

void VirtualFileSystem::copyfile(PendingCopy& copy,
                                 const std::string& destination,
                                 bool overwrite) {
  const std::string& source = static_cast<VirtualCopy&>(copy).source;
  Record("copyfile " + source + " " + destination +
         (overwrite ? " overwrite" : ""));
  existing_.insert(destination);
  copies_.emplace_back(source, destination);
}

void VirtualFileSystem::FlushNames() { Record("FlushNames"); }

bool VirtualFileSystem::OnlyLooks(const std::string& call) {
  for (const char* kind : {"OpenTable ", "PrepareCopy ", "FlushCopies",
                           "FlushNames", "fileexists "}) {
    if (call.rfind(kind, 0) == 0) return true;
  }
  return false;
}

}  // namespace dbfshort
