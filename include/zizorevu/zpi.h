/*
 * zizorevu call-level interface: handle and argument types, the result
 * codes and the zpi_ entry points. Applications include this header; it
 * compiles as C99 and as C++.
 */
#ifndef ZIZOREVU_ZPI_H
#define ZIZOREVU_ZPI_H

#include <stdint.h>
#include <zizorevu/zq_code_page.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Argument types. */
typedef char        szbyte;
typedef uint8_t     uzbyte;
typedef int16_t     szint2;
typedef uint16_t    uzint2;
typedef int32_t     szint4;
typedef uint32_t    uzint4;
typedef int64_t     szint8;
typedef uint64_t    uzint8;
typedef int64_t     slength;
typedef uint64_t    ulength;
typedef void*       zpointer;

/* Handles. Each points at a record that begins with its kind tag. */
typedef void*       zhandle;
typedef zhandle     zhenv;
typedef zhandle     zhcon;
typedef zhandle     zhcont;
typedef zhandle     zhstmt;
typedef zhandle     zhdesc;
typedef zhandle     zhloblctr;
typedef zhandle     zhbfile;
typedef zhandle     zhobj;
typedef zhandle     zhobjdesc;

/* Results of the call-level interface. */
typedef szint4      zreturn;

#define ZSQL_SUCCESS                0
#define ZSQL_SUCCESS_WITH_INFO      1
#define ZSQL_STILL_EXECUTING        2
#define ZSQL_NEED_DATA              99
#define ZSQL_NO_DATA                100
#define ZSQL_PARAM_DATA_AVAILABLE   101
#define ZSQL_ERROR                  (-1)
#define ZSQL_INVALID_HANDLE         (-2)

/* A result counts as success when no bit but the lowest is set. */
#define ZSQL_SUCCEEDED(rt)          ((((zreturn)(rt)) & (~1)) == 0)

/* A text length that means "up to the terminating NUL". */
#define ZSQL_NTS                    (-3)

/* Handle kinds. */
#define ZSQL_HANDLE_ENV             1
#define ZSQL_HANDLE_DBC             2
#define ZSQL_HANDLE_STMT            3
#define ZSQL_HANDLE_DESC            4
#define ZSQL_HANDLE_LOB_LOCATOR     5

/* Diagnostic fields: header fields, then the fields of one record. */
#define ZSQL_DIAG_NUMBER                    1
#define ZSQL_DIAG_DYNAMIC_FUNCTION_CODE     2
#define ZSQL_DIAG_ROW_COUNT                 3
#define ZSQL_DIAG_PRINT_INFO                4
#define ZSQL_DIAG_EXPLAIN                   5
#define ZSQL_DIAG_ROWID                     6
#define ZSQL_DIAG_EXECID                    7
#define ZSQL_DIAG_SERVER_STAT               8
#define ZSQL_DIAG_COLUMN_NUMBER             101
#define ZSQL_DIAG_MESSAGE_TEXT              102
#define ZSQL_DIAG_ERROR_CODE                103
#define ZSQL_DIAG_ROW_NUMBER                104

/* Attributes of environments (with or without a handle), connections and
   statements. Integer values travel in the value pointer; texts are
   addressed by it with their byte length or ZSQL_NTS. ZSQL_ATTR_LOCAL_CODE
   takes a code-page id of zq_code_page.h (PG_UTF8, PG_GB18030, ...). */
#define ZSQL_ATTR_LOCAL_CODE                12345
#define ZSQL_ATTR_LANG_ID                   12346
#define ZSQL_ATTR_CONNECTION_POOLING        12347
#define ZSQL_ATTR_TIME_ZONE                 12348
#define ZSQL_ATTR_CON_CACHE_SZ              12349
#define ZSQL_ATTR_DEC2DOUB_CNVT             12350
#define ZSQL_ATTR_CHAR_CHECK                12351
#define ZSQL_ATTR_CHAR_TRUNC                12352
#define ZSQL_ATTR_FNUM2CHAR_MODE            12353
#define ZSQL_ATTR_LOGIN_HDR_VALUE           88888

#define ZSQL_ATTR_QUERY_TIMEOUT             0
#define ZSQL_ATTR_MAX_ROWS                  1
#define ZSQL_ATTR_ASYNC_ENABLE              4
#define ZSQL_ATTR_ACCESS_MODE               101
#define ZSQL_ATTR_AUTOCOMMIT                102
#define ZSQL_ATTR_LOGIN_TIMEOUT             103
#define ZSQL_ATTR_TRACE                     104
#define ZSQL_ATTR_TRACEFILE                 105
#define ZSQL_ATTR_TXN_ISOLATION             108
#define ZSQL_ATTR_CURRENT_CATALOG           109
#define ZSQL_ATTR_PACKET_SIZE               112
#define ZSQL_ATTR_CONNECTION_TIMEOUT        113
#define ZSQL_ATTR_CONNECTION_DEAD           1209
#define ZSQL_ATTR_AUTO_IPD                  10001
#define ZSQL_ASYNC_MODE                     12001
#define ZSQL_ATTR_SERVER_CODE               12349
#define ZSQL_ATTR_LOGIN_PORT                12350
#define ZSQL_ATTR_STR_CASE_SENSITIVE        12351
#define ZSQL_ATTR_LOGIN_USER                12352
#define ZSQL_ATTR_MAX_ROW_SIZE              12353
#define ZSQL_ATTR_CURRENT_SCHEMA            12354
#define ZSQL_ATTR_INSTANCE_NAME             12355
#define ZSQL_ATTR_LOGIN_SERVER              12356
#define ZSQL_ATTR_APP_NAME                  12357
#define ZSQL_ATTR_COMPRESS_MSG              12358
#define ZSQL_ATTR_USE_STMT_POOL             12359
#define ZSQL_ATTR_SERVER_MODE               12360
#define ZSQL_ATTR_SERVER_VERSION            12400
#define ZSQL_ATTR_SSL_PATH                  12401
#define ZSQL_ATTR_SSL_PWD                   12402
#define ZSQL_ATTR_MPP_LOGIN                 12403
#define ZSQL_ATTR_TRX_STATE                 12404
#define ZSQL_ATTR_UKEY_NAME                 12405
#define ZSQL_ATTR_UKEY_PIN                  12406
#define ZSQL_ATTR_CLIENT_VERSION            12407
#define ZSQL_ATTR_RWSEPARATE                12408
#define ZSQL_ATTR_RWSEPARATE_PERCENT        12409
#define ZSQL_ATTR_CURSOR_ROLLBACK_BEHAVIOR  12410
#define ZSQL_ATTR_UDP_FLAG                  12411
#define ZSQL_ATTR_OSAUTH_TYPE               12412
#define ZSQL_ATTR_INET_TYPE                 12413
#define ZSQL_ATTR_DDL_AUTOCOMMIT            12414
#define ZSQL_ATTR_LOGIN_CERTIFICATE         12415
#define ZSQL_ATTR_LAST_LOGIN_IP             12416
#define ZSQL_ATTR_LAST_LOGIN_DT             12417
#define ZSQL_ATTR_FAILED_LOGIN_ATTEMPT      12418
#define ZSQL_ATTR_PASSWORD_GRACE_TIME       12419
#define ZSQL_ATTR_PASSWORD_LIFE_REMAINING   12420
#define ZSQL_ATTR_SPACE_TRUNC               12422
#define ZSQL_ATTR_ORA_DATE_FMT              12423
#define ZSQL_ATTR_COMPATIBLE_MODE           12424
#define ZSQL_ATTR_TCNAME_LOWER              12425
#define ZSQL_ATTR_SHAKE_CRYPTO              12426
#define ZSQL_ATTR_QUOTE_REPLACE             12427
#define ZSQL_ATTR_FE_MODE                   12428
#define ZSQL_ATTR_PROXY_CLIENT              12429
#define ZSQL_ATTR_NUMERIC_CHARS             12430
#define ZSQL_ATTR_SVC_CONF_DIR              12431
#define ZSQL_ATTR_COMPATIBLE_MODE_INI       12432
#define ZSQL_ATTR_DEC_WITH_ZERO             12433
#define ZSQL_ATTR_SVR_PROTOCOL_NEW          13001

