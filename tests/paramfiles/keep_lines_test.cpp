/* What a change by name makes of zq.ini: every line it did not change
   stays byte for byte (comments, blank lines, unknown keys, quoted values,
   duplicates, long lines, carriage returns, keys), the changed row's lines
   are made anew where they were, the backup and the new file keep the old
   file's mode and owner, and a value the next start would refuse or drop
   is refused with the reader's own answer. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "paramfiles/ini_change.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/ini_text.h"
#include "paramfiles_fixture.h"

namespace ziz_test {
namespace {

/* The physical lines of a text, each with its own line end. */
std::vector<std::string> keep_lines_of(const std::string& text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

/* The file image's value of every row as text, to compare two reads. */
std::vector<std::string> keep_image_values()
{
    std::vector<std::string> out;
    for (uint32_t n = 0; n < INI_PARA_COUNT; n++) {
        const zqini_alterable& r = zqini_alter_array_1[n];
        switch (ziz_params::kind_of(n)) {
        case ziz_params::Kind::kU32: out.push_back(std::to_string(ziz_params::load_u32(r.tmp_value))); break;
        case ziz_params::Kind::kF64: out.push_back(std::to_string(ziz_params::load_f64(r.tmp_value))); break;
        default: {
            const char* t = ziz_params::text_of(&temp_ini_info, n);
            out.push_back(t != nullptr ? t : "");
            break;
        }
        }
    }
    return out;
}

class KeepLinesTest : public ZqIniTest {
protected:
    std::string base_text() const override
    {
        return "# Zoquen parameters, kept by hand\r\n"
               "; a second comment\n"
               "\n"
               "CTL_PATH = " + dir_.path() + "/ctl/zq.ctl\n"
               "INSTANCE_NAME = ZQSVR\n"
               "#memory pool and buffer\n"
               "MAX_OS_MEMORY = 90\n"
               "   BUFFER = 100          # leading blanks and a comment\n"
               "buffer=120\n"
               "MEMORY_TARGET = 0x40\n"
               "FAST_ROLL_PAGES = 010\n"
               "RLOG_ENC_KEY = 'k#e;y''s'\n"
               "RLOG_ENC_KEY_LEN = 9\n"
               "SQLTUNE_CATEGORY = ' a b; c'\n"
               "NEWER_RELEASE_PARAMETER = 5\n"
               "[section]\n"
               "a line without an equals sign\n"
               "MONITOR_TIME = 1\n"
               "ZSC_USE_SBT = 1\n"
               "SORT_FLAG = 1\r\n"
               "SEL_RATE_EQU = 0.0123456789\n"
               "LOAD_TABLE = " + std::string(5000, 'T') + "\n"
               "\t\tHJ_BUF_SIZE = 600";
    }
    std::string now() const { return read_file(path_); }
};

TEST_F(KeepLinesTest, AChangeRewritesItsOwnLinesAndNoOther)
{
    const std::string before = now();
    ASSERT_EQ(ini_read_tmp_ini_info(&env_), 0);
    std::vector<std::string> values = keep_image_values();

    // A row the file lacks is added at its end, with the file's line end.
    ASSERT_EQ(ini_set_para_value(&env_, 1, "SORT_BUF_GLOBAL_SIZE", num(1234)), 0);
    std::string text = now();
    ASSERT_EQ(text.substr(0, before.size()), before);
    const std::string added = text.substr(before.size());
    EXPECT_EQ(added.substr(0, 2), "\r\n");
    EXPECT_NE(added.find("SORT_BUF_GLOBAL_SIZE"), std::string::npos);
    EXPECT_NE(added.find("1234"), std::string::npos);
    EXPECT_EQ(added.substr(added.size() - 2), "\r\n");
    EXPECT_EQ(value_of(text, "SORT_BUF_GLOBAL_SIZE"), "1234");

    // A row the file has twice: both lines take the new value in place.
    const std::vector<std::string> old_lines = keep_lines_of(text);
    ASSERT_EQ(ini_set_para_value(&env_, 2, "BUFFER", num(200)), 0);
    // A row on a line that ends in a carriage return keeps it.
    ASSERT_EQ(ini_set_para_value(&env_, 1, "SORT_FLAG", num(3)), 0);
    // The first row of a group: its line alone, without the group's comment.
    ASSERT_EQ(ini_set_para_value(&env_, 2, "MAX_OS_MEMORY", num(95)), 0);
    text = now();
    const std::vector<std::string> new_lines = keep_lines_of(text);
    ASSERT_EQ(new_lines.size(), old_lines.size());
    size_t changed = 0;
    for (size_t i = 0; i < old_lines.size(); i++) {
        if (new_lines[i] == old_lines[i])
            continue;
        changed++;
        const bool buffer = old_lines[i].find("BUFFER") != std::string::npos
            || old_lines[i].find("buffer") != std::string::npos;
        const bool sort = old_lines[i].rfind("SORT_FLAG", 0) == 0;
        const bool memory = old_lines[i].rfind("MAX_OS_MEMORY", 0) == 0;
        EXPECT_TRUE(buffer || sort || memory) << old_lines[i];
        if (sort) {
            EXPECT_EQ(new_lines[i].substr(new_lines[i].size() - 2), "\r\n");
        }
    }
    EXPECT_EQ(changed, 4u);
    EXPECT_EQ(text.find("#memory pool and buffer"), text.rfind("#memory pool and buffer"));

    // Read back, every row but the three changed holds what it held.
    ASSERT_EQ(ini_read_tmp_ini_info(&env_), 0);
    const std::vector<std::string> after = keep_image_values();
    for (uint32_t n = 0; n < INI_PARA_COUNT; n++) {
        if (n == INI_PARA_SORT_BUF_GLOBAL_SIZE || n == INI_PARA_BUFFER || n == INI_PARA_SORT_FLAG
            || n == INI_PARA_MAX_OS_MEMORY)
            continue;
        EXPECT_EQ(after[n], values[n]) << zqini_alter_array_1[n].name;
    }
    EXPECT_EQ(ini_get_tmp_ini_value(&env_, INI_PARA_BUFFER), 200u);
    EXPECT_EQ(ini_get_tmp_ini_value(&env_, INI_PARA_SORT_FLAG), 3u);
    EXPECT_EQ(ini_get_tmp_ini_value(&env_, INI_PARA_MAX_OS_MEMORY), 95u);
    EXPECT_STREQ(ini_get_tmp_ini_str_value(&env_, INI_PARA_RLOG_ENC_KEY), "k#e;y's");
    EXPECT_STREQ(ini_get_tmp_ini_str_value(&env_, INI_PARA_SQLTUNE_CATEGORY), " a b; c");
    EXPECT_NE(text.find("RLOG_ENC_KEY = 'k#e;y''s'\n"), std::string::npos);
    EXPECT_NE(text.find("NEWER_RELEASE_PARAMETER = 5\n"), std::string::npos);
    EXPECT_NE(text.find("LOAD_TABLE = " + std::string(5000, 'T') + "\n"), std::string::npos);
}

TEST_F(KeepLinesTest, TheBackupAndTheNewFileKeepTheModeAndOwner)
{
    const bool root = geteuid() == 0;
    ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
    if (root) {
        ASSERT_EQ(chown(path_.c_str(), 4321, 4322), 0);
    }
    const std::string backup = dir_.path() + "/zq.ini.zqbak";
    ASSERT_EQ(ini_set_para_value(&env_, 1, "SORT_BUF_GLOBAL_SIZE", num(1234)), 0);
    for (const std::string& p : {path_, backup}) {
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << p;
        if (root) {
            EXPECT_EQ(st.st_uid, 4321u) << p;
            EXPECT_EQ(st.st_gid, 4322u) << p;
        }
    }
    // A zq.ini that others could read: it holds a key, so neither file
    // shows it to them any more; the group keeps what it had.
    ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
    ASSERT_EQ(ini_set_para_value(&env_, 1, "SORT_BUF_GLOBAL_SIZE", num(1235)), 0);
    for (const std::string& p : {path_, backup}) {
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << p;
    }
    EXPECT_NE(read_file(backup).find("RLOG_ENC_KEY"), std::string::npos);
}

class InPlaceEditsTest : public ZqIniTest {
protected:
    // A zq.ini of the image alone, changed once by name: the text it leaves.
    void change_alone(const char* image, const char* name, const char* value, std::string* text)
    {
        dir_.write("zq.ini", image);
        std::string v = value;
        ASSERT_EQ(ini_set_para_value(&env_, INI_SCOPE_FILE, name, v.data()), 0);
        *text = read_file(path_);
    }
    // The file image's text of a row, as the next read gives it.
    std::string read_back(const char* name)
    {
        EXPECT_EQ(ini_read_tmp_ini_info(&env_), 0);
        const int32_t row = ini_get_zqini_array_index(name);
        EXPECT_GE(row, 0);
        const char* t = row >= 0 ? ini_get_tmp_ini_str_value(&env_, static_cast<uint32_t>(row)) : nullptr;
        return t != nullptr ? t : "<none>";
    }
};

/* A row's lines made anew in a file of its own: each line ends as the file
   ends its lines, only the file's last line may go without, and the next
   read gets every name. A list row renders one line per name, so a
   replaced line without an end must not take the ends of the lines before
   it along. */
TEST_F(InPlaceEditsTest, EveryRenderedLineButTheLastEndsAsTheFileDoes)
{
    struct Case {
        const char* image;
        const char* name;
        const char* value;
        const char* read_back;
        size_t lines;  // physical lines of the file after the change
    } cases[] = {
        // The row alone, without a final line end.
        {"RS_CACHE_TABLES = YC", "RS_CACHE_TABLES", "A,B", "A,B", 2},
        {"CLT_CACHE_TABLES = YC", "CLT_CACHE_TABLES", "A.T1,B.T2,C.T3", "A.T1,B.T2,C.T3", 3},
        {"LOAD_HTABLE = S.H0", "LOAD_HTABLE", "S.H1,S.H2", "S.H1,S.H2", 2},
        // Its last line ends the file; the first one goes with it.
        {"RS_CACHE_TABLES = P\nBUFFER = 100\nRS_CACHE_TABLES = Q", "RS_CACHE_TABLES", "A,B,C", "A,B,C", 4},
        // CR LF between the lines, and the row last without an end.
        {"BUFFER = 100\r\nCLT_CACHE_TABLES = X", "CLT_CACHE_TABLES", "A,B", "A,B", 3},
        {"BUFFER = 100\r\nLOAD_HTABLE = X", "LOAD_HTABLE", "H1,H2,H3", "H1,H2,H3", 4},
        // One line whatever the names: it stays the last, without an end.
        {"BUFFER = 100\nLOAD_TABLE = T", "LOAD_TABLE", "A,B", "A,B", 2},
        {"BUFFER = 100\nDB_FILE_NAME_CONVERT = /x,/y", "DB_FILE_NAME_CONVERT", "/a,/b,/c,/d", "/a,/b,/c,/d", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " <- " + c.value);
        std::string text;
        ASSERT_NO_FATAL_FAILURE(change_alone(c.image, c.name, c.value, &text));
        const bool crlf = std::string(c.image).find("\r\n") != std::string::npos;
        const std::vector<std::string> lines = keep_lines_of(text);
        EXPECT_EQ(lines.size(), c.lines);
        for (size_t i = 0; i + 1 < lines.size(); i++) {
            const std::string end = crlf ? "\r\n" : "\n";
            ASSERT_GE(lines[i].size(), end.size());
            EXPECT_EQ(lines[i].substr(lines[i].size() - end.size()), end) << lines[i];
            EXPECT_EQ(lines[i].find('\r'), crlf ? lines[i].size() - 2 : std::string::npos) << lines[i];
        }
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.back(), '\n');
        // The file image's text: LOAD_HTABLE's is its names joined.
        EXPECT_EQ(read_back(c.name), c.read_back);
    }
}

