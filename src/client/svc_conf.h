/*
 * The reader of the client service file zi_vir.conf: finds the file, parses
 * its KEY=(value) lines, [service] sections and service lines into a
 * conf_global_conf record with its list of conf_svc_node services, and frees
 * that record. It reports nothing: refused lines and values are skipped.
 */
#ifndef ZIZ_CLIENT_SVC_CONF_H
#define ZIZ_CLIENT_SVC_CONF_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define CONF_SVC_FILE_NAME "zi_vir.conf"
/* Folder searched when ZI_VIR_PATH names none or the file is not there. */
#define CONF_SVC_DEFAULT_DIR "/etc"
/* A path buffer: a 256-byte folder, a '/', the file name and a NUL. */
#define CONF_SVC_PATH_BUF_LEN (256 + 1 + 11 + 1)

/* Family mask bits: which keys a caller wants stored. LANGUAGE, CHAR_CODE,
   IPV6_ZID_FLAG and IPV6_ZID are stored under any mask, 0 included. */
#define CONF_FAMILY_ZPI 1u    /* this client interface, services, sections */
#define CONF_FAMILY_OCI 2u    /* the OCI-style interface */
#define CONF_FAMILY_ZCI 4u    /* the ZCI interface */
#define CONF_FAMILY_LOADER 8u /* a loader tool */
#define CONF_FAMILY_ZPC 16u
#define CONF_FAMILY_CIPHER 32u
#define CONF_FAMILY_AUTO_LOGIN 64u
#define CONF_FAMILY_XA 128u
#define CONF_FAMILY_LOGMNR 256u
/* Services and sections are read only with one of these bits. */
#define CONF_FAMILY_SVC_MASK                                                                       \
    (CONF_FAMILY_ZPI | CONF_FAMILY_OCI | CONF_FAMILY_ZCI | CONF_FAMILY_LOADER)

/* Unset values: the file did not give the field. */
#define CONF_UNSET_FLAG 2u
#define CONF_UNSET_U32 0xFFFFFFFFu
#define CONF_UNSET_TIME_ZONE ((int16_t)0x7FFF)
#define CONF_UNSET_CODE 0x7FFFFFFF /* LANGUAGE and CHAR_CODE */
#define CONF_UNSET_I16 ((int16_t)-1)
#define CONF_UNSET_I32 (-1)
#define CONF_UNSET_I64 ((int64_t)-1)

/* Longest key, section name and service name. */
#define CONF_KEY_MAX_LEN 4096
#define CONF_ZID_MAX_LEN 128
#define CONF_TEXT_MAX_LEN 256
#define CONF_REMAP_SIDE_MAX_LEN 128
/* The reconnect-code array starts with room for this many codes and doubles
   when it fills. */
#define CONF_RECONNECT_STEP 10

/* Settings of one service, or the file-wide defaults before the first
   section. Comments name the key and the unset value. */
