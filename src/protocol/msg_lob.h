/* The LOB and BFILE exchanges: length, piece read, piece write and
   truncation of a LOB addressed by the ids of its image, and the piece read
   of a BFILE. Each request is shaped by two flags of the answering server's
   session: row references (table, column and row id in the request) and
   long lengths (8-byte lengths, offsets and cursor values). */
#ifndef ZIZ_PROTOCOL_MSG_LOB_H
#define ZIZ_PROTOCOL_MSG_LOB_H

#include <stdint.h>

#include "client/msgbuf.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_con;
struct zpi_lob_locator;
struct zpi_bfile_locator;

/* Header byte 20 of a piece read: 0 a LOB, 1 a BFILE. */
#define MSG_LOB_READ_KIND 20
#define MSG_LOB_READ_BFILE 1
/* Piece sizes asked for: bytes of a BLOB, characters of a CLOB. */
#define MSG_LOB_PIECE 32768
#define MSG_LOB_CLOB_PIECE 8192
/* A piece read that finds nothing left. */
#define MSG_LOB_NO_DATA 100
#define ZPI_EROWID_VERSION (-70100)

/* Requests: 70000, -70100 when the row id has no old form (nothing
   written), or -70017. */
int32_t zpi_req_get_lob_len(struct zpi_lob_locator* loc, msgbuf* buf, uint8_t is_clob);
int32_t zpi_req_read_lob(struct zpi_lob_locator* loc, msgbuf* buf, int64_t offset,
                         uint8_t is_clob);
int32_t zpi_req_lob_write(struct zpi_lob_locator* loc, msgbuf* buf, uint8_t first_piece,
                          uint8_t last_piece, int64_t offset, const uint8_t* data, uint32_t len,
                          uint8_t is_clob);
int32_t zpi_req_lob_trunc(struct zpi_lob_locator* loc, msgbuf* buf, int64_t new_len,
                          uint8_t is_clob);
/* 0, or -70017. */
int32_t zpi_req_read_bfile(struct zpi_bfile_locator* bfile, msgbuf* buf, int64_t offset,
                           uint32_t length, uint8_t flag);

/* Answers into the locator: 0, or -1 with a record on its diagnostic area. */
int32_t zpi_resp_get_lob_len(struct zpi_lob_locator* loc, msgbuf* buf);
/* 0, 100 (nothing left; the locator unchanged) or -1; *trailing gets the
   i32 behind the data, -1 when the answer has none. */
int32_t zpi_resp_read_lob(struct zpi_lob_locator* loc, msgbuf* buf, int32_t* trailing);
int32_t zpi_resp_lob_write(struct zpi_lob_locator* loc, msgbuf* buf, uint32_t* count);
int32_t zpi_resp_lob_trunc(struct zpi_lob_locator* loc, msgbuf* buf, int64_t* new_len);
/* 0, 100 (end marker 1, counts 0) or -1; data longer than capacity is
   refused with -70101. */
int32_t zpi_resp_read_bfile(struct zpi_bfile_locator* bfile, msgbuf* buf, uint8_t* out,
                            uint32_t capacity, int64_t* bytes_read, int64_t* bytes_stored,
                            uint8_t* end_marker);

/* Validators: 70000 or -70101. */
int32_t zpi_validate_get_lob_len(msgbuf* buf, struct zpi_con* con);
int32_t zpi_validate_lob_read(msgbuf* buf, struct zpi_con* con);
int32_t zpi_validate_lob_write(msgbuf* buf, struct zpi_con* con);
int32_t zpi_validate_lob_trunc(msgbuf* buf, struct zpi_con* con);

ZQ_END_DECLS

#endif
