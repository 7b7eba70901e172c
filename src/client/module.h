/* The process-wide state of the client library: every client-wide setting
   with its default and accessor pair, the lists that the service file fills
   (services, keyword lists, remap lists, per-user certificates, reconnect
   codes), the service status table shared by login and failover, the
   rotating seed, and their release at shut-down. Start-up sets the
   defaults and applies the service file; the first environment freezes it. */
#ifndef ZIZ_CLIENT_MODULE_H
#define ZIZ_CLIENT_MODULE_H

#include <stddef.h>
#include <stdint.h>

#include "client/svc_conf.h"
#include "os/event.h"
#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zq_hash_table;
struct zpi_rs_cache;
struct zpi_tcp_detect_svr;

/* Sizes of the text settings and records, NUL included. */
#define ZPI_MDL_PATH_SIZE 257        /* certificate, wallet, OpenSSL folders */
#define ZPI_MDL_CRYPTO_NAME_SIZE 129 /* handshake cipher name */
#define ZPI_MDL_ZQSVC_PATH_SIZE 520  /* path of the service file read */
#define ZPI_MDL_APP_NAME_SIZE 129
#define ZPI_MDL_OS_NAME_SIZE 129
#define ZPI_MDL_SVC_NAME_SIZE 132
#define ZPI_MDL_KEY_WORD_MAX 32      /* longest keyword kept */
#define ZPI_MDL_KEY_WORD_BUCKETS 500
#define ZPI_MDL_SVC_BUCKETS 100
#define ZPI_SSL_MAX_USERS 64
#define ZPI_SSL_USER_SIZE 129
#define ZPI_SSL_PATH_SIZE 257
#define ZPI_SSL_PWD_SIZE 129
#define ZPI_IP_HOST_SIZE 66
/* Seconds after which login treats a status element as stale. */
#define ZPI_SVC_ELE_MAX_AGE 20

/* Message compressors. */
#define ZPI_MSGCPR_ZLIB 0
#define ZPI_MSGCPR_SNAPPY 1
#define ZPI_MSGCPR_NONE 255

/* One server: host (at most 64 characters) and port. */
typedef struct zpi_ip_info {
    char host[ZPI_IP_HOST_SIZE];
    uint16_t port;
} zpi_ip_info;

/* Servers with their marks (1 marks a bad server): the inline pair, or one
   heap array of capacity entries followed by capacity mark bytes. */
typedef struct zpi_ip_set {
    uint32_t count;
    uint32_t capacity;
    zpi_ip_info inline_ips[2];
    zpi_ip_info* ips;
    uint8_t inline_marks[2];
    uint8_t pad_marks[6];
    uint8_t* marks;
} zpi_ip_set;

/* A connection's server list. */
typedef struct zpi_ip_lst {
    char name[ZPI_MDL_SVC_NAME_SIZE];
    zpi_ip_set servers;
} zpi_ip_lst;

/* Which servers of a service failed recently; a heap entry array is one
   block of count entries and count marks. */
typedef struct zpi_svc_ele {
    int64_t created; /* seconds since the epoch */
    char name[ZPI_MDL_SVC_NAME_SIZE];
    zpi_ip_set servers;
    struct zpi_svc_ele* prev;
    struct zpi_svc_ele* next;
    struct zpi_svc_ele* hash_next;
} zpi_svc_ele;

typedef struct zpi_svc_ele_lst {
    uint32_t count;
    uint8_t pad[4];
    zpi_svc_ele* first;
    zpi_svc_ele* last;
} zpi_svc_ele_lst;

/* One word of a keyword list, chained in its hash cell. */
typedef struct zpi_key_word {
    struct zpi_key_word* next;
    char word[ZPI_MDL_KEY_WORD_MAX + 1];
} zpi_key_word;

/* A keyword list: client-wide (no name, always first) or of one service. */
typedef struct zpi_key_words_ele {
    char* name; /* NULL for the client-wide list */
    struct zq_hash_table* hash;
    struct zpi_key_words_ele* prev;
    struct zpi_key_words_ele* next;
} zpi_key_words_ele;

typedef struct zpi_key_words_lst {
    uint32_t count;
    uint8_t pad[4];
    zpi_key_words_ele* first;
    zpi_key_words_ele* last;
} zpi_key_words_lst;

