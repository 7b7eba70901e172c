/*
 * The element road of the format-driven date-time parser: applies one
 * compiled model node at a time to the input text (digits, names, years,
 * fractions, zone), then matches the separator that follows it. The state
 * of one parse and the collected fields live on the caller's stack.
 */
#ifndef ZIZ_DATEFMT_DFM_PARSE_H
#define ZIZ_DATEFMT_DFM_PARSE_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "datefmt/dfm_model.h"
#include "datefmt/zqtime_info.h"

ZQ_BEGIN_DECLS

/* Room of the split-check history: one entry per element node. */
#define ZQTIME_SPLIT_HISTORY 75

/* Split-check types of the history. */
#define DFM_SPLIT_CONSUMED 1
#define DFM_SPLIT_EMPTY 2

/* Year states written by YY and YYYY. */
#define DFM_YEAR_YY2 1
#define DFM_YEAR_YY4 2
#define DFM_YEAR_YYYY 3
#define DFM_YEAR_YYYY_TRIAL 4

/* TZH sign states. */
#define DFM_TZ_PLUS 0
#define DFM_TZ_MINUS 1
#define DFM_TZ_NONE 2

/* Codes of the element road not named elsewhere. */
#define DFM_ERR_FAIL_CONVERT (-6101)
#define DFM_ERR_LITERAL (-6130)
#define DFM_ERR_WEEKDAY (-6145)
#define DFM_ERR_HOUR12 (-6168)
#define DFM_ERR_DAY_OF_YEAR (-6174)
#define DFM_ERR_NOT_LONG_ENOUGH (-6184)
#define DFM_ERR_LENGTH (-6185)
#define DFM_ERR_MONTH_NAME (-6186)
#define DFM_ERR_SEC_OF_DAY (-6187)

/* Eras. */
#define DFM_ERA_AD 1
#define DFM_ERA_BC 3

/* The state of one parse. */
typedef struct zqtime_parse_info {
    const dfm* model;
    const dfm_node* node;
    uint8_t n_split;
    uint8_t split_check[ZQTIME_SPLIT_HISTORY];
    int16_t year_state;
} zqtime_parse_info;

/* The fields one parse collects. */
typedef struct dfm_date_fields {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t fraction; /* nanoseconds */
    uint8_t tzh;
    uint8_t tzh_sign; /* DFM_TZ_* */
    uint8_t tzm;
    uint8_t tzm_given;
    int16_t year_elem;
    int16_t era;
    int32_t month_given;
    int32_t day_given;
    int16_t hour_elem; /* DFM_HH24 or DFM_HH12 */
    int16_t meridian;  /* DFM_AM or DFM_PM */
    int32_t minute_given;
    int32_t second_given;
    int32_t weekday; /* 1 Sunday .. 7 Saturday */
    int32_t weekday_given;
    int32_t day_of_year;
    int32_t day_of_year_given;
    int32_t sec_of_day;
    int32_t sec_of_day_given;
} dfm_date_fields;

/* Parse state. */
void zqtime_parse_info_init(zqtime_parse_info* state, const dfm* model);
void zqtime_parse_info_clear_n_split(zqtime_parse_info* state);
void zqtime_parse_info_set_dfm_node(zqtime_parse_info* state, const dfm_node* node);
/* Appends a DFM_SPLIT_* entry; a full history keeps its entries. */
void zqtime_parse_info_set_split_check_type(zqtime_parse_info* state, uint8_t type);

/* Applies the state's current node at *pos and matches its separator:
   0 or a negative code. */
int32_t dfm_date_set(zqtime_info* info, zqtime_parse_info* state, const char* text,
                     uint32_t length, uint32_t* pos, dfm_date_fields* fields);

/* Element readers with the arguments of dfm_date_set. */
int32_t zqtime_dfm_get_dd_no(zqtime_info* info, zqtime_parse_info* state, const char* text,
                             uint32_t length, uint32_t* pos, dfm_date_fields* fields);
int32_t dfm_date_set_by_tzh_flag(zqtime_info* info, zqtime_parse_info* state, const char* text,
                                 uint32_t length, uint32_t* pos, dfm_date_fields* fields);
int32_t dfm_date_set_by_tzm_flag(zqtime_info* info, zqtime_parse_info* state, const char* text,
                                 uint32_t length, uint32_t* pos, dfm_date_fields* fields);
int32_t dfm_dt_set_JDI(zqtime_info* info, const char* text, uint32_t length, uint32_t* pos,
                       dfm_date_fields* fields);

/* FF digits to nanoseconds: value read with digits digits for element
   (DFM_FF1..DFM_FF9, or DFM_STAR). Always 0. */
int32_t zqtime_fractional_seconds(uint32_t value, int32_t digits, int32_t element,
                                  int32_t* nanoseconds);
/* Fixed digit count of an element, or -1. */
int32_t dfm_type_get_digit_len_for_year(uint16_t element);
/* 0 for the elements the parser does not read (CC, IW, Q, YEAR...), else 1. */
int32_t dfm_to_date_support(uint16_t element);

