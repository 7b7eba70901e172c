/* Column batches into an application's BINARY array: every row of a run
   into its element, in the same bytes as one value gives. A fixed-size
   result that the element cannot hold refuses the whole call before any
   row (the ROWID row by row); text and binary values are cut to the
   element with a row warning. */
#include <cstring>

#include "convert/cnvt_bin_image.h"
#include "convert/cnvt_bytes.h"
#include "convert/cnvt_funcs.h"
#include "convert/cnvt_rows.h"

namespace {

using ziz_convert::element;
using ziz_convert::load;
using ziz_convert::store;

/* The bound arrays and per-row lengths of a row that converted. */
void finish_row(const zpi_bind_buf* buf, uint32_t i, int64_t oct, int64_t len, int32_t used,
                int32_t* src_used, uint64_t* written)
{
    // Two lengths go out: oct is the full length before a cut and len the bytes placed. A 10-byte
    // value in a 4-byte element reports 10 and 4, which is how the application can tell that data
    // is missing.
    ziz_convert::set_ind_oct_len(oct, len, buf->ind, buf->oct_len, buf->len, i);
    // src_used and written are optional; a caller that passes null for either still gets the bound
    // indicator and length arrays filled.
    if (src_used != nullptr)
        src_used[i] = used;
    if (written != nullptr)
        written[i] = static_cast<uint64_t>(len);
}

/* Visits each row of the run that passes the row check with its physical
   row and its element. */
template <typename Fn>
void each_row(const bdta_col* col, uint32_t first, uint32_t count, const zpi_bind_buf* buf,
              zpi_row_err_info* err, Fn&& fn)
{
    // Two row numbers run side by side here. The column is read at first + i, while the element,
    // the indicator and the warnings use i, which starts at 0 on each call. With first = 100 and i
    // = 2, row 102 is checked and lands at base + 2 * elem_size.
    uint8_t* base = static_cast<uint8_t*>(buf->data);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t row = first + i;
        // A row that fails the check never reaches fn, so its element and its src_used and written
        // entries are left as they were.
        if (!ziz_convert::check_row(col, row, err, buf->ind, i))
            continue;
        // fn gets the physical row for reading column data and i for everything bound. Swapping
        // the two would read another row's value or report on the wrong element.
        fn(i, ziz_convert::physical_row(col, row), base + i * buf->elem_size);
    }
}

enum class Fixed { bit, tint, sint, i32, i64, real, dbl };

// The default branch serves i64 and dbl. A new class of another width needs its own case, or it
// silently counts as 8 bytes.
template <Fixed F>
constexpr uint32_t fixed_width()
{
    switch (F) {
    case Fixed::bit:
    case Fixed::tint: return 1;
    case Fixed::sint: return 2;
    case Fixed::i32:
    case Fixed::real: return 4;
    default: return 8;
    }
}

/* BIT, TINYINT, SMALLINT and INT columns hold 32-bit integers, of which
   the narrow classes give their low bytes. */
template <Fixed F>
int32_t fixed_ex(const bdta_col* col, uint32_t first, uint32_t count, int32_t* src_used,
                 uint64_t* written, const zpi_bind_buf* buf, zpi_row_err_info* err)
{
    constexpr uint32_t w = fixed_width<F>();
    // The width is the same for all rows, so one test before the loop is enough and nothing is
    // written on refusal. A wider element is accepted, and its bytes past w stay untouched.
    if (buf->elem_size < w)
        return ZPI_CNVT_SHORT_BUFFER;
    each_row(col, first, count, buf, err, [&](uint32_t i, uint32_t p, uint8_t* dst) {
        // BIT is tested against zero instead of being narrowed: a stored 256 gives 1, where its
        // low byte would give 0. TINYINT and SMALLINT do keep the low bytes, so 300 becomes 44 and
        // -1 becomes 0xFF or 0xFFFF.
        if constexpr (F == Fixed::bit)
            store<uint8_t>(dst, element<int32_t>(col, p) != 0 ? 1 : 0);
        else if constexpr (F == Fixed::tint)
            store<uint8_t>(dst, static_cast<uint8_t>(element<int32_t>(col, p)));
        else if constexpr (F == Fixed::sint)
            store<uint16_t>(dst, static_cast<uint16_t>(element<int32_t>(col, p)));
        else if constexpr (F == Fixed::i32)
            store<int32_t>(dst, element<int32_t>(col, p));
        else if constexpr (F == Fixed::i64)
            store<int64_t>(dst, element<int64_t>(col, p));
        else if constexpr (F == Fixed::real)
            store<float>(dst, element<float>(col, p));
        else
            store<double>(dst, element<double>(col, p));
        // The source length reported is the class width, not the column's storage: a SMALLINT
        // counts 2 although its slot holds 4 bytes.
        finish_row(buf, i, w, w, static_cast<int32_t>(w), src_used, written);
    });
    return ZPI_CNVT_OK;
}

