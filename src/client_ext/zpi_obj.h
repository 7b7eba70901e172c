/* Object descriptor handles (kind 7) and object value handles (kind 6):
   the records, their life on a connection, the value slots and their
   states, and the image of a value that crosses the wire. */
#ifndef ZIZ_CLIENT_EXT_ZPI_OBJ_H
#define ZIZ_CLIENT_EXT_ZPI_OBJ_H

#include <stdint.h>

#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

#include "client/zpi_diag.h"
#include "client/zpi_type_maps.h"
#include "client/zpi_zone_info.h"
#include "client_ext/zpi_obj_type.h"
#include "os/mutex.h"

ZQ_BEGIN_DECLS

struct zpi_con;
struct zpi_obj;

typedef struct zpi_obj_desc_sub_lst {
    uint32_t count;
    struct zpi_obj_desc* first;
    struct zpi_obj_desc* last;
} zpi_obj_desc_sub_lst;

typedef struct zpi_obj_bound_lst {
    uint32_t count;
    struct zpi_obj* first;
    struct zpi_obj* last;
} zpi_obj_bound_lst;

typedef struct zpi_obj_desc {
    uint64_t magic;
    zpi_diag diag;
    os_mutex2 mutex;
    uint8_t is_sub;
    void* owner;                 /* the connection, or the root descriptor */
    zpi_type_desc* type_desc;
    uint8_t type_borrowed;
    struct zpi_obj_desc* prev;
    struct zpi_obj_desc* next;
    zpi_obj_desc_sub_lst subs;
    zpi_obj_bound_lst bound;
    zpi_type_desc node;          /* top-level only */
} zpi_obj_desc;

/* Application value of a slot: points into the application's memory. */
typedef struct zpi_obj_aval {
    uint16_t ctype;
    void* data;
    int64_t len;
} zpi_obj_aval;

/* Owned value of a slot, in the server's form. */
typedef struct zpi_obj_oval {
    uint8_t* data;
    int64_t len;
} zpi_obj_oval;

typedef struct zpi_indtab_node {
    uint16_t key_ctype;
    void* key;
    int64_t key_len;
    uint16_t val_ctype;
    void* val;
    int64_t val_len;
    struct zpi_indtab_node* prev;
    struct zpi_indtab_node* next;
} zpi_indtab_node;

typedef struct zpi_indtab_entry {
    void* key;                   /* owned text, or the integer in the word */
    int64_t key_len;             /* -1: integer key */
    void* value;                 /* zpi_obj_oval or nested zpi_obj; null: NULL */
} zpi_indtab_entry;

typedef struct zpi_indtab_lst {
    uint32_t count;
    zpi_indtab_node* first;
    zpi_indtab_node* last;
} zpi_indtab_lst;

typedef struct zpi_obj {
    uint64_t magic;
    zpi_diag diag;
    os_mutex2 mutex;
    uint8_t has_mutex;
    zpi_obj_desc* desc;
    zpi_type_desc* type_desc;
    uint8_t nested;
    uint16_t val_kind;           /* 0 empty, 1 application, 2 owned */
    void* owner;                 /* the connection, or the parent handle */
    int32_t svr_idx;
    uint32_t nvals;
    void** vals;
    uint8_t shared;
    zpi_indtab_lst nodes;
    struct zpi_obj* prev;
    struct zpi_obj* next;
    struct zpi_obj* bprev;
    struct zpi_obj* bnext;
} zpi_obj;

/* Descriptor handles. */
void zpi_init_obj_desc(struct zpi_con* con, zpi_obj_desc* root, zpi_obj_desc* desc);
void zpi_deinit_obj_desc(zpi_obj_desc* desc);
int32_t zpi_desc_obj_low(struct zpi_con* con, const char* schema, const char* qualifier, const char* name,
                         zpi_obj_desc** out);
/* The public describe and free calls without their trace: the handle and
   argument checks, then the work. */
zreturn zpi_desc_obj_inner(zhcon con, const char* schema, const char* name, zhobjdesc* out);
zreturn zpi_desc_obj2_inner(zhcon con, const char* schema, const char* qualifier, const char* name,
                            zhobjdesc* out);
zreturn zpi_free_obj_desc_inner(zhobjdesc desc);
int32_t zpi_get_obj_desc(zpi_diag* diag, struct zpi_con* con, const zpi_type_desc* src, zpi_obj_desc** out);
int32_t zpi_get_obj_desc_with_new_desc(zpi_diag* diag, struct zpi_con* con, const zpi_type_desc* src,
                                       zpi_obj_desc** out);
/* The connection whose code page and language the descriptor's texts use. */
struct zpi_con* zpi_obj_desc_con(const zpi_obj_desc* desc);

/* Value handles. */
void zpi_init_obj(void* owner, uint8_t nested, zpi_type_desc* type_desc, zpi_obj* obj, uint16_t val_kind);
int32_t zpi_gen_obj_val_fld(zpi_obj* obj);
/* The slot array keeps its room in the word before its first slot; it is
   freed only through zpi_free_obj_val_slots. */
int32_t zpi_inc_obj_val_fld(uint32_t* nvals, void*** vals, uint32_t n);
void zpi_free_obj_val_slots(void** vals);
void zpi_free_obj_val(zpi_obj* obj);
void zpi_clear_obj_val(zpi_obj* obj);
void zpi_deinit_obj(zpi_obj* obj);
/* Frees an owned slot value: a nested handle with its contents, or an
   owned copy of a scalar. */
void zpi_release_owned_value(void* value, const zpi_type_desc* type);
struct zpi_con* zpi_obj_con(const zpi_obj* obj);

/* Image. The writers never pass space; a value that does not fit answers
   70002 with the bytes written so far. The readers never read past len;
   damaged images answer -70013. */
int32_t zpi_comp_data_to_byte(uint8_t* buf, uint64_t space, const zpi_zone_info* zone, zpi_obj* obj,
                              uint64_t* pos);
int32_t zpi_comp_data_from_byte(const uint8_t* data, uint64_t len, zpi_obj* obj);
/* The class values one image read has introduced, by id. */
typedef struct zpi_unpack_reg zpi_unpack_reg;
/* Registers a class value under the next id: 70000 or -70017. */
int32_t zpi_unpack_add_obj(zpi_unpack_reg* reg, zpi_obj* obj);
/* 1 head and descriptor match, 2 only the descriptor bytes differ, 0
   otherwise; *out (owned by the caller for 0 and 2) holds the packed
   descriptor of node. -70017 without memory. */
int32_t zpi_is_valid_cls_data(const uint8_t* image, uint64_t image_len, const zpi_type_desc* node, uint8_t** out,
                              uint32_t* out_len);
int32_t zpi_indtab_valid_key_type(int32_t ctype);

ZQ_END_DECLS

#endif
