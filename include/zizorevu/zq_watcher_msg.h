/*
 * The codec of the messages that database instances, their watchers and the
 * monitors of a watcher group exchange: the 64-byte header, the sealing
 * envelope, the command names and every body. Pure functions over the
 * caller's buffers: nothing is allocated, sent or remembered.
 *
 * Reading: every get or parse function takes, right after the buffer, the
 * number of bytes received from that pointer, and after each output whose
 * size the data decides (arrays, data items, texts without a fixed slot)
 * that output's capacity (elements for arrays, bytes otherwise). Counts and
 * lengths are checked against their limits, the capacities and the bytes
 * received before anything is copied; a whole message also needs its
 * msg_len within the bytes received. A refusal answers NMSG_INVALID_MSG and
 * stores nothing but what a function's comment says it stores first. Fixed
 * slots have the sizes their comments give (17, 25, 65, 129, 513, 520).
 *
 * Writing: every fill function takes, right after the buffer, the number of
 * bytes the buffer holds from that pointer. A writer answers 0 and writes
 * nothing when what it would write does not fit in them, and for data that
 * its fields cannot hold or that a reader would misread (a 16-bit length or
 * position that would wrap, a sealed message past 65,535 bytes, counts past
 * the readers' limits).
 *
 * Sealing catches accidents on the way, not forgeries: it carries no
 * authentication. A host must authenticate a control message (one that
 * runs SQL, switches over or shuts an instance down) before acting on it.
 */
#ifndef ZIZOREVU_ZQ_WATCHER_MSG_H
#define ZIZOREVU_ZQ_WATCHER_MSG_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

/* The answer of a reader refusing what it was given ("Invalid message"). */
#define NMSG_INVALID_MSG (-6006)

/* Length of the header; bodies start here. */
#define NMSG_HDR_LEN 64

/* Command codes carried in the header (the named ones). */
#define DW_DEF 0
#define DW_SQL_EXEC 1
#define DW_SWITCHOVER 3
#define DW_MON_CLEAR 4
#define DW_TAKEOVER 5
#define DW_OPEN_SINGLE 6
#define DW_OPEN_FORCE 8
#define DW_INST_STARTUP 9
#define DW_INST_SHUTDOWN 10
#define DW_SHUTDOWN_SINGLE 11
#define DW_STARTUP_SINGLE 12
#define DW_LOGIN_CHECK 13
#define DW_CLEAR 14
#define DW_LOC_LAST_LOG_BUF 40
#define DW_CHK_OPEN_FORCE 41
#define DW_INST_INFO 45
#define DWM_RES_CONFIRM 46
#define DW2_SVR_BROADCAST 47
#define DW2_SVR_INFO 48
#define DWM_CRASH_RECV_RES_CONFIRM 49
#define DW_CHG_MPPCTL_UPDATE_STAT 73
#define MDW_CHG_MARCH 100
#define MDW_MPPCTL_UPDATE 102
#define MDW_LAST_LOG_BUF 103
#define MDW_RECOVER 104
#define MDW_CHECK 105
#define DW2_TCP_STARTUP 200
#define DW2_MON_STARTUP 201
#define DW2_STATUS_SWITCH 202
#define DW2_SET_PARA 203
#define DW2_MON_SETMID 204
#define DW2_SET_RECOVER_TIME 205
#define DW2_SET_ARCH_INVALID 206
#define DW2_CHANGE_ARCH_STATUS 207
#define DW2_DETACH_INST 208
#define DW2_ATTACH_INST 209
#define DW2_ARCH_SEND_PLL 210
#define DW2_TCP_STARTUP2 211
#define DW2_MON_STARTUP2 212
#define DW2_KILL_INSTANCE 213
#define DW2_FO_ARCH_INVALID 214
#define DW2_SEND_INFO_CLEAR 215
#define DW2_RAPPLY_STAT_CLEAR 216
#define DW2_SET_DW_STAT 217
#define DW2_MON_HEART_BEAT 218
#define CSS_MON_HEART_BEAT 219
#define SET_CSS_AUTO_FLAG 220
#define DW2_CHG_MON_EXEC_STATUS 224
#define DW2_CHECK_SUSPEND 225
#define DW2_RECOVERY 241

/* One archive destination as the host keeps it; the codec touches only
   these fields. */
typedef struct arch_dest_stat {
    uint8_t n_members;             /* 0 to 16 */
    char    member_name[16][17];   /* each at most 16 bytes and a terminator */
    uint8_t member_status[16];
    char    name[17];
    int64_t d1;
    uint8_t d2;
    uint8_t d3;
    int32_t d4;                    /* only its low byte travels */
} arch_dest_stat;

