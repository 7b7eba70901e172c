/* A monitor's configuration sent by a watcher and applied by the monitor:
   the configuration text taken from the monitor message, built into a
   record and checked as a message body is, then written as zqmonitor.ini
   through the crash-safe rewrite, read back before it takes the file's
   name, and only then adopted. A refused message leaves the caller's
   record and the file as they were. */
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cluster/cfg_text.h"
#include "cluster/mon_cfg.h"
#include "cluster/mon_cfg_low.h"
#include "os/file_rewrite.h"
#include "paramfiles/other_ini_read.h"
#include "zizorevu/zq_watcher_msg.h"

namespace {

using ziz_cluster::kBadIni;
using ziz_cluster::kBadValue;
using ziz_cluster::kNoPath;
using ziz_cluster::mon_line;

constexpr int32_t kInvalidMsg = -6006;
/* The body's configuration text starts behind the monitor message's fixed
   part and the length of its text item. */
constexpr uint32_t kTextAt = 192;

/* The instance validation supplies when none is configured: not written,
   so that the file reads back into the same record. */
bool dwmon_supplied(const dwmon_cfg_sys* s, const dwmon_cfg_inst* i)
{
    return s->n_inst == 1 && i->inst_id == 0 && i->host[0] == '\0' && strcmp(i->name, "MON0") == 0;
}

/* What a check after the rename would refuse is refused before it: the
   new file read back must give the record that wrote it. */
struct DwmonReadBack {
    void* ctx;
    const char* path;
    const std::string* written;
};

int32_t dwmon_read_back(int fd, size_t length, void* arg)
{
    const auto* rb = static_cast<const DwmonReadBack*>(arg);
    std::string image(length, '\0');
    size_t done = 0;
    while (done < length) {
        const ssize_t r = pread(fd, &image[done], length - done, static_cast<off_t>(done));
        if (r <= 0)
            return -1;
        done += static_cast<size_t>(r);
    }
    auto again = std::make_unique<dwmon_cfg_sys>();
    const int32_t rc = ziz_cluster::dwmon_read_image(rb->ctx, again.get(), rb->path, image.data(),
                                                     static_cast<uint32_t>(image.size()));
    const bool same = rc >= 0 && ziz_cluster::dwmon_file_text(again.get()) == *rb->written;
    dwmon_cfg_sys_destroy(again.get());
    return same ? 0 : -1;
}

}  // namespace

namespace ziz_cluster {

std::string dwmon_file_text(const dwmon_cfg_sys* s)
{
    std::string out = "#zqmonitor configuration file\n\n";
    mon_line(out, "MON_DW_CONFIRM", s->dw_confirm);
    if (s->message_check != 0)
        mon_line(out, "MON_MESSAGE_CHECK", s->message_check);
    if (s->takeover_shutdown != 0)
        mon_line(out, "MON_TAKEOVER_SHUTDOWN", s->takeover_shutdown);
    if (s->log_path[0] != '\0')
        mon_line(out, "MON_LOG_PATH", s->log_path);
    if (s->log_interval != 1)
        mon_line(out, "MON_LOG_INTERVAL", s->log_interval);
    if (s->log_file_size != 64)
        mon_line(out, "MON_LOG_FILE_SIZE", s->log_file_size);
    const struct {
        const char* key;
        int64_t value;
    } when_set[] = {{"MON_LOG_SPACE_LIMIT", s->log_space_limit}, {"MON_LOG_FLAG", s->log_flag},
                    {"MON_HB_INTERVAL", s->hb_interval},        {"MON_BRO_INTERVAL", s->bro_interval},
                    {"MON_VOTE_INTERVAL", s->vote_interval},    {"MON_INST_NUM", s->inst_num},
                    {"MON_ID", s->mon_id},                      {"MON_MID", s->mon_mid}};
    for (const auto& k : when_set)
        if (k.value != 0)
            mon_line(out, k.key, k.value);
    if (s->wallet_location[0] != '\0')
        mon_line(out, "MON_WALLET_LOCATION", s->wallet_location);
    if (s->mon_name[0] != '\0')
        mon_line(out, "MON_NAME", s->mon_name);
    for (const dwmon_cfg_grp* g = s->grp_first; g != nullptr; g = g->next) {
        out += "\n[" + std::string(g->name) + "]\n";
        mon_line(out, "MON_INST_OGUID", g->oguid);
        for (uint32_t l = 0; l < g->n_line && l < MON_DW_IP_LINES; l++) {
            const dwmon_cfg_dw_ip& line = g->lines[l];
            // Without its brackets an IPv6 host splits at its last colon again.
            const std::string v = ziz_cluster::mon_dw_ip_text(line, DWMON_DW_IP_ADDRS,
                                                              [&](uint32_t a) { return std::string(line.hosts[a]); });
            mon_line(out, "MON_DW_IP", v.c_str());
        }
    }
    for (const dwmon_cfg_inst* i = s->inst_first; i != nullptr; i = i->next) {
        if (dwmon_supplied(s, i))
            continue;
        out += "\n[" + std::string(i->name) + "]\n";
        if (i->inst_id != 0)
            mon_line(out, "MON_INST_ID", i->inst_id);
        if (i->host[0] != '\0')
            mon_line(out, "MON_HOST", i->host);
        if (i->port != 0)
            mon_line(out, "MON_PORT", i->port);
        if (i->vote_priority != 1)
            mon_line(out, "MON_VOTE_PRIORITY", i->vote_priority);
    }
    return out;
}

}  // namespace ziz_cluster

