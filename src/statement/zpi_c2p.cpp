/* Literal-to-parameter rewriting: walks the words of an SQL text, keeps
   its keywords, names and the literals that must stay text (LIMIT and
   ORDER BY operands, constant comparisons, ROWNUM bounds), and turns every
   other literal into a marker with a typed value and its description, so
   that the server sees one text for many literal variants. */
#include "statement/zpi_c2p.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text_util.h"
#include "client/mem_mgmt.h"
#include "client/zpi_con.h"
#include "client/zpi_stmt.h"
#include "client/zpi_type_maps.h"
#include "scalar/code_page.h"
#include "scalar/code_utf16.h"
#include "scalar/float_text.h"
#include "scalar/hex_text.h"
#include "types/int_text.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"
#include "statement/stmt_codes.h"
#include "statement/zpi_bind.h"
#include "statement/zpi_stmt_diag.h"

namespace {

// The lexer's heap starts in a stack buffer of this many bytes, set up in zpi_gen_c2p_sql.
constexpr uint32_t kScratchHeap = 8192;
// zpi_c2p_add_val writes one of these where a literal stood: kFeMarker under fe_mode, kMarker
// otherwise. kFeMarker brings its own blanks, so it stays apart from its neighbours whatever the
// rebuild mode.
constexpr char kMarker[] = "?";
constexpr char kFeMarker[] = " :<?> ";

// Moves the first used bytes into a new block of cap bytes and frees the old one. On failure the
// old block is neither freed nor changed and still belongs to the caller. With used 0 nothing is
// copied, which makes it a plain replacement.
void* grow(void* old, uint32_t used, uint64_t cap)
{
    // The capacities in zpi_c2p_info are 32-bit, so a larger size could not be recorded there.
    if (cap > UINT32_MAX)
        return nullptr;
    void* fresh = di_malloc(&zpi_mem_mgmt, cap, __FILE__, __LINE__);
    if (fresh == nullptr)
        return nullptr;
    if (old != nullptr) {
        std::memcpy(fresh, old, used);
        di_free(&zpi_mem_mgmt, old);
    }
    return fresh;
}

// Stores low byte first whatever the host's byte order, and byte by byte because the descriptor
// fields start at the unaligned offsets 1, 5 and 9. get32 is its inverse.
void put32(uint8_t* p, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t get32(const uint8_t* p)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; i++)
        u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

// Compares a whole word without regard to case. Brackets, commas and semicolons are CLEX_WORD too,
// so they are tested the same way. A null word matches nothing, which lets the lookahead code pass
// on the end of the list unchecked.
bool is(const sqlword* w, const char* text)
{
    return w != nullptr && w->type == CLEX_WORD && std::strlen(text) == w->len &&
           strncasecmp(w->text, text, w->len) == 0;
}

bool is_any(const sqlword* w, std::initializer_list<const char*> texts)
{
    for (const char* t : texts) {
        if (is(w, t))
            return true;
    }
    return false;
}

// Steps over blanks and comments, which the lexer delivers as CLEX_COMMENT words, so that matching
// does not depend on the layout of the text.
sqlword* next_nc(sqlword* w) { return clex_get_next_noncomment_node(w); }

/* A qualifier of a typed literal and its optional precision; the last
   word, or null when the words do not make one. */
sqlword* match_qualifier(sqlword* w)
{
    if (!is_any(w, {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"}))
        return nullptr;
    // Without a bracket the qualifier is the bare word, as in DAY. Once a bracket opens, the words
    // must complete one of the accepted forms, or the whole match fails.
    sqlword* open = next_nc(w);
    if (!is(open, "("))
        return w;
    sqlword* a = next_nc(open);
    sqlword* b = a != nullptr ? next_nc(a) : nullptr;
    if (a == nullptr || b == nullptr)
        return nullptr;
    // Forms that start with a number: (3), (8 CHAR) or (8 BYTE), and (2, 6). The closing bracket
    // is returned as the last word, so the caller can go on right behind it.
    if (a->type == CLEX_INT) {
        if (is(b, ")"))
            return b;
        sqlword* c = next_nc(b);
        if (is_any(b, {"CHAR", "BYTE"}) && is(c, ")"))
            return c;
        sqlword* d = c != nullptr ? next_nc(c) : nullptr;
        if (is(b, ",") && c != nullptr && c->type == CLEX_INT && is(d, ")"))
            return d;
        return nullptr;
    }
    // The remaining form has a star for the first number, as in (*, 6).
    sqlword* c = next_nc(b);
    sqlword* d = c != nullptr ? next_nc(c) : nullptr;
    if (is(a, "*") && is(b, ",") && c != nullptr && c->type == CLEX_INT && is(d, ")"))
        return d;
    return nullptr;
}

/* A quoted string: mark, body, mark; the closing mark or null. */
sqlword* match_quoted(sqlword* w)
{
    if (w == nullptr || w->type != CLEX_MARK || w->len != 1 || w->text[0] != '\'')
        return nullptr;
    // The body is taken through next rather than next_nc: mark, body and mark have to be direct
    // neighbours in the list.
    sqlword* body = w->next;
    if (body == nullptr || body->type != CLEX_STR)
        return nullptr;
    sqlword* close = body->next;
    return close != nullptr && close->type == CLEX_MARK ? close : nullptr;
}

/* An optional "TO qualifier" after w: the last word (w itself when TO does
   not follow), or null for a TO without a qualifier. */
sqlword* match_to(sqlword* w)
{
    sqlword* to = next_nc(w);
    if (!is(to, "TO"))
        return w;
    return match_qualifier(next_nc(to));
}

/* A typed literal starting at w: its last word, or null. */
sqlword* match_typed(sqlword* w)
{
    sqlword* last = nullptr;
    // These types need only the quoted string, with an optional TO qualifier behind it. INTERVAL
    // also takes a sign before the string and requires a qualifier after it, as in INTERVAL '1'
    // DAY TO SECOND(3).
    if (is_any(w, {"DATETIME", "TIMESTAMP", "DATE", "TIME"})) {
        sqlword* close = match_quoted(next_nc(w));
        last = close != nullptr ? match_to(close) : nullptr;
    } else if (is(w, "INTERVAL")) {
        sqlword* q = next_nc(w);
        if (q != nullptr && q->type == CLEX_WORD && (q->text[0] == '+' || q->text[0] == '-'))
            q = next_nc(q);
        sqlword* close = match_quoted(q);
        sqlword* qual = close != nullptr ? match_qualifier(next_nc(close)) : nullptr;
        last = qual != nullptr ? match_to(qual) : nullptr;
    }
    return last != nullptr && next_nc(last) != nullptr ? last : nullptr;
}

// Appends items to the text and values of st. An item is one word, a range kept together or one
// marker. For a = 5, mode 0 yields "a = ?" and mode 1 the same with a blank at the end. Mode -1
// adds no blanks itself, because the source's own blanks and comments are copied. A nonzero result
// from any method ends the rewrite.
struct walk {
    zpi_c2p_info* st;
    bool any = false; /* an item was appended: mode 0 separates the next */

    int32_t word(const char* text, uint32_t len)
    {
        return zpi_c2p_add_word(st, text, len);
    }
    /* Before an item: mode 0 puts one blank between items. */
    int32_t before()
    {
        if (st->rebuild_mode == 0 && any)
            return word(" ", 1);
        return 0;
    }
    /* After an item: mode 1 puts one blank behind it. */
    int32_t after()
    {
        any = true;
        if (st->rebuild_mode == 1 && !st->minus)
            return word(" ", 1);
        return 0;
    }
    /* Words from..to as text; blanks and comments inside only in mode -1. */
    int32_t text_range(sqlword* from, sqlword* to, bool dup_strings)
    {
        if (before() != 0)
            return -1;
        // In modes 0 and 1 the words of a range are joined without blanks, so 1 = 1 comes out as
        // 1=1. The word to must be reachable from the word from through next, since the loop has
        // no other end.
        for (sqlword* w = from;; w = w->next) {
            if (w->type != CLEX_COMMENT || st->rebuild_mode == -1) {
                int32_t rc = w->type == CLEX_STR && dup_strings ? doubled(w) : word(w->text, w->len);
                if (rc != 0)
                    return -1;
            }
            if (w == to)
                break;
        }
        return after();
    }
    int32_t doubled(const sqlword* w)
    {
        // A byte of the body becomes at most two, so bodies of up to 512 bytes fit the local
        // buffer exactly. Longer ones get a heap buffer sized by the same rule, which is freed
        // after word has copied it.
        char local[1024];
        char* buf = local;
        if (w->len > 512) {
            buf = static_cast<char*>(di_malloc(&zpi_mem_mgmt, uint64_t{w->len} * 2 + 1, __FILE__,
                                               __LINE__));
            if (buf == nullptr)
                return -1;
        }
        /* An unescaped body also gets its backslashes and NULs escaped
           again, so that the text means what the application wrote. */
        uint32_t n = 0;
        for (uint32_t i = 0; i < w->len; i++) {
            const char c = w->text[i];
            if (c == '\\' || c == '\0') {
                buf[n++] = '\\';
                buf[n++] = c == '\0' ? '0' : c;
            } else {
                buf[n++] = c;
                if (c == '\'')
                    buf[n++] = '\'';
            }
        }
        const int32_t rc = word(buf, n);
        if (buf != local)
            di_free(&zpi_mem_mgmt, buf);
        return rc;
    }
    int32_t value(const char* text, uint32_t len, uint8_t type)
    {
        if (before() != 0 || zpi_c2p_add_val(st, text, len, type) != 0)
            return -1;
        // The check runs after the literal is added: exactly ZPI_C2P_MAX_LITERALS are accepted,
        // and one more makes the whole rewrite fail.
        if (st->n_lits > ZPI_C2P_MAX_LITERALS)
            return -1;
        return after();
    }
};

// Only the word itself is looked at, so a statement that opens with anything else, a bracket for
// instance, counts as ZPI_C2P_NONE.
int32_t kind_of(const sqlword* w)
{
    static const struct {
        const char* name;
        int32_t kind;
    } kinds[] = {{"INSERT", ZPI_C2P_INSERT}, {"UPDATE", ZPI_C2P_UPDATE},
                 {"SELECT", ZPI_C2P_SELECT}, {"DELETE", ZPI_C2P_DELETE},
                 {"EXPLAIN", ZPI_C2P_EXPLAIN}, {"CALL", ZPI_C2P_CALL}};
    for (const auto& k : kinds) {
        if (is(w, k.name))
            return k.kind;
    }
    return ZPI_C2P_NONE;
}

/* The string body of a literal as its value: with the escape option the
   lexer has unescaped it; without, its doubled quotes still stand for one. */
std::string body_value(const zpi_c2p_info* st, const sqlword* body)
{
    std::string v(body->text, body->len);
    if (st->lex_opt == 0 && body->type == CLEX_STR) {
        std::string out;
        // Keeps the first quote of a pair and skips the second: the body it''s becomes it's. A
        // single quote without a partner is kept as it is.
        for (size_t i = 0; i < v.size(); i++) {
            out += v[i];
            if (v[i] == '\'' && i + 1 < v.size() && v[i + 1] == '\'')
                i++;
        }
        return out;
    }
    return v;
}

// Goes through the word list once, filling text, values and descriptions. Returns 0 for a finished
// rewrite, -1 as soon as a step fails, and -2 when a statement starts with a word kind_of does not
// know or the text holds no statement. The callee state in st must be fresh, as only the clause
// and limit tracking is local.
int32_t run_walk(zpi_c2p_info* st, sqlword_lst* lst)
{
    walk wk{st};
    int32_t result = 0;
    // 0 outside a clause, 1 right after ORDER or GROUP, 2 once BY has followed. The value 2 lasts
    // until a semicolon or the next ORDER or GROUP, so numbers and quoted strings later in the
    // same statement stay text too.
    int clause = 0;
    bool limit = false;
    // Branches that take several words set w to the last one they used, and the loop step then
    // moves on to the word behind it.
    for (sqlword* w = lst->first; w != nullptr; w = w->next) {
        if (w->type == CLEX_COMMENT) {
            if (st->rebuild_mode == -1 && wk.word(w->text, w->len) != 0)
                return -1;
            continue;
        }
        // Comments were skipped above, so BY is still recognised with blanks or a comment between
        // it and ORDER. Any other word drops the state back to 0.
        if (clause == 1)
            clause = is(w, "BY") ? 2 : 0;
        // String bodies are consumed together with their marks further down. One met by itself is
        // a word order the walk has no rule for.
        if (w->type == CLEX_STR)
            return -1;
        // The first word of each statement decides its kind. EXPLAIN does not settle it: the next
        // word is looked up as well, so EXPLAIN SELECT ends as ZPI_C2P_SELECT with as_exec still
        // set.
        if (w->type == CLEX_WORD && (st->kind == ZPI_C2P_NONE || st->kind == ZPI_C2P_EXPLAIN)) {
            const int32_t k = kind_of(w);
            if (k == ZPI_C2P_NONE) {
                // The word is left out of the text and the walk goes on, but result is not reset
                // later. One unknown statement therefore gives -2 for the whole text, even if the
                // others could be rewritten.
                result = -2;
                continue;
            }
            st->kind = static_cast<uint16_t>(k);
            if (k == ZPI_C2P_EXPLAIN)
                st->as_exec = 1;
            if (wk.text_range(w, w, false) != 0)
                return -1;
            continue;
        }
        if (w->type == CLEX_WORD) {
            // A complete typed literal becomes one string value that includes its type word and
            // qualifier, so a single marker replaces all of its words. This has to come before the
            // keyword handling below, which would copy the type word as text.
            if (sqlword* last = match_typed(w); last != nullptr) {
                std::string joined;
                for (sqlword* x = w;; x = next_nc(x)) {
                    if (!joined.empty())
                        joined += ' ';
                    joined.append(x->text, x->len);
                    if (x == last)
                        break;
                }
                if (wk.value(joined.data(), static_cast<uint32_t>(joined.size()), CLEX_STR) != 0)
                    return -1;
                w = last;
                continue;
            }
            /* An incomplete typed literal, or one that ends the text, keeps
               its string as text: a marker behind the type word would not
               be SQL. */
            if (is_any(w, {"DATETIME", "TIMESTAMP", "DATE", "TIME", "INTERVAL"})) {
                sqlword* q = next_nc(w);
                sqlword* close = match_quoted(q);
                if (close != nullptr) {
                    if (wk.text_range(w, close, st->lex_opt != 0) != 0)
                        return -1;
                    w = close;
                    continue;
                }
            }
            sqlword* constant = nullptr;
            if (is(w, "LIMIT")) {
                limit = true;
            } else if (is(w, ";")) {
                // The next statement starts anew: its first word is looked up again, and LIMIT or
                // ORDER BY of the previous one no longer holds its literals back.
                st->kind = ZPI_C2P_NONE;
                clause = 0;
                limit = false;
            } else if (is(w, "-") && clause == 0 && !limit) {
                // Behind an opening bracket, a comma, a comparison or WHERE, a minus before a
                // number is a sign and not a subtraction. It is kept out of the text and noted in
                // st->minus for zpi_c2p_add_val: a = -5 yields one marker with the value -5, while
                // a - 5 keeps its minus and yields the value 5.
                sqlword* prev = clex_get_prev_noncomment_node(w);
                sqlword* next = next_nc(w);
                if (is_any(prev, {"(", ",", "<", "=", ">", "<=", "<>", ">=", "!=", "where"}) &&
                    next != nullptr &&
                    (next->type == CLEX_INT || next->type == CLEX_FLOAT || next->type == CLEX_DEC)) {
                    st->minus = 1;
                    continue;
                }
            } else if (is(w, "ROWNUM") && zpi_opt_deal_val_node_as_normal(w, &constant)) {
                if (wk.text_range(w, constant, false) != 0)
                    return -1;
                w = constant;
                continue;
            } else if (is_any(w, {"ORDER", "GROUP"})) {
                clause = 1;
            }
            if (wk.text_range(w, w, false) != 0)
                return -1;
            continue;
        }
        if (w->type >= CLEX_INT && w->type <= CLEX_DEC) {
            // A number compared with another constant stays text together with the operator and
            // that constant, as in WHERE 1 = 1. In 1 = a the right side is no constant, so the 1
            // becomes a marker.
            sqlword* constant = nullptr;
            if (limit || clause == 2) {
                if (wk.text_range(w, w, false) != 0)
                    return -1;
            } else if (zpi_opt_deal_val_node_as_normal(w, &constant)) {
                if (wk.text_range(w, constant, false) != 0)
                    return -1;
                w = constant;
            } else if (wk.value(w->text, w->len, w->type) != 0) {
                return -1;
            }
            continue;
        }
        /* A quote or bracket mark with its body and closing mark. */
        sqlword* body = w->next;
        // Words, numbers, comments and bare strings were handled above, so w is a mark here and
        // needs both a body and a closing word behind it.
        sqlword* close = body != nullptr ? body->next : nullptr;
        if (body == nullptr || close == nullptr)
            return -1;
        // A body of type CLEX_WORD is a quoted name, which cannot be replaced by a parameter.
        if (limit || clause == 2 || body->type == CLEX_WORD) {
            /* Without the escape option a body still holds its doubled quotes. */
            if (wk.text_range(w, close, st->lex_opt != 0) != 0)
                return -1;
        } else {
            const std::string v = body_value(st, body);
            if (wk.value(v.data(), static_cast<uint32_t>(v.size()), body->type) != 0)
                return -1;
        }
        w = close;
    }
    /* Blanks and comments alone name no statement. */
    return st->n_lits == 0 && st->kind == ZPI_C2P_NONE && !wk.any ? -2 : result;
}

int32_t convert_text(const zpi_c2p_info* st, const char* text, uint32_t len, char* out,
                     uint32_t room, uint32_t* out_len)
{
    uint64_t chars = 0;
    int64_t used = 0;
    int64_t written = 0;
    int32_t rc = 0;
    int32_t fail = 0;
    // The converters report how much input they used and how much output they wrote. A result
    // counts only if all of the input was used, so a character cut off at the end of the literal
    // is an error and not silently dropped.
    switch (zpi_get_cnvt_mode(st->client_code, st->server_code)) {
    case ZPI_CNVT_UTF8_TO_LOCAL:
        rc = zq_UtfToLocal_ex(text, len, st->server_code, out, room, &chars, &used, &written);
        fail = ZPI_E_UTF_NOT_INTEGRATED;
        break;
    case ZPI_CNVT_LOCAL_TO_UTF8:
        rc = zq_LocalToUtf_ex(text, len, st->client_code, out, room, &chars, &used, &written);
        fail = ZPI_E_STR_NOT_INTEGRATED;
        break;
    case ZPI_CNVT_GBK_TO_GB18030:
        rc = zq_GbkToGb18030_ex(text, len, out, room, &chars, &used, &written);
        fail = ZPI_E_STR_NOT_INTEGRATED;
        break;
    default:
        // No conversion is needed in this case, but the room limit applies as it does to the
        // converted forms.
        if (len > room)
            return ZPI_E_STR_TRUNCATED;
        std::memcpy(out, text, len);
        *out_len = len;
        return 0;
    }
    if (rc == ZQ_CVT_OUTPUT_FULL)
        return ZPI_E_STR_TRUNCATED;
    if (rc != ZQ_CVT_OK || used != static_cast<int64_t>(len))
        return fail;
    *out_len = static_cast<uint32_t>(written);
    return 0;
}

} // namespace

extern "C" {

void zpi_init_c2p_info_low(zpi_c2p_info* st, int32_t client_code, int32_t server_code,
                           uint8_t lex_opt, uint8_t fe_mode, uint8_t num_as_dec,
                           int32_t rebuild_mode)
{
    // Clears the buffer pointers without freeing them. Buffers from an earlier use must be
    // released with zpi_free_c2p_ptrs first, as zpi_stmt_new_c2p_info does.
    std::memset(st, 0, sizeof *st);
    st->client_code = client_code;
    st->server_code = server_code;
    st->lex_opt = lex_opt;
    st->lex_code = client_code;
    st->fe_mode = fe_mode;
    st->num_as_dec = num_as_dec;
    st->rebuild_mode = rebuild_mode;
}

void zpi_init_c2p_info(zpi_stmt* stmt)
{
    zpi_con* con = stmt->con;
    // Without a primary the escape option is off. Any configured rebuild mode other than 0 or 1 is
    // taken as -1, which keeps the source's blanks and comments.
    const uint8_t lex_opt = con->primary != nullptr ? con->primary->key.lit2param_con : 0;
    const int32_t mode = con->conf.c2p_rebuild_mode;
    zpi_init_c2p_info_low(stmt->c2p, stmt->code_page, con->cnvt_info.server_code, lex_opt,
                          con->fe_mode, 0, mode == 0 || mode == 1 ? mode : -1);
}

// Releases the four buffers and zeroes their sizes and counts together, so a later append starts
// by allocating. The settings from the init call stay in place.
void zpi_free_c2p_ptrs(zpi_c2p_info* st)
{
    for (void* p : {static_cast<void*>(st->text), static_cast<void*>(st->vals),
                    static_cast<void*>(st->descs), static_cast<void*>(st->inds)}) {
        if (p != nullptr)
            di_free(&zpi_mem_mgmt, p);
    }
    st->text = nullptr;
    st->vals = nullptr;
    st->descs = nullptr;
    st->inds = nullptr;
    st->text_cap = st->text_len = st->vals_cap = st->vals_used = 0;
    st->descs_cap = st->descs_used = st->n_lits = 0;
}

void zpi_destroy_c2p_info(zpi_c2p_info* st)
{
    if (st == nullptr)
        return;
    zpi_free_c2p_ptrs(st);
    di_free(&zpi_mem_mgmt, st);
}

int32_t zpi_stmt_new_c2p_info(zpi_stmt* stmt)
{
    if (stmt->c2p == nullptr) {
        stmt->c2p = static_cast<zpi_c2p_info*>(
            di_malloc(&zpi_mem_mgmt, sizeof(zpi_c2p_info), __FILE__, __LINE__));
        if (stmt->c2p == nullptr)
            return ZPI_E_OUT_OF_MEMORY;
        std::memset(stmt->c2p, 0, sizeof(zpi_c2p_info));
    } else {
        // The order matters: unbinding finds the literals' records by comparing their pointers
        // with the address ranges of vals and inds, so both arrays must still exist.
        zpi_c2p_unbind_literals(stmt);
        zpi_free_c2p_ptrs(stmt->c2p);
    }
    zpi_init_c2p_info(stmt);
    return 0;
}

void zpi_stmt_free_c2p_info(zpi_stmt* stmt)
{
    if (stmt->c2p == nullptr)
        return;
    // Unbind first, for the same reason as in zpi_stmt_new_c2p_info; otherwise the parameter
    // records would go on pointing into freed memory.
    zpi_c2p_unbind_literals(stmt);
    zpi_destroy_c2p_info(stmt->c2p);
    stmt->c2p = nullptr;
}

void zpi_c2p_unbind_literals(zpi_stmt* stmt)
{
    const zpi_c2p_info* st = stmt->c2p;
    // inds is set by zpi_c2p_bind_literals before its first binding, so a null here means that no
    // literal has been bound.
    if (st == nullptr || st->inds == nullptr)
        return;
    // A half-open range test on integer addresses, since the pointers compared may belong to
    // unrelated objects. A null base matches nothing.
    const auto within = [](const void* p, const void* base, uint64_t bytes) {
        const auto at = reinterpret_cast<uintptr_t>(p);
        const auto from = reinterpret_cast<uintptr_t>(base);
        return base != nullptr && at >= from && at < from + bytes;
    };
    for (zpi_desc* apd : {stmt->cur_apd, &stmt->apd2}) {
        if (apd == nullptr)
            continue;
        // Ends as the number of the last record that is not a literal's. With literals in 1 and 2
        // and an application binding in 3, it is 3: the first two are only reset. With literals
        // alone it is 0 and the descriptor becomes empty.
        uint16_t keep = 0;
        for (uint16_t i = 1; i <= apd->count; i++) {
            zpi_ad_rec* rec = zpi_desc_ad_rec(apd, i);
            if (within(rec->data_ptr, st->vals, st->vals_cap) ||
                within(rec->indicator_ptr, st->inds, uint64_t{st->n_lits} * sizeof(int64_t)))
                zpi_init_ad_rec(apd, rec);
            else
                keep = i;
        }
        /* Records of the literals at the end go with them; the
           application's own stay where it put them. */
        zpi_set_desc_count(apd, keep);
    }
}

int32_t zpi_c2p_bind_literals(zpi_stmt* stmt)
{
    zpi_c2p_info* st = stmt->c2p;
    if (st == nullptr || st->n_lits == 0)
        return 0;
    // The bindings are given the addresses of these entries, so the array belongs to st and lives
    // as long as they do. It is allocated before anything is released, so running out of memory
    // leaves the earlier bindings intact.
    auto* inds = static_cast<int64_t*>(
        di_malloc(&zpi_mem_mgmt, uint64_t{st->n_lits} * sizeof(int64_t), __FILE__, __LINE__));
    if (inds == nullptr)
        return zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
    /* No binding may keep pointing at the array this one replaces. */
    zpi_c2p_unbind_literals(stmt);
    if (st->inds != nullptr)
        di_free(&zpi_mem_mgmt, st->inds);
    st->inds = inds;
    // Descriptions have a fixed size and are indexed, while values vary in length and are walked:
    // two length bytes, low byte first, then the data. The INTEGER 5 is stored as 4 0 5 0 0 0, and
    // the next value starts 6 bytes further on.
    uint8_t* value = st->vals;
    for (uint32_t i = 0; i < st->n_lits; i++) {
        const uint8_t* desc = st->descs + i * ZPI_C2P_DESC_SIZE;
        const int32_t type = get32(desc + 1);
        const int32_t scale = get32(desc + 9);
        const uint32_t len = value[0] | static_cast<uint32_t>(value[1]) << 8;
        inds[i] = len;
        // Literal i becomes parameter i + 1, in the order of the markers in the text. If a call
        // fails, the earlier literals remain bound, and zpi_c2p_unbind_literals can still find
        // them through st->inds.
        const int32_t rc = zpi_bind_param_low(
            stmt, static_cast<uint16_t>(i + 1), ZSQL_PARAM_INPUT,
            static_cast<int16_t>(zpi_dtype_ctype_mapping(type, scale)), static_cast<int16_t>(type),
            len, static_cast<int16_t>(scale), value + 2, len, &inds[i], nullptr, 0);
        if (rc != 0)
            return rc;
        value += 2 + len;
    }
    return 0;
}

int32_t zpi_c2p_add_word(zpi_c2p_info* st, const char* bytes, uint32_t len)
{
    // The extra byte is for the closing NUL, which is rewritten after each append and not counted
    // in text_len. Growth adds 2048 bytes beyond the old text and the new word, so short words do
    // not reallocate each time.
    if (uint64_t{st->text_len} + len + 1 > st->text_cap) {
        const uint64_t cap = uint64_t{len} + st->text_len + 2048;
        void* fresh = grow(st->text, st->text_len, cap);
        if (fresh == nullptr)
            return ZPI_E_OUT_OF_MEMORY;
        st->text = static_cast<char*>(fresh);
        st->text_cap = static_cast<uint32_t>(cap);
    }
    std::memcpy(st->text + st->text_len, bytes, len);
    st->text_len += len;
    st->text[st->text_len] = '\0';
    return 0;
}

int32_t zpi_c2p_add_val(zpi_c2p_info* st, const char* text, uint32_t len, uint8_t type)
{
    // Makes room for one description before the literal is parsed. The subtraction cannot wrap,
    // because descs_used never exceeds descs_cap.
    if (st->descs_cap - st->descs_used < ZPI_C2P_DESC_SIZE) {
        void* fresh = grow(st->descs, st->descs_used, uint64_t{st->descs_cap} + 2048);
        if (fresh == nullptr)
            return ZPI_E_OUT_OF_MEMORY;
        st->descs = static_cast<uint8_t*>(fresh);
        st->descs_cap += 2048;
    }
    uint8_t small[XDEC_VALUE_SIZE + 8];
    std::string big;
    const uint8_t* value = small;
    uint32_t vlen = 0;
    int32_t svr_type = 0;
    int32_t prec = 0;
    const bool minus = st->minus != 0;
    // The sign belongs to this literal only, so it is taken over and cleared before anything can
    // fail.
    st->minus = 0;
    // With num_as_dec all plain numbers get the DEC type, so 5 and 5.0 lead to the same parameter
    // type. Under fe_mode the option has no effect.
    if ((type == CLEX_INT || type == CLEX_FLOAT) && st->num_as_dec && !st->fe_mode)
        type = CLEX_DEC;
    switch (type) {
    case CLEX_INT: {
        int64_t v = 0;
        if (str2int64(text, len, &v) != 0)
            return ZPI_E_CONVERT_FAILURE;
        if (minus)
            v = -v;
        // The sign is applied before the type is chosen. Thus -2147483648 still fits INTEGER with
        // 4 bytes, while 2147483648 without the sign becomes a BIGINT with 8.
        if (v >= INT32_MIN && v <= INT32_MAX) {
            svr_type = ZPI_C2P_INTEGER;
            prec = vlen = 4;
        } else {
            svr_type = ZPI_C2P_BIGINT;
            prec = vlen = 8;
        }
        for (uint32_t i = 0; i < vlen; i++)
            small[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
        break;
    }
    case CLEX_HEX: {
        // Room for a 4-byte length and one byte per two digits, rounded up: three digits need 2
        // data bytes. The length is read back from the front, and the value starts behind it.
        big.resize(4 + (uint64_t{len} + 1) / 2);
        auto* raw = reinterpret_cast<uint8_t*>(big.data());
        if (nbin_from_char_ex(text, len, raw, 1) != 0)
            return ZPI_E_CONVERT_FAILURE;
        std::memcpy(&vlen, raw, 4);
        if (vlen > ZPI_C2P_MAX_VALUE)
            return ZPI_E_STR_TRUNCATED;
        value = raw + 4;
        svr_type = ZPI_C2P_VARBINARY;
        prec = ZPI_C2P_MAX_VALUE;
        break;
    }
    case CLEX_FLOAT: {
        double d = 0;
        if (zq_double_from_char(text, len, &d, 1) != 0)
            return ZPI_E_CONVERT_FAILURE;
        if (minus)
            d = -d;
        uint64_t bits;
        // The bit pattern is copied into an integer so that it can be written low byte first, like
        // the integers above.
        std::memcpy(&bits, &d, 8);
        for (int i = 0; i < 8; i++)
            small[i] = static_cast<uint8_t>(bits >> (8 * i));
        vlen = 8;
        svr_type = ZPI_C2P_DOUBLE;
        prec = 8;
        break;
    }
    case CLEX_DEC:
        if (st->fe_mode) {
            // fe_mode sends a decimal as its own characters with the sign put back in front, typed
            // as VARCHAR; no numeric conversion takes place.
            big = minus ? "-" : "";
            big.append(text, len);
            value = reinterpret_cast<const uint8_t*>(big.data());
            vlen = static_cast<uint32_t>(big.size());
            svr_type = ZPI_C2P_VARCHAR;
            prec = ZPI_C2P_MAX_VALUE;
        } else {
            xdec x;
            if (xdec_from_char(&x, text, len) < 0)
                return ZPI_E_CONVERT_FAILURE;
            if (minus && xdec_neg(&x, &x) != 0)
                return ZPI_E_OUT_OF_RANGE;
            if (xdec_write_to_rec(nullptr, &x, small, &vlen) != 0)
                return ZPI_E_OUT_OF_RANGE;
            svr_type = ZPI_C2P_DEC;
            prec = 0;
        }
        break;
    case CLEX_STR:
        svr_type = ZPI_C2P_VARCHAR;
        prec = ZPI_C2P_MAX_VALUE;
        if (st->fe_mode) {
            if (len > ZPI_C2P_MAX_VALUE)
                return ZPI_E_STR_TRUNCATED;
            value = reinterpret_cast<const uint8_t*>(text);
            vlen = len;
        } else {
            // The string is converted from the client's to the server's code here, and the length
            // limit applies to the converted bytes. A text that grows in conversion can thus be
            // refused although its source was short enough.
            big.resize(ZPI_C2P_MAX_VALUE + 8);
            if (const int32_t rc = convert_text(st, text, len, big.data(), ZPI_C2P_MAX_VALUE, &vlen);
                rc != 0)
                return rc;
            value = reinterpret_cast<const uint8_t*>(big.data());
        }
        break;
    default:
        return ZPI_E_CONVERT_FAILURE;
    }

    // The description is written behind the counted ones: a zero byte, then type, precision and
    // scale of four bytes each. It does not count until descs_used moves at the end.
    uint8_t* d = st->descs + st->descs_used;
    d[0] = 0;
    put32(d + 1, svr_type);
    put32(d + 5, prec);
    put32(d + 9, 0);
    // The value takes two length bytes plus its data. When it does not fit, the new capacity
    // leaves 8192 bytes free behind it.
    if (uint64_t{st->vals_used} + 2 + vlen > st->vals_cap) {
        const uint64_t cap = uint64_t{st->vals_used} + vlen + 8194;
        void* fresh = grow(st->vals, st->vals_used, cap);
        if (fresh == nullptr)
            return ZPI_E_OUT_OF_MEMORY;
        st->vals = static_cast<uint8_t*>(fresh);
        st->vals_cap = static_cast<uint32_t>(cap);
    }
    uint8_t* v = st->vals + st->vals_used;
    v[0] = static_cast<uint8_t>(vlen);
    v[1] = static_cast<uint8_t>(vlen >> 8);
    std::memcpy(v + 2, value, vlen);
    const char* marker = st->fe_mode ? kFeMarker : kMarker;
    if (const int32_t rc = zpi_c2p_add_word(st, marker, static_cast<uint32_t>(std::strlen(marker)));
        rc != 0)
        return rc;
    // The counters move only after value, description and marker are all in place, so a failure
    // before this point leaves no half-added literal for zpi_c2p_bind_literals to read.
    st->descs_used += ZPI_C2P_DESC_SIZE;
    st->vals_used += 2 + vlen;
    st->n_lits++;
    return 0;
}

int32_t zpi_opt_node_is_op(const char* text, uint32_t len, uint8_t type)
{
    if (type != CLEX_WORD)
        return 0;
    static const char* const ops[] = {"<", "=", ">", "<=", "<>", ">=", "!="};
    for (const char* op : ops) {
        // Length is compared first, so "<" does not match the beginning of "<=".
        if (std::strlen(op) == len && std::memcmp(op, text, len) == 0)
            return 1;
    }
    return 0;
}

int32_t zpi_opt_deal_val_node_as_normal(sqlword* word, sqlword** constant)
{
    // Looks for word, comparison operator, constant, with comments between them ignored. For
    // ROWNUM <= 10 it returns 1 and sets constant to the 10, so the caller can copy the whole
    // range as text. When it returns 0, constant is left untouched.
    sqlword* op = clex_get_next_noncomment_node(word);
    if (op == nullptr || !zpi_opt_node_is_op(op->text, op->len, op->type))
        return 0;
    sqlword* c = clex_get_next_noncomment_node(op);
    if (c == nullptr || !clex_node_is_const(c))
        return 0;
    *constant = c;
    return 1;
}

int32_t zpi_gen_c2p_sql(zpi_c2p_info* st, const char* sql)
{
    // The word list lives in this heap, which is freed before returning. Nothing in st may point
    // into it, which is why words and values are copied into buffers of their own.
    alignas(16) char scratch[kScratchHeap];
    mem_heap* heap = clex_mem_heap_create_fast(nullptr, sizeof scratch, scratch);
    if (heap == nullptr)
        return -1;
    sqlword_lst* lst = nullptr;
    int32_t rc = -1;
    if (clex_get_word_lst_without_escape_mark(nullptr, heap, sql, 0, st->lex_opt, st->lex_code,
                                              &lst, nullptr) != 1) {
        rc = -1;
    } else if (lst->count == 0) {
        rc = -2;
    } else {
        // Starting sizes taken from the word count: a marker has at most 6 characters and a
        // description 13 bytes. The 300 bytes per value are only a first guess, since
        // zpi_c2p_add_val enlarges the buffer when needed.
        const uint64_t n = lst->count;
        const uint64_t text_cap = std::strlen(sql) + 6 * n + 1024;
        st->text = static_cast<char*>(grow(st->text, 0, text_cap));
        st->descs = static_cast<uint8_t*>(grow(st->descs, 0, 13 * n));
        st->vals = static_cast<uint8_t*>(grow(st->vals, 0, 300 * n));
        if (st->text != nullptr && st->descs != nullptr && st->vals != nullptr) {
            st->text_cap = static_cast<uint32_t>(text_cap);
            // Only the text is restarted here. n_lits, descs_used and vals_used must already be 0,
            // as zpi_init_c2p_info_low leaves them, or new literals would be counted behind old
            // ones.
            st->text_len = 0;
            st->text[0] = '\0';
            st->descs_cap = static_cast<uint32_t>(13 * n);
            st->vals_cap = static_cast<uint32_t>(300 * n);
            rc = run_walk(st, lst);
        }
    }
    clex_mem_heap_free(nullptr, heap);
    return rc;
}

} // extern "C"
