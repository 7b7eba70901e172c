/* Stored records read as outside input: the first byte picks one of a few
   descriptors (fixed and varying fields, later-added fields with and
   without defaults, out-text, each trailer form, an inner record), the
   rest is the record. Every field the reader hands out lies inside the
   record's field area or is the field's default; the single-field read
   agrees with the whole walk; and what reads is written again through the
   frame helpers and reads back the same values.
   The same record then goes through the host's fills over the fake record
   layer: a tuple, a field list of pseudo fields and the inner length read
   nothing outside the record (the buffer is exactly its size), free all
   they allocate, and a tuple that fills is written again by the tuple
   writer into a record that fills into a tuple written as the same bytes. */
#include <cstring>
#include <set>
#include <vector>

#include "fake_dta_records.h"
#include "fuzz_check.h"
#include "rows/nrec_frame.h"
#include "rows/nrec_read.h"
#include "rows/tuple4_clear.h"
#include "rows/tuple4_fill.h"
#include "rows/tuple4_inner.h"
#include "rows/tuple4_nrec.h"
#include "rows/tuple4_space.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kDflt[] = {'d', 'e', 'f'};

struct FuzzDesc {
    std::vector<nrec_fld> flds;
    std::vector<uint16_t> pos;
    nrec_desc d{};
};

FuzzDesc make_desc(uint8_t pick)
{
    static const uint16_t kTypes[][6] = {
        {NTYPE_INT, NTYPE_INT, NTYPE_INT, 0xFFFF},
        {NTYPE_CHAR, NTYPE_VARCHAR, NTYPE_INT, NTYPE_VARCHAR, NTYPE_DEC, 0xFFFF},
        {NTYPE_BIGINT, NTYPE_VARCHAR, NTYPE_VARCHAR, NTYPE_INT, NTYPE_VARBINARY, 0xFFFF},
        {NTYPE_VARCHAR, NTYPE_ROWID, NTYPE_DATE, 0xFFFF},
    };
    const auto& types = kTypes[pick % 4];
    FuzzDesc f;
    for (uint16_t i = 0; i < 6 && types[i] != 0xFFFF; ++i) {
        nrec_fld fld{};
        fld.type.code = types[i];
        fld.type.len = types[i] == NTYPE_CHAR ? 5 : 200;
        fld.rec_pos = i;
        fld.rec_off = NREC_NO_OFFSET;
        fld.dflt_len = i % 2 == 0 ? NREC_NO_DEFAULT : sizeof kDflt;
        fld.dflt_val = kDflt;
        fld.outtext_ok = i % 2 == 1 ? 1 : 0;
        f.flds.push_back(fld);
        f.pos.push_back(i);
    }
    f.d.n_flds = static_cast<uint16_t>(f.flds.size());
    f.d.n_napp = static_cast<uint16_t>(f.d.n_flds - (pick >> 2) % (f.d.n_flds + 1));
    f.d.using_outtext = (pick >> 4) & 1;
    switch ((pick >> 5) & 7) {
    case 1: f.d.has_tail_val = 1; f.d.null_vblock = 1; break;
    case 2: f.d.ext_rec = 1; f.d.has_ext_val = 1; break;
    case 3: f.d.ext_rec = 1; f.d.rowid_by_host = 1; break;
    case 4: f.d.ext_rec = 1; f.d.is_objtab = 1; break;
    case 5: f.d.inner_rec = 1; f.d.n_keys = 2; f.d.has_tabno_rec = 1; break;
    default: break;
    }
    /* Fields behind fixed-width base fields alone know their offset. */
    uint32_t off = 0;
    for (uint16_t i = 0; i < f.d.n_napp; ++i) {
        f.flds[i].rec_off = static_cast<uint16_t>(off);
        const uint32_t w = nrec_fixed_width(&f.flds[i].type);
        if (nrec_type_is_fixed(f.flds[i].type.code) == 0)
            break;
        off += w;
    }
    f.d.flds = f.flds.data();
    f.d.pos_fld = f.pos.data();
    return f;
}

