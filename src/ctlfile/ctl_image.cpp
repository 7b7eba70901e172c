/* Building and parsing the control-file image. The build writes the
   sections in their fixed order and fills the header last; the parse
   checks every count, offset and length against the body before it reads
   it, so that a damaged image is refused instead of read past its end. */
#include "ctlfile/ctl_image.h"
#include "ctlfile/ctl_list.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <vector>

#include "base/byte_order.h"
#include "base/event_log.h"
#include "os/file_base.h"
#include "os/file_dir.h"
#include "os/file_open.h"
#include "paramfiles/msg_bytes.h"
#include "scalar/zqtime_rec.h"

namespace ziz_ctlfile {
namespace {

using ziz_paramfiles::MsgIn;

// One byte more than the path field of the image, so that a path filling the field still has room
// for its terminator in memory.
constexpr uint32_t kPathBuf = CTL_PATH_MAX + 1;

// Stops at max, so a text that fills its field without a terminator is not read past its end.
size_t text_len(const char* t, size_t max) { return strnlen(t, max); }

bool is_dfs(const char* path) { return os_file_path_is_dfs(path) != 0; }

// The empty string stands in for a missing first directory. Sizing and writing can then treat it
// as a text of length 0 without testing for null.
const char* dir0(const ctl_hts* h) { return h->n_path > 0 && h->paths != nullptr ? h->paths[0] : ""; }

void put_time(uint8_t* at, const zqtime& t) { zqtime_to_org_fmt(&t, at); }

// Fixed-width text fields: the bytes without terminator, zero-padded.
void put_text(uint8_t* at, const char* text, size_t width)
{
    // Only the text is copied. The zero padding comes from the memset in image_build, so the
    // target must be zeroed beforehand. A text of exactly width bytes leaves no terminator in the
    // image.
    memcpy(at, text, text_len(text, width));
}

// The target needs width + 1 bytes, because a field filled to its full width carries no terminator
// of its own.
void get_text(char* to, const uint8_t* from, size_t width)
{
    memcpy(to, from, width);
    to[width] = '\0';
}

// Little-endian writes at byte offsets, which need no alignment. Nothing here checks the end of
// the buffer: ctl_info_len_calc must have sized it large enough. Values wider than their field
// lose the upper bits.
class Writer {
public:
    explicit Writer(uint8_t* image) : p_(image) {}
    uint8_t* at(uint32_t pos) { return p_ + pos; }
    void u8(uint32_t pos, uint32_t v) { p_[pos] = static_cast<uint8_t>(v); }
    void u16(uint32_t pos, uint32_t v) { zq_put_le16(p_ + pos, static_cast<uint16_t>(v)); }
    void u32(uint32_t pos, uint32_t v) { zq_put_le32(p_ + pos, v); }
    void u64(uint32_t pos, uint64_t v) { zq_put_le64(p_ + pos, v); }

private:
    uint8_t* p_;
};

// The body from its first byte: tablespace section, huge tablespaces,
// mirror paths, times, extra directories. Answers the body's used length.
uint32_t write_body(const ctl_info* info, uint8_t* body, uint32_t* ts_len, uint32_t* time_at,
                    uint32_t* mdir_at)
{
    Writer w(body);
    // Counts from the start of the body, not of the image. The section offsets put in the header
    // and the mirror offsets in the file records share this base, and the parse adds them to its
    // body pointer.
    uint32_t pos = 0;
    // Positions of the mirror-offset field of the file records, one entry per file in list order.
    // The mirror paths are written after the huge tablespaces, so their offsets are not known yet
    // when the file records go out.
    std::vector<uint32_t> mirror_fields;
    for (const ctl_ts* ts = info->ts_first; ts != nullptr; ts = ts->next) {
        // ext_text alone decides whether the extension is written; extension data beside an empty
        // ext_text is not saved. ctl_info_len_calc makes the same test, and the two must agree.
        const bool ext = ts->ext_text[0] != '\0';
        w.u32(pos, ts->id);
        w.u16(pos + 4, ts->state);
        put_text(w.at(pos + 6), ts->name, CTL_NAME_MAX);
        put_text(w.at(pos + 134), ts->text2, CTL_NAME_MAX);
        w.u16(pos + 262, ts->n_fil);
        w.u16(pos + 264, ts->node_seq);
        w.u8(pos + 266, ext ? 1 : 0);
        w.u8(pos + 267, ext ? ts->ext_len : 0);
        w.u16(pos + 268, ts->attr1);
        w.u8(pos + 270, ts->attr2);
        w.u8(pos + 271, ts->huge_size_flag);
        w.u16(pos + 274, ts->attr3);
        w.u8(pos + 276, ts->n_huge_path);
        w.u8(pos + 277, ts->attr4);
        pos += CTL_TS_REC;
        if (ext) {
            put_text(w.at(pos), ts->ext_text, CTL_NAME_MAX);
            const uint32_t n = ts->ext_len <= CTL_EXT_MAX ? ts->ext_len : CTL_EXT_MAX;
            memcpy(w.at(pos + CTL_NAME_MAX), ts->ext_data, n);
            pos += CTL_NAME_MAX + n;
        }
        for (const ctl_fil* f = ts->fil_first; f != nullptr; f = f->next) {
            w.u32(pos, f->id);
            put_text(w.at(pos + 4), f->path, CTL_PATH_MAX);
            w.u8(pos + 260, f->attr_a);
            w.u32(pos + 261, f->attr_b);
            w.u32(pos + 265, f->attr_c);
            mirror_fields.push_back(pos + 269);
            w.u8(pos + 273, f->attr_d & 1);
            w.u32(pos + 274, f->attr_e);
            pos += CTL_FIL_REC;
        }
        for (const ctl_huge_path* hp = ts->hp_first; hp != nullptr; hp = hp->next) {
            put_text(w.at(pos), hp->path, CTL_PATH_MAX);
            pos += CTL_HP_REC;
        }
    }
    *ts_len = pos;
    // These records are packed, with a length in front of each text and no padding. A name of 3
    // bytes and a directory of 10 take 4 + 3 + 2 + 10 + 1 = 20 bytes, and 6 more on a DFS path.
    for (const ctl_hts* h = info->hts_first; h != nullptr; h = h->next) {
        const size_t name = text_len(h->name, CTL_NAME_MAX);
        const char* d0 = dir0(h);
        const size_t dlen = text_len(d0, CTL_PATH_MAX);
        w.u16(pos, h->id);
        w.u16(pos + 2, static_cast<uint32_t>(name));
        memcpy(w.at(pos + 4), h->name, name);
        pos += 4 + static_cast<uint32_t>(name);
        w.u16(pos, static_cast<uint32_t>(dlen));
        memcpy(w.at(pos + 2), d0, dlen);
        pos += 2 + static_cast<uint32_t>(dlen);
        w.u8(pos++, h->flag);
        // No byte in the record tells whether the six attribute bytes follow. The parse asks
        // is_dfs about the same directory, so both sides must get the same answer or the records
        // after this one are read out of step.
        if (is_dfs(d0)) {
            w.u16(pos, h->dfs_attr1);
            w.u32(pos + 2, h->dfs_attr2);
            pos += 6;
        }
    }
    // Walks the files in the same order as the first pass, so k finds the field noted for each
    // file. It also advances for files without a mirror, since the loop header does the counting.
    size_t k = 0;
    for (const ctl_ts* ts = info->ts_first; ts != nullptr; ts = ts->next)
        for (const ctl_fil* f = ts->fil_first; f != nullptr; f = f->next, k++) {
            // The offset field keeps its zero, which the parse takes as no mirror. A real mirror
            // offset cannot be 0, because at least one tablespace record lies before it.
            if (f->mirror_path[0] == '\0')
                continue;
            w.u32(mirror_fields[k], pos);
            put_text(w.at(pos), f->mirror_path, CTL_PATH_MAX);
            pos += CTL_PATH_MAX;
        }
    *time_at = pos;
    pos = ctl_write_crt_modify_time_info(body, pos, info);
    *mdir_at = pos;
    return ctl_write_mdir_info(body, pos, info);
}

// Reads the two times of an element: from the time section, or now.
bool read_times(MsgIn& times, bool present, const zqtime& now, zqtime* created, zqtime* modified)
{
    // An image without a time section gives the element the caller's time for both values, and the
    // cursor is left alone.
    if (!present) {
        *created = *modified = now;
        return true;
    }
    // Creation time first, then modification time, as ctl_write_crt_modify_time_info lays them
    // out. A pair that is cut short or does not convert makes the whole parse fail.
    const uint8_t* p = times.bytes(2 * CTL_TIME_LEN);
    return p != nullptr && zqtime_from_org_fmt(p, created) >= 0 && zqtime_from_org_fmt(p + CTL_TIME_LEN, modified) >= 0;
}

} // namespace

// Makes a single block: cap pointers, then cap text slots of kPathBuf bytes, with the pointers set
// to the slots. With 8-byte pointers and cap 3 that is 24 + 3 * 257 = 795 bytes. One ctl_mem_free
// of paths releases pointers and texts together.
bool hts_paths_alloc(ctl_hts* hts, uint16_t cap)
{
    // A cap of 0 gives size 0, for which malloc may answer null even on success. One pointer's
    // worth is then requested, so that null means out of memory.
    const size_t size = static_cast<size_t>(cap) * (sizeof(char*) + kPathBuf);
    auto** block = static_cast<char**>(ctl_mem_alloc(size != 0 ? size : sizeof(char*)));
    if (block == nullptr)
        return false;
    // The parse copies directory texts in without a terminator and relies on these zeros to end
    // them.
    memset(block, 0, size != 0 ? size : sizeof(char*));
    char* texts = reinterpret_cast<char*>(block + cap);
    for (uint16_t i = 0; i < cap; i++)
        block[i] = texts + static_cast<size_t>(i) * kPathBuf;
    // The former paths pointer is overwritten without being freed, and n_path is not changed. A
    // caller enlarging a block has to keep the old pointer, copy the texts over and free it.
    hts->paths = block;
    hts->n_cap = cap;
    return true;
}

uint32_t image_body_len(const uint8_t* hdr) { return zq_get_le32(hdr); }

// Counts the image keeps in narrower fields than memory: content beyond
// them would give an image that reads back as something else.
bool counts_fit(const ctl_info* info)
{
    // A count of 65536 would be stored as 0 in its two bytes; for tablespaces that gives a header
    // which image_header_ok refuses.
    if (info->n_ts > 0xFFFF || info->n_hts > 0xFFFF)
        return false;
    for (const ctl_ts* ts = info->ts_first; ts != nullptr; ts = ts->next)
        if (ts->n_fil > 0xFFFF || ts->n_huge_path > 0xFF)
            return false;
    return true;
}

// On success the caller owns *image and releases it with free, and *length is a whole number of
// blocks. On failure neither output is set.
bool image_build(const ctl_info* info, uint8_t** image, uint32_t* length)
{
    if (info == nullptr || !counts_fit(info))
        return false;
    const uint32_t bound = ctl_info_len_calc(info);
    void* mem = nullptr;
    if (posix_memalign(&mem, CTL_BLOCK, bound) != 0)
        return false;
    auto* img = static_cast<uint8_t*>(mem);
    // Zeroing is part of the format: text padding, unused record bytes, absent mirror offsets and
    // the tail of the last block are not written elsewhere.
    memset(img, 0, bound);
    uint32_t ts_len = 0, time_at = 0, mdir_at = 0;
    const uint32_t used = write_body(info, img + CTL_HDR_SIZE, &ts_len, &time_at, &mdir_at);
    // The bound from ctl_info_len_calc may exceed what was written, so the final length is worked
    // out from the bytes used. body_len includes the zero padding, which is why the checksum below
    // runs over the padding too.
    const uint32_t total = round_block(CTL_HDR_SIZE + used);
    const uint32_t body_len = total - CTL_HDR_SIZE;
    Writer h(img);
    h.u32(0, body_len);
    put_text(h.at(4), info->db_name, CTL_NAME_MAX);
    h.u16(132, info->n_ts);
    // Covers the body only, so it can be taken once write_body is done; header fields are not
    // protected by it.
    h.u8(134, static_cast<uint8_t>(ctl_calc_chksum(0, img + CTL_HDR_SIZE, body_len)));
    h.u32(135, info->svr_mode);
    h.u32(139, info->oguid);
    h.u32(143, info->global_version);
    h.u32(147, info->db_version);
    h.u32(151, info->sguid);
    h.u16(155, info->next_tsid);
    h.u32(157, info->hpc_node);
    h.u8(161, CTL_TIME_FLAG);
    h.u32(162, time_at);
    h.u32(166, info->pseg_version);
    h.u64(170, info->startup_cnt);
    put_time(h.at(178), info->last_startup_time);
    h.u32(190, info->aux_version);
    h.u32(194, info->rpkg_level);
    h.u16(256, info->n_hts);
    h.u32(258, ts_len);
    h.u16(262, info->next_htsid);
    // Tells the parse that huge tablespace records carry their flag byte. Without this 1 it would
    // not read the byte, and the fields after it would shift.
    h.u8(264, 1);
    h.u8(265, CTL_MDIR_FLAG);
    h.u32(266, mdir_at);
    *image = img;
    *length = total;
    return true;
}

// Needs the header bytes alone, so it can run before the body is in memory. Failures are logged
// here with the path.
bool image_header_ok(const char* path, const uint8_t* hdr)
{
    const char* p = path != nullptr ? path : "";
    const uint32_t body_len = zq_get_le32(hdr);
    // The length is judged as unsigned before anyone uses it; the cast to signed is only for the
    // log text.
    if (body_len == 0 || body_len > CTL_BODY_MAX) {
        elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: length invalid. path: '%s' len: %d", p,
                       static_cast<int32_t>(body_len));
        return false;
    }
    const uint32_t n_ts = zq_get_le16(hdr + 132);
    const uint32_t global_version = zq_get_le32(hdr + 143);
    const uint32_t db_version = zq_get_le32(hdr + 147);
    const uint32_t svr_mode = zq_get_le32(hdr + 135);
    // A control file needs at least one tablespace and nonzero versions. A ctl_info lacking them
    // can be built into an image but is refused here when read back.
    if (n_ts == 0 || global_version == 0 || db_version == 0 || svr_mode > 2) {
        elog_report_ex(ELOG_ERROR,
            "ctl_read_from_file fail: header invalid. path: '%s' data: (%d, %d, %d, %d)", p,
            static_cast<int32_t>(n_ts), static_cast<int32_t>(global_version),
            static_cast<int32_t>(db_version), static_cast<int32_t>(svr_mode));
        return false;
    }
    return true;
}

