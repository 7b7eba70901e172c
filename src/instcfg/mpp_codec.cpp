/* The two forms in which EPs pass the MPP configuration to each other:
   the EP information (both maps in full, optionally each EP's MAL site)
   and the simple form (the first n x (n - 1) buckets, repeated when
   decoded). Decoders read a scratch record within the received length
   and install it only when the whole message is sound. */
#include <string.h>
#include <strings.h>

#include <memory>
#include <new>

#include "base/byte_order.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/mal_cfg.h"
#include "instcfg/mpp_cfg.h"
#include "instcfg/mpp_cfg_low.h"
#include "paramfiles/msg_bytes.h"
#include "params/ini_getters.h"

namespace {

using ziz_instcfg::kNoMemory;
using ziz_instcfg::kBadMessage;
using ziz_instcfg::kNoMalSite;
using ziz_instcfg::kNoSpace;
// Width of a host on the wire. The receiving fields are one byte wider, since the wire form need
// not hold a NUL.
constexpr uint32_t kHostField = 64;

using ziz_paramfiles::MsgOut;

// A u16 length and the text, without its NUL.
void text_out(MsgOut* w, const char* t)
{
    // The configuration's names hold at most MPP_CFG_NAME_MAX (128) characters, so the cast to 16
    // bits loses nothing for them.
    const uint16_t n = static_cast<uint16_t>(strlen(t));
    w->u16(n);
    w->bytes(t, n);
}

// A host field of its full width, zero-padded.
void host_out(MsgOut* w, const char* t)
{
    // A host of exactly 64 characters fills the field and goes out without a NUL; Reader::field
    // adds one on the way in.
    uint8_t f[kHostField] = {};
    memcpy(f, t, strnlen(t, kHostField));
    w->bytes(f, kHostField);
}

// A bounds-checked cursor over a received message. Failure is sticky: after the first short read
// or fail() the number readers answer 0 and nothing moves, so callers may read a run of fields and
// test ok() once, before they use a value as an index.
class Reader {
public:
    Reader(const uint8_t* buffer, uint32_t length) : p_(buffer), end_(buffer + length) {}
    bool ok() const { return ok_; }
    bool has(uint32_t n)
    {
        // The bytes left are compared, not p_ + n with end_, so a huge n cannot form a pointer
        // past the buffer.
        if (static_cast<uint64_t>(end_ - p_) < n)
            ok_ = false;
        return ok_;
    }
    uint8_t u8()
    {
        if (!has(1))
            return 0;
        return *p_++;
    }
    uint16_t u16()
    {
        if (!has(2))
            return 0;
        const uint16_t v = zq_get_le16(p_);
        p_ += 2;
        return v;
    }
    uint32_t u32()
    {
        if (!has(4))
            return 0;
        const uint32_t v = zq_get_le32(p_);
        p_ += 4;
        return v;
    }
    // A text of 1 to max bytes without a NUL, into a field of max + 1.
    void text(char* out, uint32_t max)
    {
        // has(n) must come before memchr, which would otherwise scan past the message. On failure
        // out keeps its former contents, so callers must look at ok() before they use it.
        const uint16_t n = u16();
        if (!has(n) || n == 0 || n > max || memchr(p_, '\0', n) != nullptr) {
            ok_ = false;
            return;
        }
        memcpy(out, p_, n);
        out[n] = '\0';
        p_ += n;
    }
    // A field of fixed width; out needs width + 1 bytes. Zero padding inside the field ends the
    // text earlier than the added NUL.
    void field(char* out, uint32_t width)
    {
        if (!has(width))
            return;
        memcpy(out, p_, width);
        out[width] = '\0';
        p_ += width;
    }
    void fail() { ok_ = false; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
    bool ok_ = true;
};

using ziz_instcfg::mpp_slot_used;

// The used slots in slot order, at most the site count of them.
template <typename Fn>
uint32_t each_ep(const mpp_cfg_sys* r, Fn fn)
{
    // The result is the number of slots visited, which the simple form uses to work out how many
    // buckets to send.
    uint32_t k = 0;
    for (const mpp_cfg& s : r->sites) {
        if (k >= r->n_site)
            break;
        if (mpp_slot_used(s)) {
            fn(s);
            k++;
        }
    }
    return k;
}

// Takes 8 fixed bytes (2 + 2 + 1 + 2 + 1) and 2 for each error site. head_in reads the same order,
// so a change here needs the same change there and in both length calculations.
void head_out(MsgOut* w, const mpp_cfg_sys* r)
{
    w->u16(r->state);
    w->u16(r->n_site);
    w->u8(r->two_pc_flag);
    w->u16(r->n_err_site);
    for (uint16_t i = 0; i < r->n_err_site && i < MPP_CFG_MAX_SITES; i++)
        w->u16(r->err_sites[i]);
    w->u8(r->failover_flag);
}

// Takes 10 bytes (site number 2, two text lengths of 2, error flag 4) and the characters of both
// names.
void ep_out(MsgOut* w, const mpp_cfg& s)
{
    w->u16(s.ep_seqno);
    text_out(w, s.name);
    text_out(w, s.inst_name);
    w->u32(s.err_flag);
}

void head_in(Reader* rd, mpp_cfg_sys* r)
{
    r->state = rd->u16();
    r->n_site = rd->u16();
    r->two_pc_flag = rd->u8();
    r->n_err_site = rd->u16();
    // Both counts are checked before the loop because n_err_site bounds the writes to err_sites.
    if (r->n_site > MPP_CFG_MAX_SITES || r->n_err_site > MPP_CFG_MAX_SITES) {
        rd->fail();
        return;
    }
    for (uint16_t i = 0; i < r->n_err_site; i++) {
        r->err_sites[i] = rd->u16();
        // Error sites must be slot numbers, as other code uses them to index the sites array.
        if (r->err_sites[i] >= MPP_CFG_MAX_SITES)
            rd->fail();
    }
    // The scratch record began as a copy of the target, so entries past the new count would still
    // show the target's old error sites.
    for (uint16_t i = r->n_err_site; i < MPP_CFG_MAX_SITES; i++)
        r->err_sites[i] = MPP_CFG_NO_SITE;
    r->failover_flag = rd->u8();
}

// One EP entry as received, kept apart from the record until it has been checked.
struct EpIn {
    uint16_t seqno;
    char name[MPP_CFG_NAME_MAX + 1];
    char inst[MPP_CFG_NAME_MAX + 1];
    uint32_t err_flag;
};

// One EP entry; a site number outside the slots or named twice fails.
void ep_in(Reader* rd, EpIn* e, uint8_t* seen)
{
    // The caller zeroes seen, which has one byte for each slot, before the first entry. If site 3
    // comes twice, the second entry finds seen[3] set and the message fails.
    e->seqno = rd->u16();
    rd->text(e->name, MPP_CFG_NAME_MAX);
    rd->text(e->inst, MPP_CFG_NAME_MAX);
    e->err_flag = rd->u32();
    // After a failed read seqno may be a mere 0, so it must not be marked in seen.
    if (!rd->ok())
        return;
    if (e->seqno >= MPP_CFG_MAX_SITES || seen[e->seqno] != 0) {
        rd->fail();
        return;
    }
    seen[e->seqno] = 1;
}

// Fills the slot whose index is the site number; ep_in must have checked that number. When the
// instance name matches this instance, ignoring case, self is pointed into r itself, which is why
// the record may only be moved with copy_record. Without a match self stays as it was.
void place(mpp_cfg_sys* r, const EpIn& e, mal_cfg* mal)
{
    mpp_cfg& s = r->sites[e.seqno];
    memset(&s, 0, sizeof s);
    s.ep_seqno = e.seqno;
    memcpy(s.name, e.name, sizeof s.name);
    memcpy(s.inst_name, e.inst, sizeof s.inst_name);
    s.err_flag = e.err_flag;
    s.mal_site = mal;
    const char* self = ini_get_instance_name();
    if (self != nullptr && self[0] != '\0' && strcasecmp(e.inst, self) == 0)
        r->self = &s;
}

void map_in(Reader* rd, uint16_t* map, uint32_t count)
{
    // Stops at the first bad bucket. A value must be a slot number, so MPP_CFG_NO_SITE is refused
    // here too.
    for (uint32_t b = 0; b < count && rd->ok(); b++) {
        map[b] = rd->u16();
        if (map[b] >= MPP_CFG_MAX_SITES)
            rd->fail();
    }
}

// A MAL part as zqmal.ini would take it.
struct MalIn {
    char name[MAL_CFG_NAME_MAX + 1];
    char host[kHostField + 1];
    uint16_t port;
    char inst[MAL_CFG_NAME_MAX + 1];
    char inst_host[kHostField + 1];
    uint16_t inst_port;
    uint16_t seqno;
};

// Ports run from 1024 to 65534; 0 passes only where a port may be left unset.
bool site_port_ok(uint16_t port, bool may_be_unset) { return (may_be_unset && port == 0) || (port >= 1024 && port <= 65534); }

// Reads the fields in the order in which mpp_cfg_ep_info_encode writes them after an EP entry.
void mal_in(Reader* rd, MalIn* m)
{
    rd->text(m->name, MAL_CFG_NAME_MAX);
    rd->field(m->host, kHostField);
    m->port = rd->u16();
    rd->text(m->inst, MAL_CFG_NAME_MAX);
    rd->field(m->inst_host, kHostField);
    m->inst_port = rd->u16();
    m->seqno = rd->u16();
    // The MAL port is required, while the instance port may be 0.
    if (rd->ok() && (!site_port_ok(m->port, false) || !site_port_ok(m->inst_port, true) || m->seqno >= MAL_CFG_MAX_SITES))
        rd->fail();
}

// The self pointer of a record copied elsewhere follows to the copy.
void copy_record(mpp_cfg_sys* to, const mpp_cfg_sys* from)
{
    // A plain copy would leave self pointing into the source, which for a scratch record is soon
    // freed. The slot index is carried over instead: a self at from->sites[3] becomes
    // &to->sites[3]. The mal_site pointers lead outside the record and are copied as they are.
    const mpp_cfg* self = from->self;
    memcpy(static_cast<void*>(to), from, sizeof *to);
    to->self = self != nullptr ? &to->sites[self - from->sites] : nullptr;
}

// Starting from a copy keeps what the messages do not carry, such as ctl_loaded and read_mode,
// when the scratch is installed over the target. The result is empty when memory runs out.
std::unique_ptr<mpp_cfg_sys> scratch_of(const mpp_cfg_sys* r)
{
    std::unique_ptr<mpp_cfg_sys> s(new (std::nothrow) mpp_cfg_sys);
    if (s)
        copy_record(s.get(), r);
    return s;
}

} // namespace

extern "C" {

// Gives an upper bound for mpp_cfg_ep_info_encode with the same with_mal, valid while the record
// stays unchanged.
uint32_t mpp_cfg_calc_encode_space(int32_t with_mal)
{
    const mpp_cfg_sys* r = &g_mpp_cfg_sys;
    // head_out needs only 8 fixed bytes, so 1032 leaves 1024 to spare. Each of the two maps takes
    // 2 bytes a bucket.
    uint32_t n = 1032 + 2u * r->n_err_site + 2 * 2 * MPP_CFG_HASH_SIZE;
    each_ep(r, [&](const mpp_cfg& s) {
        n += 10 + static_cast<uint32_t>(strlen(s.name) + strlen(s.inst_name));
        if (with_mal != 0 && s.mal_site != nullptr)
            n += 138 + static_cast<uint32_t>(strlen(s.mal_site->name) + strlen(s.mal_site->inst_name));
    });
    return n;
}

int32_t mpp_cfg_ep_info_encode(uint8_t* buffer, uint32_t size, uint32_t* pos, int32_t with_mal)
{
    const mpp_cfg_sys* r = &g_mpp_cfg_sys;
    bool missing = false;
    // This check runs before a byte is written, since the encoding loop below follows mal_site
    // without a test.
    if (with_mal != 0)
        each_ep(r, [&](const mpp_cfg& s) { missing = missing || s.mal_site == nullptr; });
    if (missing)
        return kNoMalSite;
    // With *pos past size, size - *pos would wrap round to a huge room.
    if (buffer == nullptr || pos == nullptr || *pos > size)
        return kNoSpace;
    MsgOut w(buffer + *pos, size - *pos);
    head_out(&w, r);
    each_ep(r, [&](const mpp_cfg& s) {
        ep_out(&w, s);
        if (with_mal == 0)
            return;
        const mal_cfg* m = s.mal_site;
        text_out(&w, m->name);
        host_out(&w, m->mal_host);
        w.u16(m->mal_port);
        text_out(&w, m->inst_name);
        host_out(&w, m->inst_host);
        w.u16(m->inst_port);
        w.u16(m->seqno);
    });
    // hash_map goes first here and the decoder reads it first; the control file holds the two maps
    // the other way round.
    for (uint16_t v : r->hash_map)
        w.u16(v);
    for (uint16_t v : r->old_hash_map)
        w.u16(v);
    // A site added since the message was measured: refused whole.
    if (!w.ok())
        return kNoSpace;
    *pos += static_cast<uint32_t>(w.size());
    return 0;
}

// Decodes into a scratch copy and holds the MAL parts in an array of their own, because they go to
// the MAL configuration and not into the record. A null record means the process-wide one.
int32_t mpp_cfg_ep_info_decode_ex(const uint8_t* buffer, uint32_t length, mpp_cfg_sys* record, int32_t with_mal)
{
    mpp_cfg_sys* target = record != nullptr ? record : &g_mpp_cfg_sys;
    if (buffer == nullptr)
        return kBadMessage;
    std::unique_ptr<mpp_cfg_sys> r = scratch_of(target);
    std::unique_ptr<EpIn[]> eps(new (std::nothrow) EpIn[MPP_CFG_MAX_SITES]);
    std::unique_ptr<MalIn[]> mals(with_mal != 0 ? new (std::nothrow) MalIn[MPP_CFG_MAX_SITES] : nullptr);
    if (!r || !eps || (with_mal != 0 && !mals))
        return kNoMemory;
    Reader rd(buffer, length);
    head_in(&rd, r.get());
    uint8_t seen[MPP_CFG_MAX_SITES] = {};
    // With a failed head n is 0, so an unchecked site count never drives the loops.
    const uint16_t n = rd.ok() ? r->n_site : 0;
    for (uint16_t i = 0; i < n && rd.ok(); i++) {
        ep_in(&rd, &eps[i], seen);
        if (with_mal != 0)
            mal_in(&rd, &mals[i]);
    }
    map_in(&rd, r->hash_map, MPP_CFG_HASH_SIZE);
    map_in(&rd, r->old_hash_map, MPP_CFG_HASH_SIZE);
    if (!rd.ok())
        return kBadMessage;
    // Sound: the MAL slots first (under the MAL lock), then the EPs.
    mal_cfg_sys* mal_sys = mal_cfg_sys_get();
    if (with_mal != 0) {
        mal_cfg_sys_enter();
        for (uint16_t i = 0; i < n; i++) {
            // MAL slots are filled by position in the message, not by MAL site number: the third
            // EP's part lands in sites[2]. The loop below gives the EP the same slot i, so the two
            // must keep the same index.
            mal_cfg& m = mal_sys->sites[i];
            memcpy(m.name, mals[i].name, sizeof m.name);
            memcpy(m.mal_host, mals[i].host, sizeof m.mal_host);
            m.mal_port = mals[i].port;
            memcpy(m.inst_name, mals[i].inst, sizeof m.inst_name);
            memcpy(m.inst_host, mals[i].inst_host, sizeof m.inst_host);
            m.inst_port = mals[i].inst_port;
            m.seqno = mals[i].seqno;
        }
        mal_cfg_sys_exit();
    }
    for (uint16_t i = 0; i < n; i++) {
        // Without MAL parts the EP is tied to the MAL site already known under its instance name.
        mal_cfg* mal = with_mal != 0 ? &mal_sys->sites[i] : mal_cfg_get_by_inst_name(eps[i].inst);
        place(r.get(), eps[i], mal);
        // The order list is rebuilt in message order only for a record the caller passed in; the
        // process-wide record keeps its own.
        if (record != nullptr)
            r->order[i] = eps[i].seqno;
    }
    copy_record(target, r.get());
    return 0;
}

int32_t mpp_cfg_ep_info_decode(const uint8_t* buffer, uint32_t length)
{
    return mpp_cfg_ep_info_decode_ex(buffer, length, nullptr, 0);
}

// Must count exactly what mpp_cfg_sys_encode_simple writes, including its number of buckets.
uint32_t mpp_cfg_sys_calc_simple_len(const mpp_cfg_sys* record)
{
    const mpp_cfg_sys* r = record != nullptr ? record : &g_mpp_cfg_sys;
    uint32_t len = 8 + 2u * r->n_err_site;
    const uint32_t n = each_ep(r, [&](const mpp_cfg& s) {
        len += 10 + static_cast<uint32_t>(strlen(s.name) + strlen(s.inst_name));
    });
    // A map cycled over n EPs, with one EP's buckets then handed to the others in a cycle, repeats
    // after n x (n - 1) buckets. With EPs 0, 1, 2 and 2 handed out it reads 0 1 0 0 1 1 over and
    // over, 6 buckets. One EP would give 0 and needs its own case; 101 EPs would give 10100 and
    // are capped at the map's size.
    const uint32_t buckets = n == 0 ? 0 : n == 1 ? 1 : (n * (n - 1) < MPP_CFG_HASH_SIZE ? n * (n - 1) : MPP_CFG_HASH_SIZE);
    return len + 2 * buckets;
}

// Sends old_hash_map only; the receiver sets both maps from it. *length is written only on
// success.
int32_t mpp_cfg_sys_encode_simple(const mpp_cfg_sys* record, uint8_t* buffer, uint32_t size, uint32_t* length)
{
    const mpp_cfg_sys* r = record != nullptr ? record : &g_mpp_cfg_sys;
    if (buffer == nullptr)
        return kNoSpace;
    MsgOut w(buffer, size);
    head_out(&w, r);
    const uint32_t n = each_ep(r, [&](const mpp_cfg& s) { ep_out(&w, s); });
    const uint32_t buckets = n == 0 ? 0 : n == 1 ? 1 : (n * (n - 1) < MPP_CFG_HASH_SIZE ? n * (n - 1) : MPP_CFG_HASH_SIZE);
    for (uint32_t b = 0; b < buckets; b++)
        w.u16(r->old_hash_map[b]);
    if (!w.ok())
        return kNoSpace;
    *length = static_cast<uint32_t>(w.size());
    return 0;
}

// The unnamed parameter is not used. Everything is decoded into a scratch copy, so a bad message
// leaves the target as it was.
int32_t mpp_cfg_sys_decode_simple(const uint8_t* buffer, uint32_t length, int32_t, mpp_cfg_sys* record)
{
    mpp_cfg_sys* target = record != nullptr ? record : &g_mpp_cfg_sys;
    if (buffer == nullptr)
        return kBadMessage;
    std::unique_ptr<mpp_cfg_sys> r = scratch_of(target);
    if (!r)
        return kNoMemory;
    Reader rd(buffer, length);
    head_in(&rd, r.get());
    // No EP: no bucket to repeat.
    const uint16_t n = rd.ok() ? r->n_site : 0;
    if (n == 0)
        return kBadMessage;
    uint8_t seen[MPP_CFG_MAX_SITES] = {};
    EpIn e;
    for (uint16_t i = 0; i < n && rd.ok(); i++) {
        ep_in(&rd, &e, seen);
        // A failed entry must not reach the lines below, which use its number as an index.
        if (!rd.ok())
            break;
        r->order[i] = e.seqno;
        // The simple form has no MAL part, so the slot's present MAL site is passed back in; place
        // clears the slot and would lose it otherwise.
        place(r.get(), e, r->sites[e.seqno].mal_site);
    }
    // Must follow the encoder's bucket rule, or the reader would take too few or too many bytes
    // for the map.
    const uint32_t p = n == 1 ? 1 : (n * (n - 1u) < MPP_CFG_HASH_SIZE ? n * (n - 1u) : MPP_CFG_HASH_SIZE);
    map_in(&rd, r->old_hash_map, p);
    if (!rd.ok())
        return kBadMessage;
    // The received cycle is repeated to the end: with p = 6, bucket 7 takes the value of bucket 1.
    for (uint32_t b = p; b < MPP_CFG_HASH_SIZE; b++)
        r->old_hash_map[b] = r->old_hash_map[b % p];
    memcpy(r->hash_map, r->old_hash_map, sizeof r->hash_map);
    copy_record(target, r.get());
    return 0;
}

} // extern "C"
