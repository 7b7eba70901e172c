/* Diagnostic text of batch rows, whole batches and single value nodes:
   one line for a row (long texts shortened), a numbered table for a
   batch, and one value followed by a blank for a node. */
#ifndef ZIZ_ROWS_BDTA3_PRINT_H
#define ZIZ_ROWS_BDTA3_PRINT_H

#include <stdint.h>
#include <stdio.h>

#include "batch/bdta_col.h"
#include "types/dop_data.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The caller's text must hold the whole line and its terminating zero. */
int32_t bdta3_print_single_row(void* session, char* out, bdta* batch, uint32_t row);
void bdta3_print_ex(FILE* file, bdta* batch, uint32_t first_no);
void bdta3_print(FILE* file, bdta* batch);
void dop_data_print(FILE* file, uint16_t type, dop_data* node);

ZQ_END_DECLS

#endif
