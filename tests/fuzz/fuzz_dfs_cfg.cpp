/* zqdfs.ini images and packed DFS records: an accepted file has one to
   three nodes with terminated hosts, and its packed form unpacks to the
   same packed form; a packed form is taken whole or not at all. */
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_memfd.h"
#include "instcfg/dfs_cfg.h"

namespace {

std::vector<uint8_t> packed()
{
    std::vector<uint8_t> out(DFS_CFG_PACK_MAX);
    out.resize(dfs_cfg_sys_pack(out.data(), DFS_CFG_PACK_MAX));
    return out;
}

void check_dfs_record()
{
    const dfs_cfg_sys* r = dfs_cfg_sys_get();
    FUZZ_CHECK(r->n_node <= DFS_CFG_MAX_NODES);
    for (const auto& h : r->hosts)
        FUZZ_CHECK(std::memchr(h, '\0', sizeof h) != nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 15)
        return 0;
    dfs_cfg_sys_deinit();
    if (data[0] & 1) {
        const std::vector<uint8_t> before = packed();
        const int32_t rc = dfs_cfg_sys_unpack(data + 1, static_cast<uint32_t>(size - 1));
        check_dfs_record();
        if (rc != 0) {
            FUZZ_CHECK(packed() == before);
            return 0;
        }
    } else {
        const FuzzMemFile file("zqdfs.ini", std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
        if (!file.ok())
            return 0;
        const int32_t rc = dfs_cfg_sys_init(file.path());
        check_dfs_record();
        if (rc != 0) {
            FUZZ_CHECK(dfs_cfg_sys_get()->n_node == 0);
            return 0;
        }
        FUZZ_CHECK(dfs_cfg_sys_get()->n_node >= 1);
    }
    const std::vector<uint8_t> first = packed();
    if (first.empty())
        return 0;
    dfs_cfg_sys_deinit();
    FUZZ_CHECK(dfs_cfg_sys_unpack(first.data(), static_cast<uint32_t>(first.size())) == 0);
    FUZZ_CHECK(packed() == first);
    return 0;
}
