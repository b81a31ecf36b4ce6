#!/usr/bin/env python3
"""Reads a Windows program's resources as data (Wine does not enforce them): the manifest must
ask for administrator rights and per-monitor DPI awareness (v2), and icon 101 must be there.
    manifest_check.py PROGRAM.exe
"""
import struct
import sys
import xml.etree.ElementTree as ElementTree

RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24


class Image:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE image")
        sections = struct.unpack_from("<H", data, pe + 6)[0]
        optional_size = struct.unpack_from("<H", data, pe + 20)[0]
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != 0x20B:
            raise ValueError("not a 64-bit image")
        self.resources = struct.unpack_from("<I", data, optional + 112 + 2 * 8)[0]
        table = optional + optional_size
        self.sections = [struct.unpack_from("<IIII", data, table + 40 * i + 8)
                         for i in range(sections)]

    def offset(self, rva):
        for virtual_size, address, raw_size, raw in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw + rva - address
        raise ValueError(f"address {rva:#x} is in no section")

    def directory(self, at):
        """The entries (id, is_directory, offset from the resource root) of one directory."""
        base = self.offset(self.resources)
        named, numbered = struct.unpack_from("<HH", self.data, base + at + 12)
        entries = []
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", self.data, base + at + 16 + 8 * i)
            entries.append((None if name & 0x80000000 else name, bool(target & 0x80000000),
                            target & 0x7FFFFFFF))
        return entries

    def resource(self, kind, ident):
        """The bytes of the first language of resource (kind, ident), or None."""
        if not self.resources:
            return None
        base = self.offset(self.resources)
        for type_id, _, names in self.directory(0):
            if type_id != kind:
                continue
            for name_id, _, languages in self.directory(names):
                if name_id != ident:
                    continue
                _, _, leaf = self.directory(languages)[0]
                rva, size = struct.unpack_from("<II", self.data, base + leaf)
                start = self.offset(rva)
                return self.data[start:start + size]
        return None

    def count(self, kind):
        if not self.resources:
            return 0
        for type_id, _, names in self.directory(0):
            if type_id == kind:
                return len(self.directory(names))
        return 0


def problems(image):
    found = []
    manifest = image.resource(RT_MANIFEST, 1)
    if manifest is None:
        return ["no manifest (resource 24, 1)"]
    root = ElementTree.fromstring(manifest)
    levels = [e for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
    if [e.get("level") for e in levels] != ["requireAdministrator"]:
        found.append(f"execution levels {[e.get('level') for e in levels]}")
    if any(e.get("uiAccess") != "false" for e in levels):
        found.append("uiAccess is not false")
    awareness = [e.text.strip() for e in root.iter() if e.tag.endswith("}dpiAwareness")]
    if not awareness or "PerMonitorV2" not in awareness[0].split(","):
        found.append(f"dpiAwareness {awareness}")
    group = image.resource(RT_GROUP_ICON, 101)
    if group is None:
        found.append("no icon 101")
    else:
        pictures = struct.unpack_from("<H", group, 4)[0]
        if pictures < 1 or image.count(RT_ICON) < pictures:
            found.append(f"icon 101 names {pictures} pictures, {image.count(RT_ICON)} present")
    return found


def main():
    with open(sys.argv[1], "rb") as program:
        image = Image(program.read())
    found = problems(image)
    for problem in found:
        print(f"{sys.argv[1]}: {problem}")
    if not found:
        print("manifest: requireAdministrator, PerMonitorV2; icon 101 present")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
