/* The statement calls' diagnostic records. */
#include "statement/zpi_stmt_diag.h"

#include "client/zpi_con.h"
#include "client/zpi_handle.h"
#include "statement/stmt_codes.h"

namespace {

void add_code_rec(zpi_diag* diag, const zpi_con* con, int32_t code)
{
    // A statement or descriptor without a connection still gets its record, with language and code
    // page 0.
    const int32_t lang = con != nullptr ? con->cnvt_info.lang_id : 0;
    const int32_t page = con != nullptr ? con->cnvt_info.client_code : 0;
    zpi_diag_add_rec(diag, code, -1, -1, nullptr, lang, page);
}

}  // namespace

int32_t zpi_stmt_add_err(zpi_stmt* stmt, int32_t code)
{
    add_code_rec(&stmt->diag, stmt->con, code);
    return -1;
}

int32_t zpi_desc_add_err(zpi_desc* desc, int32_t code)
{
    add_code_rec(&desc->diag, desc->con, code);
    return -1;
}

// Both 70000 and 0 count as success. Codes above 70000 are warnings; everything else, including 1
// to 69999, is recorded as a failure.
int32_t zpi_stmt_result(zpi_stmt* stmt, int32_t code)
{
    if (code == ZPI_RC_OK || code == 0)
        return 0;
    if (code > ZPI_RC_OK) {
        add_code_rec(&stmt->diag, stmt->con, code);
        return 1;
    }
    return zpi_stmt_add_err(stmt, code);
}

// Old records are cleared before the asynchronous check, so one added by that check would survive.
// An invalid handle is left untouched.
int32_t zpi_stmt_call_begin(zpi_stmt* stmt, int32_t op)
{
    if (stmt == nullptr || !hhead_magic_valid(stmt, ZSQL_HANDLE_STMT) || !stmt->valid)
        return ZSQL_INVALID_HANDLE;
    zpi_diag_clear(&stmt->diag);
    return zpi_check_async(stmt, op) != 0 ? ZSQL_ERROR : 0;
}
