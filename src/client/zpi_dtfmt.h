/* The session's compiled date-time formats: each holder keeps one compiled
   format in a region heap of its own, cut back and reused whenever the
   server announces a new text; the connection's format lock (an os_rwlock
   behind the zpi_rw_lock wrappers) guards the five holders, their texts and
   the separators. Also the per-conversion settings of a compiled format. */
#ifndef ZIZ_CLIENT_ZPI_DTFMT_H
#define ZIZ_CLIENT_ZPI_DTFMT_H

#include <stdint.h>

#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct dfm;
struct zpi_con;
struct zpi_dtfmt;

/* The client codes of the format calls. */
#define ZPI_EC_INVALID_DATE_STR (-70015)
#define ZPI_EC_DATE_OVERFLOW (-70016)
#define ZPI_EC_CONVERT_FAILURE (-70013)

/* Longest format text a server may announce. */
#define ZPI_DTFMT_TEXT_MAX 75

/* Fraction digits that zpi_set_dfm_info leaves as they are. */
#define ZPI_DFM_MSEC_KEEP 0xFFFF

void zpi_init_dtfmt(struct zpi_dtfmt* holder);
/* Empties the holder and cuts its heap back to the state after creation;
   the heap stays for the next text. */
void zpi_clear_dtfmt(struct zpi_dtfmt* holder);
/* Frees the heap and empties the holder. */
void zpi_deinit_dtfmt(struct zpi_dtfmt* holder);
/* Compiles text (NUL-terminated) for format index kind (0 DATE, 1 TIME,
   2 TIMESTAMP, 3 TIMESTAMP WITH TIME ZONE, 4 TIME WITH TIME ZONE): 0 for an
   empty text, 70000, -70015 for a text that does not compile (the holder is
   left empty) and -70017 when the heap cannot be had. */
int32_t zpi_parse_dtfmt(const char* text, struct zpi_dtfmt* holder, char decimal_char,
                        int32_t kind);
/* Stores and compiles the server's text of format index 0..4 under the
   format lock held exclusively; other indexes change nothing. A text over
   75 characters is refused with -70015 and leaves that format empty.
   Answers as zpi_parse_dtfmt. */
int32_t zpi_set_dtfmt_str(int32_t index, struct zpi_con* con, const char* text, int32_t length,
                          char decimal_char);

/* The name slot of a code page: UTF-8 1, BIG5 1000, EUC-KR 2, others 0. */
int32_t zpi_cnvt_charset_to_dbcharset(int32_t code_page);
/* Readies a compiled format for one conversion: name language and slot,
   decimal character, and fraction digits unless they are
   ZPI_DFM_MSEC_KEEP. */
void zpi_set_dfm_info(struct dfm* format, int32_t language, int32_t code_page, uint16_t msec,
                      char decimal_char);

/* The readers-writer lock of the connection's formats and of the
   module's service list; failures stop the process. */
void zpi_init_rw_lock(os_rwlock* lock);
void zpi_deinit_rw_lock(os_rwlock* lock);
void zpi_rw_lock_r(os_rwlock* lock);
void zpi_rw_unlock_r(os_rwlock* lock);
void zpi_rw_lock_w(os_rwlock* lock);
void zpi_rw_unlock_w(os_rwlock* lock);

ZQ_END_DECLS

#endif
