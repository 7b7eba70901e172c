/* Column batches into C integers, floats and bits: one converter per pair,
   each running the batch loop over a run of rows. A source reads the
   element of a row into a number, a target tests it and stores it in its
   width; failing rows are recorded in the row-error context and skipped. */
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "convert/cnvt_frame.h"
#include "convert/cnvt_funcs.h"
#include "convert/cnvt_rows.h"
#include "scalar/hex_text.h"
#include "scalar/int_text.h"
#include "scalar/float_text.h"
#include "scalar/interval.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"
#include "scalar/xdec_text.h"

namespace {

constexpr int32_t kOk = ZPI_CNVT_OK;
constexpr int32_t kEmptyText = 109;

/* What a target asks of a source whose reading depends on it. */
enum class Want { integer, unsigned64, floating, bit };

/* Where a floating value came from: the targets test each differently. */
enum class Origin { real, dbl, dec, text };

struct Num {
    enum class Kind { i, u, f, b } kind = Kind::i;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    float f = 0;
    Origin origin = Origin::dbl;
    bool b = false;
};

Num of_int(int64_t v)
{
    Num n;
    n.kind = Num::Kind::i;
    n.i = v;
    return n;
}

Num of_uint(uint64_t v)
{
    Num n;
    n.kind = Num::Kind::u;
    n.u = v;
    return n;
}

Num of_double(double v, Origin origin)
{
    Num n;
    n.kind = Num::Kind::f;
    n.d = v;
    n.origin = origin;
    return n;
}

struct Run {
    const bdta_col* col;
    const zpi_dtype_info* type;
    const zpi_zone_info* zone;
};


template <typename E>
E element(const bdta_col* col, uint32_t phys)
{
    E e;
    std::memcpy(&e, static_cast<const uint8_t*>(col->data->values) + sizeof(E) * phys, sizeof e);
    return e;
}

uint32_t interval_kind(const zpi_dtype_info* type)
{
    return iv_qua_kind(type->scale);
}

/* ---- sources ---- */

/* Bytes of the server value a row reports for the 32-bit integer class. */
enum class I32Used { declared, four, one };
/* How the 32-bit integer class is narrowed before the target's test. */
enum class I32Wrap { none, low16, low8 };

template <I32Used U, I32Wrap W = I32Wrap::none>
struct SrcI32 {
    static constexpr bool kKindCheck = false;
    static int32_t get(const Run& r, uint32_t p, Want, Num& out)
    {
        const int32_t v = element<int32_t>(r.col, p);
        if constexpr (W == I32Wrap::low16)
            out = of_int(static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))));
        else if constexpr (W == I32Wrap::low8)
            out = of_int(static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(v))));
        else
            out = of_int(v);
        return kOk;
    }
    static int32_t used(const Run& r, uint32_t)
    {
        if constexpr (U == I32Used::four)
            return 4;
        else if constexpr (U == I32Used::one)
            return 1;
        else
            return static_cast<int32_t>(r.type->length);
    }
};

struct SrcI64 {
    static constexpr bool kKindCheck = false;
    static int32_t get(const Run& r, uint32_t p, Want, Num& out)
    {
        out = of_int(element<int64_t>(r.col, p));
        return kOk;
    }
    static int32_t used(const Run&, uint32_t) { return 8; }
};

struct SrcReal {
    static constexpr bool kKindCheck = false;
    static int32_t get(const Run& r, uint32_t p, Want, Num& out)
    {
        const float f = element<float>(r.col, p);
        out = of_double(f, Origin::real);
        out.f = f;
        return kOk;
    }
    static int32_t used(const Run&, uint32_t) { return 4; }
};

struct SrcDouble {
    static constexpr bool kKindCheck = false;
    static int32_t get(const Run& r, uint32_t p, Want, Num& out)
    {
        out = of_double(element<double>(r.col, p), Origin::dbl);
        return kOk;
    }
    static int32_t used(const Run&, uint32_t) { return 8; }
};

