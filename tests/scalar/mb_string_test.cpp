/*
 * Tests of the multibyte string functions: the character rules of each set,
 * every length, offset, substring and copy function checked on random texts
 * against the character list they were built from (and against iconv for the
 * character counts), the NUL-terminated walks, and the comparisons with and
 * without letter case and enhanced case conversion.
 */
#include "scalar/mb_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/err_catalog.h"
#include "charset_state.h"
#include "base/text_util.h"
#include "scalar/calc_var.h"
#include "text_ref.h"

namespace {

/* Captured before any test runs. */
const zq_mb_char_fun_t kFunAtLoad = zq_mb_char_fun;
const std::vector<uint8_t> kNcsMapAtLoad(mbs_ncs_map, mbs_ncs_map + 256);

constexpr int32_t kStrGb = CALC_CHAR_CODE_GB18030;
constexpr int32_t kStrUtf8 = CALC_CHAR_CODE_UTF8;
constexpr int32_t kStrKr = CALC_CHAR_CODE_EUC_KR;

// use_set takes the set, then case sensitivity, then enhanced case conversion. The functions
// without a set in their name answer for the set installed last, so a test has to call use_set
// before it relies on one of them.
class MbStringTest : public ziz_scalar_test::CharsetState {};

/* ---- character rules ---- */

struct RuleRow {
    int32_t set;
    std::string bytes;
    uint32_t remaining;
    int32_t len;    /* from the bytes alone */
    int32_t len_ex; /* bounded by remaining */
};

// UTF-8 lengths follow the first byte alone, so 80, BF, F8 and FF count as one byte and F7 still
// announces four. GB18030 needs the second byte too: after 81, the bytes 40, 7E and 80 give two,
// while 30, 7F and FF give four. The row with a lone 81 expects 4 because the byte after it is the
// string's NUL, which is no second byte of a pair. In the Korean set 80 stands alone, and 81 and
// FF lead two bytes.
const RuleRow kRules[] = {
    {kStrUtf8, "a", 1, 1, 1},
    {kStrUtf8, "\x80", 1, 1, 1},
    {kStrUtf8, "\xBF", 1, 1, 1},
    {kStrUtf8, "\xC3\xA9", 2, 2, 2},
    {kStrUtf8, "\xC3\xA9", 1, 2, -1},
    {kStrUtf8, "\xDF\xBF", 2, 2, 2},
    {kStrUtf8, "\xE4\xB8\xAD", 3, 3, 3},
    {kStrUtf8, "\xE4\xB8\xAD", 2, 3, -1},
    {kStrUtf8, "\xF0\x9F\x98\x80", 4, 4, 4},
    {kStrUtf8, "\xF7\x9F\x98\x80", 3, 4, -1},
    {kStrUtf8, "\xF8", 1, 1, 1},
    {kStrUtf8, "\xFF", 1, 1, 1},
    {kStrUtf8, "a", 0, 1, -1},
    {kStrGb, "a", 1, 1, 1},
    {kStrGb, "\x80", 1, 1, 1},
    {kStrGb, "\xFF", 1, 1, 1},
    {kStrGb, "\x81\x40", 2, 2, 2},
    {kStrGb, "\xFE\xFE", 2, 2, 2},
    {kStrGb, "\x81\x7E", 2, 2, 2},
    {kStrGb, "\x81\x80", 2, 2, 2},
    {kStrGb, "\x81\x7F\x81\x30", 4, 4, 4},
    {kStrGb, "\x81\xFF\x81\x30", 4, 4, 4},
    {kStrGb, "\x81\x30\x81\x30", 4, 4, 4},
    {kStrGb, "\x81\x30\x81\x30", 3, 4, -1},
    {kStrGb, "\x81\x30", 2, 4, -1},
    {kStrGb, "\x81\x40", 1, 2, -1},
    {kStrGb, "\x81", 0, 4, -1},
    {kStrKr, "A", 1, 1, 1},
    {kStrKr, "\x80", 1, 1, 1},
    {kStrKr, "\x81\xA1", 2, 2, 2},
    {kStrKr, "\xFF\xFF", 2, 2, 2},
    {kStrKr, "\xB0\xA1", 1, 2, -1},
};

TEST_F(MbStringTest, CharacterRulesOfEachSet)
{
    for (const RuleRow& r : kRules) {
        SCOPED_TRACE(testing::Message() << "set " << r.set << " first byte "
                                        << static_cast<int>(static_cast<uint8_t>(r.bytes[0]))
                                        << " remaining " << r.remaining);
        /* std::string keeps a NUL after the bytes, as a terminated text would. */
        const char* p = r.bytes.c_str();
        switch (r.set) {
        case kStrUtf8:
            EXPECT_EQ(zq_utf8_char_len(p), r.len);
            EXPECT_EQ(zq_utf8_char_len_ex(p, r.remaining), r.len_ex);
            break;
        case kStrGb:
            EXPECT_EQ(zq_gb18030_char_len(p), r.len);
            EXPECT_EQ(zq_gb18030_char_len_ex(p, r.remaining), r.len_ex);
            break;
        default:
            EXPECT_EQ(zq_korean_char_len(p), r.len);
            EXPECT_EQ(zq_korean_char_len_ex(p, r.remaining), r.len_ex);
            break;
        }
        use_set(r.set);
        EXPECT_EQ(zq_mb_char_get_len(p), r.len);
        EXPECT_EQ(nlike_get_movelen(p), r.len);
        EXPECT_EQ(zq_mb_char_get_len_ex(p, r.remaining), r.len_ex);
    }
}

TEST_F(MbStringTest, CutTailsAreCountedApart)
{
    struct Row {
        int32_t set;
        std::string text;
        // whole counts complete characters and tail the bytes after them. For 81 30 81 in GB18030
        // the second byte announces four bytes but three exist, so whole is 0 and tail is 3.
        uint32_t whole, tail;
    };
    const Row rows[] = {
        {kStrUtf8, "a\xE4\xB8", 1, 2},
        {kStrGb, "\x81\x30", 0, 2},
        {kStrGb, "ab\x81", 2, 1},
        {kStrGb, "\x81\x30\x81", 0, 3},
        {kStrKr, "\xB0\xA1\xB0", 1, 1},
        {kStrUtf8, "", 0, 0},
    };
    using EndFn = uint32_t (*)(const char*, uint32_t, uint32_t*);
    using ExFn = uint32_t (*)(const char*, uint32_t);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.set);
        const EndFn end_fn = r.set == kStrUtf8 ? zq_utf8_mbstrlen_end
                             : r.set == kStrGb ? zq_gb18030_mbstrlen_end
                                            : zq_korean_mbstrlen_end;
        const ExFn ex_fn = r.set == kStrUtf8 ? zq_utf8_mbstrlen_ex
                           : r.set == kStrGb ? zq_gb18030_mbstrlen_ex
                                          : zq_korean_mbstrlen_ex;
        const auto n = static_cast<uint32_t>(r.text.size());
        uint32_t tail = 99;
        EXPECT_EQ(end_fn(r.text.data(), n, &tail), r.whole);
        EXPECT_EQ(tail, r.tail);
        EXPECT_EQ(ex_fn(r.text.data(), n), r.whole);
        use_set(r.set);
        uint32_t chars = 0;
        uint32_t bytes = 0;
        // The error code does not void the outputs: for 'a' E4 B8 it comes with chars 1 and bytes
        // 1, which is 3 bytes less the tail of 2.
        EXPECT_EQ(zq_mbget_valid_chars(r.text.data(), n, &chars, &bytes),
                  r.tail != 0 ? ZQERR_STR_NOT_INTEGRATED : 0);
        EXPECT_EQ(chars, r.whole);
        EXPECT_EQ(bytes, n - r.tail);
    }
}