/* The sending statistics of one archive destination. */
typedef struct arch_send_stat {
    uint8_t s1;
    int32_t s2;
    char    s3[520];               /* at most 519 bytes and a terminator */
    int64_t s5, s6, s7, s8, s9, s10;
    int32_t s11, s12;
    int64_t s13;
    int32_t s4;
    int64_t s14, s15, s16;
    int32_t s17, s18;
    int64_t s19, s20, s21, s22, s23;
} arch_send_stat;

#define RAPPLY_STAT_LIST_MAX 320

/* The redo-apply statistics of a standby, the same on both sides. The
   sample arrays belong to the sender and may be absent; the latest_ fields
   are filled on the receiving side. */
typedef struct rapply_stat {
    int32_t  n_samples;            /* 0: no statistics yet */
    char     name[17];
    uint8_t  status;
    int64_t  g4, g5, g6, g7;
    int32_t  g8;
    int64_t  g9;
    int64_t  res_time1, res_time2;
    int64_t  apply_time1, apply_time2;
    int64_t  res_time3;
    int64_t  apply_time3;
    int64_t  wait_time1;
    int64_t  res_time4;
    int64_t  wait_time2;
    int64_t  apply_time4;
    int32_t  apply_time5;
    int32_t* res_samples32;
    int64_t* res_samples64;
    int64_t  res_time5, res_time6;
    int64_t* wait_samples;
    int64_t  wait_time3;
    int32_t  sample_pos;           /* 0: n_samples gives the position */
    int32_t* apply_samples32;
    int64_t* apply_samples64;
    int64_t  apply_time6, apply_time7;
    int32_t  apply_time8;
    int32_t  latest_res32;
    int64_t  latest_res64;
    int64_t  latest_wait;
    int64_t  latest_apply64;
    int32_t  latest_apply32;
    int32_t  n_list;               /* entries used in list, at most 320 */
    int64_t  list[RAPPLY_STAT_LIST_MAX];
    int64_t  total1, total2;
} rapply_stat;

ZQ_BEGIN_DECLS

/* ---- Header, sealing, command names ---- */

void*       nmsg_udp_set_len(void* msg, uint32_t len);
uint32_t    nmsg_udp_get_len(const void* msg);
/* Zeroes the 64 header bytes and writes cmd, value and the name (at most
   16 bytes, zero-padded, unterminated when all 16 are used; null leaves
   zeros). Answers 64 (0 when size is below 64). */
int32_t     nmsg_udp_fill_msg_header(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                     const char* name);
/* name_out: 17 bytes. Answers 0. */
int32_t     nmsg_udp_get_msg_header(const void* msg, uint32_t received, int16_t* cmd,
                                    int32_t* value, char* name_out, int32_t* env_value,
                                    uint16_t* env_offset);
/* Appends the envelope at offset (the end of the body): the key block
   (64 bytes, or none), the two data items (absent ones with length 0),
   sets msg_len and seals. Answers the sealed length. */
uint32_t    nmsg_udp_envelope(void* msg, uint32_t size, uint32_t offset, int32_t env_value,
                              const void* data1, const void* data2, uint16_t len1, uint16_t len2,
                              const void* key);
/* Opens a sealed message of len bytes in place: 0 when its check byte
   matches, -1 when not or when len is below 5 (the buffer is not read). */
int32_t     nmsg_udp_unenvelope(void* msg, uint32_t len);
const char* nmsg_udp_get_cmd_str(int32_t code);

/* ---- Instance information and broadcasts ---- */

/* The old 161-byte server information; p14 and p16 into 17 bytes.
   Answers 161. */
int32_t nmsg_udp_get_svr_info(const void* msg, uint32_t received, int16_t* cmd, int32_t* value,
                              char* name_out, int64_t* p1, int64_t* p2, int64_t* p3, int64_t* p4,
                              int64_t* p5, int64_t* p6, uint8_t* p7, uint8_t* p8, uint8_t* p9,
                              int32_t* p10, uint8_t* p11, int32_t* p12, uint8_t* p13, char* p14,
                              int32_t* p15, char* p16);
/* The 512-byte server information; p14 a text cut to 64 bytes. */
int32_t nmsg_udp_fill_svr_info_new(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                   const char* name, int64_t p1, int64_t p2, int64_t p3, int64_t p4,
                                   int64_t p5, uint8_t p6, uint8_t p7, uint8_t p8, int32_t p9,
                                   uint8_t p10, uint8_t p11, uint8_t p12, int32_t p13,
                                   const char* p14, uint8_t p15);
