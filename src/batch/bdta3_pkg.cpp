/* Readers of packed batch blocks. Every read of a block stays inside the
   payload that its header announces: a plain block must say the same
   length twice, a compressed one must inflate to exactly its stated
   length, every value and length must lie inside the payload and the
   columns must consume it exactly; anything else is an invalid message.
   A failing first block leaves nothing behind; a failing append gives
   back the texts it stored and leaves the row count as it was. */
#include "batch/bdta3_pkg.h"

#include <cstring>

#include "batch/bdta3.h"
#include "batch/bdta3_funs.h"
#include "batch/bdta3_mem.h"
#include "batch/bdta3_str.h"
#include "common/compress.h"
#include "scalar/interval.h"
#include "scalar/xdec.h"
#include "scalar/zqtime_rec.h"
#include "types/dta_var.h"
#include "types/ntype.h"

using ziz_batch::kOutOfMemory;
using ziz_batch::mo_alloc;
using ziz_batch::mo_free;
using ziz_batch::push;

namespace {

constexpr const char* kPkgFile = "bdta3_pkg.cpp";
constexpr int32_t kInvalid = BDTA_ERR_INVALID_MSG;
/* The exported column readers trust their caller's payload. */
constexpr uint32_t kUnbounded = UINT32_MAX;

/* A payload with its end; off is the read position. */
struct Cursor {
    const uint8_t* p;
    uint32_t end;
    uint32_t off;

