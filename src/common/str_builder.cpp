/* Chunked string builder. Appends fill the current chunk, then spare
   chunks left by an earlier text, then a new chunk large enough for the
   rest plus a kilobyte; every allocation an append needs is made before
   any byte is written, so a failed append leaves the text as it was. */
#include "common/str_builder.h"

#include <cstring>

#include "base/text_util.h"
#include "os/mem_obj.h"

namespace {

// Keeps a text as a doubly linked chain of chunks, with cur and cur_used marking where it ends.
// Appends go through append_piece, except zqstr_node_append, which links a ready-filled chunk
// itself. Readers walk the chain with copy_text, while operations that need contiguous bytes call
// zqstr_getstr, which replaces the chain by one joined chunk. A builder does not record its memory
// object, so every call on it must pass the one it was created with. Nothing here locks, so
// threads sharing a builder must take turns.
constexpr const char* kStrBuilderFile = "str_builder.cpp";

void* obj_alloc(mem_ctx* ctx, rt_memobj* mobj, uint64_t n)
{
    if (mobj == nullptr)
        return mem_malloc_ex(ctx, n, kStrBuilderFile, __LINE__);
    return mobj->alloc(ctx, mobj->target, n, kStrBuilderFile, __LINE__);
}

/* Heap kinds have no free: their memory goes with the heap. */
void obj_free(mem_ctx* ctx, rt_memobj* mobj, void* p)
{
    if (p == nullptr)
        return;
    if (mobj == nullptr)
        mem_free(ctx, p);
    else if (mobj->free != nullptr)
        mobj->free(ctx, mobj->target, p);
}

// The chunk and its buffer are two allocations, so a failed second one gives back the first. Size
// 0 yields a chunk with a null buffer, which is why writers elsewhere check sizes before touching
// buf.
zqstr_node* node_new(mem_ctx* ctx, rt_memobj* mobj, uint32_t size)
{
    auto* node = static_cast<zqstr_node*>(obj_alloc(ctx, mobj, sizeof(zqstr_node)));
    if (node == nullptr)
        return nullptr;
    node->buf = nullptr;
    if (size > 0) {
        node->buf = static_cast<char*>(obj_alloc(ctx, mobj, size));
        if (node->buf == nullptr) {
            obj_free(ctx, mobj, node);
            return nullptr;
        }
    }
    node->size = size;
    node->pad = 0;
    node->prev = nullptr;
    node->next = nullptr;
    return node;
}

void node_free(mem_ctx* ctx, rt_memobj* mobj, zqstr_node* node)
{
    obj_free(ctx, mobj, node->buf);
    obj_free(ctx, mobj, node);
}

void chain_free(mem_ctx* ctx, rt_memobj* mobj, zqstr_node* node)
{
    while (node != nullptr) {
        zqstr_node* next = node->next;
        node_free(ctx, mobj, node);
        node = next;
    }
}

/* Links a chain (first..last, already linked among themselves) after the
   builder's last chunk. */
void link_after_last(zqstr* s, zqstr_node* first, zqstr_node* last, uint32_t count)
{
    first->prev = s->last;
    if (s->last != nullptr)
        s->last->next = first;
    else
        s->first = first;
    s->last = last;
    s->n_nodes += count;
}

// A full current chunk gets no terminator, so its buffer must not be read as a C string;
// zqstr_getstr joins in that case.
void terminate_current(zqstr* s)
{
    if (s->cur != nullptr && s->cur_used < s->cur->size)
        s->cur->buf[s->cur_used] = '\0';
}

/* The bytes of a piece, or one character repeated. */
struct Piece {
    // Null selects the fill character. append_bytes turns null bytes away beforehand, so a
    // caller's null pointer never becomes a fill.
    const char* bytes;
    char fill;

