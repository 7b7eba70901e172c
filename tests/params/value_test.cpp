/* Reading values by number: the tenancy slot asked only with a context, a
   tenant's node winning under tenancy, texts never null and kept texts
   wiped when they go, and the OS layer following a live value through its
   own parameter hook. */
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_cfg_host.h"
#include "fake_os_host.h"
#include "os/io_stat.h"
#include "params/ini_tenant.h"
#include "params/ini_tenant_store.h"
#include "params/ini_set.h"
#include "params_fixture.h"
#include "seam.h"

namespace {

using ziz_test::set_live;

// Tenant 7 gets its own compatible mode, motion factor and text, each unlike the live value, so a
// test can tell from the answer alone which source was read. For the mode the tenant holds 4 and
// the live record 2.
class ParamsValueTest : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        ASSERT_EQ(ini_tenant_sys_init(nullptr), 0);
        int32_t code = -1;
        tenant_ = ini_find_tenant_ini_with_alloc(nullptr, 7, &code);
        ASSERT_NE(tenant_, nullptr);
        const uint64_t mode = 4;
        const double factor = 3.5;
        put(INI_PARA_COMPATIBLE_MODE, TENANT_INI_VALUE_U32, &mode);
        put(INI_PARA_LPQ_MOTION_FACTOR, TENANT_INI_VALUE_F64, &factor);
        put(INI_PARA_ZCRS_IP, TENANT_INI_VALUE_TEXT, "TENANT");
        // Looked up only after put has made the node. A test may then change the node's tenant_id
        // in place.
        node_ = ini_find_tenant_ini_node(nullptr, INI_PARA_COMPATIBLE_MODE, 2, tenant_);
        ASSERT_NE(node_, nullptr);
        env_.tenant = tenant_;
        set_live(INI_PARA_COMPATIBLE_MODE, 2);
    }
    void TearDown() override
    {
        // The context lets go of the tenant first, so env_ does not keep pointing to a record of a
        // tenant system already taken down.
        env_.tenant = nullptr;
        ini_tenant_sys_deinit(nullptr);
    }
    void put(uint32_t number, uint16_t kind, const void* value)
    {
        // The inner call runs first and stores the value; the node it returns is the caller's to
        // give back, here at once.
        ini_tenant_ini_node_free(nullptr, tenant_,
            ini_tenant_mod_ini_mem(nullptr, number, kind, TENANT_INI_LIST_LIVE, value, tenant_));
    }
    tenant_ini_node* node_ = nullptr;
    tenant_ini* tenant_ = nullptr;
};

TEST_F(ParamsValueTest, TenancySlotIsAskedOnlyWithAContext)
{
    ziz_test::FakeCfgHost host;
    host.set_tenancy(1);
    set_live(INI_PARA_ZPC_TENANCY, 1);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_COMPATIBLE_MODE), 2u);
    // Tenancy is on in both the host and the live record, so the missing context alone keeps the
    // slot from being asked.
    EXPECT_EQ(host.calls(33), 0);
    EXPECT_EQ(ini_get_value2(&env_, INI_PARA_COMPATIBLE_MODE), 4u);
    EXPECT_EQ(host.calls(33), 1);
    struct Case {
        const char* what;
        int32_t slot_answer;
        uint32_t tenancy;
        uint16_t node_tenant;
        uint32_t want;
    };
    // Each of the first three rows spoils one condition. A slot answer of 2 counts as no, although
    // it is not zero. The row with everything on must stay last, because the checks after the loop
    // rely on the state it leaves.
    const Case cases[] = {{"slot answers 2", 2, 1, 7, 2}, {"tenancy off", 1, 0, 7, 2},
        {"node of another tenant", 1, 1, 8, 2}, {"all on", 1, 1, 7, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.set_tenancy(c.slot_answer);
        set_live(INI_PARA_ZPC_TENANCY, c.tenancy);
        node_->tenant_id = c.node_tenant;
        EXPECT_EQ(ini_get_value2(&env_, INI_PARA_COMPATIBLE_MODE), c.want);
    }
    // No node for another parameter: the live value.
    set_live(INI_PARA_JSON_MODE, 1);
    EXPECT_EQ(ini_get_value2(&env_, INI_PARA_JSON_MODE), 1u);
    // An empty slot answers the live value.
    host.remove_slot(33);
    // Everything else is still on from the last row, so the fall from 4 to 2 comes from the
    // removed slot.
    EXPECT_EQ(ini_get_value2(&env_, INI_PARA_COMPATIBLE_MODE), 2u);
}