#define ZSQL_ATTR_CURSOR_SENSITIVITY        (-2)
#define ZSQL_ATTR_CURSOR_SCROLLABLE         (-1)
#define ZSQL_ATTR_NOSCAN                    2
#define ZSQL_ATTR_MAX_LENGTH                3
#define ZSQL_ATTR_ROW_BIND_TYPE             5
#define ZSQL_ATTR_CURSOR_TYPE               6
#define ZSQL_ATTR_CONCURRENCY               7
#define ZSQL_ATTR_KEYSET_SIZE               8
#define ZSQL_ATTR_ROWSET_SIZE               9
#define ZSQL_ATTR_SIMULATE_CURSOR           10
#define ZSQL_ATTR_RETRIEVE_DATA             11
#define ZSQL_ATTR_USE_BOOKMARKS             12
#define ZSQL_ATTR_ROW_NUMBER                14
#define ZSQL_ATTR_ENABLE_AUTO_IPD           15
#define ZSQL_ATTR_FETCH_BOOKMARK_PTR        16
#define ZSQL_ATTR_PARAM_BIND_OFFSET_PTR     17
#define ZSQL_ATTR_PARAM_BIND_TYPE           18
#define ZSQL_ATTR_PARAM_OPERATION_PTR       19
#define ZSQL_ATTR_PARAM_STATUS_PTR          20
#define ZSQL_ATTR_PARAMS_PROCESSED_PTR      21
#define ZSQL_ATTR_PARAMSET_SIZE             22
#define ZSQL_ATTR_ROW_BIND_OFFSET_PTR       23
#define ZSQL_ATTR_ROW_OPERATION_PTR         24
#define ZSQL_ATTR_ROW_STATUS_PTR            25
#define ZSQL_ATTR_ROWS_FETCHED_PTR          26
#define ZSQL_ATTR_ROW_ARRAY_SIZE            27
#define ZSQL_ATTR_APP_ROW_DESC              10010
#define ZSQL_ATTR_APP_PARAM_DESC            10011
#define ZSQL_ATTR_IMP_ROW_DESC              10012
#define ZSQL_ATTR_IMP_PARAM_DESC            10013
#define ZSQL_ATTR_METADATA_ID               10014
#define ZSQL_ATTR_SQL_CHARSET               20000
#define ZSQL_ATTR_IGN_BP_ERR                20001
#define ZSQL_ATTR_BP_MAX_ERRS               20002
#define ZSQL_ATTR_ROW_IND_BIND_TYPE         20003
#define ZSQL_ATTR_PARAM_IND_BIND_TYPE       20004
#define ZSQL_ATTR_FETCH_PACKAGE_SIZE        20005
#define ZSQL_ATTR_PARAM_AFFECT_ROWS_PTR     20006
#define ZSQL_ATTR_OBJ_DATA_ADJUST           87654

/* Values of connection and statement attributes. */
#define ZSQL_MODE_READ_WRITE                0   /* ZSQL_ATTR_ACCESS_MODE */
#define ZSQL_MODE_READ_ONLY                 1
#define ZSQL_AUTOCOMMIT_OFF                 0   /* ZSQL_ATTR_AUTOCOMMIT */
#define ZSQL_AUTOCOMMIT_ON                  1
#define ZSQL_TXN_READ_COMMITTED             1   /* ZSQL_ATTR_TXN_ISOLATION */
#define ZSQL_TXN_SERIALIZABLE               3
#define ZSQL_CURSOR_FORWARD_ONLY            0   /* ZSQL_ATTR_CURSOR_TYPE */
#define ZSQL_CURSOR_KEYSET_DRIVEN           1
#define ZSQL_CURSOR_DYNAMIC                 2
#define ZSQL_CURSOR_STATIC                  3
#define ZSQL_NONSCROLLABLE                  0   /* ZSQL_ATTR_CURSOR_SCROLLABLE */
#define ZSQL_SCROLLABLE                     1
#define ZSQL_UNSPECIFIED                    0   /* ZSQL_ATTR_CURSOR_SENSITIVITY */
#define ZSQL_INSENSITIVE                    1
#define ZSQL_SENSITIVE                      2
#define ZSQL_CONCUR_READ_ONLY               1   /* ZSQL_ATTR_CONCURRENCY */
#define ZSQL_CONCUR_LOCK                    2
#define ZSQL_CONCUR_ROWVER                  3
#define ZSQL_CONCUR_VALUES                  4
#define ZSQL_UB_OFF                         0   /* ZSQL_ATTR_USE_BOOKMARKS */
#define ZSQL_UB_ON                          1
#define ZSQL_UB_VARIABLE                    2
#define ZSQL_RD_OFF                         0   /* ZSQL_ATTR_RETRIEVE_DATA */
#define ZSQL_RD_ON                          1
#define ZSQL_BIND_BY_COLUMN                 0   /* ZSQL_ATTR_ROW_BIND_TYPE, _PARAM_BIND_TYPE */
#define ZSQL_PARAM_BIND_BY_COLUMN           0

