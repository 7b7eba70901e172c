/*
 * IP address texts: the checks, the IPv6 rewriting that lets two spellings
 * of one address compare equal, the wildcard matching of configuration
 * patterns and the host:port splitters. Every reader stays inside the NUL-
 * ended text it is given and every writer inside the room its header names.
 */
#include "net/ip_text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string_view>

namespace {

// Address texts are checked, brought to one spelling and then compared group by group. The IPv4
// checks share quad_check, and the IPv6 check cuts out the bare address and counts its groups with
// ipv6_substr. For matching, ip_is_included picks the family, mapping a lone IPv4 side into IPv6;
// the IPv6 side then turns a dotted tail into hex and writes out "::" before it walks the groups.
// The splitters cut configured lists at '/' and host from port at the last ':'. Checks and
// matchers answer 1 for yes and 0 for no, while the utl_cfg functions answer 0 for success.
constexpr int32_t kBadHostPort = -803;
/* Room for the working copies of a whole IPv6 text (zone and prefix
   included) while it is matched. */
constexpr size_t kMatchTextMax = 511;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Sizes are compared first, so strncasecmp stays within both views, which need not end in a NUL.
bool iequal(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

/* The dotted-quad reader behind the three IPv4 checks. A group is 1 to 3
   digits without a leading zero and below 256 (below 255 with max254), or
   with stars "*": after a first "*" group only "*" groups follow. In tail
   mode a "*" after at least two numeric groups and followed by '.' ends
   the check with success, any other "*" fails it. */
enum class Quad { plain, pattern, tail };

int32_t quad_check(const char* text, Quad mode)
{
    if (text == nullptr || strlen(text) < 7)
        return 0;
    const int32_t max = mode == Quad::plain ? 255 : 254;
    int32_t groups = 0;
    bool starred = false;
    const char* p = text;
    while (*p != '\0') {
        if (*p == '*' && mode != Quad::plain) {
            // "1.2.*.*" succeeds at its first star with two groups read, and what follows is not
            // examined. "1.*.*.*" has only one number before the star and "1.2.3.*" has no '.'
            // after it, so both fail.
            if (mode == Quad::tail)
                return groups >= 2 && p[1] == '.' ? 1 : 0;
            if (p[1] != '.' && p[1] != '\0')
                return 0;
            starred = true;
            ++p;
        } else {
            if (starred)
                return 0;
            int32_t value = 0;
            int32_t n = 0;
            // The scan takes up to four digits so that a group of four is seen as too long; it
            // also keeps value at 9999 or less, far from overflow.
            while (is_digit(p[n]) && n < 4) {
                value = value * 10 + (p[n] - '0');
                ++n;
            }
            if (n == 0 || n > 3 || (p[n] != '.' && p[n] != '\0'))
                return 0;
            // A lone "0" passes, while "01" fails, so each number has a single spelling and can be
            // compared as text.
            if ((n > 1 && p[0] == '0') || value > max)
                return 0;
            p += n;
        }
        ++groups;
        if (groups > 4)
            return 0;
        if (*p == '.')
            ++p;
    }
    return groups == 4 ? 1 : 0;
}

/* The address part of an IPv6 text: brackets dropped, cut before the first
   '%' or '/'. False when brackets do not pair or the part is too long. */
bool ipv6_address_part(const char* text, char* out)
{
    // Brackets have to enclose the whole text: "[fe80::1%eth0]" gives "fe80::1", but
    // "[fe80::1]/64" is refused because it does not end in ']'.
    std::string_view s(text);
    if (!s.empty() && s.front() == '[') {
        if (s.size() < 2 || s.back() != ']')
            return false;
        s = s.substr(1, s.size() - 2);
    }
    const size_t cut = s.find_first_of("%/");
    if (cut != std::string_view::npos)
        s = s.substr(0, cut);
    // The limit leaves room for the NUL, so out must hold IPV6_RAW_MAX + 1 bytes.
    if (s.empty() || s.size() > IPV6_RAW_MAX)
        return false;
    memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    return true;
}

// Checks that the hex groups in part can make up an address of which full groups are still open.
// Without "::" the count must be exact; with it at least one group must be missing for the "::" to
// stand for. With full at 8, "1::2" has two groups and fits.
bool groups_fit(const char* part, int32_t full)
{
    int32_t groups = 0;
    int32_t double_colon = 0;
    if (ipv6_substr(part, &groups, &double_colon) == 0)
        return false;
    return double_colon != 0 ? groups < full : groups == full;
}

/* Group of an expanded text without its leading zeros, one character
   kept. */
std::string_view trim_group(std::string_view g)
{
    size_t drop = 0;
    // At most three zeros go, and never the last character, so "0000" becomes "0" and "0db8"
    // becomes "db8".
    while (drop < 3 && drop + 1 < g.size() && g[drop] == '0')
        ++drop;
    return g.substr(drop);
}

/* The last group of a pattern with a zone matches the text's last group
   when that is the pattern's group whole or its address before the '%'. */
bool zone_group_matches(std::string_view text_group, std::string_view pattern_group)
{
    const std::string_view t = trim_group(text_group);
    const std::string_view p = trim_group(pattern_group);
    const size_t zone = p.find('%');
    // For the pattern group "1%eth0" the address is "1", so a text ending in "1" matches without
    // naming the zone.
    const std::string_view address = zone == std::string_view::npos ? p : p.substr(0, zone);
    return iequal(t, p) || iequal(t, trim_group(address));
}

bool format_for_match(const char* text, char* work, char* out)
{
    if (strlen(text) > kMatchTextMax)
        return false;
    ip46_to_ip6(text, work);
    int32_t length = 0;
    return simple_format_ipv6_str(work, out, &length) == 1;
}

}  // namespace

int32_t ip_validate(const char* text) { return quad_check(text, Quad::plain); }

int32_t ip_validate_ex(const char* text) { return quad_check(text, Quad::pattern); }

int32_t ip46_validate_ex(const char* text) { return quad_check(text, Quad::tail); }

// Counts the hex groups of a text or of the front part of one. Both outputs are running values:
// groups_out is added to and double_colon_inout is tested for an earlier "::", so the caller must
// set them to 0 first. A single ':' at the end is accepted, because ipv6_validate passes prefixes
// that were cut just after a colon.
int32_t ipv6_substr(const char* text, int32_t* groups_out, int32_t* double_colon_inout)
{
    if (text == nullptr)
        return 0;
    const char* p = text;
    while (*p != '\0') {
        if (*p == ':') {
            if (p[1] == ':') {
                // ":::" and a second "::" are refused, since the number of zero groups they stand
                // for would be ambiguous.
                if (p[2] == ':' || *double_colon_inout != 0)
                    return 0;
                *double_colon_inout = 1;
                p += 2;
                continue;
            }
            /* A single ':' only separates: never at the start. */
            if (p == text)
                return 0;
            ++p;
            continue;
        }
        int32_t n = 0;
        // Looking at up to five digits is enough to tell a group that is too long from a full
        // group of four.
        while (is_hex(p[n]) && n < 5)
            ++n;
        if (n == 0 || n > 4 || (p[n] != ':' && p[n] != '\0'))
            return 0;
        ++*groups_out;
        p += n;
    }
    return 1;
}

// Accepts a plain address, one with a dotted IPv4 tail, or one ending in a "*" group. Zone and
// prefix are cut off before the check, so their content is not judged.
int32_t ipv6_validate(const char* text)
{
    if (text == nullptr)
        return 0;
    char part[IPV6_RAW_MAX + 1];
    if (!ipv6_address_part(text, part))
        return 0;
    std::string_view s(part);
    if (s.find('.') != std::string_view::npos) {
        const size_t colon = s.rfind(':');
        if (colon == std::string_view::npos || ip46_validate_ex(part + colon + 1) == 0)
            return 0;
        part[colon + 1] = '\0';
        return groups_fit(part, 6) ? 1 : 0;
    }
    const size_t star = s.find('*');
    if (star != std::string_view::npos) {
        // The star must be a whole group, the last one: "fe80::*" passes, "fe80::1*" and "*" do
        // not. It takes one group, which leaves seven for the front.
        if (star != s.size() - 1 || star == 0 || s[star - 1] != ':')
            return 0;
        part[star] = '\0';
        return groups_fit(part, 7) ? 1 : 0;
    }
    /* A single ':' cannot end a whole address. */
    if (s.back() == ':' && (s.size() < 2 || s[s.size() - 2] != ':'))
        return 0;
    return groups_fit(part, 8) ? 1 : 0;
}

int32_t ipv6_get_raw_ip(const char* text, char* out)
{
    if (ipv6_validate(text) == 0)
        return 0;
    return ipv6_address_part(text, out) ? 1 : 0;
}

int32_t ip46_to_ip6(const char* text, char* out)
{
    std::string_view s(text);
    const size_t colon = s.rfind(':');
    if (s.find('.') == std::string_view::npos || colon == std::string_view::npos) {
        memcpy(out, text, s.size() + 1);
        return 1;
    }
    memcpy(out, text, colon + 1);
    char* o = out + colon + 1;
    /* Each number is taken as a byte, as ipv4_addr_split does. */
    const char* p = text + colon + 1;
    unsigned quad[4] = {0, 0, 0, 0};
    const char* after_second_dot = nullptr;
    for (int i = 0; i < 4; ++i) {
        quad[i] = static_cast<unsigned>(strtol(p, nullptr, 10)) & 0xFFu;
        const char* dot = strchr(p, '.');
        if (dot == nullptr)
            break;
        p = dot + 1;
        if (i == 1)
            after_second_dot = p;
    }
    // Two hex digits per byte are needed because the pairs are joined: 1 and 2 must give "0102",
    // not "12".
    auto put = [&o](unsigned v) { o += sprintf(o, v <= 15 ? "0%x" : "%x", v); };
    put(quad[0]);
    put(quad[1]);
    *o++ = ':';
    // With stars in the last two places, "10.2.*.*" becomes "0a02:*". One "*" group covers 16
    // bits, exactly the two starred numbers.
    if (after_second_dot != nullptr && after_second_dot[0] == '*' && after_second_dot[1] != '\0' &&
        after_second_dot[2] == '*') {
        *o++ = '*';
    } else {
        put(quad[2]);
        put(quad[3]);
    }
    *o = '\0';
    return 1;
}

// Writes out the zeros behind "::" so that two spellings can be compared group by group. A text
// without "::" is copied unchanged. Zeros at the front of a group stay, as trim_group removes them
// during the comparison.
int32_t simple_format_ipv6_str(const char* text, char* out, int32_t* length_out)
{
    std::string_view s(text);
    const size_t dc = s.find("::");
    if (dc == std::string_view::npos) {
        memcpy(out, text, s.size() + 1);
        *length_out = static_cast<int32_t>(s.size());
        return 1;
    }
    int32_t colons = 0;
    for (char c : s)
        colons += c == ':' ? 1 : 0;
    // More than seven colons cannot be expanded to eight groups by this method, so the answer is 0
    // and the output is not written.
    if (colons > 7)
        return 0;
    size_t n = 0;
    if (dc == 0) {
        out[n++] = '0';
    } else {
        memcpy(out, text, dc);
        n = dc;
    }
    // Eight groups need seven colons. "::1" has two, so "0" is followed by six times ":0", and the
    // remaining ":1" completes "0:0:0:0:0:0:0:1".
    for (int32_t i = 0; i < 8 - colons; ++i) {
        out[n++] = ':';
        out[n++] = '0';
    }
    // Starting at the second colon of "::" supplies the separator in front of the groups that
    // follow.
    const std::string_view rest = s.substr(dc + 1);
    memcpy(out + n, rest.data(), rest.size());
    n += rest.size();
    // An address that ended in "::" now ends in a single ':', and its last group is still to be
    // written: "fe80::" gets its eighth group here.
    if (out[n - 1] == ':')
        out[n++] = '0';
    out[n] = '\0';
    *length_out = static_cast<int32_t>(n);
    return 1;
}

// Tells whether text falls under pattern, where only the pattern's last group may be a wildcard or
// carry a zone to be disregarded. Equal spellings are answered at once, and the others are
// compared in expanded form.
int32_t ipv6_is_included(const char* text, const char* pattern)
{
    if (ipv6_validate(text) == 0 || ipv6_validate(pattern) == 0)
        return 0;
    if (strcasecmp(text, pattern) == 0)
        return 1;
    // Room for one IPV6_FORMAT_EXTRA is kept for each rewriting step a text has gone through. The
    // work buffer can serve both texts in turn because each result is complete in its own buffer
    // before the next call.
    char work[kMatchTextMax + IPV6_FORMAT_EXTRA + 1];
    char t_full[kMatchTextMax + 2 * IPV6_FORMAT_EXTRA + 1];
    char p_full[kMatchTextMax + 2 * IPV6_FORMAT_EXTRA + 1];
    if (!format_for_match(text, work, t_full) || !format_for_match(pattern, work, p_full))
        return 0;
    const bool zone = strchr(pattern, '%') != nullptr;
    std::string_view t(t_full);
    std::string_view p(p_full);
    for (;;) {
        const size_t tc = t.find(':');
        const size_t pc = p.find(':');
        const std::string_view tg = t.substr(0, tc);
        const std::string_view pg = p.substr(0, pc);
        // One side has reached its last group. Outside the zone case both must end together, which
        // tc == pc tells, and a "*" in the pattern then accepts any last group.
        if (tc == std::string_view::npos || pc == std::string_view::npos) {
            if (zone && zone_group_matches(tg, pg))
                return 1;
            return tc == pc && (iequal(trim_group(tg), trim_group(pg)) || pg == "*") ? 1 : 0;
        }
        if (!iequal(trim_group(tg), trim_group(pg)))
            return 0;
        t.remove_prefix(tc + 1);
        p.remove_prefix(pc + 1);
    }
}

// The text must be a full IPv4 address; the pattern is only read group by group. Groups are
// compared as text, which works for the checked side because leading zeros are refused there.
int32_t ipv4_is_included(const char* text, const char* pattern)
{
    if (ip_validate(text) == 0 || pattern == nullptr)
        return 0;
    if (strcasecmp(text, pattern) == 0)
        return 1;
    std::string_view t(text);
    std::string_view p(pattern);
    for (int i = 0; i < 4; ++i) {
        const size_t td = t.find('.');
        const size_t pd = p.find('.');
        const std::string_view tg = t.substr(0, td);
        const std::string_view pg = p.substr(0, pd);
        if (pg == "*")
            return 1;
        if (tg != pg)
            return 0;
        if (i == 3)
            return 1;
        if (td == std::string_view::npos || pd == std::string_view::npos)
            return 0;
        t.remove_prefix(td + 1);
        p.remove_prefix(pd + 1);
    }
    return 0;
}

int32_t ip_is_included(const char* text, const char* pattern)
{
    if (text == nullptr || pattern == nullptr)
        return 0;
    const bool t6 = strchr(text, ':') != nullptr;
    const bool p6 = strchr(pattern, ':') != nullptr;
    if (t6 && p6)
        return ipv6_is_included(text, pattern);
    if (!t6 && !p6)
        return ipv4_is_included(text, pattern);
    const char* plain = t6 ? pattern : text;
    if (strlen(plain) > kMatchTextMax)
        return 0;
    // "::FFFF:" is seven characters, so with the NUL the eight extra bytes are exactly enough for
    // the longest plain text.
    char mapped[kMatchTextMax + 8];
    snprintf(mapped, sizeof mapped, "::FFFF:%s", plain);
    // A mapped pattern has to pass the IPv6 check, whose dotted tail allows stars only in the last
    // two places together. "10.1.*.*" can therefore match an IPv6 text, while "10.*.*.*" answers 0
    // here.
    return t6 ? ipv6_is_included(text, mapped) : ipv6_is_included(mapped, pattern);
}

// Splits without checking ranges: each number is cut to its low byte and a non-number such as "*"
// gives 0. With fewer than three dots the answer is 0 and the outputs are untouched. Callers that
// need a real address run ip_validate first.
int32_t ipv4_addr_split(const char* text, uint8_t* a_out, uint8_t* b_out, uint8_t* c_out,
                        uint8_t* d_out)
{
    int32_t dots = 0;
    for (const char* p = text; *p != '\0'; ++p)
        dots += *p == '.' ? 1 : 0;
    if (dots < 3)
        return 0;
    uint8_t* outs[4] = {a_out, b_out, c_out, d_out};
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        *outs[i] = static_cast<uint8_t>(strtol(p, nullptr, 10));
        p = strchr(p, '.');
        if (p == nullptr)
            break;
        ++p;
    }
    return 1;
}

