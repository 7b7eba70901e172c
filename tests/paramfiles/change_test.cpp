/* Changes by name and the rewrite of zq.ini: the order of the checks, what
   each refusal leaves alone, the backup, every failing step of the rewrite
   taking the live half back, the generated text against hand-typed lines,
   and a generate - read - generate round trip. */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "base/sys_calls.h"
#include "common/str_builder.h"
#include "os/mem_heap.h"
#include "paramfiles/ctl_paths.h"
#include "paramfiles/ini_change.h"
#include "paramfiles/ini_derived.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/ini_ip.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/ini_text.h"
#include "paramfiles/ini_write.h"
#include "paramfiles_fixture.h"
#include "params/cfg_hook.h"
#include "seam.h"

namespace ziz_test {
namespace {

/* A value line as the templates make it: the name in 32 columns, the text
   in `width` columns, twelve blanks and the comment. */
std::string row(const std::string& name, const std::string& value, size_t width, const std::string& note)
{
    return "\t\t" + name + std::string(32 - name.size(), ' ') + "= " + value
        + std::string(width > value.size() ? width - value.size() : 0, ' ') + std::string(12, ' ') + "#"
        + note + "\n";
}

/* A second control-file path: the list keeps one, the file may name more. */
void add_ctl_path(const char* path)
{
    ctl_sys* s = ctl_sys_get();
    auto* n = static_cast<ctl_path_node*>(calloc(1, sizeof(ctl_path_node)));
    n->path = strdup(path);
    n->prev = s->last;
    (s->last != nullptr ? s->last->next : s->first) = n;
    s->last = n;
    s->n_path++;
}

uint32_t notified_sort = 0;
void sort_hook(uint32_t v) { notified_sort = v; }

class ChangeTest : public ZqIniTest {
protected:
    void SetUp() override
    {
        ZqIniTest::SetUp();
        // Every row with a line, as after a read of a file that had them all.
        for (uint32_t n = 0; n < INI_PARA_COUNT; n++)
            saved_policy_[n] = zqini_alter_array_1[n].write_policy;
    }
    void TearDown() override
    {
        for (uint32_t n = 0; n < INI_PARA_COUNT; n++)
            zqini_alter_array_1[n].write_policy = saved_policy_[n];
        ZqIniTest::TearDown();
        global_cfg_hook.sort_buf_notify = nullptr;
    }
    std::string now() const { return read_file(path_); }

    uint32_t saved_policy_[INI_PARA_COUNT];
};

TEST_F(ChangeTest, RefusalsInOrderChangeNeitherMemoryNorFile)
{
    const std::string before = now();
    const uint32_t live_buffer = ini_get_value2(nullptr, INI_PARA_BUFFER);
    struct Case {
        uint32_t scope;
        const char* name;
        int64_t value;
        int32_t code;
    } cases[] = {
        {3, "NO_SUCH_PARAMETER", 1, -3503},  // the scope goes first
        {0, "NO_SUCH_PARAMETER", 1, -837},
        {0, "BUFFER", 200, -839},            // static
        {1, "BUFFER", 200, -839},
        {1, "SQL_LOG_FORBID", 1, -836},      // read only
        {2, "SQL_LOG_FORBID", 1, -836},
        {2, "ISOLATION_LEVEL", 2, -838},
        {2, "ISOLATION_LEVEL", 4, -838},
        {1, "RLOG_APPEND_LOGIC", 5, -838},
        {2, "LOG_BUF_SIZE", 384, -838},
        {2, "BUFFER", 7, -838},              // below min
        {1, "MEMORY_TARGET", -1, -838},
        {1, "MEMORY_TARGET", int64_t{1} << 32, -838},
        {0, "GLOBAL_SVR_KEY_LEN", 16, -3503},  // key material
    };
    for (const Case& c : cases) {
        zqerr_stk_init_ex(&sess_, stk_.get(), 1);
        EXPECT_EQ(ini_set_para_value(&env_, c.scope, c.name, num(c.value)), c.code) << c.name;
        EXPECT_EQ(top_code(), c.code) << c.name;
        EXPECT_EQ(now(), before) << c.name;
    }
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_BUFFER), live_buffer);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_ISOLATION_LEVEL), 1u);
    EXPECT_EQ(access((dir_.path() + "/zq.ini.zqbak").c_str(), F_OK), -1);
}

