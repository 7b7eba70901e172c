/* Record-length predictions: each field's bytes are measured by the
   record writers' own code, so that the lengths and offsets worked out
   here are what the writers then produce; the range check applies the
   record limits to every row. */
#include "rows/bdta3_nrec_len.h"

#include "batch/bdta3_funs.h"
#include "common/err_catalog.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "rows/bdta3_nrec_fld.h"
#include "rows/nrec_frame.h"
#include "rows/rows_local.h"
#include "types/dta_var.h"

namespace {

using ziz_rows::kTooLong;

// Common ending of the measuring functions: a negative rc is pushed under the caller's name and
// handed back, and so is kTooLong for a length that does not fit. out_len is written on success
// alone and may be null when just the check is wanted.
int32_t done(void* session, int32_t rc, uint32_t len, uint16_t* out_len, const char* name)
{
    if (rc < 0) {
        zqerr_stk_push_failure(session, rc, name);
        return rc;
    }
    // Lengths are counted in 32 bits but kept in 16. Without this test the cast below would turn
    // 65536 into 0; 65535 still passes.
    if (len > 0xFFFF) {
        zqerr_stk_push_failure(session, kTooLong, name);
        return kTooLong;
    }
    if (out_len != nullptr)
        *out_len = static_cast<uint16_t>(len);
    return 0;
}

// Decided by the place in the record, not by fld_no: with n_napp at 5, rec_pos 4 is not appended
// and rec_pos 5 is.
bool appended(const nrec_desc* desc, uint16_t fld_no)
{
    return desc->flds[fld_no].rec_pos >= desc->n_napp;
}

/* One varying position over the rows: lengths, offsets after prev (or
   from first_off), record and inner lengths. */
int32_t col_lens(void* session, bdta* batch, uint32_t first, uint32_t end, uint16_t col,
                 uint16_t fld_no, const nrec_desc* desc, uint32_t* rec_lens, uint16_t* inner,
                 const uint16_t* prev_lens, const uint16_t* prev_offs, uint16_t first_off,
                 uint16_t* out_lens, uint16_t* out_offs, int32_t bmj, const char* name)
{
    // The arrays are indexed by the row number itself, not from first, so they must reach up to
    // end - 1.
    for (uint32_t r = first; r < end; ++r) {
        const void* cell = bdta3_get_fld_ptr(batch, r, col);
        uint16_t len = 0;
        int32_t rc = bdta3_calc_data_len(session, cell, desc, fld_no, &len, bmj);
        // Inner lengths are summed over the fields like rec_lens, so both arrays need their
        // starting values before the first column.
        if (rc == 0 && inner != nullptr) {
            uint16_t in = 0;
            rc = bdta3_calc_var_data_inner_len(session, cell, desc, fld_no, &in);
            inner[r] = static_cast<uint16_t>(inner[r] + in);
        }
        if (rc < 0) {
            zqerr_stk_push_failure(session, rc, name);
            return rc;
        }
        rec_lens[r] += len;
        // With first_off 20 and lengths 5 and 7, the first two positions get offsets 20 and 25,
        // and the next one starts at 32.
        out_offs[r] = prev_lens == nullptr
                          ? first_off
                          : static_cast<uint16_t>(prev_offs[r] + prev_lens[r]);
        out_lens[r] = len;
    }
    return 0;
}

}  // namespace

