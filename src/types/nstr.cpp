/* The payload setters, readers and clearing of string, binary and LOB
   value nodes. Every allocating setter goes through one reservation step:
   inline for up to 48 bytes, else exactly the stored length from the
   memory object; a clearing setter releases the old buffer only after the
   new bytes are in place, so a source inside it stays readable. */
#include "types/nstr.h"

#include <cstring>

#include "base/byte_order.h"
#include "common/err_catalog.h"
#include "params/ini_getters.h"
#include "scalar/mb_case.h"
#include "scalar/mb_string.h"
#include "types/dta_hook.h"
#include "types/types_local.h"

namespace {

using ziz_types::ctx_of;
using ziz_types::kOutOfMemory;

// Turns bytes, C text or another node into a payload whose trailing blanks are usually held as the
// count n_blank and not as stored bytes. Byte setters run through store_counted or store, node
// copies through copy_node and then store, and reserve decides where the bytes go. Whoever calls
// reserve with Clear::yes writes slot.dest first and calls release last. The fast setters bypass
// this path and borrow long input. The text readers go through write_text, which turns the counted
// blanks back into real ones. The one variable shared between calls is g_self_seqno, read when a
// LOB id is stamped.
constexpr char kNstrFile[] = "nstr.cpp";

// Null until set_self_seqno_source runs. It is a plain pointer without locking, so it has to be
// installed before other threads stamp LOB ids.
ziz_types::self_seqno_fn g_self_seqno = nullptr;

bool is_null(uint32_t flag) { return DOP_FLAG_IS_NULL(flag); }

/* States a node-to-node copy passes on without a payload. */
bool copied_bare(uint32_t flag, bool with_blank)
{
    // States 3 and 8 are absent here, so a copy that writes blanks out takes their bytes along as
    // it does for a value.
    if (with_blank)
        return flag == 0 || flag == 5 || flag == 6;
    return flag == 0 || flag == 3 || flag == 5 || flag == 6 || flag == 8;
}

/* The heap buffer a clear releases: a payload beyond the inline area in
   any state that holds bytes. Not only values do: a special null or a
   key bound read from a batch cell or a packed form keeps its value bytes
   too, and a buffer left to state 1 alone would outlive its node. Null
   states hold nothing, and a copied null-like state has no pointer. */
uint8_t* owned_heap(const dop_nstr* n)
{
    // Length decides between heap and inline, so a node whose len drops to 48 or less must have
    // its bytes moved inline first, or its buffer is no longer found. A long payload borrowed
    // through the fast setters looks owned here too, so such a node must not be cleared with a
    // memory object that can free.
    if (is_null(n->flag) || n->len <= NSTR_INLINE_LEN || n->data == n->inline_data)
        return nullptr;
    return n->data;
}

/* A reservation: where the total bytes go, and the old buffer to release
   once they are written. */
struct Slot {
    uint8_t* dest = nullptr;
    // Stays null with Clear::no and when the old payload was inline, which turns release into a
    // no-op.
    uint8_t* old = nullptr;
    rt_memobj* old_obj = nullptr;
};

// With no, the setters only write the node and never read its old fields, so it may be
// uninitialised; a heap buffer it still owned would be lost.
enum class Clear { no, yes };

/* Sets the fields for total stored bytes with blanks; on a failed
   allocation the node is null and -503 is pushed under func. */
int32_t reserve(void* session, rt_memobj* memobj, dop_nstr* n, uint32_t total, uint32_t blanks,
                const char* func, Clear clear, rt_memobj* keep_owner, Slot& slot)
{
    if (clear == Clear::yes) {
        // Taken before the fields change below, because owned_heap judges by the old flag, len and
        // data.
        slot.old = owned_heap(n);
        slot.old_obj = memobj;
    }
    uint8_t* dest = n->inline_data;
    // A total of 48 stays in the node; 49 is the first that allocates.
    if (total > NSTR_INLINE_LEN) {
        dest = static_cast<uint8_t*>(nstr_data_alloc(session, memobj, total));
        if (dest == nullptr) {
            // The old payload is given up on failure too, and then forgotten, so that a later
            // release of the same slot does not free it twice.
            nstr_data_free(session, slot.old_obj, slot.old);
            slot.old = nullptr;
            n->flag = DOP_FLAG_NULL;
            n->len = 0;
            n->data = n->inline_data;
            zqerr_stk_push_failure(session, kOutOfMemory, func);
            return kOutOfMemory;
        }
    }
    slot.dest = dest;
    // From here the node counts as a value of total bytes although none are written yet; the
    // caller has to fill dest.
    n->flag = DOP_FLAG_VALUE;
    n->len = total;
    n->n_blank = blanks;
    n->data = dest;
    // Null for every setter except the by-self copies, which hand the node's own owner back in so
    // that the next such copy still has an allocator.
    n->owner = keep_owner;
    return 0;
}

void release(void* session, Slot& slot)
{
    nstr_data_free(session, slot.old_obj, slot.old);
}

/* Stores len bytes followed by written blanks, with a blank count. */
int32_t store(void* session, rt_memobj* memobj, dop_nstr* n, const uint8_t* bytes, uint32_t len,
              uint32_t written, uint32_t blanks, const char* func, Clear clear,
              rt_memobj* keep_owner = nullptr)
{
    Slot slot;
    if (int32_t rc = reserve(session, memobj, n, len + written, blanks, func, clear, keep_owner,
                             slot);
        rc < 0)
        return rc;
    // The source may lie in the node's own inline area and overlap dest, hence memmove.
    if (len > 0)
        std::memmove(slot.dest, bytes, len);
    if (written > 0)
        std::memset(slot.dest + len, ' ', written);
    release(session, slot);
    return 0;
}

/* Trailing blanks counted off the given bytes. */
int32_t store_counted(void* session, rt_memobj* memobj, dop_nstr* n, const uint8_t* bytes,
                      uint32_t len, uint32_t extra, const char* func, Clear clear)
{
    // Five bytes "ab   " become len 2 and n_blank 3, and an extra of 4 makes n_blank 7. With a
    // length of 0 the bytes are not looked at, so the pointer may be null.
    const uint32_t blanks = len > 0 ? ziz_types::trailing_blanks(bytes, len) : 0;
    return store(session, memobj, n, bytes, len - blanks, 0, blanks + extra, func, clear);
}

// Neither allocates nor releases. A payload above 48 bytes points at the caller's bytes, which
// must outlive the node's use of them, and a heap buffer the node held before is not freed.
void fast(dop_nstr* n, const uint8_t* bytes, uint32_t len, uint32_t blanks)
{
    n->flag = DOP_FLAG_VALUE;
    n->len = len;
    n->n_blank = blanks;
    n->owner = nullptr;
    if (len <= NSTR_INLINE_LEN) {
        if (len > 0)
            std::memmove(n->inline_data, bytes, len);
        n->data = n->inline_data;
    } else {
        n->data = const_cast<uint8_t*>(bytes);
    }
}

// len and n_blank keep their old values, so readers must test flag first. The null pointer also
// keeps a stale len above 48 from leading owned_heap to a buffer.
void set_bare(dop_nstr* dst, uint32_t flag)
{
    dst->flag = flag;
    dst->data = nullptr;
}

/* The node-to-node copies share one shape. */
int32_t copy_node(void* session, rt_memobj* memobj, dop_nstr* dst, const dop_nstr* src,
                  bool with_blank, Clear clear, bool by_self, bool skip_same_bytes,
                  const char* func)
{
    if (dst == src)
        return 0;
    // Both nodes already share one buffer; going on would copy it and then release it while src
    // still points there.
    if (skip_same_bytes && dst->flag == DOP_FLAG_VALUE && dst->data == src->data)
        return 0;
    // The by-self copies get no memory object and use the one remembered in dst. If that owner is
    // null, a payload above 48 bytes ends in -503.
    rt_memobj* const mo = by_self ? dst->owner : memobj;
    // A by-self copy with blanks uses the wider list, so states 3 and 8 pass bare there, unlike in
    // nstr_assign_with_blank.
    if (copied_bare(src->flag, with_blank && !by_self)) {
        if (clear == Clear::yes)
            nstr_data_free(session, mo, owned_heap(dst));
        set_bare(dst, src->flag);
        return 0;
    }
    // From a source of 5 bytes and 3 blanks, a copy with blanks stores len 8 and n_blank 0, a
    // plain one len 5 and n_blank 3.
    const uint32_t written = with_blank ? src->n_blank : 0;
    const uint32_t blanks = with_blank ? 0 : src->n_blank;
    return store(session, mo, dst, src->data, src->len, written, blanks, func, clear,
                 by_self ? dst->owner : nullptr);
}

uint32_t write_text(const dop_nstr* n, char* out)
{
    if (is_null(n->flag) || (n->data == nullptr && n->len > 0))
        return 0;
    if (n->len > 0)
        std::memcpy(out, n->data, n->len);
    std::memset(out + n->len, ' ', n->n_blank);
    return n->len + n->n_blank;
}

}  // namespace

