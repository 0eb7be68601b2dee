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

void VirtualFileSystem::copyfile(const std::string& source,
                                 const std::string& destination,
                                 bool overwrite) {
  Record("copyfile " + source + " " + destination +
         (overwrite ? " overwrite" : ""));
  existing_.insert(destination);
  copies_.emplace_back(source, destination);
}

}  // namespace dbfshort
