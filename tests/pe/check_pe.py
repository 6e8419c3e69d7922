#!/usr/bin/python3
"""Reads the built Torvane.exe back and checks its image settings and resources.

Usage: check_pe.py EXE --revision REV --source-dir DIR --binary-dir DIR --icon ICO
An empty --revision means the build took the git commit of the source directory.
"""
import argparse
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

import pefile

ARGS = None
PE = None
DATA = b""

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
VERSION = (1, 14, 0, 0)


def resource(type_id, name_id):
    for t in PE.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id == type_id:
            for n in t.directory.entries:
                if n.id == name_id:
                    entry = n.directory.entries[0].data.struct
                    return PE.get_data(entry.OffsetToData, entry.Size)
    raise AssertionError("no resource %d/%d" % (type_id, name_id))


def expected_revision():
    if ARGS.revision:
        return ARGS.revision
    # The same lookup as the build's: the commit of the source when no revision was set.
    return subprocess.run(["git", "-C", ARGS.source_dir, "rev-parse", "HEAD"], check=True,
                          capture_output=True, text=True).stdout.strip()


class ImageSettings(unittest.TestCase):
    def test_machine_and_file_flags(self):
        fh = PE.FILE_HEADER
        self.assertEqual(fh.Machine, 0x8664, "machine must be AMD64")
        self.assertEqual(PE.OPTIONAL_HEADER.Magic, 0x20B, "must be a PE32+ image")
        self.assertTrue(fh.Characteristics & 0x0020, "IMAGE_FILE_LARGE_ADDRESS_AWARE missing")
        self.assertTrue(fh.Characteristics & 0x0002, "IMAGE_FILE_EXECUTABLE_IMAGE missing")
        self.assertFalse(fh.Characteristics & 0x0001, "IMAGE_FILE_RELOCS_STRIPPED is set")
        self.assertFalse(fh.Characteristics & 0x2000, "marked as a DLL")

    def test_subsystem_is_gui(self):
        self.assertEqual(PE.OPTIONAL_HEADER.Subsystem, 2, "subsystem must be WINDOWS_GUI (no console)")

    def test_dll_characteristics_exactly(self):
        # DYNAMIC_BASE 0x40, HIGH_ENTROPY_VA 0x20, NX_COMPAT 0x100, TERMINAL_SERVER_AWARE 0x8000.
        self.assertEqual(hex(PE.OPTIONAL_HEADER.DllCharacteristics), hex(0x8160))

    def test_base_relocations_present(self):
        d = PE.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
        self.assertGreater(d.Size, 0, "no base relocation directory: ASLR cannot move the image")
        blocks = getattr(PE, "DIRECTORY_ENTRY_BASERELOC", [])
        self.assertTrue(blocks, "the base relocation directory does not parse")
        types = {e.type for b in blocks for e in b.entries}
        self.assertIn(10, types, "no IMAGE_REL_BASED_DIR64 relocation")
        self.assertLessEqual(types, {0, 10}, "unexpected relocation types %s" % types)

    def test_cet_compat_in_extended_characteristics(self):
        ex = [d for d in getattr(PE, "DIRECTORY_ENTRY_DEBUG", []) if d.struct.Type == 20]
        self.assertEqual(len(ex), 1, "want one IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS entry")
        s = ex[0].struct
        self.assertGreaterEqual(s.SizeOfData, 4)
        raw = DATA[s.PointerToRawData:s.PointerToRawData + 4]
        self.assertEqual(raw, PE.get_data(s.AddressOfRawData, 4), "file offset and RVA disagree")
        self.assertEqual(struct.unpack("<I", raw)[0], 0x0001, "want exactly EX_CET_COMPAT")


