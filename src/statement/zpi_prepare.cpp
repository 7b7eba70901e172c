/* Prepare: copies the application's SQL text into the statement with the
   configured keywords quoted, optionally turns double-quoted texts into
   string literals, and either describes the statement locally by counting
   its markers (deferred prepare) or sends PREPARE and keeps the answer's
   descriptions. Also chooses the server of an execution under read-write
   separation. */
#include "statement/zpi_prepare.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "base/hash_rule.h"
#include "client/api_trace.h"
#include "client/mem_mgmt.h"
#include "client/zpi_bind_buf.h"
#include "client/module.h"
#include "client/zpi_con.h"
#include "client/zpi_handle.h"
#include "client/zpi_msg.h"
#include "client/zpi_rs_cache.h"
#include "client/zpi_stmt.h"
#include "client/zpi_svr_list.h"
#include "client/zpi_type_maps.h"
#include "common/hash_table.h"
#include "os/interlock.h"
#include "protocol/msg_exec.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_prepare.h"
#include "statement/clex.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_local.h"
#include "statement/stmt_trace.h"
#include "statement/zpi_c2p.h"
#include "statement/zpi_exec.h"
#include "statement/zpi_exec_req.h"
#include "statement/zpi_stmt_diag.h"
#include "statement/zpi_stmt_state.h"

