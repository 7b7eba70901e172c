"""Cases of binding application values to server BINARY, VARBINARY, ROWID,
BLOB and BFILE values.

Expected bytes come from Python's own bytes.fromhex (an odd count of digits
read with a "0" in front), the ROWID text from the 108-bit layout (8 zero
bits, the 16-bit first part, 4 zero bits, the 32-bit second part, the
48-bit row number, six bits a character in the RFC 4648 alphabet), the old
8-byte ROWID from shifting the parts into one 64-bit word by the session
layout, stored in this machine's byte order (little-endian).

Rows: as in bind.py (name, C type, source bytes, length, server type, its
declared length and scale, the room, the context switches, then the code,
the bytes written, the written length, source used and taken). Extra
switches: pv (the server's protocol version), rl=MAXHPNO,MAXEPNO,EBITS,RBITS
(the ROWID layout).
"""

import struct

from conv_cases.bind import COLUMNS, row

NAME = "bin_lob"
HEADER = [
    "Binding application values to server BINARY, VARBINARY, ROWID, BLOB and",
    "BFILE values. Zone switches as in bind.tsv, and pv (protocol version),",
    "rl=MAXHPNO,MAXEPNO,EBITS,RBITS (ROWID layout).",
]

NCHAR, SLONG, ULONG, SBIGINT, UBIGINT, BINARY, DEFAULT = 0, 3, 4, 10, 11, 12, 30
S_VARCHAR, S_BLOB, S_BINARY, S_VARBINARY, S_ROWID = 2, 12, 17, 18, 28
UTF8 = 1

OK, EMPTY, PART = 70000, 70001, 70002
TRUNCATED, NO_PAIR, BAD_STRING, RANGE, FAILURE = -70005, -70008, -70011, -70012, -70013
ROWID_VERSION = -70100

B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"

# Layouts: a single server (no first part, 48-bit row numbers) and a
# cluster of four nodes with 44-bit row numbers.
SINGLE = (0xFFFE, 0, 0, 48)
CLUSTER = (2 ** 18 - 1, 3, 2, 44)


def layout(rl):
    return "rl=%d,%d,%d,%d" % rl


def rowid_text(epno, hpno, rowno):
    v = (epno << 84) | (hpno << 48) | rowno
    return "".join(B64[(v >> (6 * (17 - i))) & 63] for i in range(18))


def rowid_bin(epno, hpno, rowno):
    return struct.pack(">HI", epno, hpno) + rowno.to_bytes(6, "big")


def old_rowid(rl, epno, hpno, rowno):
    """The packed word's bytes, or None when a part does not fit."""
    max_hpno, max_epno, ebits, rbits = rl
    if hpno > max_hpno or epno > max_epno or rowno >= 2 ** rbits:
        return None
    word = rowno | (hpno << rbits) | ((epno << (64 - ebits)) if ebits else 0)
    return struct.pack("<Q", word)


def hex_value(text):
    digits = text[2:] if len(text) > 2 and text[:2] in ("0x", "0X") else text
    return bytes.fromhex(("0" if len(digits) % 2 else "") + digits)


def binary_rows():
    rows = []
    for text in ["0x0A1", "0XAB", "abcd", "0x1", "0x0", ""]:
        v = hex_value(text)
        src = text.encode()
        rows.append(row("hex %r into VARBINARY(4)" % text, NCHAR, src, None, S_VARBINARY, 4,
                        out=v))
        rows.append(row("hex %r into BINARY(4)" % text, NCHAR, src, None, S_BINARY, 4,
                        out=v + bytes(4 - len(v))))
    for text in ["0x", "12G4", "x1", "00x1", "0x-1", " 12"]:
        for stype in (S_BINARY, S_VARBINARY):
            rows.append(row("hex %r refused" % text, NCHAR, text.encode(), None, stype, 4,
                            code=FAILURE))
    rows += [
        row("six digits into VARBINARY(2)", NCHAR, b"ABCDEF", None, S_VARBINARY, 2,
            code=TRUNCATED),
        row("six digits into BINARY(2)", NCHAR, b"ABCDEF", None, S_BINARY, 2, code=TRUNCATED),
        row("BINARY(4) in a room of 3", NCHAR, b"AB", None, S_BINARY, 4, room=3,
            code=TRUNCATED),
        row("empty into BINARY(3)", NCHAR, b"", None, S_BINARY, 3, out=bytes(3)),
        row("UTF-16 hex into VARBINARY", NCHAR, "0x0A1".encode("utf-16-le"), None,
            S_VARBINARY, 4, zone="utf16=%d,%d" % (UTF8, UTF8), out=bytes.fromhex("00A1")),
        row("UTF-16 non-digit", NCHAR, "0x\u4e2d".encode("utf-16-le"), None, S_VARBINARY, 4,
            zone="utf16=%d,%d" % (UTF8, UTF8), code=FAILURE),
    ]
    for ctype in (BINARY, DEFAULT):
        for n in (0, 3, 4):
            src = bytes(range(1, n + 1))
            rows.append(row("%d bytes into BINARY(4)" % n, ctype, src, None, S_BINARY, 4,
                            out=src + bytes(4 - n)))
            rows.append(row("%d bytes into VARBINARY(4)" % n, ctype, src, None, S_VARBINARY, 4,
                            out=src))
        for stype in (S_BINARY, S_VARBINARY):
            rows.append(row("5 bytes into 4", ctype, bytes(5), None, stype, 4, code=TRUNCATED))
    return rows


