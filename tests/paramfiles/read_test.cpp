/* Reading zq.ini: the rules per parameter against hand-written fixtures,
   the failures, the path checks, and the start-up sequences with stand-ins
   of the other files' readers that record their order. */
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/sys_calls.h"
#include "paramfiles/ctl_paths.h"
#include "paramfiles/ini_derived.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/ini_ip.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/ini_text.h"
#include "paramfiles_fixture.h"
#include "text_table.h"

namespace ziz_test {
namespace {

// The search resumes behind the inserted text, so a replacement may contain the text it replaces:
// "\n" to "\r\n" ends after one pass. The searched text must not be empty, or it would match at
// every position.
std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The text comes back with its @DIR@ marks still in place; write() or replace_all() must swap them
// before the reader sees the file.
std::string fixture(const std::string& name)
{
    return read_file(source_root() + "/tests/fixtures/paramfiles/" + name);
}

// Turns a live value into text so that one comparison serves all kinds. A real goes through a
// stream with its default six significant digits, so tables must use that form, and a difference
// beyond the sixth digit does not show.
std::string value_text(uint32_t n)
{
    switch (ziz_params::kind_of(n)) {
    case ziz_params::Kind::kU32: return std::to_string(ini_get_value2(nullptr, n));
    case ziz_params::Kind::kF64: {
        std::ostringstream out;
        out << ini_get_double_value(nullptr, n);
        return out.str();
    }
    default: return ini_get_str_value(nullptr, n);
    }
}

// Each test gets its own data folder, an empty table of start-up steps and fresh control-file
// registries. Most tests write a parameter file, run startup() on it and then look at the return
// code, the messages and the global record.
class ReadTest : public FilesTest {
protected:
    void SetUp() override
    {
        ini_clear_trash(&global_ini_info);
        FilesTest::SetUp();
        ini_startup_steps = ini_startup_ops{};
        ctl_sys_init();
        temp_ctl_sys_init();
        // The fixtures point their paths into these folders, and a live read rejects a path whose
        // folder is absent. The results are ignored because a test may run SetUp twice on one
        // object, when the folders already exist.
        mkdir((dir_.path() + "/ctl").c_str(), 0700);
        mkdir((dir_.path() + "/bak").c_str(), 0700);
    }
    void TearDown() override
    {
        ini_startup_steps = ini_startup_ops{};
        ini_get_exclude_db_name_deinit();
        ini_clear_trash(&global_ini_info);
        ctl_sys_destory();
        temp_ctl_sys_destory();
        ini_mutex_create();
    }
    // Swaps @DIR@ for the test's own folder and returns the full path of the file, ready for the
    // reader.
    std::string write(const std::string& name, const std::string& text)
    {
        return dir_.write(name, replace_all(text, "@DIR@", dir_.path()));
    }
    // Runs a live start-up read with stderr captured. The text is assigned, not appended, so after
    // several calls it holds the messages of the last one only.
    int32_t startup(const std::string& path, std::string* err)
    {
        testing::internal::CaptureStderr();
        const int32_t rc = ini_startup_read(&env_, path.c_str(), 0);
        *err = testing::internal::GetCapturedStderr();
        return rc;
    }

