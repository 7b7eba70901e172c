/* Virtual-machine parameter copies: where each field is filled from, the
   setters and their special values, hints with the way back, the rules
   that keep related fields consistent, and the environment's view of
   PARALLEL_POLICY. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "fake_cfg_host.h"
#include "params/ini_tenant_store.h"
#include "params/ini_vm.h"
#include "params_fixture.h"

namespace {

using ziz_test::set_live;
using ziz_test::set_live_double;

class VmParaTest : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        own_ = std::make_unique<ini_info>();
        memcpy(own_.get(), &global_ini_info, sizeof(ini_info));
        memset(&vm_, 0x5A, sizeof vm_);
    }
    void own(uint32_t number, uint32_t value)
    {
        ziz_params::store_u32(ziz_params::field_in(own_.get(), number), value);
    }
    std::unique_ptr<ini_info> own_;
    vm_para_hold vm_;
};

TEST_F(VmParaTest, HintsAndFieldsByNumber)
{
    uint32_t hints = 0;
    uint32_t fields = 0;
    for (uint32_t n = 0; n < INI_PARA_COUNT + 5; n++) {
        hints += ini_is_vm_hint(n);
        fields += ini_is_vm_ini(n);
    }
    EXPECT_EQ(hints, 47u);
    EXPECT_EQ(fields, 120u); // every field but DPRTSK_PARALLEL_NUM
    EXPECT_EQ(ini_is_vm_ini(INI_PARA_DPRTSK_PARALLEL_NUM), 0);
    EXPECT_EQ(ini_is_vm_ini(INI_PARA_UNDO_RETENTION), 1);
    EXPECT_EQ(ini_is_vm_ini(INI_PARA_BUFFER), 0);
    // MMT_GLOBAL_SIZE and the twelve rows after MMT_FLAG are no hints.
    EXPECT_EQ(ini_is_vm_hint(54), 0);
    EXPECT_EQ(ini_is_vm_hint(55), 1);
    EXPECT_EQ(ini_is_vm_hint(56), 1);
    for (uint32_t n = 57; n <= 67; n++)
        EXPECT_EQ(ini_is_vm_hint(n), 0) << n;
    EXPECT_EQ(ini_is_vm_hint(INI_PARA_PARALLEL_POLICY), 0);
    EXPECT_EQ(ini_is_vm_hint(INI_PARA_CTE_MAXRECURSION), 1);
}

TEST_F(VmParaTest, InitialisationTakesEachFieldFromItsSource)
{
    ziz_test::FakeCfgHost host;
    host.set_audit(0x1FE);
    // Session fields come from the session's record, system fields from
    // the live values, whatever the other record holds.
    own(INI_PARA_CTE_MAXRECURSION, 77);
    set_live(INI_PARA_CTE_MAXRECURSION, 1);
    own(INI_PARA_GLOBAL_EXTENT_SIZE, 99);
    set_live(INI_PARA_GLOBAL_EXTENT_SIZE, 32);
    own(INI_PARA_USE_DHASH_FLAG, 1);
    own(INI_PARA_SMALL_TABLE_THRESHOLD, 0);
    own(INI_PARA_BUFFER, 1000);
    own(INI_PARA_GLOBAL_PAGE_SIZE, 8192);
    own(INI_PARA_TIMEOUT, 7);
    own(INI_PARA_PARALLEL_POLICY, 19);
    set_live(INI_PARA_ENABLE_MONITOR, 0x102); // a byte field keeps the low byte
    set_live(INI_PARA_MAIL_INI, 1);           // read into the field of MAL_INI
    set_live(INI_PARA_DETERMIN_CACHE_SIZE, 5);
    set_live(INI_PARA_ENABLE_TMP_TAB_ROLLBACK, 1);
    set_live_double(INI_PARA_UNDO_RETENTION, 12.5);
    const uint64_t ver = ini_inc_global_vm_sysini_ver();
    EXPECT_EQ(ini_get_global_vm_sysini_ver(), ver);

    ini_init_vm_para_value(&env_, own_.get(), &vm_, 0);
    const vm_ini& v = vm_.ini;
    EXPECT_EQ(v.cte_maxrecursion, 77u);
    EXPECT_EQ(v.global_extent_size, 32u);
    EXPECT_EQ(v.use_dhash_flag, 2u);
    EXPECT_EQ(v.small_table_threshold, 2560u); // 1,024,000 / 8 pages, 2%
    EXPECT_EQ(v.timeout, 0u);
    EXPECT_EQ(v.ins_mode, 0u);
    EXPECT_EQ(v.enable_strict_check, 1u);
    EXPECT_EQ(v.enable_audit, 0xFEu);
    EXPECT_EQ(v.parallel_policy, 19u);
    EXPECT_EQ(v.enable_monitor, 2u);
    EXPECT_EQ(v.mal_ini, 1u);
    EXPECT_EQ(v.determin_cache_size, 5u << 20);
    EXPECT_EQ(v.enable_tmp_tab_rollback, 1u);
    EXPECT_DOUBLE_EQ(v.undo_retention, 12.5);
    EXPECT_EQ(vm_.sysini_ver, ver);
    EXPECT_EQ(ini_inc_global_vm_sysini_ver(), ver + 1);

    // A machine of kind 2 never rolls temporary tables back; a cache too
    // large for 32 bits saturates; without a session record the live one
    // is read; a page below 1 KiB gives a threshold of 0.
    set_live(INI_PARA_DETERMIN_CACHE_SIZE, 4096);
    set_live(INI_PARA_SMALL_TABLE_THRESHOLD, 0);
    set_live(INI_PARA_GLOBAL_PAGE_SIZE, 512);
    ini_init_vm_para_value(&env_, nullptr, &vm_, 2);
    EXPECT_EQ(vm_.ini.enable_tmp_tab_rollback, 0u);
    EXPECT_EQ(vm_.ini.determin_cache_size, 0xFFFFFFFFu);
    EXPECT_EQ(vm_.ini.cte_maxrecursion, 1u);
    EXPECT_EQ(vm_.ini.small_table_threshold, 0u);
    // Without an audit hook the switch is off.
    host.remove_slot(10);
    ini_init_vm_special_ini(&env_, &vm_, 0);
    EXPECT_EQ(vm_.ini.enable_audit, 0u);
}

TEST_F(VmParaTest, SystemFieldsSeeATenantsValue)
{
    ziz_test::FakeCfgHost host;
    host.set_tenancy(1);
    set_live(INI_PARA_ZPC_TENANCY, 1);
    ASSERT_EQ(ini_tenant_sys_init(nullptr), 0);
    ini_zqenv_attr_set_tenant_ini(&env_, 3);
    const uint64_t mode = 4;
    ini_tenant_ini_node_free(nullptr, env_.tenant,
        ini_tenant_mod_ini_mem(nullptr, INI_PARA_COMPATIBLE_MODE, 0, 2, &mode, env_.tenant));
    set_live(INI_PARA_COMPATIBLE_MODE, 2);
    ini_init_vm_para_value(&env_, nullptr, &vm_, 0);
    EXPECT_EQ(vm_.ini.compatible_mode, 4u);
    ini_init_vm_para_value(nullptr, nullptr, &vm_, 0);
    EXPECT_EQ(vm_.ini.compatible_mode, 2u);
    env_.tenant = nullptr;
    set_live(INI_PARA_ZPC_TENANCY, 0);
    ini_tenant_sys_deinit(nullptr);
}

TEST_F(VmParaTest, SettingOneField)
{
    ziz_test::FakeCfgHost host;
    ini_init_vm_para_value(nullptr, nullptr, &vm_, 0);
    vm_ini& v = vm_.ini;
    ini_set_vm_ini_value(&v, INI_PARA_USE_DHASH_FLAG, 1, 0);
    EXPECT_EQ(v.use_dhash_flag, 2u);
    ini_set_vm_ini_value(&v, INI_PARA_USE_DHASH_FLAG, 3, 0);
    EXPECT_EQ(v.use_dhash_flag, 3u);
    ini_set_vm_ini_value(&v, INI_PARA_ENABLE_MONITOR, 0x301, 0);
    EXPECT_EQ(v.enable_monitor, 1u);
    // The host's machine kind 2 turns the rollback of temporary tables off.
    host.set_vm_kind(2);
    ini_set_vm_ini_value(&v, INI_PARA_ENABLE_TMP_TAB_ROLLBACK, 1, 0);
    EXPECT_EQ(v.enable_tmp_tab_rollback, 0u);
    host.set_vm_kind(1);
    ini_set_vm_ini_value(&v, INI_PARA_ENABLE_TMP_TAB_ROLLBACK, 1, 0);
    EXPECT_EQ(v.enable_tmp_tab_rollback, 1u);
    // The copy does not store DPRTSK_PARALLEL_NUM through this setter.
    v.dprtsk_parallel_num = 4;
    ini_set_vm_ini_value(&v, INI_PARA_DPRTSK_PARALLEL_NUM, 9, 0);
    EXPECT_EQ(v.dprtsk_parallel_num, 4u);

    // A real value: UNDO_RETENTION alone, and no adjustment after it.
    v.hj_buf_global_size = 1000;
    v.hj_buf_size = 5000;
    ini_set_vm_ini_value(&v, INI_PARA_UNDO_RETENTION, 0, 33.25);
    EXPECT_DOUBLE_EQ(v.undo_retention, 33.25);
    EXPECT_EQ(v.hj_buf_size, 5000u);
    vm_ini before = v;
    ini_set_vm_ini_value(&v, INI_PARA_LPQ_MOTION_FACTOR, 0, 9.0);
    EXPECT_EQ(memcmp(&before, &v, sizeof v), 0);
    // A number without a field still runs the adjustment.
    ini_set_vm_ini_value(&v, INI_PARA_BUFFER, 1, 0);
    EXPECT_EQ(v.hj_buf_size, 500u);
    ini_set_vm_ini_value(nullptr, INI_PARA_BDTA_SIZE, 1, 0); // nothing to change
}

TEST_F(VmParaTest, HintSetterReportsTheOldValue)
{
    ziz_test::FakeCfgHost host;
    host.set_vm_kind(2);
    ini_init_vm_para_value(nullptr, nullptr, &vm_, 0);
    vm_ini& v = vm_.ini;
    v.parallel_policy = 2;
    uint32_t old = 0xDEAD;
    ini_set_vm_ini_hint_value(&v, INI_PARA_PARALLEL_POLICY, 8, &old); // setter only
    EXPECT_EQ(old, 2u);
    EXPECT_EQ(v.parallel_policy, 8u);
    v.enable_ecs_msg_check = 0xF1;
    ini_set_vm_ini_hint_value(&v, INI_PARA_ENABLE_ECS_MSG_CHECK, 0x203, &old);
    EXPECT_EQ(old, 0xF1u); // a byte field, zero-extended
    EXPECT_EQ(v.enable_ecs_msg_check, 3u);
    // The rollback field takes the value as it is here, whatever the kind.
    ini_set_vm_ini_hint_value(&v, INI_PARA_ENABLE_TMP_TAB_ROLLBACK, 1, nullptr);
    EXPECT_EQ(v.enable_tmp_tab_rollback, 1u);
    // Not a hint: nothing stored, nothing reported.
    const uint32_t level = v.max_sql_level;
    old = 0xDEAD;
    ini_set_vm_ini_hint_value(&v, INI_PARA_MAX_SQL_LEVEL, level + 1, &old);
    EXPECT_EQ(v.max_sql_level, level);
    EXPECT_EQ(old, 0xDEADu);
}

/* A memory object that hands out nodes until its budget is spent and
   counts what comes back. */
