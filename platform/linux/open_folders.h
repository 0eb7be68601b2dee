#ifndef DBFSHORT_PLATFORM_LINUX_OPEN_FOLDERS_H_
#define DBFSHORT_PLATFORM_LINUX_OPEN_FOLDERS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/linux/fd.h"

namespace dbfshort::linux_layer {

struct KnownFolder;

// A folder a run works in, open while it is used.
struct OpenFolder {
  UniqueFd fd;
  KnownFolder* known = nullptr;  // what the run knows of it
  std::string path;              // as the run names it in reports
  dev_t device = 0;
  ino_t inode = 0;
  // A default ACL sets a new file's bits in the umask's stead.
  bool has_default_acl = false;
  // A local file system (ext4, XFS, Btrfs, tmpfs): its syncfs puts every
  // file's data on stable storage and reports what failed, and a close
  // reports nothing. Elsewhere (FUSE, network shares) only a flush of each
  // file does the first, and a close may report a failed write.
  bool local = false;
};

// What tells a folder from another that was given its inode number once it
// was removed: its birth time where the file system keeps one, else its
// inode's generation where the file system gives that. Where it gives
// neither, nothing does.
struct FolderBirth {
  enum class Kind { kUnknown, kTime, kGeneration };
  Kind kind = Kind::kUnknown;
  std::int64_t seconds_or_generation = 0;
  std::uint32_t nanoseconds = 0;

  bool operator==(const FolderBirth&) const = default;
};

// A folder the run knows, by its name in the folder whose path holds its
// own, so that what a run knows grows with its tree, not with the lengths
// of its paths.
struct KnownFolder {
  KnownFolder* up = nullptr;  // null at "/" and at the start of a relative path
  std::string name;           // its piece of the path; a root's is "/" or ""
  // Found below `up` by its listing: reached only through it. Otherwise a
  // folder is reached by its path text.
  bool below = false;
  dev_t device = 0;
  ino_t inode = 0;
  FolderBirth birth;
  bool identity_known = false;
  // Reached by its path text, whether that path's last piece was a link at
  // the first open: a folder named as itself is never entered through a
  // link put at its path since, even one to the folder itself.
  bool reached_through_link = false;
  // What the first open learnt, for the opens after it.
  bool looked = false;
  bool has_default_acl = false;
  bool local = false;
};

// An entry as the open folder that holds it and its name there.
struct FolderEntry {
  std::shared_ptr<const OpenFolder> folder;
  std::string name;
};

// The folders of a run, each known by its name in the folder above it, so
// that a path is found piece by piece, as the system resolves it. A folder
// found below another is reached only through that one's descriptor, by its
// name there, never through a link, and must still be the folder (device,
// inode and birth) its parent's listing showed; any other folder is reached by
// its path text, and must stay the folder it was at its first open. So a
// folder swapped for a link or for another folder is never entered: its
// open fails with a report. Only the folders on the way to the last one
// used are kept open, at most kMostKeptOpen, so a run's descriptors do not
// grow with its tree. Every failure throws FileSystemError as the open of
// the folder that failed.
class OpenFolders {
 public:
  // The most folder descriptors kept open between uses.
  static constexpr std::size_t kMostKeptOpen = 16;

  // The path text of the process's current directory: a path below it is
  // reached from there, however long it is.
  void SetCurrentDirectory(const std::string& path) {
    current_directory_ = path;
  }

  // `path` (absolute) relative to the current directory where it lies
  // below it (the way a relative path takes, and shorter), else itself.
  std::string FromCurrentDirectory(const std::string& path) const;

  // The folder at `path` (which may end in separators), opened again if it
  // is not kept open.
  std::shared_ptr<const OpenFolder> Open(const std::string& path);
  // The folder `known` (from an OpenFolder), opened again if it is not
  // kept open.
  std::shared_ptr<const OpenFolder> Open(KnownFolder& known) {
    return Reach(known);
  }

  // The folder part of `path` (opened as Open does; the current directory
  // for a bare name) and the name in it. The name is empty when `path` ends
  // in a separator.
  FolderEntry EntryAt(const std::string& path);

  // Notes that the listing of `folder` shows the subfolder `name` with
  // `status` (not following a link): from now on that folder is reached
  // through `folder` and must keep that identity.
  void NoteSubfolder(const OpenFolder& folder, const std::string& name,
                     const struct stat& status);

  // Closes the folders kept open: each is opened again, and checked, when
  // next used.
  void CloseKept() { kept_.clear(); }

 private:
  // The folder `name` in `up` as a piece of a path, known from now on.
  KnownFolder& Piece(KnownFolder* up, std::string_view name);
  KnownFolder& Known(const std::string& path);
  // Whether a folder's birth tells it apart on the file system of the open
  // `folder` on `device`; asked once per file system.
  bool BirthCounts(int folder, dev_t device);
  // The birth of the open `folder` on `device`, and of the folder `name`
  // in `parent` that a look (not following links) found to be `status`.
  FolderBirth BirthOf(int folder, dev_t device);
  FolderBirth BirthOf(int parent, const std::string& name,
                      const struct stat& status);
  std::shared_ptr<const OpenFolder> Reach(KnownFolder& folder);
  std::shared_ptr<const OpenFolder> OpenKnown(KnownFolder& folder,
                                              const OpenFolder* parent);
  int OpenByText(const std::string& path) const;

  // A piece of a path: the folder above (null for a root) and the name.
  using PieceKey = std::pair<const KnownFolder*, std::string_view>;
  struct PieceHash {
    using is_transparent = void;
    std::size_t operator()(const PieceKey& key) const {
      return std::hash<const void*>{}(key.first) ^
             (std::hash<std::string_view>{}(key.second) * 31);
    }
    std::size_t operator()(const KnownFolder* folder) const {
      return (*this)(PieceKey{folder->up, folder->name});
    }
  };
  struct SamePiece {
    using is_transparent = void;
    static PieceKey KeyOf(const PieceKey& key) { return key; }
    static PieceKey KeyOf(const KnownFolder* folder) {
      return {folder->up, folder->name};
    }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return KeyOf(a) == KeyOf(b);
    }
  };

  std::string current_directory_;
  // Every known folder, and each found by the folder above it and its name
  // there.
  std::deque<KnownFolder> known_;
  std::unordered_set<KnownFolder*, PieceHash, SamePiece> pieces_;
  // Whether a folder's birth counts, by the file systems met.
  std::unordered_map<dev_t, bool> birth_counts_;
  // The file systems met that keep no generation: not asked again.
  std::vector<dev_t> without_generation_;
  // The folders kept open: from the highest kept down to the last one used,
  // each the parent of the next.
  std::vector<std::pair<const KnownFolder*, std::shared_ptr<const OpenFolder>>>
      kept_;
};

}  // namespace dbfshort::linux_layer

#endif  // DBFSHORT_PLATFORM_LINUX_OPEN_FOLDERS_H_
