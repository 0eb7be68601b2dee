#include "platform/linux/link_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/fd.h"

namespace dbfshort::linux_layer {
namespace {

// As many links as the kernel follows before it gives up with ELOOP.
constexpr int kMostLinks = 40;

// The text of the link `name` in `folder`, however long; `size` is what
// its status gave.
std::optional<std::string> LinkText(int folder, const std::string& name,
                                    off_t size) {
  std::string text(static_cast<std::size_t>(size > 0 ? size : 255) + 1, '\0');
  for (;;) {
    const ssize_t length =
        readlinkat(folder, name.c_str(), text.data(), text.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < text.size()) {
      text.resize(static_cast<std::size_t>(length));
      return text;
    }
    text.resize(text.size() * 2);  // it grew since the look
  }
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The name under which `folder` lists the entry that `spelling` finds, a
// name of the file `inode`: the spelling itself where the folder lists it,
// else the one listed name that a case-insensitive file system answers
// to. Empty when the listing does not tell.
std::string ListedNameOf(int folder, const std::string& spelling, ino_t inode) {
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "";
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    close(fd);
    return "";
  }
  std::vector<std::string> folded;
  bool exact = false;
  while (const dirent* entry = readdir(stream)) {
    if (spelling == entry->d_name) {
      exact = true;
      break;
    }
    if (SameIgnoringAsciiCase(spelling, entry->d_name)) {
      folded.emplace_back(entry->d_name);
    }
  }
  closedir(stream);
  if (exact) return spelling;
  std::erase_if(folded, [&](const std::string& name) {
    struct stat status;
    return fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
           status.st_ino != inode;
  });
  return folded.size() == 1 ? folded.front() : "";
}

}  // namespace

// One table's way to its file, followed from open folder to open folder.
class LinkWalk {
 public:
  // For a table in a folder on `device`.
  LinkWalk(LinkGuard& guard, dev_t device) : guard_(guard), device_(device) {}

  // What `path` leads to from the folder `start`, open as a path only;
  // empty where it leads nowhere.
  UniqueFd Follow(int start, const std::string& path) {
    const bool absolute = !path.empty() && path.front() == '/';
    UniqueFd here(openat(absolute ? AT_FDCWD : start, absolute ? "/" : ".",
                         O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t at = 0; here && at < path.size();) {
      std::size_t end = path.find('/', at);
      if (end == std::string::npos) end = path.size();
      const std::string part = path.substr(at, end - at);
      at = end + 1;
      if (part.empty() || part == ".") continue;
      here = Step(here.get(), part);
    }
    return here;
  }

 private:
  // Through the entry `part` of `folder`, noting it unless it is a folder.
  UniqueFd Step(int folder, const std::string& part) {
    struct stat status;
    if (fstatat(folder, part.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return UniqueFd();
    }
    if (!S_ISDIR(status.st_mode)) Note(folder, part, status);
    if (!S_ISLNK(status.st_mode)) {
      return UniqueFd(
          openat(folder, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
    if (++links_ > kMostLinks) return UniqueFd();
    const std::optional<std::string> text =
        LinkText(folder, part, status.st_size);
    if (!text || text->empty()) return UniqueFd();
    return Follow(folder, *text);
  }

  void Note(int folder, const std::string& name, const struct stat& status) {
    struct stat holder;
    if (fstat(folder, &holder) != 0) return;
    guard_.noted_.push_back({holder.st_dev, holder.st_ino, name, status.st_dev,
                             status.st_ino, status.st_mode & S_IFMT});
    // Within one file system identities compare; another may be a view
    // of it (FUSE, a network share, an overlay) with identities of its own.
    if (status.st_dev != device_) {
      guard_.tells_files_apart_ = false;
      if (S_ISREG(status.st_mode)) {
        guard_.foreign_files_.push_back(
            {status.st_size, status.st_mtim, status.st_ctim});
      }
    }
  }

  LinkGuard& guard_;
  dev_t device_;
  int links_ = 0;
};

void LinkGuard::NoteTable(int folder, const std::string& name) {
  // The table's own entry is no short name (no rule gives a table's name),
  // so only what its link leads through counts.
  struct stat status;
  if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISLNK(status.st_mode)) {
    return;
  }
  if (const std::optional<std::string> text =
          LinkText(folder, name, status.st_size)) {
    LinkWalk(*this, status.st_dev).Follow(folder, *text);
  }
}

bool LinkGuard::Keeps(const OpenFolder& folder, const std::string& name,
                      const struct stat& entry) const {
  const auto same_time = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  if (S_ISREG(entry.st_mode)) {
    for (const Fingerprint& file : foreign_files_) {
      if (file.size == entry.st_size &&
          same_time(file.modified, entry.st_mtim) &&
          same_time(file.changed, entry.st_ctim)) {
        return true;
      }
    }
  }
  for (const Entry& noted : noted_) {
    if (noted.device != entry.st_dev || noted.inode != entry.st_ino ||
        noted.kind != (entry.st_mode & S_IFMT)) {
      continue;
    }
    // With one name, the entry a table passes through is this very one.
    if (entry.st_nlink <= 1) return true;
    // Of a file with several names, the one in another folder stays.
    if (noted.folder_device != folder.device ||
        noted.folder_inode != folder.inode) {
      continue;
    }
    // In the same folder: the same entry when the noted spelling stands
    // for this name (a case-insensitive file system answers to other
    // spellings), or when the listing cannot tell.
    if (noted.name == name) return true;
    const std::string listed =
        ListedNameOf(folder.fd.get(), noted.name, entry.st_ino);
    if (listed.empty() || listed == name) return true;
  }
  return false;
}

}  // namespace dbfshort::linux_layer
