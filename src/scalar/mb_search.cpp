/* Substring search for the string functions and the LIKE matcher. Both
   engines run one template loop each over a rule that accepts an occurrence
   (at a character start, or at a listed position) and a sink that takes it
   (the n-th, all of them, or a count). Case-insensitive searches work on
   upper-cased copies; the character walk always reads the caller's text. */
#include "scalar/mb_search.h"

#include <algorithm>
#include <cstring>

#include "base/halt.h"
#include "os/os_memory.h"
#include "scalar/calc_var.h"
#include "scalar/mb_case.h"
#include "scalar/mb_string.h"
#include "scalar/scalar_local.h"

namespace {

using ziz_scalar::bytes;

/* Up to N elements on the stack, more from os_malloc; running out of
   memory for a temporary is fatal. */
template <class T, size_t N>
class TempArray {
public:
    TempArray() = default;
    TempArray(size_t count, bool zero) { reset(count, zero); }
    ~TempArray() { os_free(heap_); }
    TempArray(const TempArray&) = delete;
    TempArray& operator=(const TempArray&) = delete;

    T* reset(size_t count, bool zero)
    {
        os_free(heap_);
        heap_ = nullptr;
        data_ = stack_;
        if (count > N) {
            heap_ = static_cast<T*>(os_malloc(count * sizeof(T)));
            if (heap_ == nullptr) {
                zq_sys_halt("Out of memory at the substring search", -1);
            }
            data_ = heap_;
        }
        if (zero) {
            std::memset(data_, 0, count * sizeof(T));
        }
        return data_;
    }
    T* get() { return data_; }

private:
    T stack_[N];
    T* heap_ = nullptr;
    T* data_ = stack_;
};

constexpr size_t kBmStack = 256;
constexpr size_t kPlainStack = 4096;

/* Text and pattern as searched: the caller's, or upper-cased copies when
   letter case is ignored. Upper-casing keeps every character's length. */
class Prepared {
public:
    Prepared(void* session, const char* text, uint32_t length, const char* pattern, uint32_t m,
             int32_t case_flag)
        : text_(text), pattern_(pattern)
    {
        if (case_flag != 0) {
            return;
        }
        char* t = text_copy_.reset(length, false);
        std::memcpy(t, text, length);
        zq_mbsupper_ex(session, t, length);
        char* p = pattern_copy_.reset(m, false);
        std::memcpy(p, pattern, m);
        zq_mbsupper_ex(session, p, m);
        text_ = t;
        pattern_ = p;
    }
    const char* text() const { return text_; }
    const char* pattern() const { return pattern_; }

private:
    TempArray<char, kBmStack> text_copy_;
    TempArray<char, kBmStack> pattern_copy_;
    const char* text_;
    const char* pattern_;
};

/* Accepts an occurrence that begins at a character start. base is a known
   start at or before every later question, so the walks add up to at most
   one pass over the text. A long walk is shortened by a nearer known start:
   no character is longer than four bytes, so a position after three bytes
   that each make a character of one byte on their own is a start whatever
   precedes them (the character holding the third ends with it). */
class CharStartRule {
public:
    CharStartRule(const char* text, uint32_t length) : text_(text), length_(length)
    {
        std::memset(one_byte_, kUnknown, sizeof one_byte_);
    }

    /* On refusal next is the first character start after j. */
    bool accept(uint32_t j, uint64_t* next)
    {
        if (j < base_) {
            *next = base_;
            return false;
        }
        if (j - base_ > kNearWalk) {
            resync(j);
        }
        uint32_t b = base_;
        if (zq_char_start(text_ + base_, length_ - base_, j - base_, &b) != 0) {
            base_ = j;
            return true;
        }
        base_ = b;
        *next = b;
        return false;
    }

private:
    static constexpr uint32_t kNearWalk = 16;
    static constexpr uint32_t kLookBack = 64;
    static constexpr int8_t kUnknown = -1;

    /* Whether a byte makes a one-byte character whatever follows it, asked
       of the character set once per byte value. */
    bool one_byte(uint8_t b)
    {
        if (one_byte_[b] == kUnknown) {
            bool one = true;
            for (uint8_t second : {uint8_t{0x30}, uint8_t{0x40}, uint8_t{0x81}}) {
                const char probe[4] = {static_cast<char>(b), static_cast<char>(second), '\x30',
                                       '\x30'};
                one = one && zq_mb_char_get_len(probe) == 1;
            }
            one_byte_[b] = one ? 1 : 0;
        }
        return one_byte_[b] == 1;
    }

