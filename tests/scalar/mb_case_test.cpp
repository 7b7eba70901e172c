/*
 * Tests of the case, reversal, trimming, padding and NLS character
 * functions in GB18030, UTF-8 and EUC-KR: tables of cases per set, random
 * texts against small reference forms written here, and the letter-case
 * pairs checked against Python's codecs and str.upper()/str.lower().
 */
#include "scalar/mb_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/err_catalog.h"
#include "charset_state.h"
#include "command.h"
#include "common/str_builder.h"
#include "scalar/calc_var.h"
#include "scalar/mb_string.h"
#include "temp_dir.h"
#include "text_ref.h"

namespace {

using ziz_test::hex;
using ziz_test::split_lines;
using ziz_test::utf8_encode;

constexpr int32_t kGb = CALC_CHAR_CODE_GB18030;
constexpr int32_t kUtf8 = CALC_CHAR_CODE_UTF8;
constexpr int32_t kKr = CALC_CHAR_CODE_EUC_KR;
// Answered when the text or the pad ends in a cut character and neither the blanks nor a lenient
// mode make up for it.
constexpr int32_t kNotIntegrated = -6819;
// Used for a refused reversal of a cut text and for a padding that is longer than its byte limit.
constexpr int32_t kTruncated = -6108;
// Takes the place of the truncation code when the padding call has its lob flag set.
constexpr int32_t kClobLen = -6181;
// Fills buffers before a call, so a write beyond the allowed bytes changes it and is seen.
constexpr char kCaseGuard = '\x5A';

/* "E4 B8 AD" or "E4B8AD" to bytes. */
std::string hx(const std::string& text)
{
    // Blanks are dropped before pairing, so they may stand anywhere, also between the two digits
    // of a byte.
    std::string out;
    std::string digits;
    for (char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    // Converts two digits at a time. A leftover single digit is ignored, so a literal with an odd
    // number of digits quietly loses its last one.
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return out;
}

// The tests keep texts as lists of whole characters and join them only for the call. The reference
// forms then know each boundary for certain and need no decoder of their own that could share an
// error with the tested one.
std::string join(const std::vector<std::string>& chars)
{
    std::string s;
    for (const auto& c : chars) {
        s += c;
    }
    return s;
}

/* Case-insensitive, with the compatibility modes that change reversal and
   padding off, and enhanced case conversion only where a test asks for it. */
class MbCaseTest : public ziz_scalar_test::CharsetState {
protected:
    static void use_case_set(int32_t set, int32_t enhanced = 0)
    {
        // global_calc_var outlives a single test, so the modes are put back here each time. A test
        // that wants another compatible mode, reverse mode or case sensitivity must set it after
        // this call, or it is overwritten.
        global_calc_var.compatible_mode = 0;
        global_calc_var.ora_reverse_mode = 0;
        use_set(set, 0, enhanced);
    }
};

/* ---- letter case ---- */

/* The case pairs written out independently: UTF-8 by code point, GB18030 by
   bytes. Lower-case character to upper-case character. */
std::map<std::string, std::string> case_pairs(int32_t set)
{
    // Stays empty for EUC-KR, which has no branch below. That is how the references and the
    // alphabet get ASCII letters as the only ones with case in that set.
    std::map<std::string, std::string> m;
    // Pairs n consecutive code points: with lower 0x03B1 and upper 0x0391, step 1 pairs U+03B2
    // with U+0392.
    auto cp_range = [&](uint32_t lower, uint32_t upper, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            m[utf8_encode(lower + i)] = utf8_encode(upper + i);
        }
    };
    // Both characters of a pair share the lead byte and only the second byte moves: lead A3 pairs
    // E1 with C1 and, at step 25, FA with DA.
    auto gb_range = [&](int lead, int lower, int upper, int n) {
        for (int i = 0; i < n; ++i) {
            m[std::string{static_cast<char>(lead), static_cast<char>(lower + i)}] =
                std::string{static_cast<char>(lead), static_cast<char>(upper + i)};
        }
    };
    if (set == kUtf8) {
        cp_range(0x03B1, 0x0391, 15); /* alpha .. omicron */
        cp_range(0x03C0, 0x03A0, 10); /* pi .. omega, with final sigma opposite U+03A2 */
        cp_range(0x0430, 0x0410, 32); /* Cyrillic a .. ya */
        cp_range(0x0451, 0x0401, 1);  /* io */
        cp_range(0xFF41, 0xFF21, 26); /* full-width a .. z */
        cp_range(0x2170, 0x2160, 10); /* Roman numerals one .. ten */
    } else if (set == kGb) {
        // Row A2 runs the other way round compared with the rest: here the lower-case second bytes
        // start at A1 and lie below the upper-case ones from F1.
        gb_range(0xA2, 0xA1, 0xF1, 10);
        gb_range(0xA3, 0xE1, 0xC1, 26);
        gb_range(0xA6, 0xC1, 0xA1, 24);
        gb_range(0xA7, 0xD1, 0xA1, 33);
    }
    return m;
}

// Takes the text already split into characters. It reads the current character set from
// global_calc_var, so use_case_set must have run before. wide says whether characters of more than
// one byte are converted at all.
std::string reference_case(const std::vector<std::string>& chars, bool upper, bool wide)
{
    // The map is turned to the wanted direction: from lower to upper for upper-casing, and the
    // reverse otherwise.
    std::map<std::string, std::string> to;
    for (const auto& [lo, up] : case_pairs(global_calc_var.char_code)) {
        to[upper ? lo : up] = upper ? up : lo;
    }
    std::string out;
    for (const auto& c : chars) {
        // Single bytes are handled first and whatever wide says, because ASCII letters change in
        // both modes and all sets. The unsigned char cast is needed: the character tests of the C
        // library are undefined for negative values.
        if (c.size() == 1 && std::isalpha(static_cast<unsigned char>(c[0])) &&
            (upper ? std::islower(static_cast<unsigned char>(c[0]))
                   : std::isupper(static_cast<unsigned char>(c[0])))) {
            out += static_cast<char>(upper ? std::toupper(c[0]) : std::tolower(c[0]));
        } else if (wide && to.count(c) != 0) {
            out += to[c];
        } else {
            out += c;
        }
    }
    return out;
}

// The conversion works in place, so the argument is copied first. The size is passed on its own,
// so a text ending in a cut character can be tested as well.
std::string upper(const std::string& s)
{
    std::string t = s;
    zq_mbsupper_ex(nullptr, t.data(), static_cast<uint32_t>(t.size()));
    return t;
}

std::string lower(const std::string& s)
{
    std::string t = s;
    zq_mbslower_ex(nullptr, t.data(), static_cast<uint32_t>(t.size()));
    return t;
}

TEST_F(MbCaseTest, CaseConversionBySetAndEnhancedMode)
{
    // enhanced switches the conversion of multi-byte letters; without it only ASCII changes, so
    // A3E1 stays as it is at 0 and becomes A3C1 at 1.
    struct Case {
        int32_t set;
        int32_t enhanced;
        bool to_upper;
        std::string in;
        std::string out;
    };
    // The rows touch the ends of the ranges, such as A2AA to A2FA, and the neighbours A3E0 and
    // A3FB just outside. In 8130A3E1 the last two bytes look like a full-width a, but a walk by
    // whole characters must not touch them. Pairs may differ in both bytes: D081 becomes D191.
    const Case cases[] = {
        {kGb, 0, true, "abc", "ABC"},
        {kGb, 1, true, "abc", "ABC"},
        {kGb, 0, true, hx("A3E1"), hx("A3E1")},
        {kGb, 1, true, hx("A3E1"), hx("A3C1")},
        {kGb, 1, false, hx("A3C1 41"), hx("A3E1 61")},
        {kGb, 1, true, hx("A2A1 A2AA A6D8 A7F1"), hx("A2F1 A2FA A6B8 A7C1")},
        {kGb, 1, true, hx("A3A1 A3E0 A3FB"), hx("A3A1 A3E0 A3FB")},   /* no letters */
        {kGb, 1, true, hx("8130 A3E1 61"), hx("8130 A3E1 41")},       /* 81 30 A3 E1: four bytes */
        {kGb, 1, true, hx("D6D0 61"), hx("D6D0 41")},
        {kUtf8, 1, false, hx("D081"), hx("D191")},
        {kUtf8, 1, false, hx("CEA3"), hx("CF83")},
        {kUtf8, 1, true, hx("CF89"), hx("CEA9")},
        {kUtf8, 0, true, hx("CF89 61"), hx("CF89 41")},
        {kUtf8, 1, true, hx("EFBD81 E285B9 D18F"), hx("EFBCA1 E285A9 D0AF")},
        {kUtf8, 1, false, hx("EFBCBA E285A0 D0A0"), hx("EFBD9A E285B0 D180")},
        {kUtf8, 1, true, hx("C3A9 E4B8AD"), hx("C3A9 E4B8AD")},       /* outside the pairs */
        {kKr, 1, true, hx("A3E1 61"), hx("A3E1 41")},                 /* EUC-KR: ASCII only */
        {kKr, 1, false, hx("A3C1 41"), hx("A3C1 61")},
        /* a cut last character stops the walk */
        {kUtf8, 1, true, "ab" + hx("CF"), "AB" + hx("CF")},
        {kGb, 1, true, "a" + hx("A3"), "A" + hx("A3")},
    };
    for (const auto& c : cases) {
        use_case_set(c.set, c.enhanced);
        EXPECT_EQ(hex(c.to_upper ? upper(c.in) : lower(c.in)), hex(c.out))
            << "set " << c.set << " enhanced " << c.enhanced << " in " << hex(c.in);
    }
}

TEST_F(MbCaseTest, ConversionStopsAtTheLength)
{
    use_case_set(kUtf8, 1);
    std::string s = "abcd";
    // Only the first two of four bytes are given, so c and d must stay.
    zq_mbsupper_ex(nullptr, s.data(), 2);
    EXPECT_EQ(s, "ABcd");
    std::string t = hx("CF89 CF89");
    // The length ends one byte into the second omega. The first becomes CEA9, and the second,
    // though whole in the buffer, keeps both bytes.
    zq_mbsupper_ex(nullptr, t.data(), 3); /* the second omega is cut */
    EXPECT_EQ(hex(t), "CEA9CF89");
}

TEST_F(MbCaseTest, NulTerminatedForms)
{
    use_case_set(kUtf8, 1);
    // A null text is answered with null and is not read, in both directions.
    EXPECT_EQ(zq_mbsupr(nullptr, nullptr), nullptr);
    EXPECT_EQ(zq_mbslwr(nullptr, nullptr), nullptr);
    std::string s = "a" + hx("CEB1") + "z";
    // Both forms convert in place and answer the text itself, so the second call starts from the
    // upper-case result: 41CE915A goes back to 61CEB17A.
    EXPECT_EQ(hex(zq_mbsupr(nullptr, s.data())), "41CE915A");
    EXPECT_EQ(hex(zq_mbslwr(nullptr, s.data())), "61CEB17A");
}

/* Python's codecs and str.upper()/str.lower() as the reference of every pair
   that the conversion changes. Python also maps many more letters (accented
   Latin, the rest of Greek and Cyrillic); the system converts only these
   rows, and ς (U+03C2) upper-cases to U+03A2 where Python gives Σ (U+03A3). */
TEST_F(MbCaseTest, PairsAgreeWithPython)
{
    // Names each set together with the Python codec that decodes it. EUC-KR is not listed, since
    // it has no pairs to compare.
    struct SetCodec {
        int32_t set;
        const char* codec;
    };
    for (const SetCodec sc : {SetCodec{kUtf8, "utf-8"}, SetCodec{kGb, "gb18030"}}) {
        use_case_set(sc.set, 1);
        const auto pairs = case_pairs(sc.set);
        std::string args;
        // A fixed list is needed because the answers are matched by position: the pair at i sends
        // its lower-case character as argument 2i and its upper-case one as 2i + 1.
        std::vector<std::pair<std::string, std::string>> list(pairs.begin(), pairs.end());
        for (const auto& [lo, up] : list) {
            args += std::string(" ") + sc.codec + ":" + hex(lo) + " " + sc.codec + ":" +
                    hex(up);
        }
        // The script answers one line for each argument, with the upper-case and the lower-case
        // form as hex and a blank between them. Characters travel as hex, so the shell never sees
        // raw bytes.
        const std::vector<std::string> lines = split_lines(ziz_test::run_command(
            "python3 -c 'import sys\nfor a in sys.argv[1:]:\n c,h=a.split(\":\")\n "
            "s=bytes.fromhex(h).decode(c)\n print(s.upper().encode(c).hex().upper(), "
            "s.lower().encode(c).hex().upper())'" +
            args));
        // Must stop the test when it fails, because the loop below indexes lines without another
        // check. With no python3 the line count does not match.
        ASSERT_EQ(lines.size(), 2 * list.size()) << "python3 is needed for this test";
        for (size_t i = 0; i < list.size(); ++i) {
            const auto& [lo, up] = list[i];
            // Before the blank stands the upper-case form, after it the lower-case one. The first
            // is read from the line of lo and the second from the line of up.
            const std::string py_upper_of_lo = lines[2 * i].substr(0, lines[2 * i].find(' '));
            const std::string py_lower_of_up =
                lines[2 * i + 1].substr(lines[2 * i + 1].find(' ') + 1);
            EXPECT_EQ(hex(upper(lo)), hex(up));
            EXPECT_EQ(hex(lower(up)), hex(lo));
            // Here the two sides differ by design, so the expected Python answers are spelled out
            // and the general comparison is skipped. The tested functions have already been
            // checked against the pair above.
            if (sc.set == kUtf8 && lo == utf8_encode(0x03C2)) {
                EXPECT_EQ(py_upper_of_lo, hex(utf8_encode(0x03A3)));
                EXPECT_EQ(py_lower_of_up, hex(up)); /* U+03A2 is unassigned */
                continue;
            }
            EXPECT_EQ(py_upper_of_lo, hex(up)) << sc.codec << " " << hex(lo);
            EXPECT_EQ(py_lower_of_up, hex(lo)) << sc.codec << " " << hex(up);
        }
    }
}

/* Every character of the blocks around the pairs, in both directions: only
   the pairs change. */
TEST_F(MbCaseTest, NeighbouringCharactersStayAsTheyAre)
{
    use_case_set(kUtf8, 1);
    std::vector<std::string> chars;
    for (uint32_t cp = 0x20; cp < 0x7F; ++cp) {
        chars.push_back(utf8_encode(cp));
    }
    // The first three ranges surround the Greek, Cyrillic, Roman-numeral and full-width pairs. The
    // last one adds accented Latin letters, which have case in Unicode but must not change here.
    for (auto [from, to] : {std::pair<uint32_t, uint32_t>{0x0370, 0x0530}, {0x2150, 0x2190},
                            {0xFF00, 0xFF66}, {0x0080, 0x0250}}) {
        for (uint32_t cp = from; cp < to; ++cp) {
            chars.push_back(utf8_encode(cp));
        }
    }
    for (const auto& c : chars) {
        EXPECT_EQ(hex(upper(c)), hex(reference_case({c}, true, true)));
        EXPECT_EQ(hex(lower(c)), hex(reference_case({c}, false, true)));
    }
    use_case_set(kGb, 1);
    // Leads A1 to A8 enclose the pair rows A2, A3, A6 and A7 together with the rows beside and
    // between them.
    for (int lead = 0xA1; lead <= 0xA8; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            // 7F is not a second byte in GB18030, so such a combination would not be one
            // character.
            if (trail == 0x7F) {
                continue;
            }
            const std::string c{static_cast<char>(lead), static_cast<char>(trail)};
            EXPECT_EQ(hex(upper(c)), hex(reference_case({c}, true, true)));
            EXPECT_EQ(hex(lower(c)), hex(reference_case({c}, false, true)));
        }
    }
}

