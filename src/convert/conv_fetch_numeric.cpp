/* Server values into the application's numeric structure, one value at a
   time and over a run of batch rows, and a DEC into a BINARY buffer as that
   structure. Every source presets precision and scale (and for a DEC the
   sign), makes a decimal text of its value, and the client's numeric text
   reader fills sign and value bytes under those presets; no fraction digit
   beyond the preset scale survives, and no warning says so. A decimal of
   at most 38 digits skips the text: its digit groups give the same sign
   and bytes that reading its text would. */
#include <charconv>
#include <cstring>

#include "base/byte_order.h"
#include "client/zpi_helpers.h"
#include "client/zpi_strings.h"
#include "convert/cnvt_bytes.h"
#include "convert/cnvt_funcs.h"
#include "convert/cnvt_interval_field.h"
#include "convert/cnvt_rows.h"
#include "scalar/interval.h"
#include "scalar/xdec.h"
#include "scalar/xdec_text.h"

namespace {

using ziz_convert::element;
using ziz_convert::load;

constexpr int64_t kNumericSize = static_cast<int64_t>(sizeof(zpi_numeric));
static_assert(sizeof(zpi_numeric) == 19, "numeric structure layout");

/* Work areas: number text, and text values with their NUL. */
constexpr int32_t kNumberText = 512;
constexpr int64_t kTextValueWork = 32768;

/* What a value asks of the structure before its text is read. */
struct Preset {
    uint8_t precision = 0;
    int8_t scale = 0;
    bool with_sign = false; /* DEC: sign preset from the decimal */
    uint8_t sign = 0;
    bool clear_value = false;
};

/* The text of one value: either in `buf` or pointing at a held text; or,
   for a decimal, the sign and magnitude that reading its text would give. */
struct Made {
    Preset preset;
    const char* text = nullptr;
    int16_t len = ZPI_NTS;
    bool direct = false;
    uint8_t sign = 1;
    unsigned __int128 magnitude = 0;
};

template <typename I>
void make_int_text(I v, char* buf, Made& m)
{
    const std::to_chars_result r = std::to_chars(buf, buf + kNumberText - 1, v);
    *r.ptr = '\0';
    m.text = buf;
}

Made integer(uint8_t precision, int64_t v, char* buf)
{
    Made m;
    m.preset.precision = precision;
    make_int_text(v, buf, m);
    return m;
}

Made bit(int64_t v, char* buf)
{
    return integer(1, v != 0 ? 1 : 0, buf);
}

/* REAL and DOUBLE as the default float-to-text mode prints them: 8 and
   15 significant digits, an exponent form beyond them, which the read then
   refuses. */
template <typename F>
Made floating(F v, char* buf)
{
    Made m;
    m.preset.precision = 38;
    if constexpr (sizeof(F) == sizeof(float))
        zpi_float_to_char(0, buf, kNumberText, '.', v);
    else
        zpi_double_to_char(0, buf, kNumberText, '.', v);
    m.text = buf;
    return m;
}

/* Text: at most kTextWork - 1 bytes of it, read with its copied length. */
Made text(const char* src, int64_t len, char* work)
{
    Made m;
    m.preset.precision = 38;
    m.len = static_cast<int16_t>(zpi_strcpy_n(work, kTextValueWork, src, len, 0, 1, nullptr));
    m.text = work;
    return m;
}

/* The value of a decimal of at most 38 digits times 10 to its own scale,
   from the digit groups of its stored form: what its text, read under its
   own precision and scale, gives. False for a form outside those rules,
   which then takes the road through the text. */
[[gnu::always_inline]] inline bool decimal_magnitude(const xdec& x, unsigned __int128* out)
{
    if (x.sign == XDEC_SIGN_ZERO) {
        *out = 0;
        return true;
    }
    const bool neg = x.sign == XDEC_SIGN_NEG;
    if (x.len < 2 || x.len > XDEC_VALUE_SIZE - 1 || (x.sign != XDEC_SIGN_POS && !neg))
        return false;
    const int32_t groups = x.len - 1 - (neg && x.value[x.len - 1] == 102 ? 1 : 0);
    /* Up to nine groups (18 digits) add up in 64 bits without a check. */
    constexpr int32_t kGroups64 = 9;
    uint64_t head = 0;
    const int32_t first = groups < kGroups64 ? groups : kGroups64;
    int32_t i = 1;
    /* A group byte is 1 + g, or 101 - g below zero; anything else wraps
       above 99. */
    if (neg) {
        for (; i <= first; ++i) {
            const uint32_t g = 101u - x.value[i];
            if (g > 99)
                return false;
            head = head * 100 + g;
        }
    } else {
        for (; i <= first; ++i) {
            const uint32_t g = x.value[i] - 1u;
            if (g > 99)
                return false;
            head = head * 100 + g;
        }
    }
    unsigned __int128 v = head;
    for (; i <= groups; ++i) {
        const int32_t g = neg ? 101 - x.value[i] : x.value[i] - 1;
        if (g < 0 || g > 99 || __builtin_mul_overflow(v, 100u, &v) ||
            __builtin_add_overflow(v, static_cast<uint32_t>(g), &v))
            return false;
    }
    /* The groups end at 100^(weight - groups + 1); a last group that ends
       in 0 leaves that 0 out of the scale. */
    const int32_t exp = 2 * (x.weight - groups + 1) + x.rscale;
    if (exp == -1 && (v >> 64) == 0) {
        const auto v64 = static_cast<uint64_t>(v);
        if (v64 % 10 != 0)
            return false;
        v = v64 / 10;
    } else if (exp == -1) {
        if (v % 10 != 0)
            return false;
        v /= 10;
    } else if (exp < 0 || exp > XDEC_MAX_LEN_PLAIN) {
        return false;
    } else {
        for (int32_t k = 0; k < exp; ++k)
            if (__builtin_mul_overflow(v, 10u, &v))
                return false;
    }
    *out = v;
    return true;
}

/* A decimal's own digit count and scale; a value below 1 gains a digit
   for the zero before its point, except into a BINARY buffer. The code is
   -70013 for a decimal of more digits than the structure holds. */
[[gnu::always_inline]] inline int32_t decimal(const xdec& x, bool binary, char* buf, Made& m)
{
    if (x.ndigits > XDEC_MAX_LEN_PLAIN)
        return ZPI_CNVT_FAILURE;
    const bool below_one = x.ndigits == x.rscale;
    m.preset.precision = static_cast<uint8_t>(x.ndigits + (below_one && !binary ? 1 : 0));
    m.preset.scale = static_cast<int8_t>(x.rscale);
    m.preset.with_sign = true;
    m.preset.sign = x.sign == XDEC_SIGN_POS ? 1 : 0;
    m.preset.clear_value = binary;
    /* At most 38 digits always fit the structure under these presets:
       the value is taken from the digit groups without printing it and
       reading it back. */
    if (decimal_magnitude(x, &m.magnitude)) {
        m.direct = true;
        m.sign = x.sign == XDEC_SIGN_NEG ? 0 : 1;
        return ZPI_CNVT_OK;
    }
    /* A text that cannot be made is left empty: its parse fails after the
       presets are written, as any failed parse does. */
    int32_t n = 0;
    if (xdec_to_char2(&x, buf, kNumberText - 1, &n) < 0)
        buf[0] = '\0';
    m.text = buf;
    return ZPI_CNVT_OK;
}

/* The one field a single-field interval kind names; a kind of the other
   family gives an empty text, which the read refuses after the presets. */
int32_t field_text(int32_t code, int64_t v, char* buf, Made& m)
{
    m.preset.precision = 10;
    if (code == ZPI_CNVT_NO_PAIR)
        return code;
    if (code == ZPI_CNVT_OK) {
        make_int_text(v, buf, m);
    } else {
        buf[0] = '\0';
        m.text = buf;
    }
    return ZPI_CNVT_OK;
}

int32_t ym_text(const interval_ym& iv, char* buf, Made& m)
{
    int64_t v = 0;
    const int32_t code = ziz_convert::interval_ym_field(iv, iv_qua_kind(iv.interval_qua), &v);
    return field_text(code, v, buf, m);
}

int32_t dt_text(const interval_dt& iv, char* buf, Made& m)
{
    int64_t v = 0;
    const int32_t code = ziz_convert::interval_dt_field(iv, iv_qua_kind(iv.interval_qua), &v);
    return field_text(code, v, buf, m);
}

/* Writes the presets, then reads the text under them; on failure the
   presets stay and sign and value are as they were. */
[[gnu::always_inline]] inline int32_t fill(void* dst, const Made& m)
{
    zpi_numeric* n = static_cast<zpi_numeric*>(dst);
    n->precision = m.preset.precision;
    n->scale = m.preset.scale;
    if (m.preset.with_sign)
        n->sign = m.preset.sign;
    if (m.preset.clear_value)
        std::memset(n->val, 0, sizeof n->val);
    if (m.direct) {
        /* As the text reader does: precision 0 stands for 53. */
        if (n->precision == 0)
            n->precision = 53;
        n->sign = m.sign;
        zq_put_le64(n->val, static_cast<uint64_t>(m.magnitude));
        zq_put_le64(n->val + 8, static_cast<uint64_t>(m.magnitude >> 64));
        return ZPI_CNVT_OK;
    }
    return zpi_string_to_numeric(m.text, m.len, n) == ZPI_CNVT_OK ? ZPI_CNVT_OK
                                                                  : ZPI_CNVT_FAILURE;
}

/* ---- single values ---- */

enum class Src { Bit, Tint, Sint, Int, Bint, Float, Doub, Chr, Dec, DecBin, IvYM, IvDT };

template <Src S>
int32_t make_single(const void* src, uint32_t len, const zpi_dtype_info* type, char* buf,
                    char* work, Made& m)
{
    if constexpr (S == Src::Bit) {
        m = bit(load<uint8_t>(src), buf);
    } else if constexpr (S == Src::Tint) {
        m = integer(3, load<int8_t>(src), buf);
    } else if constexpr (S == Src::Sint) {
        m = integer(5, load<int16_t>(src), buf);
    } else if constexpr (S == Src::Int) {
        m = integer(10, load<int32_t>(src), buf);
    } else if constexpr (S == Src::Bint) {
        m = integer(19, load<int64_t>(src), buf);
    } else if constexpr (S == Src::Float) {
        m = floating(load<float>(src), buf);
    } else if constexpr (S == Src::Doub) {
        m = floating(load<double>(src), buf);
    } else if constexpr (S == Src::Chr) {
        m = text(static_cast<const char*>(src), len, work);
    } else if constexpr (S == Src::Dec || S == Src::DecBin) {
        xdec x;
        if (xdec_move_from_nrec(nullptr, &x, static_cast<const uint8_t*>(src), len) < 0)
            return ZPI_CNVT_FAILURE;
        return decimal(x, S == Src::DecBin, buf, m);
    } else if constexpr (S == Src::IvYM) {
        interval_ym iv = zq_interval_ym_read_from_rec(static_cast<const uint8_t*>(src));
        iv.interval_qua = type->scale;
        return ym_text(iv, buf, m);
    } else if constexpr (S == Src::IvDT) {
        interval_dt iv = zq_interval_dt_read_from_rec(static_cast<const uint8_t*>(src));
        iv.interval_qua = type->scale;
        return dt_text(iv, buf, m);
    }
    return ZPI_CNVT_OK;
}

/* `width`: the bytes a fixed-size source must supply, 0 for text and DEC. */
template <Src S, uint32_t width>
int32_t fetch_numeric(const void* src, uint32_t len, const zpi_dtype_info* type, void* dst,
                      int64_t dst_size, int32_t* used, int64_t* written, int64_t* full)
{
    /* Every target is the whole structure: less room is refused, not
       overrun. */
    if (dst_size < kNumericSize)
        return ZPI_CNVT_SHORT_BUFFER;
    if (len < width)
        return ZPI_CNVT_RANGE;
    char buf[kNumberText];
    char work[S == Src::Chr ? kTextValueWork : 1];
    Made m;
    const int32_t rc = make_single<S>(src, len, type, buf, work, m);
    if (rc != ZPI_CNVT_OK)
        return rc;
    if (fill(dst, m) != ZPI_CNVT_OK)
        return ZPI_CNVT_FAILURE;
    *used = static_cast<int32_t>(len);
    *written = *full = kNumericSize;
    return ZPI_CNVT_OK;
}

/* ---- batches ---- */

/* Precision of the 32-bit integer class by the column's own type. */
uint8_t int_class_precision(uint32_t type)
{
    switch (type) {
    case 3: return 1;
    case 5: return 3;
    case 6: return 5;
    case 7: return 10;
    default: return 0;
    }
}

enum class Col { Int, Bint, Float, Doub, Chr, Dec, IvYM, IvDT };

/* The whole-column refusals, before any row: elements smaller than the
   structure (for every source, not only DEC), and interval kinds that
   name no single field. */
template <Col C>
int32_t check_column(const zpi_dtype_info* type, const zpi_bind_buf* buf)
{
    if (buf->elem_size < static_cast<uint64_t>(kNumericSize))
        return ZPI_CNVT_SHORT_BUFFER;
    const uint32_t kind = iv_qua_kind(type->scale);
    if (C == Col::IvYM && kind != IV_YEAR && kind != IV_MONTH)
        return ZPI_CNVT_NO_PAIR;
    if (C == Col::IvDT && kind != IV_DAY && kind != IV_HOUR && kind != IV_MINUTE &&
        kind != IV_SECOND)
        return ZPI_CNVT_NO_PAIR;
    return ZPI_CNVT_OK;
}

template <Col C>
int32_t make_row(const bdta_col* col, uint32_t p, const zpi_dtype_info* type, char* buf,
                 char* work, Made& m, int32_t& used)
{
    if constexpr (C == Col::Int) {
        const int32_t v = element<int32_t>(col, p);
        m = type->type == 3 ? bit(v, buf) : integer(int_class_precision(type->type), v, buf);
        used = static_cast<int32_t>(type->length);
    } else if constexpr (C == Col::Bint) {
        m = integer(19, element<int64_t>(col, p), buf);
        used = 8;
    } else if constexpr (C == Col::Float) {
        m = floating(element<float>(col, p), buf);
        used = 4;
    } else if constexpr (C == Col::Doub) {
        m = floating(element<double>(col, p), buf);
        used = 8;
    } else if constexpr (C == Col::Chr) {
        const colstr e = element<colstr>(col, p);
        m = text(reinterpret_cast<const char*>(e.data), e.len, work);
        used = static_cast<int32_t>(e.len + e.blanks);
    } else if constexpr (C == Col::Dec) {
        used = static_cast<int32_t>(sizeof(xdec));
        return decimal(element<xdec>(col, p), false, buf, m);
    } else if constexpr (C == Col::IvYM) {
        used = IV_YM_REC_SIZE;
        interval_ym iv = element<interval_ym>(col, p);
        iv.interval_qua = type->scale;
        return ym_text(iv, buf, m);
    } else if constexpr (C == Col::IvDT) {
        used = IV_DT_REC_SIZE;
        interval_dt iv = element<interval_dt>(col, p);
        iv.interval_qua = type->scale;
        return dt_text(iv, buf, m);
    }
    return ZPI_CNVT_OK;
}

template <Col C>
int32_t fetch_numeric_ex(const bdta_col* col, uint32_t first, uint32_t count,
                         const zpi_dtype_info* type, int32_t* src_used, uint64_t* written,
                         const zpi_bind_buf* b, zpi_row_err_info* err)
{
    const int32_t whole = check_column<C>(type, b);
    if (whole != ZPI_CNVT_OK)
        return whole;
    char buf[kNumberText];
    char work[C == Col::Chr ? kTextValueWork : 1];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t row = first + i;
        if (!ziz_convert::check_row(col, row, err, b->ind, i))
            continue;
        Made m;
        int32_t used = 0;
        int32_t rc = make_row<C>(col, ziz_convert::physical_row(col, row), type, buf, work, m,
                                 used);
        if (rc == ZPI_CNVT_OK)
            rc = fill(static_cast<uint8_t*>(b->data) + i * b->elem_size, m);
        if (rc != ZPI_CNVT_OK) {
            zpi_set_err_info_code(err, rc, i);
            continue;
        }
        ziz_convert::set_ind_oct_len(kNumericSize, kNumericSize, b->ind, b->oct_len, b->len, i);
        if (src_used != nullptr)
            src_used[i] = used;
        if (written != nullptr)
            written[i] = static_cast<uint64_t>(kNumericSize);
    }
    return ZPI_CNVT_OK;
}

}  // namespace