typedef struct conf_svc_conf {
    int16_t time_zone;                   /* TIME_ZONE, minutes; 0x7FFF */
    int32_t language;                    /* LANGUAGE 0 CN, 1 EN, 2 CNT_HK; 0x7FFFFFFF */
    uint32_t char_code;                  /* CHAR_CODE code-page id; 0x7FFFFFFF */
    uint32_t compress_msg;               /* COMPRESS_MSG; 2 */
    uint32_t login_encrypt;              /* LOGIN_ENCRYPT; 2 */
    uint32_t enable_rs_cache;            /* ENABLE_RS_CACHE; 2 */
    uint32_t rs_cache_size;              /* RS_CACHE_SIZE, megabytes; all bits */
    uint32_t rs_refresh_freq;            /* RS_REFRESH_FREQ; all bits */
    int16_t login_mode;                  /* LOGIN_MODE / LOGIN_PRIMARY; -1 */
    uint32_t ep_selector;                /* EP_SELECTOR / EP_SELECTION; all bits */
    uint32_t auto_reconnect;             /* AUTO_RECONNECT; all bits */
    int64_t switch_times;                /* SWITCH_TIMES / SWITCH_TIME; -1 */
    int64_t switch_interval;             /* SWITCH_INTERVAL, milliseconds; -1 */
    uint32_t dec2doub;                   /* DEC2DOUB; 2 */
    uint32_t char_chk;                   /* CHAR_CHK; 2 */
    uint32_t rw_separate;                /* RW_SEPARATE; 2 */
    uint32_t rw_percent;                 /* RW_PERCENT; all bits */
    int32_t protocol_type;               /* PROTOCOL_TYPE 0 TCP .. 3 RDMA; -1 */
    uint32_t udp_mode;                   /* UDP_MODE; all bits */
    uint32_t udp_trace_mode;             /* UDP_TRACE_MODE; all bits */
    uint32_t ipv6_zid_flag;              /* IPV6_ZID_FLAG; 2 */
    char ipv6_zid[CONF_ZID_MAX_LEN + 1]; /* IPV6_ZID; empty */
    uint32_t connect_timeout;            /* CONNECT_TIMEOUT, milliseconds; all bits */
    char* key_words;                     /* KEYWORDS / KEY_WORDS / PRIMARY_KEY; owned, none */
    char login_certificate[CONF_TEXT_MAX_LEN + 1]; /* LOGIN_CERTIFICATE; empty */
    char shake_crypto[CONF_ZID_MAX_LEN + 1];       /* SHAKE_CRYPTO; empty */
    uint32_t login_zsc_ctrl;                       /* LOGIN_ZSC_CTRL; 2 */
    uint32_t tcp_ack_timeout;                      /* TCP_ACK_TIMEOUT; all bits */
    uint32_t prepare_optimize;                     /* PREPARE_OPTIMIZE; 2 */
    int32_t* reconnect_errors;                     /* RECONNECTERRORS codes; owned, none */
    uint32_t reconnect_error_count;                /* codes in the array; 0 */
    uint32_t varchar_maxsz_desc;                   /* VARCHAR_MAXSZ_DESC; all bits */
    uint32_t c2p_rebuild_mode;                     /* C2P_REBUILD_MODE; all bits */
    uint32_t msg_validate;                         /* MSG_VALIDATE; 2 */
    uint32_t ukey_login;                           /* UKEY_LOGIN; 2 */
    int32_t oci_mode;                              /* OCI_MODE / ZCI_MODE; -1 */
    int32_t batch_errors_adaptive;                 /* BATCH_ERRORS_ADAPTIVE; -1 */
} conf_svc_conf;

/* One service; the node and both texts are one allocation. */
typedef struct conf_svc_node {
    char* name;          /* service name */
    char* svr_lst;       /* the service line's value: its server list */
    conf_svc_conf* conf; /* the service's own settings, or none */
    struct conf_svc_node* prev;
    struct conf_svc_node* next;
} conf_svc_node;

/* One ADDRESS_REMAP or USER_REMAP entry; entry and texts are one allocation. */
typedef struct conf_remap_obj {
    char* from;
    char* to;
    struct conf_remap_obj* prev;
    struct conf_remap_obj* next;
} conf_remap_obj;

typedef struct conf_remap_lst {
    int32_t count;
    conf_remap_obj* first;
    conf_remap_obj* last;
} conf_remap_lst;

/* Everything one reading of the file yields. The caller owns the record; it
   may move a list or array out by clearing the field before
   conf_destroy_global_conf. */