/* ---- random texts against the character list they were built from ---- */

/* A text with its true character list: ends[i] is the end of character i. */
struct Sample {
    std::string text;
    std::vector<uint32_t> ends;
    uint32_t tail = 0;     /* bytes of a cut last character */
    bool strict = true;    /* only well-formed characters of the set */
};

// Draws a range first and then a code point in it. No range holds 0 or a surrogate, so the texts
// have no inner NUL for the terminated walks to stop at, and each code point can be encoded.
uint32_t random_code_point(std::mt19937& rng)
{
    // Bounds are inclusive. Printable ASCII stands twice, giving it two draws in nine, so that
    // one-byte characters mix with characters of two, three and four bytes.
    static const uint32_t ranges[][2] = {
        {0x20, 0x7E}, {0x20, 0x7E}, {0xA0, 0x2FF}, {0x391, 0x3C9}, {0x410, 0x44F},
        {0x4E00, 0x9FA5}, {0xFF01, 0xFF5E}, {0x1F600, 0x1F64F}, {0x20000, 0x2A6D6},
    };
    const auto& r = ranges[rng() % std::size(ranges)];
    return r[0] + static_cast<uint32_t>(rng() % (r[1] - r[0] + 1));
}

/* One character of the set, and a stray byte that the rules read as a
   one-byte character when strict is off. */
std::string random_mb_char(int32_t set, std::mt19937& rng, bool strict)
{
    if (!strict && rng() % 8 == 0) {
        // One row per set, holding bytes that its rules read as a single character. FF is missing
        // from the Korean row because there it leads two bytes.
        static const uint8_t strays[][4] = {{0x80, 0xBF, 0xF8, 0xFF}, {0x80, 0xFF, 0x80, 0xFF},
                                            {0x80, 0x80, 0x80, 0x80}};
        const int row = set == kStrUtf8 ? 0 : set == kStrGb ? 1 : 2;
        return std::string(1, static_cast<char>(strays[row][rng() % 4]));
    }
    if (set == kStrKr) {
        if (rng() % 3 == 0) {
            return std::string(1, static_cast<char>(0x20 + rng() % 95));
        }
        // Both bytes lie in A1 to FE (0xA1 + 93). A braced list is evaluated left to right, so the
        // two draws keep their order and a seed gives the same pair with any compiler.
        return {static_cast<char>(0xA1 + rng() % 94), static_cast<char>(0xA1 + rng() % 94)};
    }
    const std::string u = ziz_test::utf8_encode(random_code_point(rng));
    return set == kStrUtf8 ? u : ziz_test::iconv_text("GB18030", "UTF-8", u).value_or("");
}

Sample make_sample(int32_t set, std::mt19937& rng, uint32_t chars, bool strict, bool cut)
{
    Sample s;
    s.strict = strict;
    while (s.ends.size() < chars) {
        const std::string c = random_mb_char(set, rng, strict);
        EXPECT_FALSE(c.empty());
        s.text += c;
        s.ends.push_back(static_cast<uint32_t>(s.text.size()));
    }
    if (cut) {
        std::string c;
        // Draws until a character has at least two bytes, since a one-byte character cannot be
        // cut. Stray bytes are kept out by passing true.
        do {
            c = random_mb_char(set, rng, true);
        } while (c.size() < 2);
        s.tail = 1 + static_cast<uint32_t>(rng() % (c.size() - 1));
        s.text += c.substr(0, s.tail);
    }
    return s;
}

/* What the character list says about the first len bytes. */
struct Prefix {
    std::vector<uint32_t> ends; /* whole characters */
    uint32_t tail;
    uint32_t boundary() const { return ends.empty() ? 0 : ends.back(); }
    uint32_t count() const { return static_cast<uint32_t>(ends.size()); }
};

