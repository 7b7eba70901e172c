/* The configuration line tools. A line end is "\n", "\r\n" or a lone "\r";
   every scan stops at the image's length, so a final "\r" or an image
   without a last line end is read within its bounds. */
#include "params/ini_line.h"

#include <string.h>

#include <string_view>

#include "base/hash_rule.h"
#include "common/err_catalog.h"
#include "params/ini_info.h"

namespace {

using Text = std::string_view;

constexpr int32_t kBadRow = -803;

constexpr bool blank(char c) { return c == ' ' || c == '\t'; }
constexpr bool line_end(char c) { return c == '\n' || c == '\r'; }

// The characters of the line end at i: "\r\n" two, "\n" or a lone "\r" one.
uint32_t end_length(const char* text, uint32_t i, uint32_t total)
{
    return text[i] == '\r' && i + 1 < total && text[i + 1] == '\n' ? 2 : 1;
}

Text trim_back(Text t)
{
    while (!t.empty() && blank(t.back()))
        t.remove_suffix(1);
    return t;
}

void put(char* out, Text t)
{
    memcpy(out, t.data(), t.size());
    out[t.size()] = '\0';
}

// Steps 1 to 4 of a KEY = VALUE line: the key and what follows the blanks
// after '=', or false.
bool split(const char* line, char* key, char* value, Text* rest)
{
    key[0] = '\0';
    value[0] = '\0';
    const Text l(line);
    const size_t eq = l.find('=');
    if (l.empty() || eq == Text::npos || eq == 0)
        return false;
    Text after = l.substr(eq + 1);
    while (!after.empty() && blank(after.front()))
        after.remove_prefix(1);
    if (after.empty())
        return false;
    put(key, trim_back(l.substr(0, eq)));
    *rest = after;
    return true;
}

void push(void* ctx, const char* func)
{
    if (ctx != nullptr)
        zqerr_stk_push(static_cast<zqenv*>(ctx)->err, kBadRow, func, ZQERR_TYPE_ZQ);
}

// One word of a row at *p: its length, or a negative code for a word of
// 128 characters or more. A comment character at the start ends the row.
int32_t take_word(const char*& p, char* word)
{
    while (blank(*p))
        p++;
    if (*p == '#' || *p == ';')
        return 0;
    const char* start = p;
    while (*p != '\0' && !blank(*p))
        p++;
    const size_t n = static_cast<size_t>(p - start);
    if (n >= INI_WORD_SIZE)
        return kBadRow;
    memcpy(word, start, n);
    word[n] = '\0';
    return static_cast<int32_t>(n);
}

// After the last word only blanks, then the end or a comment.
bool only_comment_left(const char* p)
{
    while (blank(*p))
        p++;
    return *p == '\0' || *p == '#' || *p == ';';
}

} // namespace

