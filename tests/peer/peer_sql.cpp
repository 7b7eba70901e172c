/*
 * PREPARE on SQLite for the test peer: the request read by the peer's own
 * reader, the statement prepared on the session's connection, its kind
 * from the first keyword, and its parameters and columns described.
 */
#include "peer_sql.h"
#include "peer_values.h"

#include "peer_aux.h"
#include "peer_cancel.h"
#include "peer_lob.h"
#include "peer_objects.h"

#include <sqlite3.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>
#include <string_view>

#include "peer_session.h"
#include "protocol/svr_writers.h"

namespace ziz_peer {

namespace {
/* The peer's own refusals of an execute request, and the partial-success
   code of an array with failed rows. */
constexpr int32_t kNotPrepared = -1002;
constexpr int32_t kParamMismatch = -1003;
constexpr int32_t kBadValue = -1004;
constexpr int32_t kNoSession = -1005;
// The value equals kNoSession's, so a client can tell a missing cursor from a missing session only
// by the message text.
constexpr int32_t kNoCursor = -1005;
constexpr int32_t kPartialCode = 121;
}  // namespace

namespace {

// Too large for the 16-bit precision of a description: peer_describe caps it at 0xFFFF on the way
// out, while server_value and the LOB code go by the type and the lob flag.
constexpr uint32_t kLobPrec = 0x7FFFFFFF;
constexpr uint32_t kVarMax = 8188;
/* Room for one description: head, four names, base name, LOB ids. */
constexpr size_t kDescRoom = MSG_DESINFO_HEAD_LEN + 5 * 130 + 8;

// The cast to unsigned char matters: toupper on a negative char, as UTF-8 bytes are where char is
// signed, is undefined behaviour.
std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Blank or empty input gives an empty string: the first loop stops at b, and the second then has
// nothing left to do.
std::string trim(std::string_view s)
{
    size_t a = 0;
    size_t b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return std::string(s.substr(a, b - a));
}

/* What a declared name gives: a fixed type, or one whose first argument
   is the precision (or the scale, for the fraction digits of times). */
struct DeclRow {
    // Compared for equality with the upper-cased, trimmed text before the parenthesis, so each
    // spelling needs its own row, as INT and INTEGER do, and DOUBLE PRECISION matches with a
    // single space.
    const char* name;
    uint16_t type;
    uint32_t prec;     /* without arguments */
    enum { Fixed, Length, Decimal, Fraction } args;
    uint16_t scale;    /* without arguments */
    bool lob;
};

// Searched from the top by type_of_plain_decl. The type codes must stay in step with the switches
// of server_value and batch_type, which decide how values of the type are encoded. NUMBER(10,2),
// for example, takes type 9 from here and precision 10 and scale 2 from its arguments.
constexpr DeclRow kDecls[] = {
    {"TINYINT", 5, 1, DeclRow::Fixed, 0, false},
    {"SMALLINT", 6, 2, DeclRow::Fixed, 0, false},
    {"INT", 7, 4, DeclRow::Fixed, 0, false},
    {"INTEGER", 7, 4, DeclRow::Fixed, 0, false},
    {"BIGINT", 8, 8, DeclRow::Fixed, 0, false},
    {"DEC", 9, 0, DeclRow::Decimal, 0, false},
    {"DECIMAL", 9, 0, DeclRow::Decimal, 0, false},
    {"NUMERIC", 9, 0, DeclRow::Decimal, 0, false},
    {"NUMBER", 9, 0, DeclRow::Decimal, 0, false},
    {"REAL", 10, 4, DeclRow::Fixed, 0, false},
    {"FLOAT", 11, 8, DeclRow::Fixed, 0, false},
    {"DOUBLE", 11, 8, DeclRow::Fixed, 0, false},
    {"DOUBLE PRECISION", 11, 8, DeclRow::Fixed, 0, false},
    {"CHAR", 0, 1, DeclRow::Length, 0, false},
    {"VARCHAR", 2, kVarMax, DeclRow::Length, 0, false},
    {"VARCHAR2", 2, kVarMax, DeclRow::Length, 0, false},
    {"BINARY", 17, 1, DeclRow::Length, 0, false},
    {"VARBINARY", 18, kVarMax, DeclRow::Length, 0, false},
    {"BIT", 3, 1, DeclRow::Fixed, 0, false},
    {"BOOLEAN", 3, 1, DeclRow::Fixed, 0, false},
    {"DATE", 14, 3, DeclRow::Fixed, 0, false},
    {"TIME", 15, 5, DeclRow::Fraction, 0, false},
    {"TIMESTAMP", 16, 8, DeclRow::Fraction, 6, false},
    {"DATETIME", 16, 8, DeclRow::Fraction, 6, false},
    {"TEXT", 19, kLobPrec, DeclRow::Fixed, 0, true},
    {"CLOB", 19, kLobPrec, DeclRow::Fixed, 0, true},
    {"BLOB", 12, kLobPrec, DeclRow::Fixed, 0, true},
};

/* The numbers between the parentheses; false when they are not numbers. */
bool decl_args(std::string_view s, uint32_t* a, uint32_t* b, int* n)
{
    *n = 0;
    // Holds the digits of the number being read; a comma or the closing parenthesis turns it into
    // an argument and clears it.
    std::string cur;
    for (char c : s) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            cur += c;
            // Nine digits at most keep the value, up to 999,999,999, inside uint32_t and keep
            // stoul from throwing on a long run of digits.
            if (cur.size() > 9)
                return false;
        } else if (c == ',' || c == ')') {
            // Refuses an empty argument, as in "()" or "(,2)", and a third one, for which there is
            // no output to write to.
            if (cur.empty() || *n >= 2)
                return false;
            (*n == 0 ? *a : *b) = static_cast<uint32_t>(std::stoul(cur));
            ++*n;
            cur.clear();
            if (c == ')')
                return true;
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            // A unit after the number ends up here: VARCHAR(10 CHAR) is not read as a length of
            // 10, and the caller falls back to by_affinity, which finds CHAR and answers type 2
            // with 8,188.
            return false;
        }
    }
    // The text ran out before a closing parenthesis, so whatever was read so far does not count.
    return false;
}

/* SQLite's affinity rules for a declaration no row names. */
PeerType by_affinity(const std::string& d)
{
    // The order of the tests decides when several words occur: INT comes first, so "FLOATING
    // POINT" becomes type 8 because of the INT in POINT. The finds are case-sensitive and rely on
    // the caller passing upper-case text.
    PeerType t;
    if (d.find("INT") != std::string::npos) {
        t.type = 8;
        t.prec = 8;
    } else if (d.find("CHAR") != std::string::npos || d.find("CLOB") != std::string::npos ||
               d.find("TEXT") != std::string::npos) {
        t.type = 2;
        t.prec = kVarMax;
    } else if (d.empty() || d.find("BLOB") != std::string::npos) {
        t.type = 18;
        t.prec = kVarMax;
    } else if (d.find("REAL") != std::string::npos || d.find("FLOA") != std::string::npos ||
               d.find("DOUB") != std::string::npos) {
        t.type = 11;
        t.prec = 8;
    } else {
        t.type = 9;
        t.prec = 0;
    }
    return t;
}

void put_i16(uint8_t* p, int16_t v) { msg_put_u16(p, static_cast<uint16_t>(v)); }

}  // namespace

