#!/usr/bin/env python3
"""The ZPC parameter image of an instance that holds the defaults of the
parameter table, written with Python's struct from the message's field
tables: u16 entry count (the MPP check rows and ELOG_ERR_ARR), then per
entry u16 length (its own two bytes counted), u32 number, the name and a
terminator, the type byte and the value (u32, f64, or a text and its
terminator). Texts without a default are empty.

  gen_zpc_image.py TABLE.tsv OUT.hex      write the fixture
  gen_zpc_image.py --check TABLE.tsv OUT.hex  compare with it
"""
import struct
import sys

# The MPP check table: name and value kind (0 integer, 1 real, 2 text).
MPP_ROWS = [
    ("LENGTH_IN_CHAR", 0), ("PARALLEL_POLICY", 0), ("USE_NEW_HASH", 0), ("COMPRESS_MODE", 0),
    ("LIST_TABLE", 0), ("LIST_TABLE_BRANCH", 0), ("LIST_TABLE_NON_BRANCH", 0),
    ("COMPATIBLE_MODE", 0), ("COUNT_64BIT", 0), ("BLANK_PAD_MODE", 0), ("ALTER_TABLE_OPT", 0),
    ("DECIMAL_FIX_STORAGE", 0), ("ENABLE_HUGE_SECIND", 0), ("PK_WITH_CLUSTER", 0),
    ("DATETIME_FMT_MODE", 0), ("SLCT_ERR_PROCESS_FLAG", 0), ("FORCE_CERTIFICATE_ENCRYPTION", 0),
    ("CAST_VARCHAR_MODE", 0), ("SPACE_COMPARE_MODE", 0), ("JSON_MODE", 0),
    ("CHAR_FIX_STORAGE", 0), ("MPP_MOTION_SYNC", 0), ("BDTA_SIZE", 0), ("USE_PLN_POOL", 0),
    ("MAX_SESSION_STATEMENT", 0), ("MAX_EP_SITES", 0), ("ZPC_SYNC_STEP", 0),
    ("ZPC_SYNC_TOTAL", 0), ("STMT_XBOX_REUSE", 0), ("HUGE_ENABLE_DEL_UPD", 0),
    ("ENABLE_INJECT_HINT", 0), ("ENABLE_FLASHBACK", 0), ("UNDO_RETENTION", 1),
    ("ALLOWED_CLIENT_VERSIONS", 2), ("SELECT_LOCK_MODE", 0), ("ENABLE_CS_CVT", 0),
    ("HFI_HP_MODE", 0), ("NUMBER_MODE", 0), ("VIEW_ACCESS_MODE", 0), ("TRUNC_CHECK_MODE", 0),
    ("PL_SQL_STRIP", 0), ("ENABLE_RLS", 0), ("FLOAT_MODE", 0), ("CTI_SCORE_MODE", 0),
    ("CAST_CLOB_MODE", 0), ("BINDDATA_COLTYPE", 0), ("WM_CONCAT_LOB", 0),
    ("VIEW_AUTHID_CHECK", 0), ("ENET_MODE", 0), ("CALC_AS_DECIMAL", 0), ("RECYCLEBIN", 0),
    ("ID_RECYCLE_FLAG", 0), ("ORA_REVERSE_MODE", 0), ("USE_JSON_DATATYPE", 0),
    ("ORA_DATE_FMT", 0), ("BF_SIZE", 0), ("TSMV_FCOPY_STEP", 0),
]
assert len(MPP_ROWS) == 57


def read_table(path):
    rows = {}
    section = None
    header = None
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith("#") or not line:
            continue
        if line.startswith("["):
            section = line
            header = None
            continue
        if section != "[zqini_rows]":
            continue
        cols = line.split("\t")
        if header is None:
            header = cols
            continue
        row = dict(zip(header, cols))
        rows[row["name"]] = row
    return rows


def value(row, kind):
    default = row["default"]
    if kind == 0:
        return struct.pack("<I", int(default, 0) if default not in ("-", "") else 0)
    if kind == 1:
        return struct.pack("<d", float(default) if default not in ("-", "") else 0.0)
    text = "" if default in ("-", '""') else default
    return text.encode() + b"\0"


def image(rows):
    out = [struct.pack("<H", 58)]
    lines = ["%s  # 58 entries" % out[0].hex()]
    for name, kind in MPP_ROWS + [("ELOG_ERR_ARR", 2)]:
        row = rows[name]
        body = struct.pack("<I", int(row["no"])) + name.encode() + b"\0" + bytes([kind])
        body += value(row, kind)
        entry = struct.pack("<H", len(body) + 2) + body
        out.append(entry)
        lines.append("%s  # %s" % (entry.hex(), name))
    return b"".join(out), "\n".join(lines) + "\n"


def main():
    args = sys.argv[1:]
    check = args and args[0] == "--check"
    if check:
        args = args[1:]
    _, text = image(read_table(args[0]))
    if check:
        if open(args[1], encoding="utf-8").read() != text:
            sys.exit("%s differs from the image the table gives" % args[1])
        return
    open(args[1], "w", encoding="utf-8").write(text)


main()
