/* Bound application values into the server's exact decimals (DEC, NUMBER,
   DECIMAL and the FLOAT decimal): every source is made into an `xdec` by
   the decimal module, fitted there to the column's precision and scale, and
   written in its stored form. These members test only the sign of the
   decimal module's answer; rounding and the digit limits are its own. */
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/zpi_helpers.h"
#include "convert/cnvt_bytes.h"
#include "convert/cnvt_funcs.h"
#include "convert/cnvt_bind_src.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"
#include "scalar/xdec_fit.h"

namespace {

using ziz_convert::load;

using ziz_convert::BindArgs;

/* The column's limits as the decimal module takes them: eight bits each,
   and a decimal without limits (precision 0, scale 129) as 0 and 0. */
struct Limits {
    int32_t precision;
    int32_t scale;
};

Limits limits_of(const zpi_dtype_info* type)
{
    const uint8_t p = static_cast<uint8_t>(type->length);
    const uint8_t s = static_cast<uint8_t>(type->scale);
    if (p == 0 && s == XDEC_SCALE_FLOAT)
        return Limits{0, 0};
    return Limits{p, s};
}

/* Writes the stored form of a decimal built from the source; a destination
   without room for it is refused rather than overrun. */
int32_t dec_finish(const BindArgs& a, const xdec& x, uint64_t used)
{
    if (a.room < x.len)
        return ZPI_CNVT_SHORT_BUFFER;
    uint32_t n = 0;
    if (xdec_write_to_rec(nullptr, &x, static_cast<uint8_t*>(a.dst), &n) < 0)
        return ZPI_CNVT_FAILURE;
    *a.written = n;
    *a.used = used;
    *a.taken = static_cast<uint64_t>(a.len);
    return ZPI_CNVT_OK;
}

int32_t dec_from_int64(const BindArgs& a, int64_t v)
{
    const Limits l = limits_of(a.type);
    xdec x;
    if (xdec_from_int64_with_len_prec(v, l.precision, l.scale, &x) < 0)
        return ZPI_CNVT_FAILURE;
    return dec_finish(a, x, static_cast<uint64_t>(a.len));
}

template <typename S>
int32_t dec_from_int(const BindArgs& a)
{
    return dec_from_int64(a, static_cast<int64_t>(load<S>(a.src)));
}

/* From 2^63 up the value has no signed 64-bit form: it goes as its text. */
int32_t dec_from_ubigint(const BindArgs& a)
{
    const uint64_t v = load<uint64_t>(a.src);
    if (v <= static_cast<uint64_t>(INT64_MAX))
        return dec_from_int64(a, static_cast<int64_t>(v));
    char text[24];
    const int n = std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v));
    const Limits l = limits_of(a.type);
    xdec x;
    if (xdec_from_char_with_len_prec(nullptr, text, static_cast<uint32_t>(n), l.precision,
                                     l.scale, '.', &x) < 0)
        return ZPI_CNVT_FAILURE;
    return dec_finish(a, x, static_cast<uint64_t>(a.len));
}

int32_t dec_from_bit(const BindArgs& a)
{
    return dec_from_int64(a, a.len != 0 && load<uint8_t>(a.src) != 0 ? 1 : 0);
}

using ziz_convert::IvField;

template <IvField F>
int32_t dec_from_interval(const BindArgs& a)
{
    return dec_from_int64(a, ziz_convert::interval_value<F>(a.src));
}

/* NaN and the infinities have no decimal: refused here, since the decimal
   module would make a NaN zero. */
template <typename F>
int32_t dec_from_floating(const BindArgs& a)
{
    const Limits l = limits_of(a.type);
    const F v = load<F>(a.src);
    xdec x;
    if (!std::isfinite(v))
        return ZPI_CNVT_FAILURE;
    const int32_t rc = sizeof(F) == sizeof(float)
                           ? xdec_from_float_with_len_prec(nullptr, l.precision, l.scale, &x,
                                                           static_cast<float>(v))
                           : xdec_from_double_with_len_prec(nullptr, l.precision, l.scale, &x, v);
    if (rc < 0)
        return ZPI_CNVT_FAILURE;
    return dec_finish(a, x, static_cast<uint64_t>(a.len));
}