/* Row and parameter-row status values that the calls write into the
   arrays of ZSQL_ATTR_ROW_STATUS_PTR and ZSQL_ATTR_PARAM_STATUS_PTR, and
   the values an application puts into the operation arrays. */
#define ZSQL_ROW_SUCCESS                    0
#define ZSQL_ROW_DELETED                    1
#define ZSQL_ROW_UPDATED                    2
#define ZSQL_ROW_ADDED                      4
#define ZSQL_ROW_ERROR                      5
#define ZSQL_ROW_SUCCESS_WITH_INFO          6
#define ZSQL_PARAM_SUCCESS                  0
#define ZSQL_PARAM_ERROR                    5
#define ZSQL_PARAM_SUCCESS_WITH_INFO        6
#define ZSQL_PARAM_UNUSED                   7
#define ZSQL_ROW_PROCEED                    0
#define ZSQL_ROW_IGNORE                     1
#define ZSQL_PARAM_PROCEED                  0
#define ZSQL_PARAM_IGNORE                   1

/* Orientations of zpi_fetch_scroll. */
#define ZSQL_FETCH_NEXT                     1
#define ZSQL_FETCH_FIRST                    2
#define ZSQL_FETCH_LAST                     3
#define ZSQL_FETCH_PRIOR                    4
#define ZSQL_FETCH_ABSOLUTE                 5
#define ZSQL_FETCH_RELATIVE                 6
#define ZSQL_FETCH_BY_BOOKMARK              7
#define ZSQL_FETCH_BOOKMARK                 8

/* Environments and connections; the generic pair dispatches on the kind.
   Every call answers ZSQL_INVALID_HANDLE for a handle whose kind tag does
   not match, and records nothing then. */
zreturn zpi_alloc_env(zhenv* env);
zreturn zpi_free_env(zhenv env);
zreturn zpi_alloc_con(zhenv env, zhcon* con);
zreturn zpi_free_con(zhcon con);
zreturn zpi_alloc_handle(szint2 hndl_type, zhandle hndl_in, zhandle* hndl_out);
zreturn zpi_free_handle(szint2 hndl_type, zhandle hndl);

/* Completion types of zpi_end_tran. */
#define ZSQL_COMMIT                         0
#define ZSQL_ROLLBACK                       1

/* Children of a connection: statements, explicitly allocated descriptors,
   LOB and BFILE locators. */
zreturn zpi_alloc_stmt(zhcon con, zhstmt* stmt);
zreturn zpi_free_stmt(zhstmt stmt);
zreturn zpi_alloc_desc(zhcon con, zhdesc* desc);
zreturn zpi_free_desc(zhdesc desc);
zreturn zpi_alloc_lob_locator(zhstmt stmt, zhloblctr* loc);
zreturn zpi_alloc_lob_locator2(zhcon con, zhloblctr* loc);
zreturn zpi_free_lob_locator(zhloblctr loc);
/* A locator's value: its length (characters of a CLOB, bytes of a BLOB;
   -1 for NULL), pieces read from a 1-based start, cut, copied to another
   locator and compared with one. */
zreturn zpi_lob_get_length(zhloblctr loc, slength* length);
zreturn zpi_lob_get_length2(zhloblctr loc, szint8* length);
zreturn zpi_lob_read(zhloblctr loc, ulength start, szint2 ctype, slength amount, zpointer buf,
                     slength buf_len, slength* amount_read);
zreturn zpi_lob_read2(zhloblctr loc, uzint8 start, szint2 ctype, slength amount, zpointer buf,
                      slength buf_len, slength* amount_read);
zreturn zpi_lob_read3(zhloblctr loc, uzint8 start, szint2 ctype, slength amount, zpointer buf,
                      slength buf_len, slength* amount_read, slength* written);
/* Writes data from a 1-based start; the amount the server wrote out. */
zreturn zpi_lob_write(zhloblctr loc, ulength start, szint2 ctype, zpointer data, ulength data_len,
                      ulength* amount_written);
zreturn zpi_lob_write2(zhloblctr loc, uzint8 start, szint2 ctype, zpointer data, ulength data_len,
                       ulength* amount_written);
zreturn zpi_lob_truncate(zhloblctr loc, ulength new_len, ulength* length);
zreturn zpi_lob_truncate2(zhloblctr loc, uzint8 new_len, uzint8* length);
zreturn zpi_lob_assign(zhloblctr source, zhloblctr target);
zreturn zpi_lob_is_equal(zhloblctr first, zhloblctr second, szint4* equal);
zreturn zpi_alloc_bfile(zhcon con, zhbfile* bfile);
zreturn zpi_free_bfile(zhbfile bfile);
/* A BFILE's directory object and file name (client code page, absent or
   empty: none), read back with their full lengths, and its bytes read
   from a 1-based start (C type ZSQL_C_BINARY; amount 0: the buffer). */
zreturn zpi_bfile_construct(zhbfile bfile, uzbyte* dir_name, uzbyte* file_name);
zreturn zpi_bfile_get_name(zhbfile bfile, uzbyte* dir_buf, uzint4 dir_buf_len, uzint4* dir_len,
                           uzbyte* file_buf, uzint4 file_buf_len, uzint4* file_len);
zreturn zpi_bfile_read(zhbfile bfile, uzint8 start, szint2 ctype, slength amount, zpointer buf,
                       slength buf_len, slength* amount_read);

/* Transactions, logout and liveness. */
zreturn zpi_commit(zhcon con);
zreturn zpi_rollback(zhcon con);
zreturn zpi_end_tran(szint2 hndl_type, zhandle hndl, szint2 type);
zreturn zpi_kill_con(zhcon con);
zreturn zpi_logout(zhcon con);
szint4 zpi_server_is_alive(const szbyte* server, uzint2 port);
szint4 zpi_con_is_active(zhcon con);