// Entries are single whole characters of the set. The reversal, trimming and padding references
// rely on that, as they treat an entry as a unit. Because the pairs are included, random texts
// contain many letters that change case.
std::vector<std::string> alphabet(int32_t set)
{
    std::vector<std::string> a = {"a", "Z", "q", "M", "0", "9", " ", "~", "@"};
    for (const auto& [lo, up] : case_pairs(set)) {
        a.push_back(lo);
        a.push_back(up);
    }
    if (set == kUtf8) {
        // Characters of two, three and four bytes without a pair, except U+03C2, which is already
        // in the list and is therefore drawn a little more often.
        for (uint32_t cp : {0xE9u, 0x03C2u, 0x0450u, 0x4E2Du, 0x1F600u, 0xFF10u}) {
            a.push_back(utf8_encode(cp));
        }
    } else if (set == kGb) {
        for (const char* c : {"D6D0", "81308130", "A3B0", "A6E1", "A1A1", "8140"}) {
            a.push_back(hx(c));
        }
    } else {
        // A3E1 and A3C1 form a case pair in GB18030 but not here, so they catch a conversion that
        // uses the wrong set. 80 is a character of one byte in this set, although its high bit is
        // set.
        for (const char* c : {"A3E1", "A3C1", "B0A1", "80", "FEFE", "A6A1"}) {
            a.push_back(hx(c));
        }
    }
    return a;
}

