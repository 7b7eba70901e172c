/* Login: opening a session on a connection handle. The server text becomes
   a server list, the servers are walked in rounds until one accepts the
   user in the wanted role, and the steps after a login follow (password
   change, state warnings, the standby session of read-write separation).
   Failover re-uses the one-server step, zpi_switch_server. */
#ifndef ZIZ_CLIENT_ZPI_LOGIN_H
#define ZIZ_CLIENT_ZPI_LOGIN_H

#include <stdint.h>

#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_con;
struct zpi_ip_info;

/* Field sizes of the zpi_login2 options, NUL included. */
#define ZPI_LOGIN_OPT_SSL_PATH_SIZE 257
#define ZPI_LOGIN_OPT_SSL_PWD_SIZE 257
#define ZPI_LOGIN_OPT_RESERVED_SIZE 256
#define ZPI_LOGIN_OPT_UKEY_NAME_SIZE 129
#define ZPI_LOGIN_OPT_UKEY_PIN_SIZE 513
#define ZPI_LOGIN_OPT_SHAKE_CRYPTO_SIZE 129
#define ZPI_LOGIN_OPT_NEW_PWD_SIZE 129
#define ZPI_LOGIN_OPT_TEXT_SIZE 32767

/* The caller's options of zpi_login2, fields in this order. */
typedef struct zpi_login_opts {
    int16_t mpp_login;      /* not 0 and not -1: MPP login */
    uint16_t protocol;      /* 1 UDP, 2 IPC, 3 RDMA, 4 Unix; 0 and 0xFFFF TCP */
    int16_t auth_kind;      /* 1 to 5 stored, -1 gives 0 */
    char ssl_path[ZPI_LOGIN_OPT_SSL_PATH_SIZE];
    char ssl_pwd[ZPI_LOGIN_OPT_SSL_PWD_SIZE];
    char reserved[ZPI_LOGIN_OPT_RESERVED_SIZE];
    char ukey_name[ZPI_LOGIN_OPT_UKEY_NAME_SIZE];
    char ukey_pin[ZPI_LOGIN_OPT_UKEY_PIN_SIZE];
    char shake_crypto[ZPI_LOGIN_OPT_SHAKE_CRYPTO_SIZE];
    char new_pwd[ZPI_LOGIN_OPT_NEW_PWD_SIZE];
    uint8_t fe_mode;        /* column encryption on when not zero */
    char login_opt[ZPI_LOGIN_OPT_TEXT_SIZE];
    uint32_t login_opt_len;
} zpi_login_opts;

/* The level of a server that is not acceptable. */
#define ZPI_LOGIN_LEVEL_NONE 0xFFFF

/* The untraced workers. */
zreturn zpi_login_inner(struct zpi_con* con, const char* server, const char* user,
                        const char* password);
zreturn zpi_login2_inner(struct zpi_con* con, const char* server, const char* user,
                         const char* password, const zpi_login_opts* options);

/* Logs in to one server, as the walk and failover do: 70000 logged in,
   70016 a challenge, or the error code, whose text goes into err_text
   (capacity bytes with the NUL). */
int32_t zpi_switch_server(struct zpi_con* con, char* err_text, uint32_t capacity,
                          const struct zpi_ip_info* server);
/* One server for the primary (which 0) or the standby (1) session:
   0 or 1, 99 a challenge, -1 with a diagnostic. */
int32_t zpi_try_login(struct zpi_con* con, int32_t which);
/* Opens the standby session of read-write separation. */
void zpi_login_standby(struct zpi_con* con);
/* Closes and clears the UKEY session and device handles. */
void zpi_logout_ukey(struct zpi_con* con, int32_t which);
/* The password change after a login when zpi_login2 was given a new
   password: 0 (nothing to change, or changed), 1, or -1 with the
   connection disconnected. */
int32_t zpi_chg_user_pwd(struct zpi_con* con);
/* LOGIN_MODE 1 when RW_SEPARATE is not 0. */
void zpi_adjust_svc_conf_if_necessary(struct zpi_con* con);
/* The rank of a logged-in session: 0 best, ZPI_LOGIN_LEVEL_NONE when the
   server is not acceptable under the login mode. */
uint32_t zpi_adjust_switch_level(uint32_t login_mode, int32_t svr_mode, int32_t svr_stat,
                                 int32_t lag);
/* The state warning after a login, from the primary session's state. */
void zpi_add_warn_if_necessary(struct zpi_con* con);

ZQ_END_DECLS

#endif
