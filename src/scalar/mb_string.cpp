/*
 * Multibyte strings by database character set. Each set has its own small
 * primitives; zq_mb_char_fun holds the ones of the current set, and every
 * length, offset, copy and comparison below steps through characters with
 * the bounded length from that table, so no walk reads past its length.
 */
#include "scalar/mb_string.h"

#include <cstring>

#include "common/err_catalog.h"
#include "base/halt.h"
#include "base/text_util.h"
#include "os/os_memory.h"
#include "scalar/calc_var.h"
#include "scalar/mb_local.h"

namespace {

using ziz_scalar::at;
using ziz_scalar::step;

using u8 = unsigned char;

// The backward walk in char_utf8_get_alen_reverse uses this range to pass over the trailing bytes
// of a character until it meets a byte that can start one.
inline bool is_utf8_cont(u8 b)
{
    return b >= 0x80 && b <= 0xBF;
}

/* Eight bytes below 0x80 are eight one-byte characters in all three sets. */
inline bool ascii8(const char* p)
{
    // Copying into w avoids a misaligned read, since p may point anywhere in a text. The mask
    // keeps the top bit of each byte, so the answer does not depend on byte order.
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return (w & 0x8080808080808080ULL) == 0;
}

// The first byte alone decides the length: 0xC3 gives 2, 0xE4 gives 3, 0xF0 gives 4. A stray
// continuation byte and bytes from 0xF8 up count as one-byte characters, so a walk over malformed
// text still moves forward. The bytes after the lead are not checked.
struct Utf8Set {
    static int32_t len(const char* p)
    {
        const u8 b = at(p, 0);
        if (b < 0xC0 || b >= 0xF8) {
            return 1;
        }
        return b < 0xE0 ? 2 : (b < 0xF0 ? 3 : 4);
    }
    // Answers -1 both for no bytes left and for a character longer than what is left: 0xE4 with
    // two bytes remaining has length 3, which does not fit. Walks rely on the negative value to
    // stop instead of stepping past the end.
    static int32_t len_ex(const char* p, uint32_t remaining)
    {
        if (remaining == 0) {
            return -1;
        }
        const int32_t l = len(p);
        return static_cast<uint32_t>(l) <= remaining ? l : -1;
    }
};

// Here the lead byte cannot settle the length; the second byte does. 0x81 0x40 is a two-byte
// character, while 0x81 0x30 starts a four-byte one. 0x80 and 0xFF are no leads and stand alone.
// Trail bytes may be below 0x80, so a byte that looks like ASCII is a character only when the walk
// arrives at it as a start.
struct Gb18030Set {
    static bool lead(u8 b) { return b >= 0x81 && b <= 0xFE; }
    static bool two_byte_trail(u8 b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }
    // Reads the second byte after a lead without a bound. A NUL-terminated text is enough for
    // that: a NUL there is no two-byte trail, so the answer is 4, and nul_step shortens it.
    static int32_t len(const char* p)
    {
        if (!lead(at(p, 0))) {
            return 1;
        }
        return two_byte_trail(at(p, 1)) ? 2 : 4;
    }
    static int32_t len_ex(const char* p, uint32_t remaining)
    {
        if (remaining == 0) {
            return -1;
        }
        if (!lead(at(p, 0))) {
            return 1;
        }
        // This test has to come before the second byte is looked at, because with one byte left
        // that read would lie outside the text.
        if (remaining < 2) {
            return -1;
        }
        const int32_t l = two_byte_trail(at(p, 1)) ? 2 : 4;
        return static_cast<uint32_t>(l) <= remaining ? l : -1;
    }
};

// Every byte above 0x80 opens a two-byte character, whatever follows it, so len reads one byte
// only and a length of 1 remaining after such a byte makes len_ex answer -1.
struct KoreanSet {
    static int32_t len(const char* p) { return at(p, 0) <= 0x80 ? 1 : 2; }
    static int32_t len_ex(const char* p, uint32_t remaining)
    {
        if (remaining == 0) {
            return -1;
        }
        const int32_t l = len(p);
        return static_cast<uint32_t>(l) <= remaining ? l : -1;
    }
};

/* Whole characters of text[0..length); *tail gets the bytes of a cut last one. */
template <class Set>
uint32_t count_chars(const char* text, uint32_t length, uint32_t* tail)
{
    uint32_t i = 0;
    uint32_t n = 0;
    while (i < length) {
        if (at(text, i) < 0x80) {
            // Taking eight bytes at once is correct only because i stands on a character start;
            // from inside a GB18030 character the low trail bytes would be counted as characters.
            // The length test comes first, as ascii8 reads all eight bytes.
            if (length - i >= 8 && ascii8(text + i)) {
                i += 8;
                n += 8;
                continue;
            }
            ++i;
            ++n;
            continue;
        }
        const int32_t l = Set::len_ex(text + i, length - i);
        if (l < 0) {
            if (tail != nullptr) {
                *tail = length - i;
            }
            return n;
        }
        i += static_cast<uint32_t>(l);
        ++n;
    }
    if (tail != nullptr) {
        *tail = 0;
    }
    return n;
}

/* One character of a NUL-terminated text, never past the NUL. */
inline uint32_t nul_step(const char* p)
{
    // The length may promise more than the text holds: 0xE4 followed by a NUL gives l = 3, but k
    // stays 1. As k begins at 1, calling this on the NUL itself would step beyond the end, so
    // callers test for the NUL beforehand.
    const int32_t l = zq_mb_char_fun.zq_mb_char_len_f(p);
    int32_t k = 1;
    while (k < l && p[k] != '\0') {
        ++k;
    }
    return static_cast<uint32_t>(k);
}

/* Walks up to n whole characters from *i, ending no further than limit;
   answers how many were taken. *cut tells whether a character cut by the
   length stopped the walk. */
uint32_t walk_whole(const char* text, uint32_t length, uint32_t n, uint32_t* i,
                    bool* cut = nullptr, uint32_t limit = UINT32_MAX)
{
    uint32_t pos = *i;
    uint32_t taken = 0;
    bool was_cut = false;
    while (taken < n && pos < length) {
        const int32_t l = step(text + pos, length - pos);
        if (l < 0) {
            was_cut = true;
            break;
        }
        // The sum is made in 64 bits so that it cannot wrap near the top of uint32_t. A stop at
        // the limit leaves was_cut false, because the character is whole and merely has no room.
        if (static_cast<uint64_t>(pos) + static_cast<uint32_t>(l) > limit) {
            break;
        }
        pos += static_cast<uint32_t>(l);
        ++taken;
    }
    *i = pos;
    if (cut != nullptr) {
        *cut = was_cut;
    }
    return taken;
}

// True only when all n characters were there. After false, *i stands where the walk stopped, so
// callers must not use it as the place of the n-th character.
inline bool skip_whole(const char* text, uint32_t length, uint32_t n, uint32_t* i)
{
    return walk_whole(text, length, n, i) == n;
}

// The result is the difference of the first unequal bytes taken as 0..255. Subtracting plain chars
// would place 0xE4 before 'a' on platforms where char is signed.
inline int32_t first_diff(const char* a, const char* b, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) {
            return static_cast<int32_t>(at(a, i)) - static_cast<int32_t>(at(b, i));
        }
    }
    return 0;
}

