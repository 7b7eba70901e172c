/* Column batches into C integers, floats and bits: one converter per pair,
   each running the batch loop over a run of rows. A source reads the
   element of a row into a value, and the rules that the single-value
   converters share test it against the C type and store it in the type's
   width; failing rows are recorded in the row-error context and skipped. */
#include <cstring>

#include "convert/cnvt_frame.h"
#include "convert/cnvt_funcs.h"
#include "convert/cnvt_interval_field.h"
#include "convert/cnvt_num_rules.h"
#include "convert/cnvt_rows.h"
#include "scalar/interval.h"

namespace {

using ziz_convert::element;
using ziz_convert::Run;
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

// Success for sources and for the loop alike. run_rows returns something else only when a source's
// kind check refuses the column.
constexpr int32_t kOk = ZPI_CNVT_OK;

// The interval kind is carried inside the scale of the column type and has to be extracted before
// it is compared with IV_YEAR and the like. Both check and get of the interval sources use this,
// so the field read is the one that was approved.
uint32_t interval_kind(const zpi_dtype_info* type)
{
    return iv_qua_kind(type->scale);
}

/* ---- sources ---- */

/* Bytes of the server value a row reports for the 32-bit integer class. */
enum class I32Used { declared, four, one };
/* How the 32-bit integer class is narrowed before the target's test. */
enum class I32Wrap { none, low16, low8 };

// Source for columns held as 32-bit integers in the batch. It shows the shape run_rows expects of
// a source: kKindCheck, get to read a physical row into a Value, and used for the server bytes to
// report; a source with kKindCheck true also needs check. U and W are fixed at compile time, so
// they cost no test per row.
template <I32Used U, I32Wrap W = I32Wrap::none>
struct SrcI32 {
    static constexpr bool kKindCheck = false;
    static int32_t get(const Run& r, uint32_t p, Want, Value& out)
    {
        // Read as 32 bits for the narrower column types too, since that is how this class lies in
        // the batch; W and U account for the differences.
        const int32_t v = element<int32_t>(r.col, p);
        // Wrapping happens before the target's test, so the value already fits the target and is
        // not refused for range. With low16, 40000 becomes -25536; with low8, 200 becomes -56 and
        // 300 becomes 44. The steps through unsigned types cut off the high bits first.
        if constexpr (W == I32Wrap::low16)
            out = of_int(static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))));
        else if constexpr (W == I32Wrap::low8)
            out = of_int(static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(v))));
        else
            out = of_int(v);
        return kOk;
    }
    // The size does not depend on the row, hence the unnamed parameter. Unless U fixes it at four
    // or one, it is the length declared in the column type, not the four bytes read from the
    // batch.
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

// get cannot fail here; whether the number fits the target is judged later by num::put. The same
// holds for the float and double sources.
struct SrcI64 {
    static constexpr bool kKindCheck = false;
    static int32_t get(const Run& r, uint32_t p, Want, Value& out)
    {
        out = of_int(element<int64_t>(r.col, p));
        return kOk;
    }
    static int32_t used(const Run&, uint32_t) { return 8; }
};

struct SrcReal {
    static constexpr bool kKindCheck = false;
    static int32_t get(const Run& r, uint32_t p, Want, Value& out)
    {
        out = of_real(element<float>(r.col, p));
        return kOk;
    }
    static int32_t used(const Run&, uint32_t) { return 4; }
};

// Fractions, NaN and infinities are passed on as they are, since get returns kOk for any double.
struct SrcDouble {
    static constexpr bool kKindCheck = false;
    static int32_t get(const Run& r, uint32_t p, Want, Value& out)
    {
        out = of_double(element<double>(r.col, p));
        return kOk;
    }
    static int32_t used(const Run&, uint32_t) { return 8; }
};

