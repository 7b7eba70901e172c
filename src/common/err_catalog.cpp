/* The error catalogue and the session error stack. The rows are static data
   kept in err_catalog_texts.tsv and made into err_catalog_texts.inc by the
   build; zqerr_sys_init hashes them and prepares their Chinese texts for the
   process's code page. A stack belongs to one session and keeps its texts in
   UTF-8 in its own text area, so that it can be printed in the session's code
   page or encoded for another process. */
#include "common/err_catalog.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "base/code_page_ids.h"
#include "base/event_log.h"
#include "base/halt.h"
#include "common/hash_table.h"
#include "common/msg_lang.h"
#include "os/os_memory.h"

// The two Chinese texts go into a row twice: the first pair is handed out and may be replaced by
// converted copies, the second keeps the stored originals, so release_row can put the first pair
// back.
#define ZQERR_ROW(code, n, cn, cnt, en) {code, n, cn, cnt, en, cn, cnt, nullptr, nullptr},
zqerr_inf zqerr_inf_array_0[ZQERR_N_ROWS_0] = {
#define ZQERR_ROWS_0
#include "common/err_catalog_texts.inc"
#undef ZQERR_ROWS_0
};
zqerr_inf zqerr_inf_array_1[ZQERR_N_ROWS_1] = {
#define ZQERR_ROWS_1
#include "common/err_catalog_texts.inc"
#undef ZQERR_ROWS_1
};
#undef ZQERR_ROW

namespace {

/* The generated rows must fill both arrays exactly. */
#define ZQERR_ROW(code, ...) code,
// The array has no given size, so its length is the number of generated rows. The sized arrays
// above would silently pad missing rows with zeros, and converted_copy would then call strlen on a
// null text.
constexpr int32_t k_codes_0[] = {
#define ZQERR_ROWS_0
#include "common/err_catalog_texts.inc"
#undef ZQERR_ROWS_0
};
constexpr int32_t k_codes_1[] = {
#define ZQERR_ROWS_1
#include "common/err_catalog_texts.inc"
#undef ZQERR_ROWS_1
};
#undef ZQERR_ROW
static_assert(sizeof(k_codes_0) / sizeof(int32_t) == ZQERR_N_ROWS_0);
static_assert(sizeof(k_codes_1) / sizeof(int32_t) == ZQERR_N_ROWS_1);

} // namespace

// Each entry is a code, its compatible code and the link that zqerr_cvt_sys_init sets. Several
// codes can share one answer (-6116 and -6120 both give -932), so the table cannot be read
// backwards. -5311, -6612 and -4504 stand twice with equal answers, so it does not matter which
// entry a lookup meets first.
zqerr_cvt zqerr_cvt_array[115] = {
    {-503, -25, nullptr},      {-5311, -1930, nullptr},   {-523, -64, nullptr},
    {-6001, -18, nullptr},     {-6002, -19, nullptr},     {-6102, -25137, nullptr},
    {-6103, -1476, nullptr},   {-6104, -1859, nullptr},   {-6106, -1425, nullptr},
    {-6107, -1424, nullptr},   {-6109, -30001, nullptr},  {-6115, -1867, nullptr},
    {-6116, -932, nullptr},    {-6118, -1839, nullptr},   {-6119, -902, nullptr},
    {-6120, -932, nullptr},    {-6121, -910, nullptr},    {-6122, -1727, nullptr},
    {-6124, -12899, nullptr},  {-6125, -1873, nullptr},   {-6126, -1873, nullptr},
    {-6127, -1821, nullptr},   {-6128, -1858, nullptr},   {-6129, -1481, nullptr},
    {-6130, -1861, nullptr},   {-6132, -1841, nullptr},   {-6133, -1843, nullptr},
    {-6134, -1847, nullptr},   {-6135, -1849, nullptr},   {-6136, -1851, nullptr},
    {-6137, -1852, nullptr},   {-6143, -1723, nullptr},   {-6145, -1846, nullptr},
    {-6146, -1874, nullptr},   {-6155, -1839, nullptr},   {-6156, -1873, nullptr},
    {-6157, -30088, nullptr},  {-6612, -1, nullptr},      {-7001, -4043, nullptr},
    {-7006, -1023, nullptr},   {-7012, -1503, nullptr},   {-7014, -1521, nullptr},
    {-7020, -942, nullptr},    {-7027, -955, nullptr},    {-7040, -2277, nullptr},
    {-7065, -1403, nullptr},   {-7069, -4003, nullptr},   {-6402, -69, nullptr},
    {-6403, -60, nullptr},     {-6409, -56, nullptr},     {-6501, -1086, nullptr},
    {-6506, -1456, nullptr},   {-6507, -6519, nullptr},   {-6510, -1453, nullptr},
    {-6511, -1574, nullptr},   {-6601, -1400, nullptr},   {-6602, -1, nullptr},
    {-6603, -2290, nullptr},   {-6604, -2290, nullptr},   {-6605, -1400, nullptr},
    {-6606, -2291, nullptr},   {-6607, -2291, nullptr},   {-6609, -1, nullptr},
    {-6610, -1, nullptr},      {-6611, -1, nullptr},      {-6612, -1, nullptr},
    {-6804, -1008, nullptr},   {-6820, -1428, nullptr},   {-6821, -20000, nullptr},
    {-6822, -20000, nullptr},  {-6823, -20000, nullptr},  {-6824, -20001, nullptr},
    {-7044, -6576, nullptr},   {-7046, -1422, nullptr},   {-2101, -1937, nullptr},
    {-2106, -942, nullptr},    {-2109, -2250, nullptr},   {-2115, -904, nullptr},
    {-2116, -1430, nullptr},   {-2128, -42, nullptr},     {-2155, -28054, nullptr},
    {-200, -1017, nullptr},    {-2503, -28001, nullptr},  {-2521, -12014, nullptr},
    {-2529, -23435, nullptr},  {-2532, -12002, nullptr},  {-2544, -12054, nullptr},
    {-2546, -12005, nullptr},  {-2552, -12004, nullptr},  {-2555, -12019, nullptr},
    {-2563, -23415, nullptr},  {-2564, -23414, nullptr},  {-2622, -14012, nullptr},
    {-2623, -14046, nullptr},  {-2624, -14080, nullptr},  {-2625, -14210, nullptr},
    {-2626, -14209, nullptr},  {-2628, -14083, nullptr},  {-5301, -1718, nullptr},
    {-5305, -9817, nullptr},   {-5311, -1930, nullptr},   {-4504, -1001, nullptr},
    {-4520, -6530, nullptr},   {-2639, -2449, nullptr},   {-7189, -6502, nullptr},
    {-7198, -6533, nullptr},   {-7199, -6532, nullptr},   {-4078, -935, nullptr},
    {-2111, -904, nullptr},    {-2123, -1001, nullptr},   {-4504, -1001, nullptr},
    {-6108, -6502, nullptr},   {-2655, -12983, nullptr},  {-2661, -12992, nullptr},
    {-6149, -6502, nullptr},
};

