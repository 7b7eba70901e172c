/* The wide-character layer: UTF-16 texts (16-bit units in machine order,
   lengths in bytes) converted into the code page a call works in, and
   the texts a call returns converted back. Public W entries are in zpi.h;
   the handle helpers below are shared by them. */
#ifndef ZIZ_STATEMENT_ZPI_UCODE_H
#define ZIZ_STATEMENT_ZPI_UCODE_H

#include <stdint.h>

#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* -2 for a null handle or one without the tag of kind (1 to 5; every
   other kind is -2); else the handle's diagnostics are cleared and 0. */
int32_t zpi_clear_diag_info(int32_t kind, zhandle handle);
/* One record of code (row and column -1) on the handle of kind, in its
   connection's (or environment's) language and code page. */
void zpi_add_diag_info(int32_t kind, zhandle handle, int32_t code);
/* The client code page behind a handle of kind 1 to 5; 0 for others. */
int32_t zpi_get_local_coding(int32_t kind, zhandle handle);

ZQ_END_DECLS

#endif
