/* What the files of the login share: the server walk (the start server
   from the service status table, the rounds over the server list, the
   ending when no server is acceptable), the steps after a login, and the
   client codes that the login reports. */
#ifndef ZIZ_CLIENT_ZPI_LOGIN_WALK_H
#define ZIZ_CLIENT_ZPI_LOGIN_WALK_H

#include <stdint.h>

struct zpi_con;

/* The index of the server the walk starts at, from the status table of
   the service named name (marks copied into the connection's list). */
uint32_t zpi_login_start_server(struct zpi_con* con, const char* name);
/* Walks the connection's list from start: 0 or 1 logged in, 99 a
   challenge, -1 with a diagnostic. name keys the status table. */
int32_t zpi_login_walk(struct zpi_con* con, const char* name, uint32_t start);
/* The steps after a login to one server: 0, 1 with warnings, or -1. */
int32_t zpi_login_post(struct zpi_con* con);
/* 1 when the primary session's UKEY library can give a new password the
   form that a password change sends. */
int32_t zpi_ukey_can_chg_pwd(const struct zpi_con* con);

#ifdef __cplusplus
namespace ziz_login {
constexpr int32_t kErrOutOfMemory = -70017;
constexpr int32_t kErrNetwork = -70019;
constexpr int32_t kErrInvalidParam = -70023;
constexpr int32_t kErrConInUse = -70024;
constexpr int32_t kErrSocket = -70028;
constexpr int32_t kErrSslContext = -70070;
constexpr int32_t kErrKerberos = -70073;
constexpr int32_t kErrRwSepIpc = -70088;
constexpr int32_t kErrSslLoad = -70089;
constexpr int32_t kErrSslVersion = -70090;
/* A server's answer that sends the walk on to the next server. */
constexpr int32_t kErrSkipServer = -6001;
constexpr int32_t kWarnChgPwdFailed = 70014;

/* Adds a record to the connection (the catalogue's text when text is none
   or empty) and answers -1. */
int32_t add_error(struct zpi_con* con, int32_t code, const char* text = nullptr);
}  // namespace ziz_login
#endif

#endif
