/* The login string of the command-line tools and configuration entries:
   user, password, server or port, an options word in braces and an optional
   "AS <role>" clause, parsed into caller buffers with the defaults applied.
   Options meant for the server travel on as text and are parsed again there. */
#ifndef ZIZ_BASE_LOGIN_STRING_H
#define ZIZ_BASE_LOGIN_STRING_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Size of the user, password and server buffers of a parse. */
#define UTL_UID_FIELD_SIZE 129
/* Largest pass-through text of the extended options. */
#define UTL_UID_PASS_THROUGH_MAX 32767
/* Entries of the option table. */
#define UTL_UID_EXT_ITEM_COUNT 14

/* The word that a login-string parse is reading. */
typedef enum utl_uid_state {
    UTL_UID_STATE_USER = 0,
    UTL_UID_STATE_PASSWORD = 1,
    UTL_UID_STATE_SERVER = 2,
    UTL_UID_STATE_PORT = 3,
    UTL_UID_STATE_OPTIONS = 4,
    UTL_UID_STATE_END = 5
} utl_uid_state;

/* Administrative role of an "AS <role>" clause. */
typedef enum utl_osauth_role {
    UTL_OSAUTH_NONE = -1,
    UTL_OSAUTH_SYSDBA = 1,
    UTL_OSAUTH_SYSSSO = 2,
    UTL_OSAUTH_SYSAUDITOR = 3,
    UTL_OSAUTH_AUTO = 4,
    UTL_OSAUTH_USERS = 5
} utl_osauth_role;

/* Extended login options; reset with utl_init_uid_ext before a parse. */
typedef struct utl_uid_ext {
    int16_t mpp_type;          /* -1 unset, 0 GLOBAL, 1 LOCAL */
    int16_t inet_type;         /* -1 unset, 0 TCP, 1 UDP, 2 IPC, 3 RDMA, 4 UNIXSOCKET */
    int16_t role;              /* -1 unset, else a utl_osauth_role */
    char ssl_path[257];
    char ssl_pwd[513];
    char ukey_name[129];
    char ukey_pin[513];
    char shake_crypto[129];
    char user_new_pwd[129];
    uint8_t fe_mode;           /* 0 FALSE, 1 TRUE */
    char pass_through[UTL_UID_PASS_THROUGH_MAX]; /* not terminated */
    uint32_t pass_through_len;
} utl_uid_ext;

/* Options meant for the server, read back from a pass-through text. */
typedef struct utl_esvr {
    char proxy_client[129];
    char u[129];
    char parse_type[129];
    char schema[129];
} utl_esvr;

/* One row of the option table. */
typedef struct utl_uid_ext_item {
    const char* name;
    uint32_t name_len;
    int32_t id;
    int32_t pass_through;      /* 1: handed on to the server as text */
} utl_uid_ext_item;

extern const utl_uid_ext_item utl_uid_ext_item_arr[UTL_UID_EXT_ITEM_COUNT];

void utl_init_uid_ext(utl_uid_ext* options);

/* Parses a login string with its defaults. 0 success, 1 syntax error, 2 a
   part too long or an option refused, 3 the caller must ask for the password.
   user, password and server hold UTL_UID_FIELD_SIZE bytes; options must have
   been reset by the caller; password_given (may be null) receives 1, or 0
   when no password was given after a server, port or options word. The text
   is cut temporarily around the role clause and restored before returning. */
int32_t utl_resolve_userid(char* text, int32_t allow_key, int32_t parse_role, char* user,
                           char* password, char* server, utl_uid_ext* options,
                           int32_t* password_given);

/* The parse of the body alone, without defaults; 0, 1 or 2. last_state (may
   be null) receives the state in force when the last word was read. */
int32_t utl_resolve_userid_low(const char* text, char* user, char* password, char* server,
                               utl_uid_ext* options, utl_uid_state* last_state);

/* Finds and parses a trailing "AS <role>" clause; 0 or 1. On success with a
   clause the blank before it is replaced by a terminator, *blank_position
   points at it and *role receives the role; trailing blanks alone are cut. */
int32_t utl_resolve_userid_osauth_type(char* text, char** blank_position, int16_t* role);

/* 0 for a keyword other than AS (role -1), 2 for AS with a missing or unknown
   role text, 0 with the role set for a known one. */
int32_t utl_resolve_osauth_type(const char* keyword, const char* role_text, int16_t* role);

/* Parses an options word "{name=value,...}"; 0, 1 or 2. */
int32_t utl_resolve_uid_ext(const char* text, uint32_t length, utl_uid_ext* options);

/* Reads a pass-through text into the server options; 0, or 128 when an item
   was refused. */
int32_t utl_resolve_esvr_option(const char* text, uint32_t length, utl_esvr* server_options);

/* 1 when c ends a word of the state (the terminator ends every word). */
int32_t utl_is_uid_sep(utl_uid_state state, char c);

/* Reads the word of the state that starts at text: *length receives its
   length (quotes included) and *separator the character that ended it.
   0, or 1 for an unclosed quote or a quote followed by a non-separator. */
int32_t utl_get_userid_word(const char* text, utl_uid_state state, uint32_t* length,
                            char* separator);

/* The state that follows a word of the state ended by the separator; 0, or 1
   for a separator that the state does not allow there. */
int32_t utl_get_uid_cmd(utl_uid_state state, char separator, utl_uid_state* next);

/* Copies the inside of a quoted text of length bytes, turning each doubled
   double quote into one, and terminates it. Answers the length written, or
   -1 when the result would not fit in size - 1 bytes. */
int32_t utl_userid_remove_filter(const char* text, uint32_t length, char* destination,
                                 uint32_t size);

/* Length of the first item of a comma list, commas inside braces skipped;
   answers the bytes to step over (the item and its comma). */
uint32_t utl_get_one_ext_item(const char* text, uint32_t length, uint32_t* item_length);

/* The option table row of a name (any case, exact length), or null. */
const utl_uid_ext_item* utl_find_uid_ext_item(const char* name, uint32_t length);

/* Applies one "name=value" item to the options; 0, 1 or 2. */
int32_t utl_resolve_single_ext(const char* item, uint32_t length, utl_uid_ext* options);

void utl_init_esvr(utl_esvr* server_options);

/* Applies one pass-through item; 0, or -2206 "Invalid parameter value". */
int32_t utl_resolve_single_esvr(const char* item, uint32_t length, utl_esvr* server_options);

/* Writes the help text of the login string into buffer, at most size - 1
   bytes and a terminator. indent blanks (at most 255) open lines 2 to 8;
   language 0 simplified Chinese, 1 English, 2 traditional Chinese (both
   Chinese texts in GBK); other languages leave the buffer empty. Answers 0. */
int32_t utl_get_userid_desc(char* buffer, uint32_t size, uint32_t indent, int32_t language);

/* The same text with another example password. */
int32_t utl_get_userid_desc_new(char* buffer, uint32_t size, uint32_t indent, int32_t language);

ZQ_END_DECLS

#endif
