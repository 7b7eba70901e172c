/* Column batches into the application's text elements: one loop per
   family over a run of rows. Character data gets its trailing blanks back
   after the converted text; the other classes print each row's value and
   place it as a single value would be placed, with row codes instead of a
   call result. */
#include <cstring>
#include <type_traits>

#include "client/zpi_con.h"
#include "convert/cnvt_frame.h"
#include "convert/cnvt_funcs.h"
#include "convert/cnvt_rows.h"
#include "convert/conv_fetch_text.h"
#include "scalar/hex_text.h"
#include "scalar/interval.h"
#include "scalar/xdec.h"

namespace {

using ziz_convert::element;
using ziz_convert::is_char_class;
using ziz_convert::kRowidText;
using ziz_convert::kTextWork;
using ziz_convert::Run;
using ziz_convert::TextOut;

/* A UTF-16 ROWID needs 36 bytes and its two-byte NUL. */
constexpr uint64_t kRowidUtf16Element = 38;

// Fills count characters, not bytes: a wide run covers 2 * count bytes, so the caller must have
// divided its room by the unit first.
void put_blanks(uint8_t* at, uint32_t count, bool wide)
{
    if (!wide) {
        std::memset(at, ' ', count);
        return;
    }
    // The blank is copied as bytes because an element may start at an odd address. Its byte order
    // is that of the host.
    const uint16_t blank = 0x0020;
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(at + 2 * i, &blank, 2);
}

/* The outcome of a placed row: its arrays, its outputs and its code. */
void report_row(uint32_t i, int32_t rc, int64_t oct, int64_t placed, int64_t used,
                uint64_t* written, int32_t* src_used, const zpi_bind_buf* buf,
                zpi_row_err_info* err)
{
    // Every array here is indexed by i, the position within this call, and not by the row number
    // in the batch.
    ziz_convert::set_ind_oct_len(oct, placed, buf->ind, buf->oct_len, buf->len, i);
    if (src_used != nullptr)
        src_used[i] = static_cast<int32_t>(used);
    if (written != nullptr)
        written[i] = static_cast<uint64_t>(placed);
    // A truncated row also gets its code here, after its lengths and outputs have been stored.
    // Only ZPI_CNVT_OK leaves the row's error entry untouched.
    if (rc != ZPI_CNVT_OK)
        zpi_set_err_info_code(err, rc, i);
}

/* ---- character data ---- */

/* The blanks that the batch keeps apart go back behind a complete text,
   as many as fit in front of the NUL. */
int32_t restore_blanks(const colstr& e, uint8_t* elem, uint64_t size, const zpi_zone_info* zone,
                       TextOut* t)
{
    const bool wide = ziz_convert::utf16_out(zone);
    const int64_t unit = wide ? 2 : 1;
    const int64_t nul = zone->nul_term == 1 ? unit : 0;
    // t->written must not count a terminator, since the blanks start right there. With size 10, a
    // one-byte NUL and 4 bytes written, 5 bytes are left; 8 blanks are then cut to 5, written
    // becomes 9 and the NUL lands in elem[9].
    const int64_t room = static_cast<int64_t>(size) - nul - t->written;
    // Division by the unit drops an odd last byte, so that no half of a UTF-16 blank is written.
    const int64_t fit = room > 0 ? room / unit : 0;
    // The comparison is made in 64 bits. The narrowing cast of fit is reached only when fit is not
    // above e.blanks, so it cannot lose bits.
    const uint32_t n = static_cast<int64_t>(e.blanks) < fit ? e.blanks : static_cast<uint32_t>(fit);
    put_blanks(elem + t->written, n, wide);
    t->written += n * unit;
    // The blanks overwrite any terminator that stood behind the text, so a new one is needed after
    // them. With nul 0 neither branch runs.
    if (nul == 1)
        elem[t->written] = 0;
    else if (nul == 2)
        std::memset(elem + t->written, 0, 2);
    return n < e.blanks ? ZPI_CNVT_TRUNC : ZPI_CNVT_OK;
}

// Each row takes one of three ways: it is measured when there is no buffer, copied as it is when
// it needs no conversion and fits, or else placed by the general routine with its blanks added
// afterwards. Row failures go to err; a negative return means that the whole call stopped.
int32_t chars_run(const Run& r, uint32_t first, uint32_t count, int32_t* src_used,
                  uint64_t* written, const zpi_bind_buf* buf, zpi_row_err_info* err)
{
    const zpi_zone_info* zone = r.zone;
    // The road depends on the zone alone, so it is chosen once and serves every row of the run.
    const ziz_convert::CharRoad road = ziz_convert::char_road_of(zone);
    const bool conv = road.converted;
    const int64_t unit = ziz_convert::utf16_out(zone) ? 2 : 1;
    // Only with this set does a cut character end the call. Without it, the same code is recorded
    // for its row and the loop goes on.
    const bool strict_call = zone->char_chk == 1 && !ziz_convert::utf16_out(zone) && conv;
    uint8_t* base = static_cast<uint8_t*>(buf->data);
    const bool no_buffer = base == nullptr || buf->elem_size == 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t row = first + i;
        // A row turned away by check_row is passed over before its data is read, and this loop
        // leaves its written and src_used entries as they were.
        if (!ziz_convert::check_row(r.col, row, err, buf->ind, i))
            continue;
        // check_row takes the logical row, while the value is read at the physical one. The two
        // must not be exchanged.
        const colstr e = element<colstr>(r.col, ziz_convert::physical_row(r.col, row));
        const char* bytes = reinterpret_cast<const char*>(e.data);
        TextOut t;
        int64_t used = 0;
        int32_t rc;
        if (no_buffer) {
            rc = ziz_convert::measure_chars_by(road, bytes, e.len, r.type->type, r.type->length, zone,
                                               &t.full);
            // Without a buffer nothing is delivered, so a converted value reports truncation even
            // when it is empty. An unconverted one does so only if it has bytes or blanks to
            // deliver.
            if (rc >= 0)
                rc = conv || e.len + e.blanks > 0 ? ZPI_CNVT_TRUNC : ZPI_CNVT_OK;
        } else if (!conv && e.blanks == 0 &&
                   ziz_convert::place_bytes_whole(bytes, e.len, base + i * buf->elem_size,
                                                  static_cast<int64_t>(buf->elem_size), zone->nul_term, &t.written)) {
            /* Bytes as they are that fit: the length below is the
               column's or the value's, not a measured one. */
            used = t.written;
            rc = ZPI_CNVT_OK;
        } else {
            uint8_t* elem = base + i * buf->elem_size;
            rc = ziz_convert::place_chars_by(road, bytes, e.len, r.type->type, r.type->length, elem,
                                             static_cast<int64_t>(buf->elem_size), zone, &t, &used);
            // Blanks are added only behind a complete text. After a truncation they would follow a
            // cut value as if it had ended there.
            if (rc == ZPI_CNVT_OK && e.blanks > 0)
                rc = restore_blanks(e, elem, buf->elem_size, zone, &t);
        }
        // A failed row skips report_row, so its lengths and outputs are not stored here.
        if (rc < 0) {
            // Rows placed before this one keep their results, and later rows are not touched.
            if (rc == ZPI_CNVT_CUT_CHAR && strict_call)
                return rc;
            zpi_set_err_info_code(err, rc, i);
            continue;
        }
        // The full length includes all blanks, even those that did not fit. A wide text of 6 bytes
        // with 2 blanks gives 6 + 2 * 2 = 10.
        int64_t oct = t.full + unit * e.blanks;
        if (!conv)
            oct = is_char_class(r.type->type) ? r.type->length : e.len + e.blanks;
        // For unconverted data of a character class, oct is the declared length: a column of
        // length 10 reports 10 for a value of 3 bytes and 2 blanks. Other types report 5 for that
        // value.
        report_row(i, rc, oct, t.written, used, written, src_used, buf, err);
    }
    return ZPI_CNVT_OK;
}

