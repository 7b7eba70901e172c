/* Server values into the application's fixed-size numeric buffers: the
   cells of the fetch table for the C integer, floating-point and BIT
   types. One template writes every pair: a reader per server class gives
   the value, and the rules that the batch converters share test it
   against the C type and store it in the type's width. */
#include "convert/cnvt_bytes.h"
#include "convert/cnvt_funcs.h"
#include "convert/cnvt_interval_field.h"
#include "convert/cnvt_num_rules.h"

#include "scalar/interval.h"

namespace {

using ziz_convert::load;
using ziz_convert::num::Bit;
using ziz_convert::num::binary_value;
using ziz_convert::num::dec_value;
using ziz_convert::num::of_double;
using ziz_convert::num::of_int;
using ziz_convert::num::of_real;
using ziz_convert::num::Road;
using ziz_convert::num::rowid_value;
using ziz_convert::num::text_value;
using ziz_convert::num::Value;
using ziz_convert::num::Want;
using ziz_convert::num::want_of;
using ziz_convert::num::width_of;

// Turns one stored server value into one C number through two steps that fetch_num joins:
// read_source brings the value into a common Value, and put checks it against the target type and
// stores it. The source class and the target type are template arguments, so the choice of branch
// falls away at compile time. The macros at the end stamp out one plain function for each pair.
// Nothing is shared between calls, and the three length outputs are set only once the value has
// been stored.
enum class NumSrc { Bit, Tint, Sint, Int, Bint, Float, Doub, Dec, Chr, IvYM, IvDT, Rd, Bin };

/* Bytes that a fixed-size source must supply; 0 for the varying ones. */
constexpr uint32_t source_width(NumSrc s)
{
    // The switch is constexpr, so each instantiation of read_source compares against a plain
    // constant.
    switch (s) {
    case NumSrc::Bit:
    case NumSrc::Tint: return 1;
    case NumSrc::Sint: return 2;
    case NumSrc::Int:
    case NumSrc::Float: return 4;
    case NumSrc::Bint:
    case NumSrc::Doub: return 8;
    case NumSrc::IvYM: return IV_YM_REC_SIZE;
    case NumSrc::IvDT: return IV_DT_REC_SIZE;
    case NumSrc::Rd: return 12;
    // Dec, Chr and Bin land here: with a width of 0 the length test in read_source can't refuse
    // them, and their own readers judge the length.
    default: return 0;
    }
}

/* Reads the server value by the rule of its class; what a decimal or a
   text gives depends on the target T. */
template <NumSrc S, typename T>
int32_t read_source(const void* src, uint32_t len, const zpi_dtype_info* type,
                    const zpi_zone_info* zone, Value* v)
{
    // Only the decimal and text branches use this; the others give the same Value whatever T is,
    // and leave the fit to put.
    constexpr Want want = want_of<T, Road::single>();
    const auto* bytes = static_cast<const uint8_t*>(src);
    // Has to come before any load, which reads the full width without looking at len: a SINT of 1
    // byte gives 1 < 2 and is refused.
    if (len < source_width(S))
        return ZPI_CNVT_RANGE;
    // Any non-zero byte counts as 1, so a stored 4 reads as 1.
    if constexpr (S == NumSrc::Bit) {
        *v = of_int(load<uint8_t>(src) != 0 ? 1 : 0);
    } else if constexpr (S == NumSrc::Tint) {
        *v = of_int(load<int8_t>(src));
    } else if constexpr (S == NumSrc::Sint) {
        *v = of_int(load<int16_t>(src));
    } else if constexpr (S == NumSrc::Int) {
        /* A single INT below zero into UBIGINT is a conversion failure,
           not a value out of range. */
        *v = of_int(load<int32_t>(src), ZPI_CNVT_FAILURE);
    } else if constexpr (S == NumSrc::Bint) {
        *v = of_int(load<int64_t>(src));
    } else if constexpr (S == NumSrc::Float) {
        *v = of_real(load<float>(src));
    } else if constexpr (S == NumSrc::Doub) {
        *v = of_double(load<double>(src));
    } else if constexpr (S == NumSrc::Dec) {
        // Every negative code of the record reader becomes the one conversion failure.
        xdec x;
        if (xdec_move_from_nrec(nullptr, &x, bytes, len) < 0)
            return ZPI_CNVT_FAILURE;
        return dec_value(x, want, v);
    } else if constexpr (S == NumSrc::Chr) {
        // The first nls character is the one the text converters print as the decimal point.
        return text_value(static_cast<const char*>(src), len, zone->nls_chars[0], want, v);
    } else if constexpr (S == NumSrc::IvYM) {
        *v = Value{};
        // The field reader is handed only v->i, so the Value is reset first. The column's scale
        // carries the interval qualifier, whose kind says which field is wanted.
        return ziz_convert::interval_ym_field(zq_interval_ym_read_from_rec(bytes),
                                              iv_qua_kind(type->scale), &v->i);
    } else if constexpr (S == NumSrc::IvDT) {
        *v = Value{};
        return ziz_convert::interval_dt_field(zq_interval_dt_read_from_rec(bytes),
                                              iv_qua_kind(type->scale), &v->i);
    } else if constexpr (S == NumSrc::Rd) {
        uint64_t word = 0;
        // A negative code goes on to rowid_value together with the word; any other result is
        // passed as 0.
        const int32_t rc = zqrd_bin_to_old_rowid(zone->rowid_epno_bits, zone->rowid_real_bits,
                                                 static_cast<uint32_t>(zone->rowid_max_hpno),
                                                 zone->rowid_max_epno, bytes, &word);
        return rowid_value(rc < 0 ? rc : 0, word, v);
    } else if constexpr (S == NumSrc::Bin) {
        return binary_value(bytes, len, v);
    }
    // Reached only by the classes from Bit to Doub; the other branches return the code of their
    // own reader.
    return ZPI_CNVT_OK;
}

template <NumSrc S, typename T>
int32_t fetch_num(const void* src, uint32_t len, const zpi_dtype_info* type, void* dst,
                  const zpi_zone_info* zone, int32_t* used, int64_t* written, int64_t* full)
{
    Value v;
    int32_t rc = read_source<S, T>(src, len, type, zone, &v);
    // Anything but OK stops here, with dst and the outputs untouched.
    if (rc != ZPI_CNVT_OK)
        return rc;
    rc = ziz_convert::num::put<T, Road::single>(v, dst);
    // Only a negative code stops the call. A code above zero still sets the outputs and is handed
    // to the caller.
    if (rc < 0)
        return rc;
    *used = static_cast<int32_t>(len);
    *written = *full = width_of<T>();
    return rc;
}

}  // namespace