    // Testing off against end first keeps end - off from wrapping. n is 64 bits wide so that a row
    // count times a width arrives whole. With end 10 and off 8, has(2) holds and has(3) does not.
    bool has(uint64_t n) const { return off <= end && n <= end - off; }
    uint32_t u32()
    {
        // Does no bounds check of its own; callers ask has() for the four bytes first.
        const uint32_t v = zq_get_le32(p + off);
        off += 4;
        return v;
    }
};

struct Header {
    uint32_t row_count;
    uint16_t col_count;
    // Stored length of the block, header included.
    uint32_t pkg_len;
    // For a plain block this equals pkg_len. For a compressed one it is the length of the inflated
    // payload without the header, which is why bdta3_unpack_org_len adds the header back.
    uint32_t pkg_org_len;
    uint8_t flags;
};

// Takes the fields at fixed byte offsets, because the 32-bit lengths at 6 and 10 are not aligned.
// Nothing is validated here, and the caller must have at least 15 readable bytes.
Header header_of(const uint8_t* block)
{
    return {zq_get_le32(block), zq_get_le16(block + 4), zq_get_le32(block + 6),
            zq_get_le32(block + 10), block[14]};
}

uint8_t* cell(const coldata* d, uint32_t row, uint32_t width)
{
    // The offset is computed in 64 bits, since a row number times a width can exceed 32. Row 5 of
    // a 30-byte column starts at byte 150.
    return static_cast<uint8_t*>(d->values) + uint64_t{row} * width;
}

/* Rows of first .. first + n - 1 that take a value. */
uint64_t present_rows(const bdta_col* col, uint32_t first, uint32_t n)
{
    // An all-present column answers without reading its state bytes; otherwise nonzero states are
    // counted.
    if (col->all_present != 0)
        return n;
    uint64_t k = 0;
    const uint8_t* s = col->data->states + first;
    for (uint32_t i = 0; i < n; ++i)
        k += s[i] != 0;
    return k;
}

using Decode = void (*)(const uint8_t* wire, uint8_t* cell);

template <uint32_t N>
void dec_copy(const uint8_t* w, uint8_t* c)
{
    std::memcpy(c, w, N);
}

void dec_ivdt(const uint8_t* w, uint8_t* c)
{
    /* Wire: days, fraction, hours, minutes, type word, seconds. */
    interval_dt v;
    // Fields are set by name because the wire order is not taken to be the memory order. The value
    // is built in a local and copied out with memcpy, so the cell needs no particular alignment.
    v.days = static_cast<int32_t>(zq_get_le32(w));
    v.fraction = static_cast<int32_t>(zq_get_le32(w + 4));
    v.hours = static_cast<int32_t>(zq_get_le32(w + 8));
    v.minutes = static_cast<int32_t>(zq_get_le32(w + 12));
    v.interval_qua = zq_get_le32(w + 16);
    v.seconds = static_cast<int32_t>(zq_get_le32(w + 20));
    std::memcpy(c, &v, sizeof v);
}

// Takes the same 24 wire bytes as dec_ivdt but leaves the field order to the record reader.
// fixed_reader picks it when ex is set.
void dec_ivdt_ex(const uint8_t* w, uint8_t* c)
{
    const interval_dt v = zq_interval_dt_read_from_rec(w);
    std::memcpy(c, &v, sizeof v);
}

void dec_ivym(const uint8_t* w, uint8_t* c)
{
    const interval_ym v = zq_interval_ym_read_from_rec(w);
    std::memcpy(c, &v, sizeof v);
}

void dec_mvcc(const uint8_t* w, uint8_t* c)
{
    /* Wire: two 64-bit words, two 16-bit words, a 32-bit word; memory puts
       the 32-bit word between the 16-bit ones. */
    std::memset(c, 0, 32);
    // Bytes 0 to 17 keep their place, wire bytes 20 to 23 stay at 20, and wire bytes 18 and 19
    // move to 24. The 32-byte cell was cleared first, so the gaps at 18 and from 26 on hold zeros.
    std::memcpy(c, w, 16);
    std::memcpy(c + 16, w + 16, 2);
    std::memcpy(c + 20, w + 20, 4);
    std::memcpy(c + 24, w + 18, 2);
}

void dec_rowid(const uint8_t* w, uint8_t* c)
{
    const zqrd v = ziz_batch::rowid_from_wire(w);
    std::memcpy(c, &v, sizeof v);
}

// Widens the 12-byte wire form to the 13-byte cell. The DATETIME2 types already travel as 13 bytes
// and go through dec_copy instead.
void dec_date12(const uint8_t* w, uint8_t* c)
{
    zqtime v;
    zqtime_from_org_fmt(w, &v);
    std::memcpy(c, &v, sizeof v);
}

/* The plain 28-byte decimal: every field of the record but its last value
   byte. A stored length no decimal has reads as zero. */
void dec_xdec(const uint8_t* w, uint8_t* c)
{
    xdec v;
    v.sign = w[0];
    v.ndigits = w[1];
    v.rscale = w[2];
    v.pad0 = 0;
    v.weight = static_cast<int16_t>(zq_get_le16(w + 3));
    v.len = w[5];
    // Six leading bytes and 22 value bytes make up the 28 on the wire. The cell has 30, since the
    // wire leaves out pad0 and the 23rd value byte; both are set to zero here.
    std::memcpy(v.value, w + 6, 22);
    v.value[22] = 0;
    // The length is a raw byte from the block and could say up to 255. It is checked before the
    // cell is written, so later users of the decimal do not meet an oversized length.
    if (v.len == 0 || v.len > XDEC_REC_MAX_LEN)
        xdec_fill_zero(&v);
    std::memcpy(c, &v, sizeof v);
}

// Reads a run of values of one wire width. Wire is the step in the payload, Cell the step in the
// column, and D turns one into the other. The states must already be filled in, because they
// decide which rows have bytes.
template <uint32_t Wire, uint32_t Cell, Decode D>
int32_t read_fixed(bdta_col* col, uint32_t first, uint32_t n, Cursor& c)
{
    coldata* d = col->data;
    // One check covers the whole run, so the loop needs none per row. Ten 28-byte decimals with
    // three absent rows need 7 * 28 = 196 bytes.
    if (!c.has(present_rows(col, first, n) * Wire))
        return kInvalid;
    const bool all = col->all_present != 0;
    // Comparing r - first with n counts exactly n rows without forming first + n, which could
    // wrap.
    for (uint32_t r = first; r - first < n; ++r) {
        // An absent row has no bytes on the wire, so the read position stays put and the cell
        // keeps what it held.
        if (!all && d->states[r] == 0)
            continue;
        D(c.p + c.off, cell(d, r, Cell));
        c.off += Wire;
    }
    return 0;
}

// Lengths vary by value here, so the bounds are checked twice for each present row: once for the
// length word and once for the bytes it announces.
int32_t read_xdec_ex(void* session, bdta_col* col, uint32_t first, uint32_t n, Cursor& c)
{
    coldata* d = col->data;
    const bool all = col->all_present != 0;
    for (uint32_t r = first; r - first < n; ++r) {
        if (!all && d->states[r] == 0)
            continue;
        if (!c.has(4))
            return kInvalid;
        // Just the low byte of the word counts as the length, so 0x105 reads as 5 and no value
        // takes more than 255 bytes.
        const uint32_t len = c.u32() & 0xFF;
        if (!c.has(len))
            return kInvalid;
        xdec_move_from_nrec(session, reinterpret_cast<xdec*>(cell(d, r, sizeof(xdec))), c.p + c.off,
                            len);
        c.off += len;
    }
    return 0;
}

/* Strings and binaries: u32 blank count (ignored for binaries), u32
   length, the bytes. Rows whose values were not stored lose their state,
   so that no release reads an entry never written. */
int32_t read_text(void* session, rt_memobj* memobj, bdta_col* col, uint32_t first, uint32_t n,
                  Cursor& c, bool str)
{
    coldata* d = col->data;
    const bool all = col->all_present != 0;
    const char* name = str ? "bdta3_unpack_col_str" : "bdta3_unpack_col_bin";
    for (uint32_t r = first; r - first < n; ++r) {
        if (!all && d->states[r] == 0)
            continue;
        // Starts out as invalid, so that a failed bounds check falls through to the same cleanup
        // as a failed store.
        int32_t rc = kInvalid;
        if (c.has(8)) {
            const uint32_t blanks = c.u32();
            const uint32_t len = c.u32();
            // The text length and the blank count must also fit 32 bits together, because the
            // padded length is their sum.
            if (c.has(len) && uint64_t{len} + blanks <= UINT32_MAX) {
                const uint8_t* bytes = c.p + c.off;
                c.off += len;
                rc = str ? bdta3_col_assign_str(session, memobj, col, r, bytes, len, blanks)
                         : bdta3_col_assign_bin(session, memobj, col, r, bytes, len);
            }
        }
        if (rc < 0) {
            // Clears the states from the failing row to the end of the run. Earlier rows keep
            // theirs, which is how discard_rows finds the texts it has to free.
            std::memset(d->states + r, 0, n - (r - first));
            push(session, rc, name);
            return rc;
        }
    }
    return 0;
}

/* The fixed-width readers, one per wire form, with the name a failure is
   pushed under. */
using FixedFn = int32_t (*)(bdta_col* col, uint32_t first, uint32_t n, Cursor& c);
struct FixedReader {
    const char* name;
    FixedFn read;
};

constexpr FixedReader kReadInt{"bdta3_unpack_col_int", &read_fixed<4, 4, dec_copy<4>>};
constexpr FixedReader kReadInt64{"bdta3_unpack_col_int64", &read_fixed<8, 8, dec_copy<8>>};
constexpr FixedReader kReadFloat{"bdta3_unpack_col_float", &read_fixed<4, 4, dec_copy<4>>};
constexpr FixedReader kReadDouble{"bdta3_unpack_col_double", &read_fixed<8, 8, dec_copy<8>>};
// Wire width first, then cell width. Where the two differ a decoder converts; where they agree the
// bytes are mostly copied as they are.
constexpr FixedReader kReadXdec{"bdta3_unpack_col_xdec", &read_fixed<28, 30, dec_xdec>};
constexpr FixedReader kReadDate12{"bdta3_unpack_col_date", &read_fixed<12, 13, dec_date12>};
constexpr FixedReader kReadDate13{"bdta3_unpack_col_date", &read_fixed<13, 13, dec_copy<13>>};
constexpr FixedReader kReadIvym{"bdta3_unpack_col_ivym", &read_fixed<12, 12, dec_ivym>};
constexpr FixedReader kReadIvdt{"bdta3_unpack_col_ivdt", &read_fixed<24, 24, dec_ivdt>};
constexpr FixedReader kReadIvdtEx{"bdta3_unpack_col_ivdt_ex", &read_fixed<24, 24, dec_ivdt_ex>};
constexpr FixedReader kReadRowid{"bdta3_unpack_col_rowid", &read_fixed<12, 16, dec_rowid>};
constexpr FixedReader kReadPtr{"bdta3_unpack_col_ptr", &read_fixed<6, 6, dec_copy<6>>};
constexpr FixedReader kReadMvcc{"bdta3_unpack_col_mvcc", &read_fixed<24, 32, dec_mvcc>};

/* The fixed-width reader of a type code; null for the variable forms and
   the codes that carry no bytes. */
const FixedReader* fixed_reader(uint16_t type, uint32_t ex)
{
    switch (type) {
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
    case NTYPE_BOOLEAN:
    case NTYPE_NULL:
        // The narrow integer types, booleans and nulls share the four-byte form; fixed_wire_len
        // counts the same four bytes for them.
        return &kReadInt;
    case NTYPE_BIGINT:
        return &kReadInt64;
    case NTYPE_DEC:
    case NTYPE_DEC_INT32:
    case NTYPE_DEC_INT64:
        // Null marks the extended decimal as variable in length. read_col sends that case to
        // read_xdec_ex before it asks here.
        return ex != 0 ? nullptr : &kReadXdec;
    case NTYPE_REAL:
        return &kReadFloat;
    case NTYPE_DOUBLE:
        return &kReadDouble;
    case NTYPE_DATE:
    case NTYPE_TIME:
    case NTYPE_DATETIME:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
        return &kReadDate12;
    case NTYPE_DATETIME2:
    case NTYPE_DATETIME2_TZ:
        return &kReadDate13;
    case NTYPE_INTERVAL_YM:
        return &kReadIvym;
    case NTYPE_INTERVAL_DT:
        return ex != 0 ? &kReadIvdtEx : &kReadIvdt;
    case NTYPE_ROWID:
        return &kReadRowid;
    case NTYPE_BTR_POINTER:
        return &kReadPtr;
    case NTYPE_MVCC:
        return &kReadMvcc;
    default:
        return nullptr;
    }
}

int32_t read_col(void* session, rt_memobj* memobj, bdta* batch, uint16_t col_no, uint32_t first,
                 uint32_t n, Cursor& c, uint32_t ex)
{
    bdta_col* col = &batch->cols[col_no];
    // A column without value storage consumes nothing and succeeds. If the block did carry values
    // for it, the later columns or the final length check in read_columns see the shifted
    // position.
    if (col->data == nullptr || col->data->values == nullptr)
        return 0;
    const uint16_t type = batch->types[col_no];
    int32_t rc = 0;
    if (type <= NTYPE_VARCHAR) {
        rc = read_text(session, memobj, col, first, n, c, true);
    } else if (type == NTYPE_BLOB || type == NTYPE_BINARY || type == NTYPE_VARBINARY ||
               type == NTYPE_CLOB) {
        // read_text pushes its own name on failure, while the branches below have theirs pushed
        // here. The outer name is added last for all of them, and a code without a reader passes
        // through with 0.
        rc = read_text(session, memobj, col, first, n, c, false);
    } else if (ex != 0 && (type == NTYPE_DEC || type == NTYPE_DEC_INT32 || type == NTYPE_DEC_INT64)) {
        rc = read_xdec_ex(session, col, first, n, c);
        if (rc < 0)
            push(session, rc, "bdta3_unpack_col_xdec_ex");
    } else if (const FixedReader* r = fixed_reader(type, ex); r != nullptr) {
        rc = r->read(col, first, n, c);
        if (rc < 0)
            push(session, rc, r->name);
    }
    if (rc < 0)
        push(session, rc, "bdta3_unpack_col");
    return rc;
}

/* The null flags of the plain layout: an all-present word, then either
   nothing (every row 1) or one byte per row. */
int32_t read_plain_flags(bdta_col* col, uint32_t first, uint32_t n, Cursor& c, bool and_in)
{
    if (!c.has(4))
        return kInvalid;
    const uint32_t word = c.u32();
    // When appending, the flag may stay set only if the earlier rows were all present too: 1 & 1
    // stays 1, and 1 & 0 drops to 0.
    col->all_present = and_in ? (col->all_present & word) : word;
    uint8_t* s = col->data->states + first;
    // Tests the block's word and not the combined flag, since the word alone decides whether flag
    // bytes follow. The states are filled even so: if earlier rows had nulls, all_present is 0 and
    // the value readers go by the state bytes.
    if (word != 0) {
        std::memset(s, 1, n);
        return 0;
    }
    if (!c.has(n))
        return kInvalid;
    std::memcpy(s, c.p + c.off, n);
    c.off += n;
    return 0;
}

int32_t read_null_bits(Cursor& c, coldata* d, uint32_t first, uint32_t n, uint8_t flags)
{
    uint8_t* s = d->states + first;
    // Without the bit form there is one state byte per row, copied as it stands.
    if ((flags & BDTA_COLF_NULL_BITS) == 0) {
        if (!c.has(n))
            return kInvalid;
        std::memcpy(s, c.p + c.off, n);
        c.off += n;
        return 0;
    }
    // Rounds up without adding to n first, so a large n cannot wrap. Ten rows take 1 + 1 = 2
    // bytes.
    const uint32_t bytes = n / 8 + (n % 8 != 0);
    if (!c.has(bytes))
        return kInvalid;
    // The lowest bit comes first: row 9 of the run is bit 1 of the second byte. Each state becomes
    // exactly 0 or 1.
    for (uint32_t i = 0; i < n; ++i)
        s[i] = (c.p[c.off + i / 8] >> (i % 8)) & 1;
    c.off += bytes;
    return 0;
}

// Rebuilds a run of integers from one base value of type T. The constant form repeats it, the
// sequence form adds the row's index, and the remaining forms add a 16-bit offset per row. With
// base 100, a sequence of three gives 100, 101, 102, and an offset of 5 gives 105.
template <typename T>
int32_t read_int_opt(bdta_col* col, uint32_t first, uint32_t n, Cursor& c, uint8_t flags)
{
    // Bits 2 to 4 of the column flags hold the form; the bits below them belong to the null flags.
    const uint32_t kind = (flags >> 2) & 7;
    if (!c.has(sizeof(T)))
        return kInvalid;
    T v;
    std::memcpy(&v, c.p + c.off, sizeof(T));
    const uint32_t at = c.off + sizeof(T);
    // Forms above BDTA_OPT_SEQ carry n two-byte offsets after the base. The whole array is checked
    // here, in 64 bits, so the loop can index it freely.
    if (kind > BDTA_OPT_SEQ && !c.has(sizeof(T) + 2ull * n))
        return kInvalid;
    // Every row of the run is written, absent ones included, so the offsets are indexed by row and
    // not by present value.
    for (uint32_t i = 0; i < n; ++i) {
        T x = v;
        if (kind == BDTA_OPT_SEQ)
            x = static_cast<T>(v + i);
        else if (kind != BDTA_OPT_CONST)
            x = static_cast<T>(v + zq_get_le16(c.p + at + 2 * i));
        std::memcpy(cell(col->data, first + i, sizeof(T)), &x, sizeof(T));
    }
    // Moves past the base and, where the form has them, the offsets, so that the next column
    // starts in the right place.
    c.off = kind > BDTA_OPT_SEQ ? at + 2 * n : at;
    return 0;
}

// One text stands for the whole run: a blank count, a length and the bytes appear once, and
// bdta3_col_duplicate_str gives each present row its own copy.
int32_t read_str_opt(void* session, rt_memobj* memobj, bdta_col* col, uint32_t first, uint32_t n,
                     Cursor& c)
{
    if (!c.has(8))
        return kInvalid;
    const uint32_t blanks = zq_get_le32(c.p + c.off);
    const uint32_t len = zq_get_le32(c.p + c.off + 4);
    // Header words and text are checked as one 64-bit sum. The position has not moved yet, so it
    // still points at the column's values if this or the store fails.
    if (!c.has(8ull + len) || uint64_t{len} + blanks > UINT32_MAX)
        return kInvalid;
    const int32_t rc =
        bdta3_col_duplicate_str(session, memobj, col, first, n, c.p + c.off + 8, len, blanks);
    if (rc == 0)
        c.off += 8 + len;
    return rc;
}

int32_t read_opt(void* session, rt_memobj* memobj, uint16_t type, bdta_col* col, uint32_t first,
                 uint32_t n, Cursor& c, uint8_t flags)
{
    // Missing storage is an error here, whereas read_col lets such a column pass.
    if (col->data == nullptr || col->data->values == nullptr)
        return BDTA_ERR_INTERNAL;
    /* The optimized forms exist for strings and the integer classes. */
    const coldata_funs* funs = ziz_batch::funs_of(type);
    if (type <= NTYPE_VARCHAR)
        return read_str_opt(session, memobj, col, first, n, c);
    // The first two entries of the function table mark the 32-bit and 64-bit integer classes.
    // Comparing table pointers covers all types of a class without listing their codes.
    if (funs == &g_coldata_funs[0])
        return read_int_opt<uint32_t>(col, first, n, c, flags);
    if (funs == &g_coldata_funs[1])
        return read_int_opt<uint64_t>(col, first, n, c, flags);
    return BDTA_ERR_INTERNAL;
}

/* The payload of a block: the bytes after the header, or the inflated
   stream in buf (allocated here when holder is null). */
struct Payload {
    // Points into the block itself, into the holder's buffer or into owned, so that memory must
    // outlive the reading of the columns.
    Cursor c;
    uint8_t* owned; /* inflated buffer to free, or null */
};

int32_t open_payload(void* session, rt_memobj* memobj, const uint8_t* block, const Header& h,
                     bdta_pkg_buf* holder, Payload* out)
{
    // Set before the first check, because callers hand owned to mo_free after a failure as well.
    out->owned = nullptr;
    // A length shorter than the header would make the subtractions below wrap. Flag bits outside
    // the two known ones are refused.
    if (h.pkg_len < BDTA_PKG_HDR_LEN || (h.flags & ~(BDTA_PKG_COMPRESSED | BDTA_PKG_ADAPTIVE)) != 0)
        return kInvalid;
    if ((h.flags & BDTA_PKG_COMPRESSED) == 0) {
        if (h.pkg_org_len != h.pkg_len)
            return kInvalid;
        out->c = {block + BDTA_PKG_HDR_LEN, h.pkg_len - BDTA_PKG_HDR_LEN, 0};
        return 0;
    }
    // The inflated size comes from the message, so it is limited before memory is requested for
    // it.
    if (h.pkg_org_len > BDTA_PKG_MAX_ORG_LEN)
        return kInvalid;
    uint8_t* buf;
    if (holder != nullptr) {
        // The holder's buffer is reused between blocks and replaced when it is too small. Its old
        // contents are not needed, so it is freed and allocated anew instead of being copied.
        if (h.pkg_org_len > holder->capacity || holder->buf == nullptr) {
            mo_free(session, memobj, holder->buf);
            holder->buf = static_cast<uint8_t*>(
                mo_alloc(session, memobj, h.pkg_org_len > 0 ? h.pkg_org_len : 1, kPkgFile, __LINE__));
            // After a failed allocation the capacity returns to 0, so the holder does not claim
            // room it no longer has.
            holder->capacity = holder->buf != nullptr ? h.pkg_org_len : 0;
            if (holder->buf == nullptr)
                return kOutOfMemory;
        }
        buf = holder->buf;
    } else {
        buf = static_cast<uint8_t*>(
            mo_alloc(session, memobj, h.pkg_org_len > 0 ? h.pkg_org_len : 1, kPkgFile, __LINE__));
        if (buf == nullptr)
            return kOutOfMemory;
        out->owned = buf;
    }
    // Goes in as the room in buf and comes back as the number of bytes produced.
    uint32_t got = h.pkg_org_len;
    const int32_t rc = cpr_uncompress(buf, &got, block + BDTA_PKG_HDR_LEN,
                                      h.pkg_len - BDTA_PKG_HDR_LEN);
    if (rc < 0)
        return rc;
    // A shorter stream would leave the end of the buffer unwritten, and the cursor would still
    // cover it. If owned was allocated, the caller frees it.
    if (got != h.pkg_org_len)
        return kInvalid;
    out->c = {buf, h.pkg_org_len, 0};
    return 0;
}

/* The type codes of the block: two bytes each (plain, then skipped
   offsets when extended) or one (adaptive), in local room for up to 100 columns, else from the memory object. */
struct Types {
    uint16_t local[BDTA_LOCAL_TYPES];
    // Points at local or at allocated memory. A copied Types would still point into the original's
    // local array, so it is passed by pointer.
    uint16_t* codes;
    bool allocated;
};

int32_t read_types(void* session, rt_memobj* memobj, Cursor& c, uint16_t n, bool adaptive,
                   uint32_t ex, Types* t)
{
    // Set before any failure can occur, so that free_types may be called whatever this returns.
    t->allocated = false;
    t->codes = t->local;
    const bool wide = !adaptive;
    /* The extended plain layout carries the column offsets after the codes. */
    const uint64_t offsets = ex != 0 && wide ? 4ull * n : 0;
    // Codes and skipped offsets are checked together. Three columns in the extended plain layout
    // need 6 + 12 = 18 bytes; in the adaptive layout they need 3.
    if (!c.has(uint64_t{n} * (wide ? 2 : 1) + offsets))
        return kInvalid;
    if (n > BDTA_LOCAL_TYPES) {
        t->codes = static_cast<uint16_t*>(mo_alloc(session, memobj, 2ull * n, kPkgFile, __LINE__));
        if (t->codes == nullptr)
            return kOutOfMemory;
        t->allocated = true;
    }
    for (uint32_t i = 0; i < n; ++i)
        t->codes[i] = wide ? zq_get_le16(c.p + c.off + 2 * i) : c.p[c.off + i];
    c.off += (wide ? 2u * n : n) + static_cast<uint32_t>(offsets);
    return 0;
}

void free_types(void* session, rt_memobj* memobj, Types* t)
{
    if (t->allocated)
        mo_free(session, memobj, t->codes);
}

/* Reads every column of a block into rows start .. start + rows - 1 of
   the batch. adaptive selects the layout; and_in whether each column's
   all-present flag is ANDed with the block's. Answers the code and, in
   *done, the columns whose reading began. */
int32_t read_columns(void* session, rt_memobj* memobj, bdta* batch, Cursor& c, uint32_t start,
                     uint32_t rows, uint32_t ex, bool adaptive, bool and_in, uint32_t* done)
{
    for (uint32_t i = 0; i < batch->n_cols; ++i) {
        *done = i + 1;
        bdta_col* col = &batch->cols[i];
        if (col->data == nullptr)
            return kInvalid;
        /* Entries start empty, so that a release after a failure in the
           middle of the column never meets one that was not written. */
        if (ziz_batch::is_str_class(col->data->funs) && col->data->values != nullptr)
            std::memset(static_cast<colstr*>(col->data->values) + start, 0, sizeof(colstr) * rows);
        int32_t rc;
        if (!adaptive) {
            // Flags come before values, both on the wire and in memory: the value readers look at
            // all_present and the states to know which rows have bytes.
            rc = read_plain_flags(col, start, rows, c, and_in);
            if (rc == 0)
                rc = read_col(session, memobj, batch, static_cast<uint16_t>(i), start, rows, c, ex);
        } else {
            if (!c.has(1))
                return kInvalid;
            const uint8_t flags = c.p[c.off++];
            const uint32_t bit = flags & BDTA_COLF_ALL_PRESENT;
            // As in the plain layout, the combined flag goes to the column, while the block's own
            // bit decides how the null flags are read.
            col->all_present = and_in ? (col->all_present & bit) : bit;
            if (bit != 0) {
                std::memset(col->data->states + start, 1, rows);
                rc = 0;
            } else {
                rc = read_null_bits(c, col->data, start, rows, flags);
            }
            // A form other than plain sends the values to the optimized readers. The plain form
            // shares read_col with the other layout, with ex fixed at 0 because the adaptive
            // layout has no extended forms.
            if (rc == 0 && ((flags >> 2) & 7) != BDTA_OPT_PLAIN)
                rc = read_opt(session, memobj, batch->types[i], col, start, rows, c, flags);
            else if (rc == 0)
                rc = read_col(session, memobj, batch, static_cast<uint16_t>(i), start, rows, c, 0);
        }
        if (rc < 0)
            return rc;
    }
    // Bytes left over mean that the block and the column types disagree, so the block is refused
    // even though each column was read without error.
    return c.off == c.end ? 0 : kInvalid;
}

/* First block of either layout. */
bdta* unpack_first(void* session, rt_memobj* memobj, const uint8_t* block, uint32_t max_rows,
                   uint32_t ex, int32_t* code, bdta_pkg_buf* holder, bool adaptive,
                   const char* name)
{
    *code = 0;
    const Header h = header_of(block);
    // An empty block, or one with more rows than max_rows, gives null with a code of 0. Callers
    // must look at the code to tell this from a failure.
    if (h.row_count == 0 || (max_rows != 0 && max_rows < h.row_count))
        return nullptr;
    // max_rows also sets the room of the new columns, so a first block of 100 rows read with
    // max_rows 1000 leaves room for 900 appended rows.
    const uint32_t capacity = max_rows != 0 ? max_rows : h.row_count;
    // Zeroed so that owned is null when the row limit fails and open_payload is not called.
    Payload pl{};
    int32_t rc = h.row_count > BDTA_MAX_ROWS ? kInvalid
                                               : open_payload(session, memobj, block, h, holder, &pl);
    // The flag in the block must match the layout this call was made for, since the two store type
    // codes and null flags differently.
    if (rc == 0 && ((h.flags & BDTA_PKG_ADAPTIVE) != 0) != adaptive)
        rc = kInvalid;
    if (rc < 0) {
        // When the caller supplies a holder, running out of memory is answered in the code alone
        // and is not pushed.
        if (rc != kOutOfMemory || holder == nullptr)
            push(session, rc, name);
        mo_free(session, memobj, pl.owned);
        *code = rc;
        return nullptr;
    }
    Types t;
    bdta* b = nullptr;
    rc = read_types(session, memobj, pl.c, h.col_count, adaptive, ex, &t);
    if (rc == 0) {
        b = bdta3_create(session, memobj, h.col_count, t.codes);
        rc = b == nullptr ? kOutOfMemory : 0;
    }
    if (rc == 0) {
        b->n_rows = h.row_count;
        for (uint32_t i = 0; i < h.col_count && rc == 0; ++i)
            rc = bdta3_col_data_create_low(session, memobj, &b->cols[i], t.codes[i], capacity);
    }
    uint32_t done = 0;
    if (rc == 0)
        rc = read_columns(session, memobj, b, pl.c, 0, h.row_count, ex, adaptive, false, &done);
    // The inflated buffer and the type codes serve just the reading, so they are released here for
    // success and failure alike, before the result is looked at.
    mo_free(session, memobj, pl.owned);
    free_types(session, memobj, &t);
    if (rc < 0) {
        push(session, rc, name);
        bdta3_free2(session, memobj, b);
        *code = rc;
        return nullptr;
    }
    return b;
}

/* Gives back what a failed append stored in rows start .. start + rows - 1
   of the columns it reached: texts from the memory object are freed and
   the rows lose their state. */
void discard_rows(void* session, rt_memobj* memobj, bdta* batch, uint32_t start, uint32_t rows,
                  uint32_t done)
{
    for (uint32_t i = 0; i < done && i < batch->n_cols; ++i) {
        coldata* d = batch->cols[i].data;
        if (d == nullptr)
            continue;
        if (ziz_batch::is_str_class(d->funs)) {
            const auto* v = static_cast<const uint8_t*>(d->values);
            const colstr* e = static_cast<const colstr*>(d->values);
            for (uint32_t r = start; r - start < rows; ++r) {
                // Texts inside the column's own string space belong to the column and must not be
                // freed singly. With str_start 800 and str_size 4800, a pointer to values + 1000
                // is left alone.
                const bool inside = e[r].data >= v + d->str_start && e[r].data < v + d->str_size;
                // Relies on the readers clearing the state of rows they did not store; a nonzero
                // state means that the entry was written.
                if (d->states[r] != 0 && !inside && e[r].len > 0)
                    mo_free(session, memobj, e[r].data);
            }
        }
        // With the states cleared, a later release does not meet the texts just freed. Columns
        // without texts lose their rows the same way.
        std::memset(d->states + start, 0, rows);
    }
}

/* Further block of either layout; codes pushed under name except where
   push_checks is false (the adaptive append answers its checks bare). */
int32_t unpack_append(void* session, rt_memobj* memobj, bdta* batch, const uint8_t* block,
                      uint32_t start, uint32_t capacity, uint32_t ex, bdta_pkg_buf* holder,
                      bool adaptive, const char* name)
{
    const Header h = header_of(block);
    int32_t rc = 0;
    if (h.col_count != batch->n_cols)
        rc = BDTA_ERR_FLDS_MISMATCH;
    else if (h.row_count > BDTA_MAX_ROWS)
        rc = kInvalid;
    else if (uint64_t{start} + h.row_count > capacity)
        rc = BDTA_ERR_SIZE_MISMATCH;
    // Room is checked in every column before any is written, because a column's own capacity may
    // be smaller than the one the caller passed.
    for (uint32_t i = 0; rc == 0 && i < batch->n_cols; ++i) {
        const coldata* d = batch->cols[i].data;
        if (d == nullptr || uint64_t{start} + h.row_count > d->capacity)
            rc = BDTA_ERR_SIZE_MISMATCH;
    }
    if (rc < 0) {
        if (!adaptive || rc == kInvalid)
            push(session, rc, name);
        return rc;
    }
    Payload pl{};
    rc = open_payload(session, memobj, block, h, holder, &pl);
    if (rc == 0 && ((h.flags & BDTA_PKG_ADAPTIVE) != 0) != adaptive)
        rc = kInvalid;
    if (rc < 0) {
        mo_free(session, memobj, pl.owned);
        push(session, rc, name);
        return rc;
    }
    Types t;
    rc = read_types(session, memobj, pl.c, h.col_count, adaptive, ex, &t);
    // Types must match column by column, except that the decimal kinds may mix. A DEC_INT32 column
    // that receives DEC_INT64 becomes plain NTYPE_DEC; INT against BIGINT is refused.
    for (uint32_t i = 0; rc == 0 && i < h.col_count; ++i) {
        const uint16_t have = batch->types[i];
        const uint16_t got = t.codes[i];
        if (have == got)
            continue;
        const auto dec = [](uint16_t x) {
            return x == NTYPE_DEC || x == NTYPE_DEC_INT32 || x == NTYPE_DEC_INT64;
        };
        if (dec(have) && dec(got))
            batch->types[i] = NTYPE_DEC;
        else
            rc = BDTA_ERR_PARAM;
    }
    uint32_t done = 0;
    // At start 0 there are no earlier rows, so the flag is taken from the block instead of being
    // ANDed. The extended plain layout ANDs at start 0 too, so there the columns must come in with
    // their flag already set to something meaningful.
    if (rc == 0)
        rc = read_columns(session, memobj, batch, pl.c, start, h.row_count, ex, adaptive,
                          adaptive ? start != 0 : (ex != 0 || start != 0), &done);
    mo_free(session, memobj, pl.owned);
    free_types(session, memobj, &t);
    if (rc < 0) {
        // If the type check failed, done is still 0 and no column is touched.
        discard_rows(session, memobj, batch, start, h.row_count, done);
        if (!adaptive || rc != BDTA_ERR_PARAM)
            push(session, rc, name);
        return rc;
    }
    // The counts grow only once every column has been read. They are added to, not derived from
    // start, so they match the rows written when start equals the row count before the call.
    batch->n_rows += h.row_count;
    batch->reserved += h.row_count;
    return 0;
}

/* An exported reader's call of its bounded form over a payload its caller
   vouches for; the offset moves past what was read. */
template <typename Read>
int32_t on_payload(const uint8_t* payload, uint32_t* offset, Read read)
{
    // With this end the bounds checks no longer protect the payload: the caller must know that all
    // the bytes for the run are there. The offset is written back after a failure too, so it may
    // then stand in the middle of the column.
    Cursor c{payload, kUnbounded, *offset};
    const int32_t rc = read(c);
    *offset = c.off;
    return rc;
}

}  // namespace

