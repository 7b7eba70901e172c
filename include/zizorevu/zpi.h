/*
 * zizorevu call-level interface: handle and argument types, the result
 * codes and the zpi_ entry points. Applications include this header; it
 * compiles as C99 and as C++.
 */
#ifndef ZIZOREVU_ZPI_H
#define ZIZOREVU_ZPI_H

#include <stdint.h>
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
zreturn zpi_get_explain(zhstmt stmt);
zreturn zpi_alloc_desc(zhcon con, zhdesc* desc);
zreturn zpi_free_desc(zhdesc desc);
zreturn zpi_alloc_lob_locator(zhstmt stmt, zhloblctr* loc);
zreturn zpi_alloc_lob_locator2(zhcon con, zhloblctr* loc);
zreturn zpi_free_lob_locator(zhloblctr loc);
zreturn zpi_alloc_bfile(zhcon con, zhbfile* bfile);
zreturn zpi_free_bfile(zhbfile bfile);

/* Transactions, logout and liveness. */
zreturn zpi_commit(zhcon con);
zreturn zpi_rollback(zhcon con);
zreturn zpi_end_tran(szint2 hndl_type, zhandle hndl, szint2 type);
zreturn zpi_kill_con(zhcon con);
zreturn zpi_logout(zhcon con);
szint4 zpi_server_is_alive(const szbyte* server, uzint2 port);
szint4 zpi_con_is_active(zhcon con);

/* Diagnostics of a handle: records are numbered from 1. */
zreturn zpi_get_diag_rec(szint2 hndl_type, zhandle hndl, szint2 rec_num, szint4* err_code,
                         szbyte* err_msg, szint2 buf_sz, szint2* msg_len);
zreturn zpi_get_diag_field(szint2 hndl_type, zhandle hndl, szint2 rec_num, szint2 diag_id,
                           zpointer diag_info, slength buf_len, slength* info_len);

ZQ_END_DECLS

#endif
