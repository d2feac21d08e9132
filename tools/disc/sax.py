"""libxml2's HTML parser, the one lxml wraps, driven as a push parser with SAX callbacks and its
error reports switched off. lxml keeps every error of a parse (a page full of markup errors
costs gigabytes); here nothing of the page is kept but what the callbacks keep.

A page's elements are millions and its links few, and a Python callback costs more than libxml2
takes to parse the element: the callbacks are C (sax_filter.c, built for the process), which
pass on only the elements that carry a named attribute, in one buffer read after each piece
fed, and an element just like one of the last few thousand passed is read once. Where no
compiler or no libxml2 headers are at hand, Python callbacks do the same, slower: only the named
attributes are decoded, and the end and text callbacks are set only while one of the named
elements (<style>) is open."""

from __future__ import annotations

import ctypes
import ctypes.util
import functools
import re
import shutil
import subprocess
import tempfile
from pathlib import Path
from typing import Callable, Iterable, Optional, Union

import lxml.etree  # noqa: F401  (loads the libxml2 that lxml uses, and sets up its error hooks)

_lib = ctypes.CDLL(ctypes.util.find_library("xml2") or "libxml2.so.2")

_START = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p,
                          ctypes.POINTER(ctypes.c_char_p))
_END = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)
_TEXT = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int)


class _Handler(ctypes.Structure):
    # struct _xmlSAXHandler of libxml2 2.9, field by field; only a few are set.
    _fields_ = [(name, ctypes.c_void_p) for name in (
        "internalSubset", "isStandalone", "hasInternalSubset", "hasExternalSubset",
        "resolveEntity", "getEntity", "entityDecl", "notationDecl", "attributeDecl",
        "elementDecl", "unparsedEntityDecl", "setDocumentLocator", "startDocument",
        "endDocument")] + [("startElement", _START), ("endElement", _END)] + [
        (name, ctypes.c_void_p) for name in (
            "reference", "characters", "ignorableWhitespace", "processingInstruction",
            "comment", "warning", "error", "fatalError", "getParameterEntity")] + [
        ("cdataBlock", _TEXT)] + [("externalSubset", ctypes.c_void_p),
                                  ("initialized", ctypes.c_uint), ("_private", ctypes.c_void_p),
                                  ("startElementNs", ctypes.c_void_p),
                                  ("endElementNs", ctypes.c_void_p),
                                  ("serror", ctypes.c_void_p)]


class _ValidContext(ctypes.Structure):
    # struct _xmlValidCtxt, only for its size.
    _fields_ = [("userData", ctypes.c_void_p), ("error", ctypes.c_void_p),
                ("warning", ctypes.c_void_p), ("node", ctypes.c_void_p),
                ("nodeNr", ctypes.c_int), ("nodeMax", ctypes.c_int),
                ("nodeTab", ctypes.c_void_p), ("finishDtd", ctypes.c_uint),
                ("doc", ctypes.c_void_p), ("valid", ctypes.c_int), ("vstate", ctypes.c_void_p),
                ("vstateNr", ctypes.c_int), ("vstateMax", ctypes.c_int),
                ("vstateTab", ctypes.c_void_p), ("am", ctypes.c_void_p),
                ("state", ctypes.c_void_p)]


class _Input(ctypes.Structure):
    # struct _xmlParserInput up to consumed: where the parser stands.
    _fields_ = [("buf", ctypes.c_void_p), ("filename", ctypes.c_void_p),
                ("directory", ctypes.c_void_p), ("base", ctypes.c_void_p),
                ("cur", ctypes.c_void_p), ("end", ctypes.c_void_p), ("length", ctypes.c_int),
                ("line", ctypes.c_int), ("col", ctypes.c_int), ("consumed", ctypes.c_ulong)]