/* A value of `held` bytes and `blanks` blanks after them, cut to the
   element; the row warns when cut. Returns the bytes written. */
uint64_t put_cut(const uint8_t* held, uint64_t held_len, uint64_t blanks, uint8_t* dst,
                 uint64_t room, zpi_row_err_info* err, uint32_t i)
{
    // The held bytes take the room first and the blanks get what is left. With 3 held bytes, 4
    // blanks and room for 5, full is 7, n is 5 and from_held is 3, so 2 blanks follow and the row
    // warns. With room for 2, no blank is written.
    const uint64_t full = held_len + blanks;
    const uint64_t n = full < room ? full : room;
    const uint64_t from_held = held_len < n ? held_len : n;
    // An empty value skips the copy, so its data pointer is not used.
    if (from_held != 0)
        std::memcpy(dst, held, from_held);
    if (n > from_held)
        std::memset(dst + from_held, ' ', n - from_held);
    // An exact fit does not warn, since binary output needs no room for a NUL.
    if (n < full)
        zpi_set_err_info_code(err, ZPI_CNVT_TRUNC, i);
    return n;
}

template <uint32_t Image, typename Rec, typename Fill>
int32_t interval_ex(const bdta_col* col, uint32_t first, uint32_t count, int32_t kind_rc,
                    int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
                    zpi_row_err_info* err, Fill&& fill)
{
    // The size test comes before the kind test, so a short element is reported first even when the
    // interval kind is bad too.
    if (buf->elem_size < Image)
        return ZPI_CNVT_SHORT_BUFFER;
    // The kind comes from the column's type, not from a row, so a bad one ends the call before any
    // element is touched.
    if (kind_rc != 0)
        return kind_rc;
    each_row(col, first, count, buf, err, [&](uint32_t i, uint32_t p, uint8_t* dst) {
        fill(element<Rec>(col, p), dst);
        // The record's size counts as source consumed and the image's size as bytes written; the
        // two need not be equal.
        finish_row(buf, i, Image, Image, static_cast<int32_t>(sizeof(Rec)), src_used, written);
    });
    return ZPI_CNVT_OK;
}

}  // namespace

// The type and zone parameters stay unnamed because fixed-width values need neither; they keep the
// signature equal to that of the other batch converters.
#define ZPI_FIXED_BIN_EX(name, F)                                                               \
    int32_t name(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info*,    \
                 const zpi_zone_info*, int32_t* src_used, uint64_t* written,                    \
                 const zpi_bind_buf* buf, zpi_row_err_info* err)                                \
    {                                                                                           \
        return fixed_ex<Fixed::F>(col, first, count, src_used, written, buf, err);              \
    }

ZPI_FIXED_BIN_EX(zpi_dbit2cbin_ex, bit)
ZPI_FIXED_BIN_EX(zpi_dtint2cbin_ex, tint)
ZPI_FIXED_BIN_EX(zpi_dsint2cbin_ex, sint)
ZPI_FIXED_BIN_EX(zpi_dint2cbin_ex, i32)
ZPI_FIXED_BIN_EX(zpi_dbint2cbin_ex, i64)
ZPI_FIXED_BIN_EX(zpi_dfloat2cbin_ex, real)
ZPI_FIXED_BIN_EX(zpi_ddoub2cbin_ex, dbl)