TEST_F(ParamsValueTest, SessionReaderTestsTheMasterRoleInsteadOfTheSlot)
{
    ziz_test::FakeCfgHost host; // slot 33 answers 0
    set_live(INI_PARA_ZPC_TENANCY, 1);
    set_live(INI_PARA_ZPC_MODE, 1);
    EXPECT_EQ(ini_get_value(&env_, nullptr, INI_PARA_COMPATIBLE_MODE), 4u);
    EXPECT_EQ(ini_get_value_ex(&env_, INI_PARA_COMPATIBLE_MODE, 0), 4u);
    // The count has to be checked before the next call, since ini_get_value2 with a context does
    // ask the slot.
    EXPECT_EQ(host.calls(33), 0);
    EXPECT_EQ(ini_get_value2(&env_, INI_PARA_COMPATIBLE_MODE), 2u);
    // The other readers take the same branch.
    EXPECT_STREQ(ini_get_str_value(&env_, INI_PARA_ZCRS_IP), "TENANT");
    EXPECT_DOUBLE_EQ(ini_get_double_value(&env_, INI_PARA_LPQ_MOTION_FACTOR), 3.5);
    set_live(INI_PARA_ZPC_MODE, 2);
    // With mode 2 the master branch is no longer taken. This test sets no live factor, so 58.0 is
    // what the record already held.
    EXPECT_DOUBLE_EQ(ini_get_double_value(&env_, INI_PARA_LPQ_MOTION_FACTOR), 58.0);
}

TEST_F(ParamsValueTest, TextsAreNeverNull)
{
    EXPECT_STREQ(ini_get_str_value(nullptr, INI_PARA_SVR_LOG_NAME), "SLOG_ALL");
    EXPECT_STREQ(ini_get_str_value(nullptr, INI_PARA_BUFFER), "");
    strcpy(global_ini_info.load_table, "T1,T2");
    EXPECT_STREQ(ini_get_str_value(nullptr, INI_PARA_LOAD_TABLE), "T1,T2");
    strcpy(global_ini_info.load_htable_joined, "H1,H2");
    EXPECT_STREQ(ini_get_str_value(nullptr, INI_PARA_LOAD_HTABLE), "H1,H2");
    // A record never given its defaults has no list buffer yet.
    global_ini_info.rs_cache_tables = nullptr;
    // EXPECT_STREQ tells a null pointer from an empty text, so this fails if the reader passes the
    // null on.
    EXPECT_STREQ(ini_get_str_value(nullptr, INI_PARA_RS_CACHE_TABLES), "");
}

TEST_F(ParamsValueTest, KeptKeyTextsStayWhileHeldAndAreWipedWhenReleased)
{
    constexpr char kFirst[] = "RLOG-KEY-ONE-0123456789";
    constexpr char kSecond[] = "RLOG-KEY-TWO-9876543210";
    strcpy(global_ini_info.rlog_enc_key, kFirst);
    const char* first = ini_get_str_value(nullptr, INI_PARA_RLOG_ENC_KEY);
    EXPECT_STREQ(first, kFirst);
    strcpy(global_ini_info.rlog_enc_key, kSecond);
    // This read is needed for more than its check: it makes the second kept text, which the
    // release below must also wipe.
    EXPECT_STREQ(ini_get_str_value(nullptr, INI_PARA_RLOG_ENC_KEY), kSecond);
    // A replaced key's text is still whole for a caller that holds it.
    EXPECT_STREQ(first, kFirst);

    // At the release every block goes back without either key in it.
    ziz_test::ScopedSeam seam;
    int freed = 0;
    std::vector<std::string> found;
    // The replacement forwards to the real function, as a call through the replaced entry would
    // come back to itself.
    auto real_free = seam.real<&ziz_sys_table::free>();
    seam.replace<&ziz_sys_table::free>([&, real_free](void* p) {
        if (p != nullptr) {
            ++freed;
            // The block is copied before it is freed, while it may still be read. The usable size
            // takes in the slack behind the text, and the explicit length carries the search past
            // zero bytes.
            const std::string bytes(static_cast<const char*>(p), malloc_usable_size(p));
            for (const char* key : {kFirst, kSecond})
                if (bytes.find(key) != std::string::npos)
                    found.push_back(key);
        }
        real_free(p);
    });
    ziz_params::free_kept_texts();
    // A lower bound, as other texts kept earlier may be released in the same call.
    EXPECT_GE(freed, 2);
    EXPECT_EQ(found, std::vector<std::string>{});
}