extern "C" {

// Passes no holder, so a compressed payload is inflated into a buffer that lives for this call
// alone.
bdta* bdta3_unpack_low(void* session, rt_memobj* memobj, const uint8_t* block, uint32_t max_rows,
                       uint32_t ex, int32_t* code)
{
    return unpack_first(session, memobj, block, max_rows, ex, code, nullptr, false,
                        "bdta3_unpack_low");
}

int32_t bdta3_unpack_with_bdta_low(void* session, rt_memobj* memobj, bdta* batch,
                                   const uint8_t* block, uint32_t start, void*, uint32_t capacity,
                                   uint32_t ex)
{
    return unpack_append(session, memobj, batch, block, start, capacity, ex, nullptr, false,
                         "bdta3_unpack_with_bdta_low");
}

bdta* bdta3_unpack(void* session, rt_memobj* memobj, const uint8_t* block, uint32_t max_rows,
                   int32_t* code, bdta_pkg_buf* holder)
{
    // The layout bit in the header picks the reader. The plain path does not use the holder, so
    // only adaptive blocks reuse its buffer.
    if ((block[14] & BDTA_PKG_ADAPTIVE) == 0)
        return bdta3_unpack_low(session, memobj, block, max_rows, 0, code);
    return unpack_first(session, memobj, block, max_rows, 0, code, holder, true,
                        "bdta3_unpack_auto_mode");
}

int32_t bdta3_unpack_with_bdta(void* session, rt_memobj* memobj, bdta* batch,
                               const uint8_t* block, uint32_t start, void* ignored,
                               uint32_t capacity, bdta_pkg_buf* holder)
{
    // Same choice by layout as in bdta3_unpack. The ignored pointer is passed along to keep the
    // signatures alike, and neither append reads it.
    if ((block[14] & BDTA_PKG_ADAPTIVE) == 0)
        return bdta3_unpack_with_bdta_low(session, memobj, batch, block, start, ignored, capacity,
                                          0);
    return bdta3_unpack_with_bdta_auto_mode(session, memobj, batch, block, start, ignored,
                                            capacity, holder);
}

int32_t bdta3_unpack_with_bdta_auto_mode(void* session, rt_memobj* memobj, bdta* batch,
                                         const uint8_t* block, uint32_t start, void*,
                                         uint32_t capacity, bdta_pkg_buf* holder)
{
    return unpack_append(session, memobj, batch, block, start, capacity, 0, holder, true,
                         "bdta3_unpack_with_bdta_auto_mode");
}

int32_t bdta3_unpack_col(void* session, rt_memobj* memobj, bdta* batch, uint16_t col_no,
                         uint32_t first, uint32_t n, const uint8_t* payload, uint32_t* offset,
                         uint32_t ex)
{
    return on_payload(payload, offset, [&](Cursor& c) { return read_col(session, memobj, batch, col_no, first, n, c, ex); });
}

// These call the reader directly, so a failure is returned but not pushed; the names in
// FixedReader are used by read_col. The column's states and all_present must be set beforehand.
#define BDTA3_FIXED_READER(name, reader)                                                        \
    int32_t bdta3_unpack_col_##name(void*, rt_memobj*, bdta_col* col, uint32_t first,           \
                                    uint32_t n, const uint8_t* payload, uint32_t* offset)       \
    {                                                                                           \
        return on_payload(payload, offset,                                                      \
                          [&](Cursor& c) { return reader.read(col, first, n, c); });            \
    }