// Null outside init and deinit. find_error_row then scans the arrays, while zqerr_stk_push and
// zqerr_stk_get_err_desc give up early.
zq_hash_table* zqerr_inf_hash = nullptr;
zq_hash_table* zqerr_cvt_hash = nullptr;
// Set as the last step of zqerr_sys_init and cleared as the first of zqerr_sys_deinit, so 1 means
// that both tables are ready.
int32_t g_err_sys_inited = 0;
// Language of zqerr_get_err_desc only; a session stack carries its own.
int32_t global_langid = ZQERR_LANG_EN;
// With a converter present, 1 means text_cn and text_cnt are UTF-8, and 0 means text_cn stays
// GB18030 and text_cnt is Big5. It must be settled before insert_one runs, which picks the
// conversions by it.
int32_t global_unicode_flag = 0;

namespace {

constexpr uint32_t k_inf_entries = 1000;
constexpr uint32_t k_cvt_entries = 200;
// Longest prepared Big5 text in bytes; insert_one adds one for the terminator.
constexpr uint32_t k_big5_max = 511;
/* The text area keeps its last byte free. */
constexpr uint32_t k_text_limit = ZQERR_STK_TEXT_SIZE - 1;
// Texts taken from an argument list at most. Placeholders beyond the sixteenth come out empty.
constexpr int32_t k_max_args = 16;
// The one converter result that convert_sized passes on to its caller instead of judging the
// output length.
constexpr int32_t k_cvt_not_integrated = -6819;
// Conversions needing no more than this many bytes use a local buffer; larger ones go to os_malloc
// and must be freed.
constexpr int32_t k_stack_buffer = 1024;

// Indexed by entry type minus 1. The names must stay string literals, because zqerr_get_type_str
// hands out data() as a terminated C string.
constexpr std::array<std::string_view, 5> k_type_names = {"SBT", "MML", "ZQAP", "RMAN", "ZQ"};

/* Codes of the predefined exceptions of stored procedures, as ranges. */
constexpr std::array<std::array<int32_t, 2>, 18> k_dft_ecpt = {{
    {-7199, -7197}, {-7160, -7160}, {-7141, -7141}, {-7087, -7087}, {-7065, -7065},
    {-7046, -7046}, {-6801, -6801}, {-6602, -6602}, {-6407, -6407}, {-6128, -6128},
    {-6103, -6103}, {-4806, -4806}, {-4582, -4579}, {-4577, -4577}, {-4576, -4576},
    {-4535, -4535}, {-4533, -4533}, {-503, -503},
}};

[[noreturn]] void init_failed()
{
    zq_sys_halt("zqerr_sys_init failed", ZQERR_OUT_OF_MEMORY);
}

// Gives the head of the chain for a code, read as a Row pointer. Rows are linked through their own
// next field, so filling a table allocates nothing per row, but a row can be in only one chain at
// a time. Negative codes are hashed by their unsigned bit pattern.
template <typename Row>
Row** cell_of(zq_hash_table* table, int32_t code)
{
    zq_hash_cell& cell = table->cells[zq_hash_cell_of(static_cast<uint32_t>(code), table->n_cells)];
    return reinterpret_cast<Row**>(&cell.head);
}

zqerr_inf* find_error_row(int32_t code)
{
    // Before init and after deinit the static rows are still usable, so a lookup walks both arrays
    // instead of failing.
    if (zqerr_inf_hash == nullptr) {
        for (zqerr_inf& row : zqerr_inf_array_0)
            if (row.code == code)
                return &row;
        for (zqerr_inf& row : zqerr_inf_array_1)
            if (row.code == code)
                return &row;
        return nullptr;
    }
    for (zqerr_inf* row = *cell_of<zqerr_inf>(zqerr_inf_hash, code); row != nullptr;
         row = row->next)
        if (row->code == code)
            return row;
    return nullptr;
}

/* A converted copy in OS memory; without memory the process stops. */
char* converted_copy(zqerr_cvt_fn fn, const char* text, int32_t code_page, size_t cap)
{
    size_t len = strlen(text);
    // A cap of 0 asks for a buffer that allows four output bytes per input byte plus the
    // terminator: a text of 10 bytes gets 41.
    if (cap == 0)
        cap = 4 * len + 1;
    char* out = static_cast<char*>(os_malloc(cap));
    if (out == nullptr)
        init_failed();
    size_t out_len = 0;
    zqerr_ucvt_convert(fn, text, len, code_page, out, cap, &out_len);
    return out;
}

// Prepares the row's texts and links it in. The traditional text is stored in GB18030 and goes to
// UTF-8 first in either mode; for a process that is not UTF-8 the Big5 text is then made from that
// UTF-8 copy. Without a converter the stored texts are handed out as they are.
void insert_one(zqerr_inf* row)
{
    row->stored_cn = row->text_cn;
    row->stored_cnt = row->text_cnt;
    if (g_ucvt != nullptr) {
        if (global_unicode_flag == 1)
            row->text_cn = converted_copy(g_ucvt->local_to_utf, row->stored_cn, PG_GB18030, 0);
        row->cnt_utf8 = converted_copy(g_ucvt->local_to_utf, row->stored_cnt, PG_GB18030, 0);
        // Here text_cnt and cnt_utf8 are the same memory. In UTF-8 mode it stays that way, which
        // release_row has to allow for.
        row->text_cnt = row->cnt_utf8;
        if (global_unicode_flag == 0)
            row->text_cnt =
                converted_copy(g_ucvt->utf_to_local, row->cnt_utf8, PG_BIG5, k_big5_max + 1);
    }
    zqerr_inf** head = cell_of<zqerr_inf>(zqerr_inf_hash, row->code);
    // The row goes in front of its chain, so next must take the old head before the head is
    // overwritten.
    row->next = *head;
    *head = row;
}

// Undoes insert_one: frees the copies it made and points the texts back at the static originals,
// so that the row can be looked up by scan or prepared again by a later init.
void release_row(zqerr_inf* row)
{
    if (row->stored_cn == nullptr)
        return;
    if (row->text_cn != row->stored_cn)
        os_free(const_cast<char*>(row->text_cn));
    // In UTF-8 mode text_cnt is cnt_utf8 itself; without the second test that block would be freed
    // here and again below.
    if (row->text_cnt != row->stored_cnt && row->text_cnt != row->cnt_utf8)
        os_free(const_cast<char*>(row->text_cnt));
    if (row->cnt_utf8 != nullptr)
        os_free(const_cast<char*>(row->cnt_utf8));
    row->text_cn = row->stored_cn;
    row->text_cnt = row->stored_cnt;
    row->cnt_utf8 = nullptr;
    row->next = nullptr;
}

/* Appends to a bounded text; always terminated, never past cap. */
struct Out {
    // Needs room for cap bytes including the terminator. len leaves the terminator out and never
    // passes cap - 1, which keeps the subtraction in put from wrapping.
    char* buf;
    size_t cap;
    size_t len = 0;

