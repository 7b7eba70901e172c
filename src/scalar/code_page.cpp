/* Conversion between the code pages and UTF-8. One walker per direction
   decides, character by character, what the converter writes; the converters
   write it and the length estimators only add up its size, so that an
   estimate always equals the written count. ASCII runs are copied a word at
   a time and never touch a table; every other character costs one index lookup. */
#include "scalar/code_page.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "common/err_catalog.h"
#include "scalar/code_ascii.h"
#include "scalar/code_mblen.h"

namespace {

using ziz::code::char_len;
using ziz::code::mblen_rule;

constexpr uint32_t kReplacementUtf8 = 0xEFBFBDu;  /* U+FFFD */
constexpr uint32_t kFullWidthQmUtf8 = 0xEFBC9Fu;  /* U+FF1F */
constexpr uint32_t kFullWidthQmLocal = 0xA3BFu;   /* the same in GBK and GB18030 */
constexpr uint32_t kEuroUtf8 = 0xE282ACu;         /* U+20AC, the GBK byte 0x80 */

bool has_table(int32_t code)
{
    switch (code) {
    case PG_GBK: case PG_BIG5: case PG_ISO_8859_9: case PG_EUC_JP: case PG_EUC_KR:
    case PG_KOI8R: case PG_GB18030: case PG_ISO_8859_11:
        return true;
    default:
        return false;
    }
}

bool is_gb(int32_t code)
{
    return code == PG_GBK || code == PG_GB18030;
}

/* Bytes of a packed value: from its most significant non-zero byte. */
int packed_len(uint32_t v)
{
    return v > 0xFFFFFFu ? 4 : v > 0xFFFFu ? 3 : v > 0xFFu ? 2 : 1;
}

void put_packed(char* out, uint32_t v, int len)
{
    for (int i = len - 1; i >= 0; --i) {
        out[i] = static_cast<char>(v & 0xFFu);
        v >>= 8;
    }
}

uint32_t get_packed(const unsigned char* p, int len)
{
    uint32_t v = 0;
    for (int i = 0; i < len; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

/* Copies the leading ASCII bytes of src (at most n), a word at a time;
   answers how many. */
int64_t copy_ascii(const unsigned char* src, char* dst, int64_t n)
{
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, src + i, 8);
        if ((w & 0x8080808080808080ull) != 0) {
            break;
        }
        std::memcpy(dst + i, &w, 8);
    }
    while (i < n && src[i] < 0x80) {
        dst[i] = static_cast<char>(src[i]);
        ++i;
    }
    return i;
}

/* One step of a walk: the source bytes of the character (0 when it is cut
   by the end of the source) and what it becomes. */
struct PageStep {
    int32_t src_len;
    int32_t out_len;
    uint32_t out;      /* packed output when `copy` is false */
    bool copy;         /* write the source bytes unchanged */
};

/* A non-ASCII character of a code page towards UTF-8. */
[[gnu::always_inline]] inline PageStep local_step(int32_t code, const code_map_index& map, const unsigned char* p, int64_t left)
{
    PageStep s{char_len(code, p, left), 0, 0, false};
    if (s.src_len > left) {
        s.src_len = 0;
        return s;
    }
    if (s.src_len == 1) {
        uint32_t v;
        if (code == PG_ISO_8859_9 || code == PG_KOI8R || code == PG_ISO_8859_11) {
            s.out = code_map_find(map, p[0], &v) ? v : '?';
        } else if (code == PG_GBK && p[0] == 0x80) {
            s.out = kEuroUtf8;
        } else if (is_gb(code) && p[0] == 0xFF) {
            s.out = kReplacementUtf8;
        } else {
            s.copy = true;
            s.out_len = 1;
            return s;
        }
        s.out_len = packed_len(s.out);
        return s;
    }
    if (map.table == nullptr) {
        /* UTF-8 (and anything else without a table) passes unchanged. */
        s.copy = true;
        s.out_len = s.src_len;
        return s;
    }
    uint32_t key = get_packed(p, s.src_len);
    uint32_t v;
    if (code_map_find(map, key, &v)) {
        s.out = v;
    } else if (code == PG_GB18030 && s.src_len == 4) {
        s.out = zq_gb18030_utf8_ex(key);
    } else {
        s.out = is_gb(code) ? kFullWidthQmUtf8 : '?';
    }
    s.out_len = packed_len(s.out);
    return s;
}

/* A non-ASCII UTF-8 sequence towards a code page. */
PageStep utf8_step(int32_t code, const code_map_index& map, const unsigned char* p, int64_t left)
{
    PageStep s{1, 0, 0, false};
    unsigned char lead = p[0];
    if (lead >= 0xC0 && lead <= 0xDF) {
        s.src_len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        s.src_len = 3;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        s.src_len = 4;
    } else {
        s.out = (lead == 0x80) ? 0x80u : '?';
        s.out_len = 1;
        return s;
    }
    if (s.src_len > left) {
        s.src_len = 0;
        return s;
    }
    if (map.table == nullptr) {
        s.copy = true;
        s.out_len = s.src_len;
        return s;
    }
    uint32_t key = get_packed(p, s.src_len);
    uint32_t v;
    if (code_map_find(map, key, &v)) {
        s.out = v;
    } else if (code == PG_GB18030 && s.src_len == 4 && (v = zq_utf8_gb18030_ex(key)) != 0) {
        s.out = v;
    } else {
        s.out = is_gb(code) ? kFullWidthQmLocal : '?';
    }
    s.out_len = packed_len(s.out);
    return s;
}

/* ISO-8859-1 to UTF-8. */
PageStep latin1_step(const unsigned char* p, int64_t)
{
    unsigned b = p[0];
    return PageStep{1, 2, ((0xC0u | (b >> 6)) << 8) | (0x80u | (b & 0x3Fu)), false};
}

/* UTF-8 to ISO-8859-1: a two-byte lead folds with the next byte; every other
   byte passes, so longer sequences pass byte by byte. */
PageStep latin1_back_step(const unsigned char* p, int64_t left)
{
    if (p[0] >= 0xC0 && p[0] <= 0xDF) {
        if (left < 2) {
            return PageStep{0, 0, 0, false};
        }
        return PageStep{2, 1, ((static_cast<uint32_t>(p[0]) << 6) | (p[1] & 0x3Fu)) & 0xFFu, false};
    }
    return PageStep{1, 1, 0, true};
}

enum class Dir { ToUtf8, FromUtf8 };

/* The counters and result of a walk. */
struct PageWalk {
    uint64_t chars = 0;
    int64_t used = 0;
    int64_t written = 0;
    int32_t result = ZQ_CVT_OK;
};

/* The double-byte pages towards UTF-8, for as long as the characters are
   ASCII or two-byte codes that the page's index answers with a code point.
   The index is flattened once per page into one code point per lead and
   trail byte, 0 where the general step must decide (single-byte specials,
   four-byte GB18030 codes, codes without a code point of their own), so a
   character costs one load, where the directory and slot were two dependent
   ones behind the length rule. It stops, leaving the walk where it is, at a
   0 entry or with fewer than 8 bytes of room or 2 of source; the general
   step takes over. */
template <int32_t Code>
struct DoubleByteBulk {
    static constexpr uint32_t kLeads = 0x80;  /* lead bytes 0x80..0xFF */

