/* Storing text parameters. A field never receives more than its width
   less one byte; the list texts keep their own growth rules. */
#include "paramfiles/ini_text.h"

#include <stdlib.h>
#include <string.h>

#include <array>
#include <cstddef>

#include "paramfiles/ini_ip.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/ini_valid.h"
#include "params/ini_set.h"

using namespace ziz_params;

namespace ziz_paramfiles {
namespace {

// Stores text parameters by number into the live record, its temporary twin or a record the caller
// passes. Field widths are worked out at compile time from the types of the record's members, and
// the setters look them up by number to cut a text to its field. Five list texts take another
// path: a table of member offsets finds their inline buffer and their pointer, and the pointer
// moves to a heap buffer once the text outgrows the inline one. ini_clear_trash frees those heap
// buffers and points each list back at its inline buffer.
template <typename T> constexpr uint32_t width_of()
{
    if constexpr (std::is_array_v<T>)
        return static_cast<uint32_t>(sizeof(T));
    else if constexpr (std::is_same_v<T, char*>)
        return INI_LIST_INLINE;
    else
        return 0;
}

// Each row expands to one width, so the array can be indexed by parameter number as long as the
// rows stand in number order. The static_assert below proves their count, not their order.
#define INI_ROW(alter, cls, state, sync, name, policy, f, max, min, desc, tmpl)                    \
    width_of<decltype(ini_info::f)>(),
constexpr uint32_t kWidths[] = {
#include "params/ini_rows.inc"
};
#undef INI_ROW
static_assert(std::size(kWidths) == INI_PARA_COUNT, "one width per row");

// Offsets, not addresses, let one table serve every record of type ini_info.
struct ListText {
    uint32_t number;
    size_t inline_at;
    size_t pointer_at;
};
constexpr ListText kLists[] = {
    {INI_PARA_LOAD_TABLE, offsetof(ini_info, load_table_inline), offsetof(ini_info, load_table)},
    {INI_PARA_LOAD_HTABLE, offsetof(ini_info, load_htable_inline), offsetof(ini_info, load_htable)},
    {INI_PARA_CLT_CACHE_TABLES, offsetof(ini_info, clt_cache_tables_inline),
        offsetof(ini_info, clt_cache_tables)},
    {INI_PARA_RS_CACHE_TABLES, offsetof(ini_info, rs_cache_tables_inline),
        offsetof(ini_info, rs_cache_tables)},
    {INI_PARA_DB_FILE_NAME_CONVERT, offsetof(ini_info, db_file_name_convert_inline),
        offsetof(ini_info, db_file_name_convert)},
};

const ListText* list_of(uint32_t number)
{
    for (const ListText& l : kLists)
        if (l.number == number)
            return &l;
    return nullptr;
}

// These two lists get one heap buffer of fixed size, which later texts reuse; the other three are
// reallocated to fit.
bool cache_list(uint32_t number)
{
    return number == INI_PARA_CLT_CACHE_TABLES || number == INI_PARA_RS_CACHE_TABLES;
}

} // namespace

uint32_t text_width(uint32_t number) { return number < INI_PARA_COUNT ? kWidths[number] : 0; }

// With width 8 and length 10, n is 7 and the terminator lands in field[7]. Width 0 returns first,
// because width - 1 would wrap to a huge bound.
void put_text(char* field, uint32_t width, const char* text, uint32_t length)
{
    if (width == 0)
        return;
    const uint32_t n = length < width - 1 ? length : width - 1;
    if (n != 0)
        memmove(field, text, n);
    field[n] = '\0';
}

char* list_inline(ini_info* record, uint32_t number)
{
    const ListText* l = list_of(number);
    return l == nullptr ? nullptr : reinterpret_cast<char*>(record) + l->inline_at;
}

char** list_pointer(ini_info* record, uint32_t number)
{
    const ListText* l = list_of(number);
    return l == nullptr ? nullptr : reinterpret_cast<char**>(reinterpret_cast<char*>(record) + l->pointer_at);
}

void set_long_text(ini_info* record, uint32_t number, const char* text, uint32_t length)
{
    char** at = list_pointer(record, number);
    if (at == nullptr)
        return;
    LiveTextWrite hold(record);
    char* inl = list_inline(record, number);
    if (*at == nullptr)
        *at = inl;
    if (text == nullptr)
        length = 0;
    // The buffer of INI_CACHE_TEXT_SIZE bytes takes up to 32,767 characters and the terminator. A
    // longer text, or a failed malloc, leaves the old value in place. Once on the heap, the list
    // stays there even for short texts.
    if (cache_list(number)) {
        if (length >= INI_CACHE_TEXT_SIZE)
            return;
        if (length >= INI_LIST_INLINE && *at == inl) {
            char* heap = static_cast<char*>(malloc(INI_CACHE_TEXT_SIZE));
            if (heap == nullptr)
                return;
            *at = heap;
        }
        memmove(*at, text == nullptr ? "" : text, length);
        (*at)[length] = '\0';
        return;
    }
    // No capacity is recorded, so the current text's length serves as its lower bound. Take
    // lengths past INI_LIST_INLINE: 2,500 over 3,000 reuses the buffer, but 2,800 after that
    // allocates anew, since strlen now says 2,500. A short text fits either way, as heap buffers
    // are made only for lengths of at least INI_LIST_INLINE.
    const size_t current = strlen(*at);
    if (length < INI_LIST_INLINE || current > length) {
        // The current buffer holds the longer text already.
        memmove(*at, text == nullptr ? "" : text, length);
        (*at)[length] = '\0';
        return;
    }
    char* heap = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (heap == nullptr)
        return;
    // The copy comes before the free, so a text that lies in the old buffer is still readable
    // here.
    memcpy(heap, text, length);
    heap[length] = '\0';
    // The inline buffer is part of the record and must not reach free.
    if (*at != inl)
        free(*at);
    *at = heap;
}

} // namespace ziz_paramfiles

