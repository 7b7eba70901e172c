/*
 * The test peer's BFILE reads: files under a folder the script names, a
 * directory object being one of its subfolders. Names that could leave
 * that folder ("/", "\", "..", empty, ".") are refused.
 */
#ifndef ZIZ_TESTS_PEER_PEER_BFILE_H
#define ZIZ_TESTS_PEER_PEER_BFILE_H

#include <cstdint>
#include <string>

#include "peer_wire.h"

namespace ziz_peer {

struct BfileReq {
    uint8_t flag = 0;
    int64_t offset = 0;
    uint32_t want = 0;
    std::string dir, file;
    uint32_t id = 0;
};

/* A READ with header byte 20 = 1. */
bool is_bfile_read(const uint8_t* msg, size_t len);
/* false when the request does not hold exactly its fields. */
bool read_bfile_req(const uint8_t* msg, size_t len, BfileReq* out);
/* true for a directory or file name that stays inside its folder. */
bool bfile_name_ok(const std::string& name);
/* Reads and answers one request from files under root; line gets the log. */
Bytes bfile_request(const std::string& root, const uint8_t* msg, size_t len, std::string* line);

}  // namespace ziz_peer

#endif