    // Belongs to the test object and not to SetUp, so the folder and its path survive a TearDown
    // and SetUp in the middle of a test.
    DataDir dir_;
};

TEST_F(ReadTest, EveryRuleOfTheValuesFixture)
{
    const std::string path = write("zq.ini", fixture("values.ini"));
    std::string err;
    ASSERT_EQ(startup(path, &err), 0) << err;
    const TextTable table = read_text_table("tests/fixtures/paramfiles/values.tsv");
    for (const TextTableRow& row : table.at("values").rows) {
        // A name that is not in the parameter array gives a negative number. The test stops there,
        // because the cast to unsigned below would turn it into a huge index.
        const int32_t n = ini_get_zqini_array_index(row.fields[0].c_str());
        ASSERT_GE(n, 0) << row.fields[0];
        // A lone dash in the table stands for an empty text.
        const std::string want = row.fields[1] == "-" ? "" : replace_all(row.fields[1], "@DIR@", dir_.path());
        EXPECT_EQ(value_text(static_cast<uint32_t>(n)), want) << row.fields[0];
    }
    std::string lines;
    for (const TextTableRow& row : table.at("stderr").rows)
        lines += replace_all(row.fields[0], "@DIR@", dir_.path()) + "\n";
    // The whole capture is compared, so a missing message, an extra one or a change of order
    // fails.
    EXPECT_EQ(err, lines);
    // The list forms beside the texts.
    EXPECT_EQ(global_ini_info.rs_cache_tables_count, 2u);
    EXPECT_EQ(global_ini_info.rs_cache_tables_lens[1], 6u);
    EXPECT_EQ(global_ini_info.commit_write_wait, 0);
    EXPECT_EQ(global_ini_info.sql_trace_mask_bits, 1u | 4u | (1u << 30));
    // The record keeps this list behind an untyped pointer, hence the cast. The count is of names,
    // not pairs: 4 names make two pairs, with each source directly followed by its target.
    auto* pairs = static_cast<ini_name_lst*>(global_ini_info.db_file_name_convert_lst);
    ASSERT_NE(pairs, nullptr);
    ASSERT_EQ(pairs->count, 4u);
    EXPECT_STREQ(pairs->first->name, "/a/");
    EXPECT_STREQ(pairs->first->next->name, "/b/");
    EXPECT_EQ(global_ini_info.load_htable_count, 2u);
    auto* invited = static_cast<ini_ip_lst*>(global_ini_info.invited_ip_lst);
    ASSERT_NE(invited, nullptr);
    EXPECT_EQ(invited->count, 2u);
    EXPECT_EQ(ini_get_exclude_db_name()->count, 2u);
    EXPECT_EQ(top_code(), 0);
    char slot[INI_HA_SLOT_SIZE];
    ini_ha_inst_check_ip_get(1, slot);
    EXPECT_STREQ(slot, "10.1.1.2");
    // The control files beside CTL_PATH are registered.
    ASSERT_EQ(temp_ctl_sys_get()->n_path, 1u);
    EXPECT_EQ(std::string(temp_ctl_sys_get()->first->path), dir_.path() + "/ctl/zqtemp.ctl");
    // The start-up read registers the control file only in the temporary registry; the other one
    // must still be empty afterwards.
    EXPECT_EQ(ctl_sys_get()->n_path, 0u);
}

TEST_F(ReadTest, LineEndsAndReadSizesGiveTheSameRecord)
{
    const std::string text = replace_all(fixture("values.ini"), "@DIR@", dir_.path());
    std::string err;
    // The values of this plain read are the reference for both variants below.
    ASSERT_EQ(startup(dir_.write("lf.ini", text), &err), 0);
    std::vector<std::string> want;
    for (uint32_t n = 0; n < INI_PARA_COUNT; n++)
        want.push_back(value_text(n));
    const std::string crlf = replace_all(text, "\n", "\r\n");
    static int calls = 0;
    calls = 0;
    // The reader has to retry after EINTR and put short reads together: calls 3, 6, 9 and so on
    // fail, and the others deliver one byte whatever size was asked for.
    ziz_sys_set("read", reinterpret_cast<ziz_sys_fn>(+[](int fd, void* buf, size_t) -> ssize_t {
        // Every third call is interrupted; the others move one byte.
        if (++calls % 3 == 0) {
            errno = EINTR;
            return -1;
        }
        return ::read(fd, buf, 1);
    }));
    for (const std::string& variant : {text, crlf}) {
        // Starts each variant from a fresh record, so that values left by the read before cannot
        // make the comparison pass.
        TearDown();
        SetUp();
        const int32_t rc = startup(dir_.write("variant.ini", variant), &err);
        ASSERT_EQ(rc, 0) << err;
        for (uint32_t n = 0; n < INI_PARA_COUNT; n++) {
            // This value names the file itself: the reference was read from lf.ini and the
            // variants from variant.ini, so it differs by design.
            if (n != INI_PARA_CONFIG_PATH) {
                EXPECT_EQ(value_text(n), want[n]) << ini_get_para_name(n);
            }
        }
    }
    ziz_sys_reset("read");
    EXPECT_GT(calls, 1000);
}

TEST_F(ReadTest, PerParameterRules)
{
    // Each row reads one extra line with a given mode. RS_CAN_CACHE = 1, for instance, stays 1
    // with ZPC mode 0 and is forced to 0 with mode 1, and the read still returns 0.
    struct Case {
        const char* line;
        uint32_t number;
        int32_t temporary;
        uint32_t zpc_mode;
        uint32_t want;
    } cases[] = {
        {"RS_CAN_CACHE = 1", INI_PARA_RS_CAN_CACHE, 1, 0, 1},
        {"RS_CAN_CACHE = 1", INI_PARA_RS_CAN_CACHE, 1, 1, 0},
        {"RS_BDTA_FLAG = 1", INI_PARA_RS_BDTA_FLAG, 1, 0, 0},
        {"DIRECT_IO = 1", INI_PARA_DIRECT_IO, 1, 0, 1},
        // Only a live read sets the low bit of the policy 4.
        {"PARALLEL_POLICY = 4", INI_PARA_PARALLEL_POLICY, 1, 0, 4},
        {"PARALLEL_POLICY = 4", INI_PARA_PARALLEL_POLICY, 0, 0, 5},
        {"MONITOR_SYNC_EVENT = 1", INI_PARA_MONITOR_SYNC_EVENT, 1, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string path = write("rule.ini", std::string("INSTANCE_NAME = ZQ\nTEMP_PATH = @DIR@\n"
                                                               "CTL_PATH = @DIR@/ctl/zq.ctl\n") + c.line + "\n");
        // The record must match the mode: a temporary read fills temp_ini_info, a live one the
        // global record.
        ini_info* r = c.temporary != 0 ? &temp_ini_info : &global_ini_info;
        testing::internal::CaptureStderr();
        EXPECT_EQ(ini_read_info_for_posix(&env_, path.c_str(), r, c.temporary, c.zpc_mode), 0) << c.line;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(ziz_params::load_u32(ziz_params::field_in(r, c.number)), c.want) << c.line << " " << c.zpc_mode;
        // Takes back the marks that a temporary read sets on the parameters it met, so that they
        // do not carry over to the next row.
        ini_set_infile_value();
    }
    // DIRECT_IO is off on a kernel older than 2.6.0.
    ziz_sys_set("uname", reinterpret_cast<ziz_sys_fn>(+[](struct utsname* u) {
        memset(u, 0, sizeof *u);
        strcpy(u->release, "2.4.37");
        return 0;
    }));
    const std::string path = write("old.ini", "DIRECT_IO = 1\n");
    EXPECT_EQ(ini_read_info_for_posix(&env_, path.c_str(), &temp_ini_info, 1, 0), 0);
    ziz_sys_reset("uname");
    EXPECT_EQ(temp_ini_info.direct_io, 0u);
    ini_set_infile_value();
}

TEST_F(ReadTest, ZpcSpPathChecksSkipTheControlFilePaths)
{
    std::string err;
    // CTL_PATH and BAK_PATH are not checked for ZPC mode 3: a CTL_PATH in a
    // folder that does not exist passes.
    const std::string text = "SYSTEM_PATH = @DIR@\nCTL_PATH = @DIR@/none/zq.ctl\nTEMP_PATH = @DIR@\n"
                             "INSTANCE_NAME = ZQ\n";
    testing::internal::CaptureStderr();
    EXPECT_EQ(ini_read_info_for_posix(&env_, write("sp.ini", text).c_str(), &global_ini_info, 0, 3), 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    // The file does not name ZPC_MODE; the 3 comes from the last argument of the read.
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_ZPC_MODE), 3u);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_DDL_AUTO_COMMIT), 1u);
    testing::internal::CaptureStderr();
    // The same text fails once the mode is 0, so the mode alone decides whether the missing
    // CTL_PATH folder matters.
    EXPECT_EQ(ini_read_info_for_posix(&env_, write("sp0.ini", text).c_str(), &global_ini_info, 0, 0), -803);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Read ini error, name:CTL_PATH"), std::string::npos);
}