namespace {

// Longer words skip the lookup in quote_keywords and stay as written.
constexpr uint32_t kKeywordMax = 32;
constexpr uint32_t kSqlGrow = 256;
// Capacities at or above this are refused before another kSqlGrow is added. The largest capacity
// that may still grow is 0xFFFFFEFF, which becomes 0xFFFFFFFF and still fits the 32-bit sql_cap.
constexpr uint32_t kSqlCapMax = 0xFFFFFF00u;
constexpr uint32_t kMaxMarkerName = 128;
// Keeps the marker count within 16 bits, the width of the field that receives it in
// zpi_get_param_nums_by_parse.
constexpr uint32_t kMaxMarkers = 65535;
constexpr int16_t kSqlClass = 24;

/* Replaces the SQL buffer by an empty heap buffer of cap characters. */
int32_t new_sql_buf(zpi_stmt* stmt, uint64_t cap)
{
    // The extra byte is for the terminator; sql_cap leaves it out. Allocating before freeing means
    // a failure leaves the statement with its old text.
    auto* fresh = static_cast<char*>(di_malloc(&zpi_mem_mgmt, cap + 1, __FILE__, __LINE__));
    if (fresh == nullptr)
        return ZPI_E_OUT_OF_MEMORY;
    // The inline buffer belongs to the statement itself and must not go to di_free. The old text
    // is not carried over, so callers write the whole text afterwards.
    if (stmt->sql != stmt->sql_inline && stmt->sql != nullptr)
        di_free(&zpi_mem_mgmt, stmt->sql);
    stmt->sql = fresh;
    stmt->sql_cap = static_cast<uint32_t>(cap);
    return 0;
}

// The comparison is exact, so the caller passes the word already in upper case. A table without
// cells is answered first, because there is no cell to hash into.
bool is_keyword(const zq_hash_table* table, const char* upper)
{
    if (table->n_cells == 0)
        return false;
    const uint32_t cell = zq_hash_cell_of(zq_hash_get_fold(upper), table->n_cells);
    for (auto* w = static_cast<const zpi_key_word*>(table->cells[cell].head); w != nullptr;
         w = w->next) {
        if (std::strcmp(w->word, upper) == 0)
            return true;
    }
    return false;
}

/* The text with every configured keyword outside quotes, not directly
   followed by a quote, replaced by its upper-case form in double quotes. */
std::string quote_keywords(const char* sql, const zq_hash_table* table)
{
    // Class 1 bytes build words, classes 2 and 3 open a quoted text that runs to the same byte,
    // and every other byte ends a word.
    const uint8_t* marks = zpi_mdl_get_key_mark_array();
    std::string out;
    out.reserve(std::strlen(sql) + 16);
    size_t word_at = 0;
    size_t word_len = 0;
    // Looks up the word at the tail of out and swaps it in place. With DATE configured, "select
    // date from t" becomes "select "DATE" from t". word_at is an offset into out, not into sql, so
    // earlier replacements that lengthened the text do not disturb it.
    auto end_word = [&] {
        if (word_len > 0 && word_len <= kKeywordMax) {
            std::string upper = out.substr(word_at, word_len);
            for (char& ch : upper) {
                if (ch >= 'a' && ch <= 'z')
                    ch = static_cast<char>(ch - 'a' + 'A');
            }
            if (is_keyword(table, upper.c_str()))
                out.replace(word_at, word_len, "\"" + upper + "\"");
        }
        word_len = 0;
    };
    for (const char* p = sql; *p != '\0'; p++) {
        const uint8_t cls = marks[static_cast<uint8_t>(*p)];
        if (cls == 1) {
            if (word_len == 0)
                word_at = out.size();
            out += *p;
            word_len++;
        } else if (cls == 2 || cls == 3) {
            /* A word directly followed by a quote is never looked up. */
            word_len = 0;
            const char q = *p;
            out += q;
            // Copies the quoted text unchanged. In 'it''s' the second quote is followed by
            // another, so both are copied and the scan goes on; the last one stands alone and ends
            // it, leaving p on the closing quote for the outer loop to step over.
            for (p++; *p != '\0'; p++) {
                out += *p;
                if (*p == q) {
                    if (p[1] != q)
                        break;
                    out += *++p;
                }
            }
            // An unclosed quote leaves p on the terminator; without this break the outer loop
            // would step past the end of the text.
            if (*p == '\0')
                break;
        } else {
            end_word();
            out += *p;
        }
    }
    // A word that runs to the end of the text has no following byte to end it.
    end_word();
    return out;
}

constexpr int32_t kNotRewritten = -2;

/* The answer to a PREPARE. Under FE_MODE a rewritten EXPLAIN is answered
   as its execution, and the literals of any other rewritten text are bound
   as the parameters the server has just described: 0, 1, or -1 with a
   record. */
int32_t read_prepare_answer(zpi_stmt* stmt, msgbuf* buf)
{
    const bool fe = stmt->con->fe_mode != 0;
    if (fe && stmt->c2p != nullptr && stmt->c2p->as_exec)
        return zpi_resp_exec(stmt, buf);
    const int32_t rc = zpi_resp_prepare(stmt, buf);
    if (rc < 0 || !fe)
        return rc;
    // Binding needs the parameter descriptions that zpi_resp_prepare has just read. When it
    // succeeds, the prepare's own result is returned, so a 1 is not lost.
    const int32_t bound = zpi_c2p_bind_literals(stmt);
    return bound < 0 ? bound : rc;
}

/* The text a server prepare sends under FE_MODE: the rewrite state's,
   made again from the statement's text when a reset has freed it, or the
   statement's own when the rewriting leaves it as written. 0, or -1 with
   a record. */
int32_t fe_prepare_text(zpi_stmt* stmt, const char** text)
{
    *text = stmt->sql;
    if (!stmt->con->fe_mode)
        return 0;
    if (stmt->c2p == nullptr || stmt->c2p->text == nullptr) {
        const int32_t rc = zpi_exec_c2p_opt(stmt, stmt->sql, -1, 0);
        // This code is negative too, so it has to be tested before the error check; *text then
        // still points to the statement's own text.
        if (rc == kNotRewritten)
            return 0;
        if (rc < 0)
            return ZSQL_ERROR;
    }
    *text = stmt->c2p->text;
    return 0;
}

/* The server prepare of a text on a fresh message: the answer's result,
   or -1 with a record. */
int32_t server_prepare(zpi_stmt* stmt, const char* sql, int32_t svr_index, bool mark_local)
{
    zpi_con* con = stmt->con;
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
    int32_t rc = zpi_req_prepare(stmt, buf, sql, 0);
    if (rc == 0) {
        // With -1 the message keeps the server index it already has.
        if (svr_index != -1)
            buf->svr_index = svr_index;
        rc = zpi_msg(con, buf);
        if (rc < 0) {
            zpi_stmt_add_err(stmt, rc);
            rc = ZSQL_ERROR;
        } else {
            // Set once the round trip has succeeded and before the answer is read, so it does not
            // depend on what the answer says.
            if (mark_local)
                stmt->prepared_local = 1;
            rc = read_prepare_answer(stmt, buf);
            // The index comes from the message, since a caller passing -1 has named no server.
            if (rc >= 0)
                stmt_set_cur_svr_prepared(stmt, buf->svr_index);
        }
    }
    zpi_release_con_msgbuf(con, buf);
    return rc;
}

/* The text a statement is prepared with on the server: under FE_MODE the
   rewrite state's, when a rewrite made one. */
const char* server_text(const zpi_stmt* stmt)
{
    // Unlike fe_prepare_text this never starts a rewrite; it takes what the statement holds at the
    // moment.
    return stmt->con->fe_mode && stmt->c2p != nullptr && stmt->c2p->text != nullptr ? stmt->c2p->text
                                                                                    : stmt->sql;
}

/* Whether one bound value of parameter j in row r of a statement prepared
   only locally asks for a server prepare: an output (the combined
   request carries no output descriptions), a class (whose type the
   server describes), or a LOB that leaves the row (its pieces go to a
   statement the server knows). */
bool param_needs_server(zpi_desc* ipd, zpi_desc* apd, uint16_t j, uint64_t r)
{
    const zpi_ipd_rec* rec = zpi_desc_ipd_rec(ipd, j);
    if (rec == nullptr)
        return false;
    const int16_t sql_type = rec->desc_type.concise_type;
    if (rec->in_use &&
        (rec->bind_param_type == ZSQL_PARAM_OUTPUT || rec->bind_param_type == ZSQL_PARAM_OUTPUT_STREAM))
        return true;
    if (sql_type == kSqlClass)
        return true;
    if (j > apd->count || !zpi_dtype_is_lob(sql_type))
        return false;
    const zpi_ad_rec* arec = zpi_desc_ad_rec(apd, j);
    void* data = nullptr;
    int64_t len = 0;
    // Data and length are those of row r, with the descriptor's bind offset applied, so the answer
    // can differ from row to row for the same parameter.
    zpi_get_nth_row_ad_data(arec, apd->bind_type, 0, r, ziz::stmt::bind_offset(apd), &data, &len);
    /* A text up to its terminator leaves the row by its length too. */
    if (len == ZSQL_NTS && data != nullptr && arec->desc_type.concise_type == ZSQL_C_NCHAR)
        len = zpi_nts_bytes(data, arec->zone.local_code);
    return zpi_is_need_data_len(len) || len > ZPI_LOB_PARAM_INROW_MAX;
}

// Stops at the first value that needs the server. Fewer bound parameters than markers also counts
// as a need, and testing that first guarantees that parameters 1 to n lie within the application
// descriptor's count in the loop below.
bool needs_reprepare(zpi_stmt* stmt)
{
    zpi_desc* apd = stmt->cur_apd;
    const uint16_t n = zpi_get_param_count(&stmt->ipd);
    if (apd->count < n)
        return true;
    if (apd->array_size == 0 || n == 0)
        return false;
    for (uint64_t r = 0; r < apd->array_size; ++r) {
        // Rows with status 1 are passed over, so a long LOB in such a row does not force a server
        // prepare.
        if (apd->array_status_ptr != nullptr && apd->array_status_ptr[r] == 1)
            continue;
        for (uint16_t j = 1; j <= n; ++j) {
            if (param_needs_server(&stmt->ipd, apd, j, r))
                return true;
        }
    }
    return false;
}

} // namespace