int32_t ipv4_get_broadcast_address(const char* address, const char* mask, char* out)
{
    if (ip_validate(address) == 0 || ip_validate(mask) == 0)
        return 0;
    uint8_t a[4];
    uint8_t m[4];
    ipv4_addr_split(address, &a[0], &a[1], &a[2], &a[3]);
    ipv4_addr_split(mask, &m[0], &m[1], &m[2], &m[3]);
    uint32_t addr = 0;
    uint32_t net = 0;
    for (int i = 0; i < 4; ++i) {
        addr = addr << 8 | a[i];
        net = net << 8 | m[i];
    }
    const int host_bits = net == 0 ? 32 : __builtin_ctz(net);
    const uint32_t host = host_bits == 32 ? 0xFFFFFFFFu : (1u << host_bits) - 1u;
    const uint32_t b = (addr & net) | host;
    snprintf(out, 16, "%u.%u.%u.%u", b >> 24, (b >> 16) & 0xFFu, (b >> 8) & 0xFFu, b & 0xFFu);
    return 1;
}

// Splits "host:port", with an IPv6 host in brackets as in "[::1]:8080". Both outputs are cleared
// first and filled only after every check has passed, so a failure leaves an empty host and port
// 0.
int32_t utl_cfg_split_ip_port(const char* text, char* host_out, uint16_t* port_out)
{
    host_out[0] = '\0';
    *port_out = 0;
    if (text == nullptr)
        return kBadHostPort;
    std::string_view s(text);
    // The last colon is the separator, since an IPv6 host has colons of its own.
    const size_t colon = s.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return kBadHostPort;
    std::string_view host = s.substr(0, colon);
    const std::string_view port = s.substr(colon + 1);
    // Five digits at most keep value below 100000, so the sum cannot overflow before the range
    // check.
    if (port.empty() || port.size() > 5)
        return kBadHostPort;
    uint32_t value = 0;
    for (char c : port) {
        if (!is_digit(c))
            return kBadHostPort;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value > 65535)
        return kBadHostPort;
    if (host.front() == '[') {
        if (host.size() < 2 || host.back() != ']')
            return kBadHostPort;
        host = host.substr(1, host.size() - 2);
    }
    if (host.size() >= IP_PORT_ENTRY_SIZE)
        return kBadHostPort;
    char h[IP_PORT_ENTRY_SIZE];
    memcpy(h, host.data(), host.size());
    h[host.size()] = '\0';
    const bool bracketed = s.front() == '[';
    // Without brackets only "localhost" or a full IPv4 address is accepted, so "::1:80" is refused
    // rather than split at a doubtful colon.
    if (bracketed ? ipv6_validate(h) == 0 : !(iequal(host, "localhost") || ip_validate(h) != 0))
        return kBadHostPort;
    memcpy(host_out, h, host.size() + 1);
    *port_out = static_cast<uint16_t>(value);
    return 0;
}

