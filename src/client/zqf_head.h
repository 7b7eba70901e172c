/*
 * The 64-byte head that the product's binary files begin with: magic,
 * file type, writer's version, creation time and a CRC-32 of the rest.
 * Readers check it before trusting anything behind it.
 */
#ifndef ZIZ_CLIENT_ZQF_HEAD_H
#define ZIZ_CLIENT_ZQF_HEAD_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define ZQF_HEAD_LEN 64
#define ZQF_MAGIC "ZQFILE"
#define ZQF_TYPE_MIN 0x63000000u
#define ZQF_TYPE_MAX 0x63000006u
#define ZQF_TYPE_WALLET 0x63000006u

typedef struct zqf_head {
    uint8_t bytes[ZQF_HEAD_LEN];
} zqf_head;

/* Fills the head for a new file of the type, stamped with the local time. */
void zqf_build_head(zqf_head* head, uint32_t file_type);
/* 1 when the CRC, the magic and the type (valid and equal to file_type)
   all hold, else 0. */
int32_t zqf_file_is_valid(const zqf_head* head, uint32_t file_type);
int32_t zqf_file_type_is_valid(uint32_t file_type);
/* Type, version and the creation time as "YYYY-MM-DD hh:mm:ss" (text: at
   least 20 bytes; any output may be NULL). */
void zqf_resolve_head_info(const zqf_head* head, uint32_t* file_type, uint32_t* version,
                           char* text);

ZQ_END_DECLS

#endif
