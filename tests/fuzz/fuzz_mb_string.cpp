/* The multibyte string functions of the database character sets against
   the character rules written out anew: counts of whole characters, the
   cut last character, character starts and flags, byte offsets, substrings,
   the walks of terminated texts, and letter case (length and character
   starts kept, upper-casing twice the same as once). */
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/err_catalog.h"
#include "charset_ref.h"
#include "fuzz_check.h"
#include "scalar/mb_case.h"
#include "scalar/mb_string.h"

namespace {

using ziz_fuzz::starts_of;
using ziz_fuzz::whole_ends;

// Compares the functions that take a byte length with ends, where ends[c] is the offset just after
// the first c whole characters, and with the flags from starts_of().
void check_counted(int32_t set, const std::string& text, uint32_t skip, uint32_t count)
{
    const auto n = static_cast<uint32_t>(text.size());
    /* A heap copy of exactly the text's bytes, so that no walk reads on. */
    std::unique_ptr<char[]> owned(new char[n + 1]);
    std::memcpy(owned.get(), text.data(), n);
    const char* t = owned.get();

    const std::vector<uint32_t> ends = whole_ends(set, text);
    // ends also holds the offset for zero characters, so it has one element more than there are
    // whole characters. For "a" and two bytes of a three-byte UTF-8 character, ends is 0, 1, whole
    // is 1 and tail is 2.
    const auto whole = static_cast<uint32_t>(ends.size() - 1);
    const uint32_t tail = n - ends.back();
    FUZZ_CHECK(zq_mbstrlen_ex(t, n) == whole);
    uint32_t got_tail = 0;
    FUZZ_CHECK(zq_mbstrlen_end(t, n, &got_tail) == whole);
    FUZZ_CHECK(got_tail == tail);
    uint32_t chars = 0, bytes = 0;
    // A cut last character is reported as an error, yet both counts must still describe the whole
    // part before it.
    FUZZ_CHECK(zq_mbget_valid_chars(t, n, &chars, &bytes) == (tail != 0 ? ZQERR_STR_NOT_INTEGRATED : 0));
    FUZZ_CHECK(chars == whole && bytes == ends.back());

    const std::vector<bool> starts = starts_of(set, text);
    std::vector<uint32_t> positions(n + 1, 0);
    uint32_t counted = 0;
    zq_mbstrlen_cposition_ex(t, n, positions.data(), &counted);
    // Flags are 0 or 1, so the 7 left in the spare last element shows that nothing was written
    // past the text.
    std::vector<uint8_t> flags(n + 1, 7);
    FUZZ_CHECK(zq_mbstrlen_cflag_arr(t, n, flags.data()) == counted);
    // k moves on only at a character start, so its final match with counted shows that no position
    // was missed or added.
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
        FUZZ_CHECK(flags[i] == (starts[i] ? 1 : 0));
        if (starts[i])
            FUZZ_CHECK(k < counted && positions[k++] == i + 1);
        uint32_t base = 0;
        FUZZ_CHECK(zq_char_start(t, n, i, &base) == (starts[i] ? 1 : 0));
    }
    FUZZ_CHECK(k == counted && flags[n] == 7);

    // c == whole asks for the end of the last whole character and is valid; one more must give the
    // all-ones value.
    for (uint32_t c = 0; c <= whole + 1; ++c)
        FUZZ_CHECK(zq_mbget_byte_offset(t, n, c) == (c <= whole ? ends[c] : 0xFFFFFFFFu));

    // The extra last byte keeps its fill value unless the copy runs past n bytes.
    std::vector<char> buffer(n + 1, '\x7E');
    uint32_t out_length = 0;
    int32_t cut = -1;
    const uint32_t copied = zq_mbsubstr_end(t, n, skip, count, buffer.data(), &out_length, &cut);
    // With 5 whole characters, skip 3 and count 4, last is 5 and two characters are copied.
    // Skipping exactly all of them is valid and copies nothing; a larger skip must not be used to
    // index ends.
    if (skip <= whole) {
        const uint32_t last = std::min(whole, skip + count);
        FUZZ_CHECK(copied == last - skip);
        FUZZ_CHECK(out_length == ends[last] - ends[skip]);
        FUZZ_CHECK(std::memcmp(buffer.data(), t + ends[skip], out_length) == 0);
    } else {
        FUZZ_CHECK(copied == 0 && out_length == 0);
    }
    FUZZ_CHECK(buffer[n] == '\x7E');
}

