/* The message language and local code page, the numbered message tables of
   the tools and their help texts. Chinese texts are stored in GBK and
   prepared for the local code page here: UTF-8 for a UTF-8 terminal,
   BIG5 for traditional Chinese elsewhere. The service file and the
   converters belong to higher layers; start-up registers both. */
#include "common/msg_lang.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

#include "base/code_page_ids.h"
#include "base/console.h"
#include "base/sys_calls.h"
#include "base/text_util.h"
#include "common/hash_table.h"
#include "common/ucvt.h"

namespace {

// Works out the language and code page to use and serves numbered messages and help pages in them.
// Detection takes LANG, or the locale file when LANG is not set, maps it through kLangTable and
// lets a registered override adjust the result. mout_init converts the rows' Chinese texts once
// and links the rows into a hash table, so a lookup just picks a ready pointer. The help builders
// write through bounded_out into a caller's buffer; mout_build_help_info_with_local converts such
// text as a separate, later step. The override and the tables have no lock, so set them up before
// threads share them.
struct lang_entry {
    std::string_view value;
    int32_t code;
    int32_t lang;
};

// Values are matched whole and without regard to case, so the order of the rows does not matter.
// The size must equal the number of rows: a spare row would be zero-filled, and its empty value
// would match an empty LANG.
constexpr std::array<lang_entry, 19> kLangTable = {{
    {"zh_CN.GB2312", PG_GBK, MOUT_LANG_CN},
    {"zh_CN.GBK", PG_GBK, MOUT_LANG_CN},
    {"zh_CN.GB18030", PG_GB18030, MOUT_LANG_CN},
    {"zh_CN", PG_GB18030, MOUT_LANG_CN},
    {"en_US", PG_ISO_8859_9, MOUT_LANG_EN},
    {"en_US.en", PG_ISO_8859_9, MOUT_LANG_EN},
    {"en_US.UTF-8", PG_UTF8, MOUT_LANG_EN},
    {"en_US.UTF8", PG_UTF8, MOUT_LANG_EN},
    {"zh_CN.UTF-8", PG_UTF8, MOUT_LANG_CN},
    {"zh_CN.UTF8", PG_UTF8, MOUT_LANG_CN},
    {"zh_en.utf8", PG_UTF8, MOUT_LANG_CN},
    {"zh_HK", PG_BIG5, MOUT_LANG_CNT},
    {"zh_HK.big5hkscs", PG_BIG5, MOUT_LANG_CNT},
    {"zh_TW", PG_BIG5, MOUT_LANG_CNT},
    {"zh_TW.big5", PG_BIG5, MOUT_LANG_CNT},
    {"zh_HK.utf-8", PG_UTF8, MOUT_LANG_CNT},
    {"zh_HK.utf8", PG_UTF8, MOUT_LANG_CNT},
    {"zh_TW.utf-8", PG_UTF8, MOUT_LANG_CNT},
    {"zh_TW.utf8", PG_UTF8, MOUT_LANG_CNT},
}};

/* Code page and language of a LANG value; anything unknown is GB18030
   with English. */
void lookup_lang(std::string_view value, int32_t* code, int32_t* lang)
{
    // Comparing the lengths first keeps "zh_CN" from matching the start of "zh_CN.GBK", and it
    // lets value be a view without a NUL at its end.
    for (const lang_entry& e : kLangTable) {
        if (e.value.size() == value.size() &&
            strncasecmp(e.value.data(), value.data(), value.size()) == 0) {
            *code = e.code;
            *lang = e.lang;
            return;
        }
    }
    *code = PG_GB18030;
    *lang = MOUT_LANG_EN;
}

// The two parts are joined without a separator, so one of them has to bring it.
std::string i18n_path()
{
    return std::string(ziz_root_get()) + MOUT_I18N_FILE;
}

/* The LANG value of the locale file: the text between the first two double
   quotes after the first '=' of the first line naming LANG. */
bool read_i18n_lang(std::string* value)
{
    FILE* file = aq_fopen_inner(i18n_path().c_str(), "rt");
    if (file == nullptr)
        return false;
    char* line = nullptr;
    size_t capacity = 0;
    bool found = false;
    while (getline(&line, &capacity, file) >= 0) {
        std::string_view text(line);
        // Any line containing these four letters counts, even inside a longer word. The break
        // below makes the first such line final, whether or not it holds a quoted value.
        if (text.find("LANG") == std::string_view::npos)
            continue;
        size_t eq = text.find('=');
        // For LANG="zh_CN.UTF-8" eq is 4, open is 5 and close is 17, which leaves the 11
        // characters between the quotes. Without an '=' open becomes npos as well, and no value is
        // found. Without a closing quote the rest of the line is taken, which is why line ends are
        // stripped afterwards.
        size_t open = eq == std::string_view::npos ? eq : text.find('"', eq + 1);
        if (open != std::string_view::npos) {
            size_t close = text.find('"', open + 1);
            std::string_view v = close == std::string_view::npos
                                     ? text.substr(open + 1)
                                     : text.substr(open + 1, close - open - 1);
            while (!v.empty() && (v.back() == '\n' || v.back() == '\r'))
                v.remove_suffix(1);
            // v points into the getline buffer, so it has to be copied out before that buffer is
            // freed.
            value->assign(v);
            found = true;
        }
        break;
    }
    free(line);
    fclose(file);
    return found;
}

void set_places(int32_t* code_out, int32_t* lang_out, int32_t code, int32_t lang)
{
    if (code_out != nullptr)
        *code_out = code;
    if (lang_out != nullptr)
        *lang_out = lang;
}

// Null means no override. constinit puts the null in place before any dynamic initialiser could
// ask for the language.
constinit mout_local_override_fn g_local_override = nullptr;

/* The client settings' code page and language over the environment's. */
void apply_local_override(int32_t* code, int32_t* lang)
{
    if (g_local_override != nullptr)
        g_local_override(code, lang);
}

/* Help labels per language (simplified, English, traditional); the Chinese
   ones are GBK. */
/* 书写格式 / Format / 書寫格式 */
constexpr std::array<const char*, 3> kFormatLabel = {
    "\xCA\xE9\xD0\xB4\xB8\xF1\xCA\xBD",
    "Format",
    "\x95\xF8\x8C\x91\xB8\xF1\xCA\xBD"};
/* 其中{}表示大括号内的关键词可为0~N个，N为正整数，{}本身无需出现在语句中 / English /
   其中{}表示大括號內的關鍵詞可爲0~N個，N爲正整數，{}本身無需出現在語句中 */
constexpr std::array<const char*, 3> kFormatNote = {
    "\xC6\xE4\xD6\xD0{}\xB1\xED\xCA\xBE\xB4\xF3\xC0\xA8\xBA\xC5\xC4\xDA\xB5\xC4\xB9\xD8\xBC\xFC"
    "\xB4\xCA\xBF\xC9\xCE\xAA\x30~N\xB8\xF6\xA3\xACN\xCE\xAA\xD5\xFD\xD5\xFB\xCA\xFD\xA3\xAC{}"
    "\xB1\xBE\xC9\xED\xCE\xDE\xD0\xE8\xB3\xF6\xCF\xD6\xD4\xDA\xD3\xEF\xBE\xE4\xD6\xD0",
    "{} means that there can be 0 or N keywords in {}, N is a positive integer, {} does not "
    "need to appear in the statement itself",
    "\xC6\xE4\xD6\xD0{}\xB1\xED\xCA\xBE\xB4\xF3\xC0\xA8\xCC\x96\x83\xC8\xB5\xC4\xEAP\xE6I\xD4~"
    "\xBF\xC9\xA0\x91\x30~N\x82\x80\xA3\xACN\xA0\x91\xD5\xFD\xD5\xFB\x94\xB5\xA3\xAC{}\xB1\xBE"
    "\xC9\xED\x9Fo\xD0\xE8\xB3\xF6\xAC\x46\xD4\xDA\xD5Z\xBE\xE4\xD6\xD0"};
/* 使用示例 / Example / 使用示例 */
constexpr std::array<const char*, 3> kExampleLabel = {
    "\xCA\xB9\xD3\xC3\xCA\xBE\xC0\xFD", "Example", "\xCA\xB9\xD3\xC3\xCA\xBE\xC0\xFD"};
/* 关键词（KEYWORD） / KEYWORD / 關鍵詞（KEYWORD） */
constexpr std::array<const char*, 3> kKeywordLabel = {
    "\xB9\xD8\xBC\xFC\xB4\xCA\xA3\xA8KEYWORD\xA3\xA9", "KEYWORD",
    "\xEAP\xE6I\xD4~\xA3\xA8KEYWORD\xA3\xA9"};
/* 说明 / INSTRUCTION / 說明 */
constexpr std::array<const char*, 3> kInstructionLabel = {"\xCB\xB5\xC3\xF7", "INSTRUCTION",
                                                          "\xD5\x66\xC3\xF7"};
/* 缺省值 / DEFAULT VALUE / 缺省值 */
constexpr std::array<const char*, 3> kDefaultLabel = {
    "\xC8\xB1\xCA\xA1\xD6\xB5", "DEFAULT VALUE", "\xC8\xB1\xCA\xA1\xD6\xB5"};
/* 是否必选项 / REQUIRED OR OPTIONAL / 是否必選項 */
constexpr std::array<const char*, 3> kRequiredLabel = {
    "\xCA\xC7\xB7\xF1\xB1\xD8\xD1\xA1\xCF\xEE", "REQUIRED OR OPTIONAL",
    "\xCA\xC7\xB7\xF1\xB1\xD8\xDFx\xED\x97"};

/* The text of a message without a row, in the form the table's Chinese
   texts are in: 未知错误！ / 未知錯誤！ in UTF-8 for a UTF-8 table, else
   the simplified one in GBK and the traditional one in BIG5. */
constexpr const char* kUnknownEn = "unkonwn error!";
constexpr const char* kUnknownCnGbk = "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3\xA3\xA1";
constexpr const char* kUnknownCntBig5 = "\xA5\xBC\xAA\xBE\xBF\xF9\xBB~\xA1I";
constexpr const char* kUnknownCnUtf8 = "\xE6\x9C\xAA\xE7\x9F\xA5\xE9\x94\x99\xE8\xAF\xAF\xEF\xBC\x81";
constexpr const char* kUnknownCntUtf8 =
    "\xE6\x9C\xAA\xE7\x9F\xA5\xE9\x8C\xAF\xE8\xAA\xA4\xEF\xBC\x81";

// A code that is neither of the two Chinese ones falls to English, so the result is a valid index
// into the label arrays for any input.
size_t lang_index(int32_t lang)
{
    return lang == MOUT_LANG_CN ? 0 : lang == MOUT_LANG_CNT ? 2 : 1;
}

/* Converts a NUL-ended text into dst (dst_size bytes, NUL included);
   answers the length written. */
int64_t convert_text(const char* src, int32_t code, bool to_utf8, char* dst, int64_t dst_size)
{
    if (dst_size <= 0)
        return 0;
    zqerr_cvt_fn fn = nullptr;
    // code names the local code page in both directions: that of the source when to_utf8 is true,
    // that of the target otherwise. As long as g_ucvt is not registered, fn stays null and
    // zqerr_ucvt_convert is called without a converter.
    if (g_ucvt != nullptr)
        fn = to_utf8 ? g_ucvt->local_to_utf : g_ucvt->utf_to_local;
    size_t written = 0;
    zqerr_ucvt_convert(fn, src, strlen(src), code, dst, static_cast<size_t>(dst_size), &written);
    return static_cast<int64_t>(written);
}

/* Appends formatted text to a bounded buffer; output is cut at the end. */
class bounded_out {
public:
    // Ends the buffer at once, so it is a valid empty string even if nothing is put. A null buffer
    // or a size of 0 is accepted: put then does nothing and length() stays 0.
    bounded_out(char* buffer, uint32_t size) : buf_(buffer), size_(size)
    {
        if (buf_ != nullptr && size_ > 0)
            buf_[0] = '\0';
    }
    // The attribute counts the hidden this as argument 1, so the format is argument 2 and its
    // values start at 3.
    void put(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // One byte stays reserved for the NUL: with a size of 10 and pos_ at 9 there is no room
        // left and the text is dropped.
        if (buf_ == nullptr || pos_ + 1 >= size_)
            return;
        va_list args;
        va_start(args, format);
        // The next put writes at the new pos_ and length() reports it, so both rely on
        // zq_vsnprintf answering the number of characters stored.
        pos_ += static_cast<uint32_t>(zq_vsnprintf(buf_ + pos_, size_ - pos_, format, args));
        va_end(args);
    }
    void blanks(size_t n) { put("%*s", static_cast<int>(n), ""); }
    void repeat(char c, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            put("%c", c);
    }
    int32_t length() const { return static_cast<int32_t>(pos_); }

private:
    char* buf_;
    uint32_t size_;
    uint32_t pos_ = 0;
};

// Casts the id to uint32_t just as mout_init does, so a negative id leads to the cell it was
// linked in. Different ids can share a cell, hence the comparison along the chain.
const mout_msg* find_message_row(zq_hash_table* table, int32_t id)
{
    if (table == nullptr)
        return nullptr;
    const uint32_t cell = zq_hash_cell_of(static_cast<uint32_t>(id), table->n_cells);
    for (auto* row = static_cast<const mout_msg*>(table->cells[cell].head); row != nullptr;
         row = row->next) {
        if (row->id == id)
            return row;
    }
    return nullptr;
}

int32_t build_format(bounded_out& out, const char* tool, const char* syntax, const char* note,
                     int32_t lang)
{
    const size_t li = lang_index(lang);
    const char* label = kFormatLabel[li];
    // Places a continuation line under the text that follows the label and its ": ", so "Format"
    // gives 6 + 2 = 8 blanks. Counting bytes also works for the GBK labels, where a Chinese
    // character takes two bytes and two columns.
    const size_t indent = strlen(label) + 2;
    if (tool == nullptr)
        tool = "";
    // note is used only together with syntax. Without a syntax the general KEYWORD form and its
    // fixed explanation are written instead.
    if (syntax != nullptr) {
        out.put("%s: %s %s\n", label, tool, syntax);
        if (note != nullptr && note[0] != '\0') {
            out.blanks(indent);
            out.put("%s\n", note);
        }
    } else {
        out.put("%s: %s KEYWORD=<value> {KEYWORD=<value>}\n", label, tool);
        out.blanks(indent);
        out.put("%s\n", kFormatNote[li]);
    }
    return out.length();
}

void build_example(bounded_out& out, const char* tool, const char* examples, const char* notes,
                   uint32_t count, int32_t lang)
{
    const char* label = kExampleLabel[lang_index(lang)];
    const size_t indent = strlen(label) + 2;
    if (tool == nullptr)
        tool = "";
    // Without examples one line with label and tool is still written, and the notes are ignored.
    if (examples == nullptr || count == 0) {
        out.put("%s: %s %s\n", label, tool, "");
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The examples are one block of rows, MOUT_EXAMPLE_SIZE bytes apart, and the notes have
        // the same layout, so note i belongs to example i. A row filled to its end has no NUL,
        // hence strnlen and the precision in the format.
        const char* example = examples + static_cast<size_t>(i) * MOUT_EXAMPLE_SIZE;
        out.put("%s: %s %.*s\n", label, tool, static_cast<int>(strnlen(example, MOUT_EXAMPLE_SIZE)),
                example);
        const char* note =
            notes == nullptr ? nullptr : notes + static_cast<size_t>(i) * MOUT_EXAMPLE_SIZE;
        if (note != nullptr && note[0] != '\0') {
            out.blanks(indent);
            out.put("%.*s\n", static_cast<int>(strnlen(note, MOUT_EXAMPLE_SIZE)), note);
        }
    }
}

}  // namespace

