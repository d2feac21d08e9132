#!/usr/bin/python3
"""The disc tool's modules without a build: what of a content folder is refused, which
page links are broken as a browser follows them from the disc, the picture to embed, and the
finished image. Seconds; needs only the disc tool's Debian packages (tools/packages.sh)."""

import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "tools"))
from disc import content, image, links, picture, sax  # noqa: E402
from disc.errors import DiscError  # noqa: E402

import gi  # noqa: E402

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

MAKE_DISC = os.path.join(TOP, "tools", "make-disc")
OURS = ["evalmenu", "evalmenu.exe", "evalmenu.ico", "autorun.inf", "autorun.sh",
        ".xdg-volume-info"]


def remove(path):
    # rm, as shutil.rmtree recurses once per level and a test folder may be 1000 deep.
    subprocess.run(["rm", "-rf", "--", path], check=True)


def write(path, data=b""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


class Folder(unittest.TestCase):
    """Each test gets a content folder of its own."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="evalmenu-content-")
        self.addCleanup(remove, self.tmp)
        self.c = os.path.join(self.tmp, "c")
        os.mkdir(self.c, 0o755)

    def make(self, files):
        for name, data in files.items():
            write(os.path.join(self.c, name), data)

    def content(self, **kw):
        return content.Content(self.c, OURS, **kw)


class Names(unittest.TestCase):
    def test_what_windows_cannot_open(self):
        for name, why in [("trailing.", "dot"), ("blank ", "blank"), ("con.htm", "device"),
                          ("CON", "device"), ("Aux", "device"), ("nul.tar.gz", "device"),
                          ("prn .txt", "device"), ("COM1.txt", "device"), ("lpt9", "device"),
                          ("com\u00b9.txt", "device"), ("Lpt5.htm", "device")]:
            with self.subTest(name=name):
                self.assertIn(why, content.windows_fault(name) or "")
        for name in ("console.htm", "com10", "lpt0.txt", "nul_stuff", "a.con", ".htm", "aux-1",
                     "straße.txt", "page.htm"):
            with self.subTest(name=name):
                self.assertIsNone(content.windows_fault(name))

    def test_windows_takes_two_names_for_one_by_simple_upper_casing(self):
        same = [("Read.txt", "read.TXT"), ("σ", "ς"), ("Σ", "σ"), ("ǆ", "ǅ"), ("ä", "Ä"),
                ("ᾀ", "ᾈ")]
        apart = [("straße", "strasse"), ("straße", "STRASSE"), ("ﬀ", "ff"), ("a", "á")]
        for a, b in same:
            with self.subTest(same=(a, b)):
                self.assertEqual(content.windows_upper(a), content.windows_upper(b))
        for a, b in apart:
            with self.subTest(apart=(a, b)):
                self.assertNotEqual(content.windows_upper(a), content.windows_upper(b))


class Faults(Folder):
    """What the walk refuses, kind by kind, with the paths it lists."""

    def test_links_to_nothing_and_links_in_a_loop_are_told_apart(self):
        os.symlink("gone.htm", os.path.join(self.c, "dangling"))
        os.symlink("b", os.path.join(self.c, "a"))
        os.symlink("a", os.path.join(self.c, "b"))
        os.symlink("self", os.path.join(self.c, "self"))
        faults = self.content().faults
        self.assertEqual(faults[content.LINK_NOTHING], ["dangling -> gone.htm"])
        self.assertEqual(faults[content.LINK_LOOP], ["a -> b", "b -> a", "self -> self"])

    def test_what_not_everyone_may_read_is_refused(self):
        self.make({"open.htm": "x", "shut.htm": "x", "mine.htm": "x", "group.htm": "x",
                   "secret/x.htm": "x"})
        for name, mode in (("shut.htm", 0), ("mine.htm", 0o600), ("group.htm", 0o640),
                           ("secret", 0o700)):
            os.chmod(os.path.join(self.c, name), mode)
        faults = self.content().faults[content.PRIVATE]
        self.assertEqual(faults, ["group.htm (-rw-r-----)", "mine.htm (-rw-------)",
                                  "secret/ (drwx------)", "shut.htm (----------)"])

    def test_a_file_of_4_gib_or_more_is_refused_by_its_size_alone(self):
        for name, size in (("below.bin", 4 * 1024 ** 3 - 1), ("at.bin", 4 * 1024 ** 3)):
            with open(os.path.join(self.c, name), "wb") as f:
                f.truncate(size)
        self.assertEqual(self.content().faults[content.TOO_BIG], ["at.bin: 4294967296 bytes"])

    def test_a_folder_1000_deep_is_one_path_too_long_for_windows(self):
        path = self.c
        for _ in range(1000):
            path = os.path.join(path, "d")
            os.mkdir(path)
        faults = self.content().faults
        self.assertEqual(list(faults), [content.TOO_LONG])
        (deepest,) = faults[content.TOO_LONG]
        self.assertEqual(len(deepest), 257)

    def test_names_windows_cannot_open_and_case_clashes_anywhere(self):
        self.make({"docs/con.htm": "", "docs/trailing.": "", "Nul/x.txt": "", "straße.txt": "",
                   "strasse.txt": "", "docs/Read.txt": "", "docs/read.txt": "",
                   "AUTORUN.INF": "", "EvalMenu.EXE": ""})
        c = self.content()
        self.assertEqual(sorted(c.replaced), ["AUTORUN.INF", "EvalMenu.EXE"])
        windows = c.faults[content.WINDOWS]
        self.assertEqual([w.split(":")[0] for w in windows], ["Nul", "docs/con.htm",
                                                              "docs/trailing."])
        self.assertEqual(c.faults[content.CASE], ["docs/Read.txt, docs/read.txt"])
        self.assertIn("straße.txt", c.files)


MOUNTINFO = """\
22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw
40 22 8:17 / /media/ann/STICK rw,nosuid,nodev,relatime shared:2 - exfat /dev/sdb1 \
rw,uid=1000,gid=1000,fmask=0177,dmask=0077,iocharset=utf8
41 22 8:18 / /media/ann/My\\040Stick rw,relatime shared:3 - vfat /dev/sdb2 rw,fmask=0133
42 22 0:50 / /home/ann/net rw - nfs4 server:/x rw
""".replace("\\\n", "")


class Modes(unittest.TestCase):
    """Where chmod cannot make files readable by all, the advice is what can."""

    def test_the_advice_follows_the_disk(self):
        for path, words in [
                ("/media/ann/STICK/disc", ["exfat", "fmask=0177", "copy the content to a disk "
                                           "that keeps modes", "fmask=0022"]),
                ("/media/ann/My Stick/disc", ["vfat", "fmask=0133"]),
                ("/home/ann/disc", None), ("/home/ann/net/disc", None),
                ("/media/ann/STICKER/disc", None)]:
            with self.subTest(path):
                advice = content.mode_advice(path, MOUNTINFO)
                if words is None:
                    self.assertIsNone(advice)
                else:
                    for word in words:
                        self.assertIn(word, advice)
                    self.assertNotIn("chmod -R", advice)


def page_files(page, extra=()):
    files = {"line.htm": page}
    files.update({name: b"" for name in extra})
    return files


class Links(Folder):
    """Which references of the pages a browser could not follow from the disc."""

    def broken(self, files):
        self.make(files)
        return [(page, reference) for page, reference, _ in links.broken_links(self.content())]

    def test_each_kind_of_reference(self):
        # (what, the page, the disc's other files, what is broken)
        cases = [
            ("href and src, case exact", b'<a href="new.htm">n</a><img src="Pic.png">',
             ["new.htm", "pic.png"], ["Pic.png"]),
            ("a Latin-1 page, declared", b'<meta charset="iso-8859-1"><a href="caf\xe9.htm">',
             ["caf\u00e9.htm"], []),
            ("a Latin-1 page, declared by http-equiv",
             b'<meta http-equiv="Content-Type" content="text/html; charset=windows-1252">'
             b'<a href="\x93q\x94.htm">', ["\u201cq\u201d.htm"], []),
            ("a page not valid UTF-8 and undeclared: windows-1252",
             b'<a href="caf\xe9.htm">', ["caf\u00e9.htm"], []),
            ("a UTF-8 page, undeclared", '<a href="café.htm">'.encode(), ["caf\u00e9.htm"], []),
            ("a UTF-16 page", '\ufeff<a href="café.htm"><a href="no.htm">'.encode("utf-16-le"),
             ["caf\u00e9.htm"], ["no.htm"]),
            ("a UTF-16 big-endian page", '\ufeff<img src="x.png">'.encode("utf-16-be"), [],
             ["x.png"]),
            ("base href", b'<base href="sub/"><a href="a.htm">a</a><a href="../b.htm">b</a>',
             ["sub/a.htm", "b.htm"], []),
            ("base href to a page in a folder", b'<base href="sub/x.htm"><a href="a.htm">',
             ["sub/a.htm"], []),
            ("base href elsewhere", b'<base href="https://example.com/"><a href="a.htm">', [],
             []),
            ("base href at the reader's root", b'<base href="/"><a href="a.htm">', ["a.htm"],
             ["a.htm"]),
            ("CSS in style elements and attributes",
             b'<style>body{background:url("bg.png")} @import "more.css"; '
             b'/* url(comment.png) */ .x{background:\\75 rl(esc.png)}</style>'
             b'<p style="background-image: url(\'p.png\')">', ["bg.png"],
             ["more.css", "esc.png", "p.png"]),
            ("srcset and object data", b'<img srcset="a.png 1x, b,c.png 2x,d.png"><picture>'
             b'<source srcset="s.webp"></picture><object data="movie.swf"></object>',
             ["a.png", "d.png"], ["b,c.png", "s.webp", "movie.swf"]),
            ("a backslash is a slash, as in every browser", b'<a href="docs\\page.htm">',
             ["docs/page.htm"], []),
            ("blanks, tabs and newlines, as the URL parser drops them",
             b'<a href="  new\n.htm\t ">', ["new.htm"], []),
            ("queries, fragments, escapes and dots", b'<a href="new.htm?x=1#y"><a href="#top">'
             b'<a href="a%20b.htm"><a href="./d/../new.htm"><a href="%2e%2e/x.htm">',
             ["new.htm", "a b.htm"], ["%2e%2e/x.htm"]),
            ("a folder, and a file taken for one", b'<a href="docs/"><a href="new.htm/">',
             ["docs/x.htm", "new.htm"], ["new.htm/"]),
            ("other sites, schemes and shares", b'<a href="mailto:a@b"><a href="//host/x">'
             b'<a href="\\\\server\\share"><a href="javascript:void(0)">', [], []),
            ("out of the disc", b'<a href="../x.htm"><a href="/etc/passwd">', [],
             ["../x.htm", "/etc/passwd"]),
            ("not links: comments, scripts, other attributes",
             b'<!-- <a href="c.htm"> --><script>x = "<a href=s.htm>"</script>'
             b'<p href="p.htm" src="q.htm">', [], []),
            ("<![ ]> and NUL bytes", b'<![ ]><a href="a\0b.htm"><a href="z.htm">', ["z.htm"],
             ["a\ufffdb.htm"]),
            ("an unclosed comment hides the rest", b"<!--" * 100000 + b'<a href="no.htm">', [],
             []),
            ("a page with no element at all", b"", [], []),
            ("a page that starts with an end tag", b'</p><a href="no.htm">', [], ["no.htm"]),
            ("style elements around a script, and one the page's end closes",
             b'<style>a{b:url(one.png)}</style><script>u="url(no.png)"</script>'
             b'<style>c{d:url(two.png)}</style><p style="e:url(three.png)"><style>f{g:url(four'
             b'.png)}', [], ["one.png", "two.png", "three.png", "four.png"]),
            ("nested 1024 deep, <html> and <body> counted: read", b"<div>" * 1021 +
             b'<a href="deep.htm"></a>' +
             b"</x>" * 1000 + b'<img src="after.png">', [], ["deep.htm", "after.png"]),
        ]
        for what, page, extra, broken in cases:
            with self.subTest(what):
                shutil.rmtree(self.c)
                os.mkdir(self.c)
                found = self.broken(page_files(page, extra))
                self.assertEqual([r for p, r in found if p == "line.htm"], broken)

    def test_style_sheets_are_checked_from_their_own_folder(self):
        found = self.broken({"css/site.css": b'@charset "utf-8"; a{background:url(../bg.png)}'
                                             b' b{background:url(no.png)}',
                             "bg.png": b""})
        self.assertEqual(found, [("css/site.css", "no.png")])

    def test_what_of_a_style_sheet_is_a_link(self):
        # (what, the style sheet, what is broken); none of the files it names is on the disc
        cases = [
            ("url() in a comment or a string", b'/* it\'s url(c.png) */ a{content:"url(s.png)"'
             b" 'x' url(u.png)} b{content:'/* url(t.png) */'} /*", ["u.png"]),
            ("escapes in and before url()", b"a{b:url(a\\29 b.png)} c{d:\\75 rl(e.png)}"
             b' f{g:url("q\\"u.png")}', ["a)b.png", "e.png", 'q"u.png']),
            ("@import across a comment and lines, CRLF", b'@import\r\n/* c */ "i.css";\r\n'
             b'@import url(j.css);\r\n@media x{} "k.css"', ["i.css", "j.css"]),
            ("image-set", b'a{b:image-set("1.png" 1x, url(2.png) 2x) -webkit-image-set("3.png"'
             b' 1x) calc("4.png")}', ["1.png", "2.png", "3.png"]),
            ("a byte order mark", b"\xef\xbb\xbfa{b:url(bom.png)}", ["bom.png"]),
            ("an unclosed comment hides the rest", b"a{b:url(x.png)} /* url(y.png)", ["x.png"]),
            ("an unclosed string ends at its line", b'a{content:"url(s.png)\nb{c:url(n.png)}',
             ["n.png"]),
            ("url() in any case and blanks, right after a comment or a string, empty",
             b'a{b:URL( u.png );c:/**/url(c.png);d:"s"uRl(\'s.png\');e:url()}',
             ["u.png", "c.png", "s.png"]),
            ("functions whose names end in url", b"a{b:myurl(m.png);c:-url(d.png);e:\\url(e.png)}"
             b" f{g:my-image-set('h.png')}", []),
        ]
        for what, sheet, broken in cases:
            with self.subTest(what):
                shutil.rmtree(self.c)
                os.mkdir(self.c)
                self.assertEqual([r for p, r in self.broken({"site.css": sheet})], broken)

    def test_a_link_across_the_pieces_a_style_sheet_is_read_in(self):
        # Each token, cut by the end of the first piece at each of its places.
        tokens = [b"url(cut.png)", b'url("cut.png")', b"\\75 rl(cut.png)",
                  b'@import "cut.png";', b"/* url(no.png) */url(cut.png)", b"a/url(cut.png)",
                  b'image-set("cut.png")', b"x" * 300 + b" url(cut.png)"]
        for token in tokens:
            for place in sorted({*range(0, len(token) + 1, 3), len(token) - 12}):
                with self.subTest(token=token, place=place):
                    shutil.rmtree(self.c)
                    os.mkdir(self.c)
                    sheet = b"a" * (links.CHUNK - 1 - place) + b" " + token + b" b"
                    self.assertEqual([r for p, r in self.broken({"site.css": sheet})],
                                     ["cut.png"])

    def test_any_bytes_give_at_most_one_line_per_page(self):
        pages = {"binary.htm": os.urandom(200000), "controls.htm": bytes(range(32)) * 3000,
                 "utf16-odd.htm": b"\xff\xfe<\x00a\x00 ", "deep.htm": b"<div>" * 100000}
        found = self.broken(pages)
        self.assertLessEqual(len({p for p, _ in found if p in pages}), len(pages))
        for page, reference in found:
            self.assertNotIn("\n", reference)

    def test_what_libxml2_would_take_minutes_over_is_refused_in_one_line(self):
        # It looks for each end tag through every open element, and its table of names stops
        # growing: read whole, these would take minutes.
        deep = ("could not be checked: elements nested more than 1024 deep (browsers nest at "
                "most 512): close them")
        names = ("could not be checked: more than a megabyte of different element, "
                 "attribute and entity names")
        pages = {"deep.htm": (b"<div>" * 1025 + b"</x>" * 200000 + b'<a href="no.htm">', deep),
                 "font.htm": (b"<font>" * 3000000, deep),
                 "elements.htm": ("".join("<e%d/>" % i for i in range(200000)).encode(), names),
                 "attributes.htm": ("".join("<p a%d>" % i for i in range(200000)).encode(),
                                    names),
                 "entities.htm": (("<p>" + "".join("&e%d; " % i for i in range(200000)) +
                                   '<a href="no.htm">').encode(), names),
                 "many.htm": (("<p>" + "".join('<e%d/><a href="a%d.htm">&x%d;' %
                                               (i % 5000, i % 5, i % 5000)
                                               for i in range(200000))).encode(), None)}
        found = self.broken({name: page for name, (page, _) in pages.items()})
        self.assertEqual(sorted(found), sorted(
            [(name, why) for name, (_, why) in pages.items() if why] +
            [("many.htm", "a%d.htm" % i) for i in range(5)]))

    def test_links_across_the_pieces_a_page_is_fed_in(self):
        # The parser is fed FEED bytes at a time, after the "<html>" the check puts first: each
        # start tag, cut by the end of the first piece at each of its places, and one whose
        # quoted value runs over several pieces.
        tokens = [b'<img src="cut.png">', b"<img alt='>' src='cut.png'>", b"<img src=cut.png>",
                  b'<a title="a > b" href="cut.png">']
        for token in tokens:
            for place in range(len(token) + 1):
                with self.subTest(token=token, place=place):
                    page = b"<p>" + b"x" * (sax.FEED - len("<html><p>") - place) + token + \
                        b'<img src="after.png">'
                    self.assertEqual([r for p, r in self.broken(page_files(page))],
                                     ["cut.png", "after.png"])
        page = (b'<p><img alt="' + b"x" * (5 * sax.FEED) + b'" src="long.png"><img src=after.png>')
        self.assertEqual([r for p, r in self.broken(page_files(page))], ["long.png", "after.png"])

    def test_a_long_style_and_elements_that_repeat_keep_their_order(self):
        # A <style> longer than the parser's filter holds at once, elements repeated more often
        # than it remembers, and two frames of the same markup: each frame's links count again.
        rules = b"a{b:c}\n" * (sax.FEED * 24 // 7)
        repeated = b"".join(b'<img src="r%d.png">' % (i % 5000) for i in range(12000))
        page = (b'<img src="first.png"><style>' + rules + b"d{e:url(late.png)}</style>" +
                b'<img src="first.png"><a href="after.htm">' + repeated +
                b'<iframe srcdoc="<a href=inner.htm>"></iframe>' * 2 + b'<img src="last.png">')
        self.assertEqual([r for p, r in self.broken(page_files(page))],
                         ["first.png", "late.png", "after.htm"] +
                         ["r%d.png" % i for i in range(5000)] + ["last.png"] + ["inner.htm"] * 2)

    def test_the_python_callbacks_find_the_same(self):
        # Where sax_filter.c cannot be built (no compiler, no libxml2 headers).
        with mock.patch.object(sax, "_filter", lambda: None):
            for test in (self.test_each_kind_of_reference,
                         self.test_links_across_the_pieces_a_page_is_fed_in,
                         self.test_a_long_style_and_elements_that_repeat_keep_their_order,
                         self.test_what_libxml2_would_take_minutes_over_is_refused_in_one_line):
                shutil.rmtree(self.c)
                os.mkdir(self.c)
                test()

    def test_the_filter_is_built(self):
        # With the disc tool's packages installed (gcc, pkg-config, libxml2-dev), the check
        # takes the fast way.
        self.assertIsNotNone(sax._filter())

    def test_srcset_candidates(self):
        for value, urls in [("a.png", ["a.png"]), ("a.png 1x,b.png 2x", ["a.png", "b.png"]),
                            (" a.png,, b.png ", ["a.png", "b.png"]),
                            ("a,b.png 100w, c.png (x, y) 2x, d.png", ["a,b.png", "c.png",
                                                                      "d.png"]),
                            ("data:image/png;base64,AA== 1x", ["data:image/png;base64,AA=="]),
                            ("", [])]:
            with self.subTest(value=value):
                self.assertEqual(list(links.srcset_urls(value)), urls)


def jpeg(width, height, colour=0xD2F5D7FF, corner=None):
    """A JPEG of one colour, with another in its top left quarter where corner is given."""
    pixbuf = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, width, height)
    pixbuf.fill(colour)
    if corner is not None:
        pixbuf.new_subpixbuf(0, 0, width // 2, height // 2).fill(corner)
    return pixbuf.save_to_bufferv("jpeg", ["quality"], ["90"])[1]


def with_orientation(data, value):
    """The JPEG with an EXIF block that holds one tag: Orientation."""
    tiff = b"II*\0" + struct.pack("<IH", 8, 1) + struct.pack("<HHIHH", 0x0112, 3, 1, value, 0)
    app1 = b"Exif\0\0" + tiff + b"\0\0\0\0"
    return data[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + data[2:]


def decoded(data):
    loader = GdkPixbuf.PixbufLoader.new_with_type("jpeg")
    loader.write(data)
    loader.close()
    return loader.get_pixbuf()


class Picture(unittest.TestCase):
    def test_what_is_embedded(self):
        plain = jpeg(605, 480)
        # (what, the JPEG, its size as embedded, as it was)
        for what, data, size, same in [
            ("the window's shape and no larger", plain, (605, 480), True),
            ("progressive", decoded(plain).save_to_bufferv("jpeg", ["quality"], ["90"])[1],
             (605, 480), True),
            ("with bytes after its end", plain + b"trailing bytes", (605, 480), True),
            ("larger than the window draws", jpeg(2000, 1000), (882, 706), False),
            ("12000 x 12000", jpeg(12000, 12000), (882, 706), False),
            ("taller only", jpeg(300, 5000), (300, 706), False),
            ("turned on its side", with_orientation(jpeg(480, 605), 6), (605, 480), False),
            ("upright already", with_orientation(plain, 1), (605, 480), True),
        ]:
            with self.subTest(what):
                out, note = picture.prepare(data)
                self.assertEqual(out == data, same)
                self.assertEqual(note is None, same)
                embedded = decoded(out)
                self.assertEqual((embedded.get_width(), embedded.get_height()), size)
                self.assertIn(embedded.get_option("orientation"), (None, "1"))

    def test_the_exif_orientation_is_applied(self):
        # Stored 480 x 605 with its marked quarter at the top left; orientation 6 turns it a
        # quarter clockwise, so the quarter shows at the top right.
        data = with_orientation(jpeg(480, 605, corner=0x202020FF), 6)
        upright = decoded(picture.prepare(data)[0])
        pixels, stride = upright.get_pixels(), upright.get_rowstride()
        top_right = pixels[10 * stride + (upright.get_width() - 10) * 3]
        top_left = pixels[10 * stride + 10 * 3]
        self.assertLess(top_right, 0x60)
        self.assertGreater(top_left, 0xA0)

    def test_what_is_refused(self):
        plain = jpeg(605, 480)
        for what, data, word in [("no JPEG", b"<html>", "start"),
                                 ("only the start of one", b"\xff\xd8\xff\xe0 and no more",
                                  "cut short"),
                                 ("cut short", plain[:len(plain) // 2], "cut short"),
                                 ("nothing", b"", "start")]:
            with self.subTest(what):
                with self.assertRaises(picture.Refused) as caught:
                    picture.prepare(data)
                self.assertIn(word, str(caught.exception))

    def test_the_embedded_file_is_named_by_its_bytes_not_its_time(self):
        tmp = tempfile.mkdtemp(prefix="evalmenu-picture-")
        self.addCleanup(shutil.rmtree, tmp)
        folder = os.path.join(tmp, "picture")
        paths = []
        for name, data, when in (("a.jpg", jpeg(605, 480, 0xFF0000FF), 2e9),
                                 ("b.jpg", jpeg(605, 480, 0x0000FFFF), 1e9),
                                 ("a again.jpg", jpeg(605, 480, 0xFF0000FF), 1.5e9)):
            write(os.path.join(tmp, name), data)
            os.utime(os.path.join(tmp, name), (when, when))  # older than the last, as cp -p
            path, _ = picture.write(os.path.join(tmp, name), folder)
            self.assertEqual(os.listdir(folder), [os.path.basename(path)])
            with open(path, "rb") as f:
                self.assertEqual(f.read(), data)
            paths.append(path)
        self.assertNotEqual(paths[0], paths[1])
        self.assertEqual(paths[0], paths[2])


class Image(unittest.TestCase):
    """finish: the label patched, the image checked, and only then renamed over the old one."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="evalmenu-image-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        root = os.path.join(self.tmp, "root")
        write(os.path.join(root, "a.txt"), "a")
        self.part = os.path.join(self.tmp, ".part")
        args = ["xorriso", "-as", "mkisofs", "-r", "-J", "-joliet-long", "-V", "PIXAVERA_EVAL"]
        out = subprocess.run(args + ["-print-size", root], check=True, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True).stdout
        self.sectors = int(out.split()[-1])
        subprocess.run(args + ["-o", self.part, root], check=True, stderr=subprocess.DEVNULL)
        self.image = os.path.join(self.tmp, "disc.iso")
        write(self.image, b"the old image")
        os.chmod(self.image, 0o640)

    def label(self, path):
        return subprocess.run(["blkid", "-p", "-o", "value", "-s", "LABEL", path], check=True,
                              stdout=subprocess.PIPE, text=True).stdout.strip()

    def test_a_complete_image_takes_the_old_ones_place_and_mode(self):
        image.finish(self.part, self.image, "PIXAVERA Eval", self.sectors)
        self.assertFalse(os.path.exists(self.part))
        self.assertEqual(self.label(self.image), "PIXAVERA Eval")
        self.assertEqual(stat.S_IMODE(os.stat(self.image).st_mode), 0o640)

    def test_an_image_that_fails_its_check_leaves_the_old_one(self):
        with open(self.part, "r+b") as f:
            f.truncate(os.path.getsize(self.part) - 2048)  # as a full disk leaves it
        with self.assertRaises(DiscError) as caught:
            image.finish(self.part, self.image, "PIXAVERA Eval", self.sectors)
        self.assertIn("bytes", str(caught.exception))
        with open(self.image, "rb") as f:
            self.assertEqual(f.read(), b"the old image")

    def test_a_target_that_became_other_than_a_file_is_left_alone(self):
        os.remove(self.image)
        os.mkfifo(self.image)
        with self.assertRaises(DiscError):
            image.finish(self.part, self.image, "PIXAVERA Eval", self.sectors)
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.image).st_mode))


