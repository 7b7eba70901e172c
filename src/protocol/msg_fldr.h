/* The fast loader's exchanges: table, index, column, column-function and
   MPP descriptions, the load settings, column batches, LOB puts, identity
   refresh, intervals and the clearing of a load. Requests carry schema and
   table names converted to the server's code page; answers come back
   mostly as bytes whose meaning the loader and the server agree on. */
#ifndef ZIZ_PROTOCOL_MSG_FLDR_H
#define ZIZ_PROTOCOL_MSG_FLDR_H

#include <stdint.h>

#include "client/msgbuf.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_con;
struct zpi_diag;
struct zpi_cnvt_info;

/* A converted name must fit into this many bytes. */
#define MSG_FLDR_NAME_MAX 2048
/* Names inside the description answers. */
#define MSG_FLDR_ANS_NAME_MAX 128
#define ZPI_EINVALID_SCHEMA (-70062)
#define ZPI_EINVALID_TABLE (-70063)
/* LOB image heads of a put: 29 bytes when the u32 at byte 9 is all ones. */
#define MSG_FLDR_IMAGE_LONG 29
#define MSG_FLDR_IMAGE_SHORT 21
#define MSG_FLDR_IMAGE_LEN_AT 9

/* The set request's options, in the order of its header: ten i32, two
   u16 and three bytes (the second byte travels in the high bits of the
   sixth i32, widened with its sign). */
typedef struct zpi_fldr_settings {
    int32_t s[10];
    uint16_t w[2];
    uint8_t b[3];
} zpi_fldr_settings;

/* The seven header values of a table-information answer. */
typedef struct zpi_fldr_tab_info {
    int16_t a, b, c; /* i16 at 20, 22 and 24 */
    int32_t d, e, f; /* bytes 26, 27 and 28 */
    uint16_t g;      /* u16 at 29 */
} zpi_fldr_tab_info;

/* Request writers that convert names: 0, or -1 after recording -70062 or
   -70063 on the connection (nothing is to be sent then), or -70017. */
int32_t zpi_req_fldr_get_tab_info(struct zpi_con* con, msgbuf* buf, const char* schema,
                                  const char* table, uint8_t opt1, uint8_t opt2, int16_t value);
int32_t zpi_req_fldr_get_index_info(struct zpi_con* con, msgbuf* buf, const char* schema,
                                    const char* table, uint8_t opt1, uint8_t opt2, uint32_t opt3);
int32_t zpi_req_fldr_get_col_info(struct zpi_con* con, msgbuf* buf, const char* schema,
                                  const char* table);
int32_t zpi_req_fldr_col_fun_info(struct zpi_con* con, msgbuf* buf, uint16_t value,
                                  const char* first, uint16_t first_len, const char* second,
                                  uint16_t second_len);
int32_t zpi_req_fldr_get_mpp_info(struct zpi_con* con, msgbuf* buf, const char* schema,
                                  const char* table, uint8_t opt, uint8_t hdr20, uint8_t hdr21);
/* The list (list_count entries of 6 bytes) and the item block (its first
   i32 a count of 9-byte items) go only with an item block; the extra block
   (its first i32 its whole length) only behind them. A negative item
   count, an extra block shorter than its own length word or a missing
   list gives -1 after recording -70084. */
int32_t zpi_req_fldr_set2(struct zpi_con* con, msgbuf* buf, const char* schema,
                          const char* table, const char* third, const zpi_fldr_settings* set,
                          const uint8_t* list, uint16_t list_count, const uint8_t* items,
                          const uint8_t* extra);
int32_t zpi_req_fldr_set_huge_sub(struct zpi_con* con, msgbuf* buf, const char* schema,
                                  const char* table, const zpi_fldr_settings* set);
int32_t zpi_req_fldr_fresh_identity(struct zpi_con* con, msgbuf* buf, const char* schema,
                                    const char* table, int64_t value);
/* Writers of the caller's bytes: 0, or -70017. */
int32_t zpi_req_fldr_insert(msgbuf* buf, uint32_t batch_word, const uint8_t* data, uint32_t len);
int32_t zpi_req_fldr_nset(msgbuf* buf, uint16_t value, const uint8_t* data, uint32_t len);
int32_t zpi_req_fldr_nset_huge_sub(msgbuf* buf, uint16_t value, const uint8_t* data,
                                   uint32_t len);
