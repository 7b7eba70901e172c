/* The generic reader of the other configuration files, with recording
   stand-ins for the files' section and key operations. */
#include <gtest/gtest.h>

#include <strings.h>

#include <cctype>
#include <string>
#include <vector>

#include "paramfiles/ini_files.h"
#include "paramfiles/other_ini_read.h"
#include "paramfiles_fixture.h"

namespace ziz_test {
namespace {

std::vector<std::string>* g_seen;
int32_t g_answer;

int32_t create_group(void*, void*, const char* name, ini_other_cursor* c, const char*)
{
    g_seen->push_back(std::string("group ") + name);
    c->current = c;
    return g_answer;
}
// The prefix shows whether the reader passed the key before a section was opened.
int32_t add_key(void*, void*, ini_other_cursor* c, const char* key, const char* value, const char*)
{
    g_seen->push_back(std::string(c->current != nullptr ? "" : "global ") + key + "=" + value);
    return g_answer;
}
// Marks the second cursor level, which belongs to an instance inside a group.
int32_t create_inst(void*, void*, const char* name, ini_other_cursor* c, const char*)
{
    g_seen->push_back(std::string("instance ") + name);
    c->current2 = c;
    return 0;
}
int32_t add_inst_key(void*, void*, ini_other_cursor*, const char* key, const char* value, const char*)
{
    g_seen->push_back(std::string("inst ") + key + "=" + value);
    return 0;
}

class OtherReadTest : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        // Codes run from 0 to INI_OTHER_CODE_MAX inclusive, hence the one more.
        saved_ = std::vector<ini_file_ops>(ini_file_kinds, ini_file_kinds + INI_OTHER_CODE_MAX + 1);
        // All kinds get the same operations, so differences between codes in the results come from
        // the reader's own rules.
        for (ini_file_ops& ops : ini_file_kinds)
            ops = ini_file_ops{create_group, add_key, create_inst, add_inst_key};
        g_seen = &seen_;
        g_answer = 0;
    }
    void TearDown() override
    {
        std::copy(saved_.begin(), saved_.end(), ini_file_kinds);
        // The vector is a member of this fixture and dies with it, so the global must not keep its
        // address.
        g_seen = nullptr;
    }
    // Writes the text to a file named after the code, forgets earlier calls and reads it with
    // stderr captured. It can be called repeatedly within a test, and path_ keeps the last file's
    // path for messages.
    int32_t read(uint32_t code, const std::string& text, std::string* err)
    {
        const std::string path = dir_.write("f" + std::to_string(code) + ".ini", text);
        path_ = path;
        seen_.clear();
        testing::internal::CaptureStderr();
        const int32_t rc = ini_read_other_info_for_posix_low(&env_, path.c_str(), code, nullptr);
        *err = testing::internal::GetCapturedStderr();
        return rc;
    }

    DataDir dir_;
    std::vector<ini_file_ops> saved_;
    std::vector<std::string> seen_;
    std::string path_;
};

TEST_F(OtherReadTest, KeyTable)
{
    uint32_t integers = 0;
    for (uint32_t i = 0; i < OTHER_INI_KEY_COUNT; i++)
        integers += other_ini_alter_array[i].kind == OTHER_INI_KIND_INTEGER ? 1 : 0;
    EXPECT_EQ(integers, 208u);
    EXPECT_EQ(ini_get_other_ini_array_index("mal_port"), 2);
    EXPECT_EQ(ini_get_other_ini_array_index(""), -1);
    EXPECT_EQ(ini_get_other_ini_array_index(nullptr), -1);
    // The last row: 302 has none, as the end of this test shows.
    EXPECT_EQ(ini_get_other_ini_array_index("NETUSR_ADDR"), 301);
    // Against a walk over the rows: every name in mixed case finds the first
    // row of that name; names one character longer or shorter find what the
    // walk finds, usually nothing.
    const auto walk = [](const std::string& key) {
        // The first matching row wins, which settles names that occur more than once.
        for (uint32_t j = 0; j < OTHER_INI_KEY_COUNT; j++)
            if (!key.empty() && strcasecmp(other_ini_alter_array[j].name, key.c_str()) == 0)
                return static_cast<int32_t>(j);
        return -1;
    };
    for (uint32_t i = 0; i < OTHER_INI_KEY_COUNT; i++) {
        std::string name = other_ini_alter_array[i].name;
        // Every second character becomes lower case, so a lookup that respects case would miss.
        for (size_t k = 0; k < name.size(); k += 2)
            name[k] = static_cast<char>(tolower(static_cast<unsigned char>(name[k])));
        // The longer and shorter forms catch a lookup that stops at a common prefix or ignores the
        // length.
        for (const std::string& key : {name, name + "_", name + "a", name.substr(0, name.size() - 1)})
            EXPECT_EQ(ini_get_other_ini_array_index(key.c_str()), walk(key)) << key;
        // A repeated name is found at its first row, so the result may be below i but not above
        // it.
        EXPECT_LE(walk(name), static_cast<int32_t>(i));
    }
    struct Row {
        uint32_t no;
        const char* name;
        int64_t min, max;
    } rows[] = {{2, "MAL_PORT", 1024, 65534}, {29, "ARCH_FILE_SIZE", 64, 2048}, {67, "TYPE", 1, 10},
        {146, "MON_INST_OGUID", 0, 2147483647}, {160, "MON_INST_ID", 1, 9},
        {229, "ZCR_OGUID", 0, INT64_MAX}, {239, "ZCR_EP_SEQNO", 0, 15}, {290, "NETSVR_ID", 0, 894}};
    for (const Row& r : rows) {
        const other_ini_info* row = ini_get_other_ini_info_by_index(r.no);
        EXPECT_STREQ(row->name, r.name);
        EXPECT_EQ(row->min, r.min) << r.name;
        EXPECT_EQ(row->max, r.max) << r.name;
    }
    EXPECT_STREQ(other_ini_alter_array[2].line_template, "\tMAL_PORT             = %d        \n");
    EXPECT_STREQ(other_ini_alter_array[229].line_template, "\tZCR_OGUID                = %lld      \n");
    EXPECT_EQ(ini_get_other_ini_info_by_index(302), nullptr);
}

