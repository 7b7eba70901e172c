/* Tests of the substring search: both engines and every variant against a
   naive search restricted to character starts, on random GB18030, UTF-8
   and EUC-KR texts (periodic ones included), with and without letter case,
   the Boyer-Moore tables against their definitions, and the writes of the
   all-occurrence variants kept inside the given array. */
#include "scalar/mb_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "charset_state.h"
#include "scalar/calc_var.h"
#include "scalar/mb_string.h"

namespace {

// Each value is the library's own character set code, so a Set goes straight into use_set and,
// through std::to_string, into the failure traces.
enum Set {
    kGb18030 = CALC_CHAR_CODE_GB18030,
    kSearchUtf8 = CALC_CHAR_CODE_UTF8,
    kEucKr = CALC_CHAR_CODE_EUC_KR
};

/* Each test installs a database character set and case flag with use_set. */
class SearchTest : public ziz_scalar_test::CharsetState {};

/* ---- the reference ---- */

uint32_t ref_char_len(Set set, const std::string& t, size_t i)
{
    // Lengths are compared as unsigned bytes; a plain char may be signed, and 0x81 would then be
    // negative and fail every range test below.
    uint8_t b = static_cast<uint8_t>(t[i]);
    // UTF-8 length comes from the lead byte alone and the following bytes are not checked. Stray
    // continuation bytes 0x80 to 0xBF, and 0xF8 upward, count as characters of one byte, so F0 80
    // 80 80 80 is a four-byte character and then a one-byte one.
    if (set == kSearchUtf8) {
        return b >= 0xC0 && b <= 0xDF   ? 2
               : b >= 0xE0 && b <= 0xEF ? 3
               : b >= 0xF0 && b <= 0xF7 ? 4
                                        : 1;
    }
    // From 0x81 upward a byte takes the next one with it, whatever that is: 0x81 followed by a
    // space is one character, and that space can never start a match.
    if (set == kEucKr) {
        return b >= 0x81 ? 2 : 1;
    }
    if (b < 0x81 || b == 0xFF) {
        return 1;
    }
    // There is no second byte to decide between two and four. Either length carries the caller's
    // index past the end and stops its loop.
    if (i + 1 >= t.size()) {
        return 2; /* cut either way */
    }
    // A second byte in 0x40 to 0x7E or 0x80 to 0xFE closes a two-byte character, and anything else
    // means four bytes. The second byte need not be a digit: 81 20 20 20 is one character here,
    // which InnerBytesOfLongCharacters depends on.
    uint8_t s = static_cast<uint8_t>(t[i + 1]);
    return s >= 0x40 && s <= 0xFE && s != 0x7F ? 2 : 4;
}

/* 0-based character starts; a character cut by the end still starts. */
std::vector<bool> ref_starts(Set set, const std::string& t)
{
    // The extra entry for the end of the text stays false, because the walk marks only indexes
    // below t.size().
    std::vector<bool> starts(t.size() + 1, false);
    for (size_t i = 0; i < t.size(); i += ref_char_len(set, t, i)) {
        starts[i] = true;
    }
    return starts;
}

/* Upper-cases the one-byte letters, character by character. */
std::string fold(Set set, std::string s)
{
    // Only the first byte of each character is tested, so a trail byte that equals a letter is
    // kept: in GB18030, 81 61 stays as it is. The length of the string never changes, which lets
    // positions in the folded copy stand for positions in the original.
    for (size_t i = 0; i < s.size(); i += ref_char_len(set, s, i)) {
        if (s[i] >= 'a' && s[i] <= 'z') {
            s[i] = static_cast<char>(s[i] - 'a' + 'A');
        }
    }
    return s;
}

/* 1-based positions of every occurrence at a character start. */
std::vector<uint32_t> ref_find(Set set, const std::string& text, const std::string& pattern,
                               bool exact)
{
    std::vector<uint32_t> found;
    // An empty pattern has no occurrences in this family of searches, unlike in the plain search,
    // which answers it with a pointer.
    if (pattern.empty() || pattern.size() > text.size()) {
        return found;
    }
    std::string t = exact ? text : fold(set, text);
    // The pattern is split into characters from its own first byte. One cut out of the middle of a
    // character may split differently from the text: A1 61 is a single GB18030 character here, so
    // its 61 is not folded.
    std::string p = exact ? pattern : fold(set, pattern);
    std::vector<bool> starts = ref_starts(set, text);
    // The step is one byte, so overlapping occurrences all count: "aa" in "aaaa" gives 1, 2, 3.
    // Only the start of a match must lie on a character start; its end may fall inside a
    // character, as 81 30 does at position 5 of 81 30 81 30 81 30.
    for (size_t j = 0; j + p.size() <= t.size(); ++j) {
        if (starts[j] && t.compare(j, p.size(), p) == 0) {
            found.push_back(static_cast<uint32_t>(j + 1));
        }
    }
    return found;
}

/* ---- random texts ---- */

std::string random_char(Set set, std::mt19937& rng)
{
    // Both bounds are included. They are int because values up to 0xFE do not fit a signed char
    // before the final cast.
    auto pick = [&](int lo, int hi) {
        return static_cast<char>(lo + static_cast<int>(rng() % (hi - lo + 1)));
    };
    // Six characters, with \x41 being one more 'A'. The index is taken modulo 6, so the terminator
    // is never picked.
    const char ascii[] = "AAaab\x41";
    std::string c;
    switch (rng() % 3) {
        case 0:
            // The range starts at 0x01, and no other branch yields a zero byte either.
            // PlainSearchByCharacters needs this, as it also hands these texts over as terminated
            // strings.
            c += rng() % 2 == 0 ? ascii[rng() % 6] : pick(0x01, 0x7F);
            break;
        case 1:
            if (set == kGb18030) {
                c += pick(0x81, 0xFE);
                /* trail bytes that are also ASCII letters or leads */
                const char trails[] = {0x41, 0x61, static_cast<char>(0x81),
                                       static_cast<char>(0xA1)};
                // The plain range ends at 0x7E because 0x7F as second byte would turn the pair
                // into the start of a four-byte character.
                c += rng() % 2 == 0 ? trails[rng() % 4] : pick(0x40, 0x7E);
            } else if (set == kSearchUtf8) {
                c += pick(0xC2, 0xDF);
                c += pick(0x80, 0xBF);
            } else {
                c += pick(0x81, 0xFE);
                c += rng() % 2 == 0 ? 'A' : pick(0x41, 0xFE);
            }
            break;
        default:
            if (set == kGb18030) {
                c += pick(0x81, 0xFE);
                // A digit as second byte selects the four-byte form, and the third byte is again
                // in the lead range. A search that restarts at the third byte would take it for a
                // new character.
                c += pick(0x30, 0x39);
                c += pick(0x81, 0xFE);
                c += pick(0x30, 0x39);
            } else if (set == kSearchUtf8) {
                if (rng() % 2 == 0) {
                    c += pick(0xE0, 0xEF);
                    c += pick(0x80, 0xBF);
                    c += pick(0x80, 0xBF);
                } else {
                    c += pick(0xF0, 0xF4);
                    c += pick(0x80, 0xBF);
                    c += pick(0x80, 0xBF);
                    c += pick(0x80, 0xBF);
                }
            } else {
                c += pick(0xB0, 0xC8);
                c += pick(0xA1, 0xFE);
            }
            break;
    }
    return c;
}

/* A text over a small pool of characters, so that patterns recur, overlap
   and appear at trail bytes. */
std::string random_search_text(Set set, std::mt19937& rng, size_t bytes, bool may_cut = true)
{
    // Two to seven pool entries, drawn independently, so some may be equal.
    std::vector<std::string> pool(2 + rng() % 6);
    for (auto& c : pool) {
        c = random_char(set, rng);
    }
    std::string t;
    // The size is a lower bound: whole characters are added, so the text may run up to three bytes
    // over it.
    while (t.size() < bytes) {
        t += pool[rng() % pool.size()];
    }
    // About one text in four ends in a lone lead byte. Callers that pass lengths in characters
    // instead of bytes switch this off, so that each counted character is complete.
    if (may_cut && rng() % 4 == 0 && set != kEucKr) {
        t += static_cast<char>(set == kSearchUtf8 ? 0xE4 : 0x81); /* a cut last character */
    }
    return t;
}

// Cuts 1 to max_len bytes at any byte offset, so the pattern may begin or end inside a character.
// Its bytes do occur in the text, yet the reference may still find nothing when no such place is a
// character start. The text must not be empty, as its size is used as a divisor.
std::string random_pattern(const std::string& text, std::mt19937& rng, size_t max_len)
{
    size_t len = 1 + rng() % std::min(max_len, text.size());
    size_t from = rng() % (text.size() - len + 1);
    return text.substr(from, len);
}

/* ---- checks of every variant against the reference ---- */

void check_all_variants(Set set, const std::string& text, const std::string& pattern,
                        int32_t case_flag)
{
    const bool exact = case_flag != 0;
    // The expected list is computed once, and every variant below is measured against it. A failed
    // ASSERT leaves only this helper, so the calling test goes on with its next round.
    std::vector<uint32_t> expected = ref_find(set, text, pattern, exact);
    const char* t = text.data();
    const uint32_t n = static_cast<uint32_t>(text.size());
    const char* p = pattern.data();
    const uint32_t m = static_cast<uint32_t>(pattern.size());

    // Asks for up to the first five occurrences and for one that does not exist. With 2
    // occurrences the probes are 1, 2, 3 and the third must fail; with 100 they are 1 to 5 and
    // then 101.
    const size_t probes = std::min<size_t>(expected.size() + 1, 6);
    for (size_t k = 0; k < probes; ++k) {
        int32_t nth =
            k < 5 ? static_cast<int32_t>(k + 1) : static_cast<int32_t>(expected.size() + 1);
        int32_t want = static_cast<size_t>(nth) <= expected.size() ? 1 : 0;
        uint32_t bm = 0;
        uint32_t so = 0;
        ASSERT_EQ(zq_strbmncmp(nullptr, t, n, p, m, &bm, nth, case_flag), want) << "n=" << nth;
        ASSERT_EQ(zq_mbshiftor_ncmp(nullptr, t, n, p, m, &so, nth, case_flag), want) << "n=" << nth;
        // The position is compared only on success; after a miss this helper makes no demand on
        // what it holds.
        if (want != 0) {
            ASSERT_EQ(bm, expected[nth - 1]);
            ASSERT_EQ(so, expected[nth - 1]);
        }
    }

    // Two slots more than there are occurrences, both offered to the call as room: the first must
    // receive the closing zero and the second must keep its filler.
    std::vector<uint32_t> all(expected.size() + 2, 0xDEAD);
    int32_t found = zq_strbmncmp_arrex(nullptr, t, n, p, m, all.data(),
                                       static_cast<uint32_t>(all.size()), case_flag);
    ASSERT_EQ(found, static_cast<int32_t>(expected.size()));
    // The range is valid because the check before it has already tied found to the expected count,
    // which is two less than the size of the array.
    ASSERT_EQ(std::vector<uint32_t>(all.begin(), all.begin() + found), expected);
    ASSERT_EQ(all[found], 0u);
    ASSERT_EQ(all[found + 1], 0xDEADu);

    // The counting function takes no case flag and reads the global one, so it has to be set to
    // the rule the expected list was built with. It stays set after this helper returns.
    global_calc_var.case_sensitive = case_flag;
    ASSERT_EQ(zq_get_occur_num(nullptr, t, n, p, m), static_cast<int32_t>(expected.size()));

    // The variants that take ready-made tables run only with exact case, because the tables are
    // built here from the pattern's bytes as they stand.
    if (exact) {
        int32_t bc[256];
        std::vector<int32_t> gs(m);
        preprocess_bmbc(p, m, bc);
        preprocess_bmgs(p, m, gs.data());
        std::vector<uint32_t> all2(expected.size() + 1, 0xDEAD);
        // This argument goes both ways: the room in the array on entry, the number of positions
        // written on return.
        uint32_t count = static_cast<uint32_t>(all2.size());
        ASSERT_EQ(zq_strbmncmp_arrex2(t, n, p, m, all2.data(), &count, bc, gs.data()),
                  static_cast<int32_t>(expected.size()));
        ASSERT_EQ(count, expected.size());
        ASSERT_EQ(std::vector<uint32_t>(all2.begin(), all2.begin() + count), expected);
        uint32_t pos = 0;
        // Only the first occurrence is requested here, so the result is 1 exactly when the
        // expected list is not empty.
        ASSERT_EQ(zq_strbmncmp_arr_ex(t, n, p, m, 1, &pos, bc, gs.data()),
                  expected.empty() ? 0 : 1);
        if (!expected.empty()) {
            ASSERT_EQ(pos, expected[0]);
        }
    }
}

/* Every byte match, wherever it starts, whose position plus base is listed. */
std::vector<uint32_t> ref_find_listed(Set set, const std::string& text, const std::string& pattern,
                                      const std::vector<uint32_t>& list, uint32_t base, bool exact)
{
    // The list takes the place of the character start test: a match inside a character counts if
    // it is listed. Positions are reported without the base. With base 2 and a list of {3}, a
    // match at 1 qualifies and 1 is returned.
    std::vector<uint32_t> found;
    std::string t = exact ? text : fold(set, text);
    std::string p = exact ? pattern : fold(set, pattern);
    for (size_t j = 0; j + p.size() <= t.size(); ++j) {
        uint32_t position = static_cast<uint32_t>(j + 1);
        if (t.compare(j, p.size(), p) == 0 &&
            std::find(list.begin(), list.end(), position + base) != list.end()) {
            found.push_back(position);
        }
    }
    return found;
}

void check_list_variants(Set set, const std::string& text, const std::string& pattern,
                         std::mt19937& rng, int32_t case_flag)
{
    uint32_t base = rng() % 3;
    std::vector<uint32_t> list;
    // Runs to the text size plus the base, so that the last byte positions can be listed too once
    // the base is added. The list comes out in ascending order without duplicates.
    for (uint32_t q = 1; q <= text.size() + base; ++q) {
        if (rng() % 3 == 0) {
            list.push_back(q);
        }
    }
    // The searches get no list length and stop at a zero entry; the reference works on the copy
    // without it.
    std::vector<uint32_t> zlist = list;
    zlist.push_back(0);
    std::vector<uint32_t> expected =
        ref_find_listed(set, text, pattern, list, base, case_flag != 0);
    const uint32_t n = static_cast<uint32_t>(text.size());
    const uint32_t m = static_cast<uint32_t>(pattern.size());
    uint32_t masks[256];
    uint32_t limit = preshiftorprocess(pattern.data(), m, masks);
    // At most four occurrences are asked for. The request that must fail is therefore reached only
    // when there are three or fewer.
    for (int32_t nth = 1; nth <= static_cast<int32_t>(expected.size()) + 1 && nth <= 4; ++nth) {
        int32_t want = static_cast<size_t>(nth) <= expected.size() ? 1 : 0;
        uint32_t a = 0;
        uint32_t b = 0;
        uint32_t c = 0;
        ASSERT_EQ(zq_strbmncmp_arr(nullptr, text.data(), n, pattern.data(), m, zlist.data(), nth,
                                   &a, base, case_flag),
                  want);
        ASSERT_EQ(zq_mbshiftor_ncmp_arr(nullptr, text.data(), n, pattern.data(), m, zlist.data(),
                                        nth, &b, base, case_flag),
                  want);
        if (want != 0) {
            ASSERT_EQ(a, expected[nth - 1]);
            ASSERT_EQ(b, expected[nth - 1]);
        }
        // This variant works from masks prepared outside it. They hold the pattern's raw bytes, so
        // it is tried only with exact case and only for patterns short enough for one machine word
        // of state.
        if (case_flag != 0 && m <= ZQ_SHIFTOR_MAX_PATTERN) {
            ASSERT_EQ(zq_mbshiftor_ncmp_arr_ex(text.data(), n, pattern.data(), m, zlist.data(), nth,
                                               &c, masks, limit, base),
                      want);
            if (want != 0) {
                ASSERT_EQ(c, expected[nth - 1]);
            }
        }
    }
}

/* ---- tests ---- */

TEST_F(SearchTest, RandomTextsInEverySetAgainstTheNaiveSearch)
{
    // The seed is fixed, so the set and round named in a failure trace lead to the same text and
    // pattern on every run.
    std::mt19937 rng(42);
    for (Set set : {kGb18030, kSearchUtf8, kEucKr}) {
        use_set(set, 1);
        for (int round = 0; round < 300; ++round) {
            // Every fiftieth round uses a text of at least 3000 bytes, the others start from 1 to
            // 300.
            size_t size = round % 50 == 0 ? 3000 : 1 + rng() % 300;
            std::string text = random_search_text(set, rng, size);
            // Every third round allows patterns of up to 70 bytes, well past the 31 that the
            // shift-or masks can hold; the rest stay at 12 or less and recur more often.
            std::string pattern = random_pattern(text, rng, round % 3 == 0 ? 70 : 12);
            SCOPED_TRACE("set " + std::to_string(set) + " round " + std::to_string(round));
            check_all_variants(set, text, pattern, 1);
            check_list_variants(set, text, pattern, rng, 1);
        }
    }
}

// In a periodic text almost every shift by one period is another overlapping match, so a search
// that skips too far loses positions at once: 700 bytes of 'a' occur 4301 times in 5000.
// Repetition also makes long partial matches the normal case.
TEST_F(SearchTest, PeriodicTextsAndPatterns)
{
    use_set(kGb18030, 1);
    struct Case {
        std::string unit;
        size_t repeat;
    };
    const Case texts[] = {
        {"a", 5000}, {"ab", 2500}, {"aab", 1700}, {"\xB0\xA1", 2500}, {"\x81\x41", 2500}};
    for (const auto& c : texts) {
        std::string text;
        for (size_t i = 0; i < c.repeat; ++i) {
            text += c.unit;
        }
        // 30 to 33 straddle the longest pattern shift-or can hold, which is 31 bytes, and 257 and
        // 700 go beyond what a byte could count.
        for (size_t m : {size_t{1}, size_t{2}, size_t{3}, size_t{30}, size_t{31}, size_t{32},
                         size_t{33}, size_t{64}, size_t{257}, size_t{700}}) {
            // Starting at 1 shifts the pattern by a byte. For the two-byte units it then begins
            // with a trail byte, so its bytes recur all through the text while the expected list
            // is empty.
            for (size_t from : {size_t{0}, size_t{1}}) {
                std::string pattern = text.substr(from, m);
                SCOPED_TRACE(c.unit + " m=" + std::to_string(m) + " from " + std::to_string(from));
                check_all_variants(kGb18030, text, pattern, 1);
            }
        }
    }
}

/* Four-byte characters whose inner bytes would each make a character of
   one byte on their own: a match on the last of them is still inside. */
TEST_F(SearchTest, InnerBytesOfLongCharacters)
{
    // Twenty one-byte characters put the long character at position 21. A four-byte one fills 21
    // to 24, so the next character starts at 25; a two-byte one makes that 23.
    const std::string run(20, 'x');
    struct Case {
        Set set;
        std::string text;
        std::string pattern;
        std::vector<uint32_t> positions;
    };
    // In the first row the bytes 80 79 match at position 24, the last byte of the character, and
    // must be refused. In the third row one more 80 follows the complete character, so the same
    // bytes at 25 are a true occurrence.
    const Case cases[] = {
        {kSearchUtf8, run + "\xF0\x80\x80\x80y", "\x80y", {}},
        {kSearchUtf8, run + "\xF0\x80\x80\x80y", "y", {25}},
        {kSearchUtf8, run + "\xF0\x80\x80\x80\x80y", "\x80y", {25}},
        {kGb18030, run + "\x81\x20\x20\x20y", " y", {}},
        {kGb18030, run + "\x81\x20\x20\x20 y", " y", {25}},
        {kEucKr, run + "\x81\x20 y", " y", {23}},
        {kEucKr, run + "\x81\x20y", " y", {}},
    };
    for (const auto& c : cases) {
        use_set(c.set, 1);
        SCOPED_TRACE(c.text);
        // The reference is first held against positions worked out by hand; otherwise an error
        // shared by it and the searches would go unseen.
        ASSERT_EQ(ref_find(c.set, c.text, c.pattern, true), c.positions);
        check_all_variants(c.set, c.text, c.pattern, 1);
    }
}

TEST_F(SearchTest, CaseInsensitiveRandomTexts)
{
    std::mt19937 rng(9);
    /* Letters in both cases beside characters that have no case. */
    const std::vector<std::string> gb = {"a", "B", "c", "A", "b", "C", "\xB0\xA1", "\xC4\xE3", "1"};
    const std::vector<std::string> utf = {
        "a", "B", "c", "A", "b", "C", "\xE4\xB8\xAD", "\xE6\x96\x87", "1"};
    for (Set set : {kGb18030, kSearchUtf8, kEucKr}) {
        use_set(set, 0);
        // EUC-KR shares the GB18030 pool, since both of its two-byte characters have the same
        // length there. UTF-8 needs its own three-byte ones.
        const auto& pool = set == kSearchUtf8 ? utf : gb;
        for (int round = 0; round < 200; ++round) {
            std::string text;
            size_t size = round % 40 == 0 ? 2000 : 1 + rng() % 300;
            while (text.size() < size) {
                // Three picks in four come from the six letters at the front of the pool and the
                // rest from all nine entries, so about eleven characters in twelve are letters and
                // matches that differ only in case are frequent.
                text += pool[rng() % 4 == 0 ? rng() % pool.size() : rng() % 6];
            }
            std::string pattern = random_pattern(text, rng, round % 3 == 0 ? 60 : 10);
            // About half of the letters change case, so the pattern usually differs from the place
            // it was cut from and is found only by a search that ignores case.
            for (auto& ch : pattern) {
                if (std::isalpha(ch) != 0 && rng() % 2 == 0) {
                    ch = static_cast<char>(std::islower(ch) != 0 ? std::toupper(ch)
                                                                 : std::tolower(ch));
                }
            }
            SCOPED_TRACE("set " + std::to_string(set) + " round " + std::to_string(round));
            check_all_variants(set, text, pattern, 0);
            check_list_variants(set, text, pattern, rng, 0);
        }
    }
}

TEST_F(SearchTest, KnownAnswers)
{
    // All the cases run in GB18030, with positions written by hand and counted in bytes from 1.
    use_set(kGb18030, 1);
    struct Case {
        std::string text;
        std::string pattern;
        int32_t case_flag;
        std::vector<uint32_t> positions;
    };
    // Forty letters make the patterns built from this longer than shift-or can hold, so both entry
    // points are also checked on a long pattern next to a trail byte 0x41.
    const std::string a40(40, 'a');
    const Case cases[] = {
        {"aaaa", "aa", 1, {1, 2, 3}},
        {"abab", "ab", 1, {1, 3}},
        {"xabcx", "ABC", 0, {2}},
        {"xabcx", "ABC", 1, {}},
        {"xAbCx", "aBc", 0, {2}},
        /* 'A' as the trail byte of a two-byte character is no occurrence */
        {"\x81\x41"
         "A",
         "A",
         1,
         {3}},
        {"\x81\x41\x81\x41", "A", 1, {}},
        {"\x81\x41" + a40 + "b", "A" + a40, 1, {}},
        {"\x81\x41" + a40 + "b", a40 + "b", 1, {3}},
        {"\x81\x41" + a40 + "b", "A" + a40, 0, {}},
        /* four-byte characters: the third byte may equal a lead */
        {"\x81\x30\x81\x30\x81\x30", "\x81\x30", 1, {1, 5}},
        /* overlapping occurrences of a two-character pattern */
        {"\xB0\xA1\xB0\xA1\xB0\xA1", "\xB0\xA1\xB0\xA1", 1, {1, 3}},
        {"\x81\x81\x41\x41", "\x81", 1, {1}},
        /* two refused occurrences inside one character, then a real one */
        {"\x81\x30\x81\x30\x30", "\x30", 1, {5}},
        {"\x81\x30\x81\x30\x81\x30\x81\x30", "\x30\x81", 1, {}},
        {"abc", "abcd", 1, {}},
        {"abc", "", 1, {}},
        {"", "a", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.pattern);
        // The case rule changes from row to row. The counting function reads it from here, while
        // the two searches receive it as an argument.
        global_calc_var.case_sensitive = c.case_flag;
        EXPECT_EQ(zq_get_occur_num(nullptr, c.text.data(), static_cast<uint32_t>(c.text.size()),
                                   c.pattern.data(), static_cast<uint32_t>(c.pattern.size())),
                  static_cast<int32_t>(c.positions.size()));
        // The loop runs one step past the list, so each row also asks for an occurrence that does
        // not exist; a row without positions asks only that.
        for (size_t k = 0; k <= c.positions.size(); ++k) {
            uint32_t bm = 0;
            uint32_t so = 0;
            int32_t want = k < c.positions.size() ? 1 : 0;
            int32_t nth = static_cast<int32_t>(k + 1);
            EXPECT_EQ(zq_strbmncmp(nullptr, c.text.data(), static_cast<uint32_t>(c.text.size()),
                                   c.pattern.data(), static_cast<uint32_t>(c.pattern.size()), &bm,
                                   nth, c.case_flag),
                      want);
            EXPECT_EQ(
                zq_mbshiftor_ncmp(nullptr, c.text.data(), static_cast<uint32_t>(c.text.size()),
                                  c.pattern.data(), static_cast<uint32_t>(c.pattern.size()), &so,
                                  nth, c.case_flag),
                want);
            if (want != 0) {
                EXPECT_EQ(bm, c.positions[k]);
                EXPECT_EQ(so, c.positions[k]);
            }
        }
    }
    // An occurrence number of zero or below finds nothing and must leave the output untouched,
    // which the value 77 shows. A null text or pattern counts zero occurrences even when its
    // stated length is not zero.
    uint32_t pos = 77;
    EXPECT_EQ(zq_strbmncmp(nullptr, "aaaa", 4, "aa", 2, &pos, 0, 1), 0);
    EXPECT_EQ(zq_mbshiftor_ncmp(nullptr, "aaaa", 4, "aa", 2, &pos, -1, 1), 0);
    EXPECT_EQ(pos, 77u);
    EXPECT_EQ(zq_get_occur_num(nullptr, nullptr, 4, "aa", 2), 0);
    EXPECT_EQ(zq_get_occur_num(nullptr, "aaaa", 4, nullptr, 2), 0);
}

// Positions are written by hand because the reference folds ASCII letters only and would miss
// these pairs. Each letter is two bytes long in both cases, so folding does not move any position.
TEST_F(SearchTest, EnhancedLettersIgnoreCase)
{
    struct Case {
        Set set;
        std::string text;
        std::string pattern;
        std::vector<uint32_t> positions;
    };
    const Case cases[] = {
        {kGb18030, "x\xA3\xC1", "\xA3\xE1", {2}},            /* full-width A and a */
        {kGb18030, "x\xA6\xA1\xA6\xC1", "\xA6\xC1", {2, 4}}, /* Greek alpha */
        {kSearchUtf8, "x\xCE\xA9y", "\xCF\x89", {2}},              /* omega */
        {kSearchUtf8, "\xD0\x81\xD1\x91", "\xD1\x91", {1, 3}},     /* Cyrillic io */
    };
    for (const auto& c : cases) {
        use_set(c.set, 0);
        SCOPED_TRACE(c.text);
        // One slot more than the positions, for the closing zero; the comparison below leaves that
        // slot out.
        std::vector<uint32_t> all(c.positions.size() + 1, 0xDEAD);
        EXPECT_EQ(zq_strbmncmp_arrex(nullptr, c.text.data(), static_cast<uint32_t>(c.text.size()),
                                     c.pattern.data(), static_cast<uint32_t>(c.pattern.size()),
                                     all.data(), static_cast<uint32_t>(all.size()), 0),
                  static_cast<int32_t>(c.positions.size()));
        EXPECT_EQ(std::vector<uint32_t>(all.begin(), all.end() - 1), c.positions);
        EXPECT_EQ(zq_get_occur_num(nullptr, c.text.data(), static_cast<uint32_t>(c.text.size()),
                                   c.pattern.data(), static_cast<uint32_t>(c.pattern.size())),
                  static_cast<int32_t>(c.positions.size()));
        uint32_t so = 0;
        EXPECT_EQ(
            zq_mbshiftor_ncmp(nullptr, c.text.data(), static_cast<uint32_t>(c.text.size()),
                              c.pattern.data(), static_cast<uint32_t>(c.pattern.size()), &so, 1, 0),
            1);
        EXPECT_EQ(so, c.positions[0]);
        // The argument now asks for exact case while the global flag still says otherwise, and the
        // argument must win. Only the rows whose text holds the pattern byte for byte, the second
        // and the fourth, may then succeed.
        EXPECT_EQ(
            zq_mbshiftor_ncmp(nullptr, c.text.data(), static_cast<uint32_t>(c.text.size()),
                              c.pattern.data(), static_cast<uint32_t>(c.pattern.size()), &so, 1, 1),
            c.text.find(c.pattern) != std::string::npos ? 1 : 0);
    }
}

TEST_F(SearchTest, AllOccurrencesStayInsideTheArray)
{
    use_set(kGb18030, 1);
    const std::string text = "abababababab"; /* occurrences of "abab" at 1, 3, 5, 7, 9 */
    // The calls below share this array, and later checks rely on what earlier calls left in it, so
    // their order matters.
    uint32_t out[4] = {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};
    // There are five occurrences but room for two. The result is the number written, not the
    // number present, and a full array gets no closing zero: the third slot keeps its filler.
    EXPECT_EQ(zq_strbmncmp_arrex(nullptr, text.data(), 12, "abab", 4, out, 2, 1), 2);
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[1], 3u);
    EXPECT_EQ(out[2], 0xDEADu);
    // With no room at all nothing is written, not even a zero, so the first slot still holds 1.
    EXPECT_EQ(zq_strbmncmp_arrex(nullptr, text.data(), 12, "abab", 4, out, 0, 1), 0);
    EXPECT_EQ(out[0], 1u);
    // Without a match the closing zero goes into the first slot and the rest is left alone; the 3
    // in the second slot is from the first call.
    EXPECT_EQ(zq_strbmncmp_arrex(nullptr, text.data(), 12, "zz", 2, out, 3, 1), 0);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 3u);

    int32_t bc[256];
    int32_t gs[4];
    preprocess_bmbc("abab", 4, bc);
    preprocess_bmgs("abab", 4, gs);
    uint32_t many[4] = {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};
    // States a room of 3 although the array has 4 slots, so a write beyond the stated room would
    // show in the last one.
    uint32_t count = 3;
    EXPECT_EQ(zq_strbmncmp_arrex2(text.data(), 12, "abab", 4, many, &count, bc, gs), 3);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(many[2], 5u);
    EXPECT_EQ(many[3], 0xDEADu);
}