/* A result-set cache of a service (or of every service when unnamed). */
typedef struct zpi_rs_cache_ele {
    char* name;
    struct zpi_rs_cache* cache;
    struct zpi_rs_cache_ele* prev;
    struct zpi_rs_cache_ele* next;
} zpi_rs_cache_ele;

typedef struct zpi_rs_cache_lst {
    uint32_t count;
    uint8_t pad[4];
    zpi_rs_cache_ele* first;
    zpi_rs_cache_ele* last;
} zpi_rs_cache_lst;

/* A service's IPv6 zone-id adapter. */
typedef struct zpi_zid_adapt_ele {
    char* name;
    void* adapter;
    struct zpi_zid_adapt_ele* prev;
    struct zpi_zid_adapt_ele* next;
} zpi_zid_adapt_ele;

typedef struct zpi_zid_adapt_lst {
    uint32_t count;
    uint8_t pad[4];
    zpi_zid_adapt_ele* first;
    zpi_zid_adapt_ele* last;
} zpi_zid_adapt_lst;

/* The (always empty) session pool. */
struct zpi_pool_sess;
typedef struct zpi_sess_pool {
    os_mutex2 mutex;
    uint32_t count;
    uint8_t pad[4];
    struct zpi_pool_sess* first;
    struct zpi_pool_sess* last;
    uint32_t cache_cnt; /* pooled-session counter */
    uint8_t pad_cnt[4];
} zpi_sess_pool;

/* The system environment handed to the transports, the cryptography
   service and the heaps. Those layers own its contents; this module only
   gives the fields their defaults. */
typedef struct zpi_sys_env {
    int32_t head;       /* -1 */
    uint8_t pad_head[4];
    int64_t one;        /* 1 */
    int64_t minus_one;  /* -1 */
    uint64_t rest[61];  /* 0 */
} zpi_sys_env;

/* The TCP-detect registry, run by the TCP-detect thread. */
typedef struct zpi_tcp_detect_info {
    int32_t pid;   /* -1 until the thread runs */
    uint8_t state; /* 0 not running, 1 running, 2 asked to stop */
    uint8_t pad_state[3];
    os_mutex2 mutex;
    os_event2 event;
    struct zq_hash_table* hash;
    uint32_t count;
    uint8_t pad_count[4];
    struct zpi_tcp_detect_svr* first;
    struct zpi_tcp_detect_svr* last;
} zpi_tcp_detect_info;

/* Storage of the UDP transport's state record; that layer owns its layout. */
#define ZPI_UDP_INFO_WORDS 128

/* Certificates per user from SSL_CONFIG. The passwords are secrets: they
   are never written anywhere and are wiped at shut-down. */
typedef struct zpi_ssl_users {
    int32_t count;
    char users[ZPI_SSL_MAX_USERS][ZPI_SSL_USER_SIZE];
    char paths[ZPI_SSL_MAX_USERS][ZPI_SSL_PATH_SIZE];
    char pwds[ZPI_SSL_MAX_USERS][ZPI_SSL_PWD_SIZE];
} zpi_ssl_users;

