/* The small command-line framework of the tools: one argument decoded into a
   key and a value, a table of parameter descriptors applied to the whole
   argument list with defaults, type and range checks and exact error texts,
   and the version line that the tools print. */
#ifndef ZIZ_BASE_TOOL_PARAMS_H
#define ZIZ_BASE_TOOL_PARAMS_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Size of the key buffer of utl_decode_argv (keys of 1 to 127 bytes). */
#define UTL_ARGV_KEY_SIZE 128
/* Size of its value buffer: arguments longer than 131,072 bytes are refused. */
#define UTL_ARGV_VALUE_SIZE (131072 + 1)

/* "Invalid parameter": the answer of every failed analysis. */
#define UTL_ERR_INVALID_PARAMETER (-3503)

/* Value types of a parameter; the destination's type follows in brackets. */
typedef enum utl_para_type {
    UTL_PARA_TYPE_TEXT = 0,     /* char[maximum + 1] */
    UTL_PARA_TYPE_UINT32 = 1,   /* uint32_t */
    UTL_PARA_TYPE_UINT64 = 2,   /* uint64_t */
    UTL_PARA_TYPE_FLAG = 3,     /* int32_t, 0 or 1 */
    UTL_PARA_TYPE_PATH = 4,     /* char[maximum + 1] */
    UTL_PARA_TYPE_UINT16 = 5,   /* uint16_t, at most 65,534 */
    UTL_PARA_TYPE_ULINT64 = 6   /* uint64_t, at most 2^63 - 1 */
} utl_para_type;

/* One accepted parameter. For text and path types maximum is the longest
   value in bytes. A null destination checks the value without storing it. */
typedef struct utl_para_desc {
    const char* name;           /* matched ignoring case */
    int32_t type;               /* a utl_para_type */
    uint64_t maximum;
    uint64_t minimum;
    void* destination;
    const char* default_value;  /* null or empty: no default */
    const char* help;           /* the tool's own description line */
    int32_t is_set;             /* 1 once the parameter was given */
} utl_para_desc;

/* Prints "version: <compile identity> Pack1" when console output is
   enabled; answers 0. */
int32_t utl_tool_print_version(void);

/* Splits one argument into key and value (buffers of UTL_ARGV_KEY_SIZE and
   UTL_ARGV_VALUE_SIZE bytes): KEY=VALUE, the words HELP, -NOCONSOLE, MOUNT
   and ENABLE_MAC, or a configuration path that fits the program. 1 or 0. */
int32_t utl_decode_argv(const char* argument, char* key, char* value, const char* program);

/* Applies the descriptors to arguments 1 to count - 1 (argument 0 is the
   program). 0, or UTL_ERR_INVALID_PARAMETER with one message in the buffer.
   A "-id" argument prints the build identity to standard error and is
   removed from the array (the last argument moves into its place). */
int32_t utl_analyse_para(utl_para_desc* descriptors, uint32_t descriptor_count,
                         int32_t argument_count, char** arguments, char* message,
                         uint32_t message_size);

ZQ_END_DECLS

#endif
