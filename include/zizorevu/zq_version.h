/*
 * Version numbers and the build identity of the library. A version text
 * V<a>.<b>.<c>.<d> becomes one 32-bit number with a byte per field, so that
 * versions compare as numbers.
 */
#ifndef ZIZOREVU_ZQ_VERSION_H
#define ZIZOREVU_ZQ_VERSION_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The number of a version text, or 0 for a malformed text. */
uint32_t utl_version_to_number(const char* text);

/* Writes "V%d.%d.%d.%d" of the four bytes of the number; answers buffer. */
char* utl_number_to_version(uint32_t number, char* buffer);

/* The number of this build's own version text. */
uint32_t utl_global_version_to_number(void);

/* The compile identity of this build; answers the characters written.
   The buffer holds at least 64 bytes. */
int32_t utl_get_compile_ssn(char* buffer);

/* The compile identity for a kind, a version text and a suffix. */
int32_t utl_get_compile_ssn_ex(int32_t kind, const char* version_text,
                               const char* suffix, char* buffer);

ZQ_END_DECLS

#endif