struct SrcDec {
    static constexpr bool kKindCheck = false;
    static int32_t get(const Run& r, uint32_t p, Want want, Value& out)
    {
        // Unlike the binary number sources, reading a decimal can fail. want tells dec_value which
        // class of target is being served, and its code becomes the row's code.
        return dec_value(element<xdec>(r.col, p), want, &out);
    }
    static int32_t used(const Run&, uint32_t) { return static_cast<int32_t>(sizeof(xdec)); }
};

struct SrcText {
    static constexpr bool kKindCheck = false;
    static int32_t get(const Run& r, uint32_t p, Want want, Value& out)
    {
        const colstr e = element<colstr>(r.col, p);
        /* A batch reads floating text with the full stop whatever the
           session's decimal character. */
        const char point = want == Want::floating ? '.' : r.zone->nls_chars[0];
        // The choice of point shows with a session character of ',': the text 1,5 is read with ','
        // as its decimal character for an integer target, but with '.' for a floating one.
        return text_value(reinterpret_cast<const char*>(e.data), e.len, point, want, &out);
    }
    static int32_t used(const Run& r, uint32_t p)
    {
        const colstr e = element<colstr>(r.col, p);
        // Blanks are counted apart from len: a value with len 3 and 2 blanks is parsed as 3 bytes
        // but reported as 5.
        return static_cast<int32_t>(e.len + e.blanks);
    }
};