/* ---- letter-case tables ---- */

constexpr u8 ncs_byte(int i)
{
    // Only A..Z move, for example 'A' (65) to 'a' (97). Bytes from 0x80 up map to themselves, so
    // looking up a lead byte does not alter it.
    return static_cast<u8>(i >= 'A' && i <= 'Z' ? i + ('a' - 'A') : i);
}
// Lead bytes worth a look when upper-casing. 0xCF and 0xD1 are marked here but not in
// lower_mark_byte, because the capitals of those rows sit under 0xCE and 0xD0.
constexpr u8 upper_mark_byte(int i)
{
    return i == 0xCE || i == 0xCF || i == 0xD0 || i == 0xD1 || i == 0xE2;
}
constexpr u8 lower_mark_byte(int i)
{
    return i == 0xCE || i == 0xD0 || i == 0xE2;
}
// One table serves both directions, since the GB18030 rows keep the same lead byte for small and
// capital letters.
constexpr u8 gb_mark_byte(int i)
{
    return i == 0xA2 || i == 0xA3 || i == 0xA6 || i == 0xA7;
}

/* One row of case pairs: the lower-case characters prefix + lo..hi map
   position by position onto upper_prefix + upper_lo... */
struct CasePairs {
    int32_t set;
    // Length of the whole character in bytes. The prefixes therefore use len - 1 bytes, and a
    // two-byte row leaves the second prefix byte unused.
    uint32_t len;
    u8 lower_prefix[2];
    u8 lo;
    u8 hi;
    u8 upper_prefix[2];
    // Only the start of the capital range is stored; its end follows from hi - lo, so both ranges
    // have the same size by construction.
    u8 upper_lo;
};

// Both sides of a row have the same byte length, which is what lets convert_case rewrite a text in
// place. A new two-byte row also needs its lead bytes in the mark tables, or convert_case never
// brings its characters to convert_pair.
constexpr CasePairs kCasePairs[] = {
    {CALC_CHAR_CODE_GB18030, 2, {0xA2, 0}, 0xA1, 0xAA, {0xA2, 0}, 0xF1}, /* Roman numerals */
    {CALC_CHAR_CODE_GB18030, 2, {0xA3, 0}, 0xE1, 0xFA, {0xA3, 0}, 0xC1}, /* full-width a..z */
    {CALC_CHAR_CODE_GB18030, 2, {0xA6, 0}, 0xC1, 0xD8, {0xA6, 0}, 0xA1}, /* Greek */
    {CALC_CHAR_CODE_GB18030, 2, {0xA7, 0}, 0xD1, 0xF1, {0xA7, 0}, 0xA1}, /* Cyrillic */
    {CALC_CHAR_CODE_UTF8, 2, {0xCE, 0}, 0xB1, 0xBF, {0xCE, 0}, 0x91},    /* Greek */
    {CALC_CHAR_CODE_UTF8, 2, {0xCF, 0}, 0x80, 0x89, {0xCE, 0}, 0xA0},
    {CALC_CHAR_CODE_UTF8, 2, {0xD0, 0}, 0xB0, 0xBF, {0xD0, 0}, 0x90},    /* Cyrillic */
    {CALC_CHAR_CODE_UTF8, 2, {0xD1, 0}, 0x80, 0x8F, {0xD0, 0}, 0xA0},
    {CALC_CHAR_CODE_UTF8, 2, {0xD1, 0}, 0x91, 0x91, {0xD0, 0}, 0x81},    /* io */
    {CALC_CHAR_CODE_UTF8, 3, {0xEF, 0xBD}, 0x81, 0x9A, {0xEF, 0xBC}, 0xA1}, /* full-width a..z */
    {CALC_CHAR_CODE_UTF8, 3, {0xE2, 0x85}, 0xB0, 0xB9, {0xE2, 0x85}, 0xA0}, /* Roman numerals */
};

