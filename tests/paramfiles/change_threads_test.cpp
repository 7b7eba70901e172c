/* Two run-time changes of scope 1 at once, each with its rewrite of
   zq.ini: the parameter lock orders them, so the file ends with both
   last values and memory agrees with it. Every change that runs a derived
   setter or a host hook under the lock returns, with its value set. */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "os/os_settings.h"
#include "paramfiles/ini_change.h"
#include "paramfiles/ini_valid.h"
#include "paramfiles_fixture.h"
#include "params/ini_set.h"
#include "wait.h"

namespace ziz_test {
namespace {

class ChangeThreadsTest : public ZqIniTest {};

TEST_F(ChangeThreadsTest, TwoChangesAtOnceBothLand)
{
    constexpr int kRounds = 12;
    std::atomic<int> ready{0};
    std::atomic<int> failed{0};
    auto changer = [&](const char* name, int64_t base) {
        return std::thread([&, name, base] {
            zqenv env{};
            ready++;
            while (ready.load() < 2)
                std::this_thread::yield();
            for (int i = 1; i <= kRounds; i++) {
                const int32_t rc = ini_set_para_value(&env, 1, name, num(base + i));
                if (rc != 0) {
                    failed++;
                    ADD_FAILURE() << name << " answered " << rc;
                }
            }
        });
    };
    std::thread a = changer("SORT_BUF_GLOBAL_SIZE", 5000);
    std::thread b = changer("FAST_ROLL_PAGES", 7000);
    a.join();
    b.join();
    EXPECT_EQ(failed.load(), 0);
    const std::string text = read_file(path_);
    EXPECT_EQ(value_of(text, "SORT_BUF_GLOBAL_SIZE"), std::to_string(5000 + kRounds));
    EXPECT_EQ(value_of(text, "FAST_ROLL_PAGES"), std::to_string(7000 + kRounds));
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_SORT_BUF_GLOBAL_SIZE), 5000u + kRounds);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_FAST_ROLL_PAGES), 7000u + kRounds);
}

std::atomic<uint32_t> heard_monitor_on{0};
std::atomic<uint32_t> heard_monitor_bp{0};
std::atomic<uint32_t> heard_sort{0};

int32_t derived_monitor_hook(void*, uint32_t) { return ++heard_monitor_on, 0; }
void derived_monitor_bp_hook(void*) { ++heard_monitor_bp; }
// A host that follows the sort quota by a parameter of its own: a setter by
// number under the lock the change holds.
void derived_sort_hook(uint32_t v)
{
    heard_sort = v;
    ini_set_value(INI_PARA_SORT_BLK_SIZE, 1);
}

class DerivedSettersTest : public ZqIniTest {
protected:
    void SetUp() override
    {
        ZqIniTest::SetUp();
        heard_monitor_on = 0;
        heard_monitor_bp = 0;
        heard_sort = 0;
        saved_ = global_cfg_hook;
        global_cfg_hook.monitor_on = reinterpret_cast<cfg_hook_any_fn>(derived_monitor_hook);
        global_cfg_hook.monitor_bp_on = reinterpret_cast<cfg_hook_any_fn>(derived_monitor_bp_hook);
        global_cfg_hook.sort_buf_notify = derived_sort_hook;
    }
    void TearDown() override
    {
        global_cfg_hook = saved_;
        ZqIniTest::TearDown();
    }
    /* Every change of the table returns with its value set; with
       caller_holds the calling thread holds the parameter lock around the
       change, and still holds it afterwards. */
    void every_derived_change(bool caller_holds);
    cfg_hook saved_;
};

