/* The test peer's user-defined types: the describe function over the data
   file's type table and the single-row SELECT INTO of the schema look-up. */
#include "peer_objects.h"

#include <sqlite3.h>

#include <cctype>

namespace ziz_peer {

namespace {

// Only the last name of the path reaches the look-up, so '"S"."POINT"' and '"POINT"' find the same
// row. Text that is not a type path raises an SQL error, while a non-text argument, an unknown
// name or a FORM that is no blob gives NULL.
void describe_type(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_null(ctx);
        return;
    }
    const std::vector<std::string> path =
        peer_type_path(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
    if (path.empty()) {
        sqlite3_result_error(ctx, "invalid type name", -1);
        return;
    }
    sqlite3* db = sqlite3_context_db_handle(ctx);
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT FORM FROM ZQ_OBJ_TYPES WHERE NAME = ?1", -1, &q, nullptr) != SQLITE_OK) {
        sqlite3_finalize(q);
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_bind_text(q, 1, path.back().c_str(), -1, SQLITE_TRANSIENT);
    // The blob's memory belongs to q, so SQLITE_TRANSIENT has SQLite copy it before q is finalized
    // below.
    if (sqlite3_step(q) == SQLITE_ROW && sqlite3_column_type(q, 0) == SQLITE_BLOB)
        sqlite3_result_blob(ctx, sqlite3_column_blob(q, 0), sqlite3_column_bytes(q, 0), SQLITE_TRANSIENT);
    else
        sqlite3_result_null(ctx);
    sqlite3_finalize(q);
}

}  // namespace

// Each turn of the loop reads one quoted name and the dot after it, if there is one. '"A""B"."C"'
// gives A"B and C; an unclosed quote, or anything but a dot after a closing one, gives an empty
// vector.
std::vector<std::string> peer_type_path(const std::string& text)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"')
            return {};
        std::string name;
        ++i;
        for (;;) {
            if (i >= text.size())
                return {};
            if (text[i] == '"') {
                // A quote followed by a second one is a literal quote and the name goes on; a lone
                // quote closes it.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    name += '"';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            name += text[i++];
        }
        parts.push_back(name);
        if (i < text.size()) {
            if (text[i] != '.')
                return {};
            ++i;
            // A dot needs a name after it. Without this test the loop would simply end here and
            // '"A".' would pass as one name.
            if (i == text.size())
                return {};
        }
    }
    // Empty text arrives here with no names and is turned down together with paths of four names
    // or more.
    return parts.size() >= 1 && parts.size() <= 3 ? parts : std::vector<std::string>{};
}

void peer_objects_attach(sqlite3* db)
{
    sqlite3_create_function(db, "SF_DESCRIBE_TYPE", 1, SQLITE_UTF8, nullptr, describe_type, nullptr, nullptr);
}

// On false *t is left as it was, which lets describe_columns fill in the ordinary type first and
// have it replaced only when the declaration names an object type.
bool peer_obj_type_of_decl(sqlite3* db, const std::string& decl, PeerType* t)
{
    std::string name;
    // Spaces are dropped and letters raised, so "my type" is looked up as MYTYPE and matches only
    // a NAME stored in that form.
    for (char c : decl)
        if (c != ' ')
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT FORM FROM ZQ_OBJ_TYPES WHERE NAME = ?1", -1, &q, nullptr) != SQLITE_OK) {
        sqlite3_finalize(q);
        return false;
    }
    sqlite3_bind_text(q, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    bool found = false;
    if (sqlite3_step(q) == SQLITE_ROW && sqlite3_column_bytes(q, 0) >= 4) {
        const auto* form = static_cast<const uint8_t*>(sqlite3_column_blob(q, 0));
        // The type code is the form's first two bytes, low byte first: 0x34 0x12 reads as 0x1234.
        t->type = static_cast<uint16_t>(form[0] | form[1] << 8);
        t->prec = 0;
        t->scale = 0;
        t->lob = false;
        t->obj_form.assign(reinterpret_cast<const char*>(form), static_cast<size_t>(sqlite3_column_bytes(q, 0)));
        found = true;
    }
    sqlite3_finalize(q);
    return found;
}

// A non-empty obj_form is the mark of an object type, so types without one add nothing to the
// answer.
void peer_put_obj_forms(Answer* a, const std::vector<PeerType>& types)
{
    for (const PeerType& t : types)
        if (!t.obj_form.empty())
            a->bytes(reinterpret_cast<const uint8_t*>(t.obj_form.data()), t.obj_form.size());
}

std::string peer_hex(const Bytes& b)
{
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += kHex[c >> 4];
        s += kHex[c & 15];
    }
    return s;
}

// "SELECT ID INTO ? FROM T" has its expression at 7, INTO at 10 and FROM at 17, and runs as
// "SELECT ID FROM T". On false *proc is untouched, so the caller can go on with the text as an
// ordinary statement.
bool peer_select_into(sqlite3* db, const std::string& sql, Procedure* proc)
{
    /* Matched by hand: a backtracking regex overflows the stack on the
       long catalog texts that also pass through here. */
    std::string up = sql;
    // Raising letters byte by byte keeps the length, so offsets found in up also cut the right
    // pieces out of sql, whose own case survives in the query.
    for (char& ch : up)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const auto blank = [](char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; };
    size_t at = 0;
    while (at < up.size() && blank(up[at]))
        ++at;
    if (up.compare(at, 6, "SELECT") != 0 || at + 6 >= up.size() || !blank(up[at + 6]))
        return false;
    const size_t expr = at + 7;
    /* The first " INTO ? " followed by FROM and a blank. */
    size_t into = std::string::npos;
    size_t from = 0;
    // A candidate that fails a test only moves the search on to the next INTO, so a column name
    // such as INTO_DATE does not end it.
    for (size_t i = up.find("INTO", expr); i != std::string::npos; i = up.find("INTO", i + 1)) {
        if (i == 0 || !blank(up[i - 1]))
            continue;
        size_t j = i + 4;
        const size_t before_q = j;
        while (j < up.size() && blank(up[j]))
            ++j;
        if (j == before_q || j >= up.size() || up[j] != '?')
            continue;
        const size_t after_q = ++j;
        while (j < up.size() && blank(up[j]))
            ++j;
        if (j == after_q || up.compare(j, 4, "FROM") != 0 || j + 4 >= up.size() || !blank(up[j + 4]))
            continue;
        into = i;
        from = j;
        break;
    }
    if (into == std::string::npos)
        return false;
    size_t expr_end = into;
    // Trims the blanks before INTO; if nothing is left, as in "SELECT INTO ? FROM T", the text has
    // no expression and is refused.
    while (expr_end > expr && blank(up[expr_end - 1]))
        --expr_end;
    if (expr_end <= expr)
        return false;
    const std::string query = "SELECT " + sql.substr(expr, expr_end - expr) + " " + sql.substr(from);
    proc->name = "SELECT INTO";
    proc->dirs = {1};
    proc->query.clear();
    // Stays empty, and so becomes a NULL output, when the query does not prepare, has no row or
    // yields NULL; the function still answers true in these cases.
    std::optional<std::string> value;
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &q, nullptr) == SQLITE_OK && q != nullptr &&
        sqlite3_step(q) == SQLITE_ROW && sqlite3_column_type(q, 0) != SQLITE_NULL)
        value = std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
    sqlite3_finalize(q);
    proc->outputs = {{value}};
    return true;
}

}  // namespace ziz_peer
