/* The fast loader's calls: descriptions of a table, its index, columns
   and MPP distribution, the load's settings, packed column batches, LOB
   values, identity refresh, intervals, the clearing of a load, and a
   table read back as packed batch blocks. Names are NUL-terminated texts
   in the client's code page; answers come back as the server's bytes,
   refused with -70084 when longer than the caller's capacity. No call
   writes an API trace record. */
#ifndef ZIZ_CLIENT_EXT_ZPI_BCP_H
#define ZIZ_CLIENT_EXT_ZPI_BCP_H

#include <stdint.h>

#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Get batch: the caller's buffer is too small for the waiting block. */
#define ZPI_FLDR_BUF_SHORT (-503)
/* Insert with this batch word and no data commits instead. */
#define ZPI_FLDR_COMMIT_WORD 0xFFFFFFFFu

zreturn zpi_fldr_get_table_info(zhcon con, uzbyte opt1, const char* schema, const char* table,
                                uzbyte opt2, szint2* a, szint2* b, szint2* c, uzbyte* buf,
                                uzint4 capacity, uzint4* out_len, szint4* d, szint4* e, szint4* f,
                                uzint2* g);
zreturn zpi_fldr_get_index_info(zhcon con, const char* schema, const char* table, uzbyte opt1,
                                uzbyte opt2, uzint4 opt3, szint4* value, uzbyte* buf, uzint4 capacity,
                                uzint4* out_len);
zreturn zpi_fldr_get_col_info(zhcon con, const char* schema, const char* table, uzbyte* buf,
                              uzint4 capacity, uzint4* out_len, szint2* count, szint4* value);
/* block: u16 value, u16 length and text 1, u16 length and text 2. */
zreturn zpi_fldr_col_fun_info(zhcon con, const uzbyte* block, uzbyte* buf, uzint4 capacity,
                              uzint4* out_len);
zreturn zpi_fldr_get_mpp_info(zhcon con, uzbyte opt1, const char* schema, const char* table,
                              uzbyte hdr2, uzbyte hdr3, uzbyte* buf, uzint4 capacity, uzint4* out_len);
/* items: i32 count and count 9-byte items; extra: its first i32 is its
   whole length; list: 6-byte entries, list_count of them. */
zreturn zpi_fldr_set(zhcon con, const char* schema, const char* table, uzint4 s1, uzint4 s2, uzint4 s3,
                     uzint4 s4, uzint4 s5, uzint4 s6, uzint4 s7, uzint4 s8, uzint4 s9, uzint4 s10,
                     const char* third, uzint2 w1, uzint2 w2, uzbyte b1, uzbyte b2, uzbyte b3,
                     const uzbyte* list, uzint2 list_count, const uzbyte* items, const uzbyte* extra);
zreturn zpi_fldr_set_huge_sub(zhcon con, const char* schema, const char* table, uzint4 s1, uzint4 s2,
                              uzint4 s3, uzint4 s4, uzint4 s5, uzint4 s6, uzint4 s7, uzint4 s8,
                              uzint4 s9, uzint4 s10, const char* ignored1, uzint2 w1, uzint2 w2,
                              uzbyte ignored2);
zreturn zpi_fldr_insert(zhcon con, uzint4 batch_word, const uzbyte* data, uzint4 length);
/* A message framed by the caller (64-byte header and body), sent on the
   primary's port as it stands. */
zreturn zpi_fldr_insert_direct(zhcon con, uzbyte* message, uzint4 length);
zreturn zpi_fldr_clear(zhcon con, uzint4 option, szint4* value, uzbyte* buf, uzint4 capacity,
                       uzint4* out_len);
zreturn zpi_fldr_select(zhstmt stmt, const char* sql, uzint2 value);
/* The next packed block of a select: 0 with *out_len, 100 when every row
   was handed out, -503 with the needed *out_len (the block is kept). */
zreturn zpi_fldr_get_bdta(zhstmt stmt, uzbyte** buf, uzint4 capacity, uzint4* out_len);
zreturn zpi_fldr_fresh_identity(zhcon con, const char* schema, const char* table, szint8 value);
zreturn zpi_fldr_get_lob_flag(zhcon con, szint4* flag);
/* first and second receive up to 128 bytes and a NUL; values has room for
   capacity entries. */
zreturn zpi_get_table_fast_insert_info(zhstmt stmt, szint4* flag, char* first, char* second,
                                       uzint2* count, szint2* values, uzint2 capacity);
/* image: the stored LOB locator form, 29 bytes when its i32 at byte 9 is
   -1, else 21; replaced by the LOB's new image. */
zreturn zpi_fldr_put_lob(zhcon con, const char* name1, const char* name2, uzint2 value, uzbyte* image,
                         uzbyte option, const uzbyte* data, uzint4 length);
zreturn zpi_fldr_interval(zhcon con, uzint4 opt1, uzint4 opt2, uzbyte opt3, const uzbyte* data,
                          uzint4 length, uzbyte* buf, uzint4 capacity, uzint4* out_len);
zreturn zpi_fldr_nset(zhcon con, uzint2 value, const uzbyte* data, uzint4 length);
zreturn zpi_fldr_nset_huge_sub(zhcon con, uzint2 value, const uzbyte* data, uzint4 length);
zreturn zpi_fldr_stmt_set_inner(zhstmt stmt, uzbyte flag);

ZQ_END_DECLS

#endif
