/*
 * The test peer's system tables: an attached database SYS whose views
 * describe the SQLite databases of the session as the server's catalog
 * does (objects, columns, indexes, constraints, users, procedures, grants
 * and one dynamic table), the server functions the catalog queries call,
 * and the few rewrites of texts that SQLite cannot parse as sent.
 */
#ifndef ZIZ_TESTS_PEER_PEER_CATALOG_H
#define ZIZ_TESTS_PEER_PEER_CATALOG_H

#include <string>
#include <vector>

#include "peer_script.h"

struct sqlite3;

namespace ziz_peer {

struct CatalogInfo {
    /* The name "main" shows under: the session's current schema. */
    std::string schema = "SYSDBA";
    /* Users listed as UR/USER objects. */
    std::vector<std::string> users;
    /* Procedures listed as PROC objects of the current schema, their
       parameters as columns. */
    std::vector<Procedure> procs;
};

/* Attaches SYS with its views and registers the functions; false with
   SQLite's message. Case-sensitive LIKE is switched on. */
bool catalog_attach(sqlite3* db, const CatalogInfo& info, std::string* why);

/* The text SQLite runs for a catalog query: members of a UNION ALL lose
   their parentheses, and the walk up a table's parents (TOP 1 ... CONNECT
   BY) becomes the peer's function, SQLite tables having no parents. Other
   texts come back unchanged. */
std::string catalog_rewrite(const std::string& sql);

}  // namespace ziz_peer

#endif