BDTA3_FIXED_READER(int, kReadInt)
BDTA3_FIXED_READER(int64, kReadInt64)
BDTA3_FIXED_READER(float, kReadFloat)
BDTA3_FIXED_READER(double, kReadDouble)
BDTA3_FIXED_READER(ptr, kReadPtr)
BDTA3_FIXED_READER(ivym, kReadIvym)
BDTA3_FIXED_READER(ivdt, kReadIvdt)
BDTA3_FIXED_READER(ivdt_ex, kReadIvdtEx)
BDTA3_FIXED_READER(mvcc, kReadMvcc)
BDTA3_FIXED_READER(rowid, kReadRowid)
BDTA3_FIXED_READER(xdec, kReadXdec)
#undef BDTA3_FIXED_READER

int32_t bdta3_unpack_col_date(void*, rt_memobj*, bdta_col* col, uint16_t type, uint32_t first,
                              uint32_t n, const uint8_t* payload, uint32_t* offset)
{
    // The DATETIME2 types travel as 13 bytes and the others as 12. A wrong type here would shift
    // every later value.
    const FixedReader& r =
        type == NTYPE_DATETIME2 || type == NTYPE_DATETIME2_TZ ? kReadDate13 : kReadDate12;
    return on_payload(payload, offset, [&](Cursor& c) { return r.read(col, first, n, c); });
}