void DerivedSettersTest::every_derived_change(bool caller_holds)
{
    char commit[] = "BATCH,NOWAIT";
    char mask[] = "2:3";
    struct Case {
        const char* name;
        uint32_t scope;
        void* value;
        std::function<bool()> set;
    } cases[] = {
        {"MEMORY_LEAK_CHECK", 0, num(1), [] { return ini_get_value2(nullptr, INI_PARA_MEMORY_LEAK_CHECK) == 1; }},
        {"MEMORY_LEAK_CHECK", 0, num(0), [] { return ini_get_value2(nullptr, INI_PARA_MEMORY_LEAK_CHECK) == 0; }},
        {"FAST_EXTEND_WITH_DS", 1, num(1), [] {
             return ini_get_value2(nullptr, INI_PARA_FAST_EXTEND_WITH_DS) == 1 && global_os_var.fast_extend == 1;
         }},
        {"ENABLE_MONITOR", 0, num(0), [] { return ini_get_value2(nullptr, INI_PARA_ENABLE_MONITOR) == 0; }},
        {"ENABLE_MONITOR", 1, num(1), [] {
             return ini_get_value2(nullptr, INI_PARA_ENABLE_MONITOR) == 1 && heard_monitor_on == 1;
         }},
        {"ENABLE_MONITOR_BP", 0, num(1), [] {
             return ini_get_value2(nullptr, INI_PARA_ENABLE_MONITOR_BP) == 1 && heard_monitor_bp == 1;
         }},
        {"SORT_BUF_GLOBAL_SIZE", 1, num(4321), [] {
             return ini_get_value2(nullptr, INI_PARA_SORT_BUF_GLOBAL_SIZE) == 4321 && heard_sort == 4321
                 && ini_get_value2(nullptr, INI_PARA_SORT_BLK_SIZE) == 1;
         }},
        {"OLAP_FLAG", 0, num(1), [] {
             return ini_get_value2(nullptr, INI_PARA_OLAP_FLAG) == 1
                 && ini_get_double_value(nullptr, INI_PARA_SEL_RATE_EQU) == 0.2;
         }},
        {"COMMIT_WRITE", 1, commit, [] {
             return strcmp(global_ini_info.commit_write, "BATCH,NOWAIT") == 0
                 && global_ini_info.commit_write_wait == 0;
         }},
        {"SQL_TRACE_MASK", 0, mask, [] {
             return global_ini_info.sql_trace_mask_bits == ini_convert_sql_log_mask("2:3", 1)
                 && global_ini_info.sql_trace_mask_bits != 0;
         }},
    };
    for (const Case& c : cases) {
        int32_t rc = 1;
        bool held_after = !caller_holds;
        zqenv env{};
        finishes(std::string("the change of ") + c.name, [&] {
            if (caller_holds)
                ini_enter();
            rc = ini_set_para_value(&env, c.scope, c.name, c.value);
            held_after = ziz_params::ini_held_here();
            if (caller_holds)
                ini_leave();
        });
        EXPECT_EQ(rc, 0) << c.name;
        EXPECT_TRUE(c.set()) << c.name;
        EXPECT_EQ(held_after, caller_holds) << c.name;
    }
}

TEST_F(DerivedSettersTest, EveryChangeWithADerivedSetterReturnsWithItsValueSet)
{
    every_derived_change(false);
    // Nobody holds the lock any more.
    EXPECT_FALSE(ziz_params::ini_held_here());
    finishes("the lock once more", [] {
        ini_enter();
        ini_leave();
    });
}

// A host's monitor hook that reads parameters by name, as it finds them
// while the change holds the parameter lock.
std::atomic<int32_t> hook_read_rc{1};
std::atomic<uint32_t> hook_read_buffer{0};
int32_t reading_monitor_hook(void* ctx, uint32_t)
{
    uint32_t v = 0;
    double d = 0;
    int32_t rc = ini_get_para_value(ctx, 0, "BUFFER", &v);
    if (rc == 0)
        rc = ini_get_para_double_value(ctx, 0, "SEL_RATE_EQU", &d);
    hook_read_buffer = v;
    hook_read_rc = rc;
    return 0;
}

