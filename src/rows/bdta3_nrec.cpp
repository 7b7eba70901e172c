/* Batch rows to stored records. A field's bytes are worked out from the
   cell before anything is written, so that no field is written across the
   record limit; the plain path frames them with the record's prefixes and
   states, the compressing path through the column's compact forms, and
   enciphered fields go through the record layer's cipher. */
#include "rows/bdta3_nrec.h"
#include "rows/bdta3_nrec_fld.h"

#include <array>
#include <cmath>
#include <cstring>

#include "base/byte_order.h"
#include "batch/bdta3_funs.h"
#include "batch/dta_cpr.h"
#include "common/err_catalog.h"
#include "os/os_memory.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "rows/nrec_frame.h"
#include "rows/rows_local.h"
#include "scalar/zqtime_rec.h"
#include "types/dop_data.h"
#include "types/dop_rec_fld.h"

/* The cryptography service's sizes, when it is linked in. */
extern "C" __attribute__((weak)) int32_t cyt_get_cipher_hash_col_size(uint32_t cipher_id,
                                                                      uint32_t hash_id,
                                                                      uint32_t len, char flag);
// Being weak, these symbols have a null address when the service is not linked, which is why
// cipher_len tests them before calling.
extern "C" __attribute__((weak)) int32_t cyt_get_lob_size(uint32_t cipher_id, uint32_t hash_id,
                                                          uint32_t len, const uint8_t* lob,
                                                          char flag);