    void put(std::string_view s)
    {
        if (cap == 0)
            return;
        // Copies what still fits and drops the rest: with cap 8 and len 5, a text of 4 bytes adds
        // 2.
        size_t n = std::min(s.size(), cap - 1 - len);
        memcpy(buf + len, s.data(), n);
        len += n;
        buf[len] = '\0';
    }
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (cap == 0)
            return;
        va_list args;
        va_start(args, format);
        int n = vsnprintf(buf + len, cap - len, format, args);
        va_end(args);
        // vsnprintf answers the length it wanted to write, not what it wrote, so a cut text must
        // be clamped to keep len inside the buffer.
        if (n > 0)
            len = std::min(len + static_cast<size_t>(n), cap - 1);
    }
};

/* Fills the "%s" placeholders of a catalogue text with texts; a
   placeholder without a text stays empty, "%%" is one "%". */
size_t fill(char* buf, size_t cap, const char* text, const char* const* args, int32_t n_args)
{
    // For example "Table %s has %s%%" with the single text "T1" becomes "Table T1 has %": the
    // second placeholder finds no text and "%%" gives one "%". Looking for '%' byte by byte works
    // for GB18030 and UTF-8 alike, as neither uses that byte inside a longer character.
    Out out{buf, cap};
    // An empty text never enters the loop, so the terminator has to be set here.
    if (cap > 0)
        buf[0] = '\0';
    int32_t next = 0;
    std::string_view rest(text);
    while (!rest.empty()) {
        size_t pct = rest.find('%');
        out.put(rest.substr(0, pct));
        // The text is finished, or its last byte is a lone '%', which is kept as it stands.
        if (pct == std::string_view::npos || pct + 1 >= rest.size()) {
            if (pct != std::string_view::npos)
                out.put("%");
            break;
        }
        char kind = rest[pct + 1];
        if (kind == 's') {
            const char* arg = next < n_args ? args[next] : nullptr;
            // Counts on even when the texts have run out, so later placeholders stay empty too.
            ++next;
            out.put(arg != nullptr ? arg : "");
        } else if (kind == '%') {
            out.put("%");
        } else {
            // Other pairs such as "%d" are copied unchanged and use up no text.
            out.put(rest.substr(pct, 2));
        }
        rest.remove_prefix(pct + 2);
    }
    return out.len;
}

int32_t take_args(va_list args, int32_t n, const char** out)
{
    // A negative count reads nothing, and the clamp keeps the writes inside the callers' arrays of
    // k_max_args. The arguments read must be const char* values.
    n = std::clamp(n, 0, k_max_args);
    for (int32_t i = 0; i < n; ++i)
        out[i] = va_arg(args, const char*);
    return n;
}

int32_t err_desc(int32_t code, int32_t lang, int32_t* length, char* buffer, int32_t n_args,
                 va_list args)
{
    // The answer is the code itself in every case; a null buffer just means that no text is
    // wanted. Otherwise the buffer must hold ZQERR_DESC_MAX + 1 bytes.
    if (buffer == nullptr)
        return code;
    const char* texts[k_max_args];
    n_args = take_args(args, n_args, texts);
    const zqerr_inf* row = zqerr_lookup(code);
    // Stays empty if even the row for undefined errors is missing. The texts chosen below are
    // those prepared for the process's code page, unlike stored_text, and a language other than
    // the two Chinese ones gives English.
    const char* text = "";
    if (row != nullptr)
        text = lang == ZQERR_LANG_CN ? row->text_cn
               : lang == ZQERR_LANG_CNT ? row->text_cnt
                                        : row->text_en;
    size_t len = fill(buffer, ZQERR_DESC_MAX + 1, text, texts, n_args);
    if (length != nullptr)
        *length = static_cast<int32_t>(len);
    return code;
}

// Tells whether texts must be converted between the session and the UTF-8 of the stack. An English
// stack is never converted, whatever its code page.
bool wants_local(const zqerr_stk* stk)
{
    return stk->lang != ZQERR_LANG_EN && stk->code_page != PG_UTF8;
}

// Gives the text before insert_one's conversions. Reports turn Chinese texts into UTF-8
// themselves, so starting from text_cn, which may already be UTF-8, would convert twice.
const char* stored_text(const zqerr_inf* row, int32_t lang)
{
    if (lang == ZQERR_LANG_CN)
        return row->stored_cn != nullptr ? row->stored_cn : row->text_cn;
    if (lang == ZQERR_LANG_CNT)
        return row->stored_cnt != nullptr ? row->stored_cnt : row->text_cnt;
    return row->text_en;
}

/* GB18030 to UTF-8 into a text of at most ZQERR_REPORT_MAX bytes; the
   text itself when there is no converter. */
void to_utf8(const char* text, char* out)
{
    size_t len = 0;
    if (g_ucvt == nullptr) {
        // out must have room for ZQERR_REPORT_MAX + 1 bytes; both branches count on it.
        Out o{out, ZQERR_REPORT_MAX + 1};
        o.put(text);
        return;
    }
    zqerr_ucvt_convert(g_ucvt->local_to_utf, text, strlen(text), PG_GB18030, out,
                       ZQERR_REPORT_MAX + 1, &len);
}

// Lets the first text reported for a code win. Entries without a text do not count, so a bare push
// does not block a later report that has one.
bool has_text_for(const zqerr_stk* stk, int32_t code)
{
    for (uint32_t i = 0; i < stk->count; ++i)
        if (stk->entries[i].code == code && stk->entries[i].text != nullptr)
            return true;
    return false;
}

// Both report paths ask this first, so these two codes leave no entry and no text on the stack.
bool never_reported(int32_t code)
{
    return code == 610 || code == -8067;
}

/* A report without a format: the catalogue text of the stack's language,
   in UTF-8, filled with the texts. */
