/* What follows an execute answer: the EXECUTE of a cursor statement, whose
   result is the cursor of another statement, and the replay of a
   session-changing statement on the other server of a read-write separated
   connection, so that both server sessions keep the same state. */
#ifndef ZIZ_PROTOCOL_MSG_EXEC_FOLLOW_H
#define ZIZ_PROTOCOL_MSG_EXEC_FOLLOW_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_stmt;

/* Sends the EXECUTE of the cursor statement named by an answer of server
   svr_index (session login_gen) and reads its answer into stmt: the
   reader's result, or -1 with a record (-70101 when the answer names no
   statement of the connection). */
int16_t zpi_exec_cursor_stmt(struct zpi_stmt* stmt, int32_t svr_index, int64_t login_gen,
                             uint32_t ref_stmt_id);

/* Replays the statement's SQL text on the server other than svr_index:
   0 or -1. A request that cannot be written is queued (unless no_queue);
   a refused replay of anything but a transaction end is queued too; a
   refused COMMIT or ROLLBACK keeps the statement's records beside the
   refusal and answers -1, queued never; an exchange failure records it
   and answers -1, and queues a COMMIT or ROLLBACK (unless no_queue). */
int32_t zpi_syn_rw_sql(struct zpi_stmt* stmt, int32_t svr_index, int64_t login_gen,
                       int32_t no_queue);
/* The same for a given text (a deferred task on a temporary statement). */
int32_t zpi_syn_rw_sql_text(struct zpi_stmt* stmt, const char* sql, int32_t svr_index,
                            int64_t login_gen, int32_t no_queue);

ZQ_END_DECLS

#endif