TEST_F(ReadTest, FailuresOfTheRead)
{
    std::string err;
    EXPECT_EQ(startup(write("iso.ini", fixture("isolation.ini")), &err), -3503);
    EXPECT_EQ(err, "Read ini error: name:ISOLATION_LEVEL value:2\n");
    EXPECT_EQ(top_code(), -3503);
    // The read stopped: a line after it was not applied.
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_BUFFER), 8000u);

    // A missing file, a folder and an oversized file share the code -140; an empty file has its
    // own, -104.
    const std::string missing = dir_.file("missing.ini");
    EXPECT_EQ(startup(missing, &err), -140);
    EXPECT_EQ(err, "open ini file " + missing + " failed!\n");
    const std::string empty = dir_.write("empty.ini", "");
    EXPECT_EQ(startup(empty, &err), -104);
    EXPECT_EQ(err, "ini file " + empty + " is empty!\n");
    // A folder is not a parameter file.
    EXPECT_EQ(startup(dir_.path() + "/ctl", &err), -140);
    // The slash and 256 letters make a path of 257 characters, refused for its length with a code
    // of its own.
    EXPECT_EQ(startup("/" + std::string(256, 'p'), &err), -6108);
    // A file larger than 16 MiB is not read.
    ziz_sys_set("fstat", reinterpret_cast<ziz_sys_fn>(+[](int fd, struct stat* st) {
        const int rc = ::fstat(fd, st);
        st->st_size = (16 << 20) + 1;
        return rc;
    }));
    EXPECT_EQ(startup(write("big.ini", "BUFFER = 100\n"), &err), -140);
    ziz_sys_reset("fstat");
    EXPECT_EQ(startup(write("name.ini", "INSTANCE_NAME = bad name!\n"), &err), -9401);
    EXPECT_EQ(err, "invalid instance name: bad name!\n");
    EXPECT_EQ(startup(write("addr.ini", "INSTANCE_ADDR = " + std::string(129, 'a') + "\n"), &err),
              -9424);
    // Three names leave the last one without a partner, which gives -915. The next file has an
    // even number of names, so its -3503 comes from the 257-character name.
    EXPECT_EQ(startup(write("conv.ini", "INSTANCE_NAME = ZQ\nDB_FILE_NAME_CONVERT = /a,/b,/c\n"), &err),
              -915);
    EXPECT_EQ(startup(write("conv2.ini", "INSTANCE_NAME = ZQ\nDB_FILE_NAME_CONVERT = /a," +
                                             std::string(257, 'n') + "\n"),
                      &err),
              -3503);
}

