/* Tests of the catalogue of numbered event-log messages: its size, level
   totals and numbers in use, every argument count against glibc's own
   reading of the format, rows checked by hand against their documented
   texts, and the Chinese texts through glibc iconv. */
#include "base/elog_messages.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <printf.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_log.h"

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

TEST(ElogMessages, RowsWordedInTheDocuments) {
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

TEST(ElogInfoTexts, RowsWordedInTheDocuments) {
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

}  // namespace
