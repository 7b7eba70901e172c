/* Address lists, related-parameter adjustments and derived lists. */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "base/event_log.h"
#include "os/mem_heap.h"
#include "paramfiles/ctl_paths.h"
#include "paramfiles/ini_adjust.h"
#include "paramfiles/ini_derived.h"
#include "paramfiles/ini_ip.h"
#include "paramfiles_fixture.h"
#include "text_table.h"

namespace ziz_test {
namespace {

// Checks how parameter texts become lists and how one parameter's value changes others. Address
// items are compared with a fixture table and node by node, with hex and node_bytes giving both
// address families one printable form; the event log's codes are read back through logged_codes.
// The other tests set live values, call an adjustment and read the results from the same global
// records, so the order of the steps within a test matters. Refused input is checked for its
// return code and often for what it leaves behind.
std::string hex(const uint8_t* p, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; i++) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

// Reads the event log's code list into a fixed array. A count of zero or below gives an empty
// vector, so a failure code is not used as a length.
std::vector<int32_t> logged_codes()
{
    int32_t codes[64];
    const int32_t n = elog_zqerr_arr_get(codes);
    return std::vector<int32_t>(codes, codes + (n > 0 ? n : 0));
}

std::string node_bytes(const ini_ip_node* n)
{
    if ((n->prefix & 0xFF000000u) == INI_IP_V6_MARK)
        return hex(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(n->addr)), 16);
    const uint32_t a = static_cast<uint32_t>(n->addr);
    return hex(reinterpret_cast<const uint8_t*>(&a), 4);
}

using ListsTest = FilesTest;

TEST_F(ListsTest, AddressItemsAgreeWithPythonsIpaddress)
{
    const TextTable table = read_text_table("tests/fixtures/paramfiles/cidr.tsv");
    const TextTableSection& cases = table.at("cidr");
    // Keeps a cut or nearly empty table from passing with hardly a case run.
    ASSERT_GT(cases.rows.size(), 20u);
    for (const TextTableRow& row : cases.rows) {
        // Columns as used here: the item, whether it is accepted, the family, the prefix length
        // and the address bytes in hex.
        const std::string& item = row.fields[0];
        ini_ip_lst list{};
        const int32_t rc = ini_invited_excluded_ip_validate(&env_, item.c_str(), nullptr, &list);
        if (row.fields[1] == "0") {
            EXPECT_EQ(rc, -2158) << item;
            EXPECT_EQ(list.count, 0u) << item;
            continue;
        }
        ASSERT_EQ(rc, 0) << item;
        ASSERT_EQ(list.count, 1u) << item;
        const uint32_t prefix = static_cast<uint32_t>(std::stoul(row.fields[3]));
        // The mark occupies the top byte and a prefix length is at most 128, so adding the two
        // cannot carry from one into the other.
        const uint32_t mark = row.fields[2] == "6" ? INI_IP_V6_MARK : 0;
        EXPECT_EQ(list.first->prefix, prefix + mark) << item;
        EXPECT_EQ(node_bytes(list.first), row.fields[4]) << item;
        ini_ip_lst_destroy(&list);
    }
}

TEST_F(ListsTest, AddressListTextsAndFailures)
{
    char text[INI_IP_TEXT_MAX + 1] = "untouched";
    ini_ip_lst list{};
    // One text with several allowances: blanks around an item, leading zeros read as decimal (010
    // is 10, not octal 8), a zone name after %, and one trailing comma. The stored text stays as
    // written; only the nodes are normalized.
    ASSERT_EQ(ini_invited_excluded_ip_validate(&env_, " 010.000.000.001 ,fe80::1%eth0,", text, &list), 0);
    EXPECT_STREQ(text, " 010.000.000.001 ,fe80::1%eth0,");
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(node_bytes(list.first), "0a000001");
    EXPECT_EQ(node_bytes(list.last), "fe800000000000000000000000000001");
    EXPECT_EQ(list.last->prev, list.first);
    // A refusal leaves both the text and the list as they were.
    EXPECT_EQ(ini_invited_excluded_ip_validate(&env_, "10.0.0.1,,10.0.0.2", text, &list), -2158);
    EXPECT_STREQ(text, " 010.000.000.001 ,fe80::1%eth0,");
    EXPECT_EQ(list.count, 2u);
    EXPECT_EQ(top_code(), -2158);
    ini_ip_lst copy{};
    ASSERT_EQ(ini_ip_lst_copy(&env_, &list, &copy), 0);
    ASSERT_EQ(copy.count, 2u);
    // The IPv6 bytes live outside the node, so the copy needs its own block; a shared pointer
    // would be released twice when both lists are destroyed.
    EXPECT_NE(copy.last->addr, list.last->addr);
    EXPECT_EQ(node_bytes(copy.last), node_bytes(list.last));
    ASSERT_EQ(ini_invited_excluded_ip_validate(&env_, "", text, &list), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.first, nullptr);
    // The copy owns its nodes, so emptying the source list left them alone and they must be
    // destroyed separately.
    ini_ip_lst_destroy(&copy);
    EXPECT_EQ(copy.count, 0u);
    char addr[64];
    char prefix[64];
    EXPECT_EQ(ini_ip_cidr_split(&env_, "  /24", 5, addr, prefix), -2158);
    // Blanks at both ends go, and each part of the address loses its leading zeros: 000 becomes 0
    // and 010 becomes 10. The length, 17, counts the blanks.
    ASSERT_EQ(ini_ip_cidr_split(&env_, " 000.010.0.000/8 ", 17, addr, prefix), 0);
    EXPECT_STREQ(addr, "0.10.0.0");
    EXPECT_STREQ(prefix, "8");
}

TEST_F(ListsTest, ErrorCodeListGoesToTheEventLog)
{
    struct Case {
        const char* text;
        int32_t rc;
        std::vector<int32_t> set; // codes the event log holds afterwards
    } cases[] = {
        {" -503 , -6007 ", 0, {-503, -6007}},
        {"1,,2", -843, {1, 2}},
        {"-1,2,", -843, {-1, 2}},
        {"4,x", -6803, {4}},
        {"5000000000", -843, {}},
    };
    // A refused list is not rolled back: 4,x keeps the 4 and returns the host hook's own -6803. An
    // empty item gives -843, but the codes on both sides of it are kept; 5000000000 does not fit
    // 32 bits and stores nothing.
    for (const Case& c : cases) {
        elog_zqerr_clear();
        EXPECT_EQ(ini_elog_err_arr_init(&env_, c.text), c.rc) << c.text;
        EXPECT_EQ(logged_codes(), c.set) << c.text;
    }
    elog_zqerr_clear();
    // A known code in the log shows whether the next calls touch it.
    elog_zqerr_set(7, 1);
    // Eleven items are refused as a whole: the 7 set before is still there, unlike the lists above
    // that fail on a single item.
    EXPECT_EQ(ini_elog_err_arr_init(&env_, "1,2,3,4,5,6,7,8,9,10,11"), -843);
    EXPECT_EQ(ini_elog_err_arr_init(&env_, ""), 0);
    EXPECT_EQ(logged_codes(), std::vector<int32_t>{7});
    // Without the host's number hook nothing is read and nothing is lost.
    global_cfg_hook.str2int = nullptr;
    // The hook table is put back by the fixture's HostHooks member when the test ends.
    EXPECT_EQ(ini_elog_err_arr_init(&env_, "8"), -843);
    EXPECT_EQ(logged_codes(), std::vector<int32_t>{7});
    elog_zqerr_clear();
}

TEST_F(ListsTest, PseudoNamesAndParallelPolicy)
{
    // Refused names return nothing, so the check is that the old name stays. ROWID is refused in
    // any case, and PHYROWID because the other pseudo column holds it.
    ini_set_pseudo_trxid_name(&env_, &global_ini_info, "rowid");
    EXPECT_STREQ(global_ini_info.pesudo_trxid_name, "TRXID");
    ini_set_pseudo_trxid_name(&env_, &global_ini_info, "phyrowid");
    EXPECT_STREQ(global_ini_info.pesudo_trxid_name, "TRXID");
    ini_set_pseudo_trxid_name(&env_, &global_ini_info, "MYTRX");
    EXPECT_STREQ(global_ini_info.pesudo_trxid_name, "MYTRX");
    // The clash is checked in both directions and without regard to case: MYTRX has just been
    // taken by the trxid name.
    ini_set_pseudo_phyrowid_name(&env_, &global_ini_info, "mytrx");
    EXPECT_STREQ(global_ini_info.pesudo_phyrowid_name, "PHYROWID");
    // One character more than the 128 a name may have.
    ini_set_pseudo_phyrowid_name(&env_, &global_ini_info, std::string(129, 'n').c_str());
    EXPECT_STREQ(global_ini_info.pesudo_phyrowid_name, "PHYROWID");

    // 20 in all; with MPP_INI on, the adjustment drops 16 and leaves 4.
    set_live(INI_PARA_PARALLEL_POLICY, 16 | 4);
    set_live(INI_PARA_MPP_INI, 1);
    set_live_double(INI_PARA_LPQ_MOTION_FACTOR, 58.0);
    set_live(INI_PARA_SQC_GI_NUM_PER_TAB, 1);
    EXPECT_EQ(ini_adjust_parallel_policy_value(&global_ini_info), 0);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_PARALLEL_POLICY), 4u);
    EXPECT_EQ(ini_get_double_value(nullptr, INI_PARA_LPQ_MOTION_FACTOR), 58.0);
    // Raised from 1 to 2 by the same call, while the motion factor kept its 58.0.
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_SQC_GI_NUM_PER_TAB), 2u);
    // With MPP_INI off and 16 as the whole policy, the call puts the motion factor, still 58.0
    // from above, to 2.0.
    set_live(INI_PARA_MPP_INI, 0);
    set_live(INI_PARA_PARALLEL_POLICY, 16);
    ini_adjust_parallel_policy_value(&global_ini_info);
    EXPECT_EQ(ini_get_double_value(nullptr, INI_PARA_LPQ_MOTION_FACTOR), 2.0);
}

