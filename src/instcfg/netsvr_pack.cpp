/* The block by which the sites of the service network exchange their
   zqnetsvr.ini configurations: the NETCFG record, self and the listed
   servers with their users, little-endian at unaligned offsets. A
   received block is checked whole against what the record can hold
   before it is merged, so a damaged one changes nothing. */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string_view>
#include <vector>

#include "base/byte_order.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/netsvr_cfg.h"
#include "instcfg/netsvr_cfg_low.h"

namespace {

using ziz_instcfg::kNoMemory;
using ziz_instcfg::kBadBlock;
// One configuration node and up to 1024 other servers. The rule of distinct ids is tighter: ids 0
// to 894 allow 895 records, so a count from 896 to 1025 passes this limit but fails later in
// block_fits.
constexpr uint32_t kMaxRecords = NETSVR_MAX_SERVERS + 1;

// The views point into the received buffer and own nothing, so a record is usable only while that
// buffer lives; they carry no terminating NUL.
struct UsrRec {
    uint16_t id = 0;
    std::string_view section, name;
    uint16_t svr_id = 0;
    std::string_view host;
    uint16_t port = 0;
};

// block_fits reuses one of these for the whole block. Array entries past the current counts may
// therefore still hold the previous server's values and must not be read.
struct SvrRec {
    uint16_t id = 0;
    std::string_view section, name;
    uint32_t n_addr = 0;
    std::string_view hosts[NETSVR_MAX_ADDR];
    uint16_t ports[NETSVR_MAX_ADDR] = {};
    uint32_t n_port = 0;
    uint16_t port_set[NETSVR_MAX_ADDR] = {};
    uint16_t n_usr = 0;
    UsrRec users[NETSVR_MAX_USERS];
};

// Reads fields in order; any read past the end or over a limit clears ok
// and answers zeros from then on.
class PackReader {
public:
    PackReader(const uint8_t* p, size_t left) : p_(p), left_(left) {}
    // take has already moved the position on, so the value lies just behind it, at negative
    // offsets.
    uint8_t u8() { return take(1) ? p_[-1] : 0; }
    uint16_t u16() { return take(2) ? zq_get_le16(p_ - 2) : 0; }
    uint32_t u32() { return take(4) ? zq_get_le32(p_ - 4) : 0; }
    // A text of n bytes, at most max, without NUL bytes.
    std::string_view text(size_t n, size_t max)
    {
        // The limit is tested before take, so an overlong text fails even when the block holds
        // that many bytes, and the position stays where it was.
        if (n > max || !take(n))
            return fail();
        std::string_view t(reinterpret_cast<const char*>(p_ - n), n);
        // An inner NUL would cut the text short once it is stored as a C string, so the stored
        // name would differ from the one received.
        if (t.find('\0') != std::string_view::npos)
            return fail();
        return t;
    }
    void limit(bool within)
    {
        if (!within)
            ok_ = false;
    }
    bool ok() const { return ok_; }
    // Measured from the caller's own start pointer; a refused read does not move the position, so
    // it adds nothing.
    size_t used(const uint8_t* start) const { return static_cast<size_t>(p_ - start); }

private:
    bool take(size_t n)
    {
        // The length is compared with the bytes left, not by adding it to the pointer, so a huge n
        // cannot wrap. The cleared flag makes all later reads fail too.
        if (!ok_ || n > left_) {
            ok_ = false;
            return false;
        }
        p_ += n;
        left_ -= n;
        return true;
    }
    std::string_view fail()
    {
        ok_ = false;
        return {};
    }
    const uint8_t* p_;
    size_t left_;
    bool ok_ = true;
};

void read_user(PackReader& in, UsrRec* u)
{
    u->id = in.u16();
    // The length is read as the argument, before text runs. If that read fails it gives 0, and
    // text still fails because ok is already cleared.
    u->section = in.text(in.u16(), NETSVR_NAME_MAX);
    u->name = in.text(in.u16(), NETSVR_NAME_MAX);
    u->svr_id = in.u16();
    u->host = in.text(in.u8(), NETSVR_HOST_MAX);
    u->port = in.u16();
    // Keeps the id a valid index into usr_seen of block_fits, which has NETUSR_ID_MAX + 1 entries.
    in.limit(u->id <= NETUSR_ID_MAX);
}

void read_server(PackReader& in, SvrRec* s)
{
    s->id = in.u16();
    s->section = in.text(in.u16(), NETSVR_NAME_MAX);
    s->name = in.text(in.u16(), NETSVR_NAME_MAX);
    s->n_addr = in.u32();
    // Must come before the address loop: the count indexes hosts and ports, and a count over the
    // limit clears ok, so the loop never starts.
    in.limit(s->n_addr <= NETSVR_MAX_ADDR && s->id <= NETSVR_ID_MAX);
    for (uint32_t i = 0; in.ok() && i < s->n_addr; i++) {
        s->hosts[i] = in.text(in.u16(), NETSVR_HOST_MAX);
        s->ports[i] = in.u16();
    }
    s->n_port = in.u32();
    in.limit(s->n_port <= NETSVR_MAX_ADDR);
    for (uint32_t i = 0; in.ok() && i < s->n_port; i++)
        s->port_set[i] = in.u16();
    s->n_usr = in.u16();
    in.limit(s->n_usr <= NETSVR_MAX_USERS);
    for (uint16_t i = 0; in.ok() && i < s->n_usr; i++)
        read_user(in, &s->users[i]);
}

// The whole block within its length and the record's limits, the
// configuration node first and only there, every server id and every user
// id at most once.
bool block_fits(const uint8_t* buf, uint32_t length)
{
    // Only buf is read here, nothing of the process-wide record, so the check can run before the
    // lock is taken.
    PackReader in(buf, length);
    const uint32_t n = in.u32();
    const uint32_t path_len = in.u32();
    // The path is only stepped over and bounded; its text is not used.
    in.text(path_len, NETSVR_PATH_MAX);
    if (!in.ok() || n > kMaxRecords)
        return false;
    std::vector<bool> svr_seen(NETSVR_ID_MAX + 1), usr_seen(NETUSR_ID_MAX + 1);
    SvrRec s;
    for (uint32_t i = 0; i < n; i++) {
        read_server(in, &s);
        // The configuration node comes first, and only there.
        const bool is_cfg = s.section.size() == 6 && strncasecmp(s.section.data(), "NETCFG", 6) == 0;
        // The order matters: only when ok holds is the id known to be at most NETSVR_ID_MAX and
        // thus a valid index. The last test refuses both a first record that is not NETCFG and a
        // later one that is.
        if (!in.ok() || svr_seen[s.id] || is_cfg != (i == 0))
            return false;
        svr_seen[s.id] = true;
        // usr_seen spans the whole block, so one user id under two different servers is refused as
        // well.
        for (uint16_t k = 0; k < s.n_usr; k++) {
            if (usr_seen[s.users[k].id])
                return false;
            usr_seen[s.users[k].id] = true;
        }
    }
    // Bytes left over after the last record are not an error, as the message may go on behind the
    // block.
    return true;
}

void put_text(uint8_t** p, const char* text, size_t n)
{
    // No bound is tested here or in the other put helpers; the packers compare the full need with
    // their room before the first write.
    memcpy(*p, text, n);
    *p += n;
}

void put16(uint8_t** p, uint16_t v)
{
    zq_put_le16(*p, v);
    *p += 2;
}

void put32(uint8_t** p, uint32_t v)
{
    zq_put_le32(*p, v);
    *p += 4;
}

// A failed read answers an empty view without a pointer, which %s must not
// be given even for no characters.
void set_text(char* field, size_t size, std::string_view text)
{
    // The precision stops the copy at the end of the view, which has no NUL of its own; snprintf
    // cuts at size - 1 and terminates the field.
    snprintf(field, size, "%.*s", static_cast<int>(text.size()), text.empty() ? "" : text.data());
}

bool names_differ(const char* stored, std::string_view received)
{
    // The copy supplies the NUL that netsvr_same_name needs. The readers limit names to
    // NETSVR_NAME_MAX, so nothing is cut.
    char name[NETSVR_NAME_MAX + 1];
    set_text(name, sizeof name, received);
    return !ziz_instcfg::netsvr_same_name(stored, name);
}

// NETCFG, then self when it is another record, then the list.
template <typename Fn>
void each_packed(const nts_cfg_sys& r, Fn fn)
{
    // The configuration node has to go first, since block_fits refuses a block whose first record
    // is not NETCFG. Self and the configuration node are kept outside the list, so no record is
    // visited twice.
    if (r.netcfg != nullptr)
        fn(r.netcfg);
    if (r.self != nullptr && r.self != r.netcfg)
        fn(r.self);
    for (const netsvr_cfg* s = r.svr_first; s != nullptr; s = s->next)
        fn(s);
}

// A text of n bytes after its u16 length.
void put_counted(uint8_t** p, const char* text, size_t n)
{
    put16(p, static_cast<uint16_t>(n));
    put_text(p, text, n);
}

} // namespace