/* ---- the printed classes ---- */

/* Each source prints row p into text; Fatal marks a source whose failure
   ends the call rather than the row. */
struct PrintedInt {
    static constexpr bool kFatal = false;
    static int32_t make(const Run& r, uint32_t p, char* text, int32_t* len)
    {
        (void)r;
        return ziz_convert::text_of_int(element<int32_t>(r.col, p), text, len);
    }
    // The batch holds the value as int32_t whatever the column's width, so the source size comes
    // from the declared length: a column of length 2 reports 2.
    static int32_t used(const Run& r, uint32_t) { return static_cast<int32_t>(r.type->length); }
};

struct PrintedBint {
    static constexpr bool kFatal = false;
    static int32_t make(const Run& r, uint32_t p, char* text, int32_t* len)
    {
        return ziz_convert::text_of_int(element<int64_t>(r.col, p), text, len);
    }
    static int32_t used(const Run&, uint32_t) { return 8; }
};

struct PrintedDec {
    static constexpr bool kFatal = false;
    static int32_t make(const Run& r, uint32_t p, char* text, int32_t* len)
    {
        const xdec x = element<xdec>(r.col, p);
        return ziz_convert::text_of_dec(&x, r.type, r.zone, false, text, len);
    }
    // A decimal's record size varies with its value, so the value is written to a scratch record
    // just to learn its length. If that fails, 0 is reported and the row still counts as placed.
    static int32_t used(const Run& r, uint32_t p)
    {
        const xdec x = element<xdec>(r.col, p);
        uint8_t rec[XDEC_VALUE_SIZE];
        uint32_t n = 0;
        return xdec_write_to_rec(nullptr, &x, rec, &n) < 0 ? 0 : static_cast<int32_t>(n);
    }
};

