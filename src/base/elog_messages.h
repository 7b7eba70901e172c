/* Catalogue of the numbered event-log messages: each row gives a message
   number its level, its count of format arguments and its printf format,
   and a second table holds the Chinese texts (simplified and traditional,
   stored as GBK) of the messages that can be shown in Chinese. The rows
   are this library's own data, kept in elog_messages.tsv. */
#ifndef ZIZ_BASE_ELOG_MESSAGES_H
#define ZIZ_BASE_ELOG_MESSAGES_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* One numbered message; level is one of the event-log levels. */
typedef struct elog_item {
    int32_t no;
    int32_t level;
    int32_t n_args;
    const char* format;
} elog_item;

/* The numbered messages, not ordered by number; 615 rows. */
extern const elog_item elog_arr[];

int32_t elog_arr_get_count(void);
/* Row i of elog_arr, or NULL when i is outside 0..count-1. */
const elog_item* elog_get_item(int32_t i);

/* Chinese texts of one message, indexed by row; a text is NULL where none
   exists. */
typedef struct elog_info_text {
    int32_t row;
    int32_t n_args;
    const char* cn_gbk;
    const char* tw_gbk;
} elog_info_text;

/* 122 rows, in row order. */
extern const elog_info_text elog_info_texts[];

int32_t elog_info_texts_get_count(void);

ZQ_END_DECLS

#endif
