/* A fixture for the tests of the module state: each test runs on a freshly
   initialised module whose /etc lies inside a temporary tree and without
   ZI_VIR_PATH, and the library's own module state comes back afterwards. */
#ifndef ZIZ_TESTS_CLIENT_FRESH_MODULE_H
#define ZIZ_TESTS_CLIENT_FRESH_MODULE_H

#include <gtest/gtest.h>

#include <stdint.h>

#include "client/module.h"
#include "seam.h"
#include "temp_dir.h"

namespace ziz_test {

class FreshModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        was_set_up_ = g_zpi_module.svc_hash != nullptr;
        saved_initialized_ = g_zpi_module.initialized;
        saved_count_ = g_zpi_module.init_count;
        if (was_set_up_)
            zpi_deinit_module_ele();
        seam_.root(root_.path());
        zpi_init_module_ele();
    }
    void TearDown() override
    {
        zpi_deinit_module_ele();
        seam_.restore();
        if (was_set_up_) {
            zpi_init_module_ele();
            g_zpi_module.initialized = saved_initialized_;
            g_zpi_module.init_count = saved_count_;
        }
    }

    TempDir root_;
    ScopedEnv no_vir_path_{"ZI_VIR_PATH", nullptr};
    ScopedSeam seam_;

private:
    bool was_set_up_ = false;
    uint8_t saved_initialized_ = 0;
    int32_t saved_count_ = 0;
};

} // namespace ziz_test

#endif
