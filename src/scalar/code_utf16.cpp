/* UTF-16 conversion of the code pages and the GBK/GB18030 bridge. Every
   converter is one walk over the source written once as a template over its
   output: a sink that writes into the caller's buffer, or one that only
   counts, so that each estimator measures exactly what its converter
   writes. Lookups go through the indexes of the UTF-16 tables (code_tables.h). */
#include "scalar/code_utf16.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "common/err_catalog.h"
#include "scalar/code_ascii.h"
#include "scalar/code_mblen.h"
#include "scalar/code_page.h"
#include "scalar/scalar_local.h"

namespace {

using ziz_scalar::bytes;

constexpr uint32_t kFullWidthQuestion = 0xFF1Fu;
constexpr uint32_t kReplacement = 0xFFFDu;

// Copies the two bytes rather than dereferencing a uint16_t pointer, since a unit may start at an
// odd address. The unit is taken in the machine's own byte order, and put16 writes it the same
// way.
uint16_t load16(const uint8_t* p)
{
    uint16_t u;
    std::memcpy(&u, p, 2);
    return u;
}

/* ---------------------------------------------------------------- output */

class WriteSink {
public:
    // A null buffer or a size of zero or less becomes capacity 0, so full() holds from the start
    // and a walk ends before it writes through d_.
    WriteSink(char* dst, int64_t cap)
        : d_(reinterpret_cast<uint8_t*>(dst)), cap_(dst != nullptr && cap > 0 ? cap : 0)
    {
    }
    bool full() const { return pos_ >= cap_; }
    // Compares the space left, not pos_ + n with cap_, so a large n cannot overflow the sum.
    bool room(int64_t n) const { return cap_ - pos_ >= n; }
    int64_t left() const { return cap_ - pos_; }
    // No bounds check here or in the other writers: the walk must have asked full(), room() or
    // left() first.
    void put(uint8_t b) { d_[pos_++] = b; }
    void put16(uint16_t u)
    {
        std::memcpy(d_ + pos_, &u, 2);
        pos_ += 2;
    }
    void copy(const uint8_t* s, int64_t n)
    {
        std::memcpy(d_ + pos_, s, static_cast<size_t>(n));
        pos_ += n;
    }
    /* One character's bytes: a call to memcpy of a variable 1 to 4 bytes
       costs more than the copy. */
    void copy_char(const uint8_t* s, int32_t n)
    {
        for (int32_t k = 0; k < n; ++k) {
            d_[pos_ + k] = s[k];
        }
        pos_ += n;
    }
    /* ASCII bytes widened to units, or ASCII units narrowed to bytes. */
    void widen(const uint8_t* s, int64_t n)
    {
        uint8_t* o = d_ + pos_;
        for (int64_t k = 0; k < n; ++k) {
            const uint16_t u = s[k];
            std::memcpy(o + 2 * k, &u, 2);
        }
        pos_ += 2 * n;
    }
    // Keeps the low byte of each unit, which loses nothing because walk_from_utf16 passes runs
    // that ascii_unit_run found to be below 0x80.
    void narrow(const uint8_t* s, int64_t n)
    {
        uint8_t* o = d_ + pos_;
        for (int64_t k = 0; k < n; ++k) {
            o[k] = static_cast<uint8_t>(load16(s + 2 * k));
        }
        pos_ += n;
    }
    int64_t written() const { return pos_; }

private:
    uint8_t* d_;
    int64_t cap_;
    int64_t pos_ = 0;
};

// Has the same members as WriteSink, so a walk compiles against either. It has no limit, so
// ZQ_CVT_OUTPUT_FULL cannot arise from it and an estimate ends at the end of the text or at a bad
// character.
class CountSink {
public:
    static constexpr bool full() { return false; }
    static constexpr bool room(int64_t) { return true; }
    // The largest value makes every std::min against the remaining source choose the source, also
    // after a walk has halved it.
    static constexpr int64_t left() { return std::numeric_limits<int64_t>::max(); }
    void put(uint8_t) { ++pos_; }
    void put16(uint16_t) { pos_ += 2; }
    void copy(const uint8_t*, int64_t n) { pos_ += n; }
    void copy_char(const uint8_t*, int32_t n) { pos_ += n; }
    void widen(const uint8_t*, int64_t n) { pos_ += 2 * n; }
    void narrow(const uint8_t*, int64_t n) { pos_ += n; }
    int64_t written() const { return pos_; }

private:
    int64_t pos_ = 0;
};

/* How far a walk got. */
struct Walk {
    int32_t rc = ZQ_CVT_OK;
    uint64_t chars = 0;
    // Source bytes consumed. On an early stop it is the start of the character that was not
    // converted, so a caller can go on from there.
    int64_t used = 0;
};

// Any of the three counters may be null when the caller has no use for it.
void report(const Walk& w, int64_t written, uint64_t* n_chars, int64_t* n_used,
            int64_t* n_written)
{
    if (n_chars != nullptr) {
        *n_chars = w.chars;
    }
    if (n_used != nullptr) {
        *n_used = w.used;
    }
    if (n_written != nullptr) {
        *n_written = written;
    }
}

/* Length of the leading run of units below 0x80, at most `limit` units. */
int64_t ascii_unit_run(const uint8_t* s, int64_t limit)
{
    int64_t j = 0;
    for (; j + 4 <= limit; j += 4) {
        uint64_t w;
        std::memcpy(&w, s + 2 * j, 8);
        // Tests four units at once: in each 16-bit lane 0xFF80 keeps the bits that a unit below
        // 0x80 has clear. 0x0041 leaves 0, 0x00E9 leaves 0x80 and ends the loop. The lanes are
        // alike, so their order in the word does not matter.
        if ((w & 0xFF80FF80FF80FF80ull) != 0) {
            break;
        }
    }
    // Finds the exact end inside the block that failed the test, and covers the last one to three
    // units that fill no block.
    while (j < limit && load16(s + 2 * j) < 0x80) {
        ++j;
    }
    return j;
}

/* Writes the bytes of a packed code from its highest non-zero one (a zero
   code is one zero byte), most significant first. */
int pack_out(uint32_t v, uint8_t* out)
{
    // The byte count follows from the size of the value: 0xA2E3 gives two bytes, A2 E3, and
    // 0x8336C934 gives four. `out` therefore needs room for four.
    const int n = v > 0xFFFFFFu ? 4 : v > 0xFFFFu ? 3 : v > 0xFFu ? 2 : 1;
    for (int k = 0; k < n; ++k) {
        out[k] = static_cast<uint8_t>(v >> (8 * (n - 1 - k)));
    }
    return n;
}

// Joins n bytes, first byte most significant, into the form the table keys have. The two-byte
// branch is a shortcut with the same result as the loop; n may be at most 4.
uint32_t pack_in(const uint8_t* s, int32_t n)
{
    if (n == 2) {
        return (uint32_t{s[0]} << 8) | s[1];
    }
    uint32_t v = 0;
    for (int32_t k = 0; k < n; ++k) {
        v = (v << 8) | s[k];
    }
    return v;
}

// Chooses the substitute for an unmapped character in both directions: the full-width question
// mark for these two pages, a plain '?' for the other table pages.
bool wide_question_page(int32_t code) { return code == PG_GBK || code == PG_GB18030; }

// Null for pages converted by arithmetic (UTF-8, ISO-8859-1, ISO-8859-11) as well as for pages
// without UTF-16 support. table_to_utf16 turns null into ZQERR_CHAR_CODE, so a caller must handle
// the arithmetic pages first.
const code_map_table* local_to_utf16_table(int32_t code)
{
    switch (code) {
    case PG_GBK: return &LU16mapGBK;
    case PG_ISO_8859_9: return &LU16mapISO8859_9;
    case PG_EUC_KR: return &LU16mapEUCKR;
    case PG_GB18030: return &LU16mapGB18030_2022;
    default: return nullptr;
    }
}

// Must list the same pages as local_to_utf16_table, because has_utf16 asks that one alone.
const code_map_table* utf16_to_local_table(int32_t code)
{
    switch (code) {
    case PG_GBK: return &U16LmapGBK;
    case PG_ISO_8859_9: return &U16LmapISO8859_9;
    case PG_EUC_KR: return &U16LmapEUCKR;
    case PG_GB18030: return &U16LmapGB18030_2022;
    default: return nullptr;
    }
}

/* ------------------------------------------------- code page to UTF-16 */

enum class Step { ok, bad };

// A decoded character: its code point and the source bytes it took. The decoders fill it when they
// answer Step::ok; after Step::bad it must not be read.
struct Char {
    uint32_t cp;
    int32_t len;
};

/* UTF-8 with checked continuation bytes and sequences of up to six. */
struct Utf8Strict {
    Step operator()(const uint8_t* s, int64_t rem, Char& c) const
    {
        const uint8_t b = s[0];
        int32_t need;
        uint32_t cp;
        // The lowest second byte allowed after the lead. It rises for E0, F0, F8 and FC to refuse
        // forms longer than needed: E0 80 80 would spell U+0000 in three bytes and fails because
        // 80 is below A0.
        uint8_t min2 = 0x80;
        if (b < 0x80) {
            c = {b, 1};
            return Step::ok;
        }
        // 0x80..0xBF are continuation bytes and cannot begin a character; C0 and C1 could only
        // spell code points below 0x80 in two bytes.
        if (b < 0xC2) {
            return Step::bad;
        } else if (b <= 0xDF) {
            need = 1;
            cp = b & 0x1Fu;
        } else if (b <= 0xEF) {
            need = 2;
            cp = b & 0x0Fu;
            min2 = b == 0xE0 ? 0xA0 : 0x80;
        } else if (b <= 0xF7) {
            need = 3;
            cp = b & 0x07u;
            min2 = b == 0xF0 ? 0x90 : 0x80;
        } else if (b <= 0xFB) {
            need = 4;
            cp = b & 0x03u;
            min2 = b == 0xF8 ? 0x88 : 0x80;
        } else if (b <= 0xFD) {
            need = 5;
            cp = b & 0x01u;
            min2 = b == 0xFC ? 0x84 : 0x80;
        } else {
            return Step::bad;
        }
        // `rem` counts the lead byte too, so it must exceed `need`. The test comes before the loop
        // to keep it from reading past the source; a cut character gets the same answer as a
        // malformed one.
        if (rem <= need) {
            return Step::bad;
        }
        for (int32_t k = 1; k <= need; ++k) {
            const uint8_t t = s[k];
            if (t < (k == 1 ? min2 : 0x80) || t > 0xBF) {
                return Step::bad;
            }
            // Six bits come in per continuation byte. E4 B8 AD starts with 4, becomes 0x138 after
            // B8 and 0x4E2D after AD.
            cp = (cp << 6) | (t & 0x3Fu);
        }
        c = {cp, need + 1};
        return Step::ok;
    }
};

// Each byte value is its own code point, so this decoder has no failing case.
struct Latin1Decode {
    Step operator()(const uint8_t* s, int64_t, Char& c) const
    {
        c = {s[0], 1};
        return Step::ok;
    }
};

/* TIS-620: the Thai letters sit 0x0D60 below their code points. */
bool tis620_byte(uint32_t b) { return (b >= 0xA1 && b <= 0xDA) || (b >= 0xDF && b <= 0xFB); }

struct Tis620Decode {
    Step operator()(const uint8_t* s, int64_t, Char& c) const
    {
        const uint8_t b = s[0];
        if (b < 0x80) {
            c = {b, 1};
            return Step::ok;
        }
        // Bytes 0x80..0xA0, 0xDB..0xDE and 0xFC..0xFF have no character here and fail the text; no
        // substitute is written, unlike in TableDecode.
        if (!tis620_byte(b)) {
            return Step::bad;
        }
        // For example 0xA1 + 0x0D60 = U+0E01.
        c = {b + 0x0D60u, 1};
        return Step::ok;
    }
};

struct TableDecode {
    int32_t code;
    // Has to be the index of the table local_to_utf16_table gives for `code`, since the key is cut
    // by the length rules of that page.
    code_map_index table;

