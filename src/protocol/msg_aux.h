/* Auxiliary exchanges of one request and one answer each: XA global
   transactions, RIO operations, the table timestamps that keep cached
   results fresh, the key of an encrypted column, log subscription, the
   fast-insert check of a statement's table and the release of a
   statement's server-side LOBs. */
#ifndef ZIZ_PROTOCOL_MSG_AUX_H
#define ZIZ_PROTOCOL_MSG_AUX_H

#include <stdint.h>

#include "client/msgbuf.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_con;
struct zpi_stmt;
struct zpi_cnvt_info;
struct zpi_diag;
struct zqtime;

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

/* RIO: the kind whose data block travels as the message's second part,
   uncopied, and the answer kind that carries no data. */
#define MSG_RIO_BLOCK_KIND 7
#define MSG_RIO_ANS_EMPTY 187
#define MSG_RIO_ANS_DATA 271
#define ZPI_EGENERAL (-70000)
/* 70000; -70084 when the first part would not fit the buffer's first
   block (the RIO path sends that block alone) or -70017. */
int32_t zpi_req_rio(msgbuf* buf, uint16_t kind, const uint8_t* bytes, uint32_t len,
                    const uint8_t* block, uint32_t block_len);
/* 70000 with the body in out (*out_len; 0 for an answer of kind 187);
   -70000 after recording the server's code and text on the connection;
   -70084 (recorded) for a body over the capacity; -70101 when short. */
int32_t zpi_resp_rio(struct zpi_con* con, msgbuf* buf, const struct zpi_cnvt_info* cnvt,
                     uint8_t* out, uint32_t capacity, uint32_t* out_len);

/* Log subscription. Header bytes 21-22 of the commands 131-133 hold 1. */
#define MSG_SUBSCRIBE_MARK 21
#define MSG_SUBSCRIBE_TIMES 16 /* two 8-byte times end a body with flag bit 0 */
/* 70000, or -70017. */
int32_t zpi_req_set_subscribe_log(struct zpi_stmt* stmt, msgbuf* buf, uint32_t v1, uint16_t v2,
                                  int64_t p1, int64_t p2, int64_t p3, int64_t p4, uint32_t v3,
                                  uint32_t v4);
/* 131 sends u32 -1 and u16 0xFFFF, 132 the value and 0xFFFF, 133 both
   values. 70000, -70084 for another command, or -70017. */
int32_t zpi_req_subscribe_log_cmd(struct zpi_stmt* stmt, msgbuf* buf, uint16_t command,
                                  uint32_t value, uint16_t value16);
/* 0 with the records in out (*out_len bytes), the four positions, the
   three values (i32 at 52, byte 56, i32 at 57) and, when the header's flag
   bit 0 is set on a non-empty body, the two times behind the records
   (*flag 1 when the first is present; -1 gives an empty time). -1 after
   a record: the server's code and text (*out_len from the header's i32 at
   20), -70101 for a flagged body under 16 bytes or a short answer, -70084
   for records over the capacity. */
int32_t zpi_resp_get_subscribe_log(struct zpi_diag* diag, msgbuf* buf,
                                   const struct zpi_cnvt_info* cnvt, uint8_t* out,
                                   uint32_t capacity, int32_t* out_len, int64_t* positions,
                                   int32_t* values, uint8_t* flag, struct zqtime* first,
                                   struct zqtime* second);

/* 70000 or -70101. */
int32_t zpi_validate_rio(msgbuf* buf);
int32_t zpi_validate_xa(msgbuf* buf);
int32_t zpi_validate_table_ts(msgbuf* buf);
int32_t zpi_validate_fe_get_feck(msgbuf* buf);
int32_t zpi_validate_check_tab_fast_ins(msgbuf* buf);

ZQ_END_DECLS

#endif