// Writes one description to the end of the answer. Columns come with mode 1 and a number counted
// from 1, parameters with mode 0 and number 0, and both the flags and the encrypted-parameter mark
// are derived from those two values. The head and names are built in a local buffer by
// msg_set_desinfo, then the tail is appended to the answer directly.
void peer_describe(Answer* a, const PeerType& t, const char* name, const char* table,
                   const char* schema, const char* base, uint16_t mode, uint16_t col_no,
                   bool with_base)
{
    ntype nt{};
    nt.type = t.type;
    // Capped rather than merely cast, since a cast keeps the low 16 bits: a declared length of
    // 70,000 would go out as 4,464.
    nt.prec = static_cast<uint16_t>(t.prec > 0xFFFF ? 0xFFFF : t.prec);
    nt.scale = t.scale;
    uint8_t out[kDescRoom];
    uint32_t len = 0;
    uint16_t flags = static_cast<uint16_t>(t.lob ? MSG_DESC_LOB : 0) |
                     static_cast<uint16_t>(mode == 1 ? 0 : MSG_DESC_PARA) |
                     static_cast<uint16_t>(t.identity ? MSG_DESC_IDENTITY : 0);
    /* Parameters (no column number) of an encrypted column go to the
       client's second IPD, whatever their direction. */
    if (t.enc != nullptr)
        flags |= static_cast<uint16_t>(MSG_DESC_ENC_INFO | (col_no == 0 ? MSG_DESC_ENC_PARA : 0));
    /* A server names an expression column by at most 128 bytes of its
       text. */
    std::string short_name;
    // The cut copy lives in short_name outside this block, because name points into it until
    // msg_set_desinfo has read it. The limit also keeps the text within the fixed buffer, whose
    // size is reckoned from names of this length.
    if (name != nullptr && std::strlen(name) > 128) {
        short_name.assign(name, 128);
        name = short_name.c_str();
    }
    /* Head, names and base name; the tail is the peer's own: LOB ids,
       then the key id and name. */
    msg_set_desinfo(out, &nt, nullptr, t.nullable, static_cast<uint16_t>(flags & ~MSG_DESC_ENC_INFO), name,
                    with_base ? (base ? base : "") : nullptr, table, schema, 0, mode, &len, 0, nullptr);
    // MSG_DESC_ENC_INFO was masked out of the call above, which is given no key to write. The full
    // flags go over the head here, so that they announce the key id and name appended below.
    msg_put_u16(out + 16, flags);
    a->bytes(out, len);
    if (t.lob) {
        a->u32(1000);
        a->u16(col_no);
    }
    if (t.enc != nullptr) {
        a->u32(t.enc->key_id);
        a->u16(static_cast<uint16_t>(t.enc->key_name.size()));
        a->bytes(reinterpret_cast<const uint8_t*>(t.enc->key_name.data()), t.enc->key_name.size());
    }
}

namespace {

/* A value in the server's form of its column type: little-endian
   numbers, bytes, UTF-8 text. */
std::optional<std::string> server_value(sqlite3_value* v, const PeerType& t)
{
    // NULL is an empty optional and so stays distinct from a value of length zero, which is an
    // empty string.
    if (sqlite3_value_type(v) == SQLITE_NULL)
        return std::nullopt;
    if (t.enc != nullptr)
        return std::string(static_cast<const char*>(sqlite3_value_blob(v)),
                           static_cast<size_t>(sqlite3_value_bytes(v)));
    std::string out;
    // Appends the low n bytes of x, lowest first: 300 in two bytes goes out as 0x2C 0x01. Higher
    // bytes are dropped without a range check, so n has to match the width of the column type.
    auto put_int = [&](int64_t x, int n) {
        for (int i = 0; i < n; ++i)
            out.push_back(static_cast<char>(static_cast<uint64_t>(x) >> (8 * i)));
    };
    switch (t.type) {
    case 3:
    case 5:
        put_int(sqlite3_value_int64(v), 1);
        return out;
    case 6:
        put_int(sqlite3_value_int64(v), 2);
        return out;
    case 7:
        put_int(sqlite3_value_int64(v), 4);
        return out;
    case 8:
        put_int(sqlite3_value_int64(v), 8);
        return out;
    case 10: {
        // The value is narrowed to float before its bits are taken, as the bits of a double cannot
        // simply be cut to four bytes. 1.5 becomes 0x3FC00000 and goes out as 00 00 C0 3F.
        const float f = static_cast<float>(sqlite3_value_double(v));
        uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        put_int(bits, 4);
        return out;
    }
    case 11: {
        const double d = sqlite3_value_double(v);
        uint64_t bits = 0;
        std::memcpy(&bits, &d, 8);
        put_int(static_cast<int64_t>(bits), 8);
        return out;
    }
    case 9:
        return dec_server_value(v, t.prec, t.scale);
    case 14:
    case 15:
    case 16:
        return datetime_server_value(v, t.type);
    case 12:
    case 17:
    case 18:
    case 117:
    case 119:
    case 121:
    case 122: {
        // The pointer is fetched before the length, the order SQLite asks for, since fetching a
        // blob may convert the value and change its size.
        const void* b = sqlite3_value_blob(v);
        return std::string(static_cast<const char*>(b), static_cast<size_t>(sqlite3_value_bytes(v)));
    }
    default: {
        // Types without a case go as text, whatever SQLite stored: the integer 12345 becomes five
        // digits. As with the blob above, the text is asked for first because the conversion
        // settles the byte count.
        const unsigned char* txt = sqlite3_value_text(v);
        return std::string(reinterpret_cast<const char*>(txt), static_cast<size_t>(sqlite3_value_bytes(v)));
    }
    }
}

/* A LOB value as the in-row image a row carries. */
std::optional<std::string> lob_image(const std::optional<std::string>& value, bool row_ref, uint16_t protocol)
{
    // A NULL LOB gets no image at all, while an empty one still does.
    if (!value)
        return value;
    return lob_inrow_image(*value, row_ref, protocol);
}

/* The type code of a column in batch blocks: the peer's values of the
   types it sends as text go as VARCHAR. */
uint16_t batch_type(const PeerType& t)
{
    // The types listed keep their own code. A TEXT or CLOB column, type 19, falls to the default
    // and goes as 2, whereas a BLOB keeps 12.
    switch (t.type) {
    case 0: case 1: case 3: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12:
    case 14: case 15: case 16: case 17: case 18:
        return t.type;
    default:
        return 2;
    }
}

/* The type of an expression column by the storage class of its first
   value. */
PeerType type_of_class(int cls)
{
    // Text and NULL classes keep the defaults of PeerType, the same description run gives an
    // expression column when there are no rows. Since the first row decides for the whole column,
    // server_value converts the values of later rows to that type.
    PeerType t;
    if (cls == SQLITE_INTEGER) {
        t.type = 8;
        t.prec = 8;
    } else if (cls == SQLITE_FLOAT) {
        t.type = 11;
        t.prec = 8;
    } else if (cls == SQLITE_BLOB) {
        t.type = 18;
    }
    return t;
}

/* Splits a list at its top-level commas, trimmed. */
std::vector<std::string> split_list(const std::string& list)
{
    // Commas inside quotes or parentheses stay with their item: "a, f(b, c), 'x,y'" gives three
    // items. Quotes and parentheses are kept in the text, so a caller comparing names has to take
    // the quotes off itself.
    std::vector<std::string> out;
    int depth = 0;
    char quote = 0;
    std::string cur;
    for (char c : list) {
        if (quote != 0) {
            // A doubled quote inside a literal needs no case of its own: in 'it''s' the first of
            // the pair closes the literal and the second opens it again at once.
            quote = c == quote ? 0 : quote;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            out.push_back(trim(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    // The last item has no comma after it and is added here, so an empty list gives one empty item
    // rather than none.
    out.push_back(trim(cur));
    return out;
}

/* A name as written, without the double quotes around it. */
std::string unquote_ident(const std::string& name)
{
    // The size test keeps a lone double quote, which is both front and back, from being taken for
    // an empty quoted name.
    if (name.size() > 1 && name.front() == '"' && name.back() == '"')
        return name.substr(1, name.size() - 2);
    return name;
}

/* The parts of "INSERT INTO [schema.]table [(columns)] VALUES (values)",
   read by hand: a regular expression over the values recurses once per
   character and overflows the stack on long statements. */
struct InsertParts {
    std::string schema, table, cols, values;
    bool has_cols = false;
};

// Walks the text once with the index i, which the three lambdas share and move on. Other shapes
// give false, for example INSERT OR REPLACE, INSERT ... SELECT, or a RETURNING clause after the
// values, and out may then be partly filled.
bool split_insert(const std::string& sql, InsertParts* out)
{
    size_t i = 0;
    auto spaces = [&] {
        while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i])))
            ++i;
    };
    // Matches a keyword in any case and requires that it ends there, so INTO does not match the
    // start of "INTOX". On failure i may already have moved, which does no harm because the
    // callers give up at once.
    auto word = [&](const char* w) {
        spaces();
        const size_t n = std::strlen(w);
        if (sql.size() - i < n || strncasecmp(sql.c_str() + i, w, n) != 0)
            return false;
        i += n;
        return i == sql.size() || !(std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_');
    };
    // Reads one name of letters, digits and underscores that does not begin with a digit. A quoted
    // name follows the same rule, so one with a space inside is refused, and it is returned with
    // its quotes.
    auto ident = [&](std::string* name) {
        spaces();
        const size_t start = i;
        const bool quoted = i < sql.size() && sql[i] == '"';
        if (quoted)
            ++i;
        if (i >= sql.size() || !(std::isalpha(static_cast<unsigned char>(sql[i])) || sql[i] == '_'))
            return false;
        while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_'))
            ++i;
        if (quoted) {
            if (i >= sql.size() || sql[i] != '"')
                return false;
            ++i;
        }
        *name = sql.substr(start, i - start);
        return true;
    };
    if (!word("INSERT") || !word("INTO") || !ident(&out->table))
        return false;
    spaces();
    // Only the dot shows that the name just read was the schema; it is moved over and the table
    // name read after it.
    if (i < sql.size() && sql[i] == '.') {
        ++i;
        out->schema = out->table;
        if (!ident(&out->table))
            return false;
        spaces();
    }
    if (i < sql.size() && sql[i] == '(') {
        const size_t close = sql.find(')', i);
        if (close == std::string::npos)
            return false;
        out->has_cols = true;
        out->cols = sql.substr(i + 1, close - i - 1);
        i = close + 1;
    }
    if (!word("VALUES"))
        return false;
    spaces();
    if (i >= sql.size() || sql[i] != '(')
        return false;
    // The closing parenthesis is looked for from the end of the text, so parentheses inside the
    // values need no matching. For "VALUES (?, f(?)) ;" the blank and semicolon are passed over,
    // and the values become "?, f(?)".
    size_t end = sql.size();
    while (end > i && (std::isspace(static_cast<unsigned char>(sql[end - 1])) || sql[end - 1] == ';'))
        --end;
    // Without at least two characters from i on, the opening parenthesis would be taken for the
    // closing one and the length below would go under zero.
    if (end <= i + 1 || sql[end - 1] != ')')
        return false;
    out->values = sql.substr(i + 1, end - i - 2);
    return true;
}

/* The types of an INSERT's markers: each "?" of its VALUES list takes the
   declared type of its column; others stay VARCHAR 8,188. */
std::vector<PeerType> insert_marker_types(sqlite3* db, const std::string& sql, int n_params,
                                          const std::vector<EncColumn>* enc)
{
    // Filled with defaults first, so that each early return still hands back one type per marker,
    // which prepare indexes without a check.
    std::vector<PeerType> types(static_cast<size_t>(n_params));
    InsertParts m;
    if (!split_insert(sql, &m))
        return types;
    std::map<std::string, std::string> decls;
    std::vector<std::string> order;
    /* A qualified name ("main"."t", as the client's generated statements
       write it) reads the columns of that database's table. */
    const std::string pragma =
        "PRAGMA " + (m.schema.empty() ? std::string() : m.schema + ".") + "table_info(" + m.table + ")";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, pragma.c_str(), -1, &st, nullptr) != SQLITE_OK)
        return types;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        const char* decl = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        // Names are kept in upper case, as SQL compares them without case, and in table order too,
        // because an INSERT without a column list fills the columns in that order.
        order.push_back(upper(name != nullptr ? name : ""));
        decls[order.back()] = decl != nullptr ? decl : "";
    }
    sqlite3_finalize(st);
    std::vector<std::string> cols = m.has_cols ? split_list(m.cols) : order;
    for (std::string& c : cols)
        c = upper(unquote_ident(c));
    const std::vector<std::string> values = split_list(m.values);
    size_t marker = 0;
    // The value's position picks the column while marker picks the entry of types. For "INSERT
    // INTO t VALUES (1, ?)" the first marker gets the type of the second column, as the literal
    // moves i on but not marker.
    for (size_t i = 0; i < values.size() && marker < types.size(); ++i) {
        if (values[i] != "?")
            continue;
        // A name the table does not have, or a value beyond the column list, leaves the default
        // type; reporting the error is SQLite's business when it compiles the statement.
        if (i < cols.size() && decls.count(cols[i]) != 0) {
            types[marker] = peer_type_of_decl(decls[cols[i]]);
            peer_obj_type_of_decl(db, decls[cols[i]], &types[marker]);
            const std::string table = unquote_ident(m.table);
            types[marker].enc = peer_enc_column(enc, table.c_str(), cols[i].c_str());
        }
        ++marker;
    }
    return types;
}