/* Year elements, with the arguments of dfm_date_set. */
int32_t dfm_date_set_year_by_rr_flag(zqtime_info* info, zqtime_parse_info* state,
                                     const char* text, uint32_t length, uint32_t* pos,
                                     dfm_date_fields* fields);
int32_t dfm_date_set_year_by_rrrr_flag(zqtime_info* info, zqtime_parse_info* state,
                                       const char* text, uint32_t length, uint32_t* pos,
                                       dfm_date_fields* fields);
int32_t dfm_date_set_year_by_ygyyy_flag(zqtime_info* info, zqtime_parse_info* state,
                                        const char* text, uint32_t length, uint32_t* pos,
                                        dfm_date_fields* fields);
int32_t dfm_date_set_year_by_yyyy_flag(zqtime_info* info, zqtime_parse_info* state,
                                       const char* text, uint32_t length, uint32_t* pos,
                                       dfm_date_fields* fields);
int32_t dfm_date_set_year_by_syyyy_flag(zqtime_info* info, zqtime_parse_info* state,
                                        const char* text, uint32_t length, uint32_t* pos,
                                        dfm_date_fields* fields);
int32_t dfm_date_set_year_by_yyy_flag(zqtime_info* info, zqtime_parse_info* state,
                                      const char* text, uint32_t length, uint32_t* pos,
                                      dfm_date_fields* fields);
int32_t dfm_date_set_year_by_yy_flag(zqtime_info* info, zqtime_parse_info* state,
                                     const char* text, uint32_t length, uint32_t* pos,
                                     dfm_date_fields* fields);
int32_t dfm_date_set_year_by_y_flag(zqtime_info* info, zqtime_parse_info* state,
                                    const char* text, uint32_t length, uint32_t* pos,
                                    dfm_date_fields* fields);
/* The year of DL: four digits under the node's FX rule, stored as YYYY. */
int32_t dfm_date_get_yyyy_without_node(zqtime_info* info, zqtime_parse_info* state,
                                       const char* text, uint32_t length, uint32_t* pos,
                                       dfm_date_fields* fields);
/* 1 when an Oracle-mode YY node may take four digits. */
int32_t dfm_check_yy_to_yyyy(const zqtime_info* info, const dfm_node* node, uint16_t fun_type);

/* Separator matching. */
uint32_t dfm_split_jump_ignore(const char* text, uint32_t length, uint32_t pos);
/* split follows an element (or leads the model); fx is that node's (or the
   model's) FX flag; next_node is NULL after the last node. */
int32_t dfm_date_check_split(zqtime_info* info, zqtime_parse_info* state, const dfm_split* split,
                             int32_t fx, const char* text, uint32_t length,
                             const dfm_node* next_node, uint32_t* pos);
int32_t dfm_date_check_split_same_for_mysql(const char* sep, uint32_t sep_len, const char* text,
                                            uint32_t length, uint32_t* pos);
int32_t dfm_date_check_split_for_ora(zqtime_info* info, zqtime_parse_info* state,
                                     const dfm_split* split, int32_t fx, const char* text,
                                     uint32_t length, uint32_t* pos);
int32_t dfm_date_check_split_one_seg_for_ora(zqtime_info* info, zqtime_parse_info* state,
                                             const dfm_split* split, int32_t segment, int32_t fx,
                                             const char* text, uint32_t length, uint32_t* pos);
int32_t dfm_date_check_split_same_for_ora(const char* sep, uint32_t sep_len, const char* text,
                                          uint32_t length, uint32_t* pos);
int32_t dfm_date_check_split_lax_for_ora(const char* sep, uint32_t sep_len, const char* text,
                                         uint32_t length, uint32_t* pos);
/* consumed: the characters the separator took before this call. */
int32_t dfm_date_check_split_before_next_node(zqtime_info* info, zqtime_parse_info* state,
                                              const dfm_split* split, int32_t fx,
                                              const char* text, uint32_t length,
                                              const dfm_node* next_node, uint32_t consumed,
                                              uint32_t* pos);
int32_t dfm_date_str_split_jump_prefix_ignore_for_ora(const dfm_split* split, uint16_t fun_type,
                                                      int32_t compatible_mode);
int32_t dfm_split_one_seg_reg_prefix_ignore_for_ora(const dfm_split* split, uint16_t fun_type);
/* 1 when segment is matched exactly; flag is ignored. */
int32_t dfm_split_one_seg_need_same_for_ora(const dfm_split* split, uint16_t fun_type,
                                            int32_t segment, int32_t flag);
int32_t dfm_split_one_seg_normal_need_cmp_for_ora(const zqtime_info* info, const dfm_split* split,
                                                  uint16_t fun_type, int32_t segment);
/* Leftover nodes once the input is exhausted, from node on: 0 or -6184. */
int32_t dfm_date_check_remain_node(const dfm_node* node, const zqtime_info* info);
int32_t dfm_node_can_ignore(const dfm_node* node, const zqtime_info* info);
int32_t dfm_date_str_not_enough_for_digit(const zqtime_info* info, const zqtime_parse_info* state);

ZQ_END_DECLS

#endif
