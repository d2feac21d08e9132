"""The URLs of CSS, read as the CSS syntax's tokenizer reads them, in one pass over pieces of the
text: url(), url("...") and image-set("...") strings, and the string of @import. Time and memory
grow with the text, never faster; tinycss2 decodes only the tokens that hold escapes."""

from __future__ import annotations

import functools
import re
from typing import Iterator, Optional

import tinycss2

_ESCAPE = r"\\(?:[0-9a-fA-F]{1,6}[ \t\n\r\f]?|[\s\S])"
_NAME = r"(?:[-\w\x80-\U0010ffff]|%s)" % _ESCAPE
TOKEN = re.compile(r"""
    (?P<comment>/\*)
  | (?P<string>"(?:[^"\\\n]|\\[\s\S])*(?:"|(?=\n)|\Z)|'(?:[^'\\\n]|\\[\s\S])*(?:'|(?=\n)|\Z))
  | (?P<url>(?:u|U|\\0{0,4}(?:75|55)[ \t\n\r\f]?)(?:r|R|\\0{0,4}(?:72|52)[ \t\n\r\f]?)
           (?:l|L|\\0{0,4}(?:6c|6C|4c|4C)[ \t\n\r\f]?)\([ \t\n\r\f]*
           (?:[^"'()\\ \t\n\r\f]|%(escape)s)*[ \t\n\r\f]*(?:\)|\Z))
  | (?P<function>-?%(name)s+\()
  | (?P<at>@%(name)s+)
  | (?P<name>%(name)s+)
  | (?P<open>[(\[{])
  | (?P<close>[)\]}])
  | (?P<space>[ \t\n\r\f]+)
  | (?P<other>[^"'/\\()\[\]{}@ \t\n\r\f\w\x80-\U0010ffff-]+|[\s\S])
""" % {"escape": _ESCAPE, "name": _NAME}, re.X)
# Most of a style sheet is neither of these: taken a run at a time.
FAST = re.compile(r"""(?P<plain>[^"'/\\()\[\]{}@]+)|(?P<open>\()""")
# Outside functions, blocks and brackets change nothing of what is a URL, nor do whole
# comments, nor whole strings but @import's: taken in C, a run at a time.
FASTER = re.compile(r"""(?P<plain>[^"'/\\()@]+)|(?P<open>\()""")
FASTEST = re.compile(r"""(?P<plain>(?:[^"'/\\()@]+|/(?![*]|\Z)|/\*[^*]*\*+(?:[^/*][^*]*\*+)*/
    |"[^"\\\n]*(?:\\[\s\S][^"\\\n]*)*"|'[^'\\\n]*(?:\\[\s\S][^'\\\n]*)*')+)
    |(?P<open>\()""", re.X)
# Outside any function, block or @import, most of a style sheet is runs of characters, whole
# comments and whole strings, up to a url() that holds no escape: one match each, in C, up to
# and with the url(), so that Python sees one match per URL. A "u" that starts no "url(" is a
# character of the run; one that does starts a URL only where no name goes on before it. Where
# a run stops short of a URL (another function, an escape, an at-rule, an unclosed comment or
# string), the token-by-token reading takes over.
_BLANK = r"[ \t\n\r\f]*"
TOP = re.compile(r"""(?:[^"'/\\(@uU]+|(?<=[-\w\x80-\U0010ffff])[uU]|[uU](?![rR][lL]\()
        |/(?!\*)|/\*[^*]*\*+(?:[^/*][^*]*\*+)*/
        |"[^"\\\n]*(?:\\[\s\S][^"\\\n]*)*"|'[^'\\\n]*(?:\\[\s\S][^'\\\n]*)*')*
    (?:[uU][rR][lL]\(%(blank)s(?:"(?P<double>[^"\\\n]*)"|'(?P<single>[^'\\\n]*)'
        |(?P<bare>[^"'()\\ \t\n\r\f]*))%(blank)s\)|(?P<stop>))""" % {"blank": _BLANK}, re.X)
STOP = TOP.groupindex["stop"]
NAME_CHARACTERS = re.compile(r"[-\w\x80-\U0010ffff]*")
URL_FUNCTIONS = ("url", "image-set", "-webkit-image-set")
PIECE = 1 << 20


@functools.lru_cache(maxsize=4096)  # style sheets repeat their URLs
def _decoded(token: str) -> str:
    """The value of a string or url token, or the name of a function, escapes decoded."""
    if "\\" not in token:
        if token[:1] in ("'", '"'):
            return token[1:-1] if len(token) > 1 and token[-1] == token[0] else token[1:]
        return token
    parsed = tinycss2.parse_component_value_list(token)
    if not parsed:
        return ""
    first = parsed[0]
    if first.type in ("string", "url"):
        return first.value
    if first.type == "function":
        return first.lower_name
    if first.type == "ident":
        return first.lower_value
    return token


