/* Validation rules applied by configuration readers, value converters and
   loader tools. Everything here is a syntax check over one text; error
   texts belong to the error catalogue, so only the codes are answered. */
#include "base/validate.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/base_local.h"

namespace {

using ziz_base::is_digit;

// Checks small texts and takes them apart: names, addresses, domains, passwords, BFILE locators
// and LOB data file entries. The helpers in the unnamed namespace classify characters, parse
// bounded decimal numbers and copy pieces out with a terminator; the exported functions find the
// separators and pass the pieces to them. The e-mail check ends in the strict domain check, and
// both password checks share one character classification. No state is kept between calls. Besides
// filling output buffers, the BFILE truncators shorten the caller's length and the dotted LOB
// parser writes into its input text.
constexpr int32_t kErrPasswordIsLoginName = -2160;
constexpr int32_t kErrPasswordComplexity = -2502;
constexpr int32_t kErrPasswordLength = -2504;
constexpr int32_t kErrBfileData = -2255;
constexpr int32_t kErrLobFilePath = -9107;
constexpr int32_t kErrLobLength = -9109;
constexpr int32_t kErrLobOffset = -9110;
constexpr int32_t kErrLobFormat = -9114;

// Byte limits, not character counts: a multi-byte character uses up several of them.
constexpr size_t kPasswordMax = 48;
constexpr size_t kProfilePasswordMin = 12;
constexpr size_t kDomainMax = 128;
constexpr size_t kDomainLabelMax = 63;
constexpr size_t kEmailMax = 128;
// Twenty digits can spell more than INT64_MAX, so this bounds only the text and parse_digits
// bounds the value. The dotted form reuses it for its length field, sign included.
constexpr size_t kLobOffsetDigits = 20;
constexpr size_t kLobLengthDigits = 10;

// Compares ASCII ranges directly, so the locale has no influence and bytes above 127 are not
// letters.
bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

/* Printable ASCII that is neither a letter, a digit, the blank nor '"'. */
bool is_special(char c)
{
    // '!' stands apart from the first range because the excluded '"' lies between it and '#'.
    return c == '!' || (c >= '#' && c <= '/') || (c >= ':' && c <= '@') ||
           (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

struct CharClasses {
    bool lower = false;
    bool upper = false;
    bool digit = false;
    bool special = false;
};

// Bytes that belong to no class, such as blanks, '"' and non-ASCII bytes, are passed over: they
// set no flag but do not make the text invalid.
CharClasses classify(std::string_view text)
{
    CharClasses classes;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') {
            classes.lower = true;
        } else if (c >= 'A' && c <= 'Z') {
            classes.upper = true;
        } else if (is_digit(c)) {
            classes.digit = true;
        } else if (is_special(c)) {
            classes.special = true;
        }
    }
    return classes;
}

/* A non-empty run of digits whose value does not pass the limit. */
bool parse_digits(std::string_view digits, uint64_t limit, uint64_t& value)
{
    if (digits.empty()) {
        return false;
    }
    value = 0;
    for (char c : digits) {
        if (!is_digit(c)) {
            return false;
        }
        uint64_t d = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so value * 10 + d cannot overflow. With the limit INT64_MAX
        // and value 922337203685477580, the digit 7 gives a bound of 922337203685477580 and
        // passes; the digit 8 gives 922337203685477579 and is refused.
        if (value > (limit - d) / 10) {
            return false;
        }
        value = value * 10 + d;
    }
    return true;
}

/* A text of 1 to maximum bytes, measured without reading past maximum + 1. */
bool has_length_within(const char* text, size_t maximum, size_t& length)
{
    // A null text counts as length 0 and is refused like an empty one. A result of maximum + 1
    // means only "too long", not the real length.
    length = text != nullptr ? strnlen(text, maximum + 1) : 0;
    return length >= 1 && length <= maximum;
}

// The destination must hold part.size() + 1 bytes; callers check the size against the buffer's
// limit first.
void copy_out(std::string_view part, char* destination)
{
    std::memcpy(destination, part.data(), part.size());
    destination[part.size()] = '\0';
}

/* The length field of a LOB data file entry: digits with an optional
   leading '-'. max_chars limits the digits, or digits and sign together
   when sign_counts is set. */
bool parse_lob_length(std::string_view text, size_t max_chars, bool sign_counts,
                      bool lone_sign_is_zero, int64_t& length)
{
    bool negative = !text.empty() && text[0] == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    // "-1234567890" counts as 10 when only digits count and as 11 when the sign does. A lone "-"
    // counts as 0 in the first case and is refused here, so lone_sign_is_zero matters only
    // together with sign_counts.
    size_t counted = sign_counts ? text.size() : digits.size();
    if (counted == 0 || counted > max_chars) {
        return false;
    }
    if (digits.empty()) {
        if (!lone_sign_is_zero) {
            return false;
        }
        length = 0;
        return true;
    }
    uint64_t magnitude = 0;
    if (!parse_digits(digits, INT64_MAX, magnitude)) {
        return false;
    }
    // The magnitude is at most INT64_MAX, so negating it cannot overflow; INT64_MIN itself is not
    // accepted.
    length = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// No sign is accepted, and parse_digits refuses the empty text. Leading zeros are allowed within
// the 20 characters: "09223372036854775807" passes, while a nonzero first digit in 20 places
// exceeds INT64_MAX.
bool parse_lob_offset(std::string_view text, int64_t& offset)
{
    uint64_t value = 0;
    if (text.size() > kLobOffsetDigits || !parse_digits(text, INT64_MAX, value)) {
        return false;
    }
    offset = static_cast<int64_t>(value);
    return true;
}

}  // namespace

extern "C" {

// The first character may not be a digit; later ones may. No length limit is applied, so callers
// with a fixed buffer must check that themselves.
int32_t utl_is_valid_db_or_ins_name(const char* name)
{
    if (name == nullptr || *name == '\0') {
        return 0;
    }
    if (!is_letter(*name) && *name != '_' && *name != '$') {
        return 0;
    }
    for (const char* p = name + 1; *p != '\0'; ++p) {
        if (!is_letter(*p) && !is_digit(*p) && *p != '_' && *p != '$') {
            return 0;
        }
    }
    return 1;
}

int32_t utl_ip_is_valid(const char* text)
{
    if (text == nullptr || std::strlen(text) < 7) {
        return 0;
    }
    if (strcasecmp(text, "localhost") == 0) {
        return 1;
    }
    const char* p = text;
    // Each round reads one group and its dot. The loop has no end condition because every path
    // through a fourth group returns.
    for (int groups = 1;; ++groups) {
        const char* start = p;
        uint32_t value = 0;
        while (is_digit(*p) && p - start < 3) {
            value = value * 10 + static_cast<uint32_t>(*p - '0');
            ++p;
        }
        // Refuses an empty group, a fourth digit, a leading zero as in "01", and values above 255.
        // A single "0" passes because the zero test needs at least two digits.
        if (p == start || is_digit(*p) || (p - start > 1 && *start == '0') || value > 255) {
            return 0;
        }
        if (*p == '\0') {
            return groups == 4 ? 1 : 0;
        }
        if (*p != '.') {
            return 0;
        }
        ++p;
        // One dot after the fourth group is tolerated if the text ends there: "10.0.0.1." is
        // accepted, "10.0.0.1.5" is not.
        if (groups == 4) {
            return *p == '\0' ? 1 : 0;
        }
    }
}

int32_t utl_is_valid_domain_name(const char* text)
{
    // Null and the empty text count as valid here, unlike in utl_check_domain.
    if (text == nullptr) {
        return 1;
    }
    const char* p = text;
    while (*p != '\0') {
        // Runs at the start of each label, so it refuses a leading dot, two dots in a row and a
        // label that starts with '-'. A trailing dot or a label ending in '-' passes.
        if (*p == '.' || *p == '-') {
            return 0;
        }
        for (; *p != '\0' && *p != '.'; ++p) {
            if (!is_letter(*p) && !is_digit(*p) && *p != '_' && *p != '-') {
                return 0;
            }
        }
        if (*p == '.') {
            ++p;
        }
    }
    return 1;
}

int32_t utl_check_domain(const char* text)
{
    size_t length = 0;
    if (!has_length_within(text, kDomainMax, length)) {
        return 0;
    }
    auto is_edge = [](char c) { return c == '.' || c == '-'; };
    // Besides refusing such names, this makes the neighbour reads in the loop valid: a '-' is
    // never at index 0, and a '.' or '-' is never the last character.
    if (is_edge(text[0]) || is_edge(text[length - 1])) {
        return 0;
    }
    bool dot_seen = false;
    size_t label = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c == '.') {
            // The dot resets the label count without being counted itself, so 63 characters are
            // allowed between two dots.
            if (text[i + 1] == '.') {
                return 0;
            }
            dot_seen = true;
            label = 0;
            continue;
        }
        if (c == '-') {
            // A hyphen needs a letter or digit on both sides, so "a-b.c" passes while "a--b.c" and
            // "a-.b" do not.
            if (text[i - 1] == '.' || text[i + 1] == '-' || text[i + 1] == '.') {
                return 0;
            }
        } else if (!is_letter(c) && !is_digit(c)) {
            return 0;
        }
        if (++label > kDomainLabelMax) {
            return 0;
        }
    }
    // At least one dot is required: "example" alone is refused and "example.com" accepted.
    return dot_seen ? 1 : 0;
}

