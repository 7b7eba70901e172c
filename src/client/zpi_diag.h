/* The diagnostic area that every handle embeds: a list of records (code,
   text, row and column) with the header values that statement execution
   fills. Calls clear their handle's area on entry and add records as they
   fail or warn; a record added without a text gets the client's own message
   in the handle's language and code page.
   A connection's area is read by the application while the connection's
   exchanges record into it, and an environment's area is cleared and filled
   by every thread allocating connections on it: the writers and readers
   below take the connection's list lock (the environment's lock for its
   area) themselves, so no caller may hold it around them. */
#ifndef ZIZ_CLIENT_ZPI_DIAG_H
#define ZIZ_CLIENT_ZPI_DIAG_H

#include <stddef.h>
#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Codes kept in records. */
#define ZPI_DIAG_CODE_EMPTY 70000 /* an empty record; also "success" */
#define ZPI_ERR_FIRST (-70000)
#define ZPI_ERR_LAST (-70118)
#define ZPI_WARN_FIRST 70001
#define ZPI_WARN_LAST 70015
#define ZPI_SVR_WARN_FIRST 100
#define ZPI_SVR_WARN_LAST 128
#define ZPI_EOUT_OF_MEMORY (-70017)

/* Bytes of a record's inline text buffer, and the longest text kept in it
   (longer ones get a heap copy). */
#define ZPI_DIAG_TEXT_BUF 260
#define ZPI_DIAG_INLINE_MAX 256
/* Records in each chained block. */
#define ZPI_DIAG_BLOCK_RECS 3
/* Bytes of the binary ROWID. */
#define ZPI_DIAG_ROWID_LEN 12
/* Row count until statement execution sets the rows affected. */
#define ZPI_DIAG_NO_ROW_COUNT (-99)

/* Language ids of a handle. */
#define ZPI_LANG_CN 0  /* simplified Chinese */
#define ZPI_LANG_EN 1
#define ZPI_LANG_CNT 2 /* traditional Chinese */

typedef struct zpi_diag_rec {
    int32_t code;
    char text_buf[ZPI_DIAG_TEXT_BUF];
    char* text; /* text_buf, or a heap copy of a text over 256 bytes */
    int32_t column; /* -1 when not given */
    int64_t row;    /* -1 when not given */
} zpi_diag_rec;

typedef struct zpi_diag_block {
    zpi_diag_rec recs[ZPI_DIAG_BLOCK_RECS];
    struct zpi_diag_block* next;
} zpi_diag_block;

typedef struct zpi_diag {
    void* owner;
    int16_t kind;
    int32_t capacity;
    int32_t count;
    int64_t row_count;
    uint16_t fcode;
    char* print_info;
    char* explain;
    uint8_t rowid[ZPI_DIAG_ROWID_LEN];
    int32_t exec_id;
    zpi_diag_rec first;
    zpi_diag_block* blocks;
} zpi_diag;

void zpi_init_diag(zpi_diag* diag, int16_t kind, void* owner);
/* Frees every block and heap text; the area keeps its count. Answers 1. */
int32_t zpi_deinit_diag(zpi_diag* diag);
void zpi_init_diag_rec(zpi_diag_rec* rec);
void zpi_deinit_diag_rec(zpi_diag_rec* rec);
/* Appends one block of empty records to the end of the chain: 70000, or
   -70017 when memory runs out (nothing changes then). */
int32_t zpi_inc_diag_arr(int32_t* capacity, zpi_diag_block** chain);
/* Record n (from 1) or null beyond the blocks. */
zpi_diag_rec* zpi_get_diag_nth_rec(zpi_diag* diag, int32_t n);
/* A text longer than 256 bytes is kept whole on the heap; without a text
   the message table of the code supplies one. Never fails the caller: a
   record that cannot get memory is dropped. */
void zpi_diag_add_rec(zpi_diag* diag, int32_t code, int32_t column, int64_t row,
                      const char* text, int32_t lang, int32_t code_page);
void zpi_diag_clear(zpi_diag* diag);
void zpi_copy_diag_info(zpi_diag* src, zpi_diag* dst);
/* The dynamic function code of a statement kind code of an execute answer. */
uint16_t zpi_sqlret2fcode(uint16_t kind_code);

ZQ_END_DECLS

/* The message-table text of a code in one language, as stored (the Chinese
   ones in GBK); null for a code outside the three tables. */
const char* zpi_diag_table_text(int32_t code, int32_t lang);

/* The most a traditional-Chinese text takes on its way through UTF-8. */
#define ZPI_LANG_TEXT_UTF8_MAX 4096
/* A message text of one language for a client code page into out
   (capacity bytes, NUL included, cut on a whole character): the Chinese
   texts are stored as GB18030; the simplified one goes out in UTF-8 to a
   UTF-8 client and as stored to the others, the traditional one in UTF-8
   or Big5; any other language gets the English text. */
void zpi_diag_lang_text(int32_t lang, int32_t code_page, const char* cn_text,
                        const char* cnt_text, const char* en_text, char* out, size_t capacity);
/* State classes of a connection's primary server (0 unknown). */
#define ZPI_SVR_STAT_CLASSES 10
/* The server-state text of a class in one language, as stored; its "%s"
   and "%d" take the server's host and port. A class out of range reads as
   class 0. */
const char* zpi_diag_svr_stat_text(int32_t cls, int32_t lang);

/* The readers behind zpi_get_diag_rec and zpi_get_diag_field once the handle
   has been checked: the same answers, arguments and text rules. The
   connection's server state and the statement's rows affected live outside
   the area: for ZSQL_DIAG_SERVER_STAT and ZSQL_DIAG_ROW_COUNT the entry
   point answers itself, and these readers answer -1. */
int32_t zpi_diag_read_rec(const zpi_diag* diag, int16_t rec_no, int32_t* code, char* text,
                          int16_t buf_len, int16_t* text_len);
int32_t zpi_diag_read_field(const zpi_diag* diag, int16_t rec_no, int16_t field, void* value,
                            int64_t buf_len, int64_t* length);
/* The text rules of the field reader: the full length is reported; a text
   that does not fit is cut to buf_len - 1 bytes and answers 1. */
int32_t zpi_diag_copy_text(const char* text, void* value, int64_t buf_len, int64_t* length);

#endif
