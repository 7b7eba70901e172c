/* What the connection- and statement-level calls of the loader, XA,
   link, subscription and RIO share: the handle check that clears the
   diagnostic area, records in the connection's language, and one
   exchange through a pooled message buffer that always goes back. */
#ifndef ZIZ_CLIENT_EXT_EXT_CALL_H
#define ZIZ_CLIENT_EXT_EXT_CALL_H

#include <stdint.h>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_handle.h"
#include "client/zpi_msg.h"
#include "client/zpi_stmt.h"
#include <zizorevu/zpi.h>

namespace ziz_ext {

constexpr int32_t kRcOk = 70000;
constexpr int32_t kOutOfMemory = -70017;
constexpr int32_t kNotOpened = -70025;
constexpr int32_t kInvalidArg = -70084;

/* The connection behind a handle with its diagnostics cleared, or null. */
inline zpi_con* con_of(void* h)
{
    auto* con = static_cast<zpi_con*>(h);
    if (con == nullptr || !hhead_magic_valid(con, ZSQL_HANDLE_DBC))
        return nullptr;
    zpi_diag_clear(&con->diag);
    return con;
}

/* An allocated statement with its diagnostics cleared, or null. */
inline zpi_stmt* stmt_of(void* h)
{
    auto* stmt = static_cast<zpi_stmt*>(h);
    if (stmt == nullptr || !hhead_magic_valid(stmt, ZSQL_HANDLE_STMT) || stmt->valid == 0)
        return nullptr;
    zpi_diag_clear(&stmt->diag);
    return stmt;
}

/* One record (text null: the message table's) on diag; answers -1 for an
   error, 1 for a warning. */
inline int32_t record(zpi_diag* diag, const zpi_con* con, int32_t code, const char* text = nullptr)
{
    zpi_diag_add_rec(diag, code, -1, -1, text, con->cnvt_info.lang_id, con->cnvt_info.client_code);
    return code < 0 ? ZSQL_ERROR : ZSQL_SUCCESS_WITH_INFO;
}

/* Where a request goes: the primary, or the server the round trip picks. */
enum class Svr { Primary, Current };

/* The writer fills the buffer (0 or 70000 when ready; -1 when it recorded
   its own failure; another negative code to record), the round trip
   runs, and the reader's answer is the call's. A failed round trip is
   recorded with its code. */
template <typename Writer, typename Reader>
int32_t exchange(zpi_con* con, zpi_diag* diag, Svr svr, Writer writer, Reader reader)
{
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return record(diag, con, kOutOfMemory);
    int32_t rc = writer(buf);
    if (rc == 0 || rc == kRcOk) {
        if (svr == Svr::Primary)
            buf->svr_index = 0;
        rc = zpi_msg(con, buf);
        rc = rc < 0 ? record(diag, con, rc) : reader(buf);
    } else if (rc != ZSQL_ERROR) {
        rc = record(diag, con, rc);
    }
    zpi_release_con_msgbuf(con, buf);
    return rc;
}

}  // namespace ziz_ext

#endif