namespace ziz_types {

void set_self_seqno_source(self_seqno_fn fn) { g_self_seqno = fn; }

}  // namespace ziz_types

extern "C" {

// A missing memory object looks like a failed allocation, which reserve turns into -503. The file
// and line passed on are those of this function, not of its caller.
void* nstr_data_alloc(void* session, rt_memobj* memobj, uint32_t n)
{
    if (memobj == nullptr || memobj->alloc == nullptr)
        return nullptr;
    return memobj->alloc(ctx_of(session), memobj->target, n, kNstrFile, __LINE__);
}

// Accepts a null buffer, so callers pass the answer of owned_heap unchecked. Without a target or a
// free function the buffer is left alone.
void nstr_data_free(void* session, rt_memobj* memobj, void* buffer)
{
    if (buffer != nullptr && memobj != nullptr && memobj->target != nullptr &&
        memobj->free != nullptr)
        memobj->free(ctx_of(session), memobj->target, buffer);
}

int32_t nstr_assign_const(void* session, rt_memobj* memobj, dop_nstr* node, const char* text)
{
    // Null text gives an empty value, not a null.
    const uint32_t len = text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0;
    return store_counted(session, memobj, node, reinterpret_cast<const uint8_t*>(text), len, 0,
                         "nstr_assign_const", Clear::yes);
}

int32_t nstr_assign_const_ex(void* session, rt_memobj* memobj, dop_nstr* node, uint32_t len,
                             const uint8_t* bytes)
{
    return store_counted(session, memobj, node, bytes, len, 0, "nstr_assign_const_ex",
                         Clear::yes);
}

int32_t nstr_assign_const_ex_no_clear(void* session, rt_memobj* memobj, dop_nstr* node,
                                      uint32_t len, const uint8_t* bytes)
{
    return store_counted(session, memobj, node, bytes, len, 0, "nstr_assign_const_ex_no_clear",
                         Clear::no);
}

int32_t nstr_assign_const_ex2_no_clear(void* session, rt_memobj* memobj, dop_nstr* node,
                                       uint32_t len, uint32_t extra_blanks, const uint8_t* bytes)
{
    return store_counted(session, memobj, node, bytes, len, extra_blanks,
                         "nstr_assign_const_ex2_no_clear", Clear::no);
}

int32_t nstr_assign_const_ex_no_blank(void* session, rt_memobj* memobj, dop_nstr* node,
                                      uint32_t len, const uint8_t* bytes, uint16_t extra_blanks)
{
    const int32_t rc = store_counted(session, memobj, node, bytes, len, extra_blanks,
                                     "nstr_assign_const_ex_no_blank", Clear::yes);
    // Only the low 16 bits of the sum are kept: 65530 counted and 10 extra blanks leave 4.
    if (rc == 0)
        node->n_blank &= 0xFFFF;
    return rc;
}

int32_t nstr_assign_with_blank_no_clear_ex(void* session, rt_memobj* memobj, dop_nstr* node,
                                           const uint8_t* bytes, uint32_t len, uint32_t blanks)
{
    // The blanks are stored as bytes and count toward len. Trailing blanks already in the input
    // are not counted off, so n_blank is 0.
    return store(session, memobj, node, bytes, len, blanks, 0,
                 "nstr_assign_with_blank_no_clear_ex", Clear::no);
}

int32_t nstr_assign_const_with_blank_no_clear(void* session, rt_memobj* memobj, dop_nstr* node,
                                              const uint8_t* bytes, uint32_t len,
                                              uint32_t blanks)
{
    return store(session, memobj, node, bytes, len, blanks, 0,
                 "nstr_assign_const_with_blank_no_clear", Clear::no);
}

int32_t binary_assign_const_ex(void* session, rt_memobj* memobj, dop_nstr* node, uint32_t len,
                               const uint8_t* bytes)
{
    // In binary data a trailing 0x20 is content, so nothing is counted off.
    return store(session, memobj, node, bytes, len, 0, 0, "binary_assign_const_ex", Clear::yes);
}

int32_t binary_assign_const_ex_no_clear(void* session, rt_memobj* memobj, dop_nstr* node,
                                        uint32_t len, const uint8_t* bytes)
{
    return store(session, memobj, node, bytes, len, 0, 0, "binary_assign_const_ex_no_clear",
                 Clear::no);
}

int32_t nstr_assign_fast(dop_nstr* node, uint32_t len, const uint8_t* bytes)
{
    fast(node, bytes, len, 0);
    return 0;
}

int32_t nstr_assign_fast_with_blank(dop_nstr* node, uint32_t len, uint32_t blanks,
                                    const uint8_t* bytes)
{
    fast(node, bytes, len, blanks);
    return 0;
}

int32_t nstr_assign_fast_fill_blank(dop_nstr* node, uint32_t len, const uint8_t* bytes)
{
    // The 48-byte limit applies after counting: 60 bytes ending in 20 blanks leave 40, which are
    // copied inline and not borrowed.
    const uint32_t blanks = len > 0 ? ziz_types::trailing_blanks(bytes, len) : 0;
    fast(node, bytes, len - blanks, blanks);
    return 0;
}

int32_t nstr_skeleton_create(void* session, rt_memobj* memobj, dop_nstr* node, uint32_t len)
{
    Slot slot;
    const int32_t rc =
        reserve(session, memobj, node, len, 0, "nstr_skeleton_create", Clear::yes, nullptr, slot);
    // Also reached after a failure, when reserve has already emptied the slot. On success the old
    // bytes are gone, not carried over.
    release(session, slot);
    return rc;
}

int32_t nstr_pre_assign_space(void* session, rt_memobj* memobj, dop_nstr* node, uint32_t len)
{
    // The slot can be dropped because Clear::no leaves no old buffer in it; the caller fills the
    // room through node->data.
    Slot slot;
    return reserve(session, memobj, node, len, 0, "nstr_pre_assign_space", Clear::no, nullptr,
                   slot);
}

int32_t nstr_assign(void* session, rt_memobj* memobj, dop_nstr* dst, const dop_nstr* src)
{
    return copy_node(session, memobj, dst, src, false, Clear::yes, false, true, "nstr_assign");
}

int32_t nstr_assign_no_clear(void* session, rt_memobj* memobj, dop_nstr* dst,
                             const dop_nstr* src)
{
    return copy_node(session, memobj, dst, src, false, Clear::no, false, false,
                     "nstr_assign_no_clear");
}

int32_t nstr_assign_by_self(void* session, dop_nstr* dst, const dop_nstr* src)
{
    return copy_node(session, nullptr, dst, src, false, Clear::yes, true, true,
                     "nstr_assign_by_self");
}

int32_t nstr_assign_with_blank(void* session, rt_memobj* memobj, dop_nstr* dst,
                               const dop_nstr* src)
{
    return copy_node(session, memobj, dst, src, true, Clear::yes, false, true,
                     "nstr_assign_with_blank");
}

int32_t nstr_assign_with_blank_no_clear(void* session, rt_memobj* memobj, dop_nstr* dst,
                                        const dop_nstr* src)
{
    return copy_node(session, memobj, dst, src, true, Clear::no, false, false,
                     "nstr_assign_with_blank_no_clear");
}

int32_t nstr_assign_with_blank_by_self(void* session, dop_nstr* dst, const dop_nstr* src)
{
    return copy_node(session, nullptr, dst, src, true, Clear::yes, true, true,
                     "nstr_assign_with_blank_by_self");
}

void nstr_assign_without_alloc(dop_nstr* dst, const dop_nstr* src)
{
    if (dst == src)
        return;
    std::memcpy(dst, src, sizeof *dst);
    // The raw copy still aims at the inline area of src, so dst would follow later changes there.
    // A longer payload stays shared, and only one of the two nodes may release it.
    if (src->data == src->inline_data)
        dst->data = dst->inline_data;
}

int32_t nblob_assign_const_with_blank(void* session, rt_memobj* memobj, dop_nstr* node,
                                      const uint8_t* bytes, uint32_t len, uint32_t blanks)
{
    Slot slot;
    // With 10 bytes and 2 blanks the length field holds 12, while node->len is 12 plus the header.
    const uint32_t data_len = len + blanks;
    if (int32_t rc = reserve(session, memobj, node, NBLOB_HDR_LEN + data_len, 0,
                             "nblob_assign_const_with_blank", Clear::yes, nullptr, slot);
        rc < 0)
        return rc;
    uint8_t* p = slot.dest;
    std::memset(p, 0, NBLOB_HDR_LEN);
    p[0] = 1;
    // These eight bytes are the id that the two sequence number helpers below edit.
    std::memset(p + 1, 0xFF, 8);
    zq_put_le32(p + 9, data_len);
    nstr_lob_fill_extend_data_invalid(p);
    if (len > 0)
        std::memmove(p + NBLOB_HDR_LEN, bytes, len);
    std::memset(p + NBLOB_HDR_LEN + len, ' ', blanks);
    release(session, slot);
    return 0;
}

int32_t nblob_assign_const(void* session, rt_memobj* memobj, dop_nstr* node,
                           const uint8_t* bytes, uint32_t len)
{
    return nblob_assign_const_with_blank(session, memobj, node, bytes, len, 0);
}

int32_t nblob_obj_assign(void* session, rt_memobj* memobj, dop_obj* dst, const dop_obj* src)
{
    if (dst == src)
        return 0;
    // The outer fields are set before the payload copy can fail, so after -503 dst->obj is null
    // while the outer flag is that of src; go by the return code.
    dst->flag = src->flag;
    dst->cls_word = src->cls_word;
    return nstr_assign(session, memobj, &dst->obj, &src->obj);
}

// Asks the installed source first and, if that gives 0xFFFF, the hook, but only when is_zpc_sys
// answers non-zero. If no number turns up the id stays as it was.
void nblob_blobid_append_ep_seq(uint8_t* payload)
{
    uint16_t seq = g_self_seqno != nullptr ? g_self_seqno() : 0xFFFF;
    if (seq == 0xFFFF) {
        if (is_zpc_sys() == 0)
            return;
        seq = ziz_types::hook_own_seqno();
        if (seq == 0xFFFF)
            return;
    }
    // The number is ORed into the top 16 bits, so they must be zero beforehand or two numbers mix.
    // Id 0x123 with number 2 becomes 0x0002000000000123.
    zq_put_le64(payload + 1, zq_get_le64(payload + 1) | (uint64_t{seq} << 48));
}

void nblob_blobid_remove_ep_seq(uint8_t* payload)
{
    // Keeps the low 48 bits, so 0x0002000000000123 goes back to 0x123 and an id with zero top bits
    // is unchanged.
    zq_put_le64(payload + 1, zq_get_le64(payload + 1) & 0xFFFFFFFFFFFFull);
}

uint32_t nstr_set_str_value(char* buffer, void* /*unused*/, const dop_nstr* node)
{
    // A null pointer and a null state both give an empty string, and the returned length leaves
    // out the NUL.
    const uint32_t n = node != nullptr ? write_text(node, buffer) : 0;
    buffer[n] = '\0';
    return n;
}

uint32_t nstr_get_const_value(const dop_nstr* node, char* buffer)
{
    return nstr_set_str_value(buffer, nullptr, node);
}

uint32_t nstr_get_nstr_value_without_zero(const dop_nstr* node, uint8_t* buffer)
{
    return node != nullptr ? write_text(node, reinterpret_cast<char*>(buffer)) : 0;
}

char* nstr_set_str_value_ex_with_retlen(void* session, rt_memobj* memobj, char* buffer,
                                        uint32_t size, const dop_nstr* node, uint32_t* out_len)
{
    const bool empty = node == nullptr || is_null(node->flag);
    // Added in 64 bits so that two large counts cannot wrap to a small need.
    const uint64_t need = empty ? 0 : uint64_t{node->len} + node->n_blank;
    char* out = buffer;
    // The NUL takes one byte more: 10 bytes and 5 blanks fit a size of 16 but not 15. The caller
    // compares the result with buffer to learn whether it received a new allocation.
    if (buffer == nullptr || need >= size) {
        out = need + 1 <= UINT32_MAX
                  ? static_cast<char*>(nstr_data_alloc(session, memobj,
                                                       static_cast<uint32_t>(need + 1)))
                  : nullptr;
        if (out == nullptr) {
            if (out_len != nullptr)
                *out_len = 0;
            return nullptr;
        }
    }
    const uint32_t n = nstr_set_str_value(out, nullptr, node);
    if (out_len != nullptr)
        *out_len = n;
    return out;
}

char* nstr_set_str_value_ex(void* session, rt_memobj* memobj, char* buffer, uint32_t size,
                            const dop_nstr* node)
{
    return nstr_set_str_value_ex_with_retlen(session, memobj, buffer, size, node, nullptr);
}

char* nstr_append_to_str(char* text, const dop_nstr* node)
{
    char* end = text + std::strlen(text);
    // The result points at the new NUL, so passing it as text to the next append saves walking the
    // string again.
    return end + nstr_set_str_value(end, nullptr, node);
}

uint32_t dop_data_get_clen(const char* text, uint32_t len, uint32_t* tail)
{
    uint32_t cut = 0;
    const uint32_t chars = len > 0 ? zq_mbstrlen_end(text, len, &cut) : 0;
    if (tail != nullptr)
        *tail = cut;
    // Each byte of a cut character counts as one: 5 whole characters and 2 leftover bytes give 7.
    return chars + cut;
}

void nstr_clear(void* session, rt_memobj* memobj, dop_nstr* node)
{
    // Must come before the flag changes, since owned_heap reports nothing for a null state.
    // n_blank and owner keep their values.
    nstr_data_free(session, memobj, owned_heap(node));
    node->flag = DOP_FLAG_NULL;
    node->len = 0;
    node->data = node->inline_data;
}

void nstr_non_reserved_clear(void* session, rt_memobj* memobj, dop_nstr* node)
{
    nstr_data_free(session, memobj, owned_heap(node));
    node->flag = DOP_FLAG_NULL;
    /* The length goes too, so that no reader pairs it with the inline area. */
    node->len = 0;
    node->data = node->inline_data;
}

int32_t nstr_non_reserved_clear_check_integrated(void* session, rt_memobj* memobj,
                                                 dop_nstr* node, int32_t mode)
{
    int32_t rc = 0;
    if (mode == ZQ_MB_BLANK_MODE_CHECK && !is_null(node->flag) && node->data != nullptr) {
        uint32_t kept = 0, blanks = 0;
        rc = zq_mbstr_get_valid_bytes_with_blank(reinterpret_cast<const char*>(node->data),
                                                 node->len, node->n_blank, &kept, &blanks, mode);
    }
    // Runs after the check, which needs the bytes, and whatever its outcome: on a negative code
    // the value is gone too.
    nstr_non_reserved_clear(session, memobj, node);
    if (rc < 0) {
        zqerr_stk_push_failure(session, rc, "nstr_non_reserved_clear_check_integrated");
        return rc;
    }
    return 0;
}

}  // extern "C"