extern "C" {

int32_t ini_is_newline(const char* p)
{
    if (p == nullptr)
        return 0;
    return *p == '\n' ? 1 : *p == '\r' ? 2 : 0;
}

void ini_read_line(const char* text, uint32_t pos, char* line, uint32_t n, uint32_t* next,
                   uint32_t total)
{
    line[0] = '\0';
    uint32_t i = pos;
    uint32_t budget = n;
    while (budget > 0 && i < total && blank(text[i])) {
        i++;
        budget--;
    }
    if (budget == 0 || i >= total) {
        *next = i;
        return;
    }
    if (line_end(text[i])) {
        *next = i + end_length(text, i, total);
        return;
    }
    // The line is copied whole once its end is known: at most budget
    // characters, and never beyond the image.
    const uint32_t limit = total - i < budget ? total : i + budget;
    uint32_t end = i;
    while (end < limit && !line_end(text[end]))
        end++;
    memcpy(line, text + i, end - i);
    line[end - i] = '\0';
    i = end;
    // An overlong line loses its rest and still counts as one line.
    while (i < total && !line_end(text[i]))
        i++;
    *next = i < total ? i + end_length(text, i, total) : total;
}

int32_t ini_is_empty_line(const char* line)
{
    while (blank(*line))
        line++;
    return *line == '\0' || *line == ';' || *line == '#' ? 1 : 0;
}

int32_t ini_decode_line(const char* line, char* key, char* value)
{
    Text rest;
    if (!split(line, key, value, &rest))
        return 0;
    if (rest.front() == '\'') {
        // Two quotes stand for one; the closing quote ends the value.
        size_t out = 0;
        for (size_t i = 1; i < rest.size(); i++) {
            if (rest[i] != '\'') {
                value[out++] = rest[i];
                continue;
            }
            if (i + 1 < rest.size() && rest[i + 1] == '\'') {
                value[out++] = '\'';
                i++;
                continue;
            }
            value[out] = '\0';
            return 1;
        }
        value[0] = '\0';
        if (out == 0)
            return 1;
        key[0] = '\0';
        return 0;
    }
    size_t end = 0;
    while (end < rest.size() && rest[end] != '#' && rest[end] != ';')
        end++;
    put(value, trim_back(rest.substr(0, end)));
    return 1;
}

int32_t ini_decode_line_ex(const char* line, char* key, char* value)
{
    Text rest;
    if (!split(line, key, value, &rest))
        return 0;
    put(value, trim_back(rest.substr(0, rest.find('#'))));
    return 1;
}

int32_t ini_decode_subname(const char* line, char* name)
{
    name[0] = '\0';
    const Text l(line);
    if (l.empty() || l.front() != '[')
        return 0;
    const size_t close = l.find(']');
    if (close == Text::npos || l.find('[', 1) < close)
        return 0;
    if (!only_comment_left(line + close + 1))
        return 0;
    Text n = l.substr(1, close - 1);
    while (!n.empty() && n.front() == ' ')
        n.remove_prefix(1);
    while (!n.empty() && n.back() == ' ')
        n.remove_suffix(1);
    if (!n.empty() && n.size() <= INI_NAME_MAX)
        put(name, n);
    return 1;
}

int32_t ini_decode_line_to_str(void* ctx, const char* text, char* word)
{
    word[0] = '\0';
    const char* p = text;
    while (blank(*p))
        p++;
    const char* start = p;
    while (*p != '\0' && !blank(*p))
        p++;
    const size_t n = static_cast<size_t>(p - start);
    if (n >= INI_WORD_SIZE || !only_comment_left(p)) {
        push(ctx, "ini_decode_line_to_str");
        return kBadRow;
    }
    memcpy(word, start, n);
    word[n] = '\0';
    return 0;
}

int32_t ini_decode_line_to_str_array(void* ctx, const char* text, uint32_t count,
                                     char (*words)[INI_WORD_SIZE])
{
    static const char kFunc[] = "ini_decode_line_to_str_array";
    const char* p = text;
    uint32_t found = 0;
    for (; found < count; found++) {
        words[found][0] = '\0';
        const int32_t n = take_word(p, words[found]);
        if (n < 0) {
            push(ctx, kFunc);
            return kBadRow;
        }
        if (n == 0)
            break;
    }
    if (found < count) {
        // A short row is a three-word row, or any row when the logical log
        // file takes short rows.
        if (found == 3 || ziz_params::load_u32(zqini_alter_array_1[INI_PARA_LLOG_INI].value) == 2)
            return 0;
        push(ctx, kFunc);
        return kBadRow;
    }
    if (!only_comment_left(p)) {
        push(ctx, kFunc);
        return kBadRow;
    }
    return 0;
}

int32_t ini_is_integer(char* text)
{
    size_t len = strlen(text);
    while (len > 0 && text[len - 1] == ' ')
        text[--len] = '\0';
    if (len == 0)
        return 0;
    size_t i = 0;
    if (len > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        i = 2;
    for (; i < len; i++)
        if (text[i] < '0' || text[i] > '9')
            return 0;
    return 1;
}

int32_t ini_path_get_name(const char* path, char* out)
{
    const char* slash = strrchr(path, '/');
    strcpy(out, slash != nullptr ? slash : path);
    return 0;
}

uint32_t ini_find_prime(uint32_t start) { return start <= 3 ? start : zq_next_prime(start); }

} // extern "C"

namespace ziz_params {

std::string ini_quote_value(const char* text)
{
    // The reader cuts an unquoted value at ";" or "#", trims its ends and
    // unquotes a value that starts with a quote.
    const size_t n = strlen(text);
    const bool plain = n == 0
        || (strpbrk(text, ";#") == nullptr && text[0] != '\'' && text[0] != ' ' && text[0] != '\t'
            && text[n - 1] != ' ' && text[n - 1] != '\t');
    if (plain)
        return text;
    std::string q = "'";
    for (const char* p = text; *p != '\0'; p++) {
        q += *p;
        if (*p == '\'')
            q += '\'';
    }
    return q + "'";
}

} // namespace ziz_params
