/* The conversion context that every value converter receives: copies of
   the session's compiled date-time formats, the separators, the time zones,
   the code pages and the text switches of the connection. Also the printers
   of the application's date, time and timestamp structures and of server
   date-time values through the session formats, and the picker of a message
   text in the connection's language. */
#ifndef ZIZ_CLIENT_ZPI_ZONE_INFO_H
#define ZIZ_CLIENT_ZPI_ZONE_INFO_H

#include <stdint.h>

#include "client/zpi_dfm_text.h"
#include "convert/zpi_dtype_info.h"
#include "datefmt/dfm_model.h"
#include "scalar/zqtime.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_con;
struct zpi_cnvt_info;

/* One format slot: the present flag and the compiled format itself (the
   connection's, or a descriptor record's own), valid only while the
   context holds the format lock. Taking the formats costs no copy; every
   print or parse works on a copy of its own. */
typedef struct zpi_zone_fmt {
    uint8_t present;
    const dfm* fmt;
} zpi_zone_fmt;

typedef struct zpi_zone_info {
    zpi_zone_fmt date_fmt;
    zpi_zone_fmt timestamp_fmt;
    zpi_zone_fmt time_fmt;
    zpi_zone_fmt timestamp_tz_fmt;
    zpi_zone_fmt time_tz_fmt;
    char nls_chars[3];               /* decimal point, group separator, NUL */
    int32_t client_kind;             /* the environment's ZSQL_ATTR_LOGIN_HDR_VALUE */
    struct zpi_cnvt_info* cnvt_info; /* the connection's code pages and languages */
    int16_t session_tz;              /* 0, or the session's while formats are held */
    int16_t db_tz;
    int32_t local_code;              /* PG_UTF16 while a UTF-16 buffer is bound */
    uint64_t cnvt_word;              /* the converters' own: 0 */
    int32_t owner_id;                /* the converters' own: -1 */
    uint8_t char_trunc;
    uint8_t char_chk;
    uint8_t nul_term;                /* 1 */
    uint8_t space_trunc;
    uint8_t bin_as_hex;              /* the client's ZSQL_ATTR_COMPATIBLE_MODE */
    uint8_t fnum2char_mode;
    uint8_t dec_with_zero;
    uint16_t svr_version;
    uint8_t obj_adjust;
    int32_t svr_compat_mode;         /* 0, or the server's while formats are held */
    int32_t rowid_max_hpno;
    uint16_t rowid_max_epno;
    uint16_t rowid_epno_bits;
    uint16_t rowid_real_bits;
    void* obj_desc;                  /* an application record's object descriptor handle */
} zpi_zone_info;

/* A descriptor record's own compiled TIMESTAMP and TIMESTAMP WITH TIME
   ZONE formats, each NULL when it has none. */
typedef struct zpi_rec_dtfmt {
    const dfm* timestamp_fmt;
    const dfm* timestamp_tz_fmt;
} zpi_rec_dtfmt;

/* Scale-word bits of date-time types. */
#define ZPI_SCALE_PREC_MASK 0x0FFFu
#define ZPI_SCALE_ORA_DATE 0x2000u

/* Bytes that the printers need without a format, NUL included. */
#define ZPI_DT_DEFAULT_TEXT_SIZE 40

void zpi_init_zone_info(zpi_zone_info* zone, struct zpi_con* con);
/* Takes the connection's format lock shared until
   zpi_release_dynamic_zone_info, and copies the session formats, time zone,
   separators and server COMPATIBLE_MODE in; record may be NULL. */
void zpi_set_dynamic_zone_info(zpi_zone_info* zone, struct zpi_con* con,
                               const zpi_rec_dtfmt* record);
void zpi_release_dynamic_zone_info(zpi_zone_info* zone, struct zpi_con* con);
/* The two halves of the pair without the lock, for a caller that holds the
   connection's format lock for reading itself across many conversions
   (a row set's worth of values, each column with its own context). */
void zpi_fill_dynamic_zone_info(zpi_zone_info* zone, const struct zpi_con* con,
                                const zpi_rec_dtfmt* record);
void zpi_clear_dynamic_zone_info(zpi_zone_info* zone);

/* The application's structures as text: by the context's format when it
   has one (text then holds what the format can print), else in the fixed
   form (ZPI_DT_DEFAULT_TEXT_SIZE bytes). -70016 for a value that is no
   date or time; a failure of the format printer is answered as it is. */
int32_t zpi_cdate_to_char(const zpi_c_date* date, const zpi_zone_info* zone, char* text);
int32_t zpi_ctime_to_char(const zpi_c_time* time, const zpi_zone_info* zone, char* text);
int32_t zpi_ctimestamp_to_char(const zpi_c_timestamp* timestamp, const zpi_zone_info* zone,
                               char* text);
/* A server date-time value as text by the session format of its type, or
   in the type's default form: 70000, or -70013 when the format cannot
   print the value. Types that are no date-time write nothing. */
int32_t zpi_ddatetime_to_char(char* text, const zqtime* value, const zpi_zone_info* zone,
                              const zpi_dtype_info* type);

/* The text of the connection's language into out (capacity bytes, NUL
   included, cut on a whole character): the simplified and traditional
   Chinese texts are GB18030, given in UTF-8 to a UTF-8 client and the
   traditional one in Big5 to the others. Answers 0. */
int32_t zpi_error_msg_build(struct zpi_con* con, const char* cn_text, const char* cnt_text,
                            const char* en_text, char* out, int32_t capacity);

ZQ_END_DECLS

#endif