struct PrintedReal {
    static constexpr bool kFatal = false;
    static int32_t make(const Run& r, uint32_t p, char* text, int32_t* len)
    {
        return ziz_convert::text_of_real(element<float>(r.col, p), r.zone, text, len);
    }
    static int32_t used(const Run&, uint32_t) { return 4; }
};

struct PrintedDouble {
    static constexpr bool kFatal = false;
    static int32_t make(const Run& r, uint32_t p, char* text, int32_t* len)
    {
        return ziz_convert::text_of_double(element<double>(r.col, p), r.zone, text, len);
    }
    static int32_t used(const Run&, uint32_t) { return 8; }
};

struct PrintedTime {
    // An error while printing a time makes printed_run return at once, whereas the other sources
    // record it for the row and go on.
    static constexpr bool kFatal = true;
    static int32_t make(const Run& r, uint32_t p, char* text, int32_t* len)
    {
        const zqtime t = element<zqtime>(r.col, p);
        return ziz_convert::text_of_time(&t, r.type, r.zone, text, len);
    }
    static int32_t used(const Run& r, uint32_t) { return static_cast<int32_t>(r.type->length); }
};

/* Intervals print with their own type word. */
int32_t interval_text(const interval_ym& v, char* text, int32_t* len)
{
    return ziz_convert::text_of_ym(&v, text, len);
}

// The two overloads let PrintedInterval choose the printer by its element type alone.
int32_t interval_text(const interval_dt& v, char* text, int32_t* len)
{
    return ziz_convert::text_of_dt(&v, text, len);
}

// Used is the fixed record size of the interval type, reported for each row whatever its value.
template <typename Iv, int32_t Used>
struct PrintedInterval {
    static constexpr bool kFatal = false;
    static int32_t make(const Run& r, uint32_t p, char* text, int32_t* len)
    {
        return interval_text(element<Iv>(r.col, p), text, len);
    }
    static int32_t used(const Run&, uint32_t) { return Used; }
};

using PrintedYM = PrintedInterval<interval_ym, IV_YM_REC_SIZE>;
using PrintedDT = PrintedInterval<interval_dt, IV_DT_REC_SIZE>;

struct PrintedRowid {
    static constexpr bool kFatal = false;
    static int32_t make(const Run& r, uint32_t p, char* text, int32_t* len)
    {
        const zqrd rd = element<zqrd>(r.col, p);
        return ziz_convert::text_of_rowid(&rd, text, len);
    }
    static int32_t used(const Run&, uint32_t) { return 16; }
};

// Src::make prints a row into the work buffer, place_text moves it to the row's element, and
// Src::used gives the source size. A new source needs these two members and kFatal.
template <typename Src>
int32_t printed_run(const Run& r, uint32_t first, uint32_t count, int32_t* src_used,
                    uint64_t* written, const zpi_bind_buf* buf, zpi_row_err_info* err)
{
    constexpr bool rowid = std::is_same_v<Src, PrintedRowid>;
    const bool wide = ziz_convert::utf16_out(r.zone);
    // This is checked once, before any row is touched. An element of 36 bytes would hold the text
    // but not its NUL, so the whole call is refused. A call without a buffer and Oracle-type
    // clients pass.
    if (rowid && wide && buf->data != nullptr && buf->elem_size < kRowidUtf16Element &&
        zpi_is_oracle_client(r.zone->client_kind) == 0)
        return ZPI_CNVT_SHORT_BUFFER;
    uint8_t* base = static_cast<uint8_t*>(buf->data);
    // One work buffer serves all rows; only the first len characters belong to the current one.
    char text[kTextWork];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t row = first + i;
        if (!ziz_convert::check_row(r.col, row, err, buf->ind, i))
            continue;
        const uint32_t p = ziz_convert::physical_row(r.col, row);
        int32_t len = 0;
        int32_t rc = Src::make(r, p, text, &len);
        if (rc < 0) {
            if (Src::kFatal)
                return rc;
            zpi_set_err_info_code(err, rc, i);
            continue;
        }
        TextOut t;
        // A null base is passed on as null and not offset, so that place_text sees a missing
        // buffer for every row and not just for the first.
        rc = ziz_convert::place_text(text, len, base == nullptr ? nullptr : base + i * buf->elem_size,
                                     static_cast<int64_t>(buf->elem_size), r.zone, &t);
        if (rc < 0) {
            zpi_set_err_info_code(err, rc, i);
            continue;
        }
        int64_t oct = t.full;
        int64_t placed = t.written;
        // Outside UTF-16 a ROWID reports the fixed kRowidText for both lengths, whatever was
        // measured or placed.
        if (rowid && !wide)
            oct = placed = kRowidText;
        report_row(i, rc, oct, placed, Src::used(r, p), written, src_used, buf, err);
        // report_row has just stored placed here, which for such a ROWID is the fixed length. This
        // puts back the bytes really written; for the other sources the value does not change.
        if (written != nullptr)
            written[i] = static_cast<uint64_t>(t.written);
    }
    return ZPI_CNVT_OK;
}

