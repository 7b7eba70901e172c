/* Server values into the application's fixed-size numeric buffers: the
   cells of the fetch table for the C integer, floating-point and BIT
   types. One template writes every pair: a reader per server class gives
   the value, a writer per C type tests it against the target and stores
   it in the target's width. Floating values are tested in floating point
   before any conversion, so that no conversion leaves the target's range. */
#include "convert/cnvt_funcs.h"
#include "convert/cnvt_interval_field.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "scalar/hex_text.h"
#include "scalar/int_text.h"
#include "scalar/interval.h"
#include "scalar/float_text.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"
#include "scalar/xdec_text.h"

namespace {

using i128 = __int128;

enum class Src { Bit, Tint, Sint, Int, Bint, Float, Doub, Dec, Chr, IvYM, IvDT, Rd, Bin };
enum class Dst { Ssint, Usint, Sint, Uint, Float, Doub, Bit, Stint, Utint, Sbint, Ubint };

/* A value as its source gives it. Exact integers come as Int (or Uns for
   the packed ROWID and a decimal read as unsigned); floating sources keep
   their own precision; Approx is a double computed from a decimal or text. */
struct Value {
    enum Kind { Int, Uns, Real, Doub, Approx } kind;
    int64_t i;
    uint64_t u;
    double d;
    float f; /* a REAL source's own bits */
    /* Code of a negative Int into UBIGINT. */
    int32_t negative_code;
    /* Approx from text: narrowed without the single-range floor. */
    bool from_text;
};

template <Dst D>
struct Target;
#define ZPI_TARGET(D, T, LO, HI)                                   \
    template <>                                                    \
    struct Target<Dst::D> {                                        \
        using type = T;                                            \
        [[maybe_unused]] static constexpr i128 lo = LO;            \
        [[maybe_unused]] static constexpr i128 hi = HI;            \
    }
ZPI_TARGET(Ssint, int16_t, INT16_MIN, INT16_MAX);
ZPI_TARGET(Usint, uint16_t, 0, UINT16_MAX);
ZPI_TARGET(Sint, int32_t, INT32_MIN, INT32_MAX);
ZPI_TARGET(Uint, uint32_t, 0, UINT32_MAX);
ZPI_TARGET(Stint, int8_t, INT8_MIN, INT8_MAX);
ZPI_TARGET(Utint, uint8_t, 0, UINT8_MAX);
ZPI_TARGET(Sbint, int64_t, INT64_MIN, INT64_MAX);
ZPI_TARGET(Ubint, uint64_t, 0, static_cast<i128>(UINT64_MAX));
ZPI_TARGET(Float, float, 0, 0);
ZPI_TARGET(Doub, double, 0, 0);
ZPI_TARGET(Bit, uint8_t, 0, 1);
#undef ZPI_TARGET

template <typename T>
T load(const void* src)
{
    T v;
    std::memcpy(&v, src, sizeof v);
    return v;
}

template <typename T>
void store(void* dst, T v)
{
    std::memcpy(dst, &v, sizeof v);
}

/* Bytes that a fixed-size source must supply; 0 for the varying ones. */
constexpr uint32_t source_width(Src s)
{
    switch (s) {
    case Src::Bit:
    case Src::Tint: return 1;
    case Src::Sint: return 2;
    case Src::Int:
    case Src::Float: return 4;
    case Src::Bint:
    case Src::Doub: return 8;
    case Src::IvYM: return IV_YM_REC_SIZE;
    case Src::IvDT: return IV_DT_REC_SIZE;
    case Src::Rd: return 12;
    default: return 0;
    }
}

int32_t interval_ym_field(const void* src, const zpi_dtype_info* type, int64_t* v)
{
    const interval_ym iv = zq_interval_ym_read_from_rec(static_cast<const uint8_t*>(src));
    return ziz_convert::interval_ym_field(iv, iv_qua_kind(type->scale), v);
}

int32_t interval_dt_field(const void* src, const zpi_dtype_info* type, int64_t* v)
{
    const interval_dt iv = zq_interval_dt_read_from_rec(static_cast<const uint8_t*>(src));
    return ziz_convert::interval_dt_field(iv, iv_qua_kind(type->scale), v);
}

/* Reads the source by the rule of its class; what a decimal or a text
   gives depends on whether the target is floating. */
template <Src S, Dst D>
int32_t read_source(const void* src, uint32_t len, const zpi_dtype_info* type,
                    const zpi_zone_info* zone, Value* v)
{
    constexpr bool floating_target = D == Dst::Float || D == Dst::Doub;
    *v = Value{Value::Int, 0, 0, 0.0, 0.0f, ZPI_CNVT_RANGE, false};
    if (len < source_width(S))
        return ZPI_CNVT_RANGE;
    if constexpr (S == Src::Bit) {
        v->i = load<uint8_t>(src) != 0 ? 1 : 0;
    } else if constexpr (S == Src::Tint) {
        v->i = load<int8_t>(src);
    } else if constexpr (S == Src::Sint) {
        v->i = load<int16_t>(src);
    } else if constexpr (S == Src::Int) {
        v->i = load<int32_t>(src);
        v->negative_code = ZPI_CNVT_FAILURE;
    } else if constexpr (S == Src::Bint) {
        v->i = load<int64_t>(src);
    } else if constexpr (S == Src::Float) {
        v->kind = Value::Real;
        v->f = load<float>(src);
        v->d = v->f;
    } else if constexpr (S == Src::Doub) {
        v->kind = Value::Doub;
        v->d = load<double>(src);
    } else if constexpr (S == Src::Dec) {
        xdec x;
        if (xdec_move_from_nrec(nullptr, &x, static_cast<const uint8_t*>(src), len) < 0)
            return ZPI_CNVT_FAILURE;
        if constexpr (floating_target) {
            int32_t err = 0;
            v->kind = Value::Approx;
            v->d = xdec_get_double(nullptr, &x, &err, 0);
            if (err < 0)
                return ZPI_CNVT_FAILURE;
        } else if constexpr (D == Dst::Ubint) {
            v->kind = Value::Uns;
            if (xdec_get_ulint64(&x, &v->u) < 0)
                return ZPI_CNVT_FAILURE;
        } else {
            if (xdec_get_int64(&x, &v->i) < 0)
                return ZPI_CNVT_FAILURE;
        }
    } else if constexpr (S == Src::Chr) {
        const char* text = static_cast<const char*>(src);
        const char point = zone->nls_chars[0];
        if constexpr (floating_target) {
            v->kind = Value::Approx;
            v->from_text = true;
            if (zq_double_from_char_with_nls(text, len, &v->d, 0, point) != 0)
                return ZPI_CNVT_BAD_STRING;
        } else {
            if (str2int64_with_blank(text, len, point, &v->i) != 0)
                return ZPI_CNVT_BAD_STRING;
        }
    } else if constexpr (S == Src::IvYM) {
        return interval_ym_field(src, type, &v->i);
    } else if constexpr (S == Src::IvDT) {
        return interval_dt_field(src, type, &v->i);
    } else if constexpr (S == Src::Rd) {
        v->kind = Value::Uns;
        if (zqrd_bin_to_old_rowid(zone->rowid_epno_bits, zone->rowid_real_bits,
                                  static_cast<uint32_t>(zone->rowid_max_hpno),
                                  zone->rowid_max_epno, static_cast<const uint8_t*>(src),
                                  &v->u) < 0)
            return ZPI_CNVT_RANGE;
    } else if constexpr (S == Src::Bin) {
        if (nbin_to_lint64(static_cast<const uint8_t*>(src), len, &v->i) < 0)
            return ZPI_CNVT_FAILURE;
    }
    return ZPI_CNVT_OK;
}

/* An exact integer into an integer target: its range, else -70012 (or the
   source's own code for a negative value into UBIGINT). The packed ROWID
   goes into SBIGINT as its bit pattern. */
template <Dst D>
int32_t write_exact(const Value& v, void* dst)
{
    using T = typename Target<D>::type;
    if (v.kind == Value::Uns) {
        if constexpr (D == Dst::Sbint) {
            store<int64_t>(dst, static_cast<int64_t>(v.u));
            return ZPI_CNVT_OK;
        }
        if (static_cast<i128>(v.u) > Target<D>::hi)
            return ZPI_CNVT_RANGE;
        store<T>(dst, static_cast<T>(v.u));
        return ZPI_CNVT_OK;
    }
    if (v.i < Target<D>::lo)
        return D == Dst::Ubint ? v.negative_code : ZPI_CNVT_RANGE;
    if (v.i > Target<D>::hi)
        return ZPI_CNVT_RANGE;
    store<T>(dst, static_cast<T>(v.i));
    return ZPI_CNVT_OK;
}

/* A REAL or DOUBLE into an integer target. The upper bound is exclusive
   where the source's precision cannot hold the target's largest value
   (REAL 2147483648 into SLONG fails rather than saturate); NaN fails every
   test. The TINYINT targets test the truncated value. */
template <Dst D>
int32_t write_floating(const Value& v, void* dst)
{
    using T = typename Target<D>::type;
    constexpr double lo = static_cast<double>(Target<D>::lo);
    constexpr double past = static_cast<double>(Target<D>::hi) + 1.0;
    const double hi = v.kind == Value::Real ? static_cast<float>(Target<D>::hi)
                                            : static_cast<double>(Target<D>::hi);
    const double t = std::trunc(v.d);
    if constexpr (D == Dst::Stint || D == Dst::Utint) {
        if (!(t >= lo && t <= hi))
            return ZPI_CNVT_RANGE;
    } else {
        if (!(v.d >= lo && v.d <= hi && v.d < past))
            return ZPI_CNVT_RANGE;
    }
    store<T>(dst, static_cast<T>(t));
    return ZPI_CNVT_LOST_SCALE;
}

/* The single range test of a double into FLOAT: infinities and finite
   values outside the normal single range fail, zero and NaN pass. */
bool outside_float_range(double d)
{
    if (std::isnan(d) || d == 0.0)
        return false;
    const double m = std::fabs(d);
    return m < FLT_MIN || m > FLT_MAX;
}

template <Dst D>
int32_t write_value(const Value& v, void* dst)
{
    if constexpr (D == Dst::Bit) {
        if ((v.kind == Value::Real || v.kind == Value::Doub) && std::isnan(v.d))
            return ZPI_CNVT_RANGE;
        const bool set = v.kind == Value::Int   ? v.i != 0
                         : v.kind == Value::Uns ? v.u != 0
                                                : v.d != 0.0;
        store<uint8_t>(dst, set ? 1 : 0);
        return ZPI_CNVT_OK;
    } else if constexpr (D == Dst::Float) {
        switch (v.kind) {
        case Value::Int:
            store<float>(dst, static_cast<float>(static_cast<double>(v.i)));
            return ZPI_CNVT_OK;
        case Value::Real:
            store<float>(dst, v.f);
            return ZPI_CNVT_OK;
        case Value::Approx:
            if (v.from_text) {
                /* Text keeps its subnormals; only a value that would become
                   infinite is out of range. */
                const float f = static_cast<float>(v.d);
                if (std::isinf(f))
                    return ZPI_CNVT_RANGE;
                store<float>(dst, f);
                return ZPI_CNVT_OK;
            }
            [[fallthrough]];
        default:
            if (outside_float_range(v.d))
                return ZPI_CNVT_RANGE;
            store<float>(dst, static_cast<float>(v.d));
            return ZPI_CNVT_OK;
        }
    } else if constexpr (D == Dst::Doub) {
        if (v.kind == Value::Int) {
            store<double>(dst, static_cast<double>(v.i));
            return ZPI_CNVT_OK;
        }
        /* A finite text beyond the double range reads as infinite. */
        if (v.from_text && std::isinf(v.d))
            return ZPI_CNVT_RANGE;
        store<double>(dst, v.d);
        return ZPI_CNVT_OK;
    } else {
        if (v.kind == Value::Real || v.kind == Value::Doub)
            return write_floating<D>(v, dst);
        return write_exact<D>(v, dst);
    }
}

template <Src S, Dst D>
int32_t fetch_num(const void* src, uint32_t len, const zpi_dtype_info* type, void* dst,
                  const zpi_zone_info* zone, int32_t* used, int64_t* written, int64_t* full)
{
    Value v;
    int32_t rc = read_source<S, D>(src, len, type, zone, &v);
    if (rc != ZPI_CNVT_OK)
        return rc;
    rc = write_value<D>(v, dst);
    if (rc < 0)
        return rc;
    *used = static_cast<int32_t>(len);
    *written = *full = static_cast<int64_t>(sizeof(typename Target<D>::type));
    return rc;
}

}  // namespace

