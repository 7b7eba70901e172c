/* Value nodes: creation, freeing, clearing, copies and assignment by type
   code, the break-point copy under its size budget, the node arrays of
   calculation spaces and the immediate images of values. */
#include <cstring>

#include "base/event_log.h"
#include "common/err_catalog.h"
#include "os/mem_heap.h"
#include "params/ini_info.h"
#include "types/dop_data.h"
#include "types/nstr.h"
#include "types/ntype.h"
#include "types/types_local.h"

namespace {

using ziz_types::as_nstr;
using ziz_types::ctx_of;
using ziz_types::is_string;
using ziz_types::kInternalError;
using ziz_types::kOutOfMemory;

// Handed to the allocator with the source line of each node allocation.
constexpr char kNodeFile[] = "dop_node.cpp";
/* Smallest node: a state word and one value word. */
constexpr uint32_t kMinNode = 8;

bool has_payload(uint32_t code) { return ziz_types::has_nstr_payload(code); }


uint32_t node_size(uint32_t code)
{
    // The floor guarantees that the state and one value word exist even for a code whose length is
    // 0 or unknown to the type table, so both can be written without asking the code.
    const uint32_t n = ntype_get_dop_length_by_plsql_type(code);
    return n > kMinNode ? n : kMinNode;
}

/* Codes whose clear writes state 0; BOOLEAN among them, so that a cleared
   BOOLEAN reads as null like every other value. */
bool cleared_by_state(uint32_t code)
{
    return code == 3 || (code >= 5 && code <= 11) || code == 13 || (code >= 14 && code <= 16) ||
           (code >= 20 && code <= 28);
}

/* Whole-node copies by duplicate: fixed types and MVCC. */
bool copied_whole(uint32_t code)
{
    // Code 29 and NTYPE_MVCC are copied here but are not in cleared_by_state, so a list changed in
    // one function need not change in the other.
    return code == 3 || (code >= 5 && code <= 11) || code == 13 ||
           (code >= 14 && code <= 16) || (code >= 20 && code <= 29) || code == NTYPE_MVCC;
}

// Sets up a payload without releasing anything, so it is for fresh nodes or ones whose bytes are
// gone; otherwise the old pointer and owner are lost. The state word is left alone. Because data
// points into the node itself, a bytewise copy would point into the source, which is why
// duplicate, copy and assign use nstr_assign for payloads.
void empty_payload(dop_nstr* n)
{
    n->len = 0;
    n->n_blank = 0;
    n->data = n->inline_data;
    n->owner = nullptr;
}

/* The image of a fixed type: offset and size of the body in the node. */
struct Body {
    // Size 0 stands for a code that has no fixed image.
    uint32_t offset, size;
};

// Gives the image functions the place of the value behind the state word. Eight-byte values sit
// after a pad: for code 8 the image is the 8 bytes from offset 8 of a 16-byte node. The offsets
// must match the node structures.
Body body_of(uint32_t code)
{
    switch (code) {
    case 3: case 5: case 6: case 7: case 10: return {4, 4};
    case 8: case 11: return {8, 8};
    case 9: case 24: case 25: return {offsetof(dop_dec, val), sizeof(xdec)};
    case 14: case 15: case 16: case 22: case 23: case 26: case 27:
        return {offsetof(dop_time, val), sizeof(zqtime)};
    case 20: return {offsetof(dop_ivym, val), sizeof(interval_ym)};
    case 21: return {offsetof(dop_ivdt, val), sizeof(interval_dt)};
    case 28: return {offsetof(dop_rowid, val), sizeof(zqrd)};
    default: return {0, 0};
    }
}

int32_t internal_error(void* session, const char* func, int line)
{
    // The log entry names the place, and the pushed code tells the session; the code is returned
    // so that callers can pass it on directly.
    elog_report_ex(ELOG_ERROR, "EC_INTERNAL_ERR_DURING_EXEC raise at %s:%d", func, line);
    zqerr_stk_push_failure(session, kInternalError, func);
    return kInternalError;
}

/* Items that get a node in a calculation space. */
bool gets_node(const dop_calc_items* list, uint16_t slot)
{
    // Creating, freeing and clearing a space all ask this one question, so slot words and list
    // flags must not change while a space is alive. Slot 0x8003 gets a node, 0x0003 does not, and
    // 0xFFF1 does only with flag 2 set.
    if ((slot & 0x8000) == 0)
        return false;
    if (slot == 0xFFF1 || slot == 0xFFF2)
        return (list->flags & 2) != 0;
    return true;
}

}  // namespace