TEST_F(ChangeTest, AcceptedChangesReachTheirRecordsAndTheFile)
{
    global_cfg_hook.sort_buf_notify = sort_hook;
    const std::string before = now();
    // Static with scope 2: only the file.
    EXPECT_EQ(ini_set_para_value(&env_, 2, "buffer", num(200)), 0);
    std::string text = now();
    EXPECT_EQ(value_of(text, "BUFFER"), "200");
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_BUFFER), 8000u);
    EXPECT_EQ(read_file(dir_.path() + "/zq.ini.zqbak"), before);
    // Scope 1: both, and the host hears of the new size.
    EXPECT_EQ(ini_set_para_value(&env_, 1, "SORT_BUF_GLOBAL_SIZE", num(4000)), 0);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_SORT_BUF_GLOBAL_SIZE), 4000u);
    EXPECT_EQ(notified_sort, 4000u);
    EXPECT_EQ(read_file(dir_.path() + "/zq.ini.zqbak"), text);
    text = now();
    EXPECT_EQ(value_of(text, "SORT_BUF_GLOBAL_SIZE"), "4000");
    EXPECT_EQ(value_of(text, "BUFFER"), "200");
    // Read only with scope 0; ISOLATION_LEVEL 3 and LOG_BUF_SIZE 256 pass.
    EXPECT_EQ(ini_set_para_value(&env_, 0, "SQL_LOG_FORBID", num(1)), 0);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_SQL_LOG_FORBID), 1u);
    EXPECT_EQ(ini_set_para_value(&env_, 2, "ISOLATION_LEVEL", num(3)), 0);
    EXPECT_EQ(ini_set_para_value(&env_, 2, "LOG_BUF_SIZE", num(256)), 0);
    EXPECT_EQ(value_of(now(), "ISOLATION_LEVEL"), "3");
    // A real value, and a value above 2^31 written unsigned.
    double rate = 7.5;
    EXPECT_EQ(ini_set_para_value(&env_, 1, "CKPT_FLUSH_RATE", &rate), 0);
    EXPECT_EQ(ini_get_double_value(nullptr, INI_PARA_CKPT_FLUSH_RATE), 7.5);
    EXPECT_EQ(ini_set_para_value(&env_, 2, "MEMORY_TARGET", num(2147483648LL)), 0);
    EXPECT_EQ(value_of(now(), "CKPT_FLUSH_RATE"), "7.5");
    EXPECT_EQ(value_of(now(), "MEMORY_TARGET"), "2147483648");
    // The file-image getter by name sees the file, the live one memory.
    uint32_t v = 0;
    EXPECT_EQ(ini_get_para_value(&env_, 1, "MEMORY_TARGET", &v), 0);
    EXPECT_EQ(v, 2147483648u);
    EXPECT_EQ(ini_get_para_value(&env_, 0, "MEMORY_TARGET", &v), 0);
    EXPECT_EQ(v, 15000u);
}

TEST_F(ChangeTest, EntryRulesAndTheirSideEffects)
{
    const std::string before = now();
    // SVR_LOG under SQL_LOG_FORBID: 0 and nothing at all.
    set_live(INI_PARA_SQL_LOG_FORBID, 1);
    EXPECT_EQ(ini_set_para_value(&env_, 1, "SVR_LOG", num(1)), 0);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_SVR_LOG), 0u);
    EXPECT_EQ(now(), before);
    EXPECT_EQ(access((dir_.path() + "/zq.ini.zqbak").c_str(), F_OK), -1);
    // OLAP_FLAG out of range is refused, the selection rates move anyway.
    EXPECT_EQ(ini_set_para_value(&env_, 0, "OLAP_FLAG", num(5)), -838);
    EXPECT_EQ(ini_get_double_value(nullptr, INI_PARA_SEL_RATE_EQU), 0.025);
    EXPECT_EQ(ini_get_double_value(nullptr, INI_PARA_SEL_RATE_SINGLE), 0.05);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_OLAP_FLAG), 2u);
    // COMMIT_WRITE loses its blanks in the caller's text too.
    char commit[] = "BATCH, NOWAIT";
    EXPECT_EQ(ini_set_para_value(&env_, 1, "COMMIT_WRITE", commit), 0);
    EXPECT_STREQ(commit, "BATCH,NOWAIT");
    EXPECT_STREQ(global_ini_info.commit_write, "BATCH,NOWAIT");
    EXPECT_EQ(value_of(now(), "COMMIT_WRITE"), "BATCH,NOWAIT");
    // A bad one changes nothing, live text included.
    char bad[] = "LATER";
    EXPECT_EQ(ini_set_para_value(&env_, 1, "COMMIT_WRITE", bad), -838);
    EXPECT_STREQ(global_ini_info.commit_write, "BATCH,NOWAIT");
    // A text whose line the reader would cut is refused for the file.
    std::string longer(4090, 'a');
    EXPECT_EQ(ini_set_para_value(&env_, 1, "LOAD_TABLE", longer.data()), -838);
    // A file-only getter of a row without a line and not fixed by the database.
    uint32_t v = 0;
    EXPECT_EQ(ini_get_para_value(&env_, 1, "MEMORY_LEAK_CHECK", &v), -3503);
    EXPECT_EQ(top_code(), -3503);
    // One the database fixes is answered all the same.
    EXPECT_EQ(ini_get_para_value(&env_, 1, "SEC_PRIV_MODE", &v), 0);
}