int32_t utl_check_email(const char* text)
{
    size_t length = 0;
    if (!has_length_within(text, kEmailMax, length)) {
        return 0;
    }
    const char* at = std::strchr(text, '@');
    // Demands exactly one '@' with something on both sides. The part before it gets no further
    // check; the part after it goes through the strict domain rule. The 128 byte limit covers the
    // whole address.
    if (at == nullptr || at == text || at[1] == '\0' || std::strchr(at + 1, '@') != nullptr) {
        return 0;
    }
    return utl_check_domain(at + 1);
}

// Tests run in a fixed order and the first failure decides the code: maximum length, login name,
// minimum length, then character classes. The maximum applies even when policy is 0. A null
// password is treated as empty.
int32_t passwd_policy_check(const char* user_name, const char* password, uint32_t policy,
                            uint32_t minimum_length)
{
    std::string_view pwd = password != nullptr ? password : "";
    if (pwd.size() > kPasswordMax) {
        return kErrPasswordLength;
    }
    if (policy == 0) {
        return 0;
    }
    // The comparison ignores case. Passing pwd.data() to strcasecmp works only because the view
    // spans a whole terminated string; a view cut from a longer text would compare too much.
    if ((policy & PWD_POLICY_NOT_USER_NAME) != 0 && user_name != nullptr && *user_name != '\0' &&
        strcasecmp(pwd.data(), user_name) == 0) {
        return kErrPasswordIsLoginName;
    }
    if ((policy & PWD_POLICY_MIN_LENGTH) != 0 && pwd.size() < minimum_length) {
        return kErrPasswordLength;
    }
    CharClasses classes = classify(pwd);
    if ((policy & PWD_POLICY_MIXED_CASE) != 0 && !(classes.lower && classes.upper)) {
        return kErrPasswordComplexity;
    }
    if ((policy & PWD_POLICY_DIGIT) != 0 && !classes.digit) {
        return kErrPasswordComplexity;
    }
    if ((policy & PWD_POLICY_SPECIAL) != 0 && !classes.special) {
        return kErrPasswordComplexity;
    }
    return 0;
}

