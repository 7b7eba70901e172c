/* What the index-key fuzz targets share: index descriptors over a few
   field lists, host field hooks that locate fields with the library's own
   record reader (honestly, or lying about one field as the input asks),
   and a memory object that counts what is live. */
#ifndef ZIZ_TESTS_FUZZ_FUZZ_KEY_HOOKS_H
#define ZIZ_TESTS_FUZZ_FUZZ_KEY_HOOKS_H

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "rows/nrec_frame.h"
#include "rows/nrec_hooks.h"
#include "rows/nrec_read.h"
#include "rows/tuple4_key.h"

namespace {

// The pointers inside d aim at the storage of the three vectors in the same object. A move keeps
// those heap blocks, so returning a KrDesc by move works, but a copy's d would still point into
// the source's vectors and dangle once the source is gone.
struct KrDesc {
    std::vector<nrec_fld> flds;
    std::vector<uint16_t> pos;
    std::vector<nrec_key> keys;
    nrec_desc d{};
};

// Each input bit group of pick steers one choice: bits 0-1 the field list, bit 2 a third key
// field, bit 3 the table number, bit 4 out-text, bits 5-6 the trailer. For example 0x2D gives list
// 1, three keys, a table number, no out-text and ext_rec set.
KrDesc kr_desc(uint8_t pick)
{
    static const uint16_t kTypes[][5] = {
        {NTYPE_INT, NTYPE_VARCHAR, NTYPE_BIGINT, 0xFFFF},
        {NTYPE_CHAR, NTYPE_VARCHAR, NTYPE_INT, NTYPE_DEC, 0xFFFF},
        {NTYPE_VARBINARY, NTYPE_DATE, NTYPE_VARCHAR, 0xFFFF},
        {NTYPE_DOUBLE, NTYPE_INT, 0xFFFF},
    };
    const auto& types = kTypes[pick % 4];
    KrDesc f;
    // Rows shorter than five entries are zero-filled behind their 0xFFFF, so the marker has to
    // stop the loop before those zeros are taken as types.
    for (uint16_t i = 0; i < 5 && types[i] != 0xFFFF; ++i) {
        nrec_fld fld{};
        fld.type.code = types[i];
        fld.type.len = types[i] == NTYPE_CHAR ? 5 : 200;
        fld.rec_pos = i;
        fld.rec_off = NREC_NO_OFFSET;
        fld.dflt_len = NREC_NO_DEFAULT;
        fld.outtext_ok = i % 2;
        f.flds.push_back(fld);
        f.pos.push_back(i);
    }
    f.d.n_flds = f.d.n_napp = static_cast<uint16_t>(f.flds.size());
    // Only the first field can have an offset known in advance, and only when its type is fixed;
    // the others keep NREC_NO_OFFSET.
    if (nrec_type_is_fixed(f.flds[0].type.code) != 0)
        f.flds[0].rec_off = 0;
    /* Key fields: the last field descending, then the first. */
    f.keys.push_back({'D', static_cast<uint16_t>(f.d.n_flds - 1)});
    // In the two-field list the third key names field 1, which is also the last field, so that
    // field is then a key twice, once as 'D' and once as 'a'.
    f.keys.push_back({'A', 0});
    if (pick & 4)
        f.keys.push_back({'a', 1});
    f.d.n_keys = static_cast<uint16_t>(f.keys.size());
    // Taken after the last push_back, since a growing vector moves its elements and would leave
    // this pointer stale.
    f.d.keys = f.keys.data();
    f.d.has_tabno_rec = (pick >> 3) & 1;
    f.d.using_outtext = (pick >> 4) & 1;
    // Values 0 and 3 both leave the two trailer flags clear.
    switch ((pick >> 5) & 3) {
    case 1: f.d.ext_rec = 1; break;
    case 2: f.d.rowid_by_host = 1; break;
    default: break;
    }
    f.d.flds = f.flds.data();
    f.d.pos_fld = f.pos.data();
    return f;
}

/* How the hooks behave for this input. */
struct KrHost {
    const uint8_t* rec = nullptr;
    uint32_t room = 0;
    uint8_t lie = 0;      /* 0 honest, 1 outside, 2 too long, 3 failing */
    uint16_t lie_fld = 0;
};

// Shared by the target and the hooks: room must be set to the size of the record's buffer before
// key code runs, and set again when another record is read, because the hooks bound their reads by
// it.
KrHost g_host;

// The honest read comes first, so a record the reader refuses answers NREC_ERR_BAD_REC even when a
// lie is asked for. A null field comes back as a null pointer with state 0 or 1 and length
// NREC_LEN_NULL, which keeps it apart from a failure.
const uint8_t* kr_locate(const nrec_desc* d, const uint8_t* rec, uint16_t no, uint8_t* work,
                         uint16_t* len, int32_t* state)
{
    nrec_fld_view v{};
    if (nrec_read_fld(rec, g_host.room, d, no, &v) != 0) {
        *len = 0xFFFF;
        *state = NREC_ERR_BAD_REC;
        return nullptr;
    }
    if (g_host.lie != 0 && no == g_host.lie_fld) {
        *state = 0;
        *len = 4;
        // Case 1 claims 4 bytes starting just behind the record. Case 2 claims NREC_WORK_LEN bytes
        // starting one byte into the work area, so the claim ends one byte beyond that length. The
        // last returns a negative state with no data.
        switch (g_host.lie) {
        case 1: return rec + g_host.room;
        case 2: *len = NREC_WORK_LEN; return work + 1;
        default: *state = -6109; return nullptr;
        }
    }
    *state = v.state == NREC_CTL_OUTTEXT ? 1 : 0;
    *len = v.data == nullptr ? NREC_LEN_NULL : static_cast<uint16_t>(v.len);
    return v.data;
}

const uint8_t* kr_fixed(void*, const nrec_desc* d, const uint8_t* rec, uint16_t no,
                        uint8_t* work, uint16_t* len, int32_t* state, void*)
{
    return kr_locate(d, rec, no, work, len, state);
}

const uint8_t* kr_walk(void*, const nrec_desc* d, const uint8_t* rec, uint16_t no, uint8_t* work,
                       uint16_t* len, int32_t* state, void*, uint16_t* off, uint16_t* posv,
                       uint16_t)
{
    const uint8_t* p = kr_locate(d, rec, no, work, len, state);
    // Positions are reported only for data inside the record; for a null, a work-area pointer or
    // one behind the record, off and posv keep what the caller had. A field at offset 10 with 6
    // bytes gives 10 and 16.
    if (p != nullptr && p >= rec && p < rec + g_host.room) {
        *off = static_cast<uint16_t>(p - rec);
        *posv = static_cast<uint16_t>(*off + (*len == NREC_LEN_NULL ? 0 : *len));
    }
    return p;
}

// The resume positions are ignored: the field is located afresh, so the answer is the same as from
// kr_walk.
const uint8_t* kr_walk_on(void* s, const nrec_desc* d, const uint8_t* rec, uint16_t no,
                          uint8_t* work, uint16_t* len, int32_t* state, void* c, uint16_t* off,
                          uint16_t* posv, uint16_t, uint16_t, uint16_t, uint16_t flag)
{
    return kr_walk(s, d, rec, no, work, len, state, c, off, posv, flag);
}

/* Out-text "expansion": the stored bytes doubled, capped at the area. */
int32_t kr_outtext(void*, uint8_t* work, uint32_t size, const uint8_t* fld, uint32_t len,
                   uint16_t* out_len, const void*)
{
    uint32_t n = 0;
    // Testing n + 2 keeps both writes of a pair inside the area: with size 5 and 4 stored bytes,
    // two pairs are written and n ends at 4.
    for (uint32_t i = 0; i < len && n + 2 <= size; ++i) {
        work[n++] = fld[i];
        work[n++] = fld[i];
    }
    *out_len = static_cast<uint16_t>(n);
    return 0;
}

// Constant answers make the table and row number the same for whichever record is asked about.
uint32_t kr_tabno(const nrec_desc*, const uint8_t*) { return 17; }
uint64_t kr_rowno(const uint8_t*) { return 4242; }

// Has to run before key code calls the hooks. The casts to void* drop the signatures, so the
// compiler will not notice a hook whose parameters no longer match its slot. Installing again just
// stores the same pointers.
void kr_install()
{
    global_dta_hook[DTA_HOOK_FLD_FIXED] = reinterpret_cast<void*>(&kr_fixed);
    global_dta_hook[DTA_HOOK_FLD_WALK] = reinterpret_cast<void*>(&kr_walk);
    global_dta_hook[DTA_HOOK_FLD_WALK_ON] = reinterpret_cast<void*>(&kr_walk_on);
    global_dta_hook[DTA_HOOK_OUTTEXT] = reinterpret_cast<void*>(&kr_outtext);
    global_dta_hook[DTA_HOOK_REC_TABNO] = reinterpret_cast<void*>(&kr_tabno);
    global_dta_hook[DTA_HOOK_REC_ROWNO] = reinterpret_cast<void*>(&kr_rowno);
}

/* A memory object over malloc that counts what is live. */
struct KrMem {
    static void* alloc(mem_ctx*, void* t, uint64_t n, const char*, uint32_t)
    {
        // Counted per request, including one of zero bytes, which gets a one-byte block so that it
        // has something to release.
        ++static_cast<KrMem*>(t)->live;
        return std::malloc(n > 0 ? n : 1);
    }
    static void release(mem_ctx*, void* t, void* p)
    {
        --static_cast<KrMem*>(t)->live;
        std::free(p);
    }
    // target holds this object's own address, so a KrMem must stay where it was built; a copy
    // would count on the original.
    KrMem()
    {
        obj.alloc = alloc;
        obj.free = release;
        obj.target = this;
        obj.kind = RT_MEMOBJ_POOL;
    }
    rt_memobj obj{};
    // Signed, so one release too many shows as -1 rather than wrapping, and the targets' test for
    // 0 catches it as well as a leak.
    int64_t live = 0;
};

}  // namespace

#endif
