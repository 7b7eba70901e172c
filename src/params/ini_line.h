/* The line syntax every text configuration file of the server shares: a
   line reader over a file image in memory, empty and comment lines,
   KEY = VALUE lines (and the timer file's variant), [section] lines,
   rows of words, unsigned integers. No tool allocates or locks. */
#ifndef ZIZ_PARAMS_INI_LINE_H
#define ZIZ_PARAMS_INI_LINE_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* A line copy holds 4,095 characters and a terminator. */
#define INI_LINE_SIZE 4096
#define INI_LINE_MAX 4095
/* Section names and words hold up to 128 characters (a word fewer). */
#define INI_NAME_MAX 128
#define INI_WORD_SIZE 128

int32_t ini_is_newline(const char* p);
/* Copies the line starting at pos into line (n + 1 bytes at least) and
   stores where the next line starts; never reads at or beyond total. */
void ini_read_line(const char* text, uint32_t pos, char* line, uint32_t n, uint32_t* next,
                   uint32_t total);
int32_t ini_is_empty_line(const char* line);
/* key and value hold as many bytes as line. */
int32_t ini_decode_line(const char* line, char* key, char* value);
int32_t ini_decode_line_ex(const char* line, char* key, char* value);
/* name holds INI_NAME_MAX + 1 bytes. */
int32_t ini_decode_subname(const char* line, char* name);
int32_t ini_decode_line_to_str(void* ctx, const char* text, char* word);
int32_t ini_decode_line_to_str_array(void* ctx, const char* text, uint32_t count,
                                     char (*words)[INI_WORD_SIZE]);
int32_t ini_is_integer(char* text);
int32_t ini_path_get_name(const char* path, char* out);
uint32_t ini_find_prime(uint32_t start);

ZQ_END_DECLS

#ifdef __cplusplus
#include <string>
namespace ziz_params {
/* A value as written into a configuration file: as it stands when the line
   reader gives it back unchanged, else in single quotes, quotes doubled. */
std::string ini_quote_value(const char* text);
} // namespace ziz_params
#endif

#endif
