/* Threads of the system: creation with a stack size and CPU placement
   chosen by the thread's kind, sleeping, affinity, the thin wrappers through
   which a thread registers with the host and reports its states, thread-
   local storage keys, and `thrd`, the per-thread record that carries the
   current session id and time zone for code that has no session at hand. */
#ifndef ZIZ_OS_THREAD_H
#define ZIZ_OS_THREAD_H

#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Automatic CPU placement. */
#define OS_THREAD_CPU_AUTO 0xFFFF
/* Answer of the create operations on a reported failure. */
#define OS_THREAD_CREATE_FAILED ((uint64_t)-1)

/* Thread kinds, chosen from the thread's name. */
#define OS_THREAD_KIND_WORKER 'W'
#define OS_THREAD_KIND_IO 'I'
#define OS_THREAD_KIND_OTHER 'X'

typedef void* (*os_thread_func)(void* argument);

/* Creation; each answers the pthread id, or OS_THREAD_CREATE_FAILED on a
   failure it reports. The out id (when given) receives the low 32 bits. */
uint64_t os_thread_create(os_thread_func start, void* argument, int32_t* out_id,
                          const char* name);
uint64_t os_thread_create_2(os_thread_func start, void* argument, int32_t* out_id,
                            const char* name);
/* The CPU comes from host hook slot 25, asked with the first three
   arguments; kind_name chooses the kind. */
uint64_t os_thread_create_with_cpu_bind(void* context, const char* thread_name, uint32_t value,
                                        os_thread_func start, void* argument, int32_t* out_id,
                                        const char* kind_name, int32_t halt);
uint64_t os_thread_create_low(os_thread_func start, void* argument, int32_t* out_id,
                              const char* name, int32_t halt, uint16_t cpu);
/* Joinable; never stops the process. */
uint64_t os_thread_create_2_ex(os_thread_func start, void* argument, int32_t* out_id,
                               const char* name);
uint64_t os_thread_create_low2(os_thread_func start, void* argument, int32_t* out_id,
                               uint8_t kind, int32_t halt, uint16_t cpu, int32_t* out_errno);
uint64_t os_thread_create_low2_ex(os_thread_func start, void* argument, int32_t* out_id,
                                  uint8_t kind, int32_t halt, int32_t* out_errno);

/* 'W', 'I' or 'X' for a thread name (a null name is 'X'). */
uint8_t os_thread_kind_from_name(const char* name);
/* Stack bytes of a thread of that kind. */
uint64_t os_thread_stack_size_of_kind(uint8_t kind);

void    os_thread_sleep(uint32_t ms);
void    os_thread_sleep_low(uint32_t ms);
int32_t os_thread_sleep_us(uint32_t us);
int32_t os_thread_self_id(void);
int32_t os_thread_join(uint64_t thread);
int32_t os_thread_is_alive(uint64_t thread);
int32_t os_thread_sigmask(int32_t how, const sigset_t* set, sigset_t* old);
int32_t os_thread_set_priority(void);
void    os_thread_end(void);
int32_t os_thread_set_affinity(uint16_t cpu);
uint16_t os_thread_getaffinity(void);

/* Registration with the host and state reports: each forwards to its
   host hook slot and answers a fixed value when the slot is empty. */
/* Names the calling thread (the kernel keeps 15 characters) and registers
   it; session is THRD_NO_SESSION when the thread has none. */
void*    os_thread_vtab_reg_ex(void* thread_record, void* info_record, uint64_t type,
                               const char* name, const char* description, void* session,
                               const char* file, int32_t line);
void     os_thread_info_remove(void);
void     os_thread_exit_ex(void);
void     os_thread_sys_suspend_check_set(void* context, uint8_t value1, uint8_t value2,
                                         uint32_t value3);
void     os_thread_sys_suspend_check_reset(void* context, uint32_t value);
uint32_t os_thread_sys_n_running_get(void* context, uint32_t value);
uint32_t os_thread_sys_n_suspend_get(void* context, uint32_t value);
int32_t  os_thread_is_running_set_inner(void* session, uint8_t state);
int32_t  os_thread_is_running_set_force_inner(void* session);
int32_t  os_thread_is_running_reset_inner(void* session, int8_t state);
uint64_t os_thread_thrd_type_get(void* thread_record);
int32_t  os_thread_suspend_check_get(void* session);
int32_t  os_thread_rlog_check_get(void* session);
int32_t  os_thread_is_running_get(void* session);
int32_t  os_thread_sys_running_thrd_print(void* context, uint32_t value);
int32_t  os_thread_hpc_status_get(void);
int32_t  os_thread_hpc_sub_status_get(void);
void     os_thread_dthrd_sysst_inc(void* context, uint32_t value1, uint32_t value2,
                                   uint32_t value3);
int64_t  os_thread_waiting_set(void* session, uint16_t wait_kind, int32_t flag);
void     os_thread_waiting_reset(void* session, int64_t saved);
/* Cooperative suspension point of long batch loops. */
void    os_thread_suspend_if_necessary(void* session);

/* Thread-local storage keys: 0, or -119, -120, -121 on failure. */
int32_t os_tls_alloc_key(uint32_t* key);
int32_t os_tls_free_key(uint32_t key);
int32_t os_tls_set_value(uint32_t key, void* value);
void*   os_tls_get_value(uint32_t key);

/* The per-thread record, owned by the thread that installs it. */
#define THRD_HOST_AREA_SIZE 64
typedef struct thrd {
    int32_t thread_id;
    uint8_t pad0[4];
    int64_t sessid;                          /* -1 when none */
    uint8_t host_area[THRD_HOST_AREA_SIZE];  /* the host's; starts zeroed */
    uint8_t mark;                            /* 'N' at initialisation */
    uint8_t pad1;
    int16_t local_time_zone;                 /* minutes */
    uint8_t pad2[4];
    void*   pha;
    void*   context;
} thrd;

/* The "no session" value of the session arguments. */
#define THRD_NO_SESSION ((void*)(intptr_t)-1)

void  thrd_enable(void);
void  thrd_disable(void);
void  thrd_info_init(void* context, thrd* record);
void  thrd_info_reset(void);
thrd* thrd_info_lookup(void);
void  thrd_set_sessid(void* session);
void  thrd_reset_sessid(void);
int64_t thrd_get_sessid(void);
void  thrd_set_local_time_zone(int16_t minutes);
void* thrd_get_pha(void);
void  thrd_set_pha(void* pha);

/* The fields of the host's session record that this module reads and
   writes; the record's layout is the host's, so the host installs these
   accessors. Without them, a session gives no id and no time zone, no
   thread-information pointer is set, and no session counts as attached. */
typedef struct os_thread_sess_access {
    int64_t (*id_get)(void* session);
    int16_t (*time_zone_get)(void* session);
    void    (*thread_info_set)(void* session, void* info_record);
    int32_t (*is_attached)(void* session);
    int32_t (*state_get)(void* session);
} os_thread_sess_access;

/* Installs the accessors (copied); NULL removes them. */
void os_thread_sess_access_set(const os_thread_sess_access* access);

/* Registration without a host keeps the thread type in the caller's info
   record, and the caller's thread record, which starts with the pointer to
   its info record, refers to it. */
typedef struct os_thread_info {
    uint64_t type;
} os_thread_info;

typedef struct os_thread_rec_head {
    os_thread_info* info;
} os_thread_rec_head;

/* Placement state of both creation families: the CPU count m (0 = count
   again at the next creation) and cleared counters. For tests and for a
   host that changes its CPU set. */
void os_thread_placement_reset(int32_t cpu_count);

ZQ_END_DECLS

#endif
