/* The adaptive packer of a stream of batches: one-byte type codes, a
   column-flags byte per column, null flags as bits where that suffices,
   and constant, sequence and base-plus-offset forms for integer and
   string columns. A few trial calls of every 256 compress and analyse
   everything; the rest of the cycle follows what the trials learnt. */
#include <cstring>

#include "base/byte_order.h"
#include "batch/bdta3_funs.h"
#include "batch/bdta3_mem.h"
#include "batch/bdta3_pack.h"
#include "common/compress.h"
#include "types/ntype.h"

namespace {

using ziz_batch::PackRows;

// Stays in use as the file name handed to the allocator with each block taken through auto_alloc.
constexpr const char* kPackAutoFile = "bdta3_pack_auto.cpp";
constexpr uint32_t kMinAnalysedRows = 200;
// The widest spread of the offset form. An offset from the smallest value then lies between 0 and
// 65533 and fits the two bytes written for it.
constexpr int64_t kMaxSpread = 65533;
constexpr uint32_t kGoodRatio = 26;
// The low two bits tell how null flags go out, and the bits above them hold the value form that
// kind_of extracts. 7, 11 and 15 are the 3 of a column without nulls plus form 1, 2 or 3 shifted
// left by two.
constexpr uint8_t kFlagsBytes = 0;
constexpr uint8_t kFlagsBits = 2;
constexpr uint8_t kFlagsPlain = 3;
constexpr uint8_t kFlagsConst = 7;
constexpr uint8_t kFlagsSeq = 11;
constexpr uint8_t kFlagsOffset = 15;
constexpr uint8_t kModeCompress = 1;

uint8_t kind_of(uint8_t flags) { return static_cast<uint8_t>((flags >> 2) & 7); }

// The row number is widened before it is scaled, so the byte offset cannot wrap at 32 bits. The
// 4-byte form is sign-extended, which lets both widths share the same range arithmetic.
int64_t int_value(const bdta_col* col, uint32_t phys, bool wide)
{
    const auto* v = static_cast<const uint8_t*>(col->data->values);
    if (wide) {
        int64_t x;
        std::memcpy(&x, v + uint64_t{phys} * 8, 8);
        return x;
    }
    int32_t x;
    std::memcpy(&x, v + uint64_t{phys} * 4, 4);
    return x;
}

/* The flags of an integer column whose rows all have values. */
uint8_t int_flags(const bdta_col* col, uint32_t first, uint32_t n, bool wide, int64_t* base)
{
    const PackRows rows{col, nullptr, first};
    const int64_t v0 = int_value(col, rows.phys(0), wide);
    int64_t lo = v0;
    int64_t hi = v0;
    bool seq = true;
    for (uint32_t i = 1; i < n; ++i) {
        const int64_t v = int_value(col, rows.phys(i), wide);
        if (v < lo)
            lo = v;
        if (v > hi)
            hi = v;
        /* The exact spread, never taken modulo 2^64. */
        if (static_cast<__int128>(hi) - lo > kMaxSpread)
            return kFlagsPlain;
        if (seq && static_cast<__int128>(v) != static_cast<__int128>(v0) + i)
            seq = false;
    }
    // Constant is tested first; the sequence form wins over offsets because it stores one value
    // instead of one per row.
    if (lo == hi)
        return kFlagsConst;
    if (seq)
        return kFlagsSeq;
    *base = lo;
    return kFlagsOffset;
}

// Compares every row with the first and gives up at the first difference. Length and blank count
// are checked before the bytes, so memcmp never reads beyond either string, and empty strings
// never have their data pointer used.
uint8_t str_flags(const bdta_col* col, uint32_t first, uint32_t n)
{
    const PackRows rows{col, nullptr, first};
    const auto* values = static_cast<const colstr*>(col->data->values);
    const colstr& a = values[rows.phys(0)];
    for (uint32_t i = 1; i < n; ++i) {
        const colstr& b = values[rows.phys(i)];
        if (b.len != a.len || b.blanks != a.blanks ||
            (a.len > 0 && std::memcmp(a.data, b.data, a.len) != 0))
            return kFlagsPlain;
    }
    return kFlagsConst;
}

uint8_t column_flags(const bdta* batch, uint16_t c, uint32_t first, uint32_t n, bool analyse,
                     int64_t* base)
{
    /* Columns that gave nothing in the trials go out unscanned. */
    if (!analyse)
        return kFlagsBytes;
    const bdta_col* col = &batch->cols[c];
    const PackRows rows{col, nullptr, first};
    bool any_null = false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t f = rows.flag(i);
        // A state above 1 carries more than present or null, so one bit cannot hold it and the
        // whole column keeps byte flags.
        if (f > 1)
            return kFlagsBytes;
        any_null = any_null || f == 0;
    }
    // The value forms have no place for a gap, so a single null rules them out and leaves only the
    // shorter flags to gain.
    if (any_null)
        return kFlagsBits;
    // Short runs skip the value scan. This also keeps an empty run away from the scans below,
    // which read row 0 unconditionally.
    if (n < kMinAnalysedRows)
        return kFlagsPlain;
    const uint32_t code = batch->types[c];
    const coldata_funs* f = col->data->funs;
    if (f == ziz_batch::funs_of(NTYPE_INT))
        return int_flags(col, first, n, false, base);
    if (f == ziz_batch::funs_of(NTYPE_BIGINT))
        return int_flags(col, first, n, true, base);
    if (code <= NTYPE_VARCHAR)
        return str_flags(col, first, n);
    return kFlagsPlain;
}