/* Opening a session on a connection: 0, 1 with warnings, 99 when the
   server asks a question (call zpi_login again with the answer as the
   password), -1 or -2. zpi_login2 takes the options record of the
   client's login options as well. */
zreturn zpi_login(zhcon con, szbyte* server, szbyte* user, szbyte* password);
zreturn zpi_login2(zhcon con, szbyte* server, szbyte* user, szbyte* password, zpointer options);

/* Diagnostics of a handle: records are numbered from 1. */
zreturn zpi_get_diag_rec(szint2 hndl_type, zhandle hndl, szint2 rec_num, szint4* err_code,
                         szbyte* err_msg, szint2 buf_sz, szint2* msg_len);
zreturn zpi_get_diag_field(szint2 hndl_type, zhandle hndl, szint2 rec_num, szint2 diag_id,
                           zpointer diag_info, slength buf_len, slength* info_len);

/* Attributes. Gets of texts cut what does not fit (ZSQL_SUCCESS_WITH_INFO)
   and always report the full length. Without an environment handle the
   set call changes a client-wide default, and only before the first
   environment exists. */
zreturn zpi_set_env_attr(zhenv env, szint4 attr_id, zpointer val, szint4 val_len);
zreturn zpi_get_env_attr(zhenv env, szint4 attr_id, zpointer val, szint4 buf_len,
                         szint4* val_len);
zreturn zpi_set_con_attr(zhcon con, szint4 attr_id, zpointer val, szint4 val_len);
zreturn zpi_get_con_attr(zhcon con, szint4 attr_id, zpointer val, szint4 buf_len,
                         szint4* val_len);
zreturn zpi_set_stmt_attr(zhstmt stmt, szint4 attr_id, zpointer val, szint4 val_len);
zreturn zpi_get_stmt_attr(zhstmt stmt, szint4 attr_id, zpointer val, szint4 buf_len,
                          szint4* val_len);

/* Binding of columns and parameters, descriptor fields, records and
   copies. */
/* Application (C) types of bound buffers: text in the client code page
   (NCHAR NUL-terminated, CHAR without the terminator) or in UTF-16
   (WCHAR), numbers, the structures below, a LOB locator handle
   (LOB_HANDLE), a prepared statement handle (RSET), a BFILE locator. */
#define ZSQL_C_NCHAR                        0
#define ZSQL_C_SSHORT                       1
#define ZSQL_C_USHORT                       2
#define ZSQL_C_SLONG                        3
#define ZSQL_C_ULONG                        4
#define ZSQL_C_FLOAT                        5
#define ZSQL_C_DOUBLE                       6
#define ZSQL_C_BIT                          7
#define ZSQL_C_STINYINT                     8
#define ZSQL_C_UTINYINT                     9
#define ZSQL_C_SBIGINT                      10
#define ZSQL_C_UBIGINT                      11
#define ZSQL_C_BINARY                       12
#define ZSQL_C_DATE                         13
#define ZSQL_C_TIME                         14
#define ZSQL_C_TIMESTAMP                    15
#define ZSQL_C_NUMERIC                      16
#define ZSQL_C_INTERVAL_YEAR                17
#define ZSQL_C_INTERVAL_MONTH               18
#define ZSQL_C_INTERVAL_DAY                 19
#define ZSQL_C_INTERVAL_HOUR                20
#define ZSQL_C_INTERVAL_MINUTE              21
#define ZSQL_C_INTERVAL_SECOND              22
#define ZSQL_C_INTERVAL_YEAR_TO_MONTH       23
#define ZSQL_C_INTERVAL_DAY_TO_HOUR         24
#define ZSQL_C_INTERVAL_DAY_TO_MINUTE       25
#define ZSQL_C_INTERVAL_DAY_TO_SECOND       26
#define ZSQL_C_INTERVAL_HOUR_TO_MINUTE      27
#define ZSQL_C_INTERVAL_HOUR_TO_SECOND      28
#define ZSQL_C_INTERVAL_MINUTE_TO_SECOND    29
#define ZSQL_C_DEFAULT                      30
#define ZSQL_C_LOB_HANDLE                   999
#define ZSQL_C_RSET                         1000
#define ZSQL_C_WCHAR                        1001
#define ZSQL_C_BFILE                        1002
#define ZSQL_C_CHAR                         1003

/* SQL types of parameters. */
#define ZSQL_CHAR                           1
#define ZSQL_VARCHAR                        2
#define ZSQL_BIT                            3
#define ZSQL_TINYINT                        5
#define ZSQL_SMALLINT                       6
#define ZSQL_INT                            7
#define ZSQL_BIGINT                         8
#define ZSQL_DEC                            9
#define ZSQL_FLOAT                          10
#define ZSQL_DOUBLE                         11
#define ZSQL_BLOB                           12
#define ZSQL_BOOLEAN                        13
#define ZSQL_DATE                           14
#define ZSQL_TIME                           15
#define ZSQL_TIMESTAMP                      16
#define ZSQL_BINARY                         17
#define ZSQL_VARBINARY                      18
#define ZSQL_CLOB                           19
#define ZSQL_TIME_TZ                        22
#define ZSQL_TIMESTAMP_TZ                   23
#define ZSQL_CLASS                          24
#define ZSQL_RECORD                         25
#define ZSQL_ARRAY                          26
#define ZSQL_SARRAY                         27
#define ZSQL_ROWID                          28
#define ZSQL_INTERVAL_YEAR                  100
#define ZSQL_INTERVAL_MONTH                 101
#define ZSQL_INTERVAL_DAY                   102
#define ZSQL_INTERVAL_HOUR                  103
#define ZSQL_INTERVAL_MINUTE                104
#define ZSQL_INTERVAL_SECOND                105
#define ZSQL_INTERVAL_YEAR_TO_MONTH         106
#define ZSQL_INTERVAL_DAY_TO_HOUR           107
#define ZSQL_INTERVAL_DAY_TO_MINUTE         108
#define ZSQL_INTERVAL_DAY_TO_SECOND         109
#define ZSQL_INTERVAL_HOUR_TO_MINUTE        110
#define ZSQL_INTERVAL_HOUR_TO_SECOND        111
#define ZSQL_INTERVAL_MINUTE_TO_SECOND      112
#define ZSQL_RSET                           119
#define ZSQL_BFILE                          1000

