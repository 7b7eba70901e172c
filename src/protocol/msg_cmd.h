/* The command table: for every code the protocol knows, its trace name and
   the validator its answer gets. Writers and readers are called by their
   callers directly; only validation is chosen by code. */
#ifndef ZIZ_PROTOCOL_MSG_CMD_H
#define ZIZ_PROTOCOL_MSG_CMD_H

#include <stdint.h>

/* Which validator an answer gets. */
typedef enum msg_cmd_check {
    MSG_CHECK_LENGTH = 0, /* the length rule only */
    MSG_CHECK_NSIMPLE,
    MSG_CHECK_STARTUP,
    MSG_CHECK_LOGIN,
    MSG_CHECK_PREPARE, /* the PREPARE answer, or an execute answer after execute-too */
    /* The answers of the statement's own exchanges, walked with the
       statement the message carries. */
    MSG_CHECK_EXEC,
    MSG_CHECK_FETCH,
    MSG_CHECK_EXPLAIN,
    MSG_CHECK_MORE_RESULT,
    MSG_CHECK_OWN /* a validator of the command's own (LOB, XA, loader...) */
} msg_cmd_check;

typedef struct msg_cmd_info {
    uint16_t code;
    const char* name;
    msg_cmd_check check;
    uint8_t sent; /* 0 for codes the trace names but the client never sends */
} msg_cmd_info;

#ifdef __cplusplus
extern "C" {
#endif
/* The row of a code, or null. */
const msg_cmd_info* msg_cmd_find(uint16_t code);
#ifdef __cplusplus
}
#endif

#endif
