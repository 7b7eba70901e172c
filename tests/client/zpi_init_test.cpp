/* Tests of the library's start-up and shut-down: the start at load, the
   order of the steps, the start-up count, a restart that rereads the
   service file, the compressor choice, the cryptography service, SIGPIPE, concurrent starts, the
   IPv6 zone reading and the settings text for a host. */
#include "client/zpi_init.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/api_trace.h"
#include "client/module.h"
#include "client/zpi_rs_cache.h"
#include "common/compress.h"
#include "common/msg_lang.h"
#include "common/ucvt.h"
#include "crypto/cyt.h"
#include "crypto/cyt_hash.h"
#include "crypto/cyt_lib.h"
#include "datefmt/dfm_names.h"
#include "base/dlload.h"
#include "net/comm_port.h"
#include "base/elog_messages.h"
#include "base/event_log.h"
#include "os/mutex.h"
#include "scalar/code_page.h"
#include "stand_in_library.h"
#include "stopped_library.h"
#include "wait.h"
#include "zizorevu/zq_host.h"

namespace {

using ziz_test::ScopedEnv;
using ziz_test::TempDir;

// Returns the steps of the latest run of the chosen log, oldest first, and passes the run count
// out through runs when the caller wants both from one call.
std::vector<uint8_t> steps_of(int32_t which, uint32_t* runs = nullptr)
{
    uint8_t buf[ZPI_STEP_LOG_SIZE];
    int32_t count = 0;
    const uint32_t r = zpi_init_step_trace(which, buf, ZPI_STEP_LOG_SIZE, &count);
    if (runs != nullptr)
        *runs = r;
    // The reported count is capped at the buffer size before it serves as a length, so a count
    // above ZPI_STEP_LOG_SIZE cannot make the vector read beyond buf.
    return std::vector<uint8_t>(buf, buf + (count < ZPI_STEP_LOG_SIZE ? count : ZPI_STEP_LOG_SIZE));
}

// Asks for the run count alone, with no buffer. The counts go on growing through the whole
// process, so tests take one before an action and compare the difference afterwards, as in starts
// + 1.
uint32_t runs_of(int32_t which) { return zpi_init_step_trace(which, nullptr, 0, nullptr); }

// Compared as a whole vector, so a step that is added, dropped or moved in the start-up fails the
// tests until this list follows.
const std::vector<uint8_t> kStartOrder = {
    ZPI_STEP_SIGNALS,    ZPI_STEP_MEM_INIT,  ZPI_STEP_MUTEX_INIT,      ZPI_STEP_MODULE_INIT,
    ZPI_STEP_IPV6_ZONE,  ZPI_STEP_COMM_INIT, ZPI_STEP_AUTH_INIT,
    ZPI_STEP_LOCAL_CODE,      ZPI_STEP_SVC_CONF, ZPI_STEP_RS_CACHE,
    ZPI_STEP_COMPRESS_INIT, ZPI_STEP_TLS_INIT, ZPI_STEP_CRYPTO_INIT, ZPI_STEP_FENC_INIT, ZPI_STEP_DATE_NAMES, ZPI_STEP_UDP_INIT,
    ZPI_STEP_INITIALIZED};
// Mostly the start order backwards, but not entirely: memory goes before the mutexes in both
// directions, and the module step comes third here although its counterpart is fourth at start. Do
// not derive one list from the other.
const std::vector<uint8_t> kStopOrder = {ZPI_STEP_TCP_DETECT_STOP, ZPI_STEP_UDP_DEINIT, ZPI_STEP_MODULE_DEINIT,
                                         ZPI_STEP_COMPRESS_DEINIT, ZPI_STEP_FENC_DEINIT, ZPI_STEP_CRYPTO_DEINIT, ZPI_STEP_TLS_DEINIT,
                                         ZPI_STEP_AUTH_DEINIT, ZPI_STEP_COMM_DESTROY,
                                         ZPI_STEP_MEM_DEINIT,    ZPI_STEP_MUTEX_DEINIT};

/* Rows of the event log's Chinese texts that hold their catalogue row. */
int32_t filled_elog_rows()
{
    int32_t n = 0;
    for (int32_t i = 0; i < ELOG_INFO_ARR_ROWS; i++) {
        const elog_info_row& r = elog_info_arr[i];
        const elog_info_text& t = elog_info_texts[i];
        // A row counts only when its number, its argument count and both texts agree; one
        // differing field leaves the total below ELOG_INFO_ARR_ROWS.
        if (r.row == t.row && r.n_args == t.n_args && r.cn_gbk == t.cn_gbk && r.tw_gbk == t.tw_gbk)
            n++;
    }
    return n;
}

/* What the library's own constructor left, seen before any test runs: the
   library is initialised before the program's own statics. */
struct AtLoad {
    uint8_t initialized = zpi_mdl_get_initialized();
    int32_t count = g_zpi_module.init_count;
    // Must stay declared before start_steps. Members are initialised in declaration order and the
    // initialiser of start_steps writes the run count here; declared after it, the = 0 would wipe
    // that count.
    uint32_t start_runs = 0;
    std::vector<uint8_t> start_steps = steps_of(ZPI_STEP_LOG_START, &start_runs);
    uint32_t stop_runs = runs_of(ZPI_STEP_LOG_STOP);
    const zqerr_ucvt* ucvt = g_ucvt;
    int32_t elog_rows_filled = filled_elog_rows();
    // Kept as a std::string so that the text itself is saved, whatever later stops and starts do
    // to the table.
    std::string en_sunday = global_dtfmt_en_chars.day[0];
    int32_t native_day_len = global_dtfmt_chars[DFM_SLOT_UTF8].day_len;
};
// Filled during static initialisation, before main can run a test. A const object without an
// initialiser compiles only because its plain members have default values, so a new scalar member
// needs one too.
const AtLoad g_at_load;

// Looks only at the snapshot, so the result does not depend on which tests have already stopped or
// restarted the library.
TEST(ZpiInitLoad, LoadingTheLibraryStartsItOnce)
{
    EXPECT_EQ(g_at_load.initialized, 1);
    EXPECT_EQ(g_at_load.count, 1);
    EXPECT_EQ(g_at_load.start_runs, 1u);
    EXPECT_EQ(g_at_load.start_steps, kStartOrder);
    EXPECT_EQ(g_at_load.stop_runs, 0u);
}

TEST(ZpiInitLoad, LoadingTheLibraryPreparesWhatOtherModulesFill)
{
    EXPECT_EQ(g_at_load.ucvt, &g_ucvt_space);
    // The two converter functions are read live, not from the snapshot, so they must also still be
    // in place after any tests that ran earlier.
    EXPECT_EQ(g_ucvt_space.local_to_utf, &zq_LocalToUtf);
    EXPECT_EQ(g_ucvt_space.utf_to_local, &zq_UtfToLocal);
    EXPECT_EQ(g_at_load.elog_rows_filled, ELOG_INFO_ARR_ROWS);
    /* The date name tables, read by every date-time conversion. */
    EXPECT_EQ(g_at_load.en_sunday, "SUNDAY");
    EXPECT_EQ(g_at_load.native_day_len, 9);
}

using ZpiInitTest = ziz_test::StoppedLibrary;

TEST_F(ZpiInitTest, StartAndStopRunTheirStepsInOrder)
{
    // The fixture hands over a stopped library, so the log of that stop can be checked before this
    // test starts anything.
    EXPECT_EQ(steps_of(ZPI_STEP_LOG_STOP), kStopOrder);
    EXPECT_EQ(g_zpi_module.init_count, 0);
    EXPECT_EQ(cpr_dll_init_cnt, 0);
    // The mutex layer is measured against its count at this point: one more after the start, back
    // to the same value after the stop. The compressor count below is instead expected to be
    // exactly 0, then 1, then 0.
    const uint32_t mutex_inits = os_mutex_init_cnt;

    const uint32_t starts = runs_of(ZPI_STEP_LOG_START);
    ASSERT_EQ(zpi_module_init(), 0);
    EXPECT_EQ(steps_of(ZPI_STEP_LOG_START), kStartOrder);
    EXPECT_EQ(runs_of(ZPI_STEP_LOG_START), starts + 1);
    EXPECT_EQ(zpi_mdl_get_initialized(), 1);
    EXPECT_EQ(g_zpi_module.init_count, 1);
    EXPECT_EQ(cpr_dll_init_cnt, 1);
    EXPECT_EQ(os_mutex_init_cnt, mutex_inits + 1);

    const uint32_t stops = runs_of(ZPI_STEP_LOG_STOP);
    EXPECT_EQ(zpi_module_deinit(), 0);
    EXPECT_EQ(runs_of(ZPI_STEP_LOG_STOP), stops + 1);
    EXPECT_EQ(zpi_mdl_get_initialized(), 0);
    EXPECT_EQ(g_zpi_module.init_count, 0);
    EXPECT_EQ(cpr_dll_init_cnt, 0);
    EXPECT_EQ(os_mutex_init_cnt, mutex_inits);

    /* Shutting down what is not started changes nothing. */
    EXPECT_EQ(zpi_module_deinit(), 0);
    // Both ways of stopping are tried at count zero. The count has to stay at 0 rather than fall
    // to -1, and the stop log must not gain another run.
    zpi_deinit();
    EXPECT_EQ(runs_of(ZPI_STEP_LOG_STOP), stops + 1);
    EXPECT_EQ(g_zpi_module.init_count, 0);
}

TEST_F(ZpiInitTest, CryptoServiceStartsAndStopsWithTheLibrary)
{
    EXPECT_EQ(cyt_get_g_cyt_inited(), 0);
    ASSERT_EQ(zpi_module_init(), 0);
    EXPECT_EQ(cyt_get_g_cyt_inited(), 1);
    EXPECT_NE(cyt_get_ssl_lib()->handle, nullptr);
    uint8_t out[32];
    // A real digest shows that the loaded functions can be called, not just that a handle is set.
    // SHA-256 yields 32 bytes, which is the length returned.
    EXPECT_EQ(cyt_hash_gen_digest(CYT_SHA256, "abc", 3, out, sizeof out), 32);
    EXPECT_EQ(zpi_module_deinit(), 0);
    EXPECT_EQ(cyt_get_g_cyt_inited(), 0);
    EXPECT_EQ(cyt_get_ssl_lib()->handle, nullptr);
}

TEST_F(ZpiInitTest, LibraryStartsWithoutLibcrypto)
{
    ziz_test::StandInLibrary crypto("libcrypto.so", {});
    // Has to come before the start, because the start-up is what tries to open libcrypto.
    crypto.make_absent();
    ASSERT_EQ(zpi_module_init(), 0);
    EXPECT_EQ(zpi_mdl_get_initialized(), 1);
    // The log is the same as for a full start, so a logged step means that it was reached, not
    // that it succeeded. The failure shows only in the service's own flag and error code below,
    // and the start still returns 0.
    EXPECT_EQ(steps_of(ZPI_STEP_LOG_START), kStartOrder);
    EXPECT_EQ(cyt_get_g_cyt_inited(), 0);
    EXPECT_EQ(cyt_get_ssl_lib()->err_code, -115);
    uint8_t out[32];
    // Without the library a digest request fails with -1 instead of returning the length 32.
    EXPECT_EQ(cyt_hash_gen_digest(CYT_SHA256, "abc", 3, out, sizeof out), -1);
    EXPECT_EQ(zpi_module_deinit(), 0);
    EXPECT_EQ(steps_of(ZPI_STEP_LOG_STOP), kStopOrder);
}

TEST_F(ZpiInitTest, SecondStartOnlyRaisesTheCount)
{
    write_conf("CONNECT_TIMEOUT=(1111)\n");
    ASSERT_EQ(zpi_module_init(), 0);
    const uint32_t starts = runs_of(ZPI_STEP_LOG_START);
    const uint32_t stops = runs_of(ZPI_STEP_LOG_STOP);

    // The file changes while the library is running, so a second read would show up as 2222 in
    // place of 1111.
    write_conf("CONNECT_TIMEOUT=(2222)\n");
    // The count goes from 1 to 2 here, zpi_init_low raises it to 3 and returns that, and
    // zpi_module_init then leaves it at 3. Three stops are therefore needed, not four.
    zpi_init();
    EXPECT_EQ(g_zpi_module.init_count, 2);
    EXPECT_EQ(zpi_init_low(), 3) << "a later start answers the count";
    EXPECT_EQ(zpi_module_init(), 0);
    EXPECT_EQ(g_zpi_module.init_count, 3) << "an initialised library is not started again";
    EXPECT_EQ(runs_of(ZPI_STEP_LOG_START), starts);
    EXPECT_EQ(zpi_mdl_get_connect_timeout(), 1111) << "the file is not read again";

    // Two stops take the count from 3 to 1 and run no stop steps; only the third, which reaches 0,
    // shuts the library down.
    zpi_deinit();
    zpi_deinit();
    EXPECT_EQ(g_zpi_module.init_count, 1);
    EXPECT_EQ(zpi_mdl_get_initialized(), 1);
    EXPECT_EQ(runs_of(ZPI_STEP_LOG_STOP), stops);
    zpi_deinit();
    EXPECT_EQ(zpi_mdl_get_initialized(), 0);
    EXPECT_EQ(runs_of(ZPI_STEP_LOG_STOP), stops + 1);
}

TEST_F(ZpiInitTest, RestartRereadsTheServiceFile)
{
    write_conf("CONNECT_TIMEOUT=(1234)\nLOGIN_MODE=(2)\nsvc_a=(10.0.0.1:5236)\n");
    ASSERT_EQ(zpi_module_init(), 0);
    const char* path = nullptr;
    int64_t* mtime = nullptr;
    // The path and the time come back as pointers, so the test asks for them again after the last
    // restart before reading them.
    zpi_mdl_get_zqsvc_infos(&path, &mtime);
    EXPECT_EQ(std::string(path), conf_path_);
    EXPECT_GT(*mtime, 0);
    EXPECT_EQ(zpi_mdl_get_connect_timeout(), 1234);
    EXPECT_EQ(zpi_mdl_get_login_mode(), 2);
    uint32_t services = 0;
    conf_svc_node* first = nullptr;
    zpi_mdl_get_svc_name_lst(&services, &first, nullptr);
    ASSERT_EQ(services, 1u);
    EXPECT_STREQ(first->name, "svc_a");

    ASSERT_EQ(zpi_module_deinit(), 0);
    // LOGIN_MODE is left out on purpose, to show that the 2 from the first file does not survive
    // the restart. The services are replaced as well: two are expected, not three with svc_a still
    // among them.
    write_conf("CONNECT_TIMEOUT=(4321)\nsvc_b=(10.0.0.2:5236)\nsvc_c=(10.0.0.3:5236)\n");
    ASSERT_EQ(zpi_module_init(), 0);
    EXPECT_EQ(zpi_mdl_get_connect_timeout(), 4321);
    EXPECT_EQ(zpi_mdl_get_login_mode(), 4) << "a key the file no longer gives is back at its default";
    zpi_mdl_get_svc_name_lst(&services, &first, nullptr);
    ASSERT_EQ(services, 2u);
    EXPECT_STREQ(first->name, "svc_b");

    ASSERT_EQ(zpi_module_deinit(), 0);
    ::unlink(conf_path_.c_str());
    // A missing service file is no error. The start returns 0, the path is empty, the time is 0
    // and the settings are at their defaults.
    ASSERT_EQ(zpi_module_init(), 0);
    zpi_mdl_get_zqsvc_infos(&path, &mtime);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(*mtime, 0);
    EXPECT_EQ(zpi_mdl_get_connect_timeout(), 5000);
    // Outputs that the caller does not need may be null; here only the number of services is
    // wanted.
    zpi_mdl_get_svc_name_lst(&services, nullptr, nullptr);
    EXPECT_EQ(services, 0u);
}

/* The caches as the registry holds them: name (empty for every service),
   capacity and refresh value. */
std::vector<std::string> rs_caches()
{
    std::vector<std::string> out;
    // Follows the list from its head, so the comparison in the test covers the order of the caches
    // too. A cache without a name gives a text that begins with a space, such as " 20 10".
    for (zpi_rs_cache_ele* e = g_zpi_module.rs_caches.first; e != nullptr; e = e->next)
        out.push_back(std::string(e->name != nullptr ? e->name : "") + " " +
                      std::to_string(e->cache->capacity_mb) + " " +
                      std::to_string(e->cache->refresh));
    return out;
}

TEST_F(ZpiInitTest, StartUpRegistersTheResultSetCachesAndShutDownFreesThem)
{
    struct Case {
        const char* file;
        std::vector<std::string> caches;
    };
    // In the first file the general switch gives the nameless cache, with defaults 20 and 10, and
    // svc_a gets its own with 5 and 0. svc_b has a section but no switch in it, and svc_c switches
    // its cache off, so neither gets one. In the second file the general size 7 is not passed
    // down: svc_a gets 20, and there is no nameless cache because the general switch is missing.
    const Case cases[] = {
        {"ENABLE_RS_CACHE=(1)\nsvc_a=(h1)\nsvc_b=(h2)\nsvc_c=(h3)\n"
         "[svc_a]\nENABLE_RS_CACHE=(1)\nRS_CACHE_SIZE=(5)\nRS_REFRESH_FREQ=(0)\n"
         "[svc_b]\nLOGIN_MODE=(2)\n[svc_c]\nENABLE_RS_CACHE=(0)\n",
         {" 20 10", "svc_a 5 0"}},
        {"RS_CACHE_SIZE=(7)\nsvc_a=(h1)\n[svc_a]\nENABLE_RS_CACHE=(1)\n", {"svc_a 20 10"}},
        {"ENABLE_RS_CACHE=(1)\nRS_CACHE_SIZE=(7)\nRS_REFRESH_FREQ=(3)\n", {" 7 3"}},
        {"ENABLE_RS_CACHE=(0)\nsvc_a=(h1)\n", {}},
    };
    for (const Case& c : cases) {
        write_conf(c.file);
        ASSERT_EQ(zpi_module_init(), 0);
        EXPECT_EQ(rs_caches(), c.caches) << c.file;
        ASSERT_EQ(zpi_module_deinit(), 0);
        // The registry must be empty after each stop, or the next case would find caches of the
        // previous file.
        EXPECT_EQ(g_zpi_module.rs_caches.count, 0u);
        EXPECT_EQ(g_zpi_module.rs_caches.first, nullptr);
    }
}

/* Which compression libraries the loader may open. */
bool g_allow_zlib = true;
// These are globals because picky_open is handed over as a plain function and receives nothing but
// the library name.
bool g_allow_snappy = true;

void* picky_open(const char* name)
{
    const std::string n = name;
    // A name without "snappy" in it falls under the zlib flag, so switching zlib off also refuses
    // any other library opened through this loader.
    if (n.find("snappy") != std::string::npos ? !g_allow_snappy : !g_allow_zlib)
        return nullptr;
    return ziz_loader_default.open(name);
}

TEST_F(ZpiInitTest, MessageCompressorFollowsTheLoadedLibraries)
{
    struct Case {
        bool zlib;
        bool snappy;
        const char* file;
        uint8_t compress_msg;
        uint8_t compressor;
    };
    // With both libraries snappy wins, and zlib alone is used as it is. Snappy alone is not
    // enough: the compressor is none and COMPRESS_MSG drops to 0 although the file asks for 1. The
    // last row shows that the compressor is chosen even when the file switches compression off.
    const Case cases[] = {
        {true, true, "COMPRESS_MSG=(1)\n", 1, ZPI_MSGCPR_SNAPPY},
        {true, false, "COMPRESS_MSG=(1)\n", 1, ZPI_MSGCPR_ZLIB},
        {false, true, "COMPRESS_MSG=(1)\n", 0, ZPI_MSGCPR_NONE},
        {false, false, "", 0, ZPI_MSGCPR_NONE},
        {true, true, "COMPRESS_MSG=(0)\n", 0, ZPI_MSGCPR_SNAPPY},
    };
    // Installed before the first start, since each start makes its choice from what the loader
    // opens at that time.
    seam_.loader({picky_open, nullptr, nullptr});
    for (const Case& c : cases) {
        g_allow_zlib = c.zlib;
        g_allow_snappy = c.snappy;
        write_conf(c.file);
        ASSERT_EQ(zpi_module_init(), 0);
        EXPECT_EQ(zpi_mdl_get_compress_msg(), c.compress_msg) << c.zlib << c.snappy << c.file;
        EXPECT_EQ(zpi_mdl_get_msgcpr_fun_id(), c.compressor) << c.zlib << c.snappy << c.file;
        zpi_module_deinit();
    }
    // The flags outlive the test, so they go back to allowing both.
    g_allow_zlib = g_allow_snappy = true;
}

TEST_F(ZpiInitTest, TraceSwitchedOnOnlyByANonEmptyValue)
{
    const std::string trace = dir_.file("api.trc");
    // An empty value and the value 0 both leave the trace off; only the file name in the last row
    // switches it on.
    const struct {
        std::string file;
        bool on;
    } cases[] = {
        {"", false},
        {"ZPI_TRACE=()\n", false},
        {"ZPI_TRACE=(0)\n", false},
        {"ZPI_TRACE=(" + trace + ")\n", true},
    };
    for (const auto& c : cases) {
        // Switches the trace off before each start, so the state seen afterwards comes from this
        // case's file.
        zpi_trace_init("0");
        write_conf(c.file);
        ASSERT_EQ(zpi_module_init(), 0);
        EXPECT_EQ(zpi_trace_is_on() != 0, c.on) << c.file;
        if (c.on) {
            EXPECT_EQ(std::string(zpi_trace_get_file()), trace);
        }
        zpi_module_deinit();
    }
}

TEST_F(ZpiInitTest, SigpipeIsIgnoredAfterStartUp)
{
    struct sigaction dflt {};
    // The start at load has already run the signal step, so the default action is put back first.
    // Otherwise the check below could pass without this start doing anything.
    dflt.sa_handler = SIG_DFL;
    ASSERT_EQ(sigaction(SIGPIPE, &dflt, nullptr), 0);
    ASSERT_EQ(zpi_module_init(), 0);

    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    EXPECT_NE(now.sa_flags & SA_RESTART, 0);

    /* On a thread where SIGPIPE is not blocked, a write to a pipe
       without a reader fails instead of ending the process. */
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Closing the read end leaves the pipe without a reader, which is what makes the write raise
    // SIGPIPE.
    close(fds[0]);
    ssize_t written = 0;
    int error = 0;
    ziz_test::finishes("a write on a thread that takes SIGPIPE", [&] {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        // A new thread inherits the signal mask of its creator, where SIGPIPE is blocked after the
        // start. Unblocking it here makes the test depend on the signal being ignored, not merely
        // held back.
        pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
        written = write(fds[1], "x", 1);
        // errno belongs to each thread, so it is copied here, right after the write, and not read
        // after the thread has ended.
        error = errno;
    });
    close(fds[1]);
    EXPECT_EQ(written, -1);
    EXPECT_EQ(error, EPIPE);

    sigset_t blocked;
    // With a null new set the call changes nothing and only reports the current mask.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &blocked), 0);
    EXPECT_EQ(sigismember(&blocked, SIGPIPE), 1) << "blocked for the thread that started";
}

TEST_F(ZpiInitTest, ConcurrentStartsStartOnce)
{
    write_conf("CONNECT_TIMEOUT=(777)\n");
    const uint32_t starts = runs_of(ZPI_STEP_LOG_START);
    // Starts at -99, a value that is not a success, so a thread that never stored its result would
    // fail the check.
    std::vector<int32_t> results(8, -99);
    std::vector<ziz_test::Thread> threads;
    // Each thread writes only its own element, and i is captured by value because the loop goes on
    // changing it. The vector has its full size from the beginning, so the elements do not move.
    for (int i = 0; i < 8; i++)
        threads.emplace_back("starter " + std::to_string(i),
                             [&results, i] { results[i] = zpi_module_init(); });
    for (ziz_test::Thread& t : threads)
        t.join();
    for (int32_t r : results)
        EXPECT_EQ(r, 0);
    EXPECT_EQ(runs_of(ZPI_STEP_LOG_START), starts + 1);
    EXPECT_EQ(zpi_mdl_get_initialized(), 1);
    // The exact count depends on timing. A call that finds the library initialised leaves the
    // count alone, while calls that arrive together may each raise it, hence 1 to 8. The one extra
    // run in the start log is the firm check.
    EXPECT_GE(g_zpi_module.init_count, 1);
    EXPECT_LE(g_zpi_module.init_count, 8);
    EXPECT_EQ(zpi_mdl_get_connect_timeout(), 777);
}

TEST_F(ZpiInitTest, ZoneSettingsComeFromTheFileWhenGiven)
{
    const struct {
        const char* file;
        uint32_t flag;
        const char* zid;
    } cases[] = {
        {"", 1, "keep"},
        {"IPV6_ZID_FLAG=(0)\n", 0, "keep"},
        {"IPV6_ZID=(eth0,eth1)\n", 1, "eth0,eth1"},
        {"IPV6_ZID_FLAG=(0)\nIPV6_ZID=(ib0)\n", 0, "ib0"},
        {"IPV6_ZID_FLAG=(7)\nIPV6_ZID=()\n", 1, "keep"},
    };
    for (const auto& c : cases) {
        write_conf(c.file);
        uint32_t flag = 1;
        char zid[129];
        // Fills the buffer with non-zero bytes, so a zone text copied without its terminator would
        // run on into the filling and fail the comparison.
        memset(zid, 'z', sizeof zid);
        strcpy(zid, "keep");
        // Called while the library is stopped: reading these settings needs the file but no start.
        zpi_read_cfg_ipv6_zid_flag(nullptr, &flag, zid);
        EXPECT_EQ(flag, c.flag) << c.file;
        EXPECT_STREQ(zid, c.zid) << c.file;
    }
}

/* Start-up hands the communication layer flag 1 and an empty zone text
   unless the service file gives its own, and the IPv6 listener flag 1. */
TEST_F(ZpiInitTest, StartUpHandsTheZoneSettingsToTheCommunicationLayer)
{
    const struct {
        const char* file;
        uint32_t flag;
        const char* zid;
    } cases[] = {
        {"", 1, ""},
        {"IPV6_ZID_FLAG=(0)\n", 0, ""},
        {"IPV6_ZID=(eth0,eth1)\n", 1, "eth0,eth1"},
        {"IPV6_ZID_FLAG=(0)\nIPV6_ZID=(ib0)\n", 0, "ib0"},
    };
    for (const auto& c : cases) {
        write_conf(c.file);
        // Cleared in each round, so the 1 expected below must come from this start and not from an
        // earlier one.
        global_ipv6_lsnr = 0;
        ASSERT_EQ(zpi_module_init(), 0);
        // Begins with a value that no case expects, so an output left unwritten is noticed.
        uint32_t flag = 99;
        char zid[129];
        memset(zid, 'z', sizeof zid);
        zpi_init_comm_zone(&flag, zid);
        EXPECT_EQ(flag, c.flag) << c.file;
        EXPECT_STREQ(zid, c.zid) << c.file;
        EXPECT_EQ(global_ipv6_lsnr, 1);
        shut_down();
    }
}

/* The message language sits below the service file; start-up registers
   the reading of its CHAR_CODE and LANGUAGE, which stays after a shut-down. */
TEST_F(ZpiInitTest, MessageLanguageTakesTheServiceFileThroughStartUp)
{
    // Setting an override returns the previous one, so swapping in null is how the registered
    // function is obtained. It is put back at once, before any check can end the test, because
    // other code shares the registration.
    const mout_local_override_fn registered = mout_set_local_override(nullptr);
    mout_set_local_override(registered);
    ASSERT_NE(registered, nullptr);
    const struct {
        const char* file;
        int32_t code;
        int32_t lang;
    } cases[] = {
        {"", -1, -1},
        {"CHAR_CODE=(PG_BIG5)\n", 3, -1},
        {"LANGUAGE=(CNT_HK)\n", -1, 2},
        {"CHAR_CODE=(PG_UTF8)\nLANGUAGE=(CN)\n", 1, 0},
        {"s1=(h:1)\n[s1]\nLANGUAGE=(EN)\n", -1, -1},
    };
    for (const auto& c : cases) {
        write_conf(c.file);
        int32_t code = -1;
        int32_t lang = -1;
        // Runs the registered reader directly, without a start. An output stays at -1 when the
        // file gives no value, and the last row shows that a LANGUAGE inside a service's own
        // section does not count.
        registered(&code, &lang);
        EXPECT_EQ(code, c.code) << c.file;
        EXPECT_EQ(lang, c.lang) << c.file;
    }
}

TEST_F(ZpiInitTest, HostSettingsTextShowsWhatWasReadAndNoSecret)
{
    write_conf("CONNECT_TIMEOUT=(3000)\nRECONNECTERRORS=(-6001,-70019)\n"
               "SSL_CONFIG=(alice(/certs, Key-Pass-1))\nsvc_a=(10.0.0.1:5236,10.0.0.2:5236)\n"
               "[svc_a]\nLOGIN_MODE=(1)\n");
    // Asks for the length alone, with no buffer. The library is still stopped at this point, which
    // lets the next check show that the call started it.
    const size_t length = zq_host_describe_settings(nullptr, 0);
    EXPECT_EQ(zpi_mdl_get_initialized(), 1) << "describing starts the library";
    // One byte more than the length, for the terminator, and filled with 0xff so that the zero
    // checked at text[length] must have been written by the call.
    std::string text(length + 1, '\xff');
    EXPECT_EQ(zq_host_describe_settings(text.data(), text.size()), length);
    EXPECT_EQ(text[length], '\0');
    text.resize(length);
    // LOGIN_MODE appears as the default 4, although svc_a sets 1 in its section. The general line
    // must not take over a service's value; the service line only notes that it has settings of
    // its own.
    for (const char* want : {"# service file: ", "\nCONNECT_TIMEOUT = 3000\n",
                             "\nRECONNECTERRORS = (-6001,-70019)\n", "\nLOGIN_MODE = 4\n",
                             "\n# service svc_a = 10.0.0.1:5236,10.0.0.2:5236 (with its own settings)\n"})
        EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
    EXPECT_NE(text.find(conf_path_), std::string::npos);
    EXPECT_EQ(text.find("Key-Pass-1"), std::string::npos);

    char small[8];
    memset(small, 'x', sizeof small);
    // A short buffer gets what fits: 7 characters and the terminator in 8 bytes. The return value
    // is still the full length, so a caller can tell that the text was cut.
    EXPECT_EQ(zq_host_describe_settings(small, sizeof small), length);
    EXPECT_EQ(std::string(small), text.substr(0, 7));
}

} // namespace