// With ends 1 and 4, len 3 keeps only end 1 and leaves a tail of 2, while len 4 keeps both and
// leaves 0. The tail has to be computed after the loop because boundary() reads the collected
// ends.
Prefix prefix_of(const Sample& s, uint32_t len)
{
    Prefix p;
    for (uint32_t e : s.ends) {
        if (e <= len) {
            p.ends.push_back(e);
        }
    }
    p.tail = len - p.boundary();
    return p;
}

// Doubles as the number of bytes in the first k characters. k may equal count(), which gives the
// boundary, but must not exceed it, as ends would be read out of range; callers clamp or test k
// first.
uint32_t start_of(const Prefix& p, uint32_t k)
{
    return k == 0 ? 0 : p.ends[k - 1];
}

/* Every length, offset, copy and position function on the first len bytes. */
void check_prefix(const Sample& s, uint32_t len)
{
    SCOPED_TRACE(testing::Message() << "prefix " << len << " of " << s.text.size());
    const char* t = s.text.data();
    const Prefix p = prefix_of(s, len);
    const uint32_t k = p.count();

    uint32_t tail = 99;
    ASSERT_EQ(zq_mbstrlen_end(t, len, &tail), k);
    EXPECT_EQ(tail, p.tail);
    EXPECT_EQ(zq_mbstrlen_ex(t, len), k);
    EXPECT_EQ(zq_mbsnccnt(t, len), k);

    uint32_t chars = 0;
    uint32_t bytes = 0;
    EXPECT_EQ(zq_mbget_valid_chars(t, len, &chars, &bytes),
              p.tail != 0 ? ZQERR_STR_NOT_INTEGRATED : 0);
    EXPECT_EQ(chars, k);
    EXPECT_EQ(bytes, p.boundary());

    // A cut tail counts as multibyte even when only its first byte is there, whereas a stray byte
    // read as a one-byte character does not.
    bool has_mb = p.tail != 0;
    for (uint32_t i = 0; i < k; ++i) {
        has_mb = has_mb || p.ends[i] - start_of(p, i) > 1;
    }
    EXPECT_EQ(zq_translate_from_str_has_mb(t, len), has_mb ? 1 : 0);

    for (uint32_t n = 0; n <= k + 1; ++n) {
        const bool have = n <= k;
        // The two functions report an unreachable character differently: the offset is 0xFFFFFFFF,
        // the byte length 0. start_of is evaluated only when n is in range.
        EXPECT_EQ(zq_mbget_byte_offset(t, len, n), have ? start_of(p, n) : 0xFFFFFFFFU) << n;
        EXPECT_EQ(zq_mbget_bytelen(t, len, n), have ? start_of(p, n) : 0U) << n;

        uint32_t left = 99;
        // Gives the position after n characters and the bytes left there. The step onto a cut
        // character is allowed and lands on the end, so with ends 1 and 4 and a tail of 1, n = 3
        // yields t + 5 with 0 left; without the tail it yields null.
        const char* at = zq_mbsninc_ex(t, len, static_cast<int32_t>(n), &left);
        if (n == 0) {
            EXPECT_EQ(at, t);
            EXPECT_EQ(left, len);
        } else if (have) {
            EXPECT_EQ(at, t + start_of(p, n)) << n;
            EXPECT_EQ(left, len - start_of(p, n));
        } else if (n == k + 1 && p.tail != 0) {
            EXPECT_EQ(at, t + len) << "a cut character reaching the end counts";
            EXPECT_EQ(left, 0u);
        } else {
            EXPECT_EQ(at, nullptr);
            EXPECT_EQ(left, 0u);
        }

        std::string buf(len + 1, '\0');
        uint32_t got_tail = 99;
        // The count is clamped to the whole characters. The tail is reported only when more
        // characters were asked for than exist, since a copy that stops earlier does not reach it.
        EXPECT_EQ(zq_mbgetstr_end(t, len, n, buf.data(), &bytes, &got_tail), std::min(n, k));
        EXPECT_EQ(bytes, start_of(p, std::min(n, k)));
        EXPECT_EQ(got_tail, n > k ? p.tail : 0u);
        EXPECT_EQ(buf.substr(0, bytes), s.text.substr(0, bytes));

        for (uint32_t skip = 0; skip <= k + 1; ++skip) {
            uint32_t measured = 99;
            // All or nothing: unless skip + n whole characters exist, it returns null and a length
            // of 0. The substring call further down clamps instead and returns what there is.
            const char* from = zq_mbsninc_count_ex(t, len, static_cast<int32_t>(skip),
                                                   static_cast<int32_t>(n), &measured);
            if (skip + n <= k) {
                EXPECT_EQ(from, t + start_of(p, skip));
                EXPECT_EQ(measured, start_of(p, skip + n) - start_of(p, skip));
            } else {
                EXPECT_EQ(from, nullptr);
                EXPECT_EQ(measured, 0u);
            }

            uint32_t out_len = 99;
            int32_t cut = 99;
            const uint32_t copied =
                zq_mbsubstr_end(t, len, skip, n, buf.data(), &out_len, &cut);
            const uint32_t first = std::min(skip, k);
            // The guard keeps k - skip from wrapping around when skip is k + 1, because both are
            // unsigned.
            const uint32_t want = skip <= k ? std::min(n, k - skip) : 0;
            EXPECT_EQ(copied, want) << skip << "," << n;
            EXPECT_EQ(out_len, start_of(p, first + want) - start_of(p, first));
            // cut depends on the range asked for, not on the bytes copied: it is set whenever skip
            // + n runs past the whole characters and a tail follows, even if n is 0.
            EXPECT_EQ(cut, (skip + n > k && p.tail != 0) ? 1 : 0) << skip << "," << n;
            EXPECT_EQ(buf.substr(0, out_len), s.text.substr(start_of(p, first), out_len));
        }

        /* Budgets at and around the character boundaries. */
        for (uint32_t budget : {0u, start_of(p, std::min(n, k)), start_of(p, std::min(n, k)) + 1,
                                len}) {
            // Expected number of whole characters that fit the budget. With ends 1 and 4, n = 2
            // and a budget of 2, only the first fits, so 1 byte is copied and the function returns
            // 0.
            uint32_t taken = 0;
            while (taken < std::min(n, k) && p.ends[taken] <= budget) {
                ++taken;
            }
            uint32_t got_bytes = 99;
            uint32_t got_chars = 99;
            std::fill(buf.begin(), buf.end(), '\0');
            EXPECT_EQ(zq_mbcpy_chars(t, len, n, buf.data(), budget, &got_bytes, &got_chars),
                      taken == n ? 1 : 0);
            EXPECT_EQ(got_chars, taken);
            EXPECT_EQ(got_bytes, start_of(p, taken));
            EXPECT_EQ(buf.substr(0, got_bytes), s.text.substr(0, got_bytes));
            EXPECT_EQ(zq_mbcpy_chars(t, len, n, nullptr, budget, &got_bytes, &got_chars),
                      taken == n ? 1 : 0);
        }
    }

    /* Starts of characters, a cut last one included. */
    std::vector<uint32_t> want_starts;
    // Positions count from 1, so ends 1 and 4 with a tail of 1 give starts 1, 2 and 5.
    for (uint32_t i = 0; i < k; ++i) {
        want_starts.push_back(start_of(p, i) + 1);
    }
    if (p.tail != 0) {
        want_starts.push_back(p.boundary() + 1);
    }
    std::vector<uint32_t> starts(len + 1, 0);
    uint32_t count = 0;
    EXPECT_EQ(zq_mbstrlen_cposition_ex(t, len, starts.data(), &count), want_starts.size());
    EXPECT_EQ(count, want_starts.size());
    starts.resize(count);
    EXPECT_EQ(starts, want_starts);
    std::vector<uint32_t> starts2(len + 1, 0);
    EXPECT_EQ(zq_mbstrlen_cposition_ex2(t, len, starts2.data(), &count), want_starts.size());

    // Pre-filled with 7, a value that is neither flag: bytes inside characters must be overwritten
    // with 0, starts with 1, and the entry after the text must still be 7.
    std::vector<uint8_t> flags(len + 1, 7);
    std::vector<uint8_t> want_flags(len + 1, 0);
    want_flags[len] = 7;
    for (uint32_t st : want_starts) {
        want_flags[st - 1] = 1;
    }
    EXPECT_EQ(zq_mbstrlen_cflag_arr(t, len, flags.data()), want_starts.size());
    EXPECT_EQ(flags, want_flags);

    for (uint32_t pos = 0; pos <= len; ++pos) {
        const bool is_start = pos == 0 || std::find(p.ends.begin(), p.ends.end(), pos) !=
                                              p.ends.end();
        // First character end beyond pos, thus the end of the character that contains it. Inside a
        // cut tail no such end exists and len takes its place.
        const auto next = std::upper_bound(p.ends.begin(), p.ends.end(), pos);
        const uint32_t next_end = next != p.ends.end() ? *next : len;
        // zq_char_start adds the next start to what base holds, while zq_next_char_start_ex stores
        // it. With ends 1 and 4 and pos 2, base becomes 1004 and offset 4. On a start the first
        // leaves base alone and the second stores pos.
        uint32_t base = 1000;
        EXPECT_EQ(zq_char_start(t, len, pos, &base), is_start ? 1 : 0) << pos;
        EXPECT_EQ(base, is_start ? 1000u : 1000u + next_end) << pos;
        uint32_t offset = 99;
        EXPECT_EQ(zq_next_char_start_ex(t, len, pos, &offset), is_start ? 1 : 0) << pos;
        EXPECT_EQ(offset, is_start ? pos : next_end) << pos;
    }

    /* Backward length of each whole character, from its last byte. */
    for (uint32_t i = 0; i < k; ++i) {
        const uint32_t e = p.ends[i];
        const uint32_t char_len = e - start_of(p, i);
        // In loose UTF-8 text the list is no guide for walking backward: for 'a' followed by a
        // stray 80 the walk returns 2, while the list says 1.
        if (s.strict || global_calc_var.char_code != kStrUtf8) {
            EXPECT_EQ(char_get_alen_reverse(t, e), char_len) << e;
        }
        // This form is also given the 1-based start positions. It has to match the list, except in
        // loose UTF-8 text, where it has to match the plain backward walk.
        EXPECT_EQ(char_get_alen_reverse2(t, e, want_starts.data(),
                                         static_cast<uint32_t>(want_starts.size())),
                  global_calc_var.char_code == kStrUtf8 && !s.strict ? char_get_alen_reverse(t, e)
                                                                   : char_len);
        EXPECT_EQ(char_get_alen_reverse3(t, e, want_starts.data(),
                                         static_cast<uint32_t>(want_starts.size())),
                  char_get_alen_reverse2(t, e, want_starts.data(),
                                         static_cast<uint32_t>(want_starts.size())));
    }
}