#define FETCH_NUMERIC(name, S, width)                                                             \
    int32_t name(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,        \
                 int64_t dst_size, const zpi_zone_info*, int32_t* used, int64_t* written,         \
                 int64_t* full)                                                                   \
    {                                                                                             \
        return fetch_numeric<Src::S, width>(src, src_len, type, dst, dst_size, used, written,     \
                                            full);                                                \
    }

FETCH_NUMERIC(zpi_dbit2cnum, Bit, 1)
FETCH_NUMERIC(zpi_dtint2cnum, Tint, 1)
FETCH_NUMERIC(zpi_dsint2cnum, Sint, 2)
FETCH_NUMERIC(zpi_dint2cnum, Int, 4)
FETCH_NUMERIC(zpi_dbint2cnum, Bint, 8)
FETCH_NUMERIC(zpi_dfloat2cnum, Float, 4)
FETCH_NUMERIC(zpi_ddoub2cnum, Doub, 8)
FETCH_NUMERIC(zpi_dchr2cnum, Chr, 0)
FETCH_NUMERIC(zpi_ddec2cnum, Dec, 0)
FETCH_NUMERIC(zpi_ddec2cbin, DecBin, 0)
FETCH_NUMERIC(zpi_divYM2cnum, IvYM, IV_YM_REC_SIZE)
FETCH_NUMERIC(zpi_divDT2cnum, IvDT, IV_DT_REC_SIZE)

#define FETCH_NUMERIC_EX(name, C)                                                                 \
    int32_t name(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type, \
                 const zpi_zone_info*, int32_t* src_used, uint64_t* written,                      \
                 const zpi_bind_buf* buf, zpi_row_err_info* err)                                  \
    {                                                                                             \
        return fetch_numeric_ex<Col::C>(col, first, count, type, src_used, written, buf, err);    \
    }

FETCH_NUMERIC_EX(zpi_dint2cnum_ex, Int)
FETCH_NUMERIC_EX(zpi_dbint2cnum_ex, Bint)
FETCH_NUMERIC_EX(zpi_dfloat2cnum_ex, Float)
FETCH_NUMERIC_EX(zpi_ddoub2cnum_ex, Doub)
FETCH_NUMERIC_EX(zpi_dchr2cnum_ex, Chr)
FETCH_NUMERIC_EX(zpi_ddec2cnum_ex, Dec)
FETCH_NUMERIC_EX(zpi_divYM2cnum_ex, IvYM)
FETCH_NUMERIC_EX(zpi_divDT2cnum_ex, IvDT)

#undef FETCH_NUMERIC
#undef FETCH_NUMERIC_EX
