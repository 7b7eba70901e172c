"""Server values fetched into application text buffers, one value at a time.

Each case names a server type (code, declared length, scale word), the
value's bytes (a DEC as "dec:" and its decimal text, which the test turns
into the stored form), the code pages (application, server; the answer
conversion mode follows from them), whether the buffer is UTF-16, CHAR_CHK,
the client kind, whether DEC pads its fraction (dec_with_zero) and the
buffer size (-1: no buffer). The outcome: the result code, the buffer's
bytes from its start ('-' when nothing is written; every byte after them
must keep its preset A5), and the source bytes used, bytes written and full
length ('-' for outputs an error leaves unset).

The texts come from Python (str of integers, decimal, base64 for the
ROWID's four groups); the code pages from Python's codecs, checked against
the iconv command and ICU's uconv where they are installed. Placing follows the rules an
application sees: number text fits whole with its NUL or is refused (cut
for client kinds 7 and 8), binary and character data are cut on a whole
byte or character, and a buffer with no room for the NUL gets nothing.
"""

import base64
import functools
import shutil
import struct
import subprocess
from decimal import Decimal

NAME = "fetch_text"

OK, TRUNC, SHORT, CUT_CHAR = 70000, 70004, -70018, -70037

CHAR, VARCHAR2, VARCHAR, BIT, TINYINT, SMALLINT, INT, BIGINT, DEC = 0, 1, 2, 3, 5, 6, 7, 8, 9
BINARY, CLOB, ROWID = 17, 19, 28

UTF8, GBK, GB18030 = 1, 2, 10
CODECS = {UTF8: "utf-8", GBK: "gbk", GB18030: "gb18030"}
ICONV = {UTF8: "UTF-8", GBK: "GBK", GB18030: "GB18030"}

KINDS = (1, 7)
AMPLE = 64

_ICONV = shutil.which("iconv")
_UCONV = shutil.which("uconv")


def external(tool, data, src, dst):
    """The bytes a converter command (iconv, or ICU's uconv) makes of data,
    or None without the command."""
    if tool is None:
        return None
    out = subprocess.run([tool, "-f", src, "-t", dst], input=data, capture_output=True,
                         check=True)
    return out.stdout


@functools.lru_cache(maxsize=None)
def encode(text, code, utf16):
    """Text in the output form, checked against iconv and ICU."""
    name, iname = ("utf-16-le", "UTF-16LE") if utf16 else (CODECS[code], ICONV[code])
    out = text.encode(name)
    for tool in (_ICONV, _UCONV):
        ref = external(tool, text.encode("utf-8"), "UTF-8", iname)
        assert ref is None or ref == out, (tool, text, name, ref, out)
    return out


def fetch_mode(app, server):
    if server == UTF8 and app != UTF8:
        return 1
    if app == UTF8 and server != UTF8:
        return 2
    if app == GBK and server == GB18030:
        return 4
    return 0


def sizes(exact):
    return sorted({-1, 0, 1, 2, max(exact - 1, 0), exact, AMPLE})


def hexs(b):
    return b.hex() if b else "-"


# ---- placing ----

def place_number(out, size, kind, unit):
    """Number-like text (already in its output form)."""
    full = len(out)
    if size < 0:
        return TRUNC, None, 0, full
    if full > size - unit and kind not in (7, 8):
        return SHORT, None, None, None
    if size < unit:
        return TRUNC, None, 0, full
    n = min(full, size - unit)
    n -= n % unit
    return (TRUNC if n < full else OK), out[:n] + b"\0" * unit, n, full