/* Rewrites one character of l bytes by the pair rows; to_upper picks the side. */
void convert_pair(int32_t set, bool to_upper, char* p, uint32_t l)
{
    // Within a row only the last byte varies, so the bytes before it are matched as a prefix and
    // this one as a range.
    const u8 last = at(p, l - 1);
    for (const CasePairs& row : kCasePairs) {
        if (row.set != set || row.len != l) {
            continue;
        }
        const u8* from = to_upper ? row.lower_prefix : row.upper_prefix;
        const u8* to = to_upper ? row.upper_prefix : row.lower_prefix;
        const u8 from_lo = to_upper ? row.lo : row.upper_lo;
        const u8 to_lo = to_upper ? row.upper_lo : row.lo;
        const u8 span = static_cast<u8>(row.hi - row.lo);
        // Upper-casing 0xD1 0x85 passes the row 0xD1 0x80..0x8F: the offset is 5, so the result is
        // 0xD0 with 0xA0 + 5, that is 0xD0 0xA5. The upper bound is computed as int and cannot
        // wrap at 255. A character that fits no row stays as it is.
        if (std::memcmp(p, from, l - 1) != 0 || last < from_lo || last > from_lo + span) {
            continue;
        }
        std::memcpy(p, to, l - 1);
        p[l - 1] = static_cast<char>(to_lo + (last - from_lo));
        return;
    }
}

// Shared body of zq_mbsupper_low and zq_mbslower_low. It changes the text in place and never its
// length. ASCII letters are converted in every set; wider letters only in GB18030 and UTF-8, and
// only when the session has enhanced conversion on.
void convert_case(void* session, bool to_upper, char* text, uint32_t length, uint32_t* converted)
{
    const int32_t set = global_calc_var.char_code;
    const bool wide_letters = (set == CALC_CHAR_CODE_GB18030 || set == CALC_CHAR_CODE_UTF8) &&
                              calc_var_get_case_conversion_enhanced(session) != 0;
    const uint8_t* utf8_marks = to_upper ? mbs_upper_mark_utf8 : mbs_lower_mark_utf8;
    const u8 from_a = to_upper ? 'a' : 'A';
    uint32_t i = 0;
    while (i < length) {
        const int32_t l = step(text + i, length - i);
        // A character cut by the length stays untouched, and its bytes are left out of *converted,
        // so a caller can tell how much was handled.
        if (l < 0) {
            break;
        }
        const u8 b = at(text, i);
        // Testing the length before the byte keeps a GB18030 trail byte such as 0x61 from being
        // taken for the letter 'a' and turned into a different character.
        if (l == 1) {
            if (b >= from_a && b < from_a + 26) {
                text[i] = static_cast<char>(to_upper ? b - ('a' - 'A') : b + ('a' - 'A'));
            }
        } else if (wide_letters) {
            const bool marked = set == CALC_CHAR_CODE_GB18030 ? mbs_ul_mark_gb18030[b] != 0
                                                              : utf8_marks[b] != 0;
            // The mark table spares most two-byte characters the scan of the rows. Three-byte
            // UTF-8 characters skip the table and go to the rows directly.
            if ((l == 2 && marked) || (l == 3 && set == CALC_CHAR_CODE_UTF8)) {
                convert_pair(set, to_upper, text + i, static_cast<uint32_t>(l));
            }
        }
        i += static_cast<uint32_t>(l);
    }
    if (converted != nullptr) {
        *converted = i;
    }
}

/* A character whose case enhanced conversion may change: comparing it needs
   the upper-cased copies rather than ASCII folding. */
inline bool needs_full_fold(int32_t set, const char* p, int32_t l)
{
    // A negative l from a cut character matches none of the length tests below, so such input
    // answers false and no byte beyond the first is read.
    if (set == CALC_CHAR_CODE_GB18030) {
        return l == 2 && mbs_ul_mark_gb18030[at(p, 0)] != 0;
    }
    if (set == CALC_CHAR_CODE_UTF8) {
        if (l == 2) {
            return mbs_upper_mark_utf8[at(p, 0)] != 0;
        }
        // Only the small full-width letters are recognised here; their capitals begin with 0xEF
        // 0xBC. That is enough because zq_mbsncmp_ncs tests both strings, and two capitals need no
        // conversion to be compared.
        return l == 3 && at(p, 0) == 0xEF && at(p, 1) == 0xBD && at(p, 2) >= 0x81 &&
               at(p, 2) <= 0x9A;
    }
    return false;
}

/* A buffer for a comparison copy: on the stack up to ZQ_MB_STACK_COPY_MAX
   bytes, else from os_malloc; running out of memory here is fatal. */
class CopyBuffer {
public:
    explicit CopyBuffer(uint32_t length)
    {
        // heap_ stays null for short lengths, and data() picks the buffer by that. Since a failed
        // allocation halts, the users of data() do not check for null.
        if (length > ZQ_MB_STACK_COPY_MAX) {
            heap_ = static_cast<char*>(os_malloc(length));
            if (heap_ == nullptr) {
                zq_sys_halt("Out of memory at zq_mbsncmp_ncs_ex", -1);
            }
        }
    }
    ~CopyBuffer() { os_free(heap_); }
    // A copied object would hold the same heap_ pointer, and both destructors would free it.
    CopyBuffer(const CopyBuffer&) = delete;
    CopyBuffer& operator=(const CopyBuffer&) = delete;
    char* data() { return heap_ != nullptr ? heap_ : stack_; }

private:
    char stack_[ZQ_MB_STACK_COPY_MAX + 1];
    char* heap_ = nullptr;
};

} // namespace

