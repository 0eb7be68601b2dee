#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the test suite needs and the
# machine lacks. Needs root when anything is missing.
set -euo pipefail

packages=(cmake g++ make libgtest-dev shapelib python3)
# The manual page checks format it with groff and lint it with mandoc.
packages+=(groff-base mandoc)
# The Windows build and its tests under Wine.
packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64)
# Its resources read back (wrestool), and its message box seen on an X
# server of the test's own, driven by key presses and photographed.
packages+=(icoutils xvfb xdotool imagemagick)
# The copy engine's reflink test makes an XFS image; the crash cases stop
# ext4 and XFS images with xfs_io.
packages+=(xfsprogs e2fsprogs)
# The copy engine's mode test sets a default ACL on a folder.
packages+=(acl)
# The fuzzer: clang with its libFuzzer and sanitizer runtimes.
packages+=(clang-14 libclang-rt-14-dev)
# A FUSE file system without anonymous files, for the faults under temporary
# names.
packages+=(bindfs)
# An overlay in FUSE, whose folders, like the kernel's overlay's, show a new
# generation once copied up.
packages+=(fuse-overlayfs)
# The file systems datasets travel on, as images: NTFS, exFAT and FAT, with
# the drivers a Linux user has for them; lowntfs-3g (of ntfs-3g) also gives
# the link guard a case-insensitive file system.
packages+=(ntfs-3g exfatprogs exfat-fuse dosfstools fusefat)
# The Windows layer's flush test watches Wine's calls with strace.
packages+=(strace)
# The cases on a Samba share: an smbd of the test's own, reached through
# smbnetfs, in a network namespace of its own (unshare, ip).
packages+=(samba smbclient smbnetfs util-linux iproute2)
# The late write error cases build a FUSE file system of their own.
packages+=(libfuse3-dev fuse3 pkg-config)
# The dropped connection cases mount sshfs from an sshd of their own, in a
# network namespace of their own (ip and ss, of iproute2, above).
packages+=(sshfs openssh-server openssh-client)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
      grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi
echo "installing: ${missing[*]}"
as_root=()
if ((EUID != 0)); then
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
# With their recommends, as on the machines the suite was proven on: Wine,
# for one, starts more quietly with them.
"${as_root[@]}" apt-get install -y -q "${missing[@]}"