class _Context(ctypes.Structure):
    # struct _xmlParserCtxt up to its dictionary, which is as far as it is read: sax, to set
    # and clear callbacks, name and nameNr, how deep the parser is, and dict, the names it
    # has met.
    _fields_ = [("sax", ctypes.POINTER(_Handler)), ("userData", ctypes.c_void_p),
                ("myDoc", ctypes.c_void_p), ("wellFormed", ctypes.c_int),
                ("replaceEntities", ctypes.c_int), ("version", ctypes.c_void_p),
                ("encoding", ctypes.c_void_p), ("standalone", ctypes.c_int),
                ("html", ctypes.c_int), ("input", ctypes.c_void_p), ("inputNr", ctypes.c_int),
                ("inputMax", ctypes.c_int), ("inputTab", ctypes.c_void_p),
                ("node", ctypes.c_void_p), ("nodeNr", ctypes.c_int), ("nodeMax", ctypes.c_int),
                ("nodeTab", ctypes.c_void_p), ("record_info", ctypes.c_int),
                ("node_seq", ctypes.c_ulong * 3), ("errNo", ctypes.c_int),
                ("hasExternalSubset", ctypes.c_int), ("hasPErefs", ctypes.c_int),
                ("external", ctypes.c_int), ("valid", ctypes.c_int),
                ("validate", ctypes.c_int), ("vctxt", _ValidContext),
                ("instate", ctypes.c_int), ("token", ctypes.c_int),
                ("directory", ctypes.c_void_p), ("name", ctypes.c_void_p),
                ("nameNr", ctypes.c_int), ("nameMax", ctypes.c_int),
                ("nameTab", ctypes.c_void_p), ("nbChars", ctypes.c_long),
                ("checkIndex", ctypes.c_long), ("keepBlanks", ctypes.c_int),
                ("disableSAX", ctypes.c_int), ("inSubset", ctypes.c_int),
                ("intSubName", ctypes.c_void_p), ("extSubURI", ctypes.c_void_p),
                ("extSubSystem", ctypes.c_void_p), ("space", ctypes.c_void_p),
                ("spaceNr", ctypes.c_int), ("spaceMax", ctypes.c_int),
                ("spaceTab", ctypes.c_void_p), ("depth", ctypes.c_int),
                ("entity", ctypes.c_void_p), ("charset", ctypes.c_int),
                ("nodelen", ctypes.c_int), ("nodemem", ctypes.c_int),
                ("pedantic", ctypes.c_int), ("_private", ctypes.c_void_p),
                ("loadsubset", ctypes.c_int), ("linenumbers", ctypes.c_int),
                ("catalogs", ctypes.c_void_p), ("recovery", ctypes.c_int),
                ("progressive", ctypes.c_int), ("dict", ctypes.c_void_p)]


_lib.htmlCreatePushParserCtxt.restype = ctypes.POINTER(_Context)
_lib.htmlCreatePushParserCtxt.argtypes = [ctypes.POINTER(_Handler), ctypes.c_void_p,
                                          ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                                          ctypes.c_int]
_lib.htmlCtxtUseOptions.argtypes = [ctypes.POINTER(_Context), ctypes.c_int]
_lib.htmlParseChunk.argtypes = [ctypes.POINTER(_Context), ctypes.c_char_p, ctypes.c_int,
                                ctypes.c_int]
_lib.htmlFreeParserCtxt.argtypes = [ctypes.POINTER(_Context)]
_lib.xmlStopParser.argtypes = [ctypes.POINTER(_Context)]
_lib.xmlDictGetUsage.restype = ctypes.c_size_t
_lib.xmlDictGetUsage.argtypes = [ctypes.c_void_p]

RECOVER, NOERROR, NOWARNING, NONET, HUGE = 1 << 0, 1 << 5, 1 << 6, 1 << 11, 1 << 19
IGNORE_ENC = 1 << 21  # the text is decoded already: a <meta charset> changes nothing
UTF8 = 1  # XML_CHAR_ENCODING_UTF8
FEED = 1 << 16
SAX1 = 1  # not XML_SAX2_MAGIC: no structured error channel either
OPTIONS = RECOVER | NOERROR | NOWARNING | NONET | HUGE | IGNORE_ENC
# libxml2 looks for each end tag through every open element, so a page nested without end
# costs the square of its length. Browsers nest at most 512 deep (deeper elements become
# siblings); a page twice as deep is refused, not read for minutes.
MAX_DEPTH = 1024
# libxml2 2.9 keeps each element, attribute and entity name it meets once, in a table whose
# lookups slow down as it fills: millions of different names cost hours. A page has a few
# hundred; one whose names take more than a megabyte of that table is refused. Text full of
# entity references is held back by the push parser until the page ends, so their names are
# counted in the text as it is fed (in comments and scripts too, where libxml2 skips them).
MAX_NAMES = 1 << 20
ENTITY = re.compile(r"&([A-Za-z][A-Za-z0-9]*)")
NAMES_KEPT = 4096