/* The numeric structure by its decimal text; its own precision and scale
   checks answer first. */
int32_t dec_from_numeric(const BindArgs& a)
{
    zpi_numeric num;
    std::memcpy(&num, a.src, sizeof num);
    char text[ZPI_NUMERIC_TEXT_MAX];
    const int32_t rc = zpi_numeric_to_string(&num, text);
    if (rc != ZPI_CNVT_OK)
        return rc;
    const Limits l = limits_of(a.type);
    xdec x;
    if (xdec_from_char_with_len_prec(nullptr, text, static_cast<uint32_t>(std::strlen(text)),
                                     l.precision, l.scale, '.', &x) < 0)
        return ZPI_CNVT_FAILURE;
    return dec_finish(a, x, static_cast<uint64_t>(a.len));
}

/* A BINARY buffer is a numeric structure only at exactly its size. */
int32_t dec_from_binary(const BindArgs& a)
{
    if (a.len != static_cast<int64_t>(sizeof(zpi_numeric)))
        return ZPI_CNVT_RANGE;
    return dec_from_numeric(a);
}

/* Empty or blank text is no number here: it is refused, not read as 0. */
int32_t dec_from_text(const BindArgs& a)
{
    ziz_convert::NumText nt;
    if (const int32_t read = nt.read(a.src, a.len, a.zone); read != ZPI_CNVT_OK)
        return read;
    const Limits l = limits_of(a.type);
    xdec x;
    const int32_t rc = xdec_from_char_with_len_prec2(nullptr, nt.text, nt.len, l.precision,
                                                     l.scale, a.zone->nls_chars[0], &x);
    if (rc != 0)
        return ZPI_CNVT_BAD_STRING;
    return dec_finish(a, x, nt.chars);
}

}  // namespace

#define BIND_DEC(name, ...)                                                                        \
    int32_t name(const void* src, int64_t src_len, void* dst, uint64_t dst_size,                   \
                 const zpi_dtype_info* type, const zpi_zone_info* zone, uint64_t* written,         \
                 uint64_t* src_used, uint64_t* src_taken)                                          \
    {                                                                                              \
        return __VA_ARGS__(                                                                        \
            BindArgs{src, src_len, dst, dst_size, type, zone, written, src_used, src_taken});      \
    }

BIND_DEC(zpi_csshort2ddec, dec_from_int<int16_t>)
BIND_DEC(zpi_cushort2ddec, dec_from_int<uint16_t>)
BIND_DEC(zpi_cslong2ddec, dec_from_int<int32_t>)
BIND_DEC(zpi_culong2ddec, dec_from_int<uint32_t>)
BIND_DEC(zpi_cstint2ddec, dec_from_int<int8_t>)
BIND_DEC(zpi_cutint2ddec, dec_from_int<uint8_t>)
BIND_DEC(zpi_csbint2ddec, dec_from_int<int64_t>)
BIND_DEC(zpi_cubint2ddec, dec_from_ubigint)
BIND_DEC(zpi_cbit2ddec, dec_from_bit)
BIND_DEC(zpi_civY2ddec, dec_from_interval<IvField::year>)
BIND_DEC(zpi_civM2ddec, dec_from_interval<IvField::month>)
BIND_DEC(zpi_civD2ddec, dec_from_interval<IvField::day>)
BIND_DEC(zpi_civH2ddec, dec_from_interval<IvField::hour>)
BIND_DEC(zpi_civMI2ddec, dec_from_interval<IvField::minute>)
BIND_DEC(zpi_civS2ddec, dec_from_interval<IvField::second>)
BIND_DEC(zpi_cfloat2ddec, dec_from_floating<float>)
BIND_DEC(zpi_cdoub2ddec, dec_from_floating<double>)
BIND_DEC(zpi_cnum2ddec, dec_from_numeric)
BIND_DEC(zpi_cbin2ddec, dec_from_binary)
BIND_DEC(zpi_cchr2ddec, dec_from_text)

#undef BIND_DEC
