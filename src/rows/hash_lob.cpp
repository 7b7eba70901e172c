/* LOB batch folds. One read buffer, one heap with its memory object and
   one open-hook call serve every row of a call; each LOB gives at most
   its first 32,767 bytes, so a row's cost does not grow with the LOB. */
#include "rows/hash_lob.h"

#include "batch/bdta3_str.h"
#include "common/err_catalog.h"
#include "os/mem_heap.h"
#include "os/mem_obj.h"
#include "os/os_memory.h"
#include "rows/hash_fold.h"
#include "rows/hash_walk.h"
#include "rows/rows_local.h"
#include "types/dop_data.h"
#include "types/dta_hook.h"

namespace {

using ziz_rows::kInternal;

constexpr uint32_t kHeapFirst = 1024;

using Fold = uint32_t (*)(const uint8_t*, uint32_t);

// What the walk's callback shares across the rows of one call. The reader's result outlives a
// stopped walk, and that is how lob_member learns why fold_lob answered false.
struct LobCall {
    ziz_fold::LobReader reader;
    Fold fold;
};

// Folds one entry. The output is zeroed before the read, so a failed read leaves 0 in it; an empty
// LOB also folds to 0, without calling the fold function.
bool fold_lob(LobCall& c, const colstr& entry, uint32_t* out)
{
    *out = 0;
    dop_nstr node{};
    bdta3_colstr_to_nstr_fast(&entry, reinterpret_cast<dop_data*>(&node));
    // An entry of up to NSTR_INLINE_LEN bytes is read from node's inline bytes, a longer one
    // through the entry's own pointer. The first case needs the conversion above to have filled
    // node.
    const uint8_t* locator = entry.len <= NSTR_INLINE_LEN ? node.inline_data : entry.data;
    uint32_t got = 0;
    if (!ziz_fold::lob_reader_read(&c.reader, locator, reinterpret_cast<dop_data*>(&node),
                                   BFD_LOB_READ_MAX, &got))
        return false;
    *out = got == 0 ? 0 : c.fold(c.reader.buf, got);
    return true;
}

// Common body of the four kind-taking members: begin, walk, end, then the result. Answers a
// negative code on failure, otherwise the last read's result if that is positive, else 0. Each
// read overwrites the result, so a positive one from an earlier row is not kept.
int32_t lob_member(void* session, uint8_t kind, const bdta_col* column, uint32_t count,
                   uint32_t* folds, const char* name, Fold fold, bool same_row,
                   bool push_buf_failure)
{
    LobCall c{{}, fold};
    c.reader.session = session;
    c.reader.kind = kind;
    bool buffer_refused = false;
    if (const int32_t rc = ziz_fold::lob_reader_begin(&c.reader, BFD_LOB_BUF_SIZE, &buffer_refused);
        rc < 0) {
        // A refused heap or memory object is always pushed on the error stack; a refused read
        // buffer only when the member asks for it. The code is returned either way.
        if (!buffer_refused || push_buf_failure)
            zqerr_stk_push_failure(session, rc, name);
        return rc;
    }
    const bool ok = ziz_fold::walk(session, column, count, folds, sizeof(colstr),
                                   {0, false, same_row}, [&c](const uint8_t* e, uint32_t* out) {
                                       return fold_lob(c, *reinterpret_cast<const colstr*>(e), out);
                                   });
    // Runs before ok is looked at, so a stopped walk gives its memory back too. It leaves result
    // alone, which the lines below still need.
    ziz_fold::lob_reader_end(&c.reader);
    if (!ok) {
        zqerr_stk_push_failure(session, c.reader.result, name);
        return c.reader.result;
    }
    return c.reader.result > 0 ? c.reader.result : 0;
}

}  // namespace

namespace ziz_fold {

// All or nothing: after a failure buf and memobj are both null and lob_reader_end need not run.
// Expects a reader whose memobj is still null, as its initializer leaves it.
int32_t lob_reader_begin(LobReader* r, uint32_t size, bool* buffer_refused)
{
    *buffer_refused = false;
    r->buf = static_cast<uint8_t*>(os_malloc(size));
    if (r->buf == nullptr) {
        *buffer_refused = true;
        return ZQERR_OUT_OF_MEMORY;
    }
    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, kHeapFirst, nullptr,
                                         __FILE__, __LINE__, 0);
    if (heap != nullptr)
        r->memobj = rt_memobj_create_ex(nullptr, RT_MEMOBJ_HEAP, heap, __FILE__, __LINE__);
    // One test covers both refusals: without a heap the memory object was never created and is
    // still null. Only a heap that was obtained is freed here.
    if (r->memobj == nullptr) {
        os_free(r->buf);
        r->buf = nullptr;
        if (heap != nullptr)
            mem_heap_free(nullptr, heap);
        return ZQERR_OUT_OF_MEMORY;
    }
    return 0;
}

