/* Version texts and numbers, and the identity of this build. */
#ifndef ZIZ_BASE_VERSION_H
#define ZIZ_BASE_VERSION_H

#include <stdint.h>

#include <zizorevu/zq_version.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* This build's own version text: "V1.0.0.0-Build(2026.12.16-1)ENT ". */
const char* utl_get_build_version_text(void);

/* Copies the ten characters of the build date that follow the first '('
   (when a '-' follows it) and a terminator; 1, or 0 without a date. The
   date buffer holds at least 11 bytes. */
int32_t utl_get_build_date(const char* version_text, char* date);

/* Copies the build number: the text after the first '-' that follows the
   first '(', up to the next '-' or else the next ')'; 1 or 0. */
int32_t utl_get_build_svn(const char* version_text, char* destination);

int32_t zq_version_check_bug657435(uint16_t code, uint32_t version);
int32_t zq_version_check_bug675638(uint16_t code, uint32_t version);

ZQ_END_DECLS

#endif