TEST_F(ReadTest, TextParametersWithTheirBounds)
{
    const std::string long129(129, 'w');
    // Texts over their bound do not fail the read. They are dropped: COMM_ENCRYPT_NAME ends as
    // AES256_CFB, the other rejected texts checked below end empty, and some of them also give a
    // message.
    std::string text = "CTL_PATH = @DIR@/ctl/zq.ctl\nTEMP_PATH = @DIR@\nINSTANCE_NAME = ZQ\n"
                       "COMM_ENCRYPT_NAME = " + long129 + "\nAUTH_ENCRYPT_NAME = " + long129 +
                       "\nRLOG_HASH_NAME = " + long129 + "\nLISTEN_IP = " + std::string(65, '1') +
                       "\nNLS_DATE_FORMAT = " + std::string(76, 'Y') + "\nLOG_FILE_POSTFIX_NAME = " +
                       std::string(11, 'x') + "\nBLOCK_ENCRYPTION_MODE = AES-256-CBC\n"
                       "REDO_UNTIL_LSN = " + std::string(32, '9') + "\n";
    // Repeated lines add to one list. Of TABLE_0 to TABLE_33 the last is dropped, and the 33 names
    // kept come to 947 characters without separators (10 of 28 and 23 of 29), well past the inline
    // limit of 511.
    for (int i = 0; i < 34; i++)
        text += "CLT_CACHE_TABLES = TABLE_" + std::to_string(i) + "_" + std::string(20, 'c') + "\n";
    std::string err;
    ASSERT_EQ(startup(write("texts.ini", text), &err), 0) << err;
    EXPECT_STREQ(global_ini_info.comm_encrypt_name, "AES256_CFB");
    EXPECT_STREQ(global_ini_info.auth_encrypt_name, "");
    EXPECT_STREQ(global_ini_info.rlog_hash_name, "");
    EXPECT_STREQ(global_ini_info.listen_ip, "");
    EXPECT_STREQ(global_ini_info.log_file_postfix_name, "");
    EXPECT_STREQ(global_ini_info.redo_until_lsn, "");
    EXPECT_STREQ(global_ini_info.block_encryption_mode, "AES-256-CBC");
    EXPECT_NE(err.find("Global parameter value of COMM_ENCRYPT_NAME is illegal!\n"), std::string::npos);
    EXPECT_NE(err.find("Global parameter value of AUTH_ENCRYPT_NAME is illegal!\n"), std::string::npos);
    EXPECT_NE(err.find("Global parameter value of NLS_DATE_FORMAT must less than 75!\n"), std::string::npos);
    // 33 names at most; past 511 characters the text lives on the heap.
    EXPECT_EQ(global_ini_info.clt_cache_tables_count, 33u);
    EXPECT_NE(global_ini_info.clt_cache_tables, global_ini_info.clt_cache_tables_inline);
    EXPECT_EQ(std::string(global_ini_info.clt_cache_tables).find("TABLE_33"), std::string::npos);
    EXPECT_NE(std::string(global_ini_info.clt_cache_tables).find("TABLE_32"), std::string::npos);
}