TEST_F(MbStringTest, RandomTextsAgreeWithTheirCharacterList)
{
    std::mt19937 rng(20240607);
    for (int32_t set : {kStrGb, kStrUtf8, kStrKr}) {
        use_set(set);
        SCOPED_TRACE(testing::Message() << "set " << set);
        // The two remainders cross, so each set gets strict and loose texts, both whole and cut:
        // rounds 0, 6, 12 and 18 are strict and cut, rounds 3, 9, 15 and 21 loose and cut.
        for (int round = 0; round < 24; ++round) {
            const bool strict = round % 2 == 0;
            const Sample s = make_sample(set, rng, 1 + rng() % 9, strict, round % 3 == 0);
            for (uint32_t len = 0; len <= s.text.size(); ++len) {
                check_prefix(s, len);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

// An independent count: UTF-32 uses four bytes per character, and the LE form writes no byte order
// mark, so its size divided by 4 is the number of characters.
TEST_F(MbStringTest, CharacterCountsMatchIconv)
{
    std::mt19937 rng(77);
    struct Set {
        int32_t code;
        const char* iconv_name;
    };
    for (const Set set : {Set{kStrUtf8, "UTF-8"}, Set{kStrGb, "GB18030"}}) {
        use_set(set.code);
        for (int round = 0; round < 50; ++round) {
            const Sample s = make_sample(set.code, rng, 1 + rng() % 400, true, false);
            const std::string utf32 =
                ziz_test::iconv_text("UTF-32LE", set.iconv_name, s.text).value_or("");
            ASSERT_FALSE(utf32.empty()) << set.iconv_name;
            const auto n = static_cast<uint32_t>(s.text.size());
            EXPECT_EQ(zq_mbstrlen_ex(s.text.data(), n), utf32.size() / 4) << set.iconv_name;
            EXPECT_EQ(zq_mbstrlen(s.text.c_str()), utf32.size() / 4) << set.iconv_name;
        }
    }
}

TEST_F(MbStringTest, BackwardLengthBeyondShortPositions)
{
    /* Positions above 32,767 take the long path in the set that walks forward. */
    std::mt19937 rng(5);
    for (int32_t set : {kStrGb, kStrKr, kStrUtf8}) {
        use_set(set);
        const Sample s = make_sample(set, rng, 30000, true, false);
        ASSERT_GT(s.text.size(), 40000u);
        for (size_t i = 0; i < s.ends.size(); ++i) {
            const uint32_t e = s.ends[i];
            // Checks one character in 97 up to position 32,700 and one in 11 from there on. A walk
            // from the front costs more the further the position, so testing all would be slow,
            // while the change of path still gets the denser sampling.
            if (i % (e < 32700 ? 97 : 11) != 0) {
                continue;
            }
            const uint32_t start = i == 0 ? 0 : s.ends[i - 1];
            ASSERT_EQ(char_get_alen_reverse(s.text.data(), e), e - start) << set << " at " << e;
        }
    }
}

// The function steps back over continuation bytes to the byte before them and counts both. It does
// not check that this byte leads a character of that length: 'a' and a stray 80 give 2. It stops
// at the start of the text and after 6 bytes.
TEST_F(MbStringTest, Utf8BackwardLengthCountsContinuationBytes)
{
    const std::string cont(8, '\x80');
    const struct {
        std::string text;
        uint32_t position, expected;
    } rows[] = {
        {"abc", 0, 0},
        {"abc", 1, 1},
        {"\x80", 1, 1},
        {"a\x80", 2, 2},
        {"a\xE4\xB8\xAD", 4, 3},
        {"a\xE4\xB8\xAD", 3, 2},
        {"\xF0\x9F\x98\x80z", 4, 4},
        {"\xF0\x9F\x98\x80z", 5, 1},
        {cont, 3, 3},
        {cont, 8, 6},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(char_utf8_get_alen_reverse(r.text.data(), r.position), r.expected)
            << r.position;
    }
}

/* ---- installation and defaults ---- */

TEST_F(MbStringTest, TableServesGb18030BeforeAnyInitialisation)
{
    EXPECT_EQ(kFunAtLoad.zq_mb_char_len_f, zq_gb18030_char_len);
    EXPECT_EQ(kFunAtLoad.zq_mb_char_len_f_ex, zq_gb18030_char_len_ex);
    EXPECT_EQ(kFunAtLoad.zq_mbstrlen_ex_f, zq_gb18030_mbstrlen_ex);
    EXPECT_EQ(kFunAtLoad.zq_mbstrlen_end_f, zq_gb18030_mbstrlen_end);
    EXPECT_EQ(kFunAtLoad.char_get_alen_reverse_f, char_none_unicode_get_alen_reverse);
    EXPECT_EQ(kFunAtLoad.char_get_alen_reverse2_f, char_none_unicode_get_alen_reverse2);
    EXPECT_EQ(kFunAtLoad.char_get_alen_reverse3_f, char_none_unicode_get_alen_reverse3);
    EXPECT_EQ(kFunAtLoad.zq_mbsncmp_fun, zq_mbs_memcmp);
    EXPECT_EQ(kNcsMapAtLoad['A'], 'a');
    EXPECT_EQ(kNcsMapAtLoad['z'], 'z');
    EXPECT_EQ(kNcsMapAtLoad[0xC1], 0xC1);
}

TEST_F(MbStringTest, FoldingTablesMarkTheLeadsOfCasedLetters)
{
    use_set(kStrUtf8);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(mbs_ncs_map[b], (b >= 'A' && b <= 'Z') ? b + 32 : b) << b;
        // Leads of letters that upper-casing can change: small Greek begins with CE or CF, small
        // Cyrillic with D0 or D1. Lower-casing needs only CE and D0 of these, the leads of the
        // capitals it converts. E2, for Roman numerals, is in both tables.
        EXPECT_EQ(mbs_upper_mark_utf8[b],
                  (b == 0xCE || b == 0xCF || b == 0xD0 || b == 0xD1 || b == 0xE2) ? 1 : 0)
            << b;
        EXPECT_EQ(mbs_lower_mark_utf8[b], (b == 0xCE || b == 0xD0 || b == 0xE2) ? 1 : 0) << b;
        EXPECT_EQ(mbs_ul_mark_gb18030[b], (b == 0xA2 || b == 0xA3 || b == 0xA6 || b == 0xA7))
            << b;
    }
}

/* ---- NUL-terminated walks ---- */

TEST_F(MbStringTest, TerminatedWalksStopAtTheNul)
{
    use_set(kStrGb);
    /* A lead byte right before the NUL: one cut character, never past the NUL. */
    const char cut[] = "a\x81";
    // The lead 81 takes the NUL as its second byte and would announce four bytes; the walk has to
    // end at the NUL and count the lead as one character.
    EXPECT_EQ(zq_mbstrlen(cut), 2u);
    EXPECT_EQ(zq_mbsinc(cut + 1), cut + 2);
    EXPECT_EQ(zq_mbsinc(cut + 2), cut + 2);
    EXPECT_EQ(zq_mbsninc(cut, 5), cut + 2);
    const char gb[] = "\xD6\xD0\x81\x30\x81\x30z";
    EXPECT_EQ(zq_mbstrlen(gb), 3u);
    EXPECT_EQ(zq_mbsinc(gb), gb + 2);
    EXPECT_EQ(zq_mbsninc(gb, 2), gb + 6);
    EXPECT_EQ(zq_mbsninc(gb, 0), gb);

    use_set(kStrUtf8);
    const char u[] = "a\xE4\xB8\xAD\xC3\xA9";
    EXPECT_EQ(zq_mbstrlen(u), 3u);
    EXPECT_EQ(zq_mbsninc(u, 2), u + 4);
    EXPECT_EQ(zq_mbsinc_ex(u, 6), u + 1);
    EXPECT_EQ(zq_mbsinc_ex(u + 1, 5), u + 4);
    // Three bytes hold the character exactly, yet the result is null: a position is returned only
    // if bytes remain after the step, as with 5 bytes, where two are left.
    EXPECT_EQ(zq_mbsinc_ex(u + 1, 3), nullptr);
    EXPECT_EQ(zq_mbsinc_ex(u + 1, 2), nullptr);
    EXPECT_EQ(zq_mbsinc_ex(u, 0), nullptr);
}

TEST_F(MbStringTest, CopiesTakeWholeCharacters)
{
    use_set(kStrUtf8);
    const char u[] = "a\xE4\xB8\xAD" "b";
    struct Row {
        uint32_t length;
        std::string expected;
    };
    for (const Row& r : {Row{0, ""}, Row{1, "a"}, Row{3, "a"}, Row{4, "a\xE4\xB8\xAD"},
                         Row{9, "a\xE4\xB8\xAD" "b"}}) {
        char dst[16];
        std::memset(dst, 'x', sizeof dst);
        // The length is in bytes and is rounded down to whole characters. With 3, only 'a' is
        // copied because the next character ends at byte 4; with 9, the copy stops at the source's
        // NUL.
        EXPECT_EQ(zq_mbsncpy(dst, u, r.length), dst);
        EXPECT_EQ(std::string(dst), r.expected) << r.length;
    }
    use_set(kStrGb);
    /* A NUL inside what the rules read as a four-byte character ends the source. */
    const char gb[] = "a\x81\0\x81\x30";
    char dst[16];
    EXPECT_STREQ(zq_mbsncpy(dst, gb, 5), "a");
    EXPECT_STREQ(zq_mbscpy(dst, "\xD6\xD0\xCE\xC4"), "\xD6\xD0\xCE\xC4");
}

/* ---- comparisons ---- */

TEST_F(MbStringTest, BytewiseComparisonsByCharacters)
{
    use_set(kStrUtf8);
    EXPECT_EQ(zq_mbsncmp("ab", "abc", 2), 0);
    // The NUL of the shorter text takes part in the comparison, so the result is 0 - 'c'.
    EXPECT_EQ(zq_mbsncmp("ab", "abc", 3), -'c');
    EXPECT_EQ(zq_mbsncmp("abc", "ab", 3), 'c');
    EXPECT_EQ(zq_mbsncmp("ab", "ab", 9), 0);
    /* Two characters of a are five bytes here; the third byte differs. */
    EXPECT_EQ(zq_mbsncmp("\xE4\xB8\xAD\xC3\xA9", "\xE4\xB8\xAE\xC3\xA9", 1), 0xAD - 0xAE);
    EXPECT_EQ(zq_mbsncmp("a\xC3\xA9x", "a\xC3\xA9y", 2), 0);
    EXPECT_EQ(zq_mbsncmp("\xFF", "\x01", 1), 0xFF - 0x01);

    // Here the comparison ends with the shorter text, so equal common bytes give 0 although the
    // lengths differ.
    EXPECT_EQ(zq_mbsncmp_ex("abc", 3, "ab", 2, 5), 0);
    EXPECT_EQ(zq_mbsncmp_ex("abd", 3, "abc", 3, 3), 1);
    EXPECT_EQ(zq_mbsncmp_ex("abd", 3, "abc", 3, 2), 0);
    EXPECT_EQ(zq_mbsncmp_ex("a\xE4\xB8\xAD", 4, "a\xE4\xB8\xAE", 4, 2), -1);
    EXPECT_EQ(zq_mbsncmp_ex("a\xE4\xB8\xAD", 4, "a\xE4\xB8\xAE", 4, 1), 0);

    EXPECT_EQ(zq_mbs_memcmp(nullptr, "ABC", "abc", 3), 'A' - 'a');
    EXPECT_EQ(zq_mbs_memcmp(nullptr, "ab\x90", "ab\x10", 3), 0x80);
    EXPECT_EQ(zq_mbs_memcmp(nullptr, "x", "y", 0), 0);

    EXPECT_EQ(zq_memrcmp("hello.txt", ".txt", 4, 9), 0);
    EXPECT_NE(zq_memrcmp("hello.txt", ".doc", 4, 9), 0);
    EXPECT_NE(zq_memrcmp("txt", ".txt", 4, 3), 0);
    EXPECT_EQ(zq_memrcmp("abc", "", 0, 3), 0);
}

struct NcsRow {
    int32_t set;
    int32_t enhanced;
    std::string a, b;
    // 0 or the difference of the first differing bytes after folding, so the value shows in which
    // direction letters were folded.
    int32_t expected;
};

// The bracket rows tell the two foldings apart because '[' (91) lies between the capitals and the
// small letters. Folded to lower case, '[' against a is 91 - 97 = -6; in UTF-8 after a Greek
// letter the a is folded to upper case and the result becomes 91 - 65 = 26. The order of two texts
// can thus depend on an earlier letter.
const NcsRow kNcsRows[] = {
    {kStrGb, 1, "ABC", "abc", 0},
    {kStrGb, 0, "ABC", "abc", 0},
    {kStrGb, 1, "ABC", "abd", 'c' - 'd'},
    {kStrGb, 1, "a[", "AA", '[' - 'a'}, /* ASCII folding goes to lower case */
    {kStrGb, 1, "\xA3\xC1", "\xA3\xE1", 0}, /* full-width A and a */
    {kStrGb, 0, "\xA3\xC1", "\xA3\xE1", 0xC1 - 0xE1},
    {kStrGb, 1, "\xA6\xA1x", "\xA6\xC1X", 0}, /* Greek alpha */
    {kStrGb, 1, "\xA7\xA1", "\xA7\xD1", 0},   /* Cyrillic A */
    {kStrGb, 1, "\xA2\xF1", "\xA2\xA1", 0},   /* Roman numeral one */
    {kStrGb, 1, "\xD6\xD0", "\xD6\xD1", -1},
    {kStrGb, 1, "a\x81", "A\x81", 0},          /* cut lead compared alone */
    {kStrGb, 1, "a\x81\x30", "A\x81\x31", -1}, /* cut character bytewise */
    {kStrUtf8, 1, "\xCE\xA9", "\xCF\x89", 0},  /* Greek omega */
    {kStrUtf8, 0, "\xCE\xA9", "\xCF\x89", 0xCE - 0xCF},
    {kStrUtf8, 1, "\xD0\x81", "\xD1\x91", 0}, /* Cyrillic io */
    {kStrUtf8, 1, "\xEF\xBC\xA1", "\xEF\xBD\x81", 0}, /* full-width A and a */
    {kStrUtf8, 1, "\xEF\xBD\x81", "\xEF\xBC\xA2", 0xA1 - 0xA2},
    /* Roman numerals alone do not start the full comparison. */
    {kStrUtf8, 1, "\xE2\x85\xA0", "\xE2\x85\xB0", 0xA0 - 0xB0},
    /* Once a cased letter is met, all bytes compare upper-cased: '[' > 'A'. */
    {kStrUtf8, 1, "\xCE\xA9[", "\xCF\x89" "a", '[' - 'A'},
    {kStrUtf8, 1, "x[", "xa", '[' - 'a'},
    {kStrUtf8, 1, "\xE4\xB8\xADZ", "\xE4\xB8\xADz", 0},
    {kStrKr, 1, "ABC", "abc", 0},
    {kStrKr, 1, "\xB0\xA1", "\xB0\xA2", -1},
    {kStrKr, 1, "\xA5\xC1", "\xA5\xE1", 0xC1 - 0xE1},
};

TEST_F(MbStringTest, CaseInsensitiveComparison)
{
    for (const NcsRow& r : kNcsRows) {
        SCOPED_TRACE(testing::Message() << "set " << r.set << " enhanced " << r.enhanced << " "
                                        << testing::PrintToString(r.a) << " "
                                        << testing::PrintToString(r.b));
        use_set(r.set, 0, r.enhanced);
        const auto n = static_cast<uint32_t>(r.a.size());
        EXPECT_EQ(zq_mbsncmp_ncs(nullptr, r.a.data(), r.b.data(), n), r.expected);
        EXPECT_EQ(zq_mbsncmp_with_flag_f(nullptr, r.a.data(), r.b.data(), n, 0x200) == 0,
                  r.expected == 0 || (r.set != kStrGb && r.enhanced == 0 &&
                                      strncasecmp(r.a.c_str(), r.b.c_str(), n) == 0));
    }
}

TEST_F(MbStringTest, CaseInsensitiveComparisonOfRandomAsciiMatchesFolding)
{
    std::mt19937 rng(11);
    use_set(kStrUtf8);
    // Twelve characters: both cases of a, b and z, and punctuation that lies right beside or
    // between the letter ranges, where folding to the wrong case changes the order. The modulus 12
    // leaves out the terminating NUL.
    const char alphabet[] = "aAbBzZ[]_`@{";
    for (int i = 0; i < 2000; ++i) {
        std::string a;
        std::string b;
        const int len = 1 + static_cast<int>(rng() % 6);
        for (int j = 0; j < len; ++j) {
            a += alphabet[rng() % 12];
            b += alphabet[rng() % 12];
        }
        int32_t want = 0;
        for (int j = 0; j < len && want == 0; ++j) {
            want = std::tolower(static_cast<uint8_t>(a[j])) -
                   std::tolower(static_cast<uint8_t>(b[j]));
        }
        ASSERT_EQ(zq_mbsncmp_ncs(nullptr, a.data(), b.data(), static_cast<uint32_t>(len)), want)
            << a << " " << b;
    }
}

TEST_F(MbStringTest, FullComparisonOfLongTextsUsesHeapCopies)
{
    use_set(kStrUtf8, 0, 1);
    for (uint32_t filler : {100u, 40000u}) {
        SCOPED_TRACE(filler);
        // Omega in front starts the full comparison, and the Cyrillic pair at the end proves that
        // folding reached the last two bytes. The texts are 104 and 40,004 bytes long, far apart
        // in size so that short and long inputs are both covered.
        std::string a = "\xCE\xA9" + std::string(filler, 'a') + "\xD0\x81";
        std::string b = "\xCF\x89" + std::string(filler, 'A') + "\xD1\x91";
        const auto n = static_cast<uint32_t>(a.size());
        EXPECT_EQ(zq_mbsncmp_ncs(nullptr, a.data(), b.data(), n), 0);
        EXPECT_EQ(zq_mbsncmp_ncs_ex(nullptr, a.data(), b.data(), n), 0);
        b[b.size() - 3] = 'B';
        EXPECT_EQ(zq_mbsncmp_ncs(nullptr, a.data(), b.data(), n), 'A' - 'B');
    }
}

TEST_F(MbStringTest, ComparisonSlotAndFlags)
{
    struct Row {
        int32_t set, case_sensitive, enhanced;
        // 0 follows the installed case setting, 0x100 compares with case and 0x200 without. When
        // both are given, 0x100 wins in a case-sensitive setting, as the 0x300 row shows.
        uint32_t flags;
        std::string a, b;
        bool equal;
    };
    const Row rows[] = {
        {kStrGb, 0, 0, 0, "ABC", "abc", true},
        {kStrGb, 1, 1, 0, "ABC", "abc", false},
        {kStrGb, 0, 1, 0x100, "ABC", "abc", false},
        {kStrGb, 1, 1, 0x200, "ABC", "abc", true},
        {kStrUtf8, 0, 1, 0, "\xCE\xA9", "\xCF\x89", true},
        {kStrUtf8, 0, 0, 0, "\xCE\xA9", "\xCF\x89", false},
        {kStrUtf8, 0, 0, 0, "ABC", "abc", true},
        {kStrUtf8, 0, 0, 0x200, "\xCE\xA9", "\xCF\x89", false},
        {kStrUtf8, 0, 1, 0x200, "\xCE\xA9", "\xCF\x89", true},
        {kStrUtf8, 1, 1, 0x300, "ABC", "abc", false},
        {kStrKr, 0, 0, 0x200, "ABC", "abc", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.set << r.case_sensitive << r.enhanced << " flags "
                                        << r.flags);
        use_set(r.set, r.case_sensitive, r.enhanced);
        const auto n = static_cast<uint32_t>(r.a.size());
        EXPECT_EQ(zq_mbsncmp_with_flag_f(nullptr, r.a.data(), r.b.data(), n, r.flags) == 0,
                  r.equal);
        if (r.flags == 0) {
            EXPECT_EQ(zq_mbsncmp_f(nullptr, r.a.data(), r.b.data(), n) == 0, r.equal);
        }
    }
}

/* ---- letter case shared with the case functions ---- */

TEST_F(MbStringTest, CaseConversionByTheSetsPairs)
{
    struct Row {
        int32_t set, enhanced;
        bool upper;
        // in and out are equally long in each row, as the conversion works in place, even where
        // the lead byte changes: D1 8F becomes D0 AF.
        std::string in, out;
        size_t cut = 0; /* bytes of a cut last character, left alone */
    };
    const Row rows[] = {
        {kStrGb, 0, true, "abc", "ABC"},
        {kStrGb, 1, true, "abc", "ABC"},
        {kStrGb, 1, true, "\xA3\xE1", "\xA3\xC1"},
        {kStrGb, 0, true, "\xA3\xE1", "\xA3\xE1"},
        {kStrGb, 1, true, "\xA2\xAA\xA6\xD8\xA7\xF1", "\xA2\xFA\xA6\xB8\xA7\xC1"},
        {kStrGb, 1, false, "\xA2\xFA\xA6\xB8\xA7\xC1Q", "\xA2\xAA\xA6\xD8\xA7\xF1q"},
        {kStrGb, 1, true, "\xD6\xD0z\x81", "\xD6\xD0Z\x81", 1},
        {kStrUtf8, 1, false, "\xD0\x81", "\xD1\x91"},
        {kStrUtf8, 1, false, "\xCE\xA3", "\xCF\x83"},
        {kStrUtf8, 1, true, "\xCF\x89", "\xCE\xA9"},
        {kStrUtf8, 1, true, "\xCE\xB1\xD0\xB0\xD1\x8F", "\xCE\x91\xD0\x90\xD0\xAF"},
        {kStrUtf8, 1, true, "\xEF\xBD\x9A\xE2\x85\xB9", "\xEF\xBC\xBA\xE2\x85\xA9"},
        {kStrUtf8, 1, false, "\xEF\xBC\xBA\xE2\x85\xA9", "\xEF\xBD\x9A\xE2\x85\xB9"},
        {kStrUtf8, 0, true, "a\xCF\x89", "A\xCF\x89"},
        {kStrKr, 1, true, "a\xA3\xE1", "A\xA3\xE1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.set << " " << testing::PrintToString(r.in));
        use_set(r.set, 0, r.enhanced);
        std::string text = r.in;
        uint32_t converted = 0;
        if (r.upper) {
            zq_mbsupper_low(nullptr, text.data(), static_cast<uint32_t>(text.size()), &converted);
        } else {
            zq_mbslower_low(nullptr, text.data(), static_cast<uint32_t>(text.size()), &converted);
        }
        EXPECT_EQ(text, r.out);
        // converted counts bytes gone through, not letters changed: D6 D0 z 81 gives 3 although
        // one letter changed, because the cut 81 is left out.
        EXPECT_EQ(converted, r.in.size() - r.cut);
    }
}

} // namespace
