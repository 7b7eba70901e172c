/* A watcher group filled from the watched instance's own zq.ini, zqmal.ini
   and zqarch.ini: the destinations with their addresses, the remote
   watchers it connects to, the refusals, the borrowed records emptied on
   every path, the completed start-up commands and the monitor section it
   prints. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../paramfiles/paramfiles_fixture.h"
#include "cluster/dw2_cfg.h"
#include "cluster/mon_cfg.h"
#include "fake_elog_host.h"
#include "instcfg/arch_cfg.h"
#include "instcfg/mal_cfg.h"
#include "base/event_log.h"
#include "base/ini_para_no.h"
#include "os/file_dir.h"
#include "os/pipe_proc.h"
#include "test_paths.h"

namespace ziz_test {
namespace {

// Reads a shared fixture from the cluster folder. Its placeholders, such as @DIR@, come back
// unfilled and are replaced later with dw2it_sub.
std::string dw2it_fixture(const std::string& name)
{
    return read_file(std::string(ZIZ_FIXTURES) + "/cluster/" + name);
}

// Replaces each occurrence of from in a copy of the text, so the caller's string stays as it was.
// from must not be empty: an empty search text matches at every position and the loop would not
// end.
std::string dw2it_sub(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on after the inserted text, so a replacement that itself contains the
    // placeholder is not replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Gives each test its own data folder holding the watched instance's files and the watcher's file.
// A test calls files() to write them and passes the returned path to dw2_cfg_sys_init, which
// reaches the instance through INST_INI. The records are process-wide, so TearDown has to empty
// them.
class Dw2Inst : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        std::filesystem::create_directories(dir_.path() + "/ctl");
        std::filesystem::create_directories(dir_.path() + "/ctl_bak");
        std::filesystem::create_directories(dir_.path() + "/bak");
        // Comes before a test reads its zqarch.ini through the watcher's init.
        arch_cfg_sys_init_env();
        std::filesystem::create_directories(dir_.path() + "/arch");
    }
    void TearDown() override
    {
        // The group records go first, then the ini mutex is created again, the same step the tests
        // take between an init and a look at the zq.ini parameters.
        dw2_cfg_sys_destroy();
        ini_mutex_create();
        // A full validation starts the watcher's event log: later tests
        // find the log as it was.
        *global_elog_var_get() = elog_saved_;
        *global_elog_hook_get() = hooks_saved_;
    }
    // Copied when the fixture object is built, so before SetUp and before a test can start the
    // log. gtest builds a new object for each test, and each one therefore puts back what it found
    // itself.
    const elog_var elog_saved_ = *global_elog_var_get();
    const elog_hook hooks_saved_ = *global_elog_hook_get();
    /* The instance's three files and a watcher file of one group. */
    std::string files(const std::string& group, const std::string& arch_more, const std::string& magic = "1",
                      const std::string& zq_more = "")
    {
        // Written first because its path is needed at the end, where it replaces @ZQ@ in the group
        // text.
        const std::string zq = dir_.write("zq.ini", dw2it_sub(dw2it_fixture("watched_zq.ini"), "@DIR@", dir_.path()) +
                                                        zq_more);
        dir_.write("zqmal.ini", dw2it_sub(dw2it_fixture("watched_zqmal.ini"), "@MAGIC@", magic));
        // @DIR@ is filled in before @MORE@, so an @DIR@ inside arch_more would stay as it is. A
        // caller whose archive text needs the folder replaces it beforehand, as the refusal test
        // does.
        dir_.write("zqarch.ini", dw2it_sub(dw2it_sub(dw2it_fixture("watched_zqarch.ini"), "@DIR@", dir_.path()),
                                           "@MORE@", arch_more));
        return dir_.write("zqwatcher.ini", dw2it_sub(group, "@ZQ@", zq));
    }
    std::string init_printed(const std::string& path)
    {
        // Runs the init in a child process, so the records of the test process stay untouched and
        // the caller must run the init again to look at them. The 2 picks stderr.
        return printed_in_child(
            [&] {
                const int32_t rc = dw2_cfg_sys_init(&env_, path.c_str(), 1);
                // The code goes to the same stream after the messages, so one string comparison
                // covers both, as in "...!\n=> -803\n".
                fprintf(stderr, "=> %d\n", rc);
            },
            2);
    }
    /* Nothing borrowed stays behind: the MAL, archive and zq.ini records
       are empty. */
    void expect_released()
    {
        EXPECT_EQ(mal_cfg_sys_get()->n_site, 0u);
        EXPECT_EQ(mal_cfg_sys_get()->self, nullptr);
        EXPECT_EQ(g_arch_cfg_sys.first, nullptr);
        EXPECT_EQ(g_arch_cfg_sys.arch_cnt, 0);
        // The instance name was read from zq.ini during the init; an empty text here shows that
        // the parameter was given up too.
        EXPECT_STREQ(ini_get_str_value(nullptr, INI_PARA_INSTANCE_NAME), "");
    }

    // Archive folders may not lie in the system's temporary folder.
    DataDir dir_;
};

