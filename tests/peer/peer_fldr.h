/*
 * The test peer's side of the fast loader: its own readers of the loader
 * requests, writers of the description answers, and the answers it gives
 * from the SQLite schema (table and column descriptions) or plainly (the
 * settings, batches, identity and clearing are taken and acknowledged).
 */
#ifndef ZIZ_TESTS_PEER_PEER_FLDR_H
#define ZIZ_TESTS_PEER_PEER_FLDR_H

#include <cstdint>
#include <string>
#include <vector>

#include "peer_wire.h"

struct sqlite3;

namespace ziz_peer {

struct FldrReq {
    uint16_t cmd = 0;
    int32_t header = 0;     /* the i16, i32 or bytes at 20 its command has */
    std::string schema, table, third;
    uint8_t opt1 = 0, opt2 = 0;
    uint32_t opt3 = 0;
    /* Set: settings 1-10 (the sixth without the byte), words 11 and 12,
       byte options 13, 14 (from the high bits of byte 40) and 15. */
    int32_t settings[10] = {};
    uint16_t words[2] = {};
    uint8_t b13 = 0, b14 = 0, b15 = 0;
    bool has_items = false;
    Bytes list, items, extra; /* each as sent, counts included */
    int64_t identity = 0;
    uint32_t interval1 = 0, interval2 = 0;
    /* LOB put. */
    std::string first, second;
    uint16_t value = 0;
    Bytes image;
    uint8_t flag = 0;
    Bytes data; /* LOB put, insert, nset and interval bytes */
};

bool is_fldr_cmd(uint16_t cmd);
/* false when the request does not hold exactly its fields. */
bool read_fldr_req(const uint8_t* msg, size_t len, FldrReq* out);

/* Description answers. */
struct FldrColumn {
    std::string name;
    Bytes tail; /* 8 bytes */
};
struct FldrBEntry {
    std::string name;
    std::vector<uint16_t> values;
};
/* The header's counts are those of the lists (the columns at 20, the b
   entries at 24); a is the u16 at 22, whose entries the peer never sends. */
struct FldrTabInfo {
    uint16_t a = 0;
    uint8_t d = 0, e = 0, f = 0;
    uint16_t g = 0;
    std::vector<FldrColumn> columns;
    std::vector<FldrBEntry> b_entries;
};
Bytes fldr_tab_info_answer(const FldrTabInfo& info);
Bytes fldr_col_info_answer(uint8_t kind, const std::string& first, const std::string& second,
                           const std::vector<FldrColumn>& columns, int32_t value);
/* The new image of a LOB put: the image sent with its length word grown
   by the data (a long image's word stays all ones). */
Bytes fldr_lob_put_answer(const Bytes& image, uint32_t data_len);

/* The answer to a request read by read_fldr_req; line gets the log. */
Bytes fldr_answer(sqlite3* db, const FldrReq& r, std::string* line);
/* Reads and answers one loader request (a malformed one gets an error);
   line gets the log. */
Bytes fldr_request(sqlite3* db, const uint8_t* msg, size_t len, std::string* line);

}  // namespace ziz_peer

#endif
