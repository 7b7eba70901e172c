/* The writer of zq.ini: the whole text generated from the parameter table
   and the file image, temporary parameter files, the file-image values by
   number, and the console title naming the running server. */
#ifndef ZIZ_PARAMFILES_INI_WRITE_H
#define ZIZ_PARAMFILES_INI_WRITE_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct rt_memobj;
struct zqstr;

/* One line of zq.ini is formatted into a buffer of this many bytes; the
   reader keeps at most this less one of a line. */
#define INI_LINE_BUF 4096
/* Buffers given to ini_gen_tmp_ini_path hold this many bytes. */
#define INI_TMP_PATH_SIZE 512

int32_t ini_gen_ini_cache_in_mem(void* ctx, struct rt_memobj* memobj, struct zqstr* builder);
int32_t ini_gen_tmp_ini_path(char* buf, const char* name);
int32_t ini_gen_tmp_ini_file(const char* path);
uint32_t ini_get_tmp_ini_value(void* ctx, uint32_t number);
double ini_get_tmp_ini_double_value(void* ctx, uint32_t number);
char* ini_get_tmp_ini_str_value(void* ctx, uint32_t number);
void ini_show_title_and_port(void);
void ini_clear_title_and_port(void);

ZQ_END_DECLS

#ifdef __cplusplus
#include <stddef.h>
#include <string>
namespace ziz_paramfiles {
/* The generated text of zq.ini from the file image, under ini_mutex held
   by the caller: 0, or -503 and nothing in text. */
int32_t gen_ini_text(void* ctx, std::string* text);
/* Writes text over path through the crash-safe rewrite, keeping the old
   file's mode and owner (a text that holds a key is never readable by
   others): 0, -140 when the new file cannot be created, -523 when a later
   step fails. */
int32_t write_ini_text(const char* path, const std::string& text);
/* Whether a zq.ini text has a line that sets a key. */
bool text_holds_secret(const char* text, size_t size);
/* The zq.ini text image (size bytes) with the lines of one row, and of
   the rows that share its value, made from the file image; every other
   line stays byte for byte, a row the image lacks is added at its end.
   0 or -503. */
int32_t edit_ini_text(const char* image, uint32_t size, uint32_t number, std::string* out);
} // namespace ziz_paramfiles
#endif

#endif
