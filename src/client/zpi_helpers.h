/* The client's small text helpers shared by the converters, the descriptor
   code and the connection code: the application's exact numeric structure to
   and from decimal text, floating-point text by the float-to-text mode,
   hexadecimal text, interval literals and the fraction cut. They keep no
   state and answer the client's internal codes (70000 success, 70004 a
   truncation warning, negative client errors). */
#ifndef ZIZ_CLIENT_ZPI_HELPERS_H
#define ZIZ_CLIENT_ZPI_HELPERS_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The client's internal result codes these helpers answer. */
#define ZPI_EC_SUCCESS 70000
#define ZPI_EC_STR_TRUNC 70004
#define ZPI_EC_GENERAL (-70000)
#define ZPI_EC_INVALID_PREC (-70006)
#define ZPI_EC_INVALID_SCALE (-70007)
#define ZPI_EC_INVALID_INTERVAL_TYPE (-70010)
#define ZPI_EC_DATA_OUT_OF_RANGE (-70012)
#define ZPI_EC_ILLEGAL_CHAR (-70014)
#define ZPI_EC_STR_NOT_INTEGRATED (-70037)

#define ZPI_NTS (-3)

/* ZSQL_C_NUMERIC: the magnitude is unscaled and little-endian. */
#define ZPI_NUMERIC_VAL_LEN 16
typedef struct zpi_numeric {
    uint8_t precision;
    int8_t scale;
    uint8_t sign; /* 1 positive or zero, 0 negative */
    uint8_t val[ZPI_NUMERIC_VAL_LEN];
} zpi_numeric;

/* ZSQL_C_INTERVAL_*: kind 1..13 in the order of the interval C types. */
typedef struct zpi_cinterval {
    uint32_t kind;
    /* A 16-bit flag, 1 negative; the two bytes behind it are padding that
       applications may leave uninitialised. */
    int16_t sign;
    uint16_t pad_sign;
    uint32_t year_or_day;
    uint32_t month_or_hour;
    uint32_t minute;
    uint32_t second;
    uint32_t fraction; /* nanoseconds */
} zpi_cinterval;
#ifdef __cplusplus
static_assert(sizeof(zpi_cinterval) == 28, "the application's interval structure");
#endif

/* The longest numeric text: a sign, 39 digits, a '.', a leading zero and
   the NUL. */
#define ZPI_NUMERIC_TEXT_MAX 48
/* Room that zpi_cinterval_to_char needs, the NUL included. */
#define ZPI_CINTERVAL_TEXT_MAX 128

/* Bytes needed for 10^p - 1, indexed by p - 1 (p 1..38). */
extern const uint8_t s_NumericBytesPerPrec[38];
/* Interval leading-value bounds indexed by leading precision 0..9. */
extern const int32_t zpi_max_lead[10];
extern const int32_t zpi_min_lead[10];

/* text needs ZPI_NUMERIC_TEXT_MAX bytes. */
int32_t zpi_numeric_to_string(zpi_numeric* numeric, char* text);
int32_t zpi_string_to_numeric(const char* text, int16_t length, zpi_numeric* numeric);

int32_t zpi_is_valid_num_str(const char* text, int32_t length);
int32_t zpi_is_char_digit(char c);
int32_t zpi_has_dec_fraction(const char* text, int32_t length);
/* Digits of value in base 2..36; text needs 66 bytes. */
void zpi_xtoa(uint64_t value, char* text, uint32_t base, int32_t negative);

/* Floating-point text by mode (0 "%g" style, 1 "%.15E" trimmed, 2 and
   above the shortest text); at most size - 1 characters and a NUL; the
   length answered. */
int32_t zpi_double_to_char(int32_t mode, char* text, int32_t size, char decimal_char, double value);
int32_t zpi_float_to_char(int32_t mode, char* text, int32_t size, char decimal_char, float value);
int32_t zpi_double_to_char_org(char* text, int32_t size, double value);
int32_t zpi_float_to_char_org(char* text, int32_t size, float value);
/* Trims a "%.15E" text in place; answers its new length. */
int32_t zpi_double_char_format(char* text);

int32_t zpi_binary_to_char(const uint8_t* bytes, int64_t length, char* text, int64_t text_size,
                           int32_t nul_flag, int64_t* length_out);
int32_t zpi_char_to_binary(const char* text, int64_t length, uint8_t* buffer, int64_t buffer_size,
                           int64_t* length_out);

/* text needs ZPI_CINTERVAL_TEXT_MAX bytes. */
int32_t zpi_cinterval_to_char(const zpi_cinterval* interval, char* text);

uint32_t zpi_trunc_msec(uint32_t nanoseconds, int32_t precision);

ZQ_END_DECLS

#endif