#define ZPI_FETCH_NUM(src_name, S, dst_name, D)                                                 \
    int32_t zpi_d##src_name##2c##dst_name(const void* src, uint32_t src_len,                    \
                                          const zpi_dtype_info* type, void* dst,                \
                                          int64_t dst_size, const zpi_zone_info* zone,          \
                                          int32_t* used, int64_t* written, int64_t* full)       \
    {                                                                                           \
        (void)dst_size;                                                                         \
        return fetch_num<Src::S, Dst::D>(src, src_len, type, dst, zone, used, written, full);   \
    }

/* Every source class into the targets it has a cell for. */
#define ZPI_FETCH_NUM_ALL_INT(src_name, S)          \
    ZPI_FETCH_NUM(src_name, S, ssint, Ssint)        \
    ZPI_FETCH_NUM(src_name, S, usint, Usint)        \
    ZPI_FETCH_NUM(src_name, S, sint, Sint)          \
    ZPI_FETCH_NUM(src_name, S, uint, Uint)          \
    ZPI_FETCH_NUM(src_name, S, bit, Bit)            \
    ZPI_FETCH_NUM(src_name, S, stint, Stint)        \
    ZPI_FETCH_NUM(src_name, S, utint, Utint)        \
    ZPI_FETCH_NUM(src_name, S, sbint, Sbint)        \
    ZPI_FETCH_NUM(src_name, S, ubint, Ubint)
