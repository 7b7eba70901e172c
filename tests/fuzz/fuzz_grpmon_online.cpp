/* The group monitor's online addition from arbitrary text: the pair
   parser's rest always moves forward within the text, and an addition
   either lists exactly one more group or changes nothing. */
#include <cstring>
#include <string>

#include "cluster/mon_cfg.h"
#include "fuzz_check.h"
#include "paramfiles/other_ini_read.h"

namespace {

const char kFuzzGmonBase[] = "MON_NAME = gm\nGMON_PORT = 9000\nGMON_STARTUP_CMD = zqmonitor\n"
                             "[g0]\nMON_INST_OGUID = 1\nMON_DW_IP = 10.0.0.1:1\nMON_RAFT_PORT = 8000\n";

// Rebuilds the global configuration for each input, since it outlives a run: one group, g0, so
// that the counts checked after the addition start from 1.
void fuzz_gmon_base()
{
    // Destroy comes before the memset, which would wipe the list pointers through which the old
    // groups are reached.
    gmon_cfg_sys_destroy(&g_gmon_cfg_sys);
    memset(&g_gmon_cfg_sys, 0, sizeof g_gmon_cfg_sys);
    g_gmon_cfg_sys.dw_confirm = 1;
    g_gmon_cfg_sys.log_interval = 1;
    g_gmon_cfg_sys.log_file_size = 64;
    g_gmon_cfg_sys.gmon_restart_interval = 60;
    FUZZ_CHECK(ziz_paramfiles::read_other_image(nullptr, "zqgrpmon.ini", GMON_FILE_CODE, &g_gmon_cfg_sys,
                                                kFuzzGmonBase, sizeof kFuzzGmonBase - 1, nullptr) == 0);
    FUZZ_CHECK(gmon_cfg_sys_validate(&g_gmon_cfg_sys, nullptr, 0, nullptr) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    // Cuts the input at its first NUL, so that the end computed below is where the C string really
    // ends.
    text = text.c_str();
    // The pairs one after another.
    std::string pairs = text;
    char* p = pairs.data();
    const char* end = p + pairs.size();
    for (int n = 0; p != nullptr && *p != '\0' && n < 1000; n++) {
        char key[129];
        char value[513];
        char* rest = nullptr;
        if (gmon_cfg_parse_key_value_str(p, key, value, &rest) < 0)
            break;
        FUZZ_CHECK(strlen(key) >= 1 && strlen(key) <= 128 && strlen(value) >= 1 && strlen(value) <= 512);
        // The rest must lie strictly past p, so each round advances, and strictly before the
        // terminator, so used-up text has to give a null rest.
        FUZZ_CHECK(rest == nullptr || (rest > p && rest < end));
        p = rest;
    }
    fuzz_gmon_base();
    gmon_cfg_grp* group = nullptr;
    char message[GMON_MSG_SIZE];
    char shown[MON_NAME_MAX + 1];
    const int32_t rc = gmon_cfg_add_grp(&group, text.data(), "zqgrpmon.ini", message, shown);
    // Checked ahead of the result code: shown starts uninitialised, so a refused addition must
    // leave a terminated name in it too.
    FUZZ_CHECK(strlen(shown) <= MON_NAME_MAX);
    if (rc < 0) {
        FUZZ_CHECK(group == nullptr && gmon_cfg_sys_get()->n_grp == 1);
    } else {
        FUZZ_CHECK(group != nullptr && gmon_cfg_sys_get()->n_grp == 2 && gmon_cfg_sys_get()->grp_last == group);
        FUZZ_CHECK(group->n_line >= 1 && strlen(group->name) >= 1 && strlen(group->name) <= MON_NAME_MAX);
        // Freeing must also take the group off the global list, bringing the count from 2 back to
        // 1.
        gmon_cfg_grp_free(group);
        FUZZ_CHECK(gmon_cfg_sys_get()->n_grp == 1);
    }
    gmon_cfg_sys_destroy(&g_gmon_cfg_sys);
    return 0;
}
