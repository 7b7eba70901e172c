/*
 * Exact decimals: the process-wide state of the decimal module, which the
 * calculation settings derive at host start-up: the calculation length, the
 * largest accepted integer digit count and the local currency symbol.
 */
#ifndef ZIZ_SCALAR_XDEC_H
#define ZIZ_SCALAR_XDEC_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Stored-form byte lengths and digit limits with and without DECIMAL_ENHANCED. */
#define XDEC_CALCING_LEN_ENHANCED 21
#define XDEC_CALCING_LEN_PLAIN 20
#define XDEC_MAX_LEN_ENHANCED 40
#define XDEC_MAX_LEN_PLAIN 38

/* Room for a currency symbol of up to four bytes and its terminator. */
#define XDEC_LOCAL_CURRENCY_SIZE 5

extern int32_t g_xdec_calcing_len;
extern int32_t g_xdec_max_len;
extern char local_currency[XDEC_LOCAL_CURRENCY_SIZE];

void xdec_sys_init(void* session);
void xdec_init_rmb_flag(void);

ZQ_END_DECLS

#endif