/* The server procedure that switches a session's read-only mode becomes
   SQLite's query_only switch of the session's connection; any other text
   stays as it is. */
std::string session_call_sql(const std::string& sql)
{
    constexpr std::string_view kCall = "SP_SET_SESSION_READONLY(";
    if (sql.size() != kCall.size() + 2 || strncasecmp(sql.c_str(), kCall.data(), kCall.size()) != 0 ||
        sql.back() != ')')
        return sql;
    const char mode = sql[kCall.size()];
    if (mode != '0' && mode != '1')
        return sql;
    return std::string("PRAGMA query_only = ") + mode;
}

/* The markers ":<?>" that a client under column encryption puts where it
   took the literals out become SQLite's "?", outside quotes. */
std::string plain_markers(const std::string& sql)
{
    // In "a = :<?> AND b = ':<?>'" the first marker is replaced and the second, being inside a
    // literal, is kept.
    constexpr std::string_view kMarker = ":<?>";
    std::string out;
    char quote = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (sql.compare(i, kMarker.size(), kMarker) == 0) {
            out += '?';
            // Moves three on, and the loop adds the fourth character of the marker.
            i += kMarker.size() - 1;
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace

namespace {

// Declared ahead because peer_type_of_decl, which has external linkage, calls it from outside the
// unnamed namespace that holds its definition.
PeerType type_of_plain_decl(const std::string& decl);

}  // namespace

PeerType peer_type_of_decl(const std::string& decl)
{
    /* "INT IDENTITY": an auto-unique column of the declared type. */
    std::string d = upper(decl);
    const size_t at = d.find(" IDENTITY");
    if (at == std::string::npos)
        return type_of_plain_decl(decl);
    // Nine characters are the word and the blank before it, so "INT IDENTITY" is looked up as
    // "INT" and keeps type 7.
    d.erase(at, 9);
    PeerType t = type_of_plain_decl(d);
    t.identity = true;
    return t;
}

namespace {

// Splits the declaration into name and arguments and looks the name up in kDecls. An unknown name,
// unreadable arguments or more arguments than the name takes all end in by_affinity, so a
// declaration is given some type rather than refused.
PeerType type_of_plain_decl(const std::string& decl)
{
    const std::string d = upper(trim(decl));
    const size_t paren = d.find('(');
    // Without a parenthesis paren is npos, and substr then takes the whole text.
    const std::string name = trim(d.substr(0, paren));
    uint32_t a = 0;
    uint32_t b = 0;
    int n = 0;
    if (paren != std::string::npos && !decl_args(std::string_view(d).substr(paren + 1), &a, &b, &n))
        return by_affinity(d);
    for (const DeclRow& r : kDecls) {
        if (name != r.name)
            continue;
        PeerType t;
        t.type = r.type;
        t.prec = r.prec;
        t.scale = r.scale;
        t.lob = r.lob;
        switch (r.args) {
        case DeclRow::Fixed:
            // An argument on a fixed type leaves the table row aside: INT(11) is typed by affinity
            // and becomes type 8 with precision 8, not type 7.
            if (n != 0)
                return by_affinity(d);
            break;
        case DeclRow::Length:
            if (n > 1)
                return by_affinity(d);
            if (n == 1)
                t.prec = a;
            break;
        case DeclRow::Decimal:
            if (n >= 1)
                t.prec = a;
            if (n == 2)
                t.scale = static_cast<uint16_t>(b);
            break;
        case DeclRow::Fraction:
            if (n > 1)
                return by_affinity(d);
            // The argument of a time type sets the scale and leaves the precision alone:
            // TIMESTAMP(3) has precision 8 and scale 3, and a bare TIMESTAMP has scale 6.
            if (n == 1)
                t.scale = static_cast<uint16_t>(a);
            break;
        }
        return t;
    }
    return by_affinity(d);
}

}  // namespace

void peer_column_nullability(sqlite3* db, sqlite3_stmt* st, int c, PeerType* t)
{
    const char* table = sqlite3_column_table_name(st, c);
    const char* column = sqlite3_column_origin_name(st, c);
    int not_null = 0;
    int key = 0;
    // An expression column has no table or origin name and keeps the nullable value it came with,
    // as does a column whose metadata cannot be read. A key column counts as not nullable even
    // where SQLite does not declare it so, a promise guard_key_columns upholds on writes.
    if (table != nullptr && column != nullptr &&
        sqlite3_table_column_metadata(db, sqlite3_column_database_name(st, c), table, column, nullptr, nullptr,
                                      &not_null, &key, nullptr) == SQLITE_OK)
        t->nullable = not_null != 0 || key != 0 ? 0 : 1;
}

uint16_t peer_sql_kind(const std::string& sql)
{
    size_t i = 0;
    while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '('))
        ++i;
    size_t j = i;
    while (j < sql.size() && std::isalpha(static_cast<unsigned char>(sql[j])))
        ++j;
    const std::string word = upper(std::string_view(sql).substr(i, j - i));
    if (word == "SELECT" || word == "WITH" || word == "VALUES")
        return 160;
    if (word == "INSERT")
        return 157;
    if (word == "DELETE")
        return 158;
    if (word == "UPDATE")
        return 159;
    if (word == "COMMIT" || word == "END")
        return 147;
    if (word == "ROLLBACK")
        return 148;
    if (word == "EXPLAIN")
        return 149;
    return 129;
}

