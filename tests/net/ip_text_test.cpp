/* Tests of the IP text rules: tables of accepted and refused texts, Python's
   ipaddress as the independent judge of what is an address (with this
   system's deliberate differences listed), random IPv6 spellings that must
   normalise to Python's exploded form and match each other, patterns,
   broadcast addresses and the host:port splitters. */
#include "net/ip_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "temp_dir.h"

namespace {

// The script path is a string literal from the build, joined to its neighbours at compile time.
// The answer is what the command printed; callers compare the number of lines to notice that
// Python did not run.
std::string python(const std::string& args)
{
    return ziz_test::run_command("python3 " ZIZ_IP_TEXT_REF_SCRIPT " " + args);
}

// Empty lines are kept and a final newline adds no extra entry, so the result can be matched by
// index with the lines that were sent.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Runs both rewriting steps as a caller would: an IPv4 tail is first turned into hex groups, then
// "::" is written out as zero groups. A refusal by the second step becomes "<refused>", which no
// address text can equal.
std::string expanded(const char* text)
{
    std::vector<char> work(std::strlen(text) + IPV6_FORMAT_EXTRA);
    // The first step may already have lengthened the text by IPV6_FORMAT_EXTRA, so the second
    // buffer needs that room twice, counted from the original text.
    std::vector<char> out(std::strlen(text) + 2 * IPV6_FORMAT_EXTRA);
    EXPECT_EQ(ip46_to_ip6(text, work.data()), 1);
    int32_t length = -1;
    if (simple_format_ipv6_str(work.data(), out.data(), &length) != 1)
        return "<refused>";
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen(out.data())));
    return out.data();
}