/* The strong good-suffix shift by its definition: the least s such that
   the pattern shifted by s agrees with the matched suffix and brings a
   different byte under the mismatch. */
std::vector<int32_t> ref_good_suffix(const std::string& x)
{
    // Index i is where the comparison from the right fails, so the bytes after it have matched.
    // For "abab" the result is {2, 2, 4, 1}: after a mismatch at index 2 a shift of 2 would bring
    // another 'a' there and is refused, leaving the full 4.
    const int m = static_cast<int>(x.size());
    std::vector<int32_t> gs(m);
    for (int i = 0; i < m; ++i) {
        // The search always ends with a value, because at s = m the whole pattern has moved past
        // every compared position and both conditions hold.
        for (int s = 1; s <= m; ++s) {
            bool ok = true;
            for (int k = i + 1; k < m && ok; ++k) {
                // Bytes that would fall to the left of the shifted pattern count as agreeing,
                // which allows shifts where only a prefix still overlaps the matched suffix.
                ok = k - s < 0 || x[k - s] == x[k];
            }
            if (ok && (i - s < 0 || x[i - s] != x[i])) {
                gs[i] = s;
                break;
            }
        }
    }
    return gs;
}

// The tables depend on the pattern's bytes alone, so no character set is installed for this test
// or the other table tests.
TEST(SearchTables, GoodSuffixShiftsMatchTheirDefinition)
{
    std::mt19937 rng(5);
    std::vector<std::string> patterns = {"a",     "aaaa",     "abab",
                                         "abcab", "gcagagag", std::string(300, 'a')};
    for (int i = 0; i < 300; ++i) {
        // Lengths run from 1 to 40, and to 400 in every tenth pattern. An alphabet of three
        // letters makes repeated parts and borders common, and these are what the shifts depend
        // on.
        std::string p(1 + rng() % (i % 10 == 0 ? 400 : 40), 'a');
        for (auto& c : p) {
            c = static_cast<char>('a' + rng() % 3);
        }
        patterns.push_back(p);
    }
    for (const auto& p : patterns) {
        std::vector<int32_t> gs(p.size());
        preprocess_bmgs(p.data(), static_cast<uint32_t>(p.size()), gs.data());
        ASSERT_EQ(gs, ref_good_suffix(p)) << p;
    }
}