// Opens nothing: the connection is made by the first call that needs it, through open.
SqlSession::SqlSession(const std::string& db, const std::string& shared_name,
                       uint8_t base_name_flag, uint16_t protocol, uint16_t server_mode)
    : path_(db),
      shared_(shared_name),
      base_name_flag_(base_name_flag),
      protocol_(protocol),
      server_mode_(server_mode)
{
}

SqlSession::~SqlSession()
{
    // Statements go before the connection, because sqlite3_close refuses to close one that still
    // has unfinalized statements.
    for (auto& [id, st] : stmts_)
        sqlite3_finalize(st);
    if (db_ != nullptr)
        sqlite3_close(db_);
}

// May be called before every use, as it returns at once when a connection exists. On failure db_
// is null again, so that the next call makes a fresh attempt, and why holds the reason.
bool SqlSession::open(std::string* why)
{
    if (db_ != nullptr)
        return true;
    std::string name = path_;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    // A plain ":memory:" would give each connection a database of its own. The named shared-cache
    // form lets the sessions with the same shared_ name see one database, which lasts as long as
    // some connection to it is open.
    if (name.empty() || name == ":memory:") {
        name = "file:" + shared_ + "?mode=memory&cache=shared";
        flags |= SQLITE_OPEN_URI;
    }
    if (sqlite3_open_v2(name.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        *why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
        // SQLite usually hands out a handle even when opening fails, and it has to be closed. The
        // message is copied beforehand, as it belongs to that handle.
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    // A locked database is retried for up to five seconds before a statement fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    table_clock_attach(db_);
    if (!catalog_attach(db_, catalog_, why)) {
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    peer_positioned_attach(db_);
    peer_objects_attach(db_);
    sqlite3_progress_handler(db_, 1000, &SqlSession::progress, this);
    // The server's parameter view, one per session as the server's is.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_exec(db_, "CREATE TEMP TABLE \"V$ZQ_INI\"(PARA_NAME VARCHAR(128), PARA_VALUE INT)",
                     nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db_, "INSERT INTO temp.\"V$ZQ_INI\" VALUES(?, ?)", -1, &st, nullptr) ==
            SQLITE_OK) {
        // The statement is reset after each row because SQLite refuses to bind to one that has
        // been stepped and not reset. When the table or the statement could not be made this part
        // is skipped, and st is null, which sqlite3_finalize accepts.
        for (const auto& [name, value] : ini_) {
            sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 2, value);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    // Comes last, since query_only would also refuse the creation and filling of the temporary
    // table above.
    if (read_only_)
        sqlite3_exec(db_, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    return true;
}

int SqlSession::progress(void* self)
{
    /* A backstop for an interrupt that came just before the step began,
       which SQLite would forget. */
    return static_cast<SqlSession*>(self)->cancelled_.load() ? 1 : 0;
}

// Meant to be called from another thread while run is stepping. The lock is held across the test
// and the interrupt, so that run cannot finish in between and let the interrupt hit a later
// statement; when nothing runs, nothing is remembered.
void SqlSession::interrupt()
{
    std::lock_guard<std::mutex> g(run_lock_);
    if (!running_)
        return;
    // The flag is set before sqlite3_interrupt, so the progress handler still stops the statement
    // if the interrupt itself is lost.
    cancelled_.store(true);
    sqlite3_interrupt(db_);
}

bool SqlSession::running()
{
    std::lock_guard<std::mutex> g(run_lock_);
    return running_;
}

Bytes SqlSession::cancel(int32_t id, int64_t session_id, std::string* line)
{
    *line += " cancel=" + std::to_string(session_id);
    // Having no canceller is treated like a session that does not exist.
    if (!canceller_ || !canceller_(session_id)) {
        *line += " no session";
        return error(kNoSession, "No session " + std::to_string(session_id));
    }
    Answer a(0, 0, id);
    // "CALL" has no case in peer_sql_kind and yields 129, so the answer looks like that of a
    // procedure call.
    put_i16(a.hdr() + 20, static_cast<int16_t>(peer_sql_kind("CALL")));
    msg_put_u32(a.hdr() + 60, trx_state());
    return a.finish();
}

namespace {

// SQLite calls this while compiling, once for each column reference it reads, so a table can
// appear many times; cache_section removes the repeats by table id. Tables outside main are left
// out, and the constant SQLITE_OK lets the compilation go on.
int collect_read(void* arg, int action, const char* table, const char*, const char* db, const char*)
{
    if (action == SQLITE_READ && table != nullptr && db != nullptr && std::string(db) == "main")
        static_cast<std::vector<std::string>*>(arg)->emplace_back(table);
    return SQLITE_OK;
}

}  // namespace

// Appends the ids and change stamps of the tables a result was read from. It belongs after the
// rows, since the header records where the section starts, and run calls it when the whole result
// fits in the answer.
void SqlSession::cache_section(Answer* a, sqlite3_stmt* st, std::string* line)
{
    /* The tables come from a second compilation watched by an
       authorizer: SQLite names each table a statement reads. */
    std::vector<std::string> names;
    // The authorizer holds a pointer to the local names, so it must be taken off again before this
    // method returns.
    sqlite3_set_authorizer(db_, collect_read, &names);
    sqlite3_stmt* probe = nullptr;
    sqlite3_prepare_v2(db_, sqlite3_sql(st), -1, &probe, nullptr);
    sqlite3_finalize(probe);
    sqlite3_set_authorizer(db_, nullptr, nullptr);
    std::vector<uint32_t> ids;
    for (const std::string& n : names) {
        const uint32_t t = table_id(db_, n.c_str());
        if (t != 0 && std::find(ids.begin(), ids.end(), t) == ids.end())
            ids.push_back(t);
    }
    // The offset is the answer's size before the section's count is written, so it points at the
    // count itself.
    msg_put_u32(a->hdr() + 55, static_cast<uint32_t>(a->size()));
    a->u16(static_cast<uint16_t>(ids.size()));
    for (uint32_t t : ids) {
        a->u32(t);
        a->u64(static_cast<uint64_t>(table_stamp(db_, t)));
    }
    *line += " cached_tables=" + std::to_string(ids.size());
}

// Gives null when the database cannot be opened; the reason is not passed on.
sqlite3* SqlSession::database()
{
    std::string why;
    return open(&why) ? db_ : nullptr;
}

Bytes SqlSession::error(int32_t code, const std::string& text)
{
    Answer a(0, code);
    a.err_block(text);
    return a.finish();
}

// Forgets what is held under a statement id, so that a PREPARE reusing the id does not meet an old
// result, procedure or cursor target. Ids that were not in use are accepted.
void SqlSession::drop(int32_t stmt)
{
    results_.erase(stmt);
    calls_.erase(stmt);
    forms_.erase(stmt);
    tails_.erase(stmt);
    pending_.erase(stmt);
    positioned_.erase(stmt);
    auto it = stmts_.find(stmt);
    if (it == stmts_.end())
        return;
    // Finalized before the map entry goes, because the entry holds the pointer.
    sqlite3_finalize(it->second);
    stmts_.erase(it);
}

// Tries the special texts first: a cancel, a SELECT INTO, a procedure call, a positioned
// statement. What remains is compiled by SQLite and kept under the client's id. The answer then
// describes parameters and columns, or, when execution was asked for too, is that of the first
// run.
Bytes SqlSession::prepare(const uint8_t* msg, size_t len, std::string* line)
{
    PrepareReq r;
    if (!read_prepare(msg, len, &r)) {
        *line += " malformed";
        return error(-1001, "Malformed request");
    }
    *line += " stmt=" + std::to_string(r.stmt) + " sql=" + r.sql;
    // The client's markers are replaced before the call text is compared as a whole. The log line
    // above has already taken the text as the client sent it.
    r.sql = session_call_sql(plain_markers(r.sql));
    std::string why;
    if (!open(&why)) {
        *line += " no database";
        return error(-10000 - SQLITE_CANTOPEN, why);
    }
    // Comes before the compilation, so a PREPARE that fails leaves the id without a statement and
    // a later EXECUTE is refused as unprepared.
    drop(r.stmt);
    /* Only PREPARE names the result form: its executions answer in it. */
    forms_[r.stmt] = r.rs_form;
    // A cancel text acts only when execution is asked for with it; a plain PREPARE of it goes on
    // to the cases below.
    if (int64_t target = 0; r.exec_too && cancel_text(r.sql, &target))
        return cancel(r.stmt, target, line);
    if (Procedure into; peer_select_into(db_, r.sql, &into)) {
        // Kept for later executions: execute looks in calls_ before stmts_, so such an id needs no
        // SQLite statement.
        calls_[r.stmt] = into;
        if (r.exec_too) {
            rs_form_ = r.rs_form;
            return call(r.stmt, into, 1, r.autocommit, line);
        }
        return describe_call(r.stmt, into, line);
    }
    if (const Procedure* proc = procedure_of(r.sql)) {
        calls_[r.stmt] = *proc;
        if (r.exec_too) {
            rs_form_ = r.rs_form;
            return call(r.stmt, *proc, 1, r.autocommit, line);
        }
        return describe_call(r.stmt, *proc, line);
    }
    std::string text = r.sql;
    PositionedSql pos;
    int32_t target = 0;
    if (peer_positioned_text(r.sql, &pos)) {
        text = pos.sql;
        // With kind zero the rewritten text is used but no cursor is looked up, and target stays
        // 0, which the code below reads as not positioned.
        if (pos.kind != 0) {
            target = peer_cursor_stmt(pos.cursor, names_);
            // The cursor must still hold a result, because the row to change is found through the
            // rows kept in results_.
            if (target == 0 || results_.find(target) == results_.end()) {
                *line += " no cursor " + pos.cursor;
                return error(kNoCursor, "Cursor not open: " + pos.cursor);
            }
            *line += " positioned=" + std::to_string(target);
        }
    }
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    // Both texts are rewritten: text is what SQLite compiles, while r.sql, without the peer's own
    // rowid marker, still decides the kind and the marker types.
    r.sql = catalog_rewrite(r.sql);
    text = catalog_rewrite(text);
    const int rc = sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &st, &tail);
    if (rc != SQLITE_OK) {
        const int32_t code = -(10000 + sqlite3_extended_errcode(db_));
        *line += " error=" + std::to_string(code);
        return error(code, sqlite3_errmsg(db_));
    }
    // SQLite reports success with a null statement for a text of nothing but blanks or comments;
    // storing it would leave later executions without anything to run.
    if (st == nullptr) {
        *line += " empty";
        return error(-(10000 + SQLITE_MISUSE), "Empty statement");
    }
    stmts_[r.stmt] = st;
    keep_tail(r.stmt, text, tail);
    if (target != 0)
        positioned_[r.stmt] = target;
    /* An EXPLAIN has nothing left to run later: its PREPARE is answered
       as its execution. */
    if (r.exec_too || peer_sql_kind(r.sql) == 149) {
        rs_form_ = r.rs_form;
        *line += " ac=" + std::to_string(r.autocommit);
        return first_result(r.stmt, run(r.stmt, st, r.sql, r.autocommit, line), r.autocommit);
    }
    /* The rowid of a positioned statement is the peer's own marker. */
    const int n_params = sqlite3_bind_parameter_count(st) - (target != 0 ? 1 : 0);
    const int n_cols = sqlite3_column_count(st);
    Answer a(0, 0, r.stmt);
    put_i16(a.hdr() + 20, static_cast<int16_t>(pos.kind != 0 ? pos.kind : peer_sql_kind(r.sql)));
    msg_put_u16(a.hdr() + 22, static_cast<uint16_t>(n_params));
    msg_put_u16(a.hdr() + 24, static_cast<uint16_t>(n_cols));
    /* 32: no transaction open; 1 while one is. */
    msg_put_u32(a.hdr() + 34, trx_state());
    // Only an INSERT has a column to take each marker's type from; the markers of other statements
    // get the default type.
    const std::vector<PeerType> ptypes = peer_sql_kind(r.sql) == 157
                                             ? insert_marker_types(db_, r.sql, n_params, enc_)
                                             : std::vector<PeerType>(static_cast<size_t>(n_params));
    // SQLite counts parameters from 1 and the vector from 0. A plain "?" has no name, so pname is
    // null for it.
    for (int i = 1; i <= n_params; ++i) {
        const char* pname = sqlite3_bind_parameter_name(st, i);
        peer_describe(&a, ptypes[static_cast<size_t>(i - 1)], pname, nullptr, nullptr, nullptr, 0,
                      0, false);
    }
    // The order is that of the answer: parameter descriptions, their object forms, then the
    // columns.
    peer_put_obj_forms(&a, ptypes);
    describe_columns(&a, st);
    *line += " params=" + std::to_string(n_params) + " cols=" + std::to_string(n_cols);
    return a.finish();
}

// SQLite's autocommit flag is off exactly while a transaction is open. A session that has not
// opened its database counts as having none.
uint32_t SqlSession::trx_state() const { return db_ != nullptr && !sqlite3_get_autocommit(db_) ? 1u : 32u; }

// The pointer leads into the kept results and holds until the statement runs again or is dropped.
const Result* SqlSession::result_of(int32_t stmt) const
{
    auto it = results_.find(stmt);
    return it == results_.end() ? nullptr : &it->second;
}

// Succeeds when there is no transaction to end, even before the database was opened. The code and
// text are written only on failure.
bool SqlSession::end_trx(bool commit, int32_t* code, std::string* text)
{
    if (db_ == nullptr || sqlite3_get_autocommit(db_))
        return true;
    if (sqlite3_exec(db_, commit ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    *code = -(10000 + sqlite3_extended_errcode(db_));
    *text = sqlite3_errmsg(db_);
    return false;
}

namespace {

/* One integer a statement answers, -1 when it answers none. */
int64_t pragma_int(sqlite3* db, const char* sql)
{
    // Starts at -1, so that a statement that fails to compile and one without a row look the same
    // to the caller.
    sqlite3_stmt* q = nullptr;
    int64_t v = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
        v = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    return v;
}

// Encloses s in q and doubles each q within: it's in single quotes becomes 'it''s'. This keeps
// table and column names from ending the literal or identifier they are placed in.
std::string quoted_as(const std::string& s, char q)
{
    std::string out(1, q);
    for (char c : s) {
        out += c;
        if (c == q)
            out += q;
    }
    return out + q;
}

}  // namespace

/* SQLite lets a PRIMARY KEY column of a rowid table hold NULL, which a
   server refuses and the peer's descriptions call NOT NULL. Each such
   column gets a temporary trigger of the session that refuses the NULL
   with a constraint error; the triggers are renewed whenever either
   schema changed since (a table made, or a rollback that took them). */
void SqlSession::guard_key_columns()
{
    // The two schema versions serve as a cheap test on each write; the tables are searched again
    // only when either number moved.
    const std::pair<int64_t, int64_t> now{pragma_int(db_, "PRAGMA main.schema_version"),
                                          pragma_int(db_, "PRAGMA temp.schema_version")};
    if (now == keys_guarded_)
        return;
    /* A lone INTEGER key is the rowid, which NULL makes new, not NULL. */
    static const char kKeys[] =
        "SELECT m.name, p.name FROM sqlite_master m, pragma_table_info(m.name) p "
        "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "AND p.pk > 0 AND p.\"notnull\" = 0 AND NOT (upper(p.type) = 'INTEGER' AND "
        "(SELECT count(*) FROM pragma_table_info(m.name) k WHERE k.pk > 0) = 1)";
    // The keys are gathered and the query finalized before the first trigger is made, so that no
    // read of the schema is open while the schema changes.
    std::vector<std::pair<std::string, std::string>> keys;
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db_, kKeys, -1, &q, nullptr) == SQLITE_OK) {
        while (sqlite3_step(q) == SQLITE_ROW)
            keys.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)),
                              reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
    }
    sqlite3_finalize(q);
    int n = 0;
    // Each key column gets one trigger for INSERT and one for UPDATE, a composite key a pair per
    // column. The running number keeps the names apart where table and column run together: a_b
    // with c and a with b_c would otherwise both give a_b_c.
    for (const auto& [table, column] : keys) {
        const std::string raise = "SELECT RAISE(ABORT, " +
                                  quoted_as("NOT NULL constraint failed: " + table + "." + column, '\'') +
                                  "); END";
        const std::string on = " ON main." + quoted_as(table, '"') + " WHEN NEW." + quoted_as(column, '"') +
                               " IS NULL BEGIN " + raise;
        const std::string name = "zqpeer_key_" + std::to_string(++n) + "_" + table + "_" + column;
        const std::string sql = "CREATE TEMP TRIGGER IF NOT EXISTS " + quoted_as(name + "_i", '"') +
                                " BEFORE INSERT" + on + "; CREATE TEMP TRIGGER IF NOT EXISTS " +
                                quoted_as(name + "_u", '"') + " BEFORE UPDATE OF " + quoted_as(column, '"') +
                                on;
        sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    }
    // Read again rather than taken from now, because making the triggers raised the temp schema
    // version; with the old pair the next write would do the whole work over.
    keys_guarded_ = {pragma_int(db_, "PRAGMA main.schema_version"),
                     pragma_int(db_, "PRAGMA temp.schema_version")};
}

