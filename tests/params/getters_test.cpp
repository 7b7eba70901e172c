/* Named getters and predicates: page geometry, the ZPC role sets, redo
   time-outs, the MySQL switches, the small setters, the stack check and the
   debug stop. */
#include <gtest/gtest.h>

#include <cstring>

#include "fake_cfg_host.h"
#include "params_fixture.h"

namespace {

using ziz_test::set_live;

class ParamsGettersTest : public ziz_test::ParamsTest {};

TEST_F(ParamsGettersTest, PageGeometry)
{
    // With 8192-byte pages and an 8-byte tail, 8082 bytes stay free, and the longest record, 4041,
    // is exactly half of that. Both inputs are set first because the getters take no arguments and
    // read the live record.
    set_live(INI_PARA_GLOBAL_PAGE_SIZE, 8192);
    set_live(INI_PARA_PAGE_TAIL_SIZE, 8);
    EXPECT_EQ(ini_max_data_len_calc(), 3900u);
    EXPECT_EQ(ini_get_page_free_size(), 8082u);
    EXPECT_EQ(ini_get_max_rec_len(), 4041u);
    // The inner limit comes from the stored max_data_len, not from the calculation above, so the
    // field is filled by hand. 1560 is two fifths of 3900.
    global_ini_info.max_data_len = 3900;
    EXPECT_EQ(ini_get_max_innr_data_len(), 1560u);
    struct Case {
        uint32_t page;
        uint32_t policy;
        uint32_t hash;
        uint32_t tail;
    };
    // The tail starts at 8 bytes. Policy 0 adds the hash size once: 8 + 12 = 20. Policy 1 adds one
    // item per 4096 bytes of page, a 4-byte word when the hash size is 0 and a hash otherwise:
    // 32768 gives 8 + 8 * 4 = 40, and 16384 with a 16-byte hash gives 8 + 4 * 16 = 72.
    const Case cases[] = {{8192, 0, 0, 8}, {32768, 1, 0, 40}, {4096, 1, 16, 24},
        {16384, 1, 16, 72}, {8192, 0, 12, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(ini_get_def_page_tail_size(c.page, c.policy, c.hash), c.tail);
        // Page -1 takes the three inputs from the live record.
        set_live(INI_PARA_GLOBAL_PAGE_SIZE, c.page);
        set_live(INI_PARA_PAGE_CHKSUM_POLICY, c.policy);
        set_live(INI_PARA_PAGE_CHECK_HASH_SIZE, c.hash);
        // The two 7s would change the result if they were used; getting the row's tail again shows
        // that they are ignored once the page argument is UINT32_MAX.
        EXPECT_EQ(ini_get_def_page_tail_size(UINT32_MAX, 7, 7), c.tail);
    }
    // The tail on a base: checksum words, then encryption slices.
    set_live(INI_PARA_GLOBAL_PAGE_SIZE, 16384);
    set_live(INI_PARA_PAGE_CHKSUM_POLICY, 1);
    set_live(INI_PARA_PAGE_CHECK_HASH_SIZE, 0);
    // Four 4096-byte parts add 4 bytes each: 8 + 16 = 24. With encryption slices of 4096 bytes and
    // 16 extra bytes per slice, the second call adds 4 * 16 more, which makes 88.
    EXPECT_EQ(ini_calc_page_tail_size(8), 24u);
    set_live(INI_PARA_PAGE_ENC_SLICE_SIZE, 4096);
    set_live(INI_PARA_DB_ENC_EXTEND_SIZE, 16);
    EXPECT_EQ(ini_calc_page_tail_size(8), 88u);
}

TEST_F(ParamsGettersTest, ZpcRoleSets)
{
    using Pred = int32_t (*)(void);
    struct Case {
        const char* name;
        Pred pred;
        const char* modes; // the ZPC_MODE values 0..4 that answer 1
    };
    // The name of a predicate does not always give its whole set: sp_or_bp also answers 1 for mode
    // 4, which is the bs role.
    const Case cases[] = {{"sys", is_zpc_sys, "1234"}, {"mp", is_zpc_mp, "1"},
        {"bp", is_zpc_bp, "2"}, {"sp", is_zpc_sp, "3"}, {"bs", is_zpc_bs, "4"},
        {"bp_or_mp", is_zpc_bp_or_mp, "12"}, {"mp_or_bs", is_zpc_mp_or_bs, "14"},
        {"bp_or_bs", is_zpc_bp_or_bs, "24"}, {"sp_or_mp", is_zpc_sp_or_mp, "13"},
        {"sp_or_bs", is_zpc_sp_or_bs, "34"}, {"sp_or_bp", is_zpc_sp_or_bp, "234"},
        {"bp_or_mp_or_bs", is_zpc_bp_or_mp_or_bs, "124"},
        {"sp_or_mp_or_bs", is_zpc_sp_or_mp_or_bs, "134"}};
    for (const Case& c : cases) {
        // The loop runs to 5, one past the last role, so that a test such as "not zero" in the sys
        // predicate would be caught. The searched character is always a digit and so cannot match
        // the string's terminator.
        for (uint32_t m = 0; m <= 5; m++) {
            set_live(INI_PARA_ZPC_MODE, m);
            EXPECT_EQ(c.pred(), strchr(c.modes, static_cast<char>('0' + m)) != nullptr ? 1 : 0)
                << c.name << " " << m;
        }
    }
    // Role names match in either case. An unknown name and a null pointer both give 0, the mode
    // without a role.
    EXPECT_EQ(ini_get_zpc_mode_by_name("bs"), 4u);
    EXPECT_EQ(ini_get_zpc_mode_by_name("Mp"), 1u);
    EXPECT_EQ(ini_get_zpc_mode_by_name("XX"), 0u);
    EXPECT_EQ(ini_get_zpc_mode_by_name(nullptr), 0u);
    set_live(INI_PARA_ZPC_MODE, 0);
    // 16 is the smallest argument that answers 1, and only while no role is set: the same 16
    // answers 0 in mode 2.
    EXPECT_EQ(is_new_lpq(16), 1);
    EXPECT_EQ(is_new_lpq(15), 0);
    set_live(INI_PARA_ZPC_MODE, 2);
    EXPECT_EQ(is_new_lpq(16), 0);
}

TEST_F(ParamsGettersTest, RedoTimeOutsAndScanPages)
{
    struct Case {
        uint32_t io_timeout;
        uint32_t n_ok_ep;
        uint32_t slot_wait;
        uint32_t want;
    };
    // With one good EP the I/O time-out is used, raised to at least 15, except that 0 stays 0.
    // With more than one, half the slot wait is used: 100 gives 50, while 10 gives 5 and is raised
    // to 15. A slot wait of 0 falls back to half the I/O time-out, so 100 gives 50.
    const Case cases[] = {{10, 1, 0, 15}, {0, 1, 0, 0}, {40, 2, 10, 15}, {300, 1, 100, 300},
        {300, 2, 100, 50}, {1, 2, 100, 50}, {100, 3, 0, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.io_timeout);
        set_live(INI_PARA_IO_TIMEOUT, c.io_timeout);
        set_live(INI_PARA_ZSC_N_OK_EP, c.n_ok_ep);
        set_live(INI_PARA_ZSC_SLOT_WAIT_TIMEOUT, c.slot_wait);
        EXPECT_EQ(ini_rlog_write_timeout_get(nullptr), c.want);
    }
    // The last row of the loop left an I/O time-out of 100 and three good EPs in the live record,
    // so both are set again before the suspend time is calculated.
    set_live(INI_PARA_IO_TIMEOUT, 300);
    set_live(INI_PARA_ZSC_N_OK_EP, 1);
    set_live(INI_PARA_REDOS_WAIT_TIMEOUT, 30);
    set_live(INI_PARA_DW_SUSPEND_TIME, 60);
    EXPECT_EQ(ini_calc_suspend_time(nullptr, 1), 15u);
    EXPECT_EQ(ini_calc_suspend_time(nullptr, 0), 60u);
    // The page count is shared among the 8 nodes: 800 / 8 = 100. 5 / 8 is 0 in whole numbers, and
    // 128 is returned in its place. A last argument of 1 skips the division, and with a single
    // node the count comes back as given.
    set_live(INI_PARA_ZSC_NODE, 8);
    EXPECT_EQ(ini_max_scan_pages_get(nullptr, 5, 0, 0), 128u);
    EXPECT_EQ(ini_max_scan_pages_get(nullptr, 800, 0, 0), 100u);
    EXPECT_EQ(ini_max_scan_pages_get(nullptr, 800, 0, 1), 800u);
    set_live(INI_PARA_ZSC_NODE, 1);
    EXPECT_EQ(ini_max_scan_pages_get(nullptr, 5, 0, 0), 5u);
    // Parallel and roll counts are added: 4 + 2 = 6 for redo and 8 + 1 = 9 for receiving. The
    // maximum getter returns the larger sum, 9.
    set_live(INI_PARA_REDOS_PARALLEL_NUM, 4);
    set_live(INI_PARA_REDOS_ROLL_PARALLEL_NUM, 2);
    set_live(INI_PARA_REDOS_RECV_PLL_NUM, 8);
    set_live(INI_PARA_REDOS_RECV_ROLL_PLL_NUM, 1);
    set_live(INI_PARA_REDO_PARALLEL_NUM, 3);
    EXPECT_EQ(ini_get_real_redos_parallel_num(nullptr), 6u);
    EXPECT_EQ(ini_get_real_redos_recv_pll_num(nullptr), 9u);
    EXPECT_EQ(ini_get_max_redos_parallel_num(nullptr), 9u);
    EXPECT_EQ(ini_get_real_redo_recv_pll_num(nullptr), 6u);
    // With a parallel count of 1 the roll count is left out: the answer is 1, although
    // REDOS_ROLL_PARALLEL_NUM is still 2.
    set_live(INI_PARA_REDOS_PARALLEL_NUM, 1);
    EXPECT_EQ(ini_get_real_redos_parallel_num(nullptr), 1u);
}

TEST_F(ParamsGettersTest, MysqlSwitchesAndOtherPredicates)
{
    set_live(INI_PARA_COMPATIBLE_MODE, 4);
    // The value is a bit mask, here 5. The bit of value 1 alone turns fault tolerance off: the
    // mask 2 set further down leaves it on.
    set_live(INI_PARA_MY_STRICT_TABLES, 1 | 4);
    EXPECT_EQ(ini_is_mysql_fault_tolerant(nullptr), 0);             // bit of value 1 set
    EXPECT_EQ(ini_is_mysql_illegal_varchar_cast_digit(), 1);
    EXPECT_EQ(ini_is_mysql_div_zero(), 0);
    EXPECT_EQ(ini_is_mysql_cast_char_compatible(), 1);
    EXPECT_EQ(ini_is_mysql_cast_charn_compatible(), 1);
    set_live(INI_PARA_MY_STRICT_TABLES, 2);
    EXPECT_EQ(ini_is_mysql_fault_tolerant(nullptr), 1);
    EXPECT_EQ(ini_is_mysql_fault_tolerant_tenant(&env_), 1);
    // Fault tolerance also depends on the compatibility mode: the mask is still 2, yet mode 2
    // answers 0. The Oracle date format needs its own switch besides this mode.
    set_live(INI_PARA_COMPATIBLE_MODE, 2);
    EXPECT_EQ(ini_is_mysql_fault_tolerant(nullptr), 0);
    EXPECT_EQ(ini_enable_oracle_date_fmt(), 0);
    set_live(INI_PARA_ORA_DATE_FMT, 1);
    EXPECT_EQ(ini_enable_oracle_date_fmt(), 1);
    set_live(INI_PARA_COMPATIBLE_MODE, 7);
    set_live(INI_PARA_CHAR_CHECK_INTEGRATED, 1);
    EXPECT_EQ(ini_mbstr_get_incmp_flag(nullptr), 2u);
    set_live(INI_PARA_CHAR_CHECK_INTEGRATED, 0);
    EXPECT_EQ(ini_mbstr_get_incmp_flag(nullptr), 0u);
    EXPECT_EQ(ini_is_xbox(INI_PARA_XBOXS_SPACE_LIMIT), 1);
    EXPECT_EQ(ini_is_xbox(INI_PARA_XBOX_DUMP_PATH), 0);
    // Monitor switches: the session's own MONITOR_SQL_EXEC counts.
    auto s = std::make_unique<ini_info>();
    // The session record starts as a copy of the live one and is then changed on its own. The
    // later set_live calls write to the live record, so the two can differ.
    memcpy(s.get(), &global_ini_info, sizeof(ini_info));
    set_live(INI_PARA_ENABLE_MONITOR, 1);
    ini_set_sess_value(nullptr, s.get(), INI_PARA_MONITOR_SQL_EXEC, 1);
    EXPECT_EQ(ini_enable_monitor_sql_exec(s.get()), 1);
    // Only the live ENABLE_MONITOR changes here. The session still has MONITOR_SQL_EXEC at 1, so
    // the answer drops to 0 because the monitor must be exactly 1, not merely non-zero.
    set_live(INI_PARA_ENABLE_MONITOR, 2);
    EXPECT_EQ(ini_enable_monitor_sql_exec(s.get()), 0);
    EXPECT_EQ(ini_enable_monitor_time(), 0);
    // The plan-string switch reads the session's SVR_LOG.
    set_live(INI_PARA_SVR_LOG_PLN_STR, 1);
    EXPECT_EQ(ini_get_sql_pln_str_val(nullptr, s.get()), 0u);
    ini_set_sess_value(nullptr, s.get(), INI_PARA_SVR_LOG, 1);
    // The session was copied before the live switch was set, so the switch is written into the
    // session too, next to SVR_LOG.
    ini_set_sess_value(nullptr, s.get(), INI_PARA_SVR_LOG_PLN_STR, 1);
    EXPECT_EQ(ini_get_sql_pln_str_val(nullptr, s.get()), 1u);
    // The ZSC list is the host's.
    ziz_test::FakeCfgHost host;
    EXPECT_EQ(ini_is_necessary_for_zsc(nullptr, 5), 0);
    // The host is not passed to the predicate, so it has to exist before the calls and outlive
    // them. 6 lies between two listed numbers and shows that membership is exact, not a range.
    host.set_zsc_list({3, 5, 700});
    EXPECT_EQ(ini_is_necessary_for_zsc(nullptr, 5), 1);
    EXPECT_EQ(ini_is_necessary_for_zsc(nullptr, 6), 0);
}

TEST_F(ParamsGettersTest, SmallSettersAndDerivedWords)
{
    ziz_test::set_live_double(INI_PARA_CKPT_FLUSH_RATE, 5.0);
    // The setter returns the rate that was in force before the call. The third call still returns
    // 5.0, so neither 0 nor 100.5 was stored; 100 is accepted as the upper bound and only shows in
    // the getter.
    EXPECT_DOUBLE_EQ(ini_ckpt_flush_rate_set(0), 5.0);
    EXPECT_DOUBLE_EQ(ini_ckpt_flush_rate_set(100.5), 5.0);
    EXPECT_DOUBLE_EQ(ini_ckpt_flush_rate_set(100), 5.0);
    EXPECT_DOUBLE_EQ(ini_ckpt_flush_rate(), 100.0);
    set_live(INI_PARA_CKPT_RLOG_SIZE, 0);
    // The getter returns an unsigned word, so the cast is needed to compare its answer for a size
    // of 0 with -2.
    EXPECT_EQ(static_cast<int32_t>(ini_get_ckpt_rlog_size()), -2);
    set_live(INI_PARA_CKPT_DIRTY_PAGES, 7);
    EXPECT_EQ(ini_get_ckpt_dirty_pages(), 7u);
    // Each byte gives one part of the version, highest byte first: 08, 01, 02, 03 become 8.1.2.3.
    global_ini_info.global_version = 0x08010203;
    char v[16];
    memset(v, 'z', sizeof v);
    ini_get_global_version_str(v, 15);
    EXPECT_STREQ(v, "V8.1.2.3");
    memset(v, 'z', sizeof v);
    // The length counts characters without the terminator: 3 leaves "V8." plus a zero at index 3,
    // and index 4 keeps its filler. A buffer therefore needs one byte more than the length passed,
    // as with 15 for v[16] above.
    ini_get_global_version_str(v, 3);
    EXPECT_STREQ(v, "V8.");
    EXPECT_EQ(v[4], 'z');
    set_live(INI_PARA_MAX_PARALLEL_DEGREE, 8);
    // Entry 3 must stay below MAX_PARALLEL_DEGREE: 8 is refused and 7 is stored. A refusal returns
    // the code and also leaves it on the environment's error stack, where top_code finds it.
    EXPECT_EQ(ini_set_global_dbg_show_info(&env_, 3, 8), -3503);
    EXPECT_EQ(top_code(), -3503);
    EXPECT_EQ(ini_set_global_dbg_show_info(&env_, 3, 7), 0);
    EXPECT_EQ(ini_get_global_dbg_show_info(3), 7u);
    EXPECT_EQ(ini_set_global_dbg_show_info(&env_, 1, 2), -3503);
    // An index of 9 is no error, but nothing is stored for it: the setter returns 0 and the getter
    // still gives 0, not 2.
    EXPECT_EQ(ini_set_global_dbg_show_info(&env_, 9, 2), 0);
    EXPECT_EQ(ini_get_global_dbg_show_info(9), 0u);
    // These two answers are fallbacks, as the test has set no cipher or hash id. Once
    // EXTERNAL_HASH_ID holds a value, that value is returned instead.
    EXPECT_EQ(ini_get_external_cipher_id_for_backup(nullptr), 2052u);
    EXPECT_EQ(ini_get_external_hash_id_for_backup(nullptr), 4608u);
    set_live(INI_PARA_EXTERNAL_HASH_ID, 9);
    EXPECT_EQ(ini_get_external_hash_id_for_backup(nullptr), 9u);
    ini_set_zpc_magic(0xABCD);
    EXPECT_EQ(ini_get_zpc_magic(), 0xABCDu);
    ini_set_global_page_size(16384);
    EXPECT_EQ(ini_get_global_page_size(), 16384u);
    EXPECT_EQ(ini_get_addr(nullptr, nullptr, INI_PARA_BUFFER), &global_ini_info.buffer);
    EXPECT_EQ(ini_get_test_mode(), 0u);
    // The instance address is filled once from the host's first address.
    EXPECT_STRNE(ini_get_instance_addr(), "");
    strcpy(global_ini_info.instance_addr, "10.0.0.1");
    // A text already in the field is returned as it stands and is not replaced by the host's
    // address again.
    EXPECT_STREQ(ini_get_instance_addr(), "10.0.0.1");
}

TEST_F(ParamsGettersTest, StackCheckAnswersAtTheLimitInEitherDirection)
{
    char here = 0;
    // The far bases are computed as integers, because moving a pointer that far outside its
    // one-byte object would be undefined behaviour. Each lies 2 MiB away, twice the 1 MiB limit.
    const auto base = reinterpret_cast<uintptr_t>(&here);
    global_ini_info.work_thrd_stack_limit = 1u << 20;
    EXPECT_EQ(ini_check_work_thrd_stack_overflow(&here), 0);
    // A base far away on either side is beyond the limit.
    EXPECT_EQ(ini_check_work_thrd_stack_overflow(reinterpret_cast<void*>(base + (2u << 20))), 1);
    EXPECT_EQ(ini_check_work_thrd_stack_overflow(reinterpret_cast<void*>(base - (2u << 20))), 1);
    global_ini_info.work_thrd_stack_limit = 0;
    EXPECT_EQ(ini_check_work_thrd_stack_overflow(&here), 1); // a distance equal to the limit
}

TEST_F(ParamsGettersTest, DebugAssertionStopsAtItsLevel)
{
    set_live(INI_PARA_SYS_DEBUG_FLAG, 1);
    // This call must return, since it runs in the test process itself: its level 2 is not the
    // configured 1. The matching level ends the process, so it runs inside EXPECT_DEATH, which
    // uses a child process.
    sys_debug_assert_fault_ex(nullptr, "not at this level", -1, 2);
    EXPECT_DEATH(sys_debug_assert_fault_ex(nullptr, "debug stop", -1, 1), "");
}

} // namespace

#include <fstream>

#include "temp_dir.h"

namespace {

void write_file(const std::string& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the caller reads them. Opening truncates, which lets a loop reuse one path, and binary mode
    // keeps newline bytes unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Builds a file of 1024 filler bytes, a 4-byte length and the body. The length is passed
// separately from the body so that a test can make the two disagree.
std::string external_config(uint32_t body_len, const std::string& body)
{
    std::string bytes(1024, '\x5a');
    bytes.append(reinterpret_cast<const char*>(&body_len), 4); // the host's byte order
    return bytes + body;
}

class ParamsKeyFileTest : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first, so that nothing it does to the live record can undo the path
        // written next.
        ParamsTest::SetUp();
        strcpy(global_ini_info.system_path, dir_.path().c_str());
    }
    std::string at(const char* name) const { return dir_.path() + "/" + name; }
    ziz_test::TempDir dir_;
};

TEST_F(ParamsKeyFileTest, ServiceKeyFileIsReadWholeIntoARoomyBuffer)
{
    const std::string key(100, '\x7e');
    uint8_t buf[256];
    // The length goes in as the buffer's capacity and comes out as the number of bytes read. The
    // failed first call must leave it large enough for the second, which passes it on without a
    // reset.
    uint32_t len = sizeof buf;
    // Starting from 9 proves that the reader itself writes the 0 expected in n_copy.
    ini_key_copy_info info{9, 9};
    EXPECT_EQ(ini_get_dbctrl_svr_key_file_cipher(nullptr, buf, &len, &info, 0), 0); // no file
    write_file(at("zq_service.prikey"), key);
    EXPECT_EQ(ini_get_dbctrl_svr_key_file_cipher(nullptr, buf, &len, &info, 0), 1);
    EXPECT_EQ(len, 100u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), key);
    EXPECT_EQ(info.n_copy, 0); // a local file has no storage copies
    // One byte too few for the 100-byte key: the read is refused as a whole instead of being cut
    // short, and the caller's length stays at 99.
    len = 99;
    EXPECT_EQ(ini_get_dbctrl_svr_key_file_cipher(nullptr, buf, &len, &info, 0), 0);
    EXPECT_EQ(len, 99u);
    // A SYSTEM_PATH that makes the path longer than 256 characters.
    memset(global_ini_info.system_path, 'p', 250);
    // memset writes no terminator. 250 characters plus the 17 of the file name already make 267,
    // before any separator.
    global_ini_info.system_path[250] = '\0';
    len = sizeof buf;
    EXPECT_EQ(ini_get_dbctrl_svr_key_file_cipher(nullptr, buf, &len, nullptr, 0), 0);
}

