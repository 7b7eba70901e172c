/* The elements of a cursor's LOB result set: made empty in one array for
   the values an exchange answers, freed with their data; the range of
   rows and columns they cover and the test whether a value lies in it. */
#include "client/zpi_lob_rs.h"

#include "client/mem_mgmt.h"
#include "client/zpi_diag.h"

void zpi_init_lob_rs(zpi_lob_rs* rs)
{
    rs->cols = nullptr;
    rs->n_cols = 0;
    rs->first_row = -1;
    rs->first_pos = 0xFFFF;
    rs->last_row = -1;
    rs->end_pos = 0xFFFF;
    rs->elmts = nullptr;
    rs->n_elmts = 0;
}

int32_t zpi_create_lob_rs_elmts(zpi_lob_rs* rs, uint32_t count)
{
    zpi_free_lob_rs_elmts(rs);
    if (count == 0)
        return 70000;
    auto* elmts = static_cast<zpi_lob_rs_elmt*>(
        di_malloc(&zpi_mem_mgmt, static_cast<uint64_t>(count) * sizeof(zpi_lob_rs_elmt), __FILE__,
                  __LINE__));
    if (elmts == nullptr)
        return ZPI_EOUT_OF_MEMORY;
    for (uint32_t i = 0; i < count; i++)
        elmts[i] = zpi_lob_rs_elmt{-1, 0xFFFF, 0, nullptr};
    rs->elmts = elmts;
    rs->n_elmts = count;
    return 70000;
}

void zpi_free_lob_rs_elmts(zpi_lob_rs* rs)
{
    for (uint32_t i = 0; i < rs->n_elmts; i++)
        if (rs->elmts[i].data != nullptr)
            di_free(&zpi_mem_mgmt, rs->elmts[i].data);
    if (rs->elmts != nullptr)
        di_free(&zpi_mem_mgmt, rs->elmts);
    rs->elmts = nullptr;
    rs->n_elmts = 0;
}

void zpi_clear_lob_rs_data(zpi_lob_rs* rs)
{
    rs->first_row = -1;
    rs->first_pos = 0xFFFF;
    rs->last_row = -1;
    rs->end_pos = 0xFFFF;
    zpi_free_lob_rs_elmts(rs);
}

void zpi_free_lob_rs(zpi_lob_rs* rs)
{
    if (rs == nullptr)
        return;
    zpi_free_lob_rs_elmts(rs);
    if (rs->cols != nullptr)
        di_free(&zpi_mem_mgmt, rs->cols);
    di_free(&zpi_mem_mgmt, rs);
}

uint16_t zpi_colidx_in_lob_rs(const zpi_lob_rs* rs, uint16_t column)
{
    for (uint16_t i = 0; i < rs->n_cols; i++)
        if (rs->cols[i] == column)
            return i;
    return 0xFFFF;
}

int32_t zpi_lob_in_cache(const zpi_lob_rs* rs, int64_t row, uint16_t column)
{
    if (rs->first_row < 0 || row < rs->first_row || row > rs->last_row)
        return 0;
    /* A position past the list stands for no column: nothing of that row
       is below it on the first row, everything on the last. */
    if (row == rs->first_row && (rs->first_pos >= rs->n_cols || column < rs->cols[rs->first_pos]))
        return 0;
    if (row == rs->last_row && rs->end_pos < rs->n_cols && column >= rs->cols[rs->end_pos])
        return 0;
    return 1;
}