class Imports(unittest.TestCase):
    def imported(self):
        return {e.dll.decode().lower(): {i.name.decode() for i in e.imports if i.name}
                for e in getattr(PE, "DIRECTORY_ENTRY_IMPORT", [])}

    def test_only_kernel32_and_the_universal_c_run_time(self):
        # user32 is loaded when a dialog is due; MinGW's runtime DLLs must be linked in statically;
        # msvcrt.dll splits a command line by an older rule than the main executable's run time.
        self.assertEqual(sorted(self.imported()), ["kernel32.dll", "ucrtbase.dll"])

    def test_arguments_come_from_the_universal_run_time_split(self):
        self.assertIn("_configure_wide_argv", self.imported()["ucrtbase.dll"])

    def test_no_delayed_or_bound_imports(self):
        for name in ("IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT", "IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT"):
            d = PE.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY[name]]
            self.assertEqual((d.VirtualAddress, d.Size), (0, 0), name)


class NothingOfTheBuild(unittest.TestCase):
    def test_no_time_stamps(self):
        self.assertEqual(PE.FILE_HEADER.TimeDateStamp, 0, "COFF header time stamp")
        for d in getattr(PE, "DIRECTORY_ENTRY_DEBUG", []):
            self.assertEqual(d.struct.TimeDateStamp, 0, "debug entry type %d time stamp" % d.struct.Type)
        for e in getattr(PE, "DIRECTORY_ENTRY_IMPORT", []):
            self.assertEqual(e.struct.TimeDateStamp, 0, "import descriptor of %s" % e.dll)
        if hasattr(PE, "DIRECTORY_ENTRY_EXPORT"):
            self.assertEqual(PE.DIRECTORY_ENTRY_EXPORT.struct.TimeDateStamp, 0, "export directory")
        if hasattr(PE, "DIRECTORY_ENTRY_LOAD_CONFIG"):
            self.assertEqual(PE.DIRECTORY_ENTRY_LOAD_CONFIG.struct.TimeDateStamp, 0, "load config")

        def walk(directory, where):
            self.assertEqual(directory.struct.TimeDateStamp, 0, "resource directory %s" % where)
            for e in directory.entries:
                if hasattr(e, "directory"):
                    walk(e.directory, where + "/%s" % e.id)

        walk(PE.DIRECTORY_ENTRY_RESOURCE, "")

    def test_no_build_paths(self):
        image = bytearray(DATA)
        # The linker names the section that holds the debug directory ".buildid"; that is no path.
        for s in PE.sections:
            image[s.get_file_offset():s.get_file_offset() + 8] = bytes(8)
        needles = {"/work", "build", ARGS.source_dir.rstrip("/"), ARGS.binary_dir.rstrip("/")}
        for needle in sorted(needles):
            for encoding in ("utf-8", "utf-16-le"):
                at = bytes(image).find(needle.encode(encoding))
                self.assertEqual(at, -1, "%r (%s) found at file offset %#x" % (needle, encoding, at))


class ResourceTable(unittest.TestCase):
    def test_types_ids_and_languages_exactly(self):
        found = []
        for t in PE.DIRECTORY_ENTRY_RESOURCE.entries:
            for n in t.directory.entries:
                for lang in n.directory.entries:
                    self.assertIsNone(t.name or n.name or lang.name, "named resource entry")
                    found.append((t.id, n.id, lang.id))
        want = [(RT_ICON, i, 0) for i in range(1, 6)]
        want += [(RT_GROUP_ICON, 32512, 0), (RT_VERSION, 1, 0), (RT_MANIFEST, 1, 0)]
        self.assertEqual(sorted(found), want)