/* Binary rows are string entries of the batch (no blanks). */
int32_t hex_run(const Run& r, uint32_t first, uint32_t count, int32_t* src_used,
                uint64_t* written, const zpi_bind_buf* buf, zpi_row_err_info* err)
{
    uint8_t* base = static_cast<uint8_t*>(buf->data);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t row = first + i;
        if (!ziz_convert::check_row(r.col, row, err, buf->ind, i))
            continue;
        const colstr e = element<colstr>(r.col, ziz_convert::physical_row(r.col, row));
        TextOut t;
        int64_t used = 0;
        // No code ends the run here: report_row stores the lengths and records any code other than
        // ZPI_CNVT_OK for its row.
        const int32_t rc = ziz_convert::place_hex(
            e.data, e.len, base == nullptr ? nullptr : base + i * buf->elem_size,
            static_cast<int64_t>(buf->elem_size), r.zone, &t, &used);
        report_row(i, rc, t.full, t.written, used, written, src_used, buf, err);
    }
    return ZPI_CNVT_OK;
}

}  // namespace

// The parameter list is shared by the generated and the handwritten entry points, so a change of
// signature is made in one place.
#define ZPI_TEXT_EX_ARGS                                                                     \
    const bdta_col *col, uint32_t first, uint32_t count, const zpi_dtype_info *type,         \
        const zpi_zone_info *zone, int32_t *src_used, uint64_t *written,                     \
        const zpi_bind_buf *buf, zpi_row_err_info *err

// Defines one entry point that packs column, type and zone into a Run and hands the rest to
// printed_run for the given source.
#define ZPI_TEXT_EX(name, Src)                                                               \
    int32_t name(ZPI_TEXT_EX_ARGS)                                                           \
    {                                                                                        \
        return printed_run<Src>(Run{col, type, zone}, first, count, src_used, written, buf,   \
                                err);                                                        \
    }

ZQ_BEGIN_DECLS

ZPI_TEXT_EX(zpi_dint2cnchr_ex, PrintedInt)
ZPI_TEXT_EX(zpi_dbint2cnchr_ex, PrintedBint)
ZPI_TEXT_EX(zpi_ddec2cnchr_ex, PrintedDec)
ZPI_TEXT_EX(zpi_dfloat2cnchr_ex, PrintedReal)
ZPI_TEXT_EX(zpi_ddoub2cnchr_ex, PrintedDouble)
ZPI_TEXT_EX(zpi_ddate2cnchr_ex, PrintedTime)
ZPI_TEXT_EX(zpi_divYM2cnchr_ex, PrintedYM)
ZPI_TEXT_EX(zpi_divDT2cnchr_ex, PrintedDT)
ZPI_TEXT_EX(zpi_drd2cnchr_ex, PrintedRowid)

int32_t zpi_dchr2cnchr_ex(ZPI_TEXT_EX_ARGS)
{
    return chars_run(Run{col, type, zone}, first, count, src_used, written, buf, err);
}

int32_t zpi_dbin2cnchr_ex(ZPI_TEXT_EX_ARGS)
{
    return hex_run(Run{col, type, zone}, first, count, src_used, written, buf, err);
}

ZQ_END_DECLS

#undef ZPI_TEXT_EX_ARGS
#undef ZPI_TEXT_EX
