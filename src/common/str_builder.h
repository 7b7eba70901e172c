/* Chunked string builder: a long text assembled from many pieces in a
   chain of chunks, so that appending never moves what is already there.
   Emptying keeps the chunks for the next text; joining copies once and
   keeps the joined text as the only chunk. Memory comes from a memory
   object (a null one means pool memory). */
#ifndef ZIZ_COMMON_STR_BUILDER_H
#define ZIZ_COMMON_STR_BUILDER_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct mem_ctx;
struct rt_memobj;

/* Growth beyond the piece that overflowed the current chunk. */
#define ZQSTR_GROW_SIZE 1024u
/* Out of memory. */
#define ZQSTR_ERR_NO_MEMORY (-503)

/* A chunk before the current one is full and holds no terminator; the
   current one holds a zero byte after its used bytes when there is room. */
typedef struct zqstr_node {
    char* buf;
    uint32_t size;
    uint32_t pad;
    struct zqstr_node* prev;
    struct zqstr_node* next;
} zqstr_node;

/* len = sizes of the chunks before cur + cur_used. */
typedef struct zqstr {
    uint32_t len;
    uint32_t n_nodes;
    zqstr_node* first;
    zqstr_node* last;
    zqstr_node* cur;      /* chunk holding the end of the text; later ones are spare */
    uint32_t cur_used;
    uint32_t pad;
} zqstr;

zqstr* zqstr_create(struct mem_ctx* ctx, struct rt_memobj* mobj, uint32_t size);
zqstr* zqstr_create_empty(struct mem_ctx* ctx, struct rt_memobj* mobj);
void zqstr_init(struct mem_ctx* ctx, struct rt_memobj* mobj, zqstr* str);

/* 0, or -503 with the text as it was. */
int32_t zqstr_append_with_length(struct mem_ctx* ctx, struct rt_memobj* mobj, zqstr* str,
                                 const char* bytes, uint32_t length);
int32_t zqstr_append(struct mem_ctx* ctx, struct rt_memobj* mobj, zqstr* str, const char* text);
/* New chunks take the size of the last chunk; a builder without a
   current chunk is left alone. */
int32_t zqstr_append_with_length_ex(struct mem_ctx* ctx, struct rt_memobj* mobj, zqstr* str,
                                    const char* bytes, uint32_t length);
int32_t zqstr_append_ex(struct mem_ctx* ctx, struct rt_memobj* mobj, zqstr* str,
                        const char* text);
int32_t zqstr_append_n_const_char(struct mem_ctx* ctx, struct rt_memobj* mobj, zqstr* str,
                                  char c, uint32_t count);
/* -503 also for a builder without a current chunk. */
int32_t zqstr_append_n_const_char_ex(struct mem_ctx* ctx, struct rt_memobj* mobj, zqstr* str,
                                     char c, uint32_t count);
int32_t zqstr_append_with_process_single_quotes(struct mem_ctx* ctx, struct rt_memobj* mobj,
                                                zqstr* str, const char* text);
/* A new full chunk of length + pad bytes (bytes, then pad blanks) becomes
   the current and last chunk. */
int32_t zqstr_node_append(struct mem_ctx* ctx, struct rt_memobj* mobj, zqstr* str,
                          const char* bytes, uint32_t length, uint32_t pad);

/* The whole text, zero-terminated, or NULL when out of memory. */
char* zqstr_getstr(struct mem_ctx* ctx, struct rt_memobj* mobj, zqstr* str);
char* zqstr_getstr_with_prefix(struct mem_ctx* ctx, struct rt_memobj* mobj, zqstr* str,
                               const char* prefix, uint32_t prefix_len);
/* buffer holds len + 1 bytes. */
int32_t zqstr_getstr_without_memobj(struct mem_ctx* ctx, struct rt_memobj* mobj, zqstr* str,
                                    char* buffer);

/* n above the length removes everything. */
void zqstr_trunc(struct mem_ctx* ctx, struct rt_memobj* mobj, zqstr* str, uint32_t n);
/* A text spread over several chunks is joined first (0 or -503). */
int32_t zqstr_ltrunc(struct mem_ctx* ctx, struct rt_memobj* mobj, zqstr* str, uint32_t n);

char* zqstr_dup_chr(struct mem_ctx* ctx, struct rt_memobj* mobj, zqstr* str, char c,
                    uint32_t* length);

zqstr_node* zqstr_get_first_node(struct mem_ctx* ctx, struct rt_memobj* mobj, zqstr* str);
void zqstr_free_data_node(struct rt_memobj* mobj, zqstr_node* node);
void zqstr_free_node(struct mem_ctx* ctx, struct rt_memobj* mobj, zqstr* str);
void zqstr_free(struct mem_ctx* ctx, struct rt_memobj* mobj, zqstr* str);

/* 1 and the text appended when strlen(dest) + strlen(text) + 2 < size,
   else 0 and dest unchanged. */
int32_t zq_strcat_with_len(char* dest, const char* text, uint32_t size);

ZQ_END_DECLS

#endif
