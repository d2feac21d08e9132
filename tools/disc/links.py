"""The relative links of the disc's pages and style sheets, followed as a browser follows them from
the disc: which of them name no file on it.

A page is read in the encoding a browser would take: its byte order mark, else the charset its
<meta> declares in its first 1024 bytes, else UTF-8 where the whole page is valid UTF-8, else
windows-1252. It is parsed by libxml2's HTML parser (lxml), as a stream of tags: time and memory
grow with the page, never faster. A reference is read as the URL standard reads it against a
file: URL: blanks and controls around it dropped, tabs and newlines in it dropped, a backslash
taken as a slash (so "docs\\page.htm" is "docs/page.htm", as every browser opens it)."""

from __future__ import annotations

import codecs
import functools
import itertools
import posixpath
import re
import urllib.parse
from typing import Any, Iterator, Optional, Union

import lxml.etree

from . import css, sax

PAGE = re.compile(r"\.html?$", re.I)
STYLE_SHEET = re.compile(r"\.css$", re.I)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
CHUNK = 1 << 20
PRESCAN = 1024

# The attributes that name what a browser loads or goes to, by element.
LINKS = {
    "a": ("href",), "area": ("href",), "link": ("href",),
    "img": ("src", "srcset"), "source": ("src", "srcset"), "script": ("src",),
    "iframe": ("src",), "frame": ("src",), "embed": ("src",), "audio": ("src",),
    "video": ("src", "poster"), "track": ("src",), "input": ("src", "formaction"), "object": ("data",),
    "body": ("background",), "table": ("background",), "td": ("background",),
    "th": ("background",), "form": ("action",), "button": ("formaction",),
    # SVG's, inline in the page: SVG 2 takes href, SVG 1.1 xlink:href.
    "image": ("href", "xlink:href"),
}
# All that _Page looks at: the parser decodes no other attribute.
ATTRIBUTES = frozenset(name for names in LINKS.values() for name in names) | {
    "style", "srcdoc", "http-equiv", "content"}
# The elements that _Page reads more of than their links and style.
SPECIAL = frozenset(("base", "meta", "iframe", "style"))

# The byte order marks, which decide over any declaration.
BOMS = ((codecs.BOM_UTF8, "utf-8"), (codecs.BOM_UTF16_LE, "utf-16-le"),
        (codecs.BOM_UTF16_BE, "utf-16-be"))
# Labels that browsers read as another encoding than Python's codec of that name.
BROWSERS_ENCODING = {
    "windows-1252": ("ascii", "us-ascii", "iso-8859-1", "iso8859-1", "iso_8859-1", "latin1",
                     "l1", "cp819", "ibm819", "iso-ir-100", "csisolatin1", "x-cp1252"),
    "cp1254": ("iso-8859-9", "iso8859-9", "latin5", "l5", "iso-ir-148", "csisolatin5"),
    "cp874": ("tis-620", "iso-8859-11", "iso8859-11", "dos-874"),
    "gb18030": ("gb2312", "gb_2312", "gb_2312-80", "gbk", "x-gbk", "chinese", "csgb2312",
                "iso-ir-58", "csiso58gb231280"),
    "cp949": ("euc-kr", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601", "ksc_5601", "korean",
              "windows-949", "cseuckr", "csksc56011987", "iso-ir-149"),
    "big5hkscs": ("big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"),
    # A page cannot declare itself UTF-16 in its own ASCII bytes: browsers take UTF-8.
    "utf-8": ("utf-16", "utf-16le", "utf-16be", "unicodefffe", "unicodefeff", "ucs-2",
              "csunicode", "iso-10646-ucs-2", "unicode", "utf8", "unicode-1-1-utf-8"),
}
LABELS = {label: codec for codec, labels in BROWSERS_ENCODING.items() for label in labels}
CHARSET = re.compile(r"charset\s*=\s*[\"']?([^\s\"';]+)", re.I)
CSS_CHARSET = re.compile(rb'^@charset "([^"]{1,40})";')


def _keep_undefined(error):
    """windows-1252's five undefined bytes, as browsers decode them: the C1 control."""
    return chr(error.object[error.start]), error.start + 1


codecs.register_error("evalmenu-c1", _keep_undefined)


