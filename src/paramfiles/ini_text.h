/* Text parameters by number: the live record, the file image and any
   record laid out like the value record. Five list texts grow from their
   inline buffer into a heap buffer that the record owns until
   ini_clear_trash. Every store is bounded by its field. */
#ifndef ZIZ_PARAMFILES_INI_TEXT_H
#define ZIZ_PARAMFILES_INI_TEXT_H

#include <stdint.h>

#include "params/ini_info.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define INI_CACHE_TEXT_SIZE 32768

void ini_set_str_value(uint32_t number, const char* text);
void ini_set_str_value_with_len(uint32_t number, const char* text, uint32_t length);
void ini_set_long_str_value(uint32_t number, int32_t which, const char* text, uint32_t length);
void ini_set_ini_info_value_string(void* ctx, ini_info* record, uint32_t number, const char* text);
void ini_clear_trash(ini_info* record);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_paramfiles {
/* Bytes of a text row's field including the terminator (a list text: its
   inline buffer); 0 for a row that is not a text. */
uint32_t text_width(uint32_t number);
/* The longest text a row takes: its width less the terminator. */
inline uint32_t text_max(uint32_t number)
{
    const uint32_t w = text_width(number);
    return w == 0 ? 0 : w - 1;
}
/* Copies at most width - 1 bytes of text into field and terminates. */
void put_text(char* field, uint32_t width, const char* text, uint32_t length);
/* The record's inline buffer of a list text, or NULL for another row. */
char* list_inline(ini_info* record, uint32_t number);
char** list_pointer(ini_info* record, uint32_t number);
/* Stores a list text into one record (the long-text growth rules). */
void set_long_text(ini_info* record, uint32_t number, const char* text, uint32_t length);
} // namespace ziz_paramfiles
#endif

#endif
