#!/usr/bin/env python3
"""Times dbfshort against cp, cp && sync and rsync --fsync on the same
tables, as whole processes.

Usage: python3 bench/bench.py [FOLDER] [--binary PATH] [--rounds N] [--xfs]

Everything happens in a scratch folder made inside FOLDER (default: the
current directory) and removed at the end. Runs are interleaved, dbfshort then
each peer, round after round; each case reports every median and the median
of the round-by-round ratios to each peer. Plain cp leaves its copies in
memory; `cp && sync` and `rsync --fsync` (which replaces each file by a
temporary name and a rename, as dbfshort does) end with them on disk, as
dbfshort does. With --xfs (root only) the copy cases run again on an XFS file
system in a loop-mounted sparse image made in the scratch folder.
"""

import argparse
import ctypes
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024
PR_SET_CHILD_SUBREAPER = 36
CP = ["cp", "-r", "--reflink=auto", "src/.", "dst"]
CP_SYNC = ["sh", "-c", "cp -r --reflink=auto src/. dst && sync"]
# Whole files every time (no skipping by size and time), their times kept as
# dbfshort keeps them, each flushed before its rename.
RSYNC = ["rsync", "-r", "--times", "--ignore-times", "--fsync", "src/", "dst/"]
PEERS = (("cp", CP), ("cp && sync", CP_SYNC), ("rsync --fsync", RSYNC))
FIND = ["find", ".", "-maxdepth", "1", "-type", "f", "-iname", "*.dbf"]
DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz"

# The highest median ratio allowed against a peer, by (peer, file system,
# count, size, mode); None for any count, size or mode. Plain cp, which
# promises nothing about the disk, has none.
TARGETS = {
    ("rsync --fsync", None, None, None, None): 0.5,
    ("cp && sync", "ext4", None, None, "replace"): 1.0,
    ("cp && sync", "ext4", None, None, "fresh"): 1.2,
    ("cp && sync", "xfs", 64, 8 * MIB, None): 1.3,
    ("cp && sync", "xfs", 3000, 1024, "fresh"): 1.6,
    ("cp && sync", "xfs", 3000, 1024, "replace"): 3.0,
}
RSS_TARGET_MIB = 8
CROWDED_TARGET = 2.0


def key(number):
    text = ""
    for _ in range(4):
        number, digit = divmod(number, len(DIGITS))
        text = DIGITS[digit] + text
    return text


def table_name(number):
    return "vornex42dg1f%san00001.dbf" % key(number)


def short_name(number):
    return "f%san.dbf" % key(number)


def write_tables(folder, count, size):
    """Writes `count` tables of `size` bytes, each with bytes of its own."""
    block = os.urandom(min(size, MIB))
    for number in range(count):
        with open(os.path.join(folder, table_name(number)), "wb") as table:
            left = size
            table.write(number.to_bytes(8, "little")[: min(8, size)])
            left -= min(8, size)
            while left > 0:
                piece = block[: min(left, len(block))]
                table.write(piece)
                left -= len(piece)


def run(command, folder):
    """Runs `command` in `folder`; gives the seconds it took."""
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        process = subprocess.Popen(command, cwd=folder, stdout=null)
        _, status = os.waitpid(process.pid, 0)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit("%s failed in %s (status %d)" % (command[0], folder,
                                                   process.returncode))
    return seconds