// Unlike passwd_policy_check, a null password is refused, and the required length is fixed at 12
// to 48 bytes.
int32_t passwd_policy_check_for_kw(const char* password)
{
    if (password == nullptr) {
        return kErrPasswordLength;
    }
    std::string_view pwd = password;
    if (pwd.size() < kProfilePasswordMin || pwd.size() > kPasswordMax) {
        return kErrPasswordLength;
    }
    CharClasses classes = classify(pwd);
    // Upper and lower case count as one kind here. "abcdefgh1234" has letters and digits and
    // passes; "abcdefghABCD" has letters only and fails.
    int kinds = ((classes.lower || classes.upper) ? 1 : 0) + (classes.digit ? 1 : 0) +
                (classes.special ? 1 : 0);
    return kinds >= 2 ? 0 : kErrPasswordComplexity;
}

int32_t zq_check_passwd_policy(uint32_t policy)
{
    // In flags, 15 is 1 + 2 + 4 + 8, the first four rules, and 31 adds the special character rule
    // (16). Other combinations, 0 included, answer 0.
    return (policy == 15 || policy == 31) ? 1 : 0;
}

// The length is only read, never changed, and the text needs no terminator.
int32_t utl_is_valid_bfile_str(const char* text, uint32_t* length, int32_t* empty_part)
{
    if (empty_part != nullptr) {
        *empty_part = 0;
    }
    if (text == nullptr || length == nullptr) {
        return 0;
    }
    /* Trailing blanks stay part of the file name; nothing past the length
       is read. */
    std::string_view s(text, *length);
    size_t colon = s.find(':');
    // The colon's index equals the directory's length, so this also limits the directory name to
    // 128 bytes.
    if (colon == std::string_view::npos || colon > BFILE_DIR_NAME_MAX) {
        return 0;
    }
    std::string_view file = s.substr(colon + 1);
    if (file.find(':') != std::string_view::npos || file.size() > BFILE_FILE_NAME_MAX) {
        return 0;
    }
    // An empty part does not make the text invalid: ":" still answers 1, with the flag raised when
    // the caller passed one.
    if ((colon == 0 || file.empty()) && empty_part != nullptr) {
        *empty_part = 1;
    }
    return 1;
}