void report_catalogue(zqerr_sess* sess, uint8_t type, int32_t code, const char* func,
                      const char* const* texts, int32_t n_texts)
{
    if (never_reported(code) || sess == nullptr || sess->stk == nullptr)
        return;
    zqerr_stk* stk = sess->stk;
    // Code 0 is exempt, so several texts can be stacked under it.
    if (code != 0 && has_text_for(stk, code))
        return;
    const zqerr_inf* row = zqerr_lookup(code);
    // zqerr_lookup falls back to the row for undefined errors. Comparing the codes catches that,
    // and the unknown code is pushed without a text rather than with a foreign one.
    if (row == nullptr || row->code != code) {
        zqerr_stk_push_inner(stk, code, func, type, nullptr);
        return;
    }
    char text[ZQERR_REPORT_MAX + 1];
    const char* stored = stored_text(row, stk->lang);
    if (stk->lang == ZQERR_LANG_EN) {
        fill(text, sizeof text, stored, texts, n_texts);
    } else if (stk->code_page == PG_UTF8) {
        // The texts of a UTF-8 session are UTF-8 already, so the catalogue text is converted
        // before they are filled in; converting afterwards would convert them a second time.
        char utf8[ZQERR_REPORT_MAX + 1];
        to_utf8(stored, utf8);
        fill(text, sizeof text, utf8, texts, n_texts);
    } else {
        // Here the texts are not UTF-8, so they go into the stored text first and the whole line
        // is converted in one step.
        char filled[ZQERR_REPORT_MAX + 1];
        fill(filled, sizeof filled, stored, texts, n_texts);
        to_utf8(filled, text);
    }
    zqerr_stk_push_inner(stk, code, func, type, text);
}

void report_format(zqerr_sess* sess, uint8_t type, int32_t code, const char* func,
                   const char* format, va_list args)
{
    if (never_reported(code) || sess == nullptr || sess->stk == nullptr)
        return;
    zqerr_stk* stk = sess->stk;
    if (code != 0 && has_text_for(stk, code))
        return;
    /* A format in the session's code page becomes UTF-8 first. */
    const char* utf8 = format;
    // With four bytes allowed per input byte, a format of up to 255 bytes (4 * 255 + 1 = 1021)
    // fits here; from 256 bytes on the heap is used.
    char local[k_stack_buffer];
    char* converted = nullptr;
    if (wants_local(stk) && g_ucvt != nullptr) {
        size_t len = strlen(format);
        size_t cap = 4 * len + 1;
        converted = cap <= sizeof local ? local : static_cast<char*>(os_malloc(cap));
        // If the allocation failed, the format is used unconverted, so the error is still
        // reported.
        if (converted != nullptr) {
            zqerr_ucvt_convert(g_ucvt->local_to_utf, format, len, stk->code_page, converted,
                               cap, &len);
            utf8 = converted;
        }
    }
    // The arguments are put in as they are, since only the format was converted. Anything beyond
    // ZQERR_REPORT_MAX bytes is cut.
    char text[ZQERR_REPORT_MAX + 1];
    vsnprintf(text, sizeof text, utf8, args);
    // Only now can the buffer go, because utf8 pointed into it while vsnprintf was reading.
    if (converted != nullptr && converted != local)
        os_free(converted);
    zqerr_stk_push_inner(stk, code, func, type, text);
}

void report_numbers(zqerr_sess* sess, uint8_t type, int32_t code, const char* func, int32_t n,
                    va_list args, bool is_signed)
{
    // At most three numbers are read, to match the arrays below.
    n = std::clamp(n, 0, 3);
    char numbers[3][ZQERR_NUM_TEXT_SIZE];
    const char* texts[3];
    for (int32_t i = 0; i < n; ++i) {
        // The argument must be read with the type that the caller passed, hence the two branches.
        // The numbers become texts because the catalogue's placeholders are "%s".
        if (is_signed)
            zqerr_set_int(numbers[i], va_arg(args, int32_t));
        else
            zqerr_set_ulint(numbers[i], va_arg(args, uint32_t));
        texts[i] = numbers[i];
    }
    report_catalogue(sess, type, code, func, texts, n);
}

/* Pushes an entry whose text is len bytes (not terminated). */
void push_with_len(zqerr_stk* stk, int32_t code, const char* func, uint8_t type,
                   const char* text, size_t len)
{
    // A full stack drops all its entries and texts and starts again, so the newest error is kept
    // rather than refused.
    if (stk->count >= ZQERR_STK_MAX) {
        stk->count = 0;
        stk->used = 0;
    }
    // A code repeated straight after itself is logged once. After a restart the stack is empty, so
    // the next push is logged even if its code is the same.
    if (stk->count == 0 || stk->entries[stk->count - 1].code != code)
        elog_try_report_zqerr(code, func, 0);
    zqerr_stk_entry& e = stk->entries[stk->count];
    // Only the pointer is kept, so the name must outlive the entry: a literal, or a copy in the
    // stack's own text area as zqerr_stk_push_ex makes.
    e.func = func;
    e.code = code;
    e.type = type;
    e.text = nullptr;
    // If the text and its terminator do not fit, the entry is still pushed, with a null text.
    // Texts are not shortened here.
    if (text != nullptr && stk->used + len + 1 <= k_text_limit) {
        char* at = stk->text + stk->used;
        memcpy(at, text, len);
        at[len] = '\0';
        e.text = at;
        stk->used = static_cast<uint16_t>(stk->used + len + 1);
    }
    ++stk->count;
}

