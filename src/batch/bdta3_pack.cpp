/* Packing a run of batch rows into a plain-layout block: header, type
   codes, optional column offsets, per column the all-present word, null
   flags and the values in their element forms, optionally compressed into
   the block through a work area. Every packer checks its block against the
   bound of the run first, so that nothing is written past it. */
#include "batch/bdta3_pack.h"

#include <cstring>

#include "base/byte_order.h"
#include "batch/bdta3_funs.h"
#include "batch/bdta3_mem.h"
#include "common/compress.h"
#include "params/ini_info.h"
#include "scalar/interval.h"
#include "scalar/xdec.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_rec.h"
#include "types/dta_hook.h"
#include "types/ntype.h"

namespace {

using ziz_batch::kInternal;
using ziz_batch::PackRows;

constexpr const char* kPackFile = "bdta3_pack.cpp";
// Same value as kOutOfMemory in bdta3_mem.h; the two have to stay equal.
constexpr int32_t kNoMemory = -503;
// Hook slots for ROWID. The short 8-byte form is used only when both are filled and the keep hook
// answers something other than 1.
constexpr int kSlotRowidKeep = 20;
constexpr int kSlotRowidPack = 21;

using rowid_keep_fn = int32_t (*)(void* session);
using rowid_pack_fn = int32_t (*)(void* session, const zqrd* rowid, uint8_t* out);

using Encode = void (*)(const uint8_t* cell, uint8_t* wire);

// High byte first: 0x1234 becomes 12 34. Only the full ROWID form is big-endian; header, type
// codes, lengths and offsets go through the little-endian writers.
void put_be16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void put_be32(uint8_t* p, uint32_t v)
{
    put_be16(p, static_cast<uint16_t>(v >> 16));
    put_be16(p + 2, static_cast<uint16_t>(v));
}

// The bytes go out as they lie in memory, with no change of byte order.
template <uint32_t N>
void enc_copy(const uint8_t* c, uint8_t* w)
{
    std::memcpy(w, c, N);
}

// The cell is copied into a local first because a byte pointer promises no alignment for the
// struct. write_fixed moves on by 12 bytes whatever is written here.
void enc_ivym(const uint8_t* c, uint8_t* w)
{
    interval_ym v;
    std::memcpy(&v, c, sizeof v);
    zq_interval_ym_write_to_rec(&v, w);
}

// Six 32-bit words in a fixed order that a reader has to repeat: days at 0, fraction at 4, hours
// at 8, minutes at 12, qualifier at 16, seconds at 20.
void enc_ivdt(const uint8_t* c, uint8_t* w)
{
    interval_dt v;
    std::memcpy(&v, c, sizeof v);
    zq_put_le32(w, static_cast<uint32_t>(v.days));
    zq_put_le32(w + 4, static_cast<uint32_t>(v.fraction));
    zq_put_le32(w + 8, static_cast<uint32_t>(v.hours));
    zq_put_le32(w + 12, static_cast<uint32_t>(v.minutes));
    zq_put_le32(w + 16, v.interval_qua);
    zq_put_le32(w + 20, static_cast<uint32_t>(v.seconds));
}

// Takes the same 24 bytes as enc_ivdt, but the library decides the layout. The ex flag picks
// between the two, so a reader must know which form was packed.
void enc_ivdt_ex(const uint8_t* c, uint8_t* w)
{
    interval_dt v;
    std::memcpy(&v, c, sizeof v);
    zq_interval_dt_write_to_rec(&v, w);
}

void enc_mvcc(const uint8_t* c, uint8_t* w)
{
    /* Memory: two 64-bit words, a 16-bit word, a 32-bit word, a 16-bit
       word; the wire puts both 16-bit words before the 32-bit one. */
    std::memcpy(w, c, 16);
    // Cell bytes 18-19 and 26-31 are never copied, which is how 32 bytes shrink to 16 + 2 + 2 + 4
    // = 24.
    std::memcpy(w + 16, c + 16, 2);
    std::memcpy(w + 18, c + 24, 2);
    std::memcpy(w + 20, c + 20, 4);
}

void enc_date12(const uint8_t* c, uint8_t* w)
{
    zqtime v;
    std::memcpy(&v, c, sizeof v);
    zqtime_to_org_fmt(&v, w);
}

// Field by field, so that struct padding never reaches the block: 6 bytes of header fields and
// then 22 value bytes, 28 in all. All 22 go out even when len is smaller, which keeps the width
// fixed.
void enc_xdec(const uint8_t* c, uint8_t* w)
{
    xdec v;
    std::memcpy(&v, c, sizeof v);
    w[0] = v.sign;
    w[1] = v.ndigits;
    w[2] = v.rscale;
    zq_put_le16(w + 3, static_cast<uint16_t>(v.weight));
    w[5] = v.len;
    std::memcpy(w + 6, v.value, 22);
}

// Cell is the stride in memory and Wire the stride in the block. Absent rows take no space, so a
// reader needs the null flags to place the values: present, absent, present with a Wire of 12
// moves the offset by 24, not 36.
template <uint32_t Cell, uint32_t Wire, Encode E>
void write_fixed(uint8_t* area, uint32_t* offset, const bdta_col* col, const uint32_t* list,
                 uint32_t first, uint32_t n)
{
    const PackRows rows{col, list, first};
    const auto* values = static_cast<const uint8_t*>(col->data->values);
    uint8_t* out = area + *offset;
    for (uint32_t i = 0; i < n; ++i) {
        if (!rows.present(i))
            continue;
        // The product is taken in 64 bits; with 30-byte cells a 32-bit one would wrap from row
        // 143165577 on.
        E(values + uint64_t{rows.phys(i)} * Cell, out);
        out += Wire;
    }
    *offset = static_cast<uint32_t>(out - area);
}

// Each present entry is its blank count, its length and its bytes. The blanks are only counted,
// not written out: "abc" with 2 blanks takes 4 + 4 + 3 = 11 bytes.
void write_str(uint8_t* area, uint32_t* offset, const bdta_col* col, const uint32_t* list,
               uint32_t first, uint32_t n)
{
    const PackRows rows{col, list, first};
    const auto* values = static_cast<const colstr*>(col->data->values);
    uint32_t off = *offset;
    for (uint32_t i = 0; i < n; ++i) {
        if (!rows.present(i))
            continue;
        const colstr& e = values[rows.phys(i)];
        zq_put_le32(area + off, e.blanks);
        zq_put_le32(area + off + 4, e.len);
        // An empty entry may have no data pointer, and memcpy from null is undefined even for zero
        // bytes.
        if (e.len > 0)
            std::memcpy(area + off + 8, e.data, e.len);
        off += 8 + e.len;
    }
    *offset = off;
}

// The variable-length decimal of the ex form: a 4-byte length and that many value bytes, without
// the separate sign, scale and weight fields. A len of 3 costs 7 bytes instead of the 28 of
// enc_xdec.
void write_xdec_ex(uint8_t* area, uint32_t* offset, const bdta_col* col, const uint32_t* list,
                   uint32_t first, uint32_t n)
{
    const PackRows rows{col, list, first};
    const auto* values = static_cast<const xdec*>(col->data->values);
    uint32_t off = *offset;
    for (uint32_t i = 0; i < n; ++i) {
        if (!rows.present(i))
            continue;
        const xdec& x = values[rows.phys(i)];
        /* Never more than the value bytes a decimal holds. */
        const uint32_t len = x.len <= XDEC_VALUE_SIZE ? x.len : XDEC_VALUE_SIZE;
        zq_put_le32(area + off, len);
        std::memcpy(area + off + 4, x.value, len);
        off += 4 + len;
    }
    *offset = off;
}

bool is_dec(uint32_t code)
{
    return code == NTYPE_DEC || code == NTYPE_DEC_INT32 || code == NTYPE_DEC_INT64;
}

/* Which codes the entry point writes: 24 and 25 as 9, and ROWID as 8 in
   its short form. */
struct TypeMap {
    // Set by bdta3_package and the with_space entry points; the with_buf ones leave it off, so
    // their blocks keep codes 24 and 25.
    bool dec_as_9;
    uint32_t rowid_form;
    uint16_t operator()(uint16_t code) const
    {
        if (dec_as_9 && is_dec(code))
            return NTYPE_DEC;
        // Has to agree with the form bdat3_pack_coldata_rowid chooses for the values; otherwise
        // the code would announce 8-byte integers over 12-byte values.
        if (code == NTYPE_ROWID && rowid_form != BDTA_ROWID_FORM_FULL)
            return NTYPE_BIGINT;
        return code;
    }
};

/* The payload at area + start: types, offsets with ex, then the columns.
   Offsets count from offset_base. Answers 0 or a ROWID hook's code. */
int32_t write_payload(void* session, bdta* batch, uint32_t first, uint32_t n,
                      const uint32_t* list, uint8_t* area, uint32_t* off, const TypeMap& map,
                      int32_t ex, uint32_t offset_base)
{
    const uint16_t cols = batch->n_cols;
    for (uint16_t c = 0; c < cols; ++c) {
        // Only the code in the block is mapped. batch->types stays as it is, and
        // bdta3_pack_coldata still picks the packer by the original code.
        zq_put_le16(area + *off, map(batch->types[c]));
        *off += 2;
    }
    // The offset table is skipped now and filled in as each column begins, since a column's start
    // is known only after the ones before it are written. With 3 columns and a start at 0, types
    // fill bytes 0-5, offsets 6-17, and the first column starts at 18.
    const uint32_t offsets = *off;
    if (ex != 0)
        *off += 4u * cols;
    for (uint16_t c = 0; c < cols; ++c) {
        const bdta_col* col = &batch->cols[c];
        if (ex != 0)
            zq_put_le32(area + offsets + 4u * c, *off - offset_base);
        const uint32_t word = bdta3_pack_coldata_get_is_all_not_null(session, col, first, n,
                                                                     list, ex);
        zq_put_le32(area + *off, word);
        *off += 4;
        // A zero word announces n flag bytes, one per row of the run and in run order; any other
        // word is followed directly by values. Three 4-byte integers with the second absent take 4
        // + 3 + 8 = 15 bytes.
        if (word == 0) {
            const PackRows rows{col, list, first};
            for (uint32_t i = 0; i < n; ++i)
                area[*off + i] = rows.flag(i);
            *off += n;
        }
        // The capacity of 0 is ignored by the callee; the bound was checked before packing began.
        // Only a ROWID hook can make this negative, and then the area is left partly written.
        const int32_t rc = bdta3_pack_coldata(session, area, 0, off, batch, list, c, first, n, ex);
        if (rc < 0)
            return rc;
    }
    return 0;
}


/* Compresses the payload in work into the block behind its header; an
   uncompressed block with the same payload when that fails or does not
   pay (an empty payload is never compressed). The block's length. */
uint32_t finish_compressed(uint8_t* block, uint32_t capacity, const uint8_t* work,
                           uint32_t payload, uint32_t rows, uint16_t cols)
{
    // Goes in as the space behind the header and comes back as the compressed length.
    uint32_t room = capacity - BDTA_PKG_HDR_LEN;
    if (payload > 0 && cpr_compress(block + BDTA_PKG_HDR_LEN, &room, work, payload) >= 0) {
        const uint32_t len = BDTA_PKG_HDR_LEN + room;
        // org_len is here the payload alone, while a plain block stores its whole length there. A
        // payload of 1000 compressed to 400 gives header + 400 and 1000; uncompressed, both fields
        // hold header + 1000.
        ziz_batch::pack_put_header(block, rows, cols, len, payload, BDTA_PKG_COMPRESSED);
        return len;
    }
    std::memmove(block + BDTA_PKG_HDR_LEN, work, payload);
    const uint32_t len = BDTA_PKG_HDR_LEN + payload;
    ziz_batch::pack_put_header(block, rows, cols, len, len, 0);
    return len;
}

/* A plain block for the run, in place or through a work area. */
int32_t pack_plain(void* session, bdta* batch, uint32_t first, uint32_t n, const uint32_t* list,
                   uint8_t* block, uint32_t capacity, uint32_t hdr_rows, uint8_t* work,
                   const TypeMap& map, int32_t ex, uint32_t* len)
{
    // In place, the payload starts behind the space left for the header, and the header is written
    // last, when the length is known. After a failure the block holds part of a payload and no new
    // header.
    if (work == nullptr) {
        uint32_t off = BDTA_PKG_HDR_LEN;
        const int32_t rc = write_payload(session, batch, first, n, list, block, &off, map, ex, 0);
        if (rc < 0)
            return rc;
        ziz_batch::pack_put_header(block, hdr_rows, batch->n_cols, off, off, 0);
        *len = off;
        return 0;
    }
    // The work area holds the payload only, so it starts at 0. A failure here leaves the block
    // itself untouched.
    uint32_t off = 0;
    const int32_t rc = write_payload(session, batch, first, n, list, work, &off, map, ex, 0);
    if (rc < 0)
        return rc;
    *len = finish_compressed(block, capacity, work, off, hdr_rows, batch->n_cols);
    return 0;
}

/* The bound check every packer makes before it writes: -543 and length 0
   for a run it cannot pack into the block. */
bool refuse(const bdta* batch, uint32_t first, uint32_t n, const uint32_t* list,
            uint32_t capacity, uint32_t ex, uint32_t rowid_form, uint32_t* len)
{
    // The run is validated first and the && stops there, so the length is never computed over rows
    // that pack_run_ok rejected.
    if (ziz_batch::pack_run_ok(batch, first, n, list) &&
        capacity >= bdta3_get_byte_len_low_ex(batch, first, n, list, ex, rowid_form))
        return false;
    *len = 0;
    return true;
}

// A null memory object counts as a failed allocation. Callers react differently: the with_buf
// functions give up with -503, while bdta3_package_with_space_low goes on uncompressed.
void* pack_alloc(void* session, rt_memobj* memobj, uint64_t n)
{
    if (memobj == nullptr)
        return nullptr;
    return ziz_batch::mo_alloc(session, memobj, n, kPackFile, __LINE__);
}

}  // namespace

