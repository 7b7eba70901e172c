/* The largest service network the ids allow, as zqnetsvr.ini text: the
   configuration node (id 0, CFG, 10.0.0.1:5000) and servers 1 to 894
   named S<i>, each with 16 users; the block encoder netsvr_block.py makes
   the same network from the same rule. */
#ifndef ZIZ_TESTS_INSTCFG_NETSVR_NETWORK_H
#define ZIZ_TESTS_INSTCFG_NETSVR_NETWORK_H

#include <string>

#include "instcfg/netsvr_cfg.h"

namespace ziz_test {

inline std::string largest_network_text(int servers = NETSVR_ID_MAX, int users = NETSVR_MAX_USERS)
{
    std::string text = "[NETCFG]\nNETSVR_ID = 0\nNETSVR_NAME = cfg\nNETSVR_ADDR = 10.0.0.1:5000\n";
    for (int i = 1; i <= servers; i++) {
        text += "[NETSVR]\nNETSVR_ID = " + std::to_string(i) + "\nNETSVR_NAME = S" + std::to_string(i)
            + "\nNETSVR_ADDR = 10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".1:"
            + std::to_string(6000 + i) + "\n";
        for (int k = 0; k < users; k++) {
            const int uid = (i - 1) * users + k;
            text += "[NETUSR]\nNETSVR_ID = " + std::to_string(i) + "\nNETUSR_ID = " + std::to_string(uid)
                + "\nNETUSR_NAME = U" + std::to_string(uid) + "\nNETUSR_ADDR = 10.9." + std::to_string(k) + "."
                + std::to_string(i % 250 + 1) + ":" + std::to_string(7000 + k) + "\n";
        }
    }
    return text;
}

} // namespace ziz_test

#endif