// Each macro lists f for consecutive arguments and the larger ones quadruple the smaller, so
// ZQ_R256(f) yields f(0) to f(255) in order: the last item of ZQ_R64(f, 64) is f(64 + 48 + 12 +
// 3), which is f(127). As the functions are constexpr, the tables are filled without any start-up
// code.
#define ZQ_R4(f, i) f(i), f(i + 1), f(i + 2), f(i + 3)
#define ZQ_R16(f, i) ZQ_R4(f, i), ZQ_R4(f, i + 4), ZQ_R4(f, i + 8), ZQ_R4(f, i + 12)
#define ZQ_R64(f, i) ZQ_R16(f, i), ZQ_R16(f, i + 16), ZQ_R16(f, i + 32), ZQ_R16(f, i + 48)
#define ZQ_R256(f) ZQ_R64(f, 0), ZQ_R64(f, 64), ZQ_R64(f, 128), ZQ_R64(f, 192)

/* The tables hold their content from load on, so that nothing reads them
   empty before a host initialises; zq_mbs_ncs_map_init rebuilds the same. */
uint8_t mbs_ncs_map[256] = {ZQ_R256(ncs_byte)};
uint8_t mbs_upper_mark_utf8[256] = {ZQ_R256(upper_mark_byte)};
uint8_t mbs_lower_mark_utf8[256] = {ZQ_R256(lower_mark_byte)};
uint8_t mbs_ul_mark_gb18030[256] = {ZQ_R256(gb_mark_byte)};

#undef ZQ_R256
#undef ZQ_R64
#undef ZQ_R16
#undef ZQ_R4

/* Until a host initialises, the slots serve the default set, GB18030, and
   comparison is bytewise. */
zq_mb_char_fun_t zq_mb_char_fun = {
    zq_gb18030_mbstrlen_ex,
    zq_gb18030_mbstrlen_end,
    char_none_unicode_get_alen_reverse3,
    char_none_unicode_get_alen_reverse2,
    char_none_unicode_get_alen_reverse,
    zq_gb18030_char_len,
    zq_mbs_memcmp,
    zq_gb18030_char_len_ex,
};