/* ZSQL_DESC_TYPE of every date-time and every interval type, and the
   ZSQL_DESC_DATETIME_INTERVAL_CODE of the date-time types. */
#define ZSQL_DATETIME                       50
#define ZSQL_INTERVAL                       51
#define ZSQL_CODE_DATE                      1
#define ZSQL_CODE_TIME                      2
#define ZSQL_CODE_TIMESTAMP                 3

/* Nullability answered by zpi_desc_column, zpi_desc_param and the
   ZSQL_DESC_NULLABLE field. */
#define ZSQL_NO_NULLS                       0
#define ZSQL_NULLABLE                       1
#define ZSQL_NULLABLE_UNKNOWN               2

/* ZSQL_DESC_UNNAMED and ZSQL_DESC_ALLOC_TYPE. */
#define ZSQL_NAMED                          0
#define ZSQL_UNNAMED                        1
#define ZSQL_DESC_ALLOC_AUTO                1
#define ZSQL_DESC_ALLOC_USER                2

/* Length or indicator values: the value is NULL; a parameter's value
   comes at execution through zpi_param_data and zpi_put_data (with its
   total length when given as ZSQL_LEN_DATA_AT_EXEC(length)); the
   parameter takes its default. */
#define ZSQL_NULL_DATA                      (-1)
#define ZSQL_DATA_AT_EXEC                   (-2)
#define ZSQL_DEFAULT_PARAM                  (-5)
#define ZSQL_LEN_DATA_AT_EXEC_OFFSET        (-100)
#define ZSQL_LEN_DATA_AT_EXEC(length)       (-(length) + ZSQL_LEN_DATA_AT_EXEC_OFFSET)

/* ZSQL_C_NUMERIC: the magnitude times 10 to the scale, little-endian;
   sign 1 for positive or zero, 0 for negative. */
typedef struct zpi_numeric_struct {
    uzbyte precision;
    signed char scale;
    uzbyte sign;
    uzbyte val[16];
} zpi_numeric_struct;

/* ZSQL_C_DATE and ZSQL_C_TIME. */
typedef struct zpi_date_struct {
    szint2 year;
    uzint2 month;
    uzint2 day;
} zpi_date_struct;

typedef struct zpi_time_struct {
    uzint2 hour;
    uzint2 minute;
    uzint2 second;
} zpi_time_struct;

/* ZSQL_C_TIMESTAMP: the fraction in nanoseconds. */
typedef struct zpi_timestamp_struct {
    szint2 year;
    uzint2 month;
    uzint2 day;
    uzint2 hour;
    uzint2 minute;
    uzint2 second;
    uzint4 fraction;
} zpi_timestamp_struct;

/* The interval C types: interval_type is the type's code minus 16
   (ZSQL_IS_*); every field is a magnitude and interval_sign alone is 1
   for a negative value. */
#define ZSQL_IS_YEAR                        1
#define ZSQL_IS_MONTH                       2
#define ZSQL_IS_DAY                         3
#define ZSQL_IS_HOUR                        4
#define ZSQL_IS_MINUTE                      5
#define ZSQL_IS_SECOND                      6
#define ZSQL_IS_YEAR_TO_MONTH               7
#define ZSQL_IS_DAY_TO_HOUR                 8
#define ZSQL_IS_DAY_TO_MINUTE               9
#define ZSQL_IS_DAY_TO_SECOND               10
#define ZSQL_IS_HOUR_TO_MINUTE              11
#define ZSQL_IS_HOUR_TO_SECOND              12
#define ZSQL_IS_MINUTE_TO_SECOND            13

typedef struct zpi_interval_struct {
    uzint4 interval_type;
    szint2 interval_sign;
    union {
        struct {
            uzint4 year;
            uzint4 month;
        } year_month;
        struct {
            uzint4 day;
            uzint4 hour;
            uzint4 minute;
            uzint4 second;
            uzint4 fraction; /* nanoseconds */
        } day_second;
    } intval;
} zpi_interval_struct;

#define ZSQL_PARAM_INPUT                    1
#define ZSQL_PARAM_INPUT_OUTPUT             2
#define ZSQL_PARAM_OUTPUT                   4
#define ZSQL_PARAM_INPUT_OUTPUT_STREAM      8
#define ZSQL_PARAM_OUTPUT_STREAM            16

/* Operations of zpi_set_pos and zpi_bulk_operation, and lock types. */
#define ZSQL_POSITION                       0
#define ZSQL_REFRESH                        1
#define ZSQL_UPDATE                         2
#define ZSQL_DELETE                         3
#define ZSQL_ADD                            4
#define ZSQL_UPDATE_BY_BOOKMARK             5
#define ZSQL_DELETE_BY_BOOKMARK             6
#define ZSQL_LOCK_NO_CHANGE                 0
#define ZSQL_LOCK_EXCLUSIVE                 1
#define ZSQL_LOCK_UNLOCK                    2

