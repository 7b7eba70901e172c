/* The data module's host hook table and its two installers. The table is
   written before sessions run and only read afterwards; each installer
   overwrites only its own slots, so a host may call both. */
#include "types/dta_hook.h"

#include "common/err_catalog.h"
#include "types/types_local.h"

namespace {

using ziz_types::kInternalError;

// Function and data pointers are different kinds in C++, so the cast relies on a platform where an
// address of either kind fits in a void*. The hook template in the header casts back before a
// call.
template <typename Fn>
void* as_slot(Fn fn)
{
    return reinterpret_cast<void*>(fn);
}

}  // namespace

extern "C" {

// Static storage starts zeroed, so a slot that no installer has written reads as null, which is
// what callers of hook test for.
void* global_dta_hook[DTA_HOOK_SLOT_COUNT];

// The parameter list has no h26: the argument after h25 lands in slot 27.
void dta_dll_hook_init_for_exe(
    dta_hook_any_fn h0, dta_hook_any_fn h1, dta_hook_any_fn h2, dta_hook_any_fn h3,
    dta_hook_any_fn h4, dta_hook_any_fn h5, dta_hook_any_fn h6, dta_hook_any_fn h7, void* h8,
    dta_hook_any_fn h9, dta_hook_any_fn h10, dta_hook_any_fn h11, dta_hook_any_fn h12,
    dta_hook_any_fn h13, dta_hook_any_fn h14, dta_hook_any_fn h15, dta_hook_any_fn h16,
    dta_hook_any_fn h17, dta_hook_any_fn h18, dta_hook_any_fn h19, dta_hook_any_fn h20,
    dta_hook_any_fn h21, dta_hook_any_fn h22, dta_hook_any_fn h23, dta_hook_any_fn h24,
    dta_hook_any_fn h25, dta_hook_any_fn h27, dta_hook_any_fn h28, dta_hook_any_fn h29,
    dta_hook_any_fn h30, dta_hook_any_fn h31, dta_hook_any_fn h32, dta_hook_any_fn h33,
    dta_hook_any_fn h34, dta_hook_any_fn h35, dta_hook_any_fn h36, dta_hook_any_fn h37,
    dta_hook_any_fn h38)
{
    // The index is the slot number. The nullptr entries at 8 and 26 hold those places, so that h9
    // stays at index 9 and h27 at index 27.
    const dta_hook_any_fn fns[] = {h0, h1, h2, h3, h4, h5, h6, h7, nullptr, h9, h10, h11, h12,
        h13, h14, h15, h16, h17, h18, h19, h20, h21, h22, h23, h24, h25, nullptr, h27, h28, h29,
        h30, h31, h32, h33, h34, h35, h36, h37, h38};
    static_assert(sizeof fns / sizeof fns[0] == DTA_HOOK_SLOT_COUNT);
    // Copying the placeholder at 26 would wipe a function that dta_dll_hook_init had stored there.
    for (int k = 0; k < DTA_HOOK_SLOT_COUNT; ++k)
        if (k != 8 && k != 26)
            global_dta_hook[k] = as_slot(fns[k]);
    global_dta_hook[8] = h8;
}

// Where both installers cover a slot, the later call wins, even when it passes null.
void dta_dll_hook_init(dta_hook_any_fn h0, dta_hook_any_fn h1, dta_hook_any_fn h2,
                       dta_hook_any_fn h3, dta_hook_any_fn h4, dta_hook_any_fn h5,
                       dta_hook_any_fn h6, dta_hook_any_fn h7, void* h8, dta_hook_any_fn h9,
                       dta_hook_any_fn h10, dta_hook_any_fn h11, dta_hook_any_fn h12,
                       dta_hook_any_fn h13, dta_hook_any_fn h15, dta_hook_any_fn h16,
                       dta_hook_any_fn h17, dta_hook_any_fn h18, dta_hook_any_fn h22,
                       dta_hook_any_fn h26, dta_hook_any_fn h27, dta_hook_any_fn h28,
                       dta_hook_any_fn h29)
{
    // Each row names its slot because argument positions and slots drift apart: h22 is the
    // nineteenth argument.
    const struct {
        int slot;
        dta_hook_any_fn fn;
    } rows[] = {{0, h0}, {1, h1}, {2, h2}, {3, h3}, {4, h4}, {5, h5}, {6, h6}, {7, h7},
        {9, h9}, {10, h10}, {11, h11}, {12, h12}, {13, h13}, {15, h15}, {16, h16}, {17, h17},
        {18, h18}, {22, h22}, {26, h26}, {27, h27}, {28, h28}, {29, h29}};
    for (const auto& r : rows)
        global_dta_hook[r.slot] = as_slot(r.fn);
    global_dta_hook[8] = h8;
}

}  // extern "C"

namespace ziz_types {

int32_t hook_missing(void* session, const char* func)
{
    zqerr_stk_push_failure(session, kInternalError, func);
    return kInternalError;
}

uint16_t hook_own_seqno()
{
    // The table keeps no types, so this signature must match the host's function exactly.
    auto fn = hook<uint16_t (*)(void)>(DTA_HOOK_OWN_SEQNO);
    return fn != nullptr ? fn() : 0xFFFF;
}

}  // namespace ziz_types
