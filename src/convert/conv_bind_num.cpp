/* Bound application values into the server's BIT, TINYINT, SMALLINT, INT,
   BIGINT, REAL, DOUBLE and BOOLEAN. Each source kind (integers, floating
   values, BIT bytes, binary images, single-field intervals, the numeric
   structure, text) is read once into an exact integer or a double, and one
   writer per target applies that target's range and stores its bytes in
   host order. Floating values are range-tested as doubles before any cast,
   so that no conversion here is left to the platform's undefined cases. */
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_helpers.h"
#include "convert/cnvt_bytes.h"
#include "convert/cnvt_funcs.h"
#include "convert/cnvt_bind_src.h"
#include "scalar/code_utf16.h"
#include "scalar/float_text.h"
#include "types/int_text.h"

namespace {

using ziz_convert::load;
using ziz_convert::store;

using i128 = __int128;

enum class Tgt { bit, tint, sint, int32, int64, real, doub, boolean };

constexpr uint64_t width(Tgt t)
{
    switch (t) {
    case Tgt::sint:
        return 2;
    case Tgt::int32:
    case Tgt::real:
        return 4;
    case Tgt::int64:
    case Tgt::doub:
        return 8;
    default:
        return 1;
    }
}

/* The arguments every member receives that it may use. */
struct Args {
    const void* src;
    int64_t len;
    void* dst;
    uint64_t room;
    const zpi_zone_info* zone;
    uint64_t* written;
    uint64_t* used;
    uint64_t* taken;
};

int32_t finish(const Args& a, Tgt t, int32_t rc, uint64_t used)
{
    if (rc >= 0) {
        *a.written = width(t);
        *a.used = used;
        *a.taken = static_cast<uint64_t>(a.len);
    }
    return rc;
}

/* An exact integer into a BIT, integer or BOOLEAN target. */
int32_t put_exact(i128 v, Tgt t, void* dst)
{
    switch (t) {
    case Tgt::bit:
        store<uint8_t>(dst, v != 0 ? 1 : 0);
        return ZPI_CNVT_OK;
    case Tgt::boolean:
        if (v != 0 && v != 1)
            return ZPI_CNVT_RANGE;
        store<uint8_t>(dst, static_cast<uint8_t>(v));
        return ZPI_CNVT_OK;
    case Tgt::tint:
        if (v < INT8_MIN || v > INT8_MAX)
            return ZPI_CNVT_RANGE;
        store<int8_t>(dst, static_cast<int8_t>(v));
        return ZPI_CNVT_OK;
    case Tgt::sint:
        if (v < INT16_MIN || v > INT16_MAX)
            return ZPI_CNVT_RANGE;
        store<int16_t>(dst, static_cast<int16_t>(v));
        return ZPI_CNVT_OK;
    case Tgt::int32:
        if (v < INT32_MIN || v > INT32_MAX)
            return ZPI_CNVT_RANGE;
        store<int32_t>(dst, static_cast<int32_t>(v));
        return ZPI_CNVT_OK;
    case Tgt::int64:
        if (v < INT64_MIN || v > INT64_MAX)
            return ZPI_CNVT_RANGE;
        store<int64_t>(dst, static_cast<int64_t>(v));
        return ZPI_CNVT_OK;
    case Tgt::real:
    case Tgt::doub:
        break;
    }
    return ZPI_CNVT_NO_PAIR;
}

/* A double into REAL: a finite value that single precision cannot hold is
   refused rather than stored as an infinity. The bound is the midpoint
   between the largest single and 2^128, from which rounding goes to
   infinity. */
int32_t put_real(double x, void* dst)
{
    if (std::isfinite(x) && std::fabs(x) >= 0x1.ffffffp127)
        return ZPI_CNVT_RANGE;
    store<float>(dst, static_cast<float>(x));
    return ZPI_CNVT_OK;
}

/* An exact integer into any target. A 64-bit source reaches REAL through a
   double; narrower ones round once. */
int32_t put_int(i128 v, Tgt t, bool wide, void* dst)
{
    if (t == Tgt::real) {
        const float f = wide ? static_cast<float>(static_cast<double>(v)) : static_cast<float>(v);
        store<float>(dst, f);
        return ZPI_CNVT_OK;
    }
    if (t == Tgt::doub) {
        store<double>(dst, static_cast<double>(v));
        return ZPI_CNVT_OK;
    }
    return put_exact(v, t, dst);
}

/* A floating value into any target. The range test runs on the double
   before truncation: a NaN is refused, and the upper bound of BIGINT is
   2^63 exclusive. The INT bound 2147483647 needs no special case for a
   FLOAT source, whose nearest values below 2^31 lie 128 apart. */
int32_t put_floating(double x, Tgt t, void* dst)
{
    if (t == Tgt::real)
        return put_real(x, dst);
    if (t == Tgt::doub) {
        store<double>(dst, x);
        return ZPI_CNVT_OK;
    }
    if (std::isnan(x))
        return ZPI_CNVT_RANGE;
    const double whole = std::trunc(x);
    if (t == Tgt::bit) {
        store<uint8_t>(dst, whole != 0 ? 1 : 0);
        return ZPI_CNVT_OK;
    }
    bool fits = false;
    switch (t) {
    case Tgt::tint:
        fits = x >= INT8_MIN && x <= INT8_MAX;
        break;
    case Tgt::sint:
        fits = x >= INT16_MIN && x <= INT16_MAX;
        break;
    case Tgt::int32:
        fits = x >= INT32_MIN && x <= INT32_MAX;
        break;
    case Tgt::int64:
        fits = x >= -0x1p63 && x < 0x1p63;
        break;
    default:
        break;
    }
    if (!fits)
        return ZPI_CNVT_RANGE;
    const int32_t rc = put_exact(static_cast<int64_t>(whole), t, dst);
    return rc == ZPI_CNVT_OK && whole != x ? ZPI_CNVT_LOST_SCALE : rc;
}

template <typename S, Tgt T>
int32_t from_int(const Args& a)
{
    const i128 v = load<S>(a.src);
    return finish(a, T, put_int(v, T, sizeof(S) == 8, a.dst), static_cast<uint64_t>(a.len));
}

template <typename F, Tgt T>
int32_t from_floating(const Args& a)
{
    const double x = load<F>(a.src);
    return finish(a, T, put_floating(x, T, a.dst), static_cast<uint64_t>(a.len));
}

/* BIT and BOOLEAN read the byte whatever the length; the other targets
   take an empty BIT as 0. */
template <Tgt T>
int32_t from_bit(const Args& a)
{
    const uint8_t b = load<uint8_t>(a.src);
    const bool any_len = T == Tgt::bit || T == Tgt::boolean;
    const i128 v = (any_len || a.len != 0) && b != 0 ? 1 : 0;
    return finish(a, T, put_int(v, T, false, a.dst), static_cast<uint64_t>(a.len));
}

/* A binary image of exactly the target's width, copied as it stands. */
template <Tgt T>
int32_t from_binary(const Args& a)
{
    if (a.len != static_cast<int64_t>(width(T)))
        return ZPI_CNVT_RANGE;
    if (T == Tgt::bit)
        store<uint8_t>(a.dst, load<uint8_t>(a.src) != 0 ? 1 : 0);
    else
        std::memcpy(a.dst, a.src, width(T));
    return finish(a, T, ZPI_CNVT_OK, static_cast<uint64_t>(a.len));
}

using ziz_convert::IvField;

template <IvField F, Tgt T>
int32_t from_interval(const Args& a)
{
    const i128 v = ziz_convert::interval_value<F>(a.src);
    return finish(a, T, put_int(v, T, false, a.dst), static_cast<uint64_t>(a.len));
}

/* The numeric structure by its decimal text. The integer targets take the
   exact integer part of that text, so that a long fraction cannot carry a
   value over a bound by rounding. */
template <Tgt T>
int32_t from_numeric(const Args& a)
{
    zpi_numeric num = load<zpi_numeric>(a.src);
    char text[ZPI_NUMERIC_TEXT_MAX];
    int32_t rc = zpi_numeric_to_string(&num, text);
    if (rc != ZPI_CNVT_OK)
        return rc;
    const size_t n = std::strlen(text);
    if (T == Tgt::real || T == Tgt::doub) {
        double x = 0;
        if (zq_double_from_char_with_nls(text, static_cast<uint32_t>(n), &x, 0, '.') < 0)
            return ZPI_CNVT_FAILURE;
        return finish(a, T, put_floating(x, T, a.dst), static_cast<uint64_t>(a.len));
    }
    const char* point = static_cast<const char*>(std::memchr(text, '.', n));
    const char* end = point != nullptr ? point : text + n;
    int64_t whole = 0;
    const std::from_chars_result r = std::from_chars(text, end, whole);
    if (r.ec == std::errc::result_out_of_range) {
        /* Beyond 64 bits: non-zero for BIT, out of range for the rest. */
        rc = T == Tgt::bit ? put_exact(1, T, a.dst) : ZPI_CNVT_RANGE;
    } else if (r.ec != std::errc() || r.ptr != end) {
        return ZPI_CNVT_FAILURE;
    } else {
        rc = put_exact(whole, T, a.dst);
    }
    if (rc == ZPI_CNVT_OK && T == Tgt::int64 && point != nullptr)
        rc = ZPI_CNVT_LOST_SCALE;
    return finish(a, T, rc, static_cast<uint64_t>(a.len));
}

/* NAN, INF (any case) and -INF exactly, without blanks. */
bool special_double(const char* p, uint32_t n, double* x)
{
    auto same = [p, n](const char* word) {
        if (std::strlen(word) != n)
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            const char c = p[i] >= 'a' && p[i] <= 'z' ? static_cast<char>(p[i] - 32) : p[i];
            if (c != word[i])
                return false;
        }
        return true;
    };
    if (same("NAN"))
        *x = std::nan("");
    else if (same("INF"))
        *x = HUGE_VAL;
    else if (same("-INF"))
        *x = -HUGE_VAL;
    else
        return false;
    return true;
}