struct SrcDec {
    static constexpr bool kKindCheck = false;
    static int32_t get(const Run& r, uint32_t p, Want want, Num& out)
    {
        const xdec x = element<xdec>(r.col, p);
        switch (want) {
        case Want::bit:
            /* Any non-zero decimal is a set bit, before rounding. */
            out.kind = Num::Kind::b;
            out.b = x.sign != XDEC_SIGN_ZERO;
            return kOk;
        case Want::unsigned64: {
            uint64_t v = 0;
            if (xdec_get_ulint64(&x, &v) != 0)
                return ZPI_CNVT_FAILURE;
            out = of_uint(v);
            return kOk;
        }
        case Want::floating: {
            int32_t code = 0;
            const double d = xdec_get_double(nullptr, &x, &code, 0);
            if (code < 0)
                return ZPI_CNVT_FAILURE;
            out = of_double(d, Origin::dec);
            return kOk;
        }
        case Want::integer:
            break;
        }
        int64_t v = 0;
        if (xdec_get_int64(&x, &v) != 0)
            return ZPI_CNVT_FAILURE;
        out = of_int(v);
        return kOk;
    }
    static int32_t used(const Run&, uint32_t) { return static_cast<int32_t>(sizeof(xdec)); }
};

struct SrcText {
    static constexpr bool kKindCheck = false;
    static int32_t get(const Run& r, uint32_t p, Want want, Num& out)
    {
        const colstr e = element<colstr>(r.col, p);
        const char* text = reinterpret_cast<const char*>(e.data);
        if (want == Want::floating) {
            /* A batch reads floating text with the full stop whatever the
               session's decimal character. */
            double d = 0;
            const int32_t code = zq_double_from_char_with_nls(text, e.len, &d, 0, '.');
            if (code == kEmptyText || code < 0)
                return ZPI_CNVT_BAD_STRING;
            out = of_double(d, Origin::text);
            return kOk;
        }
        int64_t v = 0;
        const int32_t code = str2int64_with_blank(text, e.len, r.zone->nls_chars[0], &v);
        if (code == kEmptyText || code < 0)
            return ZPI_CNVT_BAD_STRING;
        out = of_int(v);
        return kOk;
    }
    static int32_t used(const Run& r, uint32_t p)
    {
        const colstr e = element<colstr>(r.col, p);
        return static_cast<int32_t>(e.len + e.blanks);
    }
};

struct SrcBin {
    static constexpr bool kKindCheck = false;
    static int32_t get(const Run& r, uint32_t p, Want, Num& out)
    {
        const colstr e = element<colstr>(r.col, p);
        int64_t v = 0;
        if (nbin_to_lint64(e.data, e.len, &v) != 0)
            return ZPI_CNVT_FAILURE;
        out = of_int(v);
        return kOk;
    }
    static int32_t used(const Run& r, uint32_t p)
    {
        const colstr e = element<colstr>(r.col, p);
        return static_cast<int32_t>(e.len + e.blanks);
    }
};

/* Interval sources take the one field their kind names; a call over a
   column of any other kind converts no row. */
struct SrcYM {
    static constexpr bool kKindCheck = true;
    static int32_t check(const zpi_dtype_info* type)
    {
        const uint32_t k = interval_kind(type);
        return k == IV_YEAR || k == IV_MONTH ? kOk : ZPI_CNVT_NO_PAIR;
    }
    static int32_t get(const Run& r, uint32_t p, Want, Num& out)
    {
        const interval_ym v = element<interval_ym>(r.col, p);
        out = of_int(interval_kind(r.type) == IV_YEAR ? v.years : v.months);
        return kOk;
    }
    static int32_t used(const Run&, uint32_t) { return static_cast<int32_t>(sizeof(interval_ym)); }
};

