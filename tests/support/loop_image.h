#ifndef DBFSHORT_TESTS_SUPPORT_LOOP_IMAGE_H_
#define DBFSHORT_TESTS_SUPPORT_LOOP_IMAGE_H_

#include <cstddef>
#include <filesystem>
#include <string>

#include "tests/support/program_runner.h"

namespace dbfshort::testing_support {

enum class ImageKind {
  kExt4,
  kExt4WithoutBirthTimes,  // inodes of 128 bytes: only a generation
  kXfs,                    // with reflinks
  kNtfsIgnoringCase,  // lowntfs-3g -o ignore_case, which answers to any case
  kExfat,             // exfat-fuse on a loop device, as a stick is mounted
};

std::string ImageKindName(ImageKind kind);

// A fresh file system in a sparse image file, mounted (through a loop
// device, or by its FUSE driver) for the life of the object. Needs root and
// the file system's tools; `mounted()` says whether it worked and
// `why_not()` why not.
class LoopImage {
 public:
  LoopImage(ImageKind kind, std::size_t megabytes);
  ~LoopImage();
  LoopImage(const LoopImage&) = delete;
  LoopImage& operator=(const LoopImage&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& point() const { return point_; }

  // Stops the file system at once, as a crash would: nothing it still
  // holds in memory reaches the image (`shutdown` of xfs_io, which ext4
  // obeys too). With `flush_log`, its journal is committed first, so names
  // can reach the disk ahead of the data they show. Throws on failure.
  void ShutDown(bool flush_log);
  // Unmounts and mounts the image again: what a restart finds, after the
  // journal's recovery. What still holds the image (a FUSE view's daemon
  // ending) is waited for, up to 20 s. Throws on failure.
  void Remount();

 private:
  std::string MountCommand() const;

  ImageKind kind_;
  TemporaryFolder folder_;
  std::filesystem::path image_;
  std::filesystem::path point_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_SUPPORT_LOOP_IMAGE_H_