TEST(IpText, Ipv4Checks)
{
    // The plain check takes numbers up to 255 and no stars; the other two stop at 254. In a
    // pattern a star may be followed by stars alone, so "10.*.1.*" fails. The tail check wants its
    // star right after two numbers: "10.1.*.*" passes, while "10.*.*.*" and "10.1.2.*" do not.
    const struct {
        const char* text;
        int32_t plain;    /* ip_validate */
        int32_t pattern;  /* ip_validate_ex */
        int32_t tail;     /* ip46_validate_ex */
    } cases[] = {
        {"0.0.0.0", 1, 1, 1},
        {"255.255.255.255", 1, 0, 0},
        {"192.168.1.10", 1, 1, 1},
        {"1.2.3.4.", 1, 1, 1},
        {"254.1.1.254", 1, 1, 1},
        {"255.1.1.1", 1, 0, 0},
        {"01.2.3.4", 0, 0, 0},
        {"1.2.3", 0, 0, 0},
        {"1.2.3.4.5", 0, 0, 0},
        {"256.1.1.1", 0, 0, 0},
        {"1.2.3.4..", 0, 0, 0},
        {"1..2.3.4", 0, 0, 0},
        {".1.2.3.4", 0, 0, 0},
        {"1.2.3.1000", 0, 0, 0},
        {"1.2.3.4x", 0, 0, 0},
        {"1.2.3.-4", 0, 0, 0},
        {"1.2.3.", 0, 0, 0},
        {"10.1.*.*", 0, 1, 1},
        {"10.*.*.*", 0, 1, 0},
        {"*.*.*.*", 0, 1, 0},
        {"10.*.1.*", 0, 0, 0},
        {"10.1.*", 0, 0, 0},
        {"10.1.**.*", 0, 0, 0},
        /* The tail stops at a star after two numbers that a '.' follows. */
        {"10.1.*.zz", 0, 0, 1},
        {"10.1.2.*", 0, 1, 0},
        {"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ip_validate(c.text), c.plain) << c.text;
        EXPECT_EQ(ip_validate_ex(c.text), c.pattern) << c.text;
        EXPECT_EQ(ip46_validate_ex(c.text), c.tail) << c.text;
    }
    EXPECT_EQ(ip_validate(nullptr), 0);
}

TEST(IpText, Ipv6Checks)
{
    // Eight groups are the measure. An IPv4 tail counts as two, so six groups before it pass (6 +
    // 2) and seven fail (7 + 2). A star counts as one whole group and must come last:
    // "1:2:3:4:5:6:7:*" passes, "fe80:*" has too few groups and "fe80::*1" runs on after the star.
    const struct {
        const char* text;
        int32_t valid;
    } cases[] = {
        {"::", 1},
        {"::1", 1},
        {"1::", 1},
        {"fe80::1%eth0", 1},
        {"[::1]", 1},
        {"[fe80::1%eth0]", 1},
        {"2001:db8::/32", 1},
        {"::ffff:192.168.1.10", 1},
        {"1:2:3:4:5:6:1.2.3.4", 1},
        {"1:2:3:4:5:6:7:8", 1},
        {"1:2:3:4:5:6:7::", 1},
        {"ABCD:ef01::", 1},
        {"fe80::*", 1},
        {"1:2:3:4:5:6:7:*", 1},
        {"::ffff:10.1.*.*", 1},
        {"1::2::3", 0},
        {"12345::1", 0},
        {"1:::2", 0},
        {"1:2:3:4:5:6:7:8:9", 0},
        {"1:2:3:4:5:6:7", 0},
        {"1:2:3:4::5:6:7:8", 0},
        {":1:2:3:4:5:6:7", 0},
        {"1:2:3:4:5:6:7:", 0},
        {"1::2:", 0},
        {"g::1", 0},
        {"[::1", 0},
        {"::1]", 0},
        {"[]", 0},
        {"*", 0},
        {"fe80::*1", 0},
        {"fe80:*", 0},
        {"1:2:3:4:5:6:7:1.2.3.4", 0},
        {"::ffff:1.2.3", 0},
        {"::ffff:10.*.*.*", 0},
        {"1.2.3.4", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ipv6_validate(c.text), c.valid) << c.text;
    EXPECT_EQ(ipv6_validate(nullptr), 0);

    /* An address part over 127 characters is refused, at 127 it is not
       (the tail may run on after a star). */
    std::string tail = "::ffff:1.2.*.";
    // The tail is 13 characters long, so 114 times 'x' brings the text to exactly 127. The zone
    // added in the last check does not count towards the limit.
    const std::string fits = tail + std::string(IPV6_RAW_MAX - tail.size(), 'x');
    EXPECT_EQ(ipv6_validate(fits.c_str()), 1);
    EXPECT_EQ(ipv6_validate((fits + "x").c_str()), 0);
    EXPECT_EQ(ipv6_validate((fits + "%eth0").c_str()), 1);
}

// The walk also accepts the front part of an address that an IPv4 tail follows. "1:2:3:4:5:6:"
// therefore passes with six groups, although ipv6_validate refuses a whole address that ends in a
// single colon.
TEST(IpText, Ipv6GroupWalk)
{
    const struct {
        const char* text;
        int32_t answer;
        // Groups written in the text, not those a "::" stands for: "fe80::1" has 2 and "::" has 0.
        // The -1 in refused rows is a filler that is not compared.
        int32_t groups;
        int32_t double_colon;
    } cases[] = {
        {"fe80::1", 1, 2, 1},
        {"1:2:3:4:5:6:", 1, 6, 0},
        {"::ffff:", 1, 1, 1},
        {"::", 1, 0, 1},
        {"1::2::3", 0, -1, -1},
        {"1:::2", 0, -1, -1},
        {"abcde:1", 0, -1, -1},
        {"1:x", 0, -1, -1},
    };
    for (const auto& c : cases) {
        int32_t groups = 0;
        int32_t double_colon = 0;
        EXPECT_EQ(ipv6_substr(c.text, &groups, &double_colon), c.answer) << c.text;
        if (c.answer == 1) {
            EXPECT_EQ(groups, c.groups) << c.text;
            EXPECT_EQ(double_colon, c.double_colon) << c.text;
        }
    }
}

/* Python decides what an address is; the rules differ on purpose where
   listed, each difference pinned here. */
TEST(IpText, ChecksAgreeWithPython)
{
    // Maps a text to the verdict expected of this system: "4", "6" or "-" for no address. Entries
    // are looked up by the texts below, so one added here has no effect until its text is in that
    // list too.
    const std::map<std::string, std::string> differences = {
        /* A single '.' after the fourth group is accepted. */
        {"1.2.3.4.", "4"},
        /* Numbers of an IPv4 tail stop at 254. */
        {"::ffff:192.168.1.255", "-"},
        {"::255.1.2.3", "-"},
        /* Brackets, prefix lengths and stars are part of the texts that
           configuration files hold. */
        {"[::1]", "6"},
        {"2001:db8::/32", "6"},
        {"fe80::/10", "6"},
        {"fe80::*", "6"},
        {"::ffff:10.1.*.*", "6"},
        /* A zone is cut off unread, an empty one too. */
        {"fe80::1%", "6"},
    };
    const std::vector<std::string> texts = {
        "0.0.0.0", "255.255.255.255", "192.168.1.10", "1.2.3.4.", "01.2.3.4", "1.2.3",
        "1.2.3.4.5", "256.1.1.1", "1.2.3.04", "127.0.0.1", " 1.2.3.4", "1.2.3.4 ",
        "::", "::1", "1::", "fe80::1%eth0", "fe80::1%", "[::1]", "2001:db8::/32", "fe80::/10",
        "::ffff:192.168.1.10", "::ffff:192.168.1.255", "::255.1.2.3", "1:2:3:4:5:6:1.2.3.4",
        "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8", "1:2:3:4:5:6::1.2.3.4",
        "1:2:3:4:5::1.2.3.4", "1::2::3", "12345::1", "1:::2", "1:2:3:4:5:6:7:8:9",
        "1:2:3:4:5:6:7", "1:2:3:4::5:6:7:8", ":1:2:3:4:5:6:7", "1:2:3:4:5:6:7:", "1::2:",
        "g::1", "::ffff:1.2.3", "::ffff:01.2.3.4", "fe80::*", "::ffff:10.1.*.*",
        "FFFF::ABCD", "0:0:0:0:0:0:0:0", "::0:0", "1:2:3:4:5:6:7:8%lo",
    };
    ziz_test::TempDir dir;
    std::string file;
    for (const auto& t : texts)
        file += t + "\n";
    // One text per line and one verdict per line, in the same order. The lines go through a file,
    // so stars, brackets and leading or trailing spaces need no quoting for the shell.
    const auto verdicts = lines(python("check " + dir.write("texts", file)));
    // This must stop the test, because the loop below reads verdicts by the index of texts.
    ASSERT_EQ(verdicts.size(), texts.size()) << "python3 did not answer";
    for (size_t i = 0; i < texts.size(); ++i) {
        const char* t = texts[i].c_str();
        // IPv4 is asked first, and the IPv6 check decides only about texts that the IPv4 check
        // refused.
        const std::string ours = ip_validate(t) != 0 ? "4" : ipv6_validate(t) != 0 ? "6" : "-";
        const auto d = differences.find(texts[i]);
        if (d == differences.end()) {
            EXPECT_EQ(ours, verdicts[i]) << t;
        } else {
            EXPECT_EQ(ours, d->second) << t;
            // An entry on which Python has come to agree fails here, which keeps the list down to
            // real differences.
            EXPECT_NE(verdicts[i], d->second) << t << " is no longer a difference";
        }
    }
}

TEST(IpText, RandomSpellingsNormaliseAsPythonExplodes)
{
    // Each row holds three spellings of one address, separated by blanks: compressed, another
    // valid spelling and the exploded form.
    const auto rows = lines(python("random 400 7"));
    ASSERT_EQ(rows.size(), 400u) << "python3 did not answer";
    std::string previous;
    for (const auto& row : rows) {
        std::istringstream in(row);
        std::string compressed, other, exploded;
        in >> compressed >> other >> exploded;
        /* Python's exploded form with each group's leading zeros dropped. */
        std::string want;
        // The exploded form has eight groups of exactly four digits, so with the colon a group
        // starts every 5 characters.
        for (size_t at = 0; at < exploded.size(); at += 5) {
            std::string g = exploded.substr(at, 4);
            // At most three characters go, which leaves a digit even for zero: "0000" becomes "0"
            // and "00a0" becomes "a0".
            g.erase(0, std::min(g.find_first_not_of('0'), size_t{3}));
            want += (want.empty() ? "" : ":") + g;
        }
        for (const auto& spelling : {compressed, other}) {
            const char* s = spelling.c_str();
            ASSERT_EQ(ipv6_validate(s), 1) << s;
            std::string got = expanded(s);
            std::string trimmed;
            // Groups differ in length here, so the colons are searched for. The last group has
            // none and ends at the end of the text; at then moves to size + 1 and the loop stops.
            for (size_t at = 0; at <= got.size();) {
                size_t colon = got.find(':', at);
                if (colon == std::string::npos)
                    colon = got.size();
                std::string g = got.substr(at, colon - at);
                // The result may still hold groups such as "0102" from an IPv4 tail. Zeros are
                // dropped down to the last digit, the same rule as for the wanted text, so that
                // only the values are compared.
                g.erase(0, std::min(g.find_first_not_of('0'), g.size() - 1));
                trimmed += (trimmed.empty() ? "" : ":") + g;
                at = colon + 1;
            }
            // Hex digits may keep the case of the input, while Python's form is in lower case. The
            // cast to unsigned char is needed because tolower is undefined for negative values.
            for (auto& c : trimmed)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(trimmed, want) << s;
        }
        EXPECT_EQ(ipv6_is_included(compressed.c_str(), other.c_str()), 1) << row;
        EXPECT_EQ(ipv6_is_included(other.c_str(), exploded.c_str()), 1) << row;
        // The address of the row before serves as the one that must not match. Two equal rows in a
        // run are skipped, since they would rightly match.
        if (!previous.empty() && previous != compressed) {
            EXPECT_EQ(ipv6_is_included(compressed.c_str(), previous.c_str()), 0) << row;
        }
        previous = compressed;
    }
}

TEST(IpText, Rewriting)
{
    const struct {
        const char* text;
        const char* ip6;       /* ip46_to_ip6 */
        const char* expanded;  /* then simple_format_ipv6_str */
    } cases[] = {
        {"::ffff:192.168.1.10", "::ffff:c0a8:010a", "0:0:0:0:0:ffff:c0a8:010a"},
        {"::1.2.3.4", "::0102:0304", "0:0:0:0:0:0:0102:0304"},
        {"::ffff:10.1.*.*", "::ffff:0a01:*", "0:0:0:0:0:ffff:0a01:*"},
        {"fe80::1", "fe80::1", "fe80:0:0:0:0:0:0:1"},
        {"::", "::", "0:0:0:0:0:0:0:0"},
        {"1::", "1::", "1:0:0:0:0:0:0:0"},
        {"1:2:3:4:5:6::8", "1:2:3:4:5:6::8", "1:2:3:4:5:6:0:8"},
        {"fe80::1%eth0", "fe80::1%eth0", "fe80:0:0:0:0:0:0:1%eth0"},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
        {"1.2.3.4", "1.2.3.4", "1.2.3.4"},
        /* Eight colons with a "::" cannot be expanded. */
        {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7::", "<refused>"},
    };
    for (const auto& c : cases) {
        std::vector<char> out(std::strlen(c.text) + IPV6_FORMAT_EXTRA);
        EXPECT_EQ(ip46_to_ip6(c.text, out.data()), 1);
        EXPECT_STREQ(out.data(), c.ip6) << c.text;
        EXPECT_EQ(expanded(c.text), c.expanded) << c.text;
    }

    // Room for the longest address part and its terminator. Brackets, prefix length and zone are
    // all removed, so "fe80::1/64%x" leaves "fe80::1".
    char raw[IPV6_RAW_MAX + 1];
    const struct {
        const char* text;
        const char* raw;
    } raws[] = {
        {"fe80::1%eth0", "fe80::1"},
        {"[fe80::1%eth0]", "fe80::1"},
        {"[::1]", "::1"},
        {"2001:db8::/32", "2001:db8::"},
        {"fe80::1/64%x", "fe80::1"},
    };
    for (const auto& r : raws) {
        EXPECT_EQ(ipv6_get_raw_ip(r.text, raw), 1) << r.text;
        EXPECT_STREQ(raw, r.raw) << r.text;
    }
    // Cutting off the extras is not enough for an answer of 1; what remains must be well formed
    // too.
    EXPECT_EQ(ipv6_get_raw_ip("1::2::3", raw), 0);
}

TEST(IpText, Matching)
{
    // The first text is the address and the second the pattern. IPv4 and its mapped IPv6 form are
    // the same address: in "::ffff:c0a8:10a" c0 is 192, a8 is 168, 1 is 1 and 0a is 10. An address
    // without a zone matches a pattern with one, but two different zones do not match.
    const struct {
        const char* text;
        const char* pattern;
        int32_t included;
    } cases[] = {
        {"192.168.1.10", "192.168.*.*", 1},
        {"192.168.1.10", "192.168.1.*", 1},
        {"192.168.1.10", "192.168.1.10", 1},
        {"192.168.1.10", "192.168.2.*", 0},
        {"192.168.1.10", "192.168.1.1", 0},
        {"192.168.1.10", "*.*.*.*", 1},
        {"192.168.1.10", "::FFFF:192.168.1.10", 1},
        {"::ffff:192.168.1.10", "192.168.1.10", 1},
        {"::ffff:c0a8:10a", "192.168.1.10", 1},
        {"192.168.1.10", "::ffff:192.168.*.*", 1},
        {"192.168.1.9", "::ffff:192.168.1.10", 0},
        {"192.168.1.300", "192.168.*.*", 0},
        {"FE80::1", "fe80:0:0::0001", 1},
        {"fe80::1", "fe80::1%eth0", 1},
        {"fe80::1%eth0", "fe80::1%eth0", 1},
        {"fe80::1%eth1", "fe80::1%eth0", 0},
        /* A zone does not widen the last group: 10 is not 1. */
        {"fe80::1", "fe80::10%eth0", 0},
        {"fe80::1:2", "fe80::1:*", 1},
        {"fe80::1:2", "fe80:0:0:0:0:0:1:*", 1},
        {"fe80::2:2", "fe80::1:*", 0},
        {"fe80::1", "fe80::2", 0},
        {"fe80::1", "1::2::3", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ip_is_included(c.text, c.pattern), c.included) << c.text << " in " << c.pattern;
    EXPECT_EQ(ipv4_is_included("1.2.3.4", "1.2.3.4"), 1);
    // Equal texts are no shortcut: both sides must be valid for the family, so "1.2.3" does not
    // match itself, nor does an IPv4 text in the IPv6 function below.
    EXPECT_EQ(ipv4_is_included("1.2.3", "1.2.3"), 0);
    EXPECT_EQ(ipv6_is_included("1.2.3.4", "1.2.3.4"), 0);
}

TEST(IpText, SplitAndBroadcast)
{
    // The start value 9 is none of the expected numbers, so an output left unwritten would show.
    uint8_t a = 9, b = 9, c = 9, d = 9;
    EXPECT_EQ(ipv4_addr_split("10.20.30.40", &a, &b, &c, &d), 1);
    EXPECT_EQ((std::vector<int>{a, b, c, d}), (std::vector<int>{10, 20, 30, 40}));
    EXPECT_EQ(ipv4_addr_split("10.20.30", &a, &b, &c, &d), 0);

    const struct {
        const char* address;
        const char* mask;
        const char* broadcast;
    } cases[] = {
        {"192.168.1.10", "255.255.255.0", "192.168.1.255"},
        {"192.168.1.10", "255.255.255.255", "192.168.1.10"},
        {"192.168.1.10", "255.255.0.0", "192.168.255.255"},
        {"10.1.2.3", "255.255.255.240", "10.1.2.15"},
        {"10.1.2.3", "255.128.0.0", "10.127.255.255"},
        {"10.1.2.3", "0.0.0.0", "255.255.255.255"},
        /* Host bits are the mask's trailing zeros only. */
        {"10.1.2.3", "255.0.255.0", "10.0.2.255"},
    };
    for (const auto& k : cases) {
        char out[16];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(ipv4_get_broadcast_address(k.address, k.mask, out), 1);
        EXPECT_STREQ(out, k.broadcast) << k.address << "/" << k.mask;
    }
    char out[16];
    EXPECT_EQ(ipv4_get_broadcast_address("1.2.3", "255.0.0.0", out), 0);
    EXPECT_EQ(ipv4_get_broadcast_address("1.2.3.4", "255.0.0", out), 0);

    // Ten zero bytes, two of 0xFF, then the IPv4 address. The marker is restored before the first
    // byte is changed, so each refusal has a single cause.
    const uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 168, 1, 10};
    uint8_t other[16];
    std::memcpy(other, mapped, 16);
    EXPECT_EQ(is_ipv4_mapped_ipv6(mapped), 1);
    other[11] = 0xFE;
    EXPECT_EQ(is_ipv4_mapped_ipv6(other), 0);
    other[11] = 0xFF;
    other[0] = 0x20;
    EXPECT_EQ(is_ipv4_mapped_ipv6(other), 0);
}

TEST(IpText, HostAndPort)
{
    // An IPv6 host needs brackets, as its own colons would hide the port: "fe80::1:5236" is
    // refused. Of the names, localhost is taken in any case, while "db1.example" is not. A port
    // has at most five digits and the value 65535; leading zeros count as digits, so "00080" is
    // 80.
    const struct {
        const char* text;
        int32_t answer;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"[fe80::1]:5236", 0, "fe80::1", 5236},
        {"[fe80::1%eth0]:1", 0, "fe80::1%eth0", 1},
        {"192.168.1.10:65535", 0, "192.168.1.10", 65535},
        {"LocalHost:5236", 0, "LocalHost", 5236},
        {"localhost:00080", 0, "localhost", 80},
        {"fe80::1:5236", -803, "", 0},
        {"localhost:65536", -803, "", 0},
        {"localhost:123456", -803, "", 0},
        {"localhost:", -803, "", 0},
        {"localhost:52a6", -803, "", 0},
        {":5236", -803, "", 0},
        {"localhost", -803, "", 0},
        {"db1.example:5236", -803, "", 0},
        {"[fe80::1]x:5236", -803, "", 0},
        {"[1::2::3]:5236", -803, "", 0},
        {"1.2.3:5236", -803, "", 0},
    };
    for (const auto& c : cases) {
        char host[IP_PORT_ENTRY_SIZE];
        // Stale values go in, because a refusal must also reset the outputs to an empty host and
        // port 0.
        std::strcpy(host, "stale");
        uint16_t port = 7;
        EXPECT_EQ(utl_cfg_split_ip_port(c.text, host, &port), c.answer) << c.text;
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
    // Apart from the length of its zone this is an accepted spelling, so it is the length that
    // gets it refused.
    const std::string long_host = "[fe80::1%" + std::string(300, 'z') + "]:5236";
    char host[IP_PORT_ENTRY_SIZE];
    uint16_t port = 0;
    EXPECT_EQ(utl_cfg_split_ip_port(long_host.c_str(), host, &port), -803);
}

TEST(IpText, SlashLists)
{
    // An empty list has no entries, but an empty piece beside a slash counts as one: "a//b/" gives
    // "a", "", "b" and "".
    const struct {
        const char* text;
        std::vector<std::string> entries;
    } cases[] = {
        {"", {}},
        {"a:1", {"a:1"}},
        {"192.168.0.1:5236/[::1]:5237/localhost:1", {"192.168.0.1:5236", "[::1]:5237", "localhost:1"}},
        {"a//b/", {"a", "", "b", ""}},
    };
    for (const auto& c : cases) {
        int32_t n = -1;
        EXPECT_EQ(utl_cfg_get_ip_port_num(c.text, &n), 0);
        ASSERT_EQ(n, static_cast<int32_t>(c.entries.size())) << c.text;
        // Callers count first, then provide that many slots of IP_PORT_ENTRY_SIZE bytes. The extra
        // slot of 'x' is there to catch a write past the last entry.
        std::vector<char> entries(static_cast<size_t>(n + 1) * IP_PORT_ENTRY_SIZE, 'x');
        int32_t count = -1;
        EXPECT_EQ(utl_cfg_get_ip_port_str(c.text, &count, entries.data()), 0);
        ASSERT_EQ(count, n) << c.text;
        for (int32_t i = 0; i < n; ++i)
            EXPECT_EQ(std::string(&entries[static_cast<size_t>(i) * IP_PORT_ENTRY_SIZE]),
                      c.entries[static_cast<size_t>(i)]);
        /* Nothing beyond the counted entries is written. */
        EXPECT_EQ(entries[static_cast<size_t>(n) * IP_PORT_ENTRY_SIZE], 'x');
    }
    // A null list counts as an empty one: the answer is still 0 and the count is set.
    int32_t n = -1;
    EXPECT_EQ(utl_cfg_get_ip_port_num(nullptr, &n), 0);
    EXPECT_EQ(n, 0);

    /* A long entry is cut to fit its slot. */
    const std::string text = std::string(400, 'h') + "/b";
    // Slots have a fixed size, so a long entry must not run into the next one. Of the 400
    // characters IP_PORT_ENTRY_SIZE - 1 stay, the terminator takes the last byte, and "b" still
    // starts at the second slot.
    std::vector<char> entries(2 * IP_PORT_ENTRY_SIZE);
    int32_t count = 0;
    utl_cfg_get_ip_port_str(text.c_str(), &count, entries.data());
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::string(entries.data()), std::string(IP_PORT_ENTRY_SIZE - 1, 'h'));
    EXPECT_STREQ(&entries[IP_PORT_ENTRY_SIZE], "b");
}

}  // namespace
