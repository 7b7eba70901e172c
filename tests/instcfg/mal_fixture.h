/* What the MAL tests share: zq.ini's values as an instance named ZQ_A on
   port 5236 with MAL_INI set sees them, the configuration folder in a
   temporary folder, and a fresh MAL record torn down after each test. */
#ifndef ZIZ_TESTS_INSTCFG_MAL_FIXTURE_H
#define ZIZ_TESTS_INSTCFG_MAL_FIXTURE_H

#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../paramfiles/paramfiles_fixture.h"
#include "base/ini_para_no.h"
#include "hex_fixture.h"
#include "instcfg/mal_cfg.h"
#include "paramfiles/ini_text.h"
#include "rewrite_faults.h"
#include "seam.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace ziz_test {

/* The path of a file of tests/fixtures/instcfg, and its text. */
inline std::string fixture_path(const char* name)
{
    return std::string(ZIZ_FIXTURES) + "/instcfg/" + name;
}
inline std::string fixture_text(const char* name)
{
    return read_file(fixture_path(name));
}

/* The bytes of a hex file of tests/fixtures/instcfg; a malformed file
   fails the test. */
inline std::vector<uint8_t> hex_fixture(const char* name)
{
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(parse_hex_fixture(fixture_text(name), out, error)) << error;
    return out;
}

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

/* Files of the folder other than the named one: a temporary left behind. */
inline int files_beside(const std::string& folder, const std::string& name)
{
    int n = 0;
    DIR* d = opendir(folder.c_str());
    for (dirent* e = readdir(d); e != nullptr; e = readdir(d))
        n += std::string(e->d_name) != "." && std::string(e->d_name) != ".." && std::string(e->d_name) != name;
    closedir(d);
    return n;
}

}  // namespace ziz_test

#endif