def peak_rss(command, folder):
    """Peak RSS of `command` in KiB. A child forked from this script starts
    with the script's own peak, so the command is started by a small shell
    instead and reaped here as an orphan."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("cannot become a subreaper to measure memory")
    shell = subprocess.Popen(["sh", "-c", '"$@" >/dev/null & echo $!', "sh"] +
                             command, cwd=folder, stdout=subprocess.PIPE)
    pid = int(shell.stdout.readline())
    shell.wait()
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed in %s" % (command[0], folder))
    return usage.ru_maxrss


def interleave(rounds, *sides):
    """Each side is (prepare, command, folder); gives a list of times for
    each."""
    times = tuple([] for _ in sides)
    for _ in range(rounds):
        for side, (prepare, command, folder) in enumerate(sides):
            prepare()
            os.sync()
            times[side].append(run(command, folder))
    return times


def target(peer, file_system, count, size, mode):
    for key, ratio in TARGETS.items():
        if all(wanted is None or wanted == given for wanted, given in
               zip(key, (peer, file_system, count, size, mode))):
            return ratio
    return None


def copy_case(scratch, binary, file_system, count, size, rounds):
    """Both modes of one table set; gives one result row per mode."""
    case = tempfile.mkdtemp(prefix="case-", dir=scratch)
    tables, src, dst = (os.path.join(case, name)
                        for name in ("tables", "src", "dst"))
    os.mkdir(tables)
    os.mkdir(src)
    write_tables(tables, count, size)
    for number in range(count):
        # cp reads the very same files: links to the tables.
        os.link(os.path.join(tables, table_name(number)),
                os.path.join(src, table_name(number)))

    def remove_copies():
        for number in range(count):
            os.unlink(os.path.join(tables, short_name(number)))

    def empty_dst():
        shutil.rmtree(dst)
        os.mkdir(dst)

    def nothing():
        pass

    rows = []
    os.mkdir(dst)
    run([binary], tables)  # every later run finds the copies standing
    run(CP, case)
    for mode in ("replace", "fresh"):
        peer_prepare = nothing if mode == "replace" else empty_dst
        ours, *theirs = interleave(
            rounds,
            (nothing if mode == "replace" else remove_copies, [binary],
             tables),
            *((peer_prepare, command, case) for _, command in PEERS))
        if mode == "fresh":
            # Leave the copies standing again for the checks below.
            run([binary], tables)
        rows.append(copy_row(
            "%s, %d × %s, %s" % (file_system, count, size_text(size), mode),
            ours, theirs, [target(peer, file_system, count, size, mode)
                           for peer, _ in PEERS]))
    check_copies(tables, count)
    shutil.rmtree(case)
    return rows


def check_copies(tables, count):
    for number in (0, count - 1):
        with open(os.path.join(tables, table_name(number)), "rb") as table, \
                open(os.path.join(tables, short_name(number)), "rb") as copy:
            if table.read() != copy.read():
                sys.exit("the copy of %s differs" % table_name(number))


def copy_row(label, ours, theirs, targets):
    """One case against every peer: the medians, then each median ratio
    with its target, then whether all targets are met."""
    cells = [label, "%.1f ms" % (statistics.median(ours) * 1000)]
    cells += ["%.1f ms" % (statistics.median(times) * 1000)
              for times in theirs]
    met = True
    for times, wanted in zip(theirs, targets):
        ratio = statistics.median([a / b for a, b in zip(ours, times)])
        if wanted is None:
            cells.append("%.3f" % ratio)
        else:
            met = met and ratio <= wanted
            cells.append("%.3f (≤ %.1f)" % (ratio, wanted))
    cells.append("yes" if met else "NO")
    return tuple(cells)


def result_row(label, ours, theirs, target):
    ratios = [a / b for a, b in zip(ours, theirs)]
    ratio = statistics.median(ratios)
    met = "" if target is None else ("yes" if ratio <= target else "NO")
    return (label, "%.1f ms" % (statistics.median(ours) * 1000),
            "%.1f ms" % (statistics.median(theirs) * 1000), "%.3f" % ratio,
            "" if target is None else "≤ %.1f" % target, met)


def size_text(size):
    return "%d MiB" % (size // MIB) if size >= MIB else "%d KiB" % (size //
                                                                    1024)


def rss_case(scratch, binary):
    case = tempfile.mkdtemp(prefix="rss-", dir=scratch)
    write_tables(case, 1, 1024 * MIB)
    os.sync()
    ours = peak_rss([binary], case)
    os.mkdir(os.path.join(case, "dst"))
    os.mkdir(os.path.join(case, "src"))
    os.link(os.path.join(case, table_name(0)),
            os.path.join(case, "src", table_name(0)))
    theirs = peak_rss(CP, case)
    shutil.rmtree(case)
    mib = ours / 1024
    return ("peak RSS, one 1 GiB table", "%.1f MiB" % mib,
            "%.1f MiB" % (theirs / 1024), "", "≤ %d MiB" % RSS_TARGET_MIB,
            "yes" if mib <= RSS_TARGET_MIB else "NO")


def crowded_case(scratch, binary, rounds):
    folder = tempfile.mkdtemp(prefix="crowded-", dir=scratch)
    for number in range(100_000):
        open(os.path.join(folder, "other%06d.txt" % number), "wb").close()
    write_tables(folder, 100, 1024)
    run([binary], folder)

    def nothing():
        pass

    ours, theirs = interleave(rounds, (nothing, [binary], folder),
                              (nothing, FIND, folder))
    shutil.rmtree(folder)
    return result_row("100,000 files + 100 tables, against find", ours,
                      theirs, CROWDED_TARGET)


class XfsImage:
    """An XFS file system in a sparse image inside `scratch`."""

    def __init__(self, scratch):
        self.image = os.path.join(scratch, "xfs.img")
        self.point = os.path.join(scratch, "xfs")

    def __enter__(self):
        os.mkdir(self.point)
        with open(self.image, "wb") as image:
            image.truncate(4 * 1024 * MIB)
        subprocess.run(["mkfs.xfs", "-q", "-m", "reflink=1", self.image],
                       check=True)
        subprocess.run(["mount", "-o", "loop", self.image, self.point],
                       check=True)
        return self.point

    def __exit__(self, *_):
        subprocess.run(["umount", self.point], check=True)
        os.unlink(self.image)


def file_system_of(folder):
    for command in (["findmnt", "-n", "-o", "FSTYPE", "-T", folder],
                    ["stat", "-f", "-c", "%T", folder]):
        try:
            found = subprocess.run(command, capture_output=True, text=True)
        except OSError:
            continue
        if found.returncode == 0 and found.stdout.strip():
            return found.stdout.strip()
    return "?"


def machine():
    cpu = platform.processor() or "?"
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    cp_version = subprocess.run(["cp", "--version"], capture_output=True,
                                text=True).stdout.splitlines()[0]
    return "%s, %d CPUs, %.0f GiB RAM, Linux %s, %s" % (
        cpu, os.cpu_count(), memory / 1024**3, platform.release(), cp_version)


def print_table(header, rows):
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |", flush=True)
    print()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?", default=".")
    parser.add_argument("--binary",
                        default=os.path.join(here, "..", "build", "dbfshort"))
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--xfs", action="store_true",
                        help="also run the copy cases on an XFS loop image")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    if not os.access(binary, os.X_OK):
        sys.exit("no dbfshort at %s: build it first (cmake --preset default "
                 "&& cmake --build --preset default)" % binary)
    if options.xfs and (os.geteuid() != 0 or shutil.which("mkfs.xfs") is None):
        sys.exit("--xfs needs root and mkfs.xfs (xfsprogs)")
    if shutil.which("rsync") is None:
        sys.exit("rsync (3.2.4 or later, for --fsync) is not installed")

    scratch = tempfile.mkdtemp(prefix="dbfshort-bench-",
                               dir=os.path.abspath(options.folder))
    try:
        here_fs = file_system_of(scratch)
        print("machine: %s" % machine())
        print("folder: %s (%s), %d rounds\n" % (scratch, here_fs,
                                                 options.rounds))
        rows = []
        for count, size in ((64, 8 * MIB), (3000, 1024)):
            rows += copy_case(scratch, binary, here_fs, count, size,
                              options.rounds)
        if options.xfs:
            with XfsImage(scratch) as point:
                for count, size in ((64, 8 * MIB), (3000, 1024)):
                    rows += copy_case(point, binary, "xfs", count, size,
                                      options.rounds)
        print_table(("case", "dbfshort") +
                    tuple(peer for peer, _ in PEERS) +
                    tuple("× " + peer for peer, _ in PEERS) + ("met",),
                    rows)
        print_table(("case", "dbfshort", "cp or find", "median ratio",
                     "target", "met"),
                    [rss_case(scratch, binary),
                     crowded_case(scratch, binary, options.rounds)])
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
