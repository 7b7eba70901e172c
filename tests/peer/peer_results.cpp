/*
 * The test peer's further results: the statements of one text answered
 * one result at a time through MORE_RESULTS, scripted procedures that
 * CALL runs (their output values, streamed or not, and the rows of their
 * query), and the rowid twin that gives a plain query's rows the ROWIDs
 * of their table rows.
 */
#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <string>

#include "peer_enc.h"
#include "peer_fail.h"
#include "peer_lob.h"
#include "peer_scan.h"
#include "peer_sql.h"
#include "peer_objects.h"
#include "protocol/msg_exec.h"

namespace ziz_peer {

namespace {

// Sent by more_result once no statement is left for the id.
constexpr int32_t kNoMoreResults = 111;
constexpr uint16_t kKindQuery = 160;
constexpr uint16_t kKindCall = 162;
/* Output values go parameter by parameter from this protocol on, row by
   row before it. */
constexpr uint16_t kProtoParamMajor = 12;

// The cast to unsigned char matters for bytes above 0x7F: where char is signed they would be
// negative, which std::toupper does not allow.
std::string upper_of(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Read as signed because callers here take a negative code as failure and zero or more as success.
int32_t answer_code(const Bytes& a) { return static_cast<int32_t>(msg_get_u32(a.data() + MSG_HDR_RCODE)); }

uint16_t answer_kind(const Bytes& a) { return msg_get_u16(a.data() + MSG_EXEC_ANS_KIND); }

/* Whether the text holds anything but blanks and semicolons. */
bool has_statement(const std::string& text)
{
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)) && c != ';')
            return true;
    return false;
}

/* One output value in the answer's value form: u16 length and bytes,
   0xFFFE for NULL, 0xFFFF and a u32 length for long ones. */
void put_out_value(Answer* a, const std::optional<std::string>& v)
{
    // A length of 0xFFFE or more would read as one of the two markers, so such values take the
    // long form: 65533 bytes still go short, 65534 go long. An empty string is length 0 and stays
    // distinct from NULL.
    if (!v) {
        a->u16(MSG_FLD_NULL);
        return;
    }
    if (v->size() >= MSG_FLD_NULL) {
        a->u16(MSG_FLD_LONG);
        a->u32(static_cast<uint32_t>(v->size()));
    } else {
        a->u16(static_cast<uint16_t>(v->size()));
    }
    a->bytes(v->data(), v->size());
}

}  // namespace

// Builds the same query with _rowid_ in front: "SELECT A, B FROM T" becomes "SELECT _rowid_, A, B
// FROM T", so column c of st is column c + 1 of the twin. All columns must come from one table; an
// expression has no table name and rules the twin out. The caller owns the returned statement and
// must finalize it; nullptr means that the query has no twin.
sqlite3_stmt* rowid_twin(sqlite3* db, sqlite3_stmt* st)
{
    const int n = sqlite3_column_count(st);
    if (n == 0)
        return nullptr;
    const char* table = sqlite3_column_table_name(st, 0);
    const char* dbname = sqlite3_column_database_name(st, 0);
    if (table == nullptr || dbname == nullptr)
        return nullptr;
    for (int c = 1; c < n; ++c) {
        const char* t = sqlite3_column_table_name(st, c);
        const char* d = sqlite3_column_database_name(st, c);
        if (t == nullptr || d == nullptr || std::strcmp(t, table) != 0 || std::strcmp(d, dbname) != 0)
            return nullptr;
    }
    // A plain SELECT: no DISTINCT or ALL after the keyword.
    const std::string sql = sqlite3_sql(st);
    const size_t kw = scan_skip_space(sql, 0);
    if (!scan_keyword_at(sql, kw, "SELECT") || kw + 6 == sql.size() || !scan_space(sql[kw + 6]))
        return nullptr;
    const size_t list = scan_skip_space(sql, kw + 6);
    // With DISTINCT the added rowid would make every row differ and change the result, and neither
    // keyword may stand after "_rowid_, ".
    if (scan_keyword_at(sql, list, "DISTINCT") || scan_keyword_at(sql, list, "ALL"))
        return nullptr;
    const std::string text = "SELECT _rowid_, " + sql.substr(list);
    sqlite3_stmt* twin = nullptr;
    if (sqlite3_prepare_v2(db, text.c_str(), -1, &twin, nullptr) != SQLITE_OK || twin == nullptr)
        return nullptr;
    /* A join of the table with itself or a compound query does not keep
       the columns' places: such a twin is no twin. */
    bool same = sqlite3_column_count(twin) == n + 1 &&
                sqlite3_bind_parameter_count(twin) == sqlite3_bind_parameter_count(st);
    for (int c = 0; same && c < n; ++c) {
        const char* t = sqlite3_column_table_name(twin, c + 1);
        same = t != nullptr && std::strcmp(t, table) == 0;
    }
    // The bindings are transferred last, after the other checks, because the call moves them out
    // of st: a twin refused earlier leaves st still ready to run with its parameters.
    if (!same || (sqlite3_bind_parameter_count(st) > 0 && sqlite3_transfer_bindings(st, twin) != SQLITE_OK)) {
        sqlite3_finalize(twin);
        return nullptr;
    }
    return twin;
}