extern "C" {

// Indexed by type code. The entries repeat the sizes of the node structures, such as 80 for a
// string payload, 36 for a decimal and 20 for a date-time, so a change to a structure needs a
// change here.
const uint16_t dop_node_size_array[DOP_NODE_SIZE_ARR_SIZE] = {80, 80, 80, 8, 0, 8, 8, 8, 16, 36,
    8, 16, 80, 8, 20, 20, 20, 80, 80, 80, 16, 28, 20, 20, 36, 36, 20, 20, 24, 8};

uint16_t dop_calc_node_size(const ntype* type)
{
    // Codes past the table, such as those from 30 up, are asked of the type module instead.
    return type->code < DOP_NODE_SIZE_ARR_SIZE ? dop_node_size_array[type->code]
                                               : ntype_get_dop_length_by_plsql_type(type->code);
}

// Returns null when the allocation fails and pushes no code; reporting is left to the caller.
dop_data* dop_null_data_create(void* session, rt_memobj* memobj, uint32_t code)
{
    const uint32_t size = node_size(code);
    auto* n = static_cast<dop_data*>(
        memobj->alloc(ctx_of(session), memobj->target, size, kNodeFile, __LINE__));
    if (n == nullptr)
        return nullptr;
    // Zeroed memory is already a null node, since state 0 is null. Payload nodes additionally need
    // their data pointer aimed at the inline area.
    std::memset(n, 0, size);
    if (has_payload(code))
        empty_payload(as_nstr(n));
    return n;
}

void dop_data_free(void* session, rt_memobj* memobj, dop_data* node, uint32_t code)
{
    if (node == nullptr)
        return;
    // The payload goes first, because the node holds the only pointer to it that this function
    // has.
    if (has_payload(code))
        nstr_clear(session, memobj, as_nstr(node));
    nstr_data_free(session, memobj, node);
}

void dop_data_clear_ex(void* session, rt_memobj* memobj, dop_data* node, uint32_t code)
{
    // Null nodes keep their exact state, so 8 and the special null survive a clear, and payloads
    // of such nodes are not visited. The minimum and maximum states are not exempt and become
    // null.
    if (DOP_FLAG_IS_NULL(node->flag) || node->flag == DOP_FLAG_SPECIAL_NULL)
        return;
    if (has_payload(code)) {
        nstr_clear(session, memobj, as_nstr(node));
    } else if (cleared_by_state(code)) {
        node->flag = DOP_FLAG_NULL;
    } else if (code == NTYPE_CLASS) {
        // A class node has a state of its own and a string node nested inside; both are reset.
        auto* obj = reinterpret_cast<dop_obj*>(node);
        obj->flag = DOP_FLAG_NULL;
        nstr_clear(session, memobj, &obj->obj);
    }
}

void dop_data_clear(void* session, rt_memobj* memobj, dop_data* node, const ntype* type)
{
    // Class nodes are left untouched on this path; clearing one takes dop_data_clear_ex.
    if (type->code != NTYPE_CLASS)
        dop_data_clear_ex(session, memobj, node, type->code);
}

int32_t dop_data_duplicate_low(void* session, rt_memobj* memobj, dop_data* dst,
                               const dop_data* src, uint32_t code, int32_t count)
{
    if (has_payload(code)) {
        const int32_t rc = nstr_assign(session, memobj, as_nstr(dst), as_nstr(src));
        zqerr_stk_push_failure(session, rc, "dop_data_duplicate_low");
        return rc;
    }
    if (copied_whole(code)) {
        // The whole node is copied whatever its state, so value bytes under a null come along too.
        // memmove allows overlapping nodes.
        if (dst != src)
            std::memmove(dst, src, ntype_get_dop_length_by_plsql_type(code));
        return 0;
    }
    // The remaining codes are copied as 8-byte references, not by content: one for an array or
    // class, count of them for a record or static array. A count of 3 moves 24 bytes; a count of 0
    // or less moves nothing and still succeeds.
    uint32_t refs = 0;
    if (code == NTYPE_ARR || code == NTYPE_CLASS)
        refs = 1;
    else if ((code == NTYPE_RECORD || code == NTYPE_SARR) && count > 0)
        refs = static_cast<uint32_t>(count);
    if (refs == 0)
        return 0;
    // Only this branch accepts a missing source, which gives null references.
    if (src == nullptr)
        std::memset(dst, 0, refs * sizeof(uint64_t));
    else if (dst != src)
        std::memmove(dst, src, refs * sizeof(uint64_t));
    return 0;
}

int32_t dop_data_duplicate(void* session, rt_memobj* memobj, dop_data* dst, const dop_data* src,
                           uint32_t code)
{
    // The count of -1 means that records and static arrays are not copied here; they need
    // dop_data_duplicate_ex with a real count.
    return dop_data_duplicate_low(session, memobj, dst, src, code, -1);
}

int32_t dop_data_duplicate_ex(void* session, rt_memobj* memobj, dop_data* dst,
                              const dop_data* src, uint32_t code, int32_t count)
{
    return dop_data_duplicate_low(session, memobj, dst, src, code, count);
}

dop_data* dop_data_copy(void* session, rt_memobj* memobj, uint32_t code, const dop_data* src)
{
    dop_data* n = dop_null_data_create(session, memobj, code);
    if (n == nullptr)
        return nullptr;
    if (has_payload(code)) {
        if (nstr_assign(session, memobj, as_nstr(n), as_nstr(src)) < 0) {
            // The half-made node is freed before returning, so a null result leaves the caller
            // nothing to release.
            dop_data_free(session, memobj, n, code);
            return nullptr;
        }
        return n;
    }
    std::memcpy(n, src, ntype_get_dop_length_by_plsql_type(code));
    return n;
}

int32_t dop_assign(void* session, rt_memobj* memobj, const dop_data* src, dop_data* dst,
                   const ntype* type)
{
    const uint32_t code = type->code;
    if (has_payload(code)) {
        const int32_t rc = nstr_assign(session, memobj, as_nstr(dst), as_nstr(src));
        zqerr_stk_push_failure(session, rc, "dop_assign");
        return rc;
    }
    const uint32_t state = src->flag;
    // The state is always taken over, the value only when there is one. A source in state 5 sets
    // state 5 and leaves the old value bytes of dst beneath it, so they mean nothing until the
    // state says so.
    dst->flag = state;
    const bool holds = !DOP_FLAG_IS_NULL(state) && state != DOP_FLAG_SPECIAL_NULL &&
                       state != DOP_FLAG_MIN && state != DOP_FLAG_MAX;
    if (holds && dst != src)
        std::memmove(dst, src, ntype_get_dop_length_by_plsql_type(code));
    return 0;
}

uint32_t dop_estimate_row_max_size(const ntype* cols, uint32_t count)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Every payload column counts its node and its full declared length, though short values
        // fit inline, so the result leans high. An 8-byte node and a string column of length 100
        // give 8 + 80 + 100 = 188.
        sum += dop_calc_node_size(&cols[i]);
        if (has_payload(cols[i].code))
            sum += cols[i].len;
    }
    return sum;
}