    const uint16_t* flat;

    static DoubleByteBulk of(const code_map_index& map)
    {
        const bool direct = map.kind == CODE_MAP_NARROW_UTF8 && map.shape == CODE_MAP_LOCAL &&
                            map.dir[0] != nullptr;
        if (!direct) {
            return {nullptr};
        }
        /* One table a page; every caller passes the same index, so the
           first builds it and the rest read it. */
        static const std::array<uint16_t, kLeads * 256> table = [&map] {
            std::array<uint16_t, kLeads * 256> t{};
            const auto* slots = static_cast<const uint16_t*>(map.slots);
            for (uint32_t key = 0x8000; key <= 0xFFFF; ++key) {
                const unsigned char pair[2] = {static_cast<unsigned char>(key >> 8),
                                               static_cast<unsigned char>(key)};
                if (char_len(Code, pair, 2) != 2) {
                    continue;
                }
                const uint32_t u = slots[uint32_t{map.dir[0][key >> CODE_MAP_PAGE_BITS]}
                                             << CODE_MAP_PAGE_BITS |
                                         (key & ((1u << CODE_MAP_PAGE_BITS) - 1))];
                if (u >= 0x80u && u != 0xFFFFu) {
                    t[key - 0x8000] = static_cast<uint16_t>(u);
                }
            }
            return t;
        }();
        return {table.data()};
    }