/* A list row inside a CR LF file: its rendered lines sit between lines
   that end in CR LF, so each of them ends so too, not only the last, and
   the rows after it still read. */
TEST_F(InPlaceEditsTest, AListRowInsideACrLfFileKeepsCrLfOnEveryLine)
{
    struct Case {
        const char* image;
        const char* name;
        const char* value;
        size_t lines;        // physical lines of the file after the change
        bool ends_with_end;  // whether the file's last line keeps its end
    } cases[] = {
        {"BUFFER = 100\r\nCLT_CACHE_TABLES = X\r\nSORT_FLAG = 1\r\n", "CLT_CACHE_TABLES", "A.T1,B.T2,C.T3", 5, true},
        {"RS_CACHE_TABLES = X\r\nBUFFER = 100\r\nSORT_FLAG = 1\r\n", "RS_CACHE_TABLES", "A,B", 4, true},
        {"BUFFER = 100\r\nLOAD_HTABLE = X\r\nSORT_FLAG = 1", "LOAD_HTABLE", "H1,H2,H3", 5, false},
        // Two lines of the row: the new ones go where the last one was,
        // still before another row.
        {"RS_CACHE_TABLES = P\r\nBUFFER = 100\r\nRS_CACHE_TABLES = Q\r\nSORT_FLAG = 1", "RS_CACHE_TABLES",
         "A,B,C", 5, false},
        // One line whatever the names.
        {"BUFFER = 100\r\nLOAD_TABLE = T\r\nSORT_FLAG = 1\r\n", "LOAD_TABLE", "A,B", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " <- " + c.value);
        std::string text;
        ASSERT_NO_FATAL_FAILURE(change_alone(c.image, c.name, c.value, &text));
        const std::vector<std::string> lines = keep_lines_of(text);
        ASSERT_EQ(lines.size(), c.lines) << text;
        for (size_t i = 0; i < lines.size(); i++) {
            const std::string& l = lines[i];
            if (i + 1 == lines.size() && !c.ends_with_end) {
                EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos) << l;
                continue;
            }
            ASSERT_GE(l.size(), 2u) << l;
            EXPECT_EQ(l.substr(l.size() - 2), "\r\n") << "line " << i << ": " << l;
            EXPECT_EQ(l.find('\r'), l.size() - 2) << l;
        }
        // The lines the change did not touch are there as they were.
        EXPECT_NE(text.find("BUFFER = 100\r\n"), std::string::npos);
        EXPECT_NE(text.find(c.ends_with_end ? "SORT_FLAG = 1\r\n" : "SORT_FLAG = 1"), std::string::npos);
        EXPECT_EQ(read_back(c.name), c.value);
        EXPECT_EQ(ini_get_tmp_ini_value(&env_, INI_PARA_BUFFER), 100u);
        EXPECT_EQ(ini_get_tmp_ini_value(&env_, INI_PARA_SORT_FLAG), 1u);
    }
}

