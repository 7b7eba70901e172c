/* User-defined types on the test peer: SF_DESCRIBE_TYPE answers a type's
   describe form from the data file's table ZQ_OBJ_TYPES(NAME, SCHEMA_ID,
   FORM) (NULL for a name it does not hold), and "SELECT <expr> INTO ?
   FROM ..." runs as the query without INTO whose first value comes back
   as the output parameter, as the server's SYSOBJECTS look-up does. */
#ifndef ZIZ_TESTS_PEER_PEER_OBJECTS_H
#define ZIZ_TESTS_PEER_PEER_OBJECTS_H

#include <string>
#include <vector>

#include "peer_script.h"
#include "peer_sql.h"
#include "peer_wire.h"

struct sqlite3;

namespace ziz_peer {

/* Registers SF_DESCRIBE_TYPE on a session's database. */
void peer_objects_attach(sqlite3* db);

/* The names of a quoted type path '"A"."B"."C"' with doubled quotes
   undone; empty when the text is not such a path. */
std::vector<std::string> peer_type_path(const std::string& text);

/* For a SELECT ... INTO ? query: true, with *proc a procedure of one
   output parameter holding the query's first value (NULL without rows). */
bool peer_select_into(sqlite3* db, const std::string& sql, Procedure* proc);

/* A column declared with the name of a type of ZQ_OBJ_TYPES becomes that
   object type (code from its describe form); false for any other. */
bool peer_obj_type_of_decl(sqlite3* db, const std::string& decl, PeerType* t);

/* After a list of descriptions: the describe form of each object-typed
   one, in order. */
void peer_put_obj_forms(Answer* a, const std::vector<PeerType>& types);

/* Bytes as hexadecimal text for the log. */
std::string peer_hex(const Bytes& b);

}  // namespace ziz_peer

#endif