void* auto_alloc(void* session, rt_memobj* memobj, uint64_t n)
{
    return ziz_batch::mo_alloc(session, memobj, n, kPackAutoFile, __LINE__);
}


}  // namespace

extern "C" {

// The flags byte chosen by column_flags decides the layout: nothing, one bit per row or one byte
// per row. *offset moves on by exactly what was written.
void bdta3_pack_colnull(uint8_t* area, uint32_t* offset, const bdta_col* col, uint32_t first,
                        uint32_t n, uint8_t col_flags)
{
    if ((col_flags & BDTA_COLF_ALL_PRESENT) != 0)
        return;
    const PackRows rows{col, nullptr, first};
    uint8_t* out = area + *offset;
    if ((col_flags & BDTA_COLF_NULL_BITS) != 0) {
        const uint32_t bytes = (n + 7) / 8;
        // Bits start as present and only null rows are cleared, lowest bit first, so spare bits of
        // the last byte stay 1. With 10 rows and only row 9 null, the two bytes are FF FD.
        std::memset(out, 0xFF, bytes);
        for (uint32_t i = 0; i < n; ++i)
            if (rows.flag(i) == 0)
                out[i / 8] = static_cast<uint8_t>(out[i / 8] & ~(1u << (i % 8)));
        *offset += bytes;
        return;
    }
    for (uint32_t i = 0; i < n; ++i)
        out[i] = rows.flag(i);
    *offset += n;
}

void bdat3_pack_coldata_int_optimize(uint8_t* area, uint32_t* offset, const bdta_col* col,
                                     uint32_t first, uint32_t n, int32_t base, uint8_t col_flags)
{
    const PackRows rows{col, nullptr, first};
    uint8_t* out = area + *offset;
    // Constant and sequence columns store just the first value; the form in the flags byte and the
    // row count are enough to rebuild the others.
    if (kind_of(col_flags) != BDTA_OPT_OFFSET) {
        zq_put_le32(out, static_cast<uint32_t>(int_value(col, rows.phys(0), false)));
        *offset += 4;
        return;
    }
    // The base comes first, then a 2-byte offset per row: 200 rows take 404 bytes instead of 800.
    // The base must be the minimum found by int_flags, or the offsets would not fit.
    zq_put_le32(out, static_cast<uint32_t>(base));
    for (uint32_t i = 0; i < n; ++i)
        zq_put_le16(out + 4 + 2 * i,
                    static_cast<uint16_t>(int_value(col, rows.phys(i), false) - base));
    *offset += 4 + 2 * n;
}

void bdat3_pack_coldata_int64_optimize(uint8_t* area, uint32_t* offset, const bdta_col* col,
                                       uint32_t first, uint32_t n, int64_t base,
                                       uint8_t col_flags)
{
    const PackRows rows{col, nullptr, first};
    uint8_t* out = area + *offset;
    if (kind_of(col_flags) != BDTA_OPT_OFFSET) {
        zq_put_le64(out, static_cast<uint64_t>(int_value(col, rows.phys(0), true)));
        *offset += 8;
        return;
    }
    zq_put_le64(out, static_cast<uint64_t>(base));
    // The subtraction is unsigned so that it cannot overflow. As the spread is at most 65533, the
    // low 16 bits are the exact difference.
    for (uint32_t i = 0; i < n; ++i)
        zq_put_le16(out + 8 + 2 * i, static_cast<uint16_t>(static_cast<uint64_t>(
                                         int_value(col, rows.phys(i), true)) -
                                     static_cast<uint64_t>(base)));
    *offset += 8 + 2 * n;
}

// Called only for a column whose flags carry a value form. The type picks the element width, and
// base matters only to the offset form of integers.
void bdta3_pack_coldata_optimize(uint8_t* area, uint16_t type, uint32_t* offset,
                                 const bdta_col* col, uint32_t first, uint32_t n, int64_t base,
                                 uint8_t col_flags)
{
    switch (type) {
    case NTYPE_CHAR:
    case NTYPE_VARCHAR2:
    case NTYPE_VARCHAR: {
        const PackRows rows{col, nullptr, first};
        const colstr& e = static_cast<const colstr*>(col->data->values)[rows.phys(0)];
        // A constant string is stored once: blank count, length, then the bytes, so a 5-byte
        // string takes 13 bytes whatever the row count.
        zq_put_le32(area + *offset, e.blanks);
        zq_put_le32(area + *offset + 4, e.len);
        if (e.len > 0)
            std::memcpy(area + *offset + 8, e.data, e.len);
        *offset += 8 + e.len;
        return;
    }
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
    case NTYPE_BOOLEAN:
    case NTYPE_NULL:
        bdat3_pack_coldata_int_optimize(area, offset, col, first, n, static_cast<int32_t>(base),
                                        col_flags);
        return;
    case NTYPE_BIGINT:
        bdat3_pack_coldata_int64_optimize(area, offset, col, first, n, base, col_flags);
        return;
    default:
        return;
    }
}

// On entry *len is the room in block, on return the length written, or 0 on failure. The holder
// carries the call count, compression ratio, column bitmap and scratch buffer from one call to the
// next, so one stream must keep using the same holder.
int32_t bdta3_package_with_buf_auto_mode(void* session, rt_memobj* memobj, bdta* batch,
                                         uint32_t first, uint32_t n, uint8_t* block,
                                         uint32_t* len, bdta_pkg_buf* holder)
{
    const uint32_t capacity = *len;
    if (!ziz_batch::pack_run_ok(batch, first, n, nullptr) ||
        capacity < bdta3_get_byte_len_low(batch, first, n, nullptr)) {
        *len = 0;
        return BDTA_ERR_INTERNAL;
    }
    const uint16_t cols = batch->n_cols;
    const uint32_t map_len = (uint32_t{cols} + 7) / 8;
    holder->calls = static_cast<uint16_t>(holder->calls + 1);
    const uint32_t c = holder->calls & 0xFFu;
    if (holder->col_bitmap == nullptr) {
        // Allocated once and sized by this batch's columns, one bit each: 10 columns need 2 bytes.
        // The extra byte keeps the request above zero when there are no columns.
        holder->col_bitmap = static_cast<uint8_t*>(auto_alloc(session, memobj, map_len + 1));
        if (holder->col_bitmap == nullptr) {
            *len = 0;
            return -503;
        }
        std::memset(holder->col_bitmap, 0, map_len + 1);
    }
    // The low byte of the call count places the call in its cycle. Trials are calls 1 to 3, then
    // 256 to 259, 512 to 515 and so on.
    bool trial = holder->calls == 1 || c <= 3;
    // A new cycle forgets what the last one learnt, so that the following trials judge the data as
    // it is now.
    if (holder->calls != 1 && c == 1) {
        holder->ratio = 0;
        holder->mode = 0;
        std::memset(holder->col_bitmap, 0, map_len);
    }
    // The decision falls once per cycle, right after the trials. A ratio of 0 means no trial
    // compressed anything, so compression stays off.
    if (c == 4 && holder->ratio >= 1 && holder->ratio <= kGoodRatio)
        holder->mode |= kModeCompress;
    const bool compress = trial || (holder->mode & kModeCompress) != 0;
    // Without compression the columns go straight into the block behind the header, so off counts
    // the header too. With compression they are gathered in the holder's buffer from offset 0, and
    // the header length is added later.
    uint8_t* area = block;
    uint32_t off = BDTA_PKG_HDR_LEN;
    if (compress) {
        if (holder->capacity < capacity) {
            ziz_batch::mo_free(session, memobj, holder->buf);
            holder->buf = static_cast<uint8_t*>(auto_alloc(session, memobj, capacity));
            // The recorded capacity drops to 0 when the allocation fails, so the next compressing
            // call tries again instead of using a null buffer.
            holder->capacity = holder->buf != nullptr ? capacity : 0;
            if (holder->buf == nullptr) {
                *len = 0;
                return -503;
            }
        }
        area = holder->buf;
        off = 0;
    }
    for (uint16_t j = 0; j < cols; ++j)
        area[off++] = static_cast<uint8_t>(batch->types[j]);
    for (uint16_t j = 0; j < cols; ++j) {
        // Outside the trials only columns whose bit is set are scanned again. Bits are added but
        // not removed until the next cycle starts.
        const bool analyse = trial || (holder->col_bitmap[j / 8] & (1u << (j % 8))) != 0;
        int64_t base = 0;
        const uint8_t flags = column_flags(batch, j, first, n, analyse, &base);
        // Each column is written as its flags byte, its null flags, then its values; the flags
        // byte must come first because it tells how to read the other two.
        area[off++] = flags;
        const bdta_col* col = &batch->cols[j];
        bdta3_pack_colnull(area, &off, col, first, n, flags);
        if (kind_of(flags) != BDTA_OPT_PLAIN) {
            bdta3_pack_coldata_optimize(area, batch->types[j], &off, col, first, n, base, flags);
            holder->col_bitmap[j / 8] = static_cast<uint8_t>(holder->col_bitmap[j / 8] | 1u << (j % 8));
        } else {
            bdta3_pack_coldata(session, area, 0, &off, batch, nullptr, j, first, n, 0);
        }
    }
    if (!compress) {
        ziz_batch::pack_put_header(block, n, cols, off, off, BDTA_PKG_ADAPTIVE);
        *len = off;
        return 0;
    }
    // room goes in as the space left after the header and comes back as the compressed length.
    uint32_t room = capacity - BDTA_PKG_HDR_LEN;
    if (off > 0 && cpr_compress(block + BDTA_PKG_HDR_LEN, &room, area, off) >= 0) {
        const uint32_t total = BDTA_PKG_HDR_LEN + room;
        ziz_batch::pack_put_header(block, n, cols, total, off, BDTA_PKG_ADAPTIVE | BDTA_PKG_COMPRESSED);
        *len = total;
        const double r = 100.0 * total / off;
        // The ratio is a running average of block size in percent of the unpacked size. Trials of
        // 25 and 28 give 26.5, cut to 26, which still turns compression on. A result of 0 is
        // raised to 1, since 0 stands for no measurement.
        const double avg = holder->ratio == 0 ? r : (r + holder->ratio) / 2;
        const auto a = static_cast<uint32_t>(avg > 100.0 ? 100.0 : avg);
        holder->ratio = static_cast<uint8_t>(a == 0 ? 1 : a);
        return 0;
    }
    // When compression fails or there is nothing to compress, the gathered columns go out as they
    // are, without the compressed flag. The ratio is left alone.
    std::memcpy(block + BDTA_PKG_HDR_LEN, area, off);
    ziz_batch::pack_put_header(block, n, cols, BDTA_PKG_HDR_LEN + off, BDTA_PKG_HDR_LEN + off, BDTA_PKG_ADAPTIVE);
    *len = BDTA_PKG_HDR_LEN + off;
    return 0;
}

}  // extern "C"