extern "C" {

uint32_t bdta3_get_header_size_for_nrec_cluster(uint16_t n_flds)
{
    return 2 + nrec_ctl_len(n_flds);
}

// Runs the compressed writer with a null destination and zero capacity and keeps just the length
// it reports; the state byte is dropped.
int32_t bdta3_calc_packed_data_len(void* session, const void* cell, const nrec_desc* desc,
                                   uint16_t fld_no, uint16_t* out_len, int32_t bmj_flag)
{
    uint32_t len = 0;
    uint8_t state = 0;
    const int32_t rc = ziz_rows::write_compressed(session, nullptr, cell,
                                                  &desc->flds[fld_no].type, nullptr, 0,
                                                  bmj_flag, &len, &state);
    return done(session, rc, len, out_len, "bdta3_calc_packed_data_len");
}

int32_t bdta3_calc_app_data_len(void* session, const void* cell, const nrec_desc* desc,
                                uint16_t fld_no, uint16_t* out_len)
{
    uint32_t len = 0;
    const int32_t rc = ziz_rows::measure_app(session, cell, &desc->flds[fld_no], &len);
    return done(session, rc, len, out_len, "bdta3_calc_app_data_len");
}

int32_t bdta3_calc_unpacked_data_len(void* session, const void* cell, const nrec_desc* desc,
                                     uint16_t fld_no, uint16_t* out_len)
{
    if (appended(desc, fld_no))
        return bdta3_calc_app_data_len(session, cell, desc, fld_no, out_len);
    uint32_t len = 0;
    const int32_t rc = ziz_rows::measure_plain(session, cell, &desc->flds[fld_no], &len);
    return done(session, rc, len, out_len, "bdta3_calc_unpacked_data_len");
}

// Appended fields are never packed. Of the others, a field is packed by its own compressed flag,
// or when bmj_flag is set and it is the last field: with n_flds 4, field 3 is then packed even if
// its flag is 0.
int32_t bdta3_calc_data_len(void* session, const void* cell, const nrec_desc* desc,
                            uint16_t fld_no, uint16_t* out_len, int32_t bmj_flag)
{
    /* The same choice as the field writer. */
    if (!appended(desc, fld_no) &&
        (desc->flds[fld_no].compressed != 0 || (bmj_flag != 0 && fld_no == desc->n_flds - 1)))
        return bdta3_calc_packed_data_len(session, cell, desc, fld_no, out_len, bmj_flag);
    return bdta3_calc_unpacked_data_len(session, cell, desc, fld_no, out_len);
}

// Value bytes plus one for DEC, plus two for LOBs and strings. An absent cell gives 0, and so does
// a value whose length cannot be obtained, with no failure returned. out_len must not be null.
int32_t bdta3_calc_var_data_inner_len(void* session, const void* cell, const nrec_desc* desc,
                                      uint16_t fld_no, uint16_t* out_len)
{
    *out_len = 0;
    if (cell == nullptr)
        return 0;
    const ntype* t = &desc->flds[fld_no].type;
    uint32_t n = 0;
    if (t->code == NTYPE_DEC) {
        if (ziz_rows::value_len(session, cell, t, &n) < 0)
            return 0;
        *out_len = static_cast<uint16_t>(n + 1);
        return 0;
    }
    if (t->code == NTYPE_BLOB || t->code == NTYPE_CLOB) {
        if (ziz_rows::value_len(session, cell, t, &n) < 0)
            return 0;
        *out_len = static_cast<uint16_t>(n + 2);
        return 0;
    }
    // Every other type code is read as a colstr, so only string fields may get here. For
    // NTYPE_VARCHAR the blanks count as well: len 10 and blanks 3 give 15, while another string
    // type gives 12.
    const auto* s = static_cast<const colstr*>(cell);
    n = s->len + (t->code == NTYPE_VARCHAR ? s->blanks : 0);
    *out_len = static_cast<uint16_t>(n + 2);
    return 0;
}

int32_t bdta3_calc_1st_var_col_len_for_rec(void* session, bdta* batch, uint32_t first,
                                           uint32_t end, uint16_t col, uint16_t fld_no,
                                           const nrec_desc* desc, uint32_t* rec_lens,
                                           uint16_t* inner_lens, uint16_t first_off,
                                           uint16_t* out_lens, uint16_t* out_offs,
                                           int32_t bmj_flag)
{
    return col_lens(session, batch, first, end, col, fld_no, desc, rec_lens, inner_lens, nullptr,
                    nullptr, first_off, out_lens, out_offs, bmj_flag,
                    "bdta3_calc_1st_var_col_len_for_rec");
}

// Must run after the position before it, whose lengths and offsets it adds up; the 0 passed for
// first_off is not used.
int32_t bdta3_calc_col_len_for_rec(void* session, bdta* batch, uint32_t first, uint32_t end,
                                   uint16_t col, uint16_t fld_no, const nrec_desc* desc,
                                   uint32_t* rec_lens, uint16_t* inner_lens,
                                   const uint16_t* prev_lens, const uint16_t* prev_offs,
                                   uint16_t* out_lens, uint16_t* out_offs, int32_t bmj_flag)
{
    return col_lens(session, batch, first, end, col, fld_no, desc, rec_lens, inner_lens,
                    prev_lens, prev_offs, 0, out_lens, out_offs, bmj_flag,
                    "bdta3_calc_col_len_for_rec");
}

// Measures position by position in stored order, since each offset needs the one before, and
// checks the limits once the last field is added. There must be as many length and offset arrays
// as n_flds less the leading fixed fields.
int32_t bdta3_calc_rec_len_arr(void* session, bdta* batch, uint32_t first, uint32_t end,
                               const nrec_desc* const* holder, uint32_t* rec_lens,
                               uint16_t* inner_lens, const uint8_t* inner_flags,
                               uint16_t** len_arrs, uint16_t** off_arrs, uint16_t first_off,
                               int32_t bmj_flag)
{
    constexpr const char* kName = "bdta3_calc_rec_len_arr";
    const nrec_desc* desc = *holder;
    uint16_t lead = 0;
    // Only the leading run of fixed types is skipped. For INT, INT, VARCHAR, INT in stored order
    // lead is 2, and the last INT is measured too, because its offset moves with the VARCHAR
    // before it.
    while (lead < desc->n_flds && nrec_type_is_fixed(desc->flds[desc->pos_fld[lead]].type.code))
        ++lead;
    for (uint16_t i = lead; i < desc->n_flds; ++i) {
        const uint16_t f = desc->pos_fld[i];
        uint16_t* inner = inner_lens != nullptr && inner_flags != nullptr && inner_flags[f] != 0
                              ? inner_lens
                              : nullptr;
        const uint32_t k = i - lead;
        const int32_t rc =
            k == 0 ? bdta3_calc_1st_var_col_len_for_rec(session, batch, first, end, f, f, desc,
                                                        rec_lens, inner, first_off, len_arrs[0],
                                                        off_arrs[0], bmj_flag)
                   : bdta3_calc_col_len_for_rec(session, batch, first, end, f, f, desc, rec_lens,
                                                inner, len_arrs[k - 1], off_arrs[k - 1],
                                                len_arrs[k], off_arrs[k], bmj_flag);
        if (rc < 0) {
            zqerr_stk_push_failure(session, rc, kName);
            return rc;
        }
    }
    const uint32_t max_rec = ini_get_max_rec_len();
    const uint32_t max_inner = ini_get_max_innr_data_len();
    const uint32_t max_sec = ini_get_value2(session, INI_PARA_MAX_SEC_INDEX_SIZE);
    // The quotient rounds down: 6 fields give 2 + 8 / 4 = 4, and 7 fields also give 4.
    const uint32_t head = 2 + (uint32_t{desc->n_flds} + 2) / 4;
    for (uint32_t r = first; r < end; ++r) {
        // Data bytes without the head; the test keeps the unsigned subtraction from wrapping for a
        // shorter record.
        const uint32_t d = rec_lens[r] > head ? rec_lens[r] - head : 0;
        // A length equal to its limit passes. The max_sec limit holds only while ext_rec is 0, the
        // inner limit only when inner sums were kept, and one row over a limit fails the whole
        // range.
        if (rec_lens[r] > max_rec || d > global_dta_var.str_len_limit ||
            (desc->ext_rec == 0 && d > max_sec) ||
            (inner_lens != nullptr && inner_lens[r] > max_inner)) {
            zqerr_stk_push_failure(session, kTooLong, kName);
            return kTooLong;
        }
    }
    return 0;
}

}  // extern "C"
