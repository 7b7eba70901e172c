/* Operations over string and binary payloads that make a new value or an
   order: concatenation, truncation, fitting to a declared length in bytes
   or characters, and the comparison primitives the comparators and the
   batch string entries build on. */
#include <cstring>

#include "common/err_catalog.h"
#include "params/ini_getters.h"
#include "scalar/mb_string.h"
#include "types/dta_var.h"
#include "types/nstr.h"
#include "types/nstr_ops.h"
#include "types/ntype.h"
#include "types/types_local.h"

namespace {

using ziz_types::kBlankOnlyDiff;
using ziz_types::kOutOfMemory;

// Joins, cuts, pads and compares payloads that nodes already hold. Both joins let settle_nulls
// clear the result and deal with nulls; nstr_add then builds the text with real blanks in stack
// areas, while nbin_add writes straight into the result. Fitting to a type starts in
// nstr_adjust_n_blanks, moves to nstr_adjust_char_clen for fixed character lengths, and cuts
// through trunc. The four string comparators share cmp and differ in their null check and in what
// a difference in blanks alone means.
constexpr int32_t kTruncated = -6108;
constexpr int32_t kNotIntegrated = -6819;
constexpr uint32_t kWorkArea = 32768;
// One less than kWorkArea, so an accepted join fits in the first area, where nstr_add appends the
// second text.
constexpr uint32_t kMaxJoined = 32767;

bool is_null_str(const dop_nstr* n) { return DOP_FLAG_IS_NULL(n->flag); }

/* Steps shared by both joins: clears the result and settles null and
   empty operands. Answers true when the result is settled. */
bool settle_nulls(void* session, rt_memobj* memobj, dop_nstr* result, dop_nstr* left,
                  dop_nstr* right, int32_t null_mode)
{
    // The operands are read after this, so result must be a different node from both. It also
    // leaves result null, which is the answer whenever true is returned.
    nstr_clear(session, memobj, result);
    const bool ln = is_null_str(left), rn = is_null_str(right);
    if (ln || rn) {
        if (null_mode != 0 || (ln && rn))
            return true;
        // With null_mode 0 a single null joins as empty. The operand itself is changed: its counts
        // drop to 0 while its state stays null, so the joins go by len and not by flag.
        dop_nstr* empty = ln ? left : right;
        empty->len = 0;
        empty->n_blank = 0;
    }
    if (dta_var_get_compatible_mode(session) == 2 && left->len == 0 && left->n_blank == 0 &&
        right->len == 0 && right->n_blank == 0) {
        // In mode 2 two empty operands give a null, not an empty value.
        result->n_blank = 0;
        return true;
    }
    return false;
}

/* Bytes of a null operand made empty are never read. */
const uint8_t* bytes_of(const dop_nstr* n) { return n->len > 0 ? n->data : nullptr; }

uint32_t text_into(const dop_nstr* n, uint8_t* area)
{
    if (n->len > 0)
        std::memcpy(area, n->data, n->len);
    std::memset(area + n->len, ' ', n->n_blank);
    return n->len + n->n_blank;
}

/* The bytes of an incomplete last character, under the session's mode. */
int32_t check_cut(uint32_t mode, const uint8_t* text, uint32_t& len)
{
    // Mode 0 keeps a cut character, mode 2 refuses the text, and other modes shorten len by the
    // leftover bytes.
    if (mode == 0 || len == 0)
        return 0;
    uint32_t tail = 0;
    zq_mbstrlen_end(reinterpret_cast<const char*>(text), len, &tail);
    if (tail == 0)
        return 0;
    if (mode == 2)
        return kNotIntegrated;
    len -= tail;
    return 0;
}

int32_t fail_truncated(void* session, dop_nstr* result, const char* func)
{
    result->len = 0;
    zqerr_stk_push_failure(session, kTruncated, func);
    return kTruncated;
}

void trunc(void* session, rt_memobj* memobj, dop_nstr* n, uint32_t len, uint32_t blanks)
{
    // Clearing finds a heap buffer by its length, so at 48 bytes or less the payload has to move
    // inline and the buffer go. A cut from 100 to 40 bytes moves; one from 100 to 60 keeps the
    // buffer.
    if (n->len > NSTR_INLINE_LEN && len <= NSTR_INLINE_LEN) {
        uint8_t* heap = n->data;
        if (len > 0)
            std::memcpy(n->inline_data, heap, len);
        nstr_data_free(session, memobj, heap);
        n->data = n->inline_data;
    }
    n->len = len;
    n->n_blank = blanks;
}

int32_t cmp_common(void* session, const dop_nstr* a, const dop_nstr* b, uint16_t flags)
{
    const uint32_t common = a->len < b->len ? a->len : b->len;
    if (common == 0)
        return 0;
    const int32_t r = zq_mbsncmp_with_flag_f(session, reinterpret_cast<const char*>(a->data),
                                             reinterpret_cast<const char*>(b->data), common,
                                             flags);
    return r > 0 ? 1 : (r < 0 ? -1 : 0);
}

enum class Blanks { flag, order, ignore };

// Three stages: the common prefix, then dta_str_cmp_phase2 with both blank counts if the lengths
// differ, then the blank counts alone. The blanks argument matters only in the last stage.
int32_t cmp(void* session, const dop_nstr* a, const dop_nstr* b, uint16_t flags, Blanks blanks)
{
    if (const int32_t r = cmp_common(session, a, b, flags); r != 0)
        return r;
    if (a->len != b->len)
        return dta_str_cmp_phase2(session, a->data, a->len, a->n_blank, b->data, b->len,
                                  b->n_blank);
    if (a->n_blank == b->n_blank)
        return 0;
    if (blanks == Blanks::order)
        return a->n_blank < b->n_blank ? -1 : 1;
    if (blanks == Blanks::flag)
        if (zq_dta_sess* blk = ziz_types::sess_block(session))
            blk->flag_word |= kBlankOnlyDiff;
    return 0;
}

/* Stored length with trailing zero bytes dropped in MS SQL Server mode. */
uint16_t bin_len(void* session, const dop_nstr* n)
{
    uint16_t len = static_cast<uint16_t>(n->len);
    if (dta_var_get_compatible_mode(session) == DTA_COMPATIBLE_MSSQL)
        while (len > 0 && n->data[len - 1] == 0)
            --len;
    return len;
}

}  // namespace

