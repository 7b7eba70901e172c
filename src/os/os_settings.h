/*
 * Process-wide settings of the operating-system layer and the table of host
 * callbacks that the layer calls, both filled by a host at start-up; the
 * optional NUMA support loaded at run time from libnuma; and the counts of
 * processors, cores and sockets, with the container rules.
 */
#ifndef ZIZ_OS_OS_SETTINGS_H
#define ZIZ_OS_OS_SETTINGS_H

#include <stddef.h>
#include <stdint.h>
#include <zizorevu/zq_decls.h>
#include <zizorevu/zq_host.h>

ZQ_BEGIN_DECLS

/* The settings record; fields keep their order and widths. */
typedef struct os_var {
    int32_t direct_io;          /* open data files for direct I/O */
    int32_t zero_fill;          /* clear memory on allocation and release */
    int32_t page_size;          /* database page size in bytes */
    int32_t io_batch_pages;     /* most consecutive pages in one write */
    int32_t trace_flag;         /* trace file operations */
    int32_t io_thread_count;    /* asynchronous page-I/O threads */
    int32_t spin_count;         /* spins before a spin lock sleeps */
    int32_t worker_stack_size;  /* KiB of stack of worker threads */
    int32_t worker_index;       /* the host's thread-record key */
    int32_t thread_info_on;     /* per-thread records switched on */
    int32_t mem_check;          /* every os_malloc block is a checked block */
    int32_t mem_stat;           /* size-class statistics */
    int32_t cpu_percent;        /* CPU share of worker threads; 100 allows NUMA */
    int32_t page_check;         /* check pages on read */
    int32_t fast_extend;        /* pre-allocate when files grow */
    int32_t pad_60;
    void* asm_con;              /* host's storage-server connection record */
    void* dfs_con;              /* host's DFS connection record */
    int32_t asm_is_local;       /* storage server is local */
    uint16_t dfs_copy_count;    /* copies of a file created on DFS */
    uint16_t pad_86;
    int32_t region_mode;        /* passed to file creation on DFS */
    int32_t asm_ext_unit1;      /* extension-size multipliers of */
    int32_t asm_ext_unit2;      /* storage-server files */
    int32_t io_timeout;         /* seconds */
    int32_t zss_env;            /* 1 on ZSS shared storage */
    int32_t numa_on;            /* set by os_numa_init */
    int32_t numa_node_count;    /* set by os_numa_init */
    int32_t pad_116;
} os_var;

extern os_var global_os_var;

/* The 33 slots; a NULL slot is absent and its caller skips it. */
typedef struct os_hook {
    os_hook_io_complete_fn io_complete;                  /* 0 */
    os_hook_page_put_fn page_put;                        /* 1 */
    os_hook_page_need_put_fn page_need_put;              /* 2 */
    os_hook_page_pre_write_fn page_pre_write;            /* 3 */
    os_hook_thread_reg_fn thread_reg;                    /* 4 */
    os_hook_thread_info_remove_fn thread_info_remove;    /* 5 */
    os_hook_para_value_fn para_value;                    /* 6 */
    void* host_data;                                     /* 7, stored only */
    os_hook_hash_create_fn hash_create;                  /* 8 */
    os_hook_hash_free_fn hash_free;                      /* 9 */
    os_hook_thread_reg_exe_fn thread_reg_exe;            /* 10 */
    os_hook_suspend_check_set_fn suspend_check_set;      /* 11 */
    os_hook_suspend_check_reset_fn suspend_check_reset;  /* 12 */
    os_hook_n_threads_get_fn n_threads_get;              /* 13: 'R' running, 'S' suspended */
    os_hook_is_running_set_fn is_running_set;            /* 14 */
    os_hook_is_running_set_force_fn is_running_set_force;/* 15 */
    os_hook_is_running_reset_fn is_running_reset;        /* 16 */
    os_hook_thread_type_get_fn thread_type_get;          /* 17 */
    os_hook_session_state_get_fn suspend_check_get;      /* 18 */
    os_hook_session_state_get_fn rlog_check_get;         /* 19 */
    os_hook_session_state_get_fn is_running_get;         /* 20 */
    os_hook_running_print_fn running_threads_print;      /* 21 */
    os_hook_sess_wait_begin_fn sess_wait_begin;          /* 22 */
    os_hook_sess_wait_end_fn sess_wait_end;              /* 23 */
    os_hook_feature_query_fn feature_query;              /* 24 */
    os_hook_cpu_group_get_fn cpu_group_get;              /* 25 */
    os_hook_hpc_status_get_fn hpc_status_get;            /* 26 */
    os_hook_hpc_status_get_fn hpc_sub_status_get;        /* 27 */
    os_hook_io_failure_notice_fn io_failure_notice;      /* 28: 242 read, 243 write */
    os_hook_error_push_fn error_push;                    /* 29 */
    os_hook_thread_state_count_fn thread_state_count;    /* 30 */
    os_hook_waiting_set_fn waiting_set;                  /* 31 */
    os_hook_waiting_reset_fn waiting_reset;              /* 32 */
} os_hook;

