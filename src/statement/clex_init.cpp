/* The lexer context and the steps the scanner's actions call: adding a
   word to the list, collecting a literal, classifying an integer,
   unescaping a string body and recording an error. */
#include "statement/clex.h"

#include <cstring>

#include "scalar/code_page.h"

namespace {

// Sets up a lexer context and serves the scanner's rules from it: bytes of a literal gather in
// ctx->lit, finished words are linked to the end of ctx->lst, and an error is noted in ctx->err.
// clex_init has to run before the rest, since it creates the empty list and points lit at the
// buffer inside the context. Words and grown buffers are taken from ctx->heap and are not released
// here. An append that gets no memory answers CLEX_ERR_NO_MEMORY and leaves the list or the
// gathered literal as it was.
const char* error_text(int32_t code)
{
    switch (code) {
    case CLEX_ERR_BIT_STR: return "Bit string not terminated properly";
    case CLEX_ERR_HEX_STR: return "Hexadecimal integer not terminated properly";
    case CLEX_ERR_STRING: return "String  not terminated properly";
    case CLEX_ERR_IDENT_LEN: return "Invalid length for identifier";
    case CLEX_ERR_COMMENT: return "Comment not terminated properly";
    case CLEX_ERR_IDENT: return "Identifier not terminated properly";
    case CLEX_ERR_NO_MEMORY: return "Out of memory";
    default: return "";
    }
}

} // namespace

void clex_error_init(clex_error* err)
{
    err->code = 0;
    err->msg[0] = '\0';
    err->line = 0;
}

int32_t clex_init(mem_ctx* owner, clex_context* ctx, mem_heap* heap, int32_t escape,
                  int32_t code_page, int32_t nested_comment, int32_t back_quote,
                  int32_t dquote_mode)
{
    ctx->owner = owner;
    ctx->heap = heap;
    ctx->escape = escape;
    ctx->code_page = code_page;
    ctx->nested_comment = nested_comment;
    ctx->back_quote = back_quote;
    ctx->dquote_mode = dquote_mode;
    ctx->comment_depth = 0;
    ctx->continued = 0;
    ctx->input = nullptr;
    ctx->oom_jump = nullptr;
    ctx->n_consts = 0;
    clex_error_init(&ctx->err);
    // From here on lit points into the context itself, so a context must not be copied by value
    // once it is set up.
    clex_lit_reset(ctx);
    ctx->lst = static_cast<sqlword_lst*>(clex_mem_heap_alloc(owner, heap, sizeof(sqlword_lst)));
    if (ctx->lst == nullptr)
        return CLEX_ERR_NO_MEMORY;
    ctx->lst->count = 0;
    ctx->lst->first = nullptr;
    ctx->lst->last = nullptr;
    return 0;
}

void clex_lit_reset(clex_context* ctx)
{
    ctx->lit = ctx->lit_inline;
    ctx->lit_len = 0;
    ctx->lit_cap = CLEX_LIT_INLINE;
}

int32_t clex_set_error(clex_context* ctx, int32_t code, int32_t line)
{
    ctx->err.code = code;
    std::strncpy(ctx->err.msg, error_text(code), CLEX_MSG_SIZE - 1);
    ctx->err.msg[CLEX_MSG_SIZE - 1] = '\0';
    ctx->err.line = line;
    return code;
}

int32_t sqlword_lst_add_type(clex_context* ctx, const char* text, uint32_t len, uint8_t type)
{
    // Node, text and terminator share one block whose size is a uint32_t, so the sum is tested
    // before it can wrap.
    if (len > UINT32_MAX - sizeof(sqlword) - 1)
        return CLEX_ERR_NO_MEMORY;
    auto* word = static_cast<sqlword*>(clex_mem_heap_alloc(
        ctx->owner, ctx->heap, static_cast<uint32_t>(sizeof(sqlword) + len + 1)));
    if (word == nullptr)
        return CLEX_ERR_NO_MEMORY;
    word->text = reinterpret_cast<char*>(word + 1);
    if (len > 0)
        std::memcpy(word->text, text, len);
    word->text[len] = '\0';
    word->len = len;
    word->type = type;
    word->next = nullptr;
    sqlword_lst* lst = ctx->lst;
    word->prev = lst->last;
    if (lst->last != nullptr)
        lst->last->next = word;
    else
        lst->first = word;
    lst->last = word;
    lst->count++;
    // Types 1 to 5 are the constants: a CLEX_STR body counts, a CLEX_MARK word does not.
    if (type >= CLEX_INT && type <= CLEX_STR)
        ctx->n_consts++;
    return 0;
}

