/* The lexer's front ends: run the scanner over a text and hand out the
   word list (or the partial list and the kind of error), the walkers that
   pass over comments and white space, and the rebuilding of a text from
   its words. Every call owns its context and scanner; the list lives in
   the caller's heap. */
#include "statement/clex.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>


namespace {

/* The context holds a 32 KiB literal buffer: too large for every stack
   the callers run on, so it comes from the system allocator. */
struct ctx_holder {
    std::unique_ptr<clex_context> ctx{new (std::nothrow) clex_context};
};

} // namespace

int32_t clex_get_word_lst_low(mem_ctx* owner, mem_heap* heap, const char* text, int32_t escape,
                              int32_t code_page, int32_t back_quote, int32_t dquote_mode,
                              sqlword_lst** out, uint32_t* n_consts)
{
    ctx_holder h;
    clex_context* ctx = h.ctx.get();
    if (ctx == nullptr || text == nullptr)
        return 0;
    if (clex_init(owner, ctx, heap, escape, code_page, 1, back_quote, dquote_mode) != 0)
        return 0;
    if (clex_scan_text(ctx, text, std::strlen(text)) != 0)
        return 0;
    *out = ctx->lst;
    if (n_consts != nullptr)
        *n_consts = ctx->n_consts;
    return 1;
}

int32_t clex_get_word_lst(mem_ctx* owner, mem_heap* heap, const char* text, sqlword_lst** out)
{
    return clex_get_word_lst_low(owner, heap, text, 0, 0, 0, 0, out, nullptr);
}

int32_t clex_get_word_lst_without_escape_mark(mem_ctx* owner, mem_heap* heap, const char* text,
                                              int32_t dquote_mode, int32_t escape,
                                              int32_t code_page, sqlword_lst** out,
                                              uint32_t* n_consts)
{
    return clex_get_word_lst_low(owner, heap, text, escape, code_page, 0, dquote_mode, out,
                                 n_consts);
}

sqlword_lst* clex_get_word_lst_ex2(mem_ctx* owner, mem_heap* heap, const char* text,
                                   int32_t* comment_err, int32_t* err, int32_t nested_comment,
                                   int32_t* string_err, int32_t* ident_len_err)
{
    *comment_err = 0;
    *err = 1;
    *string_err = 0;
    *ident_len_err = 0;
    ctx_holder h;
    clex_context* ctx = h.ctx.get();
    if (ctx == nullptr || text == nullptr)
        return nullptr;
    if (clex_init(owner, ctx, heap, 0, 0, nested_comment, 0, 0) != 0)
        return nullptr;
    const int32_t rc = clex_scan_text(ctx, text, std::strlen(text));
    *err = rc != 0;
    *comment_err = rc == CLEX_ERR_COMMENT;
    *string_err = rc == CLEX_ERR_STRING;
    *ident_len_err = rc == CLEX_ERR_IDENT_LEN;
    return ctx->lst;
}

sqlword_lst* clex_get_word_lst_ex(mem_ctx* owner, mem_heap* heap, const char* text,
                                  int32_t* comment_err, int32_t* err, int32_t nested_comment,
                                  int32_t* string_err, int32_t* ident_len_err)
{
    sqlword_lst* lst = clex_get_word_lst_ex2(owner, heap, text, comment_err, err, nested_comment,
                                             string_err, ident_len_err);
    if (lst == nullptr || *err != 0)
        return lst;
    for (sqlword* w = lst->first; w != nullptr;) {
        sqlword* next = w->next;
        if (w->type == CLEX_COMMENT) {
            (w->prev != nullptr ? w->prev->next : lst->first) = next;
            (next != nullptr ? next->prev : lst->last) = w->prev;
            lst->count--;
        }
        w = next;
    }
    return lst;
}

int32_t clex_get_word_lst_with_bquote(const char* text, char* buf)
{
    if (buf == nullptr || text == nullptr)
        return 0;
    /* A fresh owner of the calling thread; the generator is seeded as the
       other users of this entry expect. */
    mem_ctx owner{};
    const auto addr = reinterpret_cast<uintptr_t>(&owner);
    const auto fold = static_cast<uint32_t>((uint64_t{addr} >> 32) ^ (addr & 0xFFFFFFFFu));
    std::srand(fold ^ static_cast<uint32_t>(std::time(nullptr)));
    mem_heap* heap = clex_mem_heap_create(&owner);
    if (heap == nullptr)
        return 0;
    sqlword_lst* lst = nullptr;
    int32_t ok = clex_get_word_lst_low(&owner, heap, text, 0, 0, 1, 0, &lst, nullptr);
    if (ok == 1)
        ok = clex_get_sql_by_word_lst(lst, buf);
    clex_mem_heap_free(&owner, heap);
    return ok;
}

int32_t clex_get_sql_by_word_lst(sqlword_lst* lst, char* buf)
{
    if (buf == nullptr)
        return 0;
    char* at = buf;
    for (sqlword* w = lst != nullptr ? lst->first : nullptr; w != nullptr; w = w->next) {
        std::memcpy(at, w->text, w->len);
        at += w->len;
    }
    *at = '\0';
    return 1;
}

int32_t clex_node_is_const(const sqlword* word)
{
    return word->type != CLEX_WORD && word->type != CLEX_MARK && word->type != CLEX_COMMENT;
}

int32_t clex_node_is_comment(const sqlword* word)
{
    return word->type == CLEX_COMMENT;
}

sqlword* clex_get_next_noncomment_node(sqlword* word)
{
    sqlword* w = word != nullptr ? word->next : nullptr;
    while (w != nullptr && w->type == CLEX_COMMENT)
        w = w->next;
    return w;
}

sqlword* clex_get_prev_noncomment_node(sqlword* word)
{
    sqlword* w = word != nullptr ? word->prev : nullptr;
    while (w != nullptr && w->type == CLEX_COMMENT)
        w = w->prev;
    return w;
}

sqlword* clex_get_first_noncomment_node(sqlword_lst* lst)
{
    sqlword* w = lst != nullptr ? lst->first : nullptr;
    while (w != nullptr && w->type == CLEX_COMMENT)
        w = w->next;
    return w;
}