// The start-up command is the bare program name, which the init has to complete with the path of
// zq.ini.
const char kDw2itGlobal[] = "[grp1]\nDW_TYPE = GLOBAL\nINST_OGUID = 45\nINST_INI = @ZQ@\n"
                            "INST_STARTUP_CMD = zqserver\nINST_SERVICE_IP_CHECK = 1\n";
// The two destinations lie on either side of the watched ZQ_B, so a test can tell a connection to
// later sites from a connection to both.
const char kDw2itRealtime[] = "[ARCHIVE_REALTIME1]\n    ARCH_TYPE = REALTIME\n    ARCH_DEST = ZQ_A/ZQ_C\n";

TEST_F(Dw2Inst, AGlobalGroupHoldsTheDestinationsAndConnectsOnlyToLaterSites)
{
    const std::string path = files(kDw2itGlobal, kDw2itRealtime);
    // The streamed part is evaluated only when the assertion fails, so the child run costs nothing
    // on success and shows the init's messages otherwise.
    ASSERT_EQ(dw2_cfg_sys_init(&env_, path.c_str(), 1), 0) << init_printed(path);
    ini_mutex_create();
    // Checked before the group is looked at: the values compared below must survive the emptying
    // of the records they were read from.
    expect_released();
    // The file says grp1, so this lookup also shows that case is ignored.
    const dw2_group_cfg* g = dw2_cfg_find_by_name("GRP1");
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->inst_name, "ZQ_B");
    // The watcher's event log runs from here, named after the watched
    // instance, with the watcher's own folder and program path.
    EXPECT_EQ(global_elog_var_get()->enabled, 1);
    EXPECT_STREQ(global_elog_var_get()->prog_name, "zqwatcher");
    EXPECT_STREQ(global_elog_var_get()->inst_name, "zqwatcher_ZQ_B");
    EXPECT_EQ(global_elog_var_get()->pid, static_cast<int32_t>(getpid()));
    EXPECT_EQ(global_elog_hook_get()->create_dir, &os_dir_create_without_log);
    EXPECT_EQ(global_elog_hook_get()->exe_path, &os_prcs_get_real_path);
    EXPECT_EQ(global_elog_hook_get()->mutex_create, nullptr);
    EXPECT_EQ(g->inst_dw_port, 5600);
    EXPECT_EQ(g->inst_port_num, 5237);
    EXPECT_EQ(std::string(g->system_path), dir_.path());
    EXPECT_EQ(std::string(g->system_path_copy), dir_.path());
    EXPECT_EQ(g->self_mal_dw_port, 5502);
    EXPECT_STREQ(g->self_mal_host, "10.0.0.2");
    EXPECT_STREQ(g->service_ip, "192.168.0.2");
    // Bits 8 to 11 hold the archive type: 0x0201 shifted right by 8 gives 2, the real-time type.
    EXPECT_EQ(g->type, 0x0201);
    EXPECT_TRUE(dw2_type_is_realtime(g->type));
    EXPECT_FALSE(dw2_type_is_mpp(g->type));
    ASSERT_EQ(g->arch_cnt, 1);
    const arch_cfg& a = g->archs[0];
    ASSERT_EQ(a.inst_cnt, 2);
    EXPECT_STREQ(a.inst_names[0], "ZQ_A");
    EXPECT_STREQ(a.inst_names[1], "ZQ_C");
    EXPECT_STREQ(a.runtime.mal_host[0], "10.0.0.1");
    EXPECT_STREQ(a.runtime.mal_inst_host[0], "192.168.0.1");
    EXPECT_EQ(a.runtime.mal_dw_port[0], 5501);
    EXPECT_STREQ(a.runtime.mal_host[1], "10.0.0.3");
    EXPECT_STREQ(a.runtime.mal_inst_host[1], "192.168.0.3");
    EXPECT_EQ(a.runtime.mal_dw_port[1], 5503);
    // Only the site after the watched one: its watcher is reached at its
    // MAL host, the two sites sharing one link magic.
    ASSERT_EQ(g->remote_cnt, 1);
    EXPECT_STREQ(g->remote_hosts[0], "10.0.0.3");
    EXPECT_EQ(g->remote_ports[0], 5503);
    // The command named the server: it gets the instance's zq.ini.
    EXPECT_EQ(g->svr_cmd_flag, 1);
    EXPECT_EQ(std::string(g->startup_cmd), "zqserver " + dir_.path() + "/zq.ini");
}