def codec(label):
    """Python's codec for an encoding label as browsers read it, or None where it is unknown."""
    label = label.strip().lower()
    if label in LABELS:
        return LABELS[label]
    if label == "x-user-defined":
        return None
    try:
        return codecs.lookup(label).name
    except LookupError:
        return None


def declared(head):
    """The encoding the <meta> of a page's first bytes declares, or None."""
    class Metas:
        def __init__(self):
            self.found = None

        def start(self, tag, attrib):
            if tag != "meta" or self.found:
                return
            if "charset" in attrib:
                self.found = codec(attrib["charset"])
            elif attrib.get("http-equiv", "").strip().lower() == "content-type":
                m = CHARSET.search(attrib.get("content", ""))
                if m:
                    self.found = codec(m.group(1))

        def close(self):
            return self.found

    parser = lxml.etree.HTMLParser(target=Metas())
    parser.feed(head.decode("latin-1").replace("\0", "\ufffd"))  # byte for byte
    return parser.close()


def _chunks(path, skip=0):
    with open(path, "rb") as f:
        f.seek(skip)
        while True:
            data = f.read(CHUNK)
            if not data:
                return
            yield data


def _valid_utf8(path):
    decoder = codecs.getincrementaldecoder("utf-8")()
    try:
        for data in _chunks(path):
            decoder.decode(data)
        decoder.decode(b"", final=True)
    except UnicodeDecodeError:
        return False
    return True


def page_encoding(path):
    """(Python codec, bytes of byte order mark) for the page, as a browser decides it."""
    with open(path, "rb") as f:
        head = f.read(PRESCAN)
    for bom, name in BOMS:
        if head.startswith(bom):
            return name, len(bom)
    found = declared(head)
    if found:
        return found, 0
    return ("utf-8" if _valid_utf8(path) else "windows-1252"), 0


# What libxml2 takes for no character: each would cost an error (and lxml keeps every error of
# a parse). The HTML tokenizer reads NUL as U+FFFD and a form feed as a blank.
UNCHARACTERS = re.compile("[\x00-\x08\x0b\x0e-\x1f\ufffe\uffff]")


def text_of(path, name, skip):
    """The file's text in pieces, decoded, with what libxml2 takes for no character replaced."""
    errors = "evalmenu-c1" if name in ("windows-1252", "cp1252") else "replace"
    decoder = codecs.getincrementaldecoder(name)(errors)
    for data in _chunks(path, skip):
        yield UNCHARACTERS.sub("\ufffd", decoder.decode(data).replace("\f", " "))
    yield decoder.decode(b"", final=True)


def srcset_urls(value):
    """The URLs of a srcset attribute, as the HTML standard splits its candidates."""
    blanks = " \t\n\r\f"
    i, n = 0, len(value)
    while i < n:
        while i < n and (value[i] in blanks or value[i] == ","):
            i += 1
        start = i
        while i < n and value[i] not in blanks:
            i += 1
        url = value[start:i]
        if url.endswith(","):
            url = url.rstrip(",")
        else:  # descriptors, up to a comma outside parentheses
            depth = 0
            while i < n:
                c = value[i]
                i += 1
                if c == "(":
                    depth += 1
                elif c == ")":
                    depth = max(0, depth - 1)
                elif c == "," and depth == 0:
                    break
        if url:
            yield url


def css_urls(text: str) -> list[str]:
    """The URLs of a style sheet or a style attribute: url(), @import and image-set() strings."""
    return css.urls(text)


@functools.lru_cache(maxsize=1024)
def _style_urls(style):
    # Pages repeat their style attributes: each is read once.
    return tuple(css_urls(style))


REFRESH = re.compile(r"^[\s\d.]*[;,]?\s*(?:url\s*=\s*)?(.*)$", re.I | re.S)


def refresh_url(content: str) -> Optional[str]:
    """The address of a <meta http-equiv=refresh content="5; url=page.htm">, as the HTML
    standard reads it, or None where it names none."""
    m = REFRESH.match(content)
    if not m:
        return None
    url = m.group(1).strip()
    if url[:1] in ("'", '"'):
        url = url[1:].split(url[0], 1)[0]
    return url or None