// Copies a value into the heap as long as the heap stays within the configured budget. out_code is
// written only on failure, so the caller must go by the returned pointer. Nothing is freed here on
// failure; what was allocated stays with the heap.
dop_data* dop_data_copy_for_bp(void* session, mem_heap* heap, uint32_t code, const dop_data* src,
                               int32_t* out_code)
{
    // The parameter counts units of 1024 bytes; widening before the multiplication keeps a large
    // setting from wrapping at 32 bits.
    const uint64_t budget = uint64_t{ini_get_value2(session, INI_PARA_BP_ITEM_MAXSIZE)} * 1024;
    const uint64_t used = mem_heap_get_size2(heap);
    rt_memobj local;
    rt_memobj_init(&local, RT_MEMOBJ_HEAP, heap);
    auto fail = [&]() -> dop_data* {
        *out_code = kOutOfMemory;
        zqerr_stk_push_failure(session, kOutOfMemory, "dop_data_copy_for_bp");
        return nullptr;
    };
    const uint32_t size = node_size(code);
    // The node itself must fit first. With a budget of 1024 and 1000 bytes used, an 8-byte node
    // passes and an 80-byte one fails.
    if (used + size > budget)
        return fail();
    dop_data* n = dop_null_data_create(session, &local, code);
    if (n == nullptr)
        return fail();
    if (is_string(code) || code == NTYPE_BINARY || code == NTYPE_VARBINARY) {
        const dop_nstr* s = as_nstr(src);
        const uint64_t left = budget - used;
        uint32_t len = s->len;
        uint32_t blanks = is_string(code) ? s->n_blank : 0;
        // Too long a value is shortened, not refused, and blanks give way before bytes do. With
        // 124 bytes left, 100 bytes and 50 blanks keep all bytes and 24 blanks, while 200 bytes
        // keep 124 and no blanks. The first test also ensures that left - len below cannot go
        // negative.
        if (len + used > budget) {
            len = static_cast<uint32_t>(left);
            blanks = 0;
        } else if (uint64_t{len} + blanks + used > budget) {
            blanks = static_cast<uint32_t>(left - len);
        }
        // The new node is already null, so a null source needs no assignment.
        if (DOP_FLAG_IS_NULL(s->flag))
            return n;
        // The node was just created and owns no bytes, so the variant that skips clearing is
        // enough.
        const int32_t rc = nstr_assign_const_ex2_no_clear(session, &local, as_nstr(n), len,
                                                          blanks, s->data);
        if (rc < 0) {
            *out_code = rc;
            return nullptr;
        }
        return n;
    }
    if (code == NTYPE_BOOLEAN) {
        std::memcpy(n, src, sizeof(dop_int));
        return n;
    }
    std::memcpy(n, src, ntype_get_dop_length_by_plsql_type(code));
    return n;
}