def _name_start(run: str) -> int:
    """Where the name that ends the run starts (its length where none does)."""
    # Read backwards, from the run's end: a search for a name at the end would try each place
    # of a long run.
    window = 256
    while True:
        length = NAME_CHARACTERS.match(run[-window:][::-1]).end()
        if length < window or window >= len(run):
            return len(run) - length
        window *= 16


def _url_value(token: str) -> str:
    inside = token[token.index("(") + 1:]
    if inside.endswith(")"):
        inside = inside[:-1]
    inside = inside.strip(" \t\n\r\f")
    return _decoded("url(%s)" % inside) if "\\" in inside else inside


class Scanner:
    """Feed it the text in pieces; each feed gives the URLs that the text so far completes."""

    def __init__(self) -> None:
        self.buffer = ""
        self.functions: list[str] = []  # the open functions and blocks, innermost last
        self.strings_taken: list[int] = []  # strings taken by each open url()
        self.importing = False
        self.in_comment = False

    def feed(self, text: str, final: bool = False) -> Iterator[str]:
        buffer = self.buffer + text
        i, n = 0, len(buffer)
        while i < n:
            if not (self.functions or self.importing or self.in_comment):
                for m in TOP.finditer(buffer, i):
                    end = m.end()
                    if end == n and not final:
                        break  # a name or a url() may go on in the next piece
                    i = end
                    group = m.lastindex  # the one of double, single, bare and stop that matched
                    if group == STOP:
                        if i < n and buffer[i] == "(":  # a function: read from its name
                            i -= len(m.group()) - _name_start(m.group())
                        break
                    yield m.group(group)
                if i >= n:
                    break
            if self.in_comment:
                end = buffer.find("*/", i)
                if end < 0:
                    i = n if final else max(i, n - 1)
                    break
                i = end + 2
                self.in_comment = False
                continue
            m = (FAST if self.functions else FASTER if self.importing else
                 FASTEST).match(buffer, i)
            if m is not None and m.lastgroup == "plain":
                if m.end() == n and not final:
                    # A name may go on in the next piece: only that is kept, so that a piece
                    # is never read again.
                    run = m.group()
                    cut = m.start() + _name_start(run)
                    self.importing = self.importing and not \
                        buffer[i:cut].strip(" \t\n\r\f")
                    i = cut
                    break
                if m.end() < n and buffer[m.end()] == "(":
                    # A function's name or url(: read it whole, from the name's start.
                    name = _name_start(m.group())
                    if name < len(m.group()):
                        before = m.start() + name
                        if before > i:
                            self.importing = False
                        i = before
                        m = TOKEN.match(buffer, i)
                    else:
                        self.importing = self.importing and not m.group().strip()
                        i = m.end()
                        continue
                else:
                    self.importing = self.importing and not m.group().strip(" \t\n\r\f")
                    i = m.end()
                    continue
            else:
                m = TOKEN.match(buffer, i)
            if m is None:  # cannot happen: the last alternative takes any character
                i += 1
                continue
            kind, token = m.lastgroup, m.group()
            if not final and m.end() == n and kind not in ("open", "close"):
                break  # it may go on in the next piece
            i = m.end()
            if kind == "comment":
                self.in_comment = True
            elif kind == "space":
                pass
            elif kind == "url":
                self.importing = False
                yield _url_value(token)
            elif kind == "string":
                value = None
                if self.importing:
                    value = _decoded(token)
                elif self.functions and self.functions[-1] in URL_FUNCTIONS:
                    if self.functions[-1] != "url" or self.strings_taken[-1] == 0:
                        value = _decoded(token)
                    self.strings_taken[-1] += 1
                self.importing = False
                if value is not None:
                    yield value
            elif kind == "function":
                name = _decoded(token[:-1] + "(").lower() if "\\" in token else \
                    token[:-1].lower()
                self.functions.append(name)
                self.strings_taken.append(0)
                self.importing = False
            elif kind == "open":
                self.functions.append(token)
                self.strings_taken.append(0)
                self.importing = False
            elif kind == "close":
                if self.functions:
                    self.functions.pop()
                    self.strings_taken.pop()
                self.importing = False
            elif kind == "at":
                self.importing = _decoded(token[1:]).lower() == "import"
            else:
                self.importing = False
        self.buffer = buffer[i:]

    def close(self) -> Iterator[str]:
        yield from self.feed("", final=True)


def urls(text: str) -> list[str]:
    scanner = Scanner()
    found = list(scanner.feed(text))
    return found + list(scanner.close())
