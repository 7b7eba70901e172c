/* The tenant store: one record per id, nodes found by number and tenant,
   live and file-image values apart, the environment's tenant, a tenant's
   value winning in the getters under tenancy, and the forbidden rows. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_cfg_host.h"
#include "paramfiles/ini_write.h"
#include "paramfiles_fixture.h"
#include "params/ini_tenant_store.h"

namespace ziz_test {
namespace {

class TenantTest : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        ASSERT_EQ(ini_tenant_sys_init(&env_), 0);
    }
    void TearDown() override
    {
        env_.tenant = nullptr;
        ini_tenant_sys_deinit(&env_);
    }
    /* Sets a value and releases the copy the store hands back. */
    void put(tenant_ini* t, uint32_t number, uint16_t kind, uint32_t list, const void* v)
    {
        tenant_ini_node* copy = ini_tenant_mod_ini_mem(&env_, number, kind, list, v, t);
        ASSERT_NE(copy, nullptr);
        ini_tenant_ini_node_free(&env_, t, copy);
    }
};

TEST_F(TenantTest, OneRecordPerTenantAndTheEnvironmentsTenant)
{
    int32_t code = -1;
    tenant_ini* a = ini_find_tenant_ini_with_alloc(&env_, 7, &code);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(code, 0);
    // Only the low 16 bits of an id count.
    EXPECT_EQ(ini_find_tenant_ini_with_alloc(&env_, 0x10007, &code), a);
    EXPECT_EQ(ini_tenant_sys_get()->count, 1u);
    ini_zqenv_attr_set_tenant_ini(&env_, 9);
    tenant_ini* b = ini_zqenv_attr_get_tenant_ini(&env_);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->tenant_id, 9);
    EXPECT_EQ(ini_tenant_sys_get()->count, 2u);
    // The same tenant again keeps the record without a search.
    ini_tenant_sys_get()->inited = 0;
    ini_zqenv_attr_set_tenant_ini(&env_, 9);
    EXPECT_EQ(ini_zqenv_attr_get_tenant_ini(&env_), b);
    ini_tenant_sys_get()->inited = 1;
    ini_zqenv_attr_set_tenant_ini(&env_, 0x20000);  // low bits 0: cleared
    EXPECT_EQ(ini_zqenv_attr_get_tenant_ini(&env_), nullptr);
    // Records in insertion order; a copy is never listed.
    EXPECT_EQ(ini_tenant_sys_get()->first, a);
    EXPECT_EQ(ini_tenant_sys_get()->last, b);
    const uint64_t v = 5;
    put(a, INI_PARA_BUFFER, TENANT_INI_VALUE_U32, TENANT_INI_LIST_LIVE, &v);
    tenant_ini* c = ini_tenant_ini_cpy(&env_, a);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ini_find_tenant_ini(7), a);
    const tenant_ini_node* n = ini_find_tenant_ini_node(&env_, INI_PARA_BUFFER, TENANT_INI_LIST_LIVE, c);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->int_value, 5);
    ini_tenant_ini_free(&env_, c, 1);
    EXPECT_EQ(ini_tenant_sys_get()->count, 2u);
}

TEST_F(TenantTest, NodesByNumberTenantAndList)
{
    tenant_ini* t = ini_find_tenant_ini_with_alloc(&env_, 3, nullptr);
    ASSERT_NE(t, nullptr);
    const uint64_t live = 111;
    const uint64_t file = 222;
    put(t, INI_PARA_BUFFER, TENANT_INI_VALUE_U32, TENANT_INI_LIST_LIVE, &live);
    put(t, INI_PARA_BUFFER, TENANT_INI_VALUE_U32, TENANT_INI_LIST_FILE, &file);
    EXPECT_EQ(t->live_lst.count, 1u);
    EXPECT_EQ(t->file_lst.count, 1u);
    EXPECT_EQ(ini_find_tenant_ini_node(&env_, INI_PARA_BUFFER, 2, t)->int_value, 111);
    EXPECT_EQ(ini_find_tenant_ini_node(&env_, INI_PARA_BUFFER, 1, t)->int_value, 222);
    // A second change replaces the value, it adds no node.
    const uint64_t again = 333;
    put(t, INI_PARA_BUFFER, TENANT_INI_VALUE_U32, TENANT_INI_LIST_LIVE, &again);
    EXPECT_EQ(t->live_lst.count, 1u);
    EXPECT_EQ(ini_find_tenant_ini_node(&env_, INI_PARA_BUFFER, 2, t)->int_value, 333);
    // A node of another tenant in the same chain is passed over.
    tenant_ini_node* stray = ini_find_tenant_ini_node(&env_, INI_PARA_BUFFER, 2, t);
    stray->tenant_id = 4;
    EXPECT_EQ(ini_find_tenant_ini_node(&env_, INI_PARA_BUFFER, 2, t), nullptr);
    stray->tenant_id = 3;
    // Texts up to 257 characters; a longer one is refused and changes nothing.
    const std::string fits(257, 'x');
    const std::string over(258, 'y');
    put(t, INI_PARA_INSTANCE_NAME, TENANT_INI_VALUE_TEXT, 2, fits.c_str());
    EXPECT_EQ(ini_tenant_mod_ini_mem(&env_, INI_PARA_INSTANCE_NAME, TENANT_INI_VALUE_TEXT, 2, over.c_str(), t),
              nullptr);
    EXPECT_EQ(std::string(ini_find_tenant_ini_node(&env_, INI_PARA_INSTANCE_NAME, 2, t)->str_value), fits);
    // Clearing hands back the value and removes the node.
    tenant_ini_node* gone = ini_tenant_clear_ini_mem(&env_, INI_PARA_BUFFER, 2, t);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->int_value, 333);
    ini_tenant_ini_node_free(&env_, t, gone);
    EXPECT_EQ(ini_find_tenant_ini_node(&env_, INI_PARA_BUFFER, 2, t), nullptr);
    EXPECT_EQ(ini_tenant_clear_ini_mem(&env_, INI_PARA_BUFFER, 2, t), nullptr);
}

