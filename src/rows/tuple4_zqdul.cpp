/* The data unloader's two row steps. Reading: a record from a possibly
   damaged page into a new tuple, its user fields only, with empty fields
   and LOB handles of unknown kinds left NULL. Printing: one text line per
   row, fields separated by
   "|", in-record LOB contents appended to a separate data buffer and named
   in the line by file, offset and length. Every value is printed so that it
   reads back the same: decimals exactly, floating-point values with the
   digits that round-trip, texts with the separator, the escape character,
   line breaks and zero bytes escaped, binaries in hex. A row that does not
   fit either buffer appends nothing. */
#include "rows/tuple4_print.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "base/byte_order.h"
#include "common/err_catalog.h"
#include "datefmt/dfm_default.h"
#include "rows/hash_lob.h"
#include "rows/nrec_frame.h"
#include "rows/nrec_hooks.h"
#include "rows/nrec_read.h"
#include "rows/rows_local.h"
#include "rows/tuple4_clear.h"
#include "rows/tuple4_fill.h"
#include "rows/tuple4_nrec.h"
#include "rows/tuple4_space.h"
#include "scalar/interval_print.h"
#include "scalar/xdec_conv.h"
#include "types/dop_rec_fld.h"
#include "types/dta_hook.h"
#include "types/ntype.h"

using namespace ziz_rows;

namespace {

constexpr const char* kLineFunc = "tuple4_print_zqdul_file";
constexpr const char* kReadFunc = "tuple4_from_nrec_for_zqdul";
constexpr int32_t kTypeMismatch = -6105;
constexpr int32_t kCannotPrint = -1;

/* The row's text, built past the caller's current length and committed
   only when the whole row fits. One byte of the capacity stays for the
   terminating zero. */
class LineOut {
public:
    LineOut(char* line, uint32_t cap, uint32_t start)
        : line_(line), cap_(cap), room_(cap == 0 ? 0 : cap - 1), at_(start), start_(start),
          full_(cap == 0 || start > room_)
    {
    }

    void put(const char* p, size_t n)
    {
        if (full_ || room_ - at_ < n) {
            full_ = true;
            return;
        }
        std::memcpy(line_ + at_, p, n);
        at_ += static_cast<uint32_t>(n);
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void put(char c) { put(&c, 1); }

    /* Text bytes with the separator, the escape character, CR, LF and zero
       bytes preceded by a backslash (the last three as r, n and 0). */
    void put_escaped(const uint8_t* p, uint32_t n)
    {
        uint32_t run = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const char* esc = nullptr;
            switch (p[i]) {
            case '|': esc = "\\|"; break;
            case '\\': esc = "\\\\"; break;
            case '\r': esc = "\\r"; break;
            case '\n': esc = "\\n"; break;
            case '\0': esc = "\\0"; break;
            default: continue;
            }
            put(reinterpret_cast<const char*>(p) + run, i - run);
            put(esc, 2);
            run = i + 1;
        }
        put(reinterpret_cast<const char*>(p) + run, n - run);
    }

    void put_blanks(uint32_t n)
    {
        for (uint32_t i = 0; i < n && !full_; ++i)
            put(' ');
    }

    void put_hex(const uint8_t* p, uint32_t n)
    {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        for (uint32_t i = 0; i < n && !full_; ++i) {
            const char two[2] = {kDigits[p[i] >> 4], kDigits[p[i] & 15]};
            put(two, 2);
        }
    }

    template <typename T>
    void put_number(T v)
    {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        put(buf, static_cast<size_t>(r.ptr - buf));
    }

