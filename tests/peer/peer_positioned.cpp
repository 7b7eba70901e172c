/*
 * The test peer's row changes through a cursor: UPDATE and DELETE texts
 * that end in WHERE CURRENT OF a cursor name run against the rowid of the
 * cursor statement's row that the EXECUTE names (header bytes 32-39), and
 * WHERE ROWID=? takes the 12-byte ROWID the peer gave the row, as bytes
 * or as their hexadecimal text.
 */
#include <sqlite3.h>

#include <cctype>
#include <string>

#include "peer_scan.h"
#include "peer_sql.h"

namespace ziz_peer {

namespace {

constexpr uint16_t kKindPosUpdate = 200;
constexpr uint16_t kKindPosDelete = 201;
constexpr size_t kRowidLen = 12;
constexpr char kDefaultPrefix[] = "ZQ7CUR";

std::string upper_text(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

/* The row number of a 12-byte ROWID: its last six bytes, big-endian. */
int64_t rowid_number(const uint8_t* b)
{
    uint64_t v = 0;
    for (size_t k = 6; k < kRowidLen; ++k)
        v = (v << 8) | b[k];
    return static_cast<int64_t>(v);
}

void peer_rowid_fn(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_value* v = argv[0];
    const auto* b = static_cast<const uint8_t*>(sqlite3_value_blob(v));
    const auto n = static_cast<size_t>(sqlite3_value_bytes(v));
    uint8_t bytes[kRowidLen] = {};
    if (b != nullptr && n == kRowidLen) {
        std::copy(b, b + kRowidLen, bytes);
    } else if (b != nullptr && n == 2 * kRowidLen) {
        const std::string hex(reinterpret_cast<const char*>(b), n);
        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            sqlite3_result_null(ctx);
            return;
        }
        for (size_t i = 0; i < kRowidLen; ++i)
            bytes[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    } else {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_int64(ctx, rowid_number(bytes));
}

}  // namespace

void peer_positioned_attach(sqlite3* db)
{
    sqlite3_create_function(db, "peer_rowid", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            peer_rowid_fn, nullptr, nullptr);
}

namespace {

/* Moves end back over "<blanks>WHERE<blanks>" when the text before end
   ends so; else npos. Answers where the blanks before WHERE start. */
size_t back_over_where(const std::string& s, size_t end)
{
    const size_t word_end = scan_back_space(s, end);
    if (word_end == end)
        return std::string::npos;
    const size_t at = scan_back_word(s, word_end, "WHERE");
    if (at == std::string::npos || at == 0 || !scan_space(s[at - 1]))
        return std::string::npos;
    return scan_back_space(s, at);
}

/* The cursor name that ends s before end: a quoted name ("" for a quote)
   or a plain one. Answers where it starts, or npos. */
size_t back_over_cursor(const std::string& s, size_t end, std::string* name)
{
    if (end == 0)
        return std::string::npos;
    if (s[end - 1] == '"') {
        std::string back;
        size_t i = end - 1;
        while (i > 0) {
            --i;
            if (s[i] != '"') {
                back.push_back(s[i]);
                continue;
            }
            if (i > 0 && s[i - 1] == '"') {
                back.push_back('"');
                --i;
                continue;
            }
            if (back.empty())
                return std::string::npos;
            name->assign(back.rbegin(), back.rend());
            return i;
        }
        return std::string::npos;
    }
    size_t i = end;
    while (i > 0 && (scan_word_char(s[i - 1]) || s[i - 1] == '$' || s[i - 1] == '#'))
        --i;
    if (i == end || !(std::isalpha(static_cast<unsigned char>(s[i])) || s[i] == '_'))
        return std::string::npos;
    *name = upper_text(s.substr(i, end - i));
    return i;
}

/* "UPDATE|DELETE ... WHERE CURRENT OF name [;]": the kind, the text
   between the keyword and the WHERE, and the cursor name. */
bool match_current_of(const std::string& sql, PositionedSql* out)
{
    const size_t start = scan_skip_space(sql, 0);
    const bool update = scan_keyword_at(sql, start, "UPDATE");
    if (!update && !scan_keyword_at(sql, start, "DELETE"))
        return false;
    const size_t body = start + 6;
    std::string name;
    size_t at = back_over_cursor(sql, scan_statement_end(sql), &name);
    if (at == std::string::npos || at == 0 || !scan_space(sql[at - 1]))
        return false;
    at = scan_back_word(sql, scan_back_space(sql, at), "OF");
    if (at == std::string::npos || at == 0 || !scan_space(sql[at - 1]))
        return false;
    at = scan_back_word(sql, scan_back_space(sql, at), "CURRENT");
    if (at == std::string::npos)
        return false;
    at = back_over_where(sql, at);
    if (at == std::string::npos || at < body)
        return false;
    out->kind = update ? kKindPosUpdate : kKindPosDelete;
    out->cursor = name;
    out->sql = sql.substr(start, 6) + sql.substr(body, at - body) + " WHERE rowid = ?";
    return true;
}

/* "... WHERE ROWID = ? [;]": where the blanks before the WHERE start. */
size_t match_by_rowid(const std::string& sql)
{
    size_t at = scan_statement_end(sql);
    if (at == 0 || sql[at - 1] != '?')
        return std::string::npos;
    at = scan_back_space(sql, at - 1);
    if (at == 0 || sql[at - 1] != '=')
        return std::string::npos;
    at = scan_back_word(sql, scan_back_space(sql, at - 1), "ROWID");
    if (at == std::string::npos)
        return std::string::npos;
    return back_over_where(sql, at);
}

}  // namespace

bool peer_positioned_text(const std::string& sql, PositionedSql* out)
{
    if (match_current_of(sql, out))
        return true;
    const size_t at = match_by_rowid(sql);
    if (at != std::string::npos) {
        out->kind = 0;
        out->cursor.clear();
        out->sql = sql.substr(0, at) + " WHERE rowid = peer_rowid(?)";
        return true;
    }
    return false;
}

int32_t peer_cursor_stmt(const std::string& name, const std::map<int32_t, std::string>* named)
{
    if (named != nullptr)
        for (const auto& [stmt, n] : *named)
            if (n == name || upper_text(n) == name)
                return stmt;
    const std::string up = upper_text(name);
    if (up.rfind(kDefaultPrefix, 0) == 0 && up.size() > sizeof kDefaultPrefix - 1) {
        const std::string digits = up.substr(sizeof kDefaultPrefix - 1);
        if (digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 10)
            return static_cast<int32_t>(std::stol(digits));
    }
    return 0;
}

bool SqlSession::positioned_rowid(int32_t cursor_stmt, int64_t pos, int64_t* rowid) const
{
    auto it = results_.find(cursor_stmt);
    if (it == results_.end() || pos < 0 || static_cast<size_t>(pos) >= it->second.rowids.size())
        return false;
    *rowid = it->second.rowids[static_cast<size_t>(pos)];
    return true;
}

}  // namespace ziz_peer