extern "C" {

int32_t dwmon_cfg_sys_apply_msg(void* ctx, dwmon_cfg_sys* sys, const char* path, const void* msg, uint32_t received)
{
    if (path == nullptr || path[0] == '\0')
        return kNoPath;
    if (sys == nullptr)
        return kBadValue;
    uint32_t len_p12 = 0;
    uint16_t p12_offset = 0;
    if (nmsg_udp_get_monitor_msg(msg, received, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, 0, &len_p12, &p12_offset, nullptr, 0) < 0 ||
        p12_offset < kTextAt)
        return kInvalidMsg;
    // The data block carries the text when it is not empty, else the text
    // item; which one is the sending watcher's choice.
    const uint32_t len_p11 = p12_offset - kTextAt;
    std::vector<char> p11(len_p11 + 1), p12(len_p12 + 1);
    if (nmsg_udp_get_monitor_msg(msg, received, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, p11.data(), len_p11 + 1, &len_p12, &p12_offset,
                                 p12.data(), len_p12) < 0)
        return kInvalidMsg;
    const char* text = len_p12 != 0 ? p12.data() : p11.data();
    const uint32_t length = len_p12 != 0 ? len_p12 : len_p11;
    if (length == 0)
        return kBadValue;

    auto fresh = std::unique_ptr<dwmon_cfg_sys>(new (std::nothrow) dwmon_cfg_sys);
    if (!fresh)
        return -503;
    int32_t rc = dwmon_cfg_sys_init_by_msg(ctx, fresh.get(), text, length);
    if (rc < 0)
        return rc;
    // Where this monitor logs and finds its wallet is its own: a message
    // cannot carry them, the file keeps them.
    memcpy(fresh->log_path, sys->log_path, sizeof fresh->log_path);
    memcpy(fresh->wallet_location, sys->wallet_location, sizeof fresh->wallet_location);
    const std::string written = ziz_cluster::dwmon_file_text(fresh.get());
    DwmonReadBack rb{ctx, path, &written};
    rc = os_file_rewrite_safe_checked(path, written.data(), written.size(), 0644, dwmon_read_back, &rb);
    if (rc != 0) {
        dwmon_cfg_sys_destroy(fresh.get());
        return rc == OS_REWRITE_CHECK ? kBadValue : kBadIni;
    }
    dwmon_cfg_sys_destroy(sys);
    *sys = *fresh;
    return 0;
}

}  // extern "C"