#define ZSQL_DESC_CONCISE_TYPE              2
#define ZSQL_COLUMN_LENGTH                  3
#define ZSQL_COLUMN_PRECISION               4
#define ZSQL_COLUMN_SCALE                   5
#define ZSQL_DESC_DISPLAY_SIZE              6
#define ZSQL_DESC_UNSIGNED                  8
#define ZSQL_DESC_FIXED_PREC_SCALE          9
#define ZSQL_DESC_UPDATABLE                 10
#define ZSQL_DESC_AUTO_UNIQUE_VALUE         11
#define ZSQL_DESC_CASE_SENSITIVE            12
#define ZSQL_DESC_SEARCHABLE                13
#define ZSQL_DESC_TYPE_NAME                 14
#define ZSQL_DESC_TABLE_NAME                15
#define ZSQL_DESC_SCHEMA_NAME               16
#define ZSQL_DESC_CATALOG_NAME              17
#define ZSQL_DESC_LABEL                     18
#define ZSQL_DESC_ARRAY_SIZE                20
#define ZSQL_DESC_ARRAY_STATUS_PTR          21
#define ZSQL_DESC_BASE_COLUMN_NAME          22
#define ZSQL_DESC_BASE_TABLE_NAME           23
#define ZSQL_DESC_BIND_OFFSET_PTR           24
#define ZSQL_DESC_BIND_TYPE                 25
#define ZSQL_DESC_DATETIME_INTERVAL_PRECISION 26
#define ZSQL_DESC_LITERAL_PREFIX            27
#define ZSQL_DESC_LITERAL_SUFFIX            28
#define ZSQL_DESC_LOCAL_TYPE_NAME           29
#define ZSQL_DESC_NUM_PREC_RADIX            32
#define ZSQL_DESC_PARAMETER_TYPE            33
#define ZSQL_DESC_ROWS_PROCESSED_PTR        34
#define ZSQL_DESC_ROWVER                    35
#define ZSQL_DESC_DATETIME_FORMAT           1000
#define ZSQL_DESC_COUNT                     1001
#define ZSQL_DESC_TYPE                      1002
#define ZSQL_DESC_LENGTH                    1003
#define ZSQL_DESC_OCTET_LENGTH_PTR          1004
#define ZSQL_DESC_PRECISION                 1005
#define ZSQL_DESC_SCALE                     1006
#define ZSQL_DESC_DATETIME_INTERVAL_CODE    1007
#define ZSQL_DESC_NULLABLE                  1008
#define ZSQL_DESC_INDICATOR_PTR             1009
#define ZSQL_DESC_DATA_PTR                  1010
#define ZSQL_DESC_NAME                      1011
#define ZSQL_DESC_UNNAMED                   1012
#define ZSQL_DESC_OCTET_LENGTH              1013
#define ZSQL_DESC_ALLOC_TYPE                1099
#define ZSQL_DESC_OBJ_DESCRIPTOR            10001
#define ZSQL_DESC_CHARSET                   10002
#define ZSQL_DESC_BIND_PARAMETER_TYPE       10003
#define ZSQL_DESC_IND_BIND_TYPE             10004
#define ZSQL_DESC_OBJ_CLASSID               10005
#define ZSQL_DESC_FENC                      10006
#define ZSQL_DESC_PARAM_AFFECT_ROWS_PTR     10007
#define ZSQL_DESC_CHAR_FLAG                 10008
#define ZSQL_DESC_CHAR_SIZE                 10009
#define ZSQL_DESC_DATETIME_FORMAT2          10010
#define ZSQL_DESC_PARAM_ROWS_IS_NULL_PTR    10011
#define ZSQL_DESC_SERVER_TYPE               20000
#define ZSQL_DESC_OBJ_DESCRIPTOR2           30001

zreturn zpi_bind_col(zhstmt stmt, uzint2 col, szint2 ctype, zpointer data, slength buffer_len,
                     slength* len_ind_ptr);
zreturn zpi_bind_col2(zhstmt stmt, uzint2 col, szint2 ctype, zpointer data, slength buffer_len,
                      slength* len_ind_ptr, slength* written_len_ptr);
zreturn zpi_unbind_columns(zhstmt stmt);
zreturn zpi_bind_param(zhstmt stmt, uzint2 no, szint2 direction, szint2 ctype, szint2 sqltype,
                       ulength precision, szint2 scale, zpointer data, slength buffer_len,
                       slength* len_ind_ptr);
zreturn zpi_bind_param2(zhstmt stmt, uzint2 no, szint2 direction, szint2 ctype, szint2 sqltype,
                        ulength precision, szint2 scale, zpointer data, slength buffer_len,
                        slength* len_ind_ptr, slength* written_len_ptr);
zreturn zpi_unbind_params(zhstmt stmt);

zreturn zpi_set_desc_field(zhdesc desc, uzint2 rec_num, szint2 field_id, zpointer value,
                           szint4 length);
zreturn zpi_get_desc_field(zhdesc desc, uzint2 rec_num, szint2 field_id, zpointer value,
                           szint4 buf_len, szint4* length);
zreturn zpi_set_desc_rec(zhdesc desc, uzint2 rec_num, szint2 type, szint2 sub_type,
                         slength length, szint2 precision, szint2 scale, zpointer data,
                         slength* str_len, slength* indicator);
zreturn zpi_get_desc_rec(zhdesc desc, uzint2 rec_num, szbyte* name, szint2 buf_len,
                         szint2* name_len, szint2* type, szint2* sub_type, slength* length,
                         szint2* precision, szint2* scale, szint2* nullable);
zreturn zpi_copy_desc(zhdesc source, zhdesc target);

zreturn zpi_prepare(zhstmt stmt, szbyte* sql);
zreturn zpi_prepare2(zhstmt stmt, szbyte* sql);

/* Executes the prepared statement with its bound parameter arrays. */
zreturn zpi_exec(zhstmt stmt);
/* Prepares and executes an SQL text in one exchange. */
zreturn zpi_exec_direct(zhstmt stmt, szbyte* sql);
/* The next row of the result into the bound columns; ZSQL_NO_DATA past
   the last. rows_fetched may be null. */
zreturn zpi_fetch(zhstmt stmt, ulength* rows_fetched);
/* Moves to the row set an orientation names (ZSQL_FETCH_*) and fills the
   bound buffers; only ZSQL_FETCH_NEXT on a forward-only cursor. */
zreturn zpi_fetch_scroll(zhstmt stmt, szint2 orientation, slength offset, ulength* rows_fetched);
zreturn zpi_close_cursor(zhstmt stmt);
/* One column of the row under the cursor (0: its bookmark); called again
   on the same column it goes on where the previous call stopped and
   answers ZSQL_NO_DATA once the value is whole. */
zreturn zpi_get_data(zhstmt stmt, uzint2 column, szint2 ctype, zpointer buf, slength buf_len,
                     slength* len_ind);
zreturn zpi_get_data2(zhstmt stmt, uzint2 column, szint2 ctype, zpointer buf, slength buf_len,
                      slength* len_ind, slength* written_len);
/* Moves to the next result set; ZSQL_NO_DATA when none follows. */
zreturn zpi_more_results(zhstmt stmt);
/* Data at execution: names the parameter that waits for its value
   (ZSQL_NEED_DATA with its bound pointer) or, after ZSQL_PARAM_DATA_AVAILABLE,
   the next streamed output parameter; zpi_put_data hands a piece over
   (ZSQL_NULL_DATA for NULL, ZSQL_NTS for a terminated text). */
zreturn zpi_param_data(zhstmt stmt, zpointer* value);
zreturn zpi_put_data(zhstmt stmt, zpointer data, slength length);
/* Changes rows of an updatable result through the bound column buffers:
   row 1.. of the row set, 0 for all of them (ZSQL_POSITION, ZSQL_UPDATE,
   ZSQL_DELETE, ZSQL_ADD), or by the bookmarks bound to column 0. */