TEST_F(ReadTest, SecuredTextsGiveWayToTheDatabasesOwn)
{
    const std::string text = "CTL_PATH = @DIR@/ctl/zq.ctl\nTEMP_PATH = @DIR@\nINSTANCE_NAME = ZQ\n"
                             "COMMIT_WRITE = BATCH\nUNIX_SOCKET_PATHNAME = /s\n";
    std::string err;
    // Raised only for this read and lowered straight after, because it is a global that later
    // reads would see too.
    global_sysinfo_load = 1;
    ASSERT_EQ(startup(write("sec.ini", text), &err), 0) << err;
    global_sysinfo_load = 0;
    // Neither row is fixed by the database: both are taken.
    EXPECT_STREQ(global_ini_info.commit_write, "BATCH");
    EXPECT_STREQ(global_ini_info.unix_socket_pathname, "/s");
}

TEST_F(ReadTest, TemporaryFolderPaths)
{
    // With has_file set, the last part of the path is a file name and the folder before it is
    // judged: "/tmp/zq.ctl" counts as inside, "/zq.ctl" does not.
    struct Case {
        std::string path;
        int32_t has_file;
        int32_t in_tmp;
    };
    // The machine's own: /tmp, /var/tmp and $TMPDIR, in any case.
    ScopedSeam machine;
    ASSERT_EQ(ziz_tmp_dirs_set(nullptr), 1);
    // Whole path parts are compared, without regard to case: "/TMP/x/" is inside, but "/tmpdata/a"
    // and "/var/tmpx" only share a beginning with a temporary folder.
    const Case own[] = {
        {"/tmp", 0, 1},       {"/TMP/x/", 0, 1},     {"/var/tmp/a", 0, 1}, {"/tmpdata/a", 0, 0},
        {"/var/tmpx", 0, 0},  {"/opt/zq/data", 0, 0}, {"/tmp/zq.ctl", 1, 1}, {"/zq.ctl", 1, 0},
        {"relative", 0, 0},   {"", 0, 0},
    };
    {
        ScopedEnv no_tmpdir("TMPDIR", nullptr);
        for (const Case& c : own)
            EXPECT_EQ(ini_path_is_os_tmpdir(c.path.c_str(), c.has_file), c.in_tmp) << c.path;
    }
    {
        // The slash at the end must not spoil the match, and "scratchpad" must not pass for
        // "scratch".
        ScopedEnv tmpdir("TMPDIR", "/opt/zq/scratch/");
        EXPECT_EQ(ini_path_is_os_tmpdir("/opt/zq/scratch/f", 0), 1);
        EXPECT_EQ(ini_path_is_os_tmpdir("/opt/zq/scratchpad", 0), 0);
    }
    machine.restore();

    // A stand-in in place of them all (the fixture's), reached through a
    // link too; $TMPDIR and the real /tmp no longer count.
    mkdir(dir_.tmp().c_str(), 0700);
    const std::string link = dir_.path() + "/to_tmp";
    // The link is resolved before the comparison, so a path that reaches the folder by another
    // name still counts, even where the test creates no "sub" below it.
    ASSERT_EQ(symlink(dir_.tmp().c_str(), link.c_str()), 0);
    ScopedEnv tmpdir("TMPDIR", (dir_.path() + "/scratch").c_str());
    const Case stand_in[] = {
        {dir_.tmp(), 0, 1},      {dir_.tmp() + "/a", 0, 1}, {link + "/sub/zq.ctl", 1, 1},
        {link, 0, 1},            {dir_.path(), 0, 0},       {dir_.path() + "/scratch/f", 0, 0},
        {"/tmp/zq", 0, 0},       {dir_.tmp() + "x", 0, 0},
    };
    for (const Case& c : stand_in)
        EXPECT_EQ(ini_path_is_os_tmpdir(c.path.c_str(), c.has_file), c.in_tmp) << c.path;
    {
        // A list, empty entries skipped; an empty list names none.
        ScopedSeam list;
        list.tmp_dirs("::/srv/zq/tmp:" + dir_.path() + "/scratch");
        EXPECT_EQ(ini_path_is_os_tmpdir("/srv/zq/tmp/a", 0), 1);
        EXPECT_EQ(ini_path_is_os_tmpdir((dir_.path() + "/scratch/f").c_str(), 0), 1);
        EXPECT_EQ(ini_path_is_os_tmpdir(dir_.tmp().c_str(), 0), 0);
        // An empty list is not the same as a null one: null means the machine's folders, while
        // empty means none, so even /tmp passes as an ordinary folder.
        list.tmp_dirs("");
        EXPECT_EQ(ini_path_is_os_tmpdir("/tmp", 0), 0);
        // One character over the maximum: the list is refused with 0, and the getter then gives
        // null.
        EXPECT_EQ(ziz_tmp_dirs_set(std::string(ZIZ_TMP_DIRS_MAX + 1, '/').c_str()), 0);
        EXPECT_EQ(ziz_tmp_dirs_get(), nullptr);
    }

    std::string err;
    const std::string text = "CTL_PATH = " + link + "/zq.ctl\nTEMP_PATH = @DIR@\nINSTANCE_NAME = ZQ\n"
                             "BAK_PATH = @DIR@/bak\nBUFFER_POOLS = 0\n";
    EXPECT_EQ(startup(write("tmp.ini", text), &err), -803);
    EXPECT_NE(err.find("Read ini error, name:CTL_PATH, value:" + link + "/zq.ctl\n"), std::string::npos);
    // The adjustments still ran.
    EXPECT_EQ(std::string(global_ini_info.trace_path), link + "/trace");
}