namespace {

using ziz_rows::kNoMemory;
using ziz_rows::kTooLong;

constexpr const char* kNrecFile = "bdta3_nrec.cpp";
constexpr int32_t kTruncated = ZQERR_STR_TRUNCATED;
constexpr int32_t kOverflow = ZQERR_DATA_OVERFLOW;
constexpr int32_t kEncrypt = BDTA_NREC_ERR_ENCRYPT;
constexpr int32_t kBadType = -6119;
// Needs up to this size are met from the stack; RecScratch allocates for anything larger.
constexpr uint32_t kSmallScratch = 2048;
/* A BFILE is a VARCHAR(512) with this scale word. */
constexpr uint16_t kBfileScale = 6;
constexpr uint16_t kBfileLen = 512;

// Shared by the whole process and null until bdta3_nrec_set_encrypt is called. Until then encipher
// answers kEncrypt, so enciphered fields cannot be written.
nrec_encrypt_fn g_encrypt;

void push(void* session, int32_t code, const char* func)
{
    zqerr_stk_push_failure(session, code, func);
}

/* What a string that is too long for its column does. */
enum class Cut { refuse, in_cell, in_copy };

struct Opts {
    // With refuse, an overlong string fails with kTruncated. With in_cell the batch cell is
    // shortened along with the record, so later readers of the batch see the cut value. With
    // in_copy just the written bytes are cut.
    Cut cut;
    // When set, an infinite REAL or DOUBLE is refused with kOverflow; a NaN still passes.
    bool float_check;
    // Sends DATETIME and DATETIME2 values through dop_dt_to_rec_fld instead of the plain time
    // writer.
    bool zone_shift;
};

/* One field's value bytes, worked out before they are written: a run of
   bytes followed by padding, a LOB payload, or a small fixed image. */
struct Val {
    // The full value length, padding included but without prefix or header. Callers check it
    // against the room left before they let emit write.
    uint32_t n = 0;
    // Like lob, this points into the cell's own memory, so the cell must stay valid and unchanged
    // until emit has run.
    const uint8_t* data = nullptr;
    uint32_t data_len = 0;
    uint8_t pad = 0;
    const uint8_t* lob = nullptr;
    uint32_t lob_len = 0;
    bool small = false;
    uint8_t buf[40];
};

bool is_float_mode(void* session)
{
    return ini_get_value2(session, INI_PARA_FLOAT_MODE) != 0;
}

/* A BFILE of 10 bytes or more keeps only what precedes its second ':'. */
uint32_t bfile_len(const ntype* t, const uint8_t* data, uint32_t n)
{
    if (t->len != kBfileLen || t->scale != kBfileScale || n < 10)
        return n;
    // For the 13 bytes DIR:a.txt:xyz the second colon is at index 9, so 9 bytes are kept. With
    // fewer than two colons the whole value stays.
    uint32_t seen = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (data[i] == ':' && ++seen == 2)
            return i;
    return n;
}

// Works out length and padding without copying. CHAR is filled with blanks and BINARY with zeros
// up to the column width, while VARCHAR gets back the trailing blanks that the batch keeps as a
// count.
int32_t string_val(colstr* s, const ntype* t, Cut cut, Val* v)
{
    const uint32_t code = t->code;
    uint32_t len = s->len;
    if (len > t->len) {
        if (cut == Cut::refuse)
            return kTruncated;
        len = t->len;
        // This is the one place in value_of that changes a cell. Callers holding a const cell
        // therefore pass another cut mode before casting the const away.
        if (cut == Cut::in_cell) {
            s->len = len;
            s->blanks = 0;
        }
    }
    v->data = s->data;
    v->data_len = len;
    switch (code) {
    case NTYPE_CHAR:
        v->pad = ' ';
        v->n = t->len;
        break;
    case NTYPE_BINARY:
        v->n = t->len;
        break;
    case NTYPE_VARCHAR: {
        // Restores no more blanks than the column has room for: 3 bytes with 4 blanks in a width
        // of 5 give n = 5. The BFILE cut applies only when no blank was added, so that data_len
        // and n stay in step.
        const uint32_t room = t->len - len;
        v->n = len + (s->blanks < room ? s->blanks : room);
        v->pad = ' ';
        if (v->n == len)
            v->n = v->data_len = bfile_len(t, s->data, len);
        break;
    }
    default:
        v->n = len;
        break;
    }
    return 0;
}

// Copies the value out, so the cell need not be aligned for T.
template <typename T>
T cell_as(const void* cell)
{
    T v;
    std::memcpy(&v, cell, sizeof v);
    return v;
}

/* Decimals and intervals go through the field codec's own writer. */
template <typename Node, typename Value>
int32_t codec_val(void* session, const void* cell, const ntype* t, Val* v)
{
    // Wraps the bare cell value in a node flagged as present, since the codec takes nodes rather
    // than cells. The codec writes straight into buf, and its return code goes to the caller
    // unchanged.
    Node node{};
    node.flag = DOP_FLAG_VALUE;
    std::memcpy(&node.val, cell, sizeof(Value));
    uint16_t n = 0;
    const int32_t rc = dop_to_rec_fld_inner(session, v->buf, reinterpret_cast<dop_data*>(&node),
                                            t, &n, 0);
    v->n = n;
    return rc;
}

// Turns a cell into a Val without touching the record, so a caller can refuse a value that does
// not fit before any byte is written. A negative return is an error code, and the Val must then
// not be emitted.
int32_t value_of(void* session, void* cell, const ntype* t, const Opts& o, Val* v)
{
    const uint32_t code = t->code;
    // Assumed for all types; the string and LOB cases take it back, because their bytes stay in
    // the cell.
    v->small = true;
    switch (code) {
    case NTYPE_CHAR:
    case NTYPE_VARCHAR2:
    case NTYPE_VARCHAR:
    case NTYPE_BINARY:
    case NTYPE_VARBINARY:
        v->small = false;
        return string_val(static_cast<colstr*>(cell), t, o.cut, v);
    case NTYPE_BLOB:
    case NTYPE_CLOB: {
        const auto* s = static_cast<const colstr*>(cell);
        v->small = false;
        // The LOB header must be complete before nstr_lob_calc_rec_len works out the record length
        // from it.
        if (s->len < DOP_LOB_FLD_HDR_LEN)
            return kBadType;
        v->lob = s->data;
        v->lob_len = s->len;
        v->n = nstr_lob_calc_rec_len(s->data);
        return 0;
    }
    case NTYPE_BIT:
    case NTYPE_BOOLEAN:
        // Looks at the low byte alone: 2 is stored as 1, while 256 is stored as 0.
        v->buf[0] = (cell_as<int32_t>(cell) & 0xFF) != 0 ? 1 : 0;
        v->n = 1;
        return 0;
    case NTYPE_TINYINT: {
        // Small integers sit in 4-byte cells, so the value must be range-checked before it is
        // narrowed; a plain cast would store a different number.
        const auto x = cell_as<int32_t>(cell);
        if (ntype_is_tint_overflow(x))
            return kOverflow;
        v->buf[0] = static_cast<uint8_t>(x);
        v->n = 1;
        return 0;
    }
    case NTYPE_SMALLINT: {
        const auto x = cell_as<int32_t>(cell);
        if (x < -32768 || x > 32767)
            return kOverflow;
        zq_put_le16(v->buf, static_cast<uint16_t>(x));
        v->n = 2;
        return 0;
    }
    case NTYPE_INT:
        std::memcpy(v->buf, cell, 4);
        v->n = 4;
        return 0;
    case NTYPE_BIGINT:
        std::memcpy(v->buf, cell, 8);
        v->n = 8;
        return 0;
    case NTYPE_REAL:
        if (o.float_check && std::isinf(cell_as<float>(cell)))
            return kOverflow;
        std::memcpy(v->buf, cell, 4);
        v->n = 4;
        return 0;
    case NTYPE_DOUBLE:
        if (o.float_check && std::isinf(cell_as<double>(cell)))
            return kOverflow;
        std::memcpy(v->buf, cell, 8);
        v->n = 8;
        return 0;
    case NTYPE_DEC:
    case NTYPE_DEC_INT32:
    case NTYPE_DEC_INT64:
        return codec_val<dop_dec, xdec>(session, cell, t, v);
    case NTYPE_INTERVAL_YM:
        return codec_val<dop_ivym, interval_ym>(session, cell, t, v);
    case NTYPE_INTERVAL_DT:
        return codec_val<dop_ivdt, interval_dt>(session, cell, t, v);
    case NTYPE_ROWID:
        ziz_types::put_rowid(v->buf, cell_as<zqrd>(cell));
        v->n = ZQRD_BIN_LEN;
        return 0;
    case NTYPE_DATE:
    case NTYPE_TIME:
    case NTYPE_DATETIME:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
    case NTYPE_DATETIME2:
    case NTYPE_DATETIME2_TZ: {
        const auto* value = static_cast<const zqtime*>(cell);
        if (o.zone_shift && (code == NTYPE_DATETIME || code == NTYPE_DATETIME2)) {
            uint16_t n = 0;
            const int32_t rc = dop_dt_to_rec_fld(session, v->buf, value, t, &n);
            v->n = n;
            return rc;
        }
        // The writer returns the byte count, or a negative code that must be caught before the
        // cast to unsigned.
        const int32_t n =
            zqtime_write_to_rec4(session, value, static_cast<int32_t>(code), v->buf, 0, 0);
        if (n < 0)
            return n;
        v->n = static_cast<uint32_t>(n);
        return 0;
    }
    default:
        /* No record form: nothing written. */
        v->n = 0;
        return 0;
    }
}

// Writes exactly v.n bytes on success. It has no limit of its own, so dst must have room for v.n.
int32_t emit(void* session, uint8_t* dst, const Val& v)
{
    if (v.small) {
        if (v.n > 0)
            std::memcpy(dst, v.buf, v.n);
        return 0;
    }
    if (v.lob != nullptr) {
        int32_t rc = 0;
        const uint16_t n = nstr_lob_to_rec_fld(session, v.lob, v.lob_len, dst, &rc);
        if (rc < 0)
            return rc;
        // The room was checked against the predicted length, and the prefix or header is built
        // from it as well. A LOB that came out at another length would leave the record
        // inconsistent, so it is an error.
        return n == v.n ? 0 : kBadType;
    }
    if (v.data_len > 0)
        std::memcpy(dst, v.data, v.data_len);
    if (v.n > v.data_len)
        std::memset(dst + v.data_len, v.pad, v.n - v.data_len);
    return 0;
}

// Varying fields carry a length prefix on the plain path, while fixed ones take the width of their
// type even when null.
bool is_varying(uint32_t code) { return nrec_type_is_fixed(code) == 0; }

/* Scratch memory: a buffer of the caller's frame when it is big enough,
   else one from the memory object, given back at the end of the scope. */
class RecScratch {
public:
    // An allocation failure shows as a null get(), which callers must test. The local buffer has
    // to outlive this object, and the bytes are not initialised.
    RecScratch(void* session, rt_memobj* memobj, uint8_t* local, uint32_t local_size, uint64_t need)
        : session_(session), memobj_(memobj)
    {
        if (need <= local_size) {
            p_ = local;
        } else if (memobj == nullptr) {
            p_ = static_cast<uint8_t*>(os_malloc(need));
            owned_ = p_ != nullptr;
        } else {
            p_ = static_cast<uint8_t*>(memobj->alloc(static_cast<mem_ctx*>(session),
                                                     memobj->target, need, kNrecFile, __LINE__));
            owned_ = p_ != nullptr;
        }
    }
    // Gives the block back to the allocator it came from. A memory object without a target or free
    // hook keeps its block.
    ~RecScratch()
    {
        if (owned_ && memobj_ == nullptr)
            os_free(p_);
        else if (owned_ && memobj_->target != nullptr && memobj_->free != nullptr)
            memobj_->free(static_cast<mem_ctx*>(session_), memobj_->target, p_);
    }
    // A copy would free the same block a second time.
    RecScratch(const RecScratch&) = delete;
    RecScratch& operator=(const RecScratch&) = delete;
    uint8_t* get() const { return p_; }

private:
    void* session_;
    rt_memobj* memobj_;
    uint8_t* p_ = nullptr;
    bool owned_ = false;
};

/* Enciphers len bytes into out (room len + 324): the cipher-text length,
   or -6148. */
int32_t encipher(void* session, const nrec_fld* f, const uint8_t* plain, uint32_t len,
                 uint8_t* out)
{
    nrec_encrypt_fn fn = g_encrypt;
    // The cipher function takes a 16-bit length, so longer input is refused instead of being cut
    // by the cast.
    if (fn == nullptr || len > 0xFFFF)
        return kEncrypt;
    // Preset to a value that counts as failure, so a cipher function that sets no length is caught
    // by the test below.
    uint16_t n = 0xFFFF;
    fn(session, f->cipher, &f->type, plain, static_cast<uint16_t>(len), out, &n);
    if (n == 0xFFFF || n > len + NREC_CIPHER_GROWTH)
        return kEncrypt;
    return n;
}

/* The plain path for a field at dst with room bytes left before the
   record limit. */
int32_t plain_field(void* session, uint8_t* dst, uint32_t room, void* cell, const ntype* t,
                    const Opts& o, uint32_t* out_len, uint8_t* state, int32_t replaced)
{
    // Handles null first. A varying null takes no bytes and its state alone marks it; a fixed null
    // still takes its width, so the fields behind it keep their offsets.
    const bool varying = is_varying(t->code);
    if (cell == nullptr) {
        *state = NREC_CTL_NULL;
        *out_len = varying ? 0 : nrec_fixed_width(t);
        if (*out_len > room)
            return kTooLong;
        /* Unused, but never stale bytes of an earlier record. */
        std::memset(dst, 0, *out_len);
        return 0;
    }
    Val v;
    int32_t rc = value_of(session, cell, t, o, &v);
    if (rc < 0)
        return rc;
    // Both limits are tested before emit, so a field that does not fit leaves the record bytes
    // unwritten.
    if (varying && v.n > NREC_PREFIX_MAX_LEN)
        return kTooLong;
    const uint32_t pre = varying ? nrec_prefix_len(v.n) : 0;
    if (pre + v.n > room)
        return kTooLong;
    rc = emit(session, dst + pre, v);
    if (rc < 0)
        return rc;
    if (varying)
        nrec_put_prefix(dst, v.n);
    *out_len = pre + v.n;
    *state = replaced != 0 ? 1 : 0;
    return 0;
}

// Counts the fixed-width fields at the start of the record order, stopping at the first varying
// one. bdta3_convert_to_nrec uses the count as the base index of its replacement cells.
uint16_t n_lead_fixed(const nrec_desc* desc)
{
    uint16_t n = 0;
    while (n < desc->n_flds && !is_varying(desc->flds[desc->pos_fld[n]].type.code))
        ++n;
    return n;
}

/* The plain path of a base field, enciphered when the column says so. */
int32_t write_plain(void* session, rt_memobj* memobj, void* cell, const nrec_fld* f,
                    uint8_t* p, uint32_t room, const Opts& o, int32_t replaced, uint32_t* len,
                    uint8_t* state)
{
    // Writes the plain field into the record first and then replaces it with its cipher text, so
    // the plain form has to fit into room as well.
    int32_t rc = plain_field(session, p, room, cell, &f->type, o, len, state, replaced);
    if (rc < 0 || f->encrypted == 0)
        return rc;
    const bool varying = is_varying(f->type.code);
    // A varying null has no bytes to encipher. A fixed null goes on, and its zero bytes are
    // enciphered like any value.
    if (varying && cell == nullptr)
        return 0;
    uint32_t skip = 0;
    uint32_t plain_len = *len;
    if (varying) {
        // Steps over the prefix and reads the value length from it, since just the value is
        // enciphered.
        skip = nrec_get_prefix(p, &plain_len);
    }
    uint8_t local[kSmallScratch];
    // The cipher text is built outside the record because its source still lies at p and the
    // result may be longer than the plain bytes.
    RecScratch out(session, memobj, local, sizeof local, uint64_t{plain_len} + NREC_CIPHER_GROWTH);
    if (out.get() == nullptr)
        return kNoMemory;
    const int32_t n = encipher(session, f, p + skip, plain_len, out.get());
    if (n < 0)
        return n;
    // The cipher text has its own length, so the prefix is sized anew and may take a different
    // number of bytes than the plain one did.
    const uint32_t pre = varying ? nrec_prefix_len(static_cast<uint32_t>(n)) : 0;
    if (pre + static_cast<uint32_t>(n) > room)
        return kTooLong;
    if (varying)
        nrec_put_prefix(p, static_cast<uint32_t>(n));
    std::memcpy(p + pre, out.get(), static_cast<uint32_t>(n));
    *len = pre + static_cast<uint32_t>(n);
    return 0;
}

}  // namespace