// Answers a new ctl_info that the caller frees with ctl_info_destory_low, or null with nothing
// left allocated. body_bytes may exceed the length in the header; only the stated length is used.
// now fills in the times when the image has none.
ctl_info* image_parse(const char* path, const uint8_t* hdr, const uint8_t* body,
                      uint32_t body_bytes, const zqtime* now)
{
    const char* p = path != nullptr ? path : "";
    if (!image_header_ok(path, hdr))
        return nullptr;
    const uint32_t body_len = zq_get_le32(hdr);
    const uint32_t n_ts = zq_get_le16(hdr + 132);
    const uint32_t global_version = zq_get_le32(hdr + 143);
    const uint32_t db_version = zq_get_le32(hdr + 147);
    const uint32_t svr_mode = zq_get_le32(hdr + 135);
    // The size test comes first, so the checksum does not read past the buffer. The cast matters
    // because ctl_calc_chksum answers a signed byte: 0x90 would come back negative and not equal
    // the unsigned header byte.
    if (body_bytes < body_len ||
        static_cast<uint8_t>(ctl_calc_chksum(0, body, body_len)) != hdr[134])
        return nullptr;

    ctl_info* info = ctl_info_create();
    if (info == nullptr) {
        elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: out of memory. path: '%s'", p);
        return nullptr;
    }
    // Frees the half-built ctl_info on every early return below. This works because new nodes are
    // linked into their list before anything else can fail, so the destroy walk reaches them.
    struct Guard {
        ctl_info* info;
        ~Guard()
        {
            if (info != nullptr)
                ctl_info_destory_low(info);
        }
    } guard{info};
    get_text(info->db_name, hdr + 4, CTL_NAME_MAX);
    info->svr_mode = svr_mode;
    info->oguid = zq_get_le32(hdr + 139);
    info->global_version = global_version;
    info->db_version = db_version;
    info->sguid = zq_get_le32(hdr + 151);
    info->next_tsid = zq_get_le16(hdr + 155);
    info->hpc_node = zq_get_le32(hdr + 157);
    info->time_flag = hdr[161];
    info->pseg_version = zq_get_le32(hdr + 166);
    info->startup_cnt = zq_get_le64(hdr + 170);
    // An unreadable startup time is set to zero and does not fail the parse, unlike the times of
    // the elements.
    if (zqtime_from_org_fmt(hdr + 178, &info->last_startup_time) < 0)
        memset(&info->last_startup_time, 0, sizeof(zqtime));
    info->aux_version = zq_get_le32(hdr + 190);
    info->rpkg_level = zq_get_le32(hdr + 194);
    info->next_htsid = zq_get_le16(hdr + 262);
    info->mdir_flag = hdr[265];
    const bool with_times = info->time_flag == CTL_TIME_FLAG;
    const bool with_flag = hdr[264] == 1;
    const bool with_mdir = info->mdir_flag == CTL_MDIR_FLAG;

    // Two cursors over one body: recs goes through the tablespace section while times follows the
    // time section. They stay matched because the time section lists its elements in the order in
    // which they are parsed here.
    MsgIn recs(body, body_len);
    MsgIn times(body, body_len);
    if (with_times)
        times.skip_to(zq_get_le32(hdr + 162));
    uint32_t max_tsid = 0;
    uint32_t max_n_file = 0;
    for (uint32_t i = 0; i < n_ts; i++) {
        if (!recs.need(CTL_TS_REC))
            return nullptr;
        const uint8_t* r = recs.bytes(CTL_TS_REC);
        auto* ts = make_zeroed<ctl_ts>();
        if (ts == nullptr)
            return nullptr;
        // The list counter starts at 0 and grows with each append. That is why the counts from the
        // image go into locals such as n_fil and n_hp, which bound the loops.
        list_append(ts, info->ts_first, info->ts_last, info->n_ts);
        ts->id = static_cast<uint16_t>(zq_get_le32(r));
        ts->state = zq_get_le16(r + 4);
        get_text(ts->name, r + 6, CTL_NAME_MAX);
        get_text(ts->text2, r + 134, CTL_NAME_MAX);
        const uint32_t n_fil = zq_get_le16(r + 262);
        ts->node_seq = zq_get_le16(r + 264);
        ts->attr1 = zq_get_le16(r + 268);
        ts->attr2 = r[270];
        ts->huge_size_flag = r[271];
        ts->attr3 = zq_get_le16(r + 274);
        const uint32_t n_hp = r[276];
        ts->attr4 = r[277];
        elog_st_report(637, 3, "ctl_read_from_file", ts->name, static_cast<int32_t>(ts->id));
        // Ids above CTL_TS_ID_TOP are left out, so they do not push up the next id to hand out.
        if (ts->id <= CTL_TS_ID_TOP && ts->id > max_tsid)
            max_tsid = ts->id;
        if (n_fil > max_n_file)
            max_n_file = n_fil;
        if (r[266] == 1) {
            const uint32_t ext_len = r[267] == 0 ? CTL_EXT_MAX : r[267];
            if (ext_len > CTL_EXT_MAX || !recs.need(CTL_NAME_MAX + ext_len))
                return nullptr;
            get_text(ts->ext_text, recs.bytes(CTL_NAME_MAX), CTL_NAME_MAX);
            memcpy(ts->ext_data, recs.bytes(ext_len), ext_len);
            ts->ext_len = ext_len;
        }
        if (!read_times(times, with_times, *now, &ts->create_time, &ts->modify_time))
            return nullptr;
        for (uint32_t k = 0; k < n_fil; k++) {
            if (!recs.need(CTL_FIL_REC))
                return nullptr;
            const uint8_t* f = recs.bytes(CTL_FIL_REC);
            auto* fil = make_zeroed<ctl_fil>();
            if (fil == nullptr)
                return nullptr;
            list_append(fil, ts->fil_first, ts->fil_last, ts->n_fil);
            fil->id = zq_get_le32(f);
            get_text(fil->path, f + 4, CTL_PATH_MAX);
            fil->attr_a = f[260];
            fil->attr_b = zq_get_le32(f + 261);
            fil->attr_c = zq_get_le32(f + 265);
            const uint32_t mirror = zq_get_le32(f + 269);
            if (mirror != 0) {
                // Two steps, because mirror + CTL_PATH_MAX could wrap around. The first test keeps
                // the subtraction from going below zero. With a body of 1000 bytes, a mirror at
                // 800 leaves 200, less than the 256 needed, and is refused.
                if (mirror > body_len || body_len - mirror < CTL_PATH_MAX)
                    return nullptr;
                get_text(fil->mirror_path, body + mirror, CTL_PATH_MAX);
            }
            fil->attr_d = f[273] & 1;
            fil->attr_e = zq_get_le32(f + 274);
            if (!read_times(times, with_times, *now, &fil->create_time, &fil->modify_time))
                return nullptr;
        }
        for (uint32_t k = 0; k < n_hp; k++) {
            if (!recs.need(CTL_HP_REC))
                return nullptr;
            auto* hp = make_zeroed<ctl_huge_path>();
            if (hp == nullptr)
                return nullptr;
            list_append(hp, ts->hp_first, ts->hp_last, ts->n_huge_path);
            get_text(hp->path, recs.bytes(CTL_HP_REC), CTL_PATH_MAX);
            if (!read_times(times, with_times, *now, &hp->create_time, &hp->modify_time))
                return nullptr;
        }
    }
    // A stored 0 means no next id was recorded, so it is derived: with 7 as the highest id it
    // becomes 8.
    if (info->next_tsid == 0)
        info->next_tsid = static_cast<uint16_t>(max_tsid + 1);
    // A next id at or below the highest one in use would be handed out a second time.
    if (info->next_tsid <= max_tsid) {
        elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: invalid next ts id. path: '%s', id: (%d, %d)",
                       p, static_cast<int32_t>(info->next_tsid), static_cast<int32_t>(max_tsid));
        return nullptr;
    }

    // Huge tablespaces draw on three places at once: hrec for the record with the first directory,
    // mdir for the further directories, and times, which goes on from the last tablespace element.
    const uint32_t n_hts = zq_get_le16(hdr + 256);
    MsgIn hrec(body, body_len);
    hrec.skip_to(zq_get_le32(hdr + 258));
    MsgIn mdir(body, body_len);
    if (with_mdir)
        mdir.skip_to(zq_get_le32(hdr + 266));
    for (uint32_t i = 0; i < n_hts; i++) {
        auto* h = make_zeroed<ctl_hts>();
        if (h == nullptr)
            return nullptr;
        list_append(h, info->hts_first, info->hts_last, info->n_hts);
        h->id = hrec.u16();
        const uint32_t name_len = hrec.u16();
        if (!hrec.ok() || name_len > CTL_NAME_MAX || !hrec.need(name_len))
            return nullptr;
        memcpy(h->name, hrec.bytes(name_len), name_len);
        uint32_t extra = 0;
        if (with_mdir) {
            extra = mdir.u16();
            // 65535 extra directories would leave n_path at 0.
            if (!mdir.ok() || extra >= 0xFFFF)
                return nullptr;
        }
        h->n_path = static_cast<uint16_t>(extra + 1);
        // The slots must exist before the directories are read into them. Slot 0 is filled from
        // hrec and the others from mdir, so 2 extra directories give n_path 3.
        if (!hts_paths_alloc(h, h->n_path))
            return nullptr;
        const uint32_t d0 = hrec.u16();
        if (!hrec.ok() || d0 > CTL_PATH_MAX || !hrec.need(d0))
            return nullptr;
        memcpy(h->paths[0], hrec.bytes(d0), d0);
        for (uint32_t k = 1; k < h->n_path; k++) {
            const uint32_t len = mdir.u16();
            if (!mdir.ok() || len > CTL_PATH_MAX || !mdir.need(len))
                return nullptr;
            memcpy(h->paths[k], mdir.bytes(len), len);
        }
        h->flag = with_flag ? hrec.u8() : 0;
        if (is_dfs(h->paths[0])) {
            h->dfs_attr1 = hrec.u16();
            h->dfs_attr2 = hrec.u32();
        }
        // The flag and attribute reads above are not tested one by one; this check covers them
        // together before the record is accepted.
        if (!hrec.ok() || !read_times(times, with_times, *now, &h->create_time, &h->modify_time))
            return nullptr;
    }
    info->max_tsid = static_cast<uint16_t>(max_tsid);
    info->max_n_file = static_cast<uint16_t>(max_n_file);
    // Disarms the guard, so that ownership passes to the caller.
    guard.info = nullptr;
    return info;
}

} // namespace ziz_ctlfile

