/* The row-error context of conversions of fetched rows. */
#include "statement/zpi_err_info.h"

#include <cstring>

#include "client/mem_mgmt.h"
#include "statement/stmt_codes.h"
#include "statement/zpi_stmt_diag.h"

// Keeps the context in which conversions of fetched rows note their failures. Phase 1 clears it
// and sets the record list, language and code page; phase 2 aims it at a block of rows and readies
// zeroed flags; phase 3 sets the column. Phase 1 zeroes the flag pointer without freeing it, so
// zpi_err_info_free has to come first when a context is set up again.
int32_t zpi_err_info_alloc(zpi_row_err_info* err, uint64_t rows)
{
    // The buffer is kept when it is large enough: 100 rows after a block of 500 reuse the 500
    // flags, all cleared again.
    if (err->err_flags != nullptr && err->err_flags_cap >= rows) {
        memset(err->err_flags, 0, err->err_flags_cap);
        return ZPI_RC_OK;
    }
    zpi_err_info_free(err);
    if (rows > UINT32_MAX)
        return ZPI_E_OUT_OF_MEMORY;
    auto* flags = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, rows == 0 ? 1 : rows, __FILE__, __LINE__));
    if (flags == nullptr)
        return ZPI_E_OUT_OF_MEMORY;
    memset(flags, 0, rows == 0 ? 1 : rows);
    err->err_flags = flags;
    err->err_flags_cap = static_cast<uint32_t>(rows);
    return ZPI_RC_OK;
}

void zpi_err_info_free(zpi_row_err_info* err)
{
    if (err->err_flags != nullptr)
        di_free(&zpi_mem_mgmt, err->err_flags);
    err->err_flags = nullptr;
    err->err_flags_cap = 0;
}

void zpi_init_err_info_phase1(zpi_row_err_info* err, zpi_diag* diag, int32_t lang, int32_t code_page)
{
    memset(err, 0, sizeof *err);
    err->diag = diag;
    err->col_no = -1;
    err->lang_id = static_cast<uint32_t>(lang);
    err->local_code = static_cast<uint32_t>(code_page);
}

int32_t zpi_init_err_info_phase2(zpi_stmt* stmt, zpi_row_err_info* err, uint64_t first_row, uint64_t rows)
{
    err->row_base = first_row;
    err->col_no = -1;
    err->err_count = 0;
    err->warn_count = 0;
    err->row_status = nullptr;
    if (stmt->ird.array_status_ptr != nullptr) {
        err->row_status = stmt->ird.array_status_ptr + first_row;
        memset(err->row_status, 0, rows * sizeof(uint16_t));
    }
    const int32_t rc = zpi_err_info_alloc(err, rows);
    return rc == ZPI_RC_OK ? rc : zpi_stmt_add_err(stmt, rc);
}

void zpi_init_err_info_phase3(zpi_row_err_info* err, uint16_t column)
{
    err->col_no = static_cast<int16_t>(column);
}

void zpi_init_err_info_simple(zpi_row_err_info* err, zpi_diag* diag, uint8_t* flags,
                              uint32_t capacity, int32_t lang, int32_t code_page)
{
    zpi_init_err_info_phase1(err, diag, lang, code_page);
    // The flags stay the caller's memory and are not cleared here; zpi_err_info_free would hand
    // them to di_free.
    err->err_flags = flags;
    err->err_flags_cap = capacity;
}