    bool full() const { return full_; }
    bool wrote() const { return at_ > start_; }
    /* The last byte written (a separator) becomes the newline. */
    void end_line()
    {
        if (wrote())
            line_[at_ - 1] = '\n';
        else
            put('\n');
    }
    uint32_t commit()
    {
        line_[at_] = '\0';
        return at_;
    }
    /* A failed row leaves the line as it was, terminator included. */
    void undo()
    {
        if (start_ < cap_)
            line_[start_] = '\0';
    }

private:
    char* line_;
    uint32_t cap_;
    uint32_t room_;
    uint32_t at_;
    uint32_t start_;
    bool full_;
};

/* Where the row's LOB data goes: after the caller's current length, kept
   as pending until the row is committed. */
struct LobOut {
    uint8_t* buf;
    uint32_t cap;
    uint32_t start;
    int64_t offset;
    uint32_t pending = 0;
};

/* Reads an in-record LOB through the host (open with the field's cipher,
   then one read of its length) into the LOB buffer and names it in the
   line. 0, -1 when the LOB buffer has no room, or the host's code. */
int32_t put_lob(void* session, rt_memobj* memobj, dop_data* node, void* cipher, LineOut& line,
                LobOut& lob, const char* lob_name)
{
    const auto* s = reinterpret_cast<const dop_nstr*>(node);
    if (s->len < NBLOB_HDR_LEN)
        return kCannotPrint;
    if (s->data[0] != 1) {
        line.put("OUT_BLOB|");
        return 0;
    }
    const uint32_t want = zq_get_le32(s->data + 9);
    if (want == 0) {
        line.put("null|");
        return 0;
    }
    const uint64_t used = uint64_t{lob.start} + lob.pending;
    if (used > lob.cap || lob.cap - used < want)
        return kCannotPrint;
    auto open = ziz_types::hook<dta_hook_lob_open_fn>(DTA_HOOK_LOB_OPEN);
    auto read = ziz_types::hook<dta_hook_lob_read_fn>(DTA_HOOK_BLOB_READ);
    if (open == nullptr || read == nullptr)
        return ziz_types::hook_missing(session, kLineFunc);
    int32_t rc = 0;
    void* context = open(session, memobj, s->data, cipher, &rc);
    if (rc >= 0) {
        uint32_t got = 0;
        rc = read(session, node, lob.buf + used, want, 0, want, &got, context);
        // A host answering more than was asked has written past the room.
        if (rc >= 0 && got > want)
            rc = kInternal;
        if (rc >= 0) {
            if (lob_name != nullptr)
                line.put_escaped(reinterpret_cast<const uint8_t*>(lob_name),
                                 static_cast<uint32_t>(std::strlen(lob_name)));
            line.put(':');
            line.put_number(static_cast<long long>(lob.offset + lob.pending));
            line.put(':');
            line.put_number(got);
            line.put('|');
            lob.pending += got;
            return 0;
        }
    }
    zqerr_stk_push_failure(session, rc, kLineFunc);
    return rc;
}

/* The text of one non-null field and its separator; 0 or -1. */
int32_t put_value(void* session, const dop_data* node, const ntype& type, LineOut& line)
{
    const uint32_t code = type.code;
    char buf[XDEC_TO_CHAR_SIZE + IV_TEXT_SIZE + ZQTIME_TO_CHAR_BUF_SIZE + kPrintRowidBuf];
    buf[0] = '\0';
    if (code == NTYPE_BINARY || code == NTYPE_VARBINARY) {
        const auto* s = reinterpret_cast<const dop_nstr*>(node);
        line.put_hex(s->data, s->len);
    } else if (print_is_text_code(code)) {
        const auto* s = reinterpret_cast<const dop_nstr*>(node);
        line.put_escaped(s->data, s->len);
        line.put_blanks(s->n_blank);
    } else if (print_is_small_int_code(code)) {
        line.put_number(reinterpret_cast<const dop_int*>(node)->val);
    } else if (code == NTYPE_BIGINT) {
        line.put_number(reinterpret_cast<const dop_bigint*>(node)->val);
    } else if (print_is_dec_code(code)) {
        uint32_t len = 0;
        if (xdec_to_char(&reinterpret_cast<const dop_dec*>(node)->val, buf, XDEC_TO_CHAR_SIZE,
                         &len) < 0)
            return kCannotPrint;
        line.put(buf, len);
    } else if (code == NTYPE_REAL) {
        line.put_number(reinterpret_cast<const dop_real*>(node)->val);
    } else if (code == NTYPE_DOUBLE) {
        line.put_number(reinterpret_cast<const dop_double*>(node)->val);
    } else if (code == NTYPE_INTERVAL_YM) {
        zq_interval_ym_to_char(&reinterpret_cast<const dop_ivym*>(node)->val, buf, 0);
        line.put(buf);
    } else if (code == NTYPE_INTERVAL_DT) {
        const interval_dt& v = reinterpret_cast<const dop_ivdt*>(node)->val;
        if (iv_qua_kind(v.interval_qua) < IV_DAY)
            return kCannotPrint;
        zq_interval_dt_to_char(&v, buf, 0);
        line.put(buf);
    } else if (code == NTYPE_ROWID) {
        const char* text = print_rowid_text(node, buf);
        if (text == nullptr)
            return kCannotPrint;
        line.put(text);
    } else if (print_is_time_code(code)) {
        zqtime_to_char(session, &reinterpret_cast<const dop_time*>(node)->val, int32_t{type.code},
                       int32_t{type.scale}, buf);
        line.put(buf);
    } else {
        return kCannotPrint;
    }
    line.put('|');
    return 0;
}

/* What a field takes in the record: a NULL its fixed width (nothing for
   a varying type), a value its prefix when varying and its stored length
   (the cipher text's for an enciphered field). */
uint32_t stored_bytes(const nrec_fld& f, const uint8_t* bytes, uint16_t len)
{
    if (len == NREC_LEN_NULL) {
        const int32_t width = nrec_fld_stored_width(&f);
        return width > 0 ? static_cast<uint32_t>(width) : 0;
    }
    uint32_t stored = len;
    if (f.encrypted) {
        const int32_t n = tuple4_get_fld_cipher_hash_size(f.cipher, &f.type, len, bytes);
        if (n > 0)
            stored = static_cast<uint32_t>(n);
    }
    return nrec_type_is_fixed(f.type.code) ? stored : nrec_prefix_len(stored) + stored;
}

/* Fields the unloader leaves NULL: empty ones, and LOB handles whose data
   is neither in the record nor behind a 64-bit length. */
bool stays_null(const nrec_fld& f, const uint8_t* bytes, uint16_t len, int32_t outtext)
{
    if (len == 0)
        return true;
    const uint32_t code = f.type.code;
    return outtext == 0 && len != NREC_LEN_NULL && (code == NTYPE_BLOB || code == NTYPE_CLOB) &&
           bytes[0] != 1 && bytes[0] != 4;
}

int32_t zqdul_fields(void* session, rt_memobj* memobj, const uint8_t* rec, const nrec_desc* d,
                     tuple4* t, uint16_t* rec_bytes)
{
    uint8_t work[NREC_WORK_LEN];
    uint16_t cache[3] = {0xFFFE, NREC_POS_NONE, NREC_POS_NONE};
    for (uint16_t no = 0; no < d->n_flds; ++no) {
        uint16_t len = 0;
        int32_t outtext = 0;
        const uint8_t* bytes =
            tuple4_get_rec_nth_fld(session, d, rec, no, work, &len, &outtext, cache);
        // The locator has pushed the host's own code; the record could
        // not be read here.
        if (bytes == nullptr && len == NREC_POS_NONE)
            return NREC_ERR_BAD_REC;
        const nrec_fld& f = d->flds[no];
        *rec_bytes = static_cast<uint16_t>(*rec_bytes + stored_bytes(f, bytes, len));
        if (stays_null(f, bytes, len, outtext)) {
            t->flds[no]->flag = DOP_FLAG_NULL;
            continue;
        }
        const int32_t rc = tuple4_fill_fld_data_low(session, memobj, no, no, t->flds, t->flds2, d,
                                                    rec, bytes, len, outtext);
        if (rc < 0)
            return rc;
    }
    return 0;
}

}  // namespace

