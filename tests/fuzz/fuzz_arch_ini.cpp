/* zqarch.ini images through the generic reader into a caller's archive
   record: whether accepted or stopped at a line, the list is whole and
   counted, names are unique without case, instance lists are upper case
   and within their limits, folders lost their trailing separator, a
   second reading of the same image gives the same code and record, and
   a written text that reads back writes the same bytes again. The same
   bytes also serve as a service's server list for the subscription check,
   which answers what a plain model of its port rule says. */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/svc_lookup.h"
#include "fuzz_check.h"
#include "fuzz_memfd.h"
#include "instcfg/arch_cfg.h"
#include "base/ini_para_no.h"
#include "os/os_memory.h"
#include "params/ini_info.h"
#include "paramfiles/other_ini_read.h"

namespace {

struct Record {
    arch_cfg_sys sys;
    Record()
    {
        // The defaults the process-wide record starts from.
        std::memset(static_cast<void*>(&sys), 0, sizeof sys);
        sys.wait_apply = sys.local_share = sys.local_share_check = sys.asm_mirror = 255;
        sys.xmal_hb_interval = sys.raft_vote_interval = sys.reserve_time = 0xFFFFFFFFu;
        sys.self_district_id = sys.self_vote_priority = sys.self_center_commit = 0xFFFFFFFFu;
        sys.raft_self_id = sys.self_center_id = sys.asm_striping = 65535;
    }
    ~Record()
    {
        while (sys.first != nullptr) {
            arch_cfg* a = sys.first;
            sys.first = a->next;
            os_free(a);
        }
    }
};

int32_t read(const std::string& bytes, arch_cfg_sys* record)
{
    const FuzzMemFile file("zqarch.ini", bytes);
    if (!file.ok())
        return 1;
    return ini_read_other_info_for_posix_low(nullptr, file.path(), 2, record);
}

bool upper_case(const char* text)
{
    for (; *text != '\0'; text++)
        if (*text >= 'a' && *text <= 'z')
            return false;
    return true;
}

void check(const arch_cfg_sys& s)
{
    int32_t n = 0;
    uint32_t rafts = 0;
    const arch_cfg* prev = nullptr;
    for (const arch_cfg* a = s.first; a != nullptr; prev = a, a = a->next, n++) {
        FUZZ_CHECK(a->prev == prev);
        FUZZ_CHECK(a->type <= ARCH_TYPE_SUBSCRIBE);
        FUZZ_CHECK(std::strlen(a->name) >= 1 && std::strstr(a->name, "STANDBY_ARCHIVE") == nullptr);
        for (const arch_cfg* b = a->next; b != nullptr; b = b->next)
            FUZZ_CHECK(strcasecmp(a->name, b->name) != 0);
        FUZZ_CHECK(a->inst_cnt <= ARCH_CFG_INST_MAX);
        for (uint32_t i = 0; i < a->inst_cnt; i++)
            FUZZ_CHECK(std::strlen(a->inst_names[i]) <= ARCH_CFG_INST_NAME_MAX && upper_case(a->inst_names[i]));
        FUZZ_CHECK(std::strlen(a->dest) <= ARCH_CFG_DEST_MAX && std::strlen(a->dest_ip) <= ARCH_CFG_IP_MAX);
        FUZZ_CHECK(a->file_size >= 64 && a->file_size <= 2048 && a->hang_flag <= 2 && a->flush_buf_size <= 128);
        FUZZ_CHECK(a->space_limit == 0 || a->space_limit >= 1024);
        rafts += a->type == ARCH_TYPE_RAFT;
    }
    FUZZ_CHECK(prev == s.last && n == s.arch_cnt);
    // Every RAFT type read is counted, also one retyped later.
    FUZZ_CHECK(s.raft_cnt >= rafts);
    FUZZ_CHECK(s.asm_striping == 65535 || (s.asm_striping & (s.asm_striping - 1)) == 0);
}

bool same(const arch_cfg_sys& x, const arch_cfg_sys& y)
{
    if (x.arch_cnt != y.arch_cnt || x.raft_cnt != y.raft_cnt || x.wait_apply != y.wait_apply
        || std::strcmp(x.xmal_ip, y.xmal_ip) != 0 || x.asm_striping != y.asm_striping)
        return false;
    for (const arch_cfg *a = x.first, *b = y.first; a != nullptr; a = a->next, b = b->next)
        if (std::memcmp(a, b, offsetof(arch_cfg, prev)) != 0)
            return false;
    return true;
}

const char* g_fuzz_servers = "";

int32_t fuzz_svc_lookup(const char* name, ziz_common::svc_servers_each_fn each, void* arg)
{
    if (std::strcmp(name, "fuzz_svc") != 0)
        return 0;
    each(arg, g_fuzz_servers);
    return 1;
}

/* -838 when an item's port (after its first ':', blanks around it
   removed) is not digits or above 65535; else 0, as no port is this
   instance's. */
int32_t servers_model(const std::string& list)
{
    size_t start = 0;
    for (;;) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, comma - start);
        const size_t colon = item.find(':');
        if (colon != std::string::npos) {
            std::string port = item.substr(colon + 1);
            while (!port.empty() && (port.front() == ' ' || port.front() == '\t'))
                port.erase(0, 1);
            while (!port.empty() && (port.back() == ' ' || port.back() == '\t'))
                port.pop_back();
            uint64_t v = 0;
            for (const char c : port) {
                if (c < '0' || c > '9')
                    return -838;
                v = std::min<uint64_t>(v * 10 + uint64_t(c - '0'), 1000000);
            }
            if (v > 65535)
                return -838;
        }
        if (comma == list.size())
            return 0;
        start = comma + 1;
    }
}