// The name is pasted together: (rd, Rd, sint, int32_t) defines zpi_drd2csint. S is looked up
// inside NumSrc while D is a type, so Bit can be given for either with different meanings.
// dst_size is ignored, so the caller must supply a buffer at least as wide as the C type.
#define ZPI_FETCH_NUM(src_name, S, dst_name, D)                                                 \
    int32_t zpi_d##src_name##2c##dst_name(const void* src, uint32_t src_len,                    \
                                          const zpi_dtype_info* type, void* dst,                \
                                          int64_t dst_size, const zpi_zone_info* zone,          \
                                          int32_t* used, int64_t* written, int64_t* full)       \
    {                                                                                           \
        (void)dst_size;                                                                         \
        return fetch_num<NumSrc::S, D>(src, src_len, type, dst, zone, used, written, full);     \
    }

/* Every source class into the targets it has a cell for. */
#define ZPI_FETCH_NUM_ALL_INT(src_name, S)      \
    ZPI_FETCH_NUM(src_name, S, ssint, int16_t)  \
    ZPI_FETCH_NUM(src_name, S, usint, uint16_t) \
    ZPI_FETCH_NUM(src_name, S, sint, int32_t)   \
    ZPI_FETCH_NUM(src_name, S, uint, uint32_t)  \
    ZPI_FETCH_NUM(src_name, S, bit, Bit)        \
    ZPI_FETCH_NUM(src_name, S, stint, int8_t)   \
    ZPI_FETCH_NUM(src_name, S, utint, uint8_t)  \
    ZPI_FETCH_NUM(src_name, S, sbint, int64_t)  \
    ZPI_FETCH_NUM(src_name, S, ubint, uint64_t)
// Nine integer and BIT targets plus the two floating-point ones make eleven functions for a source
// class.
#define ZPI_FETCH_NUM_ALL(src_name, S)          \
    ZPI_FETCH_NUM_ALL_INT(src_name, S)          \
    ZPI_FETCH_NUM(src_name, S, float, float)    \
    ZPI_FETCH_NUM(src_name, S, doub, double)

// Eleven classes take all eleven targets. Rd has only the 32-bit and 64-bit integers, and Bin only
// the 64-bit ones.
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
ZPI_FETCH_NUM(rd, Rd, sint, int32_t)
ZPI_FETCH_NUM(rd, Rd, uint, uint32_t)
ZPI_FETCH_NUM(rd, Rd, sbint, int64_t)
ZPI_FETCH_NUM(rd, Rd, ubint, uint64_t)
ZPI_FETCH_NUM(bin, Bin, sbint, int64_t)
ZPI_FETCH_NUM(bin, Bin, ubint, uint64_t)

#undef ZPI_FETCH_NUM
#undef ZPI_FETCH_NUM_ALL_INT
#undef ZPI_FETCH_NUM_ALL