TEST_F(ReadTest, PathChecksInOrderAndTheirFillIns)
{
    std::string err;
    // An unacceptable SYSTEM_PATH fails; empty BAK and BCT paths are filled.
    std::string text = "CTL_PATH = @DIR@/ctl/zq.ctl\nTEMP_PATH = @DIR@\nINSTANCE_NAME = ZQ\n"
                       "BCT_PATH = (null)\n";
    // With no SYSTEM_PATH in the file, the defaults are built from the folder of CTL_PATH. These
    // folders must exist beforehand, or the read would not end without a message. BCT_PATH, given
    // as (null), counts as empty and takes the backup path.
    mkdir((dir_.path() + "/ctl/bak").c_str(), 0700);
    mkdir((dir_.path() + "/ctl/ctl_bak").c_str(), 0700);
    ASSERT_EQ(startup(write("fill.ini", text), &err), 0) << err;
    EXPECT_EQ(std::string(global_ini_info.bak_path), dir_.path() + "/ctl/bak");
    EXPECT_EQ(std::string(global_ini_info.ctl_bak_path), dir_.path() + "/ctl/ctl_bak");
    EXPECT_EQ(std::string(global_ini_info.bct_path), dir_.path() + "/ctl/bak");
    EXPECT_EQ(err, "");
    // With SYSTEM_PATH present the default CTL_BAK_PATH moves below it, which is why the warning
    // names /nowhere/ctl_bak and not the folder made above.
    text += "SYSTEM_PATH = @DIR@/nowhere\n";
    EXPECT_EQ(startup(write("bad.ini", text), &err), -803);
    // CTL_BAK_PATH, tested before SYSTEM_PATH, only warns.
    EXPECT_EQ(err, "Read ini warning, default zq.ctl backup path [" + dir_.path() +
                       "/nowhere/ctl_bak] does not exist. \nRead ini error, name:SYSTEM_PATH, value:" +
                       dir_.path() + "/nowhere\n");
    // Without a host path check nothing is acceptable.
    global_cfg_hook.path_check = nullptr;
    EXPECT_EQ(startup(write("nohook.ini", "CTL_PATH = @DIR@/ctl/zq.ctl\nINSTANCE_NAME = ZQ\n"), &err), -803);
}

std::vector<std::string>* g_calls;