int32_t bdta3_unpack_col_xdec_ex(void* session, rt_memobj*, bdta_col* col, uint32_t first,
                                 uint32_t n, const uint8_t* payload, uint32_t* offset)
{
    return on_payload(payload, offset, [&](Cursor& c) { return read_xdec_ex(session, col, first, n, c); });
}

int32_t bdta3_unpack_col_str(void* session, rt_memobj* memobj, bdta_col* col, uint32_t first,
                             uint32_t n, const uint8_t* payload, uint32_t* offset)
{
    return on_payload(payload, offset, [&](Cursor& c) { return read_text(session, memobj, col, first, n, c, true); });
}

int32_t bdta3_unpack_col_bin(void* session, rt_memobj* memobj, bdta_col* col, uint32_t first,
                             uint32_t n, const uint8_t* payload, uint32_t* offset)
{
    return on_payload(payload, offset, [&](Cursor& c) { return read_text(session, memobj, col, first, n, c, false); });
}

// Takes the column data and not the column, so all_present is left for the caller to set from
// col_flags.
void bdta3_unpack_colnull(const uint8_t* payload, uint32_t* offset, coldata* data, uint32_t first,
                          uint32_t n, uint8_t col_flags)
{
    on_payload(payload, offset,
               [&](Cursor& c) { return read_null_bits(c, data, first, n, col_flags); });
}