class TooDeep(ValueError):
    def __init__(self) -> None:
        super().__init__("elements nested more than %d deep (browsers nest at most 512): "
                         "close them" % MAX_DEPTH)


class TooManyNames(ValueError):
    def __init__(self) -> None:
        super().__init__("more than a megabyte of different element, attribute and entity "
                         "names")


def _build_filter() -> Optional[ctypes.CDLL]:
    """sax_filter.c, built for this process with the system's compiler against the system's
    libxml2 and loaded; None where either is missing."""
    source = Path(__file__).with_name("sax_filter.c")
    folder = Path(tempfile.mkdtemp(prefix="evalmenu-sax-"))
    try:
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "libxml-2.0"], check=True,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True).stdout.split()
        built = folder / "sax_filter.so"
        subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", str(built), str(source)] + flags,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        lib = ctypes.CDLL(str(built))  # stays mapped once its file is gone
    except (OSError, subprocess.CalledProcessError):
        return None
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    lib.evalmenu_filter_new.restype = ctypes.c_void_p
    lib.evalmenu_filter_new.argtypes = [ctypes.POINTER(ctypes.c_char_p),
                                        ctypes.POINTER(ctypes.c_char_p), ctypes.c_int,
                                        ctypes.c_int, _HANDOVER]
    lib.evalmenu_filter_feed.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int,
                                         ctypes.c_int]
    lib.evalmenu_filter_data.restype = ctypes.c_void_p
    lib.evalmenu_filter_data.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_size_t)]
    lib.evalmenu_filter_clear.argtypes = [ctypes.c_void_p]
    lib.evalmenu_filter_names.restype = ctypes.c_size_t
    lib.evalmenu_filter_names.argtypes = [ctypes.c_void_p]
    lib.evalmenu_filter_free.argtypes = [ctypes.c_void_p]
    return lib


_HANDOVER = ctypes.CFUNCTYPE(ctypes.c_int)


@functools.lru_cache(maxsize=None)
def _filter() -> Optional[ctypes.CDLL]:
    return _build_filter()


# sax_filter.c's status flags
TOO_DEEP, NO_MEMORY = 1, 2
RECORD, FIELD = "\uffff", "\ufffe"  # its separators
SEEN_KEPT = 4096


def _strings(array: list[bytes]) -> "ctypes.Array[ctypes.c_char_p]":
    return (ctypes.c_char_p * (len(array) + 1))(*array, None)


class _Filtered:
    """The parser with sax_filter.c's callbacks: what reaches Python is read a piece at a time."""

    def __init__(self, lib: ctypes.CDLL, start: Callable[[str, dict[str, str]], None],
                 end: Callable[[str], None], raw_text: Callable[[str], None],
                 attributes: Iterable[str], tags: Iterable[str], repeated: Iterable[str]) -> None:
        self.lib, self.start, self.end, self.raw_text = lib, start, end, raw_text
        self.seen: set[str] = set()  # the start records passed, the last few thousand
        self.repeated = frozenset(tags) | frozenset(repeated)
        self.error: list[BaseException] = []
        self.handover = _HANDOVER(self._on_handover)
        self.ctxt = lib.evalmenu_filter_new(
            _strings([name.encode() for name in attributes]),
            _strings([name.encode() for name in tags]), MAX_DEPTH, OPTIONS, self.handover)
        if not self.ctxt:
            raise MemoryError("libxml2 made no parser")

    def _on_handover(self) -> int:
        try:
            self._deliver()
            return 0
        except BaseException as e:  # a callback cannot raise through C
            self.error.append(e)
            return 1

    def feed(self, data: Optional[bytes], last: bool) -> None:
        status = self.lib.evalmenu_filter_feed(self.ctxt, data, len(data or b""), last)
        if self.error:
            raise self.error[0]
        if status & NO_MEMORY:
            raise MemoryError("no memory left for the page's links")
        if status & TOO_DEEP:
            raise TooDeep()
        self._deliver()

    def names(self) -> int:
        return self.lib.evalmenu_filter_names(self.ctxt)

    def _deliver(self) -> None:
        size = ctypes.c_size_t()
        address = self.lib.evalmenu_filter_data(self.ctxt, ctypes.byref(size))
        if not size.value:
            return
        data = ctypes.string_at(address, size.value)
        self.lib.evalmenu_filter_clear(self.ctxt)
        # A long value (a data: URL) is copied as few times as it can be.
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:  # as each piece would decode on its own
            text = RECORD.join(FIELD.join(field.decode("utf-8", "replace")
                                          for field in record.split(FIELD.encode()))
                               for record in data.split(RECORD.encode()))
        del data
        records = text.split(RECORD)
        del text
        start, end, raw_text = self.start, self.end, self.raw_text
        seen, repeated = self.seen, self.repeated
        for record in records[1:]:
            kind = record[0]
            if kind == "<":
                if record in seen:
                    continue
                fields = record.split(FIELD)
                name = fields[0][1:]
                if name not in repeated:
                    if len(seen) >= SEEN_KEPT:
                        seen.clear()
                    seen.add(record)
                start(name, dict(zip(fields[1::2], fields[2::2])))
            elif kind == "=":
                raw_text(record[1:])
            else:
                end(record[1:])

    def close(self) -> None:
        self.lib.evalmenu_filter_free(self.ctxt)


