/*
 * MySQL %-format conversion. The output never passes the 76-byte area a
 * caller gives: each piece is checked against the limit before it is
 * copied, so an over-long input is refused without writing past it.
 */
#include "datefmt/dfm_mysql.h"

#include <cstring>
#include <string_view>

namespace {

/* The model text for the character after '%', or null when the character
   is copied as it stands. */
const char* mysql_code_text(char code)
{
    switch (code) {
    case 'a': return "DY";
    case 'b': return "MON";
    case 'c': return "MM2";
    case 'D': return "DD4";
    case 'd': return "DD";
    case 'e': return "DD3";
    case 'f': return "FF";
    case 'H': return "HH24";
    case 'h': return "HH12";
    case 'I': return "HH12";
    case 'i': return "MI";
    case 'j': return "DDD";
    case 'k': return "HHK";
    case 'l': return "HHL";
    case 'M': return "MONTH";
    case 'm': return "MM";
    case 'p': return "AM";
    case 'r': return "hh12:mi:ss AM";
    case 's': return "SS";
    case 'S': return "SS";
    case 'T': return "hh24:mi:ss";
    case 'U': return "W1";
    case 'u': return "W2";
    case 'V': return "W3";
    case 'v': return "W4";
    case 'W': return "DAY";
    case 'w': return "D2";
    case 'X': return "Y2";
    case 'x': return "Y3";
    case 'Y': return "YYYY";
    case 'y': return "YY";
    case '%': return "%";
    default: return nullptr;
    }
}

/* Appends piece when the text stays within the limit. */
bool append(char* out, int32_t* length, std::string_view piece)
{
    if (*length + static_cast<int64_t>(piece.size()) > ZQTIME_CONVERT_FMT_MAX)
        return false;
    std::memcpy(out + *length, piece.data(), piece.size());
    *length += static_cast<int32_t>(piece.size());
    return true;
}

bool append_quoted(const char* text, char* out, int32_t* length, int32_t from, int32_t to)
{
    if (from >= to)
        return true;
    if (*length + static_cast<int64_t>(to - from) + 2 > ZQTIME_CONVERT_FMT_MAX)
        return false;
    zqtime_copy_split(text, out, length, from, to);
    return true;
}

}  // namespace

void zqtime_copy_split(const char* text, char* out, int32_t* length, int32_t from, int32_t to)
{
    char* p = out + *length;
    *p++ = '"';
    std::memcpy(p, text + from, static_cast<size_t>(to - from));
    p[to - from] = '"';
    *length += to - from + 2;
}

int32_t zqtime_convert_fmt(const char* mysql_text, char* out)
{
    out[0] = '\0';
    if (mysql_text == nullptr || mysql_text[0] == '\0')
        return 0;
    const int32_t n = static_cast<int32_t>(std::strlen(mysql_text));
    int32_t length = 0;
    int32_t pending = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (mysql_text[i] != '%' || i + 1 == n)
            continue;
        if (!append_quoted(mysql_text, out, &length, pending, i)) {
            out[0] = '\0';
            return -1;
        }
        const char code = mysql_text[i + 1];
        const char* text = mysql_code_text(code);
        if (!append(out, &length, text != nullptr ? std::string_view(text) : std::string_view(&code, 1))) {
            out[0] = '\0';
            return -1;
        }
        ++i;
        pending = i + 1;
    }
    if (!append_quoted(mysql_text, out, &length, pending, n)) {
        out[0] = '\0';
        return -1;
    }
    out[length] = '\0';
    return length;
}
