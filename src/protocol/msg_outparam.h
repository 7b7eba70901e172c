/* Output parameters in execute answers: the section in its two layouts
   (row-major below protocol 12, parameter-major from 12), each value
   delivered into the buffer the application bound for its parameter and
   row, and the validators that walk the same layouts. */
#ifndef ZIZ_PROTOCOL_MSG_OUTPARAM_H
#define ZIZ_PROTOCOL_MSG_OUTPARAM_H

#include <stdint.h>

#include "client/msgbuf.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_stmt;
struct zpi_ad_rec;
struct zpi_ipd_rec;
struct zpi_dtype_info;

/* Value markers of the section. */
#define MSG_OUT_ABSENT 0xFFFDu
/* Bit 31 of a parameter's value count from protocol 18: rows that changed
   nothing carry no value. */
#define MSG_OUT_SKIP_FLAG 0x80000000u

/* The section at avail bytes of section: 0, 1 (a warning recorded) or -1
   (a value failed, recorded), and *out_len the bytes it took. */
int32_t zpi_fill_out_param(struct zpi_stmt* stmt, const uint8_t* section, uint32_t avail,
                           uint32_t* out_len);
int32_t zpi_fill_out_param2(struct zpi_stmt* stmt, const uint8_t* section, uint32_t avail,
                            uint32_t* out_len);
/* One value of parameter param for row (1-based in records); len -2 is
   NULL. 0, 1 or -1. */
int32_t zpi_fill_single_out_param(struct zpi_stmt* stmt, uint16_t param, int64_t row,
                                  const uint8_t* value, int32_t len, struct zpi_ad_rec* apd,
                                  struct zpi_ipd_rec* ipd, void* data, int64_t buf_len,
                                  int64_t* ind, int64_t* oct_len, int64_t* len2);
struct zpi_desc;
/* Clears the parameter mark of records first to the descriptor's count
   (none when first is beyond it), so that records a description no longer
   names are not counted when the count grows again. */
void zpi_set_ipd_rec_unused(struct zpi_desc* desc, uint16_t first);
/* 70000 or -70101, and *out_len. */
int32_t zpi_validate_fill_out_param(struct zpi_stmt* stmt, const uint8_t* section, uint32_t avail,
                                    uint32_t* out_len);
int32_t zpi_validate_fill_out_param2(struct zpi_stmt* stmt, const uint8_t* section,
                                     uint32_t avail, uint32_t* out_len);

ZQ_END_DECLS

struct msg_rd;

/* One value of a section: its bytes and length, -2 for NULL, -3 for a
   slot without value (0xFFFD, protocol 18 on). False once the value
   leaves the bytes. */
bool msg_out_read_value(struct msg_rd* rd, uint16_t proto, const uint8_t** bytes, int32_t* len);


struct msg_rd;
/* The section where rd stands, by the protocol's layout; rd moves past it.
   The reader's result; the validator's verdict. */
int32_t zpi_resp_out_params(struct zpi_stmt* stmt, struct msg_rd* rd);
bool zpi_validate_out_params(struct zpi_stmt* stmt, struct msg_rd* rd);
/* The section of an array execution answered with per-row counts, and
   the counts behind it (stored at the application rows of the bound count
   array): 0, 1 or -1 as the section readers; rd moves past both. */
int32_t zpi_resp_out_params_array(struct zpi_stmt* stmt, struct msg_rd* rd);

#endif