extern "C" {

// Resets nothing itself: zpi_check_whether_to_reprepare clears the old state before calling it.
int32_t zpi_reprepare(zpi_stmt* stmt)
{
    if (!ziz::stmt::valid_stmt(stmt))
        return ZSQL_INVALID_HANDLE;
    const char* text = nullptr;
    if (fe_prepare_text(stmt, &text) != 0)
        return ZSQL_ERROR;
    return server_prepare(stmt, text, -1, true);
}

int32_t zpi_check_whether_to_reprepare(zpi_stmt* stmt)
{
    // A statement prepared on either server is left alone, and the scan over the bound values is
    // then skipped.
    if (stmt->prepared[0] || stmt->prepared[1] || !needs_reprepare(stmt))
        return 0;
    /* The text stays: it is what goes to the server. */
    stmt_reset_for_prepare_low(stmt);
    stmt_init_prepared_flag(stmt);
    const int32_t rc = zpi_reprepare(stmt);
    // The caller sees 0 for nothing done, 1 for prepared now and -1 for failure; a prepare that
    // returned 1 or 0 gives the same 1.
    return rc < 0 ? ZSQL_ERROR : 1;
}

int32_t zpi_stmt_cache_sql(zpi_stmt* stmt, const char* sql)
{
    const uint64_t n = std::strlen(sql);
    // Leaves about 30 percent of room for added quotes. A text of 100 bytes gets 130, enough for
    // 15 keywords at two quotes apiece. Rounding down never takes the result below n, so the plain
    // copy below always fits. The text passed in must not lie in the statement's own buffer, which
    // new_sql_buf may free before the copy.
    const auto want = static_cast<uint64_t>(static_cast<double>(n) * 1.3);
    if (stmt->sql_cap < want) {
        if (want >= kSqlCapMax)
            return ZPI_E_OUT_OF_MEMORY;
        if (const int32_t rc = new_sql_buf(stmt, want); rc != 0)
            return rc;
    }
    zq_hash_table* table = nullptr;
    if (!zpi_mdl_get_enable_keyword_replace(stmt->con, &table) || table == nullptr) {
        std::memcpy(stmt->sql, sql, n + 1);
        stmt->sql_len = static_cast<uint32_t>(n);
        return ZPI_RC_OK;
    }
    const std::string out = quote_keywords(sql, table);
    // Many short keywords can outgrow the reserve. From a capacity of 130, a result of 400 bytes
    // grows to 386 and then 642. Losing the old buffer does no harm, as the whole text is in out.
    if (out.size() > stmt->sql_cap) {
        uint64_t cap = stmt->sql_cap;
        while (cap < out.size()) {
            if (cap >= kSqlCapMax)
                return ZPI_E_OUT_OF_MEMORY;
            cap += kSqlGrow;
        }
        if (const int32_t rc = new_sql_buf(stmt, cap); rc != 0)
            return rc;
    }
    std::memcpy(stmt->sql, out.c_str(), out.size() + 1);
    stmt->sql_len = static_cast<uint32_t>(out.size());
    return ZPI_RC_OK;
}

int32_t zpi_sql_quote_replace(zpi_stmt* stmt, const char* sql)
{
    if (zpi_stmt_new_c2p_info(stmt) != 0)
        return zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
    zpi_c2p_info* st = stmt->c2p;
    alignas(16) char scratch[8192];
    // The word list is built in this heap, which starts in the stack buffer, so no pointer to a
    // word may be kept after the call.
    mem_heap* heap = clex_mem_heap_create_fast(nullptr, sizeof scratch, scratch);
    if (heap == nullptr)
        return zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
    sqlword_lst* lst = nullptr;
    int32_t rc = 0;
    if (clex_get_word_lst_without_escape_mark(nullptr, heap, sql, 1, 0, 0, &lst, nullptr) != 1) {
        rc = ZPI_E_LEXICAL;
    } else if (zpi_c2p_add_word(st, "", 0) != 0) {
        rc = ZPI_E_OUT_OF_MEMORY;
    } else {
        for (sqlword* w = lst->first; w != nullptr && rc == 0; w = w->next) {
            /* The body of a double-quoted text becomes a string: its single
               quotes are doubled. String bodies keep their own doubling. */
            const bool from_dquote = w->type == CLEX_WORD && w->prev != nullptr &&
                                     w->prev->type == CLEX_MARK && w->prev->text[0] == '\'';
            if (!from_dquote) {
                rc = zpi_c2p_add_word(st, w->text, w->len);
                continue;
            }
            // Goes byte by byte so that a second quote can follow a single quote: the body it's is
            // appended as it''s.
            for (uint32_t i = 0; i < w->len && rc == 0; i++) {
                rc = zpi_c2p_add_word(st, w->text + i, 1);
                if (rc == 0 && w->text[i] == '\'')
                    rc = zpi_c2p_add_word(st, "'", 1);
            }
        }
    }
    clex_mem_heap_free(nullptr, heap);
    // Errors are recorded here, while zpi_get_param_nums_by_parse returns bare codes because its
    // caller can still turn to the server.
    return rc == 0 ? 0 : zpi_stmt_add_err(stmt, rc);
}

int32_t zpi_get_param_nums_by_parse(zpi_stmt* stmt, const char* sql)
{
    // Without either character there can be no marker, so the lexer and the rewrite state are not
    // needed. diag.fcode is left as it was on this path.
    if (sql == nullptr || (std::strchr(sql, '?') == nullptr && std::strchr(sql, ':') == nullptr))
        return ZPI_RC_OK;
    if (zpi_stmt_new_c2p_info(stmt) != 0)
        return ZPI_E_OUT_OF_MEMORY;
    zpi_c2p_info* st = stmt->c2p;
    alignas(16) char scratch[8192];
    mem_heap* heap = clex_mem_heap_create_fast(nullptr, sizeof scratch, scratch);
    if (heap == nullptr)
        return ZPI_E_OUT_OF_MEMORY;
    sqlword_lst* lst = nullptr;
    int32_t rc = ZPI_RC_OK;
    if (clex_get_word_lst(nullptr, heap, sql, &lst) != 1) {
        clex_mem_heap_free(nullptr, heap);
        return ZPI_E_LEXICAL;
    }
    sqlword* first = clex_get_first_noncomment_node(lst);
    auto word_is = [](const sqlword* w, const char* t) {
        return w != nullptr && w->type == CLEX_WORD && strcasecmp(w->text, t) == 0;
    };
    // Taken from the first word after any comments; other openings give 0.
    // stmt_prepare_if_necessary later reads this code to choose a server.
    uint16_t kind = 0;
    if (word_is(first, "INSERT"))
        kind = 2;
    else if (word_is(first, "SELECT"))
        kind = 1;
    else if (word_is(first, "DELETE"))
        kind = 3;
    else if (word_is(first, "UPDATE"))
        kind = 4;
    else if (word_is(first, "CALL"))
        kind = 28;
    stmt->diag.fcode = kind;
    // In a block, markers of the same name share one parameter, whatever their case: "BEGIN p(:a,
    // :A); END;" has one, while "SELECT :a, :a" has two.
    const bool block = word_is(first, "BEGIN") || word_is(first, "DECLARE");

    uint32_t count = 0;
    bool after_colon = false;
    auto add_marker = [&](const char* name, uint32_t len) -> int32_t {
        // Checked before the copy into the record's name, which takes len bytes and a terminator.
        if (len > kMaxMarkerName)
            return ZPI_E_INVALID_PARAM_VALUE;
        // A "?" arrives with length 0 and is never merged, so two of them in a block are two
        // parameters.
        if (block && len > 0) {
            for (uint32_t i = 1; i <= count; i++) {
                const zpi_ipd_rec* r = zpi_desc_ipd_rec(&stmt->ipd, i);
                if (std::strlen(r->id.name) == len && strncasecmp(r->id.name, name, len) == 0)
                    return ZPI_RC_OK;
            }
        }
        if (count + 1 > kMaxMarkers)
            return ZPI_E_DESC_INDEX;
        // The descriptor grows before the record is fetched, and count rises only when that
        // worked, so records 1 to count are those already filled.
        if (zpi_set_desc_count(&stmt->ipd, static_cast<int32_t>(count + 1)) < 0)
            return ZPI_E_OUT_OF_MEMORY;
        count++;
        // The field receives the running number of markers, not a statement kind.
        st->kind = static_cast<uint16_t>(count);
        zpi_ipd_rec* rec = zpi_desc_ipd_rec(&stmt->ipd, count);
        std::memcpy(rec->id.name, name, len);
        rec->id.name[len] = '\0';
        return ZPI_RC_OK;
    };
    // State carried between tokens is after_colon alone: a colon sets it, and the next token must
    // supply the name. Any error in rc ends the loop.
    for (sqlword* w = first; w != nullptr && rc == ZPI_RC_OK; w = clex_get_next_noncomment_node(w)) {
        const bool one = w->type == CLEX_WORD && w->len == 1;
        if (after_colon) {
            after_colon = false;
            if (w->type == CLEX_MARK && w->text[0] == '"') {
                // For :"a b" the name is the token between the marks. w moves to the closing mark
                // so that the loop goes on behind it; an empty or unclosed name is an error.
                sqlword* body = w->next;
                if (body == nullptr || body->len == 0 || body->next == nullptr) {
                    rc = ZPI_E_LEXICAL;
                    break;
                }
                rc = add_marker(body->text, body->len);
                w = body->next;
            } else if ((w->type == CLEX_WORD || w->type == CLEX_INT) &&
                       !(one && (w->text[0] == '?' || w->text[0] == ':'))) {
                // A number is accepted as a name, so :1 is a marker named 1.
                rc = add_marker(w->text, w->len);
            } else {
                rc = ZPI_E_LEXICAL;
            }
            continue;
        }
        if (one && w->text[0] == '?') {
            rc = add_marker("", 0);
        } else if (one && w->text[0] == ':') {
            after_colon = true;
        } else if (w->type == CLEX_MARK) {
            // The token after an opening mark is jumped over, which keeps the question mark in
            // 'a?' from being counted.
            sqlword* body = w->next;
            if (w->text[0] == '[') {
                // A bracket may hold nothing but one question mark: [?] counts as one unnamed
                // marker, and other contents fail the local description.
                if (body == nullptr || body->len != 1 || body->text[0] != '?') {
                    rc = ZPI_E_LEXICAL;
                    break;
                }
                rc = add_marker("", 0);
            }
            w = body != nullptr && body->next != nullptr ? body->next : w;
        }
    }
    // A colon as the last token has no name.
    if (rc == ZPI_RC_OK && after_colon)
        rc = ZPI_E_LEXICAL;
    clex_mem_heap_free(nullptr, heap);
    if (rc != ZPI_RC_OK)
        return rc;
    // Also sets the count to 0 when the question marks or colons found at the start all lay inside
    // quotes or comments. Records are put in use only here, after the whole text has passed.
    zpi_set_desc_count(&stmt->ipd, static_cast<int32_t>(count));
    for (uint32_t i = 1; i <= count; i++)
        zpi_desc_ipd_rec(&stmt->ipd, i)->in_use = 1;
    return ZPI_RC_OK;
}

int32_t stmt_prepare_if_necessary(zpi_stmt* stmt, int32_t* svr_index)
{
    // Any one of the three flags is enough, so a statement described only locally may go on to
    // execution.
    if (!stmt->prepared[0] && !stmt->prepared[1] && !stmt->prepared_local)
        return zpi_stmt_add_err(stmt, ZPI_E_FUNC_SEQUENCE);
    zpi_con* con = stmt->con;
    if (!con->rw_separate) {
        *svr_index = 0;
        return 0;
    }
    // Under read-write separation a statement prepared on server 0 runs there and moves the
    // connection to it. One described only locally follows the connection's current server, since
    // no server knows it yet.
    if (stmt->prepared[0]) {
        os_interlock_set(&con->svr_index, 0);
        *svr_index = 0;
    } else if (!stmt->prepared[1]) {
        *svr_index = static_cast<int32_t>(os_interlock_read(&con->svr_index));
    } else if ((stmt->diag.fcode & ~0x20) == 1) {
        *svr_index = 1;
    } else {
        // The statement is known to server 1 alone, and its code is neither 1 nor 33 (1 with bit
        // 0x20), so it is prepared again on server 0. The connection's index changes only after
        // that succeeds.
        if (zpi_prepare_for_exec(stmt, 0) < 0)
            return ZSQL_ERROR;
        os_interlock_set(&con->svr_index, 0);
        *svr_index = 0;
    }
    return 0;
}

int32_t zpi_prepare_for_exec(zpi_stmt* stmt, int32_t svr_index)
{
    // The SQL text survives this reset and is the source for the new prepare.
    stmt_reset_for_prepare_low(stmt);
    const char* text = nullptr;
    if (fe_prepare_text(stmt, &text) != 0)
        return ZSQL_ERROR;
    return server_prepare(stmt, text, svr_index, true);
}

zreturn zpi_prepare_inner(zhstmt handle, const char* sql, int32_t defer_allowed)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (const int32_t begun = zpi_stmt_call_begin(stmt, 0); begun != 0)
        return begun;
    zpi_con* con = stmt->con;
    // Both the entry point and the connection's setting must agree: zpi_prepare allows deferring,
    // zpi_prepare2 does not.
    const bool defer = defer_allowed && con->conf.prepare_opt == 1;
    if (sql == nullptr)
        return zpi_stmt_add_err(stmt, ZPI_E_INVALID_PARAM_VALUE);
    if (stmt->cursor_open)
        return zpi_stmt_add_err(stmt, ZPI_E_CURSOR_STATE);
    // Comes after the argument and cursor checks, so a call refused by them keeps the earlier
    // prepared state.
    stmt_reset_for_prepare(stmt);
    const char* text = sql;
    // Has to run before zpi_stmt_cache_sql: the double quotes that puts around keywords would
    // otherwise be turned into string literals as well.
    if (stmt->quote_replace == 1) {
        if (zpi_sql_quote_replace(stmt, sql) != 0)
            return ZSQL_ERROR;
        text = stmt->c2p->text;
    }
    if (const int32_t rc = zpi_stmt_cache_sql(stmt, text); rc < 0)
        return zpi_stmt_add_err(stmt, rc);
    // A nonzero answer completes the prepare without a local description or a PREPARE.
    if (zpi_rs_cache_prepare(stmt) != 0)
        return ZSQL_SUCCESS;
    const char* server_sql = stmt->sql;
    if (con->fe_mode) {
        /* Column encryption needs the literals as parameters, so the text
           is rewritten and never described locally. */
        const int32_t rc = zpi_exec_c2p_opt(stmt, stmt->sql, -1, 0);
        // The rewrite's -1 ends the call, while -2 leaves server_sql on the statement's own text.
        if (rc == ZSQL_ERROR)
            return rc;
        if (rc != kNotRewritten)
            server_sql = stmt->c2p->text;
    } else if (defer) {
        if (zpi_get_param_nums_by_parse(stmt, stmt->sql) == ZPI_RC_OK) {
            stmt->prepared_local = 1;
            return ZSQL_SUCCESS;
        }
        /* A failed local description falls back to the server. */
        zpi_diag_clear(&stmt->diag);
        // The failed parse may have added some markers already; they must not mix with the
        // server's descriptions.
        zpi_reset_desc(&stmt->ipd);
    }
    return server_prepare(stmt, server_sql, -1, false);
}

