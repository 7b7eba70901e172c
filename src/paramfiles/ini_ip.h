/* The client address lists of INVITED_IP and EXCLUDED_IP: a text of
   comma-separated IPv4 or IPv6 addresses, each with an optional prefix
   length, checked and turned into a linked list of binary addresses. */
#ifndef ZIZ_PARAMFILES_INI_IP_H
#define ZIZ_PARAMFILES_INI_IP_H

#include <stdint.h>

#include "params/ini_info.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define INI_IP_TEXT_MAX 256
#define INI_IP_V6_MARK 0x1000000u

typedef struct ini_ip_node {
    /* IPv4: the address in network order in the low 32 bits; IPv6: a
       pointer to a 16-byte copy. */
    uint64_t addr;
    uint32_t prefix;
    struct ini_ip_node* prev;
    struct ini_ip_node* next;
} ini_ip_node;

typedef struct ini_ip_lst {
    uint32_t count;
    ini_ip_node* first;
    ini_ip_node* last;
} ini_ip_lst;

int32_t ini_invited_excluded_ip_validate(void* ctx, const char* text, char* out_text,
                                         ini_ip_lst* out_list);
int32_t ini_ip_cidr_split(void* ctx, const char* item, uint32_t length, char* addr,
                          char* prefix);
int32_t ini_ip_tobytes(void* ctx, const char* addr, const char* prefix, ini_ip_node* node);
int32_t ini_ip_lst_copy(void* ctx, const ini_ip_lst* source, ini_ip_lst* target);
void ini_ip_lst_destroy(ini_ip_lst* list);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_paramfiles {
/* The record's list of INVITED_IP or EXCLUDED_IP, made on first use;
   NULL for another number or when it cannot be allocated. */
ini_ip_lst* ip_list_of(ini_info* record, uint32_t number);
/* Frees both lists of the record, elements and heads. */
void ip_lists_free(ini_info* record);
} // namespace ziz_paramfiles
#endif

#endif
