/*
 * Time zones: the range and text of a zone offset in minutes, an offset
 * read from text, and the table of named regions with the hash index a host
 * builds over it at start-up. Named regions resolve to one fixed offset
 * text; no daylight-saving rules are kept.
 */
#ifndef ZIZ_SCALAR_TIME_ZONE_H
#define ZIZ_SCALAR_TIME_ZONE_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "base/hash_rule.h"
#include "scalar/zqtime.h"

ZQ_BEGIN_DECLS

/* Type word of an offset read as an interval body: HOUR(9) TO MINUTE. */
#define ZQTIME_TZ_TEXT_QUA 0x899u
/* Work buffer of a look-up; no region name is this long. */
#define ZQTIME_TZ_NAME_MAX 135
/* Requested bucket count of the index. */
#define ZQTIME_TZ_HASH_SIZE 1000
/* "+hh:mm" and its terminator. */
#define ZQTIME_TZ_TEXT_SIZE 7

typedef struct zqtime_tz_row {
    const char* name;
    const char* offset; /* "+hh:mm" */
} zqtime_tz_row;

typedef struct zqtime_tz_node {
    const zqtime_tz_row* row;
    uint32_t fold;
    uint32_t pad;
    struct zqtime_tz_node* prev;
    struct zqtime_tz_node* next;
    struct zqtime_tz_node* bucket_next;
} zqtime_tz_node;

typedef struct zqtime_tz_info {
    int32_t built;
    uint32_t n_nodes;
    zqtime_tz_node* head;
    zqtime_tz_node* tail;
    zq_hash_table* table;
} zqtime_tz_info;

extern const zqtime_tz_row global_time_zone[];
extern const uint32_t global_time_zone_count;
extern zqtime_tz_info global_time_zone_info;

int32_t zqtime_get_tz(const zqtime* value);
void zqtime_set_tz(zqtime* value, int32_t zone);
int32_t zqtime_get_zone_hour(const zqtime* value);
int32_t zqtime_get_zone_min(const zqtime* value);
/* out holds ZQTIME_TZ_TEXT_SIZE bytes; nothing is written on -6146. */
int32_t zqtime_tz_to_str(int32_t zone, char* out);
int32_t zqtime_check_time_zone(const char* text, int16_t* zone);

/* ctx is the memory context the nodes come from. */
int32_t zqtime_time_zone_init(void* ctx);
void zqtime_time_zone_deinit(void* ctx);
void zqtime_time_zone_deinit_low(void* ctx);
/* 1 and the region's offset text (ZQTIME_TZ_TEXT_SIZE bytes) for a known
   name in any letter case; 0 otherwise. */
int32_t zqtime_time_zone_is_valid(const char* name, char* offset);
/* The scan alone, with or without the index; the same answers. */
int32_t zqtime_time_zone_scan(const char* name, char* offset);

ZQ_END_DECLS

#endif
