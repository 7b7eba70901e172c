/*
 * The process-wide default format models of a host: one per date-time
 * format index (DATE, TIME, TIMESTAMP, TIMESTAMP WITH TIME ZONE, TIME WITH
 * TIME ZONE), compiled from the NLS format parameters or the built-in texts,
 * each with native and with English names.
 */
#ifndef ZIZ_DATEFMT_DFM_NLS_H
#define ZIZ_DATEFMT_DFM_NLS_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "datefmt/dfm_model.h"

ZQ_BEGIN_DECLS

/* Format indexes, shared with the session formats of the client. */
#define ZQTIME_FMT_IDX_DATE 0
#define ZQTIME_FMT_IDX_TIME 1
#define ZQTIME_FMT_IDX_TIMESTAMP 2
#define ZQTIME_FMT_IDX_TIMESTAMP_TZ 3
#define ZQTIME_FMT_IDX_TIME_TZ 4
#define ZQTIME_FMT_COUNT 5

/* The heap that holds the models, then the five native-name models and the
   five English-name models, in index order. */
extern void* global_ora_dfms[1 + 2 * ZQTIME_FMT_COUNT];

/* Compiles the five texts (an empty one: its built-in text); the decimal
   character is the first byte of nls_chars. Answers the result of the last
   compile (index 4). No text may be null. */
int32_t zqtime_fmts_init(void* env, const char* date_text, const char* time_text,
                         const char* timestamp_text, const char* timestamp_tz_text,
                         const char* time_tz_text, const char* nls_chars);
/* Compiles text for one index with native and with English names; a failed
   compile leaves its slot empty. Answers the second compile's result. */
int32_t zqtime_fmt_init(void* env, const char* text, int32_t index, char decimal_char);
/* The model of index 0..4 in language 0 or 1, or NULL. */
dfm* zqtime_fmt_get(int32_t index, int32_t language);
/* Frees the heap and empties every slot; without a heap nothing. */
void zqtime_fmts_deinit(void* env);
/* The function type of a format index; another index is DATE's. */
uint16_t zqtime_get_fun_type_by_idx(int32_t index);

ZQ_END_DECLS

#endif