    // Writes n bytes of the piece starting at its offset from, which lets append_piece split one
    // piece over several chunks. The n == 0 exit also covers chunks whose buffer is null.
    void put(char* dst, uint64_t from, uint64_t n) const
    {
        if (n == 0)
            return;
        if (bytes != nullptr)
            std::memcpy(dst, bytes + from, n);
        else
            std::memset(dst, fill, n);
    }
};

/* Allocates the chunks that take what spare chunks cannot: one of
   left + 1,024 bytes, or (same_size) as many as needed of the last
   chunk's size. All or nothing. */
int32_t grow_chain(mem_ctx* ctx, rt_memobj* mobj, const zqstr* s, uint64_t left, bool same_size,
                   zqstr_node** first, zqstr_node** last, uint32_t* count)
{
    uint64_t size = left + ZQSTR_GROW_SIZE;
    uint64_t n = 1;
    if (same_size) {
        /* A chunk without buffer would never make room. */
        size = (s->last != nullptr && s->last->size > 0) ? s->last->size : ZQSTR_GROW_SIZE;
        // The extra chunk guarantees room for the terminator. With size 100, left 250 gives 3
        // chunks, the last holding 50 bytes; left 200 also gives 3, the last holding only the zero
        // byte.
        n = left / size + 1;
    }
    if (size > UINT32_MAX || n > UINT32_MAX - s->n_nodes)
        return ZQSTR_ERR_NO_MEMORY;
    *first = *last = nullptr;
    for (uint64_t i = 0; i < n; ++i) {
        zqstr_node* node = node_new(ctx, mobj, static_cast<uint32_t>(size));
        if (node == nullptr) {
            // The partial chain is not yet linked to the builder, so freeing it here leaves the
            // builder untouched.
            chain_free(ctx, mobj, *first);
            *first = nullptr;
            return ZQSTR_ERR_NO_MEMORY;
        }
        if (*last != nullptr) {
            (*last)->next = node;
            node->prev = *last;
        } else {
            *first = node;
        }
        *last = node;
    }
    *count = static_cast<uint32_t>(n);
    return 0;
}

int32_t append_piece(mem_ctx* ctx, rt_memobj* mobj, zqstr* s, const Piece& piece,
                     uint32_t length, bool same_size)
{
    if (s->cur == nullptr) {
        if (same_size)
            return 0;
        if (s->first != nullptr) {
            /* Chunks left after the current one was taken away are spare. */
            s->cur = s->first;
            s->cur_used = 0;
        } else {
            // Checked in 64 bits because the sum passed to node_new below is computed in 32 and
            // would wrap to a small chunk.
            if (uint64_t{length} + ZQSTR_GROW_SIZE > UINT32_MAX)
                return ZQSTR_ERR_NO_MEMORY;
            zqstr_node* node = node_new(ctx, mobj, length + ZQSTR_GROW_SIZE);
            if (node == nullptr)
                return ZQSTR_ERR_NO_MEMORY;
            link_after_last(s, node, node, 1);
            s->cur = node;
            s->cur_used = 0;
        }
    }
    if (uint64_t{s->len} + length > UINT32_MAX)
        return ZQSTR_ERR_NO_MEMORY;

    zqstr_node* cur = s->cur;
    uint64_t used = s->cur_used;
    // Strictly less, to keep a byte for the terminator. In a chunk of 10 with 7 used, 2 bytes fit
    // here; 3 bytes fill the chunk exactly and move on to the next one, which then holds just the
    // zero byte.
    if (used + length < cur->size) {
        piece.put(cur->buf + used, 0, length);
        s->cur_used += length;
        cur->buf[s->cur_used] = '\0';
        s->len += length;
        return 0;
    }

    /* What spare chunks cannot take needs new chunks, had before writing. */
    uint64_t left = used + length - cur->size;
    zqstr_node* spare = cur->next;
    // A spare chunk equal to left is counted as filled and passed over, because the final chunk
    // must have a byte more than the text it takes.
    while (spare != nullptr && left >= spare->size) {
        left -= spare->size;
        spare = spare->next;
    }
    if (spare == nullptr) {
        zqstr_node* first = nullptr;
        zqstr_node* last = nullptr;
        uint32_t count = 0;
        int32_t rc = grow_chain(ctx, mobj, s, left, same_size, &first, &last, &count);
        if (rc != 0)
            return rc;
        link_after_last(s, first, last, count);
    }

    uint64_t done = cur->size - used;
    piece.put(cur->buf + used, 0, done);
    // Needs no end-of-chain test: the search above, or the chunks just linked, ensured that some
    // chunk is larger than what remains. The comparison below must stay the counterpart of that
    // search, or this walk could run off the chain.
    for (zqstr_node* node = cur->next;; node = node->next) {
        uint64_t rest = length - done;
        if (node->size > rest) {
            piece.put(node->buf, done, rest);
            node->buf[rest] = '\0';
            s->cur = node;
            s->cur_used = static_cast<uint32_t>(rest);
            break;
        }
        piece.put(node->buf, done, node->size);
        done += node->size;
    }
    s->len += length;
    return 0;
}

/* A null or empty piece does nothing. */
int32_t append_bytes(mem_ctx* ctx, rt_memobj* mobj, zqstr* s, const char* bytes, uint32_t length,
                     bool same_size)
{
    if (bytes == nullptr || length == 0)
        return 0;
    return append_piece(ctx, mobj, s, Piece{bytes, 0}, length, same_size);
}

int32_t append_text(mem_ctx* ctx, rt_memobj* mobj, zqstr* s, const char* text, bool same_size)
{
    if (text == nullptr)
        return 0;
    return append_bytes(ctx, mobj, s, text, static_cast<uint32_t>(std::strlen(text)), same_size);
}

/* Copies the text (without terminator) to dst. */
void copy_text(const zqstr* s, char* dst)
{
    // Without a current chunk the text is empty, even if spare chunks are still linked.
    if (s->cur == nullptr)
        return;
    for (const zqstr_node* node = s->first; node != nullptr; node = node->next) {
        // Chunks before cur count with their whole size, so code that moves cur forward must leave
        // them full or shrink their size.
        uint32_t n = node == s->cur ? s->cur_used : node->size;
        if (n > 0)
            std::memcpy(dst, node->buf, n);
        dst += n;
        if (node == s->cur)
            break;
    }
}

zqstr* builder_new(mem_ctx* ctx, rt_memobj* mobj)
{
    auto* s = static_cast<zqstr*>(obj_alloc(ctx, mobj, sizeof(zqstr)));
    if (s != nullptr)
        std::memset(s, 0, sizeof(zqstr));
    return s;
}

}  // namespace

