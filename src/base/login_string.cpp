/* Parser of the login string that tools and configuration entries use to name
   a database login, with the extended options in braces, the "AS <role>"
   clause, the reading of the options handed on to the server, and the help
   text that explains the syntax. Byte-oriented and reentrant. */
#include "base/login_string.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/base_local.h"

namespace {

using ziz_base::equals_nocase;

// Answered for one refused item by utl_resolve_single_esvr; utl_resolve_esvr_option turns it into
// 128 for its own caller.
constexpr int32_t kInvalidParameterValue = -2206;
// 128 bytes of text, which leaves one byte of a 129-byte field for the terminator. The utl_esvr
// fields rely on the same limit, so their size and this value must change together.
constexpr uint32_t kFieldMax = UTL_UID_FIELD_SIZE - 1;
/* A quoted user or password may hold doubled quotes, so its raw inside may
   be up to twice the stored limit. */
constexpr uint32_t kQuotedNameMax = 256;
// Counts characters of the port word. The prefix of 10 bytes, 5 characters and a terminator take
// 16 bytes, well inside the server field.
constexpr uint32_t kPortMax = 5;
constexpr uint32_t kIndentMax = 255;
constexpr char kDefaultServer[] = "LOCALHOST:5236";
constexpr char kPortServerPrefix[] = "LOCALHOST:";

// These ids join the rows of utl_uid_ext_item_arr to the switches of utl_resolve_single_ext and
// utl_resolve_single_esvr. The switches go by id and not by the position of the row, so rows may
// be reordered but ids must stay distinct.
enum ExtId : int32_t {
    kMppType = 0,
    kInetType = 1,
    kSslPath = 2,
    kSslPwd = 3,
    kProxyClient = 4,
    kGwdsn = 5,
    kUkeyName = 6,
    kUkeyPin = 7,
    kUserNewPwd = 8,
    kShakeCrypto = 9,
    kU = 10,
    kFeMode = 11,
    kParseType = 12,
    kSchema = 13,
};

/* Index of the word among the keywords (any case, exact length), or -1. */
template <size_t N>
int32_t keyword_index(std::string_view word, const std::string_view (&keywords)[N])
{
    // Callers store the index itself as the option value or add it to a base, so the order of a
    // keyword array is part of the result: in {"GLOBAL", "LOCAL"} the word "local" gives 1.
    for (size_t i = 0; i < N; ++i) {
        if (equals_nocase(word, keywords[i])) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// Checks no bound: the caller must have made sure that the destination holds text.size() + 1
// bytes. An empty text stores just the terminator.
void copy_field(char* destination, std::string_view text)
{
    std::memcpy(destination, text.data(), text.size());
    destination[text.size()] = '\0';
}

/* Stores a user or password word: quotes removed and doubled quotes undone
   for a quoted word; 2 when the stored text would pass the field. */
int32_t store_name(std::string_view word, char* destination)
{
    // A word from utl_get_userid_word that opens with a quote also closes with one, so it has at
    // least two characters and the substr below cannot underflow. A word of two quotes alone
    // stores an empty name.
    if (!word.empty() && word.front() == '"') {
        std::string_view inside = word.substr(1, word.size() - 2);
        // 256 raw characters that are all doubled quotes shrink to 128 and still fit; 257 raw
        // characters leave at least 129, so they are refused before any copying.
        if (inside.size() > kQuotedNameMax) {
            return 2;
        }
        // The real limit applies after the doubled quotes are undone: 200 plain characters in
        // quotes pass the raw check above and are refused here.
        if (utl_userid_remove_filter(inside.data(), static_cast<uint32_t>(inside.size()), destination,
                                     UTL_UID_FIELD_SIZE) < 0) {
            return 2;
        }
        return 0;
    }
    if (word.size() > kFieldMax) {
        return 2;
    }
    copy_field(destination, word);
    return 0;
}

// Takes host and port as one word, because ':' does not end a word in the server state: "db:5236"
// is stored whole. Quotes are needed for a name with '#' in it, and only the outer pair is
// removed.
int32_t store_server(std::string_view word, char* server)
{
    if (!word.empty() && word.front() == '"') {
        word = word.substr(1, word.size() - 2);
    }
    // An '@' with nothing behind it, or with an empty pair of quotes, is a syntax error; the
    // default server applies only when no server or port word was written.
    if (word.empty()) {
        return 1;
    }
    if (word.size() > kFieldMax) {
        return 2;
    }
    copy_field(server, word);
    return 0;
}

// A port without a host means the local machine: the word 5237 is stored as "LOCALHOST:5237" in
// the same buffer that a server word would fill.
int32_t store_port(std::string_view word, char* server)
{
    if (word.empty()) {
        return 1;
    }
    if (word.size() > kPortMax) {
        return 2;
    }
    // sizeof counts the terminator of the literal, so one is taken off; copy_field terminates the
    // joined text after the port.
    constexpr size_t prefix = sizeof kPortServerPrefix - 1;
    std::memcpy(server, kPortServerPrefix, prefix);
    copy_field(server + prefix, word);
    return 0;
}

// Without a caller structure the word is still parsed, into a local one that is then dropped, so
// that a malformed options word is reported in both cases. The local structure takes more than 32
// KB of stack because of its pass-through buffer.
int32_t store_options(std::string_view word, utl_uid_ext* options)
{
    const auto length = static_cast<uint32_t>(word.size());
    if (options != nullptr) {
        return utl_resolve_uid_ext(word.data(), length, options);
    }
    utl_uid_ext scratch;
    // append_pass_through reads pass_through_len before it writes, so the length must be zero
    // before the parse starts.
    utl_init_uid_ext(&scratch);
    return utl_resolve_uid_ext(word.data(), length, &scratch);
}

/* A text option of the options word. SSL_PATH, SSL_PWD and UKEY_PIN may be
   quoted; their raw inside may be twice the limit before doubled quotes are
   undone. */
int32_t store_ext_text(std::string_view value, char* destination, uint32_t limit, bool quotable)
{
    // front() needs a non-empty value; utl_resolve_single_ext refuses an empty one before it calls
    // here.
    if (quotable && value.front() == '"') {
        // In a value of a single quote the first and last character are the same one, so the size
        // has to be tested as well as the closing quote.
        if (value.size() <= 1 || value.back() != '"') {
            return 1;
        }
        std::string_view inside = value.substr(1, value.size() - 2);
        if (inside.size() > 2 * static_cast<size_t>(limit)) {
            return 2;
        }
        // limit + 1 is the full size of the destination array, for example 257 bytes for ssl_path
        // with its limit of 256. Text that is still too long once the quotes are undone gives 2.
        return utl_userid_remove_filter(inside.data(), static_cast<uint32_t>(inside.size()),
                                        destination, limit + 1) < 0
                   ? 2
                   : 0;
    }
    if (value.size() > limit) {
        return 2;
    }
    copy_field(destination, value);
    return 0;
}

// Keeps the item as typed, name included, and joins items with commas, so that
// utl_resolve_esvr_option can split the text again with the same utl_get_one_ext_item. The value
// is not examined at this point.
int32_t append_pass_through(std::string_view item, utl_uid_ext* options)
{
    const size_t used = options->pass_through_len;
    const size_t comma = used == 0 ? 0 : 1;
    // The buffer may be filled to its last byte because no terminator is written; readers must go
    // by pass_through_len. A refused item leaves text and length as they were.
    if (used + comma + item.size() > UTL_UID_PASS_THROUGH_MAX) {
        return 1;
    }
    char* end = options->pass_through + used;
    if (comma != 0) {
        *end++ = ',';
    }
    std::memcpy(end, item.data(), item.size());
    options->pass_through_len = static_cast<uint32_t>(used + comma + item.size());
    return 0;
}

/* Role clause after the body: "AS" (any case), blanks, one role word, and
   nothing after it. */
bool parse_role_clause(std::string_view rest, int16_t* role)
{
    // The caller has skipped the leading blanks, so the keyword starts at the first character.
    // "AS" alone has no blank behind it and is refused here.
    const size_t keyword_end = rest.find(' ');
    if (keyword_end == std::string_view::npos) {
        return false;
    }
    std::string_view keyword = rest.substr(0, keyword_end);
    const size_t word_start = rest.find_first_not_of(' ', keyword_end);
    if (word_start == std::string_view::npos) {
        return false;
    }
    std::string_view word = rest.substr(word_start);
    // A blank anywhere after the role word refuses the clause, even a trailing one. The comparison
    // with "AS" also proves that the keyword has exactly two characters, which the copy into the
    // small array below depends on.
    if (word.find(' ') != std::string_view::npos || !equals_nocase(keyword, "AS")) {
        return false;
    }
    /* The role word runs to the end of the text, so it is terminated. */
    char as[3] = {keyword[0], keyword[1], '\0'};
    // utl_resolve_osauth_type also answers 0 for a keyword it does not know, with the role set to
    // none, so both the result and the role are tested.
    return utl_resolve_osauth_type(as, word.data(), role) == 0 && *role != UTL_OSAUTH_NONE;
}

/* Bounded writer of the help text: what does not fit is dropped and the
   buffer stays terminated. */
class TextSink {
public:
    // Terminating at once means that a buffer of at least one byte holds a valid empty string even
    // if nothing is ever put. A size of 0 leaves the buffer untouched.
    TextSink(char* buffer, uint32_t size) : buffer_(buffer), size_(size)
    {
        if (size_ != 0) {
            buffer_[0] = '\0';
        }
    }

    void put(std::string_view text)
    {
        if (size_ == 0) {
            return;
        }
        // used_ never passes size_ - 1, so the subtraction cannot wrap. With a size of 10 and 7
        // bytes used, 2 more fit and the last byte stays for the terminator; once the room is 0,
        // further calls add nothing.
        const size_t room = size_ - 1 - used_;
        const size_t n = text.size() < room ? text.size() : room;
        std::memcpy(buffer_ + used_, text.data(), n);
        used_ += n;
        buffer_[used_] = '\0';
    }

    void blanks(uint32_t count)
    {
        static constexpr char kBlanks[] = "                                ";
        constexpr uint32_t chunk = sizeof kBlanks - 1;
        // Writes slices of the constant blank string, so a count longer than that string takes
        // several rounds.
        while (count > 0) {
            const uint32_t n = count < chunk ? count : chunk;
            put(std::string_view(kBlanks, n));
            count -= n;
        }
    }

private:
    char* buffer_;
    size_t size_;
    size_t used_ = 0;
};

// The words of the help text that change with the language; the syntax lines are shared. The
// position of an entry in kHelpLabels is the language number that callers pass.
struct HelpLabels {
    std::string_view title;
    std::string_view format;
    std::string_view parameters;
    std::string_view example;
    std::string_view note;
};

/* The Chinese labels are GBK bytes; the texts are printed without
   conversion. */
constexpr HelpLabels kHelpLabels[] = {
    /* simplified Chinese */
    {"\xD3\xC3\xBB\xA7\xC3\xFB/\xBF\xDA\xC1\xEE", "\xB8\xF1\xCA\xBD", "\xB2\xCE\xCA\xFD",
     "\xCA\xBE\xC0\xFD",
     "\xD7\xA2\xD2\xE2: option\xB2\xCE\xCA\xFD\xB5\xC4{}\xCA\xC7\xCE\xAA\xC1\xCB\xB7\xE2\xD7\xB0"
     "\xB2\xCE\xCA\xFD\xD6\xAE\xD3\xC3\xA3\xAC\xCA\xE9\xD0\xB4\xCA\xB1\xD0\xE8\xD2\xAA\xB1\xA3"
     "\xC1\xF4"},
    /* English */
    {"username/password", "Format", "Parameters", "Example",
     "ps. The outer layer {} is used to encapsulate parameters and should be retained when "
     "writing"},
    /* traditional Chinese */
    {"\xD3\xC3\x91\xF4\xC3\xFB/\xBF\xDA\xC1\xEE", "\xB8\xF1\xCA\xBD", "\x85\xA2\x94\xB5",
     "\xCA\xBE\xC0\xFD",
     "\xD7\xA2\xD2\xE2: option\x85\xA2\x94\xB5\xB5\xC4{}\xCA\xC7\x9E\xE9\xC1\xCB\xB7\xE2\xD1"
     "b\x85\xA2\x94\xB5\xD6\xAE\xD3\xC3\xA3\xAC\x95\xF8\x8C\x91\x95r\xD0\xE8\xD2\xAA\xB1\xA3"
     "\xC1\xF4"},
};

/* The example passwords are illustrations only. */
constexpr std::string_view kExampleLogin = "SYSDBA/Example_Pwd1@192.168.0.10:5236";
constexpr std::string_view kExampleLoginNew = "SYSDBA/Sample_Pwd2@192.168.0.10:5236";

void write_userid_desc(char* buffer, uint32_t size, uint32_t indent, int32_t language,
                       std::string_view example)
{
    if (buffer == nullptr) {
        return;
    }
    // Built before the language is checked, so that an unknown language leaves an empty string in
    // the buffer instead of its old content.
    TextSink out(buffer, size);
    // Keeps the index inside kHelpLabels; another language needs both a new entry there and a
    // wider range here.
    if (language < 0 || language > 2) {
        return;
    }
    const HelpLabels& labels = kHelpLabels[language];
    if (indent > kIndentMax) {
        indent = kIndentMax;
    }
    out.put(labels.title);
    out.put("\n");
    out.blanks(indent);
    out.put("  ");
    out.put(labels.format);
    out.put(": {<username>[/<password>] | /}[@<connect_identifier>][<option>] [<os_auth>]\n");
    out.blanks(indent);
    out.put("  ");
    out.put(labels.parameters);
    out.put(":\n");
    out.blanks(indent);
    out.put("    <connect_identifier> ::= [<svc_name> | host[:port] | <unixsocket_file>]\n");
    out.blanks(indent);
    out.put("    <option> ::= #{<extend_option>=<value>[,<extend_option>=<value>]...}\n");
    out.blanks(indent);
    out.put("    <os_auth> ::= AS { SYSDBA | SYSSSO | SYSAUDITOR | USERS | AUTO }\n");
    out.blanks(indent);
    out.put("  ");
    out.put(labels.example);
    out.put(": ");
    out.put(example);
    out.put("\n");
    out.blanks(indent);
    out.put("  ");
    out.put(labels.note);
    out.put("\n");
}

}  // namespace

extern "C" {

// name_len must equal the length of the name, since the lookup compares exactly that many
// characters. A row with 1 in the last column is collected as text by utl_resolve_single_ext and
// needs no case there; its value is kept on reading back only if utl_resolve_single_esvr has a
// case for its id.
const utl_uid_ext_item utl_uid_ext_item_arr[UTL_UID_EXT_ITEM_COUNT] = {
    {"MPP_TYPE", 8, kMppType, 0},        {"INET_TYPE", 9, kInetType, 0},
    {"SSL_PATH", 8, kSslPath, 0},        {"SSL_PWD", 7, kSslPwd, 0},
    {"PROXY_CLIENT", 12, kProxyClient, 1}, {"GWDSN", 5, kGwdsn, 1},
    {"UKEY_NAME", 9, kUkeyName, 0},      {"UKEY_PIN", 8, kUkeyPin, 0},
    {"USER_NEW_PWD", 12, kUserNewPwd, 0}, {"SHAKE_CRYPTO", 12, kShakeCrypto, 0},
    {"U", 1, kU, 1},                     {"FE_MODE", 7, kFeMode, 0},
    {"PARSE_TYPE", 10, kParseType, 1},   {"SCHEMA", 6, kSchema, 1},
};

void utl_init_uid_ext(utl_uid_ext* options)
{
    if (options == nullptr) {
        return;
    }
    // -1 marks these three as unset because 0 is a real choice for the first two, GLOBAL and TCP.
    // fe_mode has no unset value and starts as FALSE.
    options->mpp_type = -1;
    options->inet_type = -1;
    options->role = -1;
    options->ssl_path[0] = '\0';
    options->ssl_pwd[0] = '\0';
    options->ukey_name[0] = '\0';
    options->ukey_pin[0] = '\0';
    options->shake_crypto[0] = '\0';
    options->user_new_pwd[0] = '\0';
    options->fe_mode = 0;
    // The length alone empties the pass-through text; its bytes are left as they are.
    options->pass_through_len = 0;
}

int32_t utl_is_uid_sep(utl_uid_state state, char c)
{
    if (c == '\0') {
        return 1;
    }
    switch (state) {
    case UTL_UID_STATE_USER:
    case UTL_UID_STATE_PASSWORD:
        // A user or password that contains one of these characters has to be quoted, or the word
        // ends there.
        return (c == '/' || c == '@' || c == ':' || c == '#') ? 1 : 0;
    case UTL_UID_STATE_SERVER:
    case UTL_UID_STATE_PORT:
    case UTL_UID_STATE_OPTIONS:
        // '/', '@' and ':' are ordinary characters here, which lets a server word hold a port or a
        // socket path. A '#' inside the options word ends it too, and utl_get_uid_cmd then refuses
        // the string.
        return c == '#' ? 1 : 0;
    default:
        return 0;
    }
}

int32_t utl_get_userid_word(const char* text, utl_uid_state state, uint32_t* length,
                            char* separator)
{
    uint32_t i = 0;
    // Only a quote in first place opens a quoted word. The reported length covers both quotes: for
    // "a""b"/x it is 6, and the separator is '/'.
    if (text[0] == '"') {
        /* A quoted word runs to the first quote that is not doubled. */
        for (i = 1;; ++i) {
            if (text[i] == '\0') {
                return 1;
            }
            // Looking one character ahead stays inside the text, since the current character is
            // not the terminator. The second quote of a pair is stepped over so that it cannot be
            // taken for the closing one.
            if (text[i] == '"') {
                if (text[i + 1] != '"') {
                    break;
                }
                ++i;
            }
        }
        ++i;
        // The closing quote must be followed directly by a separator or the end of the text, so
        // "ab"c is a syntax error.
        if (!utl_is_uid_sep(state, text[i])) {
            return 1;
        }
    } else {
        // Stops at the terminator at the latest, since that is a separator in any state. The word
        // may be empty: "/" gives length 0 and the separator '/'.
        while (!utl_is_uid_sep(state, text[i])) {
            ++i;
        }
    }
    *length = i;
    *separator = text[i];
    return 0;
}

int32_t utl_get_uid_cmd(utl_uid_state state, char separator, utl_uid_state* next)
{
    // The text may end after any word, so this comes before the checks that depend on the state.
    if (separator == '\0') {
        *next = UTL_UID_STATE_END;
        return 0;
    }
    // Server and port exclude each other: both are entered only from a user or password word. In
    // "joe/pw@db:5236" the colon belongs to the server word and never arrives here as a separator.
    const bool user_or_password = state == UTL_UID_STATE_USER || state == UTL_UID_STATE_PASSWORD;
    switch (separator) {
    case '/':
        if (state != UTL_UID_STATE_USER) {
            return 1;
        }
        *next = UTL_UID_STATE_PASSWORD;
        return 0;
    case '@':
        if (!user_or_password) {
            return 1;
        }
        *next = UTL_UID_STATE_SERVER;
        return 0;
    case ':':
        if (!user_or_password) {
            return 1;
        }
        *next = UTL_UID_STATE_PORT;
        return 0;
    case '#':
        // Options may follow a user, password, server or port word, but nothing can follow the
        // options.
        if (state == UTL_UID_STATE_OPTIONS || state == UTL_UID_STATE_END) {
            return 1;
        }
        *next = UTL_UID_STATE_OPTIONS;
        return 0;
    default:
        return 1;
    }
}

int32_t utl_userid_remove_filter(const char* text, uint32_t length, char* destination,
                                 uint32_t size)
{
    uint32_t out = 0;
    // The first pass only counts the resulting length, so a text that does not fit leaves the
    // destination untouched. Four characters a""b count as 3; a single quote without a partner
    // counts as itself.
    for (uint32_t i = 0; i < length; ++i, ++out) {
        if (text[i] == '"' && i + 1 < length && text[i + 1] == '"') {
            ++i;
        }
    }
    // size is tested for 0 first because size - 1 would wrap to a huge value.
    if (size == 0 || out > size - 1) {
        return -1;
    }
    out = 0;
    // Copies the first quote of a pair and skips the second, by the same test as the counting
    // pass; the two must stay alike, or the checked length would no longer hold for what is
    // written.
    for (uint32_t i = 0; i < length; ++i) {
        destination[out++] = text[i];
        if (text[i] == '"' && i + 1 < length && text[i + 1] == '"') {
            ++i;
        }
    }
    destination[out] = '\0';
    return static_cast<int32_t>(out);
}

int32_t utl_resolve_userid_low(const char* text, char* user, char* password, char* server,
                               utl_uid_ext* options, utl_uid_state* last_state)
{
    // The buffers are emptied before any return, so they hold terminated strings after a failure
    // too, though words read before the error may already be stored.
    user[0] = '\0';
    password[0] = '\0';
    server[0] = '\0';
    if (text == nullptr) {
        return 1;
    }
    utl_uid_state state = UTL_UID_STATE_USER;
    const char* p = text;
    for (;;) {
        uint32_t length = 0;
        char separator = '\0';
        if (utl_get_userid_word(p, state, &length, &separator) != 0) {
            return 1;
        }
        if (last_state != nullptr) {
            *last_state = state;
        }
        utl_uid_state next = UTL_UID_STATE_END;
        // The separator is judged before the word is stored, so a misplaced one gives 1 even if
        // the word itself would be too long.
        if (utl_get_uid_cmd(state, separator, &next) != 0) {
            return 1;
        }
        const std::string_view word(p, length);
        int32_t rc = 0;
        switch (state) {
        case UTL_UID_STATE_USER:
            rc = store_name(word, user);
            /* Only operating-system authentication ("/...") has no user. */
            if (rc == 0 && user[0] == '\0' && separator != '/') {
                // Catches an empty string, a string that starts with '@', ':' or '#', and a user
                // written as an empty pair of quotes.
                rc = 1;
            }
            break;
        case UTL_UID_STATE_PASSWORD:
            rc = store_name(word, password);
            break;
        case UTL_UID_STATE_SERVER:
            rc = store_server(word, server);
            break;
        case UTL_UID_STATE_PORT:
            rc = store_port(word, server);
            break;
        case UTL_UID_STATE_OPTIONS:
            rc = store_options(word, options);
            break;
        default:
            rc = 1;
            break;
        }
        if (rc != 0) {
            return rc;
        }
        if (next == UTL_UID_STATE_END) {
            return 0;
        }
        // Reached only when a real separator ended the word, so the step over it lands at most on
        // the terminator and never behind it.
        p += length + 1;
        state = next;
    }
}

int32_t utl_resolve_osauth_type(const char* keyword, const char* role_text, int16_t* role)
{
    // The order follows utl_osauth_role from UTL_OSAUTH_SYSDBA on, because the role is computed
    // from the index: SYSAUDITOR has index 2 and becomes 1 + 2 = 3.
    static constexpr std::string_view kRoles[] = {"SYSDBA", "SYSSSO", "SYSAUDITOR", "AUTO",
                                                  "USERS"};
    *role = UTL_OSAUTH_NONE;
    if (keyword == nullptr || !equals_nocase(keyword, "AS")) {
        return 0;
    }
    if (role_text == nullptr) {
        return 2;
    }
    // role_text becomes a view up to its terminator, so a role followed by more text matches
    // nothing and gives 2.
    const int32_t index = keyword_index(role_text, kRoles);
    if (index < 0) {
        return 2;
    }
    *role = static_cast<int16_t>(UTL_OSAUTH_SYSDBA + index);
    return 0;
}

int32_t utl_resolve_userid_osauth_type(char* text, char** blank_position, int16_t* role)
{
    if (blank_position != nullptr) {
        *blank_position = nullptr;
    }
    if (text == nullptr) {
        return 0;
    }
    char* blank = nullptr;
    bool quoted = false;
    // Finds the first blank outside quotes, which ends the body. In "my user"/pw AS SYSDBA the
    // blank inside the quotes is passed over and the cut falls after pw.
    for (char* p = text; *p != '\0'; ++p) {
        if (quoted) {
            if (*p == '"') {
                if (p[1] == '"') {
                    ++p;
                } else {
                    quoted = false;
                }
            }
        } else if (*p == '"') {
            quoted = true;
        } else if (*p == ' ') {
            blank = p;
            break;
        }
    }
    if (blank == nullptr) {
        return 0;
    }
    *blank = '\0';
    const char* rest = blank + 1;
    while (*rest == ' ') {
        ++rest;
    }
    /* Trailing blanks alone: the body simply ends at the first of them. */
    if (*rest == '\0') {
        return 0;
    }
    // Parsed into a local first: *role is written only for a valid clause, so a caller that preset
    // it to -1 can tell that no clause was there.
    int16_t parsed = UTL_OSAUTH_NONE;
    if (!parse_role_clause(rest, &parsed)) {
        *blank = ' ';
        // The blank has been put back by now, so a refused clause leaves the caller's text
        // unchanged.
        return 1;
    }
    if (role != nullptr) {
        *role = parsed;
    }
    if (blank_position != nullptr) {
        *blank_position = blank;
    }
    return 0;
}

int32_t utl_resolve_userid(char* text, int32_t allow_key, int32_t parse_role, char* user,
                           char* password, char* server, utl_uid_ext* options,
                           int32_t* password_given)
{
    // Set before the argument checks, so it holds a value on failure as well; only the last exit
    // below changes it to 0.
    if (password_given != nullptr) {
        *password_given = 1;
    }
    if (text == nullptr || user == nullptr || password == nullptr || server == nullptr) {
        return 1;
    }
    char* body = text;
    if (allow_key) {
        const char* equals = std::strchr(text, '=');
        // The prefix counts only if everything before the first '=' is USERID. In
        // joe/pw#{MPP_TYPE=LOCAL} the first '=' belongs to an option, the comparison fails and the
        // whole text stays the body.
        if (equals != nullptr && equals_nocase(std::string_view(text, equals - text), "USERID")) {
            body = text + (equals - text) + 1;
        }
    }
    if (*body == '\0') {
        return 1;
    }
    char* blank = nullptr;
    // Without this step blanks have no meaning to the body parser, and "joe/pw AS SYSDBA" would
    // give the password "pw AS SYSDBA".
    if (parse_role) {
        int16_t scratch_role = UTL_OSAUTH_NONE;
        int16_t* role = options != nullptr ? &options->role : &scratch_role;
        if (utl_resolve_userid_osauth_type(body, &blank, role) == 1) {
            return 1;
        }
    }
    utl_uid_state last = UTL_UID_STATE_USER;
    const int32_t rc = utl_resolve_userid_low(body, user, password, server, options, &last);
    // Undoes the cut before the result is looked at, so the text of a string with a role clause
    // comes back whole on errors too.
    if (blank != nullptr) {
        *blank = ' ';
    }
    if (rc != 0) {
        return rc;
    }
    // Done before the password questions below, so a caller that receives 3 already has the server
    // to connect to.
    if (server[0] == '\0') {
        copy_field(server, kDefaultServer);
    }
    if (user[0] == '\0') {
        /* A password needs a user; "/" alone is operating-system login. */
        return password[0] != '\0' ? 1 : 0;
    }
    if (password[0] != '\0') {
        return 0;
    }
    // A bare "joe" asks for the password with password_given still 1. "joe@db", and also "joe/"
    // whose last word is an empty password, go on to the exit that sets it to 0.
    if (last == UTL_UID_STATE_USER) {
        return 3;
    }
    /* There is no built-in login password: after a server, port or options
       word the caller asks for it as well, told that none was given. */
    if (password_given != nullptr) {
        *password_given = 0;
    }
    password[0] = '\0';
    return 3;
}

uint32_t utl_get_one_ext_item(const char* text, uint32_t length, uint32_t* item_length)
{
    // Only braces shield a comma. For A={x,y},B=1 the item length is 7 and the answer 8, which
    // steps over the comma; for the last item both are the full length. A stray '}' takes the
    // depth below 0, where commas still split.
    int32_t depth = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] == '{') {
            ++depth;
        } else if (text[i] == '}') {
            --depth;
        } else if (text[i] == ',' && depth <= 0) {
            *item_length = i;
            return i + 1;
        }
    }
    *item_length = length;
    return length;
}