class _Called:
    """The parser with a Python callback for each start tag: where no compiler or no libxml2
    headers are at hand to build sax_filter.c."""

    def __init__(self, start: Callable[[str, dict[str, str]], None],
                 end: Callable[[str], None], raw_text: Callable[[str], None],
                 attributes: Iterable[str], tags: Iterable[str]) -> None:
        self.error: list[BaseException] = []
        self.wanted = frozenset(name.encode() for name in attributes)
        self.always = frozenset(name.encode() for name in tags)
        self.element_names: dict[bytes, tuple[str, bool]] = {}  # -> (name, one of tags)
        self.attribute_names = {name: name.decode() for name in self.wanted}
        self.open_tags = 0
        self.position = 0  # where the parser stood after the last piece
        self.waited = 0  # the bytes fed since, while it waits inside a start tag
        self.look_again_at = 0
        self.start, self.end, self.raw_text = start, end, raw_text
        self.start_callback = _START(self._on_start)
        self.end_callback = _END(self._on_end)
        self.text_callback = _TEXT(self._on_text)
        callbacks = _Handler()
        callbacks.startElement = self.start_callback
        callbacks.initialized = SAX1
        self.ctxt = _lib.htmlCreatePushParserCtxt(ctypes.byref(callbacks), None, None, 0, None,
                                                  UTF8)
        if not self.ctxt:
            raise MemoryError("libxml2 made no parser")
        self.context = self.ctxt.contents
        # context.nameNr, read without the structure
        self.depth = memoryview((ctypes.c_int * 1).from_address(
            ctypes.addressof(self.context) + _Context.nameNr.offset)).cast("B").cast("i")
        self.handler = self.context.sax.contents  # the parser's own copy of the callbacks
        _lib.htmlCtxtUseOptions(self.ctxt, OPTIONS)

    def _stop(self, e: BaseException) -> None:
        self.error.append(e)
        _lib.xmlStopParser(self.ctxt)

    def _on_start(self, _ctx: Optional[int], name: bytes, pairs: "ctypes._Pointer") -> None:
        if self.error:
            return
        try:
            if self.depth[0] > MAX_DEPTH:  # the element is on the stack as it starts
                self._stop(TooDeep())
                return
            element_names = self.element_names
            known = element_names.get(name)
            if known is None:
                if not element_names and ctypes.string_at(self.context.name) != name:
                    raise RuntimeError("libxml2's parser context is not laid out as expected")
                known = (name.decode("utf-8", "replace"), name in self.always)
                if len(element_names) < NAMES_KEPT:  # a page may name millions
                    element_names[name] = known
            if pairs:
                found: Optional[dict[str, str]] = None
                i = 0
                key = pairs[0]
                while key is not None:
                    if key in self.wanted:
                        text = self.attribute_names[key]
                        if found is None:
                            found = {}
                        if text not in found:
                            value = pairs[i + 1]
                            found[text] = value.decode("utf-8", "replace") \
                                if value is not None else ""
                    i += 2
                    key = pairs[i]
                if found is not None or known[1]:
                    self.start(known[0], found or {})
            elif known[1]:
                self.start(known[0], {})
            if known[1]:
                self.open_tags += 1
                self.handler.endElement = self.end_callback
                self.handler.cdataBlock = self.text_callback
        except BaseException as e:  # a callback cannot raise through C
            self._stop(e)

    def _on_end(self, _ctx: Optional[int], name: bytes) -> None:
        if self.error:
            return
        try:
            if name not in self.always:
                return
            self.open_tags -= 1
            if self.open_tags <= 0:
                self.open_tags = 0
                self.handler.endElement = _END()
                self.handler.cdataBlock = _TEXT()
            self.end(name.decode())
        except BaseException as e:
            self._stop(e)

    def _on_text(self, _ctx: Optional[int], data: int, length: int) -> None:
        if self.error:
            return
        try:
            self.raw_text(ctypes.string_at(data, length).decode("utf-8", "replace"))
        except BaseException as e:
            self._stop(e)

    def feed(self, data: Optional[bytes], last: bool) -> None:
        context = self.context
        if context.hasPErefs & 1:  # as sax_filter.c's evalmenu_filter_feed
            self.waited += len(data or b"")
            if self.waited >= self.look_again_at:
                context.checkIndex = 0
                context.hasPErefs &= ~1
                self.look_again_at = 2 * self.waited
        _lib.htmlParseChunk(self.ctxt, data, len(data or b""), last)
        if self.error:
            raise self.error[0]
        position = 0
        if context.input:
            source = _Input.from_address(context.input)
            position = source.consumed + (source.cur or 0) - (source.base or 0)
        if position != self.position:
            self.waited = self.look_again_at = 0
        self.position = position

    def names(self) -> int:
        return _lib.xmlDictGetUsage(self.context.dict)

    def close(self) -> None:
        _lib.htmlFreeParserCtxt(self.ctxt)


