/* What a watcher group takes from the watched instance's files, from
   arbitrary bytes: start-up commands completed with the instance's file,
   and a zqmal.ini and a zqarch.ini image read into the MAL record and an
   archive record, from which the group's destinations and remote watchers
   are filled. A completed command is the configured one, or exactly the
   configured one, a blank and the file when it starts the program itself
   (named in any case, followed by the end or a blank, no "SERVICE").
   Destinations copy the MAL sites they name; every remote watcher is a
   later site (by sequence) named by a destination of the chosen type, at
   the host its link magic picks; counts stay within their arrays and the
   watch type keeps its low byte; without a REALTIME or TIMELY destination,
   or without the group's own site, the group is refused. */
#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "cluster/dw2_cfg.h"
#include "fuzz_check.h"
#include "fuzz_memfd.h"
#include "instcfg/arch_cfg.h"
#include "instcfg/mal_cfg.h"
#include "os/os_memory.h"
#include "paramfiles/other_ini_read.h"

namespace {

/* The completion of one command against the rule, independently. */
void dw2n_check_command(const char* configured, const char* ini, const char* done, uint16_t flag,
                        const char* program)
{
    std::string upper(configured);
    if (upper.size() > 256)
        upper.resize(256);
    for (char& c : upper)
        c = (char)toupper((unsigned char)c);
    const size_t at = upper.find(program);
    const char after = at == std::string::npos ? 'x' : (at + strlen(program) < upper.size() ? upper[at + strlen(program)] : '\0');
    const bool starts = upper.find("SERVICE") == std::string::npos && at != std::string::npos &&
                        (after == '\0' || after == ' ');
    FUZZ_CHECK(flag == (starts ? 1 : 0));
    const std::string want = starts ? std::string(configured) + " " + ini : std::string(configured);
    FUZZ_CHECK(want.substr(0, 513) == done);
}

void dw2n_commands(FuzzedDataProvider& in)
{
    static dw2_group_cfg g;
    memset(&g, 0, sizeof g);
    snprintf(g.name, sizeof g.name, "g");
    snprintf(g.inst_startup_cmd, sizeof g.inst_startup_cmd, "%s", in.ConsumeRandomLengthString(256).c_str());
    snprintf(g.inst_ini, sizeof g.inst_ini, "%s", in.ConsumeRandomLengthString(256).c_str());
    snprintf(g.zcs_startup_cmd_cfg, sizeof g.zcs_startup_cmd_cfg, "%s", in.ConsumeRandomLengthString(256).c_str());
    snprintf(g.zcs_ini, sizeof g.zcs_ini, "%s", in.ConsumeRandomLengthString(256).c_str());
    g.inst_auto_restart = in.ConsumeBool() ? 1 : 0;
    memset(g.startup_cmd, 'q', 8);
    FUZZ_CHECK(dw2_cfg_cmd_str_validate(&g) == 0);
    if (g.inst_auto_restart == 1 && g.inst_startup_cmd[0] == '\0')
        FUZZ_CHECK(memcmp(g.startup_cmd, "qqqqqqqq", 8) == 0);
    else
        dw2n_check_command(g.inst_startup_cmd, g.inst_ini, g.startup_cmd, g.svr_cmd_flag, "ZQSERVER");
    FUZZ_CHECK(dw2_cfg_zcs_cmd_str_validate(&g) == 0);
    if (g.zcs_startup_cmd_cfg[0] != '\0')
        dw2n_check_command(g.zcs_startup_cmd_cfg, g.zcs_ini, g.zcs_startup_cmd, g.zcs_cmd_flag, "ZQZCS");
}

int32_t dw2n_read(const std::string& bytes, const char* name, uint32_t code, void* record)
{
    const FuzzMemFile file(name, bytes);
    if (!file.ok())
        return 1;
    return ini_read_other_info_for_posix_low(nullptr, file.path(), code, record);
}

void dw2n_free_archs(arch_cfg_sys* s)
{
    while (s->first != nullptr) {
        arch_cfg* a = s->first;
        s->first = a->next;
        os_free(a);
    }
}

bool dw2n_named_later(const arch_cfg_sys& arch, uint16_t wanted, uint16_t own_seqno, const mal_cfg* own,
                      const char* host, int32_t port)
{
    for (const arch_cfg* a = arch.first; a != nullptr; a = a->next) {
        if (a->type != wanted)
            continue;
        for (uint32_t i = 0; i < a->inst_cnt && i < ARCH_CFG_INST_MAX; i++) {
            const mal_cfg* s = mal_cfg_get_by_inst_name(a->inst_names[i]);
            if (s == nullptr || s->seqno <= own_seqno || s->dw_port != port)
                continue;
            if (strcmp(host, s->link_magic == own->link_magic ? s->mal_host : s->inst_host) == 0)
                return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 15)
        return 0;
    FuzzedDataProvider in(data, size);
    dw2n_commands(in);

    const std::string mal_image = in.ConsumeRandomLengthString(4096);
    const std::string arch_image = in.ConsumeRandomLengthString(4096);
    mal_cfg_sys_pre_init();
    if (dw2n_read(mal_image, "zqmal.ini", 1, mal_cfg_sys_get()) < 0) {
        mal_cfg_sys_destroy();
        return 0;
    }
    static arch_cfg_sys arch;
    memset(static_cast<void*>(&arch), 0, sizeof arch);
    if (dw2n_read(arch_image, "zqarch.ini", 2, &arch) < 0) {
        dw2n_free_archs(&arch);
        mal_cfg_sys_destroy();
        return 0;
    }
    static dw2_group_cfg g;
    memset(&g, 0, sizeof g);
    const mal_cfg_sys* mal = mal_cfg_sys_get();
    if (mal->n_site > 0 && in.ConsumeBool())
        snprintf(g.inst_name, sizeof g.inst_name, "%s",
                 mal->sites[in.ConsumeIntegralInRange<uint16_t>(0, mal->n_site - 1)].inst_name);
    else
        snprintf(g.inst_name, sizeof g.inst_name, "%s", in.ConsumeRandomLengthString(20).c_str());
    const uint16_t low = in.ConsumeIntegral<uint8_t>();
    g.type = low;
    const uint32_t mpp = in.ConsumeBool() ? 1 : 0;

    bool realtime = false, timely = false;
    for (const arch_cfg* a = arch.first; a != nullptr; a = a->next) {
        realtime = realtime || a->type == ARCH_TYPE_REALTIME;
        timely = timely || a->type == ARCH_TYPE_TIMELY;
    }
    const mal_cfg* own = mal_cfg_get_by_inst_name(g.inst_name);
    const int32_t r = dw2_set_tcp_conn_info(&arch, &g, mpp);
    FUZZ_CHECK(r == 0 || r == -803);
    if ((!realtime && !timely) || own == nullptr)
        FUZZ_CHECK(r == -803);
    FUZZ_CHECK((g.type & 0xFF) == low);
    if (r == 0) {
        const uint16_t wanted = realtime ? ARCH_TYPE_REALTIME : ARCH_TYPE_TIMELY;
        FUZZ_CHECK(((g.type >> 8) & 0xF) == wanted);
        FUZZ_CHECK((g.type >> 12) == (realtime && mpp != 0 ? 1 : 0));
        FUZZ_CHECK(g.arch_cnt <= DW2_ARCH_MAX && g.remote_cnt <= DW2_REMOTE_MAX);
        for (uint16_t k = 0; k < g.arch_cnt; k++) {
            const arch_cfg& a = g.archs[k];
            FUZZ_CHECK(a.type == wanted && memchr(a.name, 0, sizeof a.name) != nullptr);
            for (uint32_t i = 0; i < a.inst_cnt && i < ARCH_CFG_INST_MAX; i++) {
                const mal_cfg* s = mal_cfg_get_by_inst_name(a.inst_names[i]);
                FUZZ_CHECK(s != nullptr && a.runtime.mal_dw_port[i] == s->dw_port);
                FUZZ_CHECK(strncmp(a.runtime.mal_host[i], s->mal_host, 64) == 0);
                FUZZ_CHECK(strncmp(a.runtime.mal_inst_host[i], s->inst_host, 64) == 0);
            }
        }
        for (uint16_t k = 0; k < g.remote_cnt; k++)
            FUZZ_CHECK(dw2n_named_later(arch, wanted, own->seqno, own, g.remote_hosts[k], g.remote_ports[k]));
    }
    // The watcher address of every site, and of a name no site has.
    for (uint16_t i = 0; i < mal->n_site; i++) {
        char host[65];
        int32_t port = -1;
        const int32_t a = dw2_cfg_get_ip_port(&g, mal->sites[i].inst_name, host, &port);
        const mal_cfg* s = mal_cfg_get_by_inst_name(mal->sites[i].inst_name);
        FUZZ_CHECK(a == (s->dw_port == 0 && !dw2_type_is_local(g.type) ? -803 : 0));
        if (a == 0)
            FUZZ_CHECK(port == s->dw_port && strncmp(host, s->mal_host, 64) == 0);
    }
    char host[65];
    int32_t port = 0;
    if (mal_cfg_get_by_inst_name("NO SUCH INSTANCE NAME") == nullptr)
        FUZZ_CHECK(dw2_cfg_get_ip_port(&g, "NO SUCH INSTANCE NAME", host, &port) == -803);
    dw2n_free_archs(&arch);
    mal_cfg_sys_destroy();
    return 0;
}
