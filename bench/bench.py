#!/usr/bin/env python3
"""Times dbfshort against cp, cp && sync and rsync --fsync on the same
tables, as whole processes.

Usage: python3 bench/bench.py [FOLDER] [--binary [LABEL=]PATH]... [--rounds N]
                              [--cold] [--ext4] [--xfs] [--cases LIST]
                              [--trees LIST] [--tree-rounds N] [--copies-only]

Everything happens in a scratch folder made inside FOLDER (default: the
current directory) and removed at the end. Runs are interleaved, each round
starting with the next command in turn, so that no program always follows
the same one; each case reports every median and the median of the
round-by-round ratios to each peer. Plain cp leaves its copies in memory;
`cp && sync` and `rsync --fsync` (which replaces each file by a temporary
name and a rename, as dbfshort does) end with them on disk, as dbfshort
does. With --cold (root only) every case runs again with the page cache
dropped (`sync`, then `echo 3 > /proc/sys/vm/drop_caches`) before every
timed command. With --ext4 or --xfs (root only) the copy cases run again on
that file system in a loop-mounted sparse image made in the scratch folder.
Several --binary options compare builds side by side, a row each.
The `-r` cases (--trees, FOLDERSxTABLES) time a tree of that many folders
of that many 1 KiB tables each against `cp -r && sync`, rotating which
goes first. Cold, each copy case of 1 MiB tables or more gets a row for
the device's limit too: the larger of a cold read of the tables and a
durable write (`dd conv=fsync`) of as many bytes.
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
# count, size, mode, cache); None for any count, size, mode or cache; the
# first that matches counts. Plain cp, which promises nothing about the
# disk, has none.
TARGETS = {
    ("rsync --fsync", None, None, None, None, None): 0.5,
    ("cp && sync", "ext4", None, None, "replace", None): 1.0,
    ("cp && sync", "ext4", 64, 8 * MIB, "fresh", "cold"): 1.1,
    ("cp && sync", "ext4", None, None, "fresh", None): 1.2,
    ("cp && sync", "xfs", 64, 8 * MIB, None, None): 1.3,
    ("cp && sync", "xfs", 3000, 1024, "fresh", None): 1.6,
    ("cp && sync", "xfs", 3000, 1024, "replace", None): 3.0,
}
RSS_TARGET_MIB = 8
CROWDED_TARGET = 2.0
TREE_RSS_TARGET_MIB = 64
# The highest median ratio against `cp -r && sync`, by (folders, tables in
# each).
TREE_TARGETS = {(20_000, 1): 1.0, (2_000, 10): 0.7}
DROP_CACHES = "/proc/sys/vm/drop_caches"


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
    """Peak RSS of `command` in KiB."""
    return measured(command, folder)[1]


def measured(command, folder):
    """Seconds and peak RSS (KiB) of `command` in `folder`. A child forked
    from this script starts with the script's own peak, so the command is
    started by a small shell instead and reaped here as an orphan."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("cannot become a subreaper to measure memory")
    start = time.perf_counter()
    shell = subprocess.Popen(["sh", "-c", '"$@" >/dev/null & echo $!', "sh"] +
                             command, cwd=folder, stdout=subprocess.PIPE)
    pid = int(shell.stdout.readline())
    shell.wait()
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed in %s" % (command[0], folder))
    return seconds, usage.ru_maxrss


def settle(cold):
    """What every timed command starts from: the disk written out and,
    cold, an empty page cache."""
    os.sync()
    if cold:
        with open(DROP_CACHES, "w") as caches:
            caches.write("3\n")


def interleave(rounds, cold, *sides):
    """Each side is (prepare, command, folder); gives a list of times for
    each. Round r starts with side r (modulo their number)."""
    times = tuple([] for _ in sides)
    for number in range(rounds):
        for offset in range(len(sides)):
            side = (number + offset) % len(sides)
            prepare, command, folder = sides[side]
            prepare()
            settle(cold)
            times[side].append(run(command, folder))
    return times


def target(peer, file_system, count, size, mode, cold):
    for key, ratio in TARGETS.items():
        if all(wanted is None or wanted == given for wanted, given in
               zip(key, (peer, file_system, count, size, mode,
                         "cold" if cold else "warm"))):
            return ratio
    return None


