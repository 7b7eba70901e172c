/* What several statement modules share: client codes and wire values, the
   diagnostic records of a statement and of a LOB locator, and small tests
   of handles and columns. C++ only. */
#ifndef ZIZ_STATEMENT_STMT_LOCAL_H
#define ZIZ_STATEMENT_STMT_LOCAL_H

#include <stdint.h>

#include <zizorevu/zpi.h>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_handle.h"
#include "client/zpi_stmt.h"
#include "statement/zpi_stmt_diag.h"
#include "types/ntype.h"

namespace ziz::stmt {

constexpr int32_t kErrGeneral = -70000;
constexpr int32_t kInvalidBuffer = -70001;
constexpr int32_t kNoPair = -70008;
constexpr int32_t kFuncSequence = -70026;
constexpr int32_t kRowTooLong = -70060;
constexpr int32_t kInvalidMsg = -70101;
constexpr int32_t kTruncated = 70004;
/* The length that marks a NULL value in the row storage. */
constexpr int32_t kNullLen = -2;
/* A bookmark is the row's id. */
constexpr int64_t kBookmarkLen = 12;
/* Statement kinds as the server reports them. */
constexpr uint16_t kFcodeSelect = 1;
constexpr uint16_t kFcodeCall = 28;

inline bool valid_stmt(const zpi_stmt* stmt)
{
    return stmt != nullptr && hhead_magic_valid(stmt, ZSQL_HANDLE_STMT) && stmt->valid;
}

inline int32_t fail(zpi_stmt* stmt, int32_t code) { return zpi_stmt_add_err(stmt, code); }

inline void add_rec(zpi_stmt* stmt, int32_t code, int32_t column, int64_t row)
{
    const zpi_cnvt_info& c = stmt->con->cnvt_info;
    zpi_diag_add_rec(&stmt->diag, code, column, row, nullptr, c.lang_id, c.client_code);
}

/* A record on the locator: -1 for an error, 1 for a warning. */
inline int32_t add(zpi_lob_locator* loc, int32_t code)
{
    const zpi_cnvt_info& c = loc->con->cnvt_info;
    zpi_diag_add_rec(&loc->diag, code, -1, -1, nullptr, c.lang_id, c.client_code);
    return code < 0 ? ZSQL_ERROR : ZSQL_SUCCESS_WITH_INFO;
}

inline int64_t bind_offset(const zpi_desc* ard)
{
    return ard->bind_offset_ptr != nullptr ? *ard->bind_offset_ptr : 0;
}

inline bool is_lob(const zpi_ird_rec* ird)
{
    return ird->id.dtype.type == NTYPE_BLOB || ird->id.dtype.type == NTYPE_CLOB;
}

}  // namespace ziz::stmt

#endif