void record_steps()
{
    ini_startup_steps.ntimer_cfg_sys_init = [](void*, int32_t tool) {
        g_calls->push_back(tool ? "timer(tool)" : "timer");
        return 0;
    };
    ini_startup_steps.ntimer_cfg_sys_check = [](void*) {
        g_calls->push_back("timer check");
        // A value no other step returns, so that a caller's result of 7 shows that the check's own
        // code was passed on.
        return 7;
    };
    ini_startup_steps.mal_cfg_sys_pre_init = [] { g_calls->push_back("mal pre"); };
    ini_startup_steps.mal_cfg_sys_init = [](void*, const char*, int32_t, void*) {
        g_calls->push_back("mal");
        return 0;
    };
    ini_startup_steps.arch_cfg_sys_init = [](void*, const char*, int32_t, int32_t flag) {
        g_calls->push_back("arch " + std::to_string(flag));
        return 0;
    };
    ini_startup_steps.mpp_cfg_sys_clear = [] { g_calls->push_back("mpp clear"); };
    ini_startup_steps.mpp_cfg_sys_init = [](const char*, int32_t, int32_t) {
        g_calls->push_back("mpp");
        return 0;
    };
    // Neither expected order names this step, so any call to it would fail the comparison.
    ini_startup_steps.mp_cfg_sys_init = [](void*, const char*) {
        g_calls->push_back("mp");
        return 0;
    };
    ini_startup_steps.zqthd_cpu_cfg_sys_init = [](void*, const char*) {
        g_calls->push_back("thrd");
        return 0;
    };
}

TEST_F(ReadTest, StartUpAndToolOrder)
{
    std::vector<std::string> calls;
    g_calls = &calls;
    record_steps();
    const std::string path = write("startup.ini", fixture("startup.ini"));
    std::string err;
    ASSERT_EQ(startup(path, &err), 0) << err;
    // At start-up the thread reader runs last. The tool read below runs it before the archive
    // reader, which it also gives flag 1 in place of 0.
    EXPECT_EQ(calls, (std::vector<std::string>{"timer", "mal pre", "mal", "arch 0", "mpp clear",
                                               "mpp", "thrd"}));
    calls.clear();
    ASSERT_EQ(ini_read_info(&env_, path.c_str(), 1), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"timer(tool)", "mal pre", "mal", "thrd", "arch 1",
                                               "mpp clear", "mpp"}));
    // The host's start-up text: the key may be any prefix of "path".
    for (const std::string& t : {"p=" + path, "PATH=" + path, "=" + path, path, "Pat=" + path}) {
        calls.clear();
        EXPECT_EQ(zq_ini_path_process(&env_, t.c_str()), 7) << t;
        EXPECT_EQ(calls.back(), "timer check") << t;
    }
    EXPECT_EQ(zq_ini_path_process(&env_, ("x=" + path).c_str()), -103);
    EXPECT_EQ(zq_ini_path_process(&env_, ("paths=" + path).c_str()), -103);
    g_calls = nullptr;
}

TEST_F(ReadTest, StartUpStepFailures)
{
    std::vector<std::string> calls;
    g_calls = &calls;
    record_steps();
    std::string err;
    const std::string base = "CTL_PATH = @DIR@/zq.ctl\nTEMP_PATH = @DIR@\nINSTANCE_NAME = ZQ\n";
    EXPECT_EQ(startup(write("a.ini", base + "MAL_INI = 1\nNETSVR_SHM_KEY = 5\n"), &err), -838);
    EXPECT_NE(err.find("MAL_INI and NETSVR_SHM_KEY cannot set at the same time\n"), std::string::npos);
    EXPECT_EQ(top_code(), -838);
    EXPECT_EQ(startup(write("b.ini", base + "MPP_INI = 1\n"), &err), -9501);
    // A file switched on without its reader.
    ini_startup_steps.zqthd_cpu_cfg_sys_init = nullptr;
    EXPECT_EQ(startup(write("c.ini", base + "ZQTHRD_INI = 1\n"), &err), -803);
    EXPECT_NE(err.find("zqthrd.ini"), std::string::npos);
    ini_startup_steps.arch_cfg_sys_init = nullptr;
    EXPECT_EQ(startup(write("d.ini", base + "ARCH_INI = 1\n"), &err), -803);
    EXPECT_NE(err.find("zqarch.ini"), std::string::npos);
    // A shared-storage node gets at least 32 IO thread groups.
    EXPECT_EQ(startup(write("e.ini", base + "ZSC_NODE = 2\n"), &err), 0) << err;
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_IO_THR_GROUPS), 32u);
    g_calls = nullptr;
}

