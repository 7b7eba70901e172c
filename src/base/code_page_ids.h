/* The numbers of the code pages. They sit below the OS layer because the
   message language and the error catalogue choose code pages by number
   while the converters that use them live in the scalar layer; the scalar
   code-page module includes this header and gives them their names. The
   numbers are the public header's, which applications set as
   ZSQL_ATTR_LOCAL_CODE. */
#ifndef ZIZ_BASE_CODE_PAGE_IDS_H
#define ZIZ_BASE_CODE_PAGE_IDS_H

#include <zizorevu/zq_code_page.h>

#endif
