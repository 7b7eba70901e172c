/* Tests of the validation rules: names, IPv4 addresses (checked against the
   C library's inet_pton), strict and loose domains, e-mail addresses, the
   password policy, the BFILE text forms and the loader's LOB
   data file entries. */
#include "base/validate.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Runs the validation functions over tables that pair an input with the exact result: 1 or 0 for
// the yes-or-no rules, 0 or a negative code for the password and LOB checks. Length limits are
// tried at the last accepted and the first refused value. IPv4 also gets a random comparison with
// inet_pton. Outputs of the BFILE functions are preset to recognisable values to show that they
// are written, and the two LOB forms share one table runner, so both are held to the same
// contract.
struct RuleCase {
    const char* text;
    int32_t expected;
};

TEST(NameRules, DatabaseOrInstanceName)
{
    const RuleCase cases[] = {
        {"_A1", 1}, {"$sys", 1}, {"DB", 1}, {"a$_9", 1}, {"1abc", 0}, {"", 0},
        {"a-b", 0}, {"a b", 0}, {"\xC3\xA9t\xC3\xA9", 0}, {"z", 1},
    };
    for (const RuleCase& c : cases) {
        EXPECT_EQ(utl_is_valid_db_or_ins_name(c.text), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(utl_is_valid_db_or_ins_name(nullptr), 0);
    // Length is no part of this rule, so a caller with a limit must check it separately.
    std::string long_name(1000, 'x');
    EXPECT_EQ(utl_is_valid_db_or_ins_name(long_name.c_str()), 1);
}

TEST(AddressRules, Ipv4Table)
{
    // One final dot is allowed after an address but not after localhost, which passes in upper or
    // lower case.
    const RuleCase cases[] = {
        {"10.0.0.1", 1},        {"255.255.255.255", 1}, {"0.0.0.0", 1},    {"1.2.3.4.", 1},
        {"localhost", 1},       {"LocalHost", 1},       {"10.0.0.01", 0},  {"256.1.1.1", 0},
        {"1.2.3", 0},           {"1.2.3.4.5", 0},       {"1.2.3.4..", 0},  {"1..2.3.4", 0},
        {".1.2.3.4", 0},        {"1.2.3.4 ", 0},        {"1.2.3.-4", 0},   {"1.2.3.1000", 0},
        {"01.2.3.4", 0},        {"1.2.3.00", 0},        {"a.b.c.d", 0},    {"1.2.3.4:80", 0},
        {"localhost.", 0},      {"", 0},
    };
    for (const RuleCase& c : cases) {
        EXPECT_EQ(utl_ip_is_valid(c.text), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(utl_ip_is_valid(nullptr), 0);
}

TEST(AddressRules, Ipv4AgreesWithInetPton)
{
    /* glibc's inet_pton takes exactly four decimal groups below 256 without
       leading zeros; the rule adds only one final dot. */
    std::mt19937 rng(7);
    // Five of the 17 characters are dots, and 2 and 5 occur twice, which favours groups near 255.
    // There are no letters, so the localhost exception cannot disturb the comparison.
    const char alphabet[] = "0123456789.....25";
    int accepted = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        size_t length = 7 + rng() % 10;
        for (size_t k = 0; k < length; ++k) {
            text += alphabet[rng() % (sizeof alphabet - 1)];
        }
        std::string core = text;
        if (core.size() >= 2 && core.back() == '.' && core[core.size() - 2] != '.') {
            core.pop_back();
        }
        in_addr address{};
        int expected = inet_pton(AF_INET, core.c_str(), &address) == 1 ? 1 : 0;
        ASSERT_EQ(utl_ip_is_valid(text.c_str()), expected) << '"' << text << '"';
        accepted += expected;
    }
    EXPECT_GT(accepted, 100) << "the sample must hold valid addresses too";
}

// A strict domain needs at least two labels, each of 1 to 63 letters, digits and single inner
// hyphens, with no more than 128 characters in all.
TEST(DomainRules, StrictDomain)
{
    std::string label63(63, 'a');
    std::string label64(64, 'a');
    struct Case {
        std::string text;
        int32_t expected;
    };
    const Case cases[] = {
        {"a.b", 1},           {"a-b.c", 1},         {"mail.example.com", 1}, {"A1.B2", 1},
        {"a--b.c", 0},        {"a.-b", 0},          {"a-.b", 0},             {"a..b", 0},
        {"ab", 0},            {".a.b", 0},          {"a.b.", 0},             {"-a.b", 0},
        {"a.b-", 0},          {"a_b.c", 0},         {"a b.c", 0},            {"", 0},
        {label63 + ".com", 1}, {label64 + ".com", 0}, {"com." + label64, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utl_check_domain(c.text.c_str()), c.expected) << '"' << c.text << '"';
    }
    // 63 + 1 + 62 + 2 makes 128. The next text has 129 with each label still valid, so only the
    // total can refuse it.
    std::string longest = label63 + "." + std::string(62, 'b') + ".c";
    ASSERT_EQ(longest.size(), 128u);
    EXPECT_EQ(utl_check_domain(longest.c_str()), 1);
    std::string too_long = label63 + "." + label63 + ".c";
    EXPECT_EQ(utl_check_domain(too_long.c_str()), 0);
    EXPECT_EQ(utl_check_domain(nullptr), 0);
}

// The loose rule accepts a single label, underscores, repeated or closing hyphens and one final
// dot, yet still refuses a..b and a hyphen at the start of a label.
TEST(DomainRules, LooseDomain)
{
    const RuleCase cases[] = {
        {"", 1},       {"a", 1},      {"a.b", 1},    {"a.b.", 1},   {"a_b.c-", 1},
        {"a-.b", 1},   {"_x", 1},     {"a--b", 1},   {".a", 0},     {"-a", 0},
        {"a..b", 0},   {"a.-b", 0},   {".", 0},      {"a b", 0},    {"a.b..", 0},
        {"a@b", 0},
    };
    for (const RuleCase& c : cases) {
        EXPECT_EQ(utl_is_valid_domain_name(c.text), c.expected) << '"' << c.text << '"';
    }
    // Null and the empty string count as valid here, unlike in the strict rule, so this function
    // cannot tell a caller that a name is missing.
    EXPECT_EQ(utl_is_valid_domain_name(nullptr), 1);
}

// The text before the single '@' need only be non-empty, so quotes and blanks pass; the part after
// it needs a dot, as in the strict rule. The whole address may have 128 characters: 120 + 1 + 7
// passes, 120 + 1 + 8 does not.
TEST(DomainRules, Email)
{
    std::string local(120, 'u');
    struct Case {
        std::string text;
        int32_t expected;
    };
    const Case cases[] = {
        {"dba@example.com", 1},  {"a.b+c@x-y.org", 1},  {"@example.com", 0},  {"dba@", 0},
        {"dba", 0},              {"a@b@c.d", 0},        {"dba@localhost", 0}, {"dba@-x.com", 0},
        {"\"odd local\"@a.b", 1}, {local + "@abc.cde", 1}, {local + "@abcd.cde", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utl_check_email(c.text.c_str()), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(utl_check_email(nullptr), 0);
}

// Policy bit 1 refuses the user name in any letter case, 2 applies the minimum, 4 asks for an
// upper-case letter, 8 for a digit and 16 for a special character. The first failure gives the
// code: password u for user u under policy 31 is also too short but returns -2160. The maximum of
// 48 holds even with policy 0, which ignores a minimum of 100.
TEST(PasswordPolicy, FlagsInTheirOrder)
{
    std::string len48(48, 'a');
    std::string len49(49, 'a');
    struct Case {
        const char* user;
        std::string password;
        uint32_t policy;
        uint32_t minimum;
        int32_t expected;
    };
    const Case cases[] = {
        {"u", "abcdefgh", 2, 9, -2504},
        {"u", "abcdefghi", 2, 9, 0},
        {"u", "abc123xyz", 4, 0, -2502},
        {"u", "Abc123xyz", 4, 0, 0},
        {"SYSDBA", "sysdba", 1, 0, -2160},
        {"SYSDBA", "sysdba1", 1, 0, 0},
        {nullptr, "sysdba", 1, 0, 0},
        {"u", "", 4, 0, -2502},
        {"u", "Abcdefgh", 8, 0, -2502},
        {"u", "Abcdefg1", 8, 0, 0},
        {"u", "Abcdefg1", 16, 0, -2502},
        {"u", "Abcdef\"1", 16, 0, -2502},   /* the double quote is not special */
        {"u", "Abcdef 1", 16, 0, -2502},    /* nor the blank */
        {"u", "Abcdef`1", 16, 0, 0},
        {"u", "Abcdef~1", 16, 0, 0},
        {"u", "Abcdef#1", 16, 0, 0},
        {"u", "x", 0, 100, 0},
        {"u", len48, 0, 0, 0},
        {"u", len49, 0, 0, -2504},
        {"u", len49, 31, 0, -2504},
        {"u", "u", 31, 9, -2160},           /* the user-name test comes first */
        {"u", "Abc1!", 31, 9, -2504},       /* then the length */
        {"u", "abcdefgh1!", 31, 9, -2502},
        {"u", "Abcdefgh1!", 31, 9, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(passwd_policy_check(c.user, c.password.c_str(), c.policy, c.minimum), c.expected)
            << '"' << c.password << "\" policy " << c.policy;
    }
    // A null password is judged as an empty one: accepted without rules, refused for a missing
    // upper-case letter or for a length below 1.
    EXPECT_EQ(passwd_policy_check("u", nullptr, 0, 0), 0);
    EXPECT_EQ(passwd_policy_check("u", nullptr, 4, 0), -2502);
    EXPECT_EQ(passwd_policy_check("u", nullptr, 2, 1), -2504);
}

TEST(PasswordPolicy, SpecialProfileAndPolicyValues)
{
    struct Case {
        std::string password;
        int32_t expected;
    };
    // Length must be 12 to 48, and the characters must come from at least two of letters, digits
    // and specials. So 47 letters and a digit pass, 48 letters alone give -2502, and 48 letters
    // with a digit give -2504.
    const Case cases[] = {
        {"abcdefgh1234", 0},     {"abcdefghijkl", -2502}, {"abcdefgh123", -2504},
        {"123456789012", -2502}, {"12345678901!", 0},     {"ABCDEFGHIJK!", 0},
        {std::string(48, 'a') , -2502}, {std::string(47, 'a') + "1", 0},
        {std::string(48, 'a') + "1", -2504}, {"            ", -2502},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(passwd_policy_check_for_kw(c.password.c_str()), c.expected) << '"' << c.password << '"';
    }
    EXPECT_EQ(passwd_policy_check_for_kw(nullptr), -2504);

    for (uint32_t policy = 0; policy < 64; ++policy) {
        EXPECT_EQ(zq_check_passwd_policy(policy), (policy == 15 || policy == 31) ? 1 : 0) << policy;
    }
    // The value is compared whole, without masking: 79 is refused although its low bits make 15,
    // one of the two accepted values.
    EXPECT_EQ(zq_check_passwd_policy(15 | 64), 0);
}

TEST(BfileText, ApplicationForm)
{
    std::string dir128(128, 'd');
    std::string file256(256, 'f');
    struct Case {
        std::string text;
        int32_t valid;
        int32_t empty_part;
    };
    // Exactly one ':' must split the text, with up to 128 characters before it and 256 after it.
    // An empty side is still valid and only reported through the flag, so a caller that needs both
    // parts has to look at it.
    const Case cases[] = {
        {"DIR:a.txt", 1, 0},
        {"DIR:", 1, 1},
        {":a.txt", 1, 1},
        {":", 1, 1},
        {"DIR:a:b", 0, 0},
        {"DIR", 0, 0},
        {"", 0, 0},
        {dir128 + ":x", 1, 0},
        {dir128 + "d:x", 0, 0},
        {"D:" + file256, 1, 0},
        {"D:" + file256 + "f", 0, 0},
        {"D:a.txt  ", 1, 0},
    };
    for (const Case& c : cases) {
        uint32_t length = static_cast<uint32_t>(c.text.size());
        int32_t empty = -1;
        EXPECT_EQ(utl_is_valid_bfile_str(c.text.c_str(), &length, &empty), c.valid) << c.text;
        EXPECT_EQ(empty, c.empty_part) << c.text;
        EXPECT_EQ(length, c.text.size());
    }
    /* Only the given length counts. */
    uint32_t length = 5;
    int32_t empty = -1;
    EXPECT_EQ(utl_is_valid_bfile_str("DIR:a:bad", &length, &empty), 1);
    EXPECT_EQ(empty, 0);
}

TEST(BfileText, StoredValueIsSplit)
{
    struct Case {
        std::string stored;
        const char* directory;
        const char* file;
        uint32_t id;
    };
    std::string dir129(129, 'd');
    // The id field is the ten characters after the second ':', with blanks skipped, so 1 2 3
    // padded to ten gives 123. A wrong width, a letter or a value above 4294967295 makes the id 0
    // but leaves both names. An overlong directory empties all outputs, an overlong file name only
    // itself.
    const Case cases[] = {
        {"DIR:a.txt:        42", "DIR", "a.txt", 42},
        {"DIR:a.txt:0000000042", "DIR", "a.txt", 42},
        {"DIR:a.txt:4294967295", "DIR", "a.txt", 4294967295u},
        {"DIR:a.txt:4294967296", "DIR", "a.txt", 0},
        {"DIR:a.txt:  1 2 3   ", "DIR", "a.txt", 123},
        {"DIR:a.txt:      4x42", "DIR", "a.txt", 0},
        {"DIR:a.txt:42", "DIR", "a.txt", 0},              /* not ten characters */
        {"DIR:a.txt", "DIR", "a.txt", 0},
        {":f:         7", "", "f", 7},
        {dir129 + ":a.txt:         1", "", "", 0},
        {"DIR:" + std::string(257, 'f') + ":         9", "DIR", "", 9},
        {"nocolon", "", "", 0},
    };
    for (const Case& c : cases) {
        char directory[BFILE_DIR_NAME_MAX + 1];
        char file[BFILE_FILE_NAME_MAX + 1];
        // Neither 0 nor an id from the table, so a row that expects 0 proves that the function
        // wrote it.
        uint32_t id = 99;
        std::memset(directory, 'z', sizeof directory);
        std::memset(file, 'z', sizeof file);
        utl_get_bfile_info(c.stored.data(), static_cast<uint32_t>(c.stored.size()), directory, file,
                           &id);
        EXPECT_STREQ(directory, c.directory) << c.stored;
        EXPECT_STREQ(file, c.file) << c.stored;
        EXPECT_EQ(id, c.id) << c.stored;
    }
}

TEST(BfileText, CuttingTheIdField)
{
    // The plain form cuts at the second ':' without judging the parts. The other requires two
    // non-empty names within their limits and, if an id is present, ten characters that form a
    // number. A 20-character text is cut to 9 by both, but with 4x2 in its id field the checking
    // form refuses it and leaves the length at 20.
    struct Case {
        std::string stored;
        uint16_t cut;        /* length after utl_trunc_bfile_id */
        int32_t ex_rc;       /* answer of utl_trunc_bfile_id_ex */
        uint16_t ex_cut;     /* length after utl_trunc_bfile_id_ex */
    };
    std::string file256(256, 'f');
    const Case cases[] = {
        {"DIR:a.txt:        42", 9, 0, 9},
        {"DIR:a.txt:0123456789", 9, 0, 9},
        {"DIR:a.txt", 9, 0, 9},                     /* no id: accepted as it is */
        {"D:a", 3, 0, 3},                           /* short: the plain form leaves it */
        {"DIR:a.txt:       4x2", 9, -2255, 20},
        {"DIR:a.txt:42", 9, -2255, 12},
        {"DIR::        42", 4, -2255, 15},
        {":a.txt:        42", 6, -2255, 17},
        {"DIR:", 4, -2255, 4},
        {"noseparator", 11, -2255, 11},
        {"D:" + file256, 258, 0, 258},
        {"D:" + file256 + "f", 259, -2255, 259},
        {std::string(129, 'd') + ":a", 131, -2255, 131},
    };
    for (const Case& c : cases) {
        uint16_t length = static_cast<uint16_t>(c.stored.size());
        utl_trunc_bfile_id(c.stored.data(), &length);
        EXPECT_EQ(length, c.cut) << c.stored;

        // The first call may have shortened the length, so the second needs the full one again.
        length = static_cast<uint16_t>(c.stored.size());
        EXPECT_EQ(utl_trunc_bfile_id_ex(c.stored.data(), &length), c.ex_rc) << c.stored;
        EXPECT_EQ(length, c.ex_cut) << c.stored;
    }
}

struct LobCase {
    std::string entry;
    int32_t rc;
    const char* file;   /* checked when not null */
    // Stays 0 in failing rows, even if only the length part is bad, so a caller gets no half-read
    // position.
    int64_t offset;
    int64_t length;
};

/* Runs one form over its table; the entry is passed as a writable
   copy because the dotted form writes terminators into it. */
template <typename Parse, size_t N>
void expect_lob_cases(Parse parse, const LobCase (&cases)[N])
{
    for (const LobCase& c : cases) {
        std::string entry = c.entry;
        char file[LOB_FILE_NAME_MAX + 1] = "";
        int64_t offset = 0;
        int64_t length = 0;
        EXPECT_EQ(parse(entry.data(), file, &offset, &length), c.rc) << c.entry;
        if (c.file != nullptr) {
            EXPECT_STREQ(file, c.file) << c.entry;
        }
        EXPECT_EQ(offset, c.offset) << c.entry;
        EXPECT_EQ(length, c.length) << c.entry;
    }
}

TEST(LobDataFile, ColonForm)
{
    std::string name256(256, 'n');
    // The code tells which part failed: -9114 a missing separator, -9107 an empty or overlong
    // name, -9110 the offset, -9109 the length. The offset may reach INT64_MAX but not be
    // negative; the length takes a minus sign and at most ten digits. In f.dat:1:2:3 the rest
    // after the second ':' is 2:3, which is no number, hence -9109.
    const LobCase cases[] = {
        {"f.dat:100:-20", 0, "f.dat", 100, -20},
        {"f.dat:0:5", 0, "f.dat", 0, 5},
        {"f.dat:1x:5", -9110, "f.dat", 0, 0},
        {"f.dat::5", -9110, nullptr, 0, 0},
        {"f.dat:-1:5", -9110, nullptr, 0, 0},
        {"f.dat:1:12345678901", -9109, nullptr, 0, 0},
        {"f.dat:1:1234567890", 0, "f.dat", 1, 1234567890},
        {"f.dat:1:-1234567890", 0, "f.dat", 1, -1234567890},
        {"f.dat:1:-12345678901", -9109, nullptr, 0, 0},
        {"f.dat:1:5x", -9109, nullptr, 0, 0},
        {"f.dat:1:", -9109, nullptr, 0, 0},
        {"f.dat:1:-", -9109, nullptr, 0, 0},
        {"f.dat:1:2:3", -9109, nullptr, 0, 0},
        {"f.dat:12345678901234567890:1", -9110, nullptr, 0, 0},   /* 20 digits past 2^63 */
        {"f.dat:9223372036854775807:1", 0, "f.dat", INT64_MAX, 1},
        {"f.dat:123456789012345678901:1", -9110, nullptr, 0, 0},
        {"f.dat", -9114, nullptr, 0, 0},
        {"f.dat:100", -9114, "f.dat", 0, 0},
        {":1:2", -9107, nullptr, 0, 0},
        {name256 + ":1:2", 0, name256.c_str(), 1, 2},
        {name256 + "n:1:2", -9107, nullptr, 0, 0},
        {"c.d/e.f:7:8", 0, "c.d/e.f", 7, 8},
    };
    expect_lob_cases(utl_lob_get_info, cases);
}

TEST(LobDataFile, DottedForm)
{
    std::string name256(256, 'n');
    // The last two dotted fields before '/' are offset and length, so a.b.dat.100.20/ leaves
    // a.b.dat as the name, and text after the slash is ignored. The length may have 19 digits
    // here, against ten in the colon form. Two dots and the slash are required: f.1.2 and 1.2/
    // both give -9114.
    const LobCase cases[] = {
        {"a.b.dat.100.20/", 0, "a.b.dat", 100, 20},
        {"a.b.dat.100.-20/", 0, "a.b.dat", 100, -20},
        {"f.1.-/", 0, "f", 1, 0},
        {"f.1.2/trailing.9.9", 0, "f", 1, 2},
        {"f.1.12345678901234567890/", -9109, nullptr, 0, 0},   /* 20 characters, past 2^63 */
        {"f.1.1234567890123456789/", 0, "f", 1, 1234567890123456789},
        {"f.1.-1234567890123456789/", 0, "f", 1, -1234567890123456789},
        {"f.1.-12345678901234567890/", -9109, nullptr, 0, 0},   /* 21 characters */
        {"f.1.2x/", -9109, nullptr, 0, 0},
        {"f.1./", -9109, nullptr, 0, 0},
        {"f.x.2/", -9110, nullptr, 0, 0},
        {"f..2/", -9110, nullptr, 0, 0},
        {"f.123456789012345678901.2/", -9110, nullptr, 0, 0},
        {".1.2/", -9107, nullptr, 0, 0},
        {name256 + ".1.2/", 0, name256.c_str(), 1, 2},
        {name256 + "n.1.2/", -9107, nullptr, 0, 0},
        {"f.1.2", -9114, nullptr, 0, 0},
        {"f2/", -9114, nullptr, 0, 0},
        {"12/", -9114, nullptr, 0, 0},
        {"1.2/", -9114, nullptr, 0, 0},
    };
    expect_lob_cases(utl_lob_get_info_db2, cases);
}

}  // namespace