// tail must point into this very sql string, as its offset is taken from sql.c_str(). For "SELECT
// 1; SELECT 2" it is 9 and " SELECT 2" is kept. A rest of only blanks and semicolons drops any
// older tail of the id, so no stale statement follows.
void SqlSession::keep_tail(int32_t id, const std::string& sql, const char* tail)
{
    const size_t at = tail != nullptr ? static_cast<size_t>(tail - sql.c_str()) : sql.size();
    std::string rest = at < sql.size() ? sql.substr(at) : std::string();
    if (has_statement(rest))
        tails_[id] = std::move(rest);
    else
        tails_.erase(id);
}

// Moves an execution on to its further results. What was pending from an earlier execution goes
// first, even if this one failed. The tail is copied, not moved, so that executing the same
// prepared statement again finds it once more; autocommit is kept with it because more_result has
// no request to read it from.
Bytes SqlSession::first_result(int32_t id, Bytes answer, uint8_t autocommit)
{
    pending_.erase(id);
    auto it = tails_.find(id);
    if (it == tails_.end() || answer.size() < kHdrLen || answer_code(answer) < 0)
        return answer;
    pending_[id] = {it->second, autocommit};
    msg_put_u16(answer.data() + MSG_EXEC_ANS_KIND, kKindCall);
    return answer;
}

Bytes SqlSession::more_result(int32_t id, std::string* line)
{
    auto it = pending_.find(id);
    // Each turn prepares one statement and stores the rest. Text that holds only a comment
    // prepares to a null statement, so the loop goes on to the next instead of answering.
    while (it != pending_.end() && has_statement(it->second.first)) {
        // A copy is needed: tail points into it, and the pending text is overwritten below while
        // tail is still in use.
        const std::string text = it->second.first;
        const uint8_t autocommit = it->second.second;
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &st, &tail) != SQLITE_OK) {
            // An error ends the sequence: the statements after the failing one are dropped, and
            // the next request finds none.
            pending_.erase(it);
            *line += " error=" + std::to_string(-(10000 + sqlite3_extended_errcode(db_)));
            return sqlite_error();
        }
        // The rest is stored before the statement runs, and the iterator is not used after that,
        // so run may change pending_ freely.
        it->second.first = tail != nullptr ? std::string(tail) : std::string();
        if (st == nullptr)
            continue;
        const std::string sql = sqlite3_sql(st);
        *line += " sql=" + sql;
        Bytes answer = run(id, st, sql, autocommit, line);
        sqlite3_finalize(st);
        /* The answer of a further result is a query's or a call's. */
        if (answer_code(answer) >= 0 &&
            (answer_kind(answer) != kKindQuery || msg_get_u16(answer.data() + MSG_EXEC_ANS_COLS) == 0))
            msg_put_u16(answer.data() + MSG_EXEC_ANS_KIND, kKindCall);
        return answer;
    }
    pending_.erase(id);
    *line += " none";
    return Answer(0, kNoMoreResults, id).finish();
}

// Writes one description per column and then the object forms together, since the forms follow the
// whole list and not their own column. It reads only the statement's metadata and never steps it.
void SqlSession::describe_columns(Answer* a, sqlite3_stmt* st)
{
    std::vector<PeerType> types;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const char* decl = sqlite3_column_decltype(st, c);
        // An expression has no declared type and is described by a default PeerType.
        PeerType t = decl != nullptr ? peer_type_of_decl(decl) : PeerType{};
        if (decl != nullptr)
            peer_obj_type_of_decl(db_, decl, &t);
        peer_column_nullability(db_, st, c, &t);
        // The copy is taken before enc is set, which is enough because peer_put_obj_forms reads
        // only obj_form.
        types.push_back(t);
        t.enc = peer_enc_column(enc_, sqlite3_column_table_name(st, c), sqlite3_column_origin_name(st, c));
        peer_describe(a, t, sqlite3_column_name(st, c), sqlite3_column_table_name(st, c),
                      sqlite3_column_database_name(st, c), sqlite3_column_origin_name(st, c), 1,
                      static_cast<uint16_t>(c + 1), base_name_flag_ != 0);
    }
    peer_put_obj_forms(a, types);
}

