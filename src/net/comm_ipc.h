/*
 * Shared-memory IPC transport with a server on the same machine: System V
 * segments and semaphores keyed on the home folder, the handshake through
 * the server's listener segment, and one message at a time through a
 * private 2 MiB segment. The segment and semaphore helpers serve a host's
 * listener side as well.
 */
#ifndef ZIZ_NET_COMM_IPC_H
#define ZIZ_NET_COMM_IPC_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "net/comm_port.h"
#include "os/mem_obj.h"

ZQ_BEGIN_DECLS

/* Project ids of the listener objects. */
#define COMM_IPC_PRJ_LSNR_SEG 1
#define COMM_IPC_PRJ_LSNR_WRITE 2
#define COMM_IPC_PRJ_LSNR_READ 3
#define COMM_IPC_PRJ_LSNR_MUTEX 4

#define COMM_IPC_LSNR_SEG_SIZE 32768
#define COMM_IPC_SEG_SIZE 2097152u
/* Words of the listener segment. */
#define COMM_IPC_WORD_PID 0
#define COMM_IPC_WORD_SEG 1
#define COMM_IPC_WORD_WRITE 2
#define COMM_IPC_WORD_READ 3

/* Results. */
#define COMM_IPC_ERR_OPEN (-4546)
#define COMM_IPC_ERR_CREATE (-9728)

/* A semaphore or IPC mutex handle. */
typedef comm_ipc_sem ipc_sema;

/* Client side. */
int32_t comm_ipc_server_connect(comm_port* port);
int32_t comm_ipc_msg_send(comm_port* port, const uint8_t* msg, uint32_t length);
/* The header alone with the body length -1: the peer takes it as the end
   of the exchange. Answers 0, as for a message too long to pass. */
int32_t comm_ipc_msg_send_hdr_only(comm_port* port, const uint8_t* msg);
int32_t comm_ipc_msg_recv(mem_ctx* ctx, rt_memobj* memobj, comm_port* port, uint32_t* length_out,
                          uint8_t** buffer_inout, uint32_t capacity);

/* Segments: 0, or -4546 / -9728. */
void ipc_info_init(comm_ipc_state* info);
int32_t ipc_info_create(comm_ipc_state* info, int32_t project, int32_t size, int32_t reuse);
int32_t ipc_info_open(comm_ipc_state* info, int32_t project, int32_t size);
int32_t ipc_info_attach(comm_ipc_state* info);
void ipc_info_detach(comm_ipc_state* info);
void ipc_info_remove(comm_ipc_state* info);
void ipc_info_close_handle(comm_ipc_state* info);
void ipc_info_deinit(comm_ipc_state* info);

/* Semaphores: 1 or 0, except ipc_sema_get_val (the value, -1 on failure). */
int32_t ipc_sema_create(ipc_sema* sema, int32_t project, int32_t reuse);
int32_t ipc_sema_open(ipc_sema* sema, int32_t project);
int32_t ipc_sema_p(ipc_sema* sema);
int32_t ipc_sema_v(ipc_sema* sema);
int32_t ipc_sema_set_val(ipc_sema* sema, int32_t value);
int32_t ipc_sema_get_val(ipc_sema* sema);
int32_t ipc_sema_free(ipc_sema* sema);

/* Mutexes: a semaphore that starts at 1. */
int32_t ipc_mutex_create(ipc_sema* sema, int32_t project, int32_t reuse);
int32_t ipc_mutex_open(ipc_sema* sema, int32_t project);
int32_t ipc_mutex_enter(ipc_sema* sema);
int32_t ipc_mutex_exit(ipc_sema* sema);
int32_t ipc_mutex_inc(ipc_sema* sema);
int32_t ipc_mutex_free(ipc_sema* sema);
void ipc_mutex_close(ipc_sema* sema);

/* The token folder (ZQ_HOME, else the working folder with a trailing
   '/') into buffer (257 bytes): 1, or 0 when neither gives one. */
int32_t ipc_get_tok_dir(char* buffer);
void ipc_error(const char* function, const char* step, ...);

ZQ_END_DECLS

#endif