class RefusedLikeTheReaderTest : public ZqIniTest {};

TEST_F(RefusedLikeTheReaderTest, WhatTheNextStartWouldRefuseIsRefusedNow)
{
    const std::string spaced = "a#b; 'c' ";
    struct Case {
        uint32_t scope;
        const char* name;
        std::string value;
        int32_t code;
        const char* read_back; // what the next start reads, for an accepted value
    } cases[] = {
        {2, "INSTANCE_NAME", "\x1e$", -9401, nullptr},
        {2, "DB_FILE_NAME_CONVERT", "JJ", -915, nullptr},
        {2, "DB_FILE_NAME_CONVERT", "/a,/b,", -915, nullptr},
        {2, "DB_FILE_NAME_CONVERT", "/a," + std::string(300, 'b'), -3503, nullptr},
        {2, "LISTEN_IP", std::string(70, '1'), -838, nullptr},
        {1, "NLS_DATE_FORMAT", "YYYY-MM-DD\nX", -838, nullptr},
        {2, "BLOCK_ENCRYPTION_MODE", "NO-SUCH-MODE", -838, nullptr},
        {2, "INSTANCE_NAME", "abc", 0, "ABC"},
        {2, "DB_FILE_NAME_CONVERT", "/a,/b", 0, "/a,/b"},
        {1, "SQLTUNE_CATEGORY", spaced, 0, "a#b; 'c' "},
        {2, "LISTEN_IP", std::string(64, '1'), 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(" = ") + c.value);
        const std::string before = read_file(path_);
        zqerr_stk_init_ex(&sess_, stk_.get(), 1);
        std::string value = c.value;
        EXPECT_EQ(ini_set_para_value(&env_, c.scope, c.name, value.data()), c.code);
        if (c.code != 0) {
            EXPECT_EQ(top_code(), c.code);
            EXPECT_EQ(read_file(path_), before);
            continue;
        }
        char got[1024] = {};
        ASSERT_EQ(ini_get_para_string_value(&env_, 1, c.name, got), 0);
        EXPECT_STREQ(got, c.read_back != nullptr ? c.read_back : c.value.c_str());
    }
    // A real keeps all its digits.
    double rate = 1.23456789012345;
    ASSERT_EQ(ini_set_para_value(&env_, 1, "CKPT_FLUSH_RATE", &rate), 0);
    double back = 0;
    ASSERT_EQ(ini_get_para_double_value(&env_, 1, "CKPT_FLUSH_RATE", &back), 0);
    EXPECT_EQ(back, rate);
    // The start itself reads the file all these changes left.
    ASSERT_EQ(ini_read_info_for_posix(&env_, path_.c_str(), &temp_ini_info, 1, 0), 0);
}

}  // namespace
}  // namespace ziz_test
