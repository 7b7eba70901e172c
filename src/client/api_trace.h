/*
 * API trace: every public call appends an ENTER record before it works and
 * an EXIT record with its result, one line per argument, to the trace file
 * that start-up names; the name tables turn codes into constant names. Also
 * the two stand-alone writers of the message trace file.
 */
#ifndef ZIZ_CLIENT_API_TRACE_H
#define ZIZ_CLIENT_API_TRACE_H

#include <stdint.h>

#include "zizorevu/zpi.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define ZPI_TRACE_PATH_MAX_LEN 256
#define ZPI_TRACE_DEFAULT_FILE "./zpi_trace.log"
#define ZPI_MSG_TRACE_FILE "zpi_msg_trc.log"

/* Building blocks of the fixed record formats. An argument line is 19
   blanks, three tabs, the type name, a tab and the value form. User names
   and passwords use ZPI_TRC_SECRET, which shows the pointer alone. */
#define ZPI_TRC_ENTER(call) "ENTER " call "\n"
#define ZPI_TRC_EXIT(call) "EXIT " call " with return code (%d)\n"
#define ZPI_TRC_ARG(type, form) "                   \t\t\t" type "\t" form "\n"
#define ZPI_TRC_SECRET(type) ZPI_TRC_ARG(type, "%p(****)")

/* "0": off; "1": ./zpi_trace.log; any other text of at most 256 bytes: that
   path. A longer text leaves the trace as it was. */
void zpi_trace_init(const char* value);
/* 1 while the trace is on. */
int32_t zpi_trace_is_on(void);
/* The trace file's path; empty while off. */
const char* zpi_trace_get_file(void);
/* Appends one record (prefix, the formatted text, "\n") when the trace is on;
   a file that cannot be opened loses the record. */
void zpi_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* Runs a public call between its ENTER and EXIT records: the call's name,
   then its handle with the handle's type name; the two-handle form adds an
   out pointer shown with the handle it holds on exit. */
zreturn zpi_trace_call1(const char* call, const char* type, zhandle handle,
                        zreturn (*inner)(zhandle handle));
zreturn zpi_trace_call2(const char* call, const char* type, zhandle handle, const char* out_type,
                        zhandle* out, zreturn (*inner)(zhandle handle, zhandle* out));

/* The message trace file "zpi_msg_trc.log" in the working folder. */
void zpi_trc_smsg(int32_t con_no, const uint8_t* msg, int32_t length);
void zpi_trc_rmsg(int64_t con_no, int32_t result);

/* Names of codes inside records; a code not in a table gives its fallback
   ("UNKNOWN", "UKNOWN" or "NOT IMP"). */
const char* zpi_trc_get_hndl_type(szint2 type);
const char* zpi_trc_get_type(szint2 completion);
const char* zpi_trc_get_identifiertype_type(szint2 type);
const char* zpi_trc_get_env_attr(szint4 attr);
const char* zpi_trc_get_con_attr(szint4 attr);
const char* zpi_trc_get_stmt_attr(szint4 attr);
const char* zpi_trc_get_obj_desc_attr_id(szint4 attr);
const char* zpi_trc_get_obj_attr_id(szint4 attr);
const char* zpi_trc_get_diag_id(szint2 id);
const char* zpi_trc_get_param_type(szint2 type);
const char* zpi_trc_get_bulk_op(szint2 op);
const char* zpi_trc_get_fetch_type(szint2 orientation);
const char* zpi_trc_get_setpos_op(szint2 op);
const char* zpi_trc_get_setpos_locktype(szint2 lock);
const char* zpi_trc_get_c_type(szint2 type);
const char* zpi_trc_get_d_type(szint2 type);
const char* zpi_trc_get_desc_field_id(szint2 field);
/* Only the low 16 bits of the code count. */
const char* zpi_trc_get_col_attr_id(szint4 field);
const char* zpi_trc_get_cmd(szint2 command);

ZQ_END_DECLS

#ifdef __cplusplus
#include <stddef.h>
#include <time.h>

namespace ziz_trace {
/* The record prefix "YYYY-MM-DD hh:mm:ss.mmm[pid][tid]\t" for a local time
   and its microseconds; answers the length written (out holds at least 96
   bytes). */
size_t format_prefix(const struct tm& local, long usec, long long pid, long long tid, char* out,
                     size_t size);
}  // namespace ziz_trace
#endif

#endif