// Writes the low byte first, whatever the machine's own order: 300 becomes 44, 1. Only the low 16
// bits survive.
void put_u16(uint8_t* p, size_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint32_t get_u16(const uint8_t* p)
{
    return p[0] | (static_cast<uint32_t>(p[1]) << 8);
}

/* One entry of an encoded stack, checked against the end of the buffer. */
struct Encoded {
    // func and text point into the encoded buffer and are not terminated, so they may be used only
    // with their lengths and while that buffer lives.
    int32_t code;
    const char* func;
    uint32_t func_len;
    uint8_t type;
    const char* text;
    uint32_t text_len;
};

// Reads code (4 bytes), name length (2), name, type (1), text length (2) and text, the layout
// zqerr_stk_encode writes. p moves past the entry on success; after a failure it may stand in the
// middle of one.
bool decode_entry(const uint8_t*& p, const uint8_t* end, Encoded* e)
{
    if (end - p < 6)
        return false;
    e->code = static_cast<int32_t>(p[0] | (static_cast<uint32_t>(p[1]) << 8) |
                                   (static_cast<uint32_t>(p[2]) << 16) |
                                   (static_cast<uint32_t>(p[3]) << 24));
    e->func_len = get_u16(p + 4);
    p += 6;
    // The 3 bytes are the type and the text length behind the name. Lengths are compared with the
    // bytes left instead of being added to p, so a large length cannot carry the pointer past the
    // end.
    if (static_cast<size_t>(end - p) < e->func_len + 3u)
        return false;
    e->func = reinterpret_cast<const char*>(p);
    p += e->func_len;
    e->type = p[0];
    e->text_len = get_u16(p + 1);
    p += 3;
    if (static_cast<size_t>(end - p) < e->text_len)
        return false;
    e->text = reinterpret_cast<const char*>(p);
    p += e->text_len;
    return true;
}

/* A text of the stack for the session's code page into out (cap bytes). */
void text_for_session(const zqerr_stk* stk, const char* text, char* out, size_t cap)
{
    size_t len = 0;
    // Without a converter the UTF-8 text is handed out as it is, cut to cap.
    if (wants_local(stk) && g_ucvt != nullptr) {
        zqerr_ucvt_convert(g_ucvt->utf_to_local, text, strlen(text), stk->code_page, out, cap,
                           &len);
        return;
    }
    Out o{out, cap};
    o.put(text);
}

} // namespace

// Prepares the catalogue for the process: language, hash table, Unicode flag, then the rows, which
// need all three steps before them except the language. Running out of memory stops the process,
// so the function returns only 0.
int32_t zqerr_sys_init(int32_t take, int32_t unicode)
{
    if (g_err_sys_inited == 1)
        return 0;
    int32_t code_page = PG_GB18030;
    int32_t lang = ZQERR_LANG_EN;
    mout_get_local_code(&code_page, &lang);
    global_langid = lang;
    zqerr_inf_hash = hash_create_from_os(k_inf_entries);
    if (zqerr_inf_hash == nullptr)
        init_failed();
    // The unicode argument counts only when take is 1; otherwise the flag follows the local code
    // page and is 1 exactly for UTF-8.
    global_unicode_flag = take == 1 ? unicode : (code_page == PG_UTF8 ? 1 : 0);
    for (zqerr_inf& row : zqerr_inf_array_0)
        insert_one(&row);
    for (zqerr_inf& row : zqerr_inf_array_1)
        insert_one(&row);
    if (zqerr_cvt_sys_init() != 0)
        init_failed();
    g_err_sys_inited = 1;
    return 0;
}

// The rows are released while the table still exists, then the table is freed and its pointer
// cleared, which sends later lookups back to scanning the arrays. A second call finds the null
// pointer and does nothing.
void zqerr_sys_deinit(void)
{
    if (zqerr_inf_hash == nullptr)
        return;
    g_err_sys_inited = 0;
    for (zqerr_inf& row : zqerr_inf_array_0)
        release_row(&row);
    for (zqerr_inf& row : zqerr_inf_array_1)
        release_row(&row);
    hash_table_free_from_os(zqerr_inf_hash);
    zqerr_inf_hash = nullptr;
    zqerr_cvt_sys_deinit();
}

int32_t zqerr_sys_is_inited(void)
{
    return g_err_sys_inited;
}

int32_t zqerr_get_unicode_flag(void)
{
    return global_unicode_flag;
}

int32_t zqerr_get_code_count(void)
{
    return ZQERR_N_CODES;
}

// Hands out the live arrays, not copies; an output the caller does not want may be null.
void zqerr_get_code_array_info(zqerr_inf** array_0, uint32_t* count_0, zqerr_inf** array_1,
                               uint32_t* count_1)
{
    if (array_0 != nullptr)
        *array_0 = zqerr_inf_array_0;
    if (count_0 != nullptr)
        *count_0 = ZQERR_N_ROWS_0;
    if (array_1 != nullptr)
        *array_1 = zqerr_inf_array_1;
    if (count_1 != nullptr)
        *count_1 = ZQERR_N_ROWS_1;
}

zqerr_inf* zqerr_lookup(int32_t code)
{
    zqerr_inf* row = find_error_row(code);
    // An unknown code answers with the row for undefined errors, so a caller that needs an exact
    // match must compare row->code. Null comes back only when that row is missing as well.
    if (row == nullptr && code != ZQERR_UNDEFINED)
        row = find_error_row(ZQERR_UNDEFINED);
    return row;
}

// Uses the process's language. The variable arguments must be n_args values of type const char*,
// in placeholder order.
int32_t zqerr_get_err_desc(int32_t code, int32_t* length, char* buffer, int32_t n_args, ...)
{
    va_list args;
    va_start(args, n_args);
    err_desc(code, global_langid, length, buffer, n_args, args);
    va_end(args);
    return code;
}

int32_t zqerr_get_err_desc_with_langage(int32_t code, int32_t lang, int32_t* length, char* buffer,
                                        int32_t n_args, ...)
{
    va_list args;
    va_start(args, n_args);
    err_desc(code, lang, length, buffer, n_args, args);
    va_end(args);
    return code;
}

int32_t zqerr_cvt_sys_init(void)
{
    // A table that already exists is kept. Linking the static entries a second time could make a
    // chain run in a circle.
    if (zqerr_cvt_hash != nullptr)
        return 0;
    zqerr_cvt_hash = hash_create_from_os(k_cvt_entries);
    if (zqerr_cvt_hash == nullptr)
        return ZQERR_OUT_OF_MEMORY;
    for (zqerr_cvt& entry : zqerr_cvt_array) {
        zqerr_cvt** head = cell_of<zqerr_cvt>(zqerr_cvt_hash, entry.code);
        entry.next = *head;
        *head = &entry;
    }
    return 0;
}

void zqerr_cvt_sys_deinit(void)
{
    hash_table_free_from_os(zqerr_cvt_hash);
    zqerr_cvt_hash = nullptr;
}

int32_t zqerr_cvt_lookup(int32_t code)
{
    // Without the table, as for a code without an entry, the code itself is the answer.
    if (zqerr_cvt_hash == nullptr)
        return code;
    for (const zqerr_cvt* e = *cell_of<zqerr_cvt>(zqerr_cvt_hash, code); e != nullptr; e = e->next)
        if (e->code == code)
            return e->compatible;
    return code;
}

int32_t zqerr_is_dft_ecpt(int32_t code)
{
    // Both ends belong to the range, and lo is the more negative one: -4580 lies in -4582 to -4579
    // and gives 1, while -4578 falls between two ranges and gives 0.
    for (const auto& [lo, hi] : k_dft_ecpt)
        if (code >= lo && code <= hi)
            return 1;
    return 0;
}