    Step operator()(const uint8_t* s, int64_t rem, Char& c) const
    {
        const uint8_t b = s[0];
        if (b < 0x80) {
            c = {b, 1};
            return Step::ok;
        }
        /* A GB18030 lead at the end counts as a cut two-byte character. */
        const int32_t len = ziz::code::char_len(code, s, rem);
        // Must precede pack_in, which reads all `len` bytes.
        if (len > rem) {
            return Step::bad;
        }
        const uint32_t key = pack_in(s, len);
        uint32_t cp;
        // A code missing from the table does not fail the text. It is consumed with its full
        // length and yields one substitute, so the walk stays in step with the character
        // boundaries.
        if (code_map_find(table, key, &cp) == 0) {
            if (code == PG_GB18030 && len == 4) {
                // The supplementary planes are computed, not looked up. A four-byte code outside
                // them that the table lacks comes back as U+FFFD.
                cp = zq_gb18030_to_unicode(key);
            } else {
                cp = wide_question_page(code) ? kFullWidthQuestion : '?';
            }
        }
        c = {cp, len};
        return Step::ok;
    }
};

/* One unit, or a surrogate pair above U+FFFF; past U+10FFFF (only the long
   UTF-8 forms reach there) the replacement character. */
int to_units(uint32_t cp, uint16_t* u)
{
    if (cp <= 0xFFFF) {
        u[0] = static_cast<uint16_t>(cp);
        return 1;
    }
    if (cp > 0x10FFFF) {
        u[0] = static_cast<uint16_t>(kReplacement);
        return 1;
    }
    // U+1F600 gives n = 0xF600; its upper ten bits are 0x3D and its lower ten 0x200, hence the
    // pair D83D DE00.
    const uint32_t n = cp - 0x10000;
    u[0] = static_cast<uint16_t>(0xD800 + (n >> 10));
    u[1] = static_cast<uint16_t>(0xDC00 + (n & 0x3FF));
    return 2;
}

// Converts until the source ends, the output is full or the decoder refuses. ASCII is handled in
// the loop itself, so `decode` is called here for bytes from 0x80 up. `i` moves on after a
// character has been written whole, which keeps w.used on a character boundary.
template <class Sink, class Decode>
Walk walk_to_utf16(const uint8_t* s, int64_t n, Sink& out, const Decode& decode)
{
    Walk w;
    int64_t i = 0;
    while (i < n && !out.full()) {
        if (s[i] < 0x80) {
            /* In mixed text most runs are one byte long: not worth a scan. */
            if (i + 1 == n || s[i + 1] >= 0x80) {
                // full() is false with a single free byte, yet a unit needs two.
                if (!out.room(2)) {
                    w.rc = ZQ_CVT_OUTPUT_FULL;
                    break;
                }
                out.put16(s[i]);
                ++i;
                ++w.chars;
                continue;
            }
            // The limit is in characters: each takes one source byte and two output bytes. With
            // one output byte left it is 0, and the empty run below is reported as full output
            // instead of looping without progress.
            const int64_t run = code_ascii_run(s + i, std::min(n - i, out.left() / 2));
            if (run == 0) {
                w.rc = ZQ_CVT_OUTPUT_FULL;
                break;
            }
            out.widen(s + i, run);
            i += run;
            w.chars += static_cast<uint64_t>(run);
            continue;
        }
        Char c;
        if (decode(s + i, n - i, c) != Step::ok) {
            w.rc = ZQERR_STR_NOT_INTEGRATED;
            break;
        }
        uint16_t u[2];
        const int k = to_units(c.cp, u);
        // A surrogate pair needs all four bytes at once, so the output cannot end between its
        // halves.
        if (!out.room(2 * k)) {
            w.rc = ZQ_CVT_OUTPUT_FULL;
            break;
        }
        out.put16(u[0]);
        if (k == 2) {
            out.put16(u[1]);
        }
        i += c.len;
        ++w.chars;
    }
    // Reached with source left when the loop condition saw a full buffer, where no branch has set
    // a result. If the output fills exactly as the source ends, the result stays ZQ_CVT_OK.
    if (w.rc == ZQ_CVT_OK && i < n) {
        w.rc = ZQ_CVT_OUTPUT_FULL;
    }
    w.used = i;
    return w;
}

template <class Sink>
Walk table_to_utf16(const uint8_t* s, int64_t n, int32_t code, Sink& out)
{
    // Looked up before the text is touched, so a page without a table is reported with all
    // counters at zero, even for an empty source.
    const code_map_table* table = local_to_utf16_table(code);
    if (table == nullptr) {
        return Walk{ZQERR_CHAR_CODE, 0, 0};
    }
    return walk_to_utf16(s, n, out, TableDecode{code, code_map_index_of(table)});
}

// Chooses the decoder once per text, so the walk is compiled separately for each. Ids with neither
// arithmetic nor a table fall through to table_to_utf16 and end as ZQERR_CHAR_CODE.
template <class Sink>
Walk local_to_utf16(const uint8_t* s, int64_t n, int32_t code, Sink& out)
{
    switch (code) {
    case PG_UTF8: return walk_to_utf16(s, n, out, Utf8Strict{});
    case PG_ISO_8859_1: return walk_to_utf16(s, n, out, Latin1Decode{});
    case PG_ISO_8859_11: return walk_to_utf16(s, n, out, Tis620Decode{});
    default: return table_to_utf16(s, n, code, out);
    }
}

/* ------------------------------------------------- UTF-16 to code page */

/* One character of UTF-16 source: its output bytes and its source bytes. */
struct Encoded {
    // Four bytes hold the longest output, a supplementary character in UTF-8 or GB18030.
    uint8_t b[4];
    int32_t n;
    int32_t used;
};

/* A surrogate pair becomes one four-byte character, the form every UTF-8
   reader takes; a surrogate without its partner has no UTF-8 form and
   fails the text rather than going out as bytes no server accepts. */
struct Utf8Encode {
    Step operator()(const uint8_t* s, int64_t rem, Encoded& e) const
    {
        const uint32_t u = load16(s);
        e.used = 2;
        if (u < 0x80) {
            e.b[0] = static_cast<uint8_t>(u);
            e.n = 1;
        } else if (u < 0x800) {
            e.b[0] = static_cast<uint8_t>(0xC0 | (u >> 6));
            e.b[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
            e.n = 2;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // Zero stands for a missing partner and fails the range test below. That covers a low
            // surrogate that comes first and a high one with fewer than two bytes after it.
            const uint32_t lo = u <= 0xDBFF && rem >= 4 ? load16(s + 2) : 0;
            if (lo < 0xDC00 || lo > 0xDFFF) {
                return Step::bad;
            }
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
            const uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            e.b[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
            e.b[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
            e.b[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
            e.b[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
            e.n = 4;
            e.used = 4;
        } else {
            e.b[0] = static_cast<uint8_t>(0xE0 | (u >> 12));
            e.b[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
            e.b[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
            e.n = 3;
        }
        return Step::ok;
    }
};

// A unit above 0xFF fails the text here, whereas the table pages write a question mark for what
// they cannot express.
struct Latin1Encode {
    Step operator()(const uint8_t* s, int64_t, Encoded& e) const
    {
        const uint32_t u = load16(s);
        if (u > 0xFF) {
            return Step::bad;
        }
        e = {{static_cast<uint8_t>(u)}, 1, 2};
        return Step::ok;
    }
};

struct Tis620Encode {
    Step operator()(const uint8_t* s, int64_t, Encoded& e) const
    {
        const uint32_t u = load16(s);
        if (u < 0x80) {
            e = {{static_cast<uint8_t>(u)}, 1, 2};
            return Step::ok;
        }
        // The inverse of Tis620Decode: U+0E01 less 0x0D60 is 0xA1. A unit that lands outside the
        // Thai byte ranges fails the text.
        if (u < 0x0D60 || !tis620_byte(u - 0x0D60)) {
            return Step::bad;
        }
        e = {{static_cast<uint8_t>(u - 0x0D60)}, 1, 2};
        return Step::ok;
    }
};

struct TableEncode {
    int32_t code;
    code_map_index table;

    Step operator()(const uint8_t* s, int64_t rem, Encoded& e) const
    {
        uint32_t cp = load16(s);
        e.used = 2;
        if (cp < 0x80) {
            e.b[0] = static_cast<uint8_t>(cp);
            e.n = 1;
            return Step::ok;
        }
        // Surrogates are joined for GB18030 alone. For the other table pages each half is looked
        // up as a unit of its own. A high half without its partner fails the text.
        if (code == PG_GB18030 && cp >= 0xD800 && cp <= 0xDBFF) {
            if (rem < 4) {
                return Step::bad;
            }
            const uint32_t lo = load16(s + 2);
            if (lo < 0xDC00 || lo > 0xDFFF) {
                return Step::bad;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            e.used = 4;
        }
        uint32_t v;
        // The table is asked first, so its entries take precedence over the arithmetic for the
        // supplementary planes.
        if (code_map_find(table, cp, &v) != 0) {
            e.n = pack_out(v, e.b);
        } else if (code == PG_GB18030 && cp > 0xFFFF) {
            // Here cp comes from a checked pair and lies in U+10000..U+10FFFF, so the result
            // cannot be the 0 that means no such character. U+10000 goes through packed UTF-8 F0
            // 90 80 80 to 90 30 81 30.
            e.n = pack_out(zq_utf8_gb18030_ex(zq_unicode2utf8(cp)), e.b);
        } else if (wide_question_page(code)) {
            // A3 BF is the full-width question mark in both pages. It takes two bytes, which
            // counts towards the estimate as well.
            e.b[0] = 0xA3;
            e.b[1] = 0xBF;
            e.n = 2;
        } else {
            e.b[0] = '?';
            e.n = 1;
        }
        return Step::ok;
    }
};

// The mirror of walk_to_utf16, with `n` still in bytes and the source advancing by two or four.
// `encode` prepares the bytes in a local Encoded first, so nothing has been written when there
// proves to be no room for them.
template <class Sink, class Encode>
Walk walk_from_utf16(const uint8_t* s, int64_t n, Sink& out, const Encode& encode)
{
    Walk w;
    int64_t i = 0;
    // Needs a whole unit to read; a single byte at the end is left for the check after the loop. A
    // buffer that is not full has at least one byte free, which is all the ASCII branches need.
    while (n - i >= 2 && !out.full()) {
        const uint16_t unit = load16(s + i);
        if (unit < 0x80) {
            /* A lone ASCII unit between other characters needs no scan. */
            if (n - i < 4 || load16(s + i + 2) >= 0x80) {
                out.put(static_cast<uint8_t>(unit));
                i += 2;
                ++w.chars;
                continue;
            }
            // The limit is in units: two source bytes and one output byte each. It is at least 1
            // here and the first unit is ASCII, so the run is never empty and the loop moves on.
            const int64_t run = ascii_unit_run(s + i, std::min((n - i) / 2, out.left()));
            out.narrow(s + i, run);
            i += 2 * run;
            w.chars += static_cast<uint64_t>(run);
            continue;
        }
        Encoded e;
        if (encode(s + i, n - i, e) != Step::ok) {
            w.rc = ZQERR_STR_NOT_INTEGRATED;
            break;
        }
        if (!out.room(e.n)) {
            w.rc = ZQ_CVT_OUTPUT_FULL;
            break;
        }
        out.copy_char(e.b, e.n);
        i += e.used;
        ++w.chars;
    }
    if (w.rc == ZQ_CVT_OK) {
        // Comes before the test for full output: one byte left over can never become a unit, so a
        // larger buffer would not help. With two or more bytes left, the loop can have ended
        // without a result only because the output was full.
        if (n - i == 1) {
            w.rc = ZQERR_STR_NOT_INTEGRATED;
        } else if (i < n) {
            w.rc = ZQ_CVT_OUTPUT_FULL;
        }
    }
    w.used = i;
    return w;
}

template <class Sink>
Walk table_from_utf16(const uint8_t* s, int64_t n, int32_t code, Sink& out)
{
    const code_map_table* table = utf16_to_local_table(code);
    if (table == nullptr) {
        return Walk{ZQERR_CHAR_CODE, 0, 0};
    }
    return walk_from_utf16(s, n, out, TableEncode{code, code_map_index_of(table)});
}

// The arithmetic pages refuse units they cannot express, while the table pages substitute them, so
// the same text may fail for ISO-8859-1 and convert with question marks for EUC-KR.
template <class Sink>
Walk utf16_to_local(const uint8_t* s, int64_t n, int32_t code, Sink& out)
{
    switch (code) {
    case PG_UTF8: return walk_from_utf16(s, n, out, Utf8Encode{});
    case PG_ISO_8859_1: return walk_from_utf16(s, n, out, Latin1Encode{});
    case PG_ISO_8859_11: return walk_from_utf16(s, n, out, Tis620Encode{});
    default: return table_from_utf16(s, n, code, out);
    }
}

/* ------------------------------------------------------ GBK and GB18030 */

/* The GBK codes of 0xFE50..0xFEA0 that keep their two bytes in GB18030. */
constexpr std::array<uint32_t, 14> kGbkKeptCodes = {0xFE51, 0xFE52, 0xFE53, 0xFE59, 0xFE61,
                                                    0xFE66, 0xFE67, 0xFE6C, 0xFE6D, 0xFE76,
                                                    0xFE7E, 0xFE90, 0xFE91, 0xFEA0};

// The ends of the run of 66 four-byte codes that take the place of the GBK codes not kept.
// gb18030_char uses them to skip the lookup for other codes.
constexpr uint32_t kGbFourFirst = 0x8336C934u;
constexpr uint32_t kGbFourLast = 0x8336CF39u;

/* The next four-byte GB18030 code (the last byte runs 0x30..0x39, the third
   0x81..0xFE). */
constexpr uint32_t gb18030_next(uint32_t code)
{
    if ((code & 0xFFu) < 0x39u) {
        return code + 1;
    }
    // Resets the last byte to 0x30 and carries into the third: 0x8336C939 becomes 0x8336CA30. The
    // third byte stays at or below 0xCF in the run built here, so its own carry is not handled.
    return ((code & 0xFFFFFF00u) | 0x30u) + 0x100u;
}

// Walks 0xFE50..0xFEA0 upwards, which gives the ascending keys that the binary search needs. The
// 81 codes less 0xFE7F make the 80 entries. Kept codes map to themselves and use up no four-byte
// code: FE50 takes 8336C934, FE51 to FE53 are kept, and FE54 takes 8336C935.
constexpr std::array<code_map_pair, 80> make_gbk_to_gb18030()
{
    std::array<code_map_pair, 80> map{};
    uint32_t next = kGbFourFirst;
    size_t k = 0;
    for (uint32_t c = 0xFE50; c <= 0xFEA0; ++c) {
        // 0x7F is not a second byte in GBK.
        if (c == 0xFE7F) {
            continue;
        }
        const bool kept =
            std::find(kGbkKeptCodes.begin(), kGbkKeptCodes.end(), c) != kGbkKeptCodes.end();
        map[k++] = code_map_pair{c, kept ? c : next};
        if (!kept) {
            next = gb18030_next(next);
        }
    }
    return map;
}

constexpr std::array<code_map_pair, 80> kGbkToGb18030 = make_gbk_to_gb18030();

// Turns round the pairs whose sides differ, 80 less the 14 kept ones. The four-byte codes were
// handed out in ascending order, so the result is sorted by its new keys without a sort.
constexpr std::array<code_map_pair, 66> make_gb18030_to_gbk()
{
    std::array<code_map_pair, 66> map{};
    size_t k = 0;
    for (const code_map_pair& p : kGbkToGb18030) {
        if (p.key != p.value) {
            map[k++] = code_map_pair{p.value, p.key};
        }
    }
    return map;
}

constexpr std::array<code_map_pair, 66> kGb18030ToGbk = make_gb18030_to_gbk();

static_assert(kGbkToGb18030[0].key == 0xFE50 && kGbkToGb18030[0].value == kGbFourFirst);
static_assert(kGbkToGb18030[79].key == 0xFEA0 && kGbkToGb18030[79].value == 0xFEA0);
// Holds only if exactly 66 codes were handed out, so a change to the kept list that alters their
// number stops the build.
static_assert(kGb18030ToGbk[65].key == kGbFourLast && kGb18030ToGbk[65].value == 0xFE9F);

/* A character of the one code page as it goes into the other. */
struct GbChar {
    uint8_t b[4];
    int32_t n;    /* output bytes */
    int32_t used; /* source bytes; 0 when the source ends inside it */
};

/* GBK: the byte 0x80 and the table codes change, everything else is
   copied. A lead byte at the end is `used` 0. */
GbChar gbk_char(const uint8_t* s, int64_t rem)
{
    const uint8_t b = s[0];
    // The single bytes: everything below the lead range 0x81..0xFE, and 0xFF. Of these 0x80 alone
    // changes, to the two-byte code that gb18030_char turns back.
    if (b < 0x81 || b == 0xFF) {
        if (b == 0x80) {
            return GbChar{{0xA2, 0xE3}, 2, 1};
        }
        return GbChar{{b}, 1, 1};
    }
    // The lone byte is still returned as output; walk_gb decides whether it is copied or left.
    if (rem < 2) {
        return GbChar{{b}, 1, 0};
    }
    const uint32_t code = (uint32_t{b} << 8) | s[1];
    // Built on the first two-byte code that gets here and shared by all later calls.
    static const code_map_index bridge = code_map_index_of(&GBKmapGB18030);
    uint32_t v;
    // The range leaves out 0xFEA0, which maps to itself. Kept codes inside the range are found too
    // and come out unchanged in two bytes; a code not found is copied below.
    if (code >= 0xFE50 && code <= 0xFE9F && code_map_find(bridge, code, &v) != 0) {
        GbChar p{};
        p.n = pack_out(v, p.b);
        p.used = 2;
        return p;
    }
    return GbChar{{b, s[1]}, 2, 2};
}

GbChar gb18030_char(const uint8_t* s, int64_t rem)
{
    const uint8_t b = s[0];
    if (b < 0x81 || b == 0xFF) {
        return GbChar{{b}, 1, 1};
    }
    // The second byte tells the lengths apart: 0x40..0xFE without 0x7F ends a two-byte code,
    // anything else is taken as the start of a four-byte one.
    if (rem >= 2 && s[1] >= 0x40 && s[1] <= 0xFE && s[1] != 0x7F) {
        if (b == 0xA2 && s[1] == 0xE3) {
            return GbChar{{0x80}, 1, 2};
        }
        return GbChar{{b, s[1]}, 2, 2};
    }
    // A cut character of one to three bytes. All that remains of the source becomes its output,
    // and `used` 0 marks it as incomplete.
    if (rem < 4) {
        GbChar p{};
        p.n = static_cast<int32_t>(rem);
        std::memcpy(p.b, s, static_cast<size_t>(p.n));
        p.used = 0;
        return p;
    }
    const uint32_t code = pack_in(s, 4);
    static const code_map_index bridge = code_map_index_of(&GB18030mapGBK);
    uint32_t v;
    if (code >= kGbFourFirst && code <= kGbFourLast && code_map_find(bridge, code, &v) != 0) {
        GbChar p{};
        p.n = pack_out(v, p.b);
        p.used = 4;
        return p;
    }
    // Four-byte codes without a GBK counterpart in the bridge pass through unchanged, so the
    // output may still hold four-byte codes.
    return GbChar{{s[0], s[1], s[2], s[3]}, 4, 4};
}

/* Whole characters that each direction copies as they are: all but the
   few that gbk_char and gb18030_char look at. */
int64_t gbk_plain_run(const uint8_t* s, int64_t limit, uint64_t& chars)
{
    // Counts bytes and stays within `limit`, since a two-byte step needs j + 1 below it. `chars`
    // is added to directly, so the caller must not count the run again.
    int64_t j = 0;
    while (j < limit) {
        const uint8_t b = s[j];
        if (b < 0x80 || b == 0xFF) {
            ++j;
        } else if (b == 0x80 || b == 0xFE || j + 1 >= limit) {
            // Stops at each 0xFE lead, though few such codes change, and leaves the choice to
            // gbk_char. The limit may also be the end of the output, not of the source; next_char
            // then sees the whole character and room() refuses it.
            break;
        } else {
            j += 2;
        }
        ++chars;
    }
    return j;
}

int64_t gb18030_plain_run(const uint8_t* s, int64_t limit, uint64_t& chars)
{
    int64_t j = 0;
    while (j < limit) {
        const uint8_t b = s[j];
        if (b < 0x81 || b == 0xFF) {
            ++j;
        } else if (j + 1 >= limit || b == 0xA2 || b == 0x83 || s[j + 1] < 0x40 ||
                   s[j + 1] == 0x7F || s[j + 1] == 0xFF) {
            // Lead 0xA2 may begin A2 E3 and lead 0x83 a code of the bridge. A second byte that
            // does not fit a two-byte code points to a four-byte one, so those go through
            // gb18030_char singly.
            break;
        } else {
            j += 2;
        }
        ++chars;
    }
    return j;
}

// Alternates between runs copied unchanged and single characters from `next_char`. A cut last
// character is either left unread with ZQ_CVT_OK (`stop_on_cut`) or copied as it stands; neither
// counts as an error.
template <class Sink, class CharFn, class RunFn>
Walk walk_gb(const uint8_t* s, int64_t n, Sink& out, bool stop_on_cut, CharFn next_char, RunFn run)
{
    Walk w;
    int64_t i = 0;
    while (i < n && !out.full()) {
        /* Whole characters copied unchanged, as many as fit. */
        const int64_t r = run(s + i, std::min(n - i, out.left()), w.chars);
        if (r > 0) {
            out.copy(s + i, r);
            i += r;
            continue;
        }
        const GbChar p = next_char(s + i, n - i);
        // w.used then points at the cut character, so a caller can put its bytes in front of the
        // next piece of text.
        if (p.used == 0 && stop_on_cut) {
            break;
        }
        if (!out.room(p.n)) {
            w.rc = ZQ_CVT_OUTPUT_FULL;
            break;
        }
        out.copy_char(p.b, p.n);
        // A cut character takes the rest of the source with it and counts as one character.
        i += p.used == 0 ? n - i : p.used;
        ++w.chars;
    }
    // full() is part of the test because a stop at a cut character also leaves source behind, but
    // with room in the output, and must keep ZQ_CVT_OK.
    if (w.rc == ZQ_CVT_OK && i < n && out.full()) {
        w.rc = ZQ_CVT_OUTPUT_FULL;
    }
    w.used = i;
    return w;
}

template <class Sink>
Walk gbk_to_gb18030(const uint8_t* s, int64_t n, Sink& out, bool stop_on_cut)
{
    return walk_gb(s, n, out, stop_on_cut, gbk_char, gbk_plain_run);
}

template <class Sink>
Walk gb18030_to_gbk(const uint8_t* s, int64_t n, Sink& out, bool stop_on_cut)
{
    return walk_gb(s, n, out, stop_on_cut, gb18030_char, gb18030_plain_run);
}

/* ------------------------------------------------------------ wrappers */

/* Runs a walk into the caller's buffer and reports its counters. */
template <class WalkFn>
int32_t convert(const char* src, int64_t src_len, char* dst, int64_t dst_size, uint64_t* n_chars,
                int64_t* n_used, int64_t* n_written, WalkFn walk)
{
    WriteSink out(dst, dst_size);
    const uint8_t* s = bytes(src);
    // A null source or a length of zero or less is an empty text. The walk still runs, so a page
    // without a table answers ZQERR_CHAR_CODE even then.
    const int64_t n = src != nullptr && src_len > 0 ? src_len : 0;
    const Walk w = walk(n > 0 ? s : reinterpret_cast<const uint8_t*>(""), n, out);
    // Done for every result, so after ZQ_CVT_OUTPUT_FULL or a bad character the caller knows how
    // much is valid and where to resume.
    report(w, out.written(), n_chars, n_used, n_written);
    return w.rc;
}

template <class WalkFn>
int32_t estimate(const char* text, int64_t len, int64_t* n_bytes, WalkFn walk)
{
    // Answered before the code page is looked at: an empty text gives 0 bytes and ZQ_CVT_OK even
    // for an unsupported id, unlike in convert.
    if (text == nullptr || len <= 0) {
        if (n_bytes != nullptr) {
            *n_bytes = 0;
        }
        return ZQ_CVT_OK;
    }
    CountSink out;
    const Walk w = walk(bytes(text), len, out);
    if (n_bytes != nullptr) {
        *n_bytes = w.rc == ZQERR_CHAR_CODE ? 0 : out.written();
    }
    return w.rc;
}

bool has_utf16(int32_t code)
{
    return code == PG_UTF8 || code == PG_ISO_8859_1 || code == PG_ISO_8859_11 ||
           local_to_utf16_table(code) != nullptr;
}

/* UTF-8 for the code-point list: lengths by the lead byte, continuation
   bytes taken as they come. */
Step lenient_utf8(const uint8_t* s, int64_t rem, Char& c)
{
    const uint8_t b = s[0];
    // Stray continuation bytes and 0xF8..0xFF count as one-byte characters whose code point is the
    // byte itself, where Utf8Strict would refuse them.
    const int32_t len = b >= 0xC0 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                        : b >= 0xF0 && b <= 0xF7                          ? 4
                                                                          : 1;
    // A cut last character is the one case this reader refuses.
    if (len > rem) {
        return Step::bad;
    }
    c = {len == 1 ? uint32_t{b} : zq_utf82unicode(pack_in(s, len)), len};
    return Step::ok;
}

} // namespace

extern "C" {

// Points at an array computed at compile time, so the table needs no start-up code and is valid
// whenever an index is built from it.
const code_map_table GBKmapGB18030 = {kGbkToGb18030.data(),
                                      static_cast<uint32_t>(kGbkToGb18030.size())};
const code_map_table GB18030mapGBK = {kGb18030ToGbk.data(),
                                      static_cast<uint32_t>(kGb18030ToGbk.size())};

// `n_written` counts bytes, two per unit. A cut last character gives ZQERR_STR_NOT_INTEGRATED with
// `n_used` at its start, the same as a malformed one.
int32_t zq_LocalToUtf16(const char* src, int64_t src_len, int32_t code, char* dst,
                        int64_t dst_size, uint64_t* n_chars, int64_t* n_used, int64_t* n_written)
{
    return convert(src, src_len, dst, dst_size, n_chars, n_used, n_written,
                   [code](const uint8_t* s, int64_t n, WriteSink& out) {
                       return local_to_utf16(s, n, code, out);
                   });
}

// `src_len` is in bytes as well; an odd length ends in ZQERR_STR_NOT_INTEGRATED once the whole
// units are converted.
int32_t zq_Utf16ToLocal(const char* src, int64_t src_len, int32_t code, char* dst,
                        int64_t dst_size, uint64_t* n_chars, int64_t* n_used, int64_t* n_written)
{
    return convert(src, src_len, dst, dst_size, n_chars, n_used, n_written,
                   [code](const uint8_t* s, int64_t n, WriteSink& out) {
                       return utf16_to_local(s, n, code, out);
                   });
}

// Goes straight to the table walk, so UTF-8, ISO-8859-1 and ISO-8859-11, which have no UTF-16
// table, answer ZQERR_CHAR_CODE here although zq_LocalToUtf16 converts them.
int32_t LocalToUtf16_convert_code_with_map(const char* src, int64_t src_len, int32_t code,
                                           char* dst, int64_t dst_size, uint64_t* n_chars,
                                           int64_t* n_used, int64_t* n_written)
{
    return convert(src, src_len, dst, dst_size, n_chars, n_used, n_written,
                   [code](const uint8_t* s, int64_t n, WriteSink& out) {
                       return table_to_utf16(s, n, code, out);
                   });
}

int32_t Utf16ToLocal_convert_with_map(const char* src, int64_t src_len, int32_t code, char* dst,
                                      int64_t dst_size, uint64_t* n_chars, int64_t* n_used,
                                      int64_t* n_written)
{
    return convert(src, src_len, dst, dst_size, n_chars, n_used, n_written,
                   [code](const uint8_t* s, int64_t n, WriteSink& out) {
                       return table_from_utf16(s, n, code, out);
                   });
}

// The output can grow to twice the source: 0x80 becomes two bytes and FE50 becomes four. A buffer
// of 2 * src_len is therefore enough for any text.
int32_t GbkToGb18030_inner(const char* src, int64_t src_len, char* dst, int64_t dst_size,
                           uint64_t* n_chars, int64_t* n_used, int64_t* n_written,
                           int32_t stop_on_cut)
{
    return convert(src, src_len, dst, dst_size, n_chars, n_used, n_written,
                   [stop_on_cut](const uint8_t* s, int64_t n, WriteSink& out) {
                       return gbk_to_gb18030(s, n, out, stop_on_cut != 0);
                   });
}

// No character grows in this direction (A2 E3 shrinks to one byte, a bridge code from four to
// two), so a buffer of `src_len` bytes is enough.
int32_t Gb18030ToGbk_inner(const char* src, int64_t src_len, char* dst, int64_t dst_size,
                           uint64_t* n_chars, int64_t* n_used, int64_t* n_written,
                           int32_t stop_on_cut)
{
    return convert(src, src_len, dst, dst_size, n_chars, n_used, n_written,
                   [stop_on_cut](const uint8_t* s, int64_t n, WriteSink& out) {
                       return gb18030_to_gbk(s, n, out, stop_on_cut != 0);
                   });
}

int32_t zq_GbkToGb18030(const char* src, int64_t src_len, char* dst, int64_t dst_size,
                        uint64_t* n_chars, int64_t* n_used, int64_t* n_written)
{
    return GbkToGb18030_inner(src, src_len, dst, dst_size, n_chars, n_used, n_written, 0);
}

int32_t zq_GbkToGb18030_ex(const char* src, int64_t src_len, char* dst, int64_t dst_size,
                           uint64_t* n_chars, int64_t* n_used, int64_t* n_written)
{
    return GbkToGb18030_inner(src, src_len, dst, dst_size, n_chars, n_used, n_written, 1);
}

int32_t zq_Gb18030ToGbk(const char* src, int64_t src_len, char* dst, int64_t dst_size,
                        uint64_t* n_chars, int64_t* n_used, int64_t* n_written)
{
    return Gb18030ToGbk_inner(src, src_len, dst, dst_size, n_chars, n_used, n_written, 0);
}

int32_t zq_Gb18030ToGbk_ex(const char* src, int64_t src_len, char* dst, int64_t dst_size,
                           uint64_t* n_chars, int64_t* n_used, int64_t* n_written)
{
    return Gb18030ToGbk_inner(src, src_len, dst, dst_size, n_chars, n_used, n_written, 1);
}

// When the text has a bad character, the result is ZQERR_STR_NOT_INTEGRATED and `n_bytes` holds
// the size of the part before it.
int32_t zq_get_local_to_utf16_byte_num(const char* text, int64_t len, int32_t code,
                                       int64_t* n_bytes)
{
    return estimate(text, len, n_bytes, [code](const uint8_t* s, int64_t n, CountSink& out) {
        return local_to_utf16(s, n, code, out);
    });
}

int32_t zq_get_utf16_to_local_byte_num(const char* text, int64_t len, int32_t code,
                                       int64_t* n_bytes)
{
    return estimate(text, len, n_bytes, [code](const uint8_t* s, int64_t n, CountSink& out) {
        return utf16_to_local(s, n, code, out);
    });
}

int32_t zq_get_gbk_to_gb18030_byte_num(const char* text, int64_t len, int64_t* n_bytes)
{
    return estimate(text, len, n_bytes, [](const uint8_t* s, int64_t n, CountSink& out) {
        return gbk_to_gb18030(s, n, out, false);
    });
}

// Pairs with zq_GbkToGb18030_ex, leaving out a cut last byte. For 41 B0 it counts 1, where the
// plain form counts 2.
int32_t zq_get_gbk_to_gb18030_byte_num_ex(const char* text, int64_t len, int64_t* n_bytes)
{
    return estimate(text, len, n_bytes, [](const uint8_t* s, int64_t n, CountSink& out) {
        return gbk_to_gb18030(s, n, out, true);
    });
}

int32_t zq_get_gb18030_to_gbk_byte_num(const char* text, int64_t len, int64_t* n_bytes)
{
    return estimate(text, len, n_bytes, [](const uint8_t* s, int64_t n, CountSink& out) {
        return gb18030_to_gbk(s, n, out, false);
    });
}

// Pairs with zq_Gb18030ToGbk_ex. For 41 81 30 81 it counts 1, where the plain form adds the three
// cut bytes and counts 4.
int32_t zq_get_gb18030_to_gbk_byte_num_ex(const char* text, int64_t len, int64_t* n_bytes)
{
    return estimate(text, len, n_bytes, [](const uint8_t* s, int64_t n, CountSink& out) {
        return gb18030_to_gbk(s, n, out, true);
    });
}

// Lists code points, not units, so a supplementary character takes one entry. It has its own loop
// because UTF-8 is read leniently here; the other pages use the decoders of the UTF-16 walk.
int32_t zq_get_char_unicode_vals(const char* text, int64_t len, int32_t code, uint32_t* vals,
                                 int64_t max_vals, int64_t* n_vals)
{
    int64_t count = 0;
    int32_t rc = ZQ_CVT_OK;
    if (!has_utf16(code)) {
        rc = ZQERR_CHAR_CODE;
    } else if (text != nullptr && len > 0) {
        const uint8_t* s = bytes(text);
        // For the three arithmetic pages the table is null; the index is then a searching one that
        // the switch below does not use.
        const code_map_index table = code_map_index_of(local_to_utf16_table(code));
        const int64_t cap = vals != nullptr && max_vals > 0 ? max_vals : 0;
        for (int64_t i = 0; i < len;) {
            // Tested before decoding, so a list that fills exactly at the end of the text gives
            // ZQ_CVT_OK. With a null `vals` the capacity is 0 and the first character already
            // gives ZQ_CVT_OUTPUT_FULL.
            if (count == cap) {
                rc = ZQ_CVT_OUTPUT_FULL;
                break;
            }
            Char c;
            Step st;
            switch (code) {
            case PG_UTF8: st = lenient_utf8(s + i, len - i, c); break;
            case PG_ISO_8859_1: st = Latin1Decode{}(s + i, len - i, c); break;
            case PG_ISO_8859_11: st = Tis620Decode{}(s + i, len - i, c); break;
            default: st = TableDecode{code, table}(s + i, len - i, c); break;
            }
            if (st != Step::ok) {
                rc = ZQERR_STR_NOT_INTEGRATED;
                break;
            }
            vals[count++] = c.cp;
            i += c.len;
        }
    }
    if (n_vals != nullptr) {
        *n_vals = count;
    }
    return rc;
}

} // extern "C"