def parse(pieces: Iterable[str], start: Callable[[str, dict[str, str]], None],
          end: Callable[[str], None], raw_text: Callable[[str], None],
          attributes: Iterable[str], tags: Iterable[str] = (),
          repeated: Iterable[str] = ()) -> None:
    """Feeds the page's text to the parser; start gets the name and the attributes of each
    element that carries one of the named attributes or is one of tags (libxml2 lower-cases
    both), end the end of each of tags, raw_text the text of those of tags that hold raw text
    (<style>). Only the named attributes are decoded. An element just like one start got
    before (its name and its named attributes the same) may be left out, but for those of tags
    and repeated: start must do nothing more for it. Raises TooDeep for a page nested more
    than MAX_DEPTH deep, TooManyNames for one of more than MAX_NAMES bytes of names."""
    lib = _filter()
    parser: Union[_Filtered, _Called] = \
        _Filtered(lib, start, end, raw_text, attributes, tags, repeated) if lib is not None else \
        _Called(start, end, raw_text, attributes, tags)
    try:
        entities: set[str] = set()
        entity_bytes = 0
        waiting = b""  # what is left over from the last piece, less than FEED
        for text in pieces:
            new = set(ENTITY.findall(text)) - entities
            if new:
                entities |= new
                entity_bytes += sum(map(len, new)) + len(new)
                if entity_bytes > MAX_NAMES:
                    raise TooManyNames()
            if "\uffff" in text or "\ufffe" in text:  # sax_filter.c's separators: no characters
                text = text.replace("\uffff", "\ufffd").replace("\ufffe", "\ufffd")
            data = memoryview(waiting + text.encode("utf-8", "replace"))
            # The push parser rescans what a piece holds: one of megabytes costs seconds.
            whole = len(data) - len(data) % FEED
            for i in range(0, whole, FEED):
                parser.feed(bytes(data[i:i + FEED]), False)
                if parser.names() > MAX_NAMES:
                    raise TooManyNames()
            waiting = bytes(data[whole:])
        if waiting:
            parser.feed(waiting, False)
            if parser.names() > MAX_NAMES:
                raise TooManyNames()
        parser.feed(None, True)
    finally:
        parser.close()
