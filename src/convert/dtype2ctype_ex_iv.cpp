/* Column batches into the application's interval structure: per row, the
   element is cleared, given its code and filled by the same folding as a
   single value; a row that has no interval form is recorded in error and
   the loop goes on. */
#include <cstring>

#include "convert/cnvt_civ.h"
#include "convert/cnvt_funcs.h"
#include "convert/cnvt_rows.h"
#include "scalar/xdec.h"

namespace {

using enum ziz_convert::CivCode;
using ziz_convert::check_row;
using ziz_convert::CIV_TEXT_WORK;
using ziz_convert::civ_fold_dt;
using ziz_convert::civ_fold_ym;
using ziz_convert::civ_put_double;
using ziz_convert::civ_put_single;
using ziz_convert::civ_put_text;
using ziz_convert::civ_put_xdec;
using ziz_convert::civ_start;
using ziz_convert::element;
using ziz_convert::physical_row;
using ziz_convert::set_ind_oct_len;

// Address of one packed interval record in the column's value array, where records lie back to
// back, size bytes apart. phys has to be a physical row, already mapped by physical_row, and size
// the packed record size (IV_YM_REC_SIZE or IV_DT_REC_SIZE), since the stride comes from it alone:
// size 24 and row 3, say, give byte offset 72. Nothing here tests phys against the column.
const uint8_t* record(const bdta_col* col, uint32_t phys, uint32_t size)
{
    return static_cast<const uint8_t*>(col->data->values) + size * phys;
}

/* The batch loop; `fill` converts physical row p into the cleared element
   and reports the source bytes it took. */
template <typename Fill>
int32_t run(const bdta_col* col, uint32_t first, uint32_t count, uint32_t code,
            int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf, zpi_row_err_info* err,
            Fill fill)
{
    // Held as bytes because the application's elements are elem_size bytes apart, a stride given
    // at run time: with an elem_size of 40, output row 2 starts at byte 80.
    uint8_t* base = static_cast<uint8_t*>(buf->data);
    // Two row numbers run side by side: i is the place in the application's arrays, row the place
    // in the column. With first = 100 and count = 3, column rows 100 to 102 go to output rows 0 to
    // 2. A count of zero touches nothing and returns success.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t row = first + i;
        // The test comes before any read of the value array. A row turned down here gets no
        // structure, so its output element and its src_used and written entries keep what the
        // caller had in them.
        if (!check_row(col, row, err, buf->ind, i))
            continue;
        // The value array is indexed by physical row, which need not equal the column row, so fill
        // is handed p and never row. The output side and the error record stay with i.
        const uint32_t p = physical_row(col, row);
        // Built in a local and copied out afterwards, so the conversion works on an aligned
        // structure even if the application's stride leaves its element unaligned.
        zpi_interval_struct iv;
        // Has to come before fill: the integer, floating, decimal and text workers take no
        // interval code as an argument, so the target unit reaches them only through the structure
        // prepared here.
        civ_start(&iv, code);
        int32_t used = 0;
        // Each fill sets used before it converts, so used may be set for a row that fails; it is
        // stored further down only when rc is ZPI_CNVT_OK.
        const int32_t rc = fill(p, &iv, &used);
        // The copy stands before the test of rc on purpose of order: a failed row also overwrites
        // the application's element, with the cleared structure, its code and whatever fill had
        // set by then. Moving it below the test would leave stale application data in failed rows.
        std::memcpy(base + i * buf->elem_size, &iv, sizeof iv);
        if (rc != ZPI_CNVT_OK) {
            // Filed under i, the place in this batch, not under the column row: with first = 100,
            // a failure at column row 102 is recorded as row 2. The continue also keeps the
            // indicator, the lengths, src_used and written of that row unwritten.
            zpi_set_err_info_code(err, rc, i);
            continue;
        }
        // Only converted rows get here. The same size is passed twice because the structure is of
        // fixed size and is stored whole, so there is no shorter or cut form to report.
        set_ind_oct_len(ZPI_IV_STRUCT_SIZE, ZPI_IV_STRUCT_SIZE, buf->ind, buf->oct_len, buf->len, i);
        // Either array may be null, independently of the other. src_used receives the bytes taken
        // on the server side as fill reported them, while written receives the size of the
        // application's structure.
        if (src_used != nullptr)
            src_used[i] = used;
        if (written != nullptr)
            written[i] = ZPI_IV_STRUCT_SIZE;
    }
    // The sole return value, even if each row failed: a caller learns of row failures from err,
    // not from this code.
    return ZPI_CNVT_OK;
}

