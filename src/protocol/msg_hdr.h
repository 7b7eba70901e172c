/* The 64-byte message header that starts every request and answer, the
   command codes of the client/server protocol, the answer kinds that the
   readers test and the version gates that change body layouts. Fields are
   little-endian and unaligned; they are read and written byte by byte. */
#ifndef ZIZ_PROTOCOL_MSG_HDR_H
#define ZIZ_PROTOCOL_MSG_HDR_H

#include <stdint.h>

#include "base/byte_order.h"

/* Header offsets. */
#define MSG_HDR_STMT_ID 0  /* i32: server statement id, -1 without statement */
#define MSG_HDR_CMD 4      /* u16: command code; answer kind in an answer */
#define MSG_HDR_BLEN 6     /* i32: body length */
#define MSG_HDR_RCODE 10   /* i32: return code of an answer */
#define MSG_HDR_CPR_FLAG 18 /* compressed flag, the transport's */
#define MSG_HDR_CHECK 19   /* check byte, the transport's */
#define MSG_HDR_FIELDS 20  /* first byte of the command's own header fields */
#define MSG_HDR_SIZE 64

/* Answer kinds (header bytes 4-5 of an answer). */
#define MSG_ANS_STARTUP_OK 228
#define MSG_ANS_LOGIN_OK 163
#define MSG_ANS_REFUSED 187
#define MSG_ANS_RADIUS 167

/* Length markers of a value in a body. */
#define MSG_FLD_NULL 0xFFFE  /* NULL: no bytes follow */
#define MSG_FLD_LONG 0xFFFF  /* a u32 length follows */
#define MSG_FLD_LOB_IMAGE (-5)
#define MSG_FLD_LOB_EMPTY (-6)

/* Command codes. */
#define CMD_LOGIN 1
#define CMD_LOGOUT 2
#define CMD_STMT_ALLOCATE 3
#define CMD_STMT_FREE 4
#define CMD_PREPARE 5
#define CMD_EXECUTE 6
#define CMD_FETCH 7
#define CMD_COMMIT 8
#define CMD_ROLLBACK 9
#define CMD_CANCLE 11
#define CMD_POSITION 12
#define CMD_EXECUTE2 13
#define CMD_PUT_DATA 14
#define CMD_GET_DATA 15
#define CMD_CLOSE_STMT 17
#define CMD_CURSOR_PREPARE 19
#define CMD_CURSOR_EXECUTE 20
#define CMD_EXPLAIN 21
#define CMD_CHECK_TAB_FAST_INS 23
#define CMD_GET_DATA_ARR 24
#define CMD_CHG_PASSWD 25
#define CMD_PUT_DATA2 26
#define CMD_CURSOR_SET_NAME 27
#define CMD_GET_ROW_NUM 28
#define CMD_GET_LOB_LEN 29
#define CMD_SET_LOB_DATA 30
#define CMD_LOB_TRUNCATE 31
#define CMD_GET_LOB_DATA 32
#define CMD_MORE_RESULT 44
#define CMD_EXEC_RETURN_AUTO_VALUE 45
#define CMD_BCP_SET 47
#define CMD_BCP_INSERT 48
#define CMD_BCP_CLR 49
#define CMD_SET_SESS_ISO 52
#define CMD_FLDR_GET_TABLE_INFO 53
#define CMD_FLDR_INSERT 55
#define CMD_FLDR_CLR 56
#define CMD_CLEAR_BLOB 57
#define CMD_XA 60
#define CMD_FLDR_LOB_PUT 62
#define CMD_FLDR_LOB_PUT2 63
#define CMD_FLDR_INTERVAL 64
#define CMD_RIO 65
#define CMD_ALIVE 70
#define CMD_GET_TABLE_TS 71
#define CMD_FE_GET_KEY 80
#define CMD_PRE_EXEC 90
#define CMD_PREPARE_EXECUTE 91
#define CMD_PRE_COMMIT 92
#define CMD_EXEC_DIRECT2 93
#define CMD_FLDR_SET2 111
#define CMD_FLDR_GET_TABLE_MPP_INFO 112
#define CMD_FLDR_FRESH_IDENTITY 113
#define CMD_MPP_EP_INFO_GET 114
#define CMD_ZCP_SET_CONN_ATTR 115
#define CMD_ZCP_GET_SVR_ATTR 116
#define CMD_FLDR_SET_HUGE_SUB 118
#define CMD_FLDR_INS_HUGE_SUB 119
#define CMD_FLDR_GET_COL_INFO 120
#define CMD_FLDR_COL_FUN_INFO 121
#define CMD_FLDR_GET_INDEX_INFO 122
#define CMD_FLDR_RESET_INDEX_INFO 123
#define CMD_FLDR_NSET 124
#define CMD_FLDR_NSET_HUGE_SUB 125
#define CMD_SET_SUBSCRIBE_LOG 130
#define CMD_CLEAR_SUBSCRIBE 131
#define CMD_GET_SUBSCRIBE_ORDERLY 132
#define CMD_GET_SUBSCRIBE_SINGLELY 133
#define CMD_STARTUP 200
#define CMD_LINK_GET_TV 462
#define CMD_LINK_GET_PROC 463