TEST_F(Dw2Inst, ThePrintedMonitorSectionReadsAsAMonitorFile)
{
    const std::string path = files(kDw2itGlobal, kDw2itRealtime);
    ASSERT_EQ(dw2_cfg_sys_init(&env_, path.c_str(), 1), 0) << init_printed(path);
    // The child inherits the groups loaded just above, so the init has to run in this process
    // first.
    const std::string printed = printed_in_child([&] { EXPECT_EQ(dw2_cfg_sys_show_mon_conf(&env_), 0); });
    // The watched site's own watcher stands on the first MON_DW_IP line. The archive destinations
    // share the second, joined by a slash.
    EXPECT_EQ(printed, "[grp1]\n"
                       "MON_INST_OGUID          = 45\n"
                       "MON_DW_IP               = 10.0.0.2:5502\n"
                       "MON_DW_IP               = 10.0.0.1:5501/10.0.0.3:5503\n"
                       "\n");
    dwmon_cfg_sys mon;
    // The printed text goes unchanged through the monitor's own reader, which ties the two formats
    // together: a change to the printer that the reader cannot follow fails here.
    ASSERT_EQ(dwmon_cfg_sys_init(nullptr, &mon, dir_.write("zqmonitor.ini", printed).c_str()), 0);
    ASSERT_EQ(mon.n_grp, 1u);
    EXPECT_EQ(mon.grp_first->oguid, 45);
    ASSERT_EQ(mon.grp_first->n_line, 2u);
    // The slash makes two addresses of one line, so the section has two lines but three watchers.
    EXPECT_EQ(mon.grp_first->lines[1].n_addr, 2u);
    dwmon_cfg_sys_destroy(&mon);
    // A LOCAL group says first that its section may be incomplete.
    const std::string local = files("[grp2]\nDW_TYPE = LOCAL\nINST_OGUID = 46\nINST_INI = @ZQ@\n", "");
    // Loads over the GLOBAL group without a destroy in between. The archive part is empty because
    // a LOCAL group with real-time destinations is refused.
    ASSERT_EQ(dw2_cfg_sys_init(&env_, local.c_str(), 0), 0);
    const std::string shown = printed_in_child([&] { dw2_cfg_sys_show_mon_conf(&env_); });
    // rfind with position 0 can match only at the start, so this compares the beginning and leaves
    // the rest of the section open.
    EXPECT_EQ(shown.rfind("Group(grp2) zqwatcher type is local, zqmonitor's configuration info may be not full\n"
                          "[grp2]\nMON_INST_OGUID          = 46\n",
                          0),
              0u)
        << shown;
}

