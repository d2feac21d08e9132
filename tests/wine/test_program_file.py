"""The program file itself: its resources, imports and headers, read with pefile. Needs no Wine."""

import os
import struct
import subprocess
import unittest

import pefile

from session import BUILD, EXE, HAND, SYSTEM_DLLS, TOP


def read_resource(pe, type_id, name_id):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != type_id:
            continue
        for name in entry.directory.entries:
            if name.id == name_id:
                data = name.directory.entries[0].data.struct
                return pe.get_data(data.OffsetToData, data.Size)
    raise KeyError((type_id, name_id))


def resource_ids(pe, type_id):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == type_id:
            return [name.id for name in entry.directory.entries]
    return []


def jpeg_frame(data):
    """(marker, width, height) of a JPEG's first frame header."""
    assert data[:2] == b"\xff\xd8"
    at = 2
    while at < len(data):
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return marker, width, height
        at += 2 + length
    raise ValueError("no frame header")


class ProgramFile(unittest.TestCase):
    """The PE file itself: resources and imports. Needs no Wine."""

    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)

    def test_version_block(self):
        pe = self.pe
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00010000, 0))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00010000, 0))
        self.assertEqual(fixed.FileFlags, 0)
        self.assertEqual(fixed.FileOS, 0x4)  # VOS__WINDOWS32
        self.assertEqual(fixed.FileType, 0x1)  # VFT_APP
        self.assertEqual(fixed.FileSubtype, 0)
        self.assertEqual((fixed.FileDateMS, fixed.FileDateLS), (0, 0))

        tables, translations = [], []
        for info in pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                tables = info.StringTable
            elif info.Key == b"VarFileInfo":
                translations = [var.entry for var in info.Var]
        self.assertEqual([t.LangID for t in tables], [b"040904B0"])
        self.assertEqual(translations, [{b"Translation": "0x0409 0x04b0"}])
        self.assertEqual(list(tables[0].entries.items()), [
            (b"Comments", b"PIXAVERA Eval Front End"),
            (b"CompanyName", b"ZEPA Technologies, Inc."),
            (b"FileDescription", b"PIXAVERA Eval Front End"),
            (b"ProductName", b"PIXAVERA Eval Front End"),
            (b"FileVersion", b"1.00"),
            (b"ProductVersion", b"1.00"),
            (b"InternalName", b"evalmenu"),
            (b"OriginalFilename", b"evalmenu.exe"),
        ])

    def test_icon_cursor_and_picture(self):
        pe = self.pe
        # Icon group 1: the designed 32 x 32 image of 16 colours first, then the same art at
        # 16, 24, 48 and 256 pixels in 32 bits; each image is the asset's.
        group = read_resource(pe, pefile.RESOURCE_TYPE["RT_GROUP_ICON"], 1)
        with open(os.path.join(TOP, "assets", "program.ico"), "rb") as f:
            asset = f.read()
        reserved, kind, count = struct.unpack("<HHH", group[:6])
        self.assertEqual((kind, count), (1, 5))
        images = []
        for i in range(count):
            width, height, colours, _, planes, bits, size, icon_id = struct.unpack_from(
                "<BBBBHHIH", group, 6 + 14 * i)
            images.append((width or 256, height or 256, colours, planes, bits))
            size, offset = struct.unpack_from("<II", asset, 6 + 16 * i + 8)
            self.assertEqual(read_resource(pe, pefile.RESOURCE_TYPE["RT_ICON"], icon_id),
                             asset[offset:offset + size])
        self.assertEqual(images, [(32, 32, 16, 1, 4), (16, 16, 0, 1, 32), (24, 24, 0, 1, 32),
                                  (48, 48, 0, 1, 32), (256, 256, 0, 1, 32)])

        # The hand cursor: the design's size and hotspot (the finger tip), 1 bit per pixel.
        cursors = resource_ids(pe, pefile.RESOURCE_TYPE["RT_CURSOR"])
        self.assertEqual(len(cursors), 1)
        cursor = read_resource(pe, pefile.RESOURCE_TYPE["RT_CURSOR"], cursors[0])
        hot_x, hot_y = struct.unpack("<HH", cursor[:4])
        header = struct.unpack("<IiiHH", cursor[4:20])
        self.assertEqual((hot_x, hot_y), HAND[2:])
        self.assertEqual((header[1], header[2] // 2, header[4]), HAND[:2] + (1,))

        # The picture: the baseline JPEG of 605 x 480, byte for byte.
        picture = read_resource(pe, pefile.RESOURCE_TYPE["RT_RCDATA"], 102)
        self.assertEqual(jpeg_frame(picture), (0xC0, 605, 480))
        with open(os.path.join(TOP, "assets", "picture.jpg"), "rb") as f:
            self.assertEqual(picture, f.read())

        manifest = read_resource(pe, pefile.RESOURCE_TYPE["RT_MANIFEST"], 1).decode()
        for needle in ('level="asInvoker"', ">true</dpiAware>", "Microsoft.Windows.Common-Controls",
                       'version="6.0.0.0"'):
            self.assertIn(needle, manifest)

    def test_imports_only_system_dlls(self):
        imports = {entry.dll.decode().lower(): [i.name for i in entry.imports]
                   for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        self.assertLessEqual(set(imports), SYSTEM_DLLS)
        # Bound at its first call, not at load.
        self.assertNotIn(b"RegQueryValueA", sum(imports.values(), []))

    def test_a_32_bit_gui_program_for_windows_7_and_later(self):
        header, optional = self.pe.FILE_HEADER, self.pe.OPTIONAL_HEADER
        self.assertEqual(header.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"])
        self.assertEqual(optional.Magic, pefile.OPTIONAL_HEADER_MAGIC_PE)  # PE32, not PE32+
        self.assertEqual(optional.Subsystem, 2)  # GUI
        # Windows 7 is 6.1: a loader refuses a program that asks for a newer system.
        for name, version in (("OperatingSystem", (optional.MajorOperatingSystemVersion,
                                                   optional.MinorOperatingSystemVersion)),
                              ("Subsystem", (optional.MajorSubsystemVersion,
                                             optional.MinorSubsystemVersion))):
            self.assertLessEqual(version, (6, 1), name)
        manifest = read_resource(self.pe, pefile.RESOURCE_TYPE["RT_MANIFEST"], 1).decode()
        self.assertIn('name="ZEPA.PIXAVERA.EvalMenu" version="1.0.0.0" '
                      'processorArchitecture="x86"', manifest)

    def test_two_links_give_the_same_bytes(self):
        # The disc image is reproducible only if the program is: no link time in the headers.
        self.assertEqual(self.pe.FILE_HEADER.TimeDateStamp, 0)
        if not BUILD:
            self.skipTest("EVALMENU_BUILD names no build folder")
        with open(EXE, "rb") as f:
            first = f.read()
        os.remove(EXE)
        subprocess.run(["cmake", "--build", BUILD, "--target", "evalmenu"], check=True,
                       stdout=subprocess.DEVNULL)
        with open(EXE, "rb") as f:
            self.assertTrue(f.read() == first, "the second link differs")