bool lob_reader_read(LobReader* r, const uint8_t* locator, dop_data* node, uint32_t want,
                     uint32_t* got)
{
    *got = 0;
    // The open hook runs once per reader, with the first LOB's locator; the context it returns
    // goes to every later read, whichever LOB that is for.
    if (!r->opened) {
        auto open = ziz_types::hook<dta_hook_lob_open_fn>(DTA_HOOK_LOB_OPEN);
        if (open == nullptr) {
            r->result = kInternal;
            return false;
        }
        r->context = open(r->session, r->memobj, locator, r->scratch, &r->result);
        r->opened = true;
        // The open hook reports through result, not through the returned context. A positive
        // result goes on to the read, which overwrites it.
        if (r->result < 0)
            return false;
    }
    auto read = ziz_types::hook<dta_hook_lob_read_fn>(r->kind == 0 ? DTA_HOOK_BLOB_READ
                                                                   : DTA_HOOK_CLOB_READ);
    if (read == nullptr) {
        r->result = kInternal;
        return false;
    }
    // Offset 0 starts each read at the beginning of the LOB. want must not exceed the size given
    // to lob_reader_begin: fold_lob asks for 32,767 bytes of a 32,768-byte buffer.
    r->result = read(r->session, node, r->buf, want, 0, want, got, r->context);
    if (r->result < 0)
        return false;
    // A host that claims more than was asked would have written past the
    // request: refuse rather than fold bytes it never promised.
    if (*got > want) {
        r->result = kInternal;
        return false;
    }
    return true;
}

// Pairs with a successful lob_reader_begin, once per reader. The result field stays readable
// afterwards.
void lob_reader_end(LobReader* r)
{
    os_free(r->buf);
    r->buf = nullptr;
    rt_memobj_destroy(nullptr, r->memobj);
    r->memobj = nullptr;
}

}  // namespace ziz_fold

// The last two arguments are the walk's same_row option and whether a refused buffer is pushed on
// the error stack.
int32_t bfd_lob_cs(void* session, uint8_t kind, const bdta_col* column, uint32_t count,
                   uint32_t* folds)
{
    return lob_member(session, kind, column, count, folds, "bfd_lob_cs", ziz_fold::str_cs, true, false);
}

int32_t bfd_lob_ncs(void* session, uint8_t kind, const bdta_col* column, uint32_t count,
                    uint32_t* folds)
{
    return lob_member(session, kind, column, count, folds, "bfd_lob_ncs", ziz_fold::str_ncs, false, false);
}

// The only member that also pushes a refused read buffer; the other three return that code without
// an error stack entry.
int32_t bfd_lob_cs_fnv1a(void* session, uint8_t kind, const bdta_col* column, uint32_t count,
                         uint32_t* folds)
{
    return lob_member(session, kind, column, count, folds, "bfd_lob_cs_fnv1a",
                      bfd_varlen_low_cs_for_zqhash2, true, true);
}

int32_t bfd_lob_ncs_fnv1a(void* session, uint8_t kind, const bdta_col* column, uint32_t count,
                          uint32_t* folds)
{
    return lob_member(session, kind, column, count, folds, "bfd_lob_ncs_fnv1a",
                      bfd_varlen_low_ncs_for_zqhash2, false, false);
}

// Fixes kind so that the entry takes just session, column, count and folds. Kind 0 makes
// lob_reader_read use hook slot 16, kind 1 slot 34.
#define ZIZ_LOB_ENTRY(name, member, kind)                                                 \
    int32_t name(void* session, const bdta_col* column, uint32_t count, uint32_t* folds)   \
    {                                                                                      \
        return member(session, kind, column, count, folds);                                \
    }

ZIZ_LOB_ENTRY(bfd_blob_cs, bfd_lob_cs, 0)
ZIZ_LOB_ENTRY(bfd_clob_cs, bfd_lob_cs, 1)
ZIZ_LOB_ENTRY(bfd_blob_ncs, bfd_lob_ncs, 0)
ZIZ_LOB_ENTRY(bfd_clob_ncs, bfd_lob_ncs, 1)
ZIZ_LOB_ENTRY(bfd_blob_cs_fnv1a, bfd_lob_cs_fnv1a, 0)
ZIZ_LOB_ENTRY(bfd_clob_cs_fnv1a, bfd_lob_cs_fnv1a, 1)
ZIZ_LOB_ENTRY(bfd_blob_ncs_fnv1a, bfd_lob_ncs_fnv1a, 0)
ZIZ_LOB_ENTRY(bfd_clob_ncs_fnv1a, bfd_lob_ncs_fnv1a, 1)

#undef ZIZ_LOB_ENTRY
