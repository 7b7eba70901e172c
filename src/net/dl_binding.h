/*
 * The row of a symbol table that fills a struct of function pointers from a
 * library opened at run time.
 */
#ifndef ZIZ_NET_DL_BINDING_H
#define ZIZ_NET_DL_BINDING_H

#include <stddef.h>

namespace ziz::net {

/* A symbol name and the offset in the struct of the pointer it fills. */
struct DlBinding {
    const char* name;
    size_t offset;
};

}  // namespace ziz::net

#endif