struct SrcDT {
    static constexpr bool kKindCheck = true;
    static int32_t check(const zpi_dtype_info* type)
    {
        const uint32_t k = interval_kind(type);
        return k == IV_DAY || k == IV_HOUR || k == IV_MINUTE || k == IV_SECOND ? kOk
                                                                               : ZPI_CNVT_NO_PAIR;
    }
    static int32_t get(const Run& r, uint32_t p, Want, Num& out)
    {
        const interval_dt v = element<interval_dt>(r.col, p);
        switch (interval_kind(r.type)) {
        case IV_DAY:
            out = of_int(v.days);
            break;
        case IV_HOUR:
            out = of_int(v.hours);
            break;
        case IV_MINUTE:
            out = of_int(v.minutes);
            break;
        default:
            out = of_int(v.seconds);
            break;
        }
        return kOk;
    }
    static int32_t used(const Run&, uint32_t) { return static_cast<int32_t>(sizeof(interval_dt)); }
};

struct SrcRowid {
    static constexpr bool kKindCheck = false;
    static int32_t get(const Run& r, uint32_t p, Want, Num& out)
    {
        const zqrd rd = element<zqrd>(r.col, p);
        uint64_t word = 0;
        if (zqrd_to_old_rowid(r.zone->rowid_epno_bits, r.zone->rowid_real_bits,
                              static_cast<uint32_t>(r.zone->rowid_max_hpno),
                              r.zone->rowid_max_epno, &rd, &word) != 0)
            return ZPI_CNVT_RANGE;
        out = of_uint(word);
        return kOk;
    }
    static int32_t used(const Run&, uint32_t) { return static_cast<int32_t>(sizeof(zqrd)); }
};

/* ---- targets ---- */

template <typename T>
void store(void* dst, T v)
{
    std::memcpy(dst, &v, sizeof v);
}

/* A floating value that the integer target T cannot hold: NaN, below the
   lowest value, above the highest (64-bit and 32-bit targets: from 2^63,
   2^64, 2^31, 2^32 on, which no truncation can store). */
template <typename T>
bool float_out_of(double x)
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

/* Integer targets: integer values in the target's range, floating values
   by the test above and then truncated toward zero. */
template <typename T>
struct DstInt {
    static constexpr Want kWant = std::is_same_v<T, uint64_t> ? Want::unsigned64 : Want::integer;
    static int32_t put(const Num& n, void* dst)
    {
        switch (n.kind) {
        case Num::Kind::i:
            if constexpr (std::is_unsigned_v<T>) {
                if (n.i < 0 || static_cast<uint64_t>(n.i) > std::numeric_limits<T>::max())
                    return ZPI_CNVT_RANGE;
            } else {
                if (n.i < std::numeric_limits<T>::min() || n.i > std::numeric_limits<T>::max())
                    return ZPI_CNVT_RANGE;
            }
            store(dst, static_cast<T>(n.i));
            return kOk;
        case Num::Kind::u:
            /* A packed ROWID goes into a 64-bit target as its bits. */
            if (sizeof(T) < 8 && n.u > static_cast<uint64_t>(std::numeric_limits<T>::max()))
                return ZPI_CNVT_RANGE;
            store(dst, static_cast<T>(n.u));
            return kOk;
        case Num::Kind::f:
            if (float_out_of<T>(n.d))
                return ZPI_CNVT_RANGE;
            store(dst, static_cast<T>(n.d));
            return kOk;
        case Num::Kind::b:
            break;
        }
        return ZPI_CNVT_GENERAL;
    }
};

constexpr double kFloatMin = 1.1754943508222875e-38;
constexpr double kFloatMax = 3.4028234663852886e38;
/* The smallest magnitude that rounds to an infinite float. */
constexpr double kFloatOverflow = 0x1.ffffffp+127;

