/* The parameter table against its documentation (a fixture typed from it,
   read here line by line), and the rules every row keeps. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "params_fixture.h"
#include "test_paths.h"

namespace {

using ziz_test::ParamsTest;

// The fixture lines, each split into its words. The first word names the kind of line and decides
// what the others mean.
struct Fixture {
    std::vector<std::vector<std::string>> lines;
};

Fixture read_fixture()
{
    Fixture f;
    // A file that cannot be opened gives no lines and no error here. The tests notice through the
    // number of lines or of checks they demand.
    std::ifstream in(ZIZ_FIXTURES "/params/table.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // Words are split at white space, so no value in the fixture can contain a blank or a real
        // line feed.
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;)
            w.push_back(x);
        f.lines.push_back(w);
    }
    return f;
}

// "\n" in the fixture stands for a line feed.
std::string unescape(const std::string& t)
{
    std::string out;
    for (size_t i = 0; i < t.size(); i++) {
        // The test on the length comes before the look at the next character, so a backslash at
        // the very end is copied as it is. The extra step over the n keeps it out of the result.
        if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == 'n') {
            out += '\n';
            i++;
        } else {
            out += t[i];
        }
    }
    return out;
}

// std::stoul throws on a word that is no number, so a mistyped fixture line fails the test and is
// not read as 0.
uint32_t u(const std::string& s) { return static_cast<uint32_t>(std::stoul(s)); }

// The look-up answers null beyond the table and is dereferenced here, so n must be below
// INI_PARA_COUNT.
const zqini_alterable& row(uint32_t n) { return *ini_get_zqini_alterable_by_index(n); }

// The bytes from a row's field to the next field of the record.
size_t gap_after(uint32_t n)
{
    // The size of the record is the starting point, so the last field is measured to the end of
    // the record. Only rows at a strictly higher position can lower it, which leaves out the row
    // itself and a second row on the same field. With fields at 0, 136 and 140, the answer for the
    // first is 136.
    size_t next = sizeof(ini_info);
    for (uint32_t i = 0; i < INI_PARA_COUNT; i++)
        if (row(i).position > row(n).position)
            next = std::min<size_t>(next, row(i).position);
    return next - row(n).position;
}

// What follows a group header: two tabs and the name padded to 32.
std::string line_of(const zqini_alterable& r)
{
    std::string t = r.line_template;
    // A group header stands before the first pair of tabs, so cutting there leaves the row's own
    // line, whether a header precedes it or not. A template without two tabs gives an empty
    // string.
    const size_t tabs = t.find("\t\t");
    return tabs == std::string::npos ? std::string() : t.substr(tabs);
}

// The base fixture fills the default record, which the checks of default values read.
class ParamsTableTest : public ParamsTest {};

TEST_F(ParamsTableTest, RowsAgreeWithTheDocumentedTable)
{
    const Fixture f = read_fixture();
    // Guards against an absent or shortened fixture, with which the loop below would pass without
    // checking much.
    ASSERT_GT(f.lines.size(), 1200u);
    // Gathers the rows listed as text or as list, so that the last loop can also catch a text row
    // the fixture does not mention.
    std::set<uint32_t> text_rows;
    size_t names = 0;
    for (const auto& w : f.lines) {
        SCOPED_TRACE(w[0] + " " + w[1]);
        if (w[0] == "name") {
            const uint32_t n = u(w[1]);
            names++;
            // Checked both ways: the number gives the name, and the name leads back to the same
            // number.
            EXPECT_STREQ(ini_get_para_name(n), w[2].c_str());
            EXPECT_EQ(ini_get_zqini_array_index(w[2].c_str()), static_cast<int32_t>(n));
        } else if (w[0] == "row") {
            const uint32_t n = u(w[1]);
            const zqini_alterable& r = row(n);
            EXPECT_STREQ(r.name, w[2].c_str());
            // A real row answers 0 to both questions, as its kind is neither text nor integer.
            EXPECT_EQ(ini_para_is_string(n), w[3] == "text" ? 1 : 0);
            EXPECT_EQ(ini_para_is_integer(n), w[3] == "integer" ? 1 : 0);
            EXPECT_EQ(r.alter_type, u(w[4]));
            EXPECT_EQ(r.ini_class, u(w[5]));
            EXPECT_EQ(r.state, u(w[6]));
            EXPECT_EQ(r.sync_mask, u(w[7]));
            EXPECT_EQ(r.write_policy, u(w[8]));
            if (w[9] != "-") {
                // A range is written as low..high. For 0..100 the dots are found at 1, so the low
                // bound is the part before them and the high bound starts two characters later.
                const size_t dots = w[9].find("..");
                // The bounds start in the wrong order, which no real range has, so a call that
                // writes nothing does not pass unnoticed.
                uint32_t lo = 1, hi = 0;
                ini_get_integer_min_max_value(n, &lo, &hi);
                EXPECT_EQ(lo, u(w[9].substr(0, dots)));
                EXPECT_EQ(hi, u(w[9].substr(dots + 2)));
            }
            // A default documented as empty is compared as text. The others are read as numbers,
            // where the last argument 3 selects the default value.
            if (w[10] == "empty")
                EXPECT_STREQ(static_cast<const char*>(r.def_value), "");
            else
                EXPECT_EQ(ini_get_value_ex(nullptr, n, 3), u(w[10]));
        } else if (w[0] == "double") {
            const uint32_t n = u(w[1]);
            EXPECT_EQ(ini_para_is_double(n), 1);
            EXPECT_DOUBLE_EQ(ini_get_default_double_value(n), std::stod(w[2]));
        } else if (w[0] == "text") {
            const uint32_t n = u(w[1]);
            text_rows.insert(n);
            EXPECT_EQ(ini_para_is_string(n), 1);
            // The field is the given width; what follows is at most the
            // padding before the next field.
            const size_t gap = gap_after(n);
            // The distance to the next field may exceed the width by up to 7 bytes of padding. A
            // width of 129 accepts 129 to 136, so a field declared too short or much too long is
            // caught.
            EXPECT_GE(gap, u(w[2]));
            EXPECT_LT(gap, u(w[2]) + 8);
        } else if (w[0] == "list") {
            const uint32_t n = u(w[1]);
            text_rows.insert(n);
            EXPECT_EQ(ini_para_is_string(n), 1);
            // The row addresses the pointer, which starts at the inline text.
            char* const* at = static_cast<char* const*>(row(n).value);
            const char* rec = reinterpret_cast<const char*>(&global_ini_info);
            EXPECT_GE(*at, rec);
            EXPECT_LE(*at + INI_LIST_INLINE, rec + sizeof(ini_info));
            // The pointer follows its 512-byte inline buffer.
            const char* after = *at + INI_LIST_INLINE;
            // Together the two checks place the pointer at the end of the buffer or less than one
            // pointer size after it, which leaves room for alignment and for no other field.
            EXPECT_LE(after, reinterpret_cast<const char*>(at));
            EXPECT_GT(after + sizeof(char*), reinterpret_cast<const char*>(at));
        } else if (w[0] == "pair") {
            const int32_t a = ini_get_zqini_array_index(w[1].c_str());
            const int32_t b = ini_get_zqini_array_index(w[2].c_str());
            // Asserted because an unknown name answers -1, which as a row number lies beyond the
            // table and would give a null row. The second check also demands that the pair is
            // listed with the lower row first.
            ASSERT_GE(a, 0);
            ASSERT_GT(b, a);
            // Both names of a pair stand for one field, so they must share its address in the
            // live, file image and default records, and agree in kind and in being a session
            // parameter.
            EXPECT_EQ(row(a).value, row(b).value);
            EXPECT_EQ(row(a).tmp_value, row(b).tmp_value);
            EXPECT_EQ(row(a).def_value, row(b).def_value);
            EXPECT_EQ(ini_para_is_double(a), ini_para_is_double(b));
            EXPECT_EQ(ini_para_is_string(a), ini_para_is_string(b));
            EXPECT_EQ(ini_is_sess_para(a), ini_is_sess_para(b));
        } else if (w[0] == "header") {
            const int32_t n = ini_get_zqini_array_index(w[1].c_str());
            ASSERT_GE(n, 0);
            EXPECT_EQ(row(n).ini_class, u(w[2]));
            const std::string head = unescape(w[3]);
            // Only the beginning of the template is compared, as far as the documented header
            // reaches.
            EXPECT_EQ(std::string(row(n).line_template).substr(0, head.size()), head);
        }
    }
    EXPECT_EQ(names, INI_PARA_COUNT);
    // The text rows are exactly the listed ones.
    for (uint32_t n = 0; n < INI_PARA_COUNT; n++)
        EXPECT_EQ(ini_para_is_string(n), text_rows.count(n) ? 1 : 0) << n;
}

TEST_F(ParamsTableTest, CountsOfEveryColumnAreTheDocumentedOnes)
{
    // Counts by column and then by value, both as text, so that a fixture line can address its
    // count with its own words.
    std::map<std::string, std::map<std::string, uint32_t>> have;
    for (uint32_t n = 0; n < ini_get_zqini_count(); n++) {
        const zqini_alterable& r = row(n);
        have["alter"][std::to_string(r.alter_type)]++;
        have["state"][std::to_string(r.state)]++;
        have["sync"][std::to_string(r.sync_mask)]++;
        have["kind"][ini_para_is_double(n) ? "double" : ini_para_is_string(n) ? "text" : "integer"]++;
        have["rows"]["-"]++;
    }
    size_t checked = 0;
    for (const auto& w : read_fixture().lines) {
        if (w[0] != "count")
            continue;
        SCOPED_TRACE(w[1] + " " + w[2]);
        // The map creates a missing entry as 0, so a value that occurs in no row is compared as a
        // count of zero.
        EXPECT_EQ(have[w[1]][w[2]], u(w[3]));
        checked++;
    }
    // The number of comparisons is checked too; without it, a fixture that lost its count lines
    // would still pass.
    EXPECT_EQ(checked, 14u);
    EXPECT_EQ(ini_get_para_num(), 1083u);
}

// The rules of every row: the line template, the bounds of the defaults,
// the session tail of the record and the three addresses of one field.
TEST_F(ParamsTableTest, EveryRowKeepsTheTableRules)
{
    std::set<std::string> headers;
    for (const auto& w : read_fixture().lines)
        if (w[0] == "header")
            headers.insert(w[1]);
    // The first session field. Its position divides the record: session parameters lie from here
    // to the end.
    const uint64_t session_start = row(INI_PARA_SORT_BUF_SIZE).position;
    for (uint32_t n = 0; n < INI_PARA_COUNT; n++) {
        const zqini_alterable& r = row(n);
        SCOPED_TRACE(r.name);
        // Two tabs, the key padded to 32, one conversion of the row's kind.
        std::string key = r.name;
        // The name is padded to 32, or by a single blank when it is longer. CTL_PATH with 8
        // characters is filled up to 32, while HNSW_SHARD_SEARCH_PARALLEL_DEGREE with 33 becomes
        // 34, so a blank still parts it from the equals sign.
        key.resize(std::max<size_t>(32, key.size() + 1), ' ');
        const std::string line = line_of(r);
        EXPECT_EQ(line.substr(0, 2 + key.size() + 2), "\t\t" + key + "= ");
        EXPECT_EQ(std::count(line.begin(), line.end(), '%'), 1);
        const size_t pc = line.find('%');
        // Five characters take in the whole conversion, as in %-32s or %-10g. Its last letter must
        // fit the kind of the row, because the value is printed through it.
        const std::string conv = line.substr(pc, 5);
        if (ini_para_is_string(n))
            EXPECT_TRUE(conv == "%-32s" || conv == "%-10s") << conv;
        else
            EXPECT_EQ(conv, ini_para_is_double(n) ? "%-10g" : "%-10u");
        EXPECT_NE(line.find("#"), std::string::npos);
        EXPECT_EQ(line.back(), '\n');
        // The row's line is shorter than the whole template only when a header was cut off. This
        // must hold for the rows the fixture lists as headers and for no others.
        EXPECT_EQ(line.size() != strlen(r.line_template), headers.count(r.name) == 1);
        // One field, in the same place of the three records.
        const auto at = [&](const ini_info& rec) { return reinterpret_cast<const char*>(&rec) + r.position; };
        // One offset has to lead to the field in the three records. A row with an address from
        // another field would read one parameter and write a different one.
        EXPECT_EQ(r.value, at(global_ini_info));
        EXPECT_EQ(r.tmp_value, at(temp_ini_info));
        EXPECT_EQ(r.def_value, at(default_ini_info));
        // Session fields are one tail of the record, NO_USE_0 outside it.
        if (n != INI_PARA_NO_USE_0)
            EXPECT_EQ(r.position >= session_start, ini_is_sess_para(n) == 1);
        else
            EXPECT_LT(r.position, session_start);
        EXPECT_EQ(ini_is_sess_para(n), r.alter_type == 4 ? 1 : 0);
        if (ini_para_is_integer(n)) {
            uint32_t lo = 0, hi = 0;
            ini_get_integer_min_max_value(n, &lo, &hi);
            EXPECT_LE(lo, hi);
            const uint32_t d = ini_get_value_ex(nullptr, n, 3);
            // The default must lie within the bounds unless zero has a special meaning for the
            // parameter, or it is one of the four named here.
            const bool exempt = ini_maybe_zero(n, d) || n == INI_PARA_ZSC_NODE
                || n == INI_PARA_HA_OTHER_INST_PORT || n == INI_PARA_DW_PORT
                || n == INI_PARA_TEMP_SIZE;
            if (!exempt) {
                EXPECT_GE(d, lo);
                EXPECT_LE(d, hi);
            }
        }
    }
    EXPECT_EQ(row(INI_PARA_INSTANCE_NAME).position, 0u);
}

TEST_F(ParamsTableTest, NamesAreFoundInAnyCaseAndOnlyWhole)
{
    struct Case {
        const char* name;
        int32_t number;
    };
    // CTL_PAT and CTL_PATHS sit on either side of a real name and show that neither a beginning
    // nor a longer word matches. Upper and lower case make no difference.
    const Case cases[] = {{"ctl_path", 0}, {"CTL_PATH", 0}, {"Log_Buf_Size", 411},
        {"RLOG_BUF_SIZE", 399}, {"no_use_2", 1082}, {"CTL_PAT", -1}, {"CTL_PATHS", -1},
        {"", -1}, {"NOT_A_PARAMETER", -1}, {"HNSW_SHARD_SEARCH_PARALLEL_DEGREE", 1079}};
    for (const Case& c : cases)
        EXPECT_EQ(ini_get_zqini_array_index(c.name), c.number) << c.name;
    EXPECT_EQ(ini_get_zqini_array_index(nullptr), -1);
    EXPECT_EQ(ini_para_is_integer_from_name("port_num"), 1);
    EXPECT_EQ(ini_para_is_double_from_name("lpq_motion_factor"), 1);
    EXPECT_EQ(ini_para_is_double_from_name("nothing"), 0);
}

TEST_F(ParamsTableTest, RowQuestionsByNumber)
{
    // The last argument selects what is read: 2 gives the upper bound 100 and 1 the lower bound 1.
    // The unlisted 7 gives 10 and not an error.
    EXPECT_EQ(ini_get_value_ex(nullptr, INI_PARA_CTL_BAK_NUM, 2), 100u);
    EXPECT_EQ(ini_get_value_ex(nullptr, INI_PARA_CTL_BAK_NUM, 1), 1u);
    EXPECT_EQ(ini_get_value_ex(nullptr, INI_PARA_CTL_BAK_NUM, 7), 10u);
    // Both parts count: number 95 may be zero, but the answer is 1 only when the value passed is
    // zero. Its neighbour 96 gets 0 even then.
    EXPECT_EQ(ini_maybe_zero(95, 0), 1);
    EXPECT_EQ(ini_maybe_zero(95, 50), 0);
    EXPECT_EQ(ini_maybe_zero(96, 0), 0);
    EXPECT_EQ(ini_get_class_str(31), nullptr);
    EXPECT_STREQ(ini_get_class_str(27), "ZSC");
    EXPECT_STREQ(ini_get_class_str(0), "files location");
    EXPECT_EQ(ini_is_visible(INI_PARA_GLOBAL_HMAC_KEY), 0);
    EXPECT_EQ(ini_is_visible(INI_PARA_SVR_LOG), 1);
    EXPECT_EQ(ini_is_visible(INI_PARA_SVR_LOG_FILE_PATH), 0);
    EXPECT_EQ(ini_can_not_modify(INI_PARA_CTL_PATH), 1);        // read only
    EXPECT_EQ(ini_can_not_modify(INI_PARA_COLDATA_POOL_SIZE), 1); // retired
    EXPECT_EQ(ini_can_not_modify(INI_PARA_BUFFER), 0);
    EXPECT_EQ(ini_is_sys_para(INI_PARA_CTL_BAK_NUM), 1);
    EXPECT_EQ(ini_get_option_paras_count(), 29u);
    // Index 28 is the last of the 29 entries counted above.
    EXPECT_EQ(ini_get_option_paras()[28].number, INI_PARA_PAGE_CHKSUM_POLICY);
    EXPECT_EQ(ini_is_zqinit_option_ini(INI_PARA_RLOG_ENC_KEY), 1);
    EXPECT_EQ(ini_is_zqinit_option_ini(INI_PARA_BUFFER), 0);
    // Numbers beyond the table answer nothing rather than another record.
    for (uint32_t n : {1083u, 5000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(ini_get_zqini_alterable_by_index(n), nullptr);
        EXPECT_EQ(ini_get_para_name(n), nullptr);
        EXPECT_EQ(ini_get_value2(nullptr, n), 0u);
        EXPECT_EQ(ini_get_value(nullptr, nullptr, n), 0u);
        // A text read by a bad number gives an empty string where the address calls give null, so
        // this result can be used as text without a check.
        EXPECT_STREQ(ini_get_str_value(nullptr, n), "");
        EXPECT_EQ(ini_para_is_integer(n), 0);
        EXPECT_EQ(ini_get_addr(nullptr, nullptr, n), nullptr);
    }
}

TEST_F(ParamsTableTest, ReaderMarksLastUntilTheNextRead)
{
    // A policy-0 row met in the file is written back until the marks reset.
    const uint32_t n = INI_PARA_SHOW_ENCRYPT;
    // The two starting policies are asserted first, since the test means something only if one row
    // has policy 0 and the other does not.
    ASSERT_EQ(row(n).write_policy, 2u);
    const uint32_t zero = INI_PARA_COLDATA_POOL_SIZE;
    ASSERT_EQ(row(zero).write_policy, 0u);
    // The marks change the shared table, so they are set and reset with the parameter lock held.
    ini_enter();
    ziz_params::infile_mark(zero);
    ziz_params::infile_mark(n); // not policy 0: left alone
    ini_leave();
    EXPECT_EQ(row(zero).write_policy, 1u);
    EXPECT_EQ(row(n).write_policy, 2u);
    ini_enter();
    // The reset takes the marked row from 1 back to 0 and leaves the row with policy 2 as it was.
    // It also restores the table for the test that compares write policies with the documentation.
    ini_set_infile_value();
    ini_leave();
    EXPECT_EQ(row(zero).write_policy, 0u);
    EXPECT_EQ(row(n).write_policy, 2u);
}

} // namespace

namespace {

TEST(ParamsDescTest, LongDescriptionsNameQueryParametersInThreeLanguages)
{
    // The loop below reads 128 entries by index, so a different count has to stop the test here.
    ASSERT_EQ(ini_get_desc_count(), 128u);
    const zqini_desc* d = ini_get_desc_array_info();
    EXPECT_STREQ(d[0].name, "USE_PLN_POOL");
    EXPECT_STREQ(d[127].name, "DIST_OPT_FLAG");
    int differ = 0;
    for (uint32_t i = 0; i < 128; i++) {
        SCOPED_TRACE(d[i].name);
        EXPECT_GE(ini_get_zqini_array_index(d[i].name), 0);
        // The Chinese texts are GBK: two-byte characters with a lead byte
        // from 0x81 and never a lone high byte.
        for (const char* t : {d[i].desc_cn, d[i].desc_cnt}) {
            // Read as unsigned bytes: where plain char is signed, the high bytes would be negative
            // and the comparisons with 0x80 and 0x81 would go wrong.
            const auto* p = reinterpret_cast<const unsigned char*>(t);
            ASSERT_NE(*p, 0);
            for (; *p != 0; p++) {
                if (*p < 0x80)
                    continue;
                ASSERT_GE(*p, 0x81);
                // A lead byte must have a partner. If the terminator followed it, the extra step
                // below would carry the pointer past the end of the text.
                ASSERT_NE(p[1], 0);
                // Steps over the second byte, which in GBK may be below 0x80 and must not be
                // judged as a character of its own.
                p++;
            }
        }
        EXPECT_NE(std::string(d[i].desc_en).find(d[i].name), std::string::npos);
        differ += strcmp(d[i].desc_cn, d[i].desc_cnt) != 0;
    }
    // Some entries may have the same text in both Chinese forms, so more than 100 of the 128 must
    // differ, not the whole list.
    EXPECT_GT(differ, 100);
}

} // namespace
