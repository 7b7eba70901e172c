/*
 * The peer's SYS catalog: views over SQLite's pragma table functions in an
 * attached in-memory database, so that the client's catalog queries run
 * unchanged but for a short list of rewrites. Every object gets a number
 * from ZQ_OBJ_ID, stable for the connection, by (schema, name). Index key
 * lists are texts "cid" + "A"/"D" joined by commas, read by the SF_
 * key functions below.
 */
#include "peer_catalog.h"

#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "peer_sql.h"

namespace ziz_peer {

namespace {

/* The numbers handed out on one connection. */
struct CatalogIds {
    // Key is (schema, name), where the first part may also be a marker: '' for the schemas
    // themselves and '#USER' for users, so a user and a schema of the same name get different
    // numbers.
    std::map<std::pair<std::string, std::string>, int64_t> by_name;
    // Number back to the bare name, without its schema; filled together with by_name.
    std::map<int64_t, std::string> names;
    int64_t next = 1000;
};

// SQL NULL becomes an empty string, so the functions below cannot tell the two apart.
std::string arg_text(sqlite3_value* v)
{
    const unsigned char* t = sqlite3_value_text(v);
    return t != nullptr ? std::string(reinterpret_cast<const char*>(t)) : std::string();
}

// Whoever asks first for a pair allots its number, and later calls find it again: the first pair
// gets 1000, the next 1001. The views rely on this to link rows without a join. SYSCONS, for
// instance, computes the index number of a foreign key's parent from the name 'INDEX_PK_' plus the
// table, and SYSOBJECTS reaches the same number from its own row.
void obj_id(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    auto* ids = static_cast<CatalogIds*>(sqlite3_user_data(ctx));
    const auto key = std::make_pair(arg_text(argv[0]), arg_text(argv[1]));
    auto it = ids->by_name.find(key);
    if (it == ids->by_name.end()) {
        it = ids->by_name.emplace(key, ids->next++).first;
        ids->names[it->second] = key.second;
    }
    sqlite3_result_int64(ctx, it->second);
}

// Knows only numbers that ZQ_OBJ_ID has already handed out on this connection; another number
// gives NULL. It returns the name of whatever object has the number, schema or not.
void schema_name_by_id(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    auto* ids = static_cast<CatalogIds*>(sqlite3_user_data(ctx));
    const auto it = ids->names.find(sqlite3_value_int64(argv[0]));
    if (it == ids->names.end()) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_text(ctx, it->second.c_str(), -1, SQLITE_TRANSIENT);
}

// Takes the SUBTYPE$ letters that SYSOBJECTS produces; another subtype gives an empty text. The
// results are literals, so SQLite may keep the pointer without copying.
void tables_type(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const std::string s = arg_text(argv[0]);
    const char* t = s == "UTAB" ? "TABLE" : s == "STAB" ? "SYSTEM TABLE" : s == "VIEW" ? "VIEW" : "";
    sqlite3_result_text(ctx, t, -1, SQLITE_STATIC);
}

// Reduces a declared type to its bare name: " decimal (10, 2)" is cut at the parenthesis, trimmed
// on both sides and folded to "DECIMAL". A column declared without a type counts as VARCHAR.
std::string upper_name(const std::string& decl)
{
    std::string n = decl.substr(0, decl.find('('));
    while (!n.empty() && std::isspace(static_cast<unsigned char>(n.back())))
        n.pop_back();
    size_t b = 0;
    while (b < n.size() && std::isspace(static_cast<unsigned char>(n[b])))
        ++b;
    n = n.substr(b);
    for (char& c : n)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return n.empty() ? std::string("VARCHAR") : n;
}

void type_name(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // The string is a temporary that dies with this statement, so SQLITE_TRANSIENT is needed to
    // make SQLite take a copy.
    sqlite3_result_text(ctx, upper_name(arg_text(argv[0])).c_str(), -1, SQLITE_TRANSIENT);
}

// Passes the full declaration, not the bare name, since the length stands in its parentheses.
void type_len(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_result_int64(ctx, peer_type_of_decl(arg_text(argv[0])).prec);
}

void type_scale(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_result_int64(ctx, peer_type_of_decl(arg_text(argv[0])).scale);
}

/* The interface's view of a type name: how its attributes are told. */
enum class Sizing { Fixed, Chars, Decimal, Approx, DateTime, Lob };

struct CatType {
    // Upper case, as it is compared with the result of upper_name.
    const char* name;
    int data_type;   /* ODBC 3 numbering */
    int sql_type;    /* the verbose type */
    int dt_sub;      /* -2: none */
    Sizing sizing;
    // Zero for character, decimal and large object types, whose sizes come from the declared
    // length or from kLobSize instead.
    int size;        /* fixed, approximate and date-time sizes */
    int buf;         /* their buffer lengths */
};

constexpr CatType kCatTypes[] = {
    {"INT", 4, 4, -2, Sizing::Fixed, 10, 4},
    {"INTEGER", 4, 4, -2, Sizing::Fixed, 10, 4},
    {"BIGINT", -5, -5, -2, Sizing::Fixed, 19, 8},
    {"SMALLINT", 5, 5, -2, Sizing::Fixed, 5, 2},
    {"TINYINT", -6, -6, -2, Sizing::Fixed, 3, 1},
    {"BIT", -7, -7, -2, Sizing::Fixed, 1, 1},
    {"DEC", 3, 3, -2, Sizing::Decimal, 0, 0},
    {"DECIMAL", 3, 3, -2, Sizing::Decimal, 0, 0},
    {"NUMBER", 3, 3, -2, Sizing::Decimal, 0, 0},
    {"NUMERIC", 2, 2, -2, Sizing::Decimal, 0, 0},
    {"DOUBLE", 8, 8, -2, Sizing::Approx, 15, 8},
    {"FLOAT", 6, 6, -2, Sizing::Approx, 15, 8},
    {"REAL", 7, 7, -2, Sizing::Approx, 7, 4},
    {"CHAR", 1, 1, -2, Sizing::Chars, 0, 0},
    {"CHARACTER", 1, 1, -2, Sizing::Chars, 0, 0},
    {"VARCHAR", 12, 12, -2, Sizing::Chars, 0, 0},
    {"VARCHAR2", 12, 12, -2, Sizing::Chars, 0, 0},
    {"TEXT", -1, -1, -2, Sizing::Lob, 0, 0},
    {"CLOB", -1, -1, -2, Sizing::Lob, 0, 0},
    {"BINARY", -2, -2, -2, Sizing::Chars, 0, 0},
    {"VARBINARY", -3, -3, -2, Sizing::Chars, 0, 0},
    {"BLOB", -4, -4, -2, Sizing::Lob, 0, 0},
    {"DATE", 91, 9, 1, Sizing::DateTime, 10, 6},
    {"TIME", 92, 9, 2, Sizing::DateTime, 8, 6},
    {"TIMESTAMP", 93, 9, 3, Sizing::DateTime, 19, 16},
    {"DATETIME", 93, 9, 3, Sizing::DateTime, 19, 16},
};

// The table is searched in order for an exact name, and a name it does not list is treated as
// VARCHAR. The reference points into the constant table, so it stays valid.
const CatType& cat_type(const std::string& decl)
{
    const std::string n = upper_name(decl);
    for (const CatType& t : kCatTypes) {
        if (n == t.name)
            return t;
    }
    // An index by position: inserting or removing a row above VARCHAR in the table means changing
    // this number too.
    return kCatTypes[15];  /* VARCHAR */
}

// Same value as the "none" of dt_sub, so that date_time_sub can return the field unchanged and
// still agree with the other functions.
constexpr int kNotApplicable = -2;
constexpr int kLobSize = 2147483647;

// The third argument is the ODBC version the client works with. Any value but 3 selects the older
// date and time codes; the other types have the same code in both.
void data_type(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const CatType& t = cat_type(arg_text(argv[0]));
    const bool odbc3 = argc < 3 || sqlite3_value_int(argv[2]) == 3;
    int v = t.data_type;
    // ODBC 3 renumbered the date-time types: 91, 92 and 93 less 82 give the former 9, 10 and 11.
    if (!odbc3 && t.sizing == Sizing::DateTime)
        v = v - 82;  /* 9, 10 and 11 */
    sqlite3_result_int(ctx, v);
}

// Registered under two names, with one and with two arguments, so it may read only the first. The
// code comes from peer_type_of_decl, not from the table above.
void zpi_data_type(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_result_int(ctx, peer_type_of_decl(arg_text(argv[0])).type);
}

void sql_data_type(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_result_int(ctx, cat_type(arg_text(argv[0])).sql_type);
}

void class_name(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_result_text(ctx, arg_text(argv[0]).c_str(), -1, SQLITE_TRANSIENT);
}

// The size in the ODBC sense: digits for numbers, characters for text and date-time values. len
// and scale are those of the column and matter only for the types that are declared with them.
int column_size_of(const CatType& t, int len, int scale)
{
    switch (t.sizing) {
    case Sizing::Fixed:
    case Sizing::Approx:
        return t.size;
    case Sizing::DateTime:
        // A timestamp with fractional seconds needs one more place for the point and one for each
        // digit: scale 6 gives 19 + 1 + 6 = 26, scale 0 stays at 19. TIME keeps its 8 whatever the
        // scale.
        return t.data_type == 93 && scale > 0 ? t.size + 1 + scale : t.size;
    case Sizing::Chars:
    case Sizing::Decimal:
        return len;
    case Sizing::Lob:
        return kLobSize;
    }
    return kNotApplicable;
}

void column_size(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_result_int(ctx, column_size_of(cat_type(arg_text(argv[0])), sqlite3_value_int(argv[1]),
                                           sqlite3_value_int(argv[2])));
}

// Bytes needed to fetch a value. A decimal travels as text, so it gets its precision plus two for
// the sign and the point: DECIMAL(10, 2) gives 12. The fixed, approximate and date-time types use
// the table's buf.
void buffer_len(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const CatType& t = cat_type(arg_text(argv[0]));
    const int len = sqlite3_value_int(argv[1]);
    int v = t.buf;
    if (t.sizing == Sizing::Chars)
        v = len;
    else if (t.sizing == Sizing::Decimal)
        v = len + 2;
    else if (t.sizing == Sizing::Lob)
        v = kLobSize;
    sqlite3_result_int(ctx, v);
}

// Integers have 0 digits and decimals their scale. Among the date-time types only the timestamp
// reports one; DATE, TIME, the approximate types and all text types give the not-applicable value.
void decimal_digits(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const CatType& t = cat_type(arg_text(argv[0]));
    const int scale = sqlite3_value_int(argv[1]);
    int v = kNotApplicable;
    if (t.sizing == Sizing::Fixed)
        v = 0;
    else if (t.sizing == Sizing::Decimal)
        v = scale;
    else if (t.sizing == Sizing::DateTime && t.data_type == 93)
        v = scale;
    sqlite3_result_int(ctx, v);
}

void radix(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const CatType& t = cat_type(arg_text(argv[0]));
    const bool numeric = t.sizing == Sizing::Fixed || t.sizing == Sizing::Decimal || t.sizing == Sizing::Approx;
    sqlite3_result_int(ctx, numeric ? 10 : kNotApplicable);
}

void date_time_sub(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_result_int(ctx, cat_type(arg_text(argv[0])).dt_sub);
}

// Only character, binary and large object types have an octet length; the numeric and date-time
// ones give the not-applicable value.
void oct_length(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const CatType& t = cat_type(arg_text(argv[0]));
    const int len = sqlite3_value_int(argv[1]);
    int v = kNotApplicable;
    if (t.sizing == Sizing::Chars)
        v = len;
    else if (t.sizing == Sizing::Lob)
        v = kLobSize;
    sqlite3_result_int(ctx, v);
}

/* Position (1-based) of colid in a key list, and its order letter. */
int key_position(const std::string& keys, int64_t colid, char* order)
{
    int pos = 0;
    size_t at = 0;
    while (at < keys.size()) {
        size_t end = keys.find(',', at);
        if (end == std::string::npos)
            end = keys.size();
        ++pos;
        const std::string item = keys.substr(at, end - at);
        if (!item.empty() && std::strtoll(item.c_str(), nullptr, 10) == colid) {
            if (order != nullptr)
                *order = item.back() == 'D' ? 'D' : 'A';
            return pos;
        }
        at = end + 1;
    }
    return 0;
}

void col_is_idx_key(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_result_int(ctx, key_position(arg_text(argv[1]), sqlite3_value_int64(argv[2]), nullptr) > 0);
}

// A column outside the index gives NULL rather than 0, so that it cannot be taken for a position.
void index_key_seq(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const int p = key_position(arg_text(argv[1]), sqlite3_value_int64(argv[2]), nullptr);
    if (p == 0)
        sqlite3_result_null(ctx);
    else
        sqlite3_result_int(ctx, p);
}

void index_key_order(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    char order = 'A';
    if (key_position(arg_text(argv[1]), sqlite3_value_int64(argv[2]), &order) == 0) {
        sqlite3_result_null(ctx);
        return;
    }
    const char text[2] = {order, 0};
    // The text is a local array, hence the copy.
    sqlite3_result_text(ctx, text, 1, SQLITE_TRANSIENT);
}

/* The interface's rule numbers of SQLite's actions "update,delete". */
int rule_of(const std::string& action)
{
    if (action == "CASCADE")
        return 0;
    if (action == "RESTRICT")
        return 1;
    if (action == "SET NULL")
        return 2;
    if (action == "SET DEFAULT")
        return 4;
    return 3;  /* NO ACTION */
}

// Reads the part before the comma: "CASCADE,SET NULL" gives 0 here and 2 in del_rule.
void upd_rule(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const std::string a = arg_text(argv[0]);
    sqlite3_result_int(ctx, rule_of(a.substr(0, a.find(','))));
}

void del_rule(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const std::string a = arg_text(argv[0]);
    const size_t comma = a.find(',');
    // Without a comma there is no delete action, and the empty text falls to NO ACTION.
    sqlite3_result_int(ctx, rule_of(comma == std::string::npos ? std::string() : a.substr(comma + 1)));
}

// The id is an index into the list, so the order of the names is the numbering. Ids outside 0 to 4
// give "UNKNOWN".
void sys_priv(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    static constexpr const char* kPrivs[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "REFERENCES"};
    const int id = sqlite3_value_int(argv[0]);
    sqlite3_result_text(ctx, id >= 0 && id < 5 ? kPrivs[id] : "UNKNOWN", -1, SQLITE_STATIC);
}

/* INSTR(text, part, start, nth): 1-based position of the nth occurrence
   of part from start, 0 when none. */
void instr4(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const std::string text = arg_text(argv[0]);
    const std::string part = arg_text(argv[1]);
    int64_t start = sqlite3_value_int64(argv[2]);
    int64_t nth = sqlite3_value_int64(argv[3]);
    // An empty part would match at every position, so it is answered here, as are a start or a
    // count below 1.
    if (start < 1 || nth < 1 || part.empty()) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    size_t at = static_cast<size_t>(start - 1);
    while (at <= text.size()) {
        const size_t hit = text.find(part, at);
        if (hit == std::string::npos)
            break;
        if (--nth == 0) {
            sqlite3_result_int64(ctx, static_cast<int64_t>(hit) + 1);
            return;
        }
        // Advances by one character, not by the length of part, so overlapping occurrences count:
        // the second "aa" in "aaa" is at 2.
        at = hit + 1;
    }
    sqlite3_result_int(ctx, 0);
}

/* The top of a table's chain of parents: SQLite tables have none. */
void top_table(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_result_value(ctx, argv[0]);
}

struct CatFn {
    const char* name;
    // SQLite picks a function by name and argument count, so the INSTR with 4 arguments leaves the
    // built-in one with 2 in place.
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    // Set for functions that read the CatalogIds through sqlite3_user_data; the others are
    // registered with a null pointer and must not ask for it.
    bool uses_ids;
};

constexpr CatFn kCatFns[] = {
    {"ZQ_OBJ_ID", 2, obj_id, true},
    {"SF_GET_SCHEMA_NAME_BY_ID", 1, schema_name_by_id, true},
    {"SF_GET_TABLES_TYPE", 1, tables_type, false},
    {"ZQ_TYPE_NAME", 1, type_name, false},
    {"ZQ_TYPE_LEN", 1, type_len, false},
    {"ZQ_TYPE_SCALE", 1, type_scale, false},
    {"SF_GET_DATA_TYPE", 3, data_type, false},
    {"SF_GET_ZPI_DATA_TYPE", 2, zpi_data_type, false},
    {"SF_GET_SQL_DATA_TYPE", 1, sql_data_type, false},
    {"SF_GET_ZPI_SQL_DATA_TYPE", 1, zpi_data_type, false},
    {"SF_GET_CLASS_NAME", 1, class_name, false},
    {"SF_GET_COLUMN_SIZE", 3, column_size, false},
    {"SF_GET_BUFFER_LEN", 3, buffer_len, false},
    {"SF_GET_DECIMAL_DIGITS", 2, decimal_digits, false},
    {"SF_GET_RADIX", 1, radix, false},
    {"SF_GET_DATE_TIME_SUB", 2, date_time_sub, false},
    {"SF_GET_OCT_LENGTH", 3, oct_length, false},
    {"SF_COL_IS_IDX_KEY", 3, col_is_idx_key, false},
    {"SF_GET_INDEX_KEY_SEQ", 3, index_key_seq, false},
    {"SF_GET_INDEX_KEY_ORDER", 3, index_key_order, false},
    {"SF_GET_UPD_RULE", 1, upd_rule, false},
    {"SF_GET_DEL_RULE", 1, del_rule, false},
    {"SF_GET_SYS_PRIV", 1, sys_priv, false},
    {"INSTR", 4, instr4, false},
    {"ZQ_TOP_TABLE", 1, top_table, false},
};

// Makes an SQL string literal with each quote doubled: O'Neil becomes 'O''Neil'. Names have to go
// through here before they are pasted into a view, which cannot take bound parameters.
std::string lit(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        out += c;
        if (c == '\'')
            out += c;
    }
    return out + "'";
}

/* The views; %SCHEMA%, %USERS% and %PROCS% and %PARAMS% are filled in. */
constexpr const char* kCatalogViews[] = {
    "CREATE VIEW SYS.ZQ_SCHEMAS AS SELECT name AS DB, CASE name WHEN 'main' THEN %SCHEMA% ELSE name "
    "END AS SNAME FROM pragma_database_list WHERE name NOT IN ('SYS', 'temp')",
    /* SQLite binds a table function's arguments too late when they come
       from a joined view, so the tables come straight from the pragma. */
    "CREATE VIEW SYS.ZQ_TABLES AS SELECT T.schema AS DB, CASE T.schema WHEN 'main' THEN %SCHEMA% ELSE "
    "T.schema END AS SNAME, T.name AS NAME, T.type AS KIND, ZQ_OBJ_ID(CASE T.schema WHEN 'main' THEN "
    "%SCHEMA% ELSE T.schema END, T.name) AS TID FROM pragma_table_list T WHERE T.type IN ('table', "
    "'view') AND T.schema NOT IN ('SYS', 'temp')",
    "CREATE VIEW SYS.ZQ_KEYS AS "
    "SELECT T.SNAME AS SNAME, T.TID AS TID, 'INDEX_PK_' || T.NAME AS INAME, 'P' AS KIND, 'Y' AS "
    "ISUNIQUE, (SELECT group_concat(cid || 'A', ',') FROM (SELECT cid FROM pragma_table_info(T.NAME, "
    "T.DB) WHERE pk > 0 ORDER BY pk)) AS KEYINFO, 'PK_' || T.NAME AS CNAME, NULL AS FTABLE, NULL AS "
    "FACTION FROM SYS.ZQ_TABLES T WHERE T.KIND = 'table' AND EXISTS (SELECT 1 FROM "
    "pragma_table_info(T.NAME, T.DB) WHERE pk > 0) "
    "UNION ALL SELECT T.SNAME, T.TID, I.name, CASE I.origin WHEN 'u' THEN 'U' ELSE 'I' END, CASE "
    "I.\"unique\" WHEN 1 THEN 'Y' ELSE 'N' END, (SELECT group_concat(cid || CASE \"desc\" WHEN 1 "
    "THEN 'D' ELSE 'A' END, ',') FROM (SELECT cid, \"desc\" FROM pragma_index_xinfo(I.name, T.DB) "
    "WHERE key = 1 ORDER BY seqno)), 'CONS_' || I.name, NULL, NULL FROM SYS.ZQ_TABLES T JOIN "
    "pragma_index_list(T.NAME, T.DB) I WHERE T.KIND = 'table' AND I.origin <> 'pk' "
    "UNION ALL SELECT T.SNAME, T.TID, 'INDEX_FK_' || T.NAME || '_' || F.id, 'F', 'N', (SELECT "
    "group_concat(x, ',') FROM (SELECT (SELECT C.cid FROM pragma_table_info(T.NAME, T.DB) C WHERE "
    "C.name = K.\"from\") || 'A' AS x FROM pragma_foreign_key_list(T.NAME, T.DB) K WHERE K.id = F.id "
    "ORDER BY K.seq)), 'FK_' || T.NAME || '_' || F.id, F.\"table\", F.on_update || ',' || "
    "F.on_delete FROM SYS.ZQ_TABLES T JOIN pragma_foreign_key_list(T.NAME, T.DB) F WHERE T.KIND = "
    "'table' AND F.seq = 0",
    "CREATE VIEW SYS.SYSINDEXES AS SELECT ZQ_OBJ_ID(SNAME, INAME) AS ID, ISUNIQUE, 'BT' AS TYPE$, "
    "length(KEYINFO) - length(replace(KEYINFO, ',', '')) + 1 AS KEYNUM, KEYINFO FROM SYS.ZQ_KEYS",
    "CREATE VIEW SYS.SYSCONS AS SELECT ZQ_OBJ_ID(SNAME, CNAME) AS ID, KIND AS TYPE$, ZQ_OBJ_ID(SNAME, "
    "INAME) AS INDEXID, CASE KIND WHEN 'F' THEN ZQ_OBJ_ID(SNAME, 'INDEX_PK_' || FTABLE) END AS "
    "FINDEXID, FACTION FROM SYS.ZQ_KEYS WHERE KIND IN ('P', 'U', 'F')",
    "CREATE VIEW SYS.SYSCOLUMNS AS SELECT T.TID AS ID, C.cid AS COLID, C.name AS NAME, "
    "ZQ_TYPE_NAME(C.type) AS TYPE$, ZQ_TYPE_LEN(C.type) AS LENGTH$, ZQ_TYPE_SCALE(C.type) AS SCALE, "
    "CASE WHEN C.\"notnull\" = 1 OR C.pk > 0 THEN 'N' ELSE 'Y' END AS NULLABLE$, C.dflt_value AS "
    "DEFVAL, 0 AS INFO1, 0 AS INFO2 FROM SYS.ZQ_TABLES T JOIN pragma_table_info(T.NAME, T.DB) C"
    "%PARAMS%",
    "CREATE VIEW SYS.SYSOBJECTS AS "
    "SELECT ZQ_OBJ_ID('', SNAME) AS ID, SNAME AS NAME, NULL AS SCHID, 'SCH' AS TYPE$, NULL AS "
    "SUBTYPE$, NULL AS PID, 'Y' AS VALID, 0 AS INFO1 FROM SYS.ZQ_SCHEMAS "
    "UNION ALL SELECT TID, NAME, ZQ_OBJ_ID('', SNAME), 'SCHOBJ', CASE WHEN KIND = 'view' THEN 'VIEW' "
    "WHEN NAME LIKE 'sqlite%' THEN 'STAB' ELSE 'UTAB' END, NULL, 'Y', 0 FROM SYS.ZQ_TABLES "
    "UNION ALL SELECT ZQ_OBJ_ID(SNAME, INAME), INAME, ZQ_OBJ_ID('', SNAME), 'TABOBJ', 'INDEX', TID, "
    "'Y', 0 FROM SYS.ZQ_KEYS WHERE KIND <> 'F' "
    "UNION ALL SELECT ZQ_OBJ_ID(SNAME, CNAME), CNAME, ZQ_OBJ_ID('', SNAME), 'TABOBJ', 'CONS', TID, "
    "'Y', 0 FROM SYS.ZQ_KEYS WHERE KIND IN ('P', 'U', 'F')"
    "%USERS%%PROCS%",
    "CREATE VIEW SYS.SYSCOLINFOS AS SELECT NULL AS ID, NULL AS COLID, NULL AS INFO1, NULL AS INFO2 "
    "WHERE 0",
    "CREATE VIEW SYS.SYSGRANTS AS SELECT NULL AS OBJID, NULL AS COLID, NULL AS URID, NULL AS "
    "GRANTOR, NULL AS PRIVID, NULL AS GRANTABLE WHERE 0",
    "CREATE VIEW SYS.SYSDUAL AS SELECT 1 AS ID",
    "CREATE TABLE SYS.\"V$DYNAMIC_TABLES\"(SCHNAME TEXT, NAME TEXT)",
    "INSERT INTO SYS.\"V$DYNAMIC_TABLES\" VALUES ('SYS', 'V$SESSIONS')",
    "CREATE TABLE SYS.\"V$DYNAMIC_TABLE_COLUMNS\"(TABNAME TEXT, COLNAME TEXT, COLID INT, TYPE$ TEXT, "
    "LENGTH$ INT, SCALE INT, NULLABLE$ TEXT, DEFVAL TEXT)",
    "INSERT INTO SYS.\"V$DYNAMIC_TABLE_COLUMNS\" VALUES ('V$SESSIONS', 'SESS_ID', 0, 'BIGINT', 8, 0, "
    "'N', NULL), ('V$SESSIONS', 'USER_NAME', 1, 'VARCHAR', 128, 0, 'Y', NULL)",
};

// Continues behind the inserted text, so a replacement that contains the searched text is not
// expanded again and the loop ends.
void replace_all(std::string* s, const std::string& from, const std::string& to)
{
    for (size_t at = s->find(from); at != std::string::npos; at = s->find(from, at + to.size()))
        s->replace(at, from.size(), to);
}

// Sets why only on failure. The message is copied before it is freed, as SQLite allocates it and
// leaves its release to the caller.
bool exec(sqlite3* db, const std::string& sql, std::string* why)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK)
        return true;
    *why = err != nullptr ? err : "catalog set-up failed";
    sqlite3_free(err);
    return false;
}