TEST(SearchTables, BadCharacterAndShiftOrMasks)
{
    int32_t bc[256];
    preprocess_bmbc("abcab", 5, bc);
    // The entry is the distance from the last occurrence before the final byte to the end of the
    // pattern, or the whole length if there is none. In "abcab" the 'a' at index 3 gives 1; the
    // final 'b' does not count, so the one at index 1 gives 3.
    EXPECT_EQ(bc[uint8_t{'a'}], 1);
    EXPECT_EQ(bc[uint8_t{'b'}], 3);
    EXPECT_EQ(bc[uint8_t{'c'}], 2);
    EXPECT_EQ(bc[uint8_t{'z'}], 5);
    EXPECT_EQ(bc[0xFF], 5);
    // A byte above 0x7F must index the table as unsigned. The literal is split because "\xFFa"
    // would be read as one longer escape. The 'a' occurs only as the final byte, so its entry is
    // the full length 2.
    preprocess_bmbc(
        "\xFF"
        "a",
        2, bc);
    EXPECT_EQ(bc[0xFF], 1);
    EXPECT_EQ(bc[uint8_t{'a'}], 2);

    uint32_t masks[256];
    // A mask has a zero bit at each index where the pattern holds that byte: 'a' at 0 and 2 clears
    // 0x5. The limit clears the low m - 1 bits, so a state is below it once bit m - 1 is zero,
    // which means the whole pattern has matched.
    EXPECT_EQ(preshiftorprocess("aba", 3, masks), ~0x3u);
    EXPECT_EQ(masks[uint8_t{'a'}], ~0x5u);
    EXPECT_EQ(masks[uint8_t{'b'}], ~0x2u);
    EXPECT_EQ(masks[uint8_t{'c'}], ~0u);
    EXPECT_EQ(preshiftorprocess(std::string(31, 'q').data(), 31, masks), ~0x3FFFFFFFu);
    EXPECT_EQ(masks[uint8_t{'q'}], 0x80000000u);
    /* No state lies below the limit of a pattern shift-or cannot hold. */
    EXPECT_EQ(preshiftorprocess(std::string(32, 'q').data(), 32, masks), 0u);
    uint32_t pos = 0;
    const uint32_t list[] = {1, 0};
    // Length 32 must give no match although the text is all 'q' and position 1 is listed. The
    // pattern pointer is null, so the answer has to come without reading the pattern.
    EXPECT_EQ(zq_mbshiftor_ncmp_arr_ex(std::string(40, 'q').data(), 40, nullptr, 32, list, 1, &pos,
                                       masks, 0, 0),
              0);
}

