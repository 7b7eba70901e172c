/*
 * The test peer's LOB exchanges: its own readers of the length, read,
 * write and truncate requests, and the answers it gives from SQLite BLOB
 * and TEXT columns. A LOB is addressed by the ids the peer hands out: the
 * LOB id is the row's SQLite rowid, storage id 1 the column's number and
 * storage id 3 the table's rowid in the schema table.
 */
#ifndef ZIZ_TESTS_PEER_PEER_LOB_H
#define ZIZ_TESTS_PEER_PEER_LOB_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "peer_wire.h"

struct sqlite3;
struct sqlite3_value;

namespace ziz_peer {

/* The session flags that shape the requests. */
struct LobShape {
    bool row_ref = true;
    bool long_len = false;
    uint16_t protocol = 21;
};

struct LobReq {
    uint16_t cmd = 0;
    uint8_t is_clob = 0;
    uint8_t piece_bits = 0;
    int64_t lob_id = 0;
    uint16_t id1 = 0, id2 = 0;
    uint32_t id3 = 0;
    uint16_t id4 = 0;
    uint32_t id5 = 0;
    uint16_t id6 = 0;
    int64_t cursor = 0;
    uint32_t table = 0;
    uint16_t column = 0;
    Bytes row_id; /* empty when the request carries none */
    int64_t offset = 0;
    uint32_t piece = 0;
    int64_t new_len = 0;
    Bytes data;
};

/* A GET DATA ARRAY request: the KiB budget and one reference a value
   (character flag, table and column ids, LOB id, storage ids 1-3). */
struct LobArrReq {
    uint32_t kib = 0;
    std::vector<LobReq> refs;
};
bool read_get_data_arr(const uint8_t* msg, size_t len, LobArrReq* out);
Bytes get_data_arr_answer(sqlite3* db, const LobArrReq& r, std::string* line);

/* The commands this module serves. */
bool is_lob_cmd(uint16_t cmd);
/* false when the request does not hold exactly its fields. */
bool read_lob_req(const uint8_t* msg, size_t len, const LobShape& shape, LobReq* out);
/* The answer from the database; line gets what the log shows. */
Bytes lob_answer(sqlite3* db, const LobReq& r, const LobShape& shape, std::string* line);

/* The 12-byte row id the peer gives a SQLite rowid. */
Bytes lob_row_id(int64_t rowid);

/* Where the values of a result column are kept: the schema rowid of its
   table and its column number, the ids the exchanges above address a
   LOB by. found is false for expressions and other databases. */
struct LobSource {
    bool found = false;
    uint32_t table = 0;
    uint16_t column = 0;
    std::string table_name, column_name;
};
LobSource lob_source(sqlite3* db, const char* db_name, const char* table, const char* column);
/* The rowid of the one row of the source whose column holds exactly the
   value (type and bytes); -1 when no row or several do, or the table has
   no rowids. */
int64_t lob_row_of(sqlite3* db, const LobSource& src, sqlite3_value* value);
/* The out-of-row image of a value of `length` bytes in row `rowid`:
   kind 4 with the row reference (its row id 8 bytes before protocol 9),
   else kind 2 with a 32-bit length (all ones: not known, when len_unknown). */
std::string lob_outrow_image(const LobSource& src, int64_t rowid, uint64_t length, bool row_ref,
                             uint16_t protocol, bool len_unknown = false);

/* The in-row image of a value: kind 1, the length, and the value behind
   a head of 13 bytes, or of 47 with room for the row reference (left
   zero; 43 with the 8-byte row id before protocol 9). */
std::string lob_inrow_image(const std::string& value, bool row_ref, uint16_t protocol);

/* What a LOB locator bound as a parameter names: its in-row bytes, or the
   value of a table's row by the ids the exchanges above hand out. */
struct LobLocator {
    bool in_row = false;
    LobSource src;
    int64_t rowid = 0;
};
/* The value of a locator's image (as read behind its mark): nullopt for
   a NULL value; false with why when the image is short or names no row. */
bool lob_locator_value(sqlite3* db, const Bytes& image, uint16_t protocol, std::optional<Bytes>* value,
                       LobLocator* where, std::string* why);

/* Every locator of an execute request replaced by the value it names:
   false with why for one that names none. */
bool lob_resolve_locators(sqlite3* db, ExecReq* r, uint16_t protocol, std::string* why);

}  // namespace ziz_peer

#endif