// This and the three functions below need a buffer of ZQERR_NUM_TEXT_SIZE bytes and return the
// length snprintf reports.
int32_t zqerr_set_int(char* buffer, int32_t value)
{
    return snprintf(buffer, ZQERR_NUM_TEXT_SIZE, "%d", value);
}

int32_t zqerr_set_ulint(char* buffer, uint32_t value)
{
    return snprintf(buffer, ZQERR_NUM_TEXT_SIZE, "%u", value);
}

int32_t zqerr_set_ulint64(char* buffer, uint64_t value)
{
    return snprintf(buffer, ZQERR_NUM_TEXT_SIZE, "%llu", static_cast<unsigned long long>(value));
}

int32_t zqerr_set_x(char* buffer, uint32_t value)
{
    // Lower-case digits without a prefix: 255 gives "ff".
    return snprintf(buffer, ZQERR_NUM_TEXT_SIZE, "%x", value);
}

// Resets the stack to empty, English and no code page, and with attach set makes it the session's
// stack. The session keeps only the pointer, so the stack must live as long as it is attached.
void zqerr_stk_init_ex(zqerr_sess* sess, zqerr_stk* stk, int32_t attach)
{
    if (stk == nullptr)
        return;
    stk->count = 0;
    stk->used = 0;
    stk->text[0] = '\0';
    stk->code_page = 0;
    stk->lang = ZQERR_LANG_EN;
    if (attach && sess != nullptr)
        sess->stk = stk;
}

// Works on the attached stack, so it must come after zqerr_stk_init_ex, which resets both values.
// Texts already stacked stay in UTF-8; only later reports and output follow the new locale.
void zqerr_stk_set_locale(zqerr_sess* sess, int32_t lang, int32_t code_page)
{
    if (sess == nullptr || sess->stk == nullptr)
        return;
    sess->stk->lang = lang;
    sess->stk->code_page = code_page;
}

int32_t zqerr_stk_get_lang(zqerr_sess* sess)
{
    if (sess == nullptr || sess->stk == nullptr)
        return ZQERR_LANG_EN;
    return sess->stk->lang;
}

void zqerr_stk_clear(zqerr_sess* sess)
{
    if (sess == nullptr || sess->stk == nullptr)
        return;
    // Resetting the two counters is enough, as entries and texts are reached only through them.
    // Language and code page stay.
    sess->stk->count = 0;
    sess->stk->used = 0;
}

void zqerr_stk_push(zqerr_sess* sess, int32_t code, const char* func, uint8_t type)
{
    if (zqerr_inf_hash == nullptr || zqerr_cvt_hash == nullptr || sess == nullptr ||
        sess->stk == nullptr)
        return;
    zqerr_stk* stk = sess->stk;
    // The same error from the same function is not stacked twice in a row. From another function
    // it is added without a text, which leaves a trace of the functions the error passed through.
    if (stk->count > 0 && stk->entries[stk->count - 1].code == code) {
        const char* top = stk->entries[stk->count - 1].func;
        // Equal pointers settle the common case; names are compared as well because the same name
        // can be stored at two addresses.
        if (top == func || (top != nullptr && func != nullptr && strcasecmp(top, func) == 0))
            return;
        zqerr_stk_push_inner(stk, code, func, type, nullptr);
        return;
    }
    const zqerr_inf* row = zqerr_lookup(code);
    // Only a text without placeholders can be completed here, since no arguments are at hand.
    // report_catalogue then drops the push if the code already has a text further down.
    if (row != nullptr && row->n_args == 0)
        report_catalogue(sess, type, code, func, nullptr, 0);
    else
        zqerr_stk_push_inner(stk, code, func, type, nullptr);
}

void zqerr_report_ex(zqerr_sess* sess, uint8_t type, int32_t code, const char* func,
                     const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (format != nullptr) {
        report_format(sess, type, code, func, format, args);
    } else {
        // Asks for the exact row, not through zqerr_lookup: the argument count of the
        // undefined-error row would make take_args read arguments that were never passed.
        const zqerr_inf* row = find_error_row(code);
        const char* texts[k_max_args];
        int32_t n = take_args(args, row != nullptr ? row->n_args : 0, texts);
        report_catalogue(sess, type, code, func, texts, n);
    }
    va_end(args);
}

void zqerr_report_int_ex(zqerr_sess* sess, uint8_t type, int32_t code, const char* func,
                         int32_t n, ...)
{
    va_list args;
    // The n arguments must be int32_t; zqerr_report_ulint_ex below expects uint32_t.
    va_start(args, n);
    report_numbers(sess, type, code, func, n, args, true);
    va_end(args);
}

void zqerr_report_ulint_ex(zqerr_sess* sess, uint8_t type, int32_t code, const char* func,
                           int32_t n, ...)
{
    va_list args;
    va_start(args, n);
    report_numbers(sess, type, code, func, n, args, false);
    va_end(args);
}

void zqerr_stk_push_inner(zqerr_stk* stk, int32_t code, const char* func, uint8_t type,
                          const char* text)
{
    if (stk == nullptr)
        return;
    push_with_len(stk, code, func, type, text, text != nullptr ? strlen(text) : 0);
}

// Moves the session's stack into buffer: one byte for the number of entries, then the entries.
// Returns the bytes used. zqerr_stk_push_ex reads the result.
uint32_t zqerr_stk_encode(zqerr_sess* sess, uint8_t* buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    // A session without a stack yields this single zero byte, which is a valid empty stack for the
    // reader.
    buffer[0] = 0;
    if (sess == nullptr || sess->stk == nullptr)
        return 1;
    zqerr_stk* stk = sess->stk;
    uint32_t total = 1;
    uint8_t written = 0;
    for (uint32_t i = 0; i < stk->count; ++i) {
        const zqerr_stk_entry& e = stk->entries[i];
        // The length field has 16 bits, so a longer name is cut to 65535 bytes.
        size_t func_len = e.func != nullptr ? std::min<size_t>(strlen(e.func), 0xFFFF) : 0;
        size_t text_len = e.text != nullptr ? strlen(e.text) : 0;
        // The fixed fields take 4 + 2 + 1 + 2 = 9 bytes, so a name of 4 and a text of 10 need 23.
        size_t need = 9 + func_len + text_len;
        // Only whole entries are written; the first one that does not fit ends the encoding.
        if (total + need > size)
            break;
        uint8_t* p = buffer + total;
        uint32_t code = static_cast<uint32_t>(e.code);
        for (int k = 0; k < 4; ++k)
            p[k] = static_cast<uint8_t>(code >> (8 * k));
        put_u16(p + 4, func_len);
        if (func_len > 0)
            memcpy(p + 6, e.func, func_len);
        p += 6 + func_len;
        p[0] = static_cast<uint8_t>(e.type);
        put_u16(p + 1, text_len);
        if (text_len > 0)
            memcpy(p + 3, e.text, text_len);
        total += static_cast<uint32_t>(need);
        ++written;
    }
    // Set at the end, when the number of entries that fitted is known.
    buffer[0] = written;
    // The stack is emptied once encoded, including entries that found no room in the buffer.
    stk->count = 0;
    stk->used = 0;
    return total;
}