TEST(SearchTables, PositionList)
{
    const uint32_t list[] = {3, 5, 9, 0};
    const uint32_t empty[] = {0};
    struct Case {
        uint32_t position;
        const uint32_t* list;
        int32_t expected;
    };
    // The zero that ends the list is not an entry: looking up position 0 must fail in both lists.
    const Case cases[] = {{3, list, 1}, {4, list, 0}, {5, list, 1},  {9, list, 1}, {10, list, 0},
                          {2, list, 0}, {0, list, 0}, {3, empty, 0}, {0, empty, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(zq_findnumber(c.position, c.list), c.expected) << c.position;
    }
}

/* ---- the plain search by characters ---- */

std::string whole_chars(Set set, const std::string& text, std::mt19937& rng, int32_t* chars)
{
    // Returns a run of one to six complete characters, fewer near the end of the text, and its
    // length in characters. The text must not be empty.
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); i += ref_char_len(set, text, i)) {
        starts.push_back(i);
    }
    // The end of the text is added as a last boundary, so the final character can be cut out like
    // the others. The start index is then drawn from all boundaries but this one.
    starts.push_back(text.size());
    size_t a = rng() % (starts.size() - 1);
    size_t b = std::min(starts.size() - 1, a + 1 + rng() % 6);
    *chars = static_cast<int32_t>(b - a);
    return text.substr(starts[a], starts[b] - starts[a]);
}