namespace ziz_rows {

/* The compressing path of a base field; with p null it only measures. */
int32_t write_compressed(void* session, rt_memobj* memobj, const void* cell, const ntype* t,
                         uint8_t* p, uint32_t room, int32_t bmj, uint32_t* len, uint8_t* state)
{
    *len = 0;
    *state = NREC_CTL_NULL;
    // Unlike on the plain path, a null takes no bytes here even for a fixed type; the state
    // carries it alone.
    if (cell == nullptr)
        return 0;
    const uint32_t code = t->code;
    // Overlong strings and infinities are refused here whatever the session's settings say.
    // Refusing also means the cell behind the const_cast is not modified.
    const Opts o{Cut::refuse, true, false};
    Val v;
    int32_t rc = value_of(session, const_cast<void*>(cell), t, o, &v);
    if (rc < 0)
        return rc;
    uint8_t local[kSmallScratch];
    RecScratch bytes(session, memobj, local, sizeof local, v.n);
    if (bytes.get() == nullptr)
        return kNoMemory;
    // The compact forms are derived from the finished record bytes, so the field is written to
    // scratch memory first.
    rc = emit(session, bytes.get(), v);
    if (rc < 0)
        return rc;
    const uint8_t* field = bytes.get();
    uint32_t n = v.n;

    uint8_t small[8];
    const uint8_t* out = field;
    uint32_t out_n = n;
    bool prefix = false;
    uint8_t st = 0;
    uint8_t packed_local[3 * 1024];
    RecScratch packed(session, memobj, packed_local, sizeof packed_local,
                      uint64_t{n} * 3 + DTA_BMJ_BITMAP_LEN + 1);
    if (packed.get() == nullptr)
        return kNoMemory;

    switch (code) {
    case NTYPE_INT:
        // The value is little-endian, so zero high bytes can be dropped, and the state equals the
        // bytes kept: 200 gives state 1 and one byte, 300 gives state 2 and two. 70000 and all
        // negative numbers keep four bytes with state 0.
        if (field[2] == 0 && field[3] == 0) {
            st = field[1] == 0 ? 1 : 2;
            out_n = st;
        }
        break;
    case NTYPE_BIGINT:
        // The states mean other widths than for INT: 300 gives state 1 with two bytes, 70000 gives
        // state 2 with four, and anything that needs the upper half keeps all eight with state 0.
        if (field[4] == 0 && field[5] == 0 && field[6] == 0 && field[7] == 0) {
            const bool two = field[2] == 0 && field[3] == 0;
            st = two ? 1 : 2;
            out_n = two ? 2 : 4;
        }
        break;
    case NTYPE_DEC:
        prefix = true;
        break;
    case NTYPE_DOUBLE: {
        uint16_t cn = 0;
        // A non-zero result is the form number and becomes the state; 0 keeps the eight original
        // bytes.
        st = static_cast<uint8_t>(dta_compress_float(field, small, &cn));
        if (st != 0) {
            out = small;
            out_n = cn;
        }
        break;
    }
    case NTYPE_DATE:
        if (dta_compress_date(field, small) == 1) {
            st = 1;
            out = small;
            out_n = 2;
        }
        break;
    case NTYPE_BINARY:
    case NTYPE_VARBINARY: {
        if (bmj != 0 && code == NTYPE_BINARY)
            return kBadType;
        uint16_t cn = 0;
        if (n > 0xFFFF)
            return kTooLong;
        const int32_t form = dta_compress_binary(field, static_cast<uint16_t>(n), packed.get(),
                                                 &cn, t->len, bmj);
        // With bmj set the packed bytes are taken even when the form is not 1, and the state then
        // stays 0. Otherwise the original bytes are kept, with a prefix for VARBINARY and bare for
        // the fixed-width BINARY.
        if (form == 1 || bmj != 0) {
            out = packed.get();
            out_n = cn;
            prefix = true;
            st = static_cast<uint8_t>(form == 1 ? 1 : 0);
        } else {
            prefix = code == NTYPE_VARBINARY;
        }
        break;
    }
    default:
        // Other fixed types are stored as they are, without a prefix. CHAR goes on, because its
        // blank-filled value may still shrink.
        if (nrec_type_is_fixed(code) && code != NTYPE_CHAR)
            break;
        if (n <= 0xFFFF) {
            uint16_t pn = 0;
            uint16_t form = 0;
            dta_compress(field, static_cast<uint16_t>(n), packed.get(), &pn, &form);
            // The packed form must save more than two bytes: for n = 100, a result of 97 is taken
            // and 98 is not. A packed CHAR gets a prefix and an unpacked one does not, so the
            // state tells the two layouts apart.
            if (form == 1 && uint32_t{pn} + 2 < n) {
                out = packed.get();
                out_n = pn;
                prefix = true;
                st = 1;
                break;
            }
        }
        prefix = code != NTYPE_CHAR;
        break;
    }
    if (prefix && out_n > NREC_PREFIX_MAX_LEN)
        return kTooLong;
    const uint32_t pre = prefix ? nrec_prefix_len(out_n) : 0;
    *len = pre + out_n;
    *state = st;
    // The measuring call ends here with length and state set, so a measured length comes from the
    // same steps as a written one.
    if (p == nullptr)
        return 0;
    if (pre + out_n > room)
        return kTooLong;
    if (prefix)
        nrec_put_prefix(p, out_n);
    if (out_n > 0)
        std::memcpy(p + pre, out, out_n);
    return 0;
}

}  // namespace ziz_rows