    void operator()(const unsigned char* src, int64_t len, char* dst, int64_t size, PageWalk& w) const
    {
        if (flat == nullptr) {
            return;
        }
        const uint16_t* const table = flat;
        int64_t used = w.used, written = w.written;
        uint64_t chars = w.chars;
        const int64_t last = len - 1;
        const int64_t room = size - 8;
        while (used < last && written <= room) {
            const uint32_t c = src[used];
            if (c < 0x80) {
                /* Eight ASCII bytes at once where they are all ASCII. */
                uint64_t word;
                if (used + 8 <= len && (std::memcpy(&word, src + used, 8),
                                        (word & 0x8080808080808080ull) == 0)) {
                    std::memcpy(dst + written, &word, 8);
                    used += 8;
                    written += 8;
                    chars += 8;
                } else {
                    dst[written++] = static_cast<char>(c);
                    ++used;
                    ++chars;
                }
                continue;
            }
            const uint32_t u = table[((c & 0x7Fu) << 8) | src[used + 1]];
            if (u == 0) {
                break;
            }
            if (u < 0x800u) {
                dst[written] = static_cast<char>(0xC0u | u >> 6);
                dst[written + 1] = static_cast<char>(0x80u | (u & 0x3Fu));
                written += 2;
            } else {
                dst[written] = static_cast<char>(0xE0u | u >> 12);
                dst[written + 1] = static_cast<char>(0x80u | (u >> 6 & 0x3Fu));
                dst[written + 2] = static_cast<char>(0x80u | (u & 0x3Fu));
                written += 3;
            }
            used += 2;
            ++chars;
        }
        w.used = used;
        w.written = written;
        w.chars = chars;
    }
};

/* Walks the source and writes into dst (or only counts when dst is null and
   the size unlimited). `stop_on_cut`: a cut last character ends the walk
   with 0 instead of -6819. */
struct NoBulk {
    void operator()(const unsigned char*, int64_t, char*, int64_t, PageWalk&) const {}
};

template <typename StepFn, typename BulkFn = NoBulk>
PageWalk walk(const unsigned char* src, int64_t len, char* dst, int64_t size, bool stop_on_cut,
          StepFn step, BulkFn bulk = {})
{
    PageWalk w;
    const bool counting = (dst == nullptr);
    while (w.used < len && (counting || w.written < size)) {
        if (!counting) {
            bulk(src, len, dst, size, w);
            if (w.used >= len || w.written >= size) {
                break;
            }
        }
        if (src[w.used] < 0x80) {
            int64_t room = counting ? len - w.used : std::min(len - w.used, size - w.written);
            int64_t n = counting ? code_ascii_run(src + w.used, room)
                                 : copy_ascii(src + w.used, dst + w.written, room);
            w.used += n;
            w.written += n;
            w.chars += static_cast<uint64_t>(n);
            continue;
        }
        PageStep s = step(src + w.used, len - w.used);
        if (s.src_len == 0) {
            w.result = stop_on_cut ? ZQ_CVT_OK : ZQERR_STR_NOT_INTEGRATED;
            return w;
        }
        if (!counting) {
            if (s.out_len > size - w.written) {
                w.result = ZQ_CVT_OUTPUT_FULL;
                return w;
            }
            if (s.copy) {
                std::memcpy(dst + w.written, src + w.used, static_cast<size_t>(s.out_len));
            } else {
                put_packed(dst + w.written, s.out, s.out_len);
            }
        }
        w.used += s.src_len;
        w.written += s.out_len;
        ++w.chars;
    }
    if (w.used < len) {
        w.result = ZQ_CVT_OUTPUT_FULL;
    }
    return w;
}

/* Runs the walk of one direction for a code page; ids without a conversion
   give an empty walk. */
PageWalk run(Dir dir, const char* text, int64_t len, int32_t code, char* dst, int64_t size,
         bool stop_on_cut)
{
    if (text == nullptr || len <= 0 || code < PG_UTF8 || code >= PG_UTF16) {
        return PageWalk{};
    }
    if (dst == nullptr || size < 0) {
        size = 0;
    }
    const auto* src = reinterpret_cast<const unsigned char*>(text);
    if (code == PG_ISO_8859_1) {
        /* A cut two-byte lead is an error in both variants. */
        return dir == Dir::ToUtf8 ? walk(src, len, dst, size, false, latin1_step)
                                  : walk(src, len, dst, size, false, latin1_back_step);
    }
    const code_map_index map = code_map_index_of(choose_map(code, dir == Dir::ToUtf8 ? 1 : 0));
    if (dir == Dir::ToUtf8) {
        /* The double-byte pages of the connection paths get a walk of their
           own, their length rule and step folded at compile time. */
        const auto to_utf8 = [&](auto page) {
            constexpr int32_t kPage = decltype(page)::value;
            return walk(src, len, dst, size, stop_on_cut,
                        [=](const unsigned char* p, int64_t left) {
                            return local_step(kPage, map, p, left);
                        },
                        DoubleByteBulk<kPage>::of(map));
        };
        switch (code) {
        case PG_GBK:
            return to_utf8(std::integral_constant<int32_t, PG_GBK>{});
        case PG_GB18030:
            return to_utf8(std::integral_constant<int32_t, PG_GB18030>{});
        case PG_BIG5:
            return to_utf8(std::integral_constant<int32_t, PG_BIG5>{});
        default:
            return walk(src, len, dst, size, stop_on_cut, [=](const unsigned char* p, int64_t left) {
                return local_step(code, map, p, left);
            });
        }
    }
    return walk(src, len, dst, size, stop_on_cut,
                [=](const unsigned char* p, int64_t left) { return utf8_step(code, map, p, left); });
}

/* A converter: the walk into the caller's buffer (a null buffer is one of
   no room). */
int32_t page_convert(Dir dir, const char* src, int64_t src_len, int32_t code, char* dst,
                int64_t dst_size, uint64_t* n_chars, int64_t* n_used, int64_t* n_written,
                bool stop_on_cut)
{
    static char no_room;
    PageWalk w = run(dir, src, src_len, code, dst != nullptr ? dst : &no_room,
                 dst != nullptr ? dst_size : 0, stop_on_cut);
    if (n_chars != nullptr) *n_chars = w.chars;
    if (n_used != nullptr) *n_used = w.used;
    if (n_written != nullptr) *n_written = w.written;
    return w.result;
}

/* An estimator: the walk without output. */
int32_t page_estimate(Dir dir, const char* text, int64_t len, int32_t code, int64_t* n_bytes,
                 int64_t* n_used, bool stop_on_cut)
{
    PageWalk w = run(dir, text, len, code, nullptr, 0, stop_on_cut);
    if (n_bytes != nullptr) *n_bytes = w.written;
    if (n_used != nullptr) *n_used = w.used;
    return w.result;
}

constexpr std::array<const char*, 13> kCodeNames = {
    "UNKNOWN",       "PG_UTF8",     "PG_GBK",        "PG_BIG5",        "PG_ISO_8859_9",
    "PG_EUC_JP",     "PG_EUC_KR",   "PG_KOI8R",      "PG_ISO_8859_1",  "PG_SQL_ASCII",
    "PG_GB18030",    "PG_ISO_8859_11", "PG_UTF16"};

} // namespace

