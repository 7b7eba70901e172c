/* The catalog functions: tables, columns, statistics, special columns,
   primary and foreign keys, privileges, procedures and their columns. None
   has a request of its own: the arguments are checked and normalised, a
   query over the system tables is built from the texts of zcatalog_sql.inc
   and run as an internal direct execution, whose result set the
   application fetches. Names always travel as quoted literals. */
#include "statement/zcatalog.h"

#include <string.h>
#include <strings.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/code_page_ids.h"
#include "client/api_trace.h"
#include "client/zpi_attr.h"
#include "client/zpi_con.h"
#include "client/zpi_handle.h"
#include "client/zpi_stmt.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_local.h"
#include "statement/zpi_exec.h"
#include "statement/zpi_fetch.h"
#include "statement/zpi_stmt_diag.h"

namespace {

using ziz::stmt::fail;

#include "statement/zcatalog_sql.inc"

using std::string;
using std::string_view;

// Turns a catalog call into one SQL text and runs it on the statement. An entry point first passes
// the handle and asynchronous checks, where a pending execution is continued instead of a new
// query being built. Then it checks the arguments, copies and quotes the names, and fills
// templates whose results become arguments of larger templates. Where a name may be a pattern,
// classify has to come before quote, because it may remove backslashes that quote would double.
// State between calls lives in the statement: async_op, metadata_id and the kept cursor type. The
// special columns call may run a second query.
constexpr size_t kNameMax = 128;
constexpr int32_t kVersionBuf = 128;
constexpr uint16_t kSecondFormMinProtocol = 13;
constexpr uint64_t kCatalogCursorType = 2;

// The op number ties a repeated call to the execution it left pending. Special columns have two, 7
// and 15, because async_op has to tell which of their two queries is still running.
constexpr int32_t kOpTables = 4;
constexpr int32_t kOpColumns = 5;
constexpr int32_t kOpStatistics = 6;
constexpr int32_t kOpSpecial = 7;
constexpr int32_t kOpPrimary = 8;
constexpr int32_t kOpForeign = 9;
constexpr int32_t kOpColPriv = 10;
constexpr int32_t kOpProcs = 11;
constexpr int32_t kOpProcCols = 12;
constexpr int32_t kOpTabPriv = 13;
constexpr int32_t kOpSpecialSecond = 15;

constexpr int32_t kErrNotImplemented = -70054;
constexpr int32_t kErrNullPointer = -70035;

// The second clause is for sessions where a backslash escapes inside a literal: there the text
// needs two backslashes to name one as the LIKE escape character.
constexpr string_view kEscapeClause = " ESCAPE '\\'";
constexpr string_view kEscapeClauseDoubled = " ESCAPE '\\\\'";

string fill(string_view tpl, std::initializer_list<string_view> args) { return zcata_fill(tpl, args); }

/* The second forms ask the server for the interface's own type numbers:
   two server functions change and the first loses its third argument. */
string second_form(string_view tpl)
{
    // SF_GET_DATA_TYPE(A, B, %d) becomes SF_GET_ZPI_DATA_TYPE(A, B). The placeholder goes with the
    // argument, so the changed template takes one value fewer than the first form, which the
    // callers of fill have to allow for.
    static constexpr string_view kData = "SF_GET_DATA_TYPE(";
    static constexpr string_view kSql = "SF_GET_SQL_DATA_TYPE(";
    string out;
    out.reserve(tpl.size() + 16);
    for (size_t i = 0; i < tpl.size();) {
        if (tpl.substr(i, kData.size()) == kData) {
            out += "SF_GET_ZPI_DATA_TYPE(";
            i += kData.size();
            // The nearest ", %d)" behind the name ends the function call; its 5 bytes are skipped
            // and the parenthesis is written again. Without a match just the name changes and the
            // loop copies the rest.
            const size_t end = tpl.find(", %d)", i);
            if (end != string_view::npos) {
                out.append(tpl.substr(i, end - i));
                out += ')';
                i = end + 5;
            }
            continue;
        }
        if (tpl.substr(i, kSql.size()) == kSql) {
            out += "SF_GET_ZPI_SQL_DATA_TYPE(";
            i += kSql.size();
            continue;
        }
        out += tpl[i++];
    }
    return out;
}

string form_text(string_view tpl, int32_t form)
{
    return form != 0 ? second_form(tpl) : string(tpl);
}

/* Bytes of the first character of text in the client code page; a
   character that runs past the end counts as one byte. */
size_t char_bytes(const uint8_t* text, size_t left, int32_t code)
{
    // left must be at least 1. In UTF-8 the lead byte gives the length, and a stray continuation
    // byte counts as 1.
    const uint8_t c = text[0];
    size_t n = 1;
    if (code == PG_UTF8) {
        n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    } else if (code == PG_GBK || code == PG_GB18030) {
        // A GB18030 character has four bytes when its second is 0x30 to 0x39: 0x81 0x30 starts
        // such a character, while 0x81 0x40 is a pair.
        if (c >= 0x81 && c <= 0xFE)
            n = left > 1 && text[1] >= 0x30 && text[1] <= 0x39 && code == PG_GB18030 ? 4 : 2;
    } else if (code == PG_EUC_KR || code == PG_BIG5 || code == PG_EUC_JP) {
        n = c >= 0x80 ? 2 : 1;
    }
    return n <= left ? n : 1;
}

/* One name argument: absent, or its bytes cut at the last whole character
   within 128 bytes. */
struct CatName {
    // Tells a null argument from an empty one: the first takes a default in copy_or, the second
    // stays an empty name.
    bool given = false;
    string text;
};

CatName copy_name(const uzbyte* text, szint2 len, int32_t code)
{
    CatName n;
    if (text == nullptr)
        return n;
    n.given = true;
    const size_t full = len == ZSQL_NTS ? strlen(reinterpret_cast<const char*>(text))
                                        : static_cast<size_t>(len < 0 ? 0 : len);
    size_t used = 0;
    while (used < full) {
        const size_t step = char_bytes(text + used, full - used, code);
        // With 127 ASCII bytes followed by a 3-byte UTF-8 character, 127 + 3 passes 128, so the
        // name ends at 127 bytes and not inside the character.
        if (used + step > kNameMax)
            break;
        used += step;
    }
    n.text.assign(reinterpret_cast<const char*>(text), used);
    return n;
}

/* A name as a literal body: single quotes doubled, and backslashes too
   where the session takes backslashes as escapes. */
string quote(string_view name, bool bs_escape)
{
    // Gives the body without the enclosing quotes: A'B becomes A''B, and A\B becomes A\\B when
    // bs_escape is set. A percent sign stays as it is, since zcata_fill does not scan inserted
    // arguments again.
    string out;
    out.reserve(name.size() + 8);
    for (const char c : name) {
        out += c;
        if (c == '\'' || (bs_escape && c == '\\'))
            out += c;
    }
    return out;
}

/* What a call has in hand while it builds its query. */
struct Ctx {
    zpi_stmt* stmt;
    zpi_con* con;
    int32_t code;
    bool meta;
    bool bs_escape;
};

Ctx make_ctx(zpi_stmt* stmt)
{
    zpi_con* con = stmt->con;
    /* The LOGIN answer's setting for the literal rewriting is the lexer's
       escape option: where backslashes escape, a name's own backslashes
       are doubled so that they stay themselves. */
    const bool bs = con->primary != nullptr && con->primary->key.lit2param_con != 0;
    // The values are matched to the fields of Ctx by position; meta and bs_escape are both bool,
    // so a swap would still compile.
    return {stmt, con, con->cnvt_info.client_code, stmt->metadata_id == 1, bs};
}

string_view escape_clause(const Ctx& c)
{
    return c.bs_escape ? kEscapeClauseDoubled : kEscapeClause;
}

bool catalog_given(const uzbyte* text, szint2 len)
{
    // An empty catalog, by length 0 or by a leading zero byte under ZSQL_NTS, passes as absent.
    // One that counts as given is turned down by check_args.
    if (text == nullptr)
        return false;
    if (len == 0)
        return false;
    return !(len == ZSQL_NTS && text[0] == 0);
}

bool bad_len(szint2 len) { return len < 0 && len != ZSQL_NTS; }

string current_schema(const zpi_con* con)
{
    // Without a primary the schema is an empty string, which then stands as an exact name and not
    // as a wildcard.
    return con->primary != nullptr ? string(con->primary->key.cur_schema) : string();
}

/* Reads the server version text; answers the attribute call's result. */
int32_t read_server_version(zpi_con* con, char* version)
{
    // Cleared so that the text starts with a zero byte, and dynamic_gate says no, should the
    // attribute call store nothing.
    memset(version, 0, kVersionBuf);
    return zpi_get_con_attr(con, ZSQL_ATTR_SERVER_VERSION, version, kVersionBuf, nullptr);
}

bool dynamic_gate(const char* version) { return version[0] == '8' || version[0] == '9'; }

/* A pattern argument after the pattern test: exact name, everything, or
   LIKE pattern. */
enum class Pat { Eq, All, Like };

Pat classify(const Ctx& c, CatName* n)
{
    if (c.meta)
        return Pat::Eq;
    string& t = n->text;
    // zcata_is_func_pv works on a C string in place. When it finds no wildcard it also removes the
    // escapes, so MY\_TAB becomes the shorter MY_TAB and the resize drops the tail. When it finds
    // one, the text keeps its backslashes for the ESCAPE clause.
    t.push_back('\0');
    const bool pattern = zcata_is_func_pv(t.data()) != 0;
    t.resize(strlen(t.c_str()));
    if (!pattern)
        return Pat::Eq;
    return t == "%" ? Pat::All : Pat::Like;
}

/* One of three forms of a piece by the argument's kind; eq and like take
   the literal (like also the escape clause). */
string by_pat(const Ctx& c, Pat p, const string& lit, string_view eq, string_view all,
              string_view like)
{
    switch (p) {
    case Pat::Eq:
        return fill(eq, {lit});
    case Pat::All:
        // This piece does not pass through fill, so a %% written in it would stay doubled.
        return string(all);
    case Pat::Like:
        break;
    }
    return fill(like, {lit, escape_clause(c)});
}

int32_t run(zpi_stmt* stmt, const string& query, int32_t op)
{
    return zpi_exec_direct_catalog_async(stmt, const_cast<char*>(query.c_str()), op);
}

int32_t continue_pending(zpi_stmt* stmt, int32_t op)
{
    char empty[1] = {0};
    return zpi_exec_direct_catalog_async(stmt, empty, op);
}

/* Steps shared by every catalog call before its arguments: -2 for a bad
   handle, the diagnostics cleared, the asynchronous guard. done is set
   with the answer when the call ends here. */
bool begin_catalog_call(zhstmt handle, int32_t op, int32_t* done)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    *done = zpi_stmt_call_begin(stmt, op);
    return *done != 0;
}