using namespace ziz_paramfiles;

extern "C" {

void ini_set_str_value_with_len(uint32_t number, const char* text, uint32_t length)
{
    if (number >= INI_PARA_COUNT)
        return;
    if (text == nullptr)
        length = 0;
    if (list_of(number) != nullptr) {
        set_long_text(&global_ini_info, number, text, length);
        return;
    }
    const uint32_t width = text_width(number);
    if (width == 0)
        return;
    char* field = static_cast<char*>(zqini_alter_array_1[number].value);
    LiveTextWrite hold(field);
    put_text(field, width, text, length);
    // One trailing slash is dropped, so "/log/" is kept as "/log"; the test n > 1 preserves the
    // root "/".
    if (number == INI_PARA_SVR_LOG_FILE_PATH) {
        const size_t n = strlen(field);
        if (n > 1 && field[n - 1] == '/')
            field[n - 1] = '\0';
    }
}

void ini_set_str_value(uint32_t number, const char* text)
{
    ini_set_str_value_with_len(number, text,
                               text == nullptr ? 0 : static_cast<uint32_t>(strlen(text)));
}

void ini_set_long_str_value(uint32_t number, int32_t which, const char* text, uint32_t length)
{
    if (which != 0 && which != 1)
        return;
    set_long_text(which == 0 ? &global_ini_info : &temp_ini_info, number, text, length);
}

// A list text goes to the inline buffer only, cut to its width; the record's pointer is not moved.
void ini_set_ini_info_value_string(void* ctx, ini_info* record, uint32_t number, const char* text)
{
    if (record == nullptr || number >= INI_PARA_COUNT || number == INI_PARA_INVITED_IP
        || number == INI_PARA_EXCLUDED_IP || number == INI_PARA_BLOCK_ENCRYPTION_MODE)
        return;
    const uint32_t width = text_width(number);
    if (width == 0)
        return;
    char* field = list_of(number) != nullptr ? list_inline(record, number)
                                             : static_cast<char*>(field_in(record, number));
    {
        LiveTextWrite hold(field);
        memset(field, 0, width);
        // The flag is cleared with the text and stays 0 if the new text is null or fails
        // validation below.
        if (number == INI_PARA_COMMIT_WRITE)
            record->commit_write_wait = 0;
        if (text != nullptr)
            put_text(field, width, text, static_cast<uint32_t>(strlen(text)));
    }
    if (number == INI_PARA_COMMIT_WRITE && text != nullptr) {
        int32_t flag = 0;
        // The stored field is parsed, not the argument, so the flag matches the text after any
        // cut.
        if (ini_commit_write_str_validate(ctx, field, &flag) == 0)
            record->commit_write_wait = flag;
    }
}

void ini_clear_trash(ini_info* record)
{
    if (record == nullptr)
        return;
    ini_load_htab_destroy(record);
    ini_file_name_convert_lst_destroy(record);
    ip_lists_free(record);
    // Clearing the live record also clears the lists of temp_ini_info; another record is cleared
    // alone.
    ini_info* records[] = {record, record == &global_ini_info ? &temp_ini_info : nullptr};
    for (ini_info* r : records) {
        if (r == nullptr)
            continue;
        for (const ListText& l : kLists) {
            char** at = list_pointer(r, l.number);
            char* inl = list_inline(r, l.number);
            if (*at != nullptr && *at != inl)
                free(*at);
            *at = inl;
        }
    }
}

} // extern "C"
