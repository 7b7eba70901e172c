/* The parameter synchronisation bodies an instance sends its peers: which
   parameters each kind of group keeps equal, the MPP check table, one
   entry per parameter with its live and file values, and the MPP check
   message. The host frames, sends and frees the bodies. */
#ifndef ZIZ_PARAMFILES_INI_SYNC_MSG_H
#define ZIZ_PARAMFILES_INI_SYNC_MSG_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define INI_MPP_CHECK_COUNT 57
/* Code of a build that has nothing to send. */
#define INI_SYNC_NOTHING 100

typedef struct mpp_zqini_check {
    uint32_t number;
    uint32_t kind; /* 0 integer, 1 real, 2 text */
    int32_t code;  /* raised by the host when peers differ; 0: none */
} mpp_zqini_check;

int32_t ini_need_sync_for_all(void* ctx, uint32_t number);
int32_t ini_check_para_need_sync_for_zpc(uint32_t number);
int32_t ini_get_sync_level(void* ctx, uint32_t number);
uint32_t ini_get_mpp_check_cnt(void);
const mpp_zqini_check* ini_get_mpp_check_arr(void);
/* Writes the message into buffer's size bytes: its length, or 0 (nothing
   written) when it does not fit; with no buffer the length it needs. */
uint32_t ini_get_mpp_check_build_msg(void* ctx, uint8_t* buffer, uint32_t size);
uint32_t ini_calc_msg_len_by_index(void* ctx, uint32_t number);
uint32_t ini_sync_msg_len_calc_for_all(void* ctx, int32_t named);
uint32_t ini_sync_calc_necessary_zsc(void* ctx, int32_t named);
uint32_t ini_sync_calc_necessary_zpc(void* ctx, int32_t named);
uint32_t ini_sync_calc_necessary_dw(void);
void ini_sync_msg_build_for_all_low(void* ctx, uint32_t length, int32_t named, uint8_t* buffer,
                                    uint32_t* written);
void ini_sync_msg_build_for_all(void* ctx, int32_t named, uint32_t* length, uint8_t** buffer);
void ini_sync_msg_build_zsc(void* ctx, int32_t named, uint32_t* length, uint8_t** buffer);
void ini_sync_msg_build_zpc(void* ctx, int32_t named, uint32_t* length, uint8_t** buffer);
void ini_sync_msg_build_dw(void* ctx, uint32_t* length, uint8_t** buffer, int32_t* code);
void ini_sync_msg_build_for_necessary(void* ctx, int32_t named, uint32_t* length,
                                      uint8_t** buffer, int32_t* code);
void ini_sync_msg_build(void* ctx, uint16_t all, int32_t named, uint8_t** buffer,
                        uint32_t* length, int32_t* code);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_paramfiles {
/* The length of the MPP check message. */
uint32_t mpp_check_msg_len(void* ctx);
/* The value sent as the zq.ini value of a number: the file image's when it
   lies within the row's bounds, else the live one. */
uint32_t sync_file_u32(void* ctx, uint32_t number);
double sync_file_f64(void* ctx, uint32_t number);
} // namespace ziz_paramfiles
#endif

#endif
