/* Multi-instance initialisation files: a refused file leaves no
   instance; an accepted one has a list as long as its count, terminated
   texts, at most eight standbys per primary, each standby linked to a
   primary, and reads the same way twice. */
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "fuzz_memfd.h"
#include "instcfg/minit_cfg.h"

namespace {

uint32_t check_minit_list()
{
    const minit_cfg_sys* r = minit_cfg_sys_get();
    uint32_t n = 0;
    for (const minit_inst* i = r->first; i != nullptr; i = i->next, n++) {
        FUZZ_CHECK(std::memchr(i->name, '\0', sizeof i->name) != nullptr);
        FUZZ_CHECK(std::memchr(i->host, '\0', sizeof i->host) != nullptr);
        FUZZ_CHECK(std::memchr(i->db_path, '\0', sizeof i->db_path) != nullptr);
        FUZZ_CHECK(std::memchr(i->arch_path, '\0', sizeof i->arch_path) != nullptr);
        FUZZ_CHECK(i->n_standby <= MINIT_MAX_STANDBYS);
        uint32_t k = 0;
        for (const minit_inst* s = i->first_standby; s != nullptr; s = s->next_standby, k++)
            FUZZ_CHECK(s->sys_mode == MINIT_MODE_STANDBY && i->sys_mode == MINIT_MODE_PRIMARY);
        FUZZ_CHECK(k == i->n_standby);
    }
    FUZZ_CHECK(n == r->n_inst && n <= MINIT_MAX_INSTS);
    FUZZ_CHECK(std::memchr(r->db_name, '\0', sizeof r->db_name) != nullptr);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 15)
        return 0;
    const FuzzMemFile file("minit.ini", std::string(reinterpret_cast<const char*>(data), size));
    if (!file.ok())
        return 0;
    const int32_t rc = minit_cfg_sys_init(nullptr, file.path());
    const uint32_t n = check_minit_list();
    if (rc != 0) {
        FUZZ_CHECK(n == 0);
        return 0;
    }
    FUZZ_CHECK(minit_cfg_sys_init(nullptr, file.path()) == 0);
    FUZZ_CHECK(check_minit_list() == n);
    minit_cfg_sys_destroy();
    return 0;
}
