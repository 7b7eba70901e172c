/*
 * Double word: a 64-bit value made of a 32-bit high word and an unsigned
 * 32-bit low word, with a reserved maximum above and a reserved minimum below
 * every other value. Exported for host processes; the library itself does
 * not use it.
 */
#ifndef ZIZ_SCALAR_DWORD_H
#define ZIZ_SCALAR_DWORD_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

typedef uint64_t ddword;

extern ddword ddword_zero;
extern ddword ddword_max;
extern ddword ddword_min;

ddword ddword_create(int32_t high, uint32_t low);
ddword ddword_zero_create(void);
ddword ddword_max_create(void);
ddword ddword_min_create(void);
int32_t ddword_cmp(ddword a, ddword b);
ddword ddword_add(ddword a, uint32_t n);

ZQ_END_DECLS

#endif
