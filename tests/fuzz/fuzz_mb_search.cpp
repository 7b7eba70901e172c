/* Substring search in the database character set against a naive search:
   both engines and every variant (n-th, all, count, position lists, tables
   made beforehand) and the plain search by characters, in GB18030, UTF-8
   and EUC-KR, with and without letter case. */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "charset_ref.h"
#include "fuzz_check.h"
#include "scalar/calc_var.h"
#include "scalar/mb_search.h"
#include "scalar/mb_string.h"

namespace {

using ziz_fuzz::fold_ascii;
using ziz_fuzz::kSets;
using ziz_fuzz::starts_of;

/* 1-based positions of the occurrences at character starts. */
std::vector<uint32_t> naive(int32_t set, const std::string& text, const std::string& pattern,
                            bool exact)
{
    // Matches may overlap, since j moves on by one byte: "aa" in "aaa" is found at 1 and 2.
    std::vector<uint32_t> found;
    // An empty pattern has no occurrence here; without this test it would match at each character
    // start.
    if (pattern.empty() || pattern.size() > text.size())
        return found;
    const std::string t = exact ? text : fold_ascii(set, text);
    const std::string p = exact ? pattern : fold_ascii(set, pattern);
    // The starts come from the unfolded text but are indexed along with t, which relies on the
    // fold keeping each byte in its place.
    const std::vector<bool> starts = starts_of(set, text);
    for (size_t j = 0; j + p.size() <= t.size(); ++j)
        if (starts[j] && t.compare(j, p.size(), p) == 0)
            found.push_back(static_cast<uint32_t>(j + 1));
    return found;
}

// Holds each search variant to the positions naive() gives. The position-list part works out its
// own expectation, because its matches need not begin at a character start. A non-zero case_flag
// means exact comparison.
void check_engines(int32_t set, const std::string& text, const std::string& pattern,
                   int32_t case_flag, const std::vector<uint32_t>& list, uint32_t base)
{
    const std::vector<uint32_t> want = naive(set, text, pattern, case_flag != 0);
    const char* t = text.data();
    const auto n = static_cast<uint32_t>(text.size());
    const char* p = pattern.data();
    const auto m = static_cast<uint32_t>(pattern.size());

    // The round after the last occurrence has to miss: with two occurrences, k = 3 expects 0. The
    // cap of 4 bounds the work on texts with many matches.
    for (size_t k = 1; k <= want.size() + 1 && k <= 4; ++k) {
        const int32_t hit = k <= want.size() ? 1 : 0;
        uint32_t bm = 0, so = 0;
        FUZZ_CHECK(zq_strbmncmp(nullptr, t, n, p, m, &bm, static_cast<int32_t>(k), case_flag) == hit);
        FUZZ_CHECK(zq_mbshiftor_ncmp(nullptr, t, n, p, m, &so, static_cast<int32_t>(k), case_flag) == hit);
        if (hit != 0)
            FUZZ_CHECK(bm == want[k - 1] && so == want[k - 1]);
    }

    // The call is told of one element fewer than there are, which leaves room for the positions
    // and a closing zero. With occurrences at 1 and 3 the four elements must end as 1, 3, 0,
    // 0xDEAD; a lost last value means a write past the given capacity.
    std::vector<uint32_t> all(want.size() + 2, 0xDEAD);
    const int32_t found = zq_strbmncmp_arrex(nullptr, t, n, p, m, all.data(),
                                             static_cast<uint32_t>(all.size() - 1), case_flag);
    FUZZ_CHECK(found == static_cast<int32_t>(want.size()));
    FUZZ_CHECK(std::equal(want.begin(), want.end(), all.begin()));
    FUZZ_CHECK(all[want.size()] == 0 && all[want.size() + 1] == 0xDEAD);

    // The counting call has no case argument, so the choice reaches it through the global setting.
    global_calc_var.case_sensitive = case_flag;
    FUZZ_CHECK(zq_get_occur_num(nullptr, t, n, p, m) == static_cast<int32_t>(want.size()));

    // The ready-made tables are built from the pattern's bytes as they stand, so this variant is
    // tried for exact comparison only, and gs needs at least one element.
    if (case_flag != 0 && m > 0) {
        int32_t bc[256];
        std::vector<int32_t> gs(m);
        preprocess_bmbc(p, m, bc);
        preprocess_bmgs(p, m, gs.data());
        std::vector<uint32_t> all2(want.size() + 1, 0xDEAD);
        // Goes in as the capacity and comes back as the number found: 3 in and 2 out for two
        // occurrences.
        uint32_t count = static_cast<uint32_t>(all2.size());
        FUZZ_CHECK(zq_strbmncmp_arrex2(t, n, p, m, all2.data(), &count, bc, gs.data()) ==
                   static_cast<int32_t>(want.size()));
        FUZZ_CHECK(count == want.size() && std::equal(want.begin(), want.end(), all2.begin()));
    }

    /* Position lists: every byte match whose position plus base is listed. */
    std::vector<uint32_t> listed;
    const std::string ft = case_flag != 0 ? text : fold_ascii(set, text);
    const std::string fp = case_flag != 0 ? pattern : fold_ascii(set, pattern);
    std::vector<uint32_t> zlist = list;
    // The searches get no list length, so a zero ends the list; positions count from 1, so zero
    // cannot be an entry.
    zlist.push_back(0);
    // The base is added for the lookup only. With base 2 and a list of 1, 3, 5, a match at
    // position 3 is looked up as 5 and kept, and the position expected back is still 3.
    if (m > 0 && m <= n)
        for (size_t j = 0; j + m <= n; ++j)
            if (ft.compare(j, m, fp) == 0 &&
                std::find(list.begin(), list.end(), static_cast<uint32_t>(j + 1) + base) != list.end())
                listed.push_back(static_cast<uint32_t>(j + 1));
    if (list.empty())
        listed.clear();
    for (size_t k = 1; k <= listed.size() + 1 && k <= 3; ++k) {
        const int32_t hit = k <= listed.size() ? 1 : 0;
        uint32_t a = 0, b = 0;
        FUZZ_CHECK(zq_strbmncmp_arr(nullptr, t, n, p, m, zlist.data(), static_cast<int32_t>(k), &a,
                                    base, case_flag) == hit);
        FUZZ_CHECK(zq_mbshiftor_ncmp_arr(nullptr, t, n, p, m, zlist.data(), static_cast<int32_t>(k),
                                         &b, base, case_flag) == hit);
        if (hit != 0)
            FUZZ_CHECK(a == listed[k - 1] && b == listed[k - 1]);
    }
}

/* The plain search works on terminated texts in heap blocks of exactly
   their size, so that a read past the terminator is caught. */
void check_plain(int32_t set, std::string text, std::string pattern, int32_t case_flag)
{
    // An inner zero byte would end the terminated text early, while naive() sees the whole string;
    // replacing it keeps both views the same length.
    for (auto* s : {&text, &pattern})
        for (char& c : *s)
            if (c == '\0')
                c = '\x01';
    std::vector<char> t(text.begin(), text.end());
    t.push_back('\0');
    std::vector<char> p(pattern.begin(), pattern.end());
    p.push_back('\0');
    const auto text_chars = static_cast<int32_t>(zq_mbstrlen(t.data()));
    const auto pattern_chars = static_cast<int32_t>(zq_mbstrlen(p.data()));

    /* The pattern's characters, walked no further than its terminator. */
    const std::vector<uint32_t> hits = naive(set, text, pattern, case_flag != 0);
    // Positions count from 1, hence the minus one. An empty pattern is found at the start of the
    // text, although naive() reports nothing for it.
    const char* want = pattern.empty() ? t.data() : hits.empty() ? nullptr : t.data() + hits.front() - 1;
    FUZZ_CHECK(zq_mbsstr(nullptr, t.data(), p.data()) == want);
    FUZZ_CHECK(zq_mbsstr_low(nullptr, t.data(), text_chars, p.data(), pattern_chars) == want);

    // The backward search is held to exact comparison whatever case_flag says. For "ab" in "abab"
    // it must return t + 2, and for an empty pattern the terminator.
    const std::vector<uint32_t> exact = naive(set, text, pattern, true);
    const char* last = pattern.empty()         ? t.data() + text.size()
                       : exact.empty()         ? nullptr
                                               : t.data() + exact.back() - 1;
    FUZZ_CHECK(zq_mbsrstr_low(t.data(), text_chars, p.data(), pattern_chars) == last);
}

}  // namespace

// Draws the settings first, then the pattern, and leaves the rest of the input as the text, so the
// text has to be taken last.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int32_t set = kSets[in.ConsumeIntegralInRange<int>(0, 2)];
    const int32_t case_flag = in.ConsumeBool() ? 1 : 0;
    const uint32_t base = in.ConsumeIntegralInRange<uint32_t>(0, 3);
    std::vector<uint32_t> list;
    // Ascending positions from 1 to below 4096: step 3 gives 1, 4, 7 and so on, and step 1 lists
    // every position up to 4095.
    for (uint32_t q = 1, step = in.ConsumeIntegralInRange<uint32_t>(1, 5); q < 4096; q += step)
        list.push_back(q);
    std::string pattern = in.ConsumeRandomLengthString(80);
    std::string text = in.ConsumeRemainingBytesAsString();

    // Has to come before the checks, because the searches take no character set argument.
    ziz_fuzz::use_set(set, case_flag, 0); /* the naive fold knows ASCII letters only */

    check_engines(set, text, pattern, case_flag, list, base);
    check_plain(set, text, pattern, case_flag);
    return 0;
}