TEST_F(ChangeTest, ABackupThatIsALinkIsReplacedNeverWrittenThrough)
{
    const std::string backup = dir_.path() + "/zq.ini.zqbak";
    const std::string elsewhere = dir_.path() + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    const std::string victim = elsewhere + "/victim";
    const std::string missing = elsewhere + "/missing";
    struct Case {
        const char* what;
        const std::string& to;
    } cases[] = {{"a link to a file", victim}, {"a dangling link", missing}};
    uint32_t value = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(backup.c_str());
        unlink(victim.c_str());
        dir_.write("elsewhere/victim", "not a backup\n");
        ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
        ASSERT_EQ(symlink(c.to.c_str(), backup.c_str()), 0);
        const std::string before = now();
        ASSERT_EQ(ini_set_para_value(&env_, 1, "SORT_BUF_GLOBAL_SIZE", num(++value)), 0);
        EXPECT_EQ(value_of(now(), "SORT_BUF_GLOBAL_SIZE"), std::to_string(value));
        // The backup is a file of its own now, holding the old zq.ini.
        struct stat st {};
        ASSERT_EQ(lstat(backup.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(read_file(backup), before);
        // What the link led to is as it was: no key went there.
        EXPECT_EQ(read_file(victim), "not a backup\n");
        ASSERT_EQ(stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(access(missing.c_str(), F_OK), -1);
    }
}

TEST_F(ChangeTest, AFailedRewriteLeavesTheFileAndTakesTheLiveValueBack)
{
    const std::string before = now();
    const uint32_t old = ini_get_value2(nullptr, INI_PARA_SORT_BUF_GLOBAL_SIZE);
    struct Case {
        const char* what;
        std::function<void(ScopedSeam&)> fault;
        int32_t code;
    } cases[] = {
        {"create", [](ScopedSeam& s) {
             s.replace<&ziz_sys_table::open>([&s](const char* p, int f, mode_t m) {
                 if (strstr(p, "zq.ini.new") != nullptr) {
                     errno = EACCES;
                     return -1;
                 }
                 return s.real<&ziz_sys_table::open>()(p, f, m);
             });
         }, -140},
        {"write", [](ScopedSeam& s) {
             s.replace<&ziz_sys_table::write>([](int, const void*, size_t) {
                 errno = ENOSPC;
                 return static_cast<ssize_t>(-1);
             });
         }, -523},
        {"rename", [](ScopedSeam& s) { s.fail<&ziz_sys_table::rename>(EIO); }, -523},
        {"backup copy", [](ScopedSeam& s) {
             s.replace<&ziz_sys_table::open>([&s](const char* p, int f, mode_t m) {
                 if (strstr(p, "zq.ini.zqbak.new") != nullptr) {
                     errno = ENOSPC;
                     return -1;
                 }
                 return s.real<&ziz_sys_table::open>()(p, f, m);
             });
         }, -523},
    };
    for (const Case& c : cases) {
        unlink((dir_.path() + "/zq.ini.zqbak").c_str());
        {
            ScopedSeam seam;
            c.fault(seam);
            EXPECT_EQ(ini_set_para_value(&env_, 1, "SORT_BUF_GLOBAL_SIZE", num(old + 5)), c.code) << c.what;
        }
        EXPECT_EQ(now(), before) << c.what;
        EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_SORT_BUF_GLOBAL_SIZE), old) << c.what;
        // Nothing beside zq.ini but the folder, the backup and the control folder.
        DIR* d = opendir(dir_.path().c_str());
        ASSERT_NE(d, nullptr);
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            EXPECT_TRUE(n == "." || n == ".." || n == "zq.ini" || n == "zq.ini.zqbak" || n == "ctl")
                << c.what << ": " << n;
        }
        closedir(d);
    }
}

