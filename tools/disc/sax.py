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
SAX1 = 1  # not XML_SAX2_MAGIC: no structured error channel either


def parse(pieces: Iterable[str], start: Callable[[str, dict[str, str]], None],
          end: Callable[[str], None], raw_text: Callable[[str], None]) -> None:
    """Feeds the page's text to the parser; start gets each element's name and attributes
    (names lower-cased, as lxml gives them), end each end, raw_text the text of <style> and
    <script> elements."""
    error: list[BaseException] = []

    def on_start(_ctx: Optional[int], name: bytes, attributes: "ctypes._Pointer") -> None:
        if error:
            return
        try:
            found: dict[str, str] = {}
            if attributes:
                i = 0
                while attributes[i] is not None:
                    value = attributes[i + 1]
                    key = attributes[i].decode("utf-8", "replace")
                    if key not in found:
                        found[key] = value.decode("utf-8", "replace") if value is not None \
                            else ""
                    i += 2
            start(name.decode("utf-8", "replace"), found)
        except BaseException as e:  # a callback cannot raise through C
            error.append(e)

    def on_end(_ctx: Optional[int], name: bytes) -> None:
        if error:
            return
        try:
            end(name.decode("utf-8", "replace"))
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
            data = text.encode("utf-8", "replace")
            if data:
                _lib.htmlParseChunk(ctxt, data, len(data), 0)
            if error:
                raise error[0]
        _lib.htmlParseChunk(ctxt, None, 0, 1)
        if error:
            raise error[0]
    finally:
        _lib.htmlFreeParserCtxt(ctxt)