extern "C" {

// Answers the function registered before, so a caller can put it back later. Passing null switches
// the override off.
mout_local_override_fn mout_set_local_override(mout_local_override_fn fn)
{
    const mout_local_override_fn previous = g_local_override;
    g_local_override = fn;
    return previous;
}

// The locale file is read only when LANG is absent; a LANG that is set but empty or unknown ends
// at GB18030 with English. GBK is reported as it is, unlike in mout_get_os_code.
void mout_get_os_code_ex(int32_t* code, int32_t* lang)
{
    int32_t c = PG_GB18030;
    int32_t l = MOUT_LANG_EN;
    const char* env = getenv("LANG");
    if (env != nullptr) {
        lookup_lang(env, &c, &l);
    } else {
        std::string value;
        if (read_i18n_lang(&value))
            lookup_lang(value, &c, &l);
    }
    set_places(code, lang, c, l);
}

int32_t mout_get_os_code(int32_t* code, int32_t* lang)
{
    int32_t c = 0;
    int32_t l = 0;
    mout_get_os_code_ex(&c, &l);
    // GB18030 contains GBK, so GBK text stays valid and callers have one code page less to tell
    // apart.
    if (c == PG_GBK)
        c = PG_GB18030;
    set_places(code, lang, c, l);
    return c;
}

void mout_get_local_code_ex(int32_t* code, int32_t* lang)
{
    int32_t c = 0;
    int32_t l = 0;
    mout_get_os_code_ex(&c, &l);
    apply_local_override(&c, &l);
    // On any other code page the language becomes English, while the code itself is passed on
    // unchanged. Whether a Chinese language fits its code page is not checked here: simplified
    // with BIG5 stays as it is, which mout_get_local_code does not allow.
    if (c != PG_UTF8 && c != PG_GBK && c != PG_BIG5 && c != PG_GB18030)
        l = MOUT_LANG_EN;
    set_places(code, lang, c, l);
}

void mout_get_local_code(int32_t* code, int32_t* lang)
{
    int32_t c = 0;
    int32_t l = 0;
    mout_get_os_code(&c, &l);
    apply_local_override(&c, &l);
    // mout_get_os_code has already folded GBK, but the override may have brought it back.
    if (c == PG_GBK)
        c = PG_GB18030;
    // Simplified goes with GB18030 or UTF-8, traditional with BIG5 or UTF-8. An override to
    // simplified on BIG5 therefore answers English, still with BIG5 as the code.
    if (l == MOUT_LANG_CN && c != PG_GB18030 && c != PG_UTF8)
        l = MOUT_LANG_EN;
    else if (l == MOUT_LANG_CNT && c != PG_BIG5 && c != PG_UTF8)
        l = MOUT_LANG_EN;
    set_places(code, lang, c, l);
}

// Links the caller's rows themselves, so the rows and their texts must outlive the table, and a
// row can be in only one table because it has a single next field. The converters must be
// registered first, as texts are converted here and not at lookup. If creation fails *table is
// null, which the lookups accept.
void mout_init(zq_hash_table** table, mout_msg* rows, uint32_t count, int32_t charset)
{
    if (table == nullptr)
        return;
    *table = hash_create_from_os(MOUT_TABLE_ENTRIES);
    if (*table == nullptr)
        return;
    /* The fixed texts of a missing row follow the table's charset. */
    (*table)->counter1 = static_cast<uint64_t>(static_cast<uint32_t>(charset));
    // Null rows still give a usable empty table, whose lookups answer the fixed unknown texts.
    for (uint32_t i = 0; rows != nullptr && i < count; ++i) {
        mout_msg* row = &rows[i];
        const char* cn = row->text_cn != nullptr ? row->text_cn : "";
        const char* cnt = row->text_cnt != nullptr ? row->text_cnt : "";
        row->cn_in_use = cn;
        if (charset == PG_UTF8) {
            convert_text(cn, PG_GB18030, true, row->buf_cn, MOUT_CVT_BUF_SIZE);
            row->cn_in_use = row->buf_cn;
        }
        // GBK reaches BIG5 by way of UTF-8, because each of the two converters has UTF-8 on one
        // side. buf_cnt_utf8 is thus the final text for a UTF-8 table and a middle step for the
        // others.
        convert_text(cnt, PG_GB18030, true, row->buf_cnt_utf8, MOUT_CVT_BUF_SIZE);
        if (charset == PG_UTF8) {
            row->cnt_in_use = row->buf_cnt_utf8;
        } else {
            convert_text(row->buf_cnt_utf8, PG_BIG5, false, row->buf_cnt_big5, MOUT_CVT_BUF_SIZE);
            row->cnt_in_use = row->buf_cnt_big5;
        }
        zq_hash_cell& cell =
            (*table)->cells[zq_hash_cell_of(static_cast<uint32_t>(row->id), (*table)->n_cells)];
        // New rows go in front of the chain, so of two rows with the same id the later one is
        // found.
        row->next = static_cast<mout_msg*>(cell.head);
        cell.head = row;
    }
}

// Releases header and cells only, as the counterpart of hash_create_from_os in mout_init. The rows
// stay with the caller.
void mout_deinit(zq_hash_table* table)
{
    if (table != nullptr)
        hash_table_free_from_os(table);
}

// Tries id, then fallback, then a fixed text, so a table filled by mout_init gives no null answer.
// The pointer belongs to the row or to a constant and must not be freed.
const char* mout_lookup_str(zq_hash_table* table, int32_t id, int32_t fallback, int32_t lang)
{
    const mout_msg* row = find_message_row(table, id);
    if (row == nullptr)
        row = find_message_row(table, fallback);
    if (row != nullptr) {
        if (lang == MOUT_LANG_CN)
            return row->cn_in_use;
        if (lang == MOUT_LANG_CNT)
            return row->cnt_in_use;
        // Only the English text can still be null here; mout_init has replaced missing Chinese
        // texts by empty ones.
        return row->text_en != nullptr ? row->text_en : "";
    }
    // Without a table there is no charset to read, and the GBK and BIG5 forms are used.
    const bool utf8 = table != nullptr && table->counter1 == PG_UTF8;
    if (lang == MOUT_LANG_CN)
        return utf8 ? kUnknownCnUtf8 : kUnknownCnGbk;
    if (lang == MOUT_LANG_CNT)
        return utf8 ? kUnknownCntUtf8 : kUnknownCntBig5;
    return kUnknownEn;
}

// An unknown id answers 0 and so looks the same as a row whose n_args is 0.
int32_t mout_lookup_inf_count(zq_hash_table* table, int32_t id)
{
    const mout_msg* row = find_message_row(table, id);
    return row == nullptr ? 0 : row->n_args;
}

// The text found is itself the format, so args must suit it, and also the fallback's text, which
// gets the same args when id has no row. The call uses args up; another call needs a fresh
// va_list.
int32_t mout_lookup(char* buffer, zq_hash_table* table, int32_t id, int32_t fallback,
                    uint32_t size, int32_t lang, va_list args)
{
    return zq_vsnprintf(buffer, size, mout_lookup_str(table, id, fallback, lang), args);
}

// Chinese output is GBK here and still has to pass through mout_build_help_info_with_local for
// another code page.
int32_t mout_build_format_help_info(char* buffer, uint32_t size, const char* tool,
                                    const char* syntax, const char* note, int32_t lang)
{
    bounded_out out(buffer, size);
    return build_format(out, tool, syntax, note, lang);
}

int32_t mout_build_example_help_info(char* buffer, uint32_t size, const char* tool,
                                     const char* examples, const char* notes, uint32_t count,
                                     int32_t lang)
{
    bounded_out out(buffer, size);
    build_example(out, tool, examples, notes, count, lang);
    return out.length();
}

int32_t mout_build_format_and_example_help_info(char* buffer, uint32_t size, const char* tool,
                                                const char* syntax, const char* note,
                                                const char* examples, const char* notes,
                                                uint32_t count, int32_t lang)
{
    // One bounded_out serves both parts, so the examples follow right behind the format text and
    // the answer is their joint length.
    bounded_out out(buffer, size);
    build_format(out, tool, syntax, note, lang);
    build_example(out, tool, examples, notes, count, lang);
    return out.length();
}

int32_t mout_build_keyword_help_info(char* buffer, uint32_t size, mout_keyword* rows,
                                     uint32_t count, int32_t lang)
{
    const size_t li = lang_index(lang);
    size_t w1 = strlen(kKeywordLabel[li]);
    size_t w2 = strlen(kInstructionLabel[li]);
    size_t w3 = strlen(kDefaultLabel[li]);
    const size_t w4 = strlen(kRequiredLabel[li]);
    // A first pass finds the widths: a column is as wide as its label or its longest value. The
    // last column keeps its label's width, since nothing after it has to line up.
    for (uint32_t i = 0; rows != nullptr && i < count; ++i) {
        w1 = std::max(w1, strnlen(rows[i].keyword, sizeof rows[i].keyword));
        w2 = std::max(w2, strnlen(rows[i].instruction, sizeof rows[i].instruction));
        w3 = std::max(w3, strnlen(rows[i].default_value, sizeof rows[i].default_value));
    }
    // Eight blanks at least separate the columns. With the English labels and no longer values the
    // widths are 7, 11, 13 and 20, so the columns start at 0, 15, 34 and 55, and the rule has 51 +
    // 24 = 75 dashes, the 24 being the three gaps.
    const int c1 = static_cast<int>(w1 + 8);
    const int c2 = static_cast<int>(w2 + 8);
    const int c3 = static_cast<int>(w3 + 8);
    const int c4 = static_cast<int>(w4);
    bounded_out out(buffer, size);
    auto rule = [&] {
        out.repeat('-', w1 + w2 + w3 + w4 + 24);
        out.put("\n");
    };
    auto line = [&](const char* a, size_t la, const char* b, size_t lb, const char* c, size_t lc,
                    const char* d, size_t ld) {
        // Each column takes a width and a length. The width pads on the right, and the length
        // stops reading at the end of a field that has no NUL.
        out.put("%-*.*s%-*.*s%-*.*s%-*.*s\n", c1, static_cast<int>(la), a, c2,
                static_cast<int>(lb), b, c3, static_cast<int>(lc), c, c4, static_cast<int>(ld), d);
    };
    rule();
    line(kKeywordLabel[li], w1, kInstructionLabel[li], w2, kDefaultLabel[li], w3,
         kRequiredLabel[li], w4);
    rule();
    for (uint32_t i = 0; rows != nullptr && i < count; ++i) {
        mout_keyword& r = rows[i];
        const size_t lk = strnlen(r.keyword, sizeof r.keyword);
        for (size_t k = 0; k < lk; ++k) {
            // Changes the keyword in the caller's own row, "path" to "PATH", so the rows must be
            // writable. The length stays the same, so the widths of the first pass still hold.
            if (r.keyword[k] >= 'a' && r.keyword[k] <= 'z')
                r.keyword[k] = static_cast<char>(r.keyword[k] - 'a' + 'A');
        }
        line(r.keyword, lk, r.instruction, strnlen(r.instruction, sizeof r.instruction),
             r.default_value, strnlen(r.default_value, sizeof r.default_value), r.required,
             strnlen(r.required, sizeof r.required));
    }
    rule();
    return out.length();
}

int32_t mout_build_help_info_with_local(const char* text, char* output, uint32_t size,
                                        int32_t charset)
{
    if (output == nullptr || size == 0)
        return 0;
    if (text == nullptr)
        text = "";
    if (charset == PG_UTF8)
        return static_cast<int32_t>(convert_text(text, PG_GB18030, true, output, size));
    if (charset == PG_BIG5) {
        // The UTF-8 step has its own buffer of MOUT_HELP_BUF_SIZE bytes, which bounds the text in
        // addition to size.
        std::string utf8(MOUT_HELP_BUF_SIZE, '\0');
        convert_text(text, PG_GB18030, true, utf8.data(), MOUT_HELP_BUF_SIZE);
        return static_cast<int32_t>(convert_text(utf8.c_str(), PG_BIG5, false, output, size));
    }
    // For any other charset the bytes are copied without conversion, so GBK text stays GBK.
    aq_strcpy_inner(output, size, text);
    return static_cast<int32_t>(strlen(output));
}

void mout_show_help_info_with_local(const char* text, int32_t charset)
{
    std::string buffer(MOUT_HELP_BUF_SIZE, '\0');
    mout_build_help_info_with_local(text, buffer.data(), MOUT_HELP_BUF_SIZE, charset);
    // Printing through "%s" keeps a percent sign in the help text from being read as a format. The
    // flush brings the text out before the program goes on.
    aq_fprintf_inner(stdout, "%s", buffer.c_str());
    fflush(stdout);
}

}  // extern "C"