def copy_case(scratch, binaries, file_system, count, size, rounds, cold,
              where=None):
    """Both modes of one table set; gives one result row per mode and
    binary. `where` names the file system in the rows (default: its
    kind)."""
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
    first_binary = binaries[0][1]
    run([first_binary], tables)  # every later run finds the copies standing
    run(CP, case)
    for mode in ("replace", "fresh"):
        peer_prepare = nothing if mode == "replace" else empty_dst
        ours_prepare = nothing if mode == "replace" else remove_copies
        times = interleave(
            rounds, cold,
            *((ours_prepare, [binary], tables) for _, binary in binaries),
            *((peer_prepare, command, case) for _, command in PEERS))
        if mode == "fresh":
            # Leave the copies standing again for the checks below.
            run([first_binary], tables)
        for (label, _), ours in zip(binaries, times):
            rows.append(copy_row(
                "%s, %d × %s, %s%s" % (where or file_system, count,
                                       size_text(size),
                                       mode,
                                       "" if len(binaries) == 1 else
                                       ", " + label),
                ours, times[len(binaries):],
                [target(peer, file_system, count, size, mode, cold)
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


def crowded_case(scratch, binary, rounds, cold):
    folder = tempfile.mkdtemp(prefix="crowded-", dir=scratch)
    for number in range(100_000):
        open(os.path.join(folder, "other%06d.txt" % number), "wb").close()
    write_tables(folder, 100, 1024)
    run([binary], folder)

    def nothing():
        pass

    ours, theirs = interleave(rounds, cold, (nothing, [binary], folder),
                              (nothing, FIND, folder))
    shutil.rmtree(folder)
    return result_row("100,000 files + 100 tables, against find", ours,
                      theirs, CROWDED_TARGET)


def tree_case(scratch, binary, folders, tables, rounds, cold):
    """`-r` over `folders` folders of `tables` tables each (a thousand
    folders to a parent), replacing the copies of an earlier run, against
    `cp -r && sync` of the same tree over its earlier copy; their time and
    peak RSS."""
    case = tempfile.mkdtemp(prefix="tree-", dir=scratch)
    tree = os.path.join(case, "tree")
    for number in range(folders):
        leaf = os.path.join(tree, "p%03d" % (number // 1000),
                            "f%03d" % (number % 1000))
        os.makedirs(leaf)
        write_tables(leaf, tables, 1024)
    os.mkdir(os.path.join(case, "dst"))
    ours_command = [binary, "-r", "."]
    peer = ["sh", "-c", "cp -r --reflink=auto tree/. dst && sync"]
    text = "{:,} folders of {}".format(
        folders, "a table each" if tables == 1 else "%d tables each" % tables)
    failed = subprocess.run(ours_command, cwd=tree, capture_output=True,
                            text=True)
    if failed.returncode != 0:
        # A limit the run cannot take (open files, say) is a result too.
        shutil.rmtree(case)
        return [("-r over %s" % text, "fails: " + failed.stderr.strip(), "",
                 "", "", "NO")]
    run(peer, case)
    ours, theirs = [], []
    for number in range(rounds):
        sides = ((ours, ours_command, tree), (theirs, peer, case))
        for offset in range(2):
            into, command, folder = sides[(number + offset) % 2]
            settle(cold)
            into.append(measured(command, folder))
    shutil.rmtree(case)
    rss = max(kib for _, kib in ours) / 1024
    return [
        result_row("-r over %s, against cp -r && sync" % text,
                   [seconds for seconds, _ in ours],
                   [seconds for seconds, _ in theirs],
                   TREE_TARGETS.get((folders, tables))),
        ("peak RSS, -r over %s" % text, "%.1f MiB" % rss,
         "%.1f MiB" % (max(kib for _, kib in theirs) / 1024), "",
         "≤ %d MiB" % TREE_RSS_TARGET_MIB,
         "yes" if rss <= TREE_RSS_TARGET_MIB else "NO")]


def device_limit_case(scratch, where, count, size, rounds):
    """What the disk allows for `count` tables of `size` bytes: a cold read
    of the tables (as `cat` reads them) and a durable write of their bytes
    (`dd conv=fsync`), each with the page cache dropped first; the larger
    of the two medians is the limit a copy cannot beat."""
    case = tempfile.mkdtemp(prefix="limit-", dir=scratch)
    write_tables(case, count, size)
    read = ["sh", "-c", "cat vornex42dg1f*.dbf > /dev/null"]
    write = ["dd", "if=/dev/zero", "of=written", "bs=1M",
             "count=%d" % (count * size // MIB), "conv=fsync", "status=none"]

    def remove_written():
        if os.path.exists(os.path.join(case, "written")):
            os.unlink(os.path.join(case, "written"))

    reads, writes = interleave(rounds, True, (lambda: None, read, case),
                               (remove_written, write, case))
    shutil.rmtree(case)
    read_ms = statistics.median(reads) * 1000
    write_ms = statistics.median(writes) * 1000
    return ("%s, %d × %s, the device's limit: cold read %.1f ms, durable "
            "write %.1f ms" % (where, count, size_text(size), read_ms,
                               write_ms),
            "%.1f ms" % max(read_ms, write_ms), "", "", "", "", "", "", "")


class LoopImage:
    """A file system (`kind`: ext4 or xfs) in a sparse image inside
    `scratch`."""

    MAKE = {"ext4": ["mkfs.ext4", "-q", "-F"],
            "xfs": ["mkfs.xfs", "-q", "-m", "reflink=1"]}

    def __init__(self, scratch, kind):
        self.kind = kind
        self.image = os.path.join(scratch, kind + ".img")
        self.point = os.path.join(scratch, kind)

    def __enter__(self):
        os.mkdir(self.point)
        with open(self.image, "wb") as image:
            image.truncate(4 * 1024 * MIB)
        subprocess.run(self.MAKE[self.kind] + [self.image], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["mount", "-o", "loop", self.image, self.point],
                       check=True)
        return self.point

    def __exit__(self, *_):
        subprocess.run(["umount", self.point], check=True)
        os.rmdir(self.point)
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


def binary_option(text):
    """[LABEL=]PATH: the label names the build in its rows."""
    label, _, path = text.rpartition("=")
    path = os.path.abspath(path)
    return (label or "dbfshort", path)


def case_option(text):
    """COUNTxSIZE pairs, the size in bytes or with K or M: 64x8M,3000x1K."""
    cases = []
    for item in filter(None, text.split(",")):
        count, size = item.lower().split("x")
        unit = {"k": 1024, "m": MIB}.get(size[-1], 1)
        cases.append((int(count), int(size.rstrip("km")) * unit))
    return cases


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?", default=".")
    parser.add_argument("--binary", action="append", type=binary_option,
                        help="[LABEL=]PATH; repeat to compare builds")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--cold", action="store_true",
                        help="also run every case with the cache dropped")
    parser.add_argument("--ext4", action="store_true",
                        help="also run the copy cases on an ext4 loop image")
    parser.add_argument("--xfs", action="store_true",
                        help="also run the copy cases on an XFS loop image")
    parser.add_argument("--cases", type=case_option,
                        default=[(64, 8 * MIB), (3000, 1024)],
                        help="the copy cases, as COUNTxSIZE,...")
    parser.add_argument("--trees", type=case_option,
                        default=[(20_000, 1), (2_000, 10)],
                        help="the -r cases, as FOLDERSxTABLES,... (each "
                        "table 1 KiB; 100000x1 for the RSS of the README)")
    parser.add_argument("--tree-rounds", type=int, default=3,
                        help="rounds of each -r case")
    parser.add_argument("--copies-only", action="store_true",
                        help="only the copy cases")
    options = parser.parse_args()
    binaries = options.binary or [
        binary_option(os.path.join(here, "..", "build", "dbfshort"))]
    for _, binary in binaries:
        if not os.access(binary, os.X_OK):
            sys.exit("no dbfshort at %s: build it first (cmake --preset "
                     "default && cmake --build --preset default)" % binary)
    images = [kind for kind in ("ext4", "xfs") if getattr(options, kind)]
    if images and os.geteuid() != 0:
        sys.exit("--ext4 and --xfs need root")
    for kind in images:
        if shutil.which(LoopImage.MAKE[kind][0]) is None:
            sys.exit("%s is not installed" % LoopImage.MAKE[kind][0])
    if options.cold and not os.access(DROP_CACHES, os.W_OK):
        sys.exit("--cold needs root, to write %s" % DROP_CACHES)
    if shutil.which("rsync") is None:
        sys.exit("rsync (3.2.4 or later, for --fsync) is not installed")

    scratch = tempfile.mkdtemp(prefix="dbfshort-bench-",
                               dir=os.path.abspath(options.folder))
    binary = binaries[0][1]
    try:
        here_fs = file_system_of(scratch)
        print("machine: %s" % machine())
        print("folder: %s (%s), %d rounds\n" % (scratch, here_fs,
                                                 options.rounds))
        for cold in (False, True) if options.cold else (False,):
            print("## %s\n" % ("cold: the page cache dropped before every "
                               "timed command" if cold else "warm"))
            rows = []
            for count, size in options.cases:
                rows += copy_case(scratch, binaries, here_fs, count, size,
                                  options.rounds, cold)
            if cold:
                rows += [device_limit_case(scratch, here_fs, count, size,
                                           options.rounds)
                         for count, size in options.cases if size >= MIB]
            for kind in images:
                with LoopImage(scratch, kind) as point:
                    for count, size in options.cases:
                        rows += copy_case(point, binaries, kind, count, size,
                                          options.rounds, cold,
                                          kind + " image")
                    if cold:
                        rows += [device_limit_case(point, kind + " image",
                                                   count, size,
                                                   options.rounds)
                                 for count, size in options.cases
                                 if size >= MIB]
            print_table(("case", "dbfshort") +
                        tuple(peer for peer, _ in PEERS) +
                        tuple("× " + peer for peer, _ in PEERS) + ("met",),
                        rows)
            if options.copies_only:
                continue
            rows = [crowded_case(scratch, binary, options.rounds, cold)]
            if not cold:
                rows.insert(0, rss_case(scratch, binary))
            for folders, tables in options.trees:
                rows += tree_case(scratch, binary, folders, tables,
                                  options.tree_rounds, cold)
            print_table(("case", "dbfshort", "cp or find", "median ratio",
                         "target", "met"), rows)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