TEST_F(TenantTest, ATenantsValueWinsUnderTenancy)
{
    FakeCfgHost host;
    ini_zqenv_attr_set_tenant_ini(&env_, 12);
    tenant_ini* t = ini_zqenv_attr_get_tenant_ini(&env_);
    ASSERT_NE(t, nullptr);
    const uint64_t live = 4321;
    const uint64_t file = 8765;
    put(t, INI_PARA_BUFFER, TENANT_INI_VALUE_U32, TENANT_INI_LIST_LIVE, &live);
    put(t, INI_PARA_BUFFER, TENANT_INI_VALUE_U32, TENANT_INI_LIST_FILE, &file);
    set_live(INI_PARA_BUFFER, 1000);
    temp_ini_info.buffer = 2000;
    struct Case {
        int32_t hook;
        uint32_t tenancy;
        uint32_t mode;
        uint32_t value2;
        uint32_t file_value;
    } cases[] = {
        {1, 1, 1, 4321, 8765},  // the hook says so, tenancy on, an MP
        {0, 1, 1, 1000, 8765},  // the hook decides for ini_get_value2 alone
        {1, 0, 1, 1000, 2000},  // tenancy off
        {1, 1, 0, 4321, 2000},  // the file-image getters ask the role
    };
    for (const Case& c : cases) {
        host.set_tenancy(c.hook);
        set_live(INI_PARA_ZPC_TENANCY, c.tenancy);
        set_live(INI_PARA_ZPC_MODE, c.mode);
        EXPECT_EQ(ini_get_value2(&env_, INI_PARA_BUFFER), c.value2) << c.hook << c.tenancy << c.mode;
        EXPECT_EQ(ini_get_tmp_ini_value(&env_, INI_PARA_BUFFER), c.file_value) << c.hook << c.tenancy << c.mode;
        EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_BUFFER), 1000u);
    }
    tenant_ini_node* gone = ini_tenant_clear_ini_mem(&env_, INI_PARA_BUFFER, 2, t);
    ini_tenant_ini_node_free(&env_, t, gone);
    host.set_tenancy(1);
    set_live(INI_PARA_ZPC_TENANCY, 1);
    EXPECT_EQ(ini_get_value2(&env_, INI_PARA_BUFFER), 1000u);
    set_live(INI_PARA_ZPC_TENANCY, 0);
    set_live(INI_PARA_ZPC_MODE, 0);
}

/* A session stored in the environment brings its tenant along only on a
   ZPC master with tenancy on; a session without login information, or no
   session, leaves no tenant there. */
TEST_F(TenantTest, TheSessionsLoginChoosesTheTenant)
{
    zq_cfg_login login{31};
    zq_cfg_sess sess{};
    sess.login = &login;
    zq_cfg_sess bare{};
    struct Case {
        uint32_t mode;
        uint32_t tenancy;
        zq_cfg_sess* sess;
        bool had_tenant;      // the environment held tenant 5 before
        uint32_t tenant;      // 0: none afterwards
    } cases[] = {
        {1, 1, &sess, false, 31},
        {1, 1, &sess, true, 31},
        {1, 1, &bare, true, 0},      // no login information: cleared
        {1, 1, nullptr, true, 0},    // no session: cleared
        {1, 0, &sess, true, 5},      // tenancy off: the tenant stays as it was
        {2, 1, &sess, false, 0},     // not the master: nothing chosen
    };
    for (const Case& c : cases) {
        set_live(INI_PARA_ZPC_MODE, c.mode);
        set_live(INI_PARA_ZPC_TENANCY, c.tenancy);
        env_.tenant = nullptr;
        if (c.had_tenant)
            ini_zqenv_attr_set_tenant_ini(&env_, 5);
        ini_zqenv_attr_set_sess(&env_, c.sess);
        EXPECT_EQ(env_.sess, c.sess);
        const tenant_ini* t = ini_zqenv_attr_get_tenant_ini(&env_);
        EXPECT_EQ(t != nullptr ? t->tenant_id : 0u, c.tenant) << c.mode << c.tenancy;
    }
    set_live(INI_PARA_ZPC_MODE, 0);
    set_live(INI_PARA_ZPC_TENANCY, 0);
}

TEST_F(TenantTest, RowsATenantMayNotHold)
{
    EXPECT_EQ(ini_is_zpc_tenant_forbid_ini(INI_PARA_SVR_LOG), 1);
    EXPECT_EQ(ini_is_zpc_tenant_forbid_ini(INI_PARA_NO_USE_0), 1);
    EXPECT_EQ(ini_is_zpc_tenant_forbid_ini(INI_PARA_MEMORY_TARGET), 1);
    EXPECT_EQ(ini_is_zpc_tenant_forbid_ini(INI_PARA_PWD_POLICY), 1);  // fixed by the database
    EXPECT_EQ(ini_is_zpc_tenant_forbid_ini(INI_PARA_COMPATIBLE_MODE), 0);
    EXPECT_EQ(ini_is_zpc_tenant_forbid_ini(INI_PARA_BUFFER), 0);
}

}  // namespace
}  // namespace ziz_test