extern "C" {

uint32_t netusr_cfg_len_calc(const netusr_cfg* u)
{
    // The same cap as in netusr_cfg_pack, so that the measured and the written size agree. The
    // fixed 11 bytes are id, two text lengths, server id and port at 2 each, and 1 for the host
    // length.
    const size_t host = strlen(u->host);
    return static_cast<uint32_t>(11 + strlen(u->section) + strlen(u->name)
                                 + (host > NETSVR_HOST_MAX ? NETSVR_HOST_MAX : host));
}

uint32_t netsvr_cfg_len_calc(const netsvr_cfg* s)
{
    // The fixed 16 bytes are id, two text lengths and the user count at 2 each, and the address
    // and port counts at 4 each. An address adds 4 to its host text, so a host of 8 characters
    // takes 12.
    uint32_t n = static_cast<uint32_t>(16 + strlen(s->section) + strlen(s->name) + 2 * s->n_port);
    for (uint32_t i = 0; i < s->n_addr; i++)
        n += static_cast<uint32_t>(strlen(s->hosts[i]) + 4);
    for (const netusr_cfg* u = s->usr_first; u != nullptr; u = u->next)
        n += netusr_cfg_len_calc(u);
    return n;
}


uint32_t netsvr_cfg_sys_len_calc_low(void)
{
    // Takes no lock; the caller must hold it while the chains are walked. The 8 bytes are the
    // record count and the path length.
    const nts_cfg_sys& r = g_nts_cfg_sys;
    uint32_t n = static_cast<uint32_t>(8 + strlen(r.path));
    each_packed(r, [&](const netsvr_cfg* s) { n += netsvr_cfg_len_calc(s); });
    return n;
}

uint32_t netsvr_cfg_sys_len_calc(void)
{
    // The lock is released again before the caller can pack, so the answer may be out of date by
    // then; holding it over both netsvr_cfg_sys_len_calc_low and the packing keeps them in step.
    netsvr_cfg_sys_enter();
    const uint32_t n = netsvr_cfg_sys_len_calc_low();
    netsvr_cfg_sys_exit();
    return n;
}

// Each packer takes its texts' lengths once, tests them against its room
// and writes exactly those lengths: a text that grew after the block was
// measured is refused, never written past the end.
uint32_t netusr_cfg_pack(uint8_t* dst, uint32_t size, const netusr_cfg* u)
{
    const size_t section = strlen(u->section);
    const size_t name = strlen(u->name);
    size_t host = strlen(u->host);
    if (host > NETSVR_HOST_MAX)
        host = NETSVR_HOST_MAX;
    // 0 can stand for refusal because a packed user takes at least 11 bytes.
    if (dst == nullptr || 11 + section + name + host > size)
        return 0;
    uint8_t* p = dst;
    put16(&p, u->id);
    put_counted(&p, u->section, section);
    put_counted(&p, u->name, name);
    put16(&p, u->svr_id);
    *p++ = static_cast<uint8_t>(host);
    put_text(&p, u->host, host);
    put16(&p, u->port);
    return static_cast<uint32_t>(p - dst);
}

uint32_t netsvr_cfg_pack(uint8_t* dst, uint32_t size, const netsvr_cfg* s)
{
    // The counts are checked first because they index the local hosts array and the record's own
    // arrays.
    if (dst == nullptr || s->n_addr > NETSVR_MAX_ADDR || s->n_port > NETSVR_MAX_ADDR)
        return 0;
    const size_t section = strlen(s->section);
    const size_t name = strlen(s->name);
    size_t hosts[NETSVR_MAX_ADDR];
    // Covers the server's own fields only; each user is tested against the remaining room when its
    // turn comes.
    size_t need = 16 + section + name + 2 * s->n_port;
    for (uint32_t i = 0; i < s->n_addr; i++) {
        hosts[i] = strlen(s->hosts[i]);
        need += hosts[i] + 4;
    }
    if (need > size)
        return 0;
    uint8_t* p = dst;
    put16(&p, s->id);
    put_counted(&p, s->section, section);
    put_counted(&p, s->name, name);
    put32(&p, s->n_addr);
    for (uint32_t i = 0; i < s->n_addr; i++) {
        put_counted(&p, s->hosts[i], hosts[i]);
        put16(&p, s->ports[i]);
    }
    put32(&p, s->n_port);
    for (uint32_t i = 0; i < s->n_port; i++)
        put16(&p, s->port_set[i]);
    // The reader takes exactly this many users, so n_usr must equal the length of the chain walked
    // below.
    put16(&p, static_cast<uint16_t>(s->n_usr));
    for (const netusr_cfg* u = s->usr_first; u != nullptr; u = u->next) {
        // Every write so far stayed within size, so the subtraction cannot wrap. A user that does
        // not fit makes the whole server answer 0, although bytes before it have been written.
        const uint32_t n = netusr_cfg_pack(p, size - static_cast<uint32_t>(p - dst), u);
        if (n == 0)
            return 0;
        p += n;
    }
    return static_cast<uint32_t>(p - dst);
}

int32_t netsvr_cfg_sys_pack(uint8_t* buf, uint32_t size, uint32_t* inout_offset)
{
    const nts_cfg_sys& r = g_nts_cfg_sys;
    // An offset beyond size is refused here so that size - *inout_offset below cannot wrap. With
    // size 100 and offset 20, 80 bytes remain, and a path of 30 characters needs 38 of them for
    // the header. This function takes no lock itself.
    if (buf == nullptr || inout_offset == nullptr || *inout_offset > size)
        return ziz_instcfg::kNoSpace;
    const size_t path = strlen(r.path);
    uint8_t* p = buf + *inout_offset;
    if (8 + path > size - *inout_offset)
        return ziz_instcfg::kNoSpace;
    uint32_t n = 0;
    // The count precedes the records, so the same walk runs twice: once to count, once to write.
    each_packed(r, [&](const netsvr_cfg*) { n++; });
    put32(&p, n);
    put32(&p, static_cast<uint32_t>(path));
    put_text(&p, r.path, path);
    bool fits = true;
    // After the first record that does not fit, fits stays false and k is 0, so the later ones are
    // passed over and p no longer moves.
    each_packed(r, [&](const netsvr_cfg* s) {
        const uint32_t k = fits ? netsvr_cfg_pack(p, size - static_cast<uint32_t>(p - buf), s) : 0;
        fits = k != 0;
        p += k;
    });
    if (!fits)
        return ziz_instcfg::kNoSpace;
    *inout_offset = static_cast<uint32_t>(p - buf);
    return 0;
}

uint32_t netusr_cfg_unpack(void*, netsvr_cfg* server, const uint8_t* buf, uint32_t* out_id, int32_t* out_code,
                           int32_t* changed)
{
    // No length is known here, so the reader is unbounded; this relies on block_fits having
    // accepted the whole block.
    PackReader in(buf, SIZE_MAX);
    UsrRec rec;
    read_user(in, &rec);
    *out_id = rec.id;
    *out_code = 0;
    netusr_cfg* u = netsvr_cfg_find_usr_by_id_low_ex(server, rec.id);
    const bool fresh = u == nullptr;
    // A name that changes moves to its new chain; one that differs only in
    // letter case stays, as the fold ignores case.
    bool renamed = fresh;
    // A new user joins the server's list at once but enters the two tables only after its fields
    // are filled. For a known one the id is unchanged, so its id chain is left alone.
    if (fresh) {
        u = ziz_instcfg::netusr_new();
        if (u == nullptr) {
            *out_code = kNoMemory;
            return static_cast<uint32_t>(in.used(buf));
        }
        u->id = rec.id;
        ziz_instcfg::netsvr_users_append(server, u);
        *changed = 1;
    } else if (names_differ(u->name, rec.name)) {
        *changed = 1;
        renamed = true;
        ziz_instcfg::netusr_unlink_name(u);
    }
    set_text(u->section, sizeof u->section, rec.section);
    set_text(u->name, sizeof u->name, rec.name);
    u->svr_id = rec.svr_id;
    set_text(u->host, sizeof u->host, rec.host);
    u->port = rec.port;
    if (fresh)
        ziz_instcfg::netusr_link_id(u);
    if (renamed)
        ziz_instcfg::netusr_link_name(u);
    return static_cast<uint32_t>(in.used(buf));
}

uint32_t netsvr_cfg_unpack(void* ctx, const uint8_t* buf, uint16_t* out_id, int32_t* out_code, int32_t* changed)
{
    nts_cfg_sys& r = g_nts_cfg_sys;
    // Unbounded as in netusr_cfg_unpack, with the same reliance on block_fits.
    PackReader in(buf, SIZE_MAX);
    const uint16_t id = in.u16();
    const std::string_view section = in.text(in.u16(), NETSVR_NAME_MAX);
    const std::string_view name = in.text(in.u16(), NETSVR_NAME_MAX);
    *out_id = id;
    *out_code = 0;
    netsvr_cfg* s = netsvr_cfg_find_by_id_low(id);
    if (s == nullptr) {
        s = ziz_instcfg::netsvr_new();
        if (s == nullptr) {
            *out_code = kNoMemory;
            // Only the bytes up to the name are counted here, not the full record, so the caller
            // cannot go on to the next one after this error.
            return static_cast<uint32_t>(in.used(buf));
        }
        if (section.size() == 6 && strncasecmp(section.data(), "NETCFG", 6) == 0) {
            // The sender's configuration node replaces ours.
            if (r.netcfg != nullptr) {
                // Self may be the very record about to be freed; it is cleared to leave no
                // dangling pointer, and netsvr_cfg_sys_unpack has self chosen again after the
                // merge.
                if (r.self == r.netcfg)
                    r.self = nullptr;
                ziz_instcfg::netsvr_drop_unlisted(r.netcfg);
            }
            r.netcfg = s;
        } else {
            ziz_instcfg::netsvr_list_append(s);
        }
        s->id = id;
        ziz_instcfg::netsvr_link_id(s);
        *changed = 1;
    }
    // There is no separate case for a new record: it enters the name table only if its stored name
    // differs from the received one. The old name must leave its chain before set_text overwrites
    // it.
    const bool renamed = names_differ(s->name, name);
    if (renamed) {
        *changed = 1;
        ziz_instcfg::netsvr_unlink_name(s);
    }
    set_text(s->section, sizeof s->section, section);
    set_text(s->name, sizeof s->name, name);
    if (renamed)
        ziz_instcfg::netsvr_link_name(s);
    s->n_addr = in.u32();
    for (uint32_t i = 0; i < s->n_addr && i < NETSVR_MAX_ADDR; i++) {
        set_text(s->hosts[i], sizeof s->hosts[i], in.text(in.u16(), NETSVR_HOST_MAX));
        s->ports[i] = in.u16();
    }
    s->n_port = in.u32();
    for (uint32_t i = 0; i < s->n_port && i < NETSVR_MAX_ADDR; i++)
        s->port_set[i] = in.u16();
    const uint16_t n_usr = in.u16();
    // The users follow directly, and each is read by its own reader, so from here the position is
    // carried on as an offset from buf.
    size_t used = in.used(buf);
    uint32_t ids[NETSVR_MAX_USERS];
    for (uint16_t k = 0; k < n_usr && k < NETSVR_MAX_USERS; k++) {
        int32_t code = 0;
        used += netusr_cfg_unpack(ctx, s, buf + used, &ids[k], &code, changed);
        // Users merged before the failure stay; the removal below is skipped, because ids is not
        // complete.
        if (code < 0) {
            *out_code = code;
            return static_cast<uint32_t>(used);
        }
    }
    // ids now names every user the sender has for this server, so those missing from it are
    // dropped. block_fits has kept n_usr within the 16 entries of ids.
    netsvr_remove_usrs_if_necessary(ctx, s, n_usr, ids, changed);
    return static_cast<uint32_t>(used);
}

void netsvr_remove_usrs_if_necessary(void*, netsvr_cfg* server, uint32_t count, const uint32_t* ids,
                                     int32_t* changed)
{
    netusr_cfg* u = server->usr_first;
    while (u != nullptr) {
        // Taken before netusr_drop frees the user. With a count of 0 no user is kept and the list
        // is emptied.
        netusr_cfg* next = u->next;
        bool kept = false;
        for (uint32_t i = 0; i < count && !kept; i++)
            kept = ids[i] == u->id;
        if (!kept) {
            ziz_instcfg::netusr_drop(server, u);
            *changed = 1;
        }
        u = next;
    }
}

void netsvr_remove_svrs_if_necessary(void*, uint32_t count, const uint16_t* ids, int32_t* changed)
{
    // One flag for every 16-bit value, so no id needs a range check, and each server is looked up
    // once rather than searched for in ids.
    std::vector<bool> kept(0x10000);
    for (uint32_t i = 0; i < count; i++)
        kept[ids[i]] = true;
    // Only the list is walked, so the configuration node and self are not removed here, even when
    // their ids are not among those received.
    netsvr_cfg* s = g_nts_cfg_sys.svr_first;
    while (s != nullptr) {
        netsvr_cfg* next = s->next;
        if (!kept[s->id]) {
            ziz_instcfg::netsvr_drop_listed(s);
            *changed = 1;
        }
        s = next;
    }
}

int32_t netsvr_cfg_sys_unpack(void* ctx, void*, const uint8_t* buf, uint32_t length, int32_t* changed)
{
    int32_t flag = 0;
    if (changed != nullptr)
        *changed = 0;
    if (netsvr_cfg_sys_inited() == 0)
        return -11211;
    // Done before the lock and before any change. The merge below reads without bounds, so it must
    // not be reached with a block that failed this.
    if (buf == nullptr || !block_fits(buf, length))
        return kBadBlock;
    netsvr_cfg_sys_enter();
    // The records start after the two 4-byte fields and the path: with a path of 20 bytes the
    // first one is at offset 28.
    const uint32_t n = zq_get_le32(buf);
    // The sender's path is its own choice of file: ours stays.
    size_t used = 8 + zq_get_le32(buf + 4);
    std::vector<uint16_t> ids(n);
    int32_t rc = 0;
    // Stops at the first error. What was merged by then stays, but the removal is skipped, as
    // servers not yet read would otherwise look as if the sender had dropped them.
    for (uint32_t i = 0; i < n && rc == 0; i++)
        used += netsvr_cfg_unpack(ctx, buf + used, &ids[i], &rc, &flag);
    if (rc == 0) {
        // Self first: a former self that the block no longer names so goes
        // back to the list, and leaves it with the others not received.
        rc = netsvr_cfg_set_self_cfg_for_netsvr_low(g_nts_cfg_sys.self_name);
        // Runs whatever the choice of self answered; that answer is still returned, and the
        // caller's flag is set on errors too, since the record may have changed by then.
        netsvr_remove_svrs_if_necessary(ctx, n, ids.data(), &flag);
    }
    netsvr_cfg_sys_exit();
    if (changed != nullptr)
        *changed = flag;
    return rc;
}

} // extern "C"