namespace ziz_batch {

// Fifteen bytes without padding: rows at 0, columns at 4, length at 6, original length at 10,
// flags at 14. The fields after the column count are unaligned, hence the byte writers.
void pack_put_header(uint8_t* block, uint32_t rows, uint16_t cols, uint32_t len, uint32_t org_len,
                     uint8_t flags)
{
    zq_put_le32(block, rows);
    zq_put_le16(block + 4, cols);
    zq_put_le32(block + 6, len);
    zq_put_le32(block + 10, org_len);
    block[14] = flags;
}

uint32_t pack_rowid_form(void* session)
{
    auto keep = ziz_types::hook<rowid_keep_fn>(kSlotRowidKeep);
    auto pack = ziz_types::hook<rowid_pack_fn>(kSlotRowidPack);
    // The pack hook is tested here although it is not called, so that the short form is never
    // announced without a function to produce it.
    if (keep == nullptr || pack == nullptr)
        return BDTA_ROWID_FORM_FULL;
    return keep(session) == 1 ? BDTA_ROWID_FORM_FULL : 0;
}

}  // namespace ziz_batch

extern "C" {

// The templates sit in an unnamed namespace and could not have C linkage anyway, so each class
// gets a plain function that fixes its cell and wire sizes.
void bdat3_pack_coldata_int(uint8_t* a, uint32_t* o, const bdta_col* c, const uint32_t* l,
                            uint32_t f, uint32_t n)
{
    write_fixed<4, 4, enc_copy<4>>(a, o, c, l, f, n);
}

void bdat3_pack_coldata_int64(uint8_t* a, uint32_t* o, const bdta_col* c, const uint32_t* l,
                              uint32_t f, uint32_t n)
{
    write_fixed<8, 8, enc_copy<8>>(a, o, c, l, f, n);
}

void bdat3_pack_coldata_float(uint8_t* a, uint32_t* o, const bdta_col* c, const uint32_t* l,
                              uint32_t f, uint32_t n)
{
    write_fixed<4, 4, enc_copy<4>>(a, o, c, l, f, n);
}

void bdat3_pack_coldata_double(uint8_t* a, uint32_t* o, const bdta_col* c, const uint32_t* l,
                               uint32_t f, uint32_t n)
{
    write_fixed<8, 8, enc_copy<8>>(a, o, c, l, f, n);
}

// Six-byte cells packed without gaps: three present rows take 18 bytes.
void bdat3_pack_coldata_ptr(uint8_t* a, uint32_t* o, const bdta_col* c, const uint32_t* l,
                            uint32_t f, uint32_t n)
{
    write_fixed<6, 6, enc_copy<6>>(a, o, c, l, f, n);
}

void bdat3_pack_coldata_ivym(uint8_t* a, uint32_t* o, const bdta_col* c, const uint32_t* l,
                             uint32_t f, uint32_t n)
{
    write_fixed<12, 12, enc_ivym>(a, o, c, l, f, n);
}

void bdat3_pack_coldata_ivdt(uint8_t* a, uint32_t* o, const bdta_col* c, const uint32_t* l,
                             uint32_t f, uint32_t n)
{
    write_fixed<24, 24, enc_ivdt>(a, o, c, l, f, n);
}

void bdat3_pack_coldata_ivdt_ex(uint8_t* a, uint32_t* o, const bdta_col* c, const uint32_t* l,
                                uint32_t f, uint32_t n)
{
    write_fixed<24, 24, enc_ivdt_ex>(a, o, c, l, f, n);
}

// The offset moves by 24 for each present row while the source moves by 32.
void bdat3_pack_coldata_mvcc(uint8_t* a, uint32_t* o, const bdta_col* c, const uint32_t* l,
                             uint32_t f, uint32_t n)
{
    write_fixed<32, 24, enc_mvcc>(a, o, c, l, f, n);
}

// A nonzero full keeps the 13-byte cell as it is; otherwise it is converted to the 12-byte format.
// bdta3_pack_coldata passes 1 for the two DATETIME2 codes and 0 for the other date and time codes.
void bdat3_pack_coldata_time(uint8_t* a, uint32_t* o, const bdta_col* c, const uint32_t* l,
                             uint32_t f, uint32_t n, int32_t full)
{
    if (full != 0)
        write_fixed<13, 13, enc_copy<13>>(a, o, c, l, f, n);
    else
        write_fixed<13, 12, enc_date12>(a, o, c, l, f, n);
}

void bdat3_pack_coldata_xdec(uint8_t* a, uint32_t* o, const bdta_col* c, const uint32_t* l,
                             uint32_t f, uint32_t n)
{
    write_fixed<30, 28, enc_xdec>(a, o, c, l, f, n);
}

void bdat3_pack_coldata_xdec_ex(uint8_t* a, uint32_t* o, const bdta_col* c, const uint32_t* l,
                                uint32_t f, uint32_t n)
{
    write_xdec_ex(a, o, c, l, f, n);
}

void bdat3_pack_coldata_str(uint8_t* a, uint32_t* o, const bdta_col* c, const uint32_t* l,
                            uint32_t f, uint32_t n)
{
    write_str(a, o, c, l, f, n);
}

// Writes one ROWID and moves the offset by 12 in the full form or 8 in the short one. On failure
// neither area nor offset changes.
int32_t bdta3_pack_coldata_rowid_single(void* session, const zqrd* rowid, uint8_t* area,
                                        uint32_t* offset, uint32_t form)
{
    uint8_t* w = area + *offset;
    if (form == BDTA_ROWID_FORM_FULL) {
        put_be16(w, rowid->epno);
        put_be32(w + 2, rowid->hpno);
        // Unsigned before the shift; only the low 48 bits are written. A row number of -1 becomes
        // six FF bytes, which rowid_from_wire turns back into -1 only if epno and hpno are all
        // ones too.
        const uint64_t row = static_cast<uint64_t>(rowid->rowno);
        put_be16(w + 6, static_cast<uint16_t>(row >> 32));
        put_be32(w + 8, static_cast<uint32_t>(row));
        *offset += 12;
        return 0;
    }
    auto pack = ziz_types::hook<rowid_pack_fn>(kSlotRowidPack);
    // The hook writes into a cleared local buffer, so a failing call leaves nothing in the block
    // and bytes it does not set go out as zero.
    uint8_t out[8] = {};
    const int32_t rc = pack != nullptr ? pack(session, rowid, out) : kInternal;
    if (rc < 0)
        return rc;
    std::memcpy(w, out, 8);
    *offset += 8;
    return 0;
}

int32_t bdat3_pack_coldata_rowid(void* session, uint8_t* area, uint32_t* offset,
                                 const bdta_col* col, const uint32_t* list, uint32_t first,
                                 uint32_t n, int32_t ex)
{
    // Chosen once for the whole run, so its values all have one width. Without ex the form is
    // always the full one, and then no hook is called and the function cannot fail.
    const uint32_t form = ex != 0 ? ziz_batch::pack_rowid_form(session) : BDTA_ROWID_FORM_FULL;
    const PackRows rows{col, list, first};
    const auto* values = static_cast<const zqrd*>(col->data->values);
    for (uint32_t i = 0; i < n; ++i) {
        if (!rows.present(i))
            continue;
        const int32_t rc =
            bdta3_pack_coldata_rowid_single(session, &values[rows.phys(i)], area, offset, form);
        // Rows packed before the failing one remain in the area and the offset stays advanced; the
        // caller has to discard the block.
        if (rc < 0) {
            ziz_batch::push(session, rc, "bdat3_pack_coldata_rowid");
            return rc;
        }
    }
    return 0;
}

// Appends the values of one column at *offset. The all-present word and the null flags must
// already be there, as write_payload puts them. No bound is checked here.
int32_t bdta3_pack_coldata(void* session, uint8_t* area, uint32_t capacity, uint32_t* offset,
                           bdta* batch, const uint32_t* list, uint16_t col_no, uint32_t first,
                           uint32_t n, int32_t ex)
{
    (void)capacity;
    const bdta_col* col = &batch->cols[col_no];
    switch (batch->types[col_no]) {
    case NTYPE_CHAR:
    case NTYPE_VARCHAR2:
    case NTYPE_VARCHAR:
    case NTYPE_BLOB:
    case NTYPE_BINARY:
    case NTYPE_VARBINARY:
    case NTYPE_CLOB:
        bdat3_pack_coldata_str(area, offset, col, list, first, n);
        return 0;
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
    case NTYPE_BOOLEAN:
    // Columns of the NULL type are handled as 4-byte integers.
    case NTYPE_NULL:
        bdat3_pack_coldata_int(area, offset, col, list, first, n);
        return 0;
    case NTYPE_BIGINT:
        bdat3_pack_coldata_int64(area, offset, col, list, first, n);
        return 0;
    case NTYPE_DEC:
    case NTYPE_DEC_INT32:
    case NTYPE_DEC_INT64:
        // The ex flag changes the layout but not the type code, so a reader has to know from
        // elsewhere which decimal form it faces.
        if (ex != 0)
            bdat3_pack_coldata_xdec_ex(area, offset, col, list, first, n);
        else
            bdat3_pack_coldata_xdec(area, offset, col, list, first, n);
        return 0;
    case NTYPE_REAL:
        bdat3_pack_coldata_float(area, offset, col, list, first, n);
        return 0;
    case NTYPE_DOUBLE:
        bdat3_pack_coldata_double(area, offset, col, list, first, n);
        return 0;
    case NTYPE_DATE:
    case NTYPE_TIME:
    case NTYPE_DATETIME:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
        bdat3_pack_coldata_time(area, offset, col, list, first, n, 0);
        return 0;
    case NTYPE_DATETIME2:
    case NTYPE_DATETIME2_TZ:
        bdat3_pack_coldata_time(area, offset, col, list, first, n, 1);
        return 0;
    case NTYPE_INTERVAL_YM:
        bdat3_pack_coldata_ivym(area, offset, col, list, first, n);
        return 0;
    case NTYPE_INTERVAL_DT:
        if (ex != 0)
            bdat3_pack_coldata_ivdt_ex(area, offset, col, list, first, n);
        else
            bdat3_pack_coldata_ivdt(area, offset, col, list, first, n);
        return 0;
    case NTYPE_ROWID: {
        const int32_t rc = bdat3_pack_coldata_rowid(session, area, offset, col, list, first, n, ex);
        if (rc < 0)
            ziz_batch::push(session, rc, "bdta3_pack_coldata");
        return rc;
    }
    case NTYPE_BTR_POINTER:
        bdat3_pack_coldata_ptr(area, offset, col, list, first, n);
        return 0;
    case NTYPE_MVCC:
        bdat3_pack_coldata_mvcc(area, offset, col, list, first, n);
        return 0;
    // A code without a packer adds no values and still counts as success.
    default:
        return 0;
    }
}

// Looks at the raw state bytes of the rows in the run only and stops at the first 5 or 6; rows of
// the column outside the run have no influence.
int32_t bdta3_col_has_minmax(const bdta_col* col, uint32_t first, uint32_t n,
                             const uint32_t* list)
{
    const PackRows rows{col, list, first};
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t s = col->data->states[rows.phys(i)];
        if (s == 5 || s == 6)
            return 1;
    }
    return 0;
}

