#include "platform/linux/link_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/linux/fd.h"
#include "platform/linux/system_failure.h"
#include "platform/path_text.h"

namespace dbfshort::linux_layer {
namespace {

// As many links as the kernel follows before it gives up with ELOOP.
constexpr int kMostLinks = 40;

constexpr char kLinksToIt[] = "a file in the folder links to it";

// The text of the link held open (as a path only, not followed) as `link`,
// however long; `size` is what its status gave.
std::string LinkText(int link, off_t size) {
  std::string text(static_cast<std::size_t>(size > 0 ? size : 255) + 1, '\0');
  for (;;) {
    const ssize_t length = readlinkat(link, "", text.data(), text.size());
    if (length < 0) FailWith(errno);
    if (static_cast<std::size_t>(length) < text.size()) {
      text.resize(static_cast<std::size_t>(length));
      return text;
    }
    text.resize(text.size() * 2);  // it grew since the look
  }
}

// The entry `name` of `folder` opened as itself, as a path only.
UniqueFd OpenAsItself(int folder, const std::string& name) {
  UniqueFd entry(openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!entry) FailWith(errno);
  return entry;
}

struct stat StatusOf(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) FailWith(errno);
  return status;
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
}

// Whether `spelling`, met on a way, may name the entry `name` of the same
// folder: the same name, or one a case-insensitive file system takes for
// it (any two where either is not plain ASCII, as folding may go further).
bool MaySpell(const std::string& spelling, const std::string& name) {
  return SameIgnoringAsciiCase(spelling, name) || !IsAscii(spelling) ||
         !IsAscii(name);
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

// Is told of each entry on a way that is not a folder: the folder that
// holds it, its name there, the entry itself held open and its status.
// Returns true to end the walk there.
using Visit = std::function<bool(int folder, const std::string& name, int entry,
                                 const struct stat& status)>;

// Follows the link text `text` from the folder `start` as the kernel would
// (one link followed so far), one entry at a time, telling `visit` of each.
// A link met on the way has its text walked in its place, so the walk
// holds two descriptors however long the chain. Every failure ends it:
// a way that cannot be followed proves nothing.
void FollowWay(int start, const std::string& text, const Visit& visit) {
  UniqueFd here(openat(start, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!here) FailWith(errno);
  std::vector<std::string> to_go;  // the pieces still to walk, the next last
  const auto take = [&](const std::string& link) {
    if (link.empty()) FailWith(ENOENT);
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at <= link.size();) {
      std::size_t end = link.find('/', at);
      if (end == std::string::npos) end = link.size();
      std::string piece = link.substr(at, end - at);
      if (!piece.empty() && piece != ".") pieces.push_back(std::move(piece));
      at = end + 1;
    }
    to_go.insert(to_go.end(), pieces.rbegin(), pieces.rend());
    if (link.front() == '/') {
      here.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!here) FailWith(errno);
    }
  };
  take(text);
  int links = 1;
  while (!to_go.empty()) {
    const std::string part = std::move(to_go.back());
    to_go.pop_back();
    UniqueFd entry = OpenAsItself(here.get(), part);
    const struct stat status = StatusOf(entry.get());
    if (!S_ISDIR(status.st_mode) &&
        visit(here.get(), part, entry.get(), status)) {
      return;
    }
    if (S_ISLNK(status.st_mode)) {
      if (++links > kMostLinks) FailWith(ELOOP);
      take(LinkText(entry.get(), status.st_size));
    } else if (!to_go.empty()) {
      here = std::move(entry);  // a folder, or the next step fails
    }
  }
}

// The link text of the table `name` in `folder`; nothing when the table
// is no link.
std::optional<std::string> TableLink(int folder, const std::string& name) {
  const UniqueFd table = OpenAsItself(folder, name);
  const struct stat status = StatusOf(table.get());
  if (!S_ISLNK(status.st_mode)) return std::nullopt;
  return LinkText(table.get(), status.st_size);
}

// What to ask about the file system of `entry` (held as `fd`, in the folder
// held as `holder`): a link is asked of through its folder, on the same file
// system, as a FUSE server asked about a link itself may follow its text
// (bindfs does, and one whose text leads back into its own view then waits
// on itself for ever).
int AskedOfItsFileSystem(int holder, int fd, const struct stat& entry) {
  return S_ISLNK(entry.st_mode) ? holder : fd;
}

}  // namespace

std::string LinkGuard::PathOf(const LinkedTable& table) {
  return PathInFolder(table.folder, PathStyle::kPosix, table.name);
}

std::string LinkGuard::CannotTellApart(const LinkedTable& table) {
  return "cannot tell it apart from the file that '" + PathOf(table) +
         "' links to";
}

Identities LinkGuard::IdentitiesOf(int fd, dev_t device) {
  const auto known = identities_.find(device);
  if (known != identities_.end()) return known->second;
  Identities identities = Identities::kMaybeOfAView;
  struct statfs status;
  if (fstatfs(fd, &status) == 0) {
    switch (status.f_type) {
      case EXT4_SUPER_MAGIC:
      case XFS_SUPER_MAGIC:
      case BTRFS_SUPER_MAGIC:
      case TMPFS_MAGIC:
        identities = Identities::kLasting;
        break;
      default:
        // A file system on a block device of its own shows its own files;
        // one on none (major 0: FUSE, NFS, SMB, an overlay) may show
        // another's.
        if (major(device) != 0) identities = Identities::kOfTheMoment;
        break;
    }
  }
  identities_.emplace(device, identities);
  return identities;
}