/* p14 into 65 bytes. Answers 512. */
int32_t nmsg_udp_get_svr_info_new(const void* msg, uint32_t received, int16_t* cmd,
                                  int32_t* value, char* name_out, int64_t* p1, int64_t* p2,
                                  int64_t* p3, int64_t* p4, int64_t* p5, uint8_t* p6, uint8_t* p7,
                                  uint8_t* p8, int32_t* p9, uint8_t* p10, uint8_t* p11,
                                  uint8_t* p12, int32_t* p13, char* p14, uint32_t* p15);
/* The short broadcast (value before cmd); answers 70. */
int32_t nmsg_upd_fill_svr_bro_msg(void* msg, uint32_t size, int32_t value, int16_t cmd,
                                  const char* name, int32_t p1, uint16_t p2);
/* The long broadcast: p12 = n values in p13; p14 = m entries from p15 to
   p22 (p19 and p20 point at 24- and 64-byte fields, p21 texts of at most
   128 bytes, each may be absent). Answers the length. */
int32_t nmsg_upd_fill_svr2_bro_msg(void* msg, uint32_t size, int32_t value, int16_t cmd,
                                   const char* name, int32_t p1, uint16_t p2, uint16_t p3,
                                   int32_t p4, uint16_t p5, uint16_t p6, uint16_t p7, int32_t p8,
                                   uint16_t p9, uint16_t p10, uint16_t p11, uint16_t p12,
                                   const int32_t* p13, uint16_t p14, const int32_t* p15,
                                   const int64_t* p16, const int32_t* p17, const int64_t* p18,
                                   const char* const* p19, const char* const* p20,
                                   const char* const* p21, const uint16_t* p22, int32_t p23);
/* Reads an opened long broadcast up to its env_offset, with the defaults
   for a shorter sender. Answers 0. */
int32_t nmsg_upd_get_svr2_bro_msg(const void* msg, uint32_t received, int32_t* value,
                                  int16_t* cmd, char* name_out, int32_t* p1, uint16_t* p2,
                                  uint16_t* p3, int32_t* p4, uint16_t* p5, uint16_t* p6,
                                  uint16_t* p7, int32_t* p8, uint16_t* p9, uint16_t* p10,
                                  uint16_t* p11, uint16_t* p12, int32_t* p13, uint32_t p13_cap,
                                  uint16_t* p14, int32_t* p15, uint32_t p15_cap, int64_t* p16,
                                  uint32_t p16_cap, int32_t* p17, uint32_t p17_cap,
                                  int64_t* p18, uint32_t p18_cap, char (*p19)[25],
                                  uint32_t p19_cap, char (*p20)[65], uint32_t p20_cap,
                                  char (*p21)[129], uint32_t p21_cap, uint16_t* p22,
                                  uint32_t p22_cap, int32_t* p23);
/* The name is cut to 16 bytes; key: 64 bytes. Answers 130 + L. */
int32_t nmsg_udp_fill_pub_key_info(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                   const char* name, const char* text, const void* key);
/* text_out: 17 bytes; key_out: 64. Answers 0. */
int32_t nmsg_udp_get_pub_key_info(const void* msg, uint32_t received, char* text_out,
                                  uint8_t* key_out);
/* text1 cut to 16 bytes, text2 whole. Answers 68 + L1 + L2. */
int32_t nmsg_udp_fill_log_info(void* msg, uint32_t size, int16_t cmd, int32_t value,
                               const char* name, const char* text1, const char* text2);
/* text1_out: 17 bytes. Answers 0. */
int32_t nmsg_udp_get_log_info(const void* msg, uint32_t received, char* text1_out,
                              uint32_t* len2, char* text2_out, uint32_t text2_cap);

/* ---- Watch, primary, detach, ZSC and redo-apply information ---- */

/* p2 points at a 24-byte field. Answers the length; msg_len is the
   caller's to set. */
int32_t nmsg_udp_fill_watch_global_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                       const char* name, const char* p1, const void* p2, uint8_t p3,
                                       uint8_t p4, int64_t p5, int32_t p6, int32_t p7, uint16_t p8,
                                       uint16_t p9, uint16_t p10, int32_t p11, uint16_t p12,
                                       uint8_t p13, uint8_t p14, const char* p15, const char* p16,
                                       const char* p17, int32_t p18, int32_t p19, int32_t p20,
                                       const char* p21, const char* p22, uint16_t p23);