typedef struct zpi_module {
    /* Owned by start-up and shut-down. */
    uint8_t initialized;
    uint8_t pad_init[3];
    int32_t init_count;
    volatile uint32_t init_spin;
    uint8_t pad_spin[4];

    /* Settings. */
    int32_t lang_id;
    int32_t local_code;
    int16_t time_zone;
    uint8_t compress_msg;
    uint8_t msgcpr_fun_id;
    uint8_t login_encrypt;
    uint8_t dec2doub;
    uint8_t chr_chk;
    uint8_t chr_trunc;
    int64_t switch_times;
    int64_t switch_interval;
    uint16_t login_mode;
    uint8_t rw_sep;
    uint8_t login_zsc_ctrl;
    int32_t ep_selection;
    int32_t auto_reconnect;
    int32_t rw_sep_percent;
    int32_t inet_type;
    int32_t enable_udp;
    int32_t udp_trace_mode;
    int32_t udp_max_idle;
    int32_t udp_btu_count;
    int32_t connect_timeout;
    int32_t ipv6_zid_flag;
    int32_t tcp_ack_timeout;
    char login_cert[ZPI_MDL_PATH_SIZE];
    char shake_crypto[ZPI_MDL_CRYPTO_NAME_SIZE];
    uint8_t prepare_opt;
    uint8_t msg_chk;
    uint8_t ukey_login;
    uint8_t tcp_detect;
    uint8_t fnum2char_mode;
    uint8_t use_sess_pool;
    uint8_t can_modify;
    uint8_t pad_flags[3];
    int32_t* reconnect_errors;
    int32_t n_reconnect_errors;
    int32_t vchr_mxsz_desc;
    int32_t c2p_rebuild_mode;
    uint32_t detect_timeout;
    uint32_t sess_cache_num;
    char wallet_dir[ZPI_MDL_PATH_SIZE];
    char libssl_path[ZPI_MDL_PATH_SIZE];

    /* Other state, in order of use. */
    zpi_sys_env env;
    char zqsvc_path[ZPI_MDL_ZQSVC_PATH_SIZE];
    int64_t zqsvc_mtime;
    char app_name[ZPI_MDL_APP_NAME_SIZE];
    char os_name[ZPI_MDL_OS_NAME_SIZE];
    zpi_sess_pool sess_pool;
    uint64_t udp_info[ZPI_UDP_INFO_WORDS];
    zpi_tcp_detect_info tcp_detect_info;
    zpi_rs_cache_lst rs_caches;
    uint8_t key_mark[256];
    zpi_key_words_lst key_words;
    zpi_zid_adapt_lst zid_adapts;
    os_mutex2 svc_mutex;
    struct zq_hash_table* svc_hash;
    zpi_svc_ele_lst svc_eles;
    os_rwlock svc_lst_lock;
    uint32_t svc_count;
    uint8_t pad_svc[4];
    struct conf_svc_node* svc_first;
    struct conf_svc_node* svc_last;
    int32_t ip_seed;
    uint8_t pad_seed[4];
    struct conf_remap_lst* address_remap;
    struct conf_remap_lst* user_remap;
    zpi_ssl_users ssl_users;
    os_mutex2 module_svc_mutex;
} zpi_module;

/* The library's one module record. */
extern zpi_module g_zpi_module;

/* Defaults, lists, locks and tables (run by start-up before the service
   file is applied), and their release at shut-down. */
void zpi_init_module_ele(void);
void zpi_deinit_module_ele(void);

/* Applies the file-wide settings of a service-file reading and the
   per-service keyword lists and zone-id adapters, then moves the service list, remap lists and
   reconnect codes into the module (their record fields are cleared). The
   caller still frees the record. */
void zpi_mdl_apply_global_conf(struct conf_global_conf* conf);

/* Accessor pairs of the settings; no setter validates or checks the
   freeze. */
void zpi_mdl_set_langid(int32_t lang);
int32_t zpi_mdl_get_langid(void);
void zpi_mdl_set_local_coding(int32_t code);
int32_t zpi_mdl_get_local_coding(void);
void zpi_mdl_set_tz(int16_t minutes);
int16_t zpi_mdl_get_tz(void);
void zpi_mdl_set_compress_msg(uint8_t on);
uint8_t zpi_mdl_get_compress_msg(void);
void zpi_mdl_set_msgcpr_fun_id(uint8_t id);
uint8_t zpi_mdl_get_msgcpr_fun_id(void);
void zpi_mdl_set_switch_time(int64_t rounds);
int64_t zpi_mdl_get_switch_time(void);
void zpi_mdl_set_switch_intv(int64_t ms);
int64_t zpi_mdl_get_switch_intv(void);
void zpi_mdl_set_login_encrypt(uint8_t on);
uint8_t zpi_mdl_get_login_encrypt(void);
void zpi_mdl_set_dec2doub(uint8_t on);
uint8_t zpi_mdl_get_dec2doub(void);
void zpi_mdl_set_chr_chk(uint8_t on);
uint8_t zpi_mdl_get_chr_chk(void);
void zpi_mdl_set_chr_trunc(uint8_t on);
uint8_t zpi_mdl_get_chr_trunc(void);
void zpi_mdl_set_login_mode(uint16_t mode);
uint16_t zpi_mdl_get_login_mode(void);
void zpi_mdl_set_ep_selection(int32_t server);
int32_t zpi_mdl_get_ep_selection(void);
void zpi_mdl_set_auto_reconnect(int32_t on);
int32_t zpi_mdl_get_auto_reconnect(void);
void zpi_mdl_set_rw_sep(uint8_t mode);
uint8_t zpi_mdl_get_rw_sep(void);
void zpi_mdl_set_rw_sep_percent(int32_t percent);
int32_t zpi_mdl_get_rw_sep_percent(void);
void zpi_mdl_set_inet_type(int32_t type);
int32_t zpi_mdl_get_inet_type(void);
void zpi_mdl_set_enable_udp(int32_t mode);
int32_t zpi_mdl_get_enable_udp(void);
void zpi_mdl_set_udp_trace_mode(int32_t mode);
int32_t zpi_mdl_get_udp_trace_mode(void);
void zpi_mdl_set_udp_max_idle(int32_t limit);
int32_t zpi_mdl_get_udp_max_idle(void);
void zpi_mdl_set_udp_btu_count(int32_t count);
int32_t zpi_mdl_get_udp_btu_count(void);
void zpi_mdl_set_connect_timeout(int32_t ms);
int32_t zpi_mdl_get_connect_timeout(void);
void zpi_mdl_set_ipv6_zid_flag(int32_t flag);
int32_t zpi_mdl_get_ipv6_zid_flag(void);
/* Text setters copy at most the field's size less one byte; NULL gives an
   empty text. */