// Raw bytes read as a number. The length goes along with the data and binary_value may refuse the
// element; only the two 64-bit integer targets use this source.
struct SrcBin {
    static constexpr bool kKindCheck = false;
    static int32_t get(const Run& r, uint32_t p, Want, Value& out)
    {
        const colstr e = element<colstr>(r.col, p);
        return binary_value(e.data, e.len, &out);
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
    // Called once per call, before the loop. A YEAR TO MONTH column is refused because it has two
    // fields and a single number can take only one.
    static int32_t check(const zpi_dtype_info* type)
    {
        const uint32_t k = interval_kind(type);
        return k == IV_YEAR || k == IV_MONTH ? kOk : ZPI_CNVT_NO_PAIR;
    }
    static int32_t get(const Run& r, uint32_t p, Want, Value& out)
    {
        // interval_ym_field is given only out.i, so the other members of the Value must be set
        // here, or num::put would see indeterminate content.
        out = Value{};
        return ziz_convert::interval_ym_field(element<interval_ym>(r.col, p),
                                              interval_kind(r.type), &out.i);
    }
    static int32_t used(const Run&, uint32_t) { return static_cast<int32_t>(sizeof(interval_ym)); }
};

// Day-time counterpart of SrcYM: day, hour, minute and second columns are accepted, and a kind
// spanning several fields, such as DAY TO SECOND, gives ZPI_CNVT_NO_PAIR for the whole call.
struct SrcDT {
    static constexpr bool kKindCheck = true;
    static int32_t check(const zpi_dtype_info* type)
    {
        const uint32_t k = interval_kind(type);
        return k == IV_DAY || k == IV_HOUR || k == IV_MINUTE || k == IV_SECOND ? kOk
                                                                               : ZPI_CNVT_NO_PAIR;
    }
    static int32_t get(const Run& r, uint32_t p, Want, Value& out)
    {
        out = Value{};
        return ziz_convert::interval_dt_field(element<interval_dt>(r.col, p),
                                              interval_kind(r.type), &out.i);
    }
    static int32_t used(const Run&, uint32_t) { return static_cast<int32_t>(sizeof(interval_dt)); }
};

// Turns a row identifier into one integer word. The bit widths and limits of that word come from
// the zone, so the zone must be present for this source.
struct SrcRowid {
    static constexpr bool kKindCheck = false;
    static int32_t get(const Run& r, uint32_t p, Want, Value& out)
    {
        const zqrd rd = element<zqrd>(r.col, p);
        // Set beforehand so that rowid_value gets a defined word even if the packing fails.
        uint64_t word = 0;
        const int32_t rc = zqrd_to_old_rowid(r.zone->rowid_epno_bits, r.zone->rowid_real_bits,
                                             static_cast<uint32_t>(r.zone->rowid_max_hpno),
                                             r.zone->rowid_max_epno, &rd, &word);
        // rc is not tested here but handed over with the word; rowid_value turns the pair into the
        // row's code.
        return rowid_value(rc, word, &out);
    }
    static int32_t used(const Run&, uint32_t) { return static_cast<int32_t>(sizeof(zqrd)); }
};

// The batch loop behind the converters of this file. For a row, Src::get reads the element into a
// Value and num::put tests it against Dst and stores it; lengths follow only after both succeed.
// Source and target are template arguments, so each pair has its own loop without a dispatch per
// row.
template <typename Src, typename Dst>
int32_t run_rows(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
                 const zpi_zone_info* zone, int32_t* src_used, uint64_t* written,
                 const zpi_bind_buf* buf, zpi_row_err_info* err)
{
    // A refusal here ends the call before any row: nothing is written to the buffers and err gets
    // no entry, so the return code is the only sign. For sources without a check the call is not
    // even compiled, which is why they need no check member.
    if constexpr (Src::kKindCheck) {
        const int32_t code = Src::check(type);
        if (code != kOk)
            return code;
    }
    // w is the size reported for a value, not the distance between elements; that is elem_size. An
    // int16_t target with an elem_size of 8 is stored at bytes 0, 8 and 16.
    constexpr uint32_t w = width_of<Dst>();
    const Run r{col, type, zone};
    uint8_t* base = static_cast<uint8_t*>(buf->data);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t row = first + i;
        if (!ziz_convert::check_row(col, row, err, buf->ind, i))
            continue;
        const uint32_t p = ziz_convert::physical_row(col, row);
        Value n;
        // want_of is settled by the target type at compile time; the text and decimal sources let
        // it steer how they read.
        int32_t code = Src::get(r, p, want_of<Dst, Road::batch>(), n);
        // Skipped after a failed get, because n may then hold no usable value; the application's
        // element is not touched in that case.
        if (code == kOk)
            code = ziz_convert::num::put<Dst, Road::batch>(n, base + i * buf->elem_size);
        if (code != kOk) {
            // One exit for both failures, reading and storing. The row is recorded by its place in
            // the batch, i, and its lengths, src_used and written stay as they were.
            zpi_set_err_info_code(err, code, i);
            continue;
        }
        ziz_convert::set_ind_oct_len(w, w, buf->ind, buf->oct_len, buf->len, i);
        // The size is asked for only when the caller wants it: text and binary sources read the
        // element a second time to get it.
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

using SSInt = int16_t;
using USInt = uint16_t;
using SInt = int32_t;
using UInt = uint32_t;
using STInt = int8_t;
using UTInt = uint8_t;
using SBInt = int64_t;
using UBInt = uint64_t;
using DstFloat = float;
using DstDouble = double;
using DstBit = Bit;

}  // namespace

// Defines one exported converter that does nothing but choose the source and target for run_rows.
// The name is written out separately from the types, so nothing but care in the table below keeps
// the two in step.
#define ZPI_EX(name, Src, Dst)                                                                   \
    int32_t name(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type, \
                 const zpi_zone_info* zone, int32_t* src_used, uint64_t* written,                \
                 const zpi_bind_buf* buf, zpi_row_err_info* err)                                 \
    {                                                                                            \
        return run_rows<Src, Dst>(col, first, count, type, zone, src_used, written, buf, err);   \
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

// Seven sources take all eleven targets through ZPI_EX_ROW. The 32-bit integer class is listed
// pair by pair because the bytes reported and the wrapping vary: zpi_dint reports four for SSInt,
// USInt and UTInt, and the declared length for its other targets. Row identifiers go only to
// 32-bit and 64-bit integers, and binary only to 64-bit ones.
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

#undef ZPI_EX
#undef ZPI_EX_ROW