bool LinkGuard::MayNumberOneFileTwice(int fd, dev_t device) {
  const auto known = numbers_one_file_twice_.find(device);
  if (known != numbers_one_file_twice_.end()) return known->second;
  // A file system that cannot be asked is taken for one that may.
  struct statfs status;
  const bool may =
      fstatfs(fd, &status) != 0 ||
      status.f_type == static_cast<decltype(status.f_type)>(FUSE_SUPER_MAGIC);
  numbers_one_file_twice_.emplace(device, may);
  return may;
}

void LinkGuard::NoteTable(const OpenFolder& folder, const std::string& name) {
  LinkedTable table{folder.path, folder.known, name, {}, {}};
  ReportingAs("check", PathOf(table), [&] {
    // The table's own entry is no short name (no rule gives a table's
    // name), so only what its link leads through counts.
    const std::optional<std::string> link = TableLink(folder.fd.get(), name);
    if (!link) return;
    FollowWay(
        folder.fd.get(), *link,
        [&](int holder, const std::string& part, int entry,
            const struct stat& status) {
          if (std::find(table.devices.begin(), table.devices.end(),
                        status.st_dev) == table.devices.end()) {
            table.devices.push_back(status.st_dev);
          }
          if (status.st_dev != folder.device) tells_files_apart_ = false;
          if (IdentitiesOf(AskedOfItsFileSystem(holder, entry, status),
                           status.st_dev) == Identities::kLasting) {
            const struct stat held = StatusOf(holder);
            lasting_.push_back({held.st_dev, held.st_ino, part, status.st_dev,
                                status.st_ino, status.st_mode & S_IFMT});
          } else {
            table.fleeting.emplace_back(status.st_dev, part);
          }
          return false;
        });
    tables_.push_back(std::move(table));
  });
}

bool LinkGuard::IsOnTheWay(const Entry& noted, int folder,
                           const struct stat& holder, const std::string& name,
                           const struct stat& entry) {
  if (noted.device != entry.st_dev || noted.inode != entry.st_ino ||
      noted.kind != (entry.st_mode & S_IFMT)) {
    return false;
  }
  // With one name, the entry a table passes through is this very one.
  if (entry.st_nlink <= 1) return true;
  // Of a file with several names, the one in another folder stays.
  if (noted.folder_device != holder.st_dev ||
      noted.folder_inode != holder.st_ino) {
    return false;
  }
  // In the same folder: the same entry when the noted spelling stands for
  // this name (a case-insensitive file system answers to other
  // spellings), or when the listing cannot tell.
  if (noted.name == name) return true;
  const std::string listed = ListedNameOf(folder, noted.name, entry.st_ino);
  return listed.empty() || listed == name;
}

std::optional<std::string> LinkGuard::WhyOnTheWay(const LinkedTable& table,
                                                  const OpenFolder& folder,
                                                  const std::string& name,
                                                  int held) {
  const std::shared_ptr<const OpenFolder> home =
      table.known != nullptr ? folders_.Open(*table.known)
                             : folders_.Open(table.folder);
  std::optional<std::string> why;
  ReportingAs("check", PathOf(table), [&] {
    const std::optional<std::string> link =
        TableLink(home->fd.get(), table.name);
    if (!link) return;  // no longer a link: its way passes nothing
    FollowWay(
        home->fd.get(), *link,
        [&](int holder, const std::string& part, int entry,
            const struct stat& status) {
          // Both held, so both numbers are of this instant.
          const struct stat now = StatusOf(held);
          if (now.st_dev != status.st_dev) return false;
          const struct stat holder_now = StatusOf(holder);
          const Entry seen{
              holder_now.st_dev, holder_now.st_ino, part,
              status.st_dev,     status.st_ino,     status.st_mode & S_IFMT};
          if (IsOnTheWay(seen, folder.fd.get(), StatusOf(folder.fd.get()), name,
                         now)) {
            why = kLinksToIt;
          } else if (MaySpell(part, name) &&
                     MayNumberOneFileTwice(
                         AskedOfItsFileSystem(holder, entry, status),
                         status.st_dev)) {
            // Another number, of the entry or of its folder, proves no
            // other file here; a name that may be this one keeps it.
            why = CannotTellApart(table);
          }
          return why.has_value();
        });
  });
  return why;
}

std::optional<std::string> LinkGuard::WhyKept(const OpenFolder& folder,
                                              const std::string& name) {
  if (tables_.empty()) return std::nullopt;
  UniqueFd held(
      openat(folder.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!held) {
    if (errno == ENOENT) return std::nullopt;  // gone: nothing to keep
    FailWith(errno);
  }
  const struct stat entry = StatusOf(held.get());
  struct stat holder {};
  holder.st_dev = folder.device;
  holder.st_ino = folder.inode;
  for (const Entry& noted : lasting_) {
    if (IsOnTheWay(noted, folder.fd.get(), holder, name, entry)) {
      return kLinksToIt;
    }
  }
  const bool here_maybe_a_view =
      IdentitiesOf(AskedOfItsFileSystem(folder.fd.get(), held.get(), entry),
                   entry.st_dev) == Identities::kMaybeOfAView;
  for (const LinkedTable& table : tables_) {
    for (const dev_t device : table.devices) {
      if (device != entry.st_dev &&
          (here_maybe_a_view ||
           identities_.at(device) == Identities::kMaybeOfAView)) {
        // One may show the other's files under numbers of its own.
        return CannotTellApart(table);
      }
    }
    // Numbers that do not last are compared only while both are held, by
    // following the way again; only a way that met an entry which may be
    // this one, by its name, need be.
    const bool follow_again = std::any_of(
        table.fleeting.begin(), table.fleeting.end(), [&](const auto& met) {
          return met.first == entry.st_dev && MaySpell(met.second, name);
        });
    if (follow_again) {
      std::optional<std::string> why =
          WhyOnTheWay(table, folder, name, held.get());
      if (why) return why;
    }
  }
  return std::nullopt;
}

}  // namespace dbfshort::linux_layer
