/* The database-initialisation control file: setting lines handed to the
   host's slot 17, sections opening nodes of the record slot 18 answers,
   and the validation's defaults, created folders and refusals. */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/ini_para_no.h"
#include "instcfg/init_ctl.h"
#include "mal_fixture.h"
#include "seam.h"

namespace ziz_test {
namespace {

// The hook slots take plain function pointers, so what the two fakes share with a test has to live
// at file scope. SetUp points this at the fixture's own record and TearDown clears it, because
// that record dies with the fixture.
init_ctl_cfg* init_ctl_record = nullptr;
std::vector<std::string> init_ctl_lines;
int32_t init_ctl_answer = 0;

// The line is stored before the answer is given, so a setting the host refuses still shows up in
// the list. The pointer to the text is not kept; emplace_back copies the characters.
int32_t init_ctl_line(void*, const char* text)
{
    init_ctl_lines.emplace_back(text);
    return init_ctl_answer;
}

init_ctl_cfg* init_ctl_rec() { return init_ctl_record; }

// stat follows symbolic links, so a link to a folder counts as one, while a missing path or a
// plain file gives false.
bool init_ctl_is_dir(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class InitCtlTest : public MalRecordTest {
protected:
    void SetUp() override
    {
        MalRecordTest::SetUp();
        // The whole hook table is saved, not just the two slots set below. A test may therefore
        // null or replace slots freely, and TearDown puts everything back for the next one.
        saved_ = global_cfg_hook;
        // The slots share one generic function type, hence the cast. A call is only defined if the
        // caller casts back to the exact signature, so the fake must change together with the real
        // handler's type.
        global_cfg_hook.init_ctl_line = reinterpret_cast<cfg_hook_any_fn>(init_ctl_line);
        global_cfg_hook.init_ctl_node = reinterpret_cast<cfg_hook_any_fn>(init_ctl_rec);
        cfg_ = std::make_unique<init_ctl_cfg>();
        init_ctl_cfg_init(cfg_.get());
        init_ctl_record = cfg_.get();
        init_ctl_lines.clear();
        init_ctl_answer = 0;
        set_live_text(INI_PARA_LOG_FILE_POSTFIX_NAME, "log");
        root_ = dir_.path();
    }
    void TearDown() override
    {
        global_cfg_hook = saved_;
        init_ctl_record = nullptr;
        MalRecordTest::TearDown();
    }
    // The record is not reset here. A test that parses more than once has to call
    // init_ctl_cfg_init in between if nodes from the earlier text must not count. console_ holds
    // only the output of the latest call.
    int32_t parse(const std::string& text)
    {
        const std::string path = dir_.write("init.ctl", text);
        testing::internal::CaptureStderr();
        const int32_t rc = init_ctl_cfg_parse(&env_, cfg_.get(), path.c_str(), msg_);
        console_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    int32_t validate()
    {
        testing::internal::CaptureStderr();
        const int32_t rc = init_ctl_cfg_validate(&env_, cfg_.get(), msg_);
        console_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    // A bare char pointer carries no size, so the field must have room for INIT_CTL_PATH_SIZE
    // bytes. Longer text is cut silently by snprintf. Fields of another size, such as db_name, are
    // filled with their own sizeof instead.
    void set(char* field, const std::string& text) { snprintf(field, INIT_CTL_PATH_SIZE, "%s", text.c_str()); }

    cfg_hook saved_{};
    std::unique_ptr<init_ctl_cfg> cfg_;
    char msg_[INIT_CTL_MSG_SIZE] = "";
    std::string console_;
    std::string root_;
};

TEST_F(InitCtlTest, NoSectionGivesOneDefaultNode)
{
    // Of the four lines only two reach the host: blanks around the equals sign and the trailing
    // semicolon comment are gone, and the line without an equals sign is passed over without an
    // error.
    ASSERT_EQ(parse("# settings\nDB_NAME = TEST\nEXTENT_SIZE=16 ; c\nnot a setting\n"), 0) << msg_;
    EXPECT_EQ(init_ctl_lines, (std::vector<std::string>{"DB_NAME=TEST", "EXTENT_SIZE=16"}));
    // last_node is an index, not a count: -1 means no node, 0 means one, 3 means four.
    EXPECT_EQ(cfg_->last_node, -1);
    EXPECT_EQ(cfg_->from_ctl_file, 1);

    // What the host's handler would have stored.
    set(cfg_->system_path, root_ + "/db");
    // The fake handler only lists the lines, so the DB_NAME parsed above never got into the record
    // and has to be set by hand.
    snprintf(cfg_->db_name, sizeof cfg_->db_name, "TEST");
    ASSERT_EQ(validate(), 0) << msg_;
    const std::string db = root_ + "/db/TEST";
    // Validation rewrites system_path in place by appending the database name, and the default
    // file paths below are built on the longer folder.
    EXPECT_STREQ(cfg_->system_path, db.c_str());
    EXPECT_STREQ(cfg_->system_dbf_path, (db + "/SYSTEM.DBF").c_str()) << "an empty separator counts as /";
    EXPECT_STREQ(cfg_->roll_path, (db + "/ROLL.DBF").c_str());
    EXPECT_STREQ(cfg_->main_path, (db + "/MAIN.DBF").c_str());
    // The size counts megabytes: 4,096 pages of 8 KB make 32. It is also the lower limit here, as
    // ValidationRefusals sees 31 turned down.
    EXPECT_EQ(cfg_->system_size, 32u) << "8 KB pages: 4,096 pages";
    EXPECT_EQ(cfg_->roll_size, 128u);
    EXPECT_STREQ(cfg_->huge_path, (db + "/HMAIN").c_str());
    EXPECT_EQ(cfg_->ctl_count, 1u);
    EXPECT_STREQ(cfg_->ctl_paths[0], (db + "/zq.ctl").c_str());
    // The text opened no section, so last_node was still -1 and validation itself added the one
    // node with its defaults.
    ASSERT_EQ(cfg_->last_node, 0);
    const init_ctl_node& n = cfg_->nodes[0];
    EXPECT_STREQ(n.inst_name, "ZQSERVER");
    EXPECT_EQ(n.port, 5236u);
    EXPECT_EQ(n.node_setting, 0u);
    EXPECT_STREQ(n.config_path, db.c_str());
    EXPECT_STREQ(n.zqini_path, (db + "/zq.ini").c_str());
    EXPECT_STREQ(n.sqllog_path, (db + "/sqllog.ini").c_str());
    EXPECT_STREQ(n.temp_path, db.c_str());
    EXPECT_STREQ(n.bak_path, (db + "/bak").c_str());
    EXPECT_EQ(n.log_count, 2u);
    EXPECT_STREQ(n.log_paths[0], (db + "/TEST01.log").c_str());
    EXPECT_STREQ(n.log_paths[1], (db + "/TEST02.log").c_str());
    // The folders must exist on disk after validation, not only as text in the record.
    EXPECT_TRUE(init_ctl_is_dir(db));
    EXPECT_TRUE(init_ctl_is_dir(db + "/bak"));
}

TEST_F(InitCtlTest, ControlFileRefusals)
{
    // Four nodes are the most a file may open. The same text serves both sides of the limit: a
    // fifth section is refused, and the four alone pass further down.
    const std::string four = "[n1]\n[n2]\n[n3]\n[n4]\n";
    // Node names clash without regard to case, and a name of 129 characters is too long. An empty
    // console text is found in any output, so such rows check only the code and the message.
    struct Case {
        std::string text;
        int32_t code;
        const char* console;
    } cases[] = {
        {four + "[n5]\n", -2206, "EP count of ZSC can not exceed 4 with current release.\n"},
        {"[Node1]\n[NODE1]\n", -801, ""},
        {"[" + std::string(129, 'n') + "]\n", -803, "Invalid [subname]"},
        {"K = " + std::string(1000, 'v') + "\n", -2206, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 30));
        // Every case starts from no nodes; otherwise those of the case before would count towards
        // the four or clash by name.
        init_ctl_cfg_init(cfg_.get());
        EXPECT_EQ(parse(c.text), c.code);
        EXPECT_STREQ(msg_, "invalid control file.\n");
        EXPECT_NE(console_.find(c.console), std::string::npos) << console_;
    }
    init_ctl_cfg_init(cfg_.get());
    // One letter of key and 999 of value add up to the 1,000 characters allowed; the last case
    // above has one more.
    EXPECT_EQ(parse(four + "K = " + std::string(999, 'v') + "\n"), 0) << "1,000 characters pass";
    EXPECT_EQ(cfg_->last_node, 3);
    // The section was written as n2 and is stored in upper case, yet the look-up two lines on
    // finds n3, so it ignores case.
    EXPECT_STREQ(cfg_->nodes[1].inst_name, "N2");
    EXPECT_EQ(cfg_->nodes[1].node_setting, 255u);
    EXPECT_EQ(init_ctl_node_find_by_name(cfg_.get(), "n3"), &cfg_->nodes[2]);

    init_ctl_answer = -2211;
    EXPECT_EQ(parse("K = v\n"), -2211) << "the host's answer";
    init_ctl_answer = 0;
    // A null slot is answered with -543 instead of being called.
    global_cfg_hook.init_ctl_line = nullptr;
    EXPECT_EQ(init_ctl_cfg_add_value(&env_, "K", "v"), -543);
    global_cfg_hook.init_ctl_node = nullptr;
    EXPECT_EQ(init_ctl_node_create("N"), -543);
    // The empty name is tested before the slot: the node slot is still null here, yet the answer
    // is -840 and not -543.
    EXPECT_EQ(init_ctl_node_create(""), -840);
    // An empty file needs neither slot, so it is accepted although both are null.
    EXPECT_EQ(parse(""), 0);
    EXPECT_EQ(init_ctl_cfg_parse(&env_, cfg_.get(), (root_ + "/none").c_str(), msg_), -140);
}

TEST_F(InitCtlTest, ValidationRefusals)
{
    struct Case {
        const char* what;
        // Lambdas without captures convert to plain function pointers, which is why the root
        // folder comes in as an argument.
        void (*setup)(init_ctl_cfg*, const std::string& root);
        int32_t code;
        const char* msg;
    } cases[] = {
        {"small system", [](init_ctl_cfg* c, const std::string&) { c->system_size = 31; }, -1,
         "invalid system_size.\n"},
        {"small roll", [](init_ctl_cfg* c, const std::string&) { c->roll_size = 0; }, -1, "invalid roll_size.\n"},
        {"roll under huge",
         [](init_ctl_cfg* c, const std::string& r) {
             // With the database name D the default huge folder is db/D/HMAIN, so this file lies
             // two levels inside it.
             snprintf(c->roll_path, sizeof c->roll_path, "%s/db/D/HMAIN/x/ROLL.DBF", r.c_str());
         },
         -7039, "Invalid ROLL_DBF_PATH, cannot set dbf path in huge path\n"},
        {"main is huge",
         [](init_ctl_cfg* c, const std::string& r) {
             snprintf(c->huge_path, sizeof c->huge_path, "%s/h", r.c_str());
             snprintf(c->main_path, sizeof c->main_path, "%s/h/MAIN.DBF", r.c_str());
         },
         -7039, "Invalid MAIN_DBF_PATH, cannot set dbf in huge path\n"},
        {"one log file", [](init_ctl_cfg* c, const std::string&) { c->nodes[0].log_count = 1; }, -1,
         "the log file number must be equal to or more than 2.\n"},
        {"temp under huge",
         [](init_ctl_cfg* c, const std::string& r) {
             // Here the temporary path is the huge folder itself, which counts as being inside.
             snprintf(c->nodes[0].temp_path, sizeof c->nodes[0].temp_path, "%s/db/D/HMAIN", r.c_str());
         },
         -7039, "Invalid TEMP_DBF_PATH, cannot set dbf path in huge path\n"},
        {"second node without MAL port",
         [](init_ctl_cfg* c, const std::string&) {
             c->last_node = 1;
             // The registry path and number are both filled in so that the missing port of the
             // second node is the only thing at fault.
             c->zcr_seqno = 1;
             snprintf(c->zcr_path, sizeof c->zcr_path, "/dev/zcr");
             for (int i = 0; i < 2; i++) {
                 snprintf(c->nodes[i].mal_host, sizeof c->nodes[i].mal_host, "10.0.0.%d", i + 1);
                 c->nodes[i].mal_port = i == 0 ? 5400 : 0;
             }
         },
         -1, "inst_name, zqini_path, port, mal_host or mal_port error!\n"},
        {"two nodes, no registry", [](init_ctl_cfg* c, const std::string&) { c->last_node = 1; }, -1,
         "ZCR_PATH or ZCR_SEQNO is invalid!\n"},
        {"registry path alone",
         [](init_ctl_cfg* c, const std::string&) { snprintf(c->zcr_path, sizeof c->zcr_path, "/dev/zcr"); }, -1,
         "ZCR_PATH or ZCR_SEQNO is invalid!\n"},
        {"folder too long",
         [](init_ctl_cfg* c, const std::string&) {
             // These are 241 characters, and 243 once /D is appended. Only the tail of the message
             // is compared.
             snprintf(c->system_path, sizeof c->system_path, "/%s", std::string(240, 'r').c_str());
         },
         -1, "r/D is too long.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        init_ctl_cfg_init(cfg_.get());
        set(cfg_->system_path, root_ + "/db");
        snprintf(cfg_->db_name, sizeof cfg_->db_name, "D");
        // The setup runs after the common path and name are filled in, so that it can overwrite
        // them, as the last case does with system_path.
        c.setup(cfg_.get(), root_);
        EXPECT_EQ(validate(), c.code);
        EXPECT_NE(std::string(msg_).find(c.msg), std::string::npos) << msg_;
        // rfind at position 0 is a starts-with test. The registry refusals must also appear on the
        // console, word for word and with nothing else.
        if (std::string(c.msg).rfind("ZCR", 0) == 0) {
            EXPECT_EQ(console_, c.msg);
        }
    }

    // The two-node case passes once the port is there.
    init_ctl_cfg_init(cfg_.get());
    set(cfg_->system_path, root_ + "/db");
    // Index 6 is the second node without MAL port. A case inserted above it shifts the index, and
    // the port must be set afterwards because the setup writes 0 into it.
    cases[6].setup(cfg_.get(), root_);
    cfg_->nodes[1].mal_port = 5401;
    EXPECT_EQ(validate(), 0) << msg_;
    EXPECT_STREQ(cfg_->nodes[1].inst_name, "ZQSERVER");
    EXPECT_EQ(cfg_->nodes[1].node_setting, 0u) << "only the first node's setting changes from 0";
}

TEST_F(InitCtlTest, FailedFolderCreationIsNamed)
{
    set(cfg_->system_path, root_ + "/new");
    // The seam ends with the test body, so mkdir works again by the time TearDown runs.
    ScopedSeam seam;
    seam.fail<&ziz_sys_table::mkdir>(EACCES);
    EXPECT_EQ(validate(), -1);
    // No database name was set, so the default ZOQUEN ends the folder in the message.
    EXPECT_EQ(std::string(msg_), "create dir '" + root_ + "/new/ZOQUEN' failed\n");
}

TEST_F(InitCtlTest, PathAndHelpTests)
{
    // The first path is the one tested, the second the folder. Whole parts are compared, so /a/bc
    // is not inside /a/b, and a null path matches only the empty folder.
    struct Case {
        const char* path;
        const char* folder;
        int32_t expected;
    } cases[] = {{"/a/b", "/a/b", 1}, {"/a/b/c", "/a/b", 1}, {"/a/bc", "/a/b", 0},
                 {"/a", "/a/b", 0},   {nullptr, "", 1},       {nullptr, "/a", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(init_path_is_parent(c.path, c.folder), c.expected) << (c.path ? c.path : "(none)") << " " << c.folder;
    EXPECT_EQ(init_para_str_is_help("help"), 1);
    // Only the whole word counts, in either case; a value or further letters after it make it
    // something else.
    EXPECT_EQ(init_para_str_is_help("HELP=1"), 0);
    EXPECT_EQ(init_para_str_is_help("HELPS"), 0);
}

} // namespace
} // namespace ziz_test