    /* Moves base to the latest start before j that three one-byte
       characters prove, looking back at most kLookBack bytes. */
    void resync(uint32_t j)
    {
        const uint32_t low = std::max(base_, j > kLookBack ? j - kLookBack : 0);
        uint32_t run = 0;
        for (uint32_t k = j; k > low; --k) {
            if (!one_byte(static_cast<uint8_t>(text_[k - 1]))) {
                run = 0;
            } else if (++run == 3) {
                base_ = k + 2;
                return;
            }
        }
    }

    const char* text_;
    uint32_t length_;
    uint32_t base_ = 0;
    int8_t one_byte_[256];
};

/* Accepts an occurrence whose 1-based position plus base is in the list.
   Positions come in ascending order, so one cursor walks the list once. */
class ListRule {
public:
    ListRule(const uint32_t* list, uint32_t base) : cursor_(list), base_(base) {}

    bool accept(uint32_t j, uint64_t* next)
    {
        uint32_t position = j + 1 + base_;
        while (*cursor_ != 0 && *cursor_ < position) {
            ++cursor_;
        }
        if (*cursor_ != 0 && *cursor_ == position) {
            return true;
        }
        *next = uint64_t{j} + 1;
        return false;
    }

private:
    const uint32_t* cursor_;
    uint32_t base_;
};

class NthSink {
public:
    explicit NthSink(int32_t n) : left_(n) {}
    bool take(uint32_t j)
    {
        if (--left_ == 0) {
            position_ = j + 1;
            return true;
        }
        return false;
    }
    /* 1 and the position when the n-th was taken. */
    int32_t report(uint32_t* position) const
    {
        if (position_ == 0) {
            return 0;
        }
        *position = position_;
        return 1;
    }

private:
    int32_t left_;
    uint32_t position_ = 0;
};

class AllSink {
public:
    AllSink(uint32_t* positions, uint32_t capacity) : positions_(positions), capacity_(capacity) {}
    bool take(uint32_t j)
    {
        positions_[found_++] = j + 1;
        return found_ == capacity_;
    }
    uint32_t finish()
    {
        if (found_ < capacity_) {
            positions_[found_] = 0;
        }
        return found_;
    }

private:
    uint32_t* positions_;
    uint32_t capacity_;
    uint32_t found_ = 0;
};

class MatchCountSink {
public:
    bool take(uint32_t)
    {
        ++count_;
        return false;
    }
    int32_t count() const { return count_; }

private:
    int32_t count_ = 0;
};

/* Boyer-Moore over text y and pattern x. After an accepted occurrence the
   window moves by the period gs[0] and, by Galil's rule, the m - gs[0]
   bytes known to match are not compared again, so a periodic pattern in a
   periodic text costs linear time. */
template <class Rule, class Sink>
void bm_run(const uint8_t* y, uint32_t n, const uint8_t* x, uint32_t m, const int32_t* bc,
            const int32_t* gs, Rule& rule, Sink& sink)
{
    if (m == 0 || m > n) {
        return;
    }
    const uint64_t last = n - m;
    const uint64_t period = static_cast<uint64_t>(gs[0]);
    uint64_t j = 0;
    int64_t known = 0;
    while (j <= last) {
        int64_t i = static_cast<int64_t>(m) - 1;
        while (i >= known && x[i] == y[i + j]) {
            --i;
        }
        if (i < known) {
            uint64_t next = j + 1;
            uint32_t at = static_cast<uint32_t>(j);
            if (rule.accept(at, &next)) {
                if (sink.take(at)) {
                    return;
                }
                j += period;
                known = static_cast<int64_t>(m - period);
            } else {
                j = std::max(next, j + period);
                known = 0;
            }
        } else {
            int64_t shift =
                std::max<int64_t>(gs[i], bc[y[i + j]] - static_cast<int64_t>(m) + 1 + i);
            j += static_cast<uint64_t>(shift);
            known = 0;
        }
    }
}

template <class Rule, class Sink>
void so_run(const uint8_t* y, uint32_t n, uint32_t m, const uint32_t* masks, uint32_t limit,
            Rule& rule, Sink& sink)
{
    if (m == 0 || m > n || m > ZQ_SHIFTOR_MAX_PATTERN) {
        return;
    }
    uint32_t state = ~0u;
    for (uint32_t j = 0; j < n; ++j) {
        state = (state << 1) | masks[y[j]];
        if (state < limit) {
            uint32_t start = j + 1 - m;
            uint64_t next = 0;
            if (rule.accept(start, &next) && sink.take(start)) {
                return;
            }
        }
    }
}

/* Which engine serves a search. */
enum class Engine { kBoyerMoore, kShiftOr };

template <class Rule, class Sink>
void search(Engine engine, const char* text, uint32_t length, const char* pattern, uint32_t m,
            Rule& rule, Sink& sink)
{
    if (engine == Engine::kShiftOr && m <= ZQ_SHIFTOR_MAX_PATTERN) {
        uint32_t masks[256];
        uint32_t limit = preshiftorprocess(pattern, m, masks);
        so_run(bytes(text), length, m, masks, limit, rule, sink);
        return;
    }
    int32_t bc[256];
    preprocess_bmbc(pattern, m, bc);
    TempArray<int32_t, kBmStack> gs(m, false);
    preprocess_bmgs(pattern, m, gs.get());
    bm_run(bytes(text), length, bytes(pattern), m, bc, gs.get(), rule, sink);
}

inline bool searchable(const char* text, uint32_t length, const char* pattern, uint32_t m)
{
    return text != nullptr && pattern != nullptr && m != 0 && m <= length;
}

int32_t nth_at_char_start(Engine engine, void* session, const char* text, uint32_t length,
                          const char* pattern, uint32_t m, uint32_t* position, int32_t n,
                          int32_t case_flag)
{
    if (!searchable(text, length, pattern, m) || n < 1) {
        return 0;
    }
    Prepared p(session, text, length, pattern, m, case_flag);
    CharStartRule rule(text, length);
    NthSink sink(n);
    search(engine, p.text(), length, p.pattern(), m, rule, sink);
    return sink.report(position);
}

int32_t nth_in_list(Engine engine, void* session, const char* text, uint32_t length,
                    const char* pattern, uint32_t m, const uint32_t* list, int32_t n,
                    uint32_t* position, uint32_t base, int32_t case_flag)
{
    if (!searchable(text, length, pattern, m) || n < 1 || list == nullptr || list[0] == 0) {
        return 0;
    }
    Prepared p(session, text, length, pattern, m, case_flag);
    ListRule rule(list, base);
    NthSink sink(n);
    search(engine, p.text(), length, p.pattern(), m, rule, sink);
    return sink.report(position);
}

inline Engine engine_for(uint32_t m)
{
    return m >= ZQ_BM_MIN_PATTERN ? Engine::kBoyerMoore : Engine::kShiftOr;
}

/* The byte length of the first count characters of a text. A character
   cut by the terminator ends at it, as do fewer characters than counted:
   the plain search never reads past the terminator. */
uint32_t bytes_of_chars(const char* text, int32_t count)
{
    return count <= 0
               ? 0
               : static_cast<uint32_t>(zq_mbsninc(text, static_cast<uint32_t>(count)) - text);
}

}  // namespace