class _Page:
    """The parser's target: collects a page's references and its first <base href>."""

    def __init__(self) -> None:
        self.base: Optional[str] = None
        self.found: dict[str, None] = {}  # reference -> None, in the order first met
        self.style: Optional[css.Scanner] = None  # the <style> element being read
        self.style_text: list[str] = []  # and its text not read yet
        self.style_length = 0
        # The pages of <iframe srcdoc>: (their <base href>, their references).
        self.framed: list[tuple[Optional[str], list[str]]] = []

    def start(self, tag: str, attrib: Any) -> None:
        if tag in SPECIAL:
            self._special(tag, attrib)
        found = self.found
        for name in LINKS.get(tag, ()):
            value = attrib.get(name)
            if value is None:
                continue
            if name == "srcset":
                for url in srcset_urls(value):
                    found.setdefault(url)
            else:
                found.setdefault(value)
        style = attrib.get("style")
        if style:
            for url in _style_urls(style):
                found.setdefault(url)

    def _special(self, tag: str, attrib: Any) -> None:
        if tag == "base" and self.base is None and "href" in attrib:
            self.base = attrib["href"]
        elif tag == "meta" and attrib.get("http-equiv", "").strip().lower() == "refresh":
            url = refresh_url(attrib.get("content", ""))
            if url is not None:
                self.found.setdefault(url)
        elif tag == "iframe" and "srcdoc" in attrib:
            self.framed.append(markup_references(attrib["srcdoc"]))
        elif tag == "style":
            self.style = css.Scanner()

    def end(self, tag: str) -> None:
        if tag == "style" and self.style is not None:
            self._feed_style()
            for url in self.style.close():
                self.found.setdefault(url)
            self.style = None

    def data(self, text: str) -> None:
        # libxml2 hands a <style> over a kilobyte at a time: read in larger pieces.
        if self.style is not None:
            self.style_text.append(text)
            self.style_length += len(text)
            if self.style_length >= CHUNK:
                self._feed_style()

    def _feed_style(self) -> None:
        text = "".join(self.style_text)
        self.style_text, self.style_length = [], 0
        for url in self.style.feed(text):
            self.found.setdefault(url)

    def close(self):
        return self


def _parse(pieces: Iterator[str]) -> _Page:
    page = _Page()
    # libxml2's push parser drops the whole page where it starts with an end tag ("</p>"), as
    # no element is open yet: one is, from the start.
    # An <iframe srcdoc> is a page of its own each time; any other element that repeats another
    # adds nothing.
    sax.parse(itertools.chain(["<html>"], pieces), page.start, page.end, page.data,
              ATTRIBUTES, ("style",), ("iframe",))
    if page.style is not None:  # a <style> that the page's end closed
        page.end("style")
    return page


def markup_references(markup: str) -> tuple[Optional[str], list[str]]:
    """(base href or None, [references]) of a page's markup, as <iframe srcdoc> holds it: its
    relative references start where its parent's do."""
    page = _parse(iter([UNCHARACTERS.sub("\ufffd", markup.replace("\f", " "))]))
    found = list(page.found)
    for base, references in page.framed:  # a frame of the frame shares the same start
        found.extend(references if base is None else [])
    return page.base, found


def page_references(path: str) -> tuple[Optional[str], list[str]]:
    """(base href or None, [references]) of the HTML page at path, the references of its
    <iframe srcdoc> pages included where they start from the same place."""
    base, references, _ = page_and_frames(path)
    return base, references


def page_and_frames(path: str) -> tuple[Optional[str], list[str],
                                        list[tuple[Optional[str], list[str]]]]:
    name, skip = page_encoding(path)
    page = _parse(text_of(path, name, skip))
    return page.base, list(page.found), page.framed


def style_sheet_references(path):
    """The references of the style sheet at path: its BOM, its @charset, else UTF-8."""
    with open(path, "rb") as f:
        head = f.read(64)
    name, skip = "utf-8", 0
    for bom, bom_name in BOMS:
        if head.startswith(bom):
            name, skip = bom_name, len(bom)
            break
    else:
        m = CSS_CHARSET.match(head)
        if m:
            name = codec(m.group(1).decode("ascii", "replace")) or "utf-8"
    scanner = css.Scanner()
    found: dict[str, None] = {}
    for text in text_of(path, name, skip):
        found.update(dict.fromkeys(scanner.feed(text)))
    found.update(dict.fromkeys(scanner.close()))
    return list(found)


ELSEWHERE = object()  # another site, scheme or machine: not the disc's to check
OUTSIDE = object()  # a path that leaves the disc, or names the reader's own disk
ESCAPED = object()  # a path with an escaped slash, which no browser takes for a folder
DRIVE = re.compile(r"^[A-Za-z][:|](/|$)")

