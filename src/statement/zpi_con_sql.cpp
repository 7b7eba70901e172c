/* Statements that a connection runs for itself: the switch of the
   session's read-only mode, and the server parameters that a login reads
   from servers too old to send them in the LOGIN answer. Each runs on a
   statement of its own, freed before the call returns. */
#include "client/zpi_con_sql.h"

#include <string.h>

#include "client/zpi_attr.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_stmt.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_login.h"
#include "statement/zpi_bind.h"
#include "statement/zpi_exec.h"
#include "statement/zpi_fetch.h"

namespace {

constexpr char kIniQuery[] =
    "SELECT PARA_NAME, PARA_VALUE FROM V$ZQ_INI WHERE PARA_NAME IN ('MPP_INI', 'MAX_EP_SITES', "
    "'ZPC_MODE', 'COMPATIBLE_MODE')";
constexpr uint32_t kIniRows = 4;
constexpr int64_t kIniNameSize = 129;
constexpr uint16_t kProtoIniInLogin = 16;

struct ini_values {
    int32_t mpp = 0;
    int32_t ep_sites = 1024;
    int32_t zpc = 0;
    int32_t compat = 0;
};

/* The rows of the parameter query on a statement just executed. */
void read_ini_rows(zpi_stmt* stmt, ini_values* v)
{
    char names[kIniRows][kIniNameSize] = {};
    int32_t values[kIniRows] = {};
    int64_t name_ind[kIniRows] = {};
    int64_t value_ind[kIniRows] = {};
    zpi_set_stmt_attr_inner(stmt, ZSQL_ATTR_ROW_ARRAY_SIZE,
                            reinterpret_cast<zpointer>(static_cast<intptr_t>(kIniRows)), 0);
    if (zpi_bind_col_inner(stmt, 1, ZSQL_C_CHAR, names, kIniNameSize, name_ind, nullptr) < 0 ||
        zpi_bind_col_inner(stmt, 2, ZSQL_C_SLONG, values, sizeof values[0], value_ind, nullptr) < 0)
        return;
    ulength n = 0;
    const int32_t rc = zpi_fetch_cursor(stmt, ZSQL_FETCH_NEXT, 0, &n);
    if (rc != ZSQL_SUCCESS && rc != ZSQL_SUCCESS_WITH_INFO)
        return;
    struct {
        const char* name;
        int32_t* field;
    } const wanted[] = {{"MPP_INI", &v->mpp},
                        {"MAX_EP_SITES", &v->ep_sites},
                        {"ZPC_MODE", &v->zpc},
                        {"COMPATIBLE_MODE", &v->compat}};
    for (ulength r = 0; r < n && r < kIniRows; ++r) {
        if (name_ind[r] < 0 || value_ind[r] < 0)
            continue;
        for (const auto& w : wanted)
            if (strcmp(names[r], w.name) == 0)
                *w.field = values[r];
    }
}

}  // namespace

extern "C" {

zreturn zpi_con_set_readonly(zpi_con* con, int32_t mode)
{
    zhstmt h = nullptr;
    const zreturn alloc = zpi_alloc_stmt_inner(con, &h);
    if (alloc != ZSQL_SUCCESS)
        return alloc;
    auto* stmt = static_cast<zpi_stmt*>(h);
    const zreturn rc = zpi_exec_direct_inner(
        h, mode == 1 ? "SP_SET_SESSION_READONLY(1)" : "SP_SET_SESSION_READONLY(0)", 1,
        ZPI_SVR_PRIMARY, 0);
    if (rc != ZSQL_SUCCESS && rc != ZSQL_SUCCESS_WITH_INFO)
        zpi_copy_diag_info(&stmt->diag, &con->diag);
    zpi_free_stmt_inner(h, 0);
    return rc;
}

int32_t zpi_get_ini_info(zpi_con* con)
{
    if (con->sess_info.svr_version >= kProtoIniInLogin)
        return 0;
    // The reading reports nothing: the connection's records stay those of
    // the login, whatever the statement's allocation adds or clears.
    zpi_diag kept;
    zpi_init_diag(&kept, con->diag.kind, con);
    zpi_copy_diag_info(&con->diag, &kept);
    const uint8_t autocommit = con->autocommit;
    con->autocommit = 1;

    ini_values v;
    zhstmt h = nullptr;
    const bool allocated = zpi_alloc_stmt_inner(con, &h) == ZSQL_SUCCESS;
    if (allocated) {
        auto* stmt = static_cast<zpi_stmt*>(h);
        const zreturn rc = zpi_exec_direct_inner(h, kIniQuery, 1, ZPI_SVR_PRIMARY, 0);
        if ((rc == ZSQL_SUCCESS || rc == ZSQL_SUCCESS_WITH_INFO) && stmt->cursor_open)
            read_ini_rows(stmt, &v);
        zpi_free_stmt_inner(h, 0);
    }
    if (!msg_proto_has_rowid_layout(con->sess_info.svr_version))
        zpi_set_rowid_layout(con, v.mpp, v.ep_sites, v.zpc);
    con->svr_compatible_mode = allocated ? v.compat : 0;

    con->autocommit = autocommit;
    zpi_diag_clear(&con->diag);
    zpi_copy_diag_info(&kept, &con->diag);
    zpi_diag_clear(&kept);
    zpi_deinit_diag(&kept);
    return 0;
}

}  // extern "C"