uint32_t bdta3_pack_coldata_get_is_all_not_null(void* session, const bdta_col* col,
                                                uint32_t first, uint32_t n, const uint32_t* list,
                                                int32_t keep)
{
    // With keep set, or when the column is not marked 1, its own word is passed on unchanged,
    // whatever its value.
    if (keep != 0 || col->all_present != 1)
        return col->all_present;
    // Both parameters must be 1 before the states matter. Then an integer column marked
    // all-present still gets the word 0 if its run holds a state 5 or 6, so that write_payload
    // adds the flags for it.
    if (ini_get_value2(session, INI_PARA_CAST_VARCHAR_MODE) != 1 ||
        ini_get_value2(session, INI_PARA_CAST_DIGIT_MODE) != 1)
        return 1;
    const coldata_funs* f = col->data->funs;
    // Compares the operation tables, not type codes, so every type that shares the INT or BIGINT
    // class is covered.
    if (f == ziz_batch::funs_of(NTYPE_INT) || f == ziz_batch::funs_of(NTYPE_BIGINT))
        return bdta3_col_has_minmax(col, first, n, list) != 0 ? 0 : 1;
    return 1;
}

uint8_t* bdta3_package(void* session, rt_memobj* memobj, bdta* batch, uint32_t* out_len,
                       uint32_t first, uint32_t n, int32_t compress)
{
    if (!ziz_batch::pack_run_ok(batch, first, n, nullptr)) {
        *out_len = 0;
        return nullptr;
    }
    const uint64_t size = uint64_t{bdta3_get_byte_len_low(batch, first, n, nullptr)} +
                          BDTA_PKG_HDR_LEN;
    const bool zip = (compress & 1) != 0;
    // One allocation serves both areas when compressing: with a size of 1000 it takes 2000 bytes,
    // the block in the first half and the work area from byte 1000. The caller gets a single
    // pointer to release.
    auto* block = static_cast<uint8_t*>(pack_alloc(session, memobj, zip ? 2 * size : size));
    if (block == nullptr)
        return nullptr;
    const TypeMap map{true, BDTA_ROWID_FORM_FULL};
    uint32_t len = 0;
    // The result can be dropped because ex is 0: ROWIDs then take the full form, and no other
    // packer fails.
    pack_plain(session, batch, first, n, nullptr, block, static_cast<uint32_t>(size), n,
               zip ? block + size : nullptr, map, 0, &len);
    *out_len = len;
    return block;
}

