/* String copies, character counts and trims of the client interface.
   Characters are measured by the code page's lead byte; a character whose
   bytes run past the given length is never copied or counted, so a cut
   multibyte character never reaches the application. */
#include "client/zpi_strings.h"

#include <array>
#include <cstring>
#include <strings.h>

#include "client/zpi_con.h"
#include "client/zpi_helpers.h"
#include "scalar/code_page.h"

namespace {

// The set zpi_ltrim strips, which includes the bell character (7). zpi_trim and zpi_is_str_empty
// test for the blank alone.
bool is_ltrim_char(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 7;
}

// ZPI_NTS asks for strlen, so text must not be null then. Other values, negative ones included,
// come back unchanged.
int64_t resolve_length(const char* text, int64_t length)
{
    return length == ZPI_NTS ? static_cast<int64_t>(std::strlen(text)) : length;
}

/* UTF-8 lengths by lead byte, read without a branch per character. */
constexpr std::array<uint8_t, 256> kUtf8Len = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        // Continuation bytes (0x80 to 0xBF) and bytes from 0xF8 up count as one byte, so a scan
        // steps over malformed input one byte at a time. For example, 0xE4 gives 3.
        t[static_cast<size_t>(c)] =
            static_cast<uint8_t>(c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 1);
    }
    return t;
}();

/* The byte length of the character at pos of a text of len bytes. GB18030
   decides on the second byte, which is not read past the end: a lead byte
   alone at the end counts as a character of two bytes, cut. */
int64_t char_len(int32_t code_page, const char* text, int64_t pos, int64_t len)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    /* the common code pages without the call */
    if (code_page == PG_UTF8) {
        return kUtf8Len[lead];
    }
    // The range test must come before the table lookup, as it keeps the index within bounds.
    if (code_page >= 0 && code_page < 13 && pg_mblen_arr[code_page] == 1) {
        return 1;
    }
    // With one byte left, the answer 2 makes pos + clen exceed len, which is how the scanning
    // loops recognise a cut character.
    if (code_page == PG_GB18030 && lead >= 0x81 && lead != 0xFF && pos + 1 >= len) {
        return 2;
    }
    const int32_t n = encoding_mblen(code_page, text, pos);
    // A length of zero or less would stall the callers' loops or move them backwards, so each step
    // is at least one byte.
    return n > 0 ? n : 1;
}

void set_code(int32_t* code, int32_t value)
{
    if (code != nullptr) {
        *code = value;
    }
}

/* Fields of a login key may be full without a NUL: every comparison
   stays within the field, and none copies a secret. */
template <size_t N>
bool field_case_equal(const char (&a)[N], const char (&b)[N])
{
    return strncasecmp(a, b, N) == 0;
}

template <size_t N>
bool is_loopback_pair(const char (&a)[N], const char (&b)[N])
{
    const auto is_ip = [](const char* f) { return std::strncmp(f, "127.0.0.1", N) == 0; };
    const auto is_name = [](const char* f) { return strncasecmp(f, "localhost", N) == 0; };
    return (is_ip(a) && is_name(b)) || (is_ip(b) && is_name(a));
}

}  // namespace

