"""libxml2's HTML parser, the one lxml wraps, driven as a push parser with SAX callbacks and its
error reports switched off. lxml keeps every error of a parse (a page full of markup errors
costs gigabytes); here nothing of the page is kept but what the callbacks keep."""

from __future__ import annotations

import ctypes
import ctypes.util
from typing import Callable, Iterable, Optional

import lxml.etree  # noqa: F401  (loads the libxml2 that lxml uses, and sets up its error hooks)

_lib = ctypes.CDLL(ctypes.util.find_library("xml2") or "libxml2.so.2")

_START = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p,
                          ctypes.POINTER(ctypes.c_char_p))
_END = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)
_TEXT = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(ctypes.c_char), ctypes.c_int)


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


_lib.htmlCreatePushParserCtxt.restype = ctypes.c_void_p
_lib.htmlCreatePushParserCtxt.argtypes = [ctypes.POINTER(_Handler), ctypes.c_void_p,
                                          ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                                          ctypes.c_int]
_lib.htmlCtxtUseOptions.argtypes = [ctypes.c_void_p, ctypes.c_int]
_lib.htmlParseChunk.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int]
_lib.htmlFreeParserCtxt.argtypes = [ctypes.c_void_p]

RECOVER, NOERROR, NOWARNING, NONET, HUGE = 1 << 0, 1 << 5, 1 << 6, 1 << 11, 1 << 19
IGNORE_ENC = 1 << 21  # the text is decoded already: a <meta charset> changes nothing
UTF8 = 1  # XML_CHAR_ENCODING_UTF8
FEED = 1 << 16
SAX1 = 1  # not XML_SAX2_MAGIC: no structured error channel either


def parse(pieces: Iterable[str], start: Callable[[str, dict[str, str]], None],
          end: Callable[[str], None], raw_text: Callable[[str], None],
          attributes: Iterable[str], tags: Iterable[str] = ()) -> None:
    """Feeds the page's text to the parser; start gets the name and the attributes of each
    element that carries one of the named attributes or is one of tags (libxml2 lower-cases
    both), end the end of each of tags, raw_text the text of <style> and <script> elements.
    Only the named attributes are decoded: a page's elements are millions, its links few."""
    error: list[BaseException] = []
    wanted = frozenset(name.encode() for name in attributes)
    always = frozenset(name.encode() for name in tags)

    def on_start(_ctx: Optional[int], name: bytes, pairs: "ctypes._Pointer") -> None:
        if error or not (pairs or name in always):
            return
        try:
            found: dict[str, str] = {}
            if pairs:
                i = 0
                key = pairs[0]
                while key is not None:
                    if key in wanted:
                        text = key.decode()
                        if text not in found:
                            value = pairs[i + 1]
                            found[text] = value.decode("utf-8", "replace") \
                                if value is not None else ""
                    i += 2
                    key = pairs[i]
            if found or name in always:
                start(name.decode("utf-8", "replace"), found)
        except BaseException as e:  # a callback cannot raise through C
            error.append(e)

    def on_end(_ctx: Optional[int], name: bytes) -> None:
        if error or name not in always:
            return
        try:
            end(name.decode())
        except BaseException as e:
            error.append(e)

    def on_text(_ctx: Optional[int], data: "ctypes._Pointer", length: int) -> None:
        if error:
            return
        try:
            raw_text(ctypes.string_at(data, length).decode("utf-8", "replace"))
        except BaseException as e:
            error.append(e)

    handler = _Handler()
    handler.startElement = _START(on_start)
    handler.endElement = _END(on_end)
    handler.cdataBlock = _TEXT(on_text)
    handler.initialized = SAX1
    ctxt = _lib.htmlCreatePushParserCtxt(ctypes.byref(handler), None, None, 0, None, UTF8)
    if not ctxt:
        raise MemoryError("libxml2 made no parser")
    try:
        _lib.htmlCtxtUseOptions(ctxt, RECOVER | NOERROR | NOWARNING | NONET | HUGE | IGNORE_ENC)
        for text in pieces:
            data = memoryview(text.encode("utf-8", "replace"))
            # The push parser rescans what a chunk holds: one of megabytes costs seconds.
            for i in range(0, len(data), FEED):
                piece = bytes(data[i:i + FEED])
                _lib.htmlParseChunk(ctxt, piece, len(piece), 0)
                if error:
                    raise error[0]
        _lib.htmlParseChunk(ctxt, None, 0, 1)
        if error:
            raise error[0]
    finally:
        _lib.htmlFreeParserCtxt(ctxt)
