/* Ordered map from byte-string keys to pointer values, kept balanced as a
   red-black tree. Keys are copied into the owner's memory object; values are
   never interpreted. A key range can be emptied without restructuring: the
   nodes stay, invisible to iteration, until refilled or deleted. */
#ifndef ZIZ_COMMON_RBTREE_H
#define ZIZ_COMMON_RBTREE_H

#include <stddef.h>
#include <stdint.h>

#include "os/mem_obj.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define ZQRBT_OUT_OF_MEMORY (-503)
#define ZQRBT_NO_DATA_FOUND (-7065)

#define ZQRBT_RED 0u
#define ZQRBT_BLACK 1u

/* Greater than 0 when node_key orders after key, 0 when equal. node_key is
   zero-terminated when the tree copied it. */
typedef int32_t (*zqrbt_cmp_fn)(const char* node_key, const char* key, uint32_t length);

typedef struct zqrbt_node {
    struct zqrbt_node* left;
    struct zqrbt_node* right;
    struct zqrbt_node* parent;
    char* key;
    void* value;     /* NULL: the node is empty and iteration skips it */
    uint8_t colour;  /* ZQRBT_RED or ZQRBT_BLACK */
    uint8_t key_copied; /* the key is the tree's copy, freed with the node */
    uint8_t cleared; /* emptied by a range and no longer counted */
    uint8_t pad[5];
} zqrbt_node;

typedef struct zqrbt {
    uint32_t count;
    uint32_t pad;
    zqrbt_node* root;
    zqrbt_node* cursor; /* last node visited by iteration, or NULL */
    rt_memobj* rt_memobj;
    zqrbt_cmp_fn cmp;
} zqrbt;

zqrbt* zqrbt_create(mem_ctx* ctx, rt_memobj* memobj, void* unused, zqrbt_cmp_fn cmp);
/* A negative length stores the caller's key pointer itself. */
int32_t zqrbt_insert(mem_ctx* ctx, zqrbt* tree, const char* key, int32_t length, void* value,
                     void** old_value);
int32_t zqrbt_search(mem_ctx* ctx, zqrbt* tree, const char* key, int32_t length, void*** slot);
int32_t zqrbt_search_anyway(mem_ctx* ctx, zqrbt* tree, const char* key, int32_t length,
                            void*** slot);
zqrbt_node* zqrbt_get_node_by_key(void* unused, zqrbt* tree, const char* key, int32_t length);
zqrbt_node* zqrbt_get_first_node(zqrbt* tree);
zqrbt_node* zqrbt_get_last_node(zqrbt* tree);
zqrbt_node* zqrbt_get_next_node(zqrbt* tree, zqrbt_node* node);
zqrbt_node* zqrbt_get_prev_node(zqrbt* tree, zqrbt_node* node);
int32_t zqrbt_delete1(mem_ctx* ctx, zqrbt* tree, const char* key, int32_t length,
                      int32_t free_value);
int32_t zqrbt_delete2(mem_ctx* ctx, zqrbt* tree, const char* low, int32_t low_length,
                      const char* high, int32_t high_length, int32_t free_value);
int32_t zqrbt_delete(mem_ctx* ctx, zqrbt* tree, int32_t free_keys, int32_t free_values,
                     int32_t free_tree);
uint32_t zqrbt_get_count(zqrbt* tree);
void zqrbt_free_node(mem_ctx* ctx, zqrbt_node* node, rt_memobj* memobj, int32_t free_key,
                     int32_t free_value);
/* length bytes of key and a zero byte, or NULL when memory ran out. */
char* indtab_copy_key(mem_ctx* ctx, rt_memobj* memobj, const char* key, uint32_t length);

ZQ_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(zqrbt_node) == 48, "a node is five pointers and its flags");
static_assert(offsetof(zqrbt_node, value) == 32 && offsetof(zqrbt_node, colour) == 40);
static_assert(offsetof(zqrbt, root) == 8 && offsetof(zqrbt, cmp) == 32);
#endif

#endif