TEST_F(ReadTest, TemporaryModeMarksTheLinesItMet)
{
    const std::string path = write("tmp.ini", "MEMORY_MAGIC_CHECK = 2\nCKPT_FLUSH_RATE = 3\n"
                                              "RS_CACHE_TABLES = T1\nINVITED_IP = 10.0.0.1\n"
                                              "HA_INST_CHECK_IP = 10.1.1.1\n");
    // The temporary read takes no path; it opens the file that the live record names here.
    strcpy(global_ini_info.ini_path, path.c_str());
    // Checks the starting state, so that the 1 found after the read is known to come from the line
    // in the file.
    ASSERT_EQ(zqini_alter_array_1[INI_PARA_MEMORY_MAGIC_CHECK].write_policy, 0u);
    ASSERT_EQ(ini_read_tmp_ini_info(&env_), 0);
    EXPECT_EQ(temp_ini_info.memory_magic_check, 2u);
    EXPECT_EQ(temp_ini_info.ckpt_flush_rate, 3.0);
    EXPECT_EQ(zqini_alter_array_1[INI_PARA_MEMORY_MAGIC_CHECK].write_policy, 1u);
    // The live record is not touched.
    EXPECT_EQ(global_ini_info.memory_magic_check, 1u);
    ini_set_infile_value();
    EXPECT_EQ(zqini_alter_array_1[INI_PARA_MEMORY_MAGIC_CHECK].write_policy, 0u);
    // Every rewrite reads the file again: lists do not grow from read to read.
    ASSERT_EQ(ini_read_tmp_ini_info(&env_), 0);
    EXPECT_STREQ(temp_ini_info.rs_cache_tables, "T1");
    EXPECT_EQ(temp_ini_info.rs_cache_tables_count, 1u);
    EXPECT_STREQ(temp_ini_info.ha_other_inst_ip, "10.1.1.1");
    // The slots lie end to end, INI_HA_SLOT_SIZE apart. An empty second slot shows that reading
    // the same address again did not add it twice.
    EXPECT_STREQ(temp_ini_info.ha_other_inst_ip + INI_HA_SLOT_SIZE, "");
    // A path the host refuses keeps the live value in the file image.
    strcpy(global_ini_info.system_path, dir_.path().c_str());
    // The file is replaced under the same name and no longer has INVITED_IP, so both the text and
    // its list must be empty after the next read.
    write("tmp.ini", "BUFFER = 100\nSYSTEM_PATH = @DIR@/nowhere\nTEMP_PATH = @DIR@/ctl\n");
    ASSERT_EQ(ini_read_tmp_ini_info(&env_), 0);
    EXPECT_STREQ(temp_ini_info.invited_ip, "");
    // A live read fails on such a path with -803; the temporary read returns 0 and puts the live
    // value in its place, while the acceptable TEMP_PATH is taken from the file.
    EXPECT_EQ(std::string(temp_ini_info.system_path), dir_.path());
    EXPECT_EQ(std::string(temp_ini_info.temp_path), dir_.path() + "/ctl");
    EXPECT_EQ(temp_ini_info.invited_ip_lst, nullptr);
    ini_set_infile_value();
    ini_clear_trash(&temp_ini_info);
}

TEST_F(ReadTest, DestroyFreesListsAndWipesKeys)
{
    // Both tear-downs wipe the key texts: the one that keeps the archive
    // and timer records is no exception.
    for (void (*destroy)() : {&ini_destroy, &ini_destroy_only_ini}) {
        const std::string path = write("zq.ini", fixture("values.ini"));
        std::string err;
        ASSERT_EQ(startup(path, &err), 0);
        // Planted after the read, one key in each of the three records, so that a tear-down that
        // wiped only the live record would be caught.
        strcpy(global_ini_info.global_svr_key, "secret");
        strcpy(temp_ini_info.rlog_enc_key, "secret");
        strcpy(default_ini_info.global_hmac_key, "secret");
        destroy();
        EXPECT_EQ(global_ini_info.global_svr_key[0], '\0');
        EXPECT_EQ(temp_ini_info.rlog_enc_key[0], '\0');
        EXPECT_EQ(default_ini_info.global_hmac_key[0], '\0');
        EXPECT_EQ(global_ini_info.invited_ip_lst, nullptr);
        EXPECT_EQ(global_ini_info.load_htable_list, nullptr);
        EXPECT_EQ(global_ini_info.db_file_name_convert_lst, nullptr);
        // The table text goes back to the record's inline buffer and not to null, so the pointer
        // can still be read after the tear-down.
        EXPECT_EQ(global_ini_info.rs_cache_tables, global_ini_info.rs_cache_tables_inline);
    }
}

} // namespace
} // namespace ziz_test