TEST_F(ParamsKeyFileTest, ExternalCipherBodyIsBoundedByItsLengthWord)
{
    struct Case {
        const char* what;
        uint32_t body_len;
        size_t body_bytes;
        uint32_t capacity;
        int32_t answer;
    };
    // The capacity of 9000 in the two large rows leaves 8187 as the only limit that can decide:
    // 8187 passes and 8188 fails. In the last row the length fits everywhere, but only 5 of the 10
    // promised bytes exist.
    const Case cases[] = {{"fits", 10, 10, 64, 1}, {"too long for the caller", 10, 10, 9, 0},
        {"beyond 8187", 8188, 8188, 9000, 0}, {"the largest", 8187, 8187, 9000, 1},
        {"file shorter than its length", 10, 5, 64, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(at("zq_external.config"), external_config(c.body_len, std::string(c.body_bytes, 'b')));
        // The 16 extra bytes keep the look at the byte after the body inside the vector; still
        // being 0xEE, it shows that the copy ended at the length word.
        std::vector<uint8_t> buf(c.capacity + 16, 0xEE);
        uint32_t len = c.capacity;
        EXPECT_EQ(ini_get_dbctrl_svr_key_external_cipher(nullptr, buf.data(), &len), c.answer);
        if (c.answer == 1) {
            EXPECT_EQ(len, c.body_len);
            EXPECT_EQ(buf[c.body_len - 1], 'b');
            EXPECT_EQ(buf[c.body_len], 0xEE);
        } else {
            // A refused read leaves the caller's capacity as it was.
            EXPECT_EQ(len, c.capacity);
        }
    }
}

} // namespace

