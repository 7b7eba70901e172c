/* Text and number utilities shared by the client and the host code. They are
   pure functions on caller buffers; the integer tests keep their historical
   limits (65534, 2^63 - 1 by text length and comparison) because stored
   settings and tool command lines were validated by exactly these rules. */
#include "base/text_util.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/base_local.h"

namespace {

using ziz_base::is_digit;

/* A missing text reads as an empty one; two zero bytes end both forms. */
constexpr char kEmpty[2] = {'\0', '\0'};

const char* or_empty(const char* text)
{
    return text != nullptr ? text : kEmpty;
}

// Narrower than isspace: vertical tab and form feed do not count, and the locale has no influence.
bool is_space_set(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_hex_digit(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The second character is read only after a '0' was seen, so an empty text is not read past its
// terminator.
bool has_hex_prefix(const char* text)
{
    return text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

/* Wide text may sit at any byte address: units are read with memcpy. */
uint16_t unit_at(const char* text, size_t index)
{
    uint16_t unit;
    std::memcpy(&unit, text + 2 * index, sizeof unit);
    return unit;
}

// Folds ASCII letters only, 'A' (65) to 'a' (97). Accented and other letters compare as they are.
uint16_t fold_unit(uint16_t unit)
{
    return (unit >= 'A' && unit <= 'Z') ? static_cast<uint16_t>(unit + 32) : unit;
}

// memcmp promises only the sign of its answer; this brings it to -1, 0 or 1.
int32_t sign_of(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// Compares instead of subtracting, since a difference of unsigned lengths would wrap around when a
// is the smaller.
template <typename T>
int32_t compare3(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

/* Copies length bytes, putting the escape before every c; answers the
   number of bytes written (no terminator). */
uint32_t escape_into(const char* source, size_t length, char* destination, char c, char escape)
{
    // The destination needs up to twice length bytes and must not overlap the source, because
    // writing runs ahead of reading after the first escape. With a quote as both c and escape,
    // it's becomes it''s, five bytes from four.
    uint32_t written = 0;
    for (size_t i = 0; i < length; ++i) {
        if (source[i] == c) {
            destination[written++] = escape;
        }
        destination[written++] = source[i];
    }
    return written;
}

/* "[a, b, c]" with each item written by put(p, index) answering the new end;
   "(NULL)" for no item. */
template <typename Put>
char* dump_array(char* buffer, uint32_t count, Put put)
{
    // No size is passed, so the caller's buffer must hold the brackets, all items, two bytes
    // between neighbours and the NUL.
    if (buffer == nullptr) {
        return nullptr;
    }
    if (count == 0) {
        // sizeof counts the terminator, so seven bytes are written even when there are no items.
        std::memcpy(buffer, "(NULL)", sizeof "(NULL)");
        return buffer;
    }
    char* p = buffer;
    *p++ = '[';
    for (uint32_t i = 0; i < count; ++i) {
        if (i != 0) {
            *p++ = ',';
            *p++ = ' ';
        }
        p = put(p, i);
    }
    *p++ = ']';
    *p = '\0';
    return buffer;
}

template <typename T>
int32_t id_in(uint32_t count, const T* ids, T id)
{
    if (ids == nullptr) {
        return 0;
    }
    return std::find(ids, ids + count, id) != ids + count ? 1 : 0;
}

bool ends_with(std::string_view text, std::string_view suffix)
{
    // The size test comes first, as the subtraction would wrap for a suffix longer than the text.
    // An empty suffix matches every text.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

/* Shared rule of the 16-bit and 64-bit tests: the limit is applied by text
   length and text comparison, so leading zeros count toward the length. */
int32_t within_text_limit(char* text, const char* hex_limit, const char* dec_limit)
{
    // utl_is_integer cuts trailing spaces off the caller's text, so the length below must be
    // measured after this call. A minus sign anywhere refuses the text, even "-0".
    if (text == nullptr || std::strchr(text, '-') != nullptr || utl_is_integer(text) == 0) {
        return 0;
    }
    size_t length = std::strlen(text);
    if (length <= 1) {
        return 1;
    }
    bool hex = has_hex_prefix(text);
    const char* limit = hex ? hex_limit : dec_limit;
    size_t limit_length = std::strlen(limit);
    // Only an equal length needs the characters compared. For the limit "65534", "00007" has five
    // characters and passes, while "000007" has six and is refused.
    if (length != limit_length) {
        return length < limit_length ? 1 : 0;
    }
    // At equal length, text order is numeric order for plain digits. Hexadecimal ignores case so
    // that "0xfffe" equals the limit "0xFFFE".
    int order = hex ? strcasecmp(text, limit) : std::strcmp(text, limit);
    return order <= 0 ? 1 : 0;
}

}  // namespace

extern "C" {

uint32_t zq_mb_len(const char* text, int32_t wide)
{
    if (text == nullptr) {
        return 0;
    }
    if (wide == 0) {
        return static_cast<uint32_t>(std::strlen(text));
    }
    size_t units = 0;
    while (unit_at(text, units) != 0) {
        ++units;
    }
    // The answer is in bytes for wide text too: three units give 6, with the two-byte terminator
    // left out.
    return static_cast<uint32_t>(units * 2);
}

int32_t zq_mb_stricmp(const char* a, const char* b, int32_t wide)
{
    a = or_empty(a);
    b = or_empty(b);
    if (wide == 0) {
        // Only the sign of this answer has a meaning, while the wide branch gives exactly -1, 0 or
        // 1.
        return strcasecmp(a, b);
    }
    for (size_t i = 0;; ++i) {
        uint16_t ua = unit_at(a, i);
        uint16_t ub = unit_at(b, i);
        // The end is tested before folding, so neither text is read past its terminator. A text
        // that is the beginning of the other sorts first.
        if (ua == 0 || ub == 0) {
            return ua == ub ? 0 : (ua == 0 ? -1 : 1);
        }
        if (fold_unit(ua) != fold_unit(ub)) {
            return compare3(fold_unit(ua), fold_unit(ub));
        }
    }
}

int32_t zq_mb_strnicmp(const char* a, const char* b, uint32_t byte_count, int32_t wide)
{
    a = or_empty(a);
    b = or_empty(b);
    if (wide == 0) {
        return byte_count == 0 ? 0 : strncasecmp(a, b, byte_count);
    }
    /* The count is trusted: the comparison does not stop at a terminator. */
    for (uint32_t i = 0; i < byte_count / 2; ++i) {
        uint16_t ua = fold_unit(unit_at(a, i));
        uint16_t ub = fold_unit(unit_at(b, i));
        if (ua != ub) {
            return compare3(ua, ub);
        }
    }
    // Halving the byte count drops an odd last byte: a count of 5 compares two units.
    return 0;
}

int32_t zq_mb_strcmp(const char* a, const char* b, int32_t wide)
{
    a = or_empty(a);
    b = or_empty(b);
    if (wide == 0) {
        return std::strcmp(a, b);
    }
    uint32_t la = zq_mb_len(a, 1);
    uint32_t lb = zq_mb_len(b, 1);
    // Compares bytes, not units. On a little-endian machine the unit 0x0100 is stored as 00 01 and
    // sorts before 0x0001, so the wide order here can differ from that of zq_mb_stricmp.
    int order = std::memcmp(a, b, std::min(la, lb));
    // When the common part is equal, the shorter text sorts first.
    return order != 0 ? sign_of(order) : compare3(la, lb);
}

// The position counts bytes even for wide text, whose terminator takes two bytes; the buffer must
// reach to byte_position + 2 in that case.
void zq_mb_set_end(char* buffer, uint32_t byte_position, int32_t wide)
{
    if (buffer == nullptr) {
        return;
    }
    buffer[byte_position] = '\0';
    if (wide != 0) {
        buffer[byte_position + 1] = '\0';
    }
}

void zq_mb_strcpy(char* destination, const char* source, int32_t wide)
{
    if (destination == nullptr) {
        return;
    }
    source = or_empty(source);
    // memmove allows source and destination to overlap. The added 2 or 1 carries the terminator
    // along, and a null source writes just that.
    std::memmove(destination, source, zq_mb_len(source, wide) + (wide != 0 ? 2u : 1u));
}

// Changes 'a' to 'z' only, whatever the locale. Other values, negative ones included, come back as
// they were, so zq_strupr leaves the bytes of UTF-8 letters intact.
int32_t zqupper(int32_t c)
{
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

char* zq_strupr(char* text)
{
    if (text == nullptr) {
        return nullptr;
    }
    for (char* p = text; *p != '\0'; ++p) {
        *p = static_cast<char>(zqupper(*p));
    }
    return text;
}

int32_t zq_strncmp_ncs(void* context, const char* a, const char* b, uint32_t n)
{
    (void)context;
    return n == 0 ? 0 : strncasecmp(or_empty(a), or_empty(b), n);
}

int32_t zq_vsnprintf(char* buffer, uint32_t size, const char* format, va_list args)
{
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    if (format == nullptr) {
        // Leaves an empty string here and after a formatting error, so the caller can read the
        // buffer without looking at the answer.
        buffer[0] = '\0';
        return 0;
    }
    int n = std::vsnprintf(buffer, size, format, args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // vsnprintf answers the length the full text would have had. This gives the length really
    // stored: for a size of 8 and a text of 12 characters the answer is 7, so callers may advance
    // by it.
    return static_cast<uint32_t>(n) >= size ? static_cast<int32_t>(size - 1) : n;
}

int32_t zq_snprintf(char* buffer, uint32_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int32_t n = zq_vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

void utl_trunc_str_ex(const char* source, char* destination, uint32_t source_length,
                      uint32_t* length)
{
    const char* begin = or_empty(source);
    // For a null source the given length is ignored and the range is empty. Only blanks are
    // trimmed below; tabs and line ends stay.
    const char* end = source != nullptr ? source + source_length : begin;
    while (begin < end && *begin == ' ') {
        ++begin;
    }
    while (end > begin && end[-1] == ' ') {
        --end;
    }
    size_t n = static_cast<size_t>(end - begin);
    // memmove lets destination be the source itself, for trimming in place. The destination needs
    // one byte more than the trimmed length.
    std::memmove(destination, begin, n);
    destination[n] = '\0';
    if (length != nullptr) {
        *length = static_cast<uint32_t>(n);
    }
}

void utl_trunc_str(const char* source, char* destination, uint32_t* length)
{
    utl_trunc_str_ex(source, destination, zq_mb_len(source, 0), length);
}

void utl_trim_space_right(char* text, char* last)
{
    if (text == nullptr) {
        return;
    }
    // last points at the last character, not at the terminator. Without it the index starts at -1
    // and the text is emptied.
    std::ptrdiff_t i = last != nullptr ? last - text : -1;
    while (i >= 0 && is_space_set(text[i])) {
        --i;
    }
    // For "ab" followed by a blank and a line feed, the index goes from 3 down to 1 and the NUL
    // lands at 2. A text of spaces only ends at -1 and becomes empty.
    text[i + 1] = '\0';
}

char* utl_trim_space_left(char* text, uint32_t length)
{
    if (text == nullptr) {
        return nullptr;
    }
    uint32_t i = 0;
    while (i < length && is_space_set(text[i])) {
        ++i;
    }
    // Points into the caller's text and moves nothing, so a heap block must still be freed through
    // its original pointer.
    return text + i;
}

char* utl_trim_space_left_2(char* text)
{
    if (text == nullptr) {
        return nullptr;
    }
    // The terminator is not in the space set, so it ends the loop by itself.
    while (is_space_set(*text)) {
        ++text;
    }
    return text;
}

void utl_trim_lr_space(char** cursor)
{
    if (cursor == nullptr || *cursor == nullptr) {
        return;
    }
    char* p = utl_trim_space_left_2(*cursor);
    size_t length = std::strlen(p);
    // An empty remainder has no last character, and p + length - 1 would lie before it. The cursor
    // moves past the leading spaces, while the trailing ones are cut in the text itself.
    if (length != 0) {
        utl_trim_space_right(p, p + length - 1);
    }
    *cursor = p;
}

int32_t utl_trim_username(char* name)
{
    if (name == nullptr) {
        return 0;
    }
    size_t length = std::strlen(name);
    while (length > 0 && name[length - 1] == ' ') {
        name[--length] = '\0';
    }
    // A name of blanks only has been cut to "" and answers 0. Leading blanks are left alone.
    return length > 0 ? 1 : 0;
}

char* utl_process_space(char* text)
{
    if (text == nullptr) {
        return nullptr;
    }
    char* out = text;
    bool blank_pending = false;
    for (const char* in = text; *in != '\0'; ++in) {
        if (*in == ' ') {
            // A run of blanks is only remembered, and written when another character follows.
            // Leading runs are dropped because nothing has been written yet, trailing ones because
            // nothing follows: "  a   b " becomes "a b". Output stays at or behind input, so
            // working in place is possible.
            blank_pending = out != text;
            continue;
        }
        if (blank_pending) {
            *out++ = ' ';
            blank_pending = false;
        }
        *out++ = *in;
    }
    *out = '\0';
    return text;
}

int32_t utl_check_line_break(const char* text, uint32_t length)
{
    if (text == nullptr || length == 0) {
        return 1;
    }
    // Answers 1 when there is no line feed. A lone carriage return does not count as a break.
    return std::memchr(text, '\n', length) == nullptr ? 1 : 0;
}

int32_t utl_str_is_digit(const char* text, uint32_t length)
{
    if (text == nullptr) {
        return length == 0 ? 1 : 0;
    }
    // Exactly length bytes are tested, and a zero length passes, as it does for a null text.
    return std::all_of(text, text + length, is_digit) ? 1 : 0;
}

int32_t utl_str_is_digit_ex(const char* text)
{
    // Null is refused but "" passes, so a caller that needs at least one digit must test for it.
    return text != nullptr ? utl_str_is_digit(text, zq_mb_len(text, 0)) : 0;
}

int32_t utl_str_is_digit_include(const char* text)
{
    if (text == nullptr) {
        return 0;
    }
    bool dot_seen = false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '.') {
            if (dot_seen) {
                return 0;
            }
            dot_seen = true;
        } else if (!is_digit(*p)) {
            return 0;
        }
    }
    // Reached by "" and "." as well, since no digit is required. "1.2.3" was refused at its second
    // dot.
    return 1;
}

int32_t utl_str_is_digit_include_and_sign(const char* text)
{
    if (text == nullptr) {
        return 0;
    }
    // Skips at most one sign. A sign alone leaves an empty rest, which passes.
    return utl_str_is_digit_include(text + ((*text == '+' || *text == '-') ? 1 : 0));
}

int32_t utl_is_integer(char* text)
{
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ') {
        // Writes into the caller's text, so a string literal must not be passed, and the trimming
        // remains even when the answer is 0.
        text[--length] = '\0';
    }
    if (length == 0) {
        return 0;
    }
    const char* p = text;
    if (*p == '+' || *p == '-') {
        if (*++p == '\0') {
            return 0;
        }
    }
    if (has_hex_prefix(p)) {
        p += 2;
        if (*p == '\0') {
            return 0;
        }
    }
    // Leading blanks fail this scan, unlike the trailing ones removed above.
    for (; *p != '\0'; ++p) {
        if (!is_hex_digit(*p)) {
            return 0;
        }
    }
    /* Letters without the prefix pass the scan; strtol then decides, so
       "12AB" (read as 12) is an integer and "ABC" is not. */
    char* end = nullptr;
    // Base 0 reads a leading 0x as hexadecimal and a leading 0 as octal. Overflow is not examined:
    // strtol then answers its largest value, which is not zero and passes. The range is left to
    // within_text_limit.
    long value = std::strtol(text, &end, 0);
    return (value != 0 || end != text) ? 1 : 0;
}

int32_t utl_is_valid_usint(char* text)
{
    return within_text_limit(text, "0xFFFE", "65534");
}

int32_t utl_is_valid_ulint64(char* text)
{
    return within_text_limit(text, "0x7FFFFFFFFFFFFFFF", "9223372036854775807");
}

int32_t str_from_int(int32_t value, uint32_t buffer_size, char* destination, uint32_t* length)
{
    constexpr uint32_t kMaxText = 11;  /* "-2147483648" */
    uint32_t width = std::min(buffer_size, kMaxText);
    char work[kMaxText];
    uint32_t pos = kMaxText;
    // Negation is done in unsigned arithmetic, because -2147483648 has no positive int32_t
    // counterpart; here it gives 2147483648.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        // Digits come out lowest first, so they are placed from the end of the work buffer
        // backwards.
        work[--pos] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        work[--pos] = '-';
    }
    uint32_t n = kMaxText - pos;
    // On failure neither destination nor length is touched.
    if (n > width) {
        return UTL_ERR_DATA_LOSE;
    }
    // No terminator is written, so the caller needs length: -45 fits a buffer_size of 3 exactly.
    std::memcpy(destination, work + pos, n);
    if (length != nullptr) {
        *length = n;
    }
    return 0;
}

void zq_itoa_with_len(char* destination, uint32_t value, uint32_t width)
{
    // Outside the range 1 to 5 nothing is written, not even a terminator.
    if (destination == nullptr || width < 1 || width > 5) {
        return;
    }
    // Fills exactly width places: 7 with width 3 gives "007", and 12345 gives "345", the higher
    // digits being dropped. The buffer needs width + 1 bytes.
    for (uint32_t i = width; i > 0; --i) {
        destination[i - 1] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    destination[width] = '\0';
}

uint64_t utl_str_to_ulint64(const char* text, int32_t* ok)
{
    if (ok != nullptr) {
        *ok = 0;
    }
    if (text == nullptr) {
        return 0;
    }
    /* The validity test trims in place; work on a copy. Nothing longer than
       the 19 digits of the decimal limit can pass it. */
    size_t length = std::strlen(text);
    // Only the counted length shrinks, so the caller's text keeps its blanks.
    while (length > 0 && text[length - 1] == ' ') {
        --length;
    }
    char copy[20];
    // Refuses 20 characters or more, which leaves room for the NUL in the copy.
    if (length == 0 || length >= sizeof copy) {
        return 0;
    }
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    if (utl_is_valid_ulint64(copy) == 0) {
        return 0;
    }
    /* A text that the test lets through but that does not convert whole
       ("12AB", hexadecimal letters without the prefix) is refused. */
    char* end = nullptr;
    // strtoull reports overflow through errno and does not clear it on success, so an old error
    // would otherwise refuse a good number.
    errno = 0;
    // The base is chosen here and not left to 0, so "010" is ten and not octal eight.
    unsigned long long value = std::strtoull(copy, &end, has_hex_prefix(copy) ? 16 : 10);
    if (end == copy || *end != '\0' || errno != 0) {
        return 0;
    }
    // A refusal also answers 0, so only ok separates it from a genuine zero.
    if (ok != nullptr) {
        *ok = 1;
    }
    return value;
}

void utl_bin_to_char(const uint8_t* bytes, uint32_t count, char* destination)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (destination == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // High half first: the bytes 0x0A and 0xFF become "0AFF". The destination needs 2 * count
        // + 1 bytes.
        destination[2 * i] = kHex[bytes[i] >> 4];
        destination[2 * i + 1] = kHex[bytes[i] & 0x0F];
    }
    // Widened before doubling, as twice a count of 2^31 or more would wrap in 32 bits.
    destination[2 * static_cast<size_t>(count)] = '\0';
}

uint32_t dup_chr_ex(const char* source, char* destination, uint32_t unused, char c, char escape)
{
    (void)unused;
    // A null source gives an empty destination and 0. Otherwise the destination may need twice the
    // source length plus the NUL.
    source = or_empty(source);
    uint32_t n = escape_into(source, std::strlen(source), destination, c, escape);
    destination[n] = '\0';
    return n;
}

uint32_t dup_chr(const char* source, char* destination, char c)
{
    // The character is its own escape, so each occurrence is doubled.
    return dup_chr_ex(source, destination, 0, c, c);
}

uint32_t dup_chr2(const char* source, char* destination, uint32_t unused, char c)
{
    return dup_chr_ex(source, destination, unused, c, c);
}

uint32_t dup_chr_with_length(const char* source, uint32_t length, char* destination,
                             uint32_t unused, char c)
{
    (void)unused;
    // Writes no terminator, unlike dup_chr_ex; the caller must use the returned count. The length
    // is taken as given, so a NUL inside it is copied like other bytes.
    return source != nullptr ? escape_into(source, length, destination, c, c) : 0;
}

void utl_process_string_using_quote(char* text, char q)
{
    // A NUL as q is turned away because strchr would find the terminator and count it as an
    // occurrence.
    if (text == nullptr || q == '\0' || std::strchr(text, q) == nullptr) {
        return;
    }
    size_t length = std::strlen(text);
    /* Without the copy the text stays as it was. */
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) {
        return;
    }
    std::memcpy(copy, text, length + 1);
    // Doubling cannot run on overlapping buffers, hence the copy as source. The text grows in
    // place, so its buffer must have one spare byte for each quote in it.
    dup_chr(copy, text, q);
    std::free(copy);
}

void utl_process_string_with_single_quotes(char* text)
{
    utl_process_string_using_quote(text, '\'');
}

void utl_process_string_with_double_quotes(char* text)
{
    utl_process_string_using_quote(text, '"');
}

char* utl_get_int64_arr_str(char* buffer, uint32_t count, const int64_t* values)
{
    // An item takes up to 20 characters ("-9223372036854775808"), so 22 * count + 1 bytes hold any
    // list with at least one item.
    return dump_array(buffer, count, [values](char* p, uint32_t i) {
        return p + std::sprintf(p, "%lld", static_cast<long long>(values[i]));
    });
}

char* utl_get_int_arr_str(char* buffer, uint32_t count, const int32_t* values)
{
    return dump_array(buffer, count, [values](char* p, uint32_t i) {
        return p + std::sprintf(p, "%d", static_cast<int>(values[i]));
    });
}

char* utl_get_byte_arr_str(char* buffer, uint32_t count, const uint8_t* values)
{
    return dump_array(buffer, count, [values](char* p, uint32_t i) {
        return p + std::sprintf(p, "%d", static_cast<int>(values[i]));
    });
}

char* utl_get_num_arr_str(char* buffer, uint32_t count, const void* values, uint32_t width)
{
    // Width 2 reads unsigned 16-bit values, so 0xFFFF prints as 65535. Every other width is read
    // as int32_t.
    if (width == 2) {
        const auto* narrow = static_cast<const uint16_t*>(values);
        return dump_array(buffer, count, [narrow](char* p, uint32_t i) {
            return p + std::sprintf(p, "%d", static_cast<int>(narrow[i]));
        });
    }
    return utl_get_int_arr_str(buffer, count, static_cast<const int32_t*>(values));
}

char* utl_get_name_arr_str(char* buffer, uint32_t unused, uint32_t count, const char* names)
{
    (void)unused;
    return dump_array(buffer, count, [names](char* p, uint32_t i) {
        const char* slot = names + static_cast<size_t>(i) * UTL_NAME_SLOT_SIZE;
        // Names lie in slots of equal size. The cap keeps a slot without a terminator from running
        // into the next one.
        size_t n = strnlen(slot, UTL_NAME_SLOT_SIZE - 1);
        std::memcpy(p, slot, n);
        return p + n;
    });
}

int32_t utl_is_id_in(uint32_t count, const uint16_t* ids, uint16_t id)
{
    return id_in(count, ids, id);
}

int32_t utl_is_id_in_ex(uint32_t count, const int32_t* ids, int32_t id)
{
    return id_in(count, ids, id);
}

int32_t utl_is_id_in_ulint(uint32_t count, const uint32_t* ids, uint32_t id)
{
    return id_in(count, ids, id);
}

uint16_t utl_get_seq_in_arr(uint32_t count, const uint16_t* ids, uint16_t id)
{
    // Stops before position 0xFFFF, since that value is the answer for "not found". For repeated
    // ids the first position is given.
    for (uint32_t i = 0; ids != nullptr && i < count && i < 0xFFFF; ++i) {
        if (ids[i] == id) {
            return static_cast<uint16_t>(i);
        }
    }
    return 0xFFFF;
}

uint32_t utl_str_to_num_arr(char* text, uint32_t maximum, int32_t* values)
{
    if (text == nullptr || *text == '\0' || maximum == 0 || values == nullptr) {
        return 0;
    }
    uint32_t stored = 0;
    char* item = text;
    while (stored < maximum) {
        char* comma = std::strchr(item, ',');
        // Cuts the list apart in the caller's text; the commas passed are not put back.
        if (comma != nullptr) {
            *comma = '\0';
        }
        // The test trims trailing blanks but refuses leading ones, so "1 ,2" gives two values and
        // "1, 2" stops after the first.
        if (utl_is_integer(item) == 0) {
            break;
        }
        errno = 0;
        long value = std::strtol(item, nullptr, 10);
        // A value outside 0 to INT32_MAX ends the reading and does not undo it: "3,-1,5" stores
        // the 3 and answers 1.
        if (value < 0 || value > INT32_MAX || errno != 0) {
            break;
        }
        values[stored++] = static_cast<int32_t>(value);
        if (comma == nullptr) {
            break;
        }
        item = comma + 1;
    }
    return stored;
}

uint32_t utl_str_to_name_arr(const char* text, uint32_t maximum, char* names)
{
    if (text == nullptr || names == nullptr) {
        return 0;
    }
    std::string_view rest(text);
    uint32_t stored = 0;
    while (stored < maximum && !rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        // After the last item the rest becomes empty, which ends the loop. Only views are cut, so
        // the text is not changed, unlike in utl_str_to_num_arr.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        // Empty items use no slot: "a,,b," stores two names. Blanks around a name are kept.
        if (item.empty()) {
            continue;
        }
        /* A name longer than its slot keeps its first 128 bytes. */
        size_t n = std::min<size_t>(item.size(), UTL_NAME_SLOT_SIZE - 1);
        char* slot = names + static_cast<size_t>(stored) * UTL_NAME_SLOT_SIZE;
        std::memcpy(slot, item.data(), n);
        slot[n] = '\0';
        ++stored;
    }
    return stored;
}

char* utl_string_is_sub_string(const char* text, const char* part)
{
    if (text == nullptr || part == nullptr || *text == '\0' || *part == '\0') {
        return nullptr;
    }
    // The result points into text; writing through it is allowed only if the caller's text is
    // writable.
    return const_cast<char*>(std::strstr(text, part));
}

uint32_t utl_get_chr_count(const char* text, uint32_t length, char c)
{
    if (text == nullptr) {
        return 0;
    }
    // Counts over exactly length bytes; a terminator inside that range does not stop it.
    return static_cast<uint32_t>(std::count(text, text + length, c));
}

int32_t utl_check_string_suffix(const char* text, const char* suffix)
{
    constexpr size_t kMaxLength = 256;
    if (text == nullptr || suffix == nullptr) {
        return 0;
    }
    // Looking at 257 bytes at most is enough to see that a text is over the limit without
    // measuring all of it. 256 bytes are accepted, 257 refused.
    size_t text_length = strnlen(text, kMaxLength + 1);
    size_t suffix_length = strnlen(suffix, kMaxLength + 1);
    if (text_length == 0 || suffix_length == 0 || text_length > kMaxLength ||
        suffix_length > kMaxLength) {
        return 0;
    }
    return ends_with({text, text_length}, {suffix, suffix_length}) ? 1 : 0;
}

int32_t utl_judge_file_postfix_name(const char* name, const char* suffix)
{
    if (name == nullptr || suffix == nullptr) {
        return 0;
    }
    // Has no length limit, and an empty suffix answers 1, where utl_check_string_suffix answers 0.
    return ends_with(name, suffix) ? 1 : 0;
}

uint32_t utl_rowid_get_n_bits_for_epno_org(uint32_t max_ep_sites, int32_t mpp_ini,
                                           int32_t zpc_mode)
{
    if (mpp_ini == 0 && zpc_mode == 0) {
        return 0;
    }
    uint32_t bits = 0;
    // Finds the smallest bits with 2^bits at or above max_ep_sites: 4 gives 2, 5 gives 3, and both
    // 0 and 1 give 0.
    while (bits < 32 && (uint64_t{1} << bits) < max_ep_sites) {
        ++bits;
    }
    return bits;
}

uint32_t utl_rowid_get_max_epno_org(uint32_t bits, int32_t mpp_ini, int32_t zpc_mode)
{
    if (mpp_ini == 0 && zpc_mode == 0) {
        return 0;
    }
    // Shifting a 32-bit value by 32 is undefined, so a full width is answered directly. Otherwise
    // all bits set is the maximum: 3 bits give 7.
    return bits >= 32 ? UINT32_MAX : (uint32_t{1} << bits) - 1;
}

uint32_t utl_rowid_get_max_hpno_org(uint32_t max_ep_sites, int32_t mpp_ini, int32_t zpc_mode)
{
    if (mpp_ini == 0 && zpc_mode == 0) {
        return 0xFFFE;
    }
    // The nodes take their bits out of this field and the page number keeps the rest. With 4 sites
    // and zpc_mode 0, 2 of 16 bits go to the node and 14 remain, so the answer is 16383; with
    // zpc_mode set, 18 remain and it is 262143.
    uint32_t page_bits = zpc_mode != 0 ? 20 : 16;
    uint32_t node_bits = utl_rowid_get_n_bits_for_epno_org(max_ep_sites, mpp_ini, zpc_mode);
    /* More nodes than the field can share leave no page number at all. */
    return node_bits >= page_bits ? 0 : (uint32_t{1} << (page_bits - node_bits)) - 1;
}

uint32_t utl_rowid_get_n_bits_for_real_org(uint32_t unused1, int32_t unused2, int32_t zpc_mode)
{
    (void)unused1;
    (void)unused2;
    // Together with the 20 or 16 page bits of utl_rowid_get_max_hpno_org this makes 64 in both
    // modes, so the two choices must change together.
    return zpc_mode != 0 ? 44 : 48;
}

}  // extern "C"