// Reads the text from left to right and accepts it only if nothing is left over at the end: CALL
// "p1"(?, ?); finds a procedure named P1. Case is ignored even for a quoted name. The result
// points into procs_ and holds only as long as that container is not changed; nullptr means that
// the text is no call of a known procedure.
const Procedure* SqlSession::procedure_of(const std::string& sql) const
{
    // CALL ["]name["] [(arguments without a closing parenthesis)] [;]
    size_t at = scan_skip_space(sql, 0);
    if (!scan_word_at(sql, at, "CALL") || at + 4 == sql.size() || !scan_space(sql[at + 4]))
        return nullptr;
    at = scan_skip_space(sql, at + 4);
    if (at < sql.size() && sql[at] == '"')
        ++at;
    const size_t first = at;
    if (at == sql.size() || !(std::isalpha(static_cast<unsigned char>(sql[at])) || sql[at] == '_'))
        return nullptr;
    while (at < sql.size() && scan_word_char(sql[at]))
        ++at;
    const std::string name = upper_of(sql.substr(first, at - first));
    if (at < sql.size() && sql[at] == '"')
        ++at;
    at = scan_skip_space(sql, at);
    if (at < sql.size() && sql[at] == '(') {
        // The list ends at the first closing parenthesis, so in CALL P(F(1)) the second one is
        // left over and the text is refused below.
        const size_t close = sql.find(')', at);
        if (close == std::string::npos)
            return nullptr;
        at = scan_skip_space(sql, close + 1);
    }
    if (at < sql.size() && sql[at] == ';')
        at = scan_skip_space(sql, at + 1);
    if (at != sql.size())
        return nullptr;
    for (const Procedure& p : procs_)
        if (upper_of(p.name) == name)
            return &p;
    return nullptr;
}

// Turns one input cell into an output image. NULL gives an empty image and still counts as
// success; false comes only from a locator that cannot be resolved, with the reason in *why.
bool SqlSession::echo_lob(const ExecReq& r, size_t row, size_t param, std::optional<std::string>* image,
                          std::string* why)
{
    std::optional<Bytes> value = r.rows[row][param];
    LobLocator where;
    where.in_row = true;
    // Only cells listed in locator_at hold a locator to resolve. Any other cell keeps its own
    // bytes and the in_row default, and so becomes an in-row image.
    for (const auto& at : r.locator_at)
        if (at.first == row && at.second == param &&
            !lob_locator_value(db_, *r.rows[row][param], protocol_, &value, &where, why))
            return false;
    if (!value)
        *image = std::nullopt;
    else if (!where.in_row)
        *image = lob_outrow_image(where.src, where.rowid, value->size(), lob_row_ref_, protocol_);
    else
        *image = lob_inrow_image(std::string(value->begin(), value->end()), lob_row_ref_, protocol_);
    return true;
}

// Describes the call without running it: the query is prepared only for its columns. The order is
// the parameters, their object forms, then the query's columns with theirs. The parameter count
// here covers every entry of dirs, while call counts only those with a direction other than 0.
Bytes SqlSession::describe_call(int32_t id, const Procedure& proc, std::string* line)
{
    sqlite3_stmt* q = nullptr;
    if (!proc.query.empty() &&
        (sqlite3_prepare_v2(db_, proc.query.c_str(), -1, &q, nullptr) != SQLITE_OK || q == nullptr))
        return sqlite_error();
    Answer a(0, 0, id);
    msg_put_u16(a.hdr() + 20, kKindCall);
    msg_put_u16(a.hdr() + 22, static_cast<uint16_t>(proc.dirs.size()));
    msg_put_u16(a.hdr() + 24, static_cast<uint16_t>(q != nullptr ? sqlite3_column_count(q) : 0));
    msg_put_u32(a.hdr() + 34, trx_state());
    std::vector<PeerType> types;
    for (size_t i = 0; i < proc.dirs.size(); ++i) {
        PeerType t;
        // The script's type lists may be shorter than dirs; parameters beyond them keep the
        // defaults.
        if (i < proc.types.size()) {
            t.type = proc.types[i];
            t.lob = t.type == 12 || t.type == 19;
            t.prec = t.lob ? 0x7FFFFFFF : t.prec;
        }
        // enc points into proc and is not a copy, so proc has to outlive the description.
        if (const auto e = proc.enc.find(i); e != proc.enc.end())
            t.enc = &e->second;
        if (i < proc.obj_types.size() && !proc.obj_types[i].empty())
            peer_obj_type_of_decl(db_, proc.obj_types[i], &t);
        types.push_back(t);
        peer_describe(&a, t, nullptr, nullptr, nullptr, nullptr, proc.dirs[i], 0, false);
    }
    peer_put_obj_forms(&a, types);
    if (q != nullptr) {
        describe_columns(&a, q);
        sqlite3_finalize(q);
    }
    *line += " call=" + proc.name + " params=" + std::to_string(proc.dirs.size());
    return a.finish();
}