using namespace ziz_ctlfile;

extern "C" {

void* ctl_mem_alloc(size_t size) { return malloc(size); }

void ctl_mem_free(void* p) { free(p); }

// XOR of the bytes, starting from init: 0x12 and 0x30 give 0x22. Passing one result as the next
// init continues the sum over a further piece of data.
int8_t ctl_calc_chksum(int8_t init, const uint8_t* bytes, uint32_t n)
{
    uint8_t x = static_cast<uint8_t>(init);
    for (uint32_t i = 0; i < n; i++)
        x ^= bytes[i];
    return static_cast<int8_t>(x);
}

// An upper bound, rounded up to whole blocks, for the buffer image_build allocates. It must not
// fall below what write_body produces, so a field added to a record or section needs its bytes
// counted here.
uint32_t ctl_info_len_calc(const ctl_info* info)
{
    uint64_t len = CTL_HDR_SIZE;
    for (const ctl_ts* ts = info->ts_first; ts != nullptr; ts = ts->next) {
        // The 128 bytes between 312 and 440 are the extension text; its data is added by its own
        // length.
        len += ts->ext_text[0] != '\0' ? 440 + (ts->ext_len <= CTL_EXT_MAX ? ts->ext_len : CTL_EXT_MAX)
                                       : 312;
        // A mirror adds its 256-byte path to the 308 of a plain file.
        for (const ctl_fil* f = ts->fil_first; f != nullptr; f = f->next)
            len += f->mirror_path[0] != '\0' ? 564 : 308;
        len += 292ull * ts->n_huge_path;
    }
    for (const ctl_hts* h = info->hts_first; h != nullptr; h = h->next) {
        // Of the 39, the record takes 4 + 2 + 1 + 6 bytes, with the DFS attributes counted whether
        // used or not, and the directory count takes 2. The remaining 24 are for the two times.
        len += 39 + text_len(h->name, CTL_NAME_MAX) + text_len(dir0(h), CTL_PATH_MAX);
        for (uint16_t k = 1; k < h->n_path; k++)
            len += 2 + text_len(h->paths[k], CTL_PATH_MAX);
    }
    len = (len + CTL_BLOCK - 1) / CTL_BLOCK * CTL_BLOCK;
    return len > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(len);
}

ctl_info* ctl_info_create(void)
{
    ctl_info* info = make_zeroed<ctl_info>();
    if (info != nullptr)
        info->n_copy = 1;
    return info;
}

// The time section has no ids or counts, only pairs in list order: a tablespace, its files, its
// huge paths, then the huge tablespaces after the last tablespace. image_parse calls read_times in
// this same order, so a change here must be made there too.
uint32_t ctl_write_crt_modify_time_info(uint8_t* buf, uint32_t pos, const ctl_info* info)
{
    auto two = [&](const zqtime& c, const zqtime& m) {
        put_time(buf + pos, c);
        put_time(buf + pos + CTL_TIME_LEN, m);
        pos += 2 * CTL_TIME_LEN;
    };
    for (const ctl_ts* ts = info->ts_first; ts != nullptr; ts = ts->next) {
        two(ts->create_time, ts->modify_time);
        for (const ctl_fil* f = ts->fil_first; f != nullptr; f = f->next)
            two(f->create_time, f->modify_time);
        for (const ctl_huge_path* hp = ts->hp_first; hp != nullptr; hp = hp->next)
            two(hp->create_time, hp->modify_time);
    }
    for (const ctl_hts* h = info->hts_first; h != nullptr; h = h->next)
        two(h->create_time, h->modify_time);
    return pos;
}

uint32_t ctl_write_mdir_info(uint8_t* buf, uint32_t pos, const ctl_info* info)
{
    for (const ctl_hts* h = info->hts_first; h != nullptr; h = h->next) {
        // The first directory already stands in the huge tablespace's record. A count is written
        // even when it is 0, because the parse reads one per huge tablespace. Two extras of 4 and
        // 6 bytes take 2 + 6 + 8 = 16 bytes.
        const uint32_t extra = h->n_path > 0 ? h->n_path - 1u : 0;
        zq_put_le16(buf + pos, static_cast<uint16_t>(extra));
        pos += 2;
        for (uint32_t k = 1; k <= extra; k++) {
            const size_t len = text_len(h->paths[k], CTL_PATH_MAX);
            zq_put_le16(buf + pos, static_cast<uint16_t>(len));
            memcpy(buf + pos + 2, h->paths[k], len);
            pos += 2 + static_cast<uint32_t>(len);
        }
    }
    return pos;
}

// Does not unlink the node: a caller removing one file from a living tablespace must take it out
// of the list and adjust the count first. Disk files are deleted before the free because their
// paths are inside the node.
void ctl_fil_destory(ctl_fil* fil, int32_t del_files)
{
    if (fil == nullptr)
        return;
    if (del_files == 1) {
        os_file_delete(fil->path);
        if (fil->mirror_path[0] != '\0')
            os_file_delete(fil->mirror_path);
    }
    ctl_mem_free(fil);
}

// The list rule of ctl_fil_destory applies here too: unlink first, then destroy.
void ctl_huge_path_destory(ctl_huge_path* hp, int32_t del_dirs)
{
    if (hp == nullptr)
        return;
    if (del_dirs == 1)
        os_dir_delete_ex(hp->path, __FILE__, __LINE__);
    ctl_mem_free(hp);
}

void ctl_ts_destory(ctl_ts* ts, int32_t del_files, int32_t del_dirs)
{
    if (ts == nullptr)
        return;
    for (ctl_fil* f = ts->fil_first; f != nullptr;) {
        // Taken before the node is freed, since its next pointer is gone afterwards.
        ctl_fil* next = f->next;
        ctl_fil_destory(f, del_files);
        f = next;
    }
    for (ctl_huge_path* hp = ts->hp_first; hp != nullptr;) {
        ctl_huge_path* next = hp->next;
        ctl_huge_path_destory(hp, del_dirs);
        hp = next;
    }
    ctl_mem_free(ts);
}

void ctl_info_destory_low(ctl_info* info)
{
    if (info == nullptr)
        return;
    for (ctl_ts* ts = info->ts_first; ts != nullptr;) {
        ctl_ts* next = ts->next;
        // Zero for both flags: dropping a ctl_info from memory leaves data files and directories
        // on disk untouched.
        ctl_ts_destory(ts, 0, 0);
        ts = next;
    }
    for (ctl_hts* h = info->hts_first; h != nullptr;) {
        ctl_hts* next = h->next;
        // One free is enough for the directories, as hts_paths_alloc puts pointers and texts in
        // the same block.
        ctl_mem_free(h->paths);
        ctl_mem_free(h);
        h = next;
    }
    ctl_mem_free(info);
}

} // extern "C"
