/* Auxiliary exchanges of one request and one answer each: XA global
   transactions, the table timestamps that keep cached results fresh, the
   key of an encrypted column, the fast-insert check of a statement's table
   and the release of a statement's server-side LOBs. */
#ifndef ZIZ_PROTOCOL_MSG_AUX_H
#define ZIZ_PROTOCOL_MSG_AUX_H

#include <stdint.h>

#include "client/msgbuf.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_con;
struct zpi_stmt;
struct zpi_cnvt_info;

/* The X/Open transaction identifier with 32-bit fields: 140 bytes. */
#define ZPI_XID_DATA 128
#define ZPI_XID_SIZE 140
typedef struct zpi_xid {
    int32_t format_id;
    int32_t gtrid_len;
    int32_t bqual_len;
    char data[ZPI_XID_DATA];
} zpi_xid;

#define MSG_XA_RECOVER 5
/* The transaction belongs to another node: the text names where to go. */
#define MSG_XA_SWITCH (-9314)
#define MSG_XA_SWITCH_TEXT_MAX 64
#define MSG_TABLE_TS_COUNT 20 /* i16, request and answer */
#define MSG_FECK_KEY_MAX 1024
#define MSG_FAST_INS_NAME_MAX 128
#define ZPI_EINVALID_ARG (-70084)

/* 70000, or -70017. */
int32_t zpi_req_xa(msgbuf* buf, int32_t op, int32_t flags, const zpi_xid* xid);
/* 70000; the negative server code with its text in text (ZPI_ERR_MSG_BUF
   bytes); -9314 with "[text]:number"; -70101 for a malformed answer or
   -70017. A recovery hands back *count XIDs in *xids, an os_malloc block
   the caller frees (none for 0). */
int32_t zpi_resp_xa(msgbuf* buf, const struct zpi_cnvt_info* cnvt, char* text, int32_t* result,
                    int32_t op, int32_t* count, zpi_xid** xids);
/* 70000, or -70017. */
int32_t zpi_req_table_ts(msgbuf* buf, struct zpi_stmt* stmt, int16_t count,
                         const uint32_t* table_ids);
/* *count: in, the tables asked (room of ts); out, the answer's count.
   70000, the negative server code, or -70101 when the count differs from
   the tables asked or the timestamps overrun the message. */
int32_t zpi_resp_table_ts(msgbuf* buf, int16_t* count, int64_t* ts);
/* 70000, or -70017. */
int32_t zpi_req_fe_get_feck(msgbuf* buf, uint32_t key_id);
/* 70000 with the key in key (capacity bytes); the negative server code with
   its text; -70101 for a key over 1,024 bytes or past the message; -70084
   for a key longer than the capacity. */
int32_t zpi_resp_fe_get_feck(msgbuf* buf, const struct zpi_cnvt_info* cnvt, char* text,
                             int32_t* value, uint16_t* len, uint8_t* key, uint32_t capacity);
/* 0 with the flag, and when it is set the two names (129 bytes each,
   terminated) and *count values (room for capacity); the negative server
   code; -70101 for a name over 128 bytes or fields past the message;
   -70084 for more values than the capacity. */
int32_t zpi_resp_check_tab_fast_ins(msgbuf* buf, int32_t* flag, char* first, char* second,
                                    uint16_t* count, int16_t* values, uint16_t capacity);
/* Database-link look-ups: names as given (null: absent, length 0), a
   header value at byte 20 and the u32 1. 70000, -70084 for a name longer
   than a u16 length can say, or -70017. */
int32_t zpi_req_link_get_tv(struct zpi_con* con, msgbuf* buf, const char* first,
                            const char* second, int16_t value);
int32_t zpi_req_link_get_proc(struct zpi_con* con, msgbuf* buf, const char* first,
                              const char* second, const char* third, uint16_t value,
                              int16_t header_value);
/* The whole answer message into out: 70000 with *out_len; the negative
   server code with its text; -70084 when it is longer than capacity. */
int32_t zpi_resp_link_get_tv(msgbuf* buf, const struct zpi_cnvt_info* cnvt, char* text,
                             uint8_t* out, uint32_t capacity, uint32_t* out_len);
int32_t zpi_resp_link_get_proc(msgbuf* buf, const struct zpi_cnvt_info* cnvt, char* text,
                               uint8_t* out, uint32_t capacity, uint32_t* out_len);
/* 0, or -70017. */
int32_t zpi_req_clear_blob(msgbuf* buf, struct zpi_stmt* stmt);

/* 70000 or -70101. */
int32_t zpi_validate_xa(msgbuf* buf);
int32_t zpi_validate_table_ts(msgbuf* buf);
int32_t zpi_validate_fe_get_feck(msgbuf* buf);
int32_t zpi_validate_check_tab_fast_ins(msgbuf* buf);

ZQ_END_DECLS

#endif