TEST_F(DerivedSettersTest, CallsByNameInsideTheCallersHoldReturn)
{
    every_derived_change(true);

    // Every read by name, and the change check, inside the caller's hold.
    zqenv env{};
    struct Read {
        const char* what;
        std::function<int32_t()> call;
        int32_t rc;
    };
    uint32_t u = 0;
    double d = 0;
    char text[INI_PATH_SIZE] = {};
    uint32_t scope = 1;
    uint32_t no_effect = 9;
    const std::vector<Read> reads = {
        {"ini_get_para_value from memory", [&] { return ini_get_para_value(&env, 0, "BUFFER", &u); }, 0},
        {"ini_get_para_value from zq.ini", [&] { return ini_get_para_value(&env, 1, "BUFFER", &u); }, 0},
        {"ini_get_para_double_value",
         [&] { return ini_get_para_double_value(&env, 0, "SEL_RATE_EQU", &d); }, 0},
        {"ini_get_para_string_value",
         [&] { return ini_get_para_string_value(&env, 1, "INSTANCE_NAME", text); }, 0},
        {"ini_para_is_integer_from_name", [] { return ini_para_is_integer_from_name("BUFFER"); }, 1},
        {"ini_para_is_double_from_name", [] { return ini_para_is_double_from_name("SEL_RATE_EQU"); }, 1},
        {"ini_set_para_value_check_valid", [&] {
             return ini_set_para_value_check_valid(&env, &scope, INI_PARA_SORT_BUF_GLOBAL_SIZE, num(4000),
                                                   &no_effect);
         }, 0},
    };
    for (const Read& r : reads) {
        int32_t rc = -1;
        bool held_after = false;
        finishes(std::string(r.what) + " inside the caller's hold", [&] {
            ini_enter();
            rc = r.call();
            held_after = ziz_params::ini_held_here();
            ini_leave();
        });
        EXPECT_EQ(rc, r.rc) << r.what;
        EXPECT_TRUE(held_after) << r.what;
    }
    EXPECT_EQ(u, 100u);  // the line of zq.ini
    EXPECT_STREQ(text, "ZQSVR");
    EXPECT_EQ(d, 0.2);

    // A monitor hook that reads by name during the change that calls it.
    global_cfg_hook.monitor_on = reinterpret_cast<cfg_hook_any_fn>(reading_monitor_hook);
    for (uint32_t change_scope : {0u, 1u}) {
        hook_read_rc = 1;
        int32_t rc = 1;
        finishes("an ENABLE_MONITOR change whose hook reads by name",
                 [&] { rc = ini_set_para_value(&env, change_scope, "ENABLE_MONITOR", num(1)); });
        EXPECT_EQ(rc, 0) << change_scope;
        EXPECT_EQ(hook_read_rc.load(), 0) << change_scope;
        EXPECT_EQ(hook_read_buffer.load(), ini_get_value2(nullptr, INI_PARA_BUFFER)) << change_scope;
    }
    EXPECT_FALSE(ziz_params::ini_held_here());
    finishes("the lock once more", [] {
        ini_enter();
        ini_leave();
    });
}

/* A reader keeps the text it was answered while a setter changes the
   parameter again and again: the text it holds stays readable and whole. */
TEST_F(ChangeThreadsTest, ATextAnsweredStaysValidWhileSettersChangeIt)
{
    constexpr int kRounds = 40;
    std::atomic<int> set_round{0};
    std::atomic<int> read_round{0};
    auto text_of_round = [](int i) { return std::string(600 + 10 * static_cast<size_t>(i), static_cast<char>('A' + i % 26)); };
    Thread setter("the setter", [&] {
        zqenv env{};
        for (int i = 1; i <= kRounds; i++) {
            std::string t = text_of_round(i);
            EXPECT_EQ(ini_set_para_value(&env, 0, "LOAD_TABLE", t.data()), 0);
            set_round = i;
            // Each new text is longer: the live text moves to a new buffer.
            await("the reader to take round " + std::to_string(i), [&] { return read_round.load() >= i; });
        }
    });
    Thread reader("the reader", [&] {
        for (int i = 1; i <= kRounds; i++) {
            await("the setter's round " + std::to_string(i), [&] { return set_round.load() >= i; });
            const char* held = ini_get_str_value(nullptr, INI_PARA_LOAD_TABLE);
            read_round = i;
            // The setter goes on to its next text; what was answered stays.
            if (i < kRounds)
                await("the setter's round " + std::to_string(i + 1),
                      [&] { return set_round.load() > i; });
            EXPECT_EQ(std::string(held), text_of_round(i)) << "round " << i;
        }
    });
    setter.join();
    reader.join();
    EXPECT_EQ(std::string(ini_get_str_value(nullptr, INI_PARA_LOAD_TABLE)), text_of_round(kRounds));
}

} // namespace
} // namespace ziz_test