TEST_F(ListsTest, CompatibilityModeReadjustment)
{
    // Mode 4 turns automatic commit on and leaves NUMBER_MODE alone; the group number takes over
    // the 12 worker threads.
    set_live(INI_PARA_COMPATIBLE_MODE, 4);
    set_live(INI_PARA_DDL_AUTO_COMMIT, 0);
    set_live(INI_PARA_NUMBER_MODE, 1);
    set_live(INI_PARA_STHD_FLAG, 2);
    set_live(INI_PARA_WORKER_THREADS, 12);
    ini_zpc_adjust_related_param_value(&env_);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_DDL_AUTO_COMMIT), 1u);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_NUMBER_MODE), 1u);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_STHD_GRP_NUM), 12u);
    // The second pass starts from what the first one left: NUMBER_MODE is still 1, so the 0 below
    // is the work of mode 1. The flag goes from 17 to 1, losing just the 16.
    set_live(INI_PARA_COMPATIBLE_MODE, 1);
    set_live(INI_PARA_SUBQ_CVT_SPL_FLAG, 16 | 1);
    ini_zpc_adjust_related_param_value(&env_);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_NUMBER_MODE), 0u);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_SUBQ_CVT_SPL_FLAG), 1u);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_DROP_CASCADE_VIEW), 1u);
}