extern "C" {

void preprocess_bmbc(const char* pattern, uint32_t m, int32_t* bc)
{
    for (int k = 0; k < 256; ++k) {
        bc[k] = static_cast<int32_t>(m);
    }
    for (uint32_t i = 0; i + 1 < m; ++i) {
        bc[static_cast<uint8_t>(pattern[i])] = static_cast<int32_t>(m - 1 - i);
    }
}

/* suffix[i]: the length of the longest common suffix of the pattern and
   its prefix ending at i. */
void preprocess_bm_suffix(const char* pattern, uint32_t m, int32_t* suffix)
{
    if (m == 0) {
        return;
    }
    const int32_t len = static_cast<int32_t>(m);
    suffix[len - 1] = len;
    int32_t g = len - 1;
    int32_t f = len - 1;
    for (int32_t i = len - 2; i >= 0; --i) {
        if (i > g && suffix[i + len - 1 - f] < i - g) {
            suffix[i] = suffix[i + len - 1 - f];
        } else {
            g = std::min(g, i);
            f = i;
            while (g >= 0 && pattern[g] == pattern[g + len - 1 - f]) {
                --g;
            }
            suffix[i] = f - g;
        }
    }
}

void preprocess_bmgs(const char* pattern, uint32_t m, int32_t* gs)
{
    if (m == 0) {
        return;
    }
    const int32_t len = static_cast<int32_t>(m);
    TempArray<int32_t, kBmStack> suffix(m, true);
    int32_t* suff = suffix.get();
    preprocess_bm_suffix(pattern, m, suff);
    for (int32_t i = 0; i < len; ++i) {
        gs[i] = len;
    }
    int32_t j = 0;
    for (int32_t i = len - 1; i >= 0; --i) {
        if (suff[i] == i + 1) {
            for (; j < len - 1 - i; ++j) {
                if (gs[j] == len) {
                    gs[j] = len - 1 - i;
                }
            }
        }
    }
    for (int32_t i = 0; i <= len - 2; ++i) {
        gs[len - 1 - suff[i]] = len - 1 - i;
    }
}

/* A pattern of no byte or of more than ZQ_SHIFTOR_MAX_PATTERN bytes gets
   the limit 0, below which no state lies: it never matches. */
uint32_t preshiftorprocess(const char* pattern, uint32_t m, uint32_t* masks)
{
    for (int k = 0; k < 256; ++k) {
        masks[k] = ~0u;
    }
    if (m == 0 || m > ZQ_SHIFTOR_MAX_PATTERN) {
        return 0;
    }
    for (uint32_t i = 0; i < m; ++i) {
        masks[static_cast<uint8_t>(pattern[i])] &= ~(1u << i);
    }
    return ~(((1u << m) - 1) >> 1);
}

int32_t zq_findnumber(uint32_t position, const uint32_t* list)
{
    if (list == nullptr || list[0] == 0 || position < list[0]) {
        return 0;
    }
    for (const uint32_t* p = list; *p != 0 && *p <= position; ++p) {
        if (*p == position) {
            return 1;
        }
    }
    return 0;
}

int32_t zq_get_occur_num(void* session, const char* text, uint32_t length, const char* pattern,
                         uint32_t pattern_length)
{
    if (!searchable(text, length, pattern, pattern_length)) {
        return 0;
    }
    Prepared p(session, text, length, pattern, pattern_length, global_calc_var.case_sensitive);
    CharStartRule rule(text, length);
    MatchCountSink sink;
    search(engine_for(pattern_length), p.text(), length, p.pattern(), pattern_length, rule, sink);
    return sink.count();
}

int32_t zq_strbmncmp(void* session, const char* text, uint32_t length, const char* pattern,
                     uint32_t pattern_length, uint32_t* position, int32_t n, int32_t case_flag)
{
    return nth_at_char_start(Engine::kBoyerMoore, session, text, length, pattern, pattern_length,
                             position, n, case_flag);
}

int32_t zq_mbshiftor_ncmp(void* session, const char* text, uint32_t length, const char* pattern,
                          uint32_t pattern_length, uint32_t* position, int32_t n, int32_t case_flag)
{
    return nth_at_char_start(Engine::kShiftOr, session, text, length, pattern, pattern_length,
                             position, n, case_flag);
}

int32_t zq_strbmncmp_arr(void* session, const char* text, uint32_t length, const char* pattern,
                         uint32_t pattern_length, const uint32_t* list, int32_t n,
                         uint32_t* position, uint32_t base, int32_t case_flag)
{
    return nth_in_list(Engine::kBoyerMoore, session, text, length, pattern, pattern_length, list, n,
                       position, base, case_flag);
}

int32_t zq_mbshiftor_ncmp_arr(void* session, const char* text, uint32_t length, const char* pattern,
                              uint32_t pattern_length, const uint32_t* list, int32_t n,
                              uint32_t* position, uint32_t base, int32_t case_flag)
{
    return nth_in_list(Engine::kShiftOr, session, text, length, pattern, pattern_length, list, n,
                       position, base, case_flag);
}

int32_t zq_mbshiftor_ncmp_arr_ex(const char* text, uint32_t length, const char* /*unused*/,
                                 uint32_t pattern_length, const uint32_t* list, int32_t n,
                                 uint32_t* position, const uint32_t* masks, uint32_t limit,
                                 uint32_t base)
{
    if (text == nullptr || n < 1 || list == nullptr || list[0] == 0) {
        return 0;
    }
    ListRule rule(list, base);
    NthSink sink(n);
    so_run(bytes(text), length, pattern_length, masks, limit, rule, sink);
    return sink.report(position);
}

int32_t zq_strbmncmp_arrex(void* session, const char* text, uint32_t length, const char* pattern,
                           uint32_t pattern_length, uint32_t* positions, uint32_t count,
                           int32_t case_flag)
{
    if (count == 0) {
        return 0;
    }
    AllSink sink(positions, count);
    if (searchable(text, length, pattern, pattern_length)) {
        Prepared p(session, text, length, pattern, pattern_length, case_flag);
        CharStartRule rule(text, length);
        search(Engine::kBoyerMoore, p.text(), length, p.pattern(), pattern_length, rule, sink);
    }
    return static_cast<int32_t>(sink.finish());
}

int32_t zq_strbmncmp_arrex2(const char* text, uint32_t length, const char* pattern,
                            uint32_t pattern_length, uint32_t* positions, uint32_t* count,
                            const int32_t* bc, const int32_t* gs)
{
    if (*count == 0) {
        return 0;
    }
    AllSink sink(positions, *count);
    if (searchable(text, length, pattern, pattern_length)) {
        CharStartRule rule(text, length);
        bm_run(bytes(text), length, bytes(pattern), pattern_length, bc, gs, rule, sink);
    }
    *count = sink.finish();
    return static_cast<int32_t>(*count);
}

int32_t zq_strbmncmp_arr_ex(const char* text, uint32_t length, const char* pattern,
                            uint32_t pattern_length, int32_t n, uint32_t* position,
                            const int32_t* bc, const int32_t* gs)
{
    if (!searchable(text, length, pattern, pattern_length) || n < 1) {
        return 0;
    }
    CharStartRule rule(text, length);
    NthSink sink(n);
    bm_run(bytes(text), length, bytes(pattern), pattern_length, bc, gs, rule, sink);
    return sink.report(position);
}

const char* zq_mbsstr(void* session, const char* text, const char* pattern)
{
    if (text == nullptr || pattern == nullptr) {
        return nullptr;
    }
    return zq_mbsstr_low(session, text, static_cast<int32_t>(zq_mbstrlen(text)), pattern,
                         static_cast<int32_t>(zq_mbstrlen(pattern)));
}

const char* zq_mbsstr_low(void* session, const char* text, int32_t text_chars, const char* pattern,
                          int32_t pattern_chars)
{
    if (pattern_chars <= 0) {
        return text;
    }
    if (text == nullptr || pattern == nullptr || pattern_chars > text_chars) {
        return nullptr;
    }
    const uint32_t text_bytes = bytes_of_chars(text, text_chars);
    const uint32_t pattern_bytes = bytes_of_chars(pattern, pattern_chars);
    const char* t = text;
    const char* p = pattern;
    TempArray<char, kPlainStack> text_copy;
    TempArray<char, kPlainStack> pattern_copy;
    if (global_calc_var.case_sensitive == 0) {
        char* tc = text_copy.reset(text_bytes + 1, false);
        std::memcpy(tc, text, text_bytes);
        tc[text_bytes] = '\0';
        zq_mbsupper_ex(session, tc, text_bytes);
        char* pc = pattern_copy.reset(pattern_bytes + 1, false);
        std::memcpy(pc, pattern, pattern_bytes);
        pc[pattern_bytes] = '\0';
        zq_mbsupper_ex(session, pc, pattern_bytes);
        t = tc;
        p = pc;
    }
    uint32_t offset = 0;
    for (int32_t k = 0; k <= text_chars - pattern_chars; ++k) {
        if (offset + pattern_bytes <= text_bytes &&
            zq_mbsncmp(p, t + offset, static_cast<uint32_t>(pattern_chars)) == 0) {
            return text + offset;
        }
        offset += bytes_of_chars(t + offset, 1);
    }
    return nullptr;
}

const char* zq_mbsrstr_low(const char* text, int32_t text_chars, const char* pattern,
                           int32_t pattern_chars)
{
    if (text == nullptr) {
        return nullptr;
    }
    if (pattern_chars <= 0) {
        return text + bytes_of_chars(text, text_chars);
    }
    if (pattern == nullptr || pattern_chars > text_chars) {
        return nullptr;
    }
    const uint32_t pattern_bytes = bytes_of_chars(pattern, pattern_chars);
    const int32_t candidates = text_chars - pattern_chars + 1;
    TempArray<uint32_t, 1024> starts(static_cast<size_t>(candidates), false);
    uint32_t* s = starts.get();
    uint32_t offset = 0;
    for (int32_t k = 0; k < candidates; ++k) {
        s[k] = offset;
        offset += bytes_of_chars(text + offset, 1);
    }
    /* Whatever the remaining characters hold, the text ends here. */
    const uint32_t text_bytes = offset + bytes_of_chars(text + offset, pattern_chars - 1);
    for (int32_t k = candidates - 1; k >= 0; --k) {
        if (s[k] + pattern_bytes <= text_bytes &&
            zq_mbsncmp(pattern, text + s[k], static_cast<uint32_t>(pattern_chars)) == 0) {
            return text + s[k];
        }
    }
    return nullptr;
}

}  // extern "C"
