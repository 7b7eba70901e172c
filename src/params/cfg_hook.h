/* The configuration host hooks: the 34 callbacks through which the
   parameter and configuration code reaches the host process, installed
   once before any configuration reader runs, and the fixed bytes that the
   host's tools take as filler. */
#ifndef ZIZ_PARAMS_CFG_HOOK_H
#define ZIZ_PARAMS_CFG_HOOK_H

#include <stdint.h>

#include <zizorevu/zq_cfg_host.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define CFG_RAND_DATA_LEN 13

extern cfg_hook global_cfg_hook;

/* Fills 13 bytes with one fixed sequence, the same on every call: filler
   for hosts that rely on it, never key material. */
void cfg_rand_data(uint8_t* buffer);

ZQ_END_DECLS

#endif
