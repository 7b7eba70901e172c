/* The workers behind the ROWID calls of the interface (zpi.h): each
   checks the connection, clears its diagnostics and does the call. */
#ifndef ZIZ_STATEMENT_ZPI_ROWID_H
#define ZIZ_STATEMENT_ZPI_ROWID_H

#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

zreturn zpi_build_rowid_inner(zhcont con, szint4 first, szint8 second, uzint8 rowno,
                              szbyte* buf, uzint4 buf_len, uzint4* len_out);
zreturn zpi_rowid_to_char_inner(zhcont con, szbyte* bin, uzint4 bin_len, szbyte* buf,
                                uzint4 buf_len, uzint4* len_out);
zreturn zpi_char_to_rowid_inner(zhcont con, szbyte* text, uzint4 text_len, szbyte* buf,
                                uzint4 buf_len, uzint4* len_out);

ZQ_END_DECLS

#endif
