/* zqmal.ini images through the generic reader into a caller's MAL record:
   an accepted image is written back as the file text, that text must be
   accepted again and give the same text, and no site slot beyond the
   record's count is ever filled. */
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "fuzz_memfd.h"
#include "instcfg/mal_cfg.h"
#include "instcfg/mal_cfg_low.h"
#include "paramfiles/other_ini_read.h"

namespace {

// A record with the global defaults a server starts from.
std::unique_ptr<mal_cfg_sys> fresh()
{
    auto r = std::make_unique<mal_cfg_sys>();
    std::memset(static_cast<void*>(r.get()), 0, sizeof *r);
    r->check_interval = 30;
    r->conn_fail_interval = 10;
    r->login_timeout = 15;
    r->send_threshold = 2048;
    r->buf_size = 64;
    r->vpool_size = 64;
    r->rdma_n_tsk = 10;
    return r;
}

int32_t read_mal(const std::string& bytes, mal_cfg_sys* record)
{
    const FuzzMemFile file("zqmal.ini", bytes);
    if (!file.ok())
        return 1;
    return ini_read_other_info_for_posix_low(nullptr, file.path(), 1, record);
}

// The writer's text for a record: it writes the process-wide one.
std::string text_of(const mal_cfg_sys& record)
{
    mal_cfg_sys* g = mal_cfg_sys_get();
    std::memcpy(static_cast<void*>(g), &record, sizeof record);
    g->self = nullptr;
    return ziz_instcfg::mal_file_text(nullptr);
}

bool empty_slot(const mal_cfg& s)
{
    static const mal_cfg zero{};
    return std::memcmp(&s, &zero, sizeof s) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 15)
        return 0;
    const std::string image(reinterpret_cast<const char*>(data), size);
    auto first = fresh();
    const int32_t rc = read_mal(image, first.get());
    FUZZ_CHECK(first->n_site <= MAL_CFG_MAX_SITES);
    if (first->n_site < MAL_CFG_MAX_SITES)
        FUZZ_CHECK(empty_slot(first->sites[first->n_site]));
    for (uint16_t i = 0; i < first->n_site; i++)
        FUZZ_CHECK(first->sites[i].seqno == i && first->sites[i].name[0] != '\0');
    if (rc < 0)
        return 0;
    const std::string text = text_of(*first);
    auto second = fresh();
    FUZZ_CHECK(read_mal(text, second.get()) >= 0);
    FUZZ_CHECK(second->n_site == first->n_site);
    FUZZ_CHECK(text_of(*second) == text);
    return 0;
}