const utl_uid_ext_item* utl_find_uid_ext_item(const char* name, uint32_t length)
{
    if (name == nullptr) {
        return nullptr;
    }
    const std::string_view wanted(name, length);
    for (const utl_uid_ext_item& row : utl_uid_ext_item_arr) {
        // The name comes from the middle of a longer text and is not terminated, hence the
        // explicit length. A mere prefix such as SSL matches no row.
        if (equals_nocase(wanted, std::string_view(row.name, row.name_len))) {
            return &row;
        }
    }
    return nullptr;
}

int32_t utl_resolve_single_ext(const char* item, uint32_t length, utl_uid_ext* options)
{
    static constexpr std::string_view kMppTypes[] = {"GLOBAL", "LOCAL"};
    static constexpr std::string_view kInetTypes[] = {"TCP", "UDP", "IPC", "RDMA", "UNIXSOCKET"};
    static constexpr std::string_view kBooleans[] = {"FALSE", "TRUE"};

    const std::string_view whole(item, length);
    // Splits at the first '=', so the value may contain more of them. A missing '=' or an empty
    // value gives 1, an unknown name or refused value 2.
    const size_t equals = whole.find('=');
    if (equals == std::string_view::npos) {
        return 1;
    }
    const utl_uid_ext_item* row = utl_find_uid_ext_item(item, static_cast<uint32_t>(equals));
    if (row == nullptr) {
        return 2;
    }
    // Comes before the check for an empty value: "U=" is collected here and refused only when
    // utl_resolve_single_esvr reads it back. A repeated pass-through option is collected twice,
    // while other options are overwritten by the later one.
    if (row->pass_through) {
        return append_pass_through(whole, options);
    }
    const std::string_view value = whole.substr(equals + 1);
    if (value.empty()) {
        return 1;
    }
    int32_t index = -1;
    switch (row->id) {
    case kMppType:
        index = keyword_index(value, kMppTypes);
        if (index < 0) {
            return 2;
        }
        options->mpp_type = static_cast<int16_t>(index);
        return 0;
    case kInetType:
        index = keyword_index(value, kInetTypes);
        if (index < 0) {
            return 2;
        }
        // The index is the stored code, so the order of kInetTypes must match the values listed at
        // the field in the header: UNIXSOCKET is 4.
        options->inet_type = static_cast<int16_t>(index);
        return 0;
    case kFeMode:
        index = keyword_index(value, kBooleans);
        if (index < 0) {
            return 2;
        }
        options->fe_mode = static_cast<uint8_t>(index);
        return 0;
    case kSslPath:
        // The limit is the size of the field less its terminator. These numbers repeat the array
        // sizes of utl_uid_ext and must follow when those change.
        return store_ext_text(value, options->ssl_path, 256, true);
    case kSslPwd:
        return store_ext_text(value, options->ssl_pwd, 512, true);
    case kUkeyName:
        return store_ext_text(value, options->ukey_name, 128, false);
    case kUkeyPin:
        return store_ext_text(value, options->ukey_pin, 512, true);
    case kUserNewPwd:
        return store_ext_text(value, options->user_new_pwd, 128, false);
    case kShakeCrypto:
        return store_ext_text(value, options->shake_crypto, 128, false);
    default:
        return 2;
    }
}

