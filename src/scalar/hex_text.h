/* Binary values as text: hexadecimal digits in both directions, small binary
   values as integers, standard base64, and the ROWID in its 12-byte binary
   form, its 18-character text and the old 8-byte packed word. Pure functions
   shared by value conversion, statement execution and the protocol readers. */
#ifndef ZIZ_SCALAR_HEX_TEXT_H
#define ZIZ_SCALAR_HEX_TEXT_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define ZQRD_BIN_LEN 12  /* binary form, big-endian fields */
#define ZQRD_TEXT_LEN 18 /* text form, base64 alphabet, no padding */

/* nbin_from_char_ex reads at most this many digits. */
#define NBIN_MAX_DIGITS 65534

/* The ROWID value. Only the low 48 bits of the row number are stored; the
   undefined ROWID has every bit of every field set. */
typedef struct zqrd {
    uint16_t epno;  /* first part */
    uint32_t hpno;  /* second part */
    int64_t rowno;  /* row number */
} zqrd;

/* ROWID text and binary. Encoders write nothing and answer 0 (-1 for
   zqrd_base64_encode) when the capacity is below what they write. */
int32_t zqrd_base64_from_zqrd_bin(const uint8_t* bin, uint32_t unused, char* text,
                                  uint32_t capacity);
int32_t zqrd_base64_from_zqrd(const zqrd* rd, char* text, uint32_t capacity);
int32_t zqrd_base64_encode(char* text, uint32_t capacity, uint16_t epno, uint32_t hpno,
                           int64_t rowno);
/* 12, or -1 for bad text, for fewer than 18 characters or a capacity below 12.
   A length above 18 is accepted: callers check it with zqrd_base64_is_valid. */
int32_t zqrd_base64_to_zqrd_bin(const char* text, uint32_t length, uint8_t* bin,
                                uint32_t capacity);
int32_t zqrd_base64_to_zqrd(const char* text, uint32_t length, zqrd* rd);
int32_t zqrd_base64_is_valid(const char* text, uint32_t length, int32_t flag);

int32_t zqrd_cmp(const zqrd* a, const zqrd* b);
int32_t zqrd_is_equal(const zqrd* a, const zqrd* b);
zqrd    zqrd_undef_create(void);
zqrd    zqrd_zero_create(void);
int32_t zqrd_dop_check_valid(void);

/* The old 8-byte ROWID. epno_bits and real_bits (48 or 44) and the largest
   parts come from the utl_rowid_get_* functions of common/text_util.h. */
int32_t zqrd_to_old_rowid(uint32_t epno_bits, uint32_t real_bits, uint32_t max_hpno,
                          uint32_t max_epno, const zqrd* rd, uint64_t* word);
int32_t zqrd_bin_to_old_rowid(uint32_t epno_bits, uint32_t real_bits, uint32_t max_hpno,
                              uint32_t max_epno, const uint8_t* bin, uint64_t* word);
int32_t zqrd_from_old_rowid(uint32_t epno_bits, uint32_t real_bits, uint32_t max_hpno,
                            uint32_t max_epno, uint64_t word, zqrd* rd);
int32_t zqrd_bin_from_old_rowid(uint32_t epno_bits, uint32_t real_bits, uint32_t max_hpno,
                                uint32_t max_epno, uint64_t word, uint8_t* bin);

/* Hexadecimal text. The writers need 2 bytes per input byte, 2 for the
   prefix and 1 for the NUL. */
int32_t nbin_to_char_ex(const uint8_t* bytes, uint32_t length, char* text, int32_t prefix);
int32_t nbin_to_char(const uint8_t* bytes, uint32_t length, char* text);
int32_t nbin_to_char_without_ox(const uint8_t* bytes, uint32_t length, char* text);

/* Pairs of digits into bytes; out needs length / 2 bytes. */
int32_t nbin_from_char_low_with_len(const char* text, uint32_t length, uint8_t* out,
                                    uint32_t* count);
int32_t nbin_from_char_low(const char* text, uint8_t* out, uint32_t* count);

/* value: a 32-bit byte count in host order followed by the bytes; room for
   4 + (digits + 1) / 2 bytes. With prefix 1 a leading "0x" or "0X" is
   skipped. On an error the value is left as it was. */
int32_t nbin_from_char_ex(const char* text, uint32_t length, uint8_t* value, int32_t prefix);
int32_t nbin_from_char(const char* text, uint8_t* value);
/* Decodes without a copy; out may be the text itself. */
int32_t nbin_from_char_ex2(const char* text, uint32_t length, int32_t prefix, uint8_t* out,
                           uint32_t unused, uint32_t* count);

void     convert_str(uint8_t byte, char* out);
uint16_t convert_hex(char c);

/* Big-endian binary to integers; width above 8 counts as 8. */
int32_t nbin_to_int_by_ntype_len(const uint8_t* bytes, uint32_t length, uint32_t width,
                                 uint64_t* value);
int32_t nbin_to_lint64(const uint8_t* bytes, uint32_t length, int64_t* value);

/* RFC 4648 base64 with padding and a NUL; the characters written, or 0 and
   nothing written when capacity < 4 * ceil(length / 3) + 1. */
int32_t base64_encode(const uint8_t* bytes, uint32_t length, char* text, uint32_t capacity);

ZQ_END_DECLS

#endif