// Fills space at the index of each item that gets a node; entries of other items are not written.
// After a failure the nodes already made stay in space for the caller to free. Since
// dop_data_space_free_for_calc walks the whole list, entries past the failed one must have been
// null beforehand.
int32_t dop_data_space_create_for_calc_with_free_flag(void* session, rt_memobj* memobj,
                                                      dop_data** space,
                                                      const dop_calc_items* list,
                                                      uint16_t* out_count, uint8_t* free_flags)
{
    uint16_t walked = 0;
    for (uint16_t i = 0; i < list->count; ++i, ++walked) {
        const dop_calc_item& it = list->items[i];
        const bool made = gets_node(list, it.slot);
        // Set before the allocation, so the flag is valid even for the item that fails. Only
        // payload nodes are marked, as they may hold bytes outside the node.
        if (free_flags != nullptr)
            free_flags[i] = made && has_payload(it.code) ? 1 : 0;
        if (!made)
            continue;
        space[i] = dop_null_data_create(session, memobj, it.code);
        if (space[i] == nullptr) {
            // The count includes the failed item: a failure at index 2 reports 3. Its entry is
            // null, which the flag-driven free skips.
            if (out_count != nullptr)
                *out_count = static_cast<uint16_t>(walked + 1);
            zqerr_stk_push_failure(session, kOutOfMemory, "dop_data_space_create_for_calc");
            return kOutOfMemory;
        }
    }
    if (out_count != nullptr)
        *out_count = walked;
    return 0;
}

int32_t dop_data_space_create_for_calc(void* session, rt_memobj* memobj, dop_data** space,
                                       const dop_calc_items* list)
{
    return dop_data_space_create_for_calc_with_free_flag(session, memobj, space, list, nullptr,
                                                         nullptr);
}

void dop_data_space_free_for_calc(void* session, rt_memobj* memobj, dop_data** space,
                                  const dop_calc_items* list)
{
    for (uint16_t i = 0; i < list->count; ++i)
        if (gets_node(list, list->items[i].slot)) {
            dop_data_free(session, memobj, space[i], list->items[i].code);
            // Nulling the entry makes a second free of the same space harmless, because
            // dop_data_free ignores null.
            space[i] = nullptr;
        }
}

