#!/usr/bin/python3
"""Writes the fuzz targets' seeds, corpus/<target>/<name>, from the rows of the unit tests' tables
(tests/unit/utf_test.cpp, browser_test.cpp, text_test.cpp, tests/posix/exec_template_test.cpp,
system_test.cpp).
Run it again when a table gains a row that a fuzzer should start from."""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
URL = b"file:///media/u/Eval%20CD/line.htm"

UTF = {
    "valid": b"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
    "nul": b"a\0b",
    "invalid": b"a\xffb\xc3",
    "surrogate": b"\xed\xa0\x80",
    "overlong": b"\xc0\xaf",
    "folder": b"/media/u/Eval CD",
    "not-utf8": b"/m/\xff\xfe/x",
    "cut-off": b"/m/caf\xc3\xa9\xc3",
    "escapes": b"\x80\xc0\xaf\xed\xa0\x80",
    # The same text as UTF-16LE, for the way from text to bytes: an escape, a pair, a lone half.
    "utf16": "a\u00e9\U0001F600".encode("utf-16-le") + b"\xff\xdc\x00\xd8",
    # Two escapes whose bytes read as UTF-8 (C3 A9): they come back as one character.
    "utf16-escapes-read-as-utf8": b"\xc3\xdc\xa9\xdc",
}

EXEC = {
    "firefox": b"firefox %u",
    "chromium": b"/usr/bin/chromium %U",
    "env": b"env BAMF_DESKTOP_FILE_HINT=/x.desktop /snap/bin/firefox %u",
    "flatpak": b"flatpak run --branch=stable --command=firefox --file-forwarding "
               b"org.mozilla.firefox @@u %u @@",
    "quoted": b"\"/opt/My Browser/browser\" --new-window %u",
    "codes": b"browser --name %c --icon %i %u",
    "no-code": b"browser",
    "two-codes": b"browser %f %u",
    "percent": b"browser --title=100%% %u",
    "empty": b"",
    "blank": b"   ",
    "unmatched": b"\"/opt/browser %u",
}
ODD_URL = b"file:///a%20b/$(touch%20x);#'\"/line.htm"


def registry_buffer(value):
    """The buffer after a read: the value and its NUL (the target pads it with blanks to 256)."""
    return (value.decode("utf-8", "replace") + "\0")[:256].encode("utf-16-le")


EXE = {
    "quoted-with-arguments": b"\"C:\\Program Files\\Web Viewer\\VIEWER.EXE\" -url %1",
    "short-names": b"C:\\PROGRA~1\\WEBVIE~1\\VIEWER.EXE %1",
    "blanks-before-quote": b"   \"D:\\Apps\\Viewer.Exe\"",
    "no-exe": b"C:\\WEB\\VIEWER.COM %1",
    "first-exe-counts": b"\"C:\\Tools\\old.exe.bak\\viewer.exe\" %1",
    "doubled-quotes": b"\"\"C:\\Web\\viewer.exe\"\"",
    "empty": b"",
    "two-characters": b"xy",
    "255-bytes": b"c:\\" + b"x" * 248 + b".exe",
    "upper-case": b"C:\\WEB VIEWER\\VIEWER.EXE",
    "non-ascii": b"\"C:\\Programme\\B\xc3\x9cro \xce\xa9\\Viewer.exe\" %1",
}

# The lower-case rows of the text tests, as whole buffers: capitals, one character each for U+0130,
# beyond the BMP, a lone surrogate.
LOWER = {
    "lower-german": "\u00C4\u00D6\u00DC\u00DF.EXE",
    "lower-dotted-i": "\u0130I.EXE",
    "lower-greek-cyrillic": "\u0391\u03A9\u0416\u0100\u0101.EXE",
    "lower-beyond-bmp": "\U00010400.EXE",
    "lower-lone-surrogate": "\ud800x.EXE",
}

PAGE = {
    "root": b"line.htm",
    "blank": b"media/u/Eval CD/line.htm",
    "hash-query-percent": b"m/a#b?c%d/new.htm",
    "non-ascii": b"m/B\xc3\xbcro/line.htm",
    "not-utf8": b"m/\xff/line.htm",
}


def write(target, files):
    folder = os.path.join(HERE, "corpus", target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


write("utf", UTF)
exec_seeds = {name: t + b"\0" + URL for name, t in EXEC.items()}
exec_seeds["odd-url"] = b"b %u\0" + ODD_URL
write("exec_template", exec_seeds)
exe_seeds = {name: registry_buffer(v) for name, v in EXE.items()}
exe_seeds["read-failed"] = b""  # 256 blanks
for name, text in LOWER.items():
    exe_seeds[name] = (text + "\0").encode("utf-16-le", "surrogatepass")
write("exe_path", exe_seeds)
write("page_url", PAGE)