// Prepares for a statement that may write, and on false leaves the answer to send in refusal. Both
// run and run_array call it before their first step. Statements SQLite calls read-only, COMMIT and
// SELECT among them, pass through untouched.
bool SqlSession::before_write(sqlite3_stmt* st, uint8_t autocommit, Bytes* refusal,
                              std::string* line)
{
    // Done before the BEGIN below, so that triggers made here are not undone when the transaction
    // this statement starts is rolled back. A read-only session is passed over, as it could not
    // create them.
    if (sqlite3_stmt_readonly(st) == 0 && !read_only_)
        guard_key_columns();
    if (server_mode_ == 2 && sqlite3_stmt_readonly(st) == 0) {
        *line += " refused=-710";
        *refusal = error(-710, "Standby server is read only");
        return false;
    }
    // With autocommit off, the first writing statement opens the transaction. A read does not open
    // one, and inside an open transaction the autocommit test is false, so no second BEGIN is
    // tried.
    if (autocommit == 0 && sqlite3_get_autocommit(db_) && sqlite3_stmt_readonly(st) == 0 &&
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        *refusal = sqlite_error();
        return false;
    }
    return true;
}

// Has to follow the failing call directly, as SQLite keeps the error of the latest call on the
// connection. A violated NOT NULL has extended code 1299 and is answered as -11299.
Bytes SqlSession::sqlite_error()
{
    return error(-(10000 + sqlite3_extended_errcode(db_)), sqlite3_errmsg(db_));
}