TEST_F(MbCaseTest, RandomTextsMatchTheReference)
{
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(1164);
    for (int32_t set : {kGb, kUtf8, kKr}) {
        const std::vector<std::string> a = alphabet(set);
        for (int32_t enhanced : {0, 1}) {
            use_case_set(set, enhanced);
            // EUC-KR converts ASCII only, even with enhanced conversion on.
            const bool wide = enhanced != 0 && set != kKr;
            for (int round = 0; round < 300; ++round) {
                std::vector<std::string> chars(rng() % 24);
                for (auto& c : chars) {
                    c = a[rng() % a.size()];
                }
                /* Sometimes a cut character ends the text: it stays as it is. */
                std::string cut;
                const std::string& last = a[rng() % a.size()];
                if (round % 3 == 0 && last.size() > 1) {
                    // Keeps at least one byte and drops at least one: a three-byte character
                    // leaves one or two bytes. Single-byte characters cannot be cut and are
                    // skipped by the condition above.
                    cut = last.substr(0, 1 + rng() % (last.size() - 1));
                }
                const std::string text = join(chars) + cut;
                // The cut bytes are added to the reference unconverted, so this also checks that a
                // cut tail does not disturb the characters before it.
                EXPECT_EQ(hex(upper(text)), hex(reference_case(chars, true, wide) + cut));
                EXPECT_EQ(hex(lower(text)), hex(reference_case(chars, false, wide) + cut));
            }
        }
    }
}

TEST_F(MbCaseTest, UpperCaseCharacterTest)
{
    // The expected answers do not follow the function's name: lower-case letters and the digit 5
    // give 1, while capitals, the underscore and characters without case give 0. Multi-byte
    // letters count only with enhanced conversion on: A3E1 gives 0 without it and 1 with it, and
    // in EUC-KR it stays 0.
    struct Case {
        int32_t set;
        int32_t enhanced;
        std::string ch;
        int32_t expected;
    };
    const Case cases[] = {
        {kGb, 0, "a", 1},           {kGb, 0, "z", 1},          {kGb, 0, "5", 1},
        {kGb, 0, "A", 0},           {kGb, 0, "_", 0},          {kGb, 0, hx("A3E1"), 0},
        {kGb, 1, hx("A3E1"), 1},    {kGb, 1, hx("A3C1"), 0},   {kGb, 1, hx("A7D7"), 1},
        {kGb, 1, hx("D6D0"), 0},    {kUtf8, 1, hx("CF89"), 1}, {kUtf8, 1, hx("CEA9"), 0},
        {kUtf8, 1, hx("EFBD9A"), 1}, {kUtf8, 1, hx("E285B0"), 1}, {kUtf8, 0, hx("CF89"), 0},
        {kUtf8, 1, hx("C3A9"), 0},  {kKr, 1, hx("A3E1"), 0},   {kKr, 1, "q", 1},
    };
    for (const auto& c : cases) {
        use_case_set(c.set, c.enhanced);
        EXPECT_EQ(zq_is_mbsupper_charactor(nullptr, c.ch.data(), static_cast<uint32_t>(c.ch.size())),
                  c.expected)
            << hex(c.ch) << " set " << c.set << " enhanced " << c.enhanced;
    }
}

/* ---- blank-padded values ---- */

TEST_F(MbCaseTest, BlanksThatCompleteACutTail)
{
    // blanks is how many blanks are needed to give the cut character its full length. In UTF-8 the
    // lead byte tells it: E4 starts three bytes, so one present byte needs 2 more. In GB18030,
    // 8130 has two of its four bytes and needs 2.
    struct Case {
        int32_t set;
        std::string tail;
        uint32_t blanks;
    };
    /* A blank is no second byte of a GB18030 two-byte character: a lone lead
       followed by blanks starts a four-byte one. */
    const Case cases[] = {
        {kUtf8, hx("E4"), 2},     {kUtf8, hx("E4B8"), 1},   {kUtf8, hx("F0"), 3},
        {kUtf8, hx("F09F"), 2},   {kUtf8, hx("F09F98"), 1}, {kUtf8, hx("C3"), 1},
        {kGb, hx("81"), 3},       {kGb, hx("8130"), 2},     {kGb, hx("813081"), 1},
        {kGb, hx("D6"), 3},       {kKr, hx("B0"), 1},
    };
    for (const auto& c : cases) {
        use_case_set(c.set);
        EXPECT_EQ(zq_mbstr_get_pad_blank(c.tail.data(), static_cast<uint32_t>(c.tail.size())),
                  c.blanks)
            << hex(c.tail);
    }
}

TEST_F(MbCaseTest, ValidCharsAndBytesWithBlanks)
{
    // The blanks are not in the text; they are a count of blanks that follow it. The chars form
    // adds the blanks used up by a cut last character to the length, whereas the bytes form leaves
    // them in the blank count.
    struct Case {
        int32_t set;
        std::string text;
        uint32_t blanks;
        int32_t mode;
        int32_t rc;
        uint32_t chars_length, chars_blanks, chars;  /* ..._valid_chars_with_blank */
        uint32_t bytes_length, bytes_blanks;         /* ..._valid_bytes_with_blank */
    };
    // For a, E4B8 and 3 blanks, one blank completes the character: the chars form says 4 bytes, 2
    // blanks and 2 characters, the bytes form 3 and 3. With E4 and a single blank the character
    // cannot be completed, so the tail and the blank are both dropped. Mode 2 reports that as an
    // error; modes 0 and 1 give the same numbers with code 0.
    const Case cases[] = {
        {kUtf8, "ab", 3, 2, 0, 2, 3, 2, 2, 3},
        {kUtf8, "a" + hx("E4B8"), 3, 2, 0, 4, 2, 2, 3, 3},
        {kUtf8, "a" + hx("E4"), 2, 2, 0, 4, 0, 2, 2, 2},
        {kUtf8, "a" + hx("E4"), 1, 2, kNotIntegrated, 1, 0, 1, 1, 0},
        {kUtf8, "a" + hx("E4"), 1, 0, 0, 1, 0, 1, 1, 0},
        {kUtf8, "a" + hx("E4"), 1, 1, 0, 1, 0, 1, 1, 0},
        {kGb, hx("D6D081"), 3, 2, 0, 6, 0, 2, 3, 3},
        {kGb, hx("D6D081"), 2, 2, kNotIntegrated, 2, 0, 1, 2, 0},
        {kKr, hx("B0A1B0"), 0, 2, kNotIntegrated, 2, 0, 1, 2, 0},
        {kKr, hx("B0A1B0"), 4, 2, 0, 4, 3, 2, 3, 4},
        {kUtf8, "", 5, 2, 0, 0, 5, 0, 0, 5},
    };
    for (const auto& c : cases) {
        use_case_set(c.set);
        const auto n = static_cast<uint32_t>(c.text.size());
        // The start value 99 is no expected result, so an output that the function forgets to set
        // is noticed.
        uint32_t len = 99, blanks = 99, chars = 99;
        EXPECT_EQ(zq_mbstr_get_valid_chars_with_blank(c.text.data(), n, c.blanks, &len, &blanks,
                                                      &chars, c.mode),
                  c.rc)
            << hex(c.text);
        EXPECT_EQ(len, c.chars_length) << hex(c.text);
        EXPECT_EQ(blanks, c.chars_blanks) << hex(c.text);
        EXPECT_EQ(chars, c.chars) << hex(c.text);
        len = blanks = 99;
        EXPECT_EQ(zq_mbstr_get_valid_bytes_with_blank(c.text.data(), n, c.blanks, &len, &blanks,
                                                      c.mode),
                  c.rc);
        EXPECT_EQ(len, c.bytes_length) << hex(c.text);
        EXPECT_EQ(blanks, c.bytes_blanks) << hex(c.text);
        len = blanks = 99;
        // This form has neither mode nor return code, yet must agree with the bytes form, also in
        // the rows where that one reports an error.
        zq_mbstr_calc_integrated_alen_blank(c.text.data(), n, c.blanks, &len, &blanks);
        EXPECT_EQ(len, c.bytes_length);
        EXPECT_EQ(blanks, c.bytes_blanks);
    }
}

