/* What the parameter tests share: fresh value records with their defaults,
   live values set by number, and a session context with an error stack. */
#ifndef ZIZ_TESTS_PARAMS_FIXTURE_H
#define ZIZ_TESTS_PARAMS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "common/err_catalog.h"
#include "params/ini_default.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "params/ini_sess.h"

namespace ziz_test {

inline void set_live(uint32_t number, uint32_t value)
{
    ziz_params::store_u32(zqini_alter_array_1[number].value, value);
}

inline void set_live_double(uint32_t number, double value)
{
    ziz_params::store_f64(zqini_alter_array_1[number].value, value);
}

/* The three records cleared and given their defaults, as start-up does. */
class ParamsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool created = false;
        if (!created) {
            ASSERT_EQ(ini_mutex_create(), 1);
            ASSERT_EQ(zqerr_sys_init(1, 1), 0);
            created = true;
        }
        global_sysinfo_load = 0;
        ini_arch_raft_cnt_register(0);
        for (ini_info* r : {&global_ini_info, &default_ini_info, &temp_ini_info}) {
            memset(r, 0, sizeof *r);
            ini_set_default_value_low(r, 0);
        }
        set_live(INI_PARA_GLOBAL_PAGE_SIZE, 8192);
        env_.err = &sess_;
        zqerr_stk_init_ex(&sess_, stk_.get(), 1);
    }

public:
    /* The code on top of the context's error stack, 0 when it is empty. */
    int32_t top_code() const
    {
        return stk_->count == 0 ? 0 : stk_->entries[stk_->count - 1].code;
    }

    std::unique_ptr<zqerr_stk> stk_ = std::make_unique<zqerr_stk>();
    zqerr_sess sess_{};
    zqenv env_{};
};

}  // namespace ziz_test

#endif
