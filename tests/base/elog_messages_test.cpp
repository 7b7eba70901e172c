/* Tests of the catalogue of numbered event-log messages: its size, level
   totals and numbers in use, every argument count against glibc's own
   reading of the format and against the calls in the library's sources,
   rows checked by hand, the Chinese texts through glibc iconv, and the
   compiled rows against the hand-kept table they are made from. */
#include "base/elog_messages.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <printf.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_log.h"
#include "temp_dir.h"
#include "text_table.h"

namespace {

const elog_item* find_row(int32_t no) {
    for (int32_t i = 0; i < elog_arr_get_count(); ++i) {
        if (elog_get_item(i)->no == no) return elog_get_item(i);
    }
    return nullptr;
}

/* The argument types that printf reads for a format, as glibc parses it. */
std::vector<int> printf_arg_types(const char* fmt) {
    std::vector<int> types(parse_printf_format(fmt, 0, nullptr));
    parse_printf_format(fmt, types.size(), types.data());
    return types;
}

/* The whole text converted, or nothing when iconv refuses any of it. */
std::optional<std::string> convert(const char* to, const char* from, std::string_view in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || src_left != 0) return std::nullopt;
    out.resize(out.size() - dst_left);
    return out;
}

TEST(ElogMessages, CountAndBoundedAccess) {
    ASSERT_EQ(elog_arr_get_count(), 615);
    EXPECT_EQ(elog_get_item(0), &elog_arr[0]);
    EXPECT_EQ(elog_get_item(614), &elog_arr[614]);
    for (int32_t outside : {-1, 615, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(elog_get_item(outside), nullptr) << outside;
    }
}

TEST(ElogMessages, LevelTotals) {
    std::map<int32_t, int> per_level;
    for (int32_t i = 0; i < elog_arr_get_count(); ++i) ++per_level[elog_get_item(i)->level];
    const std::map<int32_t, int> expected = {
        {ELOG_INFO, 223}, {ELOG_WARNING, 82}, {ELOG_ERROR, 98}, {ELOG_FATAL, 212}};
    EXPECT_EQ(per_level, expected);
}

TEST(ElogMessages, NumbersInUseEachOnce) {
    static constexpr int32_t kRanges[][2] = {
        {1, 2},     {5, 5},     {10, 11},   {13, 15},   {19, 38},   {44, 44},
        {46, 73},   {75, 91},   {93, 98},   {100, 310}, {313, 374}, {376, 600},
        {602, 632}, {636, 637}, {642, 643}, {649, 649}, {651, 651}};
    std::set<int32_t> expected;
    for (const auto& r : kRanges) {
        for (int32_t n = r[0]; n <= r[1]; ++n) expected.insert(n);
    }
    std::multiset<int32_t> seen;
    for (int32_t i = 0; i < elog_arr_get_count(); ++i) seen.insert(elog_get_item(i)->no);
    EXPECT_EQ(std::set<int32_t>(seen.begin(), seen.end()), expected);
    EXPECT_EQ(seen.size(), expected.size()) << "a number appears twice";
    // The event log selects rows through 701 slots, numbers 0..700.
    EXPECT_LT(*expected.rbegin(), ELOG_SEL_ARR_SIZE);
}

TEST(ElogMessages, ArgumentCountsMatchTheFormats) {
    for (int32_t i = 0; i < elog_arr_get_count(); ++i) {
        const elog_item* row = elog_get_item(i);
        SCOPED_TRACE(testing::Message() << "message " << row->no);
        ASSERT_NE(row->format, nullptr);
        EXPECT_GT(std::strlen(row->format), 0u);
        EXPECT_LE(std::strlen(row->format), static_cast<size_t>(ELOG_TEXT_MAX));
        std::vector<int> types = printf_arg_types(row->format);
        EXPECT_EQ(static_cast<int32_t>(types.size()), row->n_args) << row->format;
        for (int type : types) {
            EXPECT_FALSE(type == (PA_INT | PA_FLAG_PTR)) << "a %n conversion: " << row->format;
        }
    }
}

struct WordedRow {
    int32_t no;
    int32_t level;
    int32_t n_args;
    const char* format;
};

TEST(ElogMessages, RowsCheckedByHand) {
    static const WordedRow kRows[] = {
        {151, ELOG_INFO, 2, "[!!!ZSC INFO!!!]%s%s"},
        {316, ELOG_FATAL, 0, "[for zem]SYSTEM SHUTDOWN ABORT."},
        {617, ELOG_FATAL, 1, "code = %d, zq_sys_halt now!!!"},
        {13, ELOG_ERROR, 3, "Load external cipher '%s' (id:%d) in file '%s' failed. Id has been used.\n"},
        {14, ELOG_ERROR, 3,
         "Load external cipher '%s' (id:%d) in file '%s' failed. Name has been used.\n"},
        {46, ELOG_FATAL, 2, "bdta coldata access row %d beyond size %d"},
        {58, ELOG_ERROR, 5, "%s failed! src_name: %s, dest_name: %s, err_code[%d]%s"},
        {79, ELOG_WARNING, 4, "INI[%s]'s value(%f) is out of range(%d - %d)"},
        {103, ELOG_INFO, 3, "INI parameter %s changed, the original value %d, new value %d\n"},
        {104, ELOG_WARNING, 5, "page[%d, %d, %d] %s uses %dms"},
        {233, ELOG_ERROR, 2, "OpenSSL: %s:%s\n"},
        {289, ELOG_FATAL, 2, "%s failed! code = %d"},
        {377, ELOG_FATAL, 7,
         "%s %s error! cause sys halt. errno: %d, handle: %d, offset: %lld, buffer: 0x%x, "
         "length: %d"},
        {401, ELOG_FATAL, 0, "System Halt!\n"},
        {431, ELOG_ERROR, 3, "Netusr[%s:%d] cannot find netsvr[id:%d]\n"},
        {609, ELOG_FATAL, 2, "Group %d check %s failed"},
        {606, ELOG_INFO, 0, "KAElibz loaded successfully!"},
        {637, ELOG_INFO, 3, "%s.lst_table_spaces add, TS_name[%s]TS_id=%d"},
        {50, ELOG_WARNING, 5, "VTD recover offset:%llu len:%u, copy:%d read:%d, check %d err."},
    };
    for (const WordedRow& want : kRows) {
        const elog_item* row = find_row(want.no);
        ASSERT_NE(row, nullptr) << want.no;
        EXPECT_EQ(row->level, want.level) << want.no;
        EXPECT_EQ(row->n_args, want.n_args) << want.no;
        EXPECT_STREQ(row->format, want.format) << want.no;
    }
}

TEST(ElogMessages, FormatsGiveTheLoggedText) {
    char buf[128];
    std::snprintf(buf, sizeof buf, find_row(617)->format, -503);
    EXPECT_STREQ(buf, "code = -503, zq_sys_halt now!!!");
    std::snprintf(buf, sizeof buf, find_row(151)->format, "[zsc]", "checkpoint done");
    EXPECT_STREQ(buf, "[!!!ZSC INFO!!!][zsc]checkpoint done");
    std::snprintf(buf, sizeof buf, find_row(46)->format, 1024, 1000);
    EXPECT_STREQ(buf, "bdta coldata access row 1024 beyond size 1000");
}

TEST(ElogInfoTexts, OneRowPerIndex) {
    ASSERT_EQ(elog_info_texts_get_count(), 122);
    EXPECT_EQ(elog_info_texts_get_count(), ELOG_INFO_ARR_ROWS);
    for (int32_t i = 0; i < elog_info_texts_get_count(); ++i) {
        EXPECT_EQ(elog_info_texts[i].row, i);
    }
}

/* Both texts decode as GBK and as GB18030 (the event log converts from
   GB18030) to the same UTF-8, take the arguments their row counts, alike in
   both languages; the traditional text also reaches BIG5, which the event
   log uses for non-UTF-8 terminals. */
TEST(ElogInfoTexts, GbkTextsConvertAndKeepTheirArguments) {
    for (int32_t i = 0; i < elog_info_texts_get_count(); ++i) {
        const elog_info_text& row = elog_info_texts[i];
        SCOPED_TRACE(testing::Message() << "row " << i);
        std::vector<int> cn_types;
        for (const char* text : {row.cn_gbk, row.tw_gbk}) {
            ASSERT_NE(text, nullptr);
            std::optional<std::string> utf8 = convert("UTF-8", "GBK", text);
            ASSERT_TRUE(utf8.has_value());
            EXPECT_EQ(convert("UTF-8", "GB18030", text), utf8);
            std::vector<int> types = printf_arg_types(utf8->c_str());
            EXPECT_EQ(static_cast<int32_t>(types.size()), row.n_args) << *utf8;
            EXPECT_EQ(printf_arg_types(text), types) << "the GBK bytes read differently";
            if (text == row.cn_gbk) {
                cn_types = types;
            } else {
                EXPECT_EQ(types, cn_types) << "the two languages take different arguments";
                EXPECT_TRUE(convert("BIG5", "UTF-8", *utf8).has_value()) << *utf8;
            }
        }
    }
}

TEST(ElogInfoTexts, RowsCheckedByHand) {
    struct Row {
        int32_t row;
        const char* cn;
        const char* tw;
        const char* english;
    };
    static const Row kRows[] = {
        {0, "INI参数%s已修改, 原值%d, 新值%d\n", "INI參數%s已修改, 原值%d, 新值%d\n",
         find_row(103)->format},
        {2,
         "os_sema2_create_low, 创建并增加信号量成功, key:%u, sem_id:%d, sem_value:%d!\n",
         "os_sema2_create_low, 創建並增加信號量成功, key:%u, sem_id:%d, sem_value:%d!\n",
         "os_sema2_create_low, create and inc sema success, key:%u, sem_id:%d, sem_value:%d!\n"},
        {115, "os_sema2_free, 释放信号量成功, sema_id:%d, sema_value:%d!\n",
         "os_sema2_free, 釋放信號量成功, sema_id:%d, sema_value:%d!\n",
         "os_sema2_free, sema_id:%d, sema_value:%d!\n"},
    };
    for (const Row& want : kRows) {
        const elog_info_text& row = elog_info_texts[want.row];
        EXPECT_EQ(convert("UTF-8", "GBK", row.cn_gbk), std::string(want.cn)) << want.row;
        EXPECT_EQ(convert("UTF-8", "GBK", row.tw_gbk), std::string(want.tw)) << want.row;
        EXPECT_EQ(printf_arg_types(row.cn_gbk), printf_arg_types(want.english)) << want.row;
        EXPECT_EQ(row.n_args, static_cast<int32_t>(printf_arg_types(want.english).size()));
    }
}

/* The level names the table file uses. */
int32_t level_of(const std::string& name) {
    static const std::map<std::string, int32_t> kLevels = {
        {"TRACE", ELOG_TRACE}, {"DEBUG", ELOG_DEBUG},   {"INFO", ELOG_INFO},
        {"WARNING", ELOG_WARNING}, {"ERROR", ELOG_ERROR}, {"FATAL", ELOG_FATAL}};
    auto it = kLevels.find(name);
    return it == kLevels.end() ? -1 : it->second;
}

/* The build turns the hand-kept table into the compiled rows: every row is
   there, in the file's order, with its fields, and each Chinese text is the
   file's UTF-8 text converted to GBK by iconv, byte for byte. */
TEST(ElogMessages, CompiledRowsAreTheTableFile) {
    ziz_test::TextTable table = ziz_test::read_text_table("src/base/elog_messages.tsv");
    const ziz_test::TextTableSection& items = table["elog_arr"];
    ASSERT_EQ(items.columns, (std::vector<std::string>{"no", "level", "n_args", "format"}));
    ASSERT_EQ(static_cast<int32_t>(items.rows.size()), elog_arr_get_count());
    for (int32_t i = 0; i < elog_arr_get_count(); ++i) {
        const std::vector<std::string>& f = items.rows[i].fields;
        SCOPED_TRACE(testing::Message() << "line " << items.rows[i].line);
        ASSERT_EQ(f.size(), 4u);
        EXPECT_EQ(elog_arr[i].no, std::stoi(f[0]));
        EXPECT_EQ(elog_arr[i].level, level_of(f[1]));
        EXPECT_EQ(elog_arr[i].n_args, std::stoi(f[2]));
        EXPECT_EQ(elog_arr[i].format, f[3]);
    }
    const ziz_test::TextTableSection& texts = table["elog_info_texts"];
    ASSERT_EQ(texts.columns, (std::vector<std::string>{"row", "n_args", "cn", "tw"}));
    ASSERT_EQ(static_cast<int32_t>(texts.rows.size()), elog_info_texts_get_count());
    for (int32_t i = 0; i < elog_info_texts_get_count(); ++i) {
        const std::vector<std::string>& f = texts.rows[i].fields;
        SCOPED_TRACE(testing::Message() << "line " << texts.rows[i].line);
        ASSERT_EQ(f.size(), 4u);
        EXPECT_EQ(elog_info_texts[i].row, std::stoi(f[0]));
        EXPECT_EQ(elog_info_texts[i].n_args, std::stoi(f[1]));
        EXPECT_EQ(convert("GBK", "UTF-8", f[2]), std::string(elog_info_texts[i].cn_gbk));
        EXPECT_EQ(convert("GBK", "UTF-8", f[3]), std::string(elog_info_texts[i].tw_gbk));
    }
}

/* A message that stops the server says so, and one that says so is FATAL:
   a level edited on such a row would let the halt pass as a lesser event. */
TEST(ElogMessages, MessagesOfAHaltAreFatal) {
    int halts = 0;
    for (int32_t i = 0; i < elog_arr_get_count(); ++i) {
        const elog_item* row = elog_get_item(i);
        std::string text = row->format;
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (text.find("halt") == std::string::npos) continue;
        ++halts;
        EXPECT_EQ(row->level, ELOG_FATAL) << row->no << " " << row->format;
    }
    EXPECT_GT(halts, 0);
}

/* The English formats are written as they are in any charset of the log:
   printable ASCII and line ends only. */
TEST(ElogMessages, FormatsArePrintableAscii) {
    for (int32_t i = 0; i < elog_arr_get_count(); ++i) {
        const elog_item* row = elog_get_item(i);
        for (const char* p = row->format; *p != '\0'; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            EXPECT_TRUE((c >= 0x20 && c < 0x7F) || c == '\n')
                << "message " << row->no << " byte " << (p - row->format);
        }
    }
}

/* The simplified and traditional texts of a row are one sentence in two
   scripts: as many characters, and the same ASCII (placeholders, names,
   punctuation) in the same places. A text pasted into the wrong row or
   edited in one language only breaks that. */
TEST(ElogInfoTexts, BothScriptsHaveTheSameShape) {
    for (int32_t i = 0; i < elog_info_texts_get_count(); ++i) {
        const elog_info_text& row = elog_info_texts[i];
        std::optional<std::string> cn = convert("UTF-8", "GBK", row.cn_gbk);
        std::optional<std::string> tw = convert("UTF-8", "GBK", row.tw_gbk);
        ASSERT_TRUE(cn.has_value() && tw.has_value()) << i;
        EXPECT_EQ(ziz_test::ascii_skeleton(*cn), ziz_test::ascii_skeleton(*tw))
            << "row " << i << ": " << *cn << " | " << *tw;
        EXPECT_NE(ziz_test::ascii_skeleton(*cn), *cn) << "row " << i << " has no Chinese";
    }
}

/* A call of a numbered-message writer as it stands in a source file. */
struct Call {
    std::string file;
    int line;
    std::string callee;
    std::vector<std::string> args;
};

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\n");
    size_t e = s.find_last_not_of(" \t\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

/* The text with its comments blanked, line ends kept, so that neither a
   call in a comment nor a "//" inside a string misleads the scan. */
std::string without_comments(const std::string& text) {
    std::string out = text;
    enum { kCode, kString, kChar, kLine, kBlock } state = kCode;
    for (size_t i = 0; i < out.size(); ++i) {
        char c = text[i];
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        switch (state) {
        case kCode:
            if (c == '"') state = kString;
            else if (c == '\'') state = kChar;
            else if (c == '/' && next == '/') state = kLine;
            else if (c == '/' && next == '*') state = kBlock;
            break;
        case kString:
        case kChar:
            if (c == '\\') ++i;
            else if (c == (state == kString ? '"' : '\'')) state = kCode;
            break;
        case kLine:
            if (c == '\n') state = kCode;
            break;
        case kBlock:
            if (c == '*' && next == '/') {
                out[i] = out[i + 1] = ' ';
                ++i;
                state = kCode;
            }
            break;
        }
        if ((state == kLine || state == kBlock) && out[i] != '\n') out[i] = ' ';
    }
    return out;
}

/* The arguments of the call whose "(" is at open, split at the commas of
   its own level; npos when the call does not close. */
size_t split_args(const std::string& text, size_t open, std::vector<std::string>* args) {
    int depth = 0;
    std::string arg;
    for (size_t i = open + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"' || c == '\'') {
            size_t end = i + 1;
            while (end < text.size() && text[end] != c) end += text[end] == '\\' ? 2 : 1;
            arg += text.substr(i, end + 1 - i);
            i = end;
            continue;
        }
        if (depth == 0 && (c == ',' || c == ')')) {
            args->push_back(trim(arg));
            arg.clear();
            if (c == ')') return i;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') --depth;
        arg += c;
    }
    return std::string::npos;
}

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

/* A whole number as written: an optional minus and digits. */
bool is_number(const std::string& s) {
    size_t digits = s.size() > 1 && s[0] == '-' ? 1 : 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return digits < s.size() &&
           std::all_of(s.begin() + static_cast<std::ptrdiff_t>(digits), s.end(), digit);
}

bool is_name(const std::string& s) {
    return !s.empty() && !std::isdigit(static_cast<unsigned char>(s[0])) &&
           std::all_of(s.begin(), s.end(), is_word_char);
}

/* A name a caller holds at run time rather than a constant: lower case. */
bool is_runtime_name(const std::string& s) {
    auto upper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
    return is_name(s) && std::none_of(s.begin(), s.end(), upper);
}

/* The positions where the name stands as a whole word. */
std::vector<size_t> word_positions(const std::string& text, const std::string& name) {
    std::vector<size_t> at;
    for (size_t p = text.find(name); p != std::string::npos; p = text.find(name, p + 1)) {
        bool starts = p == 0 || !is_word_char(text[p - 1]);
        bool ends = p + name.size() == text.size() || !is_word_char(text[p + name.size()]);
        if (starts && ends) at.push_back(p);
    }
    return at;
}

size_t skip_space(const std::string& text, size_t p) {
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    return p;
}

/* The number that starts at p, with the position after it. */
std::optional<std::pair<int32_t, size_t>> number_from(const std::string& text, size_t p) {
    size_t end = p + (p < text.size() && text[p] == '-' ? 1 : 0);
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    std::string digits = text.substr(p, end - p);
    if (!is_number(digits)) return std::nullopt;
    return std::make_pair(static_cast<int32_t>(std::stol(digits)), end);
}

/* Every call of the named functions in the library's sources; their
   definitions and declarations ("void name(") are not calls. */
std::vector<Call> calls_in_sources(const std::set<std::string>& callees,
                                   std::map<std::string, std::string>* texts) {
    std::vector<Call> calls;
    const std::filesystem::path root = ziz_test::source_root() + "/src";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c")) continue;
        const std::string file = entry.path().lexically_relative(root).string();
        const std::string text = without_comments(ziz_test::read_file(entry.path().string()));
        (*texts)[file] = text;
        for (const std::string& callee : callees) {
            for (size_t at : word_positions(text, callee)) {
                size_t open = skip_space(text, at + callee.size());
                if (open >= text.size() || text[open] != '(') continue;
                std::string before = trim(text.substr(0, at));
                if (before.size() >= 4 && before.compare(before.size() - 4, 4, "void") == 0)
                    continue;
                const auto end = text.begin() + static_cast<std::ptrdiff_t>(at);
                Call call{file, 1 + static_cast<int>(std::count(text.begin(), end, '\n')), callee,
                          {}};
                EXPECT_NE(split_args(text, open, &call.args), std::string::npos)
                    << file << ":" << call.line;
                calls.push_back(std::move(call));
            }
        }
    }
    return calls;
}

/* The value of a message number as written at a call: a literal, or a
   constant defined in the same file ("name = 58;" or "#define name 58"). */
std::optional<int32_t> number_at(const std::string& expr, const std::string& file_text) {
    if (is_number(expr)) return std::stoi(expr);
    if (!is_name(expr)) return std::nullopt;
    for (size_t at : word_positions(file_text, expr)) {
        size_t p = skip_space(file_text, at + expr.size());
        std::string before = trim(file_text.substr(0, at));
        bool define = before.size() >= 7 && before.compare(before.size() - 7, 7, "#define") == 0;
        if (define) {
            if (p < file_text.size() && file_text[p] == '(') p = skip_space(file_text, p + 1);
            if (auto n = number_from(file_text, p)) return n->first;
        } else if (p < file_text.size() && file_text[p] == '=') {
            auto n = number_from(file_text, skip_space(file_text, p + 1));
            if (n && skip_space(file_text, n->second) < file_text.size() &&
                file_text[skip_space(file_text, n->second)] == ';')
                return n->first;
        }
    }
    return std::nullopt;
}

/* The value of a constant that the files of a folder share, defined in one
   of the folder's headers. */
std::optional<int32_t> number_in_folder_headers(const std::string& expr, const std::string& file,
                                                const std::map<std::string, std::string>& texts) {
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    for (const auto& [name, text] : texts) {
        const std::filesystem::path path(name);
        if (path.parent_path() != folder || path.extension() != ".h") continue;
        if (auto n = number_at(expr, text)) return n;
    }
    return std::nullopt;
}

/* The bytes of a string literal as written at a call ("a" "b" joined), or
   nothing when the argument is no literal. */
std::optional<std::string> literal_at(const std::string& expr) {
    if (expr.empty() || expr[0] != '"') return std::nullopt;
    std::string out;
    size_t i = 0;
    while (i < expr.size()) {
        if (expr[i] != '"') return std::nullopt;
        for (++i; i < expr.size() && expr[i] != '"'; ++i) {
            if (expr[i] != '\\') {
                out += expr[i];
                continue;
            }
            char c = expr[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        }
        ++i;
        while (i < expr.size() && std::isspace(static_cast<unsigned char>(expr[i]))) ++i;
    }
    return out;
}

/* Every call of a numbered-message writer in the library passes the
   argument count of its row and that many arguments (the event log drops a
   message whose count differs), a string literal only where the format
   takes a string, and an info row whose Chinese text takes the same
   arguments as the English format. A number the scan cannot read must be a
   value the caller holds (a lower-case name), not a constant it missed. */
TEST(ElogMessages, CallsInTheSourcesMatchTheirRows) {
    std::map<std::string, std::string> texts;
    const std::vector<Call> calls = calls_in_sources(
        {"elog_st_report", "elog_st_report_print", "elog_st_report_cn", "elog_info_report"},
        &texts);
    std::set<int32_t> numbers;
    std::set<int32_t> info_rows;
    for (const Call& call : calls) {
        SCOPED_TRACE(testing::Message() << call.file << ":" << call.line << " " << call.callee);
        const bool info = call.callee == "elog_info_report";
        const bool cn = call.callee == "elog_st_report_cn";
        const size_t fixed = info ? 4 : cn ? 3 : 2;
        ASSERT_GE(call.args.size(), fixed);
        const std::string& count_expr = call.args[info || cn ? 2 : 1];
        ASSERT_TRUE(is_number(count_expr) && count_expr[0] != '-')
            << "the argument count is not written as a number: " << count_expr;
        const int32_t n_args = std::stoi(count_expr);
        const std::vector<std::string> rest(call.args.begin() + static_cast<std::ptrdiff_t>(fixed),
                                            call.args.end());
        EXPECT_EQ(static_cast<int32_t>(rest.size()), n_args) << "arguments passed";

        std::string format;
        if (info) {
            std::optional<std::string> lit = literal_at(call.args[3]);
            ASSERT_TRUE(lit.has_value()) << "the format is not a literal: " << call.args[3];
            format = *lit;
        } else {
            std::optional<int32_t> no = number_at(call.args[0], texts[call.file]);
            if (!no.has_value()) no = number_in_folder_headers(call.args[0], call.file, texts);
            if (!no.has_value()) {
                EXPECT_TRUE(is_runtime_name(call.args[0]))
                    << "a message number the scan cannot read: " << call.args[0];
                continue;
            }
            const elog_item* row = find_row(*no);
            ASSERT_NE(row, nullptr) << "no message " << *no;
            EXPECT_EQ(row->n_args, n_args) << "message " << *no;
            numbers.insert(*no);
            format = row->format;
        }
        std::vector<int> types = printf_arg_types(format.c_str());
        EXPECT_EQ(static_cast<int32_t>(types.size()), n_args) << format;
        for (size_t i = 0; i < rest.size() && i < types.size(); ++i) {
            if (literal_at(rest[i]).has_value()) {
                EXPECT_EQ(types[i], PA_STRING) << "argument " << i + 1 << " " << rest[i];
            }
        }
        if (info || cn) {
            std::optional<int32_t> row = number_at(call.args[info ? 0 : 1], texts[call.file]);
            ASSERT_TRUE(row.has_value()) << "an info row the scan cannot read";
            ASSERT_TRUE(*row >= 0 && *row < elog_info_texts_get_count()) << *row;
            const elog_info_text& text = elog_info_texts[*row];
            EXPECT_EQ(text.n_args, n_args) << "info row " << *row;
            EXPECT_EQ(printf_arg_types(text.cn_gbk), types) << "info row " << *row;
            info_rows.insert(*row);
        }
    }
    // The rows the common services write, and the semaphore notices, are
    // among the calls checked: the scan reads literals and named constants.
    for (int32_t no : {151, 316, 617}) EXPECT_EQ(numbers.count(no), 1u) << no;
    for (int32_t row : {2, 115}) EXPECT_EQ(info_rows.count(row), 1u) << row;
}

}  // namespace