/* p2 into 25 bytes. Answers the length. */
int32_t nmsg_udp_get_watch_global_msg(const void* msg, uint32_t received, int16_t* cmd,
                                      int32_t* value, char* name_out, char* p1, uint32_t p1_cap,
                                      char* p2, uint8_t* p3, uint8_t* p4, int64_t* p5,
                                      int32_t* p6, int32_t* p7, uint16_t* p8, uint16_t* p9,
                                      uint16_t* p10, int32_t* p11, uint16_t* p12, uint8_t* p13,
                                      uint8_t* p14, char* p15, uint32_t p15_cap, char* p16,
                                      uint32_t p16_cap, char* p17, uint32_t p17_cap,
                                      int32_t* p18, int32_t* p19, int32_t* p20, char* p21,
                                      uint32_t p21_cap, char* p22, uint32_t p22_cap,
                                      uint16_t* p23);
int32_t nmsg_udp_fill_primary_global_msg(void* block, uint32_t size, int32_t p1, const char* p2,
                                         uint8_t p3, uint16_t p4, uint16_t p5, uint16_t p6);
int32_t nmsg_udp_get_primary_global_msg(const void* block, uint32_t received, int32_t* p1,
                                        char* p2, uint32_t p2_cap, uint8_t* p3, uint16_t* p4,
                                        uint16_t* p5, uint16_t* p6);
int32_t nmsg_udp_fill_watch_ep_msg(void* block, uint32_t size, const char* p1, uint8_t p2,
                                   uint8_t p3, uint8_t p4, int32_t p5, uint8_t p6, uint8_t p7,
                                   uint8_t p8, int64_t p9, int64_t p10, int64_t p11, int64_t p12,
                                   int32_t p13, int32_t p14, int32_t p15, const char* p16);
int32_t nmsg_udp_get_watch_ep_msg(const void* block, uint32_t received, char* p1,
                                  uint32_t p1_cap, uint8_t* p2, uint8_t* p3, uint8_t* p4,
                                  int32_t* p5, uint8_t* p6, uint8_t* p7, uint8_t* p8,
                                  int64_t* p9, int64_t* p10, int64_t* p11, int64_t* p12,
                                  int32_t* p13, int32_t* p14, int32_t* p15, char* p16,
                                  uint32_t p16_cap);
int32_t nmsg_udp_fill_primary_ep_msg(void* block, uint32_t size, const char* p1, uint8_t p2,
                                     uint8_t p3, uint8_t p4, uint8_t p5, int64_t p6, int64_t p7,
                                     int64_t p8, int64_t p9);
int32_t nmsg_udp_get_primary_ep_msg(const void* block, uint32_t received, char* p1,
                                    uint32_t p1_cap, uint8_t* p2, uint8_t* p3, uint8_t* p4,
                                    uint8_t* p5, int64_t* p6, int64_t* p7, int64_t* p8,
                                    int64_t* p9);
/* n = 255 is a marker that carries no names. */
uint32_t nmsg_udp_detach_info_len_calc(uint32_t n);
int32_t  nmsg_udp_fill_detach_info(void* block, uint32_t size, uint32_t n, const char (*names)[17]);
int32_t  nmsg_udp_get_detach_info(const void* block, uint32_t received, uint32_t* n,
                                  char (*names_out)[17], uint32_t names_cap);
/* The room a ZSC block may take: L1 + L2 stay within 31. */
uint32_t nmsg_udp_zsc_info_len_calc(void);
int32_t  nmsg_udp_fill_zsc_info(void* block, uint32_t size, uint8_t p1, uint8_t p2, uint8_t p3,
                                uint8_t len1, const void* p5, uint8_t len2, const void* p7,
                                uint8_t p8);
int32_t  nmsg_udp_get_zsc_info(const void* block, uint32_t received, uint8_t* p1, uint8_t* p2,
                               uint8_t* p3, uint8_t* len1, void* p5_out, uint32_t p5_cap,
                               uint8_t* len2, void* p7_out, uint32_t p7_cap, uint8_t* p8);
int32_t  nmsg_udp_fill_primary_zsc_info(void* block, uint32_t size, uint8_t p1, uint8_t p2,
                                        uint8_t p3, uint8_t len, const void* p5);
int32_t  nmsg_udp_get_primary_zsc_info(const void* block, uint32_t received, uint8_t* p1,
                                       uint8_t* p2, uint8_t* p3, uint8_t* len, void* p5_out,
                                       uint32_t p5_cap);
/* The redo-apply blocks: n pairs (a[i], b[i]); n and p5 (p3) at most 255,
   which is all that their readers take. */
uint32_t nmsg_rlog_apply_info_calc(uint32_t n);
int32_t  nmsg_rlog_apply_info_fill(void* block, uint32_t size, int32_t p1, int32_t p2, uint16_t n,
                                   int32_t p4, uint16_t p5, const int64_t* a, const int64_t* b);