TEST_F(ChangeTest, GeneratedClassZeroAndSpecialRows)
{
    ASSERT_EQ(ini_read_tmp_ini_info(&env_), 0);
    ctl_sys_destory();
    ctl_sys_init();
    add_ctl_path("/a/zq.ctl");
    add_ctl_path("/b/zq.ctl");
    for (uint32_t n : {INI_PARA_CTL_BAK_PATH, INI_PARA_SYSTEM_PATH, INI_PARA_CONFIG_PATH,
                       INI_PARA_TEMP_PATH, INI_PARA_BAK_PATH, INI_PARA_AUD_PATH, INI_PARA_DFS_PATH})
        ini_set_tmp_para_value(n, const_cast<char*>("/d"));
    ini_set_tmp_para_value(INI_PARA_CTL_BAK_NUM, num(4294967294LL));
    std::string text;
    ASSERT_EQ(ziz_paramfiles::gen_ini_text(&env_, &text), 0);
    const std::string golden =
        "#Zoquen Database Server Configuration file\n#this is comments\n\n"
        "#file location of zq.ctl\n" + row("CTL_PATH", "/a/zq.ctl", 32, "ctl path")
        + "#file location of zq.ctl\n" + row("CTL_PATH", "/b/zq.ctl", 32, "ctl path")
        + row("CTL_BAK_PATH", "/d", 32, "ctl backup path")
        + row("CTL_BAK_NUM", "4294967294", 10,
              "backup number of zq.ctl, allowed to keep one more backup file besides specified number.")
        + row("SYSTEM_PATH", "/d", 32, "system path") + row("CONFIG_PATH", "/d", 32, "config path")
        + row("TEMP_PATH", "/d", 32, "Temp path") + row("BAK_PATH", "/d", 32, "Backup path")
        + row("AUD_PATH", "/d", 32, "Audit path") + row("DFS_PATH", "/d", 32, "DFS path")
        + "\n#instance name\n";
    EXPECT_EQ(text.substr(0, golden.size()), golden);
    // SHOW_ENCRYPT (write policy 2) only when it differs from its default.
    EXPECT_EQ(value_of(text, "SHOW_ENCRYPT"), "<absent>");
    ini_set_tmp_para_value(INI_PARA_SHOW_ENCRYPT, num(1));
    ASSERT_EQ(ziz_paramfiles::gen_ini_text(&env_, &text), 0);
    EXPECT_EQ(value_of(text, "SHOW_ENCRYPT"), "1");
    // Retired rows never, rows without a line never.
    for (uint32_t n = 0; n < INI_PARA_COUNT; n++) {
        if (zqini_alter_array_1[n].state == INI_STATE_RETIRED) {
            EXPECT_EQ(value_of(text, zqini_alter_array_1[n].name), "<absent>") << n;
        }
    }
    zqini_alter_array_1[INI_PARA_BUFFER].write_policy = 0;
    ASSERT_EQ(ziz_paramfiles::gen_ini_text(&env_, &text), 0);
    EXPECT_EQ(value_of(text, "BUFFER"), "<absent>");
    // A ZPC SP node: the bare comment and no backup or DFS rows.
    set_live(INI_PARA_ZPC_MODE, 3);
    ASSERT_EQ(ziz_paramfiles::gen_ini_text(&env_, &text), 0);
    const std::string sp = "#Zoquen Database Server Configuration file\n#this is comments\n\n"
                           "#file location\n"
        + row("SYSTEM_PATH", "/d", 32, "system path") + row("CONFIG_PATH", "/d", 32, "config path")
        + row("TEMP_PATH", "/d", 32, "Temp path") + row("AUD_PATH", "/d", 32, "Audit path")
        + "\n#instance name\n";
    EXPECT_EQ(text.substr(0, sp.size()), sp);
    set_live(INI_PARA_ZPC_MODE, 0);
}

