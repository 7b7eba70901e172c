/*
 * The test peer's table timestamps: a counter per table of a data file,
 * bumped by SQLite's update hook on every row a session inserts, updates
 * or deletes, and answered to the client's freshness check of cached
 * results. Tables are numbered by their rowid in the schema table.
 */
#ifndef ZIZ_TESTS_PEER_PEER_AUX_H
#define ZIZ_TESTS_PEER_PEER_AUX_H

#include <cstdint>
#include <string>

#include "peer_wire.h"

struct sqlite3;

namespace ziz_peer {

/* Counts the row changes of the connection's tables from now on. */
void table_clock_attach(sqlite3* db);
/* A table's stamp by its number, 0 for none; its number by its name, 0
   for none. */
int64_t table_stamp(sqlite3* db, uint32_t table);
uint32_t table_id(sqlite3* db, const char* name);
/* The table-timestamps answer to a request; false when it is malformed. */
bool table_ts_answer(sqlite3* db, const uint8_t* msg, size_t len, Bytes* answer,
                     std::string* line);

/* A SET CURSOR NAME request: the name (bytes before the zero byte) and the
   flag behind it; false when the request holds anything else. */
bool read_cursor_name(const uint8_t* msg, size_t len, int32_t* stmt, std::string* name,
                      uint32_t* flag);

}  // namespace ziz_peer

#endif