int32_t bdta3_unpack_col_optimize(void* session, rt_memobj* memobj, uint16_t type, bdta_col* col,
                                  uint32_t first, uint32_t n, const uint8_t* payload,
                                  uint32_t* offset, uint8_t col_flags)
{
    return on_payload(payload, offset, [&](Cursor& c) { return read_opt(session, memobj, type, col, first, n, c, col_flags); });
}

// The form is taken from bits 2 to 4 of col_flags, so the caller passes the column's flag byte
// unchanged.
int32_t bdta3_unpack_col_int_optimize(void*, rt_memobj*, bdta_col* col, uint32_t first,
                                      uint32_t n, const uint8_t* payload, uint32_t* offset,
                                      uint8_t col_flags)
{
    return on_payload(payload, offset, [&](Cursor& c) { return read_int_opt<uint32_t>(col, first, n, c, col_flags); });
}

int32_t bdta3_unpack_col_int64_optimize(void*, rt_memobj*, bdta_col* col, uint32_t first,
                                        uint32_t n, const uint8_t* payload, uint32_t* offset,
                                        uint8_t col_flags)
{
    return on_payload(payload, offset, [&](Cursor& c) { return read_int_opt<uint64_t>(col, first, n, c, col_flags); });
}

int32_t bdta3_unpack_col_str_optimize(void* session, rt_memobj* memobj, bdta_col* col,
                                      uint32_t first, uint32_t n, const uint8_t* payload,
                                      uint32_t* offset)
{
    return on_payload(payload, offset, [&](Cursor& c) { return read_str_opt(session, memobj, col, first, n, c); });
}