int32_t zqerr_stk_push_ex(zqerr_sess* sess, const uint8_t* encoded, uint32_t length,
                          int32_t flag)
{
    // A flag of 0 turns the call into a successful no-op, as does a missing stack.
    if (flag == 0 || sess == nullptr || sess->stk == nullptr)
        return 0;
    if (encoded == nullptr || length == 0)
        return -1;
    const uint8_t* end = encoded + length;
    uint32_t n = encoded[0];
    const uint8_t* p = encoded + 1;
    Encoded e;
    // The first pass only checks. Nothing is pushed until the whole buffer has proved well formed,
    // so a rejected buffer leaves the stack unchanged.
    for (uint32_t i = 0; i < n; ++i)
        if (!decode_entry(p, end, &e))
            return -1;
    // The entries must end exactly where the buffer does; spare bytes are an error too.
    if (p != end)
        return -1;

    zqerr_stk* stk = sess->stk;
    p = encoded + 1;
    for (uint32_t i = 0; i < n; ++i) {
        decode_entry(p, end, &e);
        /* A full stack starts again before the name is placed, so that
           the restart cannot overwrite it. */
        if (stk->count >= ZQERR_STK_MAX) {
            stk->count = 0;
            stk->used = 0;
        }
        // The name and its terminator must fit below k_text_limit. If not, the rest is dropped,
        // the entries pushed so far stay and the answer is still 0.
        if (stk->used + e.func_len > k_text_limit - 1)
            break;
        char* name = stk->text + stk->used;
        // The name has to be copied: it lies unterminated in the caller's buffer, while the entry
        // keeps a bare pointer to it.
        memcpy(name, e.func, e.func_len);
        name[e.func_len] = '\0';
        stk->used = static_cast<uint16_t>(stk->used + e.func_len + 1);
        // A length of 0 stands for a null text as well as an empty one, and both arrive as no
        // text.
        if (e.text_len > 0) {
            if (stk->used + e.text_len > k_text_limit - 1)
                break;
            push_with_len(stk, e.code, name, e.type, e.text, e.text_len);
        } else {
            push_with_len(stk, e.code, name, e.type, nullptr, 0);
        }
    }
    return 0;
}

// Appends the session's entries to other without emptying either stack. Texts are copied, but
// names are passed on as pointers and must outlive both.
void zqerr_stk_push_ex2(zqerr_sess* sess, zqerr_stk* other)
{
    // Equal stacks are refused because each push would raise the count that the loop below runs up
    // to.
    if (sess == nullptr || sess->stk == nullptr || other == nullptr || sess->stk == other)
        return;
    const zqerr_stk* stk = sess->stk;
    for (uint32_t i = 0; i < stk->count; ++i) {
        const zqerr_stk_entry& e = stk->entries[i];
        zqerr_stk_push_inner(other, e.code, e.func, static_cast<uint8_t>(e.type), e.text);
    }
}

void zqerr_stk_get_err_desc(zqerr_sess* sess, int32_t code, char* buffer, uint32_t size)
{
    if (buffer == nullptr)
        return;
    // The buffer needs size + 1 bytes, since size counts the text without its terminator.
    buffer[0] = '\0';
    if (zqerr_inf_hash == nullptr)
        return;
    const zqerr_stk* stk = sess != nullptr ? sess->stk : nullptr;
    int32_t lang = stk != nullptr ? stk->lang : ZQERR_LANG_EN;
    if (stk != nullptr) {
        // For a code in this range the first entry of type ZQERR_TYPE_SBT that has a text will do,
        // even if its own code differs.
        bool sbt = code >= -10035 && code <= -10000;
        for (uint32_t i = 0; i < stk->count; ++i) {
            const zqerr_stk_entry& e = stk->entries[i];
            if (e.text == nullptr)
                continue;
            if (e.code == code || (sbt && e.type == ZQERR_TYPE_SBT)) {
                text_for_session(stk, e.text, buffer, size + 1u);
                return;
            }
        }
    }
    const zqerr_inf* row = zqerr_lookup(code);
    if (row == nullptr)
        return;
    /* The catalogue text without its placeholders. */
    size_t len = 0;
    // A '%' and the character after it are both skipped, so "Table %s not found" leaves two spaces
    // between "Table" and "not", and "%%" leaves nothing.
    for (const char* t = stored_text(row, lang); *t != '\0' && len < size; ++t) {
        if (*t == '%') {
            if (*++t == '\0')
                break;
            continue;
        }
        buffer[len++] = *t;
    }
    buffer[len] = '\0';
}

uint32_t zqerr_stk_dump(zqerr_sess* sess, char* buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    Out out{buffer, size};
    buffer[0] = '\0';
    if (sess == nullptr || sess->stk == nullptr)
        return 0;
    const zqerr_stk* stk = sess->stk;
    bool first = true;
    for (uint32_t i = 0; i < stk->count; ++i) {
        const zqerr_stk_entry& e = stk->entries[i];
        if (e.func == nullptr)
            continue;
        // Long names are shown by their first 2048 bytes.
        size_t name_len = std::min<size_t>(strlen(e.func), 2048);
        // Besides the name a line needs at most 28 bytes: newline and tab (2), index (up to 10),
        // "# [" (3), code (up to 11) and "] " (2). With the terminator that is 29, so 30 keeps
        // lines from being cut in the middle.
        if (name_len + 30 >= size - out.len)
            break;
        // The number is the position in the stack, so entries skipped for want of a name leave
        // gaps.
        out.printf(first ? "\t%u# [%d] %.*s" : "\n\t%u# [%d] %.*s", i, e.code,
                   static_cast<int>(name_len), e.func);
        first = false;
    }
    return static_cast<uint32_t>(out.len);
}