def place_hex(data, size, utf16):
    per, unit = (4, 2) if utf16 else (2, 1)
    full = per * len(data)
    if size < 0 or size < unit:
        return TRUNC, None, 0, full, 0
    k = min(len(data), (size - unit) // per)
    text = data[:k].hex().encode("ascii")
    out = text.decode().encode("utf-16-le") if utf16 else text
    return (TRUNC if k < len(data) else OK), out + b"\0" * unit, len(out), full, k


def whole_chars(src, code):
    """The source split into its characters (bytes) and a cut tail."""
    chars = []
    i = 0
    while i < len(src):
        for n in range(1, 5):
            try:
                chars.append((src[i:i + n], src[i:i + n].decode(CODECS[code])))
                i += n
                break
            except UnicodeDecodeError:
                continue
        else:
            return chars, src[i:]
    return chars, b""


def place_chars(src, type_code, declared, app, server, utf16, chk, size):
    """Character data by the answer mode; returns code, bytes, used,
    written, full."""
    mode = fetch_mode(app, server)
    if not utf16 and mode == 0:
        full = declared if type_code in (CHAR, VARCHAR2) else len(src)
        if size < 0:
            return (TRUNC if src else OK), None, 0, 0, full
        if size == 0:
            return (TRUNC if src else OK), None, 0, 0, full
        n = len(src) if len(src) < size else size - 1
        return (TRUNC if n < len(src) else OK), src[:n] + b"\0", n, n, full
    chars, tail = whole_chars(src, server)
    if tail and (chk or utf16):
        return CUT_CHAR, None, None, None, None
    outs = [(b, encode(t, app, utf16)) for b, t in chars]
    full = sum(len(o) for _, o in outs)
    unit = 2 if utf16 else 1
    if size < 0 or size < unit:
        return TRUNC, None, 0, 0, full
    room = size - unit
    placed = b""
    used = 0
    for b, o in outs:
        if len(placed) + len(o) > room:
            return TRUNC, placed + b"\0" * unit, used, len(placed), full
        placed += o
        used += len(b)
    return OK, placed + b"\0" * unit, used, len(placed), full


# ---- the values ----

def rowid_text(b):
    """The 18 characters of a 12-byte ROWID: the first two bytes as one
    base64 group behind a zero byte, the third byte in two characters, then
    three groups of three."""
    alpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    return (base64.b64encode(b"\0" + b[0:2]).decode() + alpha[b[2] >> 6] + alpha[b[2] & 0x3F]
            + base64.b64encode(b[3:12]).decode())


def dec_text(text, scale, with_zero):
    d = Decimal(text)
    if with_zero:
        return str(d.quantize(Decimal(1).scaleb(-scale)))
    s = format(d.normalize(), "f") if d != 0 else "0"
    return s


NUMBERS = [
    ("BIT 1", BIT, 1, 0, b"\x01", "1"),
    ("BIT 0", BIT, 1, 0, b"\x00", "0"),
    ("BIT 7", BIT, 1, 0, b"\x07", "1"),
    ("TINYINT -5", TINYINT, 1, 0, struct.pack("<b", -5), "-5"),
    ("SMALLINT -1234", SMALLINT, 2, 0, struct.pack("<h", -1234), "-1234"),
    ("INT 12345", INT, 4, 0, struct.pack("<i", 12345), "12345"),
    ("INT min", INT, 4, 0, struct.pack("<i", -2**31), str(-2**31)),
    ("BIGINT min", BIGINT, 8, 0, struct.pack("<q", -2**63), str(-2**63)),
    ("BIGINT 0", BIGINT, 8, 0, struct.pack("<q", 0), "0"),
    ("ROWID", ROWID, 12, 0, bytes(range(1, 13)), None),
]

DECS = [
    ("DEC 123.45", 10, 2, "123.45", 0),
    ("DEC -0.05", 10, 2, "-0.05", 0),
    ("DEC 1.5 padded", 10, 2, "1.5", 1),
    ("DEC 1.5", 10, 2, "1.5", 0),
    ("DEC 100", 10, 0, "100", 0),
]

# label, type, declared, text, server code page
CHARS = [
    ("VARCHAR abc", VARCHAR, 20, "abc", None),
    ("CHAR(10) ab", CHAR, 10, "ab" + " " * 8, None),
    ("VARCHAR empty", VARCHAR, 20, "", None),
    ("VARCHAR 中文", VARCHAR, 20, "中文", None),
    ("CLOB aé中", CLOB, 0, "aé中", None),
]

# application, server, UTF-16 buffer
CHAR_PAGES = [(UTF8, UTF8, False), (GBK, UTF8, False), (UTF8, GBK, False),
              (GBK, GB18030, False), (UTF8, UTF8, True), (GBK, GB18030, True)]


def row(label, t, length, scale, source, app, server, utf16, chk, kind, dwz, size, res):
    code, dst, used, written, full = res
    f = lambda v: "-" if v is None else str(v)
    return "\t".join([label, str(t), str(length), str(scale), source, str(app), str(server),
                      str(int(utf16)), str(chk), str(kind), str(dwz), str(size), str(code),
                      hexs(dst), f(used), f(written), f(full)])


def number_rows(label, t, length, scale, source, text, dwz, src_len):
    out = []
    for utf16 in (False, True):
        enc = text.encode("utf-16-le") if utf16 else text.encode("ascii")
        unit = 2 if utf16 else 1
        for kind in KINDS:
            for size in sizes(len(enc) + unit):
                code, dst, written, full = place_number(enc, size, kind, unit)
                used = None if code < 0 else src_len
                out.append(row(label, t, length, scale, source, UTF8, UTF8, utf16, 0, kind, dwz,
                               size, (code, dst, used, written, full)))
    return out


def rows():
    out = ["\t".join(["label", "type", "length", "scale", "source", "app", "server", "utf16",
                      "chk", "kind", "dwz", "size", "code", "dst", "used", "written", "full"])]
    for label, t, length, _, src, text in NUMBERS:
        text = text if text is not None else rowid_text(src)
        out += number_rows(label, t, length, 0, src.hex(), text, 0, len(src))
    for label, prec, scale, value, dwz in DECS:
        text = dec_text(value, scale, dwz)
        out += number_rows(label, DEC, prec, scale, "dec:" + value, text, dwz, -1)
    for data in (b"\x01\xab", b"", bytes(range(200, 220))):
        for utf16 in (False, True):
            per, unit = (4, 2) if utf16 else (2, 1)
            for size in sizes(per * len(data) + unit) + [per * len(data)]:
                code, dst, written, full, used = place_hex(data, size, utf16)
                out.append(row("BINARY " + (data.hex() or "empty"), BINARY, 20, 0,
                               data.hex() or "-", UTF8, UTF8, utf16, 0, 1, 0, size,
                               (code, dst, used, written, full)))
    for label, t, declared, text, _ in CHARS:
        for app, server, utf16 in CHAR_PAGES:
            src = text.encode(CODECS[server])
            for chk in (0, 1):
                variants = [(label, src)]
                if len(src) > 1 and not src.isascii():
                    variants.append((label + " cut", src[:-1]))
                for name, s in variants:
                    _, _, _, _, full = place_chars(s, t, declared, app, server, utf16, 0, AMPLE)
                    unit = 2 if utf16 else 1
                    for size in sizes((full or 0) + unit):
                        code, dst, used, written, f = place_chars(s, t, declared, app, server,
                                                                  utf16, chk, size)
                        out.append(row(name, t, declared, 0, s.hex() or "-", app, server, utf16,
                                       chk, 1, 0, size, (code, dst, used, written, f)))
    return out
