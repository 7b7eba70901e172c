/* The tables that map application C types to SQL types and back, classify
   server type codes, give the date-time and interval sub-codes and the
   searchability of a type, and the code-page conversion mode between two
   code pages. Pure functions of their arguments. */
#ifndef ZIZ_CLIENT_ZPI_TYPE_MAPS_H
#define ZIZ_CLIENT_ZPI_TYPE_MAPS_H

#include <stdint.h>

#include <zizorevu/zpi.h> /* the ZSQL_C_* application types */
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The code-page conversion modes. */
#define ZPI_CNVT_NONE 0
#define ZPI_CNVT_UTF8_TO_LOCAL 1
#define ZPI_CNVT_LOCAL_TO_UTF8 2
#define ZPI_CNVT_GBK_TO_GB18030 3
#define ZPI_CNVT_GB18030_TO_GBK 4

/* Directions of zpi_need_cnvt. */
#define ZPI_CNVT_DIR_TO_SVR 1
#define ZPI_CNVT_DIR_FROM_SVR 2

struct zpi_cnvt_info;

int32_t zpi_get_cnvt_mode(int32_t from, int32_t to);
/* The mode between the connection's client and server code pages for a
   direction; 0 for any other direction. */
int32_t zpi_need_cnvt(const struct zpi_cnvt_info* codes, int32_t direction);

int32_t zpi_dtype_is_fix_len(int32_t type);
int32_t zpi_dtype_is_lob(int32_t type);
int32_t zpi_is_sensitive_dtype(int32_t type);
int32_t zpi_is_type_unsigned(int32_t type);
int32_t zpi_dtype_is_obj_low(int32_t type);
int32_t zpi_dtype_is_obj(int32_t type, int32_t scale);

int32_t zpi_ctype_is_fix_len(int32_t c_type);
int32_t zpi_ctype_is_obj(int32_t c_type);
int32_t zpi_is_valid_c_type(int32_t c_type);

int32_t zpi_get_client_dtype(int32_t type);
int32_t zpi_ctype_dtype_mapping(int32_t c_type);
int32_t zpi_dtype_ctype_mapping(int32_t type, int32_t scale);

int32_t zpi_get_interval_code_from_dtype(int32_t type);
int32_t zpi_get_interval_code_from_ctype(int32_t c_type);
int32_t zpi_is_valid_datetime_interval_sub_type(int32_t verbose, int32_t sub);
int32_t zpi_datetime_interval_2_concise_type(int32_t desc_kind, int32_t verbose, int32_t sub);

int32_t zpi_dtype_search_type(int32_t type);

int32_t zpi_get_intv_max_lead(int32_t leading_precision);
int32_t zpi_get_intv_min_lead(int32_t leading_precision);

ZQ_END_DECLS

#endif