Bytes SqlSession::explain(const uint8_t* msg, size_t len, std::string* line)
{
    SimpleReq q;
    if (!read_simple(msg, len, &q)) {
        *line += " malformed";
        return error(-1001, "Malformed request");
    }
    *line += " stmt=" + std::to_string(q.stmt);
    // A kept statement implies an open database, so this method uses db_ without calling open.
    auto it = stmts_.find(q.stmt);
    if (it == stmts_.end()) {
        *line += " unprepared";
        return error(kNotPrepared, "Statement not prepared");
    }
    // Takes the text as it was compiled, after the rewriting in prepare or execute. The plan comes
    // from a statement of its own, so the kept one is neither run nor reset.
    const std::string sql = std::string("EXPLAIN QUERY PLAN ") + sqlite3_sql(it->second);
    sqlite3_stmt* plan = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &plan, nullptr) != SQLITE_OK)
        return sqlite_error();
    std::string text;
    while (sqlite3_step(plan) == SQLITE_ROW) {
        const unsigned char* detail = sqlite3_column_text(plan, 3);
        text += std::string(detail ? reinterpret_cast<const char*>(detail) : "") + "\n";
    }
    sqlite3_finalize(plan);
    Answer a(0, 0, q.stmt);
    put_i16(a.hdr() + 20, 149);
    a.text32(text);
    *line += " plan=" + std::to_string(text.size());
    return a.finish();
}

// Serves the requests that run something. Requests carrying SQL text replace the statement under
// their id first; the others use what prepare left. Procedures branch off to call, several rows go
// to run_array, and a single row is bound here and run by run.
Bytes SqlSession::execute(const uint8_t* msg, size_t len, std::string* line)
{
    if (msg_cmd(msg) == CMD_EXPLAIN) {
        /* Refusals name the explanation's kind too. */
        Bytes a = explain(msg, len, line);
        put_i16(a.data() + 20, 149);
        return a;
    }
    if (msg_cmd(msg) == CMD_MORE_RESULT)
        return more_result(static_cast<int32_t>(msg_get_u32(msg)), line);
    ExecReq r;
    if (!read_execute(msg, len, &r, protocol_)) {
        *line += " malformed";
        return error(-1001, "Malformed request");
    }
    *line += " stmt=" + std::to_string(r.stmt) + " params=" + std::to_string(r.params.size()) +
             " rows=" + std::to_string(r.rows.size()) + " fwd=" + std::to_string(r.fwd_only) +
             " ac=" + std::to_string(r.autocommit) + " pos=" + std::to_string(r.cursor_pos);
    for (size_t i = 0; i < r.params.size(); ++i)
        if (!r.params[i].form.empty())
            *line += " form" + std::to_string(i + 1) + "=" + peer_hex(r.params[i].form);
    std::string why;
    if (!pieces_.apply(&r, &why)) {
        *line += " bad value";
        return error(kBadValue, why);
    }
    if (!open(&why)) {
        *line += " no database";
        return error(-10000 - SQLITE_CANTOPEN, why);
    }
    sqlite3_stmt* st = nullptr;
    const bool with_text = r.cmd == CMD_PREPARE_EXECUTE || r.cmd == CMD_EXEC_DIRECT2;
    if (with_text) {
        *line += " sql=" + r.sql;
        r.sql = session_call_sql(plain_markers(r.sql));
        // A request with its own text acts as a new PREPARE of that id, so what was held under it
        // goes first.
        drop(r.stmt);
        if (int64_t target = 0; cancel_text(r.sql, &target))
            return cancel(r.stmt, target, line);
        if (const Procedure* proc = procedure_of(r.sql))
            calls_[r.stmt] = *proc;
    }
    // A plain EXECUTE answers in the form its PREPARE asked for; a request with text leaves
    // rs_form_ as it stands.
    if (auto form = forms_.find(r.stmt); !with_text && form != forms_.end())
        rs_form_ = form->second;
    if (auto call_it = calls_.find(r.stmt); call_it != calls_.end())
        return call(r.stmt, call_it->second, r.rows.size(), r.autocommit, line, &r);
    // Comes before the binding below, as it changes the parameters and rows of the request itself.
    if (!lob_resolve_locators(db_, &r, protocol_, &why)) {
        *line += " bad locator";
        return error(kBadValue, why);
    }
    if (!r.locator_at.empty())
        *line += " locators=" + std::to_string(r.locator_at.size());
    const char* tail = nullptr;
    if (with_text) {
        r.sql = catalog_rewrite(r.sql);
        if (sqlite3_prepare_v2(db_, r.sql.c_str(), static_cast<int>(r.sql.size()), &st, &tail) !=
            SQLITE_OK) {
            *line += " error=" + std::to_string(-(10000 + sqlite3_extended_errcode(db_)));
            return sqlite_error();
        }
        if (st == nullptr)
            return error(-(10000 + SQLITE_MISUSE), "Empty statement");
        stmts_[r.stmt] = st;
        keep_tail(r.stmt, r.sql, tail);
    } else {
        auto it = stmts_.find(r.stmt);
        if (it == stmts_.end()) {
            *line += " unprepared";
            return error(kNotPrepared, "Statement not prepared");
        }
        st = it->second;
    }
    const auto positioned = positioned_.find(r.stmt);
    // A positioned statement has one marker more than the client knows of. With two client
    // parameters SQLite counts three, and the third, bound below, takes the rowid.
    const size_t own = positioned != positioned_.end() ? 1 : 0;
    if (static_cast<size_t>(sqlite3_bind_parameter_count(st)) != r.params.size() + own) {
        *line += " mismatch";
        return error(kParamMismatch, "Parameter count mismatch");
    }
    const std::string sql = sqlite3_sql(st);
    // The reset is needed before binding, and it does not remove the old values; clearing them
    // keeps a value of an earlier execution from showing up in this one.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (own != 0) {
        int64_t rowid = 0;
        // A cursor stands on one row, so an array of parameter rows makes no sense here and is
        // refused the same way as a cursor without a row.
        if (r.rows.size() > 1 || !positioned_rowid(positioned->second, r.cursor_pos, &rowid)) {
            *line += " no row";
            return error(kNoCursor, "Cursor is not on a row");
        }
        sqlite3_bind_int64(st, static_cast<int>(r.params.size() + 1), rowid);
        *line += " rowid=" + std::to_string(rowid);
    }
    if (r.rows.size() > 1)
        return run_array(r.stmt, st, r, line);
    if (!r.rows.empty()) {
        for (size_t i = 0; i < r.params.size(); ++i) {
            if (!bind_server_value(st, static_cast<int>(i + 1), r.params[i], r.rows[0][i], &why)) {
                *line += " bad value";
                return error(kBadValue, "Parameter " + std::to_string(i + 1) + ": " + why);
            }
        }
    }
    return first_result(r.stmt, run(r.stmt, st, sql, r.autocommit, line), r.autocommit);
}