int32_t utl_resolve_uid_ext(const char* text, uint32_t length, utl_uid_ext* options)
{
    // The length is tested before the first and last characters are read, and it also refuses an
    // empty pair of braces.
    if (text == nullptr || options == nullptr || length <= 2 || text[0] != '{' ||
        text[length - 1] != '}') {
        return 1;
    }
    const char* p = text + 1;
    uint32_t rest = length - 2;
    while (rest > 0) {
        uint32_t item_length = 0;
        const uint32_t step = utl_get_one_ext_item(p, rest, &item_length);
        if (item_length == 0) {
            break;
        }
        const int32_t rc = utl_resolve_single_ext(p, item_length, options);
        // The first refused item ends the parse; options set by earlier items keep their new
        // values.
        if (rc != 0) {
            return rc;
        }
        p += step;
        rest -= step;
    }
    return 0;
}

void utl_init_esvr(utl_esvr* server_options)
{
    if (server_options == nullptr) {
        return;
    }
    server_options->proxy_client[0] = '\0';
    server_options->u[0] = '\0';
    server_options->parse_type[0] = '\0';
    server_options->schema[0] = '\0';
}

int32_t utl_resolve_single_esvr(const char* item, uint32_t length, utl_esvr* server_options)
{
    const std::string_view whole(item, length);
    const size_t equals = whole.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        return kInvalidParameterValue;
    }
    const utl_uid_ext_item* row = utl_find_uid_ext_item(item, static_cast<uint32_t>(equals));
    const std::string_view value = whole.substr(equals + 1);
    // copy_field has no bound of its own, so the value must be known to fit before the switch.
    // Length and emptiness of a pass-through value are checked only here, not when it is
    // collected.
    if (row == nullptr || value.empty() || value.size() > kFieldMax) {
        return kInvalidParameterValue;
    }
    switch (row->id) {
    case kProxyClient:
        copy_field(server_options->proxy_client, value);
        break;
    case kU:
        copy_field(server_options->u, value);
        break;
    case kParseType:
        copy_field(server_options->parse_type, value);
        break;
    case kSchema:
        copy_field(server_options->schema, value);
        break;
    // A known name without a field here, such as GWDSN or MPP_TYPE, is accepted and its value
    // dropped.
    default:
        break;
    }
    return 0;
}