struct CountingMemobj {
    rt_memobj obj{};
    int budget = 100;
    std::vector<void*> freed;
    std::vector<std::unique_ptr<vm_hint>> owned;

    CountingMemobj()
    {
        obj.target = this;
        obj.alloc = [](mem_ctx*, void* t, uint64_t n, const char*, uint32_t) -> void* {
            auto* self = static_cast<CountingMemobj*>(t);
            if (n != sizeof(vm_hint) || self->budget-- <= 0)
                return nullptr;
            self->owned.push_back(std::make_unique<vm_hint>());
            return self->owned.back().get();
        };
        obj.free = [](mem_ctx*, void* t, void* p) {
            static_cast<CountingMemobj*>(t)->freed.push_back(p);
        };
    }
};

TEST_F(VmParaTest, HintListAppliedAndPutBack)
{
    ini_init_vm_para_value(nullptr, nullptr, &vm_, 0);
    vm_ini& v = vm_.ini;
    v.bdta_size = 256;
    v.cte_maxrecursion = 100;
    v.sort_flag = 0;
    vm_hint nodes[3] = {{INI_PARA_BDTA_SIZE, 1000, nullptr, nullptr},
        {INI_PARA_CTE_MAXRECURSION, 5, nullptr, nullptr}, {INI_PARA_SORT_FLAG, 2, nullptr, nullptr}};
    vm_hint_lst hints{3, &nodes[0], &nodes[2]};
    nodes[0].next = &nodes[1];
    nodes[1].prev = &nodes[0];
    nodes[1].next = &nodes[2];
    nodes[2].prev = &nodes[1];
    vm_hint_lst previous{0, nullptr, nullptr};
    CountingMemobj mem;
    ini_set_vm_ini_value_from_hint_lst_with_set_org(&env_, &vm_, &mem.obj, &hints, &previous, 1);
    EXPECT_EQ(v.bdta_size, 1000u);
    EXPECT_EQ(v.cte_maxrecursion, 5u);
    EXPECT_EQ(v.sort_flag, 2u);
    // The hint list is empty, its nodes given back; the previous values
    // are listed in the same order.
    EXPECT_EQ(hints.count, 0u);
    EXPECT_EQ(hints.first, nullptr);
    EXPECT_EQ(hints.last, nullptr);
    EXPECT_EQ(mem.freed, (std::vector<void*>{&nodes[0], &nodes[1], &nodes[2]}));
    ASSERT_EQ(previous.count, 3u);
    const uint64_t want[3][2] = {{INI_PARA_BDTA_SIZE, 256}, {INI_PARA_CTE_MAXRECURSION, 100},
        {INI_PARA_SORT_FLAG, 0}};
    const vm_hint* p = previous.first;
    for (const auto& w : want) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->number, w[0]);
        EXPECT_EQ(p->value, w[1]);
        p = p->next;
    }
    EXPECT_EQ(previous.last->prev->prev, previous.first);

    // Putting the previous values back restores the copy; without remove
    // the list stays, and a spent memory object skips the record.
    mem.budget = 1;
    vm_hint_lst again{0, nullptr, nullptr};
    ini_set_vm_ini_value_from_hint_lst_with_set_org(&env_, &vm_, &mem.obj, &previous, &again, 0);
    EXPECT_EQ(v.bdta_size, 256u);
    EXPECT_EQ(v.cte_maxrecursion, 100u);
    EXPECT_EQ(v.sort_flag, 0u);
    EXPECT_EQ(previous.count, 3u);
    EXPECT_EQ(again.count, 1u);
    EXPECT_EQ(again.first->value, 1000u);
    // Nothing happens for an empty list or a missing machine.
    vm_hint_lst empty{0, nullptr, nullptr};
    ini_set_vm_ini_value_from_hint_lst_with_set_org(&env_, &vm_, &mem.obj, &empty, &again, 1);
    ini_set_vm_ini_value_from_hint_lst_with_set_org(&env_, nullptr, &mem.obj, &previous, &again, 1);
    EXPECT_EQ(previous.count, 3u);
    EXPECT_EQ(again.count, 1u);
}

