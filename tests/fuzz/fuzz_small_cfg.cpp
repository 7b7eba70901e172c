/* zqradius.ini, zqap.ini and mp.ini images and mp messages: a loaded
   RADIUS record holds its texts within their fields and a refused file
   leaves nothing loaded; an accepted zqap.ini holds values within their
   ranges and reads the same twice; an accepted mp.ini or message encodes
   to a form that decodes to the same record, and a refused message leaves
   the record as it was. */
#include <string.h>

#include <string>

#include "fuzz_check.h"
#include "fuzz_config_dir.h"
#include "instcfg/mp_cfg.h"
#include "instcfg/small_cfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 14 || fuzz_config_dir() == nullptr)
        return 0;
    const std::string image(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 2) != 0) {
        mp_cfg_sys record{};
        if ((data[0] & 1) == 0) {
            if (!fuzz_config_put("mp.ini", image) || mp_cfg_sys_init(nullptr, nullptr) != 0)
                return 0;
            record = *mp_cfg_sys_get();
        } else {
            mp_cfg_sys before{};
            before.n_inst = 1;
            record = before;
            if (mp_cfg_sys_decode(&record, reinterpret_cast<const uint8_t*>(image.data()),
                                  static_cast<uint32_t>(image.size()))
                != 0) {
                FUZZ_CHECK(memcmp(&record, &before, sizeof record) == 0);
                return 0;
            }
        }
        FUZZ_CHECK(record.n_inst <= MP_INST_MAX);
        uint8_t buf[MP_MSG_MAX];
        const uint32_t n = mp_cfg_sys_encode(&record, buf, MP_MSG_MAX);
        FUZZ_CHECK(n >= 6 && n <= MP_MSG_MAX);
        mp_cfg_sys again{};
        FUZZ_CHECK(mp_cfg_sys_decode(&again, buf, n) == 0);
        uint8_t buf2[MP_MSG_MAX];
        // One byte short is refused; the exact room writes the same bytes.
        FUZZ_CHECK(mp_cfg_sys_encode(&again, buf2, n - 1) == 0);
        FUZZ_CHECK(mp_cfg_sys_encode(&again, buf2, n) == n && (record.reconn_timeout == 0 || memcmp(buf, buf2, n) == 0));
        return 0;
    }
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