/* Version gates on the protocol version of the STARTUP answer. */
#define MSG_PROTO_SVR_VER_IN_STARTUP 20 /* at most: version text in STARTUP */
#define MSG_PROTO_ORA_DATE 4            /* at least: Oracle-date flag byte */
#define MSG_PROTO_ROWID_LAYOUT 9        /* at least: ROWID layout, 12-byte row ids */
#define MSG_PROTO_EXEC_DIRECT2 14       /* at least: CMD_EXEC_DIRECT2 */
#define MSG_PROTO_PARAM_MAJOR 12        /* at least: output parameters by parameter */

/* Version gates on the server version number. */
#define MSG_SVR_VER_MIN 0x06FFFFFFu       /* above: STARTUP and LOGIN accepted */
#define MSG_SVR_VER_EXECUTE2 0x07010281u  /* at least: CMD_EXECUTE2 */
#define MSG_SVR_VER_LOB_PARAM 0x0701032Bu /* above: LOB locators as parameters */
#define MSG_SVR_VER_EMPTY_LOB 0x07010590u /* at least: empty LOB sent as -6 */

static inline int msg_proto_svr_ver_in_startup(uint16_t proto)
{
    return proto <= MSG_PROTO_SVR_VER_IN_STARTUP;
}
/* Protocols 15 to 17 take login suite 1 when STARTUP names none. */
static inline int msg_proto_default_suite1(uint16_t proto)
{
    return proto >= 15 && proto <= 17;
}
static inline int msg_proto_has_ora_date(uint16_t proto) { return proto >= MSG_PROTO_ORA_DATE; }
static inline int msg_proto_has_rowid_layout(uint16_t proto)
{
    return proto >= MSG_PROTO_ROWID_LAYOUT;
}
static inline int msg_proto_has_exec_direct2(uint16_t proto)
{
    return proto >= MSG_PROTO_EXEC_DIRECT2;
}
/* Parameter descriptions rewrite FLOAT (below 2) and ROWID (below 9). */
static inline int msg_proto_rewrites_float(uint16_t proto) { return proto < 2; }
static inline int msg_proto_rewrites_rowid(uint16_t proto) { return proto < 9; }
static inline int msg_svr_ver_accepted(uint32_t ver) { return ver > MSG_SVR_VER_MIN; }
static inline int msg_svr_ver_execute2(uint32_t ver) { return ver >= MSG_SVR_VER_EXECUTE2; }
static inline int msg_svr_ver_lob_param(uint32_t ver) { return ver > MSG_SVR_VER_LOB_PARAM; }
static inline int msg_svr_ver_empty_lob(uint32_t ver) { return ver >= MSG_SVR_VER_EMPTY_LOB; }

/* Little-endian fields at any alignment. */
static inline void msg_put_u8(uint8_t* p, uint8_t v) { p[0] = v; }
static inline void msg_put_u16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static inline void msg_put_u32(uint8_t* p, uint32_t v) { zq_put_le32(p, v); }
static inline void msg_put_u64(uint8_t* p, uint64_t v)
{
    zq_put_le32(p, (uint32_t)v);
    zq_put_le32(p + 4, (uint32_t)(v >> 32));
}
static inline uint16_t msg_get_u16(const uint8_t* p)
{
    return (uint16_t)(p[0] | (uint16_t)(p[1] << 8));
}
static inline uint32_t msg_get_u32(const uint8_t* p) { return zq_get_le32(p); }
static inline uint64_t msg_get_u64(const uint8_t* p)
{
    return (uint64_t)zq_get_le32(p) | (uint64_t)zq_get_le32(p + 4) << 32;
}

/* Header fields of a message (request or answer) at its first byte. */
static inline int32_t msg_hdr_stmt_id(const uint8_t* msg)
{
    return (int32_t)msg_get_u32(msg + MSG_HDR_STMT_ID);
}
static inline uint16_t msg_hdr_cmd(const uint8_t* msg) { return msg_get_u16(msg + MSG_HDR_CMD); }
static inline int32_t msg_hdr_blen(const uint8_t* msg)
{
    return (int32_t)msg_get_u32(msg + MSG_HDR_BLEN);
}
static inline int32_t msg_hdr_rcode(const uint8_t* msg)
{
    return (int32_t)msg_get_u32(msg + MSG_HDR_RCODE);
}

#ifdef __cplusplus
extern "C" {
#endif
/* The command's name as the trace prints it ("CMD_COMMIT"), or null for a
   code the protocol does not know. */
const char* msg_cmd_name(uint16_t code);
#ifdef __cplusplus
}
#endif

#endif
