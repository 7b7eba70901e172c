/* Stored-record frame helpers: lengths, field states, prefixes, headers of
   later-added fields, fixed widths and trailer pieces, byte by byte. */
#include "rows/nrec_frame.h"

#include "base/byte_order.h"

namespace {

/* Record widths by type code, 0 for varying codes and codes without a
   record form; CHAR and BINARY take their declared length. */
constexpr uint8_t kWidths[] = {
    0, 0, 0,  1,  0,  1, 2,  4, 8,  0, 4,  8, 0, 1,  3, 5, /* 0-15 */
    8, 0, 0,  0, 12, 24, 7, 10, 4,  8, 9, 11, 12, 4,       /* 16-29 */
};
// This code lies outside the width table, so both functions below test for it by name before they
// index kWidths.
constexpr uint32_t kBtrPointerWidth = 6;

}  // namespace

extern "C" {

int32_t nrec_type_is_fixed(uint32_t code)
{
    if (code == NTYPE_CHAR || code == NTYPE_BINARY || code == NTYPE_BTR_POINTER)
        return 1;
    // The range test must come first: codes of 30 and above have no table entry and count as not
    // fixed.
    return code < sizeof kWidths && kWidths[code] != 0 ? 1 : 0;
}

uint32_t nrec_fixed_width(const ntype* type)
{
    const uint32_t code = type->code;
    if (code == NTYPE_CHAR || code == NTYPE_BINARY)
        return type->len;
    if (code == NTYPE_BTR_POINTER)
        return kBtrPointerWidth;
    return code < sizeof kWidths ? kWidths[code] : 0;
}

// Four 2-bit states share a byte, rounded up: 4 positions take 1 byte, 5 take 2, and 0 take none.
uint32_t nrec_ctl_len(uint32_t n_napp) { return (n_napp + 3) / 4; }

void nrec_put_len(uint8_t* rec, uint32_t len)
{
    rec[0] = static_cast<uint8_t>((len >> 8) & 0x7F);
    rec[1] = static_cast<uint8_t>(len);
}

uint32_t nrec_get_len(const uint8_t* rec) { return uint32_t{rec[0] & 0x7Fu} << 8 | rec[1]; }

// Clears the two bits before setting them, so the other states in the byte survive. Position 5
// with value 3 lands in rec[3] at shift 2, which sets the bits 0x0C.
void nrec_set_ctl(uint8_t* rec, uint32_t pos, uint32_t value)
{
    uint8_t& b = rec[2 + pos / 4];
    const uint32_t shift = 2 * (pos % 4);
    b = static_cast<uint8_t>((b & ~(3u << shift)) | (value & 3u) << shift);
}

uint32_t nrec_get_ctl(const uint8_t* rec, uint32_t pos)
{
    return (rec[2 + pos / 4] >> (2 * (pos % 4))) & 3u;
}

uint32_t nrec_prefix_len(uint32_t n) { return n <= 127 ? 1 : 2; }

// A set top bit marks the one-byte form: 5 gives 85, while 300 gives 01 2C. The long form keeps 15
// bits, so n must not exceed NREC_PREFIX_MAX_LEN.
uint32_t nrec_put_prefix(uint8_t* dst, uint32_t n)
{
    if (n <= 127) {
        dst[0] = static_cast<uint8_t>(0x80 | n);
        return 1;
    }
    dst[0] = static_cast<uint8_t>((n >> 8) & 0x7F);
    dst[1] = static_cast<uint8_t>(n);
    return 2;
}

uint32_t nrec_get_prefix(const uint8_t* src, uint32_t* n)
{
    // With the top bit clear a second byte is read, so the caller must first make sure that it
    // exists.
    if ((src[0] & 0x80) != 0) {
        *n = src[0] & 0x7Fu;
        return 1;
    }
    *n = uint32_t{src[0]} << 8 | src[1];
    return 2;
}

uint32_t nrec_app_hdr_len(uint32_t n) { return n <= 31 ? 1 : 2; }

int32_t nrec_put_app_hdr(uint8_t* dst, uint32_t n, uint32_t state)
{
    if (state == NREC_CTL_NULL) {
        dst[0] = NREC_APP_NULL;
        return 1;
    }
    if (n > NREC_APP_MAX_LEN)
        return NREC_ERR_TOO_LONG;
    const uint32_t mark = (state & 1u) << 5;
    if (n <= 31) {
        dst[0] = static_cast<uint8_t>(0x80 | mark | n);
        return 1;
    }
    // The limit of 8,191 keeps n >> 8 within five bits, clear of the mark: 300 in state 1 gives 21
    // 2C.
    dst[0] = static_cast<uint8_t>(mark | n >> 8);
    dst[1] = static_cast<uint8_t>(n);
    return 2;
}

void nrec_put_empty_vblock(uint8_t* dst)
{
    dst[0] = 0xFF;
    zq_put_le32(dst + 1, 0x7FFFFFFFu);
    zq_put_le16(dst + 5, 0xFFFFu);
}

void nrec_put_u48(uint8_t* dst, uint64_t value)
{
    zq_put_le32(dst, static_cast<uint32_t>(value));
    zq_put_le16(dst + 4, static_cast<uint16_t>(value >> 32));
}

uint64_t nrec_get_u48(const uint8_t* src)
{
    return uint64_t{zq_get_le32(src)} | uint64_t{zq_get_le16(src + 4)} << 32;
}

}  // extern "C"