def rowid_rows():
    rows = []
    values = [(0, 2, 3), (1, 2, 3), (0, 0xFFFE, 2 ** 44), (3, 2 ** 18 - 1, 2 ** 44 - 1),
              (0, 0, 0)]
    for v in values:
        text = rowid_text(*v).encode()
        rows.append(row("text %s, protocol 9" % text.decode(), NCHAR, text, None, S_ROWID,
                        zone="pv=9;" + layout(SINGLE), out=rowid_bin(*v)))
        rows.append(row("binary %r, protocol 9" % (v,), BINARY, rowid_bin(*v), None, S_ROWID,
                        zone="pv=9;" + layout(SINGLE), out=rowid_bin(*v)))
        for rl in (SINGLE, CLUSTER):
            old = old_rowid(rl, *v)
            zone = "pv=8;" + layout(rl)
            if old is None:
                rows.append(row("text %s, protocol 8, %r" % (text.decode(), rl), NCHAR, text,
                                None, S_ROWID, zone=zone, code=ROWID_VERSION))
                rows.append(row("binary %r, protocol 8, %r" % (v, rl), BINARY, rowid_bin(*v),
                                None, S_ROWID, zone=zone, code=ROWID_VERSION))
            else:
                rows.append(row("text %s, protocol 8, %r" % (text.decode(), rl), NCHAR, text,
                                None, S_ROWID, zone=zone, out=old))
                rows.append(row("binary %r, protocol 8, %r" % (v, rl), BINARY, rowid_bin(*v),
                                None, S_ROWID, zone=zone, out=old))
    good = rowid_text(0, 2, 3)
    for name, text in [("17 characters", good[:17]), ("19 characters", good + "A"),
                       ("first character B", "B" + good[1:]),
                       ("second character of 16", good[0] + "Q" + good[2:]),
                       ("fifth character of 4", good[:4] + "E" + good[5:]),
                       ("character outside the alphabet", good[:17] + "*")]:
        rows.append(row("ROWID text: " + name, NCHAR, text.encode(), None, S_ROWID,
                        zone="pv=9;" + layout(SINGLE), code=BAD_STRING))
    # The dispatcher sends empty text for a fixed-size type as NULL.
    rows.append(row("ROWID text: empty", NCHAR, b"", None, S_ROWID,
                    zone="pv=9;" + layout(SINGLE), code=EMPTY, out=b""))
    rows.append(row("UTF-16 ROWID text", NCHAR, good.encode("utf-16-le"), None, S_ROWID,
                    zone="pv=9;utf16=%d,%d;%s" % (UTF8, UTF8, layout(SINGLE)),
                    out=rowid_bin(0, 2, 3)))
    for n in (11, 13):
        rows.append(row("binary ROWID of %d bytes" % n, BINARY, bytes(n), None, S_ROWID,
                        zone="pv=9;" + layout(SINGLE), code=BAD_STRING))
    # Integers: the old word itself below protocol 9, unpacked from 9 on.
    ints = [(SBIGINT, "<q", 12345), (SBIGINT, "<q", -1), (SLONG, "<i", -1),
            (ULONG, "<I", 0xFFFFFFFF), (UBIGINT, "<Q", 2 ** 64 - 1),
            (SBIGINT, "<q", (2 << 48) | 3), (UBIGINT, "<Q", 0xFFFE << 48)]
    for ctype, fmt, value in ints:
        src = struct.pack(fmt, value)
        word = value & (2 ** 64 - 1)  # SLONG sign-extended, ULONG zero-extended
        rows.append(row("integer %d, protocol 8" % value, ctype, src, None, S_ROWID,
                        zone="pv=8;" + layout(SINGLE), out=struct.pack("<Q", word)))
        for rl in (SINGLE, CLUSTER):
            max_hpno, max_epno, ebits, rbits = rl
            epno = word >> (64 - ebits) if ebits else 0
            hpno = (word >> rbits) & (2 ** (64 - rbits - ebits) - 1)
            rowno = word & (2 ** rbits - 1)
            zone = "pv=9;" + layout(rl)
            name = "integer %d, protocol 9, %r" % (value, rl)
            if hpno > max_hpno or epno > max_epno:
                rows.append(row(name, ctype, src, None, S_ROWID, zone=zone, code=RANGE))
            else:
                rows.append(row(name, ctype, src, None, S_ROWID, zone=zone,
                                out=rowid_bin(epno, hpno, rowno)))
    return rows


