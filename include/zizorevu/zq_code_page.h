/*
 * The ids of the code pages: the values of ZSQL_ATTR_LOCAL_CODE and of the
 * service file's CHAR_CODE, and the numbers by which the library's text
 * conversions name a code page. A header of its own so that the library's
 * lowest layers take the same numbers without the call-level interface.
 */
#ifndef ZIZOREVU_ZQ_CODE_PAGE_H
#define ZIZOREVU_ZQ_CODE_PAGE_H

#define PG_UTF8 1
#define PG_GBK 2
#define PG_BIG5 3
#define PG_ISO_8859_9 4
#define PG_EUC_JP 5
#define PG_EUC_KR 6
#define PG_KOI8R 7
#define PG_ISO_8859_1 8
#define PG_SQL_ASCII 9
#define PG_GB18030 10
#define PG_ISO_8859_11 11
#define PG_UTF16 12

#endif
