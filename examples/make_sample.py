#!/usr/bin/env python3
"""Write the sample folder used to try out dbfshort.

Creates small dBASE III tables under long names in examples/sample/,
plus a few files that dbfshort must leave alone. The output is
deterministic: running the script twice gives identical bytes.

Usage: python3 examples/make_sample.py
"""

import struct
from pathlib import Path

SAMPLE_DIR = Path(__file__).resolve().parent / "sample"

# Last-update date stored in every header (fixed for reproducible output).
UPDATE_DATE = (2024, 1, 15)

# (name, type, length, decimals)
FIELDS = [
    ("ID", "N", 4, 0),
    ("NAME", "C", 32, 0),
    ("AMOUNT", "N", 8, 2),
]

# Tables dbfshort should copy, and files it must leave alone.
# Every .dbf-like file is a real table whose NAME field holds its own
# file name, so copies can be told apart.
TABLES = [
    # keyed tables
    "vornex42dg1fAB12an00001.dbf",
    "vornex42dg1fK001pl2024a.dbf",
    "vornex42dg1fM450ap0000x.dbf",
    "VORNEX42DG1FZZ09tt00007.dbf",
    "vornex42dg1fQ7R3rn12345.DBF",
    # cas and coditopo tables
    "vornex42cas_01ca.dbf",
    "coditopo_07ca.dbf",
    # left alone: unknown table code, wrong length, backup copy
    "vornex42dg1fAB12xx00001.dbf",
    "vornex42dg1fAB12an0001.dbf",
    "vornex42dg1fAB12an00001.dbf.bak",
]

README_TXT = b"Not a table. dbfshort must leave this file alone.\n"


def field_descriptor(name, ftype, length, decimals):
    return struct.pack(
        "<11sc4xBB14x",
        name.encode("ascii"),
        ftype.encode("ascii"),
        length,
        decimals,
    )


def format_value(value, ftype, length, decimals):
    if ftype == "N":
        text = f"{value:.{decimals}f}".rjust(length)
    else:
        text = str(value).ljust(length)
    if len(text) != length:
        raise ValueError(f"value {value!r} does not fit in {length} chars")
    return text.encode("ascii")


def make_table(rows):
    header_len = 32 + 32 * len(FIELDS) + 1
    record_len = 1 + sum(f[2] for f in FIELDS)
    year, month, day = UPDATE_DATE

    out = bytearray()
    out += struct.pack(
        "<B3BIHH20x",
        0x03,
        year - 1900,
        month,
        day,
        len(rows),
        header_len,
        record_len,
    )
    for field in FIELDS:
        out += field_descriptor(*field)
    out += b"\x0d"
    for row in rows:
        out += b"\x20"  # not deleted
        for value, (_, ftype, length, decimals) in zip(row, FIELDS):
            out += format_value(value, ftype, length, decimals)
    out += b"\x1a"
    return bytes(out)


def main():
    SAMPLE_DIR.mkdir(parents=True, exist_ok=True)
    # Start from a clean folder so stale files (e.g. short-name copies
    # from a previous dbfshort run) do not linger.
    for old in SAMPLE_DIR.iterdir():
        if old.is_file():
            old.unlink()

    for index, filename in enumerate(TABLES, start=1):
        rows = [
            (row, filename, index * 100 + row * 0.25)
            for row in range(1, 4)
        ]
        (SAMPLE_DIR / filename).write_bytes(make_table(rows))
    (SAMPLE_DIR / "readme.txt").write_bytes(README_TXT)


if __name__ == "__main__":
    main()