// Runs the statement once per parameter row inside a savepoint. The first failure undoes the whole
// array unless errors are to be ignored; then failed rows count 0 and are listed after the counts.
// With three rows of which the middle one fails, the counts are 1, 0, 1 for single-row inserts,
// the total is 2, the failed row is number 1 and the code is 121.
Bytes SqlSession::run_array(int32_t id, sqlite3_stmt* st, const ExecReq& r, std::string* line)
{
    results_.erase(id);
    Bytes refusal;
    if (!before_write(st, r.autocommit, &refusal, line))
        return refusal;
    // Outside a transaction a SAVEPOINT starts one and its RELEASE commits, so under autocommit
    // the array becomes permanent as a unit; inside a transaction it only joins the outer one.
    if (sqlite3_exec(db_, "SAVEPOINT zq_array", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqlite_error();
    struct Failure {
        uint32_t row;
        int32_t code;
        std::string text;
    };
    std::vector<Failure> failures;
    std::vector<int64_t> counts;
    int64_t total = 0;
    int64_t last_rowid = 0;
    for (size_t row = 0; row < r.rows.size(); ++row) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        std::string why;
        int32_t code = 0;
        std::string text;
        for (size_t i = 0; i < r.params.size() && code == 0; ++i) {
            if (!bind_server_value(st, static_cast<int>(i + 1), r.params[i], r.rows[row][i], &why)) {
                code = kBadValue;
                text = "Parameter " + std::to_string(i + 1) + ": " + why;
            }
        }
        if (code == 0) {
            int rc = SQLITE_ROW;
            // Rows the statement returns, as with a RETURNING clause, are stepped over and not
            // sent.
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            }
            if (rc != SQLITE_DONE) {
                code = -(10000 + sqlite3_extended_errcode(db_));
                text = sqlite3_errmsg(db_);
            }
        }
        if (code != 0) {
            failures.push_back({static_cast<uint32_t>(row), code, text});
            counts.push_back(0);
            // When every row has failed the answer is an error even with errors ignored, since
            // there is no partial success to report; the last row's error is the one sent.
            if (!r.ign_errors || failures.size() == r.rows.size()) {
                sqlite3_reset(st);
                // ROLLBACK TO undoes the changes but leaves the savepoint in place, so the RELEASE
                // after it is needed to remove it.
                sqlite3_exec(db_, "ROLLBACK TO zq_array", nullptr, nullptr, nullptr);
                sqlite3_exec(db_, "RELEASE zq_array", nullptr, nullptr, nullptr);
                *line += " row=" + std::to_string(row) + " error=" + std::to_string(code);
                return error(code, text);
            }
            continue;
        }
        // Read right after the step, before another statement changes the count kept on the
        // connection.
        const int64_t changed = sqlite3_changes(db_);
        counts.push_back(changed);
        total += changed;
        last_rowid = sqlite3_last_insert_rowid(db_);
    }
    sqlite3_reset(st);
    if (sqlite3_exec(db_, "RELEASE zq_array", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqlite_error();
    const uint16_t kind = peer_sql_kind(sqlite3_sql(st));
    Answer a(0, failures.empty() ? 0 : kPartialCode, id);
    put_i16(a.hdr() + 20, static_cast<int16_t>(kind));
    msg_put_u64(a.hdr() + 24, static_cast<uint64_t>(total));
    a.hdr()[59] = 1; /* per-row counts */
    msg_put_u32(a.hdr() + 60, trx_state());
    // Twelve bytes with the low six bytes of the rowid at the end, highest first: rowid 258 puts
    // 0x01 in byte 10 and 0x02 in byte 11. An UPDATE sends zeros, so that the counts after it
    // start at the same place for both kinds.
    if ((kind == 157 || kind == 159) && protocol_ >= 9) {
        uint8_t rowid[12] = {};
        const int64_t last = kind == 157 ? last_rowid : 0;
        for (int k = 0; k < 6; ++k)
            rowid[11 - k] = static_cast<uint8_t>(static_cast<uint64_t>(last) >> (8 * k));
        a.bytes(rowid, sizeof rowid);
    }
    a.u32(static_cast<uint32_t>(counts.size()));
    for (int64_t c : counts)
        a.u64(static_cast<uint64_t>(c));
    if (!failures.empty()) {
        a.u32(0);
        a.u32(static_cast<uint32_t>(failures.size()));
        for (const Failure& f : failures) {
            a.u32(f.row);
            a.u32(static_cast<uint32_t>(f.code));
            a.text16(f.text);
        }
    }
    *line += " rows=" + std::to_string(total) + " failed=" + std::to_string(failures.size());
    return a.finish();
}

Bytes SqlSession::run(int32_t id, sqlite3_stmt* st, const std::string& sql, uint8_t autocommit,
                      std::string* line)
{
    // Dropped at the start, so a run that fails does not leave the rows of the previous one to be
    // fetched.
    results_.erase(id);
    const uint16_t kind = peer_sql_kind(sql);
    if ((kind == 147 || kind == 148) && sqlite3_get_autocommit(db_)) {
        /* As on a server, ending no transaction ends nothing and succeeds;
           SQLite alone would refuse it. */
        Answer a(0, 0, id);
        put_i16(a.hdr() + 20, static_cast<int16_t>(kind));
        msg_put_u32(a.hdr() + 60, trx_state());
        *line += " no transaction";
        return a.finish();
    }
    Bytes refusal;
    if (!before_write(st, autocommit, &refusal, line))
        return refusal;
    const int n_cols = sqlite3_column_count(st);
    /* The whole result is read before anything is answered. */
    using Owned = std::unique_ptr<sqlite3_value, decltype(&sqlite3_value_free)>;
    // Values are duplicated because SQLite's column values last only until the next step; the
    // deleter frees the copies on each way out.
    std::vector<std::vector<Owned>> rows;
    std::vector<int64_t> rowids;
    /* A plain query of one table runs as its twin that reads the rowid
       too, so that each row carries its table row's ROWID. */
    sqlite3_stmt* twin = kind == 160 ? rowid_twin(db_, st) : nullptr;
    // The twin supplies the rows and has the rowid in column 0, hence the shift by one. Names,
    // declared types and origins below still come from st, whose column numbers match the
    // client's.
    sqlite3_stmt* src = twin != nullptr ? twin : st;
    const int first_col = twin != nullptr ? 1 : 0;
    int rc = SQLITE_ROW;
    {
        // The lock covers only the change of state, not the stepping, so interrupt can get in
        // while the query runs. Clearing the flag here keeps an old cancel from stopping this
        // statement.
        std::lock_guard<std::mutex> g(run_lock_);
        running_ = true;
        cancelled_.store(false);
    }
    while ((rc = sqlite3_step(src)) == SQLITE_ROW) {
        std::vector<Owned> row;
        for (int c = 0; c < n_cols; ++c)
            row.emplace_back(sqlite3_value_dup(sqlite3_column_value(src, c + first_col)), &sqlite3_value_free);
        rows.push_back(std::move(row));
        if (twin != nullptr)
            rowids.push_back(sqlite3_column_int64(twin, 0));
    }
    {
        std::lock_guard<std::mutex> g(run_lock_);
        running_ = false;
        cancelled_.store(false);
    }
    if (rc != SQLITE_DONE) {
        // The error is copied before the finalize and reset that follow, since those calls may
        // change what the connection reports.
        const int32_t code = -(10000 + sqlite3_extended_errcode(db_));
        const std::string text = sqlite3_errmsg(db_);
        sqlite3_finalize(twin);
        sqlite3_reset(st);
        *line += " error=" + std::to_string(code);
        return error(code, text);
    }
    sqlite3_finalize(twin);
    sqlite3_reset(st);
    Answer a(0, 0, id);
    put_i16(a.hdr() + 20, static_cast<int16_t>(kind));
    msg_put_u32(a.hdr() + 60, trx_state());
    if (kind == 149) {
        /* The plan as text, a line per row. */
        std::string text;
        for (const auto& row : rows) {
            for (int c = 0; c < n_cols; ++c) {
                const unsigned char* t = sqlite3_value_text(row[c].get());
                text += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "");
            }
            text += "\n";
        }
        a.text32(text);
        *line += " explain";
        return a.finish();
    }
    if (n_cols == 0 || kind != 160) {
        // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE, so for other kinds
        // it would report an earlier statement's rows.
        const int64_t changed = kind >= 157 && kind <= 159 ? sqlite3_changes(db_) : 0;
        msg_put_u64(a.hdr() + 24, static_cast<uint64_t>(changed));
        if ((kind == 157 || kind == 159) && protocol_ >= 9) {
            uint8_t rowid[12] = {};
            const int64_t last = kind == 157 ? sqlite3_last_insert_rowid(db_) : 0;
            for (int k = 0; k < 6; ++k)
                rowid[11 - k] = static_cast<uint8_t>(static_cast<uint64_t>(last) >> (8 * k));
            a.bytes(rowid, sizeof rowid);
        }
        *line += " rows=" + std::to_string(changed);
        return a.finish();
    }
    std::vector<PeerType> types;
    // A column's type comes from its declaration if it has one, else from its first value, else,
    // without rows, from the defaults. The encryption and nullability lookups go by the table
    // column behind it.
    for (int c = 0; c < n_cols; ++c) {
        const char* decl = sqlite3_column_decltype(st, c);
        types.push_back(decl != nullptr ? peer_type_of_decl(decl)
                        : rows.empty()  ? PeerType{}
                                        : type_of_class(sqlite3_value_type(rows[0][c].get())));
        if (decl != nullptr)
            peer_obj_type_of_decl(db_, decl, &types.back());
        types.back().enc =
            peer_enc_column(enc_, sqlite3_column_table_name(st, c), sqlite3_column_origin_name(st, c));
        peer_column_nullability(db_, st, c, &types.back());
    }
    /* Where LOB columns come from, looked up only when a value may go out
       of row. */
    std::vector<LobSource> sources(static_cast<size_t>(n_cols));
    // The all-ones limit means no value goes out of row; the sources then stay empty and are not
    // consulted.
    if (lob_inrow_max_ != 0xFFFFFFFFu)
        for (int c = 0; c < n_cols; ++c)
            if (types[c].lob)
                sources[c] = lob_source(db_, sqlite3_column_database_name(st, c), sqlite3_column_table_name(st, c),
                                        sqlite3_column_origin_name(st, c));
    Result res;
    res.cols = static_cast<uint16_t>(n_cols);
    res.rowids = std::move(rowids);
    size_t out_of_row = 0;
    for (const auto& row : rows) {
        std::vector<std::optional<std::string>> values;
        for (int c = 0; c < n_cols; ++c) {
            std::optional<std::string> v = server_value(row[c].get(), types[c]);
            if (!types[c].lob) {
                values.push_back(std::move(v));
                continue;
            }
            /* A longer value stays in row only when no single row of its
               table holds it, so that no exchange reaches another row. */
            const int64_t rowid = v && v->size() > lob_inrow_max_ ? lob_row_of(db_, sources[c], row[c].get()) : -1;
            // NULL and values within the limit have -1 here, as does a value whose row could not
            // be singled out, and these go in row.
            if (rowid >= 0) {
                values.emplace_back(lob_outrow_image(sources[c], rowid, v->size(), lob_row_ref_, protocol_,
                                                        lob_len_unknown_));
                out_of_row++;
            } else {
                values.push_back(lob_image(v, lob_row_ref_, protocol_));
            }
        }
        res.rows.push_back(std::move(values));
    }
    if (out_of_row != 0)
        *line += " lobs_out_of_row=" + std::to_string(out_of_row);
    // With a block of 100 and 250 rows, 100 go out now and the rest stay in results_. A block of
    // zero means the default batch size.
    const size_t cap = block_ != 0 ? block_ : kBatchRows;
    const size_t first = res.rows.size() < cap ? res.rows.size() : cap;
    res.rows_per_answer = block_;
    res.held_total = held_total_;
    msg_put_u16(a.hdr() + 22, static_cast<uint16_t>(n_cols));
    // While rows remain and the total is held back, the largest 64-bit number stands in for the
    // count; once the first answer carries the whole result the true count is sent.
    msg_put_u64(a.hdr() + 24, held_total_ && first < res.rows.size() ? static_cast<uint64_t>(INT64_MAX)
                                                                     : res.rows.size());
    msg_put_u32(a.hdr() + 35, static_cast<uint32_t>(first));
    /* Rows that carry their table rows' ROWIDs can be changed through
       the cursor. */
    a.hdr()[34] = res.rowids.empty() ? 0 : 1;
    if (rs_form_ == 1 || rs_form_ == 2) {
        /* Column batches, with a last ROWID column when the rows have
           ROWIDs; the loader's form 1 takes the same blocks. */
        res.form = 2;
        res.pack = pack_;
        if (pack_ == 3)
            res.adaptive = make_pack_holder();
        for (const PeerType& t : types)
            res.types.push_back(batch_type(t));
        a.hdr()[43] = rs_form_;
        // The ROWID column follows the n_cols result columns, so counted from zero its index is
        // n_cols; 0xFFFF says there is none.
        msg_put_u16(a.hdr() + 44, res.rowids.empty() ? 0xFFFF : static_cast<uint16_t>(n_cols));
    }
    for (int c = 0; c < n_cols; ++c)
        peer_describe(&a, types[c], sqlite3_column_name(st, c), sqlite3_column_table_name(st, c),
                      sqlite3_column_database_name(st, c), sqlite3_column_origin_name(st, c), 1,
                      static_cast<uint16_t>(c + 1), base_name_flag_ != 0);
    peer_put_obj_forms(&a, types);
    const Bytes body = res.form == 2 ? result_blocks(res, 0, first) : result_rows(res, protocol_, 0, first);
    a.bytes(body.data(), body.size());
    // Only a complete result with a known count gets the section, because the tables listed have
    // to vouch for the rows in this very answer.
    if (cache_results_ && first == res.rows.size() && !held_total_)
        cache_section(&a, st, line);
    *line += " rows=" + std::to_string(res.rows.size()) + " sent=" + std::to_string(first);
    // The result is moved away last, after the rows, counts and log line have been taken from it.
    // It is kept even when all rows were sent, as positioned statements look for their row in it.
    results_[id] = std::move(res);
    return a.finish();
}

}  // namespace ziz_peer