namespace {

using ziz_rows::write_compressed;

/* The cipher-text length of len plain bytes of a field, or -6148. */
int32_t cipher_len(const nrec_fld* f, uint32_t len, const uint8_t* lob)
{
    const auto* c = static_cast<const nrec_cipher_info*>(f->cipher);
    if (c == nullptr)
        return kEncrypt;
    const auto mode = static_cast<char>(c->mode);
    // Stays negative when the matching size function is not linked, which the check below turns
    // into kEncrypt.
    int32_t n = -1;
    if (lob != nullptr) {
        if (cyt_get_lob_size != nullptr)
            n = cyt_get_lob_size(c->cipher_id, c->digest_id, len, lob, mode);
    } else if (cyt_get_cipher_hash_col_size != nullptr) {
        n = cyt_get_cipher_hash_col_size(c->cipher_id, c->digest_id, len, mode);
    }
    // Uses the same growth bound as encipher, so a length accepted here is also one that encipher
    // would accept.
    if (n < 0 || static_cast<uint32_t>(n) > len + NREC_CIPHER_GROWTH)
        return kEncrypt;
    return n;
}

/* Value bytes of a present cell, and the LOB payload it came from. */
int32_t present_len(void* session, const void* cell, const nrec_fld* f, uint32_t* n,
                    const uint8_t** lob)
{
    Val v;
    // Measures with refuse, so an overlong string is an error here even where a writer would be
    // allowed to cut it. That mode also leaves the const cell unchanged.
    const int32_t rc =
        value_of(session, const_cast<void*>(cell), &f->type,
                 Opts{Cut::refuse, !is_float_mode(session), true}, &v);
    if (rc < 0)
        return rc;
    *n = v.n;
    *lob = v.lob;
    // A plain field ends here with its value length; prefix or header are added by the callers.
    if (f->encrypted == 0)
        return 0;
    const int32_t c = cipher_len(f, v.n, v.lob);
    if (c < 0)
        return c;
    *n = static_cast<uint32_t>(c);
    return 0;
}

// Writes an appended field, which carries its length and state in a header of its own instead of
// using the record's control bytes. Nothing reaches p before the final length has been checked
// against room.
int32_t write_app(void* session, rt_memobj* memobj, void* cell, const nrec_fld* f, uint8_t* p,
                  uint32_t room, int32_t trunc_err, int32_t replaced, uint32_t* written)
{
    *written = 0;
    Val v;
    // Cuts in the copy rather than in the cell, so the batch keeps the full string, unlike a base
    // field written with in_cell.
    const Opts o{trunc_err != 0 ? Cut::refuse : Cut::in_copy, !is_float_mode(session), true};
    uint8_t state = NREC_CTL_NULL;
    if (cell != nullptr) {
        int32_t rc = value_of(session, cell, &f->type, o, &v);
        if (rc < 0) {
            push(session, rc, "bdta3_to_rec_app_fld_with_len");
            push(session, rc, "bdta3_write_app_data_to_nrec");
            return rc;
        }
        state = replaced != 0 ? 1 : 0;
    }
    // A null is one marker byte with no length or data behind it; measure_app counts it as 1 as
    // well.
    if (state == NREC_CTL_NULL) {
        if (room < 1)
            return kTooLong;
        p[0] = NREC_APP_NULL;
        *written = 1;
        return 0;
    }
    uint8_t local[kSmallScratch];
    RecScratch bytes(session, memobj, local, sizeof local, uint64_t{v.n} + NREC_CIPHER_GROWTH);
    if (bytes.get() == nullptr)
        return kNoMemory;
    int32_t rc = emit(session, bytes.get(), v);
    if (rc < 0) {
        push(session, rc, "bdta3_write_app_data_to_nrec");
        return rc;
    }
    const uint8_t* out = bytes.get();
    uint32_t n = v.n;
    uint8_t cipher_local[kSmallScratch];
    // Set up even for a plain field, but its failure matters, and is tested, only when the field
    // is enciphered.
    RecScratch cipher(session, memobj, cipher_local, sizeof cipher_local,
                      uint64_t{v.n} + NREC_CIPHER_GROWTH);
    if (f->encrypted != 0) {
        if (cipher.get() == nullptr)
            return kNoMemory;
        const int32_t cn = encipher(session, f, bytes.get(), v.n, cipher.get());
        if (cn < 0)
            return cn;
        out = cipher.get();
        n = static_cast<uint32_t>(cn);
    }
    // Tests the final length, after enciphering, because the cipher text may be longer than the
    // value.
    if (n > NREC_APP_MAX_LEN || nrec_app_hdr_len(n) + n > room) {
        push(session, kTooLong, "bdta3_write_app_data_to_nrec");
        return kTooLong;
    }
    const int32_t hdr = nrec_put_app_hdr(p, n, state);
    if (n > 0)
        std::memcpy(p + hdr, out, n);
    *written = static_cast<uint32_t>(hdr) + n;
    return 0;
}

/* One field at *pos, position rec_pos, with end the record limit. */
int32_t write_field(void* session, rt_memobj* memobj, void* cell, const nrec_desc* desc,
                    uint8_t* rec, uint8_t** pos, const uint8_t* end, uint16_t rec_pos,
                    int32_t trunc_err, int32_t bmj, int32_t replaced)
{
    // Record order differs from column order: rec_pos selects the slot and its control state, fno
    // the description of the column stored there.
    const uint16_t fno = desc->pos_fld[rec_pos];
    const nrec_fld* f = &desc->flds[fno];
    uint8_t* p = *pos;
    // Yields 0 instead of a wrapped unsigned difference when the position has already reached the
    // limit.
    const uint32_t room = p < end ? static_cast<uint32_t>(end - p) : 0;
    uint32_t len = 0;
    // Positions from n_napp on hold appended fields. Their state is in their own header, so no
    // control entry is set for them.
    if (rec_pos >= desc->n_napp) {
        const int32_t rc =
            write_app(session, memobj, cell, f, p, room, trunc_err, replaced, &len);
        if (rc < 0)
            return rc;
        *pos = p + len;
        return 0;
    }
    uint8_t state = 0;
    int32_t rc = 0;
    // The bmj request applies to the column with the highest field number, wherever it stands in
    // the record, and sends it down the compressing path even if it is not marked compressed.
    if (f->compressed != 0 || (bmj != 0 && fno == desc->n_flds - 1)) {
        rc = write_compressed(session, memobj, cell, &f->type, p, room, bmj, &len, &state);
    } else {
        const Opts o{trunc_err != 0 ? Cut::refuse : Cut::in_cell, !is_float_mode(session),
                     true};
        rc = write_plain(session, memobj, cell, f, p, room, o, replaced, &len, &state);
    }
    if (rc < 0) {
        // Running out of memory is returned without an entry on the error stack; convert_fail
        // treats it the same way.
        if (rc != kNoMemory)
            push(session, rc, "bdta3_write_data_to_nrec");
        return rc;
    }
    // Set after the field was written, because the state is known only then.
    nrec_set_ctl(rec, rec_pos, state);
    *pos = p + len;
    return 0;
}

// Puts the failure on the session's error stack and into out_code, which may be null, so that the
// caller can simply return a null record.
int32_t convert_fail(void* session, int32_t rc, int32_t* out_code)
{
    if (rc != kNoMemory)
        push(session, rc, "bdta3_convert_to_nrec");
    if (out_code != nullptr)
        *out_code = rc;
    return rc;
}

const colstr* str_cell(bdta* batch, uint32_t row, uint32_t col)
{
    // A column beyond the batch reads as null, just as callers treat a missing value.
    if (col >= batch->n_cols)
        return nullptr;
    return static_cast<const colstr*>(bdta3_get_fld_ptr(batch, row, static_cast<uint16_t>(col)));
}

/* The 64-bit word of a pseudo column's cell, read by its class: the row
   number of a ROWID, a 4-byte integer widened, else the first 8 bytes. */
uint64_t word_of_cell(bdta* batch, uint32_t row, uint32_t col)
{
    const void* cell = bdta3_get_fld_ptr(batch, row, static_cast<uint16_t>(col));
    if (cell == nullptr)
        return 0;
    if (batch->types[col] == NTYPE_ROWID)
        return static_cast<uint64_t>(cell_as<zqrd>(cell).rowno);
    const uint64_t width = batch->cols[col].data->funs->step_len;
    if (width >= 8)
        return cell_as<uint64_t>(cell);
    if (width == 4)
        return static_cast<uint64_t>(int64_t{cell_as<int32_t>(cell)});
    // Reached for cells of any other width, which have no reading as a number here.
    return 0;
}

/* The trailer at p; its length, or a negative code. */
int32_t write_trailer(void* session, bdta* batch, uint32_t row, uint16_t col_off,
                      const nrec_desc* desc, uint8_t* p, uint32_t room, uint64_t rowid,
                      uint64_t trxid, uint64_t extra_id)
{
    // The small parts are gathered in this buffer and copied after one check against room. The
    // object id and the LOB of an object table go straight to p, so they are checked one by one.
    uint8_t tail[64];
    uint32_t n = 0;
    uint32_t head = 0;
    if (desc->ext_rec != 0) {
        if (desc->is_objtab != 0) {
            // The object columns follow the ordinary fields in the batch: first the object id,
            // then the LOB. When the id is not stored the LOB takes its place at c.
            const uint32_t c = uint32_t{desc->n_flds} + col_off;
            if (desc->oid_not_stored == 0) {
                const colstr* oid = str_cell(batch, row, c);
                if (oid == nullptr || oid->len < NREC_OID_LEN)
                    return kBadType;
                if (room < NREC_OID_LEN)
                    return kTooLong;
                std::memcpy(p, oid->data, NREC_OID_LEN);
                head = NREC_OID_LEN;
            }
            const colstr* info =
                str_cell(batch, row, desc->oid_not_stored != 0 ? c : c + 1);
            if (info == nullptr || info->len < DOP_LOB_FLD_HDR_LEN)
                return kBadType;
            // Works out the size before writing, since nstr_lob_to_rec_fld is not told how much
            // room there is.
            const uint32_t need = nstr_lob_calc_rec_len(info->data);
            if (head + need > room)
                return kTooLong;
            int32_t rc = 0;
            const uint16_t w = nstr_lob_to_rec_fld(session, info->data, info->len, p + head, &rc);
            if (rc < 0)
                return rc;
            head += w;
        }
        // Order in an extended record: extra id, row id, empty block, transaction id. The first
        // two are present or absent according to the description, so a reader needs the same
        // description to find the rest.
        if (desc->has_ext_val != 0) {
            nrec_put_u48(tail + n, extra_id);
            n += NREC_U48_LEN;
        }
        if (desc->rowid_by_host == 0) {
            nrec_put_u48(tail + n, rowid);
            n += NREC_U48_LEN;
        }
        nrec_put_empty_vblock(tail + n);
        n += NREC_VBLOCK_LEN;
        nrec_put_u48(tail + n, trxid);
        n += NREC_U48_LEN;
    } else {
        // Without extended records the values come from the batch's trailing columns: the last one
        // is written first, then the one before it, and the one before that supplies the optional
        // 8-byte value ahead of both. A column that does not exist is written as 0.
        const uint32_t last = batch->n_cols - 1u;
        if (desc->has_tail_val != 0) {
            zq_put_le64(tail + n, last >= 2 ? word_of_cell(batch, row, last - 2) : 0);
            n += 8;
        }
        if (desc->null_vblock != 0) {
            nrec_put_empty_vblock(tail + n);
            n += NREC_VBLOCK_LEN;
        }
        nrec_put_u48(tail + n, word_of_cell(batch, row, last));
        n += NREC_U48_LEN;
        nrec_put_u48(tail + n, last >= 1 ? word_of_cell(batch, row, last - 1) : 0);
        n += NREC_U48_LEN;
    }
    if (head + n > room)
        return kTooLong;
    std::memcpy(p + head, tail, n);
    return static_cast<int32_t>(head + n);
}

}  // namespace

