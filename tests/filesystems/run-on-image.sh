#!/usr/bin/env bash
# Runs a test binary with its temporary folders on a fresh image of a file
# system that datasets travel on, mounted over a loop device by the driver a
# Linux user has for it, and says what that file system keeps:
#   ntfs   mkntfs, ntfs-3g (FUSE)
#   exfat  mkfs.exfat, exfat-fuse
#   fat    mkfs.vfat; the kernel's vfat driver, else fusefat (FUSE)
# The tests find out by probing what the file system lacks and skip what
# needs it.
#   run-on-image.sh ntfs|exfat|fat TEST_BINARY [ARGUMENTS...]
# Exits 77 (a skip) without root, a loop device, FUSE or the tools.
set -euo pipefail

kind=$1
shift
skip() {
  echo "skipped on $kind: $*"
  exit 77
}

case $kind in
ntfs) tools=(mkntfs ntfs-3g) ;;
exfat) tools=(mkfs.exfat mount.exfat-fuse) ;;
fat) tools=(mkfs.vfat) ;;
*)
  echo "unknown file system: $kind" >&2
  exit 2
  ;;
esac
((EUID == 0)) || skip "needs root to make a loop device and mount it"
for tool in "${tools[@]}" losetup; do
  command -v "$tool" >/dev/null ||
    skip "$tool is not installed (tests/install-deps.sh installs it)"
done
fat_driver=fuse
if [[ $kind == fat ]] && grep -qw vfat /proc/filesystems; then
  fat_driver=kernel
elif [[ $kind == fat ]]; then
  command -v fusefat >/dev/null ||
    skip "the kernel has no vfat driver and fusefat is not installed"
fi
if [[ $kind != fat || $fat_driver == fuse ]] && [[ ! -c /dev/fuse ]]; then
  skip "no /dev/fuse"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/dbfshort-$kind-XXXXXX")
image=$work/image
mountpoint=$work/mnt
mkdir "$mountpoint"
loop=
mounted=false
# The FUSE daemon serving this mount, found by its own mount point.
daemon() { pgrep -f -- " $mountpoint\$" || true; }
kill_daemon() {
  local pid
  for pid in $(daemon); do kill -9 "$pid" 2>/dev/null || true; done
}
cleanup() {
  if $mounted && ! run_bounded 20 umount "$mountpoint" 2>/dev/null; then
    umount -l "$mountpoint" 2>/dev/null || true
  fi
  if [[ -n $loop ]]; then losetup -d "$loop" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Runs the command after $1 for at most $1 seconds. A FUSE daemon that hangs
# leaves its callers in a wait no signal ends, so then the daemon is killed
# first, which fails their calls.
run_bounded() {
  local limit=$1
  shift
  "$@" &
  local pid=$! deadline=$((SECONDS + limit))
  while kill -0 "$pid" 2>/dev/null; do
    if ((SECONDS >= deadline)); then
      echo "still running after $limit s: $*" >&2
      kill_daemon
      kill -9 "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      return 124
    fi
    sleep 0.2
  done
  wait "$pid"
}

truncate -s 256M "$image"
case $kind in
ntfs) mkntfs --quick --force --quiet "$image" >/dev/null ;;
exfat) mkfs.exfat "$image" >/dev/null ;;
fat) mkfs.vfat -F 32 "$image" >/dev/null ;;
esac
loop=$(losetup --find --show "$image" 2>/dev/null) || {
  loop=
  skip "no free loop device"
}
mount_image() {
  case $kind in
  ntfs) ntfs-3g "$loop" "$mountpoint" ;;
  exfat) mount.exfat-fuse "$loop" "$mountpoint" ;;
  fat)
    if [[ $fat_driver == kernel ]]; then
      mount -t vfat "$loop" "$mountpoint"
    else
      fusefat -o rw+ "$loop" "$mountpoint"
    fi
    ;;
  esac
}
# The drivers talk on mounting; only a failure's words matter.
if ! mount_image >"$work/mount.log" 2>&1; then
  cat "$work/mount.log" >&2
  exit 1
fi
mounted=true

bounded() { run_bounded 10 "$@" 2>/dev/null; }
if [[ $kind == fat && $fat_driver == fuse ]]; then
  # fusefat (0.1a) hangs deleting a long-named file once its folder's files
  # were rewritten: a test folder's clean-up does just that.
  probe=$mountpoint/probe
  first=$probe/vornex42dg1fAB12an00001.dbf second=$probe/vornex42cas_01ca.dbf
  if ! { bounded mkdir "$probe" &&
    bounded sh -c "printf a >'$first' && printf b >'$second' &&
      printf c >'$probe/.c.tmp' && rm '$probe/.c.tmp' &&
      printf aa >'$first' && printf bb >'$second'" &&
    bounded rm "$first" && bounded rm "$second" &&
    bounded rmdir "$probe"; }; then
    skip "fusefat hangs deleting a rewritten file, and the kernel has no" \
      "vfat driver: FAT is not run here"
  fi
fi

# What this file system keeps, for the record.
kept() {
  local scratch=$mountpoint/traits
  mkdir "$scratch"
  local links=no fifos=no modes=no case_folded=no anonymous=no
  ln -s anywhere "$scratch/link" 2>/dev/null && [[ -L $scratch/link ]] &&
    links=yes
  mkfifo "$scratch/fifo" 2>/dev/null && [[ -p $scratch/fifo ]] && fifos=yes
  touch "$scratch/file"
  chmod 440 "$scratch/file" 2>/dev/null &&
    [[ $(stat -c %a "$scratch/file") == 440 ]] && modes=yes
  [[ -e $scratch/FILE ]] && case_folded=yes
  touch -d '2001-02-03 04:05:07.123456789' "$scratch/file" 2>/dev/null || true
  python3 -c "import os, sys; os.close(os.open(sys.argv[1], os.O_TMPFILE | os.O_WRONLY))" \
    "$scratch" 2>/dev/null && anonymous=yes
  echo "$kind ($(findmnt -n -o FSTYPE "$mountpoint")): links $links," \
    "FIFOs $fifos, mode bits $modes, names without case $case_folded," \
    "anonymous files $anonymous, a time set to 04:05:07.123456789 kept as" \
    "$(stat -c %y "$scratch/file" | cut -d' ' -f2)"
  rm -rf "$scratch"
}
kept

run_bounded 240 env TMPDIR="$mountpoint" "$@"
