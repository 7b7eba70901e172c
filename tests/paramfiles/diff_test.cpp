/* Comparing two parameter files: the line of differing query parameters,
   defaults for missing ones, texts compared as written, and the refusals
   of a path or a file. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "paramfiles/ini_diff.h"
#include "paramfiles_fixture.h"

namespace ziz_test {
namespace {

using DiffTest = FilesTest;

TEST_F(DiffTest, DifferingQueryParametersInOneLine)
{
    TempDir dir;
    const std::string def = std::to_string(default_ini_info.max_opt_n_tables);
    struct Case {
        const char* first;
        const char* second;
        const char* line;
    } cases[] = {
        {"MAX_OPT_N_TABLES = 6\n", "MAX_OPT_N_TABLES = 8\n", "MAX_OPT_N_TABLES(6) "},
        {"MAX_OPT_N_TABLES = 10\n", "MAX_OPT_N_TABLES = 010\n", "MAX_OPT_N_TABLES(10) "},
        // A missing one counts with its default, written as the default text.
        {"#none\n", "SEL_RATE_EQU = 1.5\n", "SEL_RATE_EQU(0.000000) "},
        {"SEL_RATE_EQU = 0.000000\n", "\n", ""},
        // A value of 16 characters or more shows as empty parentheses.
        {"CPU_SPEED = 12345678901234567890\n", "CPU_SPEED = 1\n", "CPU_SPEED() "},
        // Text rows, rows outside the range and unknown keys never count.
        {"BUFFER = 1\nLOAD_TABLE = a\nNO_SUCH = 1\n", "BUFFER = 2\nLOAD_TABLE = b\n", ""},
        // Two in number order, the last line of a key winning.
        {"SEL_RATE_EQU = 0.5\nUSE_PLN_POOL = 0\nUSE_PLN_POOL = 2\n", "USE_PLN_POOL = 1\nSEL_RATE_EQU = 0.25\n",
         "USE_PLN_POOL(2) SEL_RATE_EQU(0.5) "},
        // OLAP_FLAG lies outside the compared groups.
        {"OLAP_FLAG = 1\n", "OLAP_FLAG = 2\n", ""},
    };
    for (const Case& c : cases) {
        const std::string a = dir.write("a.INI", c.first);
        const std::string b = dir.write("b.ini", c.second);
        char out[128];
        memset(out, 'z', sizeof out);
        ASSERT_EQ(ini_diff_ini_file(&env_, nullptr, a.c_str(), b.c_str(), out, sizeof out - 1), 0) << c.first;
        EXPECT_STREQ(out, c.line) << c.first;
    }
    // The default itself against a file without the key: no difference.
    const std::string a = dir.write("a.ini", "MAX_OPT_N_TABLES = " + def + "\n");
    const std::string b = dir.write("b.ini", "\n");
    char out[32];
    ASSERT_EQ(ini_diff_ini_file(&env_, nullptr, a.c_str(), b.c_str(), out, 31), 0);
    EXPECT_STREQ(out, "");
}

TEST_F(DiffTest, TheLineStopsAtTheCallersLength)
{
    TempDir dir;
    const std::string a = dir.write("a.ini", "MAX_OPT_N_TABLES = 6\nOLAP_FLAG = 1\n");
    const std::string b = dir.write("b.ini", "MAX_OPT_N_TABLES = 8\nOLAP_FLAG = 0\n");
    char out[12];
    memset(out, 'z', sizeof out);
    ASSERT_EQ(ini_diff_ini_file(&env_, nullptr, a.c_str(), b.c_str(), out, 10), 0);
    EXPECT_STREQ(out, "MAX_OPT_N_");
    EXPECT_EQ(out[11], 'z');
}

TEST_F(DiffTest, RefusedPathsAndFiles)
{
    TempDir dir;
    const std::string good = dir.write("g.ini", "OLAP_FLAG = 1\n");
    const std::string big = dir.write("big.ini", std::string(200 * 1024, '#'));
    const std::string txt = dir.write("t.txt", "OLAP_FLAG = 1\n");
    const std::string longpath = "/" + std::string(300, 'p') + ".ini";
    struct Case {
        std::string path;
        int32_t code;
    } cases[] = {
        {txt, -8078}, {dir.path() + "/noext", -8078}, {longpath, -8078},
        {dir.path() + "/missing.ini", -140}, {big, -7119},
    };
    for (const Case& c : cases) {
        char out[16];
        EXPECT_EQ(ini_diff_ini_file(&env_, nullptr, good.c_str(), c.path.c_str(), out, 15), c.code) << c.path;
        EXPECT_EQ(top_code(), c.code);
    }
    char text[16];
    EXPECT_EQ(ini_get_concerned_ini_default_value_2str(&env_, text, INI_PARA_BUFFER), -2);
}

}  // namespace
}  // namespace ziz_test