namespace ziz_rows {

int32_t nrec_encipher(void* session, const nrec_fld* f, const uint8_t* plain, uint32_t len,
                      uint8_t* out)
{
    return encipher(session, f, plain, len, out);
}

int32_t nrec_cipher_len(const nrec_fld* f, uint32_t len, const uint8_t* lob)
{
    return cipher_len(f, len, lob);
}

uint32_t nrec_bfile_len(const ntype* t, const uint8_t* data, uint32_t n)
{
    return bfile_len(t, data, n);
}

// Gives the length of the bare value, without prefix, header or enciphering; a null counts as 0.
int32_t value_len(void* session, const void* cell, const ntype* t, uint32_t* len)
{
    *len = 0;
    if (cell == nullptr)
        return 0;
    Val v;
    const int32_t rc =
        value_of(session, const_cast<void*>(cell), t, Opts{Cut::refuse, true, true}, &v);
    *len = v.n;
    return rc;
}

// Predicts what write_plain would take. A null varying field needs nothing, while a null fixed one
// needs its width, or the cipher length of that width.
int32_t measure_plain(void* session, const void* cell, const nrec_fld* f, uint32_t* len)
{
    *len = 0;
    const bool varying = is_varying(f->type.code);
    if (cell == nullptr) {
        if (varying)
            return 0;
        const uint32_t w = nrec_fixed_width(&f->type);
        if (f->encrypted == 0) {
            *len = w;
            return 0;
        }
        const int32_t c = cipher_len(f, w, nullptr);
        if (c < 0)
            return c;
        *len = static_cast<uint32_t>(c);
        return 0;
    }
    uint32_t n = 0;
    const uint8_t* lob = nullptr;
    const int32_t rc = present_len(session, cell, f, &n, &lob);
    if (rc < 0)
        return rc;
    *len = varying ? nrec_prefix_len(n) + n : n;
    return 0;
}

// Gives the header plus the value, enciphered if the column is, to match write_app. The length
// limit is tested after enciphering, as it is there.
int32_t measure_app(void* session, const void* cell, const nrec_fld* f, uint32_t* len)
{
    *len = 1;
    if (cell == nullptr)
        return 0;
    uint32_t n = 0;
    const uint8_t* lob = nullptr;
    const int32_t rc = present_len(session, cell, f, &n, &lob);
    if (rc < 0)
        return rc;
    if (n > NREC_APP_MAX_LEN)
        return kTooLong;
    *len = nrec_app_hdr_len(n) + n;
    return 0;
}

}  // namespace ziz_rows