bool handle_bad(zhstmt handle)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    return stmt == nullptr || !hhead_magic_valid(stmt, ZSQL_HANDLE_STMT) || !stmt->valid;
}

/* The cursor type in force before special columns set 2; it comes back
   when the query fails or its cursor closes. */
void keep_cursor_type(zpi_stmt* stmt)
{
    // The type is saved only while none is kept: a second pass before the restore would otherwise
    // save type 2 as the application's own.
    if (!stmt->catalog_cursor_kept) {
        stmt->catalog_cursor_type = stmt->cursor_type;
        stmt->catalog_cursor_kept = 1;
    }
    zpi_stmt_apply_cursor_type(stmt, kCatalogCursorType);
}

/* Argument checks in their order: catalogs, required names, lengths. */
struct Arg {
    const uzbyte* text;
    szint2 len;
    bool required;
};

int32_t check_args(zpi_stmt* stmt, std::initializer_list<Arg> catalogs, std::initializer_list<Arg> names)
{
    // Each test runs over its whole list before the next one starts, so the order of errors does
    // not depend on the order of arguments: a null required table wins over a bad schema length,
    // though the schema stands first.
    for (const Arg& a : catalogs) {
        if (catalog_given(a.text, a.len))
            return fail(stmt, kErrNotImplemented);
    }
    for (const Arg& a : names) {
        if (a.required && a.text == nullptr)
            return fail(stmt, kErrNullPointer);
    }
    for (const Arg& a : names) {
        if (bad_len(a.len))
            return fail(stmt, ZPI_E_STR_BUF_LEN);
    }
    return 0;
}

