"""libxml2's HTML parser, the one lxml wraps, driven as a push parser with SAX callbacks and its
error reports switched off. lxml keeps every error of a parse (a page full of markup errors
costs gigabytes); here nothing of the page is kept but what the callbacks keep.

A page's elements are millions and its links few, so each callback does as little as it can:
only the named attributes are decoded, and the end and text callbacks are set only while one
of the named elements (<style>) is open."""

from __future__ import annotations

import ctypes
import ctypes.util
import re
from typing import Callable, Iterable, Optional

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


def parse(pieces: Iterable[str], start: Callable[[str, dict[str, str]], None],
          end: Callable[[str], None], raw_text: Callable[[str], None],
          attributes: Iterable[str], tags: Iterable[str] = ()) -> None:
    """Feeds the page's text to the parser; start gets the name and the attributes of each
    element that carries one of the named attributes or is one of tags (libxml2 lower-cases
    both), end the end of each of tags, raw_text the text of those of tags that hold raw text
    (<style>). Only the named attributes are decoded. Raises TooDeep for a page nested more
    than MAX_DEPTH deep, TooManyNames for one of more than MAX_NAMES bytes of names."""
    error: list[BaseException] = []
    wanted = frozenset(name.encode() for name in attributes)
    always = frozenset(name.encode() for name in tags)
    element_names: dict[bytes, tuple[str, bool]] = {}  # -> (name, one of tags), the first few
    attribute_names = {name: name.decode() for name in wanted}
    context: Optional[_Context] = None
    depth: Optional[memoryview] = None  # context.nameNr, read without the structure
    handler: Optional[_Handler] = None  # the parser's own copy of the callbacks
    open_tags = [0]

    def stop(e: BaseException) -> None:
        error.append(e)
        _lib.xmlStopParser(ctxt)

    def on_start(_ctx: Optional[int], name: bytes, pairs: "ctypes._Pointer") -> None:
        if error:
            return
        try:
            if depth[0] > MAX_DEPTH:  # the element is on the stack as it starts
                stop(TooDeep())
                return
            known = element_names.get(name)
            if known is None:
                if not element_names and ctypes.string_at(context.name) != name:
                    raise RuntimeError("libxml2's parser context is not laid out as expected")
                known = (name.decode("utf-8", "replace"), name in always)
                if len(element_names) < NAMES_KEPT:  # a page may name millions
                    element_names[name] = known
            if pairs:
                found: Optional[dict[str, str]] = None
                i = 0
                key = pairs[0]
                while key is not None:
                    if key in wanted:
                        text = attribute_names[key]
                        if found is None:
                            found = {}
                        if text not in found:
                            value = pairs[i + 1]
                            found[text] = value.decode("utf-8", "replace") \
                                if value is not None else ""
                    i += 2
                    key = pairs[i]
                if found is not None or known[1]:
                    start(known[0], found or {})
            elif known[1]:
                start(known[0], {})
            if known[1]:
                open_tags[0] += 1
                handler.endElement = end_callback
                handler.cdataBlock = text_callback
        except BaseException as e:  # a callback cannot raise through C
            stop(e)

    def on_end(_ctx: Optional[int], name: bytes) -> None:
        if error:
            return
        try:
            if name not in always:
                return
            open_tags[0] -= 1
            if open_tags[0] <= 0:
                open_tags[0] = 0
                handler.endElement = _END()
                handler.cdataBlock = _TEXT()
            end(name.decode())
        except BaseException as e:
            stop(e)

    def on_text(_ctx: Optional[int], data: int, length: int) -> None:
        if error:
            return
        try:
            raw_text(ctypes.string_at(data, length).decode("utf-8", "replace"))
        except BaseException as e:
            stop(e)

    start_callback = _START(on_start)
    end_callback = _END(on_end)
    text_callback = _TEXT(on_text)
    callbacks = _Handler()
    callbacks.startElement = start_callback
    callbacks.initialized = SAX1
    ctxt = _lib.htmlCreatePushParserCtxt(ctypes.byref(callbacks), None, None, 0, None, UTF8)
    if not ctxt:
        raise MemoryError("libxml2 made no parser")
    try:
        context = ctxt.contents
        depth = memoryview((ctypes.c_int * 1).from_address(
            ctypes.addressof(context) + _Context.nameNr.offset)).cast("B").cast("i")
        handler = context.sax.contents
        _lib.htmlCtxtUseOptions(ctxt, RECOVER | NOERROR | NOWARNING | NONET | HUGE | IGNORE_ENC)
        entities: set[str] = set()
        entity_bytes = 0
        for text in pieces:
            new = set(ENTITY.findall(text)) - entities
            if new:
                entities |= new
                entity_bytes += sum(map(len, new)) + len(new)
                if entity_bytes > MAX_NAMES:
                    raise TooManyNames()
            data = memoryview(text.encode("utf-8", "replace"))
            # The push parser rescans what a chunk holds: one of megabytes costs seconds.
            for i in range(0, len(data), FEED):
                piece = bytes(data[i:i + FEED])
                _lib.htmlParseChunk(ctxt, piece, len(piece), 0)
                if error:
                    raise error[0]
                if _lib.xmlDictGetUsage(context.dict) > MAX_NAMES:
                    raise TooManyNames()
        _lib.htmlParseChunk(ctxt, None, 0, 1)
        if error:
            raise error[0]
    finally:
        _lib.htmlFreeParserCtxt(ctxt)