// Counts the pieces between slashes, empty ones included: "a/b" and "a/" both give 2. It matches
// the number of entries utl_cfg_get_ip_port_str writes, so it can be used to size that function's
// buffer.
int32_t utl_cfg_get_ip_port_num(const char* text, int32_t* count_out)
{
    *count_out = 0;
    if (text == nullptr || text[0] == '\0')
        return 0;
    int32_t n = 1;
    for (const char* p = text; *p != '\0'; ++p)
        n += *p == '/' ? 1 : 0;
    *count_out = n;
    return 0;
}

// Fills consecutive slots of IP_PORT_ENTRY_SIZE bytes, the n-th starting at n times that size. The
// caller must provide one slot for each piece, as no limit is passed in. The pieces are not
// validated.
int32_t utl_cfg_get_ip_port_str(const char* text, int32_t* count_out, char* entries_out)
{
    *count_out = 0;
    if (text == nullptr || text[0] == '\0')
        return 0;
    std::string_view s(text);
    int32_t n = 0;
    for (;;) {
        const size_t slash = s.find('/');
        std::string_view piece = s.substr(0, slash);
        // A piece too long for its slot is cut to leave room for the NUL, without an error.
        if (piece.size() > IP_PORT_ENTRY_SIZE - 1)
            piece = piece.substr(0, IP_PORT_ENTRY_SIZE - 1);
        char* entry = entries_out + static_cast<size_t>(n) * IP_PORT_ENTRY_SIZE;
        memcpy(entry, piece.data(), piece.size());
        entry[piece.size()] = '\0';
        ++n;
        if (slash == std::string_view::npos)
            break;
        s.remove_prefix(slash + 1);
    }
    *count_out = n;
    return 0;
}

// Expects the binary address in network order, not a text. Ten zero bytes followed by FF FF mark
// the ::ffff:0:0/96 range, whose last four bytes hold the IPv4 address.
int32_t is_ipv4_mapped_ipv6(const uint8_t* bytes)
{
    for (int i = 0; i < 10; ++i) {
        if (bytes[i] != 0)
            return 0;
    }
    return bytes[10] == 0xFF && bytes[11] == 0xFF ? 1 : 0;
}
