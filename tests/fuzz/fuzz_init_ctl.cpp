/* Initialisation control files: every setting line reaches the host whole
   and within 1,001 characters, sections give at most four nodes with
   unique upper-case names, and a parsed record validates (in a folder of
   its own) to nodes that all have a name, a port and their files. */
#include <ctype.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <string>

#include "fuzz_check.h"
#include "fuzz_config_dir.h"
#include "fuzz_memfd.h"
#include "instcfg/init_ctl.h"

namespace {

init_ctl_cfg* g_record = nullptr;

int32_t line(void*, const char* text)
{
    FUZZ_CHECK(strchr(text, '=') != nullptr && strlen(text) <= 1001);
    return 0;
}

init_ctl_cfg* record() { return g_record; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 14 || fuzz_config_dir() == nullptr)
        return 0;
    global_cfg_hook.init_ctl_line = reinterpret_cast<cfg_hook_any_fn>(line);
    global_cfg_hook.init_ctl_node = reinterpret_cast<cfg_hook_any_fn>(record);
    auto cfg = std::make_unique<init_ctl_cfg>();
    init_ctl_cfg_init(cfg.get());
    g_record = cfg.get();
    const FuzzMemFile file("init.ctl", std::string(reinterpret_cast<const char*>(data), size));
    if (!file.ok())
        return 0;
    char msg[INIT_CTL_MSG_SIZE];
    const int32_t rc = init_ctl_cfg_parse(nullptr, cfg.get(), file.path(), msg);
    FUZZ_CHECK(rc <= 0);
    FUZZ_CHECK(cfg->last_node >= -1 && cfg->last_node < INIT_CTL_NODE_MAX);
    for (int i = 0; i <= cfg->last_node; i++) {
        const char* name = cfg->nodes[i].inst_name;
        FUZZ_CHECK(name[0] != '\0' && strlen(name) <= 128);
        for (const char* p = name; *p != '\0'; p++)
            FUZZ_CHECK(!islower(static_cast<unsigned char>(*p)));
        for (int j = 0; j < i; j++)
            FUZZ_CHECK(strcasecmp(name, cfg->nodes[j].inst_name) != 0);
    }
    if (rc != 0)
        return 0;
    snprintf(cfg->system_path, sizeof cfg->system_path, "%s", fuzz_config_dir());
    cfg->zcr_seqno = 1;
    snprintf(cfg->zcr_path, sizeof cfg->zcr_path, "/dev/zcr");
    for (int i = 0; i <= cfg->last_node; i++) {
        snprintf(cfg->nodes[i].mal_host, sizeof cfg->nodes[i].mal_host, "127.0.0.1");
        cfg->nodes[i].mal_port = 5400;
    }
    const int32_t v = init_ctl_cfg_validate(nullptr, cfg.get(), msg);
    FUZZ_CHECK(v <= 0);
    if (v == 0)
        for (int i = 0; i <= cfg->last_node; i++) {
            const init_ctl_node& n = cfg->nodes[i];
            FUZZ_CHECK(n.inst_name[0] != '\0' && n.port != 0 && n.zqini_path[0] != '\0' && n.log_count == 2);
        }
    g_record = nullptr;
    return 0;
}