extern "C" {

const int32_t pg_mblen_arr[13] = {0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0};

int32_t pg_check_encoding(int32_t code)
{
    return (code >= PG_UTF8 && code <= PG_UTF16) ? 1 : 0;
}

int32_t encoding_mblen(int32_t code, const char* text, int64_t pos)
{
    return mblen_rule(code, reinterpret_cast<const unsigned char*>(text) + pos);
}

const char* zq_get_code_str_by_id(int32_t code)
{
    return kCodeNames[pg_check_encoding(code) ? static_cast<size_t>(code) : 0];
}

const code_map_table* choose_map(int32_t code, int32_t to_utf8)
{
    if (!has_table(code)) {
        return nullptr;
    }
    switch (code) {
    case PG_GBK: return to_utf8 ? &LUmapGBK : &ULmapGBK;
    case PG_BIG5: return to_utf8 ? &LUmapBIG5 : &ULmapBIG5;
    case PG_ISO_8859_9: return to_utf8 ? &LUmapISO8859_9 : &ULmapISO8859_9;
    case PG_EUC_JP: return to_utf8 ? &LUmapEUC_JP : &ULmapEUC_JP;
    case PG_EUC_KR: return to_utf8 ? &LUmapEUC_KR : &ULmapEUC_KR;
    case PG_KOI8R: return to_utf8 ? &LUmapKOI8R : &ULmap_KOI8R;
    case PG_GB18030: return to_utf8 ? &LUmapGB18030_2022 : &ULmapGB18030_2022;
    default: return to_utf8 ? &LUmapISO8859_11 : &ULmapISO8859_11;
    }
}

int32_t LocalToUtf_convert_code_with_map(const char* src, int64_t src_len, int32_t code, char* dst,
                                         int64_t dst_size, uint64_t* n_chars, int64_t* n_used,
                                         int64_t* n_written, int32_t stop_on_cut)
{
    return page_convert(Dir::ToUtf8, src, src_len, code, dst, dst_size, n_chars, n_used, n_written,
                   stop_on_cut != 0);
}

int32_t UtfToLocal_convert_with_map(const char* src, int64_t src_len, int32_t code, char* dst,
                                    int64_t dst_size, uint64_t* n_chars, int64_t* n_used,
                                    int64_t* n_written, int32_t stop_on_cut)
{
    return page_convert(Dir::FromUtf8, src, src_len, code, dst, dst_size, n_chars, n_used, n_written,
                   stop_on_cut != 0);
}

int32_t zq_LocalToUtf(const char* src, int64_t src_len, int32_t code, char* dst, int64_t dst_size,
                      uint64_t* n_chars, int64_t* n_used, int64_t* n_written)
{
    return page_convert(Dir::ToUtf8, src, src_len, code, dst, dst_size, n_chars, n_used, n_written,
                   false);
}

int32_t zq_LocalToUtf_ex(const char* src, int64_t src_len, int32_t code, char* dst,
                         int64_t dst_size, uint64_t* n_chars, int64_t* n_used, int64_t* n_written)
{
    return page_convert(Dir::ToUtf8, src, src_len, code, dst, dst_size, n_chars, n_used, n_written,
                   true);
}

int32_t zq_UtfToLocal(const char* src, int64_t src_len, int32_t code, char* dst, int64_t dst_size,
                      uint64_t* n_chars, int64_t* n_used, int64_t* n_written)
{
    return page_convert(Dir::FromUtf8, src, src_len, code, dst, dst_size, n_chars, n_used, n_written,
                   false);
}

int32_t zq_UtfToLocal_ex(const char* src, int64_t src_len, int32_t code, char* dst,
                         int64_t dst_size, uint64_t* n_chars, int64_t* n_used, int64_t* n_written)
{
    return page_convert(Dir::FromUtf8, src, src_len, code, dst, dst_size, n_chars, n_used, n_written,
                   true);
}

int32_t zq_get_local_to_utf8_byte_num(const char* text, int64_t len, int32_t code,
                                      int64_t* n_bytes)
{
    return page_estimate(Dir::ToUtf8, text, len, code, n_bytes, nullptr, false);
}

int32_t zq_get_local_to_utf8_byte_num_ex(const char* text, int64_t len, int32_t code,
                                         int64_t* n_bytes, int64_t* n_used)
{
    return page_estimate(Dir::ToUtf8, text, len, code, n_bytes, n_used, false);
}

int32_t zq_get_local_to_utf8_byte_num_ex2(const char* text, int64_t len, int32_t code,
                                          int64_t* n_bytes)
{
    /* ISO-8859-1 never cuts towards UTF-8, so the clean stop changes nothing there. */
    return page_estimate(Dir::ToUtf8, text, len, code, n_bytes, nullptr, true);
}

int32_t zq_get_utf8_to_local_byte_num(const char* text, int64_t len, int32_t code,
                                      int64_t* n_bytes)
{
    return page_estimate(Dir::FromUtf8, text, len, code, n_bytes, nullptr, false);
}

int32_t zq_get_utf8_to_local_byte_num_ex(const char* text, int64_t len, int32_t code,
                                         int64_t* n_bytes, int64_t* n_used)
{
    return page_estimate(Dir::FromUtf8, text, len, code, n_bytes, n_used, false);
}

int32_t zq_get_utf8_to_local_byte_num_ex2(const char* text, int64_t len, int32_t code,
                                          int64_t* n_bytes)
{
    int32_t rc = page_estimate(Dir::FromUtf8, text, len, code, n_bytes, nullptr, true);
    /* The ISO-8859-1 walk reports a cut lead as an error in every variant;
       here it is simply left out. */
    return rc == ZQERR_STR_NOT_INTEGRATED ? ZQ_CVT_OK : rc;
}

int32_t zq_get_valid_chars(const char* text, int32_t len, int32_t code, uint32_t* n_chars,
                           uint32_t* n_bytes)
{
    uint32_t chars = 0;
    int32_t pos = 0;
    int32_t rc = ZQ_CVT_OK;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (text != nullptr && pos < len) {
        /* An unknown code page walks byte by byte rather than not at all. */
        int32_t n = pg_check_encoding(code) ? char_len(code, p + pos, len - pos) : 1;
        if (n > len - pos) {
            rc = ZQERR_STR_NOT_INTEGRATED;
            break;
        }
        pos += n;
        ++chars;
    }
    if (n_chars != nullptr) *n_chars = chars;
    if (n_bytes != nullptr) *n_bytes = static_cast<uint32_t>(pos);
    return rc;
}

int32_t zq_utf8_char_number(const char* text, int64_t len, uint64_t* n_chars, int64_t* n_bytes)
{
    uint64_t chars = 0;
    int64_t pos = 0;
    int32_t rc = ZQ_CVT_OK;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (text != nullptr && pos < len) {
        if (p[pos] < 0x80) {
            int64_t n = code_ascii_run(p + pos, len - pos);
            pos += n;
            chars += static_cast<uint64_t>(n);
            continue;
        }
        int32_t n = encoding_mblen(PG_UTF8, text, pos);
        if (n > len - pos) {
            rc = ZQERR_STR_NOT_INTEGRATED;
            break;
        }
        pos += n;
        ++chars;
    }
    if (n_chars != nullptr) *n_chars = chars;
    if (n_bytes != nullptr) *n_bytes = text != nullptr && len > 0 ? pos : 0;
    return rc;
}

int32_t zq_is_space_SBC_case(const char* text, int64_t len, int32_t* char_len_out, int32_t code)
{
    if (text == nullptr) {
        return 0;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    int32_t n = 0;
    if (code == PG_UTF8 && len >= 3 && p[0] == 0xE3 && p[1] == 0x80 && p[2] == 0x80) {
        n = 3;
    } else if ((code == PG_GBK || code == PG_EUC_KR || code == PG_GB18030) && len >= 2 &&
               p[0] == 0xA1 && p[1] == 0xA1) {
        n = 2;
    }
    if (n == 0) {
        return 0;
    }
    if (char_len_out != nullptr) {
        *char_len_out = n;
    }
    return 1;
}

uint32_t zq_unicode2utf8(uint32_t cp)
{
    if (cp < 0x80) {
        return cp;
    }
    if (cp < 0x800) {
        return ((0xC0u | (cp >> 6)) << 8) | (0x80u | (cp & 0x3Fu));
    }
    if (cp <= 0xFFFF) {
        return ((0xE0u | (cp >> 12)) << 16) | ((0x80u | ((cp >> 6) & 0x3Fu)) << 8) |
               (0x80u | (cp & 0x3Fu));
    }
    if (cp <= 0x10FFFF) {
        return ((0xF0u | (cp >> 18)) << 24) | ((0x80u | ((cp >> 12) & 0x3Fu)) << 16) |
               ((0x80u | ((cp >> 6) & 0x3Fu)) << 8) | (0x80u | (cp & 0x3Fu));
    }
    return kReplacementUtf8;
}

uint32_t zq_utf82unicode(uint32_t v)
{
    switch (packed_len(v)) {
    case 1:
        return v;
    case 2:
        return ((v >> 8) & 0x1Fu) << 6 | (v & 0x3Fu);
    case 3:
        return ((v >> 16) & 0x0Fu) << 12 | ((v >> 8) & 0x3Fu) << 6 | (v & 0x3Fu);
    default:
        return ((v >> 24) & 0x07u) << 18 | ((v >> 16) & 0x3Fu) << 12 | ((v >> 8) & 0x3Fu) << 6 |
               (v & 0x3Fu);
    }
}

uint32_t zq_gb18030_to_unicode(uint32_t code)
{
    uint32_t b1 = code >> 24, b2 = (code >> 16) & 0xFFu, b3 = (code >> 8) & 0xFFu, b4 = code & 0xFFu;
    /* Bytes outside their ranges would wrap into a plausible code point. */
    if (b1 < 0x90 || b1 > 0xE3 || b2 < 0x30 || b2 > 0x39 || b3 < 0x81 || b3 > 0xFE || b4 < 0x30 ||
        b4 > 0x39) {
        return 0xFFFDu;
    }
    uint32_t cp = 0x10000u + (b1 - 0x90u) * 12600u + (b2 - 0x30u) * 1260u + (b3 - 0x81u) * 10u +
                  (b4 - 0x30u);
    return cp <= 0x10FFFFu ? cp : 0xFFFDu;
}

uint32_t zq_gb18030_utf8_ex(uint32_t code)
{
    return zq_unicode2utf8(zq_gb18030_to_unicode(code));
}

uint32_t zq_utf8_gb18030_ex(uint32_t v)
{
    if ((v >> 24) < 0xF0 || (v >> 24) > 0xF7 || (v & 0x00C0C0C0u) != 0x00808080u) {
        return 0;
    }
    uint32_t cp = zq_utf82unicode(v);
    if (cp < 0x10000u || cp > 0x10FFFFu) {
        return 0;
    }
    uint32_t n = cp - 0x10000u;
    return (0x90u + n / 12600u) << 24 | (0x30u + (n % 12600u) / 1260u) << 16 |
           (0x81u + (n % 1260u) / 10u) << 8 | (0x30u + n % 10u);
}

} // extern "C"
