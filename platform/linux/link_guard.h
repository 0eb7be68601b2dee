#ifndef DBFSHORT_PLATFORM_LINUX_LINK_GUARD_H_
#define DBFSHORT_PLATFORM_LINUX_LINK_GUARD_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/open_folders.h"

namespace dbfshort::linux_layer {

// How far the inode numbers of a file system tell its files apart.
enum class Identities {
  // Its own files' for as long as they exist (ext4, XFS, Btrfs, tmpfs).
  kLasting,
  // Its own files' (it has a block device of its own: exFAT, NTFS, FAT),
  // but only while a file is held: one may get another number once the
  // kernel forgets it, as FUSE node ids do. Through FUSE even two held at
  // once may show one file under two numbers (exfat-fuse numbers paths).
  kOfTheMoment,
  // Perhaps not its own files' at all: FUSE, network file systems and
  // overlays may show the files of another file system under numbers of
  // their own.
  kMaybeOfAView,
};

// Knows every entry that the links among a run's tables pass through on the
// way to their files: the folder that holds it, its name, its device and
// inode and its kind, never by rebuilt path text. Removing one of them
// would destroy or cut off the table that links through it. A guard
// proves that a delete is safe, or keeps the name: a way that cannot be
// followed ends the run, and an entry that may be a table's file but
// cannot be told from it is kept.
class LinkGuard {
 public:
  // The most descriptors it holds at once, beside the folders OpenFolders
  // keeps: a way's folder and entry, the table's own entry, the entry a
  // delete compares with the way, and a listing of its folder.
  static constexpr int kMostDescriptorsHeld = 5;

  explicit LinkGuard(OpenFolders& folders) : folders_(folders) {}

  // Follows the table `name` in `folder` to its file as the kernel would,
  // one entry at a time, holding no more than two descriptors, and notes
  // each entry its link passes through that is not a folder. Throws
  // FileSystemError (the check of the table) when the way cannot be
  // followed to its end.
  void NoteTable(const OpenFolder& folder, const std::string& name);

  // Why the entry `name` of `folder` (not following a link) must be kept: a
  // noted table's way passes through it, or it cannot be told apart from an
  // entry on such a way. Nothing when it may go. Another name of a file with
  // several (a hard link) may go. Throws FileSystemError when a way followed
  // again fails, SystemFailure when the entry cannot be looked at.
  std::optional<std::string> WhyKept(const OpenFolder& folder,
                                     const std::string& name);

  bool empty() const { return tables_.empty(); }

  // False once a table's link led to another device than its folder's:
  // there no short name of the run should go before its copy is made.
  bool TellsFilesApart() const { return tells_files_apart_; }

 private:
  // An entry on a table's way, as first seen.
  struct Entry {
    dev_t folder_device;
    ino_t folder_inode;
    std::string name;  // as the link spells it
    dev_t device;
    ino_t inode;
    mode_t kind;
  };
  // A table with a link, and where its way went.
  struct LinkedTable {
    std::string folder;  // its path text, for reports
    KnownFolder* known;  // the folder, as OpenFolders knows it
    std::string name;
    std::vector<dev_t> devices;  // of the entries on its way
    // The entries on its way whose numbers do not last, as first seen.
    std::vector<std::pair<dev_t, std::string>> fleeting;
  };

  // Whether the entry `name` (with status `entry`) of the folder `folder`
  // (`holder` its status) is the entry `noted`.
  static bool IsOnTheWay(const Entry& noted, int folder,
                         const struct stat& holder, const std::string& name,
                         const struct stat& entry);
  static std::string PathOf(const LinkedTable& table);
  static std::string CannotTellApart(const LinkedTable& table);
  // What the numbers of the device of `fd`, `device`, tell (known once).
  Identities IdentitiesOf(int fd, dev_t device);
  // Whether one file of the device of `fd`, `device`, may show two numbers
  // even while both are held (known once): FUSE may number a node by the
  // path it was reached by, so only equal numbers tell there.
  bool MayNumberOneFileTwice(int fd, dev_t device);
  // What `table`'s way, followed now, tells of the entry `name` of
  // `folder`, held open as `held`: why it must be kept, or nothing.
  std::optional<std::string> WhyOnTheWay(const LinkedTable& table,
                                         const OpenFolder& folder,
                                         const std::string& name, int held);

  OpenFolders& folders_;
  // Entries on file systems whose numbers last, as first seen.
  std::vector<Entry> lasting_;
  std::vector<LinkedTable> tables_;
  std::map<dev_t, Identities> identities_;
  std::map<dev_t, bool> numbers_one_file_twice_;
  bool tells_files_apart_ = true;
};

}  // namespace dbfshort::linux_layer

#endif  // DBFSHORT_PLATFORM_LINUX_LINK_GUARD_H_