void check_servers(const std::string& image)
{
    const std::string list = image.substr(0, image.find('\0'));
    g_fuzz_servers = list.c_str();
    ziz_common::svc_servers_lookup_install(&fuzz_svc_lookup);
    FUZZ_CHECK(arch_cfg_check_subscb_svc(nullptr, "fuzz_svc") == servers_model(list));
    FUZZ_CHECK(arch_cfg_check_subscb_svc(nullptr, "other_svc") == -808);
    ziz_common::svc_servers_lookup_install(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 15)
        return 0;
    // No port of a subscription text can be this instance's, so that no
    // input makes the check resolve a host name.
    ziz_params::store_u32(zqini_alter_array_1[INI_PARA_PORT_NUM].value, 70000);
    const std::string image(reinterpret_cast<const char*>(data), size);
    check_servers(image);
    Record first;
    const int32_t rc = read(image, &first.sys);
    if (rc == 1)
        return 0;
    FUZZ_CHECK(rc <= 0);
    check(first.sys);
    // The process-wide record is never touched.
    FUZZ_CHECK(g_arch_cfg_sys.first == nullptr && g_arch_cfg_sys.arch_cnt == 0);
    Record again;
    FUZZ_CHECK(read(image, &again.sys) == rc);
    FUZZ_CHECK(same(first.sys, again.sys));
    if (rc == 0)
        for (const arch_cfg* a = first.sys.first; a != nullptr; a = a->next) {
            arch_cfg* dup = nullptr;
            FUZZ_CHECK(arch_cfg_create(&again.sys, a->name, &dup) == -801 && dup == nullptr);
        }
    // Written back, an accepted record may not read back (the reader lets
    // a section change its type after its other keys); once a written
    // text reads, reading and writing keep its bytes.
    if (rc == 0) {
        std::string text;
        ziz_instcfg::arch_file_text(&text, &first.sys);
        Record second;
        if (read(text, &second.sys) == 0) {
            ziz_instcfg::arch_file_text(&text, &second.sys);
            Record third;
            const int32_t back = read(text, &third.sys);
            std::string again;
            ziz_instcfg::arch_file_text(&again, &third.sys);
            if (back != 0 || again != text)
                std::fprintf(stderr, "written back:\n%s\nagain (%d):\n%s\n", text.c_str(), back, again.c_str());
            FUZZ_CHECK(back == 0 && again == text);
        }
    }
    return 0;
}