int32_t bdta3_package_with_buf_ex(void* session, rt_memobj* memobj, bdta* batch, uint32_t first,
                                  uint32_t n, uint8_t* block, uint32_t* len, int32_t mode,
                                  const uint32_t* list)
{
    // *len is capacity on entry and block length on return; it is read before refuse, which may
    // set it to 0.
    const uint32_t capacity = *len;
    if (refuse(batch, first, n, list, capacity, 0, BDTA_ROWID_FORM_FULL, len))
        return kInternal;
    uint8_t* work = nullptr;
    if ((mode & 1) != 0) {
        work = static_cast<uint8_t*>(pack_alloc(session, memobj, capacity));
        if (work == nullptr)
            return kNoMemory;
    }
    const TypeMap map{false, BDTA_ROWID_FORM_FULL};
    pack_plain(session, batch, first, n, list, block, capacity, n, work, map, 0, len);
    // Without compression work is null and mo_free returns before it touches memobj, which may
    // then be null as well.
    ziz_batch::mo_free(session, memobj, work);
    return 0;
}

int32_t bdta3_package_with_buf(void* session, rt_memobj* memobj, bdta* batch, uint32_t first,
                               uint32_t n, uint8_t* block, uint32_t* len, uint32_t hdr_rows,
                               int32_t mode, bdta_pkg_buf* holder)
{
    // Mode 2 hands over to the automatic choice only with a holder. Without one its low bit is
    // clear, so the block is packed uncompressed. hdr_rows is not passed on in the automatic case.
    if (mode == 2 && holder != nullptr)
        return bdta3_package_with_buf_auto_mode(session, memobj, batch, first, n, block, len,
                                                holder);
    const uint32_t capacity = *len;
    if (refuse(batch, first, n, nullptr, capacity, 0, BDTA_ROWID_FORM_FULL, len))
        return kInternal;
    uint8_t* work = nullptr;
    uint8_t* temp = nullptr;
    if ((mode & 1) != 0) {
        if (holder != nullptr) {
            // The holder's buffer is reused between calls and only grows. Its old content is not
            // kept, so it is freed before the larger one is requested; a failed allocation sets
            // the capacity to 0, so that the next call tries again.
            if (holder->capacity < capacity) {
                ziz_batch::mo_free(session, memobj, holder->buf);
                holder->buf = static_cast<uint8_t*>(pack_alloc(session, memobj, capacity));
                holder->capacity = holder->buf != nullptr ? capacity : 0;
            }
            work = holder->buf;
        } else {
            work = temp = static_cast<uint8_t*>(pack_alloc(session, memobj, capacity));
        }
        if (work == nullptr) {
            *len = 0;
            return kNoMemory;
        }
    }
    const TypeMap map{false, BDTA_ROWID_FORM_FULL};
    // hdr_rows goes into the header in place of n, so the row count there can differ from the
    // number of rows packed.
    pack_plain(session, batch, first, n, nullptr, block, capacity, hdr_rows, work, map, 0, len);
    // temp is set only when there is no holder; a holder's buffer stays alive for the next call.
    ziz_batch::mo_free(session, memobj, temp);
    return 0;
}