def blob_value(text):
    """A BLOB skips "0x" even when no digit follows."""
    digits = text[2:] if text[:2] in ("0x", "0X") else text
    return bytes.fromhex(("0" if len(digits) % 2 else "") + digits)


def blob_rows():
    rows = []
    for text in ["0xABC", "0XABC", "abc", "0x", "", "0x0"]:
        rows.append(row("hex %r into BLOB" % text, NCHAR, text.encode(), None, S_BLOB,
                        out=blob_value(text)))
    rows += [
        row("letter outside a-f", NCHAR, b"0xAG", None, S_BLOB, code=FAILURE),
        row("more bytes than the room", NCHAR, b"ABCDEF", None, S_BLOB, room=2, code=FAILURE),
        row("exactly the room", NCHAR, b"0xABCD", None, S_BLOB, room=2,
            out=bytes.fromhex("ABCD")),
        row("UTF-16 hex into BLOB", NCHAR, "0xABC".encode("utf-16-le"), None, S_BLOB,
            zone="utf16=%d,%d" % (UTF8, UTF8), out=bytes.fromhex("0ABC")),
        row("UTF-16 non-digit into BLOB", NCHAR, "0xA\u4e2d".encode("utf-16-le"), None, S_BLOB,
            zone="utf16=%d,%d" % (UTF8, UTF8), code=FAILURE),
    ]
    for ctype in (BINARY, DEFAULT):
        rows += [
            row("bytes into BLOB", ctype, b"\x00\x01\xfe", None, S_BLOB, out=b"\x00\x01\xfe"),
            row("bytes past the room", ctype, b"\x01\x02\x03\x04\x05", None, S_BLOB, room=3,
                code=PART, out=b"\x01\x02\x03", used=3, taken=3),
            row("BLOB of objects, bytes that are no image", ctype, b"\x01\x02", None, S_BLOB, scale=5,
                code=FAILURE),
        ]
    return rows


def bfile_rows():
    def bf(name, text, code=OK, out=None, room=600):
        src = text.encode()
        if out is None and code >= 0:
            out = text.rstrip(" ").encode() if code == OK else b""
        return row(name, NCHAR, src, None, S_VARCHAR, 512, 6, room=room, code=code, out=out)
    return [
        bf("directory and file", "D1:a.txt"),
        bf("trailing blanks dropped", "D1:a.txt   "),
        bf("directory alone", "D1:", EMPTY),
        bf("file alone", ":a.txt", EMPTY),
        bf("a second colon", "D1:a:b", BAD_STRING),
        bf("an id after the file", "D1:a.txt:         5", BAD_STRING),
        bf("no colon", "a.txt", BAD_STRING),
        bf("directory of 128", "d" * 128 + ":f"),
        bf("directory of 129", "d" * 129 + ":f", BAD_STRING),
        bf("file of 256", "d:" + "f" * 256),
        bf("file of 257", "d:" + "f" * 257, BAD_STRING),
        bf("text over 512 bytes", "d:" + "f" * 600, BAD_STRING),
        bf("more than the room", "D1:a.txt", TRUNCATED, room=7),
    ]


def sections():
    return [("binary", COLUMNS, binary_rows()), ("rowid", COLUMNS, rowid_rows()),
            ("blob", COLUMNS, blob_rows()), ("bfile", COLUMNS, bfile_rows())]
