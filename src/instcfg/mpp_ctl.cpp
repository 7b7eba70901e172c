/* The MPP control file zqmpp.ctl: a 1,024-byte header with the counts,
   flags and a check byte, then the error sites, one 258-byte record per
   EP and the two hash maps, all little-endian. A server reads it at
   start-up; every online change writes it whole, crash-safe. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <string>

#include "base/byte_order.h"
#include "base/console.h"
#include "base/event_log.h"
#include "base/ini_para_no.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/mal_cfg_low.h"
#include "instcfg/mpp_cfg.h"
#include "instcfg/mpp_cfg_low.h"
#include "os/file_open.h"
#include "os/file_rewrite.h"
#include "os/file_rw.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"

namespace {

// Answers a short read, an empty payload, a wrong check byte, too many error sites, or a payload
// too small for its counts.
constexpr int32_t kDamaged = -133;
using ziz_instcfg::kNoMemory;
// Answers a site number at or above the INI_PARA_MAX_EP_SITES parameter, tested in read mode 0
// only.
constexpr int32_t kBadCtlSite = -538;
using ziz_instcfg::kDuplicate;
using ziz_instcfg::kBadValue;
constexpr int32_t kBadCount = -902;
using ziz_instcfg::kSameInst;
// Also the answer for a null path or record and for a failed rewrite.
constexpr int32_t kNoOpen = -2191;
constexpr int32_t kNoCtlFile = -2211;

constexpr uint32_t kMapBytes = 2 * MPP_CFG_HASH_SIZE;

// XORs header bytes 0 to 8, which hold the payload length, the state, the two_pc_flag and both
// counts. One EP without error sites, flag 0: the payload is 40258 (0x9D42), so 0x42 ^ 0x9D ^ 0x01
// gives 0xDE. Byte 10, the failover flag, is not covered.
uint8_t check_byte(const uint8_t* header)
{
    uint8_t x = 0;
    for (int i = 0; i < 9; i++)
        x ^= header[i];
    return x;
}

// Pads with zeros to 128 bytes. A name of full length has no NUL in the file, so the reader copies
// it into a zeroed buffer one byte longer.
void put_name(std::string* out, const char* name)
{
    char field[MPP_CFG_NAME_MAX] = {};
    memcpy(field, name, strnlen(name, MPP_CFG_NAME_MAX));
    out->append(field, sizeof field);
}

void put_u16(std::string* out, uint16_t v)
{
    uint8_t b[2];
    zq_put_le16(b, v);
    out->append(reinterpret_cast<const char*>(b), 2);
}

// Owns the handle and closes it on each way out of the reader; -1 stands for no file. Copying is
// barred because two owners would close the same handle twice.
class File {
public:
    explicit File(os_file_handle h) : h_(h) {}
    ~File()
    {
        if (h_ != -1)
            os_file_close_normal(h_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    os_file_handle get() const { return h_; }

private:
    os_file_handle h_;
};

// A read that succeeds but returns fewer bytes counts as a failure, which is how a cut-off file is
// noticed.
bool read_exact(os_file_handle h, uint64_t offset, void* buffer, uint32_t length)
{
    int64_t got = 0;
    return os_file_read_by_offset_normal_ex(h, offset, buffer, length, &got) != 0
        && got == static_cast<int64_t>(length);
}

void map_from(uint16_t* map, const uint8_t* p)
{
    for (uint32_t b = 0; b < MPP_CFG_HASH_SIZE; b++)
        map[b] = zq_get_le16(p + 2 * b);
}

} // namespace

namespace ziz_instcfg {

int32_t mpp_ctl_image(const mpp_cfg_sys* r, std::string* image)
{
    if (r->n_err_site > MPP_CFG_MAX_SITES)
        return kBadCount;
    // The two maps alone take 40000 bytes. Without error sites 98 EPs give 65284 and fit, while 99
    // give 65542 and are refused.
    const uint32_t payload = mpp_ctl_payload(r->n_err_site, r->n_site);
    if (payload > MPP_CTL_PAYLOAD_MAX)
        return kBadCount;
    // The header is only reserved as zeros here and filled in at the end.
    image->assign(MPP_CTL_HEADER_SIZE, '\0');
    image->reserve(MPP_CTL_HEADER_SIZE + payload);
    for (uint16_t i = 0; i < r->n_err_site; i++)
        put_u16(image, r->err_sites[i]);
    uint32_t written = 0;
    for (const mpp_cfg& s : r->sites) {
        if (s.ep_seqno == MPP_CFG_NO_SITE)
            continue;
        put_name(image, s.name);
        put_name(image, s.inst_name);
        put_u16(image, s.ep_seqno);
        written++;
    }
    // The reader finds the maps by skipping n_site records, so a count that differs from the
    // records written would make it read the maps from the wrong place.
    if (written != r->n_site)
        return kBadCount;
    // old_hash_map comes first, as mpp_cfg_read_from_ctl expects.
    for (uint16_t v : r->old_hash_map)
        put_u16(image, v);
    for (uint16_t v : r->hash_map)
        put_u16(image, v);
    // The pointer is taken after the last append, since an append may move the string's storage.
    uint8_t* h = reinterpret_cast<uint8_t*>(image->data());
    zq_put_le16(h, static_cast<uint16_t>(payload));
    // The state is written as 0 whatever the record holds, so a start from this file begins in
    // state 0.
    zq_put_le16(h + 2, 0);
    h[4] = r->two_pc_flag;
    zq_put_le16(h + 5, r->n_site);
    zq_put_le16(h + 7, r->n_err_site);
    // Must follow the writes to bytes 0 to 8, which it sums up.
    h[9] = check_byte(h);
    h[10] = r->failover_flag;
    return 0;
}

} // namespace ziz_instcfg

extern "C" {

// The whole image is built in memory first, so a record that is refused leaves the existing file
// untouched.
int32_t mpp_ctl_write_to_file(const char* path, const mpp_cfg_sys* record)
{
    if (path == nullptr || record == nullptr)
        return kNoOpen;
    std::string image;
    const int32_t rc = ziz_instcfg::mpp_ctl_image(record, &image);
    if (rc != 0)
        return rc;
    return os_file_rewrite_safe(path, image.data(), image.size(), 0644) == 0 ? 0 : kNoOpen;
}

int32_t mpp_ctl_flush_to_file(const char* folder)
{
    char path[MAL_CFG_PATH_MAX + 1];
    // A null folder means the system path from zq.ini.
    if (folder == nullptr) {
        if (!ziz_instcfg::mpp_file_path(INI_PARA_SYSTEM_PATH, "zqmpp.ctl", path))
            return kBadValue;
    } else {
        // A result as long as the buffer was cut, and a cut path would name another file, so it is
        // refused.
        const int n = snprintf(path, sizeof path, "%s/zqmpp.ctl", folder);
        if (n < 0 || static_cast<size_t>(n) >= sizeof path)
            return kBadValue;
    }
    return mpp_ctl_write_to_file(path, &g_mpp_cfg_sys);
}

// Loads the file into the process-wide record under its lock. Header values and slots are stored
// as they are read, so after an error the record may be partly filled and must not be used as a
// configuration. mpp_cfg_sys_init clears the record and sets read_mode first.
int32_t mpp_cfg_read_from_ctl(const char* path, int32_t set_self)
{
    File file(path != nullptr ? os_file_open_normal(path) : -1);
    if (file.get() == -1)
        return kNoOpen;
    mpp_cfg_sys_enter();
    // Declared after file, so on each return the lock is dropped before the file is closed.
    struct Exit {
        ~Exit() { mpp_cfg_sys_exit(); }
    } exit_lock;
    mpp_cfg_sys& r = g_mpp_cfg_sys;
    uint8_t h[MPP_CTL_HEADER_SIZE];
    if (!read_exact(file.get(), 0, h, sizeof h))
        return kDamaged;
    const uint16_t payload = zq_get_le16(h);
    if (payload == 0)
        return kDamaged;
    const uint16_t n_site = zq_get_le16(h + 5);
    const uint16_t n_err = zq_get_le16(h + 7);
    r.state = zq_get_le16(h + 2);
    r.two_pc_flag = h[4];
    r.hdr_check = h[9];
    r.failover_flag = 0;
    if (n_site == 0 || n_site > MPP_CFG_MAX_SITES)
        return kBadCount;
    if (h[9] != check_byte(h) || n_err > MPP_CFG_MAX_SITES)
        return kDamaged;
    std::unique_ptr<uint8_t[]> body(new (std::nothrow) uint8_t[payload]);
    if (!body)
        return kNoMemory;
    if (!read_exact(file.get(), MPP_CTL_HEADER_SIZE, body.get(), payload))
        return kDamaged;
    // Checked before p walks the body, so the error sites, EP records and maps all lie inside it.
    // For 2 error sites and 4 EPs the need is 4 + 1032 + 40000 = 41036 bytes.
    if (payload < 264u * n_site || payload < ziz_instcfg::mpp_ctl_payload(n_err, n_site))
        return kDamaged;
    r.n_site = n_site;
    const uint8_t* p = body.get();
    for (uint16_t i = 0; i < n_err; i++, p += 2)
        r.err_sites[i] = zq_get_le16(p);
    r.n_err_site = n_err;
    const uint32_t max_sites = ini_get_value2(nullptr, INI_PARA_MAX_EP_SITES);
    for (uint16_t j = 0; j < n_site; j++, p += MPP_CTL_EP_SIZE) {
        char name[MPP_CFG_NAME_MAX + 1] = {};
        char inst[MPP_CFG_NAME_MAX + 1] = {};
        memcpy(name, p, MPP_CFG_NAME_MAX);
        memcpy(inst, p + MPP_CFG_NAME_MAX, MPP_CFG_NAME_MAX);
        if (mpp_cfg_find_by_service(name) != nullptr) {
            aq_fprintf_inner(stderr, "config [%s] is duplicated in %s\n", name, path);
            elog_report_ex(ELOG_ERROR, "config [%s] is duplicated in %s", name, path);
            return kDuplicate;
        }
        // Slots are filled in file order here, not by site number; mpp_cfg_sys_init calls
        // mpp_cfg_sys_adjust afterwards.
        mpp_cfg& s = r.sites[j];
        mpp_cfg_init(&s, name);
        // Looked up before the name is stored in the slot, so the entry cannot meet itself.
        if (mpp_cfg_find_by_inst_name_ex2(inst) != nullptr)
            return kSameInst;
        memcpy(s.inst_name, inst, sizeof inst);
        ziz_instcfg::upper(s.inst_name);
        s.ep_seqno = zq_get_le16(p + 2 * MPP_CFG_NAME_MAX);
        if (r.read_mode == 0 && s.ep_seqno >= max_sites)
            return kBadCtlSite;
        r.order[j] = s.ep_seqno;
        const char* self = ini_get_instance_name();
        if (set_self != 0 && self != nullptr && self[0] != '\0' && strcasecmp(s.inst_name, self) == 0)
            r.self = &s;
        // The EP record in the file has no error flag; it is derived from the error site list,
        // which is why that list is read first.
        for (uint16_t e = 0; e < n_err; e++)
            if (r.err_sites[e] == s.ep_seqno)
                s.err_flag = 1;
    }
    // The loop has moved p past the last EP record, to the start of the first map.
    map_from(r.old_hash_map, p);
    map_from(r.hash_map, p + kMapBytes);
    return 0;
}

int32_t mpp_cfg_sys_init(const char* path, int32_t set_self, uint16_t read_mode)
{
    mpp_cfg_sys& r = g_mpp_cfg_sys;
    memset(static_cast<void*>(&r), 0, sizeof r);
    // 0 is a valid site number, so the zeroed slots and lists have to be marked empty with
    // MPP_CFG_NO_SITE.
    for (mpp_cfg& s : r.sites)
        s.ep_seqno = MPP_CFG_NO_SITE;
    for (uint16_t& e : r.err_sites)
        e = MPP_CFG_NO_SITE;
    for (uint16_t& o : r.order)
        o = MPP_CFG_NO_SITE;
    // Set after the memset, which would erase it, and before the read, which tests it.
    r.read_mode = read_mode;
    r.state = 0;
    char file[MAL_CFG_PATH_MAX + 1];
    if (path != nullptr) {
        // A longer path is refused, never cut to another file's name.
        if (strlen(path) > MAL_CFG_PATH_MAX)
            return kBadValue;
        memcpy(file, path, strlen(path) + 1);
    } else if (!ziz_instcfg::mpp_file_path(INI_PARA_SYSTEM_PATH, "zqmpp.ctl", file)) {
        return kBadValue;
    }
    // An absent file gets its own answer, so a caller can tell it from one that cannot be opened
    // or is damaged.
    if (os_file_is_exist(file) == 0) {
        r.ctl_loaded = 0;
        return kNoCtlFile;
    }
    int32_t rc = mpp_cfg_read_from_ctl(file, set_self);
    if (rc < 0)
        return rc;
    // Read mode 2 takes the file as it stands, with neither validation nor reordering.
    if (read_mode != 2) {
        rc = mpp_cfg_sys_validate();
        if (rc != 0) {
            r.ctl_loaded = 0;
            return rc;
        }
        mpp_cfg_sys_adjust();
    }
    // Set last, so ctl_loaded is 1 only after the read and, outside mode 2, the validation
    // succeeded.
    r.ctl_loaded = 1;
    return 0;
}

} // extern "C"