typedef struct conf_global_conf {
    conf_svc_conf svc_conf;                       /* file-wide values of the per-service keys */
    char* zpi_trace;                              /* ZPI_TRACE; owned, none */
    uint32_t use_con_pool;                        /* USE_CON_POOL; 2 */
    uint32_t con_cache_size;                      /* CON_CACHE_SIZE; all bits */
    uint32_t udp_max_idle;                        /* UDP_MAX_IDLE; all bits */
    uint32_t udp_btu_count;                       /* UDP_BTU_COUNT; all bits */
    char* ssl_config;                             /* SSL_CONFIG, holds key passwords; owned, none */
    char wallet_location[CONF_TEXT_MAX_LEN + 1];  /* WALLET_LOCATION; empty */
    conf_remap_lst* address_remap;                /* ADDRESS_REMAP; owned, none */
    conf_remap_lst* user_remap;                   /* USER_REMAP; owned, none */
    uint32_t zpi_tcp_detect;                      /* ZPI_TCP_DETECT; 2 */
    uint32_t fnum2char_mode;                      /* FNUM2CHAR_MODE; all bits */
    uint32_t detect_timeout;                      /* DETECT_TIMEOUT; all bits */
    char libssl_load_path[CONF_TEXT_MAX_LEN + 1]; /* LIBSSL_LOAD_PATH; empty */
    char* xci_trace;                              /* OCI_TRACE / ZCI_TRACE; owned, none */
    char* xci_err_map;                            /* OCI_ERR_MAP / ZCI_ERR_MAP; owned, none */
    uint32_t xci_errcode_mode;                    /* OCI_ / ZCI_ERRCODE_MODE; all bits */
    int16_t xci_errmsg_mode;                      /* OCI_ / ZCI_ERRMSG_MODE; -1 */
    uint32_t xci_version;                         /* OCI_VERSION / ZCI_VERSION; all bits */
    uint32_t dummy;                               /* DUMMY Y 1, N 0; 2 */
    uint32_t direct;                              /* DIRECT Y 1, N 0; 2 */
    char* dump_conn_str;                          /* DUMP_CONN_STR; owned, none */
    char* dump_password;                          /* DUMP_PASSWORD, a secret; owned, none */
    char* zpc_trace;                              /* ZPC_TRACE; owned, none */
    char* cipher_path;                            /* CIPHER_PATH; owned, none */
    char* auto_login;                             /* AUTO_LOGIN; owned, none */
    uint32_t xa_trace;                            /* XA_TRACE; 2 */
    char* logmnr_trace;                           /* LOGMNR_TRACE; owned, none */
    uint32_t svc_count;                           /* the service list, in file order */
    conf_svc_node* svc_first;
    conf_svc_node* svc_last;
} conf_global_conf;

/* The path of the service file into path (CONF_SVC_PATH_BUF_LEN bytes):
   ZI_VIR_PATH's folder, else /etc. Answers path, or NULL when neither
   folder holds the file. */
char* conf_get_zqsvc_path(char* path);

/* Locates the file and reads it for the family mask; without a file the
   record is only initialised. */
void conf_get_global_conf_value(uint32_t family, conf_global_conf* conf);
/* As above; path (CONF_SVC_PATH_BUF_LEN bytes, may be NULL) gets the path
   read or "", mtime (may be NULL) its modification time in seconds or 0. */
void conf_get_global_conf_value2(
    uint32_t family, conf_global_conf* conf, char* path, int64_t* mtime);
/* Initialises the record and reads the named file. */
void conf_get_global_conf_value_with_path(
    uint32_t family, const char* path, conf_global_conf* conf);
/* Frees everything hanging from the record and leaves it cleared; secrets
   are wiped before their memory is released. */
void conf_destroy_global_conf(conf_global_conf* conf);
/* Frees one service node with its settings. */
void conf_svc_node_free(conf_svc_node* node);

/* Modification time in seconds, 0 when the file cannot be examined. */
int64_t conf_get_zqsvc_mtime(const char* path);
/* 1 and *saved replaced when the file's time differs from *saved, else 0. */
int32_t conf_svc_node_need_refresh(const char* path, int64_t* saved);

/* Trims blanks and tabs from [first, last] (last inclusive) into dest
   (limit + 1 bytes): 1 done, 2 nothing left, 0 longer than limit. */
int32_t conf_trim_str(const char* first, const char* last, uint32_t limit, char* dest);
/* Reads a decimal number of at most 19 significant digits: 1 and *value,
   or 0 for anything else. */
int32_t conf_str2int64(const char* text, uint32_t length, int64_t* value);