int32_t  nmsg_rlog_apply_info_parse(const void* block, uint32_t received, int32_t* p1,
                                    int32_t* p2, uint8_t* n, int32_t* p4, uint8_t* p5,
                                    int64_t* a_out, uint32_t a_cap, int64_t* b_out,
                                    uint32_t b_cap);
uint32_t nmsg_primary_rlog_apply_info_calc(uint32_t n);
int32_t  nmsg_primary_rlog_apply_info_fill(void* block, uint32_t size, uint16_t n, int32_t p2,
                                           uint16_t p3, const int64_t* a, const int64_t* b);
int32_t  nmsg_primary_rlog_apply_info_parse(const void* block, uint32_t received, uint8_t* n,
                                            int32_t* p2, uint8_t* p3, int64_t* a_out,
                                            uint32_t a_cap, int64_t* b_out, uint32_t b_cap);

/* ---- Archive information ---- */

int32_t nmsg_udp_arch_send_info_fill(void* block, uint32_t size, uint8_t s1, int32_t s2,
                                     const char* s3, int32_t s4, int64_t s5, int64_t s6, int64_t s7,
                                     int64_t s8, int64_t s9, int64_t s10, int32_t s11, int32_t s12,
                                     int64_t s13, int64_t s14, int64_t s15, int64_t s16,
                                     int32_t s17, int32_t s18, int64_t s19, int64_t s20,
                                     int64_t s21, int64_t s22, int64_t s23);
/* s3 into 520 bytes. */
int32_t nmsg_udp_arch_send_info_get(const void* block, uint32_t received, uint8_t* s1,
                                    int32_t* s2, char* s3, int32_t* s4, int64_t* s5,
                                    int64_t* s6, int64_t* s7, int64_t* s8, int64_t* s9,
                                    int64_t* s10, int32_t* s11, int32_t* s12, int64_t* s13,
                                    int64_t* s14, int64_t* s15, int64_t* s16, int32_t* s17,
                                    int32_t* s18, int64_t* s19, int64_t* s20, int64_t* s21,
                                    int64_t* s22, int64_t* s23);
int32_t nmsg_udp_fill_arch_info(void* block, uint32_t size, uint16_t t, uint16_t r1,
                                const uint8_t* bytes, const arch_dest_stat* dests1,
                                const arch_send_stat* sends1, uint16_t r2,
                                const arch_dest_stat* dests2, const arch_send_stat* sends2);
int32_t nmsg_udp_get_arch_info(const void* block, uint32_t received, uint16_t* t, uint16_t* r1,
                               uint8_t* bytes_out, uint32_t bytes_cap, arch_dest_stat* dests1,
                               uint32_t dests1_cap, arch_send_stat* sends1, uint32_t sends1_cap,
                               uint16_t* r2, arch_dest_stat* dests2, uint32_t dests2_cap,
                               arch_send_stat* sends2, uint32_t sends2_cap);
/* Carries r1 records, or r2 when r1 is 0 and the selector is 1. */
int32_t nmsg_udp_fill_arch_info_ex(void* block, uint32_t size, uint16_t t, uint16_t r1, uint16_t r2,
                                   const uint8_t* bytes, const arch_dest_stat* dests,
                                   int32_t selector);
int32_t nmsg_udp_get_arch_info_ex(const void* block, uint32_t received, uint16_t* t,
                                  uint16_t* r1, uint16_t* r2, uint8_t* bytes_out,
                                  uint32_t bytes_cap, arch_dest_stat* dests,
                                  uint32_t dests_cap, int32_t selector);
int32_t nmsg_udp_fill_sync_arch_info(void* block, uint32_t size, uint16_t n, const uint8_t* bytes,
                                     const arch_dest_stat* dests, const arch_send_stat* sends);
int32_t nmsg_udp_get_sync_arch_info(const void* block, uint32_t received, uint16_t* n,
                                    uint8_t* bytes_out, uint32_t bytes_cap,
                                    arch_dest_stat* dests, uint32_t dests_cap,
                                    arch_send_stat* sends, uint32_t sends_cap);
int32_t nmsg_udp_fill_subscb_arch_info(void* block, uint32_t size, uint16_t n,
                                       const arch_dest_stat* dests, const arch_send_stat* sends,
                                       uint16_t v, uint16_t k, const int64_t* x, const int64_t* y);