TEST_F(MbCaseTest, CopiesWithBlanksStayInsideTheDestination)
{
    // The copy form touches dest only when blanks complete a character; otherwise it answers the
    // source pointer, so the caller must use the returned pointer and not dest. The copy-all form
    // answers dest in each case and appends the remaining blanks too.
    struct Case {
        int32_t set;
        std::string text;
        uint32_t blanks;
        int32_t mode;
        bool copied;       /* the copy form answers the destination */
        std::string copy;  /* the value the copy form answers */
        std::string all;   /* what the copy-all form writes */
        uint32_t all_chars;
        int32_t rc;
    };
    // For a, E4B8 and 2 blanks the copy holds one blank, the one that completes the character, and
    // copy-all holds both: 5 bytes that count as 3 characters. When the tail cannot be completed,
    // both forms end before it.
    const Case cases[] = {
        {kUtf8, "ab", 2, 2, false, "ab", "ab  ", 4, 0},
        {kUtf8, "a" + hx("E4B8"), 2, 2, true, "a" + hx("E4B8") + " ", "a" + hx("E4B8") + "  ", 3, 0},
        {kUtf8, "a" + hx("E4"), 1, 2, false, "a", "a", 1, kNotIntegrated},
        {kUtf8, "a" + hx("E4"), 1, 0, false, "a", "a", 1, 0},
        {kGb, hx("D6D0 81"), 4, 2, true, hx("D6D0 81") + "   ", hx("D6D0 81") + "    ", 3, 0},
    };
    for (const auto& c : cases) {
        use_case_set(c.set);
        const auto n = static_cast<uint32_t>(c.text.size());
        // Text plus blanks is the most that may be written. The four bytes beyond it must still be
        // guards after each call.
        std::string dest(n + c.blanks + 4, kCaseGuard);
        uint32_t len = 0, blanks = 0, chars = 0;
        // Starts at 1 so that a success has to be written as 0 by the function.
        int32_t code = 1;
        const char* got = zq_mbstr_get_valid_chars_with_blank_copy(
            c.text.data(), n, c.blanks, &len, &blanks, &chars, dest.data(), 0, c.mode, &code);
        // Checked in both directions: the answer must be one of the two buffers, and the right
        // one.
        EXPECT_EQ(got == dest.data(), c.copied) << hex(c.text);
        EXPECT_EQ(got == c.text.data(), !c.copied);
        EXPECT_EQ(hex(std::string(got, len)), hex(c.copy));
        EXPECT_EQ(code, c.rc);
        EXPECT_EQ(dest.substr(n + c.blanks), std::string(4, kCaseGuard));

        // The first call may have written to dest, so the guards are renewed before the second
        // form is judged.
        std::fill(dest.begin(), dest.end(), kCaseGuard);
        len = chars = 0;
        code = 1;
        EXPECT_EQ(zq_mbstr_get_valid_chars_with_blank_copy_all(c.text.data(), n, c.blanks, &len,
                                                               &chars, dest.data(), 0, c.mode,
                                                               &code),
                  dest.data());
        EXPECT_EQ(hex(dest.substr(0, len)), hex(c.all));
        EXPECT_EQ(chars, c.all_chars);
        EXPECT_EQ(code, c.rc);
        EXPECT_EQ(dest.substr(n + c.blanks), std::string(4, kCaseGuard));
    }
}

TEST_F(MbCaseTest, CaseConversionWithBlanks)
{
    // converted is the text buffer after the call. length and out_blanks follow the rule of the
    // bytes form, and walked is the number of bytes taken by whole characters, without the cut
    // tail.
    struct Case {
        int32_t set;
        bool to_upper;
        int32_t mode;
        std::string text;
        uint32_t blanks;
        std::string converted;
        int32_t rc;
        uint32_t length, out_blanks, walked;
    };
    // AB, 81 and 3 blanks: the blanks complete the four-byte character, so the length is 3 and
    // walked is 2. With only 2 blanks the length drops to 2, the blanks to 0, and mode 2 reports
    // an error. The letters are converted in place even then, so an error does not mean an
    // untouched text.
    const Case cases[] = {
        {kUtf8, true, 2, "ab", 1, "AB", 0, 2, 1, 2},
        {kUtf8, true, 2, "ab" + hx("E4B8"), 1, "AB" + hx("E4B8"), 0, 4, 1, 2},
        {kUtf8, true, 2, "ab" + hx("E4B8"), 0, "AB" + hx("E4B8"), kNotIntegrated, 2, 0, 2},
        {kUtf8, true, 0, "ab" + hx("E4B8"), 0, "AB" + hx("E4B8"), 0, 2, 0, 2},
        {kGb, false, 2, "AB" + hx("81"), 3, "ab" + hx("81"), 0, 3, 3, 2},
        {kGb, false, 2, "AB" + hx("81"), 2, "ab" + hx("81"), kNotIntegrated, 2, 0, 2},
        {kKr, false, 1, "Q" + hx("B0"), 0, "q" + hx("B0"), 0, 1, 0, 1},
    };
    for (const auto& c : cases) {
        use_case_set(c.set, 1);
        const auto n = static_cast<uint32_t>(c.text.size());
        std::string t = c.text;
        uint32_t len = 99, blanks = 99, walked = 99;
        // Only the lower-case _ex form answers walked, so the value is checked for that direction
        // alone.
        const int32_t rc =
            c.to_upper ? zq_mbsupper_with_blank(nullptr, c.mode, t.data(), n, c.blanks, &len, &blanks)
                       : zq_mbslower_with_blank_ex(nullptr, c.mode, t.data(), n, c.blanks, &len,
                                                   &blanks, &walked);
        EXPECT_EQ(rc, c.rc) << hex(c.text);
        EXPECT_EQ(hex(t), hex(c.converted));
        EXPECT_EQ(len, c.length) << hex(c.text);
        EXPECT_EQ(blanks, c.out_blanks) << hex(c.text);
        if (!c.to_upper) {
            EXPECT_EQ(walked, c.walked);
            t = c.text;
            // The shorter form has no walked output and is called with null for both length and
            // blanks, which it must accept without a change in code or text.
            EXPECT_EQ(zq_mbslower_with_blank(nullptr, c.mode, t.data(), n, c.blanks, nullptr,
                                             nullptr),
                      c.rc);
            EXPECT_EQ(hex(t), hex(c.converted));
        }
    }
}

/* ---- reversal ---- */

