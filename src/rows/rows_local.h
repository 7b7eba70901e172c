/* What several sources of this folder share without showing it to the rest
   of the library: the result codes they answer, the report of a failure on
   the session's error stack, and the hash operators' context and NULL test. */
#ifndef ZIZ_ROWS_ROWS_LOCAL_H
#define ZIZ_ROWS_ROWS_LOCAL_H

#include <stdint.h>

#include "common/err_catalog.h"
#include "os/mem_obj.h"
#include "rows/nrec_frame.h"
#include "types/dop_data.h"
#include <zizorevu/zq_host.h>

namespace ziz_rows {

constexpr int32_t kNoMemory = -503;
constexpr int32_t kInternal = -543;
constexpr int32_t kTooLong = NREC_ERR_TOO_LONG;

inline int32_t fail(void* session, int32_t rc, const char* func)
{
    zqerr_stk_push_failure(session, rc, func);
    return rc;
}

inline void* session_of(const hc_op* op)
{
    return op->ctx != nullptr ? op->ctx->session : nullptr;
}

inline rt_memobj* memobj_of(const hc_op* op)
{
    return op->ctx != nullptr ? op->ctx->memobj : nullptr;
}

inline bool absent(const dop_data* n)
{
    return (n->flag & ~8u) == 0;
}

}  // namespace ziz_rows

#endif