int32_t nmsg_udp_get_subscb_arch_info(const void* block, uint32_t received, uint16_t* n,
                                      arch_dest_stat* dests, uint32_t dests_cap,
                                      arch_send_stat* sends, uint32_t sends_cap, uint16_t* v,
                                      uint16_t* k, int64_t* x_out, uint32_t x_cap,
                                      int64_t* y_out, uint32_t y_cap);
/* A whole message: at most 8 entries of at most 16 name bytes, with as
   many attribute bytes as attribute outputs are given. Answers 0. */
int32_t nmsg_udp_get_arch_arr_info(const void* msg, uint32_t received, int16_t* cmd,
                                   uint8_t* count, char (*names_out)[17], uint32_t names_cap,
                                   uint8_t* attr1_out, uint32_t attr1_cap, uint8_t* attr2_out,
                                   uint32_t attr2_cap);
/* texts: 513-byte slots, the text at most 512 bytes; absent gives empty
   texts. The third argument is not used. */
int32_t nmsg_udp_fill_last_recov_info(void* block, uint32_t size, uint16_t n, const void* unused,
                                      const int64_t* a, const int32_t* b, const int32_t* c,
                                      const int32_t* d, const char (*texts)[513]);
/* Copies each text into its slot without a terminator. */
int32_t nmsg_udp_get_last_recov_info(const void* block, uint32_t received, uint16_t* n,
                                     void* unused, int64_t* a_out, uint32_t a_cap,
                                     int32_t* b_out, uint32_t b_cap, int32_t* c_out,
                                     uint32_t c_cap, int32_t* d_out, uint32_t d_cap,
                                     char (*texts_out)[513], uint32_t texts_cap);
