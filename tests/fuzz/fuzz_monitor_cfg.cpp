/* zqmonitor.ini from arbitrary bytes: what the reading and the checks
   accept stays within its bounds (33 lines of 16 addresses, hosts of 64
   characters, priorities 1 to 8), and a text without blank, comment or
   path lines reads the same as a message body. */
#include <strings.h>

#include <cstring>
#include <sstream>
#include <string>

#include "cluster/mon_cfg.h"
#include "fuzz_check.h"
#include "paramfiles/other_ini_read.h"
#include "params/ini_line.h"

namespace {

void fuzz_mon_bounds(const dwmon_cfg_sys& sys)
{
    FUZZ_CHECK(sys.n_grp >= 1 && sys.n_grp <= MON_GROUP_MAX && sys.n_inst >= 1);
    for (const dwmon_cfg_grp* g = sys.grp_first; g != nullptr; g = g->next) {
        FUZZ_CHECK(g->n_line >= 1 && g->n_line <= MON_DW_IP_LINES);
        for (uint32_t l = 0; l < g->n_line; l++) {
            FUZZ_CHECK(g->lines[l].n_addr >= 1 && g->lines[l].n_addr <= DWMON_DW_IP_ADDRS);
            FUZZ_CHECK(g->lines[l].priority >= 1 && g->lines[l].priority <= 8);
            for (uint32_t a = 0; a < g->lines[l].n_addr; a++) {
                FUZZ_CHECK(strlen(g->lines[l].hosts[a]) <= MON_HOST_MAX);
                FUZZ_CHECK(g->lines[l].ports[a] != 65535);
            }
        }
    }
}

/* Every line is a section or a key line, none blank or a comment, no
   section name is empty or over 16 characters (the message refuses it
   even where the file only replaces it by the next) and no key names a
   path, so the file's and the message's readings agree. A line is judged
   as both readers get it: without its leading blanks. */
bool fuzz_mon_plain(const std::string& text)
{
    if (text.find('\r') != std::string::npos || text.find('\0') != std::string::npos ||
        strcasestr(text.c_str(), "PATH") != nullptr || strcasestr(text.c_str(), "WALLET") != nullptr)
        return false;
    std::istringstream in(text);
    char name[INI_NAME_MAX + 1];
    for (std::string line; std::getline(in, line);) {
        if (line.size() >= INI_LINE_SIZE - 1)
            return false;
        line.erase(0, line.find_first_not_of(" \t"));
        if (ini_is_empty_line(line.c_str()) != 0)
            return false;
        std::string key(line.size() + 1, '\0'), value(line.size() + 1, '\0');
        if (ini_decode_subname(line.c_str(), name) != 0) {
            if (name[0] == '\0' || strlen(name) > MON_NAME_MAX)
                return false;
        } else if (ini_decode_line(line.c_str(), key.data(), value.data()) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    dwmon_cfg_sys sys;
    memset(&sys, 0, sizeof sys);
    sys.log_interval = 1;
    sys.log_file_size = 64;
    int32_t rc = ziz_paramfiles::read_other_image(nullptr, "zqmonitor.ini", DWMON_FILE_CODE, &sys, text.c_str(),
                                                  static_cast<uint32_t>(text.size()), nullptr);
    if (rc >= 0)
        rc = dwmon_cfg_sys_validate(&sys);
    if (rc < 0) {
        dwmon_cfg_sys_destroy(&sys);
        return 0;
    }
    fuzz_mon_bounds(sys);
    if (fuzz_mon_plain(text)) {
        dwmon_cfg_sys msg;
        FUZZ_CHECK(dwmon_cfg_sys_init_by_msg(nullptr, &msg, text.data(), static_cast<uint32_t>(text.size())) == 0);
        FUZZ_CHECK(msg.n_grp == sys.n_grp && msg.n_inst == sys.n_inst);
        FUZZ_CHECK(msg.bro_interval == sys.bro_interval && msg.vote_interval == sys.vote_interval);
        for (const dwmon_cfg_grp *a = sys.grp_first, *b = msg.grp_first; a != nullptr; a = a->next, b = b->next)
            FUZZ_CHECK(strcmp(a->name, b->name) == 0 && a->n_line == b->n_line && a->oguid == b->oguid);
        dwmon_cfg_sys_destroy(&msg);
    }
    dwmon_cfg_sys_destroy(&sys);
    return 0;
}