// Returns the caller's block in every case, even after a failure, so a non-null result says
// nothing. Success shows in a nonzero *len and, if code was given, in *code being 0.
uint8_t* bdta3_package_with_space_low(void* session, rt_memobj* memobj, bdta* batch,
                                      uint32_t first, uint32_t n, uint8_t* block, uint32_t* len,
                                      int32_t mode, const uint32_t* list, int32_t ex,
                                      int32_t* code)
{
    if (code != nullptr)
        *code = 0;
    // The same form goes into the bound check and the type map. bdat3_pack_coldata_rowid asks for
    // it again, so the keep hook must give the same answer during one call.
    const uint32_t form = ex != 0 ? ziz_batch::pack_rowid_form(session) : BDTA_ROWID_FORM_FULL;
    const uint32_t capacity = *len;
    if (refuse(batch, first, n, list, capacity, ex != 0 ? 1 : 0, form, len)) {
        if (code != nullptr)
            *code = kInternal;
        return block;
    }
    /* Without a work area the block goes out uncompressed. */
    uint8_t* work =
        (mode & 1) != 0 ? static_cast<uint8_t*>(pack_alloc(session, memobj, capacity)) : nullptr;
    const TypeMap map{true, form};
    const int32_t rc = pack_plain(session, batch, first, n, list, block, capacity, n, work, map,
                                  ex, len);
    if (work != nullptr)
        ziz_batch::mo_free(session, memobj, work);
    // Only reachable with ex and the short ROWID form, when the pack hook fails. The length of 0
    // marks the partly written block as unusable.
    if (rc < 0) {
        ziz_batch::push(session, rc, "bdta3_package_with_space_low");
        *len = 0;
        if (code != nullptr)
            *code = rc;
    }
    return block;
}

// The plain form without column offsets. With no code pointer passed, a failure shows only as a
// length of 0.
uint8_t* bdta3_package_with_space(void* session, rt_memobj* memobj, bdta* batch, uint32_t first,
                                  uint32_t n, uint8_t* block, uint32_t* len, int32_t mode,
                                  const uint32_t* list)
{
    return bdta3_package_with_space_low(session, memobj, batch, first, n, block, len, mode, list,
                                        0, nullptr);
}

}  // extern "C"