extern "C" {

zqstr* zqstr_create(mem_ctx* ctx, rt_memobj* mobj, uint32_t size)
{
    zqstr* s = builder_new(ctx, mobj);
    if (s == nullptr)
        return nullptr;
    zqstr_node* node = node_new(ctx, mobj, size);
    if (node == nullptr) {
        obj_free(ctx, mobj, s);
        return nullptr;
    }
    link_after_last(s, node, node, 1);
    s->cur = node;
    terminate_current(s);
    return s;
}

// The builder starts without a chunk. Until a plain append or zqstr_node_append supplies one, the
// _ex appends of text add nothing and zqstr_append_n_const_char_ex fails.
zqstr* zqstr_create_empty(mem_ctx* ctx, rt_memobj* mobj)
{
    return builder_new(ctx, mobj);
}

// Makes the first chunk current again and turns the rest into spares. It also restores a current
// chunk after zqstr_get_first_node took the old one, provided chunks remain.
void zqstr_init(mem_ctx*, rt_memobj*, zqstr* str)
{
    str->len = 0;
    str->cur = str->first;
    str->cur_used = 0;
    terminate_current(str);
}

int32_t zqstr_append_with_length(mem_ctx* ctx, rt_memobj* mobj, zqstr* str, const char* bytes,
                                 uint32_t length)
{
    return append_bytes(ctx, mobj, str, bytes, length, false);
}

int32_t zqstr_append(mem_ctx* ctx, rt_memobj* mobj, zqstr* str, const char* text)
{
    return append_text(ctx, mobj, str, text, false);
}

int32_t zqstr_append_with_length_ex(mem_ctx* ctx, rt_memobj* mobj, zqstr* str, const char* bytes,
                                    uint32_t length)
{
    return append_bytes(ctx, mobj, str, bytes, length, true);
}

int32_t zqstr_append_ex(mem_ctx* ctx, rt_memobj* mobj, zqstr* str, const char* text)
{
    return append_text(ctx, mobj, str, text, true);
}

int32_t zqstr_append_n_const_char(mem_ctx* ctx, rt_memobj* mobj, zqstr* str, char c,
                                  uint32_t count)
{
    if (count == 0)
        return 0;
    return append_piece(ctx, mobj, str, Piece{nullptr, c}, count, false);
}

int32_t zqstr_append_n_const_char_ex(mem_ctx* ctx, rt_memobj* mobj, zqstr* str, char c,
                                     uint32_t count)
{
    // Tested before count, so even a request for zero characters fails on a builder without a
    // current chunk.
    if (str->cur == nullptr)
        return ZQSTR_ERR_NO_MEMORY;
    if (count == 0)
        return 0;
    return append_piece(ctx, mobj, str, Piece{nullptr, c}, count, true);
}

int32_t zqstr_append_with_process_single_quotes(mem_ctx* ctx, rt_memobj* mobj, zqstr* str,
                                                const char* text)
{
    if (text == nullptr)
        return 0;
    const char* quote;
    while ((quote = std::strchr(text, '\'')) != nullptr) {
        // The piece includes the quote itself, and the second quote follows separately: it's is
        // appended as it' then ' then s, giving it''s.
        auto n = static_cast<uint32_t>(quote - text + 1);
        int32_t rc = zqstr_append_with_length(ctx, mobj, str, text, n);
        if (rc == 0)
            rc = zqstr_append_with_length(ctx, mobj, str, "'", 1);
        if (rc != 0)
            return rc;
        text = quote + 1;
    }
    return zqstr_append(ctx, mobj, str, text);
}

int32_t zqstr_node_append(mem_ctx* ctx, rt_memobj* mobj, zqstr* str, const char* bytes,
                          uint32_t length, uint32_t pad)
{
    uint64_t size = uint64_t{length} + pad;
    if (size > UINT32_MAX || uint64_t{str->len} + size > UINT32_MAX)
        return ZQSTR_ERR_NO_MEMORY;
    // Allocated before the chain is changed, so running out of memory leaves text and spare chunks
    // in place.
    zqstr_node* node = node_new(ctx, mobj, static_cast<uint32_t>(size));
    if (node == nullptr)
        return ZQSTR_ERR_NO_MEMORY;
    if (length > 0) {
        if (bytes != nullptr)
            std::memcpy(node->buf, bytes, length);
        else
            std::memset(node->buf, ' ', length);
    }
    if (pad > 0)
        std::memset(node->buf + length, ' ', pad);

    /* Every chunk before the new one must be full text: spare chunks go,
       and a partly used current chunk counts only its used bytes. */
    zqstr_node* spare = str->cur != nullptr ? str->cur->next : str->first;
    if (spare != nullptr) {
        str->last = spare->prev;
        if (str->last != nullptr)
            str->last->next = nullptr;
        else
            str->first = nullptr;
        // Counts the spares while they still exist; chain_free destroys the links this loop
        // follows.
        for (zqstr_node* n = spare; n != nullptr; n = n->next)
            --str->n_nodes;
        chain_free(ctx, mobj, spare);
    }
    // Shrinks only the recorded size: a chunk of 1,024 with 100 used becomes one of 100, and later
    // texts reuse no more than that.
    if (str->cur != nullptr)
        str->cur->size = str->cur_used;
    link_after_last(str, node, node, 1);
    str->cur = node;
    str->cur_used = node->size;
    str->len += node->size;
    return 0;
}

// The result stays the builder's memory. A joined chunk has exactly len + 1 bytes, so the next
// append overwrites its terminator and continues in another chunk; fetch the pointer again after
// any change.
char* zqstr_getstr(mem_ctx* ctx, rt_memobj* mobj, zqstr* str)
{
    if (str->n_nodes == 1 && str->cur == str->first && str->cur_used < str->cur->size)
        return str->cur->buf;
    zqstr_node* joined = node_new(ctx, mobj, str->len + 1);
    if (joined == nullptr)
        return nullptr;
    copy_text(str, joined->buf);
    joined->buf[str->len] = '\0';
    chain_free(ctx, mobj, str->first);
    str->first = str->last = str->cur = joined;
    str->cur_used = str->len;
    str->n_nodes = 1;
    return joined->buf;
}

// Leaves the builder unchanged and returns a separate allocation that the caller owns. prefix may
// be null when prefix_len is 0.
char* zqstr_getstr_with_prefix(mem_ctx* ctx, rt_memobj* mobj, zqstr* str, const char* prefix,
                               uint32_t prefix_len)
{
    uint64_t n = uint64_t{prefix_len} + str->len + 1;
    auto* out = static_cast<char*>(obj_alloc(ctx, mobj, n));
    if (out == nullptr)
        return nullptr;
    if (prefix_len > 0)
        std::memcpy(out, prefix, prefix_len);
    copy_text(str, out + prefix_len);
    out[n - 1] = '\0';
    return out;
}

int32_t zqstr_getstr_without_memobj(mem_ctx*, rt_memobj*, zqstr* str, char* buffer)
{
    copy_text(str, buffer);
    buffer[str->len] = '\0';
    return 0;
}

void zqstr_trunc(mem_ctx*, rt_memobj*, zqstr* str, uint32_t n)
{
    if (n > str->len)
        n = str->len;
    if (n == 0)
        return;
    str->len -= n;
    if (str->cur_used >= n) {
        str->cur_used -= n;
    } else {
        uint32_t need = n - str->cur_used;
        zqstr_node* node = str->cur->prev;
        // Stepping back cannot pass the first chunk, as n was limited to len. With chunks of 10
        // and 10 and 3 used in a third, removing 8 leaves need at 5 and ends at 5 used in the
        // second; the third becomes spare.
        while (node->size < need) {
            need -= node->size;
            node = node->prev;
        }
        str->cur = node;
        str->cur_used = node->size - need;
    }
    terminate_current(str);
}

int32_t zqstr_ltrunc(mem_ctx* ctx, rt_memobj* mobj, zqstr* str, uint32_t n)
{
    if (n > str->len)
        n = str->len;
    if (n == 0)
        return 0;
    // After this the text lies wholly in the first chunk, so cur_used equals len and the move
    // below covers all of it.
    if (str->cur != str->first && zqstr_getstr(ctx, mobj, str) == nullptr)
        return ZQSTR_ERR_NO_MEMORY;
    zqstr_node* cur = str->cur;
    std::memmove(cur->buf, cur->buf + n, str->cur_used - n);
    str->cur_used -= n;
    str->len -= n;
    terminate_current(str);
    return 0;
}

// Without a hit the result is the builder's own buffer; otherwise it is a new allocation, and the
// builder keeps the undoubled text. Callers must tell the two apart before freeing.
char* zqstr_dup_chr(mem_ctx* ctx, rt_memobj* mobj, zqstr* str, char c, uint32_t* length)
{
    char* text = zqstr_getstr(ctx, mobj, str);
    if (text == nullptr)
        return nullptr;
    uint32_t hits = 0;
    for (uint32_t i = 0; i < str->len; ++i)
        hits += text[i] == c;
    if (hits == 0) {
        if (length != nullptr)
            *length = str->len;
        return text;
    }
    auto* out = static_cast<char*>(obj_alloc(ctx, mobj, uint64_t{str->len} + hits + 1));
    if (out == nullptr)
        return nullptr;
    uint32_t n = dup_chr_with_length(text, str->len, out, 0, c);
    out[n] = '\0';
    if (length != nullptr)
        *length = n;
    return out;
}

// Unlinks the first chunk and hands it to the caller, who frees it with zqstr_free_data_node. Read
// cur_used beforehand if the chunk may be the current one: it is reset here, and node->size then
// gives capacity, not text length.
zqstr_node* zqstr_get_first_node(mem_ctx*, rt_memobj*, zqstr* str)
{
    zqstr_node* node = str->first;
    if (node == nullptr)
        return nullptr;
    if (node == str->cur) {
        /* Its used bytes were the whole text. */
        str->len = 0;
        str->cur = nullptr;
        str->cur_used = 0;
    } else if (str->cur != nullptr) {
        str->len -= node->size;
    }
    str->first = node->next;
    if (str->first != nullptr)
        str->first->prev = nullptr;
    else
        str->last = nullptr;
    --str->n_nodes;
    node->next = nullptr;
    return node;
}

void zqstr_free_data_node(rt_memobj* mobj, zqstr_node* node)
{
    if (node != nullptr)
        node_free(nullptr, mobj, node);
}

// Releases spare chunks too, but keeps the builder itself, which is then in the same state as one
// from zqstr_create_empty.
void zqstr_free_node(mem_ctx* ctx, rt_memobj* mobj, zqstr* str)
{
    chain_free(ctx, mobj, str->first);
    str->first = str->last = str->cur = nullptr;
    str->n_nodes = 0;
    str->len = 0;
    str->cur_used = 0;
}

void zqstr_free(mem_ctx* ctx, rt_memobj* mobj, zqstr* str)
{
    if (str == nullptr)
        return;
    zqstr_free_node(ctx, mobj, str);
    obj_free(ctx, mobj, str);
}

// Unlike the builder's appends, 0 here means nothing was added. With size 10 and 3 characters in
// dest, 4 more are accepted (9 < 10) and 5 are refused.
int32_t zq_strcat_with_len(char* dest, const char* text, uint32_t size)
{
    if (dest == nullptr || text == nullptr)
        return 0;
    size_t have = std::strlen(dest);
    size_t add = std::strlen(text);
    if (have + add + 2 >= size)
        return 0;
    std::memcpy(dest + have, text, add + 1);
    return 1;
}

}  // extern "C"
