/* A fixture for the client tests that start the library themselves: the
   library is fully shut down and its service file is looked for in the
   test's own folder; afterwards the library is started again as at load. */
#ifndef ZIZ_TESTS_CLIENT_STOPPED_LIBRARY_H
#define ZIZ_TESTS_CLIENT_STOPPED_LIBRARY_H

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/api_trace.h"
#include "client/module.h"
#include "client/zpi_init.h"
#include "common/compress.h"
#include "seam.h"
#include "temp_dir.h"

namespace ziz_test {

class StoppedLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        /* Other tests of the program reset the module record directly;
           give the count the value that matches the flag again. */
        g_zpi_module.init_count = zpi_mdl_get_initialized() ? 1 : 0;
        shut_down();
        env_.emplace("ZI_VIR_PATH", dir_.path().c_str());
    }

    void TearDown() override
    {
        shut_down();
        env_.reset();
        seam_.restore();
        zpi_trace_init("0");
        zpi_init();
    }

    static void shut_down()
    {
        while (zpi_mdl_get_initialized() != 0)
            zpi_module_deinit();
    }

    void write_conf(const std::string& text) { conf_path_ = dir_.write("zi_vir.conf", text); }

    TempDir dir_;
    std::optional<ScopedEnv> env_;
    std::string conf_path_;
    ScopedSeam seam_;
};

} // namespace ziz_test

#endif