uint32_t nmsg_udp_arch_info_len_calc(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
uint32_t nmsg_udp_arch_info_len_calc_ex(uint16_t n);

/* ---- Apply statistics ---- */

void    rapply_stat_res_time_get(const rapply_stat* rec, int64_t* res_time1, int64_t* res_time2,
                                 int64_t* res_time3, int64_t* res_time4, int32_t* latest32,
                                 int64_t* latest64, int64_t* res_time5, int64_t* res_time6);
void    rapply_stat_wait_time_get(const rapply_stat* rec, int64_t* wait_time1,
                                  int64_t* wait_time2, int64_t* latest, int64_t* wait_time3);
void    rapply_stat_apply_time_get(const rapply_stat* rec, int64_t* apply_time1,
                                   int64_t* apply_time2, int64_t* apply_time3,
                                   int32_t* apply_time5, int64_t* apply_time4,
                                   int32_t* latest32, int64_t* latest64, int64_t* apply_time6,
                                   int64_t* apply_time7, int32_t* apply_time8);
/* name_out: 17 bytes; list_out: n_list values (at most 320). */
void    rapply_stat_get(const rapply_stat* rec, char* name_out, uint8_t* status, int64_t* g4,
                        int64_t* g5, int64_t* g6, int64_t* g7, int64_t* g9, int32_t* n_list,
                        int64_t* list_out, int64_t* total1, int64_t* total2);
uint32_t nmsg_udp_apply_stat_calc(uint32_t m);
/* p24 points at 16 name bytes, p33 at p32 = m values (at most 320). */
int32_t nmsg_udp_apply_stat_fill(void* block, uint32_t size, int32_t p1, int64_t p2, int64_t p3,
                                 int64_t p4, int64_t p5, int64_t p6, int64_t p7, int64_t p8,
                                 int64_t p9, int64_t p10, int64_t p11, int32_t p12, int32_t p13,
                                 int64_t p14, int64_t p15, int64_t p16, int32_t p17, int32_t p18,
                                 int64_t p19, int64_t p20, int64_t p21, int64_t p22, int64_t p23,
                                 const char* p24, uint8_t p25, int64_t p26, int64_t p27,
                                 int64_t p28, int64_t p29, int32_t p30, int64_t p31, int32_t p32,
                                 const int64_t* p33, int64_t p34, int64_t p35);
/* p24 into 17 bytes. */
int32_t nmsg_udp_apply_stat_get(const void* block, uint32_t received, int32_t* p1, int64_t* p2,
                                int64_t* p3, int64_t* p4, int64_t* p5, int64_t* p6,
                                int64_t* p7, int64_t* p8, int64_t* p9, int64_t* p10,
                                int64_t* p11, int32_t* p12, int32_t* p13, int64_t* p14,
                                int64_t* p15, int64_t* p16, int32_t* p17, int32_t* p18,
                                int64_t* p19, int64_t* p20, int64_t* p21, int64_t* p22,
                                int64_t* p23, char* p24, uint8_t* p25, int64_t* p26,
                                int64_t* p27, int64_t* p28, int64_t* p29, int32_t* p30,
                                int64_t* p31, int32_t* p32, int64_t* p33, uint32_t p33_cap,
                                int64_t* p34, int64_t* p35);
int32_t nmsg_apply_stat_fill(void* block, uint32_t size, const rapply_stat* rec);
int32_t nmsg_rapply_stat_parse(const void* list, uint32_t received, uint16_t* count,
                               rapply_stat* recs, uint32_t recs_cap);

/* ---- Monitor and group-monitor messages ---- */

/* Writes and seals the monitor message; key: 64 bytes or absent; p5 cut to
   16 bytes, p10 to 64. Command 212 stamps the protocol version into the
   header and the process id in place of p8. Answers the sealed length. */
int32_t nmsg_udp_fill_monitor_msg(void* msg, uint32_t size, const void* data1, const void* data2,
                                  uint16_t len1, uint16_t len2, const void* key, int64_t p1,
                                  int32_t p2, int64_t p3, int32_t value, int32_t p4, int16_t cmd,
                                  const char* name, const char* p5, int32_t p6, uint16_t p7,
                                  int64_t p8, uint16_t p9, const char* p10, const char* p11,
                                  uint32_t len_p12, const void* p12, int32_t env_value);
/* Reads an opened monitor message. key_out: 64 bytes; name_out and p5: 17;
   p10: 65. The data items come back terminated. Answers 0. */
int32_t nmsg_udp_get_monitor_msg(const void* msg, uint32_t received, void* data1_out,
                                 uint32_t data1_cap, void* data2_out, uint32_t data2_cap,
                                 uint16_t* len1, uint16_t* len2, uint8_t* key_out, int64_t* p1,
                                 int32_t* p2, int64_t* p3, int32_t* env_value, int32_t* value,
                                 int32_t* p4, int16_t* cmd, char* name_out, char* p5,
                                 int32_t* p6, uint16_t* p7, int64_t* p8, uint16_t* p9,
                                 char* p10, char* p11, uint32_t p11_cap, uint32_t* len_p12,
                                 uint16_t* p12_offset, void* p12_out, uint32_t p12_cap);
/* 128 bytes, unsealed; msg_len is the caller's to set. */
int32_t nmsg_udp_fill_monitor_confirm_msg(void* msg, uint32_t size, int32_t value, int16_t cmd,
                                          const char* name, const char* text, int32_t p2);
/* name_out and text_out: 17 bytes. Answers 0. */
int32_t nmsg_udp_get_monitor_confirm_msg(const void* msg, uint32_t received, void* unused,
                                         int32_t* value, int16_t* cmd, char* name_out,
                                         int32_t* env_value, char* text_out, int32_t* p2);
/* p4: 16 bytes or absent; the text is carried with its length L only when
   present and not empty. Sealed; answers 138 + L, or 138. */
int32_t nmsg_udp_fill_gmon_msg(void* msg, uint32_t size, int16_t cmd, int32_t value, int32_t p1,
                               int32_t f1, int32_t f2, const void* p4, const char* text,
                               uint32_t len);
/* p4_out: 17 bytes. The text is read when text_out and len are given:
   answers 132 + L then, else 128. */
int32_t nmsg_udp_get_gmon_msg(const void* msg, uint32_t received, int32_t* value, int32_t* p1,
                              int32_t* f1, int32_t* f2, char* p4_out, char* text_out,
                              uint32_t text_cap, uint32_t* len);

/* ---- Watcher control messages ---- */

int32_t nmsg_udp_fill_hfs_data_send_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                        const char* name, int32_t p1);
int32_t nmsg_udp_fill_inst_shutdown_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                        const char* name, int32_t p1);
int32_t nmsg_udp_fill_chk_login_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                    const char* name, int32_t p1);
int32_t nmsg_udp_get_inst_shutdown_msg(const void* msg, uint32_t received, int32_t* p1);
int32_t nmsg_udp_get_chk_login_msg(const void* msg, uint32_t received, int32_t* p1);
int32_t nmsg_udp_fill_clear_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                const char* name, int32_t p1, int32_t p2);
int32_t nmsg_udp_get_clear_msg(const void* msg, uint32_t received, int32_t* p1, int32_t* p2);
int32_t nmsg_udp_fill_set_dw_stat_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                      const char* name, int32_t p1, int32_t p2, int32_t p3);
int32_t nmsg_udp_get_dw_stat_msg(const void* msg, uint32_t received, int32_t* p1, int32_t* p2,
                                 int32_t* p3);
int32_t nmsg_udp_fill_rarch_send_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                     const char* name, int32_t p1, int64_t p2);
/* Writes the fixed part; the caller writes the len data bytes at offset
   70, so size counts them too. */
