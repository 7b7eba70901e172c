/* What the tests of the checked archive configuration share: MAL sites
   and timers read from typed fixtures, archive folders in a data folder
   (never in the temporary folder, which the checks refuse), and a start-up
   reading with the checks. */
#ifndef ZIZ_TESTS_INSTCFG_ARCH_FIXTURE_H
#define ZIZ_TESTS_INSTCFG_ARCH_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "base/ini_para_no.h"
#include "instcfg/arch_cfg.h"
#include "instcfg/mal_cfg.h"
#include "instcfg/timer_cfg.h"
#include "mal_fixture.h"
#include "timer_hooks.h"

namespace ziz_test {

/* One section of zqarch.ini. */
inline std::string arch_section(const std::string& name, const char* type, const std::string& dest,
                                const std::string& more = "")
{
    return "[" + name + "]\nARCH_TYPE = " + type + "\nARCH_DEST = " + dest + "\n" + more;
}

/* Archive folders may not lie in the system's temporary folder: they go in
   a folder beside the stand-in for it. */
class ArchValidTest : public MalRecordTest {
protected:
    void SetUp() override
    {
        MalRecordTest::SetUp();
        set_live(INI_PARA_ARCH_INI, 1);
        set_live(INI_PARA_TIMER_INI, 1);
        set_live(INI_PARA_MPP_INI, 0);
        set_live(INI_PARA_NETSVR_SHM_KEY, 0);
        // Archive files end ".log", as zq.ini names them.
        ini_enter();
        ini_set_str_value(INI_PARA_LOG_FILE_POSTFIX_NAME, "log");
        ini_leave();
        char err[MAL_CFG_ERR_BUF_SIZE] = "";
        const std::string mal = dir_.write("zqmal.ini", fixture_text("zqmal_arch.ini"));
        ASSERT_EQ(mal_cfg_sys_init(&env_, mal.c_str(), 1, err), 0) << err;
        dir_.write("zqtimer.ini", fixture_text("zqtimer_three.ini"));
        testing::internal::CaptureStderr();
        const int32_t rc = ntimer_cfg_sys_init(&env_, 1);
        const std::string printed = testing::internal::GetCapturedStderr();
        ASSERT_EQ(rc, 0) << printed;
        arch_cfg_sys_init_env();
    }
    void TearDown() override
    {
        ini_enter();
        ini_set_str_value(INI_PARA_LOG_FILE_POSTFIX_NAME, "");
        ini_leave();
        arch_cfg_sys_destroy();
        ntimer_cfg_sys_destroy();
        MalRecordTest::TearDown();
    }
    std::string with_dir(std::string text) const
    {
        for (size_t at = text.find("@DIR@"); at != std::string::npos; at = text.find("@DIR@"))
            text.replace(at, 5, arch_.path());
        return text;
    }
    // The start-up reading with its checks.
    int32_t init(const std::string& text, int32_t check_timers = 1)
    {
        arch_cfg_sys_destroy();
        dir_.write("zqarch.ini", with_dir(text));
        testing::internal::CaptureStderr();
        const int32_t rc = arch_cfg_sys_init(&env_, nullptr, check_timers, 1);
        out_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    // Read as it stands, without the checks.
    int32_t load(const std::string& text)
    {
        arch_cfg_sys_destroy();
        dir_.write("zqarch.ini", with_dir(text));
        testing::internal::CaptureStderr();
        const int32_t rc = arch_cfg_sys_init_with_check(&env_, nullptr, 0, 0, 0, 1);
        out_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    static const arch_cfg* named(const char* name)
    {
        for (const arch_cfg* a = g_arch_cfg_sys.first; a != nullptr; a = a->next)
            if (std::string(a->name) == name)
                return a;
        return nullptr;
    }

    TimerHooks hooks_;
    DataDir arch_;
    std::string out_;
};

}  // namespace ziz_test

#endif