zreturn zpi_set_pos(zhstmt stmt, ulength row, uzint2 operation, uzint2 lock_type);
zreturn zpi_bulk_operation(zhstmt stmt, uzint2 operation);
/* The result's columns: their count, one column's description (column 0:
   the bookmark) and one attribute of a column by ZSQL_DESC_* identifier.
   Texts that do not fit are cut with ZSQL_SUCCESS_WITH_INFO. */
zreturn zpi_number_columns(zhstmt stmt, szint2* count);
zreturn zpi_desc_column(zhstmt stmt, szint2 column, szbyte* name, szint2 buf_len, szint2* name_len,
                        szint2* sql_type, ulength* size, szint2* digits, szint2* nullable);
zreturn zpi_col_attr(zhstmt stmt, uzint2 column, uzint2 id, zpointer buf, szint2 buf_len,
                     szint2* length, slength* value);
/* The rows the last statement changed; for a query the rows of its
   result when the cursor can tell, else -1. */
zreturn zpi_row_count(zhstmt stmt, szint8* rows);
/* Asks the server for the plan of the prepared statement, then readable as
   the statement's diagnostic field ZSQL_DIAG_EXPLAIN. */
zreturn zpi_get_explain(zhstmt stmt);

/* The statement's cursor name: 1 to 128 characters (len may be ZSQL_NTS);
   read back cut to the buffer with ZSQL_SUCCESS_WITH_INFO, the full length
   always in name_len. */
zreturn zpi_set_cursor_name(zhstmt stmt, szbyte* name, szint2 len);
zreturn zpi_get_cursor_name(zhstmt stmt, szbyte* buf, szint2 buf_len, szint2* name_len);
/* The prepared statement's parameters: their count and one's description
   (a statement prepared on the client only is prepared on the server
   first). Out pointers may be null. */
zreturn zpi_number_params(zhstmt stmt, uzint2* count);
zreturn zpi_desc_param(zhstmt stmt, uzint2 number, szint2* sql_type, ulength* size,
                       szint2* digits, szint2* nullable);
/* Closes an idle statement's cursor; a statement busy on another thread
   is cancelled by the server, reached on a connection of its own. */
zreturn zpi_cancel(zhstmt stmt);

zreturn zpi_build_rowid(zhcont con, szint4 first, szint8 second, uzint8 rowno, szbyte* buf,
                        uzint4 buf_len, uzint4* len_out);
zreturn zpi_rowid_to_char(zhcont con, szbyte* bin, uzint4 bin_len, szbyte* buf, uzint4 buf_len,
                          uzint4* len_out);
zreturn zpi_char_to_rowid(zhcont con, szbyte* text, uzint4 text_len, szbyte* buf, uzint4 buf_len,
                          uzint4* len_out);

/* Catalog functions: each runs a query over the system tables on the
   statement, whose result set is then fetched like any other. Names are
   given with their byte length or ZSQL_NTS; pattern arguments take "%"
   and "_" with a backslash as escape unless ZSQL_ATTR_METADATA_ID is 1. */
#define ZSQL_BEST_ROWID 1
#define ZSQL_ROWVER     2
/* The unique argument of zpi_statistics. */
#define ZSQL_INDEX_UNIQUE 0
#define ZSQL_INDEX_ALL    1
/* The scope argument of the special columns: only the current row has
   any. */
#define ZSQL_SCOPE_CURROW 0
zreturn zpi_tables(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                   szint2 schema_len, uzbyte* table, szint2 table_len, uzbyte* types,
                   szint2 types_len);
zreturn zpi_columns(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                    szint2 schema_len, uzbyte* table, szint2 table_len, uzbyte* column,
                    szint2 column_len);
zreturn zpi_columns2(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                     szint2 schema_len, uzbyte* table, szint2 table_len, uzbyte* column,
                     szint2 column_len);
zreturn zpi_statistics(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                       szint2 schema_len, uzbyte* table, szint2 table_len, uzint2 unique,
                       uzint2 reserved);
zreturn zpi_specialcolumns(zhstmt stmt, uzint2 id_type, uzbyte* catalog, szint2 catalog_len,
                           uzbyte* schema, szint2 schema_len, uzbyte* table, szint2 table_len,
                           uzint2 scope, uzint2 nullable);
zreturn zpi_specialcolumns2(zhstmt stmt, uzint2 id_type, uzbyte* catalog, szint2 catalog_len,
                            uzbyte* schema, szint2 schema_len, uzbyte* table, szint2 table_len,
                            uzint2 scope, uzint2 nullable);
zreturn zpi_primarykeys(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                        szint2 schema_len, uzbyte* table, szint2 table_len);
zreturn zpi_foreignkeys(zhstmt stmt, uzbyte* pk_catalog, szint2 pk_catalog_len, uzbyte* pk_schema,
                        szint2 pk_schema_len, uzbyte* pk_table, szint2 pk_table_len,
                        uzbyte* fk_catalog, szint2 fk_catalog_len, uzbyte* fk_schema,
                        szint2 fk_schema_len, uzbyte* fk_table, szint2 fk_table_len);
zreturn zpi_tableprivileges(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                            szint2 schema_len, uzbyte* table, szint2 table_len);
zreturn zpi_columnprivileges(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                             szint2 schema_len, uzbyte* table, szint2 table_len, uzbyte* column,
                             szint2 column_len);
zreturn zpi_procedures(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                       szint2 schema_len, uzbyte* proc, szint2 proc_len);
zreturn zpi_procedurecolumns(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                             szint2 schema_len, uzbyte* proc, szint2 proc_len, uzbyte* column,
                             szint2 column_len);
zreturn zpi_procedurecolumns2(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                              szint2 schema_len, uzbyte* proc, szint2 proc_len, uzbyte* column,
                              szint2 column_len);

/* Wide-character entry points: texts are UTF-16 in 16-bit units of the
   machine's byte order, lengths and buffer sizes in bytes. Each behaves as
   the call without the W; returned texts report their full UTF-16 byte
   length and are cut at whole characters, NUL-terminated. */
zreturn zpi_set_con_attrW(zhcon con, szint4 attr_id, zpointer val, szint4 val_len);
zreturn zpi_get_con_attrW(zhcon con, szint4 attr_id, zpointer val, szint4 buf_len,
                          szint4* val_len);