CatName copy_or(const Ctx& c, const uzbyte* text, szint2 len, const string& fallback)
{
    CatName n = copy_name(text, len, c.code);
    // Only a null pointer takes the fallback; an empty name stays empty. The result counts as
    // given in either case.
    if (!n.given) {
        n.given = true;
        n.text = fallback;
    }
    return n;
}

bool old_server(const zpi_con* con) { return con->sess_info.svr_version < kSecondFormMinProtocol; }

/* The shared start of a catalog call: answers true with *done set when
   the call ends there (a bad handle, the guard's refusal, or a pending
   execution continued, no argument looked at). */
bool open_call(zhstmt handle, int32_t op, zpi_stmt** stmt, int32_t* done)
{
    if (begin_catalog_call(handle, op, done))
        return true;
    *stmt = static_cast<zpi_stmt*>(handle);
    if ((*stmt)->async_op == 0)
        return false;
    *done = continue_pending(*stmt, op);
    return true;
}

/* Calls on one table: the catalog, a required table and, under metadata
   id, a required schema; the quoted schema (the current one by default)
   and table. */
int32_t schema_and_table(zpi_stmt* stmt, const uzbyte* catalog, szint2 catalog_len, const uzbyte* schema,
                         szint2 schema_len, const uzbyte* table, szint2 table_len, string* s, string* t)
{
    const bool meta = stmt->metadata_id == 1;
    if (const int32_t rc = check_args(stmt, {{catalog, catalog_len, false}},
                                      {{schema, schema_len, meta}, {table, table_len, true}});
        rc != 0)
        return rc;
    // The outputs are written only past the checks; on an error *s and *t stay untouched. The
    // table needs no fallback, because a null one has been refused above.
    const Ctx c = make_ctx(stmt);
    *s = quote(copy_or(c, schema, schema_len, current_schema(c.con)).text, c.bs_escape);
    *t = quote(copy_name(table, table_len, c.code).text, c.bs_escape);
    return 0;
}

/* Calls on a schema pattern and one name pattern (table privileges and
   procedures): both required under metadata id, where meta builds the
   query from the literals; else the schema's sub-query and the name's
   kind go to pattern. A null schema is the current one or "%". */