TEST_F(OtherReadTest, SectionsAndKeysPerCode)
{
    struct Case {
        uint32_t code;
        std::string text;
        int32_t rc;
        // Calls made up to the end or the failure; what came before a refused line has already
        // been carried out.
        std::vector<std::string> seen;
        std::string err; // with @PATH@ for the file
    } cases[] = {
        {1, "MAL_CHECK_INTERVAL = 5\n[S1]\nMAL_HOST = h\n", 0,
            {"global MAL_CHECK_INTERVAL=5", "group S1", "MAL_HOST=h"}, ""},
        {6, "TYPE = 1\n[T1]\nTYPE=2\n", 0, {"group T1", "TYPE=2"}, ""},
        {25, "A = 1\n[S]\n", -803, {"global A=1"},
            "Read ini file(@PATH@) error in line 2, code(-803)\n"},
        {2, "\n# c\n\n[]\n", -803, {},
            "Invalid [subname], empty or length more than 128!\n"
            "Read ini file(@PATH@) error in line 4, code(-803)\n"},
        {19, "[ ]\n", -803, {},
            "Invalid [group_name], empty or length more than 16!\n"
            "Read ini file(@PATH@) error in line 1, code(-803)\n"},
        {4, "K = 1\n[S]\nK = 2\n", 0, {}, ""},
        {27, "[R]\nRADIUS_HOST = h\n", 0, {"global RADIUS_HOST=h"}, ""},
        {18, "[G]\nMON_INST_OGUID = 1\nMON_LOG_PATH = /l\nMON_DW_IP = ip\n[I]\nMON_HOST = h\nMON_PORT = 1\n",
            0,
            {"group G", "MON_INST_OGUID=1", "MON_LOG_PATH=/l", "MON_DW_IP=ip", "instance I",
                "inst MON_HOST=h", "inst MON_PORT=1"},
            ""},
        {18, "[G]\nMON_INST_OGUID = 1\nMON_HOST = h\n", -802, {"group G", "MON_INST_OGUID=1"},
            "Read ini file(@PATH@) error in line 3, code(-802)\n"},
        {26, "[G]\nMON_INST_OGUID = 1\nMON_HOST = h\nMON_STARTUP_CMD = x\n", 0,
            {"group G", "MON_INST_OGUID=1", "MON_STARTUP_CMD=x"}, ""},
        {30, "A=1\n", -803, {}, "Read ini file(@PATH@) error in line 0, code(-803)\n"},
        {3, "", 0, {}, ""},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(read(c.code, c.text, &err), c.rc) << c.code << " " << c.text;
        EXPECT_EQ(seen_, c.seen) << c.code << " " << c.text;
        // The path is known only after the file is written, so the message is completed here. One
        // replacement is enough, as no case names the path twice.
        std::string want = c.err;
        const size_t at = want.find("@PATH@");
        if (at != std::string::npos)
            want.replace(at, 6, path_);
        EXPECT_EQ(err, want) << c.code << " " << c.text;
    }
}

TEST_F(OtherReadTest, AnswersAndFailures)
{
    std::string err;
    // The last non-negative answer of an operation is the reader's.
    g_answer = 3;
    EXPECT_EQ(read(1, "[S]\nMAL_HOST = h\n", &err), 3);
    // A negative answer ends the read and is returned unchanged, and it is also left as the top
    // error code.
    g_answer = -908;
    EXPECT_EQ(read(1, "\n[S]\n", &err), -908);
    EXPECT_EQ(top_code(), -908);
    g_answer = 0;
    // A kind without operations: its section is refused with -803 rather than called through a
    // null pointer.
    ini_file_kinds[9] = ini_file_ops{};
    EXPECT_EQ(read(9, "[S]\n", &err), -803);
    const std::string missing = dir_.file("none.ini");
    testing::internal::CaptureStderr();
    // Called directly because the read helper would create the file first. A file that cannot be
    // opened has its own message, without a line number.
    EXPECT_EQ(ini_read_other_info_for_posix(&env_, missing.c_str(), 1), -140);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can not open ini file " + missing + "!\n");
    EXPECT_EQ(top_code(), -140);
}

} // namespace
} // namespace ziz_test