// Splits a signed integer into the sign flag and unsigned magnitude that civ_put_single takes. The
// 32-bit and 64-bit integer converters share it; widening an int32_t to int64_t loses nothing.
int32_t put_civ_int(zpi_interval_struct* iv, int64_t v)
{
    // The negation is done in unsigned arithmetic, because negating the lowest int64_t as a signed
    // value overflows. For v = -5 this gives 5, and for -9223372036854775808 it gives
    // 9223372036854775808, which uint64_t can hold.
    const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // The sign travels separately, as mag no longer carries it; zero goes in as not negative. The
    // code that comes back becomes the row's result in run.
    return civ_put_single(iv, v < 0, mag);
}

}  // namespace

extern "C" {

// One parameter list for the converters of this file, so that their signatures cannot drift apart.
// The zone has no name because no conversion here reads it. The type is named, as the interval
// sources need its scale and the 32-bit integer source its length; the others cast it to void.
#define ZIZ_CIV_EX_ARGS                                                                       \
    const bdta_col *col, uint32_t first, uint32_t count, const zpi_dtype_info *type,          \
        const zpi_zone_info *, int32_t *src_used, uint64_t *written, const zpi_bind_buf *buf, \
        zpi_row_err_info *err

// Two units meet here: kind is the column's own, taken from the scale of its type, and code is the
// one the application asked for. kind belongs to the column, so it is worked out once before the
// loop. The lambda captures it by reference, which holds because run calls fill only before it
// returns. The bytes reported are the fixed record size, whatever the interval's value.
#define ZIZ_CIV_YM_EX(target, code)                                                           \
    int32_t zpi_divYM2civ##target##_ex(ZIZ_CIV_EX_ARGS)                                       \
    {                                                                                         \
        const int32_t kind = static_cast<int32_t>(iv_qua_kind(type->scale));                  \
        return run(col, first, count, code, src_used, written, buf, err,                      \
                   [&](uint32_t p, zpi_interval_struct* iv, int32_t* used) {                   \
                       *used = IV_YM_REC_SIZE;                                                \
                       return civ_fold_ym(                                                    \
                           zq_interval_ym_read_from_rec(record(col, p, IV_YM_REC_SIZE)), kind, \
                           iv);                                                               \
                   });                                                                        \
    }
// The suffix is pasted into the function name and the code goes into the structure, so both must
// name the same unit; for day-time sources the suffix also selects the worker. Year-month columns
// convert only to year and month targets, and day-time columns to the ten targets from day to
// second. Numbers go only to the six single-field targets, and text to all thirteen.
ZIZ_CIV_YM_EX(Y, CIV_YEAR)
ZIZ_CIV_YM_EX(M, CIV_MONTH)
ZIZ_CIV_YM_EX(YM, CIV_YEAR_TO_MONTH)
#undef ZIZ_CIV_YM_EX

/* The record as the batch holds it, without clearing the fields outside
   its kind: the worker does not read them. */
#define ZIZ_CIV_DT_EX(target, code)                                                           \
    int32_t zpi_divDT2civ##target##_ex(ZIZ_CIV_EX_ARGS)                                       \
    {                                                                                         \
        const int32_t kind = static_cast<int32_t>(iv_qua_kind(type->scale));                  \
        return run(col, first, count, code, src_used, written, buf, err,                      \
                   [&](uint32_t p, zpi_interval_struct* iv, int32_t* used) {                   \
                       *used = IV_DT_REC_SIZE;                                                \
                       const interval_dt rec =                                                \
                           zq_interval_dt_read_from_rec(record(col, p, IV_DT_REC_SIZE));      \
                       return zpi_divDT2civ##target##_low(&rec, iv, kind);                    \
                   });                                                                        \
    }
ZIZ_CIV_DT_EX(D, CIV_DAY)
ZIZ_CIV_DT_EX(H, CIV_HOUR)
ZIZ_CIV_DT_EX(MI, CIV_MINUTE)
ZIZ_CIV_DT_EX(S, CIV_SECOND)
ZIZ_CIV_DT_EX(DH, CIV_DAY_TO_HOUR)
ZIZ_CIV_DT_EX(DMI, CIV_DAY_TO_MINUTE)
ZIZ_CIV_DT_EX(DS, CIV_DAY_TO_SECOND)
ZIZ_CIV_DT_EX(HMI, CIV_HOUR_TO_MINUTE)
ZIZ_CIV_DT_EX(HS, CIV_HOUR_TO_SECOND)
ZIZ_CIV_DT_EX(MIS, CIV_MINUTE_TO_SECOND)
#undef ZIZ_CIV_DT_EX

#define ZIZ_CIV_NUM_EX(target, code)                                                          \
    int32_t zpi_dint2civ##target##_ex(ZIZ_CIV_EX_ARGS)                                        \
    {                                                                                         \
        return run(col, first, count, code, src_used, written, buf, err,                      \
                   [&](uint32_t p, zpi_interval_struct* iv, int32_t* used) {                   \
                       *used = static_cast<int32_t>(type->length);                            \
                       return put_civ_int(iv, element<int32_t>(col, p));                      \
                   });                                                                        \
    }                                                                                         \
    int32_t zpi_dbint2civ##target##_ex(ZIZ_CIV_EX_ARGS)                                       \
    {                                                                                         \
        (void)type;                                                                           \
        return run(col, first, count, code, src_used, written, buf, err,                      \
                   [&](uint32_t p, zpi_interval_struct* iv, int32_t* used) {                   \
                       *used = 8;                                                             \
                       return put_civ_int(iv, element<int64_t>(col, p));                      \
                   });                                                                        \
    }                                                                                         \
    int32_t zpi_dfloat2civ##target##_ex(ZIZ_CIV_EX_ARGS)                                      \
    {                                                                                         \
        (void)type;                                                                           \
        return run(col, first, count, code, src_used, written, buf, err,                      \
                   [&](uint32_t p, zpi_interval_struct* iv, int32_t* used) {                   \
                       *used = 4;                                                             \
                       return civ_put_double(iv, element<float>(col, p));                     \
                   });                                                                        \
    }                                                                                         \
    int32_t zpi_ddoub2civ##target##_ex(ZIZ_CIV_EX_ARGS)                                       \
    {                                                                                         \
        (void)type;                                                                           \
        return run(col, first, count, code, src_used, written, buf, err,                      \
                   [&](uint32_t p, zpi_interval_struct* iv, int32_t* used) {                   \
                       *used = 8;                                                             \
                       return civ_put_double(iv, element<double>(col, p));                    \
                   });                                                                        \
    }                                                                                         \
    int32_t zpi_ddec2civ##target##_ex(ZIZ_CIV_EX_ARGS)                                        \
    {                                                                                         \
        (void)type;                                                                           \
        return run(col, first, count, code, src_used, written, buf, err,                      \
                   [&](uint32_t p, zpi_interval_struct* iv, int32_t* used) {                   \
                       *used = static_cast<int32_t>(sizeof(xdec));                            \
                       const xdec x = element<xdec>(col, p);                                  \
                       return civ_put_xdec(iv, &x);                                           \
                   });                                                                        \
    }
ZIZ_CIV_NUM_EX(Y, CIV_YEAR)
ZIZ_CIV_NUM_EX(M, CIV_MONTH)
ZIZ_CIV_NUM_EX(D, CIV_DAY)
ZIZ_CIV_NUM_EX(H, CIV_HOUR)
ZIZ_CIV_NUM_EX(MI, CIV_MINUTE)
ZIZ_CIV_NUM_EX(S, CIV_SECOND)
#undef ZIZ_CIV_NUM_EX

/* The work buffer is taken once per call, not per row. */
#define ZIZ_CIV_TEXT_EX(target, code)                                                         \
    int32_t zpi_dchr2civ##target##_ex(ZIZ_CIV_EX_ARGS)                                        \
    {                                                                                         \
        (void)type;                                                                           \
        char work[CIV_TEXT_WORK];                                                             \
        return run(col, first, count, code, src_used, written, buf, err,                      \
                   [&](uint32_t p, zpi_interval_struct* iv, int32_t* used) {                   \
                       const colstr e = element<colstr>(col, p);                              \
                       *used = static_cast<int32_t>(e.len + e.blanks);                        \
                       return civ_put_text(iv, reinterpret_cast<const char*>(e.data), e.len,  \
                                           work);                                             \
                   });                                                                        \
    }
ZIZ_CIV_TEXT_EX(Y, CIV_YEAR)
ZIZ_CIV_TEXT_EX(M, CIV_MONTH)
ZIZ_CIV_TEXT_EX(YM, CIV_YEAR_TO_MONTH)
ZIZ_CIV_TEXT_EX(D, CIV_DAY)
ZIZ_CIV_TEXT_EX(H, CIV_HOUR)
ZIZ_CIV_TEXT_EX(MI, CIV_MINUTE)
ZIZ_CIV_TEXT_EX(S, CIV_SECOND)
ZIZ_CIV_TEXT_EX(DH, CIV_DAY_TO_HOUR)
ZIZ_CIV_TEXT_EX(DMI, CIV_DAY_TO_MINUTE)
ZIZ_CIV_TEXT_EX(DS, CIV_DAY_TO_SECOND)
ZIZ_CIV_TEXT_EX(HMI, CIV_HOUR_TO_MINUTE)
ZIZ_CIV_TEXT_EX(HS, CIV_HOUR_TO_SECOND)
ZIZ_CIV_TEXT_EX(MIS, CIV_MINUTE_TO_SECOND)
#undef ZIZ_CIV_TEXT_EX

}  // extern "C"

#undef ZIZ_CIV_EX_ARGS