template <typename Meta, typename Pattern>
int32_t schema_and_name(zhstmt handle, int32_t op, const uzbyte* catalog, szint2 catalog_len,
                        const uzbyte* schema, szint2 schema_len, const uzbyte* name, szint2 name_len,
                        bool current, Meta meta, Pattern pattern)
{
    zpi_stmt* stmt = nullptr;
    if (int32_t done = 0; open_call(handle, op, &stmt, &done))
        return done;
    const bool md = stmt->metadata_id == 1;
    if (const int32_t rc = check_args(stmt, {{catalog, catalog_len, false}},
                                      {{schema, schema_len, md}, {name, name_len, md}});
        rc != 0)
        return rc;
    const Ctx c = make_ctx(stmt);
    // Table privileges ask for the current schema here and procedures for "%". Under metadata id
    // neither default is reached, since check_args has refused null names.
    CatName sch = copy_or(c, schema, schema_len, current ? current_schema(c.con) : string("%"));
    CatName nam = copy_or(c, name, name_len, "%");
    // Taken before classify, so a name is not tested for wildcards and keeps its backslashes.
    if (c.meta)
        return run(stmt, meta(quote(sch.text, c.bs_escape), quote(nam.text, c.bs_escape)), op);
    // Both names are classified before they are quoted, as classify may shorten the text: T\_1 has
    // to be quoted as T_1.
    const Pat ps = classify(c, &sch);
    const Pat pn = classify(c, &nam);
    const string sq = by_pat(c, ps, quote(sch.text, c.bs_escape), kSchIdNameEq, kSchIdNameAll, kSchIdNameLike);
    return run(stmt, pattern(c, pn, sq, quote(nam.text, c.bs_escape)), op);
}

/* The table-type list as a condition on the object's subtype. */
string type_condition(string list)
{
    for (char& ch : list) {
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    }
    auto take = [&](string_view word) {
        const size_t at = list.find(word);
        if (at == string::npos)
            return false;
        // The word found is overwritten with ones of the same length so that a later search cannot
        // meet it again: SYSTEM TABLE,VIEW turns into 111111111111,VIEW, and the search for TABLE
        // then finds nothing.
        list.replace(at, word.size(), string(word.size(), '1'));
        return true;
    };
    string w;
    // The longer word has to be tried first, or SYSTEM alone would match and leave the rest to
    // count as the word TABLE.
    if (take("SYSTEM TABLE")) {
        take("SYSTEM");
        w = kTypeStab;
    } else if (take("SYSTEM")) {
        w = kTypeStab;
    }
    if (take("TABLE"))
        w = w.empty() ? string(kTypeUtab) : w + kTypeOrUtab;
    if (take("VIEW"))
        w = w.empty() ? string(kTypeView) : w + kTypeOrView;
    // A list with no known word gives a condition that is never true, not an error. The
    // parenthesis is added once, behind whichever pieces were joined.
    return w.empty() ? string("WHERE 1 = 0") : w + ")";
}

}  // namespace

/* The pieces are already literals or SQL, so nothing is escaped here. */
std::string zcata_fill(std::string_view tpl, std::initializer_list<std::string_view> args)
{
    size_t need = tpl.size();
    for (const std::string_view a : args)
        need += a.size();
    std::string out;
    out.reserve(need);
    // %s and %d alike take the next argument, copied as it is. With too few arguments the
    // placeholder disappears, and surplus ones are ignored. The template N = '%s' AND 5%%2 filled
    // with A gives N = 'A' AND 5%2.
    auto it = args.begin();
    size_t from = 0;
    for (size_t at = tpl.find('%'); at != std::string_view::npos && at + 1 < tpl.size();
         at = tpl.find('%', from)) {
        out.append(tpl.substr(from, at - from));
        const char n = tpl[at + 1];
        if (n == '%') {
            out += '%';
        } else if (n == 's' || n == 'd') {
            if (it != args.end())
                out.append(*it++);
        } else {
            out += '%';
            // A percent sign with some other character behind it is plain text. The search goes on
            // right behind the sign, so '%' in a template comes out unchanged and the character
            // after the sign is copied with the next stretch.
            from = at + 1;
            continue;
        }
        from = at + 2;
    }
    out.append(tpl.substr(from));
    return out;
}

