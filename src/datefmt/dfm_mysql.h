/*
 * MySQL-style date formats («%Y-%m-%d») turned into format-model texts that
 * the model compiler accepts with the MySQL function types 2 and 3: codes
 * become elements, the text between them becomes quoted literals.
 */
#ifndef ZIZ_DATEFMT_DFM_MYSQL_H
#define ZIZ_DATEFMT_DFM_MYSQL_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The longest model text a conversion may give, and the room for it. */
#define ZQTIME_CONVERT_FMT_MAX 75
#define ZQTIME_CONVERT_FMT_BUF_SIZE 76

/* Converts mysql_text into out (ZQTIME_CONVERT_FMT_BUF_SIZE bytes); answers
   the length of the model text, 0 with "" for a null or empty input, or -1
   when it would exceed ZQTIME_CONVERT_FMT_MAX (out then holds no model). */
int32_t zqtime_convert_fmt(const char* mysql_text, char* out);
/* Appends text[from..to) in double quotes at out + *length and advances
   *length by to - from + 2. */
void zqtime_copy_split(const char* text, char* out, int32_t* length, int32_t from, int32_t to);

ZQ_END_DECLS

#endif
