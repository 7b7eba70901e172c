/* Readers of parameter values against a writer under the parameter lock:
   each read sees one of the values written, never a torn word. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fake_cfg_host.h"
#include "params_fixture.h"
#include "params/ini_tenant_store.h"

namespace {

// Adds nothing to the base fixture but a suite name. The threads only record what they saw, and
// the main thread judges it after joining them.
class ParamsThreadsTest : public ziz_test::ParamsTest {};

TEST_F(ParamsThreadsTest, ReadersSeeWholeValuesWhileAWriterChangesThem)
{
    // In each value both 16-bit halves are equal, so a read mixing the two gives 0x0001FFFE or
    // 0xFFFE0001, which matches neither.
    constexpr uint32_t kLow = 0x00010001u;
    constexpr uint32_t kHigh = 0xFFFEFFFEu;
    ziz_test::set_live(INI_PARA_BUFFER, kLow);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; i++) {
        readers.emplace_back([&] {
            ready++;
            while (!stop.load()) {
                const uint32_t v = ini_get_value2(nullptr, INI_PARA_BUFFER);
                if (v != kLow && v != kHigh)
                    bad++;
                // The writer stores 0.5 to 99.5, so a negative rate was never written. This checks
                // the sign only, not the exact value.
                if (ini_get_double_value(nullptr, INI_PARA_CKPT_FLUSH_RATE) < 0)
                    bad++;
            }
        });
    }
    // Writing starts once all three readers are running; otherwise the loop could end before any
    // of them had read.
    while (ready.load() < 3)
        std::this_thread::yield();
    for (int i = 0; i < 20000; i++) {
        ini_enter();
        ziz_test::set_live(INI_PARA_BUFFER, i % 2 ? kHigh : kLow);
        ziz_test::set_live_double(INI_PARA_CKPT_FLUSH_RATE, i % 100 + 0.5);
        ini_leave();
    }
    // Must come before the joins, as the readers loop until they see it.
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace

namespace {

/* Eight sessions of one new tenant at once: one record, the same for all. */
TEST_F(ParamsThreadsTest, OneRecordForATenantCreatedFromManyThreads)
{
    ASSERT_EQ(ini_tenant_sys_init(nullptr), 0);
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<tenant_ini*> got(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++) {
        threads.emplace_back([&, i] {
            ready++;
            // Holds each thread until the last has arrived, so that the lookups for tenant 42
            // start close together and race to create the record.
            while (ready.load() < kThreads)
                std::this_thread::yield();
            int32_t code = -1;
            // Each thread writes only its own element, so the vector needs no lock; it is read
            // after the joins.
            got[i] = ini_find_tenant_ini_with_alloc(nullptr, 42, &code);
            const uint64_t v = static_cast<uint64_t>(i);
            tenant_ini_node* copy = ini_tenant_mod_ini_mem(nullptr, INI_PARA_BUFFER, 0, 2, &v, got[i]);
            ini_tenant_ini_node_free(nullptr, got[i], copy);
        });
    }
    for (auto& t : threads)
        t.join();
    for (tenant_ini* r : got)
        EXPECT_EQ(r, got[0]);
    EXPECT_EQ(ini_tenant_sys_get()->count, 1u);
    // Eight threads set the same parameter, so the list must hold one node, changed in place, and
    // not eight.
    EXPECT_EQ(got[0]->live_lst.count, 1u);
    ini_tenant_sys_deinit(nullptr);
}

}  // namespace

namespace {

/* A tenant's value changed, cleared and set again while sessions of the
   tenant read it: each read answers one of the values the tenant held or
   the live value, never a half-written or freed node. */
TEST_F(ParamsThreadsTest, TenantValueReadsAgainstItsChanges)
{
    ASSERT_EQ(ini_tenant_sys_init(nullptr), 0);
    ziz_test::FakeCfgHost host;
    host.set_tenancy(1);
    ziz_test::set_live(INI_PARA_ZPC_TENANCY, 1);
    // Differs from both tenant values, so a reader can tell which source answered.
    constexpr uint32_t kLive = 1000;
    constexpr uint64_t kA = 0x00010001u;
    constexpr uint64_t kB = 0xFFFEFFFEu;
    ziz_test::set_live(INI_PARA_BUFFER, kLive);
    int32_t code = -1;
    tenant_ini* t = ini_find_tenant_ini_with_alloc(nullptr, 7, &code);
    ASSERT_NE(t, nullptr);
    // Set before the readers start, so they can meet a tenant value from their first read.
    ini_tenant_ini_node_free(nullptr, t, ini_tenant_mod_ini_mem(nullptr, INI_PARA_BUFFER, 0, 2, &kA, t));
    constexpr int kReaders = 3;
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int> tenant_seen{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; i++) {
        readers.emplace_back([&] {
            // Each reader has its own context; what they share is the tenant record under test.
            zqenv env{};
            env.tenant = t;
            ready++;
            while (!stop.load()) {
                const uint32_t v = ini_get_value2(&env, INI_PARA_BUFFER);
                if (v != kA && v != kB && v != kLive)
                    bad++;
                else if (v != kLive)
                    tenant_seen++;
            }
        });
    }
    while (ready.load() < kReaders)
        std::this_thread::yield();
    for (int i = 0; i < 5000; i++) {
        const uint64_t v = i % 2 ? kB : kA;
        ini_tenant_ini_node_free(nullptr, t, ini_tenant_mod_ini_mem(nullptr, INI_PARA_BUFFER, 0, 2, &v, t));
        // On every seventh turn the value just set is cleared, and reads fall back to 1000 until
        // the next turn sets it again. That happens 715 times, at i = 0, 7 and so on up to 4998,
        // and the removed node is given back while readers are still running.
        if (i % 7 == 0)
            ini_tenant_ini_node_free(nullptr, t, ini_tenant_clear_ini_mem(nullptr, INI_PARA_BUFFER, 2, t));
    }
    stop = true;
    for (auto& th : readers)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    // Without this the test would also pass if the readers had seen nothing but the live value.
    EXPECT_GT(tenant_seen.load(), 0);
    ziz_test::set_live(INI_PARA_ZPC_TENANCY, 0);
    // The readers have been joined, so no context still points to the tenant.
    ini_tenant_sys_deinit(nullptr);
}

}  // namespace