TEST_F(MbCaseTest, ReversalKeepsCharacters)
{
    // The characters change places while the bytes inside each one keep their order: E4B8AD 41
    // becomes 41 E4B8AD. A text that ends in a cut character is refused as a whole.
    struct Case {
        int32_t set;
        std::string in;
        std::string out;  /* empty with rc: refused */
        int32_t rc;
    };
    const Case cases[] = {
        {kUtf8, hx("E4B8AD 41"), hx("41 E4B8AD"), 0},
        {kUtf8, "abc", "cba", 0},
        {kUtf8, hx("F09F9880 C3A9 7A"), hx("7A C3A9 F09F9880"), 0},
        {kUtf8, hx("41 E4B8"), "", kTruncated},
        {kGb, hx("D6D0 81308130 61"), hx("61 81308130 D6D0"), 0},
        {kGb, hx("61 8130"), "", kTruncated},
        {kKr, hx("B0A1 80 41"), hx("41 80 B0A1"), 0},
        {kKr, hx("41 B0"), "", kTruncated},
        {kUtf8, "", "", 0},
    };
    for (const auto& c : cases) {
        use_case_set(c.set);
        const auto n = static_cast<uint32_t>(c.in.size());
        std::string t = c.in;
        // Works in place and answers the text itself, or null when it refuses. The text has to be
        // unchanged after a refusal, so the check for cut characters must come before the first
        // byte is moved.
        char* r = zq_mbsrev_ex(t.data(), n);
        if (c.rc != 0) {
            EXPECT_EQ(r, nullptr) << hex(c.in);
            EXPECT_EQ(hex(t), hex(c.in)) << "a refused text is left as it was";
        } else {
            EXPECT_EQ(r, t.data());
            EXPECT_EQ(hex(t), hex(c.out));
        }
        t = c.in;
        // Same work, but the result is a code instead of a pointer. Both modes are 0 here, so it
        // reverses by character.
        EXPECT_EQ(zq_mbsrev_with_compatible_mode(nullptr, t.data(), n), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(hex(t), hex(c.out));
            // This form takes its length from the terminating NUL, which a std::string supplies
            // after its data.
            std::string z = c.in;
            EXPECT_EQ(hex(zq_mbsrev(z.data())), hex(c.out));
        }
    }
}

TEST_F(MbCaseTest, ReversalUnderCompatibleModes)
{
    // Only compatible mode 2 with ora_reverse_mode off reverses by bytes: E4B8AD41 becomes
    // 41ADB8E4, which tears the character apart. Mode 2 with the switch on, and modes 0 and 3,
    // keep characters whole.
    struct Case {
        int32_t compatible;
        int32_t ora_reverse;
        std::string out;
    };
    const std::string in = hx("E4B8AD 41");
    const Case cases[] = {
        {2, 0, hx("41 ADB8E4")},
        {2, 1, hx("41 E4B8AD")},
        {0, 0, hx("41 E4B8AD")},
        {3, 0, hx("41 E4B8AD")},
    };
    // Must come before the loop, since it sets both modes back to 0.
    use_case_set(kUtf8);
    for (const auto& c : cases) {
        global_calc_var.compatible_mode = c.compatible;
        global_calc_var.ora_reverse_mode = c.ora_reverse;
        std::string t = in;
        EXPECT_EQ(zq_mbsrev_with_compatible_mode(nullptr, t.data(), 4), 0);
        EXPECT_EQ(hex(t), hex(c.out)) << c.compatible << "/" << c.ora_reverse;
    }
    /* byte reversal takes a cut character as it is */
    global_calc_var.compatible_mode = 2;
    // Bytes need no character boundaries, so the tail that other modes refuse is reversed as well.
    // ora_reverse_mode is still 0 from the last row of the table, and this case depends on it.
    std::string cut = hx("41 E4B8");
    EXPECT_EQ(zq_mbsrev_with_compatible_mode(nullptr, cut.data(), 3), 0);
    EXPECT_EQ(hex(cut), "B8E441");
}

TEST_F(MbCaseTest, RandomReversalMatchesTheReference)
{
    std::mt19937 rng(7204);
    for (int32_t set : {kGb, kUtf8, kKr}) {
        use_case_set(set);
        const std::vector<std::string> a = alphabet(set);
        for (int round = 0; round < 300; ++round) {
            std::vector<std::string> chars(rng() % 30);
            for (auto& c : chars) {
                c = a[rng() % a.size()];
            }
            std::string t = join(chars);
            // Reversing the list and then joining gives the expected text without touching the
            // bytes inside a character. No cut tail is added here, so a null answer would be an
            // error. An empty list is drawn too and must answer the text pointer.
            std::reverse(chars.begin(), chars.end());
            ASSERT_EQ(zq_mbsrev_ex(t.data(), static_cast<uint32_t>(t.size())), t.data());
            EXPECT_EQ(hex(t), hex(join(chars)));
        }
    }
}

/* ---- trimming ---- */

TEST_F(MbCaseTest, TrimBlanks)
{
    // left and right are the results of two separate calls on the same input. Only the blank
    // counts: tabs stay, and so do blanks between letters.
    struct Case {
        std::string in;
        std::string left;
        std::string right;
    };
    const Case cases[] = {
        {"  ab  ", "ab  ", "  ab"}, {"ab", "ab", "ab"},         {"    ", "", ""},
        {"", "", ""},               {"\tab\t", "\tab\t", "\tab\t"}, {" a b ", "a b ", " a b"},
    };
    for (const auto& c : cases) {
        const char* p = c.in.data();
        auto n = static_cast<uint32_t>(c.in.size());
        // Trimming on the left moves the pointer and shortens the length by the same amount, so
        // the end of the text must stay where it was. Trimming on the right changes only the
        // length. Neither form writes to the text, and a text of blanks ends with length 0.
        trim_left_space(&p, &n);
        EXPECT_EQ(std::string(p, n), c.left);
        EXPECT_EQ(p + n, c.in.data() + c.in.size());
        // The first call has shortened n, so the full length is restored before the right side is
        // trimmed.
        n = static_cast<uint32_t>(c.in.size());
        trim_right_space(c.in.data(), &n);
        EXPECT_EQ(std::string(c.in.data(), n), c.right);
    }
}

TEST_F(MbCaseTest, TrimLeftBySet)
{
    // set_chars is a collection of characters, not a prefix: with ab the text abbac loses four
    // characters, whatever their order. Trimming stops at the first character that is not in the
    // collection.
    struct Case {
        int32_t set;
        int32_t case_sensitive;
        std::string set_chars;
        std::string text;
        std::string left;
    };
    // Matching is by whole character, so D6D1 survives a set holding D6D0 although the lead byte
    // is equal, and a cut E4B8 matches E4B8AD in neither direction. An empty set trims nothing.
    // Without case sensitivity, A3E1 in the set also takes A3C1, as the enhanced pairs are
    // switched on for this test.
    const Case cases[] = {
        {kUtf8, 1, "ab", "abbac", "c"},
        {kUtf8, 1, "ab", "cab", "cab"},
        {kUtf8, 1, "", "abc", "abc"},
        {kUtf8, 1, "abc", "", ""},
        {kUtf8, 1, "abc", "cccc", ""},
        {kUtf8, 1, "a", "Aab", "Aab"},
        {kUtf8, 0, "a", "Aab", "b"},
        {kUtf8, 2, "a", "Aab", "b"},  /* only 1 means exact */
        {kUtf8, 1, hx("E4B8AD") + "x", hx("E4B8AD") + "x" + hx("E4B8AD E69687") + "x",
         hx("E69687") + "x"},
        /* the set's character must have the text character's length */
        {kUtf8, 1, hx("E4B8"), hx("E4B8AD"), hx("E4B8AD")},
        {kUtf8, 1, hx("E4B8AD"), hx("E4B8"), hx("E4B8")},
        {kGb, 1, hx("D6D0 81308130"), hx("81308130 D6D0 D6D1"), hx("D6D1")},
        {kGb, 0, hx("A3E1"), hx("A3C1 A3E1 41"), "A"},  /* full-width a without case */
        {kGb, 1, hx("A3E1"), hx("A3C1 A3E1 41"), hx("A3C1 A3E1 41")},
        {kKr, 1, hx("B0A1"), hx("B0A1 B0A1 B0A2"), hx("B0A2")},
    };
    for (const auto& c : cases) {
        use_case_set(c.set, 1);
        // Set after use_case_set, which would put the value back.
        global_calc_var.case_sensitive = c.case_sensitive;
        const char* p = c.text.data();
        auto n = static_cast<uint32_t>(c.text.size());
        trim_left(nullptr, c.set_chars.data(), static_cast<uint32_t>(c.set_chars.size()), &p, &n);
        // Compares what is left as hex, so that partial characters remain readable in a failure.
        EXPECT_EQ(hex(std::string(p, n)), hex(c.left))
            << "set " << hex(c.set_chars) << " text " << hex(c.text);
        // The end of the text may not move, whatever is trimmed.
        EXPECT_EQ(p + n, c.text.data() + c.text.size());
    }
}