int32_t zpi_dchr2cbin_ex(const bdta_col* col, uint32_t first, uint32_t count,
                         const zpi_dtype_info*, const zpi_zone_info* zone, int32_t* src_used,
                         uint64_t* written, const zpi_bind_buf* buf, zpi_row_err_info* err)
{
    const bool hex = zone->bin_as_hex == 1;
    // One work area serves the whole run. That holds because put_cut copies a row's bytes into its
    // element before the next row is decoded.
    uint8_t work[ziz_convert::kHexWork];
    each_row(col, first, count, buf, err, [&](uint32_t i, uint32_t p, uint8_t* dst) {
        const colstr e = element<colstr>(col, p);
        const uint8_t* held = e.data;
        uint32_t held_len = e.len;
        uint32_t blanks = e.blanks;
        if (hex) {
            /* The blanks after the digits are no hexadecimal digits. */
            if (blanks != 0) {
                // The return leaves only this row's callback: the row gets its error code, its
                // element and lengths stay unset, and the run goes on.
                zpi_set_err_info_code(err, ZPI_CNVT_BAD_HEX, i);
                return;
            }
            const int32_t rc = ziz_convert::hex_decode(reinterpret_cast<const char*>(e.data),
                                                       e.len, work, &held, &held_len);
            if (rc != 0) {
                zpi_set_err_info_code(err, rc, i);
                return;
            }
        }
        const uint64_t n = put_cut(held, held_len, blanks, dst, buf->elem_size, err, i);
        // The full length counts blanks that did not fit, so 3 bytes and 4 blanks in a 5-byte
        // element report 7 and 5. In hexadecimal mode both lengths count decoded bytes, not
        // digits.
        finish_row(buf, i, static_cast<int64_t>(held_len) + blanks, static_cast<int64_t>(n),
                   static_cast<int32_t>(n), src_used, written);
    });
    // Failed rows do not change the return code; they show only in err.
    return ZPI_CNVT_OK;
}

int32_t zpi_dbin2cbin_ex(const bdta_col* col, uint32_t first, uint32_t count,
                         const zpi_dtype_info*, const zpi_zone_info*, int32_t* src_used,
                         uint64_t* written, const zpi_bind_buf* buf, zpi_row_err_info* err)
{
    each_row(col, first, count, buf, err, [&](uint32_t i, uint32_t p, uint8_t* dst) {
        const colstr e = element<colstr>(col, p);
        // No blanks are passed, so a short value is not padded: 3 bytes in an 8-byte element leave
        // the last 5 as they were.
        const uint64_t n = put_cut(e.data, e.len, 0, dst, buf->elem_size, err, i);
        finish_row(buf, i, e.len, static_cast<int64_t>(n), static_cast<int32_t>(n), src_used,
                   written);
    });
    return ZPI_CNVT_OK;
}

int32_t zpi_drd2cbin_ex(const bdta_col* col, uint32_t first, uint32_t count,
                        const zpi_dtype_info*, const zpi_zone_info*, int32_t* src_used,
                        uint64_t* written, const zpi_bind_buf* buf, zpi_row_err_info* err)
{
    constexpr uint32_t w = ziz_convert::kRowidImage;
    each_row(col, first, count, buf, err, [&](uint32_t i, uint32_t p, uint8_t* dst) {
        // The size is tested per row, after the row check, so only rows that hold a value get this
        // error and the call itself still succeeds.
        if (buf->elem_size < w) {
            zpi_set_err_info_code(err, ZPI_CNVT_SHORT_BUFFER, i);
            return;
        }
        ziz_convert::rowid_image(element<zqrd>(col, p), dst);
        finish_row(buf, i, w, w, static_cast<int32_t>(sizeof(zqrd)), src_used, written);
    });
    return ZPI_CNVT_OK;
}

int32_t zpi_divYM2cbin_ex(const bdta_col* col, uint32_t first, uint32_t count,
                          const zpi_dtype_info* type, const zpi_zone_info*, int32_t* src_used,
                          uint64_t* written, const zpi_bind_buf* buf, zpi_row_err_info* err)
{
    // The kind is worked out once and captured by value, so each record of the run is imaged under
    // the same qualifier.
    const uint32_t kind = iv_qua_kind(type->scale);
    return interval_ex<ziz_convert::kIntervalImage, interval_ym>(
        col, first, count, ziz_convert::interval_ym_kind_check(kind), src_used, written, buf, err,
        [kind](const interval_ym& rec, uint8_t* dst) {
            ziz_convert::interval_ym_image(rec, dst, kind);
        });
}

int32_t zpi_divDT2cbin_ex(const bdta_col* col, uint32_t first, uint32_t count,
                          const zpi_dtype_info* type, const zpi_zone_info*, int32_t* src_used,
                          uint64_t* written, const zpi_bind_buf* buf, zpi_row_err_info* err)
{
    const uint32_t kind = iv_qua_kind(type->scale);
    // The kind check runs while the arguments are built, but interval_ex looks at its result only
    // after the size test.
    return interval_ex<ziz_convert::kIntervalImage, interval_dt>(
        col, first, count, ziz_convert::interval_dt_kind_check(kind), src_used, written, buf, err,
        [kind](const interval_dt& rec, uint8_t* dst) { zpi_divDT2cbin_low(&rec, dst, kind); });
}

#undef ZPI_FIXED_BIN_EX