struct DstFloat {
    static constexpr Want kWant = Want::floating;
    static int32_t put(const Num& n, void* dst)
    {
        switch (n.kind) {
        /* Integers reach single precision through the double, as the
           single-value road rounds them. */
        case Num::Kind::i:
            store(dst, static_cast<float>(static_cast<double>(n.i)));
            return kOk;
        case Num::Kind::u:
            store(dst, static_cast<float>(static_cast<double>(n.u)));
            return kOk;
        case Num::Kind::f:
            break;
        case Num::Kind::b:
            return ZPI_CNVT_GENERAL;
        }
        if (n.origin == Origin::real) {
            store(dst, n.f);
            return kOk;
        }
        const double m = std::fabs(n.d);
        if (n.origin == Origin::text) {
            /* Text narrows without a lower test, but a number beyond the
               single range (the parser reads one beyond the double range as
               infinite) is no float. */
            if (m >= kFloatOverflow)
                return ZPI_CNVT_RANGE;
        } else if (!std::isnan(n.d) && m != 0 && (m < kFloatMin || m > kFloatMax)) {
            return ZPI_CNVT_RANGE;
        }
        store(dst, static_cast<float>(n.d));
        return kOk;
    }
};

struct DstDouble {
    static constexpr Want kWant = Want::floating;
    static int32_t put(const Num& n, void* dst)
    {
        switch (n.kind) {
        case Num::Kind::i:
            store(dst, static_cast<double>(n.i));
            return kOk;
        case Num::Kind::u:
            store(dst, static_cast<double>(n.u));
            return kOk;
        case Num::Kind::f:
            /* A text beyond the double range reads as infinite. */
            if (n.origin == Origin::text && std::isinf(n.d))
                return ZPI_CNVT_RANGE;
            store(dst, n.origin == Origin::real ? static_cast<double>(n.f) : n.d);
            return kOk;
        case Num::Kind::b:
            break;
        }
        return ZPI_CNVT_GENERAL;
    }
};

struct DstBit {
    static constexpr Want kWant = Want::bit;
    static int32_t put(const Num& n, void* dst)
    {
        uint8_t v = 0;
        switch (n.kind) {
        case Num::Kind::i:
            v = n.i != 0;
            break;
        case Num::Kind::u:
            v = n.u != 0;
            break;
        case Num::Kind::f:
            if (std::isnan(n.d))
                return ZPI_CNVT_RANGE;
            v = n.d != 0;
            break;
        case Num::Kind::b:
            v = n.b;
            break;
        }
        store(dst, v);
        return kOk;
    }
};

template <typename T>
constexpr uint32_t width_of(const DstInt<T>*)
{
    return sizeof(T);
}
constexpr uint32_t width_of(const DstFloat*) { return 4; }
constexpr uint32_t width_of(const DstDouble*) { return 8; }
constexpr uint32_t width_of(const DstBit*) { return 1; }

template <typename Src, typename Dst>
int32_t run(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
            const zpi_zone_info* zone, int32_t* src_used, uint64_t* written,
            const zpi_bind_buf* buf, zpi_row_err_info* err)
{
    if constexpr (Src::kKindCheck) {
        const int32_t code = Src::check(type);
        if (code != kOk)
            return code;
    }
    constexpr uint32_t w = width_of(static_cast<const Dst*>(nullptr));
    const Run r{col, type, zone};
    uint8_t* base = static_cast<uint8_t*>(buf->data);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t row = first + i;
        if (!ziz_convert::check_row(col, row, err, buf->ind, i))
            continue;
        const uint32_t p = ziz_convert::physical_row(col, row);
        Num n;
        int32_t code = Src::get(r, p, Dst::kWant, n);
        if (code == kOk)
            code = Dst::put(n, base + i * buf->elem_size);
        if (code != kOk) {
            zpi_set_err_info_code(err, code, i);
            continue;
        }
        ziz_convert::set_ind_oct_len(w, w, buf->ind, buf->oct_len, buf->len, i);
        if (src_used != nullptr)
            src_used[i] = Src::used(r, p);
        if (written != nullptr)
            written[i] = w;
    }
    return kOk;
}

using I32 = SrcI32<I32Used::declared>;
using I32Four = SrcI32<I32Used::four>;
using I32One = SrcI32<I32Used::one>;
using I32Low16 = SrcI32<I32Used::declared, I32Wrap::low16>;
using I32Low8 = SrcI32<I32Used::declared, I32Wrap::low8>;