int32_t zpi_msg_reprepare_if_necessary(msgbuf* msg)
{
    // Other commands, and messages without a statement, need no preceding prepare.
    if (msg_hdr_cmd(msg->send_area) != CMD_EXECUTE2 || msg->stmt == nullptr)
        return ZPI_RC_OK;
    zpi_stmt* stmt = msg->stmt;
    zpi_con* con = stmt->con;
    zpi_reset_desc(&stmt->ipd);
    zpi_reset_desc(&stmt->ird);
    if (con->fe_mode) {
        zpi_reset_desc(&stmt->ipd2);
        zpi_reset_fe_flag(stmt);
    }
    // A separate message is used because the waiting EXECUTE2 still occupies msg.
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return zpi_stmt_add_err(stmt, ZPI_E_OUT_OF_MEMORY);
    int32_t rc = zpi_req_prepare(stmt, buf, server_text(stmt), 0);
    if (rc == 0) {
        /* The same session as the EXECUTE2 that waits for it. */
        buf->svr_index = msg->svr_index;
        buf->svr = msg->svr;
        buf->login_gen = msg->login_gen;
        /* The round trip stamps the statement id only on a message
           without a session; this one has its session already. */
        msg_put_u32(buf->send_area + MSG_HDR_STMT_ID,
                    zpi_stmt_get_stmtid(stmt, msg->svr_index > 0 ? 1 : 0));
        // The session was copied from the waiting message, so the round trip must not move to
        // another server.
        rc = zpi_msg_without_rw_switch(con, buf);
        if (rc < 0) {
            zpi_stmt_add_err(stmt, rc);
        } else {
            // Calls zpi_resp_prepare directly, not read_prepare_answer, so no literals are bound
            // again while an execution is waiting.
            const int32_t answer = zpi_resp_prepare(stmt, buf);
            if (answer >= 0) {
                stmt_set_cur_svr_prepared(stmt, buf->svr_index);
            } else {
                // The caller gets the code of the first record in place of a plain -1.
                const zpi_diag_rec* first = zpi_get_diag_nth_rec(&stmt->diag, 1);
                rc = first != nullptr ? first->code : ZSQL_ERROR;
            }
        }
    }
    zpi_release_con_msgbuf(con, buf);
    return rc;
}