int32_t clex_addlit(const char* text, uint32_t len, clex_context* ctx)
{
    // The strict comparison keeps one byte spare: with 32760 bytes held in the inline 32767, 6
    // more fit and 7 make the buffer grow.
    if (uint64_t{ctx->lit_len} + len < ctx->lit_cap) {
        std::memcpy(ctx->lit + ctx->lit_len, text, len);
        ctx->lit_len += len;
        return 0;
    }
    // The growth is a multiple of 32767 larger than len, so the new piece fits whatever was held:
    // a len of 40000 adds 65534.
    uint64_t grow = len > CLEX_LIT_INLINE - 1
                        ? uint64_t{len} / CLEX_LIT_INLINE * CLEX_LIT_INLINE + CLEX_LIT_INLINE
                        : CLEX_LIT_INLINE;
    uint64_t cap = ctx->lit_cap + grow;
    if (cap > UINT32_MAX - 16)
        return CLEX_ERR_NO_MEMORY;
    auto* fresh = static_cast<char*>(
        clex_mem_heap_alloc(ctx->owner, ctx->heap, static_cast<uint32_t>(cap)));
    if (fresh == nullptr)
        return CLEX_ERR_NO_MEMORY;
    std::memcpy(fresh, ctx->lit, ctx->lit_len);
    std::memcpy(fresh + ctx->lit_len, text, len);
    ctx->lit = fresh;
    ctx->lit_cap = static_cast<uint32_t>(cap);
    ctx->lit_len += len;
    return 0;
}

// Leading zeros go, but a last digit stays: 007 becomes 7 and 000 becomes 0. Up to 18 digits fit
// in 64 bits; 19 digits can be compared as text because both sides are equally long, and
// 9223372036854775808 becomes CLEX_DEC. With more than 40 digits left the word is a CLEX_WORD and
// keeps its zeros.
int32_t clex_ret_integer(clex_context* ctx, const char* digits, uint32_t len)
{
    uint32_t skip = 0;
    while (skip + 1 < len && digits[skip] == '0')
        skip++;
    const char* d = digits + skip;
    const uint32_t n = len - skip;
    uint8_t type;
    if (n <= 18)
        type = CLEX_INT;
    else if (n == 19)
        type = std::memcmp(d, "9223372036854775807", 19) <= 0 ? CLEX_INT : CLEX_DEC;
    else if (n <= 40)
        type = CLEX_DEC;
    else
        return sqlword_lst_add_type(ctx, digits, len, CLEX_WORD);
    return sqlword_lst_add_type(ctx, d, n, type);
}

// Writing in place works because out never passes in: the body a''b of length 4 becomes a'b of
// length 3. No terminator is written, and \0 puts a zero byte into the body, so the caller must
// use the returned length.
uint32_t clex_scanstr(char* body, uint32_t len, int32_t code_page)
{
    uint32_t in = 0;
    uint32_t out = 0;
    while (in < len) {
        const auto c = static_cast<unsigned char>(body[in]);
        // Multibyte characters are copied whole, because a trail byte may equal a backslash and
        // would be taken for an escape.
        if (c >= 0x80) {
            int32_t n = encoding_mblen(code_page, body, in);
            if (n >= 2) {
                if (in + static_cast<uint32_t>(n) > len)
                    break;
                std::memmove(body + out, body + in, static_cast<size_t>(n));
                in += static_cast<uint32_t>(n);
                out += static_cast<uint32_t>(n);
                continue;
            }
        }
        if (c == '\'' && in + 1 < len && body[in + 1] == '\'') {
            body[out++] = '\'';
            in += 2;
        } else if (c == '\\' && in + 1 < len) {
            char e = body[in + 1];
            switch (e) {
            case '0': e = '\0'; break;
            case 'b': e = '\b'; break;
            case 'n': e = '\n'; break;
            case 'r': e = '\r'; break;
            case 't': e = '\t'; break;
            default: break;
            }
            body[out++] = e;
            in += 2;
        } else {
            body[out++] = static_cast<char>(c);
            in++;
        }
    }
    /* A multibyte character cut by the end stops the walk; its bytes stay. */
    while (in < len)
        body[out++] = body[in++];
    return out;
}
