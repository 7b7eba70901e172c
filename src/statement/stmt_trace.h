/* The API trace of the statement calls: the ENTER record with the
   arguments, the call, and the EXIT record with its result and the same
   arguments, each only while the trace is on. */
#ifndef ZIZ_STATEMENT_STMT_TRACE_H
#define ZIZ_STATEMENT_STMT_TRACE_H

#include "client/api_trace.h"

#define ZPI_STMT_TRACED(name, args_fmt, call_expr, ...)                          \
    ([&]() -> zreturn {                                                          \
        if (zpi_trace_is_on())                                                   \
            zpi_trace(ZPI_TRC_ENTER(name) args_fmt, __VA_ARGS__);                \
        const zreturn traced_rt = (call_expr);                                   \
        if (zpi_trace_is_on())                                                   \
            zpi_trace(ZPI_TRC_EXIT(name) args_fmt, traced_rt, __VA_ARGS__);      \
        return traced_rt;                                                        \
    }())

#endif