int32_t zpi_req_fldr_clear(msgbuf* buf, int32_t option);
int32_t zpi_req_interval(msgbuf* buf, uint32_t opt1, uint32_t opt2, uint8_t opt3,
                         const uint8_t* data, uint32_t len);
/* Names unconverted behind u32 lengths; image holds 29 or 21 bytes. The
   command is 63 for a long image or when the image's length word plus len
   reaches 2^31, else 62. */
int32_t zpi_req_fldr_lob_put(msgbuf* buf, const char* first, uint32_t first_len,
                             const char* second, uint32_t second_len, uint16_t value,
                             const uint8_t* image, uint8_t flag, const uint8_t* data,
                             uint32_t len);

/* Readers that record on diag: 0, or -1 after a record: the server's code
   with its text, -70101 for a malformed answer or -70084 for a body over
   the capacity (nothing copied then). */
int32_t zpi_resp_fldr_get_tab_info(struct zpi_diag* diag, msgbuf* buf,
                                   const struct zpi_cnvt_info* cnvt, zpi_fldr_tab_info* info,
                                   uint8_t* out, uint32_t capacity, uint32_t* out_len);
int32_t zpi_resp_fldr_get_index_info(struct zpi_diag* diag, msgbuf* buf,
                                     const struct zpi_cnvt_info* cnvt, int32_t* value,
                                     uint8_t* out, uint32_t capacity, uint32_t* out_len);
int32_t zpi_resp_fldr_clear(struct zpi_diag* diag, msgbuf* buf, const struct zpi_cnvt_info* cnvt,
                            int32_t* value, uint8_t* out, uint32_t capacity, uint32_t* out_len);
/* Names rebuilt in the client's code page (copied unchanged without an
   answer conversion); *count is the header's u16 at 20, *value its i32 at
   28. -70101 also for a name over 128 bytes. */
int32_t zpi_resp_fldr_get_col_info(struct zpi_diag* diag, msgbuf* buf,
                                   const struct zpi_cnvt_info* cnvt, uint8_t* out,
                                   uint32_t capacity, uint32_t* out_len, int16_t* count,
                                   int32_t* value);
/* The body followed by the header's u16 at 20: *out_len is the body + 2. */
int32_t zpi_resp_fldr_get_tab_mpp_info(struct zpi_diag* diag, msgbuf* buf,
                                       const struct zpi_cnvt_info* cnvt, uint8_t* out,
                                       uint32_t capacity, uint32_t* out_len);
int32_t zpi_resp_fldr_set2(struct zpi_diag* diag, msgbuf* buf, const struct zpi_cnvt_info* cnvt);
int32_t zpi_resp_fldr_set(struct zpi_diag* diag, msgbuf* buf, int16_t* value,
                          const struct zpi_cnvt_info* cnvt);
/* The new image over image (room for 29 bytes). */
int32_t zpi_resp_fldr_lob_put(struct zpi_diag* diag, msgbuf* buf, const struct zpi_cnvt_info* cnvt,
                              uint8_t* image);
/* Readers that hand the server's text back: 0, the negative server code
   with its text in text (ZPI_ERR_MSG_BUF bytes), -70101 or -70084. */
int32_t zpi_resp_fldr_col_fun_info(msgbuf* buf, const struct zpi_cnvt_info* cnvt, char* text,
                                   uint8_t* out, uint32_t capacity, uint32_t* out_len);
int32_t zpi_resp_interval(msgbuf* buf, const struct zpi_cnvt_info* cnvt, char* text,
                          uint8_t* out, uint32_t capacity, uint32_t* out_len);

/* Answer-direction conversion of a text into buf (capacity bytes, not
   terminated): mode 1 UTF-8 to the client code page, 2 the server code
   page to UTF-8, 3 GBK to GB18030, 4 GB18030 to GBK; other modes do
   nothing. 70000 with *out_len, or -70101 when the text does not convert
   whole into the room. */
int32_t zpi_charset_convert(int32_t mode, int32_t svr_code, int32_t client_code, const char* text,
                            uint32_t len, char* buf, uint32_t capacity, uint32_t* out_len);

/* Validators: 70000 or -70101. */
int32_t zpi_validate_fldr_get_tab_info(msgbuf* buf, struct zpi_con* con);
int32_t zpi_validate_fldr_get_col_info(msgbuf* buf, struct zpi_con* con);
int32_t zpi_validate_fldr_lob_put(msgbuf* buf);

ZQ_END_DECLS

#endif
