/* Syntax rules for names, addresses, domains, e-mail addresses, passwords
   under the password policy, the text form of BFILE locators and the LOB
   data file entries of the fast loader. Each rule is a pure function
   over a text; callers turn a refusal into their own error. */
#ifndef ZIZ_BASE_VALIDATE_H
#define ZIZ_BASE_VALIDATE_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Password policy flags (PWD_POLICY). */
#define PWD_POLICY_NOT_USER_NAME 1u
#define PWD_POLICY_MIN_LENGTH    2u
#define PWD_POLICY_MIXED_CASE    4u
#define PWD_POLICY_DIGIT         8u
#define PWD_POLICY_SPECIAL       16u

/* Sizes of the BFILE text form and of the loader's file name. */
#define BFILE_DIR_NAME_MAX  128
#define BFILE_FILE_NAME_MAX 256
#define BFILE_ID_FIELD_LEN  10
#define LOB_FILE_NAME_MAX   256

/* 1 accepted, 0 refused. */
int32_t utl_is_valid_db_or_ins_name(const char* name);
int32_t utl_ip_is_valid(const char* text);
int32_t utl_is_valid_domain_name(const char* text);   /* loose rule */
int32_t utl_check_domain(const char* text);           /* strict rule */
int32_t utl_check_email(const char* text);

/* 0, -2160, -2502 or -2504. */
int32_t passwd_policy_check(const char* user_name, const char* password, uint32_t policy,
                            uint32_t minimum_length);
/* 0, -2502 or -2504: the fixed policy of the special security profile. */
int32_t passwd_policy_check_for_kw(const char* password);
/* 1 when the policy value is 15 or 31. */
int32_t zq_check_passwd_policy(uint32_t policy);

/* The application's BFILE text "directory:file" of *length bytes; 1 valid,
   0 not; *empty_part is 1 when the directory or the file name is empty. */
int32_t utl_is_valid_bfile_str(const char* text, uint32_t* length, int32_t* empty_part);
/* Splits a stored value "directory:file:<10-character id>". The directory
   holds BFILE_DIR_NAME_MAX + 1 bytes, the file name BFILE_FILE_NAME_MAX + 1. */
void    utl_get_bfile_info(const char* stored, uint32_t length, char* directory,
                           char* file_name, uint32_t* id);
void    utl_trunc_bfile_id(const char* stored, uint16_t* length);
int32_t utl_trunc_bfile_id_ex(const char* stored, uint16_t* length);   /* 0 or -2255 */

/* LOB data file entries of the loader; 0, -9107, -9109, -9110 or -9114.
   The file name holds LOB_FILE_NAME_MAX + 1 bytes. Colon form
   "file:offset:length". */
int32_t utl_lob_get_info(const char* lob_file, char* file_name, int64_t* offset,
                         int64_t* length);
/* Dotted form "file.offset.length/"; terminators are written into it. */
int32_t utl_lob_get_info_db2(char* lob_file, char* file_name, int64_t* offset,
                             int64_t* length);

ZQ_END_DECLS

#endif