// Runs the procedure's query, if it has one, and builds the answer as the query's header, the
// output values, then the query's body. The outputs are gathered first, so a bad LOB locator fails
// the call before old results are dropped or the query runs. An error answer from the query is
// returned as it is, without outputs.
Bytes SqlSession::call(int32_t id, const Procedure& proc, size_t rows, uint8_t autocommit,
                       std::string* line, const ExecReq* req)
{
    /* The values of each output parameter: the script's, or for an
       input-output LOB parameter without any, the LOB each row's input
       names, as an image that names the same LOB. */
    std::vector<std::vector<std::optional<std::string>>> outputs;
    // i counts all parameters and k only the outputs. With dirs {0, 1, 2}, parameter 1 is output 0
    // and parameter 2 is output 1, and both proc.outputs and outputs are indexed by k.
    for (size_t i = 0, k = 0; i < proc.dirs.size(); ++i) {
        if (proc.dirs[i] == 0)
            continue;
        outputs.push_back(k < proc.outputs.size() ? proc.outputs[k] : std::vector<std::optional<std::string>>{});
        const bool lob = i < proc.types.size() && (proc.types[i] == 12 || proc.types[i] == 19);
        // Scripted values win; the echo only fills an empty list of a LOB parameter with direction
        // 2, and needs the request for its rows.
        if (outputs[k].empty() && lob && proc.dirs[i] == 2 && req != nullptr && i < req->params.size()) {
            for (size_t j = 0; j < req->rows.size(); ++j) {
                std::string why;
                std::optional<std::string> image;
                if (!echo_lob(*req, j, i, &image, &why))
                    return error(kPeerNoLob, why);
                outputs[k].push_back(image);
            }
            *line += " echo" + std::to_string(i + 1);
        }
        ++k;
    }
    // Rows and pending statements of an earlier execution under this id must not be served after
    // this call.
    results_.erase(id);
    pending_.erase(id);
    *line += " call=" + proc.name + " rows=" + std::to_string(rows);
    Bytes query;
    if (!proc.query.empty()) {
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db_, proc.query.c_str(), -1, &q, nullptr) != SQLITE_OK || q == nullptr)
            return sqlite_error();
        query = run(id, q, proc.query, autocommit, line);
        sqlite3_finalize(q);
        if (answer_code(query) < 0)
            return query;
    } else {
        Answer none(0, 0, id);
        msg_put_u32(none.hdr() + MSG_EXEC_ANS_TRX, trx_state());
        query = none.finish();
    }
    Answer a(0, 0, id);
    // The query's header is taken over whole, so what run stored there is kept; only the kind and
    // the output count are written over it.
    std::memcpy(a.hdr(), query.data(), kHdrLen);
    msg_put_u16(a.hdr() + MSG_EXEC_ANS_KIND, kKindCall);
    size_t n_out = 0;
    for (uint16_t d : proc.dirs)
        n_out += d != 0 ? 1 : 0;
    msg_put_u16(a.hdr() + MSG_EXEC_ANS_OUT, static_cast<uint16_t>(n_out));
    // For two outputs a and b with three values each, the newer form is 3 a1 a2 a3 3 b1 b2 b3 and
    // the older one a1 b1 a2 b2 a3 b3. The older form carries no counts, so it has to write
    // exactly rows values per output and fills a short list with NULL.
    if (protocol_ >= kProtoParamMajor) {
        /* Each output parameter: its count of values, then the values. */
        for (size_t k = 0; k < n_out; ++k) {
            const size_t n = outputs[k].size();
            a.u32(static_cast<uint32_t>(n));
            for (size_t j = 0; j < n; ++j)
                put_out_value(&a, outputs[k][j]);
        }
    } else {
        /* Each parameter row: one value of every output parameter. */
        for (size_t j = 0; j < rows; ++j)
            for (size_t k = 0; k < n_out; ++k)
                put_out_value(&a, j < outputs[k].size() ? outputs[k][j] : std::nullopt);
    }
    a.bytes(query.data() + kHdrLen, query.size() - kHdrLen);
    *line += " outputs=" + std::to_string(n_out);
    return a.finish();
}

}  // namespace ziz_peer
