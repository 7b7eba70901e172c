/* The MAL link file zqmal.ini: the process-wide record of the MAL sites
   (one per instance of the installation) and the global link settings,
   the reader's section and key operations, validation of the sites
   against each other and against zq.ini, and the look-ups by sequence
   number, MAL name, instance name, host and port. */
#ifndef ZIZ_INSTCFG_MAL_CFG_H
#define ZIZ_INSTCFG_MAL_CFG_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "os/mutex.h"

/* Declares one large record with a fixed array of site slots, plus functions that validate, search
   and read it. Used slots run from the front up to n_site, and self points into the same array, so
   code that moves slots has to move self with them. Changes to the record happen between
   mal_cfg_sys_enter and mal_cfg_sys_exit. Validation does more than check: it renumbers the sites,
   fills in some blank fields and works out magic_flag, so it has to run again after the site list
   changes. */
ZQ_BEGIN_DECLS

#define MAL_CFG_MAX_SITES 2048
#define MAL_CFG_NAME_MAX 128
#define MAL_CFG_HOST_MAX 64
#define MAL_CFG_PATH_MAX 256
/* Room an error buffer must have: a one-line message is cut to it. */
#define MAL_CFG_ERR_BUF_SIZE 512
#define MAL_CFG_NO_SITE 65535

typedef struct mal_cfg {
    /* Unique among the sites once validation has passed. It becomes the [name] section header in
       the file, so it must not contain brackets. */
    char name[MAL_CFG_NAME_MAX + 1];
    char mal_host[MAL_CFG_HOST_MAX + 1];
    uint16_t mal_port;
    char inst_name[MAL_CFG_NAME_MAX + 1];
    /* Empty when not configured. Validation fills it from mal_host when the site has a MAL host, a
       MAL port and an inst_port, unless config_state is 4. */
    char inst_host[MAL_CFG_HOST_MAX + 1];
    /* In the own site this has to equal PORT_NUM of zq.ini as soon as inst_host is set. */
    uint16_t inst_port;
    /* 0 means not set. For the own site validation also compares it with DW_PORT of zq.ini, and
       may fill either one from the other. */
    uint16_t inst_dw_port;
    uint16_t dw_port;
    /* 0 means none. One site with a non-zero value makes inst_host mandatory for every site. */
    uint16_t link_magic;
    /* Equal to the site's index in sites. Deleting a site renumbers the later ones, so a number
       kept across a deletion may then name another site. */
    uint16_t seqno;
} mal_cfg;

/* One slot takes 400 bytes, so the site array alone is 819,200 bytes; the record is meant for
   static storage and not for a stack. */
typedef struct mal_cfg_sys {
    os_mutex2 mutex;
    /* 0 when nobody is configuring, otherwise the code of the claim in force. mal_cfg_sys_add
       works under code 1; code 4 relaxes parts of the validation. */
    int32_t config_state;
    /* Points into sites or is null. It is an address and not an index, so it goes stale when slots
       shift. */
    mal_cfg* self;
    uint16_t n_site;
    mal_cfg sites[MAL_CFG_MAX_SITES];
    uint32_t check_interval;
    uint32_t conn_fail_interval;
    uint32_t login_timeout;
    uint32_t uthr_flag;
    uint32_t combin_buf_size;
    uint32_t send_threshold;
    uint32_t check_timeout;
    char check_ip[MAL_CFG_HOST_MAX + 1];
    /* Validation raises a non-zero value to buf_size when it is smaller; 0 is left as it is. */
    uint32_t sys_buf_size;
    uint32_t buf_size;
    uint32_t vpool_size;
    uint8_t compress_level;
    /* Validation empties this when the folder neither exists nor can be created. */
    char temp_path[MAL_CFG_PATH_MAX + 1];
    uint32_t leak_check;
    uint8_t message_check;
    uint32_t msg_encrypt;
    uint32_t use_rdma;
    uint32_t rdma_n_tsk;
    uint32_t print_flag;
    /* 1 when the link_magic values of the sites differ, 0 when they are all alike. Derived by
       validation and not written to the file. */
    uint32_t magic_flag;
} mal_cfg_sys;

/* Life cycle. */
void mal_cfg_sys_pre_init(void);
int32_t mal_cfg_sys_init(void* ctx, const char* path, int32_t check_self, char* err_buf);
void mal_cfg_sys_set_def_ini(void* ctx);
void mal_cfg_sys_clear(void);
void mal_cfg_sys_destroy(void);
mal_cfg_sys* mal_cfg_sys_get(void);
void mal_cfg_sys_enter(void);
void mal_cfg_sys_exit(void);

