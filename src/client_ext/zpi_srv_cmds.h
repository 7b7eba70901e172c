/* Calls that speak to the server directly for a transaction manager, a
   database-link peer, a log-subscription consumer or a storage tool: XA
   verbs, link descriptions of tables, views and procedures, the log
   subscription and raw RIO operations. Answers come back mostly as the
   server's bytes. */
#ifndef ZIZ_CLIENT_EXT_ZPI_SRV_CMDS_H
#define ZIZ_CLIENT_EXT_ZPI_SRV_CMDS_H

#include <stdint.h>

#include "protocol/msg_aux.h"
#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zqtime;

/* The XA verbs the client itself looks at. */
#define ZPI_XA_RECOVER 5
#define ZPI_XA_START 7

/* One XA verb on the session: 0, or -1 with a record (-70025 not logged
   in, -70091 a start under autocommit, -9314 "[node]:port" for a branch
   owned elsewhere, the server's code and text). A recovery hands back
   *count ids in *xids, an os_malloc block the caller frees with os_free
   (none for 0). */
zreturn zpi_xa(zhcon con, uzint4 verb, uzint4 flags, const zpi_xid* xid, szint4* xa_result,
               uzint4* count, zpi_xid** xids);
/* The whole answer message (header included) of a link description into
   buf: 0 with *out_len, or -1 (-70084 when it is longer than capacity). */
zreturn zpi_link_get_tv(zhcon con, const char* schema, const char* name, uzint2 value, uzbyte* buf,
                        uzint4 capacity, uzint4* out_len);
zreturn zpi_link_get_proc(zhcon con, const char* name1, const char* name2, const char* name3,
                          uzint2 value1, uzint2 value2, uzbyte* buf, uzint4 capacity, uzint4* out_len);
/* Log subscription on an allocated statement. */
zreturn zpi_set_subscribe_log(zhstmt stmt, uzint4 value1, uzint2 value2, szint8 pos1, szint8 pos2,
                              szint8 pos3, szint8 pos4, uzint4 value3, uzint4 value4);
zreturn zpi_clear_subscribe_log(zhstmt stmt);
/* Records into buf (at most capacity bytes), the four positions, the
   three values, the flag (1 when the first time is present) and the two
   times (empty when absent). */
zreturn zpi_get_subscribe_log_orderly(zhstmt stmt, uzbyte* buf, uzint4 capacity, szint4* out_len,
                                      uzint8* positions, szint4* values, uzbyte* flag,
                                      struct zqtime* first, struct zqtime* second);
/* The same for one selector; buf must be aligned to 512 bytes. */
zreturn zpi_get_subscribe_log_singlely(zhstmt stmt, uzint2 selector, uzbyte* buf, uzint4 capacity,
                                       szint4* out_len, uzint8* positions, szint4* values,
                                       uzbyte* flag, struct zqtime* first, struct zqtime* second);
/* One RIO operation; kind 7 sends buf (capacity bytes) as the message's
   second part. 0 or -1. */
zreturn zpi_rio(zhcon con, uzint2 operation, const uzbyte* data, uzint4 length, uzbyte* buf,
                uzint4 capacity);

ZQ_END_DECLS

#endif