void zpi_mdl_set_login_cert(const char* cert);
const char* zpi_mdl_get_login_cert(void);
void zpi_mdl_set_shake_crypto(const char* name);
const char* zpi_mdl_get_shake_crypto(void);
void zpi_mdl_set_login_zsc_ctrl(uint8_t on);
uint8_t zpi_mdl_get_login_zsc_ctrl(void);
void zpi_mdl_set_tcp_ack_timeout(int32_t seconds);
int32_t zpi_mdl_get_tcp_ack_timeout(void);
void zpi_mdl_set_prepare_opt(uint8_t on);
uint8_t zpi_mdl_get_prepare_opt(void);
/* Takes ownership of the array (client memory manager); an array held
   before is freed. */
void zpi_mdl_set_reconnect_errors(int32_t* codes, int32_t count);
void zpi_mdl_get_reconnect_errors(int32_t** codes, int32_t* count);
void zpi_mdl_set_vchr_mxsz_desc(int32_t size);
int32_t zpi_mdl_get_vchr_mxsz_desc(void);
void zpi_mdl_set_c2p_rebuild_mode(int32_t mode);
int32_t zpi_mdl_get_c2p_rebuild_mode(void);
void zpi_mdl_set_msg_chk(uint8_t on);
uint8_t zpi_mdl_get_msg_chk(void);
void zpi_mdl_set_ukey_login(uint8_t on);
uint8_t zpi_mdl_get_ukey_login(void);
void zpi_mdl_set_wallet_dir(const char* dir);
/* Copies into the caller's buffer of ZPI_MDL_PATH_SIZE bytes. */
void zpi_mdl_get_wallet_dir(char* dir);
void zpi_mdl_set_libssl_path(const char* dir);
const char* zpi_mdl_get_libssl_path(void);
void zpi_mdl_set_tcp_detect(uint8_t on);
uint8_t zpi_mdl_get_tcp_detect(void);
void zpi_mdl_set_fnum2char_mode(uint8_t mode);
uint8_t zpi_mdl_get_fnum2char_mode(void);
void zpi_mdl_set_detect_timeout(uint32_t timeout);
uint32_t zpi_mdl_get_detect_timeout(void);
/* 1 also sets the session cache size to 20. */
void zpi_mdl_set_use_sess_pool(uint8_t on);
/* Always 0: no session is ever pooled. */
uint8_t zpi_mdl_get_use_sess_pool(void);
/* Stored only while the pool switch is not 0. */
void zpi_mdl_set_sess_cache_num(uint32_t size);
uint32_t zpi_mdl_get_sess_cache_num(void);
void zpi_mdl_set_can_modify(uint8_t on);
uint8_t zpi_mdl_get_can_modify(void);
void zpi_mdl_set_initialized(uint8_t flag);
uint8_t zpi_mdl_get_initialized(void);