uint32_t zqerr_stk_format(zqerr_sess* sess, char* buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    buffer[0] = '\0';
    if (sess == nullptr || sess->stk == nullptr || sess->stk->count == 0)
        return 0;
    const zqerr_stk* stk = sess->stk;
    Out out{buffer, size};
    out.put("==============================Error Stack==============================\n");
    char text[ZQERR_STK_TEXT_SIZE];
    for (uint32_t i = 0; i < stk->count; ++i) {
        const zqerr_stk_entry& e = stk->entries[i];
        if (e.text == nullptr)
            continue;
        const char* type = zqerr_get_type_str(e.type);
        text_for_session(stk, e.text, text, sizeof text);
        // The 80 more than covers the brackets, a code of up to 11 characters, the colon, the
        // newline and the terminator.
        size_t need = strlen(text) + strlen(type) + 80;
        if (size < 72 || need > size - 72 - out.len)
            break;
        // Code 0 is no error number, so its line shows only the type and the text.
        if (e.code == 0)
            out.printf("%s:%s\n", type, text);
        else
            out.printf("%s[%d]:%s\n", type, e.code, text);
    }
    out.put(std::string(71, '=') + "\n");
    return static_cast<uint32_t>(out.len);
}

const char* zqerr_get_type_str(int32_t type)
{
    // 1 gives "SBT" and 5 gives "ZQ"; the range test also guards the array index.
    if (type >= 1 && type <= 5)
        return k_type_names[type - 1].data();
    return "UNKNOWN";
}

namespace {

/* Converts text through a temporary (on the stack when small) into
   output, which may be the text itself. */
int32_t convert_via_temp(zqerr_cvt_fn fn, const char* text, char* output, int32_t code_page,
                         size_t cap)
{
    // output has no size of its own here, so the caller must provide at least cap bytes.
    size_t len = strlen(text);
    char local[k_stack_buffer];
    char* tmp = cap <= sizeof local ? local : static_cast<char*>(os_malloc(cap));
    if (tmp == nullptr)
        return ZQERR_OUT_OF_MEMORY;
    size_t out_len = 0;
    zqerr_ucvt_convert(fn, text, len, code_page, tmp, cap, &out_len);
    // Copied only after the conversion has finished reading text, which is what lets output be the
    // same buffer. The extra byte is the terminator.
    memcpy(output, tmp, out_len + 1);
    if (tmp != local)
        os_free(tmp);
    return 0;
}

/* Converts len bytes and copies the result when it is shorter than size;
   else the needed size goes to *length and the answer is -6108. */
int32_t convert_sized(zqerr_cvt_fn fn, const char* text, uint32_t len, int32_t code_page,
                      char* output, uint32_t size, uint32_t* length)
{
    // Sized for the largest result, not for the caller's size, so the needed length is known even
    // when output is too small. Up to 254 input bytes (4 * 254 + 5 = 1021) stay in the local
    // buffer.
    size_t cap = 4 * static_cast<size_t>(len) + 5;
    char local[k_stack_buffer];
    char* tmp = cap <= sizeof local ? local : static_cast<char*>(os_malloc(cap));
    if (tmp == nullptr)
        return ZQERR_OUT_OF_MEMORY;
    size_t out_len = 0;
    int32_t rc = zqerr_ucvt_convert(fn, text, len, code_page, tmp, cap, &out_len);
    int32_t result = 0;
    if (rc == k_cvt_not_integrated) {
        result = k_cvt_not_integrated;
    } else if (out_len >= size) {
        if (length != nullptr)
            *length = static_cast<uint32_t>(out_len + 1);
        result = ZQERR_STR_TRUNCATED;
    } else {
        memcpy(output, tmp, out_len + 1);
        if (length != nullptr)
            *length = static_cast<uint32_t>(out_len);
    }
    if (tmp != local)
        os_free(tmp);
    return result;
}

} // namespace

// UTF-8 to the given code page. output must hold strlen(text) + 1 bytes and may be text itself; a
// null text counts as done and output is not written.
int32_t ucvt_to_local(const char* text, char* output, int32_t code_page)
{
    if (g_ucvt == nullptr)
        return ZQERR_CVT_MISSING;
    if (text == nullptr)
        return 0;
    return convert_via_temp(g_ucvt->utf_to_local, text, output, code_page, strlen(text) + 1);
}

int32_t local_to_ucvt(const char* text, char* output, int32_t code_page)
{
    if (g_ucvt == nullptr)
        return ZQERR_CVT_MISSING;
    if (text == nullptr)
        return 0;
    // The text can grow on the way to UTF-8, so output needs 4 * strlen(text) + 1 bytes, 41 for a
    // text of 10, even when converting in place.
    return convert_via_temp(g_ucvt->local_to_utf, text, output, code_page, 4 * strlen(text) + 1);
}

int32_t ucvt_to_other(const char* text, int32_t code_page, char* output, uint32_t size,
                      uint32_t* length)
{
    if (g_ucvt == nullptr)
        return ZQERR_CVT_MISSING;
    if (text == nullptr)
        return 0;
    size_t len = strlen(text);
    // UTF-8 to UTF-8 is a plain copy, with the same rules for size and *length as convert_sized.
    if (code_page == PG_UTF8) {
        if (len >= size) {
            if (length != nullptr)
                *length = static_cast<uint32_t>(len + 1);
            return ZQERR_STR_TRUNCATED;
        }
        memcpy(output, text, len + 1);
        if (length != nullptr)
            *length = static_cast<uint32_t>(len);
        return 0;
    }
    return ucvt_to_other_low(text, static_cast<uint32_t>(len), code_page, output, size, length);
}

// Takes an explicit length, so text need not be terminated. A null text gives 0 and leaves output
// and *length as they were.
int32_t ucvt_to_other_low(const char* text, uint32_t text_len, int32_t code_page, char* output,
                          uint32_t size, uint32_t* length)
{
    if (g_ucvt == nullptr)
        return ZQERR_CVT_MISSING;
    if (text == nullptr)
        return 0;
    return convert_sized(g_ucvt->utf_to_local, text, text_len, code_page, output, size, length);
}

int32_t other_to_ucvt(const char* text, int32_t code_page, char* output, uint32_t size,
                      uint32_t* length)
{
    if (g_ucvt == nullptr)
        return ZQERR_CVT_MISSING;
    if (text == nullptr)
        return 0;
    // The reverse of ucvt_to_other, but without a shortcut for UTF-8: every code page goes through
    // the converter.
    return other_to_ucvt_low(text, static_cast<uint32_t>(strlen(text)), code_page, output, size,
                             length);
}

int32_t other_to_ucvt_low(const char* text, uint32_t text_len, int32_t code_page, char* output,
                          uint32_t size, uint32_t* length)
{
    if (g_ucvt == nullptr)
        return ZQERR_CVT_MISSING;
    if (text == nullptr)
        return 0;
    return convert_sized(g_ucvt->local_to_utf, text, text_len, code_page, output, size, length);
}
