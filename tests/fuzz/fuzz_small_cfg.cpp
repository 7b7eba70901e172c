/* zqradius.ini and zqap.ini images: a loaded RADIUS record holds its texts
   within their fields and a refused file leaves nothing loaded; an
   accepted zqap.ini holds values within their ranges, and the same image
   read twice gives the same record. */
#include <string.h>

#include <string>

#include "fuzz_check.h"
#include "fuzz_config_dir.h"
#include "instcfg/small_cfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 14 || fuzz_config_dir() == nullptr)
        return 0;
    const std::string image(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0) {
        if (!fuzz_config_put("zqradius.ini", image))
            return 0;
        const int32_t rc = radius_cfg_sys_init(nullptr);
        FUZZ_CHECK(rc <= 0);
        char server[RADIUS_SERVER_SIZE];
        const int32_t got = radius_cfg_get_value(RADIUS_ITEM_SERVER, server);
        FUZZ_CHECK(rc == 0 ? got == 0 : got == -992);
        if (got == 0) {
            FUZZ_CHECK(memchr(server, '\0', sizeof server) != nullptr);
            FUZZ_CHECK(memchr(g_radius_sys.secret, '\0', sizeof g_radius_sys.secret) != nullptr);
        }
        return 0;
    }
    if (!fuzz_config_put("zqap.ini", image))
        return 0;
    const std::string path = std::string(fuzz_config_dir()) + "/zqap.ini";
    const int32_t rc = zqap_cfg_init(nullptr, path.c_str(), 5000);
    FUZZ_CHECK(rc <= 0);
    if (rc != 0)
        return 0;
    const zqap_cfg_sys first = *zqap_cfg_get_sys();
    FUZZ_CHECK(first.port == 5000 || (first.port >= 1024 && first.port <= 65534));
    FUZZ_CHECK(first.log_flag <= 1 && first.log_switch_mode <= 2);
    FUZZ_CHECK(first.log_size == 0 || (first.log_size >= 64 && first.log_size <= 2048));
    FUZZ_CHECK(zqap_cfg_init(nullptr, path.c_str(), 5000) == 0);
    FUZZ_CHECK(memcmp(&first, zqap_cfg_get_sys(), sizeof first) == 0);
    return 0;
}