/* A set of more than 512 bytes leaves the stack array; random texts against
   a plain membership test. */
TEST_F(MbCaseTest, TrimLeftRandomAndLargeSets)
{
    std::mt19937 rng(512);
    for (int32_t set : {kGb, kUtf8, kKr}) {
        use_case_set(set, 1);
        global_calc_var.case_sensitive = 1;
        const std::vector<std::string> a = alphabet(set);
        for (int round = 0; round < 200; ++round) {
            std::vector<std::string> members;
            // Each fourth round asks for at least 700 bytes, well above the limit of 512; the
            // others use up to five characters.
            const size_t want = round % 4 == 0 ? 700 : rng() % 6;
            // The first condition drives the large sets, because 700 % 7 is 0 and the second is
            // then false at once. For a small set the second one decides: want is below 7, so it
            // asks for that number of characters.
            while (join(members).size() < want || members.size() < want % 7) {
                members.push_back(a[rng() % a.size()]);
            }
            std::vector<std::string> chars(rng() % 12);
            for (auto& c : chars) {
                c = a[rng() % a.size()];
            }
            // k counts the leading characters that are members. Plain equality is enough here
            // because case sensitivity is set to 1 above.
            size_t k = 0;
            while (k < chars.size() &&
                   std::find(members.begin(), members.end(), chars[k]) != members.end()) {
                ++k;
            }
            const std::string set_text = join(members);
            const std::string text = join(chars);
            const std::string expected =
                join(std::vector<std::string>(chars.begin() + static_cast<long>(k), chars.end()));
            const char* p = text.data();
            auto n = static_cast<uint32_t>(text.size());
            trim_left(nullptr, set_text.data(), static_cast<uint32_t>(set_text.size()), &p, &n);
            EXPECT_EQ(hex(std::string(p, n)), hex(expected)) << "set size " << set_text.size();
        }
    }
}

/* ---- padding ---- */

struct PadResult {
    // What one padding call gives back: its code, and the text in the builder, which is empty when
    // the call failed.
    int32_t rc;
    std::string out;
};

// One entry for LPAD and RPAD, which share their argument list. width counts columns and limit
// counts bytes, so the two may cut at different places. The session is null, so a failure shows
// only in rc.
PadResult run_pad(bool left, const std::string& text, uint32_t width, bool one_column,
                  bool truncate, const std::string& pad, bool lob, uint32_t limit)
{
    zqstr* s = zqstr_create(nullptr, nullptr, 8);
    const auto fn = left ? zq_get_lpad_str : zq_get_rpad_str;
    PadResult r;
    r.rc = fn(nullptr, nullptr, text.data(), static_cast<uint32_t>(text.size()), width,
              one_column ? 1 : 0, truncate ? 1 : 0, pad.data(), static_cast<uint32_t>(pad.size()),
              lob ? 1 : 0, limit, s);
    // One byte longer than the text to leave room behind it; substr then takes exactly the
    // builder's length. The text must be copied out before zqstr_free, since the builder does not
    // survive this function.
    std::string buffer(s->len + 1, '\0');
    zqstr_getstr_without_memobj(nullptr, nullptr, s, buffer.data());
    r.out = buffer.substr(0, s->len);
    zqstr_free(nullptr, nullptr, s);
    return r;
}

TEST_F(MbCaseTest, PaddingCases)
{
    // A single-byte character takes one column and a longer one two; one_column makes each
    // character count as one. limit is the largest result in bytes. When it is exceeded, truncate
    // asks for a cut result instead of an error.
    struct Case {
        int32_t set;
        bool left;
        std::string text;
        uint32_t width;
        std::string pad;
        bool one_column;
        bool truncate;
        bool lob;
        uint32_t limit;
        int32_t rc;
        std::string out;
    };
    // Two columns each in both sets, but three bytes in UTF-8 and two in GB18030, which keeps the
    // width and byte rules apart.
    const std::string zhong = hx("E4B8AD"), wen = hx("E69687");
    const std::string gb_zhong = hx("D6D0"), gb_wen = hx("CEC4");
    // At width 3 the first of two wide characters leaves one column that the second cannot fill,
    // so a blank takes it: in front for LPAD, behind for RPAD. The same holds for the pad. A width
    // of 0 gives an empty text and an empty pad adds nothing. At limit 7, ab and one three-byte
    // pad character make 5 bytes; the next does not fit and is replaced by a single blank, so the
    // result has 6 bytes, not 7.
    const Case cases[] = {
        {kUtf8, true, "ab", 5, "xy", false, false, false, 100, 0, "xyxab"},
        {kUtf8, false, "ab", 5, "xy", false, false, false, 100, 0, "abxyx"},
        {kUtf8, true, zhong + wen, 3, "*", false, false, false, 100, 0, " " + zhong},
        {kUtf8, false, zhong + wen, 3, "*", false, false, false, 100, 0, zhong + " "},
        {kUtf8, true, zhong + wen, 3, "*", true, false, false, 100, 0, "*" + zhong + wen},
        {kUtf8, true, "abcdef", 3, "*", false, false, false, 100, 0, "abc"},
        {kUtf8, false, "abc", 3, "*", false, false, false, 100, 0, "abc"},
        {kUtf8, true, "a", 4, zhong, false, false, false, 100, 0, " " + zhong + "a"},
        {kUtf8, false, "a", 4, zhong, false, false, false, 100, 0, "a" + zhong + " "},
        {kUtf8, true, "a", 2, zhong, false, false, false, 100, 0, " a"},
        {kUtf8, true, "a", 6, "x" + zhong, false, false, false, 100, 0, " x" + zhong + "xa"},
        {kUtf8, false, "a", 6, "x" + zhong, false, false, false, 100, 0, "ax" + zhong + "x "},
        {kUtf8, true, "a", 3, wen + "x", false, false, false, 100, 0, wen + "a"},
        {kUtf8, true, "ab", 5, "", false, false, false, 100, 0, "ab"},
        {kUtf8, true, "", 4, "xy", false, false, false, 100, 0, "xyxy"},
        {kUtf8, true, "ab", 0, "xy", false, false, false, 100, 0, ""},
        /* byte limits */
        {kUtf8, true, "ab", 10, "xy", false, false, false, 6, kTruncated, ""},
        {kUtf8, true, "ab", 10, "xy", false, true, false, 6, 0, "xyxyab"},
        {kUtf8, true, "ab", 10, "xy", false, true, false, 5, 0, "xyxab"},
        {kUtf8, true, "ab", 10, "xy", false, false, true, 6, kClobLen, ""},
        {kUtf8, true, "ab", 10, "xy", false, false, false, 10, 0, "xyxyxyxyab"},
        {kUtf8, false, "ab", 10, zhong, false, true, false, 7, 0, "ab" + zhong + " "},
        {kUtf8, true, "ab", 10, zhong, false, true, false, 7, 0, zhong + " ab"},
        {kUtf8, true, "a", 4, zhong, false, true, false, 4, 0, zhong + "a"},  /* half blank dropped */
        {kUtf8, true, zhong + wen, 4, "x", false, true, false, 4, 0, zhong + " "},
        {kUtf8, true, zhong + wen, 4, "x", false, false, false, 5, kTruncated, ""},
        /* a cut character: an error, or the end of the measure in compatible mode 2 */
        {kUtf8, true, "a" + hx("E4B8"), 5, "x", false, false, false, 100, kNotIntegrated, ""},
        {kUtf8, true, "ab", 5, "x" + hx("E4"), false, false, false, 100, kNotIntegrated, ""},
        {kGb, true, gb_zhong + "a", 5, gb_wen, false, false, false, 100, 0, gb_wen + gb_zhong + "a"},
        {kGb, false, gb_zhong + "a", 4, gb_wen, false, false, false, 100, 0, gb_zhong + "a "},
        {kKr, true, hx("B0A1") + "a", 6, hx("B0A2"), false, false, false, 100, 0,
         " " + hx("B0A2") + hx("B0A1") + "a"},
    };
    for (const auto& c : cases) {
        use_case_set(c.set);
        const PadResult r =
            run_pad(c.left, c.text, c.width, c.one_column, c.truncate, c.pad, c.lob, c.limit);
        EXPECT_EQ(r.rc, c.rc) << hex(c.text) << " width " << c.width << " pad " << hex(c.pad);
        EXPECT_EQ(hex(r.out), hex(c.out))
            << hex(c.text) << " width " << c.width << " pad " << hex(c.pad);
    }
    // Sets the compatible mode back to 0, so mode 2 has to be assigned after it. In that mode a
    // cut tail just ends the text or the pad: a with E4B8 is measured as a alone and gets four x,
    // and a pad of x with E4 repeats only the x.
    use_case_set(kUtf8);
    global_calc_var.compatible_mode = 2;
    EXPECT_EQ(run_pad(true, "a" + hx("E4B8"), 5, false, false, "x", false, 100).out, "xxxxa");
    EXPECT_EQ(run_pad(false, "ab", 5, false, false, "x" + hx("E4"), false, 100).out, "abxxx");
}