TEST_F(VmParaTest, RelatedFieldsKeptConsistent)
{
    struct Case {
        const char* what;
        uint32_t hj_buf, hj_blk, hj_global;
        uint32_t hagr_buf, hagr_blk, hagr_global;
        uint32_t sort_flag, sort_buf, sort_blk, sort_single, sort_global;
        uint32_t want_hj_buf, want_hj_blk, want_hagr_buf, want_hagr_blk;
        uint32_t want_sort_buf, want_sort_blk, want_sort_single;
    };
    const Case cases[] = {
        {"large global hash-join size", 400000, 10, 300000, 100, 10, 2000, 0, 50, 10, 10, 100,
            100000, 10, 100, 10, 50, 10, 10},
        {"small global hash-join size", 1500, 10, 1000, 100, 10, 2000, 0, 50, 10, 10, 100, 500,
            10, 100, 10, 50, 10, 10},
        // The block is cut to the buffer before the buffer itself is cut.
        {"block above buffer", 800, 900, 1000, 100, 10, 2000, 0, 50, 10, 10, 100, 800, 800, 100,
            10, 50, 10, 10},
        {"aggregation over its global", 1200000, 1, 100, 2000000, 3000000, 1500000, 0, 50, 10, 10,
            100, 50, 1, 500000, 500000, 50, 10, 10},
        {"aggregation halves", 10, 1, 100, 1000, 800, 1000, 0, 50, 10, 10, 100, 10, 1, 500, 500,
            50, 10, 10},
        {"sort left alone without bit 1", 10, 1, 100, 10, 1, 100, 1, 500, 600, 5, 100, 10, 1, 10,
            1, 500, 600, 5},
        {"sort chain, small global", 10, 1, 100, 10, 1, 100, 2, 500, 600, 5, 100, 10, 1, 10, 1,
            50, 50, 50},
        {"sort chain, large global", 10, 1, 100, 10, 1, 100, 2, 9000, 4000, 9999, 8000, 10, 1, 10,
            1, 2048, 2048, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vm_ini v{};
        v.hj_buf_size = c.hj_buf;
        v.hj_blk_size = c.hj_blk;
        v.hj_buf_global_size = c.hj_global;
        v.hagr_buf_size = c.hagr_buf;
        v.hagr_blk_size = c.hagr_blk;
        v.hagr_buf_global_size = c.hagr_global;
        v.sort_flag = c.sort_flag;
        v.sort_buf_size = c.sort_buf;
        v.sort_blk_size = c.sort_blk;
        v.sort_buf_single_size = c.sort_single;
        v.sort_buf_global_size = c.sort_global;
        ini_adjust_vm_para_value(&v);
        EXPECT_EQ(v.hj_buf_size, c.want_hj_buf);
        EXPECT_EQ(v.hj_blk_size, c.want_hj_blk);
        EXPECT_EQ(v.hagr_buf_size, c.want_hagr_buf);
        EXPECT_EQ(v.hagr_blk_size, c.want_hagr_blk);
        EXPECT_EQ(v.sort_buf_size, c.want_sort_buf);
        EXPECT_EQ(v.sort_blk_size, c.want_sort_blk);
        EXPECT_EQ(v.sort_buf_single_size, c.want_sort_single);
    }
    // In a ZPC the nesting of statements is capped at 128.
    vm_ini v{};
    v.hj_buf_global_size = v.hagr_buf_global_size = 100;
    v.max_sql_level = 500;
    ini_adjust_vm_para_value(&v);
    EXPECT_EQ(v.max_sql_level, 500u);
    set_live(INI_PARA_ZPC_MODE, 3);
    ini_adjust_vm_para_value(&v);
    EXPECT_EQ(v.max_sql_level, 128u);
    set_live(INI_PARA_ZPC_MODE, 0);
}

TEST_F(VmParaTest, ParallelPolicyAsTheEnvironmentSeesIt)
{
    ziz_test::FakeCfgHost host;
    set_live(INI_PARA_PARALLEL_POLICY, 0);
    own(INI_PARA_PARALLEL_POLICY, 2);
    vm_ini v{};
    v.parallel_policy = 16;
    zq_cfg_sess sess{};
    sess.sess_ini = own_.get();
    struct Case {
        bool with_vm;
        bool with_sess;
        uint32_t zpc_mode;
        int32_t trx_hook;
        uint32_t policy;
        int32_t new_lpq;
        int32_t trx_pll;
    } cases[] = {
        {true, true, 0, 0, 16, 1, 1},  // the machine's copy first
        {false, true, 0, 0, 2, 0, 0},  // then the session's record
        {false, false, 0, 0, 0, 0, 0}, // then the value by number
        {true, false, 1, 0, 16, 0, 1}, // in a ZPC no new LPQ, always parallel validation
        {true, true, 0, 1, 16, 1, 0},  // the host's answer 1 turns it off
    };
    for (const Case& c : cases) {
        env_.vm_ini = c.with_vm ? &v : nullptr;
        env_.sess = c.with_sess ? &sess : nullptr;
        set_live(INI_PARA_ZPC_MODE, c.zpc_mode);
        host.set_trx_pll(c.trx_hook);
        EXPECT_EQ(ini_get_parallel_policy_by_env(&env_), c.policy);
        EXPECT_EQ(is_new_lpq_by_env(&env_), c.new_lpq);
        EXPECT_EQ(is_trx_pll_validate_by_env(&env_), c.trx_pll) << c.with_vm << c.zpc_mode;
    }
    set_live(INI_PARA_ZPC_MODE, 0);
    env_.vm_ini = nullptr;
    env_.sess = nullptr;
    set_live(INI_PARA_PARALLEL_POLICY, 16);
    EXPECT_EQ(ini_get_parallel_policy_by_env(nullptr), 16u);
    EXPECT_EQ(is_new_lpq_by_env(nullptr), 1);
}

} // namespace