int32_t zpi_prepare_for_rebuild_stmt(zpi_stmt* stmt, msgbuf* buf)
{
    // In any other state nothing is sent and the statement stays as it is.
    if (stmt_is_prepared(stmt) != 2)
        return ZPI_RC_OK;
    zpi_con* con = stmt->con;
    stmt_reset_for_prepare_low(stmt);
    stmt_init_prepared_flag(stmt);
    const char* text = nullptr;
    if (fe_prepare_text(stmt, &text) != 0) {
        const zpi_diag_rec* first = zpi_get_diag_nth_rec(&stmt->diag, 1);
        return first != nullptr ? first->code : ZSQL_ERROR;
    }
    // Uses the caller's message and leaves its release to the caller.
    int32_t rc = zpi_req_prepare(stmt, buf, text, 0);
    if (rc == 0)
        rc = zpi_msg_without_switch(con, buf, 0);
    if (rc < 0) {
        zpi_stmt_add_err(stmt, rc);
    } else if (read_prepare_answer(stmt, buf) >= 0) {
        // The round trip was made for server 0, so the statement is marked as prepared there.
        stmt_set_cur_svr_prepared(stmt, 0);
    } else {
        const zpi_diag_rec* first = zpi_get_diag_nth_rec(&stmt->diag, 1);
        // As in zpi_msg_reprepare_if_necessary, a refused prepare is reported by its first
        // record's code.
        rc = first != nullptr ? first->code : ZSQL_ERROR;
    }
    return rc;
}

// The two formats must match the handle and the text that both entry points pass to the trace.
#define PREPARE_ARGS ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("szbyte*", "%s")

zreturn zpi_prepare(zhstmt stmt, szbyte* sql)
{
    // The trace prints a string, so a null text is shown as NULL; zpi_prepare_inner still gets the
    // null pointer and rejects it.
    return ZPI_STMT_TRACED("zpi_prepare", PREPARE_ARGS, zpi_prepare_inner(stmt, sql, 1), stmt,
                           sql != nullptr ? sql : "NULL");
}

zreturn zpi_prepare2(zhstmt stmt, szbyte* sql)
{
    return ZPI_STMT_TRACED("zpi_prepare2", PREPARE_ARGS, zpi_prepare_inner(stmt, sql, 0), stmt,
                           sql != nullptr ? sql : "NULL");
}

} // extern "C"

#undef PREPARE_ARGS