extern "C" {

tuple4* tuple4_from_nrec_for_zqdul(void* session, rt_memobj* memobj, const uint8_t* rec,
                                   nrec_desc* desc, uint16_t* rec_bytes, int32_t* code)
{
    *code = 0;
    const uint32_t len = nrec_get_len(rec);
    const uint32_t limit = desc->max_rec_len != 0 ? desc->max_rec_len : NREC_MAX_LEN;
    int32_t rc = len > limit ? kTypeMismatch : 0;
    // A record too short for its own header and trailer is refused before
    // the host is asked for a field of it.
    if (rc == 0)
        rc = std::min(nrec_read_len(rec, len, desc), 0);
    tuple4* t = nullptr;
    if (rc == 0) {
        t = tuple4_space_create(session, memobj, desc);
        if (t == nullptr)
            rc = kNoMemory;
    }
    if (rc == 0)
        rc = zqdul_fields(session, memobj, rec, desc, t, rec_bytes);
    if (rc == 0)
        return t;
    // A damaged page gives many refused records: none keeps its tuple.
    if (t != nullptr)
        tuple4_free(session, memobj, t, desc);
    zqerr_stk_push_failure(session, rc, kReadFunc);
    *code = rc;
    return nullptr;
}

int32_t tuple4_print_zqdul_file(void* session, rt_memobj* memobj, tuple4* tuple,
                                nrec_desc* desc, char* line, uint32_t line_cap,
                                uint32_t* line_len, const char* lob_name, uint8_t* lob_buf,
                                uint32_t lob_cap, uint32_t* lob_len, int64_t* lob_off)
{
    if (desc->n_flds == 0)
        return 0;
    LineOut out(line, line_cap, *line_len);
    LobOut lob{lob_buf, lob_cap, *lob_len, *lob_off};
    int32_t rc = 0;
    for (uint16_t i = 0; i < desc->n_flds && rc == 0 && !out.full(); ++i) {
        const nrec_fld& f = desc->flds[i];
        const uint32_t code = f.type.code;
        if (code == 4 || code == NTYPE_BOOLEAN)
            continue;
        dop_data* node = tuple->flds[i];
        if (DOP_FLAG_IS_NULL(node->flag))
            out.put("null|");
        else if (code == NTYPE_BLOB || code == NTYPE_CLOB)
            rc = put_lob(session, memobj, node, f.cipher, out, lob, lob_name);
        else
            rc = put_value(session, node, f.type, out);
    }
    if (rc == 0)
        out.end_line();
    if (rc == 0 && out.full())
        rc = kCannotPrint;
    if (rc != 0) {
        out.undo();
        return rc;
    }
    *line_len = out.commit();
    *lob_len += lob.pending;
    *lob_off += lob.pending;
    return 0;
}

}  // extern "C"