void dop_data_space_free_for_calc_with_free_flag(void* session, rt_memobj* memobj,
                                                 dop_data** space, uint16_t count,
                                                 const uint8_t* free_flags)
{
    for (uint16_t i = 0; i < count; ++i)
        if (free_flags[i] == 1 && space[i] != nullptr) {
            nstr_clear(session, memobj, as_nstr(space[i]));
            nstr_data_free(session, memobj, space[i]);
            space[i] = nullptr;
        }
}

void dop_data_space_clear_for_calc(void* session, rt_memobj* memobj, dop_data** space,
                                   const dop_calc_items* list)
{
    for (uint16_t i = 0; i < list->count; ++i)
        if (gets_node(list, list->items[i].slot) && space[i] != nullptr)
            dop_data_clear_ex(session, memobj, space[i], list->items[i].code);
}

// Treats dst as raw memory: an old payload is overwritten, not released. For payload types the
// image is a complete string node and for a class a complete class node; only the fixed types use
// the bare value.
int32_t dop_from_imd(void* session, rt_memobj* memobj, dop_data* dst, uint32_t code,
                     const void* image)
{
    if (has_payload(code)) {
        dst->flag = DOP_FLAG_VALUE;
        empty_payload(as_nstr(dst));
        return nstr_assign(session, memobj, as_nstr(dst), static_cast<const dop_nstr*>(image));
    }
    if (code == NTYPE_CLASS) {
        auto* obj = reinterpret_cast<dop_obj*>(dst);
        const auto* img = static_cast<const dop_obj*>(image);
        obj->flag = DOP_FLAG_VALUE;
        obj->cls_word = img->cls_word;
        empty_payload(&obj->obj);
        return nstr_assign(session, memobj, &obj->obj, &img->obj);
    }
    const Body b = body_of(code);
    if (b.size == 0)
        return internal_error(session, "dop_from_imd", __LINE__);
    // A fixed image carries no state, so the result always counts as a value; nulls have to come
    // through dop_null_from_imd.
    dst->flag = DOP_FLAG_VALUE;
    std::memcpy(reinterpret_cast<uint8_t*>(dst) + b.offset, image, b.size);
    return 0;
}

int32_t dop_null_from_imd(void* session, rt_memobj* /*memobj*/, dop_data* dst, uint32_t code)
{
    if (has_payload(code)) {
        dst->flag = DOP_FLAG_NULL;
        empty_payload(as_nstr(dst));
        return 0;
    }
    if (code == NTYPE_CLASS) {
        auto* obj = reinterpret_cast<dop_obj*>(dst);
        obj->flag = DOP_FLAG_NULL;
        // The nested string node has its own state, so both levels are made null.
        obj->obj.flag = DOP_FLAG_NULL;
        empty_payload(&obj->obj);
        return 0;
    }
    if (code == NTYPE_ROWID) {
        auto* r = reinterpret_cast<dop_rowid*>(dst);
        r->flag = DOP_FLAG_NULL;
        // A null ROWID still gets a defined value, the undefined row address, instead of leftover
        // bytes.
        r->val = zqrd_undef_create();
        return 0;
    }
    // The size is looked up only to refuse codes without an image, just as dop_from_imd does. The
    // value bytes of dst stay as they are.
    if (body_of(code).size == 0)
        return internal_error(session, "dop_null_from_imd", __LINE__);
    dst->flag = DOP_FLAG_NULL;
    return 0;
}

int32_t dop_to_imd(void* session, rt_memobj* memobj, const dop_data* src, uint32_t code,
                   void* image)
{
    int32_t rc = 0;
    if (has_payload(code)) {
        // The image is a string node that nstr_assign works on as it stands; unlike in
        // dop_from_imd, it is not emptied first.
        rc = nstr_assign(session, memobj, static_cast<dop_nstr*>(image), as_nstr(src));
    } else if (code == NTYPE_CLASS) {
        rc = nblob_obj_assign(session, memobj, static_cast<dop_obj*>(image),
                              reinterpret_cast<const dop_obj*>(src));
    } else {
        const Body b = body_of(code);
        // The state is dropped, so a null source yields whatever its value bytes hold, and the
        // caller must keep track of nulls itself.
        if (b.size > 0)
            std::memcpy(image, reinterpret_cast<const uint8_t*>(src) + b.offset, b.size);
    }
    zqerr_stk_push_failure(session, rc, "dop_to_imd");
    return rc;
}

}  // extern "C"
