#!/usr/bin/env python3
"""Times dbfshort.exe against Wine's own `xcopy /y` on the same tables, under
Wine, as whole processes.

Usage: python3 bench/bench_wine.py [FOLDER] [--binary PATH] [--rounds N]
                                   [--counts 1000,5000] [--size BYTES]
                                   [--copy-each] [--names-alone]

Everything happens in a scratch folder made inside FOLDER (default: the
current directory) and removed at the end, in a Wine prefix made there for the
run; one Wine server serves every run. Runs are interleaved round after
round, which command goes first rotating; each case reports both medians and
the median of the round-by-round ratios. *replace*: the copies of an earlier
run stand (xcopy copies over its own); *fresh*: they do not. xcopy copies
into a folder of its own; with --copy-each, a row per case also compares
against the same job done by Wine's own tools: a batch file of one
`copy /y` per table onto its short name, in the tables' folder. With
--names-alone, a fresh case also times making the copies' names alone, as
empty files (bench/new_names.cc): the least any program pays to put those
names beside the tables, against xcopy.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

# The tables, their copies and the result rows are the native benchmark's.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import (check_copies, result_row, short_name,  # noqa: E402
                   size_text, table_name, write_tables)

# (count, size, mode): the highest median ratio allowed.
TARGETS = {(1000, 1024, "replace"): 2.0}


class Wine:
    """A Wine prefix of its own, with one server kept up for every run."""

    def __init__(self, scratch):
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": os.path.join(scratch, "prefix"),
            "WINEDEBUG": "-all",
            # No Mono or Gecko prompts while the prefix is made.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            # Wine reads host file names in the locale's character set.
            "LC_ALL": "C.UTF-8",
        })
        self.call(["wine", "wineboot", "--init"])
        self.call(["wineserver", "-w"])
        self.call(["wineserver", "-p"])
        self.call(["wine", "cmd", "/c", "exit"])

    def call(self, command, cwd=None):
        with open(os.devnull, "wb") as null:
            subprocess.run(command, cwd=cwd, env=self.env, stdin=null,
                           stdout=null, stderr=null, check=True)

    def run(self, command, folder):
        """Runs `command` under Wine in `folder`; gives the seconds it took."""
        start = time.perf_counter()
        with open(os.devnull, "wb") as null:
            status = subprocess.run(["wine"] + command, cwd=folder,
                                    env=self.env, stdin=null, stdout=null,
                                    stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        if status.returncode != 0:
            sys.exit("%s failed in %s (status %d): %s" %
                     (command[0], folder, status.returncode,
                      status.stderr.decode(errors="replace")))
        return seconds

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env)


def copy_case(wine, scratch, binary, count, size, rounds, with_copy_each,
              new_names):
    """Both modes of one table set; gives one result row per mode."""
    case = tempfile.mkdtemp(prefix="case-", dir=scratch)
    tables, src, dst = (os.path.join(case, name)
                        for name in ("tables", "src", "dst"))
    for folder in (tables, src, dst):
        os.mkdir(folder)
    write_tables(tables, count, size)
    for number in range(count):
        # xcopy reads the very same files: links to the tables.
        os.link(os.path.join(tables, table_name(number)),
                os.path.join(src, table_name(number)))
    xcopy = ["xcopy", "/y", "/q", "src\\*.dbf", "dst\\"]
    batch = os.path.join(case, "copies.cmd")
    with open(batch, "w", newline="\r\n") as commands:
        commands.write("@echo off\n")
        for number in range(count):
            commands.write("copy /y %s %s >nul\n" %
                           (table_name(number), short_name(number)))
    copy_each = ["cmd", "/c", "Z:" + batch.replace("/", "\\")]
    names = os.path.join(case, "names")
    with open(names, "w") as listed:
        listed.writelines(short_name(number) + "\n" for number in range(count))

    def remove_copies():
        for number in range(count):
            os.unlink(os.path.join(tables, short_name(number)))

    def empty_dst():
        shutil.rmtree(dst)
        os.mkdir(dst)

    def nothing():
        pass

    rows = []
    wine.run([binary], tables)  # every later run finds the copies standing
    wine.run(xcopy, case)
    for mode in ("replace", "fresh"):
        sides = [(nothing if mode == "replace" else remove_copies, [binary],
                  tables),
                 (nothing if mode == "replace" else empty_dst, xcopy, case)]
        if with_copy_each:
            sides.append((nothing if mode == "replace" else remove_copies,
                          copy_each, tables))
        if new_names and mode == "fresh":
            sides.append((remove_copies, [new_names, names], tables))
        times = tuple([] for _ in sides)
        for round_number in range(rounds):
            for turn in range(len(sides)):
                side = (round_number + turn) % len(sides)
                prepare, command, folder = sides[side]
                prepare()
                os.sync()
                times[side].append(wine.run(command, folder))
        if mode == "fresh":
            wine.run([binary], tables)
        label = "%d × %s, %s" % (count, size_text(size), mode)
        rows.append(result_row(label, times[0], times[1],
                               TARGETS.get((count, size, mode))))
        if with_copy_each:
            rows.append(result_row(label + ", against copy /y each",
                                   times[0], times[2], None))
        if new_names and mode == "fresh":
            rows.append(result_row(
                label + ": the names alone (new_names.exe), against xcopy",
                times[-1], times[1], None))
    check_copies(tables, count)
    shutil.rmtree(case)
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?", default=".")
    parser.add_argument("--binary", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), os.pardir,
        "build-windows", "dbfshort.exe"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--counts", default="1000,5000")
    parser.add_argument("--size", type=int, default=1024)
    parser.add_argument("--copy-each", action="store_true",
                        help="also time a batch file of one copy /y a table")
    parser.add_argument("--names-alone", action="store_true",
                        help="also time making the copies' names alone")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    new_names = None
    if args.names_alone:
        new_names = os.path.join(os.path.dirname(binary), "bench",
                                 "new_names.exe")
        if not os.path.isfile(new_names):
            sys.exit("no %s: build the windows preset first" % new_names)
    if not os.path.isfile(binary):
        sys.exit("no %s: build it first (cmake --preset windows && "
                 "cmake --build --preset windows)" % binary)
    for tool in ("wine", "wineserver"):
        if shutil.which(tool) is None:
            sys.exit("%s is not installed" % tool)

    scratch = tempfile.mkdtemp(prefix="dbfshort-bench-wine-",
                               dir=os.path.abspath(args.folder))
    wine = None
    try:
        wine = Wine(scratch)
        rows = []
        for count in (int(text) for text in args.counts.split(",")):
            rows += copy_case(wine, scratch, binary, count, args.size,
                              args.rounds, args.copy_each, new_names)
    finally:
        if wine is not None:
            wine.close()
        shutil.rmtree(scratch)

    version = subprocess.run(["wine", "--version"], capture_output=True,
                             text=True).stdout.strip()
    print("%s, %d rounds, %s" % (version, args.rounds, os.uname().release))
    print("| case | dbfshort.exe | xcopy /y (or copy /y each) | median ratio "
          "| target | met |")
    print("|---|---|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