extern "C" {

/* ---- per-set primitives ---- */

int32_t zq_utf8_char_len(const char* text)
{
    return Utf8Set::len(text);
}

int32_t zq_gb18030_char_len(const char* text)
{
    return Gb18030Set::len(text);
}

int32_t zq_korean_char_len(const char* text)
{
    return KoreanSet::len(text);
}

int32_t zq_utf8_char_len_ex(const char* text, uint32_t remaining)
{
    return Utf8Set::len_ex(text, remaining);
}

int32_t zq_gb18030_char_len_ex(const char* text, uint32_t remaining)
{
    return Gb18030Set::len_ex(text, remaining);
}

int32_t zq_korean_char_len_ex(const char* text, uint32_t remaining)
{
    return KoreanSet::len_ex(text, remaining);
}

uint32_t zq_utf8_mbstrlen_ex(const char* text, uint32_t length)
{
    return count_chars<Utf8Set>(text, length, nullptr);
}

uint32_t zq_gb18030_mbstrlen_ex(const char* text, uint32_t length)
{
    return count_chars<Gb18030Set>(text, length, nullptr);
}

uint32_t zq_korean_mbstrlen_ex(const char* text, uint32_t length)
{
    return count_chars<KoreanSet>(text, length, nullptr);
}

uint32_t zq_utf8_mbstrlen_end(const char* text, uint32_t length, uint32_t* tail)
{
    return count_chars<Utf8Set>(text, length, tail);
}

uint32_t zq_gb18030_mbstrlen_end(const char* text, uint32_t length, uint32_t* tail)
{
    return count_chars<Gb18030Set>(text, length, tail);
}

uint32_t zq_korean_mbstrlen_end(const char* text, uint32_t length, uint32_t* tail)
{
    return count_chars<KoreanSet>(text, length, tail);
}

/* ---- backward lengths ---- */

uint32_t char_utf8_get_alen_reverse(const char* text, uint32_t position)
{
    // position is the 1-based place of the character's last byte, or equally the number of bytes
    // up to there. 0 gives 0, and a single byte can only be a character of length 1.
    if (position <= 1) {
        return position;
    }
    const uint32_t last = position - 1;
    // For 'a' 0xE4 0xBD 0xA0 and position 4, j goes from 3 over the two continuation bytes to 1,
    // and the answer is 3 - 1 + 1 = 3. The test j > 0 keeps the walk inside a text that begins
    // with continuation bytes.
    uint32_t j = last;
    /* At most five continuation bytes and their lead. */
    while (j > 0 && last - j < 5 && is_utf8_cont(at(text, j))) {
        --j;
    }
    return last - j + 1;
}

uint32_t char_utf8_get_alen_reverse2(const char* text, uint32_t position, const uint32_t* starts,
                                     uint32_t count)
{
    (void)starts;
    (void)count;
    return char_utf8_get_alen_reverse(text, position);
}

uint32_t char_utf8_get_alen_reverse3(const char* text, uint32_t position, const uint32_t* starts,
                                     uint32_t count)
{
    (void)starts;
    (void)count;
    return char_utf8_get_alen_reverse(text, position);
}

uint32_t char_none_unicode_get_alen_reverse(const char* text, uint32_t position)
{
    /* Only the last start before the position matters, so the walk keeps
       that one rather than the starts of all characters. */
    uint32_t i = 0;
    // These sets cannot be read backwards, since a trail byte may look like a lead or like ASCII,
    // so the walk starts at the front and costs time in proportion to position. With 0xB0 0xA1 'a'
    // in the Korean set, position 2 ends with last = 0 and gives 2, position 3 ends with last = 2
    // and gives 1.
    uint32_t last = 0;
    while (i < position) {
        last = i;
        const int32_t l = step(text + i, position - i);
        // The character reaches beyond position; last already holds its start, so the answer is
        // the number of its bytes up to position.
        if (l < 0) {
            break;
        }
        i += static_cast<uint32_t>(l);
    }
    return position - last;
}

// Does the work of char_none_unicode_get_alen_reverse without walking the text, given ascending
// 1-based starts such as zq_mbstrlen_cposition_ex writes. The list must belong to the same text,
// which is not consulted here.
uint32_t char_none_unicode_get_alen_reverse2(const char* text, uint32_t position,
                                             const uint32_t* starts, uint32_t count)
{
    (void)text;
    if (position == 0) {
        return 0;
    }
    /* The last start not beyond the position, by binary search. */
    uint32_t lo = 0;
    uint32_t hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        // With starts 1, 3, 4 and position 2, the search ends at lo = 1; the last start is then 1
        // and the length 2. The loop leaves lo as the count of starts not beyond position.
        if (starts[mid] <= position) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // An empty list, or one that begins after position, is treated as a single character starting
    // at byte 1.
    const uint32_t last_start = lo == 0 ? 1 : starts[lo - 1];
    return position - last_start + 1;
}

uint32_t char_none_unicode_get_alen_reverse3(const char* text, uint32_t position,
                                             const uint32_t* starts, uint32_t count)
{
    return char_none_unicode_get_alen_reverse2(text, position, starts, count);
}

/* ---- installation ---- */

void zq_mbs_ncs_map_init(void)
{
    for (int i = 0; i < 256; ++i) {
        mbs_ncs_map[i] = ncs_byte(i);
        mbs_upper_mark_utf8[i] = upper_mark_byte(i);
        mbs_lower_mark_utf8[i] = lower_mark_byte(i);
        mbs_ul_mark_gb18030[i] = gb_mark_byte(i);
    }
}

// Fills every slot except the bounded length, which zq_init_mb_char_fun_ex sets. After a change of
// char_code both have to run, or bounded and unbounded walks would follow different character
// sets. The table is global and written without a lock here.
void zq_init_mb_char_fun(void* session)
{
    const int32_t set = global_calc_var.char_code;
    zq_mb_char_fun_t& f = zq_mb_char_fun;
    if (set == CALC_CHAR_CODE_UTF8) {
        f.zq_mbstrlen_ex_f = zq_utf8_mbstrlen_ex;
        f.zq_mbstrlen_end_f = zq_utf8_mbstrlen_end;
        f.char_get_alen_reverse3_f = char_utf8_get_alen_reverse3;
        f.char_get_alen_reverse2_f = char_utf8_get_alen_reverse2;
        f.char_get_alen_reverse_f = char_utf8_get_alen_reverse;
        f.zq_mb_char_len_f = zq_utf8_char_len;
    } else {
        // Any code other than UTF-8 and GB18030 ends up with the Korean functions, here and in
        // zq_init_mb_char_fun_ex.
        const bool gb = set == CALC_CHAR_CODE_GB18030;
        f.zq_mbstrlen_ex_f = gb ? zq_gb18030_mbstrlen_ex : zq_korean_mbstrlen_ex;
        f.zq_mbstrlen_end_f = gb ? zq_gb18030_mbstrlen_end : zq_korean_mbstrlen_end;
        f.char_get_alen_reverse3_f = char_none_unicode_get_alen_reverse3;
        f.char_get_alen_reverse2_f = char_none_unicode_get_alen_reverse2;
        f.char_get_alen_reverse_f = char_none_unicode_get_alen_reverse;
        f.zq_mb_char_len_f = gb ? zq_gb18030_char_len : zq_korean_char_len;
    }
    if (global_calc_var.case_sensitive != 0) {
        // The comparison is chosen once, from the settings at this moment; later changes to case
        // sensitivity or to enhanced conversion do not reach the slot until this runs again.
        // GB18030 goes by characters even without enhanced conversion, because its trail bytes
        // include the ASCII letters: 0x81 0x41 and 0x81 0x61 are different characters and must not
        // be folded together.
        f.zq_mbsncmp_fun = zq_mbs_memcmp;
    } else if (set == CALC_CHAR_CODE_GB18030 ||
               calc_var_get_case_conversion_enhanced(session) != 0) {
        f.zq_mbsncmp_fun = zq_mbsncmp_ncs;
    } else {
        f.zq_mbsncmp_fun = zq_strncmp_ncs;
    }
    zq_mbs_ncs_map_init();
}

void zq_init_mb_char_fun_ex(void)
{
    const int32_t set = global_calc_var.char_code;
    zq_mb_char_fun.zq_mb_char_len_f_ex = set == CALC_CHAR_CODE_UTF8      ? zq_utf8_char_len_ex
                                         : set == CALC_CHAR_CODE_GB18030 ? zq_gb18030_char_len_ex
                                                                         : zq_korean_char_len_ex;
}

/* ---- dispatchers ---- */

int32_t zq_mb_char_get_len(const char* text)
{
    return zq_mb_char_fun.zq_mb_char_len_f(text);
}

int32_t nlike_get_movelen(const char* text)
{
    return zq_mb_char_fun.zq_mb_char_len_f(text);
}

int32_t zq_mb_char_get_len_ex(const char* text, uint32_t remaining)
{
    return zq_mb_char_fun.zq_mb_char_len_f_ex(text, remaining);
}

uint32_t zq_mbstrlen_ex(const char* text, uint32_t length)
{
    return zq_mb_char_fun.zq_mbstrlen_ex_f(text, length);
}

uint32_t zq_mbstrlen_end(const char* text, uint32_t length, uint32_t* tail)
{
    return zq_mb_char_fun.zq_mbstrlen_end_f(text, length, tail);
}

uint32_t char_get_alen_reverse(const char* text, uint32_t position)
{
    return zq_mb_char_fun.char_get_alen_reverse_f(text, position);
}

uint32_t char_get_alen_reverse2(const char* text, uint32_t position, const uint32_t* starts,
                                uint32_t count)
{
    return zq_mb_char_fun.char_get_alen_reverse2_f(text, position, starts, count);
}

uint32_t char_get_alen_reverse3(const char* text, uint32_t position, const uint32_t* starts,
                                uint32_t count)
{
    return zq_mb_char_fun.char_get_alen_reverse3_f(text, position, starts, count);
}

int32_t zq_mbsncmp_f(void* session, const char* a, const char* b, uint32_t length)
{
    return zq_mb_char_fun.zq_mbsncmp_fun(session, a, b, length);
}

const char* zq_mbsinc(const char* text)
{
    // On the terminating NUL the pointer stays where it is, so repeated calls cannot leave the
    // text.
    return *text == '\0' ? text : text + nul_step(text);
}

const char* zq_mbsinc_ex(const char* text, uint32_t length)
{
    const int32_t l = step(text, length);
    // Null means that no further character follows: the current one is cut or ends exactly at
    // length. A returned pointer therefore has at least one byte left to read.
    if (l < 0 || static_cast<uint32_t>(l) >= length) {
        return nullptr;
    }
    return text + l;
}

/* ---- lengths, offsets and copies ---- */

uint32_t zq_mbstrlen(const char* text)
{
    uint32_t n = 0;
    while (*text != '\0') {
        text += nul_step(text);
        ++n;
    }
    return n;
}

uint32_t zq_mbsnccnt(const char* text, uint32_t length)
{
    uint32_t i = 0;
    uint32_t n = 0;
    // Ends at whichever comes first, the length, a NUL on a character start or a cut character,
    // which is not counted.
    while (i < length && text[i] != '\0') {
        const int32_t l = step(text + i, length - i);
        if (l < 0) {
            break;
        }
        i += static_cast<uint32_t>(l);
        ++n;
    }
    return n;
}

char* zq_mbscpy(char* destination, const char* source)
{
    // memmove allows source and destination to overlap; the added 1 carries the terminating NUL
    // along.
    std::memmove(destination, source, std::strlen(source) + 1);
    return destination;
}

// Copies whole characters only and, unlike strncpy, always terminates and never pads. The
// destination needs length + 1 bytes, since all length bytes may be used before the NUL.
char* zq_mbsncpy(char* destination, const char* source, uint32_t length)
{
    uint32_t i = 0;
    while (i < length && source[i] != '\0') {
        const int32_t l = step(source + i, length - i);
        if (l < 0) {
            break;
        }
        /* A NUL inside the character ends the source there: it is cut. */
        int32_t k = 1;
        while (k < l && source[i + static_cast<uint32_t>(k)] != '\0') {
            ++k;
        }
        // With 0xE4 followed by a NUL and enough length left, step reports 3 bytes but k stops at
        // 1. Leaving the loop here keeps that fragment out of the copy.
        if (k < l) {
            break;
        }
        i += static_cast<uint32_t>(l);
    }
    std::memmove(destination, source, i);
    destination[i] = '\0';
    return destination;
}

uint32_t zq_mbget_byte_offset(const char* text, uint32_t length, uint32_t n)
{
    uint32_t i = 0;
    // Fewer than n whole characters give 0xFFFFFFFF, so offset 0 stays a valid answer for n = 0.
    // zq_mbget_bytelen answers 0 in both cases, and its callers cannot tell them apart.
    return skip_whole(text, length, n, &i) ? i : 0xFFFFFFFFU;
}

uint32_t zq_mbget_bytelen(const char* text, uint32_t length, uint32_t n)
{
    uint32_t i = 0;
    return skip_whole(text, length, n, &i) ? i : 0;
}

const char* zq_mbsninc(const char* text, uint32_t n)
{
    for (uint32_t k = 0; k < n && *text != '\0'; ++k) {
        text += nul_step(text);
    }
    return text;
}

// Moves n characters on and reports the bytes left. Unlike the walks built on walk_whole, it
// counts a cut last character as one and goes to the end of the text. For "abc", n = 3 answers the
// end with 0 remaining, while n = 4 answers null.
const char* zq_mbsninc_ex(const char* text, uint32_t length, int32_t n, uint32_t* remaining)
{
    if (n < 1) {
        *remaining = length;
        return text;
    }
    uint32_t i = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (i >= length) {
            *remaining = 0;
            return nullptr;
        }
        const int32_t l = step(text + i, length - i);
        i = l < 0 ? length : i + static_cast<uint32_t>(l);
    }
    *remaining = length - i;
    return text + i;
}

