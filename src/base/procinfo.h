/* What the system learns about the machine and process it runs in: the
   operating system's name, the login name of the process's user, the first
   IPv4 address of the host, error texts, flushing of the standard streams,
   the byte order, and the assertion stop for broken internal invariants. */
#ifndef ZIZ_BASE_PROCINFO_H
#define ZIZ_BASE_PROCINFO_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Bytes of a login-name destination: the longest user name and a NUL. */
#define UTL_OS_LOGIN_NAME_SIZE 257
/* Bytes of the buffer of ip_get_first_local_ip. */
#define IP_FIRST_LOCAL_IP_SIZE 64

/* Writes "Linux"; answers the buffer. */
char* zq_get_os(char* buffer);
/* Empties the destination (UTL_OS_LOGIN_NAME_SIZE bytes), then copies the
   login name of the real user id into it; the destination, or NULL when
   there is no entry, the lookup fails or the name does not fit. */
char* utl_get_os_login_name(char* destination);
/* The first IPv4 address of the host name as dotted text, else
   "127.0.0.1"; the buffer holds IP_FIRST_LOCAL_IP_SIZE bytes. */
char* ip_get_first_local_ip(char* buffer);
/* Empties the destination: no client address is recorded on this platform. */
void utl_get_ip(void* unused, char* destination);
/* The runtime library's text of an error number; utl_strerror_free has
   nothing to release, the text belongs to the runtime library. */
char* utl_strerror(int32_t error_number);
void utl_strerror_free(char* text);
/* Flushes standard output (1), standard error (2) and standard input (4),
   in that order, each when its flag is set; answers NULL. */
void* zq_fflush(int32_t flags);
void utl_get_local_endian_win64(int32_t* first, int32_t* second);
/* The assertion stop: prints "assert fault 0" on the console (when a host
   enabled it) and aborts at once, leaving a core image. */
void err_none(void) __attribute__((noreturn));

ZQ_END_DECLS

#endif
