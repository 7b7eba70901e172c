/*
 * Sessions by (peer, session id) under one lock, which a cancel holds
 * while it interrupts, so that the target cannot close its database
 * meanwhile.
 */
#include "peer_cancel.h"

#include <cctype>
#include <map>
#include <mutex>
#include <utility>

#include "peer_sql.h"

namespace ziz_peer {

namespace {

// The map holds borrowed pointers, never owned ones, so a session has to be taken out before it is
// destroyed. The peer's address is half of the key, which lets two peers use the same session id.
struct Registry {
    std::mutex lock;
    std::map<std::pair<const void*, uint64_t>, SqlSession*> sessions;
};

Registry& registry()
{
    /* Never destroyed: a session whose thread ends while the process exits
       (a peer owned by a static of its host) still unregisters. */
    static Registry* r = new Registry;
    return *r;
}

void skip_blanks(const std::string& s, size_t* at)
{
    while (*at < s.size() && std::isspace(static_cast<unsigned char>(s[*at])))
        ++*at;
}

// Expects word in upper case, since only the text is folded. On a mismatch the position stays past
// the blanks but before the word, so the caller may try something else there.
bool take(const std::string& s, size_t* at, const std::string& word)
{
    skip_blanks(s, at);
    // Subtracting cannot wrap, because the position never passes the end of the text.
    if (s.size() - *at < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(s[*at + i])) != word[i])
            return false;
    *at += word.size();
    return true;
}

}  // namespace

void cancel_register(const void* peer, uint64_t session_id, SqlSession* sql)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    // A second registration under the same key replaces the first pointer.
    r.sessions[{peer, session_id}] = sql;
}

// Waits for a cancel in progress to leave the lock, so once this returns no cancel can reach the
// session through the map. An absent key is ignored.
void cancel_unregister(const void* peer, uint64_t session_id)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.sessions.erase({peer, session_id});
}

bool cancel_session(const void* peer, uint64_t session_id)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.sessions.find({peer, session_id});
    if (it == r.sessions.end())
        return false;
    it->second->interrupt();
    return true;
}

// An unknown session and an idle one both give false. The answer may be outdated as soon as the
// lock is released.
bool session_running(const void* peer, uint64_t session_id)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.sessions.find({peer, session_id});
    return it != r.sessions.end() && it->second->running();
}

// Parses the whole text from left to right: "sp_cancel_session_operation ( 42 );" passes the name
// and the parenthesis, collects 42, then accepts the closing parenthesis and the semicolon. The
// output is written only on success.
bool cancel_text(const std::string& sql, int64_t* session_id)
{
    size_t at = 0;
    if (!take(sql, &at, "SP_CANCEL_SESSION_OPERATION") || !take(sql, &at, "("))
        return false;
    skip_blanks(sql, &at);
    const bool negative = at < sql.size() && sql[at] == '-';
    if (negative)
        ++at;
    uint64_t v = 0;
    size_t digits = 0;
    while (at < sql.size() && std::isdigit(static_cast<unsigned char>(sql[at])) && digits < 20) {
        v = v * 10 + static_cast<uint64_t>(sql[at] - '0');
        ++at;
        ++digits;
    }
    // Refuses "()" and also "(- 5)", as no blank is skipped between the sign and the digits.
    if (digits == 0 || !take(sql, &at, ")"))
        return false;
    // The result is ignored because the semicolon is optional; anything left after it makes the
    // text a different statement.
    take(sql, &at, ";");
    skip_blanks(sql, &at);
    if (at != sql.size())
        return false;
    *session_id = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

}  // namespace ziz_peer