MISSING = "links in the pages that name no file on the disc (names are case-sensitive)"
LEAVING = ("links that leave the disc or name the reader's own disk (/..., file:, a drive "
           "letter): link the disc's files relative to the page")
ESCAPED_SLASH = ("links with an escaped slash (%2F), which browsers take for part of a name: "
                 "write / instead")
KINDS = (MISSING, LEAVING, ESCAPED_SLASH)
Where = Union[None, object, tuple[str, bool]]


C0_AND_SPACE = "".join(map(chr, range(0x21)))
QUERY = re.compile(r"[?#]")


def clean(reference):
    """The reference as the URL parser reads it relative to a file: URL."""
    reference = reference.strip(C0_AND_SPACE)
    reference = reference.replace("\t", "").replace("\n", "").replace("\r", "")
    return reference.replace("\\", "/")


def resolve(folder, reference):
    """Where a reference from a page in the disc folder leads: (disc path, whether it must be a
    folder); None for the page itself; ELSEWHERE; or OUTSIDE."""
    if folder is ELSEWHERE or folder is OUTSIDE:
        return folder
    reference = clean(reference)
    if DRIVE.match(reference) or reference[:5].lower() == "file:":
        return OUTSIDE  # C:\\Eval, file:///etc/passwd: the reader's own disk
    if SCHEME.match(reference) or reference.startswith("//"):
        return ELSEWHERE  # another site, mail, script, a network share
    return _resolve_path(folder, QUERY.split(reference, maxsplit=1)[0])


@functools.lru_cache(maxsize=4096)  # a page's links share their paths (a.htm#one, a.htm#two)
def _resolve_path(folder: str, path: str) -> Where:
    if not path:
        return None  # this page, or a place in it
    if path.startswith("/"):
        return OUTSIDE  # the root of the reader's file system, not of the disc
    parts = folder.split("/") if folder else []
    segments = path.split("/")
    for segment in segments:
        dots = segment.lower().replace("%2e", ".")
        if dots in ("", "."):
            continue
        if dots == "..":
            if not parts:
                return OUTSIDE
            parts.pop()
            continue
        name = urllib.parse.unquote(segment, errors="surrogateescape")
        if "/" in name:
            return ESCAPED  # one name holding a slash: none on the disc
        parts.append(name)
    as_folder = segments[-1].lower().replace("%2e", ".") in ("", ".", "..")
    return "/".join(parts), as_folder


def base_folder(page_folder, base):
    """The folder that a page's relative references start from, after its <base href>."""
    if base is None or not clean(base):
        return page_folder
    where = resolve(page_folder, base)
    if where is None:
        return page_folder
    if where is ELSEWHERE or where is OUTSIDE:
        return where
    if where is ESCAPED:
        return OUTSIDE
    path, as_folder = where
    return path if as_folder else posixpath.dirname(path)


def broken_links(content: Any) -> list[tuple[str, str, str]]:
    """(file, reference or why it could not be checked, which kind of broken) for each
    relative reference of the disc's pages and style sheets that names nothing on the disc."""
    broken: list[tuple[str, str, str]] = []
    for disc in sorted(content.files):
        is_page = PAGE.search(disc)
        if not is_page and not STYLE_SHEET.search(disc):
            continue
        source = content.files[disc][0]
        folder = posixpath.dirname(disc)
        groups: list[tuple[Any, list[str]]]
        try:
            if is_page:
                base, references, framed = page_and_frames(source)
                folder = base_folder(folder, base)
                groups = [(folder, references)]
                groups += [(base_folder(folder, inner), found) for inner, found in framed]
            else:
                groups = [(folder, style_sheet_references(source))]
        except (OSError, lxml.etree.LxmlError, ValueError) as e:
            broken.append((disc, "could not be checked: %s" %
                           (getattr(e, "strerror", None) or e), MISSING))
            continue
        for start, references in groups:
            for reference in references:
                where = resolve(start, reference)
                if where is None or where is ELSEWHERE:
                    continue
                if where is OUTSIDE:
                    broken.append((disc, reference.strip(), LEAVING))
                elif where is ESCAPED:
                    broken.append((disc, reference.strip(), ESCAPED_SLASH))
                elif not content.exists(*where):
                    broken.append((disc, reference.strip(), MISSING))
    return broken