extern "C" {

int32_t nstr_add(void* session, rt_memobj* memobj, dop_nstr* result, dop_nstr* left,
                 dop_nstr* right, int32_t null_mode)
{
    if (settle_nulls(session, memobj, result, left, right, null_mode))
        return 0;
    // Checked before text_into writes, since each operand needs its own area with its blanks
    // written out.
    if (uint64_t{left->len} + left->n_blank > kWorkArea ||
        uint64_t{right->len} + right->n_blank > kWorkArea)
        return fail_truncated(session, result, "nstr_add");
    // The two areas take 64 KB of stack together, which the calling thread must have to spare.
    uint8_t first[kWorkArea];
    uint8_t second[kWorkArea];
    uint32_t n1 = text_into(left, first);
    uint32_t n2 = text_into(right, second);
    const uint32_t mode = ini_mbstr_get_incmp_flag(session);
    if (check_cut(mode, first, n1) < 0 || check_cut(mode, second, n2) < 0) {
        zqerr_stk_push_failure(session, kNotIntegrated, "nstr_add");
        return kNotIntegrated;
    }
    if (n1 + n2 > kMaxJoined)
        return fail_truncated(session, result, "nstr_add");
    std::memcpy(first + n1, second, n2);
    // Blanks are counted off the joined text afresh: "a" with 2 blanks before "b" gives len 4 and
    // n_blank 0, the other order len 2 and n_blank 2.
    return nstr_assign_const_ex(session, memobj, result, n1 + n2, first);
}

int32_t nbin_add(void* session, rt_memobj* memobj, dop_nstr* result, dop_nstr* left,
                 dop_nstr* right, int32_t null_mode)
{
    if (settle_nulls(session, memobj, result, left, right, null_mode))
        return 0;
    // Blank counts play no part in a binary join.
    const uint64_t total = uint64_t{left->len} + right->len;
    if (total > kMaxJoined) {
        // Unlike nstr_add, this join pushes no error and only returns the code.
        result->len = 0;
        return kTruncated;
    }
    uint8_t* dest = result->inline_data;
    if (total > NSTR_INLINE_LEN) {
        dest = static_cast<uint8_t*>(
            nstr_data_alloc(session, memobj, static_cast<uint32_t>(total)));
        if (dest == nullptr) {
            result->flag = DOP_FLAG_NULL;
            result->len = 0;
            return kOutOfMemory;
        }
    }
    if (left->len > 0)
        std::memcpy(dest, bytes_of(left), left->len);
    if (right->len > 0)
        std::memcpy(dest + left->len, bytes_of(right), right->len);
    result->flag = DOP_FLAG_VALUE;
    result->len = static_cast<uint32_t>(total);
    result->n_blank = 0;
    result->data = dest;
    result->owner = nullptr;
    return 0;
}

void nstr_trunc_value(void* session, rt_memobj* memobj, dop_nstr* node, uint32_t n)
{
    // n must not exceed node->len. Cutting "ab  cd" at 4 leaves len 2 and n_blank 2.
    const uint32_t blanks = n > 0 ? ziz_types::trailing_blanks(node->data, n) : 0;
    trunc(session, memobj, node, n - blanks, blanks);
}

void nstr_trunc_value_for_binary(void* session, rt_memobj* memobj, dop_nstr* node, uint32_t n)
{
    trunc(session, memobj, node, n, 0);
}

int32_t nstr_adjust_char_clen(void* session, rt_memobj* memobj, dop_nstr* node,
                              const ntype* type)
{
    if (is_null_str(node))
        return 0;
    const char* text = reinterpret_cast<const char*>(node->data);
    const uint16_t chars = static_cast<uint16_t>(dop_data_get_clen(text, node->len, nullptr));
    if (type->char_len >= chars) {
        // For 10 declared characters, 3 characters in 9 bytes need 7 blanks, and the resulting 16
        // bytes must also fit type->len.
        const uint32_t needed = type->char_len - chars;
        // Surplus blanks are an error only in mode 2; otherwise they are dropped without notice.
        if (node->n_blank > needed && dta_var_get_compatible_mode(session) == 2)
            return kTruncated;
        node->n_blank = needed;
        return type->len < uint64_t{node->len} + needed ? kTruncated : 0;
    }
    if (dta_var_get_my_fault_tolerant(session) == 1) {
        // The character limit is turned into a byte position first, as nstr_trunc_value counts
        // bytes.
        nstr_trunc_value(session, memobj, node,
                         zq_mbget_byte_offset(text, node->len, type->char_len));
        return 0;
    }
    return kTruncated;
}

int32_t nstr_adjust_n_blanks(void* session, rt_memobj* memobj, dop_nstr* node, const ntype* type)
{
    // A -6108 from this path comes back without being pushed, while the failures below push it.
    if (ntype_is_fix_clen(session, type))
        return nstr_adjust_char_clen(session, memobj, node, type);
    if (type->code == NTYPE_VARCHAR || is_null_str(node))
        return 0;
    const uint32_t declared = type->len;
    if (declared >= node->len) {
        // A declared length of 10 with 4 stored bytes gives 6 blanks, kept as a count without
        // touching the buffer.
        const uint32_t pad = declared - node->len;
        if (node->n_blank > pad && dta_var_get_compatible_mode(session) == 2) {
            zqerr_stk_push_failure(session, kTruncated, "nstr_adjust_n_blanks");
            return kTruncated;
        }
        node->n_blank = pad;
        return 0;
    }
    if (dta_var_get_my_fault_tolerant(session) == 1) {
        nstr_trunc_value(session, memobj, node, declared);
        return 0;
    }
    zqerr_stk_push_failure(session, kTruncated, "nstr_adjust_n_blanks");
    return kTruncated;
}

int32_t nstr_cmp(void* session, const dop_nstr* a, const dop_nstr* b, uint16_t flags)
{
    // 2 lies outside the order results -1, 0 and 1, so callers must test for it before using the
    // sign.
    if (is_null_str(a) || is_null_str(b))
        return 2;
    return cmp(session, a, b, flags, Blanks::flag);
}

int32_t nstr_cmp_no_nullflag(void* session, const dop_nstr* a, const dop_nstr* b,
                             uint16_t flags)
{
    // Nulls are not checked, so the caller has to rule them out first.
    return cmp(session, a, b, flags, Blanks::ignore);
}

int32_t nstr_cmp_with_blank(void* session, const dop_nstr* a, const dop_nstr* b, uint16_t flags)
{
    if (is_null_str(a) || is_null_str(b))
        return 2;
    return cmp(session, a, b, flags, Blanks::order);
}

int32_t nstr_cmp_with_blank_no_nullflag(void* session, const dop_nstr* a, const dop_nstr* b,
                                        uint16_t flags)
{
    return cmp(session, a, b, flags, Blanks::order);
}

int32_t nbin_cmp(void* session, const dop_nstr* a, const dop_nstr* b)
{
    if (is_null_str(a) || is_null_str(b))
        return 2;
    const uint16_t la = bin_len(session, a), lb = bin_len(session, b);
    // Settles empty payloads, which sort first, before memcmp sees their pointers.
    if (la == 0 || lb == 0)
        return la == lb ? 0 : (la == 0 ? -1 : 1);
    const int r = std::memcmp(a->data, b->data, la < lb ? la : lb);
    if (r != 0)
        return r < 0 ? -1 : 1;
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

}  // extern "C"