TEST_F(ListsTest, ExcludedNames)
{
    const std::string long_name(129, 'L');
    // Five pieces by commas, three names kept: the empty one in the middle counts, the
    // 129-character one is dropped, and nothing follows the last comma.
    const std::string text = "DB1,," + long_name + ",db3,";
    ASSERT_EQ(ini_exclude_db_name_calc(text.c_str()), 0);
    const ini_db_name_lst* list = ini_get_exclude_db_name();
    ASSERT_EQ(list->count, 3u);
    EXPECT_STREQ(list->first->name, "DB1");
    EXPECT_STREQ(list->first->next->name, "");
    EXPECT_STREQ(list->last->name, "db3");
    // The same stored list answers both ways, as case is applied when a name is compared and not
    // when the list is built.
    set_live(INI_PARA_GLOBAL_STR_CASE_SENSITIVE, 0);
    EXPECT_EQ(is_exclude_db_name("DB3"), 1);
    set_live(INI_PARA_GLOBAL_STR_CASE_SENSITIVE, 1);
    EXPECT_EQ(is_exclude_db_name("DB3"), 0);
    EXPECT_EQ(is_exclude_db_name(long_name.c_str()), 0);
    ini_get_exclude_db_name_deinit();
    EXPECT_EQ(global_ex_dbname_inited, 0u);
    // The list header outlives the clean-up, so the pointer taken earlier may still be read; its
    // nodes may not.
    EXPECT_EQ(list->count, 0u);
    EXPECT_EQ(is_exclude_db_name("DB1"), 0);
}