namespace {

class ParamsPredicateTest : public ziz_test::ParamsTest {};

// Each predicate over the live words it combines, case by case.
TEST_F(ParamsPredicateTest, PlanCacheParallelAndLockPredicates)
{
    struct Word {
        uint32_t number;
        uint32_t value;
    };
    struct Case {
        const char* what;
        std::vector<Word> words;
        int32_t (*pred)(void*);
        int32_t want;
    };
    // Some predicates take no argument. These lambdas capture nothing, so they convert to the
    // plain function pointer that the table holds.
    const auto dyn = [](void*) { return ini_dyn_sql_can_cache(); };
    const auto vpd = [](void*) { return ini_vpd_can_cache(); };
    const auto adjust = [](void*) { return ini_parallel_policy_need_adjust(); };
    const auto bp = [](void*) { return ini_enable_monitor_bp(); };
    // The DDL lock rows show an order of precedence: a parallel policy of 2 turns the lock mode
    // off, a ZPC role turns it back on despite that policy, and MPP turns it off even with policy
    // 0.
    const Case cases[] = {
        {"dynamic SQL cached", {{INI_PARA_USE_PLN_POOL, 1}, {INI_PARA_DYN_SQL_CAN_CACHE, 1}}, dyn, 1},
        {"no plan pool", {{INI_PARA_USE_PLN_POOL, 0}, {INI_PARA_DYN_SQL_CAN_CACHE, 1}}, dyn, 0},
        {"VPD not cached", {{INI_PARA_USE_PLN_POOL, 2}, {INI_PARA_VPD_CAN_CACHE, 0}}, vpd, 0},
        {"presearch bit 1", {{INI_PARA_USE_PLN_POOL, 1}, {INI_PARA_ENABLE_PLN_PRESEARCH, 3}},
            ini_enable_pln_presearch, 1},
        {"presearch bit 2 only", {{INI_PARA_USE_PLN_POOL, 1}, {INI_PARA_ENABLE_PLN_PRESEARCH, 2}},
            ini_enable_pln_presearch, 0},
        {"plain instance", {}, adjust, 0},
        {"MPP file", {{INI_PARA_MPP_FILE_INI, 1}}, adjust, 1},
        {"ZPC role", {{INI_PARA_ZPC_MODE, 3}}, adjust, 1},
        {"DDL lock with policy 0", {{INI_PARA_HP_DDL_LOCK_MODE, 1}}, ini_is_hp_ddl_lock_mode, 1},
        {"DDL lock with a parallel policy",
            {{INI_PARA_HP_DDL_LOCK_MODE, 1}, {INI_PARA_PARALLEL_POLICY, 2}},
            ini_is_hp_ddl_lock_mode, 0},
        {"DDL lock in a ZPC role",
            {{INI_PARA_HP_DDL_LOCK_MODE, 1}, {INI_PARA_PARALLEL_POLICY, 2}, {INI_PARA_ZPC_MODE, 2}},
            ini_is_hp_ddl_lock_mode, 1},
        {"DDL lock under MPP", {{INI_PARA_HP_DDL_LOCK_MODE, 1}, {INI_PARA_MPP_INI, 1}},
            ini_is_hp_ddl_lock_mode, 0},
        {"monitor BP", {{INI_PARA_ENABLE_MONITOR, 1}, {INI_PARA_ENABLE_MONITOR_BP, 1}}, bp, 1},
        {"monitor BP without the monitor",
            {{INI_PARA_ENABLE_MONITOR, 0}, {INI_PARA_ENABLE_MONITOR_BP, 1}}, bp, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Live words outlast a row, so each row starts by clearing them. The list includes
        // ENABLE_ECS and DFS_INI, which no row sets, so that their defaults cannot affect an
        // answer. A word used by a new row belongs in this list too.
        for (uint32_t n : {INI_PARA_USE_PLN_POOL, INI_PARA_DYN_SQL_CAN_CACHE, INI_PARA_VPD_CAN_CACHE,
                 INI_PARA_ENABLE_PLN_PRESEARCH, INI_PARA_MPP_FILE_INI, INI_PARA_MPP_INI,
                 INI_PARA_ENABLE_ECS, INI_PARA_DFS_INI, INI_PARA_ZPC_MODE, INI_PARA_HP_DDL_LOCK_MODE,
                 INI_PARA_PARALLEL_POLICY, INI_PARA_ENABLE_MONITOR, INI_PARA_ENABLE_MONITOR_BP})
            set_live(n, 0);
        for (const Word& w : c.words)
            set_live(w.number, w.value);
        EXPECT_EQ(c.pred(nullptr), c.want);
    }
}

} // namespace
