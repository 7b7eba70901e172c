/* What the SQL-log tests share: the file lock made once, the live
   parameters with their defaults, and CONFIG_PATH naming a fresh folder. */
#ifndef ZIZ_TESTS_INSTCFG_SLOG_FIXTURE_H
#define ZIZ_TESTS_INSTCFG_SLOG_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "../paramfiles/paramfiles_fixture.h"
#include "base/ini_para_no.h"
#include "instcfg/slog_cfg.h"
#include "temp_dir.h"

namespace ziz_test {

class SlogFilesTest : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        static bool made = false;
        if (!made) {
            sqllog_ini_mutex_create();
            made = true;
        }
        set_live_text(INI_PARA_CONFIG_PATH, dir_.path().c_str());
    }
    std::string path() const { return dir_.path() + "/sqllog.ini"; }

    TempDir dir_;
};

}  // namespace ziz_test

#endif