zreturn zpi_loginW(zhcon con, uzint2* server, uzint2* user, uzint2* password);
zreturn zpi_exec_directW(zhstmt stmt, uzint2* sql, szint4 sql_len);
zreturn zpi_prepareW(zhstmt stmt, uzint2* sql, szint4 sql_len);
zreturn zpi_desc_columnW(zhstmt stmt, szint2 column, uzint2* name, szint2 buf_len,
                         szint2* name_len, szint2* sql_type, ulength* size, szint2* digits,
                         szint2* nullable);
zreturn zpi_col_attrW(zhstmt stmt, uzint2 column, uzint2 id, zpointer buf, szint2 buf_len,
                      szint2* length, slength* value);
zreturn zpi_set_desc_fieldW(zhdesc desc, uzint2 rec_num, szint2 field_id, zpointer value,
                            szint4 length);
zreturn zpi_get_desc_fieldW(zhdesc desc, uzint2 rec_num, szint2 field_id, zpointer value,
                            szint4 buf_len, szint4* length);
zreturn zpi_get_desc_recW(zhdesc desc, uzint2 rec_num, uzint2* name, szint2 buf_len,
                          szint2* name_len, szint2* type, szint2* sub_type, slength* length,
                          szint2* precision, szint2* scale, szint2* nullable);
zreturn zpi_get_diag_recW(szint2 hndl_type, zhandle hndl, szint2 rec_num, szint4* err_code,
                          uzint2* err_msg, szint2 buf_sz, szint2* msg_len);
zreturn zpi_get_diag_fieldW(szint2 hndl_type, zhandle hndl, szint2 rec_num, szint2 diag_id,
                            zpointer diag_info, slength buf_len, slength* info_len);
zreturn zpi_get_dataW(zhstmt stmt, uzint2 column, szint2 ctype, zpointer buf, slength buf_len,
                      slength* len_ind);
zreturn zpi_lob_readW(zhloblctr loc, ulength start, szint2 ctype, slength amount, zpointer buf,
                      slength buf_len, slength* amount_read);
zreturn zpi_lob_readW2(zhloblctr loc, uzint8 start, szint2 ctype, slength amount, zpointer buf,
                       slength buf_len, slength* amount_read);
zreturn zpi_lob_readW3(zhloblctr loc, uzint8 start, szint2 ctype, slength amount, zpointer buf,
                       slength buf_len, slength* amount_read, slength* written);
zreturn zpi_lob_writeW(zhloblctr loc, ulength start, szint2 ctype, zpointer data,
                       ulength data_len, ulength* amount_written);
zreturn zpi_lob_writeW2(zhloblctr loc, uzint8 start, szint2 ctype, zpointer data,
                        ulength data_len, ulength* amount_written);
/* BFILE directory and file names (at most 128 and 256 bytes in the
   server's code page); a locator holding a server value keeps its names. */
zreturn zpi_bfile_constructW(zhbfile bfile, uzint2* dir, uzint4 dir_len, uzint2* file,
                             uzint4 file_len);
zreturn zpi_bfile_get_nameW(zhbfile bfile, uzint2* dir, uzint4 dir_size, uzint4* dir_len,
                            uzint2* file, uzint4 file_size, uzint4* file_len);
/* User-defined object types: a descriptor names a type (kind 7), a value
   handle bound to it holds one value (kind 6). */
#define ZSQL_C_CLASS                        31
#define ZSQL_C_RECORD                       32
#define ZSQL_C_ARRAY                        33
#define ZSQL_C_SARRAY                       34
#define ZSQL_ATTR_OBJ_TYPE                  1
#define ZSQL_ATTR_OBJ_PREC                  2
#define ZSQL_ATTR_OBJ_SCALE                 3
#define ZSQL_ATTR_OBJ_DESC                  4
#define ZSQL_ATTR_OBJ_FIELD_COUNT           5
#define ZSQL_ATTR_OBJ_NAME                  6
#define ZSQL_ATTR_OBJ_SCHAME                7
#define ZSQL_ATTR_OBJ_KEY_TYPE              8
#define ZSQL_ATTR_OBJ_CLNT_TYPE             9
#define ZSQL_ATTR_OBJ_VAL_COUNT             1
zreturn zpi_desc_obj(zhcon con, szbyte* schema, szbyte* name, zhobjdesc* out);
zreturn zpi_desc_obj2(zhcon con, szbyte* schema, szbyte* qualifier, szbyte* name, zhobjdesc* out);
zreturn zpi_free_obj_desc(zhobjdesc desc);
zreturn zpi_get_obj_desc_attr(zhobjdesc desc, uzint4 field_no, uzint2 attr, zpointer buf, uzint4 buf_len,
                              slength* out_len);
/* The name (6) and schema (7) attributes in UTF-16; the others as the narrow call. */
zreturn zpi_get_obj_desc_attrW(zhobjdesc desc, uzint4 field_no, uzint2 attr, zpointer buf, uzint4 buf_len,
                               slength* out_len);
zreturn zpi_alloc_obj(zhcon con, zhobj* out);
zreturn zpi_free_obj(zhobj obj);
zreturn zpi_bind_obj_desc(zhobj obj, zhobjdesc desc);
zreturn zpi_unbind_obj_desc(zhobj obj);
/* Slots are numbered from 1; a length of -1 is NULL. The data is not
   copied: it must stay valid until the value is sent. */
zreturn zpi_set_obj_val(zhobj obj, uzint4 no, uzint2 ctype, zpointer data, slength len);
zreturn zpi_set_indtab_node(zhobj obj, uzint2 key_ctype, zpointer key, slength key_len, uzint2 val_ctype,
                            zpointer val, slength val_len);
zreturn zpi_get_obj_val(zhobj obj, uzint4 no, uzint2 ctype, zpointer buf, uzint4 buf_len, slength* out_len);
zreturn zpi_get_obj_attr(zhobj obj, uzint4 field_no, uzint2 attr, zpointer buf, uzint4 buf_len,
                         slength* out_len);
/* Cursor names in UTF-16; lengths in bytes. */
zreturn zpi_set_cursor_nameW(zhstmt stmt, uzint2* name, szint2 len);
zreturn zpi_get_cursor_nameW(zhstmt stmt, uzint2* buf, szint2 buf_len, szint2* name_len);

ZQ_END_DECLS

#endif