int32_t bdta3_col_duplicate_str(void* session, rt_memobj* memobj, bdta_col* col, uint32_t first,
                                uint32_t n, const uint8_t* bytes, uint32_t length,
                                uint32_t blanks)
{
    coldata* d = col->data;
    // In the Oracle-compatible mode an empty string is NULL. The check looks at the first row's
    // state and then makes the whole run absent, so all_present must drop as well.
    if (length == 0 && blanks == 0 && dta_var_get_compatible_mode(session) == DTA_COMPATIBLE_ORACLE &&
        n > 0 && d->states[first] == BDTA_STATE_VALUE) {
        std::memset(d->states + first, 0, n);
        col->all_present = 0;
        return 0;
    }
    // Trailing blanks move from the text to the count, so that they take no space: "ab" followed
    // by two blanks, with a count of 1, is stored as length 2 and blanks 3.
    const uint32_t more = length == 0 ? 0 : ziz_types::trailing_blanks(bytes, length);
    length -= more;
    blanks += more;
    colstr* e = static_cast<colstr*>(d->values);
    for (uint32_t r = first; r - first < n; ++r) {
        /* A row without a value keeps no text: nothing would release it. */
        if (d->states[r] == 0)
            continue;
        e[r].len = length;
        e[r].blanks = blanks;
        // Each row gets its own copy, so rows can later be released one by one.
        uint8_t* p = bdta3_col_space_alloc(session, memobj, d, length);
        e[r].data = p;
        if (p == nullptr) {
            // As in read_text, this row and those after it become absent, while the rows already
            // filled keep their state for the caller's cleanup.
            std::memset(d->states + r, 0, n - (r - first));
            return kOutOfMemory;
        }
        if (length > 0)
            std::memcpy(p, bytes, length);
    }
    return 0;
}

uint32_t bdta3_unpack_n_rows(const uint8_t* block) { return zq_get_le32(block); }

// Length of the block as stored. Both branches agree on a valid plain block, because open_payload
// requires its two length fields to be equal.
uint32_t bdta3_unpack_len(const uint8_t* block)
{
    return (block[14] & BDTA_PKG_COMPRESSED) != 0 ? zq_get_le32(block + 6) : zq_get_le32(block + 10);
}

// Length the block would have uncompressed, header included. The compressed form stores the
// payload length alone, so the header is added; the plain form already counts it.
uint32_t bdta3_unpack_org_len(const uint8_t* block)
{
    const uint32_t org = zq_get_le32(block + 10);
    return (block[14] & BDTA_PKG_COMPRESSED) != 0 ? org + BDTA_PKG_HDR_LEN : org;
}

}  // extern "C"
