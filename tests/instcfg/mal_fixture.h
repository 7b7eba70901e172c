/* What the MAL tests share: zq.ini's values as an instance named ZQ_A on
   port 5236 with MAL_INI set sees them, the configuration folder in a
   temporary folder, and a fresh MAL record torn down after each test. */
#ifndef ZIZ_TESTS_INSTCFG_MAL_FIXTURE_H
#define ZIZ_TESTS_INSTCFG_MAL_FIXTURE_H

#include "../paramfiles/paramfiles_fixture.h"
#include "base/ini_para_no.h"
#include "instcfg/mal_cfg.h"
#include "paramfiles/ini_text.h"
#include "temp_dir.h"

namespace ziz_test {

class MalRecordTest : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        ini_enter();
        ini_set_str_value(INI_PARA_INSTANCE_NAME, "ZQ_A");
        ini_set_str_value(INI_PARA_CONFIG_PATH, dir_.path().c_str());
        ini_leave();
        set_live(INI_PARA_PORT_NUM, 5236);
        set_live(INI_PARA_MAL_INI, 1);
        set_live(INI_PARA_DW_PORT, 0);
        set_live(INI_PARA_ARCH_INI, 0);
        mal_cfg_sys_pre_init();
    }
    void TearDown() override { mal_cfg_sys_destroy(); }

    TempDir dir_;
};

}  // namespace ziz_test

#endif