class Command(Folder):
    """make-disc as the author meets it: one line for each error, with its status."""

    def run_tool(self, *args):
        return subprocess.run([MAKE_DISC] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, errors="replace", timeout=120)

    def test_the_checks_refuse_with_status_2_and_never_a_traceback(self):
        self.make({"line.htm": b"<![ ]><a href=new.htm>", "new.htm": os.urandom(5000),
                   "setup.exe": b"MZ", "x.htm": b"\0\xff\xfe<<<!--"})
        path = self.c
        for _ in range(1000):
            path = os.path.join(path, "d")
            os.mkdir(path)
        result = self.run_tool(self.c, "-o", os.path.join(self.tmp, "x.iso"))
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertNotIn("Traceback", result.stderr)
        self.assertIn("longer than Windows opens", result.stderr)

    def test_a_failing_copy_is_one_line(self):
        self.make({"line.htm": b"", "new.htm": b"", "setup.exe": b""})
        root = os.path.join(self.tmp, "root")
        os.mkdir(root)
        write(os.path.join(root, "new.htm", "x"), b"")  # a folder where a file goes
        with self.assertRaises(DiscError) as caught:
            content.stage(self.content(), root)
        self.assertEqual(caught.exception.status, 1)
        self.assertEqual(len(str(caught.exception).splitlines()), 1)
        self.assertIn("cannot copy new.htm", str(caught.exception))

    def test_a_picture_refused_is_one_line_with_status_2(self):
        write(os.path.join(self.tmp, "bad: one.jpg"), b"\xff\xd8\xff")
        result = self.run_tool("--picture", os.path.join(self.tmp, "bad: one.jpg"), "-o",
                               os.path.join(self.tmp, "x.iso"))
        self.assertEqual(result.returncode, 2)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertIn("bad: one.jpg is not a JPEG", result.stderr)

    def test_misuse_is_one_line_with_status_2(self):
        result = self.run_tool("--media")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)


if __name__ == "__main__":
    unittest.main()