// All or nothing: with fewer than skip + count whole characters the answer is null and *bytes
// stays 0. For 'a', a two-byte character and 'b', skip 1 and count 1 answer text + 1 with *bytes
// 2.
const char* zq_mbsninc_count_ex(const char* text, uint32_t length, int32_t skip, int32_t count,
                                uint32_t* bytes)
{
    *bytes = 0;
    // Has to precede the casts below, which would turn a negative count into a huge one.
    if (skip < 0 || count < 0) {
        return nullptr;
    }
    uint32_t i = 0;
    if (!skip_whole(text, length, static_cast<uint32_t>(skip), &i)) {
        return nullptr;
    }
    const uint32_t start = i;
    if (!skip_whole(text, length, static_cast<uint32_t>(count), &i)) {
        return nullptr;
    }
    *bytes = i - start;
    return text + start;
}

// Copies up to n characters after the first skip ones and answers how many were copied. The buffer
// gets no terminating NUL; *out_length tells its filled bytes. *cut is set only if a walk really
// ran into a cut character, so it is 0 when n was reached before it.
uint32_t zq_mbsubstr_end(const char* text, uint32_t length, uint32_t skip, uint32_t n,
                         char* buffer, uint32_t* out_length, int32_t* cut)
{
    uint32_t i = 0;
    bool was_cut = false;
    *out_length = 0;
    if (walk_whole(text, length, skip, &i, &was_cut) < skip) {
        *cut = was_cut ? 1 : 0;
        return 0;
    }
    const uint32_t start = i;
    const uint32_t copied = walk_whole(text, length, n, &i, &was_cut);
    *cut = was_cut ? 1 : 0;
    if (i > start) {
        std::memcpy(buffer, text + start, i - start);
    }
    *out_length = i - start;
    return copied;
}