extern "C" {

// Returns the bytes copied, without the NUL; truncation shows only in code. The cut is made by
// bytes with no regard to the code page, unlike in zpi_strcpy_n_chars.
int64_t zpi_strcpy_n(char* dst, int64_t dst_size, const char* src, int64_t src_length,
                     int64_t limit, int32_t nul_flag, int32_t* code)
{
    set_code(code, ZPI_EC_SUCCESS);
    // A null source returns before dst is touched, so no NUL is written even with nul_flag 1, and
    // code stays at success.
    if (src == nullptr) {
        return 0;
    }
    const int64_t len = resolve_length(src, src_length);
    if (len < 0) {
        return 0;
    }
    if (dst == nullptr || dst_size <= 0) {
        if (len > 0) {
            set_code(code, ZPI_EC_STR_TRUNC);
        }
        return 0;
    }
    // The limit applies only from 1 to dst_size; otherwise dst_size itself is the bound, so a
    // large limit cannot widen the buffer.
    const int64_t usable = limit > 0 && limit <= dst_size ? limit : dst_size;
    int64_t n = len;
    if (nul_flag == 1) {
        // The NUL takes one of the usable bytes. With usable 5 and len 5, four bytes are copied
        // and the NUL goes to dst[4]; without nul_flag all five fit.
        if (len >= usable) {
            n = usable - 1;
            set_code(code, ZPI_EC_STR_TRUNC);
        }
    } else if (len > usable) {
        n = usable;
        set_code(code, ZPI_EC_STR_TRUNC);
    }
    std::memmove(dst, src, static_cast<size_t>(n));
    if (nul_flag == 1) {
        dst[n] = '\0';
    }
    return n;
}

/* The byte copy is the bounded copy without a separate limit. */
int64_t zpi_strcpy_n_bytes(char* dst, int64_t dst_size, const char* src, int64_t src_length,
                           int32_t nul_flag, int32_t* code)
{
    return zpi_strcpy_n(dst, dst_size, src, src_length, 0, nul_flag, code);
}

// Copies whole characters until the source, the room or char_limit runs out; a char_limit of zero
// or less means none. The return value and src_pos are both the bytes consumed, so a caller can
// continue from there. Stopping at char_limit leaves code at success.
int64_t zpi_strcpy_n_chars(char* dst, int64_t dst_size, const char* src, int64_t src_length,
                           int64_t char_limit, int32_t code_page, int32_t nul_flag, int32_t* code,
                           int64_t* src_pos, int64_t* n_chars)
{
    set_code(code, ZPI_EC_SUCCESS);
    int64_t pos = 0;
    int64_t chars = 0;
    if (src != nullptr && dst != nullptr) {
        const int64_t len = resolve_length(src, src_length);
        const int64_t room = nul_flag == 1 ? dst_size - 1 : dst_size;
        while (pos < len && (char_limit <= 0 || chars < char_limit)) {
            const int64_t clen = char_len(code_page, src, pos, len);
            // Tested before the room, so a character that is both cut and too big is reported as
            // cut. With UTF-8, len 4 and a three-byte character starting at 2, 2 + 3 exceeds 4 and
            // two bytes remain copied.
            if (pos + clen > len) {
                set_code(code, ZPI_EC_STR_NOT_INTEGRATED);
                break;
            }
            if (pos + clen > room) {
                set_code(code, ZPI_EC_STR_TRUNC);
                break;
            }
            std::memmove(dst + pos, src + pos, static_cast<size_t>(clen));
            pos += clen;
            ++chars;
        }
        // The loop keeps pos at or below dst_size - 1 here, so the NUL fits.
        if (nul_flag == 1 && dst_size > 0) {
            dst[pos] = '\0';
        }
    }
    if (src_pos != nullptr) {
        *src_pos = pos;
    }
    if (n_chars != nullptr) {
        *n_chars = chars;
    }
    return pos;
}

// On a cut character the outputs still hold the count and bytes of the whole characters before it.
// A null text gives the same error with zeros.
int32_t zpi_cacl_chars(const char* text, int64_t length, int32_t code_page, int64_t* n_chars,
                       int64_t* n_bytes)
{
    int64_t pos = 0;
    int64_t chars = 0;
    int32_t rc = ZPI_EC_SUCCESS;
    if (text == nullptr) {
        rc = ZPI_EC_STR_NOT_INTEGRATED;
    } else {
        const int64_t len = resolve_length(text, length);
        while (pos < len) {
            const int64_t clen = char_len(code_page, text, pos, len);
            if (pos + clen > len) {
                rc = ZPI_EC_STR_NOT_INTEGRATED;
                break;
            }
            pos += clen;
            ++chars;
        }
    }
    if (n_chars != nullptr) {
        *n_chars = chars;
    }
    if (n_bytes != nullptr) {
        *n_bytes = pos;
    }
    return rc;
}

// Finds the byte offset of the n-th character, counted from 1. For "ab", n = 3 gives offset 2,
// just past the end, and n = 4 returns 100. Position is written only when the result is 0.
int32_t zpi_locate_pos(const char* text, int64_t length, int64_t n, int32_t code_page,
                       int64_t* position, int32_t* code)
{
    set_code(code, ZPI_EC_SUCCESS);
    int64_t pos = 0;
    const int64_t len = text == nullptr ? 0 : resolve_length(text, length);
    for (int64_t k = 1; k < n; ++k) {
        if (pos >= len) {
            return 100;
        }
        const int64_t clen = char_len(code_page, text, pos, len);
        if (pos + clen > len) {
            set_code(code, ZPI_EC_ILLEGAL_CHAR);
            return -1;
        }
        pos += clen;
    }
    if (position != nullptr) {
        *position = pos;
    }
    return 0;
}

// Pads with blanks from length up to n and adds no NUL. The buffer must hold n bytes; a length
// already at n or more changes nothing.
void zpi_fill_space(char* buffer, int64_t length, int64_t n)
{
    if (buffer != nullptr && length >= 0 && length < n) {
        std::memset(buffer + length, ' ', static_cast<size_t>(n - length));
    }
}

// Shifts the text to the front of its own buffer. With an explicit length no NUL is added and old
// bytes remain behind the new end, so the caller must use the returned length.
int64_t zpi_ltrim(char* text, int64_t length)
{
    if (text == nullptr) {
        return 0;
    }
    const bool nts = length == ZPI_NTS;
    const int64_t len = resolve_length(text, length);
    if (len <= 0) {
        return 0;
    }
    int64_t b = 0;
    while (b < len && is_ltrim_char(text[b])) {
        ++b;
    }
    /* A terminated text keeps its NUL. */
    std::memmove(text, text + b, static_cast<size_t>(len - b + (nts ? 1 : 0)));
    return len - b;
}

// Returns 1 on success, with a null text giving an empty string, and 0 when dst is missing or too
// small.
int32_t zpi_trim(const char* text, int64_t length, char* dst, int64_t dst_size,
                 int64_t* length_out)
{
    if (length_out != nullptr) {
        *length_out = 0;
    }
    if (dst == nullptr || dst_size <= 0) {
        return 0;
    }
    // This write comes before text is read, so dst must not overlap text.
    dst[0] = '\0';
    if (text == nullptr) {
        return 1;
    }
    const int64_t len = resolve_length(text, length);
    int64_t b = 0;
    int64_t e = len;
    while (b < e && text[b] == ' ') {
        ++b;
    }
    while (e > b && text[e - 1] == ' ') {
        --e;
    }
    // One byte is kept for the NUL: four remaining characters need dst_size 5. On failure dst
    // stays empty and the length zero.
    if (e - b >= dst_size) {
        return 0;
    }
    std::memcpy(dst, text + b, static_cast<size_t>(e - b));
    dst[e - b] = '\0';
    if (length_out != nullptr) {
        *length_out = e - b;
    }
    return 1;
}

// Null, zero length and all blanks count as empty; a tab does not.
int32_t zpi_is_str_empty(const char* text, int64_t length)
{
    if (text == nullptr) {
        return 1;
    }
    const int64_t len = resolve_length(text, length);
    for (int64_t i = 0; i < len; ++i) {
        if (text[i] != ' ') {
            return 0;
        }
    }
    return 1;
}

// Lowers A to Z in place, and only in one-byte characters. In code pages such as GBK a trailing
// byte can have the value of a capital letter, so stepping by whole characters keeps it intact.
void zpi_lower_case(const zpi_con* con, char* text)
{
    if (text == nullptr) {
        return;
    }
    const int32_t code_page = con != nullptr ? con->cnvt_info.client_code : PG_SQL_ASCII;
    const auto len = static_cast<int64_t>(std::strlen(text));
    int64_t pos = 0;
    while (pos < len) {
        const int64_t n = char_len(code_page, text, pos, len);
        if (n == 1 && text[pos] >= 'A' && text[pos] <= 'Z') {
            text[pos] = static_cast<char>(text[pos] - 'A' + 'a');
        }
        /* a character cut by the NUL ends the text */
        pos += n;
    }
}

// Returns 1 when both keys describe the same login; neither pointer may be null. Host and user
// ignore case, the password does not.
int32_t zpi_key_info_is_equ(const zpi_key_info* a, const zpi_key_info* b)
{
    if (a->iso_level != b->iso_level || a->access_mode != b->access_mode ||
        a->port != b->port) {
        return 0;
    }
    if (!field_case_equal(a->host, b->host) && !is_loopback_pair(a->host, b->host)) {
        return 0;
    }
    if (!field_case_equal(a->user, b->user)) {
        return 0;
    }
    return std::strncmp(a->pwd, b->pwd, sizeof a->pwd) == 0 ? 1 : 0;
}

}  // extern "C"
