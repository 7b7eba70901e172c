/* Semaphores: a counting semaphore for the threads of one process (mutex,
   monotonic condition and count), and the keyed System V semaphore shared
   between processes, which guards a server instance's name and locks the
   shared-memory segments, with its robust-mutex alternative in a POSIX
   shared-memory object. */
#ifndef ZIZ_OS_SEMAPHORE_H
#define ZIZ_OS_SEMAPHORE_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct sembuf;
struct semid_ds;

/* A taker waits while the count is 0 or less. */
typedef struct os_semaphore {
    union {
        pthread_mutex_t mutex;
        uint8_t mutex_slot[OS_MUTEX_SLOT_SIZE];
    };
    pthread_cond_t cond;
    int32_t count;
    uint8_t pad_count[4];
} os_semaphore;

#define OS_SEMA2_NAME_SIZE 132
#define OS_SEMA2_SHM_NAME_SIZE 132
/* Size of the POSIX shared-memory object of the robust-mutex form. */
#define OS_SEMA2_SHM_SIZE 104

/* Code of a failed semaphore operation for lack of space (ENOSPC). */
#define OS_SEMA2_NO_SPACE (-7161)
/* Code of every other failed semaphore operation. */
#define OS_SEMA2_FAILED (-135)

typedef struct os_sema2 {
    char name[OS_SEMA2_NAME_SIZE]; /* "Global\<prefix><key>", for messages */
    int32_t sem_id;                /* -1 after a failed semget */
    uint32_t key;                  /* 0: no semaphore held */
    char shm_name[OS_SEMA2_SHM_NAME_SIZE]; /* robust-mutex form only */
    pthread_mutex_t* shm_mutex;            /* robust-mutex form only */
} os_sema2;

void    os_semaphore_create(os_semaphore* sema);
void    os_semaphore_create2(os_semaphore* sema, int32_t count);
void    os_semaphore_free(os_semaphore* sema);
int32_t os_semaphore_p(os_semaphore* sema);
/* 1 when a unit was taken within ms milliseconds, 0 on time-out. */
int32_t os_semaphore_p_timeout(os_semaphore* sema, uint32_t ms);
/* Takes every unit once there is one; the number taken. */
int32_t os_semaphore_batch_p(os_semaphore* sema);
int32_t os_semaphore_v(os_semaphore* sema);
int32_t os_semaphore_batch_v(os_semaphore* sema, int32_t n);

uint32_t os_sema2_key_get(const char* name, uint32_t index);
/* Formats "Global\<prefix><number>" into buffer, which holds
   OS_SEMA2_NAME_SIZE bytes. */
void    os_sema2_name_get(char* buffer, const char* prefix, int32_t number);
int32_t os_sema2_create(os_sema2* sema, const char* name, uint8_t index, int32_t* code);
/* 1 when this process now holds the semaphore alone, else 0 with code
   0, OS_SEMA2_NO_SPACE or OS_SEMA2_FAILED. */
int32_t os_sema2_create_low(os_sema2* sema, uint32_t key, int32_t* code, int32_t unused);
int32_t os_sema2_id_get(os_sema2* sema, uint32_t key, int32_t* err);
/* buffer holds at least OS_SEMA2_MSG_SIZE bytes. */
#define OS_SEMA2_MSG_SIZE 256
int32_t os_sema2_is_exist(const char* name, uint32_t index, int32_t unused, char* buffer);
/* 0 or the errno. */
int32_t os_sema2_p(os_sema2* sema);
int32_t os_sema2_v(os_sema2* sema);
int32_t os_sema2_free(os_sema2* sema);
/* Time of the last semop on the set, or -1. */
int64_t os_sema2_otime_get(int32_t sem_id);

int32_t os_sema2_create_low_ex(os_sema2* sema, int32_t* err);
int32_t os_sema2_id_get_ex(os_sema2* sema, int32_t* err);
int32_t os_sema2_free_ex(os_sema2* sema);

int aq_shm_open(const char* name, int flags, mode_t mode);
int aq_shm_unlink(const char* name);

ZQ_END_DECLS

#ifdef __cplusplus
static_assert(offsetof(os_semaphore, cond) == 48);
static_assert(offsetof(os_semaphore, count) == 96);
static_assert(sizeof(os_semaphore) == 104);
static_assert(offsetof(os_sema2, sem_id) == 132);
static_assert(offsetof(os_sema2, key) == 136);
static_assert(offsetof(os_sema2, shm_name) == 140);
static_assert(offsetof(os_sema2, shm_mutex) == 272);
static_assert(sizeof(os_sema2) == 280);
#endif

#endif