class Manifest(unittest.TestCase):
    V1, V2, V3 = "urn:schemas-microsoft-com:asm.v1", "urn:schemas-microsoft-com:asm.v2", "urn:schemas-microsoft-com:asm.v3"

    def test_bytes_start_with_bom_and_declaration(self):
        raw = resource(RT_MANIFEST, 1)
        self.assertTrue(raw.startswith(b"\xef\xbb\xbf"), "no UTF-8 byte-order mark")
        text = raw[3:].decode("utf-8")
        self.assertRegex(text, r'^<\?xml version="1\.0" encoding="UTF-8" standalone="yes"\?>\r?\n')

    def test_structure_and_nothing_else(self):
        raw = resource(RT_MANIFEST, 1)
        # Comments and processing instructions become elements here, so they fail the child lists.
        parser = ET.XMLParser(target=ET.TreeBuilder(insert_comments=True, insert_pis=True))
        parser.feed(raw)
        root = parser.close()
        V1, V2, V3 = self.V1, self.V2, self.V3
        # (element, expected tag, expected attributes, expected child count)
        self.check(root, "{%s}assembly" % V1, {"manifestVersion": "1.0"}, 2)
        identity, trust = root
        self.check(identity, "{%s}assemblyIdentity" % V1, {"version": "1.0.0.0", "name": "MyApplication.app"}, 0)
        self.check(trust, "{%s}trustInfo" % V2, {}, 1)
        security = trust[0]
        self.check(security, "{%s}security" % V2, {}, 1)
        privileges = security[0]
        self.check(privileges, "{%s}requestedPrivileges" % V3, {}, 1)
        self.check(privileges[0], "{%s}requestedExecutionLevel" % V3, {"level": "asInvoker", "uiAccess": "false"}, 0)

    def check(self, element, tag, attributes, children):
        self.assertEqual(element.tag, tag)
        self.assertEqual(element.attrib, attributes, tag)
        self.assertEqual(len(element), children, "%s: children %s" % (tag, [c.tag for c in element]))
        self.assertEqual((element.text or "").strip(), "", "%s holds text" % tag)
        self.assertEqual((element.tail or "").strip(), "", "text after %s" % tag)