TEST_F(Dw2Inst, TheMppBitGoesOnlyWithRealTimeDestinations)
{
    // Only zqmal.ini is needed from this call; the archive record is built by hand below.
    files(kDw2itGlobal, "");
    char err[MAL_CFG_ERR_BUF_SIZE] = "";
    mal_cfg_sys_pre_init();
    // dw2_set_tcp_conn_info is called directly here, without dw2_cfg_sys_init, so the test has to
    // load the MAL record itself.
    ASSERT_EQ(mal_cfg_sys_init(&env_, dir_.file("zqmal.ini").c_str(), 0, err), 0) << err;
    arch_cfg dest{};
    snprintf(dest.name, sizeof dest.name, "ARCHIVE_TIMELY1");
    dest.inst_cnt = 1;
    snprintf(dest.inst_names[0], sizeof dest.inst_names[0], "ZQ_C");
    arch_cfg_sys record{};
    // A list of one element: first and last both point to the local dest, whose type the loop
    // changes for each round.
    record.first = record.last = &dest;
    for (const auto& c : {std::pair<uint16_t, uint32_t>{ARCH_TYPE_REALTIME, 1}, {ARCH_TYPE_REALTIME, 0},
                          {ARCH_TYPE_TIMELY, 1}}) {
        dest.type = c.first;
        dw2_group_cfg g{};
        snprintf(g.inst_name, sizeof g.inst_name, "ZQ_B");
        g.type = DW2_TYPE_GLOBAL;
        ASSERT_EQ(dw2_set_tcp_conn_info(&record, &g, c.second), 0);
        // Both conditions are needed: real-time with 1 sets the bit, while real-time with 0 and
        // timely with 1 leave it clear.
        EXPECT_EQ(dw2_type_is_mpp(g.type), c.first == ARCH_TYPE_REALTIME && c.second == 1 ? 1 : 0);
        EXPECT_EQ((g.type >> 8) & 0xF, c.first);
        EXPECT_EQ(g.arch_cnt, 1);
        // ZQ_C comes after ZQ_B, so the one destination is also the one remote watcher.
        EXPECT_EQ(g.remote_cnt, 1);
    }
    // Loaded by this test, so emptied by it as well.
    mal_cfg_sys_destroy();
}

TEST_F(Dw2Inst, AnotherLinkMagicReachesTheWatcherAtTheInstanceHost)
{
    const std::string path = files(kDw2itGlobal, kDw2itRealtime, "2");
    ASSERT_EQ(dw2_cfg_sys_init(&env_, path.c_str(), 1), 0) << init_printed(path);
    const dw2_group_cfg* g = dw2_cfg_find_by_name("grp1");
    ASSERT_EQ(g->remote_cnt, 1);
    EXPECT_STREQ(g->remote_hosts[0], "192.168.0.3");
}

TEST_F(Dw2Inst, RefusalsAndTheRecordsLeftEmptyAfterEach)
{
    // Each case is a group text, the archive sections, lines added to zq.ini and the expected
    // output with its return code. The mark @READ@ stands for the unreadable zq.ini, whose message
    // holds the test's folder and is built in the loop.
    struct Case {
        std::string group;
        std::string arch;
        std::string zq_more;
        std::string printed;
    } cases[] = {
        {"[grp1]\nDW_TYPE = LOCAL\nINST_OGUID = 45\nINST_INI = @ZQ@\n", kDw2itRealtime, "",
         "Local zqwatcher's DW_TYPE is LOCAL in zqwatcher.ini, cannot configured REALTIME or TIMELY archive in "
         "zqarch.ini, you need modify one of them!\n=> -803\n"},
        {kDw2itGlobal, "", "",
         "Zqwatcher is GLOBAL type, but has not configured REALTIME or TIMELY archive in zqarch.ini\n=> -803\n"},
        {kDw2itGlobal, "[ARCH_REMOTE1]\n    ARCH_TYPE = REMOTE\n    ARCH_DEST = ZQ_A\n    ARCH_INCOMING_PATH = @DIR@/in\n",
         "", "Local instance is ZSC cluster, need configure ZCR_INI in zqwatcher.ini!\n=> -104\n"},
        {"[grp1]\nDW_TYPE = GLOBAL\nINST_OGUID = 45\nINST_INI = @ZQ@.none\n", kDw2itRealtime, "", "@READ@"},
        {kDw2itGlobal, kDw2itRealtime, "MAL_INI = 0\nARCH_INI = 0\n",
         "zq.ini has not configured arch_ini or mal_ini!\n=> -104\n"},
    };
    for (const Case& c : cases) {
        const std::string path = files(c.group, dw2it_sub(c.arch, "@DIR@", dir_.path()), "1", c.zq_more);
        std::string want = c.printed;
        if (want == "@READ@") {
            const std::string printed = init_printed(path);
            // Searched for rather than compared whole, so other output around the message does not
            // matter.
            EXPECT_NE(printed.find("Read zq.ini(" + dir_.path() + "/zq.ini.none) failed, code = -140!\n=> -104\n"),
                      std::string::npos)
                << printed;
        } else {
            EXPECT_EQ(init_printed(path), want) << c.group << c.arch;
        }
        // The run above happened in a child. The same refusal is repeated here because the emptied
        // records can be seen only in the process that ran the init.
        EXPECT_LT(dw2_cfg_sys_init(&env_, path.c_str(), 1), 0);
        ini_mutex_create();
        expect_released();
        EXPECT_EQ(dw2_cfg_sys_get()->group_count, 0u);
    }
}