TEST_F(ChangeTest, CacheListsOneLinePerElementAndTheRoundTripIsExact)
{
    ASSERT_EQ(ini_set_para_value(&env_, 1, "CLT_CACHE_TABLES", const_cast<char*>("A.T1,B.T22,C.T333")), 0);
    ASSERT_EQ(ini_set_para_value(&env_, 2, "LOAD_HTABLE", const_cast<char*>("S.H1,S.H2")), 0);
    const std::string first = now();
    const std::string line = "\t\tCLT_CACHE_TABLES                = ";
    size_t count = 0;
    for (size_t at = first.find(line); at != std::string::npos; at = first.find(line, at + 1))
        count++;
    EXPECT_EQ(count, 3u);
    EXPECT_NE(first.find(line + "B.T22 "), std::string::npos);
    // The generated text of what was read back reads back the same.
    ASSERT_EQ(ini_read_tmp_ini_info(&env_), 0);
    std::string again;
    ASSERT_EQ(ziz_paramfiles::gen_ini_text(&env_, &again), 0);
    ASSERT_EQ(ziz_paramfiles::write_ini_text(path_.c_str(), again), 0);
    ASSERT_EQ(ini_read_tmp_ini_info(&env_), 0);
    std::string third;
    ASSERT_EQ(ziz_paramfiles::gen_ini_text(&env_, &third), 0);
    EXPECT_EQ(third, again);
    for (const char* element : {"A.T1 ", "B.T22 ", "C.T333 "})
        EXPECT_NE(again.find(line + element), std::string::npos) << element;
    // And through the builder of the host interface.
    zqstr* b = zqstr_create(nullptr, nullptr, 65536);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(ini_gen_ini_cache_in_mem(&env_, nullptr, b), 0);
    char* joined = zqstr_getstr(nullptr, nullptr, b);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(std::string(joined), again);
    zqstr_free(nullptr, nullptr, b);
}

TEST_F(ChangeTest, TemporaryParameterFiles)
{
    char buf[INI_TMP_PATH_SIZE];
    ScopedSeam seam;
    seam.replace<&ziz_sys_table::time>([](time_t* t) {
        if (t != nullptr)
            *t = 1700000000;
        return static_cast<time_t>(1700000000);
    });
    ini_set_tmp_para_value(INI_PARA_CONFIG_PATH, const_cast<char*>(""));
    strcpy(global_ini_info.config_path, "/opt/data");
    EXPECT_EQ(ini_gen_tmp_ini_path(buf, "bak"), 0);
    EXPECT_STREQ(buf, "/opt/data/##zq_bak_1700000000.ini");
    global_ini_info.config_path[0] = '\0';
    EXPECT_EQ(ini_gen_tmp_ini_path(buf, "bak"), 0);
    EXPECT_STREQ(buf, "##zq_bak_1700000000.ini");
    EXPECT_EQ(ini_gen_tmp_ini_path(buf, "../x"), -3503);
    seam.restore();
    EXPECT_EQ(ini_gen_tmp_ini_file((dir_.path() + "/none/t.ini").c_str()), -140);
    const std::string t = dir_.path() + "/t.ini";
    ASSERT_EQ(ini_gen_tmp_ini_file(t.c_str()), 0);
    EXPECT_EQ(value_of(read_file(t), "MEMORY_TARGET"), "77");
    // The lock was given back on both paths.
    ini_enter();
    ini_leave();
}

}  // namespace
}  // namespace ziz_test

namespace ziz_test {
namespace {

/* MEMORY_LEAK_CHECK switches the registry of live heaps as it changes; a
   change whose rewrite of zq.ini fails takes the switch back with the
   number, whichever way it went. */
TEST_F(ChangeTest, AFailedMemoryLeakCheckChangePutsTheHeapRegistryBack)
{
    const int32_t registry_was = mem_heap_get_inited(nullptr);
    const std::string before = now();
    struct Case {
        uint32_t from;
        uint32_t to;
    } cases[] = {{0, 1}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        // As a start with the parameter at `from` leaves them.
        set_live(INI_PARA_MEMORY_LEAK_CHECK, c.from);
        if (c.from != 0)
            mem_heap_info_reinit(nullptr);
        else
            mem_heap_info_deinit(nullptr);
        {
            ScopedSeam seam;
            seam.fail<&ziz_sys_table::rename>(EIO);
            EXPECT_EQ(ini_set_para_value(&env_, 1, "MEMORY_LEAK_CHECK", num(c.to)), -523);
        }
        EXPECT_EQ(now(), before);
        EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_MEMORY_LEAK_CHECK), c.from);
        EXPECT_EQ(mem_heap_get_inited(nullptr), static_cast<int32_t>(c.from));
        // The same change with a disk that takes it switches both.
        EXPECT_EQ(ini_set_para_value(&env_, 1, "MEMORY_LEAK_CHECK", num(c.to)), 0);
        EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_MEMORY_LEAK_CHECK), c.to);
        EXPECT_EQ(mem_heap_get_inited(nullptr), static_cast<int32_t>(c.to));
        dir_.write("zq.ini", before);
    }
    set_live(INI_PARA_MEMORY_LEAK_CHECK, 0);
    if (registry_was != 0)
        mem_heap_info_reinit(nullptr);
    else
        mem_heap_info_deinit(nullptr);
}

}  // namespace
}  // namespace ziz_test
