/*
 * The file layer's old name for the system-call table, kept until its
 * callers name ziz_sys themselves.
 */
#ifndef ZIZ_OS_FILE_SYS_H
#define ZIZ_OS_FILE_SYS_H

#include "base/sys_calls.h"

#define ziz_file_sys ziz_sys
typedef ziz_sys_table ziz_file_sys_table;

#endif
