/*
 * The test peer's values: a parameter value in the server's form bound to
 * an SQLite statement, and the decimal and date-time forms of a stored
 * value. Decimals rest exactly (as numbers while a double holds all their
 * digits, else as their text) and come back fitted to the column's
 * precision and scale; date-time values rest as ISO text.
 */
#ifndef ZIZ_TESTS_PEER_PEER_VALUES_H
#define ZIZ_TESTS_PEER_PEER_VALUES_H

#include <cstdint>
#include <optional>
#include <string>

#include "peer_wire.h"

struct sqlite3_stmt;
struct sqlite3_value;

namespace ziz_peer {

/* Binds the value (absent: NULL) of a parameter described as desc to
   SQLite parameter idx; false with why when the form cannot be read. */
bool bind_server_value(sqlite3_stmt* st, int idx, const ParamDesc& desc,
                       const std::optional<Bytes>& value, std::string* why);

/* The stored form of a DEC(prec, scale) value, or nullopt when it is no
   number. */
std::optional<std::string> dec_server_value(sqlite3_value* v, uint32_t prec, uint32_t scale);
/* The stored form of a DATE (14), TIME (15) or TIMESTAMP (16) value, or
   nullopt when the text is no such value. */
std::optional<std::string> datetime_server_value(sqlite3_value* v, uint16_t type);

}  // namespace ziz_peer

#endif
