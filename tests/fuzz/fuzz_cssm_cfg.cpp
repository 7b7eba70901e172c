/* zqcssm.ini from arbitrary bytes: at most 16 addresses with hosts of 64
   characters and ports below 65535 whatever the reading made of it, and
   what the check accepts has no two addresses alike. */
#include <strings.h>

#include <cstring>
#include <string>

#include "cluster/cssm_cfg.h"
#include "fuzz_check.h"
#include "paramfiles/other_ini_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    cssm_cfg_sys sys;
    memset(&sys, 0, sizeof sys);
    const int32_t rc = ziz_paramfiles::read_other_image(nullptr, "zqcssm.ini", CSSM_FILE_CODE, &sys, text.c_str(),
                                                        static_cast<uint32_t>(text.size()), nullptr);
    FUZZ_CHECK(sys.n_ip <= CSSM_IP_MAX && sys.oguid >= 0);
    for (uint32_t i = 0; i < sys.n_ip; i++)
        FUZZ_CHECK(strlen(sys.hosts[i]) <= 64 && sys.ports[i] >= 0 && sys.ports[i] < 65535);
    if (rc >= 0 && cssm_cfg_sys_validate(&sys) == 0) {
        FUZZ_CHECK(sys.n_ip >= 1);
        for (uint32_t i = 0; i < sys.n_ip; i++)
            for (uint32_t j = i + 1; j < sys.n_ip; j++)
                FUZZ_CHECK(sys.ports[i] != sys.ports[j] || strcasecmp(sys.hosts[i], sys.hosts[j]) != 0);
    }
    return 0;
}
