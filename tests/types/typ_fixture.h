/* What the type-rule tests share: parameters with their defaults and set
   by number, the data-module settings restored after each test, a session
   with an error stack, and a short way to write a descriptor. */
#ifndef ZIZ_TESTS_TYPES_TYP_FIXTURE_H
#define ZIZ_TESTS_TYPES_TYP_FIXTURE_H

#include <gtest/gtest.h>

#include "../batch/batch_test_util.h"
#include "../params/params_fixture.h"
#include "types/dop_data.h"
#include "types/ntype.h"

namespace ziz_test {

inline ntype typ_desc(uint16_t code, uint16_t len = 0, uint16_t scale = 0)
{
    ntype d{};
    d.code = code;
    d.len = len;
    d.scale = scale;
    return d;
}

class TypTest : public ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        zqerr_stk_init_ex(&host_.err, tstk_.get(), 1);
    }
    void* s() { return &host_; }
    int32_t top() const { return tstk_->count == 0 ? 0 : tstk_->entries[tstk_->count - 1].code; }
    uint32_t depth() const { return tstk_->count; }

    DtaVarGuard dta_guard_;
    ziz_types::host_sess host_{};
    std::unique_ptr<zqerr_stk> tstk_ = std::make_unique<zqerr_stk>();
};

}  // namespace ziz_test

#endif