int32_t nmsg_udp_fill_mpp_ctl_info(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                   const char* name, uint32_t len, uint16_t p2);
int32_t nmsg_udp_get_mpp_ctl_info_len(const void* msg, uint32_t received, uint32_t* len,
                                      uint16_t* p2);
int32_t nmsg_udp_fill_mppctl_update_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                        const char* name, int32_t p1, uint32_t len,
                                        const void* data);
/* The data stays in the message, at *offset (72). */
int32_t nmsg_udp_get_mppctl_update_msg(const void* msg, uint32_t received, int32_t* p1,
                                       uint32_t* len, uint32_t* offset);
int32_t nmsg_udp_fill_sql_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                              const char* name, int32_t p1, const char* sql);
/* Stores p1 and L first; text_out: 513 bytes (at most 512 accepted). */
int32_t nmsg_udp_get_dw_sql_msg(const void* msg, uint32_t received, int32_t* p1, char* text_out,
                                uint16_t* len);
/* names: n 17-byte slots, each cut to 16; absent gives empty names. */
int32_t nmsg_udp_fill_chg_march_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                    const char* name, int32_t p1, uint8_t p2, int32_t p3,
                                    uint16_t n, const char (*names)[17]);
/* Stores p1, p2, p3 and n first. */
int32_t nmsg_udp_get_chg_march_msg(const void* msg, uint32_t received, int32_t* p1, uint8_t* p2,
                                   int32_t* p3, uint16_t* n, char (*names_out)[17],
                                   uint32_t names_cap);
/* text cut to 16 bytes; n entries (c[i], a[i], b[i]). */
int32_t nmsg_udp_mdw_fill_last_log_buf_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                           const char* name, int32_t p1, uint16_t p2,
                                           const char* text, uint16_t n, const uint8_t* c,
                                           const int64_t* a, const int64_t* b);
/* Stores p1 and p2 first; text_out: 17 bytes. */
int32_t nmsg_udp_mdw_get_last_log_buf_msg(const void* msg, uint32_t received, int32_t* p1,
                                          uint16_t* p2, char* text_out, uint16_t* n,
                                          uint8_t* c_out, uint32_t c_cap, int64_t* a_out,
                                          uint32_t a_cap, int64_t* b_out, uint32_t b_cap);
int32_t nmsg_udp_fill_arch_send_pll_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                        const char* name, int32_t p1, const char* text);
int32_t nmsg_udp_fill_recovery_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                   const char* name, int32_t p1, const char* text);
/* Store p1 first; text_out: 17 bytes. */
int32_t nmsg_udp_get_arch_send_pll_msg(const void* msg, uint32_t received, int32_t* p1,
                                       char* text_out);
int32_t nmsg_udp_get_recovery_msg(const void* msg, uint32_t received, int32_t* p1,
                                  char* text_out);
int32_t nmsg_udp_fill_check_suspend_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                        const char* name, int32_t p1, const char* text, int32_t p3,
                                        uint16_t n, const int64_t* a, const int64_t* b);
/* Sets rc to 0 and stores p1 first; a text over 16 bytes sets rc to
   NMSG_INVALID_MSG and answers 70. Otherwise the length, or
   NMSG_INVALID_MSG (also in rc). text_out: 17 bytes. */
int32_t nmsg_udp_parse_check_suspend_msg(const void* msg, uint32_t received, int32_t* p1,
                                         char* text_out, int32_t* p3, uint16_t* n,
                                         int64_t* a_out, uint32_t a_cap, int64_t* b_out,
                                         uint32_t b_cap, int32_t* rc);
/* The Raft block: n members, names from 17-byte and texts from 65-byte
   slots. */
int32_t nmsg_udp_fill_mraft_info(void* block, uint32_t size, const char (*names)[17],
                                 const char (*texts)[65], const int32_t* w1, const int32_t* w2,
                                 const int32_t* w3, const int32_t* w4, int32_t q1, int32_t q2,
                                 uint32_t n, uint8_t q3);
int32_t nmsg_udp_get_mraft_info(const void* block, uint32_t received, char (*names_out)[17],
                                uint32_t names_cap, char (*texts_out)[65], uint32_t texts_cap,
                                int32_t* w1, uint32_t w1_cap, int32_t* w2, uint32_t w2_cap,
                                int32_t* w3, uint32_t w3_cap, int32_t* w4, uint32_t w4_cap,
                                int32_t* q1, int32_t* q2, uint32_t* n, int32_t* q3);

ZQ_END_DECLS

#endif
