/* A connection for the tests of connection-level calls: the library
   started as at load, English messages in UTF-8, no TCP-detect thread, and
   one environment with one connection; what a login left is let go the
   way logout does (ports closed, state logged out) at the end. */
#ifndef ZIZ_TESTS_CLIENT_ENGLISH_CON_H
#define ZIZ_TESTS_CLIENT_ENGLISH_CON_H

#include <gtest/gtest.h>

#include <cstdint>

#include "base/code_page_ids.h"
#include "client/module.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_init.h"
#include <zizorevu/zpi.h>

namespace ziz_test {

class EnglishCon : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(zpi_module_init(), 0);
        lang_ = zpi_mdl_get_langid();
        code_ = zpi_mdl_get_local_coding();
        /* No TCP-detect thread: tests that later reset the module would
           leave it running unowned. */
        detect_ = zpi_mdl_get_tcp_detect();
        zpi_mdl_set_langid(ZPI_LANG_EN);
        zpi_mdl_set_local_coding(PG_UTF8);
        zpi_mdl_set_tcp_detect(0);
        ASSERT_EQ(zpi_alloc_env(&env_), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_alloc_con(env_, &con_), ZSQL_SUCCESS);
    }
    void TearDown() override
    {
        if (con_ != nullptr) {
            zpi_free_con_svr(c(), 1);
            if (c()->logged_in)
                zpi_set_con_logout(c());
            EXPECT_EQ(zpi_free_con(con_), ZSQL_SUCCESS);
        }
        if (env_ != nullptr) {
            EXPECT_EQ(zpi_free_env(env_), ZSQL_SUCCESS);
        }
        zpi_mdl_set_langid(lang_);
        zpi_mdl_set_local_coding(code_);
        zpi_mdl_set_tcp_detect(detect_);
    }

    zpi_con* c() const { return static_cast<zpi_con*>(con_); }

    zhenv env_ = nullptr;
    zhcon con_ = nullptr;

private:
    int32_t lang_ = 0;
    int32_t code_ = 0;
    uint8_t detect_ = 0;
};

}  // namespace ziz_test

#endif
