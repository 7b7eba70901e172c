/*
 * The test peer's row changes through a cursor: UPDATE and DELETE texts
 * that end in WHERE CURRENT OF a cursor name run against the rowid of the
 * cursor statement's row that the EXECUTE names (header bytes 32-39), and
 * WHERE ROWID=? takes the 12-byte ROWID the peer gave the row, as bytes
 * or as their hexadecimal text.
 */
#include <sqlite3.h>

#include <cctype>
#include <regex>
#include <string>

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

bool peer_positioned_text(const std::string& sql, PositionedSql* out)
{
    static const std::regex kCurrent(
        R"re(^\s*(UPDATE|DELETE)\b([\s\S]*?)\s+WHERE\s+CURRENT\s+OF\s+("(?:[^"]|"")+"|[A-Za-z_][A-Za-z0-9_$#]*)\s*;?\s*$)re",
        std::regex::icase);
    static const std::regex kByRowid(R"re(\s+WHERE\s+ROWID\s*=\s*\?\s*;?\s*$)re", std::regex::icase);
    std::smatch m;
    if (std::regex_match(sql, m, kCurrent)) {
        out->kind = upper_text(m[1].str()) == "UPDATE" ? kKindPosUpdate : kKindPosDelete;
        std::string name = m[3].str();
        if (name.front() == '"') {
            std::string plain;
            for (size_t i = 1; i + 1 < name.size(); ++i) {
                plain.push_back(name[i]);
                if (name[i] == '"')
                    ++i;
            }
            name = plain;
        } else {
            name = upper_text(name);
        }
        out->cursor = name;
        out->sql = m[1].str() + m[2].str() + " WHERE rowid = ?";
        return true;
    }
    if (std::regex_search(sql, m, kByRowid)) {
        out->kind = 0;
        out->cursor.clear();
        out->sql = sql.substr(0, static_cast<size_t>(m.position(0))) + " WHERE rowid = peer_rowid(?)";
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