TEST_F(ListsTest, HaSlotsRacListAndPredicates)
{
    const char* addrs[] = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"};
    for (const char* a : addrs)
        EXPECT_EQ(ini_ha_inst_check_ip_set(&global_ini_info, a), 0);
    // 100 is the answer when an address is not taken: here all five slots are in use.
    EXPECT_EQ(ini_ha_inst_check_ip_set(&global_ini_info, "10.0.0.6"), 100);
    EXPECT_EQ(ini_ha_inst_check_ip_set(&global_ini_info, std::string(65, '1').c_str()), 100);
    char slot[INI_HA_SLOT_SIZE];
    ini_ha_inst_check_ip_get(4, slot);
    EXPECT_STREQ(slot, "10.0.0.5");
    // Slot 4 is the last one; an index past it gives an empty text instead of reading beyond the
    // array.
    ini_ha_inst_check_ip_get(5, slot);
    EXPECT_STREQ(slot, "");
    // Slots 0 and 2 only.
    memset(global_ini_info.ha_other_inst_ip, 0, sizeof global_ini_info.ha_other_inst_ip);
    strcpy(global_ini_info.ha_other_inst_ip, "a");
    // Slots have a fixed width, so the third starts two widths in. The empty slot between must not
    // leave a second separator in the joined text.
    strcpy(global_ini_info.ha_other_inst_ip + 2 * INI_HA_SLOT_SIZE, "c");
    // Large enough for full slots: each text gives up its terminator for a separator, except the
    // last.
    char joined[INI_HA_SLOTS * INI_HA_SLOT_SIZE];
    ini_ha_inst_check_ip_to_str(joined);
    EXPECT_STREQ(joined, "a/c");

    static const uint32_t forbid[] = {3, 99};
    EXPECT_EQ(ini_rac_forbid_ini(3), 0);
    // Only the low 16 bits count: 0x10002 means two entries.
    ini_rac_forbid_set(0x10002u, forbid);
    EXPECT_EQ(ini_rac_forbid_count, 2);
    EXPECT_EQ(ini_rac_forbid_ini(99), 1);
    EXPECT_EQ(ini_rac_forbid_ini(4), 0);
    // The list is process-wide, so it is emptied again for the tests that follow.
    ini_rac_forbid_set(0, nullptr);

    for (uint32_t n : {INI_PARA_CTL_BAK_PATH, INI_PARA_CTL_BAK_NUM, INI_PARA_BAK_PATH, INI_PARA_DFS_PATH})
        EXPECT_EQ(ini_index_invalid_for_sp(n), 0);
    EXPECT_EQ(ini_index_invalid_for_sp(INI_PARA_CTL_PATH), 1);
    set_live(INI_PARA_DW_SUSPEND_TIME, 3);
    EXPECT_EQ(ini_get_async_suspend_timeout(&env_), 15u);
    // The leak switch turns the heap registry on and off with the value.
    set_live(INI_PARA_MEMORY_LEAK_CHECK, 0);
    EXPECT_EQ(ini_set_mem_leak_check(&env_, INI_PARA_MEMORY_LEAK_CHECK, 1), 0);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_MEMORY_LEAK_CHECK), 1u);
    EXPECT_EQ(g_heap_info.enabled, 1);
    EXPECT_EQ(ini_set_mem_leak_check(&env_, INI_PARA_MEMORY_LEAK_CHECK, 0), 0);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_MEMORY_LEAK_CHECK), 0u);
    EXPECT_EQ(g_heap_info.enabled, 0);
    set_live(INI_PARA_ENABLE_MONITOR, 1);
    EXPECT_EQ(ini_enable_monitor_sync_event(), 1);
}

TEST_F(ListsTest, ControlFilePathListsHoldOnePath)
{
    DataDir dir;
    const std::string ctl = dir.write("zq.ctl", "x");
    ctl_sys_init();
    temp_ctl_sys_init();
    // With flag 0 the file must exist, so the missing one is left out.
    ctl_sys_add_file(dir.file("missing.ctl").c_str(), 0);
    EXPECT_EQ(ctl_sys_get()->n_path, 0u);
    ctl_sys_add_file(ctl.c_str(), 0);
    ctl_sys_add_file(ctl.c_str(), 0);
    // Flag 1 skips the check for existence, but the list already holds its one path and takes no
    // other.
    ctl_sys_add_file(dir.file("other.ctl").c_str(), 1);
    EXPECT_EQ(ctl_sys_get()->n_path, 1u);
    EXPECT_EQ(ctl_sys_file_exist(ctl.c_str()), 1);
    // This file was never written; flag 1 lets it in all the same because the temporary list is
    // still empty.
    temp_ctl_sys_add_file(dir.file("zqtemp.ctl").c_str(), 1);
    EXPECT_EQ(temp_ctl_sys_file_exist(dir.file("zqtemp.ctl").c_str()), 1);
    EXPECT_EQ(temp_ctl_sys_get()->next_tsid, 5);
    ctl_sys_destory();
    temp_ctl_sys_destory();
    EXPECT_EQ(global_ctl_sys.first, nullptr);
}

} // namespace
} // namespace ziz_test
