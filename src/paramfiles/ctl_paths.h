/* The path lists of the control file "zq.ctl" and of the temporary
   control file "zqtemp.ctl", with their locks. The zq.ini reader registers
   the CTL_PATH value and the "zqtemp.ctl" beside it; each list holds at
   most one path. Reading and writing the files themselves is elsewhere. */
#ifndef ZIZ_PARAMFILES_CTL_PATHS_H
#define ZIZ_PARAMFILES_CTL_PATHS_H

#include <stdint.h>

#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

typedef struct ctl_path_node {
    char* path;
    uint32_t flag;
    struct ctl_path_node* prev;
    struct ctl_path_node* next;
} ctl_path_node;

typedef struct ctl_sys {
    os_mutex2 mutex;
    uint32_t n_path;
    ctl_path_node* first;
    ctl_path_node* last;
    uint16_t next_tsid;
} ctl_sys;

extern ctl_sys global_ctl_sys;
extern ctl_sys global_temp_ctl_sys;

void ctl_sys_init(void);
ctl_sys* ctl_sys_get(void);
void ctl_sys_enter(void);
void ctl_sys_exit(void);
int32_t ctl_sys_file_exist(const char* path);
void ctl_sys_add_file(const char* path, int32_t force);
void ctl_sys_destory(void);

void temp_ctl_sys_init(void);
ctl_sys* temp_ctl_sys_get(void);
void temp_ctl_sys_enter(void);
void temp_ctl_sys_exit(void);
int32_t temp_ctl_sys_file_exist(const char* path);
void temp_ctl_sys_add_file(const char* path, int32_t force);
void temp_ctl_sys_destory(void);

ZQ_END_DECLS

#endif
