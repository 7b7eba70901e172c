/* BFILE locators: a directory object and a file name of the server, set
   by the application to bind them, read back, and the file's bytes read
   piece by piece through a locator that came from the server. */
#ifndef ZIZ_CLIENT_EXT_ZPI_BFILE_H
#define ZIZ_CLIENT_EXT_ZPI_BFILE_H

#include <stdint.h>

#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Bytes asked for in one round trip. */
#define ZPI_BFILE_PIECE 31616

zreturn zpi_bfile_construct_inner(zhbfile bfile, const uzbyte* dir_name, const uzbyte* file_name);
zreturn zpi_bfile_get_name_inner(zhbfile bfile, uzbyte* dir_buf, uzint4 dir_buf_len,
                                 uzint4* dir_len, uzbyte* file_buf, uzint4 file_buf_len,
                                 uzint4* file_len);
zreturn zpi_bfile_read_inner(zhbfile bfile, uzint8 start, szint2 ctype, slength amount,
                             zpointer buf, slength buf_len, slength* amount_read);

ZQ_END_DECLS

#endif