/* A failed LPAD or RPAD leaves the code on the session's error stack under
   the worker's name; a padding that succeeds leaves the stack alone. */
TEST_F(MbCaseTest, PaddingFailuresArePushedOnTheSessionStack)
{
    // The directory and the two environment guards are locals declared before anything else, so
    // they are released only after zqerr_sys_deinit at the end of the test.
    ziz_test::TempDir dir;
    ziz_test::ScopedEnv lang("LANG", "en_US.UTF-8");
    ziz_test::ScopedEnv path("ZI_VIR_PATH", dir.path().c_str());
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    // The test owns the stack and passes it to the session, so it can read the entries that the
    // padding functions push and must keep it alive as long as sess is used.
    auto stk = std::make_unique<zqerr_stk>();
    zqerr_sess sess{};
    zqerr_stk_init_ex(&sess, stk.get(), 1);
    use_case_set(kUtf8);
    struct Case {
        bool left;
        std::string text;
        std::string pad;
        bool lob;
        uint32_t limit;
        int32_t rc;
    };
    // The width is 10 in all rows. ab padded to ten bytes fits a limit of 100 and exceeds 6; which
    // of the two length codes appears then depends on lob alone. The last row fails for its cut
    // character, long before any limit matters.
    const Case cases[] = {
        {true, "ab", "xy", false, 100, 0},
        {true, "ab", "xy", false, 6, kTruncated},
        {false, "ab", "xy", true, 6, kClobLen},
        {false, "a" + hx("E4B8"), "x", false, 100, kNotIntegrated},
    };
    for (const Case& c : cases) {
        // Cleared before each call, so a count of 1 afterwards belongs to this call alone.
        zqerr_stk_clear(&sess);
        zqstr* s = zqstr_create(nullptr, nullptr, 8);
        const auto fn = c.left ? zq_get_lpad_str : zq_get_rpad_str;
        EXPECT_EQ(fn(&sess, nullptr, c.text.data(), static_cast<uint32_t>(c.text.size()), 10, 0, 0,
                     c.pad.data(), static_cast<uint32_t>(c.pad.size()), c.lob ? 1 : 0, c.limit, s),
                  c.rc);
        zqstr_free(nullptr, nullptr, s);
        if (c.rc == 0) {
            EXPECT_EQ(stk->count, 0);
            continue;
        }
        // Stops the test when there is no entry, since the checks below read entries[0].
        ASSERT_EQ(stk->count, 1) << c.rc;
        EXPECT_EQ(stk->entries[0].code, c.rc);
        // The recorded name is the same for LPAD and RPAD, because the failing code is shared by
        // both.
        EXPECT_STREQ(stk->entries[0].func, "zq_get_lpad_str_low");
        EXPECT_EQ(stk->entries[0].type, ZQERR_TYPE_ZQ);
    }
    zqerr_stk_clear(&sess);
    zqerr_sys_deinit();
}

/* Padding written as the plain loop it is: take text characters while they
   fit, then pad characters in turn, and a blank where a two-column
   character would overshoot by one; the byte limit cuts the pad (or the
   text) at whole characters with a blank for a cut one. */
PadResult reference_pad(bool left, const std::vector<std::string>& text, uint32_t width,
                        bool one_column, bool truncate, const std::vector<std::string>& pad,
                        bool lob, uint32_t limit)
{
    // The byte length is enough to tell the columns: one byte is one column, anything longer is
    // two unless one_column is set.
    auto cols = [&](const std::string& c) -> uint32_t { return c.size() == 1 || one_column ? 1 : 2; };
    std::vector<std::string> t;
    uint32_t w = 0;
    // Set when exactly one column is left and the next character needs two. That column is later
    // filled with a blank.
    bool half = false;
    // Stops before the first character that would pass the width. half stays false when the text
    // ends exactly on the width, so no blank is added then.
    for (const auto& c : text) {
        if (w + cols(c) > width) {
            half = w < width;
            break;
        }
        t.push_back(c);
        w += cols(c);
    }
    std::vector<std::string> fill;
    // Padding starts only when the whole text was taken and a column is free. The test for an
    // empty pad is needed too: without it the remainder below would divide by zero.
    if (!half && w < width && t.size() == text.size() && !pad.empty()) {
        // Has no bound on i; it ends because each character adds at least one column to w.
        for (size_t i = 0; w < width; ++i) {
            const std::string& c = pad[i % pad.size()];
            if (w + cols(c) > width) {
                half = true;
                break;
            }
            fill.push_back(c);
            w += cols(c);
        }
    }
    const std::string ts = join(t);
    const std::string fs = join(fill);
    const std::string blank = half ? " " : "";
    // Widths are settled by now, so only bytes are compared. A result exactly as long as limit
    // still fits.
    if (ts.size() + fs.size() + blank.size() <= limit) {
        return {0, left ? blank + fs + ts : ts + fs + blank};
    }
    // Stands before the truncate test, so a lob result that is too long is an error even when
    // truncation is allowed.
    if (lob) {
        return {kClobLen, ""};
    }
    if (!truncate) {
        return {kTruncated, ""};
    }
    // Takes whole characters up to room bytes. If one does not fit and bytes remain, a single
    // blank stands for it: two three-byte characters in 5 bytes give the first one and a blank, 4
    // bytes in all. When the room is used up exactly, no blank is added.
    auto cut_to = [](const std::vector<std::string>& chars, size_t room) {
        std::string s;
        for (const auto& c : chars) {
            if (s.size() + c.size() > room) {
                return s.size() < room ? s + " " : s;
            }
            s += c;
        }
        return s;
    };
    // The text alone is too long, so the pad is dropped altogether, and the blank for a cut
    // character stands behind the text for LPAD as well.
    if (ts.size() > limit) {
        return {0, cut_to(t, limit)};
    }
    // Here the text is kept whole and only the pad is shortened. The blank for a half column is
    // left out on purpose: a padded to width 4 with a three-byte character under limit 4 gives the
    // character and a, without the leading blank.
    const std::string fc = cut_to(fill, limit - ts.size());
    return {0, left ? fc + ts : ts + fc};
}

