#include "tests/support/loop_image.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace dbfshort::testing_support {
namespace fs = std::filesystem;

namespace {

bool Succeeds(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A path for a shell command line (the test's own, with no quote in it).
// Built piece by piece: GCC 12 warns falsely on `"'" + text + "'"`.
std::string Quoted(const fs::path& path) {
  std::string quoted = "'";
  quoted += path.string();
  quoted += "'";
  return quoted;
}

void Require(const std::string& command) {
  if (!Succeeds(command)) throw std::runtime_error("failed: " + command);
}

struct KindTools {
  const char* make_tool;  // the one that must be installed
  const char* make;       // the command that makes the image, "%s" for it
  const char* package;
};

KindTools ToolsOf(ImageKind kind) {
  switch (kind) {
    case ImageKind::kExt4:
      return {"mkfs.ext4", "mkfs.ext4 -q -F", "e2fsprogs"};
    case ImageKind::kExt4WithoutBirthTimes:
      return {"mkfs.ext4", "mkfs.ext4 -q -F -I 128", "e2fsprogs"};
    case ImageKind::kXfs:
      return {"mkfs.xfs", "mkfs.xfs -q -m reflink=1", "xfsprogs"};
    case ImageKind::kNtfsIgnoringCase:
      return {"lowntfs-3g", "mkntfs -Q -F -q", "ntfs-3g"};
    case ImageKind::kExfat:
      return {"mount.exfat-fuse", "mkfs.exfat", "exfat-fuse"};
  }
  return {};
}

}  // namespace

std::string ImageKindName(ImageKind kind) {
  switch (kind) {
    case ImageKind::kExt4:
      return "Ext4";
    case ImageKind::kExt4WithoutBirthTimes:
      return "Ext4WithoutBirthTimes";
    case ImageKind::kXfs:
      return "Xfs";
    case ImageKind::kNtfsIgnoringCase:
      return "NtfsIgnoringCase";
    case ImageKind::kExfat:
      return "Exfat";
  }
  return "?";
}

LoopImage::LoopImage(ImageKind kind, std::size_t megabytes)
    : kind_(kind), image_(folder_ / "image"), point_(folder_ / "mnt") {
  if (geteuid() != 0) {
    why_not_ = "mounting an image needs root";
    return;
  }
  const KindTools tools = ToolsOf(kind);
  if (!Succeeds(std::string("command -v ") + tools.make_tool)) {
    why_not_ = std::string(tools.make_tool) + " (" + tools.package +
               ") is not installed";
    return;
  }
  fs::create_directory(point_);
  std::string truncate = "truncate -s ";
  truncate += std::to_string(megabytes);
  truncate += "M ";
  truncate += Quoted(image_);
  std::string make = tools.make;
  make += ' ';
  make += Quoted(image_);
  if (!Succeeds(truncate) || !Succeeds(make)) {
    why_not_ = "cannot make the " + ImageKindName(kind) + " image";
    return;
  }
  if (!Succeeds(MountCommand())) {
    why_not_ = "cannot mount the " + ImageKindName(kind) +
               " image (no loop devices, or no FUSE?)";
    return;
  }
  mounted_ = true;
}

LoopImage::~LoopImage() {
  if (mounted_ && umount(point_.c_str()) != 0) {
    umount2(point_.c_str(), MNT_DETACH);
  }
}

std::string LoopImage::MountCommand() const {
  if (kind_ == ImageKind::kExfat) {
    // On a block device, as a stick is: the loop device goes with the
    // mount (a detach while in use waits for its end).
    std::string command = "loop=$(losetup -f --show ";
    command += Quoted(image_);
    command += ") && mount.exfat-fuse \"$loop\" ";
    command += Quoted(point_);
    command += " && losetup -d \"$loop\"";
    return command;
  }
  std::string command = kind_ == ImageKind::kNtfsIgnoringCase
                            ? "lowntfs-3g -o ignore_case "
                            : "mount -o loop ";
  command += Quoted(image_);
  command += ' ';
  command += Quoted(point_);
  return command;
}

void LoopImage::ShutDown(bool flush_log) {
  std::string command = "xfs_io -x -c 'shutdown";
  command += flush_log ? " -f' " : "' ";
  command += Quoted(point_);
  Require(command);
}

void LoopImage::Remount() {
  // A FUSE view of the image, just detached, lets go of it only once its
  // daemon has ended, which under load may take a while.
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (umount(point_.c_str()) != 0) {
    if (errno != EBUSY || std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error("cannot unmount " + point_.string() + ": " +
                               std::strerror(errno));
    }
    std::this_thread::sleep_for(50ms);
  }
  mounted_ = false;
  Require(MountCommand());
  mounted_ = true;
}

}  // namespace dbfshort::testing_support