/* Skips blanks from at; the first position not a blank. */
size_t after_blanks(const std::string& s, size_t at)
{
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at])))
        ++at;
    return at;
}

/* The parenthesis that closes the one at open, quotes respected. */
size_t closing_paren(const std::string& s, size_t open)
{
    int depth = 0;
    bool quoted = false;
    for (size_t i = open; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\'') {
            quoted = !quoted;
        } else if (!quoted && c == '(') {
            ++depth;
        } else if (!quoted && c == ')' && --depth == 0) {
            return i;
        }
    }
    return std::string::npos;
}

// Compares the characters just before end, with exact case and spacing; it does not look at what
// precedes them.
bool ends_with_word(const std::string& s, size_t end, const char* word)
{
    const size_t n = std::strlen(word);
    return end >= n && s.compare(end - n, n, word) == 0;
}

// Called by SQLite when it drops the function that owns the numbers, at the latest when the
// connection closes.
void free_ids(void* p) { delete static_cast<CatalogIds*>(p); }

}  // namespace

// Registers the functions, builds the extra rows for users and procedures, then attaches SYS and
// creates the views in it. It can succeed only once per connection, because a second ATTACH under
// the name SYS is refused. On failure why holds SQLite's message.
bool catalog_attach(sqlite3* db, const CatalogInfo& info, std::string* why)
{
    auto* ids = new CatalogIds;
    for (size_t i = 0; i < sizeof kCatFns / sizeof kCatFns[0]; ++i) {
        const CatFn& f = kCatFns[i];
        /* The numbers live as long as the connection: the first function
           that uses them owns them. */
        const bool owner = f.uses_ids && std::strcmp(f.name, "ZQ_OBJ_ID") == 0;
        // SQLITE_INNOCUOUS lets the views call these functions even where the connection does not
        // trust its schema. Only one registration gets the destructor, since all those that use
        // the numbers share one pointer and a second one would free it twice.
        if (sqlite3_create_function_v2(db, f.name, f.args, SQLITE_UTF8 | SQLITE_INNOCUOUS,
                                       f.uses_ids ? ids : nullptr, f.fn, nullptr, nullptr,
                                       owner ? free_ids : nullptr) != SQLITE_OK) {
            *why = sqlite3_errmsg(db);
            return false;
        }
    }
    std::string users;
    // Each row is a further UNION ALL branch of SYSOBJECTS and must supply its eight columns in
    // the same order.
    for (const std::string& u : info.users)
        users += " UNION ALL SELECT ZQ_OBJ_ID('#USER', " + lit(u) + "), " + lit(u) +
                 ", NULL, 'UR', 'USER', NULL, 'Y', 0";
    std::string procs;
    std::string params;
    for (const Procedure& p : info.procs) {
        // The same expression is used for the procedure's row and for its parameters' rows, which
        // ties them together: one pair, one number.
        const std::string id = "ZQ_OBJ_ID(" + lit(info.schema) + ", " + lit(p.name) + ")";
        procs += " UNION ALL SELECT " + id + ", " + lit(p.name) + ", ZQ_OBJ_ID('', " +
                 lit(info.schema) + "), 'SCHOBJ', 'PROC', NULL, 'Y', 0";
        // Parameters appear as columns of the procedure in SYSCOLUMNS, so they fill its ten
        // columns. COLID counts from 0 while the names count from 1: the first is column 0, named
        // P1. The direction goes into INFO1.
        for (size_t i = 0; i < p.dirs.size(); ++i)
            params += " UNION ALL SELECT " + id + ", " + std::to_string(i) + ", 'P" +
                      std::to_string(i + 1) + "', 'VARCHAR', 8188, 0, 'Y', NULL, " +
                      std::to_string(p.dirs[i]) + ", 0";
    }
    if (!exec(db, "PRAGMA case_sensitive_like = ON", why) || !exec(db, "ATTACH ':memory:' AS SYS", why))
        return false;
    // The order of the list matters where an INSERT fills a table that an entry before it creates.
    // With no users or procedures the markers are replaced by nothing and the view simply ends
    // there.
    for (const char* v : kCatalogViews) {
        std::string sql = v;
        replace_all(&sql, "%SCHEMA%", lit(info.schema));
        replace_all(&sql, "%USERS%", users);
        replace_all(&sql, "%PROCS%", procs);
        replace_all(&sql, "%PARAMS%", params);
        if (!exec(db, sql, why))
            return false;
    }
    return true;
}

