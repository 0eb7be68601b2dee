#!/usr/bin/env python3
"""Reads the version resource and the manifest back out of dbfshort.exe or
dbfshort.com (with wrestool, from icoutils) and checks each field against the
project's version, its description, LICENSE and the program's file name; and
reads the subsystem the program was linked for (windows or console) out of
its PE header.

    check_resources.py PROGRAM VERSION DESCRIPTION LICENSE SUBSYSTEM

Exits 77 (a skip) when wrestool is missing."""

import os
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

SKIPPED = 77
RT_VERSION = 16
RT_MANIFEST = 24
# The PE header's codes for the two subsystems.
SUBSYSTEMS = {"windows": 2, "console": 3}
# The identifier Windows 10 and 11 look for among the supported systems.
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"

failures = []


def expect(what, found, wanted):
    if found != wanted:
        failures.append(f"{what}: found {found!r}, wanted {wanted!r}")


def resource(exe, kind):
    return subprocess.run(
        ["wrestool", "--extract", "--raw", f"--type={kind}", "--name=1", exe],
        check=True, capture_output=True).stdout


def aligned(offset):
    return (offset + 3) & ~3


def version_node(data, offset):
    """One node of a VS_VERSIONINFO tree: (key, value bytes or text,
    children, offset past it)."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_start = offset + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    value_start = aligned(key_end + 2)
    if is_text:
        # Counted in characters, the final NUL among them.
        raw = data[value_start:value_start + 2 * value_length]
        value = raw.decode("utf-16-le").rstrip("\0")
        value_end = value_start + 2 * value_length
    else:
        value = data[value_start:value_start + value_length]
        value_end = value_start + value_length
    children = []
    child = aligned(value_end)
    while child < end:
        node = version_node(data, child)
        children.append(node)
        child = aligned(node[3])
    return key, value, children, end


def subsystem(exe):
    """The Subsystem field of the optional header: 68 bytes into it in both
    the 32-bit and the 64-bit form, which follows the "PE\\0\\0" signature
    and the 20-byte file header."""
    with open(exe, "rb") as program:
        data = program.read(4096)
    (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
    expect("PE signature", data[pe_offset:pe_offset + 4], b"PE\0\0")
    (code,) = struct.unpack_from("<H", data, pe_offset + 24 + 68)
    return code


def check_version(data, version, description, copyright_line, file_name):
    key, fixed, children, _ = version_node(data, 0)
    expect("root key", key, "VS_VERSION_INFO")
    (signature, _, file_ms, file_ls, product_ms,
     product_ls) = struct.unpack_from("<6I", fixed)
    expect("fixed info signature", hex(signature), hex(0xFEEF04BD))
    parts = [int(part) for part in version.split(".")]
    parts += [0] * (4 - len(parts))
    numeric = (parts[0] << 16 | parts[1], parts[2] << 16 | parts[3])
    expect("numeric file version", (file_ms, file_ls), numeric)
    expect("numeric product version", (product_ms, product_ls), numeric)

    blocks = {node[0]: node for node in children}
    tables = blocks.get("StringFileInfo", ("", "", [], 0))[2]
    expect("string tables", [table[0].upper() for table in tables],
           ["040904B0"])
    strings = {name: text for table in tables
               for name, text, _, _ in table[2]}
    expected_strings = {
        "FileDescription": description,
        "FileVersion": version,
        "InternalName": "dbfshort",
        "LegalCopyright": copyright_line,
        "OriginalFilename": file_name,
        "ProductName": "dbfshort",
        "ProductVersion": version,
    }
    for name, wanted in expected_strings.items():
        expect(name, strings.get(name), wanted)
    translations = {name: value for name, value, _, _ in
                    blocks.get("VarFileInfo", ("", "", [], 0))[2]}
    expect("translation", translations.get("Translation"),
           struct.pack("<HH", 0x409, 1200))


def check_manifest(data, version):
    ns = {
        "asm1": "urn:schemas-microsoft-com:asm.v1",
        "asm3": "urn:schemas-microsoft-com:asm.v3",
        "compat": "urn:schemas-microsoft-com:compatibility.v1",
        "ws2005": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
        "ws2016": "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
    }
    root = ElementTree.fromstring(data)

    # Windows reads one of each; a second one, whatever it says, would leave
    # which one counts to the reader, so each must stand exactly once.
    def single(path):
        found = root.findall(path, ns)
        expect("how often " + path + " stands", len(found), 1)
        return found[0] if found else None

    def attributes(path):
        found = single(path)
        return None if found is None else found.attrib

    def text(path):
        found = single(path)
        return None if found is None else found.text.strip()

    for path in ("asm3:trustInfo", ".//asm3:requestedPrivileges",
                 "asm1:dependency", ".//asm1:dependentAssembly",
                 "compat:compatibility", "asm3:application",
                 ".//asm3:windowsSettings"):
        single(path)

    identity = attributes("asm1:assemblyIdentity") or {}
    expect("manifest's own identity",
           {key: identity.get(key)
            for key in ("type", "name", "processorArchitecture")},
           {"type": "win32", "name": "dbfshort",
            "processorArchitecture": "amd64"})
    parts = version.split(".") + ["0"] * (4 - len(version.split(".")))
    expect("manifest's own version", identity.get("version"), ".".join(parts))
    expect("execution level",
           attributes(".//asm3:requestedExecutionLevel"),
           {"level": "asInvoker", "uiAccess": "false"})
    expect("supported systems",
           [os.get("Id") for os in root.findall(".//compat:supportedOS", ns)],
           [WINDOWS_10_AND_11])
    settings = "asm3:application/asm3:windowsSettings/"
    expect("longPathAware", text(settings + "ws2016:longPathAware"), "true")
    expect("dpiAwareness", text(settings + "ws2016:dpiAwareness"),
           "PerMonitorV2, PerMonitor")
    expect("dpiAware", text(settings + "ws2005:dpiAware"), "true/pm")
    controls = attributes(
        "asm1:dependency/asm1:dependentAssembly/asm1:assemblyIdentity") or {}
    expect("dependency", controls.get("name"),
           "Microsoft.Windows.Common-Controls")
    expect("Common Controls version", controls.get("version"), "6.0.0.0")
    expect("Common Controls key", controls.get("publicKeyToken"),
           "6595b64144ccf1df")
    expect("Common Controls identity",
           {key: controls.get(key)
            for key in ("type", "processorArchitecture", "language")},
           {"type": "win32", "processorArchitecture": "*", "language": "*"})


def main():
    exe, version, description, license_path, linked_for = sys.argv[1:6]
    expect("subsystem", subsystem(exe), SUBSYSTEMS[linked_for])
    readable = shutil.which("wrestool") is not None
    if readable:
        with open(license_path, encoding="utf-8") as license_file:
            copyright_lines = [line.strip() for line in license_file
                               if line.startswith("Copyright ")]
        expect("copyright lines in LICENSE", len(copyright_lines), 1)
        check_version(resource(exe, RT_VERSION), version, description,
                      copyright_lines[0] if copyright_lines else None,
                      os.path.basename(exe))
        check_manifest(resource(exe, RT_MANIFEST), version)
    else:
        print("wrestool (icoutils) is not installed: resources not checked")
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        return 1
    print(f"{exe} is a {linked_for} program"
          + (f" whose resources hold {version}" if readable else ""))
    return 0 if readable else SKIPPED


if __name__ == "__main__":
    sys.exit(main())
