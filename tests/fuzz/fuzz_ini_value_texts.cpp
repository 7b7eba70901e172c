/* The structured parameter texts: client address lists against a
   reference built on inet_pton (the rebuilt text validates again to the
   same list), commit modes against a reference of their words, SQL log
   masks (a valid mask converts to the bits of its numbers), ELOG_ERR_ARR
   lists and DB_FILE_NAME_CONVERT pairs. */
#include <arpa/inet.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "paramfiles/ini_adjust.h"
#include "paramfiles/ini_ip.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/ini_valid.h"
#include "params/cfg_hook.h"

namespace {

// Strips only the space character, so a tab stays in the item and makes the address or prefix
// unreadable. Text of nothing but spaces comes back empty.
std::string trim_spaces(const std::string& s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && s[b] == ' ')
        b++;
    while (e > b && s[e - 1] == ' ')
        e--;
    return s.substr(b, e - b);
}

// One item as the list reads it, when its address has no zero to drop.
int reference_item(const std::string& raw)
{
    const std::string item = trim_spaces(raw);
    const size_t slash = item.find('/');
    std::string addr = item.substr(0, slash);
    const std::string prefix = slash == std::string::npos ? "" : item.substr(slash + 1);
    if (addr.empty())
        return 0;
    // inet_pton takes no zone suffix, so it is cut off first. An item that starts with '%' ends up
    // empty and fails both parses.
    if (addr.find('%') != std::string::npos)
        addr.resize(addr.find('%'));
    uint8_t bytes[16];
    int bits = 0;
    int top = 0;
    size_t length = 0;
    if (inet_pton(AF_INET, addr.c_str(), bytes) == 1) {
        // The longest prefix is 30 for IPv4 and 127 for IPv6, so a full-length /32 or /128 is
        // refused.
        top = 30;
        length = 4;
    } else if (inet_pton(AF_INET6, addr.c_str(), bytes) == 1) {
        top = 127;
        length = 16;
    } else {
        return 0;
    }
    if (prefix.empty())
        return 1;
    // At most three characters, all digits, so std::stoi below can neither throw nor overflow.
    if (prefix.size() > 3 || prefix.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    bits = std::stoi(prefix);
    if (bits < 1 || bits > top)
        return 0;
    for (size_t b = static_cast<size_t>(bits); b < length * 8; b++)
        if ((bytes[b / 8] >> (7 - b % 8)) & 1)
            return 0;
    return 1;
}

bool has_droppable_zero(const std::string& text)
{
    // Zeros that lead a group of a dotted item are dropped before parsing.
    return text.find('.') != std::string::npos && text.find('0') != std::string::npos;
}

void check_ip_list(const std::string& text)
{
    // The validator sees a C string while the reference reads the whole std::string, so an
    // embedded NUL would make them judge different texts. The length limit matches the size of
    // out.
    if (text.size() > INI_IP_TEXT_MAX || std::memchr(text.data(), '\0', text.size()) != nullptr)
        return;
    ini_ip_lst list{};
    char out[INI_IP_TEXT_MAX + 1];
    const int32_t rc = ini_invited_excluded_ip_validate(nullptr, text.c_str(), out, &list);
    if (!text.empty() && !has_droppable_zero(text)) {
        int want = 1;
        size_t start = 0;
        for (;;) {
            const size_t comma = text.find(',', start);
            const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (reference_item(item) == 0) {
                want = 0;
                break;
            }
            if (comma == std::string::npos || comma + 1 == text.size())
                break;
            start = comma + 1;
        }
        FUZZ_CHECK((rc == 0) == (want == 1));
    }
    if (rc == 0) {
        FUZZ_CHECK(std::string(out) == text);
        ini_ip_lst again{};
        FUZZ_CHECK(ini_invited_excluded_ip_validate(nullptr, out, nullptr, &again) == 0);
        FUZZ_CHECK(again.count == list.count);
        // The loop tests only x, so the counts must be compared first to keep y from running out
        // early.
        for (ini_ip_node *x = list.first, *y = again.first; x != nullptr; x = x->next, y = y->next) {
            FUZZ_CHECK(x->prefix == y->prefix);
            // For a marked IPv6 node, addr holds a pointer to 16 bytes, so the contents are
            // compared; otherwise addr is the value itself.
            if ((x->prefix & 0xFF000000u) == INI_IP_V6_MARK)
                FUZZ_CHECK(std::memcmp(reinterpret_cast<void*>(static_cast<uintptr_t>(x->addr)),
                                       reinterpret_cast<void*>(static_cast<uintptr_t>(y->addr)), 16) == 0);
            else
                FUZZ_CHECK(x->addr == y->addr);
        }
        ini_ip_lst_destroy(&again);
    } else {
        FUZZ_CHECK(list.count == 0 && list.first == nullptr);
    }
    ini_ip_lst_destroy(&list);
}

// strchr also matches the terminating NUL, so a NUL in s would count as a blank; check_commit
// turns such text away beforehand.
std::string upper_trimmed(const std::string& s)
{
    std::string t;
    size_t b = 0;
    size_t e = s.size();
    while (b < e && std::strchr(" \t\r\n", s[b]) != nullptr)
        b++;
    while (e > b && std::strchr(" \t\r\n", s[e - 1]) != nullptr)
        e--;
    for (size_t i = b; i < e; i++)
        t += static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    return t;
}

void check_commit(const std::string& text)
{
    if (std::memchr(text.data(), '\0', text.size()) != nullptr)
        return;
    // -5 is none of the reference's results, so finding it unchanged after a failure shows that
    // the flag was not written.
    int32_t flag = -5;
    const int32_t rc = ini_commit_write_str_validate(nullptr, text.c_str(), &flag);
    int want = -1;
    // The length is that of the raw text with its blanks, so "WAIT" padded past 128 characters is
    // refused.
    if (text.size() >= 4 && text.size() <= 128) {
        const size_t comma = text.find(',');
        if (comma == std::string::npos) {
            const std::string w = upper_trimmed(text);
            if (w == "NOWAIT")
                want = 0;
            else if (w == "IMMEDIATE" || w == "BATCH" || w == "WAIT")
                want = 1;
        } else if (text.find(',', comma + 1) == std::string::npos) {
            // The order is fixed: "batch, nowait" gives 0, while "wait, batch" is refused. A
            // second comma leaves want at -1.
            const std::string a = upper_trimmed(text.substr(0, comma));
            const std::string b = upper_trimmed(text.substr(comma + 1));
            if ((a == "IMMEDIATE" || a == "BATCH") && (b == "WAIT" || b == "NOWAIT"))
                want = b == "NOWAIT" ? 0 : 1;
        }
    }
    FUZZ_CHECK((rc == 0) == (want >= 0));
    FUZZ_CHECK(rc != 0 ? flag == -5 : flag == want);
}

void check_mask(const std::string& text, int32_t kind)
{
    if (std::memchr(text.data(), '\0', text.size()) != nullptr)
        return;
    if (ini_check_sql_log_mask(text.c_str(), kind) == 0)
        return;
    uint32_t want = 0;
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        const std::string e = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // Reading stops at the first non-digit, and an entry without leading digits counts as 0.
        uint32_t v = 0;
        for (char c : e) {
            if (c < '0' || c > '9')
                break;
            v = v * 10 + static_cast<uint32_t>(c - '0');
        }
        FUZZ_CHECK(v <= ini_get_mask_num(kind));
        // Zero sets no bit, and skipping it avoids a shift by -1. Repeats merge: "1:3:3" gives
        // bits 0 and 2, which is 5.
        if (v != 0)
            want |= 1u << (v - 1);
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    FUZZ_CHECK(ini_convert_sql_log_mask(text.c_str(), kind) == want);
}

// Number callback for the hook that check_elog installs. It takes digits only, refuses empty text,
// and leaves out untouched when it meets another character.
int32_t to_number(const char* text, uint32_t length, uint64_t* out, void*)
{
    uint64_t v = 0;
    for (uint32_t i = 0; i < length; i++) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    *out = v;
    return length == 0 ? -1 : 0;
}

void check_elog(const std::string& text)
{
    if (std::memchr(text.data(), '\0', text.size()) != nullptr)
        return;
    global_cfg_hook.str2int = to_number;
    const int32_t rc = ini_elog_err_arr_init(nullptr, text.c_str());
    size_t commas = 0;
    for (char c : text)
        commas += c == ',' ? 1 : 0;
    // Ten commas mean eleven entries. The check runs one way only, since shorter lists may also
    // answer -843.
    if (commas > 9 || text.size() > 75)
        FUZZ_CHECK(rc == -843);
    FUZZ_CHECK(rc == 0 || rc == -843 || rc == -1);
}

void check_pairs(const std::string& text)
{
    if (std::memchr(text.data(), '\0', text.size()) != nullptr)
        return;
    ini_name_lst list{};
    const int32_t rc = ini_file_name_convert_insert(nullptr, text.c_str(), &list);
    size_t commas = 0;
    for (char c : text)
        commas += c == ',' ? 1 : 0;
    if (rc == 0) {
        // Names come in pairs, so success needs an odd number of commas: "a,b" can pass, "a,b,c"
        // cannot.
        FUZZ_CHECK(list.count == commas + 1 && list.count % 2 == 0);
        for (ini_name_node* n = list.first; n != nullptr; n = n->next)
            FUZZ_CHECK(std::strlen(n->name) <= INI_CONVERT_NAME_MAX && n->name[0] != ' ');
    } else {
        FUZZ_CHECK(list.count == 0);
    }
    // The nodes and their names are separate allocations released here, so next is read before its
    // node is freed.
    while (list.first != nullptr) {
        ini_name_node* n = list.first;
        list.first = n->next;
        free(n->name);
        free(n);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One byte is needed for the selector; a lone byte tests the chosen check with empty text.
    if (size < 1 || size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // The remainder picks the check, for example 8 % 6 = 2 for a mask of kind 1; 5 falls to the
    // name pairs.
    switch (data[0] % 6) {
    case 0: check_ip_list(text); break;
    case 1: check_commit(text); break;
    case 2: check_mask(text, 1); break;
    case 3: check_mask(text, 0); break;
    case 4: check_elog(text); break;
    default: check_pairs(text); break;
    }
    return 0;
}