int32_t utl_resolve_esvr_option(const char* text, uint32_t length, utl_esvr* server_options)
{
    if (server_options == nullptr) {
        return 128;
    }
    // Runs before the text is checked, so a null text answers 0 with the fields empty and no value
    // of an earlier parse remains.
    utl_init_esvr(server_options);
    if (text == nullptr) {
        return 0;
    }
    bool refused = false;
    uint32_t rest = length;
    while (rest > 0) {
        uint32_t item_length = 0;
        const uint32_t step = utl_get_one_ext_item(text, rest, &item_length);
        if (item_length == 0) {
            break;
        }
        // A refused item does not stop the loop, unlike in utl_resolve_uid_ext: the items after it
        // are still applied and the failure is reported once at the end.
        if (utl_resolve_single_esvr(text, item_length, server_options) != 0) {
            refused = true;
        }
        text += step;
        rest -= step;
    }
    return refused ? 128 : 0;
}

// Answers 0 even when the buffer is null or the text was cut short, so the result does not tell
// whether the help is complete.
int32_t utl_get_userid_desc(char* buffer, uint32_t size, uint32_t indent, int32_t language)
{
    write_userid_desc(buffer, size, indent, language, kExampleLogin);
    return 0;
}

int32_t utl_get_userid_desc_new(char* buffer, uint32_t size, uint32_t indent, int32_t language)
{
    write_userid_desc(buffer, size, indent, language, kExampleLoginNew);
    return 0;
}

}  // extern "C"