/* Terminated texts: walks never step past the terminator, even inside a
   character. */
void check_terminated(int32_t set, std::string text)
{
    for (char& c : text)
        if (c == '\0')
            c = '\x01';
    std::unique_ptr<char[]> owned(new char[text.size() + 1]);
    std::memcpy(owned.get(), text.c_str(), text.size() + 1);
    const char* t = owned.get();
    const std::vector<bool> starts = starts_of(set, text);
    // Counts starts rather than whole characters, because the walks below also step over a cut
    // last character to reach the terminator.
    uint32_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i)
        chars += starts[i] ? 1 : 0;
    FUZZ_CHECK(zq_mbstrlen(t) == chars);
    // Asks for three steps more than there are; the walk has to stay at the terminator.
    FUZZ_CHECK(zq_mbsninc(t, chars + 3) == t + text.size());
    const char* p = t;
    for (uint32_t c = 0; c < chars; ++c) {
        FUZZ_CHECK(starts[static_cast<size_t>(p - t)]);
        p = zq_mbsinc(p);
    }
    FUZZ_CHECK(p == t + text.size());
    /* The whole characters within the length, then a terminator. */
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    zq_mbsncpy(copy.get(), t, static_cast<uint32_t>(text.size()));
    FUZZ_CHECK(std::string(copy.get()) == text.substr(0, whole_ends(set, text).back()));
}

// Maps copies in place, so the length cannot change. Equal starts before and after show that no
// letter was replaced by one of another width, which would shift the characters behind it.
void check_case(int32_t set, const std::string& text)
{
    const auto n = static_cast<uint32_t>(text.size());
    std::string upper = text;
    zq_mbsupper_ex(nullptr, upper.data(), n);
    FUZZ_CHECK(starts_of(set, upper) == starts_of(set, text));
    std::string twice = upper;
    zq_mbsupper_ex(nullptr, twice.data(), n);
    FUZZ_CHECK(twice == upper);
    std::string lower = text;
    zq_mbslower_ex(nullptr, lower.data(), n);
    FUZZ_CHECK(starts_of(set, lower) == starts_of(set, text));
    std::string lower_twice = lower;
    zq_mbslower_ex(nullptr, lower_twice.data(), n);
    FUZZ_CHECK(lower_twice == lower);
    /* The one-byte letters change exactly as ASCII says. */
    const std::vector<bool> starts = starts_of(set, text);
    // Only character starts are looked at, since in GB18030 the second byte of a character can
    // have the value of an ASCII letter and must not be taken for one.
    for (size_t i = 0; i < text.size(); ++i)
        if (starts[i] && text[i] >= 'a' && text[i] <= 'z')
            FUZZ_CHECK(upper[i] == text[i] - 'a' + 'A');
}

}  // namespace

// Small ranges for skip and count let short texts meet substrings inside, across and beyond their
// end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int32_t set = ziz_fuzz::kSets[in.ConsumeIntegralInRange<int>(0, 2)];
    const int32_t enhanced = in.ConsumeBool() ? 1 : 0;
    const uint32_t skip = in.ConsumeIntegralInRange<uint32_t>(0, 40);
    const uint32_t count = in.ConsumeIntegralInRange<uint32_t>(0, 40);
    const std::string text = in.ConsumeRemainingBytesAsString();
    // Selects the set the string functions work in, so it precedes the checks. Both values of
    // enhanced are tried, and the rules in check_case() have to hold under either.
    ziz_fuzz::use_set(set, 1, enhanced);
    check_counted(set, text, skip, count);
    check_terminated(set, text);
    check_case(set, text);
    return 0;
}
