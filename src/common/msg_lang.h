/* The message language and local code page of the process, taken from LANG
   (or the system's locale file) and overridden by the client's settings;
   numbered message tables whose Chinese texts are prepared for the local
   code page; and the "Format", "Example" and keyword help texts of the
   command-line tools in the chosen language. */
#ifndef ZIZ_COMMON_MSG_LANG_H
#define ZIZ_COMMON_MSG_LANG_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zq_hash_table;

/* Language ids. */
#define MOUT_LANG_CN 0  /* simplified Chinese */
#define MOUT_LANG_EN 1  /* English */
#define MOUT_LANG_CNT 2 /* traditional Chinese */

/* Bytes of each conversion buffer of a message row. */
#define MOUT_CVT_BUF_SIZE 1024
/* Entries a message table is created for (401 cells). */
#define MOUT_TABLE_ENTRIES 300
/* Bytes of the buffer that help texts are prepared in for the terminal. */
#define MOUT_HELP_BUF_SIZE 16384
/* Bytes of one example or example note of a tool. */
#define MOUT_EXAMPLE_SIZE 256

/* The locale file read when LANG is not set, below the root path. */
#define MOUT_I18N_FILE "/etc/sysconfig/i18n"

/* One numbered message of a tool, three texts: the Chinese ones in GBK.
   The caller fills the first five fields; mout_init prepares the rest and
   links the row into the table, so rows must outlive the table. */
typedef struct mout_msg {
    int32_t id;
    int32_t n_args;
    const char* text_cn;  /* simplified Chinese, GBK */
    const char* text_cnt; /* traditional Chinese, GBK */
    const char* text_en;
    struct mout_msg* next; /* next row of the same hash cell */
    char buf_cn[MOUT_CVT_BUF_SIZE];       /* simplified text in UTF-8 */
    char buf_cnt_utf8[MOUT_CVT_BUF_SIZE]; /* traditional text in UTF-8 */
    char buf_cnt_big5[MOUT_CVT_BUF_SIZE]; /* traditional text in BIG5 */
    const char* cn_in_use;
    const char* cnt_in_use;
} mout_msg;

/* One keyword of a tool's keyword table (1,376 bytes). */
typedef struct mout_keyword {
    char keyword[32];
    char instruction[1024];
    char default_value[256];
    char required[64];
} mout_keyword;

/* Sets *code and *lang where the client's settings give a code page or a
   language and leaves them otherwise. Client start-up registers the one
   that reads the service file's CHAR_CODE and LANGUAGE. */
typedef void (*mout_local_override_fn)(int32_t* code, int32_t* lang);
/* Registers the override (NULL: the environment alone decides); answers
   the one registered before. */
mout_local_override_fn mout_set_local_override(mout_local_override_fn fn);

/* Code page and language from LANG or the locale file; either place may
   be NULL. */
void mout_get_os_code_ex(int32_t* code, int32_t* lang);
/* The same with GBK reported as GB18030; answers the code page. */
int32_t mout_get_os_code(int32_t* code, int32_t* lang);
/* The environment overridden by the registered override (the service
   file's CHAR_CODE and LANGUAGE); a Chinese language stays only with code
   pages 1, 2, 3 or 10. */
void mout_get_local_code_ex(int32_t* code, int32_t* lang);
/* The same through mout_get_os_code; a CHAR_CODE of 2 counts as 10;
   simplified Chinese stays only with 10 and 1, traditional only with 3
   and 1, else English. Either place may be NULL. */
void mout_get_local_code(int32_t* code, int32_t* lang);

/* Builds a table over the caller's rows, prepared for the charset through
   the registered converter pair (common/ucvt.h); the place stays NULL when
   the table cannot be created. */
void mout_init(struct zq_hash_table** table, mout_msg* rows, uint32_t count, int32_t charset);
void mout_deinit(struct zq_hash_table* table);

/* The text of the id, else of the fallback id, in the language; a fixed
   "unknown error" text in that language when neither has a row. */
const char* mout_lookup_str(struct zq_hash_table* table, int32_t id, int32_t fallback,
                            int32_t lang);
/* Argument count of the id's row; 0 when it has none. */
int32_t mout_lookup_inf_count(struct zq_hash_table* table, int32_t id);
/* Formats the looked-up text with the arguments into at most size bytes
   (NUL included); answers the length written. */
int32_t mout_lookup(char* buffer, struct zq_hash_table* table, int32_t id, int32_t fallback,
                    uint32_t size, int32_t lang, va_list args);

/* Help builders. Each writes at most size bytes (NUL included) and answers
   the length written. */
int32_t mout_build_format_help_info(char* buffer, uint32_t size, const char* tool,
                                    const char* syntax, const char* note, int32_t lang);
/* examples and notes: count texts of MOUT_EXAMPLE_SIZE bytes in a row;
   notes may be NULL, an empty note is left out. */
int32_t mout_build_example_help_info(char* buffer, uint32_t size, const char* tool,
                                     const char* examples, const char* notes, uint32_t count,
                                     int32_t lang);
int32_t mout_build_format_and_example_help_info(char* buffer, uint32_t size, const char* tool,
                                                const char* syntax, const char* note,
                                                const char* examples, const char* notes,
                                                uint32_t count, int32_t lang);
/* Upper-cases the keywords of the rows in place. */
int32_t mout_build_keyword_help_info(char* buffer, uint32_t size, mout_keyword* rows,
                                     uint32_t count, int32_t lang);

/* Prepares a help text (GBK) for a terminal of the charset: UTF-8 for 1,
   BIG5 for 3, a copy for any other; at most size bytes, NUL included.
   Answers the length written. */
int32_t mout_build_help_info_with_local(const char* text, char* output, uint32_t size,
                                        int32_t charset);
/* Prepares and prints it on standard output when console output is on. */
void mout_show_help_info_with_local(const char* text, int32_t charset);

ZQ_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(mout_keyword) == 1376, "a keyword row is 1,376 bytes");
#endif

#endif