/* The path of zi_vir.conf in folder (at most 256 bytes) into path
   (CONF_SVC_PATH_BUF_LEN bytes), for a connection's own folder. Answers
   path when the file exists, else NULL. */
char* conf_get_zqsvc_path_in_dir(const char* folder, char* path);

/* The reader's steps, exported for the module state and the tests. Texts
   are given by pointer and length and need no NUL. */
void conf_init_global_conf(conf_global_conf* conf);
/* Every field of one service's settings to its unset value. */
void conf_init_svc_conf(conf_svc_conf* conf);
/* Frees what the settings own (not the record itself) and unsets them. */
void conf_destory_svc_conf(conf_svc_conf* conf);

/* Parses file bytes into an initialised record: the part before the first
   section header, then the sections (conf_get_svc_conf_value, which takes
   the bytes from that header on). */
void conf_read_contains_svc_node(
    uint32_t family, conf_global_conf* conf, const char* text, uint64_t length);
void conf_get_svc_conf_value(
    uint32_t family, conf_global_conf* conf, const char* text, uint64_t length);

/* Bytes of the line end at p: 2 for CR LF, 1 for LF or CR, 0 for none. */
int32_t conf_is_newline(const char* p, const char* end);
/* 1 when the byte at p is skipped before a line: a line end, blank or tab. */
int32_t conf_is_empty_line(const char* p, const char* end);
/* 1 and the next line (without its end) from *cursor, which moves past it;
   0 at the end of the text. */
int32_t conf_read_line(const char** cursor, const char* end, const char** line, uint32_t* length);
/* 1 for a [section] header line, with its name between the brackets. */
int32_t conf_is_svc_name(const char* line, uint32_t length, const char** name, uint32_t* name_len);
/* 1 for a KEY=(value) line, with the trimmed key and value inside line; 0
   for a line to skip. */
int32_t conf_decode_line(const char* line, uint32_t length, const char** key, uint32_t* key_len,
    const char** value, uint32_t* value_len);

/* 1 a known key, 0 a key of another driver (skipped), 2 a service name. */
int32_t conf_is_preset_item_name(const char* key, uint32_t length);
/* 1 for a key of another driver that shares the file. */
int32_t conf_is_unsupport_preset_item_name(const char* key, uint32_t length);
/* The setters: 1 when the key belongs to them under the family mask (its
   value stored or refused), else 0. */
int32_t conf_set_svc_value(uint32_t family, conf_svc_conf* conf, const char* key, uint32_t key_len,
    const char* value, uint32_t value_len);
int32_t conf_set_global_value(uint32_t family, conf_global_conf* conf, const char* key,
    uint32_t key_len, const char* value, uint32_t value_len);
/* Replaces the keyword text; 0 without memory. */
int32_t conf_reg_key_words(conf_svc_conf* conf, const char* value, uint32_t length);

/* A from,to value into the list (created on the first entry); an entry with
   the same from-text (any case) is replaced by one at the end. 1 stored, 0
   skipped. */
int32_t conf_resolve_remap_obj(conf_remap_lst** list, const char* value, uint32_t length);
/* The first entry whose from-text equals from (any case), or NULL. */
conf_remap_obj* conf_rempa_obj_exist(conf_remap_lst* list, const char* from, uint32_t length);
/* Frees a list moved out of a record, with its entries. */
void conf_remap_lst_free(conf_remap_lst* list);

/* The node named name (any case) in the record's list, or NULL. */
conf_svc_node* conf_get_svc_node(conf_global_conf* conf, const char* name, uint32_t length);
/* A node holding copies of the two texts, settings none; NULL without
   memory. */
conf_svc_node* conf_svc_node_create(
    const char* name, uint32_t name_len, const char* svr_lst, uint32_t svr_len);
/* Appends a service, removing an earlier node of the name first; 0 when the
   new node could not be allocated. */
int32_t conf_add_svc_node(conf_global_conf* conf, const char* name, uint32_t name_len,
    const char* svr_lst, uint32_t svr_len);

ZQ_END_DECLS

#endif