TEST(Dw2Command, TheServerAndZcsCommandsAreCompletedOnlyWhenTheyStartTheProgram)
{
    // The name may follow a path and ignores case, but must be a whole word: "/opt/bin/zqserver
    // -d" counts, "zqserver_x" and "zqserverx" do not. A command that goes through a service is
    // left alone.
    struct Case {
        const char* command;
        int flag;
    } cases[] = {
        {"zqserver", 1},
        {"/opt/bin/zqserver -d", 1},
        {"zqserver_x", 0},
        {"zqserverx", 0},
        {"systemctl start zqserver service", 0},
        {"ZqServer", 1},
        {"echo", 0},
    };
    for (const Case& c : cases) {
        dw2_group_cfg g{};
        snprintf(g.inst_ini, sizeof g.inst_ini, "/d/zq.ini");
        snprintf(g.inst_startup_cmd, sizeof g.inst_startup_cmd, "%s", c.command);
        // Both fields hold the command before the call, and the function adds to startup_cmd.
        snprintf(g.startup_cmd, sizeof g.startup_cmd, "%s", c.command);
        EXPECT_EQ(dw2_cfg_cmd_str_validate(&g), 0);
        EXPECT_EQ(g.svr_cmd_flag, c.flag) << c.command;
        // The path goes at the very end, after existing options: "/opt/bin/zqserver -d" becomes
        // "/opt/bin/zqserver -d /d/zq.ini".
        EXPECT_EQ(std::string(g.startup_cmd), std::string(c.command) + (c.flag ? " /d/zq.ini" : "")) << c.command;
    }
    // The same rule for the ZCS program's name.
    for (const Case& c : {Case{"zqzcs", 1}, Case{"/bin/ZQZCS -x", 1}, Case{"zqzcs_x", 0},
                          Case{"zqzcs SERVICE", 0}, Case{"zqserver", 0}}) {
        dw2_group_cfg g{};
        snprintf(g.zcs_ini, sizeof g.zcs_ini, "/d/zcs.ini");
        // Unlike the server's case, only the configured command is set; zcs_startup_cmd starts
        // empty and is filled by the function, also when nothing is appended.
        snprintf(g.zcs_startup_cmd_cfg, sizeof g.zcs_startup_cmd_cfg, "%s", c.command);
        EXPECT_EQ(dw2_cfg_zcs_cmd_str_validate(&g), 0);
        EXPECT_EQ(g.zcs_cmd_flag, c.flag) << c.command;
        EXPECT_EQ(std::string(g.zcs_startup_cmd), std::string(c.command) + (c.flag ? " /d/zcs.ini" : "")) << c.command;
    }
    // A restart without a command: a warning, and the group stays valid.
    dw2_group_cfg g{};
    snprintf(g.name, sizeof g.name, "g9");
    g.inst_auto_restart = 1;
    const std::string printed = printed_in_child([&] { EXPECT_EQ(dw2_cfg_cmd_str_validate(&g), 0); }, 2);
    EXPECT_EQ(printed, "Group(g9) INST_AUTO_RESTART value is 1, but INST_STARTUP_CMD not configured in zqwatcher ini "
                       "file!\n");
    EXPECT_EQ(g.inst_auto_restart, 1);
    // Without a ZCS command nothing is written.
    dw2_group_cfg none{};
    EXPECT_EQ(dw2_cfg_zcs_cmd_str_validate(&none), 0);
    EXPECT_STREQ(none.zcs_startup_cmd, "");
}

}  // namespace
}  // namespace ziz_test