using SSInt = DstInt<int16_t>;
using USInt = DstInt<uint16_t>;
using SInt = DstInt<int32_t>;
using UInt = DstInt<uint32_t>;
using STInt = DstInt<int8_t>;
using UTInt = DstInt<uint8_t>;
using SBInt = DstInt<int64_t>;
using UBInt = DstInt<uint64_t>;

}  // namespace

#define ZPI_EX(name, Src, Dst)                                                                   \
    int32_t name(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type, \
                 const zpi_zone_info* zone, int32_t* src_used, uint64_t* written,                \
                 const zpi_bind_buf* buf, zpi_row_err_info* err)                                 \
    {                                                                                            \
        return run<Src, Dst>(col, first, count, type, zone, src_used, written, buf, err);        \
    }

/* Every source by every target; the 32-bit integer class splits by column
   type: TINYINT and SMALLINT keep their low 16 bits into SSHORT, BIT and
   TINYINT their low byte into STINYINT. */
#define ZPI_EX_ROW(src, Src)                    \
    ZPI_EX(zpi_d##src##2cssint_ex, Src, SSInt)  \
    ZPI_EX(zpi_d##src##2cusint_ex, Src, USInt)  \
    ZPI_EX(zpi_d##src##2csint_ex, Src, SInt)    \
    ZPI_EX(zpi_d##src##2cuint_ex, Src, UInt)    \
    ZPI_EX(zpi_d##src##2cfloat_ex, Src, DstFloat) \
    ZPI_EX(zpi_d##src##2cdoub_ex, Src, DstDouble) \
    ZPI_EX(zpi_d##src##2cbit_ex, Src, DstBit)   \
    ZPI_EX(zpi_d##src##2cstint_ex, Src, STInt)  \
    ZPI_EX(zpi_d##src##2cutint_ex, Src, UTInt)  \
    ZPI_EX(zpi_d##src##2csbint_ex, Src, SBInt)  \
    ZPI_EX(zpi_d##src##2cubint_ex, Src, UBInt)

ZQ_BEGIN_DECLS

ZPI_EX_ROW(bint, SrcI64)
ZPI_EX_ROW(float, SrcReal)
ZPI_EX_ROW(doub, SrcDouble)
ZPI_EX_ROW(dec, SrcDec)
ZPI_EX_ROW(chr, SrcText)
ZPI_EX_ROW(ivYM, SrcYM)
ZPI_EX_ROW(ivDT, SrcDT)

ZPI_EX(zpi_dint2cssint_ex, I32Four, SSInt)
ZPI_EX(zpi_dint2cusint_ex, I32Four, USInt)
ZPI_EX(zpi_dint2csint_ex, I32, SInt)
ZPI_EX(zpi_dint2cuint_ex, I32, UInt)
ZPI_EX(zpi_dint2cfloat_ex, I32, DstFloat)
ZPI_EX(zpi_dint2cdoub_ex, I32, DstDouble)
ZPI_EX(zpi_dint2cbit_ex, I32, DstBit)
ZPI_EX(zpi_dint2cstint_ex, I32, STInt)
ZPI_EX(zpi_dint2cutint_ex, I32Four, UTInt)
ZPI_EX(zpi_dint2csbint_ex, I32, SBInt)
ZPI_EX(zpi_dint2cubint_ex, I32, UBInt)
ZPI_EX(zpi_dsint2cssint_ex, I32Low16, SSInt)
ZPI_EX(zpi_dtint2cssint_ex, I32Low16, SSInt)
ZPI_EX(zpi_dtint2cstint_ex, I32Low8, STInt)
ZPI_EX(zpi_dtint2cutint_ex, I32One, UTInt)

ZPI_EX(zpi_drd2csint_ex, SrcRowid, SInt)
ZPI_EX(zpi_drd2cuint_ex, SrcRowid, UInt)
ZPI_EX(zpi_drd2csbint_ex, SrcRowid, SBInt)
ZPI_EX(zpi_drd2cubint_ex, SrcRowid, UBInt)
ZPI_EX(zpi_dbin2csbint_ex, SrcBin, SBInt)
ZPI_EX(zpi_dbin2cubint_ex, SrcBin, UBInt)

ZQ_END_DECLS