#define ZPI_FETCH_NUM_ALL(src_name, S)              \
    ZPI_FETCH_NUM_ALL_INT(src_name, S)              \
    ZPI_FETCH_NUM(src_name, S, float, Float)        \
    ZPI_FETCH_NUM(src_name, S, doub, Doub)

ZPI_FETCH_NUM_ALL(bit, Bit)
ZPI_FETCH_NUM_ALL(tint, Tint)
ZPI_FETCH_NUM_ALL(sint, Sint)
ZPI_FETCH_NUM_ALL(int, Int)
ZPI_FETCH_NUM_ALL(bint, Bint)
ZPI_FETCH_NUM_ALL(float, Float)
ZPI_FETCH_NUM_ALL(doub, Doub)
ZPI_FETCH_NUM_ALL(dec, Dec)
ZPI_FETCH_NUM_ALL(chr, Chr)
ZPI_FETCH_NUM_ALL(ivYM, IvYM)
ZPI_FETCH_NUM_ALL(ivDT, IvDT)
ZPI_FETCH_NUM(rd, Rd, sint, Sint)
ZPI_FETCH_NUM(rd, Rd, uint, Uint)
ZPI_FETCH_NUM(rd, Rd, sbint, Sbint)
ZPI_FETCH_NUM(rd, Rd, ubint, Ubint)
ZPI_FETCH_NUM(bin, Bin, sbint, Sbint)
ZPI_FETCH_NUM(bin, Bin, ubint, Ubint)
