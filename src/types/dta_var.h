/* The data-module settings: one process-wide record that a host fills once
   at start (dta_dll_var_init) and the getters that read its words per
   session, a tenant's own parameter value in their place where parameters
   are kept per tenant. Without a host the record keeps its defaults, which
   is what the client's batch readers see. */
#ifndef ZIZ_TYPES_DTA_VAR_H
#define ZIZ_TYPES_DTA_VAR_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Largest value of str_len_limit2. */
#define DTA_STR_LEN_LIMIT2_MAX 8187

/* Compatibility modes that the data module tests. */
#define DTA_COMPATIBLE_ORACLE 2
#define DTA_COMPATIBLE_MSSQL 3

typedef struct dta_var {
    uint32_t bdta_size;          /* rows per batch */
    uint32_t host_word;          /* kept for the host */
    uint32_t blank_pad_mode;     /* 1: VARCHAR trailing blanks significant */
    uint32_t str_len_limit;
    uint32_t str_len_limit2;     /* str_len_limit capped at 8187 */
    uint32_t case_sensitive;
    uint8_t fold_family;         /* 1: FNV-1a string folds */
    uint8_t pad0[3];
    uint32_t coldata_pool_size;  /* megabytes per worker group */
    uint16_t db_time_zone;       /* minutes */
    uint16_t pad1;
    uint32_t compatible_mode;    /* COMPATIBLE_MODE */
    uint32_t double_mode;        /* DOUBLE_MODE */
    uint32_t space_compare_mode; /* SPACE_COMPARE_MODE */
    uint32_t my_fault_tolerant;  /* MySQL fault tolerance */
    uint32_t float_mode;         /* FLOAT_MODE */
} dta_var;

extern dta_var global_dta_var;
/* CHAR lengths that stay fixed-width storage; the host may overwrite it. */
extern uint32_t ntype_non_varchar2_len;

void dta_dll_var_init(uint32_t bdta_size, uint32_t host_word, uint32_t blank_pad_mode,
                      uint32_t str_len_limit, uint32_t case_sensitive, uint32_t fold_family,
                      uint32_t coldata_pool_size, uint32_t db_time_zone, uint32_t compatible_mode,
                      uint32_t double_mode, uint32_t space_compare_mode,
                      uint32_t my_fault_tolerant, uint32_t float_mode);

/* The session's value of a setting; the session may be absent. */
uint32_t dta_var_get_bdta_size(void* session);
uint32_t dta_var_get_colbdta_pool_size(void* session);
uint32_t dta_var_get_compatible_mode(void* session);
uint32_t dta_var_get_double_mode(void* session);
uint32_t dta_var_get_space_compare_mode(void* session);
uint32_t dta_var_get_my_fault_tolerant(void* session);
uint32_t dta_var_get_float_mode(void* session);

ZQ_END_DECLS

#endif