bool inside(const nrec_fld_view& v, const nrec_fld& f, const uint8_t* rec, uint32_t end)
{
    if (v.data == nullptr)
        return v.len == 0;
    if (v.from_dflt != 0)
        return v.data == f.dflt_val && v.len == f.dflt_len;
    return v.data == rec + v.off && v.off <= end && v.len <= end - v.off;
}

bool same_view(const nrec_fld_view& a, const nrec_fld_view& b)
{
    if ((a.data == nullptr) != (b.data == nullptr) || a.len != b.len || a.state != b.state)
        return false;
    return a.data == nullptr || a.len == 0 || std::memcmp(a.data, b.data, a.len) == 0;
}

/* The values again, written by the frame helpers; the trailer copied. */
Bytes rewrite(const uint8_t* rec, uint32_t len, const FuzzDesc& f,
              const std::vector<nrec_fld_view>& views)
{
    const nrec_desc& d = f.d;
    Bytes out(len + 8 * d.n_flds + 8, 0);
    const uint32_t k = nrec_ctl_len(d.n_napp);
    uint32_t cur = 2 + k;
    /* Trailing fields that read as if absent are left out. */
    uint16_t n_pos = d.n_flds;
    while (n_pos > d.n_napp) {
        const nrec_fld& fld = f.flds[d.pos_fld[n_pos - 1]];
        const nrec_fld_view& v = views[d.pos_fld[n_pos - 1]];
        if (v.from_dflt == 0 && (v.data != nullptr || fld.dflt_len != NREC_NO_DEFAULT))
            break;
        --n_pos;
    }
    for (uint16_t p = 0; p < n_pos; ++p) {
        const nrec_fld& fld = f.flds[d.pos_fld[p]];
        const nrec_fld_view& v = views[d.pos_fld[p]];
        if (p >= d.n_napp) {
            /* Defaults stand only for fields after the record's end. */
            FUZZ_CHECK(v.from_dflt == 0);
            const int32_t h = nrec_put_app_hdr(out.data() + cur, v.len, v.state);
            FUZZ_CHECK(h > 0);
            cur += static_cast<uint32_t>(h);
        } else {
            nrec_set_ctl(out.data(), p, v.state);
            if (nrec_type_is_fixed(fld.type.code) != 0) {
                if (v.data != nullptr)
                    std::memcpy(out.data() + cur, v.data, v.len);
                cur += nrec_fixed_width(&fld.type);
                continue;
            }
            if (v.data == nullptr)
                continue;
            cur += nrec_put_prefix(out.data() + cur, v.len);
        }
        if (v.len != 0)
            std::memcpy(out.data() + cur, v.data, v.len);
        cur += v.len;
    }
    const uint32_t t = nrec_trailer_len(&d);
    std::memcpy(out.data() + cur, rec + len - t, t);
    cur += t;
    out.resize(cur);
    nrec_put_len(out.data(), cur);
    return out;
}

std::set<void*> g_nr_live;

void* nr_alloc(mem_ctx*, void*, uint64_t n, const char*, uint32_t)
{
    if (n > (16u << 20))
        return nullptr;
    void* p = std::malloc(n > 0 ? n : 1);
    g_nr_live.insert(p);
    return p;
}

void nr_free(mem_ctx*, void*, void* p)
{
    FUZZ_CHECK(g_nr_live.erase(p) == 1);
    std::free(p);
}

Bytes nr_write(const tuple4* t, const nrec_desc* d, rt_memobj* mem)
{
    Bytes out(NREC_MAX_LEN + 1, 0);
    int32_t rc = 0;
    if (tuple4_convert_to_nrec(nullptr, mem, t, d, out.data(), &rc) == nullptr)
        return {};
    out.resize(nrec_get_len(out.data()));
    return out;
}

/* The fills over the fake host; reader_ok says the plain reader took the
   record whole. */
