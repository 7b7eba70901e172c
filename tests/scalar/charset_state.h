/* The base fixture of the tests that select a database character set: it
   keeps the calculation settings and the installed multibyte-string
   functions as they were before each test and puts them back after it, so
   that tests run in any order. */
#ifndef ZIZ_TESTS_SCALAR_CHARSET_STATE_H
#define ZIZ_TESTS_SCALAR_CHARSET_STATE_H

#include <gtest/gtest.h>

#include <cstdint>

#include "scalar/calc_var.h"
#include "scalar/mb_string.h"

namespace ziz_scalar_test {

class CharsetState : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_var_ = global_calc_var;
        saved_fun_ = zq_mb_char_fun;
    }
    void TearDown() override
    {
        global_calc_var = saved_var_;
        zq_mb_char_fun = saved_fun_;
    }

    /* Selects the set and its case rules and installs the string functions
       that go with them; the defaults are a client's own (case-insensitive,
       enhanced case conversion on). */
    static void use_set(int32_t set, int32_t case_sensitive = 0, int32_t enhanced = 1)
    {
        global_calc_var.char_code = set;
        global_calc_var.case_sensitive = case_sensitive;
        global_calc_var.case_conversion_enhanced = enhanced;
        zq_init_mb_char_fun(nullptr);
        zq_init_mb_char_fun_ex();
    }

private:
    calc_var_t saved_var_{};
    zq_mb_char_fun_t saved_fun_{};
};

}  // namespace ziz_scalar_test

#endif
