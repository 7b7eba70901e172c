/* Start-up and shut-down of the client library: run once when the library
   is loaded (and again after an explicit shut-down), serialised by the
   initialisation spin lock of the module record and paired by its start-up
   count. Start-up brings up the layers beneath the call-level interface in
   a fixed order and applies the client service file to the module state. */
#ifndef ZIZ_CLIENT_ZPI_INIT_H
#define ZIZ_CLIENT_ZPI_INIT_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

void zpi_init(void);
/* The start-up count when the library was started before, a negative
   value when a signal call failed, else the initialised flag (1). */
int32_t zpi_init_low(void);
void zpi_deinit(void);
void zpi_deinit_low(void);
void zpi_init_enter(void);
void zpi_init_leave(void);
int32_t zpi_init_n_fix_inc(void);
int32_t zpi_init_n_fix_dec(void);
/* 0 when the library is initialised afterwards, else -1. */
int32_t zpi_module_init(void);
/* Always 0. */
int32_t zpi_module_deinit(void);
/* Lets the service file override the caller's zone flag and 129-byte zone
   text; env is not read. */
void zpi_read_cfg_ipv6_zid_flag(void* env, uint32_t* flag, char* zid);

/* Diagnostic: which steps the last start-up (ZPI_STEP_LOG_START) or the
   last shut-down (ZPI_STEP_LOG_STOP) went through, in order. Copies at
   most size step ids into steps (may be NULL), sets *count (may be NULL)
   to the number of steps of that run and answers how many such runs did
   their work since the library was loaded. */
#define ZPI_STEP_LOG_START 0
#define ZPI_STEP_LOG_STOP 1
#define ZPI_STEP_LOG_SIZE 32

/* Start-up steps. */
#define ZPI_STEP_SIGNALS 1
#define ZPI_STEP_MEM_INIT 2
#define ZPI_STEP_MUTEX_INIT 3
#define ZPI_STEP_MODULE_INIT 4
#define ZPI_STEP_LOCAL_CODE 5
#define ZPI_STEP_SVC_CONF 6
#define ZPI_STEP_COMPRESS_INIT 7
#define ZPI_STEP_INITIALIZED 8
#define ZPI_STEP_CRYPTO_INIT 9
#define ZPI_STEP_IPV6_ZONE 10
#define ZPI_STEP_COMM_INIT 11
#define ZPI_STEP_DATE_NAMES 12
#define ZPI_STEP_RS_CACHE 13
#define ZPI_STEP_UDP_INIT 14
/* Shut-down steps. */
#define ZPI_STEP_MODULE_DEINIT 20
#define ZPI_STEP_COMPRESS_DEINIT 21
#define ZPI_STEP_MEM_DEINIT 22
#define ZPI_STEP_MUTEX_DEINIT 23
#define ZPI_STEP_CRYPTO_DEINIT 24
#define ZPI_STEP_COMM_DESTROY 25
#define ZPI_STEP_TCP_DETECT_STOP 26
#define ZPI_STEP_UDP_DEINIT 27
#define ZPI_STEP_AUTH_INIT 40
#define ZPI_STEP_TLS_INIT 41
#define ZPI_STEP_TLS_DEINIT 42
#define ZPI_STEP_AUTH_DEINIT 43
#define ZPI_STEP_FENC_INIT 44
#define ZPI_STEP_FENC_DEINIT 45

uint32_t zpi_init_step_trace(int32_t which, uint8_t* steps, int32_t size, int32_t* count);

/* Diagnostic: the IPv6 zone flag and zone text (129 bytes) that the last
   start-up handed to the communication layer. */
void zpi_init_comm_zone(uint32_t* flag, char* zid);

ZQ_END_DECLS

#ifdef __cplusplus
/* Runs start-up when the library is loaded and shut-down when it is
   unloaded or the process ends. */
class ZPIInit {
public:
    ZPIInit();
    ~ZPIInit();
    ZPIInit(const ZPIInit&) = delete;
    ZPIInit& operator=(const ZPIInit&) = delete;
};

extern ZPIInit zqinit;
#endif

#endif