#define OS_HOOK_SLOT_COUNT 33

extern os_hook global_os_hook;

os_var* global_os_var_get(void);
void os_dll_set_direct_io(int32_t value);
void os_dll_set_page_check(int32_t value);
void os_dll_set_cpu_percent(int32_t value);
void os_dll_set_fast_extend_with_ds(int32_t value);
void os_set_region_mode(int32_t value);
void os_set_mem_check(void);
int32_t os_dll_get_worker_index(void);

/* The storage server's host name and port from the storage-server
   connection record (its layout follows the interface version). name
   receives at most 256 characters and a terminator; without a connection it
   is empty and the port 0. */
void os_var_get_asmsvr_info(char* name, uint16_t* port);

/* Fills count bytes with start, start + 1, ... modulo 256. */
void os_make_magic(void* buffer, uint8_t start, uint8_t count);

/* The libnuma entry points, resolved by os_numa_init. */
typedef struct os_numa_funs {
    int (*numa_available)(void);
    int (*numa_num_configured_nodes)(void);
    void* (*numa_alloc_local)(size_t size);
    void* (*numa_alloc_onnode)(size_t size, int node);
    void (*numa_free)(void* start, size_t size);
    void* (*numa_bitmask_alloc)(unsigned int bits);
    int (*numa_max_node)(void);
    int (*numa_run_on_node)(int node);
    void* (*numa_bitmask_setbit)(void* mask, unsigned int bit);
    void (*numa_set_membind)(void* mask);
    void (*numa_bitmask_free)(void* mask);
    void* (*numa_alloc_interleaved)(size_t size);
    void (*numa_set_localalloc)(void);
    void* (*numa_alloc)(size_t size);
    void* handle;
} os_numa_funs;

extern os_numa_funs g_os_numa_funs;

/* The word before a NUMA block: length bits plus this mark. */
#define OS_NUMA_BLOCK_MARK 0xC800000000000000ULL

void os_numa_init(void);
void os_numa_deinit(void);
void* os_numa_alloc(uint64_t length);
void* os_numa_alloc_onnode(uint64_t length, int32_t node);
void* os_numa_alloc_interleaved(uint64_t length);
void os_numa_free(void* p);
void os_numa_bind(int32_t node);

/* Processor, core and socket counts from /proc/cpuinfo; 1 when unknown. */
int32_t cpu_get_cpu_num(void);
int32_t cpu_get_core_num(void);
int32_t cpu_get_socket_num(void);
/* CPUs available to the control group (version 1). */
int32_t cpu_get_in_containered(void);
/* The readers over any file; 0 when it cannot be opened. */
int32_t cpu_get_cpu_num_low(const char* path, const char* key, uint32_t key_length);
int32_t cpu_get_core_num_low(const char* path, const char* key, uint32_t key_length);
int32_t cpu_get_socket_num_low(const char* path, const char* key, uint32_t key_length);
/* Size of a range a-b, 1 for a single number. */
int32_t cpu_get_value_of_str(const char* text, uint32_t length);
/* First line of the file into buffer (size bytes); 1, or 0 when unreadable. */
int32_t cpu_get_file_val(const char* path, char* buffer, uint32_t size);

ZQ_END_DECLS

#endif