extern "C" {

// name must be writable. The answer 1 leaves it unchanged; 0 means that no unescaped wildcard was
// found and that backslashes in front of % and _ have been removed.
int32_t zcata_is_func_pv(char* name)
{
    if (name == nullptr || name[0] == 0)
        return 0;
    // The first byte has no predecessor that could escape it, so it is tested apart and the loop
    // below may read name[i - 1].
    if (name[0] == '%' || name[0] == '_')
        return 1;
    for (size_t i = 1; name[i] != 0; ++i) {
        if ((name[i] == '%' || name[i] == '_') && name[i - 1] != '\\')
            return 1;
    }
    size_t out = 0;
    for (size_t i = 0; name[i] != 0; ++i) {
        // Just the backslash is dropped, and the wildcard is copied on the next turn: A\_B\C
        // becomes A_B\C.
        if (name[i] == '\\' && (name[i + 1] == '%' || name[i + 1] == '_'))
            continue;
        name[out++] = name[i];
    }
    name[out] = 0;
    return 0;
}

zreturn zpi_tables_inner(zhstmt handle, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                         szint2 schema_len, uzbyte* table, szint2 table_len, uzbyte* types,
                         szint2 types_len)
{
    // The version is read through stmt->con ahead of begin_catalog_call, so the handle has to be
    // tested before that.
    if (handle_bad(handle))
        return ZSQL_INVALID_HANDLE;
    auto* stmt = static_cast<zpi_stmt*>(handle);
    char version[kVersionBuf];
    if (const int32_t rc = read_server_version(stmt->con, version); rc != 0 && rc != 1)
        return rc;
    if (int32_t done = 0; begin_catalog_call(handle, kOpTables, &done))
        return done;
    if (stmt->async_op != 0)
        return continue_pending(stmt, kOpTables);
    const bool meta = stmt->metadata_id == 1;
    if (const int32_t rc = check_args(stmt, {{catalog, catalog_len, false}},
                                      {{schema, schema_len, meta}, {table, table_len, meta},
                                       {types, types_len, false}});
        rc != 0)
        return rc;
    const Ctx c = make_ctx(stmt);
    // A null schema means any schema here, while zpi_columns_inner takes the current one.
    CatName sch = copy_or(c, schema, schema_len, "%");
    CatName tab = copy_or(c, table, table_len, "%");
    CatName typ = copy_or(c, types, types_len, "SYSTEM TABLE,TABLE,VIEW");
    // Schema "%" with an empty but given table asks for the list of schemas. A null table does not
    // qualify, as it has become "%".
    if (strcasecmp(sch.text.c_str(), "%") == 0 && tab.text.empty())
        return run(stmt, kTabSchemaList, kOpTables);
    // Types "%" with an empty schema and table ask for the list of types. In other cases "%" is
    // replaced by the full list, since type_condition would find no word in it and match nothing.
    if (strcasecmp(typ.text.c_str(), "%") == 0) {
        if (sch.text.empty() && tab.text.empty())
            return run(stmt, kTabTypeList, kOpTables);
        typ.text = "SYSTEM TABLE,TABLE,VIEW";
    }
    const string w = type_condition(typ.text);
    const bool gate = dynamic_gate(version);
    string query;
    if (c.meta) {
        const string s = quote(sch.text, c.bs_escape);
        const string t = quote(tab.text, c.bs_escape);
        const string d = gate ? fill(kTabDynMeta, {t}) : string();
        query = fill(kTabMeta, {s, w, t, d});
    } else {
        const Pat ps = classify(c, &sch);
        const Pat pt = classify(c, &tab);
        const string s = quote(sch.text, c.bs_escape);
        const string t = quote(tab.text, c.bs_escape);
        const string sq = by_pat(c, ps, s, kTabSchEq, kTabSchAll, kTabSchLike);
        // The schema condition of the dynamic part needs an expression even when it excludes
        // nothing, hence TRUE; the name condition may be left empty.
        const string e = by_pat(c, ps, s, kTabDynSchEq, "TRUE", kTabDynSchLike);
        const string tc = by_pat(c, pt, t, kTabNameEq, "", kTabNameLike);
        const string d = gate ? fill(kTabDyn, {e, tc}) : string();
        query = fill(kTabQuery, {sq, w, tc, d});
    }
    return run(stmt, query, kOpTables);
}

zreturn zpi_columns_inner(zhstmt handle, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                          szint2 schema_len, uzbyte* table, szint2 table_len, uzbyte* column,
                          szint2 column_len, int32_t form)
{
    zpi_stmt* stmt = nullptr;
    if (int32_t done = 0; open_call(handle, kOpColumns, &stmt, &done))
        return done;
    char version[kVersionBuf];
    if (const int32_t rc = read_server_version(stmt->con, version); rc != 0 && rc != 1)
        return rc;
    if (form != 0 && old_server(stmt->con))
        return fail(stmt, ZPI_E_SVR_VERSION);
    const bool meta = stmt->metadata_id == 1;
    if (const int32_t rc = check_args(stmt, {{catalog, catalog_len, false}},
                                      {{schema, schema_len, meta}, {table, table_len, meta},
                                       {column, column_len, meta}});
        rc != 0)
        return rc;
    const Ctx c = make_ctx(stmt);
    CatName sch = copy_or(c, schema, schema_len, current_schema(c.con));
    CatName tab = copy_or(c, table, table_len, "%");
    CatName col = copy_or(c, column, column_len, "%");
    const bool gate = dynamic_gate(version);
    string query;
    if (c.meta) {
        // The value is for the placeholder in the type function of the first form. In the second
        // form that placeholder has been cut out and fill ignores the surplus argument.
        const string f = fill(form_text(kColListShort, form), {"3"});
        const string s = quote(sch.text, c.bs_escape);
        const string t = quote(tab.text, c.bs_escape);
        const string k = quote(col.text, c.bs_escape);
        const string d = gate ? fill(kColDynMeta, {f, t, k}) : string();
        // Arguments go to the placeholders by position, and names recur because a placeholder
        // cannot refer back to an earlier one. A change in the template's order has to be repeated
        // in this list.
        query = fill(kColMeta, {s, t, f, t, t, "96", t, t, "97", t, t, "98", t, t, t, t, s, k, d});
    } else {
        const string f = fill(form_text(kColListLong, form), {"3"});
        const Pat ps = classify(c, &sch);
        const Pat pt = classify(c, &tab);
        const Pat pk = classify(c, &col);
        const string s = quote(sch.text, c.bs_escape);
        const string t = quote(tab.text, c.bs_escape);
        const string k = quote(col.text, c.bs_escape);
        const string_view esc = escape_clause(c);
        const string sq = by_pat(c, ps, s, kSchIdNameEq, kSchIdNameAll, kSchIdNameLike);
        const string e = by_pat(c, ps, s, kColDynSchEq, "", kColDynSchLike);
        string tq;
        // by_pat passes a single literal, which is not enough here: the exact form repeats the
        // name, the LIKE form needs an escape clause behind each pattern, and the form for
        // everything takes no name.
        if (pt == Pat::Eq)
            tq = fill(kColTblEq, {t, t, "96", t, "97", t, "98", t, t});
        else if (pt == Pat::All)
            tq = fill(kColTblAll, {"96", "97", "98"});
        else
            tq = fill(kColTblLike, {t, esc, t, esc, "96", t, esc, "97", t, esc, "98", t, esc, t, esc});
        const string u = by_pat(c, pt, t, kColDynTblEq, "", kColDynTblLike);
        const string kc = by_pat(c, pk, k, kColNameEq, "", kColNameLike);
        const string d = gate ? fill(kColDyn, {f, e, u, kc}) : string();
        query = fill(kColQuery, {f, sq, tq, kc, d});
    }
    query += kColOrder;
    return run(stmt, query, kOpColumns);
}

zreturn zpi_statistics_inner(zhstmt handle, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                             szint2 schema_len, uzbyte* table, szint2 table_len, uzint2 unique,
                             uzint2 reserved)
{
    (void)reserved;
    zpi_stmt* stmt = nullptr;
    if (int32_t done = 0; open_call(handle, kOpStatistics, &stmt, &done))
        return done;
    string s;
    string t;
    if (const int32_t rc = schema_and_table(stmt, catalog, catalog_len, schema, schema_len, table, table_len, &s, &t);
        rc != 0)
        return rc;
    string query = fill(kStatTable, {s, t, t});
    query += " UNION ";
    query += fill(kStatIndexes, {s, t, t, s});
    // A unique of 0 adds kStatUnique behind the second half of the union; other values leave it
    // out.
    if (unique == 0)
        query += kStatUnique;
    return run(stmt, query, kOpStatistics);
}

zreturn zpi_specialcolumns_inner(zhstmt handle, uzint2 id_type, uzbyte* catalog, szint2 catalog_len,
                                 uzbyte* schema, szint2 schema_len, uzbyte* table, szint2 table_len,
                                 uzint2 scope, uzint2 nullable, int32_t form)
{
    // open_call does not serve here: it would continue a pending execution and return, while this
    // call has to know which query was pending and may start the second one afterwards.
    if (int32_t done = 0; begin_catalog_call(handle, kOpSpecial, &done))
        return done;
    auto* stmt = static_cast<zpi_stmt*>(handle);
    const int32_t pending = stmt->async_op;
    const Ctx c = make_ctx(stmt);
    // Run only when a query is really started. When a repeated call completes the first query
    // without rows, the second is built from the arguments of that repeated call, so the
    // application has to pass the same ones again.
    auto build = [&](string_view tpl, string_view scope_text, string_view order) {
        const string s =
            quote(copy_or(c, schema, schema_len, current_schema(c.con)).text, c.bs_escape);
        const string t = quote(copy_name(table, table_len, c.code).text, c.bs_escape);
        // second_form cuts the type placeholder out, so "3" has to go too; left in, it would take
        // the place of the table name.
        string q = form != 0 ? fill(second_form(tpl), {t, s}) : fill(tpl, {"3", t, s});
        if (nullable == 0)
            q += kSpecNotNull;
        if (scope != 0)
            q += scope_text;
        q += order;
        return q;
    };
    auto second = [&]() -> int32_t {
        // Closing the first query's cursor may have brought the application's cursor type back, so
        // the catalog type is set again.
        keep_cursor_type(stmt);
        const int32_t rc = run(stmt, build(kSpecUnique, kSpecScope2, kSpecOrder2), kOpSpecialSecond);
        if (rc < 0)
            zpi_stmt_restore_cursor_type(stmt);
        return rc;
    };
    if (pending == kOpSpecialSecond) {
        const int32_t rc = continue_pending(stmt, kOpSpecialSecond);
        if (rc < 0)
            zpi_stmt_restore_cursor_type(stmt);
        return rc;
    }
    int32_t rc = 0;
    if (pending == kOpSpecial) {
        rc = continue_pending(stmt, kOpSpecial);
    } else {
        if (form != 0 && old_server(stmt->con))
            return fail(stmt, ZPI_E_SVR_VERSION);
        const bool meta = stmt->metadata_id == 1;
        if (const int32_t bad = check_args(stmt, {{catalog, catalog_len, false}},
                                           {{schema, schema_len, meta}, {table, table_len, true}});
            bad != 0)
            return bad;
        if (id_type != ZSQL_BEST_ROWID && id_type != ZSQL_ROWVER)
            return fail(stmt, kErrNotImplemented);
        // Done after the checks, so that a refused argument leaves the cursor type alone.
        keep_cursor_type(stmt);
        rc = run(stmt, build(kSpecPrimary, kSpecScope1, kSpecOrder1), kOpSpecial);
    }
    // The cursor type stays changed while the query runs; a repeated call comes back through the
    // pending branch above.
    if (rc == ZSQL_STILL_EXECUTING)
        return rc;
    if (rc != ZSQL_SUCCESS && rc != ZSQL_SUCCESS_WITH_INFO) {
        zpi_stmt_restore_cursor_type(stmt);
        return rc;
    }
    int64_t rows = 0;
    // Rows found, or a count that cannot be read, let the first result stand. With exactly 0 rows
    // the second query is tried.
    if (zpi_get_rows_affect(stmt, &rows) != 0 || rows != 0)
        return rc;
    // The empty result still holds the statement's cursor, which is closed before the second query
    // runs on the same statement.
    if (const int32_t closed = zpi_close_cursor_low(stmt); closed < 0)
        return closed;
    return second();
}

zreturn zpi_primarykeys_inner(zhstmt handle, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                              szint2 schema_len, uzbyte* table, szint2 table_len)
{
    zpi_stmt* stmt = nullptr;
    if (int32_t done = 0; open_call(handle, kOpPrimary, &stmt, &done))
        return done;
    string s;
    string t;
    if (const int32_t rc = schema_and_table(stmt, catalog, catalog_len, schema, schema_len, table, table_len, &s, &t);
        rc != 0)
        return rc;
    return run(stmt, fill(kPrimaryKeys, {s, t, t, s}), kOpPrimary);
}

zreturn zpi_foreignkeys_inner(zhstmt handle, uzbyte* pk_catalog, szint2 pk_catalog_len,
                              uzbyte* pk_schema, szint2 pk_schema_len, uzbyte* pk_table,
                              szint2 pk_table_len, uzbyte* fk_catalog, szint2 fk_catalog_len,
                              uzbyte* fk_schema, szint2 fk_schema_len, uzbyte* fk_table,
                              szint2 fk_table_len)
{
    zpi_stmt* stmt = nullptr;
    if (int32_t done = 0; open_call(handle, kOpForeign, &stmt, &done))
        return done;
    const bool meta = stmt->metadata_id == 1;
    // check_args is called twice so that the test of the two tables falls between the catalogs and
    // the lengths: a call with both tables null and a bad schema length gets kErrNullPointer.
    if (const int32_t rc = check_args(stmt,
                                      {{pk_catalog, pk_catalog_len, false},
                                       {fk_catalog, fk_catalog_len, false}},
                                      {});
        rc != 0)
        return rc;
    if (pk_table == nullptr && fk_table == nullptr)
        return fail(stmt, kErrNullPointer);
    if (const int32_t rc = check_args(stmt, {},
                                      {{pk_schema, pk_schema_len, meta},
                                       {pk_table, pk_table_len, meta},
                                       {fk_schema, fk_schema_len, meta},
                                       {fk_table, fk_table_len, meta}});
        rc != 0)
        return rc;
    const Ctx c = make_ctx(stmt);
    // Null and empty names both come out as empty text and select a form without that name; the
    // current schema is not filled in. classify is not called, so wildcards have no special form
    // here. A schema S with no table picks by_sch, and both together go in as table, then schema.
    auto side = [&](const uzbyte* sch, szint2 sch_len, const uzbyte* tab, szint2 tab_len,
                    string_view all, string_view by_tab, string_view by_sch, string_view both) {
        const string s = quote(copy_name(sch, sch_len, c.code).text, c.bs_escape);
        const string t = quote(copy_name(tab, tab_len, c.code).text, c.bs_escape);
        if (s.empty() && t.empty())
            return string(all);
        if (s.empty())
            return fill(by_tab, {t});
        if (t.empty())
            return fill(by_sch, {s});
        return fill(both, {t, s});
    };
    const string r = side(fk_schema, fk_schema_len, fk_table, fk_table_len, kFkRefAll, kFkRefTab,
                          kFkRefSch, kFkRefBoth);
    const string rd = side(pk_schema, pk_schema_len, pk_table, pk_table_len, kFkRefedAll,
                           kFkRefedTab, kFkRefedSch, kFkRefedBoth);
    // The parts are filled from the inside out, so text from names enters as an argument and is
    // never scanned as a template.
    const string query = fill(kFkQuery, {fill(kFkRefPart, {r}), fill(kFkRefedPart, {rd})});
    return run(stmt, query, kOpForeign);
}

zreturn zpi_tableprivileges_inner(zhstmt handle, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                                  szint2 schema_len, uzbyte* table, szint2 table_len)
{
    return schema_and_name(
        handle, kOpTabPriv, catalog, catalog_len, schema, schema_len, table, table_len, true,
        [](const string& s, const string& t) { return fill(kTabPrivMeta, {s, t, s}); },
        [](const Ctx& c, Pat pt, const string& sq, const string& t) {
            return fill(kTabPrivQuery, {sq, by_pat(c, pt, t, kPrivTblEq, kPrivTblAll, kPrivTblLike)});
        });
}

zreturn zpi_columnprivileges_inner(zhstmt handle, uzbyte* catalog, szint2 catalog_len,
                                   uzbyte* schema, szint2 schema_len, uzbyte* table,
                                   szint2 table_len, uzbyte* column, szint2 column_len)
{
    zpi_stmt* stmt = nullptr;
    if (int32_t done = 0; open_call(handle, kOpColPriv, &stmt, &done))
        return done;
    const bool meta = stmt->metadata_id == 1;
    // The table is required in either mode and the column in neither. Schema and table are not
    // classified, so only the column can choose a LIKE form.
    if (const int32_t rc = check_args(stmt, {{catalog, catalog_len, false}},
                                      {{schema, schema_len, meta},
                                       {table, table_len, true},
                                       {column, column_len, false}});
        rc != 0)
        return rc;
    const Ctx c = make_ctx(stmt);
    const string s = quote(copy_or(c, schema, schema_len, current_schema(c.con)).text, c.bs_escape);
    const string t = quote(copy_name(table, table_len, c.code).text, c.bs_escape);
    CatName col = copy_or(c, column, column_len, "%");
    if (c.meta) {
        const string k = quote(col.text, c.bs_escape);
        return run(stmt, fill(kColPrivMeta, {s, t, k, t, s}), kOpColPriv);
    }
    const Pat pk = classify(c, &col);
    const string kq =
        by_pat(c, pk, quote(col.text, c.bs_escape), kPrivColEq, kPrivColAll, kPrivColLike);
    return run(stmt, fill(kColPrivQuery, {s, t, kq, t, s}), kOpColPriv);
}

zreturn zpi_procedures_inner(zhstmt handle, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                             szint2 schema_len, uzbyte* proc, szint2 proc_len)
{
    // The false makes a null schema "%", so procedures of any schema are asked for, unlike table
    // privileges, which pass true.
    return schema_and_name(
        handle, kOpProcs, catalog, catalog_len, schema, schema_len, proc, proc_len, false,
        [](const string& s, const string& p) { return fill(kProcMeta, {s, p, s, p}); },
        [](const Ctx& c, Pat pp, const string& sq, const string& p) {
            return fill(kProcQuery, {sq, by_pat(c, pp, p, kProcNameEq, "", kProcNameLike)});
        });
}

zreturn zpi_procedurecolumns_inner(zhstmt handle, uzbyte* catalog, szint2 catalog_len,
                                   uzbyte* schema, szint2 schema_len, uzbyte* proc,
                                   szint2 proc_len, uzbyte* column, szint2 column_len,
                                   int32_t form)
{
    zpi_stmt* stmt = nullptr;
    if (int32_t done = 0; open_call(handle, kOpProcCols, &stmt, &done))
        return done;
    // No version text is read here, as this query has no dynamic part; the protocol number alone
    // decides on the second form.
    if (form != 0 && old_server(stmt->con))
        return fail(stmt, ZPI_E_SVR_VERSION);
    const bool meta = stmt->metadata_id == 1;
    if (const int32_t rc = check_args(stmt, {{catalog, catalog_len, false}},
                                      {{schema, schema_len, meta},
                                       {proc, proc_len, meta},
                                       {column, column_len, meta}});
        rc != 0)
        return rc;
    const Ctx c = make_ctx(stmt);
    CatName sch = copy_or(c, schema, schema_len, "%");
    CatName prc = copy_or(c, proc, proc_len, "%");
    CatName col = copy_or(c, column, column_len, "%");
    string query;
    if (c.meta) {
        const string f = fill(form_text(kProcColListShort, form), {"3"});
        const string s = quote(sch.text, c.bs_escape);
        const string p = quote(prc.text, c.bs_escape);
        const string k = quote(col.text, c.bs_escape);
        query = fill(kProcColMeta, {s, p, k, f, s, p, k});
    } else {
        const string f = fill(form_text(kProcColListLong, form), {"3"});
        const Pat ps = classify(c, &sch);
        const Pat pp = classify(c, &prc);
        const Pat pk = classify(c, &col);
        const string sq = by_pat(c, ps, quote(sch.text, c.bs_escape), kSchIdNameEq,
                                 kSchIdNameAll, kSchIdNameLike);
        const string pq = by_pat(c, pp, quote(prc.text, c.bs_escape), kProcSubEq, kProcSubAll,
                                 kProcSubLike);
        // An unrestricted column name adds no text, whereas the schema and procedure parts have a
        // piece of their own for that case.
        const string kq = by_pat(c, pk, quote(col.text, c.bs_escape), kArgNameEq, "", kArgNameLike);
        query = fill(kProcColQuery, {f, sq, pq, kq});
    }
    query += kProcColOrder;
    return run(stmt, query, kOpProcCols);
}

}  // extern "C"
