/*
 * Exact decimals: the in-memory record `xdec` and its stored form (1 to 21
 * bytes that compare bytewise like the numbers they encode), the module's
 * process-wide limits, and the elementary operations on one value: fill,
 * copy, compare, negate, digit counts, truncation and moving to and from the
 * stored form with its checks.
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

/* Sign bytes; a non-zero value's exponent byte is 193 + w or 62 - w. */
#define XDEC_SIGN_POS 0xC1
#define XDEC_SIGN_NEG 0x3E
#define XDEC_SIGN_ZERO 0x80

#define XDEC_REC_MAX_LEN 21   /* longest stored form */
#define XDEC_MAX_GROUPS 20    /* digit groups of the longest stored form */
#define XDEC_VALUE_SIZE 23    /* stored form, its zero byte and room for a 102 */
#define XDEC_NEG_END 102      /* terminator of a negative form under 21 bytes */
#define XDEC_WEIGHT_MIN (-64)
#define XDEC_WEIGHT_MAX 62    /* positive; 61 for a negative value */

/* Buffer size that always holds the text of xdec_dump and xdec_value_dump. */
#define XDEC_DUMP_SIZE 256

typedef struct xdec {
    uint8_t sign;     /* XDEC_SIGN_POS, XDEC_SIGN_NEG or XDEC_SIGN_ZERO */
    uint8_t ndigits;  /* decimal digits in all */
    uint8_t rscale;   /* decimal digits after the point */
    uint8_t pad0;     /* explicit padding before the 16-bit weight */
    int16_t weight;   /* power of 100 of the first digit group */
    uint8_t len;      /* stored length, terminating 102 included */
    uint8_t value[XDEC_VALUE_SIZE]; /* stored form, then a zero byte */
} xdec;
typedef xdec xdec_t;

#ifdef __cplusplus
static_assert(sizeof(xdec) == 30, "xdec layout");
static_assert(__builtin_offsetof(xdec, sign) == 0, "xdec layout");
static_assert(__builtin_offsetof(xdec, ndigits) == 1, "xdec layout");
static_assert(__builtin_offsetof(xdec, rscale) == 2, "xdec layout");
static_assert(__builtin_offsetof(xdec, weight) == 4, "xdec layout");
static_assert(__builtin_offsetof(xdec, len) == 6, "xdec layout");
static_assert(__builtin_offsetof(xdec, value) == 7, "xdec layout");
#endif

extern int32_t g_xdec_calcing_len;
extern int32_t g_xdec_max_len;
extern char local_currency[XDEC_LOCAL_CURRENCY_SIZE];

/* Constants: 0, -9223372036854775808, 9223372036854775808, 2^64 - 1. */
extern const xdec xdec_const_zero;
extern const xdec xdec_const_int64_min;
extern const xdec xdec_const_8000000000000000;
extern const xdec xdec_const_ulint64_max;

/* Digit tables: by stored positive byte (group + 1) whether the group is a
   multiple of ten; "00".."99"; the tens character of a group; group to byte. */
extern const uint8_t xdec_low_zero_arr[102];
extern const char xdec_to_char_arr[100][2];
extern const char xdec_to_div_arr[100];
extern const uint8_t xdec_char_to_digit_arr[100];

/* Module set-up. */
void xdec_sys_init(void* session);
void xdec_init_rmb_flag(void);

/* Special values. */
void xdec_fill_zero(xdec* x);
void xdec_fill_one(xdec* x);
void xdec_fill_max_with_len_prec(xdec* x, int32_t prec, int32_t scale);
int32_t xdec_is_8000000000000000(const xdec* x);
int32_t xdec_in_ulint64(const xdec* x);

/* Elementary operations; out may be the input record. */
void xdec_copy(xdec* dst, const xdec* src);
int32_t xdec_cmp(const xdec* a, const xdec* b);
int32_t xdec_neg(const xdec* x, xdec* out);
int32_t xdec_abs(const xdec* x, xdec* out);
int32_t xdec_is_integer(const xdec* x);
void xdec_set_len_prec(xdec* x);
int32_t xdec_to_char_len(const xdec* x);
int32_t xdec_is_overflow(uint8_t sign, int32_t weight);
void xdec_remove_zero(xdec* x);
void xdec_trunc_scale(xdec* x);
int32_t xdec_compress(const uint8_t* src, uint32_t len, uint8_t* dst, uint32_t* out_len);
int32_t xdec_decompress(void* unused1, void* unused2, const uint8_t* src, uint32_t len,
                        uint8_t* dst, uint32_t* out_len);

/* Moving to and from the stored form, and its checks. */
int32_t xdec_write_to_rec(void* session, const xdec* x, uint8_t* dst, uint32_t* out_len);
int32_t xdec_move_from_nrec(void* session, xdec* x, const uint8_t* src, uint32_t len);
int32_t xdec_validate(const uint8_t* bytes, uint32_t len);
void xdec_validate_for_calc(void* session, xdec* x, const char* name);

/* Debug texts into a buffer of at least XDEC_DUMP_SIZE bytes; return buf. */
char* xdec_dump(const xdec* x, char* buf);
char* xdec_value_dump(const uint8_t* bytes, int32_t len, char* buf);

ZQ_END_DECLS

#endif