template <Tgt T>
int32_t from_text(const Args& a)
{
    ziz_convert::NumText nt;
    if (const int32_t rc = nt.read(a.src, a.len, a.zone); rc != ZPI_CNVT_OK)
        return rc;
    const char* text = nt.text;
    const uint32_t n = nt.len;
    const uint64_t chars = nt.chars;
    /* BIT and DOUBLE report the characters read, the others the length. */
    const uint64_t used = T == Tgt::bit || T == Tgt::doub ? chars : static_cast<uint64_t>(a.len);
    const char decimal = a.zone->nls_chars[0];
    if (T == Tgt::real || T == Tgt::doub) {
        double x = 0;
        if (!special_double(text, n, &x) &&
            zq_double_from_char_with_nls(text, n, &x, 1, decimal) != 0)
            return ZPI_CNVT_BAD_STRING;
        return finish(a, T, put_floating(x, T, a.dst), used);
    }
    int64_t v = 0;
    if (str2int64_with_blank(text, n, decimal, &v) != 0)
        return ZPI_CNVT_BAD_STRING;
    return finish(a, T, put_exact(v, T, a.dst), used);
}

/* Every member writes the whole width of its target, so a destination
   smaller than that is refused before anything is written. */
template <Tgt T, int32_t (*F)(const Args&)>
int32_t guarded(const Args& a)
{
    return a.room < width(T) ? ZPI_CNVT_SHORT_BUFFER : F(a);
}

}  // namespace