/* The reader's operations (a null record is the process-wide one). */
int32_t mal_cfg_create(const char* name, mal_cfg** place, mal_cfg_sys* record, const char* file);
int32_t mal_cfg_add_value(mal_cfg_sys* record, mal_cfg* site, const char* key, const char* value,
                          const char* file);
void mal_cfg_init(mal_cfg* site, char* name);

/* Validation. */
int32_t mal_cfg_sys_validate(void* ctx, int32_t check_self, const char* file, char* err_buf);
int32_t mal_cfg_check_has_same_port(void* ctx, mal_cfg* site, const char* file);
int32_t mal_cfg_has_same_port_in_cfg(uint16_t port, const mal_cfg* site);

/* Look-ups. */
mal_cfg* mal_cfg_get_by_seqno(uint16_t seqno);
void mal_cfg_get_info_by_seqno(uint16_t seqno, uint16_t* mal_port, char* mal_host, char* inst_host,
                               uint16_t* link_magic);
char* mal_cfg_get_inst_name_by_site(uint16_t seqno);
mal_cfg* mal_cfg_get_by_inst_name(const char* inst_name);
int32_t mal_cfg_get_seqno_by_inst_name(const char* inst_name);
mal_cfg* mal_cfg_get_by_host_name(const char* host, uint16_t port);
int32_t mal_cfg_get_seqno_by_mal_info(const char* host, uint16_t port);
uint16_t mal_cfg_get_seqno_by_inst_info(const char* inst_host, uint16_t inst_port);
mal_cfg* mal_cfg_sys_find_mal(mal_cfg_sys* record, const char* name);
mal_cfg* mal_cfg_sys_find_inst(mal_cfg_sys* record, const char* inst_name);
mal_cfg* mal_cfg_sys_find_host_port(const char* host, uint16_t port);
mal_cfg* mal_cfg_sys_find_inst_host_port(const char* inst_host, uint16_t inst_port);
int32_t mal_cfg_is_self(const mal_cfg* site);
mal_cfg* mal_cfg_get_self(void);
int32_t mal_cfg_get_self_seqno(void);
char* mal_cfg_get_self_inst_name(void);
uint16_t mal_cfg_inst_dw_port_get(void);
uint16_t mal_cfg_get_n_site(void);
int32_t mal_cfg_get_site_arr(int32_t only_reachable, int32_t include_self, uint16_t capacity,
                             uint16_t* count, uint16_t* arr);
int32_t mal_cfg_on_one_site(uint16_t seqno1, uint16_t seqno2);
int32_t mal_cfg_cmp(const mal_cfg* a, const mal_cfg* b);
uint16_t mal_cfg_find_pos_by_site(uint16_t n, const uint16_t* arr, uint16_t seqno);

/* Global settings, one field each, without the lock. */
uint32_t mal_cfg_get_check_interval(void);
uint32_t mal_cfg_get_conn_fail_interval(void);
uint32_t mal_cfg_get_login_timeout(void);
uint32_t mal_cfg_get_uthr_flag(void);
uint32_t mal_cfg_get_combin_buf_size(void);
uint32_t mal_cfg_get_send_threshold(void);
uint32_t mal_cfg_get_check_timeout(void);
void mal_cfg_get_check_ip(char* out);
uint32_t mal_cfg_get_sys_buf_size(void);
uint32_t mal_cfg_get_buf_size(void);
uint32_t mal_cfg_get_vpool_size(void);
uint8_t mal_cfg_get_compress_level(void);
char* mal_cfg_get_tmp_path(void);
uint32_t mal_cfg_get_leak_check(void);
void mal_cfg_set_leak_check(uint32_t value);
uint8_t mal_cfg_get_message_check(void);
uint32_t mal_cfg_get_mal_msg_encrypt(void);
uint32_t mal_cfg_use_rdma(void);
void mal_cfg_set_rdma_flag(uint32_t value);
uint32_t mal_cfg_rdma_n_tsk(void);
void mal_cfg_set_rdma_n_tsk(uint32_t value);
uint32_t mal_cfg_get_print_flag(void);
void mal_cfg_set_print_flag(uint32_t value);
uint32_t mal_cfg_sys_get_magic_flag(void);

ZQ_END_DECLS

#endif