// Fills the outputs as far as the text can be read and reports no error. The clearing up front
// gives every early return defined values: empty names and id 0.
void utl_get_bfile_info(const char* stored, uint32_t length, char* directory, char* file_name,
                        uint32_t* id)
{
    directory[0] = '\0';
    file_name[0] = '\0';
    *id = 0;
    if (stored == nullptr) {
        return;
    }
    std::string_view s(stored, length);
    size_t first = s.find(':');
    if (first == std::string_view::npos || first > BFILE_DIR_NAME_MAX) {
        return;
    }
    copy_out(s.substr(0, first), directory);
    std::string_view rest = s.substr(first + 1);
    size_t second = rest.find(':');
    std::string_view file = rest.substr(0, second);
    // A name that is too long leaves file_name empty, yet the id after it is still read.
    if (file.size() <= BFILE_FILE_NAME_MAX) {
        copy_out(file, file_name);
    }
    // Without a second colon the whole rest was taken as the file name. The test for npos must
    // come first, as the subtraction is meaningless without a colon.
    if (second == std::string_view::npos || rest.size() - second - 1 != BFILE_ID_FIELD_LEN) {
        return;
    }
    uint64_t value = 0;
    // Blanks are skipped wherever they stand, so eight blanks followed by "42" give 42, and ten
    // blanks give 0. Ten digits cannot overflow the 64-bit sum.
    for (char c : rest.substr(second + 1)) {
        if (c == ' ') {
            continue;
        }
        if (!is_digit(c)) {
            return;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    /* Ten digits can pass 32 bits; such an id is as unreadable as a bad one. */
    *id = value <= UINT32_MAX ? static_cast<uint32_t>(value) : 0;
}

// Shortens the length to the second colon, dropping the colon and what follows; the text itself is
// untouched. For "DIR:a.txt:" plus ten id characters the length goes from 20 to 9. The id is not
// examined, and without a second colon the length stays as it is.
void utl_trunc_bfile_id(const char* stored, uint16_t* length)
{
    if (stored == nullptr || length == nullptr || *length < BFILE_ID_FIELD_LEN) {
        return;
    }
    std::string_view s(stored, *length);
    size_t first = s.find(':');
    if (first == std::string_view::npos) {
        return;
    }
    size_t second = s.find(':', first + 1);
    if (second != std::string_view::npos) {
        *length = static_cast<uint16_t>(second);
    }
}

// The checking counterpart of utl_trunc_bfile_id: both names must be non-empty and within their
// limits. On an error the length keeps its value.
int32_t utl_trunc_bfile_id_ex(const char* stored, uint16_t* length)
{
    if (stored == nullptr || length == nullptr) {
        return kErrBfileData;
    }
    std::string_view s(stored, *length);
    size_t first = s.find(':');
    if (first == std::string_view::npos || first == 0 || first > BFILE_DIR_NAME_MAX) {
        return kErrBfileData;
    }
    auto file_ok = [](size_t n) { return n >= 1 && n <= BFILE_FILE_NAME_MAX; };
    size_t second = s.find(':', first + 1);
    // A text without an id is accepted as already truncated, provided its file name fits.
    if (second == std::string_view::npos) {
        return file_ok(s.size() - first - 1) ? 0 : kErrBfileData;
    }
    if (!file_ok(second - first - 1)) {
        return kErrBfileData;
    }
    std::string_view id_field = s.substr(second + 1);
    if (id_field.size() != BFILE_ID_FIELD_LEN ||
        !std::all_of(id_field.begin(), id_field.end(),
                     [](char c) { return c == ' ' || is_digit(c); })) {
        return kErrBfileData;
    }
    *length = static_cast<uint16_t>(second);
    return 0;
}

// The offset and length outputs are written only on success, but file_name may already be filled
// when a later field is refused. For "img.lob:100:25" the name is "img.lob", the offset 100 and
// the length 25.
int32_t utl_lob_get_info(const char* lob_file, char* file_name, int64_t* offset,
                         int64_t* length)
{
    if (lob_file == nullptr) {
        return kErrLobFormat;
    }
    std::string_view s(lob_file);
    size_t first = s.find(':');
    if (first == std::string_view::npos) {
        return kErrLobFormat;
    }
    if (first == 0 || first > LOB_FILE_NAME_MAX) {
        return kErrLobFilePath;
    }
    copy_out(s.substr(0, first), file_name);
    size_t second = s.find(':', first + 1);
    if (second == std::string_view::npos) {
        return kErrLobFormat;
    }
    int64_t offset_value = 0;
    if (!parse_lob_offset(s.substr(first + 1, second - first - 1), offset_value)) {
        return kErrLobOffset;
    }
    int64_t length_value = 0;
    // The length runs to the end of the text, so a third colon lands in it and is refused as a
    // non-digit.
    if (!parse_lob_length(s.substr(second + 1), kLobLengthDigits, false, false, length_value)) {
        return kErrLobLength;
    }
    *offset = offset_value;
    *length = length_value;
    return 0;
}

// Cuts fields off from the right, so the file name may contain dots: "a.b.120.4096/" yields "a.b",
// 120 and 4096. Text after the first '/' is ignored. The input keeps the written terminators even
// when the call fails, so it cannot be parsed a second time.
int32_t utl_lob_get_info_db2(char* lob_file, char* file_name, int64_t* offset,
                             int64_t* length)
{
    if (lob_file == nullptr) {
        return kErrLobFormat;
    }
    char* slash = std::strchr(lob_file, '/');
    if (slash == nullptr) {
        return kErrLobFormat;
    }
    *slash = '\0';
    char* length_dot = std::strrchr(lob_file, '.');
    if (length_dot == nullptr) {
        return kErrLobFormat;
    }
    int64_t length_value = 0;
    // Here the sign counts towards the 20 characters, and a lone "-" means length 0.
    if (!parse_lob_length(length_dot + 1, kLobOffsetDigits, true, true, length_value)) {
        return kErrLobLength;
    }
    *length_dot = '\0';
    char* offset_dot = std::strrchr(lob_file, '.');
    if (offset_dot == nullptr) {
        return kErrLobFormat;
    }
    int64_t offset_value = 0;
    if (!parse_lob_offset(offset_dot + 1, offset_value)) {
        return kErrLobOffset;
    }
    *offset_dot = '\0';
    // Unlike the colon form, the name is checked and copied last, so a refused entry leaves the
    // three outputs untouched.
    size_t name_length = std::strlen(lob_file);
    if (name_length == 0 || name_length > LOB_FILE_NAME_MAX) {
        return kErrLobFilePath;
    }
    copy_out({lob_file, name_length}, file_name);
    *offset = offset_value;
    *length = length_value;
    return 0;
}

}  // extern "C"