TEST_F(ParamsValueTest, NullConcatenationFollowsModeAndSession)
{
    struct Case {
        uint32_t mode;
        uint32_t flag;
        int32_t want;
    };
    // With the flag off, modes 3, 4 and 7 answer 1 while 0 and 2 answer 0; the last row shows the
    // flag turning mode 2 to 1.
    const Case cases[] = {{0, 0, 0}, {3, 0, 1}, {4, 0, 1}, {7, 0, 1}, {2, 0, 0}, {2, 1, 1}};
    for (const Case& c : cases) {
        // The trace number joins both inputs: 21 means mode 2 with flag 1.
        SCOPED_TRACE(c.mode * 10 + c.flag);
        set_live(INI_PARA_COMPATIBLE_MODE, c.mode);
        set_live(INI_PARA_STR_NULL_OPS_COMPATIBLE, c.flag);
        EXPECT_EQ(ini_get_str_add_as_null(nullptr, nullptr), c.want);
    }
    // A session's own switch decides for it, unless its statement keeps
    // NULL strict; the context's session counts when none is given.
    auto own = std::make_unique<ini_info>();
    // A whole copy, so that only the field set below differs. It is shallow: a pointer such as
    // rs_cache_tables still leads to the live record's buffer.
    memcpy(own.get(), &global_ini_info, sizeof(ini_info));
    zq_cfg_sess_flags flags{};
    zq_cfg_sess sess{&env_, &flags, own.get(), nullptr};
    set_live(INI_PARA_COMPATIBLE_MODE, 2);
    set_live(INI_PARA_STR_NULL_OPS_COMPATIBLE, 1);
    ini_set_sess_value(nullptr, own.get(), INI_PARA_STR_NULL_OPS_COMPATIBLE, 0);
    // The live flag is 1 and the session's is 0, so an answer of 0 can only come from the session.
    EXPECT_EQ(ini_get_str_add_as_null(&sess, nullptr), 0);
    ini_set_sess_value(nullptr, own.get(), INI_PARA_STR_NULL_OPS_COMPATIBLE, 1);
    EXPECT_EQ(ini_get_str_add_as_null(&sess, nullptr), 1);
    env_.sess = &sess;
    EXPECT_EQ(ini_get_str_add_as_null(nullptr, &env_), 1);
    flags.stmt_null_strict = 1;
    EXPECT_EQ(ini_get_str_add_as_null(nullptr, &env_), 0);
    set_live(INI_PARA_COMPATIBLE_MODE, 4);
    // Mode 4 answered 1 in the table above, yet the strict statement still gives 0, so it outranks
    // the mode too.
    EXPECT_EQ(ini_get_str_add_as_null(&sess, nullptr), 0);
    // The session is a local of this test, so the fixture's context must not keep its address.
    env_.sess = nullptr;
}

TEST_F(ParamsValueTest, OsLayerFollowsALiveValueThroughItsHook)
{
    ziz_test::FakeOsHost os;
    os.set_handler(6, [](const ziz_test::FakeOsHost::Call& c) {
        return static_cast<int64_t>(ini_get_value(nullptr, nullptr, static_cast<uint32_t>(c.args[2])));
    });
    // Two sizes are tried so that a fixed default could not pass. The live value is set before the
    // init that reads it, and the deinit lets the next round start afresh.
    for (uint32_t ring : {32u, 96u}) {
        set_live(INI_PARA_ZSC_IOSPEED_RECENT_COUNT, ring);
        os_iostat_init(nullptr);
        EXPECT_EQ(os_iostat_get_record()->ring_size, ring);
        EXPECT_EQ(os.last(6).args[2], INI_PARA_ZSC_IOSPEED_RECENT_COUNT);
        os_iostat_deinit();
    }
}

TEST_F(ParamsValueTest, LockHoldersAreSerialised)
{
    ini_enter();
    // The try is refused even to the thread that holds the lock, so code under ini_enter must not
    // enter again.
    EXPECT_EQ(os_mutex2_try_enter(&ini_mutex), 0);
    ini_leave();
    EXPECT_EQ(os_mutex2_try_enter(&ini_mutex), 1);
    // The successful try took the lock, so it needs a leave of its own.
    ini_leave();
}

} // namespace
