/*
 * zizorevu call-level interface: handle and argument types and the result
 * codes of the zpi_ functions. Applications include this header; it compiles
 * as C99 and as C++.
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

ZQ_END_DECLS

#endif