TEST_F(MbCaseTest, RandomPaddingMatchesTheReference)
{
    std::mt19937 rng(6164);
    for (int32_t set : {kGb, kUtf8, kKr}) {
        use_case_set(set);
        // Few single-byte characters and all longer ones of the alphabet, so most draws are two
        // columns wide and half columns and byte cuts occur often.
        std::vector<std::string> a = {"a", "b", "x", " "};
        for (const std::string& c : alphabet(set)) {
            if (c.size() > 1) {
                a.push_back(c);
            }
        }
        for (int round = 0; round < 1500; ++round) {
            std::vector<std::string> text(rng() % 6), pad(rng() % 4);
            for (auto& c : text) {
                c = a[rng() % a.size()];
            }
            for (auto& c : pad) {
                c = a[rng() % a.size()];
            }
            // The flags are drawn in the order written. Changing that order, or adding a draw,
            // changes the cases that the seed produces.
            const bool left = rng() % 2 == 0, one_column = rng() % 4 == 0,
                       truncate = rng() % 2 == 0, lob = rng() % 5 == 0;
            // Small ranges that include 0 for both, so empty results, a width shorter than the
            // text and limits below the text length all come up.
            const uint32_t width = rng() % 14, limit = rng() % 30;
            const PadResult got =
                run_pad(left, join(text), width, one_column, truncate, join(pad), lob, limit);
            const PadResult want =
                reference_pad(left, text, width, one_column, truncate, pad, lob, limit);
            EXPECT_EQ(got.rc, want.rc) << hex(join(text)) << " width " << width << " pad "
                                       << hex(join(pad)) << " limit " << limit;
            EXPECT_EQ(hex(got.out), hex(want.out))
                << hex(join(text)) << " width " << width << " pad " << hex(join(pad))
                << " limit " << limit << " left " << left << " one " << one_column << " trunc "
                << truncate;
            // Holds for failures as well, because a refused padding leaves an empty text.
            EXPECT_LE(got.out.size(), limit);
        }
    }
}

TEST_F(MbCaseTest, LongPaddingReachesTheLimitExactly)
{
    use_case_set(kUtf8);
    // The width asks for far more than the limit allows: 2 bytes of text leave 39998 for the pad,
    // and with a pad of one byte the limit is reached exactly.
    const PadResult r = run_pad(false, "ab", 100000, false, true, "x", false, 40000);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "ab" + std::string(39998, 'x'));
    // Exactly at the limit and without truncation, so this must succeed: 1000 rounds of a
    // three-byte pad make 3000 bytes.
    const PadResult big = run_pad(true, "", 3000, false, false, "xyz", false, 3000);
    ASSERT_EQ(big.rc, 0);
    std::string want;
    for (int i = 0; i < 1000; ++i) {
        want += "xyz";
    }
    EXPECT_EQ(big.out, want);
}

/* ---- NLS characters ---- */

TEST_F(MbCaseTest, NlsCharacterChecks)
{
    // These are the characters that can belong to a number or its format, so they are refused as
    // separators. The letter E passes this single-character check and is refused only by the pair
    // check below.
    for (char c : std::string("0123456789+-<>")) {
        EXPECT_EQ(nls_str_char_is_valid(c), 0) << c;
    }
    for (char c : std::string(".,Ee ;*$a")) {
        EXPECT_EQ(nls_str_char_is_valid(c), 1) << c;
    }
    // A byte with the high bit set is accepted, also where char is signed and the value is
    // negative.
    EXPECT_EQ(nls_str_char_is_valid('\x80'), 1);

    // The text holds two separators, one after the other. With flag 0 their content is checked;
    // flag 1 lets pairs such as E, and 1, pass that are refused otherwise.
    struct Case {
        int32_t set;
        std::string text;
        int32_t flag;
        int32_t expected;
    };
    // The two must differ, and each must be one byte long in the current set, so A3AC in either
    // place fails. Text after them is accepted up to a total of 75 bytes: 2 + 73 passes and 2 + 74
    // does not. In EUC-KR, 80 counts as one character of its own, but 81 does not.
    const Case cases[] = {
        {kGb, ".,", 0, 1},
        {kGb, "..", 0, 0},
        {kGb, "1,", 0, 0},
        {kGb, "E,", 0, 0},
        {kGb, ",e", 0, 0},
        {kGb, "E,", 1, 1},
        {kGb, "1,", 1, 1},
        {kGb, ".", 0, 0},
        {kGb, ".,abc", 0, 1},
        {kGb, ".," + std::string(73, 'x'), 0, 1},
        {kGb, ".," + std::string(74, 'x'), 0, 0},
        {kGb, hx("A3AC") + ".", 0, 0},     /* a two-byte character first */
        {kGb, "." + hx("A3AC"), 0, 0},
        {kUtf8, "." + hx("C3A9"), 0, 0},
        {kUtf8, hx("80") + ",", 0, 1},     /* a lone continuation byte is one character */
        {kKr, hx("80") + ",", 0, 1},
        {kKr, hx("81") + ",", 0, 0},
    };
    for (const auto& c : cases) {
        use_case_set(c.set);
        EXPECT_EQ(nls_numeric_character_is_valid(c.text.data(), static_cast<uint32_t>(c.text.size()),
                                                 c.flag),
                  c.expected)
            << hex(c.text) << " set " << c.set;
    }
}

TEST_F(MbCaseTest, CurrencySymbols)
{
    // length is the expected number of bytes kept. The function takes the length through a pointer
    // and shortens it there, without changing the text.
    struct Case {
        int32_t set;
        std::string text;
        int32_t flag;
        int32_t ok;
        uint32_t length;
    };
    const std::string euro = hx("E282AC");
    // A symbol is cut to ten bytes at a whole character: eleven letters keep 10, while four euro
    // signs of three bytes keep only 9. A cut tail is dropped, and a symbol with nothing left is
    // refused. With flag 0 a digit is refused, and so is a lone E or e, though EUR passes; flag 1
    // accepts them.
    const Case cases[] = {
        {kUtf8, "$", 0, 1, 1},
        {kUtf8, "EUR", 0, 1, 3},
        {kUtf8, "abcdefghijk", 0, 1, 10},
        {kUtf8, "E", 0, 0, 0},
        {kUtf8, "e", 0, 0, 0},
        {kUtf8, "E", 1, 1, 1},
        {kUtf8, "US1", 0, 0, 0},
        {kUtf8, "US1", 1, 1, 3},
        {kUtf8, euro, 0, 1, 3},
        {kUtf8, euro + euro + euro + euro, 0, 1, 9},  /* the fourth is cut by ten bytes */
        {kUtf8, "ab" + hx("E282"), 0, 1, 2},
        {kUtf8, hx("E282"), 0, 0, 0},
        {kUtf8, "", 0, 0, 0},
        {kGb, hx("A3A4") + "<", 0, 0, 0},
        {kGb, hx("A3A4") + "<", 1, 1, 3},
        {kGb, hx("A3A4"), 0, 1, 2},
    };
    for (const auto& c : cases) {
        use_case_set(c.set);
        uint32_t length = static_cast<uint32_t>(c.text.size());
        // Remembered because a refused symbol must leave the caller's length as it was.
        const uint32_t given = length;
        EXPECT_EQ(nls_get_l_currency_with_check(c.text.data(), &length, c.flag), c.ok)
            << hex(c.text);
        EXPECT_EQ(length, c.ok != 0 ? c.length : given) << hex(c.text);
    }
}

TEST_F(MbCaseTest, ComposeNameSeparators)
{
    // A comma or a colon makes the name invalid, but only as a character of its own. A search by
    // bytes would wrongly refuse names in which such a byte lies inside a longer character.
    struct Case {
        int32_t set;
        std::string name;
        int32_t valid;
    };
    // E4 announces three bytes, so the comma and b after it belong to that character and the name
    // passes. After the complete E4B8AD the comma stands alone and is found. In EUC-KR, B0 takes
    // the comma as its second byte, while 80 is complete by itself. An empty name is valid.
    const Case cases[] = {
        {kUtf8, "ab", 1},
        {kUtf8, "a,b", 0},
        {kUtf8, "a:b", 0},
        {kUtf8, ":", 0},
        {kUtf8, "", 1},
        {kUtf8, hx("E4") + ",b", 1},        /* the comma is inside a three-byte character */
        {kUtf8, hx("E4B8AD") + ",", 0},
        {kGb, hx("81") + ":" + "ab", 1},    /* inside a four-byte character */
        {kGb, hx("D6D0") + ":", 0},
        {kKr, hx("B0") + ",", 1},           /* the second byte of a two-byte character */
        {kKr, hx("80") + ",", 0},
    };
    for (const auto& c : cases) {
        use_case_set(c.set);
        EXPECT_EQ(label_check_compose_name_valid(c.name.c_str()), c.valid) << hex(c.name);
    }
    // A null name counts as valid, like the empty one, so a caller that requires a name has to
    // test for that separately.
    EXPECT_EQ(label_check_compose_name_valid(nullptr), 1);
}

}  // namespace