zpi_sys_env* zpi_mdl_get_env(void);
/* Path (at most 519 bytes kept) and modification time of the file read. */
void zpi_mdl_set_zqsvc_infos(const char* path, int64_t mtime);
/* The module's own path text and time, which the refresh updates. */
void zpi_mdl_get_zqsvc_infos(const char** path, int64_t** mtime);
const char* zpi_mdl_get_app_name(void);
const char* zpi_mdl_get_os(void);
void* zpi_mdl_get_udp_info(void);
/* The module's reliable-UDP record (in the UDP area), and its start in
   client mode. */
struct vioudp_sys* zpi_mdl_get_udp_sys(void);
void zpi_mdl_init_udp_info(void);
zpi_tcp_detect_info* zpi_mdl_get_tcp_detect_info(void);
const uint8_t* zpi_mdl_get_key_mark_array(void);

/* Session pool. */
void zpi_mdl_sess_pool_enter(void);
void zpi_mdl_sess_pool_leave(void);
zpi_sess_pool* zpi_mdl_get_sess_pool(void);
uint32_t zpi_mdl_get_sess_cache_cnt(void);
uint32_t zpi_mdl_inc_sess_cache_cnt(void);
uint32_t zpi_mdl_dec_sess_cache_cnt(void);

/* Keyword lists. */
void zpi_mdl_set_key_words(const char* name, const char* text, int32_t replace);
void zpi_mdl_set_key_words_low(struct zq_hash_table* hash, const char* text);
int32_t zpi_mdl_free_key_words_hash(const char* name, int32_t replace);
void zpi_mdl_free_key_words_hash_all(void);
/* The list entry of that name (NULL for the client-wide one), or NULL. */
zpi_key_words_ele* zpi_mdl_find_key_words(const char* name);

/* Service status table; the element functions other than add, reset and
   set_stat run under the service lock. */
void zpi_mdl_svc_enter(void);
void zpi_mdl_svc_exit(void);
struct zq_hash_table* zpi_mdl_get_svc_hash(void);
int32_t zpi_mdl_add_svc_ele(const char* name, const zpi_ip_lst* servers);
zpi_svc_ele* zpi_mdl_find_svc_ele(const char* name);
void zpi_mdl_destory_svc_ele(zpi_svc_ele* ele, struct zq_hash_table* hash);
void zpi_mdl_reset_svc_ele_stat(const char* name);
void zpi_mdl_svc_set_stat(const char* name, uint32_t index, const zpi_ip_info* server,
                          uint8_t mark);
void zpi_free_global_svc_ele(zpi_svc_ele* ele);
void zpi_free_g_svc(void);
int32_t zpi_mdl_get_svc_ip_seed(void);

/* Service list read from the file, and its readers-writer lock. */
void zpi_mdl_set_svc_name_lst(uint32_t count, struct conf_svc_node* first,
                              struct conf_svc_node* last);
void zpi_mdl_get_svc_name_lst(uint32_t* count, struct conf_svc_node** first,
                              struct conf_svc_node** last);
os_rwlock* zpi_mdl_get_svc_lst_lock(void);
void zpi_destroy_zqsvc_nodes(void);

/* Per-user certificates. password holds ZPI_SSL_PWD_SIZE bytes, folder
   ZPI_SSL_PATH_SIZE. */
void zpi_mdl_set_ssl(const char* text);
int32_t zpi_mdl_get_ssl_user(const char* user, char* password, char* folder);

/* Remap lists (taking ownership) and their look-ups. */
void zpi_mdl_set_address_remap_lst(struct conf_remap_lst* list);
void zpi_mdl_set_user_remap_lst(struct conf_remap_lst* list);
struct conf_remap_obj* zpi_mdl_get_address_remap_node(const char* text);
struct conf_remap_obj* zpi_mdl_get_user_remap_node(const char* text);

/* Module service mutex: starts the TCP-detect thread once. */
void zpi_module_svc_mutex_enter(void);
void zpi_module_svc_mutex_exit(void);

int32_t zpi_is_trx_cmd(uint16_t command);

/* Frees a keyword table built by zpi_mdl_set_key_words_low with its words;
   nothing for NULL. */
void zpi_mdl_free_key_words_table(struct zq_hash_table* hash);

ZQ_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(zpi_ip_info) == 68, "a server entry is 68 bytes");
static_assert(sizeof(zpi_ssl_users) == 4 + 64 * (129 + 257 + 129), "the certificate table");
#endif

#endif