extern "C" {

void bdta3_nrec_set_encrypt(nrec_encrypt_fn fn) { g_encrypt = fn; }

nrec_encrypt_fn bdta3_nrec_get_encrypt(void) { return g_encrypt; }

uint16_t bdta3_nrec_n_lead_fixed(const nrec_desc* desc) { return n_lead_fixed(desc); }

// The smallest of half a page, the table's own maximum (0 means none) and NREC_MAX_LEN. With
// 8192-byte pages and a maximum of 3000 the limit is 3000, provided NREC_MAX_LEN is not smaller.
uint32_t bdta3_nrec_limit(const nrec_desc* desc)
{
    uint32_t limit = ini_get_global_page_size() / 2;
    if (desc->max_rec_len != 0 && desc->max_rec_len < limit)
        limit = desc->max_rec_len;
    return limit < NREC_MAX_LEN ? limit : NREC_MAX_LEN;
}

// Writes the bare value, with neither prefix nor state. A null writes nothing and reports length
// 0, so a caller that must tell null from empty has to look at the cell. dst must have room for
// the whole value.
int32_t bdta3_to_rec_fld(void* session, uint8_t* dst, const void* cell, const ntype* type,
                         uint16_t* out_len)
{
    if (out_len != nullptr)
        *out_len = 0;
    if (cell == nullptr)
        return 0;
    Val v;
    int32_t rc = value_of(session, const_cast<void*>(cell), type, Opts{Cut::refuse, true, false},
                          &v);
    if (rc == 0)
        rc = emit(session, dst, v);
    if (rc < 0) {
        push(session, rc, "bdta3_to_rec_fld");
        return rc;
    }
    if (out_len != nullptr)
        *out_len = static_cast<uint16_t>(v.n);
    return 0;
}

// Writes the field with its prefix but without enciphering. The only limit applied is
// NREC_MAX_LEN, so dst needs that much room, and with trunc_err 0 an overlong string is shortened
// in the batch cell too.
int32_t bdta3_to_rec_fld_with_len(void* session, uint8_t* dst, void* cell, const ntype* type,
                                  uint16_t* out_len, uint8_t* out_state, int32_t trunc_err,
                                  int32_t replaced)
{
    const Opts o{trunc_err != 0 ? Cut::refuse : Cut::in_cell, !is_float_mode(session), true};
    uint32_t len = 0;
    uint8_t state = 0;
    const int32_t rc =
        plain_field(session, dst, NREC_MAX_LEN, cell, type, o, &len, &state, replaced);
    if (rc < 0) {
        push(session, rc, "bdta3_to_rec_fld_with_len");
        return rc;
    }
    if (out_len != nullptr)
        *out_len = static_cast<uint16_t>(len);
    if (out_state != nullptr)
        *out_state = state;
    return 0;
}

// Writes the value without the appended-field header; length and state are returned so that the
// caller can build it. A null is reported by the state alone, and no byte is written.
int32_t bdta3_to_rec_app_fld_with_len(void* session, const void* cell, const ntype* type,
                                      int32_t trunc_err, int32_t replaced, uint8_t* dst,
                                      uint32_t dst_size, uint16_t* out_len, uint8_t* out_state)
{
    (void)dst_size;
    *out_len = 0;
    *out_state = NREC_CTL_NULL;
    if (cell == nullptr)
        return 0;
    Val v;
    const Opts o{trunc_err != 0 ? Cut::refuse : Cut::in_copy, !is_float_mode(session), true};
    int32_t rc = value_of(session, const_cast<void*>(cell), type, o, &v);
    if (rc == 0)
        rc = emit(session, dst, v);
    if (rc < 0) {
        push(session, rc, "bdta3_to_rec_app_fld_with_len");
        return rc;
    }
    *out_len = static_cast<uint16_t>(v.n);
    *out_state = replaced != 0 ? 1 : 0;
    return 0;
}

// Writes a single field against NREC_MAX_LEN and not against the table's own limit, which
// bdta3_convert_to_nrec applies. The control bytes of rec must already be set up, and *pos moves
// on only when the field was written.
int32_t bdta3_write_data_to_nrec(void* session, rt_memobj* memobj, void* cell,
                                 const nrec_desc* desc, uint8_t* rec, uint8_t** pos,
                                 uint16_t rec_pos, const int32_t* fixed_flags, int32_t trunc_err,
                                 int32_t bmj_flag, int32_t replaced)
{
    /* Fixed widths follow the type, as every record reader expects. */
    (void)fixed_flags;
    return write_field(session, memobj, cell, desc, rec, pos, rec + NREC_MAX_LEN, rec_pos,
                       trunc_err, bmj_flag, replaced);
}

// The buffer at *pos must have room for the longest appended field and two bytes of header. On
// failure *pos keeps its value.
int32_t bdta3_write_app_data_to_nrec(void* session, rt_memobj* memobj, void* cell,
                                     const nrec_desc* desc, uint8_t** pos, uint16_t fld_no,
                                     int32_t trunc_err, int32_t replaced)
{
    uint32_t len = 0;
    const int32_t rc = write_app(session, memobj, cell, &desc->flds[fld_no], *pos,
                                 NREC_APP_MAX_LEN + 2, trunc_err, replaced, &len);
    if (rc == 0)
        *pos += len;
    return rc;
}

// Builds one record from front to back: two bytes of length, the control bytes, the fields in
// record order and the trailer. It returns rec, or null with the code in out_code; after a failure
// the buffer holds a partial record that must not be used.
uint8_t* bdta3_convert_to_nrec(void* session, rt_memobj* memobj, bdta* batch, uint32_t row,
                               uint16_t col_off, const nrec_desc* desc, uint8_t* rec,
                               const int32_t* fixed_flags, uint64_t rowid, int32_t* out_code,
                               uint64_t trxid, uint64_t extra_id, int32_t trunc_err,
                               int32_t bmj_flag, void* const* const* repl_cells)
{
    (void)fixed_flags;
    const uint32_t limit = bdta3_nrec_limit(desc);
    const uint8_t* end = rec + limit;
    const uint32_t k = nrec_ctl_len(desc->n_napp);
    if (2 + k > limit) {
        convert_fail(session, kTooLong, out_code);
        return nullptr;
    }
    // Clears the control bytes left from an earlier record, since the buffer may be reused and
    // states are then set field by field.
    std::memset(rec + 2, 0, k);
    uint8_t* pos = rec + 2 + k;
    const uint16_t lead = n_lead_fixed(desc);
    int32_t rc = 0;
    for (uint16_t i = 0; i < desc->n_flds; ++i) {
        const uint16_t f = desc->pos_fld[i];
        const bdta_col* col = &batch->cols[f];
        // Replacement cells are indexed by the physical row, whereas bdta3_get_fld_ptr below takes
        // the logical one.
        const uint32_t phys = col->selector != nullptr ? col->selector[row] : row;
        void* cell = nullptr;
        int32_t replaced = 0;
        // The outer index starts at the first position after the leading fixed fields, so those
        // cannot be replaced. A missing column array or a null entry falls back to the batch cell.
        if (repl_cells != nullptr && i >= lead && repl_cells[i - lead] != nullptr &&
            repl_cells[i - lead][phys] != nullptr) {
            cell = repl_cells[i - lead][phys];
            replaced = 1;
        } else {
            cell = bdta3_get_fld_ptr(batch, row, static_cast<uint16_t>(f + col_off));
        }
        rc = write_field(session, memobj, cell, desc, rec, &pos, end, i, trunc_err, bmj_flag,
                         replaced);
        if (rc < 0) {
            convert_fail(session, rc, out_code);
            return nullptr;
        }
        if (out_code != nullptr)
            *out_code = rc;
    }
    // Follows the last field directly and shares the record limit with it, so fields that fit can
    // still leave too little room for the trailer.
    const int32_t t = write_trailer(session, batch, row, col_off, desc, pos,
                                    static_cast<uint32_t>(end - pos), rowid, trxid, extra_id);
    if (t < 0) {
        convert_fail(session, t, out_code);
        return nullptr;
    }
    pos += t;
    // The length goes in last, because it is known only once the trailer has been written.
    nrec_put_len(rec, static_cast<uint32_t>(pos - rec));
    if (out_code != nullptr)
        *out_code = 0;
    return rec;
}

}  // extern "C"