void fill_checks(const Bytes& rec, FuzzDesc& f)
{
    nrec_desc& d = f.d;
    static const nrec_key kKeys[] = {{'A', 0}, {'A', 1}};
    d.n_keys = 2;
    d.keys = const_cast<nrec_key*>(kKeys);
    tuple4_desc_layout(&d);
    ziz_test::FakeRecordHost host;
    host.row_no = 41;
    rt_memobj mem{};
    mem.alloc = &nr_alloc;
    mem.free = &nr_free;
    mem.target = &g_nr_live;
    mem.kind = RT_MEMOBJ_POOL;

    (void)tuple4_inner_rec_len_by_nrec(nullptr, rec.data(), &d);
    const uint16_t nos[] = {TUPLE4_FLD_ROWID, TUPLE4_FLD_TRXID, TUPLE4_FLD_EXT_VAL,
                            TUPLE4_FLD_TAIL_VAL, TUPLE4_FLD_ROWINFO, 1, 0, uint16_t(-20)};
    fillinfo* list = tuple4_fillinfo_space_create_low(nullptr, &mem, &d,
                                                      const_cast<uint16_t*>(nos), 8, 0);
    FUZZ_CHECK(list != nullptr);
    (void)tuple4_fill_data(nullptr, list, rec.data(), &mem, &d);
    tuple4_fillinfo_free(nullptr, &mem, list, &d);

    int32_t code = 0;
    tuple4* t = tuple4_from_nrec(nullptr, &mem, rec.data(), &d, &code);
    FUZZ_CHECK((t == nullptr) == (code < 0));
    if (t != nullptr) {
        const Bytes once = nr_write(t, &d, &mem);
        if (!once.empty()) {
            tuple4* t2 = tuple4_from_nrec(nullptr, &mem, once.data(), &d, &code);
            FUZZ_CHECK(t2 != nullptr);
            FUZZ_CHECK(nr_write(t2, &d, &mem) == once);
            tuple4_free(nullptr, &mem, t2, &d);
        }
        tuple4_free(nullptr, &mem, t, &d);
    }
    FUZZ_CHECK(g_nr_live.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > NREC_MAX_LEN)
        return 0;
    FuzzDesc f = make_desc(data[0]);
    const nrec_desc& d = f.d;
    /* The record in a buffer of exactly its room, so that any read past
       it is caught. */
    const Bytes rec(data + 1, data + size);
    const auto room = static_cast<uint32_t>(rec.size());
    const int32_t len = nrec_read_len(rec.data(), room, &d);
    if (len < 0)
        return 0;
    const uint32_t end = static_cast<uint32_t>(len) - nrec_trailer_len(&d);
    if (d.inner_rec != 0) {
        nrec_fld_view keys[2]{};
        nrec_inner_tail tail{};
        if (nrec_inner_read(rec.data(), room, &d, keys, &tail) == 0) {
            for (uint16_t p = 0; p < d.n_keys; ++p)
                FUZZ_CHECK(inside(keys[p], f.flds[d.pos_fld[p]], rec.data(), end));
            FUZZ_CHECK(tail.child == rec.data() + end + 4);
        }
        return 0;
    }
    fill_checks(rec, f);
    nrec_trailer tr{};
    FUZZ_CHECK(nrec_read_trailer(rec.data(), room, &d, &tr) == 0);
    std::vector<nrec_fld_view> views(d.n_flds);
    const int32_t rc = nrec_read_flds(rec.data(), room, &d, views.data());
    for (uint16_t i = 0; i < d.n_flds && rc == 0; ++i) {
        FUZZ_CHECK(inside(views[i], f.flds[i], rec.data(), end));
        nrec_fld_view one{};
        FUZZ_CHECK(nrec_read_fld(rec.data(), room, &d, i, &one) == 0);
        FUZZ_CHECK(same_view(one, views[i]));
    }
    if (rc != 0)
        return 0;
    const Bytes again = rewrite(rec.data(), static_cast<uint32_t>(len), f, views);
    std::vector<nrec_fld_view> back(d.n_flds);
    FUZZ_CHECK(nrec_read_flds(again.data(), static_cast<uint32_t>(again.size()), &d, back.data()) ==
               0);
    for (uint16_t i = 0; i < d.n_flds; ++i)
        FUZZ_CHECK(same_view(back[i], views[i]));
    return 0;
}