int32_t ref_chars(Set set, const std::string& text)
{
    int32_t n = 0;
    for (size_t i = 0; i < text.size(); i += ref_char_len(set, text, i)) {
        ++n;
    }
    return n;
}

TEST_F(SearchTest, PlainSearchByCharacters)
{
    std::mt19937 rng(77);
    for (Set set : {kGb18030, kSearchUtf8, kEucKr}) {
        for (int32_t case_flag : {1, 0}) {
            use_set(set, case_flag);
            /* Random texts hold Greek and full-width letters; the reference
               folds ASCII letters only. */
            global_calc_var.case_conversion_enhanced = 0;
            for (int round = 0; round < 200; ++round) {
                // No cut last character is allowed here, since the search is told lengths in
                // characters and would count the cut one as complete.
                std::string text =
                    random_search_text(set, rng, round % 50 == 0 ? 5000 : 1 + rng() % 200, false);
                int32_t pattern_chars = 0;
                std::string pattern = whole_chars(set, text, rng, &pattern_chars);
                if (case_flag == 0 && rng() % 2 == 0) {
                    // Folding the pattern while the text keeps its letters makes the two differ in
                    // case in many of these rounds.
                    pattern = fold(set, pattern);
                }
                const int32_t text_chars = ref_chars(set, text);
                std::vector<uint32_t> expected = ref_find(set, text, pattern, case_flag != 0);
                SCOPED_TRACE("set " + std::to_string(set) + " round " + std::to_string(round));
                const char* first =
                    zq_mbsstr_low(nullptr, text.data(), text_chars, pattern.data(), pattern_chars);
                // The reference counts from 1 and the search returns a pointer, hence the minus
                // one. The pattern is made of whole characters of this text, so at least one
                // occurrence is expected.
                ASSERT_EQ(first, expected.empty() ? nullptr : text.data() + expected.front() - 1);
                // The variant without counts finds both ends by the terminator and must return the
                // same address.
                ASSERT_EQ(zq_mbsstr(nullptr, text.c_str(), pattern.c_str()), first);
                // The search from the end is compared with exact case only.
                if (case_flag != 0) {
                    const char* last =
                        zq_mbsrstr_low(text.data(), text_chars, pattern.data(), pattern_chars);
                    ASSERT_EQ(last, expected.empty() ? nullptr : text.data() + expected.back() - 1);
                }
            }
        }
    }
}