uint32_t zq_mbgetstr_end(const char* text, uint32_t length, uint32_t n, char* buffer,
                         uint32_t* bytes, uint32_t* tail)
{
    uint32_t i = 0;
    bool was_cut = false;
    const uint32_t copied = walk_whole(text, length, n, &i, &was_cut);
    *tail = was_cut ? length - i : 0;
    if (i > 0) {
        std::memcpy(buffer, text, i);
    }
    *bytes = i;
    return copied;
}

// Copies as many of the first n characters as fit into budget bytes without splitting one. For 'a'
// and a three-byte character with n = 2 and budget 3, the second would end at 4, so *bytes and
// *chars become 1 and the answer is 0. A null destination only measures.
int32_t zq_mbcpy_chars(const char* text, uint32_t length, uint32_t n, char* destination,
                       uint32_t budget, uint32_t* bytes, uint32_t* chars)
{
    uint32_t i = 0;
    const uint32_t taken = walk_whole(text, length, n, &i, nullptr, budget);
    if (destination != nullptr && i > 0) {
        std::memcpy(destination, text, i);
    }
    *bytes = i;
    *chars = taken;
    return taken == n ? 1 : 0;
}

uint32_t zq_mbstrlen_cposition_ex(const char* text, uint32_t length, uint32_t* starts,
                                  uint32_t* count)
{
    uint32_t i = 0;
    uint32_t n = 0;
    while (i < length) {
        // The start is stored before the length is known, so a cut last character is listed and
        // counted here, although zq_mbstrlen_ex leaves it out. With one-byte characters
        // throughout, starts needs length entries.
        starts[n++] = i + 1;
        const int32_t l = step(text + i, length - i);
        if (l < 0) {
            break;
        }
        i += static_cast<uint32_t>(l);
    }
    *count = n;
    return n;
}

uint32_t zq_mbstrlen_cposition_ex2(const char* text, uint32_t length, uint32_t* starts,
                                   uint32_t* count)
{
    return zq_mbstrlen_cposition_ex(text, length, starts, count);
}

uint32_t zq_mbstrlen_cflag_arr(const char* text, uint32_t length, uint8_t* flags)
{
    if (length > 0) {
        std::memset(flags, 0, length);
    }
    uint32_t i = 0;
    uint32_t n = 0;
    while (i < length) {
        // As in zq_mbstrlen_cposition_ex, a cut last character still gets its flag and is counted.
        // flags must hold one byte for each byte of text.
        flags[i] = 1;
        ++n;
        const int32_t l = step(text + i, length - i);
        if (l < 0) {
            break;
        }
        i += static_cast<uint32_t>(l);
    }
    return n;
}

// Tells whether the 0-based position is a character start. If not, *base grows by the offset of
// the next start: in a text of two-byte characters, position 1 adds 2. On success *base is
// untouched, and position equal to length counts as a start when the last character is whole.
int32_t zq_char_start(const char* text, uint32_t length, uint32_t position, uint32_t* base)
{
    uint32_t i = 0;
    while (i < position && i < length) {
        const int32_t l = step(text + i, length - i);
        if (l < 0) {
            /* The position lies in a character cut by the end. */
            *base += length;
            return 0;
        }
        i += static_cast<uint32_t>(l);
    }
    if (i == position) {
        return 1;
    }
    *base += i < length ? i : length;
    return 0;
}

// Like zq_char_start, but *offset is set rather than increased, also on success. A position inside
// a character gives the start after it and 0; one beyond the text or inside a cut character gives
// length and 0.
int32_t zq_next_char_start_ex(const char* text, uint32_t length, uint32_t position,
                              uint32_t* offset)
{
    uint32_t i = 0;
    while (i < position) {
        const int32_t l = i < length ? step(text + i, length - i) : -1;
        if (l < 0) {
            *offset = length;
            return 0;
        }
        i += static_cast<uint32_t>(l);
    }
    *offset = i;
    return i == position ? 1 : 0;
}

int32_t zq_mbget_valid_chars(const char* text, uint32_t length, uint32_t* chars, uint32_t* bytes)
{
    uint32_t tail = 0;
    *chars = zq_mbstrlen_end(text, length, &tail);
    *bytes = length - tail;
    return tail != 0 ? ZQERR_STR_NOT_INTEGRATED : 0;
}

int32_t zq_translate_from_str_has_mb(const char* text, uint32_t length)
{
    uint32_t i = 0;
    while (i < length) {
        if (at(text, i) < 0x80) {
            ++i;
            continue;
        }
        // A cut character answers a negative length and so counts as multibyte too. High bytes
        // that are characters of their own, such as 0x80 in the Korean set, do not.
        if (step(text + i, length - i) != 1) {
            return 1;
        }
        ++i;
    }
    return 0;
}

/* ---- comparisons ---- */

int32_t zq_mbs_memcmp(void* session, const char* a, const char* b, uint32_t length)
{
    (void)session;
    // memcmp serves as a quick test for equality; only its sign is defined, so the byte difference
    // that callers get comes from first_diff.
    if (length == 0 || std::memcmp(a, b, length) == 0) {
        return 0;
    }
    return first_diff(a, b, length);
}

