/* The rules that turn a server number into a C integer, float or bit, kept
   once for both fetch roads: one value at a time and a run of batch rows.
   A source gives a Value by the rule of its class; put() tests it against
   the C type and stores it in that type's width. Where the roads part on
   purpose (the 8-bit targets' test of a floating value, the lost-scale
   warning, how a decimal sets a bit) the road is a template argument. */
#ifndef ZIZ_CONVERT_CNVT_NUM_RULES_H
#define ZIZ_CONVERT_CNVT_NUM_RULES_H

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "convert/cnvt_frame.h"
#include "scalar/float_text.h"
#include "scalar/hex_text.h"
#include "types/int_text.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"
#include "scalar/xdec_text.h"

namespace ziz_convert::num {

enum class Road { single, batch };

/* The C BIT target: one byte, 0 or 1. The other targets are their own C
   types (int16_t for SSHORT, double for DOUBLE, ...). */
struct Bit {};

template <typename T>
using stored_t = std::conditional_t<std::is_same_v<T, Bit>, uint8_t, T>;

template <typename T>
constexpr uint32_t width_of()
{
    return sizeof(stored_t<T>);
}

/* What a target asks of a source whose reading depends on it. */
enum class Want { integer, unsigned64, floating, bit };

/* A single BIT takes the rounded integer of a decimal or a text; a batch
   sets it from the decimal's sign alone. */
template <typename T, Road R>
constexpr Want want_of()
{
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
        return Want::floating;
    else if constexpr (std::is_same_v<T, uint64_t>)
        return Want::unsigned64;
    else if constexpr (std::is_same_v<T, Bit>)
        return R == Road::batch ? Want::bit : Want::integer;
    else
        return Want::integer;
}

/* A value as its source gives it. Exact integers are integer (or
   unsigned64 for a packed ROWID and a decimal read as unsigned); REAL and
   DOUBLE keep their own precision; a decimal or a text read for a floating
   target is a computed double, and the targets treat the two apart. */
struct Value {
    enum class Kind : uint8_t { integer, unsigned64, real, dbl, dec_double, text_double, nonzero };
    Kind kind = Kind::integer;
    bool set = false;                       /* nonzero: the decimal is not 0 */
    int32_t negative_code = ZPI_CNVT_RANGE; /* a negative integer into UBIGINT */
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    float f = 0;                            /* a REAL's own bits */
};

inline Value of_int(int64_t v, int32_t negative_code = ZPI_CNVT_RANGE)
{
    Value n;
    n.i = v;
    n.negative_code = negative_code;
    return n;
}

inline Value of_uint(uint64_t v)
{
    Value n;
    n.kind = Value::Kind::unsigned64;
    n.u = v;
    return n;
}

inline Value of_real(float v)
{
    Value n;
    n.kind = Value::Kind::real;
    n.f = v;
    n.d = v;
    return n;
}

inline Value of_double(double v)
{
    Value n;
    n.kind = Value::Kind::dbl;
    n.d = v;
    return n;
}

/* ---- source rules ---- */

/* A decimal: rounded half away from zero into integers, failing outside
   their range; through the double for floating targets. */
inline int32_t dec_value(const xdec& x, Want want, Value* v)
{
    switch (want) {
    case Want::bit:
        v->kind = Value::Kind::nonzero;
        v->set = x.sign != XDEC_SIGN_ZERO;
        return ZPI_CNVT_OK;
    case Want::unsigned64: {
        uint64_t u = 0;
        if (xdec_get_ulint64(&x, &u) != 0)
            return ZPI_CNVT_FAILURE;
        *v = of_uint(u);
        return ZPI_CNVT_OK;
    }
    case Want::floating: {
        int32_t err = 0;
        const double d = xdec_get_double(nullptr, &x, &err, 0);
        if (err < 0)
            return ZPI_CNVT_FAILURE;
        v->kind = Value::Kind::dec_double;
        v->d = d;
        return ZPI_CNVT_OK;
    }
    case Want::integer:
        break;
    }
    int64_t i = 0;
    if (xdec_get_int64(&x, &i) != 0)
        return ZPI_CNVT_FAILURE;
    *v = of_int(i);
    return ZPI_CNVT_OK;
}

/* A text: parsed as a double for floating targets, else as an integer
   rounded on its first fraction digit; empty or not a number fails. */
inline int32_t text_value(const char* text, uint32_t len, char point, Want want, Value* v)
{
    if (want == Want::floating) {
        double d = 0;
        if (zq_double_from_char_with_nls(text, len, &d, 0, point) != 0)
            return ZPI_CNVT_BAD_STRING;
        v->kind = Value::Kind::text_double;
        v->d = d;
        return ZPI_CNVT_OK;
    }
    int64_t i = 0;
    if (str2int64_with_blank(text, len, point, &i) != 0)
        return ZPI_CNVT_BAD_STRING;
    *v = of_int(i);
    return ZPI_CNVT_OK;
}

/* BINARY: a big-endian integer of at most eight significant bytes. */
inline int32_t binary_value(const uint8_t* bytes, uint32_t len, Value* v)
{
    int64_t i = 0;
    if (nbin_to_lint64(bytes, len, &i) != 0)
        return ZPI_CNVT_FAILURE;
    *v = of_int(i);
    return ZPI_CNVT_OK;
}

/* A ROWID packed into the old 8-byte number (pack_rc is the packer's
   answer); one that does not fit the session's layout is out of range. */
inline int32_t rowid_value(int32_t pack_rc, uint64_t word, Value* v)
{
    if (pack_rc != 0)
        return ZPI_CNVT_RANGE;
    *v = of_uint(word);
    return ZPI_CNVT_OK;
}

/* ---- target rules ---- */

template <typename T>
inline void store(void* dst, T v)
{
    std::memcpy(dst, &v, sizeof v);
}

/* A floating value that the integer target T cannot hold: NaN, below its
   lowest value, above its highest. The 64-bit targets refuse 2^63 and 2^64
   themselves, which no truncation could store; for REAL into SLONG and
   ULONG the test on the widened value refuses 2^31 and 2^32 likewise. */
template <typename T>
inline bool floating_out_of(double x)
{
    if (std::isnan(x))
        return true;
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    if (x < lo)
        return true;
    if constexpr (sizeof(T) == 8)
        return x >= (std::is_signed_v<T> ? 0x1p63 : 0x1p64);
    else
        return x > static_cast<double>(std::numeric_limits<T>::max());
}

/* REAL or DOUBLE into an integer target, truncated toward zero. A single
   value tests STINYINT and UTINYINT on the truncated value (127.9 passes)
   and warns of the dropped scale on every success; a batch row tests the
   floating value itself and warns of nothing. */
template <typename T, Road R>
inline int32_t put_floating_int(double x, void* dst)
{
    if constexpr (R == Road::single && sizeof(T) == 1) {
        const double t = std::trunc(x);
        if (!(t >= std::numeric_limits<T>::min() && t <= std::numeric_limits<T>::max()))
            return ZPI_CNVT_RANGE;
    } else if (floating_out_of<T>(x)) {
        return ZPI_CNVT_RANGE;
    }
    store(dst, static_cast<T>(x));
    return R == Road::single ? ZPI_CNVT_LOST_SCALE : ZPI_CNVT_OK;
}

/* An integer target: exact integers in its range (a packed ROWID goes
   into a 64-bit target as its bits), floating values by the test above. */
template <typename T, Road R>
inline int32_t put_int(const Value& v, void* dst)
{
    using L = std::numeric_limits<T>;
    switch (v.kind) {
    case Value::Kind::integer:
        if constexpr (std::is_unsigned_v<T>) {
            if (v.i < 0)
                return std::is_same_v<T, uint64_t> ? v.negative_code : ZPI_CNVT_RANGE;
            if constexpr (sizeof(T) < 8)
                if (static_cast<uint64_t>(v.i) > L::max())
                    return ZPI_CNVT_RANGE;
        } else if constexpr (sizeof(T) < 8) {
            if (v.i < L::min() || v.i > L::max())
                return ZPI_CNVT_RANGE;
        }
        store(dst, static_cast<T>(v.i));
        return ZPI_CNVT_OK;
    case Value::Kind::unsigned64:
        if constexpr (sizeof(T) < 8)
            if (v.u > static_cast<uint64_t>(L::max()))
                return ZPI_CNVT_RANGE;
        store(dst, static_cast<T>(v.u));
        return ZPI_CNVT_OK;
    case Value::Kind::real:
    case Value::Kind::dbl:
        return put_floating_int<T, R>(v.d, dst);
    default:
        return ZPI_CNVT_GENERAL;
    }
}

constexpr double kFloatMin = FLT_MIN;
constexpr double kFloatMax = FLT_MAX;
/* The smallest magnitude that rounds to an infinite float. */
constexpr double kFloatOverflow = 0x1.ffffffp+127;

/* FLOAT: integers through the double, a REAL as it is; a text narrows
   without a lower test but fails where it would become infinite; any other
   double fails outside the normal single range (zero and NaN pass). */
inline int32_t put_float(const Value& v, void* dst)
{
    switch (v.kind) {
    case Value::Kind::integer:
        store(dst, static_cast<float>(static_cast<double>(v.i)));
        return ZPI_CNVT_OK;
    case Value::Kind::unsigned64:
        store(dst, static_cast<float>(static_cast<double>(v.u)));
        return ZPI_CNVT_OK;
    case Value::Kind::real:
        store(dst, v.f);
        return ZPI_CNVT_OK;
    case Value::Kind::text_double:
        if (std::fabs(v.d) >= kFloatOverflow)
            return ZPI_CNVT_RANGE;
        break;
    case Value::Kind::dbl:
    case Value::Kind::dec_double: {
        const double m = std::fabs(v.d);
        if (!std::isnan(v.d) && m != 0 && (m < kFloatMin || m > kFloatMax))
            return ZPI_CNVT_RANGE;
        break;
    }
    case Value::Kind::nonzero:
        return ZPI_CNVT_GENERAL;
    }
    store(dst, static_cast<float>(v.d));
    return ZPI_CNVT_OK;
}

/* DOUBLE: every value as it is; a text beyond the double range reads as
   infinite and fails. */
inline int32_t put_double(const Value& v, void* dst)
{
    switch (v.kind) {
    case Value::Kind::integer:
        store(dst, static_cast<double>(v.i));
        return ZPI_CNVT_OK;
    case Value::Kind::unsigned64:
        store(dst, static_cast<double>(v.u));
        return ZPI_CNVT_OK;
    case Value::Kind::text_double:
        if (std::isinf(v.d))
            return ZPI_CNVT_RANGE;
        break;
    case Value::Kind::nonzero:
        return ZPI_CNVT_GENERAL;
    default:
        break;
    }
    store(dst, v.d);
    return ZPI_CNVT_OK;
}

/* BIT: 1 for any non-zero value; a floating NaN is no bit. */
inline int32_t put_bit(const Value& v, void* dst)
{
    bool set = false;
    switch (v.kind) {
    case Value::Kind::integer:
        set = v.i != 0;
        break;
    case Value::Kind::unsigned64:
        set = v.u != 0;
        break;
    case Value::Kind::nonzero:
        set = v.set;
        break;
    default:
        if (std::isnan(v.d))
            return ZPI_CNVT_RANGE;
        set = v.d != 0;
        break;
    }
    store<uint8_t>(dst, set ? 1 : 0);
    return ZPI_CNVT_OK;
}

/* The value into target T: the code, and nothing written on a failure. */
template <typename T, Road R>
inline int32_t put(const Value& v, void* dst)
{
    if constexpr (std::is_same_v<T, Bit>)
        return put_bit(v, dst);
    else if constexpr (std::is_same_v<T, float>)
        return put_float(v, dst);
    else if constexpr (std::is_same_v<T, double>)
        return put_double(v, dst);
    else
        return put_int<T, R>(v, dst);
}

}  // namespace ziz_convert::num

#endif