TEST_F(SearchTest, PlainSearchEdges)
{
    use_set(kSearchUtf8, 1);
    // Five characters in nine bytes: the three-byte characters are at offsets 1 and 5, and the two
    // 'b' at 4 and 8. The offsets in the table below count from 0, with -1 for no match.
    const std::string text =
        "a\xE4\xB8\xAD"
        "b\xE4\xB8\xAD"
        "b";
    struct Case {
        const char* pattern;
        int32_t pattern_chars;
        int first;
        int last;
    };
    const Case cases[] = {
        {"\xE4\xB8\xAD"
         "b",
         2, 1, 5},
        {"a", 1, 0, 0},
        {"b", 1, 4, 8},
        {"\xB8", 1, -1, -1}, /* a continuation byte inside a character */
        {"a\xE4\xB8\xAD"
         "b\xE4\xB8\xAD"
         "bb",
         6, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const char* first = zq_mbsstr_low(nullptr, text.data(), 5, c.pattern, c.pattern_chars);
        const char* last = zq_mbsrstr_low(text.data(), 5, c.pattern, c.pattern_chars);
        EXPECT_EQ(first, c.first < 0 ? nullptr : text.data() + c.first);
        EXPECT_EQ(last, c.last < 0 ? nullptr : text.data() + c.last);
    }
    // An empty pattern is found at once: at the start when searching forward, at the end of the
    // text when searching backward.
    EXPECT_EQ(zq_mbsstr_low(nullptr, text.data(), 5, "", 0), text.data());
    EXPECT_EQ(zq_mbsrstr_low(text.data(), 5, "", 0), text.data() + text.size());
    EXPECT_EQ(zq_mbsstr(nullptr, text.c_str(), ""), text.data());
    EXPECT_EQ(zq_mbsstr(nullptr, "ab", "abc"), nullptr);

    // The plain search has no case argument, so the global flag is switched between the two calls.
    // The offset 5 is two letters plus one three-byte character.
    global_calc_var.case_sensitive = 0;
    const char* mixed =
        "xx\xE4\xB8\xAD"
        "AbC";
    EXPECT_EQ(zq_mbsstr(nullptr, mixed, "aBc"), mixed + 5);
    global_calc_var.case_sensitive = 1;
    EXPECT_EQ(zq_mbsstr(nullptr, mixed, "aBc"), nullptr);
}

/* A text whose last character is cut by its terminator, in a heap block of
   exactly its bytes: the plain search walks characters no further than the
   terminator, with either case rule, and the empty pattern's answer from
   the end is the terminator itself. */
TEST_F(SearchTest, PlainSearchStopsAtTheTerminator)
{
    struct Case {
        Set set;
        std::string text;
        std::string pattern;
        int first; /* byte offset, -1 for none */
    };
    // Every pattern that is found occurs once in its text, so the first and the last occurrence
    // are the same and one offset serves both directions. A pattern may itself end in a cut
    // character, as in the row with z and F0.
    const Case cases[] = {
        {kSearchUtf8, "ab\xE4", "b", 1},
        {kSearchUtf8, "ab\xE4", "x", -1},
        {kSearchUtf8, "ab\xE4", "\xE4", 2},
        {kSearchUtf8, "\xE4\xB8\xADz\xF0\x9F", "z", 3},
        {kSearchUtf8, "\xE4\xB8\xADz\xF0\x9F", "z\xF0", 3},
        {kGb18030, "ab\x81", "b", 1},
        {kGb18030, "ab\x81", "B", 1},
        {kGb18030, "a\x81\x30", "a", 0},
        {kGb18030, "xy\x81", "\x81", 2},
        {kGb18030, "x\x81\x30\x81", "q", -1},
        {kEucKr, "ab\xB0", "b", 1},
    };
    for (const auto& c : cases) {
        for (int32_t case_flag : {1, 0}) {
            use_set(c.set, case_flag);
            SCOPED_TRACE(c.text + " / " + c.pattern + " case " + std::to_string(case_flag));
            // The upper-case "B" is the one pattern whose answer depends on the case rule: the
            // text holds only a small 'b'.
            const bool found = c.first >= 0 && (case_flag == 0 || c.pattern != "B");
            // The block ends right after the terminator, so a read beyond it leaves the
            // allocation, where a memory checker can see it; a std::string may have spare capacity
            // that would hide it.
            std::unique_ptr<char[]> text(new char[c.text.size() + 1]);
            std::memcpy(text.get(), c.text.c_str(), c.text.size() + 1);
            std::unique_ptr<char[]> pattern(new char[c.pattern.size() + 1]);
            std::memcpy(pattern.get(), c.pattern.c_str(), c.pattern.size() + 1);
            const char* hit = zq_mbsstr(nullptr, text.get(), pattern.get());
            EXPECT_EQ(hit, found ? text.get() + c.first : nullptr);
            // The counts come from the library itself, so its way of counting a cut last character
            // and the walk of the counted searches are tested against each other.
            const auto text_chars = static_cast<int32_t>(zq_mbstrlen(text.get()));
            const auto pattern_chars = static_cast<int32_t>(zq_mbstrlen(pattern.get()));
            EXPECT_EQ(zq_mbsstr_low(nullptr, text.get(), text_chars, pattern.get(), pattern_chars),
                      hit);
            if (case_flag != 0) {
                EXPECT_EQ(zq_mbsrstr_low(text.get(), text_chars, pattern.get(), pattern_chars),
                          hit);
            }
            EXPECT_EQ(zq_mbsrstr_low(text.get(), text_chars, "", 0),
                      text.get() + c.text.size());
        }
    }
}

}  // namespace