#define BIND_NUM(name, T, ...)                                                                     \
    int32_t name(const void* src, int64_t src_len, void* dst, uint64_t dst_size,                   \
                 const zpi_dtype_info*, const zpi_zone_info* zone, uint64_t* written,              \
                 uint64_t* src_used, uint64_t* src_taken)                                          \
    {                                                                                              \
        return guarded<T, __VA_ARGS__>(                                                            \
            Args{src, src_len, dst, dst_size, zone, written, src_used, src_taken});                \
    }

/* The members that every target has but BOOLEAN. */
#define BIND_NUM_FAMILY(suffix, T)                                                                 \
    BIND_NUM(zpi_cfloat2d##suffix, T, from_floating<float, T>)                                     \
    BIND_NUM(zpi_cdoub2d##suffix, T, from_floating<double, T>)                                     \
    BIND_NUM(zpi_cbin2d##suffix, T, from_binary<T>)                                                \
    BIND_NUM(zpi_civY2d##suffix, T, from_interval<IvField::year, T>)                               \
    BIND_NUM(zpi_civM2d##suffix, T, from_interval<IvField::month, T>)                              \
    BIND_NUM(zpi_civD2d##suffix, T, from_interval<IvField::day, T>)                                \
    BIND_NUM(zpi_civH2d##suffix, T, from_interval<IvField::hour, T>)                               \
    BIND_NUM(zpi_civMI2d##suffix, T, from_interval<IvField::minute, T>)                            \
    BIND_NUM(zpi_civS2d##suffix, T, from_interval<IvField::second, T>)                             \
    BIND_NUM(zpi_cnum2d##suffix, T, from_numeric<T>)                                               \
    BIND_NUM(zpi_cchr2d##suffix, T, from_text<T>)

/* The integer and BIT members, which BOOLEAN has too. */
#define BIND_INT_FAMILY(suffix, T)                                                                 \
    BIND_NUM(zpi_csshort2d##suffix, T, from_int<int16_t, T>)                                       \
    BIND_NUM(zpi_cushort2d##suffix, T, from_int<uint16_t, T>)                                      \
    BIND_NUM(zpi_cslong2d##suffix, T, from_int<int32_t, T>)                                        \
    BIND_NUM(zpi_culong2d##suffix, T, from_int<uint32_t, T>)                                       \
    BIND_NUM(zpi_cstint2d##suffix, T, from_int<int8_t, T>)                                         \
    BIND_NUM(zpi_cutint2d##suffix, T, from_int<uint8_t, T>)                                        \
    BIND_NUM(zpi_csbint2d##suffix, T, from_int<int64_t, T>)                                        \
    BIND_NUM(zpi_cubint2d##suffix, T, from_int<uint64_t, T>)                                       \
    BIND_NUM(zpi_cbit2d##suffix, T, from_bit<T>)

BIND_INT_FAMILY(bit, Tgt::bit)
BIND_NUM_FAMILY(bit, Tgt::bit)
BIND_INT_FAMILY(tint, Tgt::tint)
BIND_NUM_FAMILY(tint, Tgt::tint)
BIND_INT_FAMILY(sint, Tgt::sint)
BIND_NUM_FAMILY(sint, Tgt::sint)
BIND_INT_FAMILY(int, Tgt::int32)
BIND_NUM_FAMILY(int, Tgt::int32)
BIND_INT_FAMILY(int64, Tgt::int64)
BIND_NUM_FAMILY(int64, Tgt::int64)
BIND_INT_FAMILY(float, Tgt::real)
BIND_NUM_FAMILY(float, Tgt::real)
BIND_INT_FAMILY(doub, Tgt::doub)
BIND_NUM_FAMILY(doub, Tgt::doub)
BIND_INT_FAMILY(bool, Tgt::boolean)

#undef BIND_NUM
#undef BIND_NUM_FAMILY
#undef BIND_INT_FAMILY
