/* Tuple dumps for debugging (one console line, or a multi-line dump to the
   console or a file) and the two row steps of the data unloader: a record
   read into a tuple with relaxed rules, and one text line per row with
   in-record LOB contents going to a separate data buffer. */
#ifndef ZIZ_ROWS_TUPLE4_PRINT_H
#define ZIZ_ROWS_TUPLE4_PRINT_H

#include <stdint.h>

#include "os/mem_obj.h"
#include "rows/tuple4.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* One value and its separating blanks on the console. */
void tuple4_dop_data_print(dop_data* node, uint16_t code);
/* The user values of a tuple (and an object table's OID and row
   information) on one console line. */
void tuple4_print_simple(tuple4* tuple, nrec_desc* desc);
/* A multi-line dump to the console, or with to_file appended to the file
   at path (created 0600; a symbolic link is not followed). */
void tuple4_print(void* session, tuple4* tuple, nrec_desc* desc, int32_t to_file,
                  const char* path);

/* The unloader's read of a record: a new tuple with the user fields, or
   null with *code set (-6105 for a record over the descriptor's
   max_rec_len). *rec_bytes grows by what the fields take in the record. */
tuple4* tuple4_from_nrec_for_zqdul(void* session, rt_memobj* memobj, const uint8_t* rec,
                                   nrec_desc* desc, uint16_t* rec_bytes, int32_t* code);

/* Appends the tuple's line at line[*line_len], "|" between the fields, a
   newline and a zero byte that the length does not count; in-record LOB
   data goes to lob_buf at *lob_len, named in the line as
   "<lob_name>:<offset>:<length>". 0; -1 for a value that cannot be
   printed or a line or LOB buffer too small for the row, with nothing
   appended to either; a LOB hook's code. */
int32_t tuple4_print_zqdul_file(void* session, rt_memobj* memobj, tuple4* tuple,
                                nrec_desc* desc, char* line, uint32_t line_cap,
                                uint32_t* line_len, const char* lob_name, uint8_t* lob_buf,
                                uint32_t lob_cap, uint32_t* lob_len, int64_t* lob_off);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_rows {

/* Type families as both printers group them. */
bool print_is_text_code(uint32_t code);
bool print_is_time_code(uint32_t code);
bool print_is_small_int_code(uint32_t code);
bool print_is_dec_code(uint32_t code);
/* Room for a ROWID's base64 text and its terminator. */
constexpr uint32_t kPrintRowidBuf = 32;
/* The base64 text of a ROWID node in buf, or null when it cannot be made. */
const char* print_rowid_text(const dop_data* node, char* buf);

}  // namespace ziz_rows
#endif

#endif