class Icons(unittest.TestCase):
    ORDER = [(32, 4264), (24, 2440), (48, 9640), (16, 1128), (64, 16936)]

    def group(self):
        raw = resource(RT_GROUP_ICON, 32512)
        self.assertEqual(len(raw), 6 + 14 * 5, "group directory size")
        self.assertEqual(struct.unpack_from("<HHH", raw), (0, 1, 5), "reserved, type icon, count")
        return [struct.unpack_from("<BBBBHHIH", raw, 6 + 14 * i) for i in range(5)]

    def test_group_directory(self):
        want = [(size, size, 0, 0, 1, 32, length, i + 1) for i, (size, length) in enumerate(self.ORDER)]
        self.assertEqual(self.group(), want)

    def test_images_are_32_bit_bitmaps_with_alpha_and_mask(self):
        for size, length in self.ORDER:
            with self.subTest(size=size):
                image = resource(RT_ICON, self.ORDER.index((size, length)) + 1)
                self.assertEqual(len(image), length)
                self.assertFalse(image.startswith(b"\x89PNG"), "PNG-compressed")
                header = struct.unpack_from("<IiiHHI", image)
                self.assertEqual(header, (40, size, 2 * size, 1, 32, 0), "BITMAPINFOHEADER")
                pixels = image[40:40 + 4 * size * size]
                mask = image[40 + 4 * size * size:]
                stride = 4 * ((size + 31) // 32)
                self.assertEqual(len(mask), stride * size)
                alpha = pixels[3::4]
                self.assertTrue(0 in alpha and 255 in alpha, "alpha channel unused")
                for p, a in enumerate(alpha):
                    y, x = divmod(p, size)
                    transparent = mask[y * stride + x // 8] & (0x80 >> (x % 8))
                    if a in (0, 255):
                        self.assertEqual(bool(transparent), a == 0, "mask disagrees with alpha at %d,%d" % (x, y))

    def test_images_are_those_of_the_icon_file(self):
        with open(ARGS.icon, "rb") as f:
            ico = f.read()
        for i in range(5):
            length, offset = struct.unpack_from("<II", ico, 6 + 16 * i + 8)
            self.assertEqual(resource(RT_ICON, i + 1), ico[offset:offset + length], "image %d" % (i + 1))


def parse_block(data, offset):
    """One node of the version tree: ((key, type, value bytes, children), end offset)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    at = (key_end + 2 + 3) & ~3
    # A text value's length counts UTF-16 units, a binary one's bytes.
    size = value_length * 2 if kind == 1 else value_length
    value = data[at:at + size]
    if at + size > end:
        raise AssertionError("value of %r overruns its block" % key)
    at = (at + size + 3) & ~3
    children, child_end = [], None
    while at < end:
        child, child_end = parse_block(data, at)
        children.append(child)
        at = (child_end + 3) & ~3
    if children and child_end != end:
        raise AssertionError("children of %r end at %#x, the block at %#x" % (key, child_end, end))
    return (key, kind, value, children), end


class VersionBlock(unittest.TestCase):
    def root(self):
        raw = resource(RT_VERSION, 1)
        root, end = parse_block(raw, 0)
        self.assertEqual(raw[end:].strip(b"\0"), b"", "bytes after VS_VERSION_INFO")
        self.assertLessEqual(end, len(raw))
        return root

    def test_fixed_part(self):
        key, kind, value, _ = self.root()
        self.assertEqual((key, kind, len(value)), ("VS_VERSION_INFO", 0, 52))
        fields = struct.unpack("<13I", value)
        ms, ls = (VERSION[0] << 16) | VERSION[1], (VERSION[2] << 16) | VERSION[3]
        want = (0xFEEF04BD, 0x00010000, ms, ls, ms, ls, 0x3F, 0, 4, 1, 0, 0, 0)
        names = ("signature", "struct version", "file MS", "file LS", "product MS", "product LS", "flags mask",
                 "flags", "OS", "type", "subtype", "date MS", "date LS")
        for name, got, expected in zip(names, fields, want):
            self.assertEqual(hex(got), hex(expected), name)

    def test_var_file_info_then_string_file_info(self):
        children = self.root()[3]
        self.assertEqual([c[0] for c in children], ["VarFileInfo", "StringFileInfo"])
        var = children[0]
        self.assertEqual((var[1], var[2], len(var[3])), (1, b"", 1), "VarFileInfo holds one Var")
        key, kind, value, grand = var[3][0]
        self.assertEqual((key, kind, grand), ("Translation", 0, []))
        self.assertEqual(struct.unpack("<HH", value), (0x0000, 0x04B0), "language, code page")

    def test_string_table(self):
        sfi = self.root()[3][1]
        self.assertEqual((sfi[1], sfi[2]), (1, b""))
        self.assertEqual([t[0] for t in sfi[3]], ["000004b0"], "one table, language neutral, Unicode")
        table = sfi[3][0]
        self.assertEqual(table[2], b"")
        want = [
            ("CompanyName", "Torvane"),
            ("FileDescription", "Torvane"),
            ("FileVersion", "1.14.0.0"),
            ("InternalName", "Torvane.dll"),
            ("OriginalFilename", "Torvane.dll"),
            ("ProductName", "Torvane"),
            ("ProductVersion", "1.14.0+" + expected_revision()),
            ("Assembly Version", "1.14.0.0"),
        ]
        got = []
        for key, kind, value, grand in table[3]:
            self.assertEqual((kind, grand), (1, []), key)
            text = value.decode("utf-16-le")
            self.assertTrue(text.endswith("\0"), "%s: value not NUL-terminated" % key)
            got.append((key, text[:-1]))
        # A commit after the build also fails here: the image then names an older revision.
        self.assertEqual(got, want, "keys, order or values; ProductVersion must name the source's revision")


def main():
    global ARGS, PE, DATA
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--revision", default="")
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--binary-dir", required=True)
    parser.add_argument("--icon", required=True)
    ARGS, rest = parser.parse_known_args()
    with open(ARGS.exe, "rb") as f:
        DATA = f.read()
    PE = pefile.PE(data=DATA, fast_load=False)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