// Works on the text alone, without a parser, and depends on the exact wording, case and spacing of
// the client's queries. A statement without these patterns comes back unchanged.
std::string catalog_rewrite(const std::string& sql)
{
    std::string s = sql;
    /* The parent walk. */
    static constexpr const char* kWalkHead = "(SELECT TOP 1 B.ID FROM SYS.SYSOBJECTS B";
    static constexpr const char* kWalkTail = "ORDER BY B.PID ASC)";
    // Each walk found is replaced as a whole by a call on its starting id: "(SELECT TOP 1 B.ID
    // FROM SYS.SYSOBJECTS B ... START WITH ID=T.ID ... ORDER BY B.PID ASC)" becomes
    // "ZQ_TOP_TABLE(T.ID)". The new text does not contain the head, so searching again from the
    // same place moves on to the next walk.
    for (size_t at = s.find(kWalkHead); at != std::string::npos; at = s.find(kWalkHead, at)) {
        const size_t tail = s.find(kWalkTail, at);
        if (tail == std::string::npos)
            break;
        const std::string walk = s.substr(at, tail - at);
        const size_t start = walk.find("START WITH ID=");
        if (start == std::string::npos)
            break;
        const size_t from = start + std::strlen("START WITH ID=");
        // The id ends at the next blank, or at the end of the walk if there is none.
        const size_t end = walk.find(' ', from);
        const std::string subject = walk.substr(from, end - from);
        s.replace(at, tail + std::strlen(kWalkTail) - at, "ZQ_TOP_TABLE(" + subject + ")");
    }
    /* Parenthesised members of UNION ALL lose their parentheses. */
    for (size_t open = s.find('('); open != std::string::npos; open = s.find('(', open + 1)) {
        // SQLite's grammar does not allow a parenthesised SELECT as a member of a compound, so
        // those parentheses have to go. The position is at most the length of the text, which
        // keeps the compare below valid.
        const size_t body = after_blanks(s, open + 1);
        if (s.compare(body, 6, "SELECT") != 0)
            continue;
        const size_t close = closing_paren(s, open);
        if (close == std::string::npos)
            break;
        size_t before = open;
        while (before > 0 && std::isspace(static_cast<unsigned char>(s[before - 1])))
            --before;
        const size_t after = after_blanks(s, close + 1);
        // The first member has UNION ALL only behind it and the last only before it, so either
        // side is enough.
        const bool member = ends_with_word(s, before, "UNION ALL") ||
                            s.compare(after, 9, "UNION ALL") == 0;
        if (!member)
            continue;
        // Blanks instead of erasing keep the length and all positions, so the loop can go on at
        // open + 1 and also find members nested inside this one.
        s[open] = ' ';
        s[close] = ' ';
    }
    return s;
}

}  // namespace ziz_peer
