/*
 * The test peer's sessions by session id, so that one connection can
 * cancel what another is running: the cancel interrupts the SQLite
 * statement the target session is stepping, as a server cancels a
 * session's operation. Sessions of different peers in one process never
 * meet: each peer keys its own.
 */
#ifndef ZIZ_TESTS_PEER_PEER_CANCEL_H
#define ZIZ_TESTS_PEER_PEER_CANCEL_H

#include <cstdint>
#include <string>

namespace ziz_peer {

class SqlSession;

void cancel_register(const void* peer, uint64_t session_id, SqlSession* sql);
void cancel_unregister(const void* peer, uint64_t session_id);
/* Interrupts the session's running statement: false when the peer has no
   session of that id (an idle session is cancelled with nothing to do). */
bool cancel_session(const void* peer, uint64_t session_id);
/* True while the session steps a statement. */
bool session_running(const void* peer, uint64_t session_id);

/* The session id a cancel text names ("SP_CANCEL_SESSION_OPERATION(n)",
   any case, blanks allowed around the parts); false for another text. */
bool cancel_text(const std::string& sql, int64_t* session_id);

}  // namespace ziz_peer

#endif
