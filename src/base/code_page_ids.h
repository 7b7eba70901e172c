/* The numbers of the code pages. They sit below the OS layer because the
   message language and the error catalogue choose code pages by number
   while the converters that use them live in the scalar layer; the scalar
   code-page module includes this header and gives them their names. */
#ifndef ZIZ_BASE_CODE_PAGE_IDS_H
#define ZIZ_BASE_CODE_PAGE_IDS_H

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