// n counts the characters of a, and they alone fix how many bytes are compared. If b ends earlier,
// its NUL differs from a's byte there and the loop returns before reading beyond it.
int32_t zq_mbsncmp(const char* a, const char* b, uint32_t n)
{
    uint32_t bytes = 0;
    uint32_t k = 0;
    for (; k < n && a[bytes] != '\0'; ++k) {
        bytes += nul_step(a + bytes);
    }
    // For "ab" against "abc" with n = 3, bytes becomes 3 and the NUL is compared with 'c', so a
    // sorts first. With n = 2 the NUL stays out and the answer is 0.
    if (k < n) {
        ++bytes; /* a ended first: its NUL takes part, as in strncmp */
    }
    for (uint32_t i = 0; i < bytes; ++i) {
        if (a[i] != b[i]) {
            return static_cast<int32_t>(at(a, i)) - static_cast<int32_t>(at(b, i));
        }
        if (a[i] == '\0') {
            break;
        }
    }
    return 0;
}

int32_t zq_mbsncmp_ex(const char* a, uint32_t a_length, const char* b, uint32_t b_length,
                      uint32_t n)
{
    uint32_t i = 0;
    for (uint32_t k = 0; k < n && i < a_length; ++k) {
        const int32_t l = step(a + i, a_length - i);
        // A cut last character of a takes part with the bytes it has.
        i = l < 0 ? a_length : i + static_cast<uint32_t>(l);
    }
    // The byte count comes from a and is capped by b_length to keep reads inside b; the answer
    // speaks only for these common bytes.
    return first_diff(a, b, i < b_length ? i : b_length);
}

// Walks by the characters of a. One-byte characters are compared through mbs_ncs_map, longer ones
// byte by byte, so trail bytes are never folded. Both texts must have length bytes.
int32_t zq_mbsncmp_ncs(void* session, const char* a, const char* b, uint32_t length)
{
    if (length == 0 || std::memcmp(a, b, length) == 0) {
        return 0;
    }
    const bool enhanced = calc_var_get_case_conversion_enhanced(session) != 0;
    const int32_t set = global_calc_var.char_code;
    uint32_t i = 0;
    while (i < length) {
        const uint32_t remaining = length - i;
        const int32_t la = step(a + i, remaining);
        if (la < 0) {
            // A single leftover byte is still compared through the map, as b may have a letter
            // there; a longer fragment is compared exactly.
            if (remaining == 1) {
                return static_cast<int32_t>(mbs_ncs_map[at(a, i)]) -
                       static_cast<int32_t>(mbs_ncs_map[at(b, i)]);
            }
            return first_diff(a + i, b + i, remaining);
        }
        // Both sides are tested because either may hold the small form. Starting over from the
        // beginning is harmless: what was passed so far differs at most in ASCII case, and the
        // upper-cased copies agree there.
        if (enhanced && (needs_full_fold(set, a + i, la) ||
                         needs_full_fold(set, b + i, step(b + i, remaining)))) {
            return zq_mbsncmp_ncs_ex(session, a, b, length);
        }
        if (la == 1) {
            const int32_t x = mbs_ncs_map[at(a, i)];
            const int32_t y = mbs_ncs_map[at(b, i)];
            if (x != y) {
                return x - y;
            }
        } else {
            const int32_t d = first_diff(a + i, b + i, static_cast<uint32_t>(la));
            if (d != 0) {
                return d;
            }
        }
        i += static_cast<uint32_t>(la);
    }
    return 0;
}

// Upper-cases copies of both texts and compares those, since the arguments are const and
// conversion works in place. Conversion keeps the byte length, so one length fits all four
// buffers. A cut last character is compared as it was copied.
int32_t zq_mbsncmp_ncs_ex(void* session, const char* a, const char* b, uint32_t length)
{
    CopyBuffer copy_a(length);
    CopyBuffer copy_b(length);
    std::memcpy(copy_a.data(), a, length);
    std::memcpy(copy_b.data(), b, length);
    zq_mbsupper_low(session, copy_a.data(), length, nullptr);
    zq_mbsupper_low(session, copy_b.data(), length, nullptr);
    return first_diff(copy_a.data(), copy_b.data(), length);
}

int32_t zq_mbsncmp_with_flag_f(void* session, const char* a, const char* b, uint32_t length,
                               uint32_t flags)
{
    // The bytewise flag wins when both are given; with neither, the comparison installed by
    // zq_init_mb_char_fun decides. The choice below repeats the one made there, but reads the
    // settings at each call and ignores case_sensitive.
    if ((flags & ZQ_MBSNCMP_FLAG_BYTEWISE) != 0) {
        return zq_mbs_memcmp(session, a, b, length);
    }
    if ((flags & ZQ_MBSNCMP_FLAG_NCS) == 0) {
        return zq_mbsncmp_f(session, a, b, length);
    }
    if (global_calc_var.char_code == CALC_CHAR_CODE_GB18030 ||
        calc_var_get_case_conversion_enhanced(session) != 0) {
        return zq_mbsncmp_ncs(session, a, b, length);
    }
    return zq_strncmp_ncs(session, a, b, length);
}

// Compares the last length bytes of a with b, going forward from there: a = "hello" with a_length
// 5, b = "lo" and length 2 gives 0. The -1 for an a that is too short also keeps the subtraction
// below from wrapping.
int32_t zq_memrcmp(const char* a, const char* b, uint32_t length, uint32_t a_length)
{
    if (length > a_length) {
        return -1;
    }
    return first_diff(a + (a_length - length), b, length);
}

/* ---- letter case ---- */

void zq_mbsupper_low(void* session, char* text, uint32_t length, uint32_t* converted)
{
    convert_case(session, true, text, length, converted);
}

void zq_mbslower_low(void* session, char* text, uint32_t length, uint32_t* converted)
{
    convert_case(session, false, text, length, converted);
}

} // extern "C"
