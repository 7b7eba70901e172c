/* What the readers of the configuration files need of the instance-file
   and registry code: per file code the section and key operations that
   the generic reader calls, and the start-up steps of the files zq.ini
   switches on. Both tables are filled in one place by their owners; an
   empty entry means the file cannot be read yet (-803, naming the file). */
#ifndef ZIZ_PARAMFILES_INI_FILES_H
#define ZIZ_PARAMFILES_INI_FILES_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define INI_OTHER_CODE_MAX 29

/* The reader's cursors: what the last section created (a second one for
   the files with two kinds of section, as zqnetsvr.ini's users). */
typedef struct ini_other_cursor {
    void* current;
    void* current2;
} ini_other_cursor;

/* A [name] line: creates a section and moves the cursor to it. */
typedef int32_t (*ini_other_create_fn)(void* ctx, void* record, const char* name,
                                       ini_other_cursor* cursor, const char* path);
/* A KEY = VALUE line for the cursor's section (or the file's own record). */
typedef int32_t (*ini_other_add_fn)(void* ctx, void* record, ini_other_cursor* cursor,
                                    const char* key, const char* value, const char* path);

typedef struct ini_file_ops {
    ini_other_create_fn create;
    ini_other_add_fn add;
    /* The monitor files: groups and instances created on their first key. */
    ini_other_create_fn inst_create;
    ini_other_add_fn inst_add;
} ini_file_ops;

/* Indexed by file code, 0 to 29. */
extern ini_file_ops ini_file_kinds[INI_OTHER_CODE_MAX + 1];

/* The files that zq.ini switches on, in start-up order. */
typedef struct ini_startup_ops {
    int32_t (*ntimer_cfg_sys_init)(void* ctx, int32_t tool);
    int32_t (*ntimer_cfg_sys_check)(void* ctx);
    void (*ntimer_cfg_sys_destroy)(void);
    void (*mal_cfg_sys_pre_init)(void);
    int32_t (*mal_cfg_sys_init)(void* ctx, const char* path, int32_t flag, void* record);
    void (*mal_cfg_sys_destroy)(void);
    int32_t (*arch_cfg_sys_init)(void* ctx, const char* path, int32_t flag, int32_t arch_flag);
    void (*arch_cfg_sys_destroy)(void);
    /* Archive destinations that need MAL: synchronous, asynchronous,
       real-time and timely together. */
    uint32_t (*arch_cfg_remote_cnt)(void);
    void (*mpp_cfg_sys_clear)(void);
    int32_t (*mpp_cfg_sys_init)(const char* path, int32_t flag, int32_t extra);
    int32_t (*mp_cfg_sys_init)(void* ctx, const char* path);
    int32_t (*zqthd_cpu_cfg_sys_init)(void* ctx, const char* path);
    /* The SQL log's trace mask word. */
    uint32_t (*slog_trace_mask)(void);
    /* 1 when the host's context asks that archiving stay off. */
    int32_t (*arch_suppressed)(void* ctx);
} ini_startup_ops;

extern ini_startup_ops ini_startup_steps;

ZQ_END_DECLS

#ifdef __cplusplus
/* The entries that the instance-file code defines for the tables above. */
namespace ziz_instcfg {
int32_t mal_read_create(void* ctx, void* record, const char* name, ini_other_cursor* cursor,
                        const char* path);
int32_t mal_read_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                     const char* value, const char* path);
void mal_startup_pre_init(void);
int32_t mal_startup_init(void* ctx, const char* path, int32_t flag, void* record);
void mal_startup_destroy(void);
int32_t mpp_read_create(void* ctx, void* record, const char* name, ini_other_cursor* cursor,
                        const char* path);
int32_t mpp_read_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                     const char* value, const char* path);
void mpp_startup_clear(void);
int32_t mpp_startup_init(const char* path, int32_t set_self, int32_t read_mode);
int32_t minit_read_create(void* ctx, void* record, const char* name, ini_other_cursor* cursor,
                          const char* path);
int32_t minit_read_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                       const char* value, const char* path);
int32_t dfs_read_create(void* ctx, void* record, const char* name, ini_other_cursor* cursor,
                        const char* path);
int32_t dfs_read_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                     const char* value, const char* path);
int32_t netsvr_read_create(void* ctx, void* record, const char* name, ini_other_cursor* cursor,
                           const char* path);
int32_t netsvr_read_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                        const char* value, const char* path);
int32_t timer_read_create(void* ctx, void* record, const char* name, ini_other_cursor* cursor,
                          const char* path);
int32_t timer_read_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                       const char* value, const char* path);
int32_t timer_startup_init(void* ctx, int32_t validate);
int32_t timer_startup_check(void* ctx);
void timer_startup_destroy(void);
int32_t arch_read_create(void* ctx, void* record, const char* name, ini_other_cursor* cursor,
                         const char* path);
int32_t arch_read_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                      const char* value, const char* path);
int32_t arch_startup_init(void* ctx, const char* path, int32_t check_timer, int32_t force_local);
void arch_startup_destroy(void);
uint32_t arch_startup_remote_cnt(void);
uint32_t slog_trace_mask_live(void);
int32_t init_ctl_read_create(void* ctx, void* record, const char* name, ini_other_cursor* cursor,
                             const char* path);
int32_t init_ctl_read_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                          const char* value, const char* path);
int32_t radius_read_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                        const char* value, const char* path);
int32_t zqap_read_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                      const char* value, const char* path);
int32_t thrd_read_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                      const char* value, const char* path);
int32_t thrd_startup_init(void* ctx, const char* path);
int32_t mp_read_create(void* ctx, void* record, const char* name, ini_other_cursor* cursor,
                       const char* path);
int32_t mp_read_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                    const char* value, const char* path);
int32_t mp_startup_init(void* ctx, const char* path);
} // namespace ziz_instcfg
/* The entries that the registry code defines. */
namespace ziz_cluster {
int32_t zcr_cfg_read_create(void* ctx, void* record, const char* name, ini_other_cursor* cursor,
                            const char* path);
int32_t zcr_cfg_read_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                         const char* value, const char* path);
int32_t zqzcr_read_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                       const char* value, const char* path);
int32_t dw2_read_create(void* ctx, void* record, const char* name, ini_other_cursor* cursor,
                        const char* path);
int32_t dw2_read_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                     const char* value, const char* path);
int32_t dwmon_read_create(void* ctx, void* record, const char* name, ini_other_cursor* cursor,
                          const char* path);
int32_t dwmon_read_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                       const char* value, const char* path);
int32_t dwmon_read_inst_create(void* ctx, void* record, const char* name, ini_other_cursor* cursor,
                               const char* path);
int32_t dwmon_read_inst_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                            const char* value, const char* path);
int32_t gmon_read_create(void* ctx, void* record, const char* name, ini_other_cursor* cursor,
                         const char* path);
int32_t gmon_read_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                      const char* value, const char* path);
int32_t gmon_read_inst_create(void* ctx, void* record, const char* name, ini_other_cursor* cursor,
                              const char* path);
int32_t gmon_read_inst_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                           const char* value, const char* path);
int32_t cssm_read_add(void* ctx, void* record, ini_other_cursor* cursor, const char* key,
                      const char* value, const char* path);
} // namespace ziz_cluster
#endif

#endif
