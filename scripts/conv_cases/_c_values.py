"""What every case module needs: the C types with their widths and ranges,
the bytes of C values (little-endian, as this machine stores them), half-up
rounding of decimals and the single-precision limits."""

import decimal
import math
import struct

OK = 70000
EMPTY = 70001
LOST_SCALE = 70005
GENERAL = -70000
NO_PAIR = -70008
BAD_STRING = -70011
RANGE = -70012
FAILURE = -70013
ILLEGAL_CHAR = -70014
BAD_INDICATOR = -70032
BAD_LENGTH = -70047

# code: (name, struct format, lowest, highest) of the integer C types.
INT_CTYPES = {
    1: ("SSHORT", "<h", -2**15, 2**15 - 1),
    2: ("USHORT", "<H", 0, 2**16 - 1),
    3: ("SLONG", "<i", -2**31, 2**31 - 1),
    4: ("ULONG", "<I", 0, 2**32 - 1),
    8: ("STINYINT", "<b", -2**7, 2**7 - 1),
    9: ("UTINYINT", "<B", 0, 2**8 - 1),
    10: ("SBIGINT", "<q", -2**63, 2**63 - 1),
    11: ("UBIGINT", "<Q", 0, 2**64 - 1),
}
FLOAT, DOUBLE, BIT = 5, 6, 7
NUM_CTYPES = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]
WIDTH = {1: 2, 2: 2, 3: 4, 4: 4, 5: 4, 6: 8, 7: 1, 8: 1, 9: 1, 10: 8, 11: 8}

FLT_MIN = 1.1754943508222875e-38
FLT_MAX = 3.4028234663852886e38

CTX = decimal.Context(prec=200, rounding=decimal.ROUND_HALF_UP)


def hexbytes(b):
    return b.hex().upper()


def pack_int(ctype, v):
    return hexbytes(struct.pack(INT_CTYPES[ctype][1], v))


def pack_float(x):
    return hexbytes(struct.pack("<f", x))


def pack_double(x):
    return hexbytes(struct.pack("<d", x))


def f32(x):
    """x narrowed to single precision, as a C cast rounds it."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def half_up(d):
    """A decimal rounded to an integer, halves away from zero."""
    return int(d.quantize(decimal.Decimal(1), rounding=decimal.ROUND_HALF_UP, context=CTX))


def in_range(ctype, v):
    _, _, lo, hi = INT_CTYPES[ctype]
    return lo <= v <= hi


def float_hex(x):
    """A double as the test reads it back exactly (strtod takes hex)."""
    if math.isnan(x):
        return "nan"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    return x.hex()
