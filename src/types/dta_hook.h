/* The host hook table of the data module: 39 pointer-sized slots through
   which type and value code reaches the host (record layer, LOB store,
   procedural types, cluster configuration, hash-join filters). The host
   installs them once at start with one of two installers; nothing in the
   library writes them otherwise. */
#ifndef ZIZ_TYPES_DTA_HOOK_H
#define ZIZ_TYPES_DTA_HOOK_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define DTA_HOOK_SLOT_COUNT 39

/* Slots the library itself calls, by number. */
#define DTA_HOOK_LOB_FIELD 9       /* optional */
#define DTA_HOOK_CLASS_QUERY 14    /* optional */
#define DTA_HOOK_OWN_SEQNO 19      /* empty: 0xFFFF */
#define DTA_HOOK_LOB_CHECK 24      /* optional */

/* Any host function; each caller casts a slot to its own signature. */
typedef void (*dta_hook_any_fn)(void);

/* Slot 8 holds a host pointer the library never reads; the others hold
   host functions, kept here as addresses. */
extern void* global_dta_hook[DTA_HOOK_SLOT_COUNT];

/* The executable host's form: 38 functions into slots 0-25 and 27-38;
   slot 26 is left as it is. */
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
    dta_hook_any_fn h38);

/* The reduced form: 23 functions into slots 0-13, 15-18, 22 and 26-29;
   every other slot is left as it is. */
void dta_dll_hook_init(dta_hook_any_fn h0, dta_hook_any_fn h1, dta_hook_any_fn h2,
                       dta_hook_any_fn h3, dta_hook_any_fn h4, dta_hook_any_fn h5,
                       dta_hook_any_fn h6, dta_hook_any_fn h7, void* h8, dta_hook_any_fn h9,
                       dta_hook_any_fn h10, dta_hook_any_fn h11, dta_hook_any_fn h12,
                       dta_hook_any_fn h13, dta_hook_any_fn h15, dta_hook_any_fn h16,
                       dta_hook_any_fn h17, dta_hook_any_fn h18, dta_hook_any_fn h22,
                       dta_hook_any_fn h26, dta_hook_any_fn h27, dta_hook_any_fn h28,
                       dta_hook_any_fn h29);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_types {

/* The function a slot holds, as the caller's signature, or null when the
   host left it empty. A caller never calls an empty slot: an optional one
   means nothing to do, any other is reported by hook_missing. */
template <typename Fn>
inline Fn hook(int slot)
{
    return reinterpret_cast<Fn>(global_dta_hook[slot]);
}

/* Pushes -543 under the caller's name for a required slot the host left
   empty, and answers it. */
int32_t hook_missing(void* session, const char* func);

/* Slot 19: the own instance's sequence number, 0xFFFF without the slot. */
uint16_t hook_own_seqno();

}  // namespace ziz_types
#endif

#endif
