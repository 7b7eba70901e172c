/* zqnetsvr.ini images through start-up reading and validation: an
   accepted image leaves every user attached to a listed server or self,
   every record findable by id and name, and its rewritten text is
   accepted again and rewritten the same. */
#include <string>

#include "fuzz_check.h"
#include "fuzz_memfd.h"
#include "instcfg/netsvr_cfg.h"
#include "instcfg/netsvr_cfg_low.h"

namespace {

int32_t read_netsvr(const std::string& bytes)
{
    const FuzzMemFile file("zqnetsvr.ini", bytes);
    if (!file.ok())
        return 1;
    return netsvr_cfg_sys_init(nullptr, "SVR_B", file.path());
}

void check_server(const netsvr_cfg* s)
{
    FUZZ_CHECK(netsvr_cfg_find_by_id_low(s->id) == s);
    FUZZ_CHECK(netsvr_cfg_find_by_name_low(s->name) == s);
    FUZZ_CHECK(s->n_addr >= 1 && s->n_addr <= NETSVR_MAX_ADDR && s->n_port == s->n_addr);
    FUZZ_CHECK(s->n_usr <= NETSVR_MAX_USERS);
    uint32_t n = 0;
    for (const netusr_cfg* u = s->usr_first; u != nullptr; u = u->next, n++) {
        FUZZ_CHECK(u->svr == s && u->svr_id == s->id);
        FUZZ_CHECK(netusr_cfg_find_by_id_low(u->id) == u);
    }
    FUZZ_CHECK(n == s->n_usr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 15)
        return 0;
    const std::string image(reinterpret_cast<const char*>(data), size);
    const int32_t rc = read_netsvr(image);
    if (rc != 0) {
        netsvr_cfg_sys_destroy(nullptr);
        return 0;
    }
    const nts_cfg_sys* r = netsvr_cfg_sys_get();
    FUZZ_CHECK(r->netcfg != nullptr && r->n_usr == 0 && r->usr_first == nullptr);
    uint32_t n = 0;
    for (const netsvr_cfg* s = r->svr_first; s != nullptr; s = s->next, n++) {
        FUZZ_CHECK(s != r->self && s != r->netcfg);
        check_server(s);
    }
    FUZZ_CHECK(n == r->n_svr);
    if (r->self != nullptr && r->self != r->netcfg)
        check_server(r->self);
    const std::string text = ziz_instcfg::netsvr_file_text(r);
    FUZZ_CHECK(read_netsvr(text) == 0);
    FUZZ_CHECK(ziz_instcfg::netsvr_file_text(netsvr_cfg_sys_get()) == text);
    netsvr_cfg_sys_destroy(nullptr);
    return 0;
}
