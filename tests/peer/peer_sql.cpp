/*
 * PREPARE on SQLite for the test peer: the request read by the peer's own
 * reader, the statement prepared on the session's connection, its kind
 * from the first keyword, and its parameters and columns described.
 */
#include "peer_sql.h"

#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <string_view>

#include "protocol/svr_writers.h"

namespace ziz_peer {

namespace {

constexpr uint32_t kLobPrec = 0x7FFFFFFF;
constexpr uint32_t kVarMax = 8188;
/* Room for one description: head, four names, base name, LOB ids. */
constexpr size_t kDescRoom = MSG_DESINFO_HEAD_LEN + 5 * 130 + 8;

std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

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
    const char* name;
    uint16_t type;
    uint32_t prec;     /* without arguments */
    enum { Fixed, Length, Decimal, Fraction } args;
    uint16_t scale;    /* without arguments */
    bool lob;
};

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
    std::string cur;
    for (char c : s) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            cur += c;
            if (cur.size() > 9)
                return false;
        } else if (c == ',' || c == ')') {
            if (cur.empty() || *n >= 2)
                return false;
            (*n == 0 ? *a : *b) = static_cast<uint32_t>(std::stoul(cur));
            ++*n;
            cur.clear();
            if (c == ')')
                return true;
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return false;
}

/* SQLite's affinity rules for a declaration no row names. */
PeerType by_affinity(const std::string& d)
{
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

/* A description of a parameter or column into the answer. */
void describe(Answer* a, const PeerType& t, const char* name, const char* table,
              const char* base, uint16_t mode, uint16_t col_no, bool with_base)
{
    ntype nt{};
    nt.type = t.type;
    nt.prec = static_cast<uint16_t>(t.prec > 0xFFFF ? 0xFFFF : t.prec);
    nt.scale = t.scale;
    uint8_t out[kDescRoom];
    uint32_t len = 0;
    const uint16_t flags = static_cast<uint16_t>(t.lob ? MSG_DESC_LOB : 0) |
                           static_cast<uint16_t>(mode == 1 ? 0 : MSG_DESC_PARA);
    const std::string type_name;
    msg_set_desinfo(out, &nt, nullptr, 1, flags, name, with_base ? (base ? base : "") : nullptr,
                    table, nullptr, 0, mode, &len, 0, nullptr);
    if (t.lob) {
        uint32_t ids = 0;
        msg_set_db_tab_col_id(out + len, 1000, col_no, &ids);
        len += ids;
    }
    a->bytes(out, len);
}

}  // namespace

PeerType peer_type_of_decl(const std::string& decl)
{
    const std::string d = upper(trim(decl));
    const size_t paren = d.find('(');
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
            if (n == 1)
                t.scale = static_cast<uint16_t>(a);
            break;
        }
        return t;
    }
    return by_affinity(d);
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

bool read_prepare(const uint8_t* msg, size_t len, PrepareReq* out)
{
    if (len < kHdrLen || msg_body_len(msg) != len - kHdrLen)
        return false;
    out->stmt = static_cast<int32_t>(msg_get_u32(msg + MSG_HDR_STMT_ID));
    out->autocommit = msg[20];
    out->exec_too = msg[21];
    const uint8_t* body = msg + kHdrLen;
    const size_t n = len - kHdrLen;
    const void* nul = std::memchr(body, 0, n);
    if (nul == nullptr)
        return false;
    out->sql.assign(reinterpret_cast<const char*>(body),
                    static_cast<size_t>(static_cast<const uint8_t*>(nul) - body));
    return true;
}

SqlSession::SqlSession(const std::string& db, const std::string& shared_name,
                       uint8_t base_name_flag)
    : path_(db), shared_(shared_name), base_name_flag_(base_name_flag)
{
}

SqlSession::~SqlSession()
{
    for (auto& [id, st] : stmts_)
        sqlite3_finalize(st);
    if (db_ != nullptr)
        sqlite3_close(db_);
}

bool SqlSession::open(std::string* why)
{
    if (db_ != nullptr)
        return true;
    std::string name = path_;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (name.empty() || name == ":memory:") {
        name = "file:" + shared_ + "?mode=memory&cache=shared";
        flags |= SQLITE_OPEN_URI;
    }
    if (sqlite3_open_v2(name.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        *why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 5000);
    return true;
}

Bytes SqlSession::error(int32_t code, const std::string& text)
{
    Answer a(0, code);
    a.err_block(text);
    return a.finish();
}

void SqlSession::drop(int32_t stmt)
{
    auto it = stmts_.find(stmt);
    if (it == stmts_.end())
        return;
    sqlite3_finalize(it->second);
    stmts_.erase(it);
}

Bytes SqlSession::prepare(const uint8_t* msg, size_t len, std::string* line)
{
    PrepareReq r;
    if (!read_prepare(msg, len, &r)) {
        *line += " malformed";
        return error(-1001, "Malformed request");
    }
    *line += " stmt=" + std::to_string(r.stmt) + " sql=" + r.sql;
    std::string why;
    if (!open(&why)) {
        *line += " no database";
        return error(-10000 - SQLITE_CANTOPEN, why);
    }
    drop(r.stmt);
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, r.sql.c_str(), static_cast<int>(r.sql.size()), &st, &tail);
    if (rc != SQLITE_OK) {
        const int32_t code = -(10000 + sqlite3_extended_errcode(db_));
        *line += " error=" + std::to_string(code);
        return error(code, sqlite3_errmsg(db_));
    }
    if (st == nullptr) {
        *line += " empty";
        return error(-(10000 + SQLITE_MISUSE), "Empty statement");
    }
    stmts_[r.stmt] = st;
    const int n_params = sqlite3_bind_parameter_count(st);
    const int n_cols = sqlite3_column_count(st);
    Answer a(0, 0, r.stmt);
    put_i16(a.hdr() + 20, static_cast<int16_t>(peer_sql_kind(r.sql)));
    msg_put_u16(a.hdr() + 22, static_cast<uint16_t>(n_params));
    msg_put_u16(a.hdr() + 24, static_cast<uint16_t>(n_cols));
    /* 32: no transaction open; 1 while one is. */
    msg_put_u32(a.hdr() + 34, sqlite3_get_autocommit(db_) ? 32u : 1u);
    for (int i = 1; i <= n_params; ++i) {
        const char* pname = sqlite3_bind_parameter_name(st, i);
        describe(&a, PeerType{}, pname, nullptr, nullptr, 0, 0, false);
    }
    for (int c = 0; c < n_cols; ++c) {
        const char* decl = sqlite3_column_decltype(st, c);
        const PeerType t = decl != nullptr ? peer_type_of_decl(decl) : PeerType{};
        describe(&a, t, sqlite3_column_name(st, c), sqlite3_column_table_name(st, c),
                 sqlite3_column_origin_name(st, c), 1, static_cast<uint16_t>(c + 1),
                 base_name_flag_ != 0);
    }
    *line += " params=" + std::to_string(n_params) + " cols=" + std::to_string(n_cols);
    return a.finish();
}

}  // namespace ziz_peer
