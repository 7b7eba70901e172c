/*
 * BFILE reads answered from the script's folder, piece by piece: the end
 * marker, the length and the bytes, or 100 once nothing is left.
 */
#include "peer_bfile.h"

#include <fcntl.h>
#include <unistd.h>

#include "peer_fail.h"

namespace ziz_peer {

namespace {

// Serves a file in pieces, one independent request at a time. bfile_request parses the message
// with read_bfile_req, vets both names with bfile_name_ok before any path is built, then opens,
// reads and closes the file within the call. No handle or position survives, so the client moves
// forward by sending the next offset itself.
constexpr int32_t kBadNameCode = -1005;
constexpr int32_t kNoFileCode = -1006;

}  // namespace

bool is_bfile_read(const uint8_t* msg, size_t len)
{
    // The length test must come first, as it makes byte 20 readable.
    return len > 20 && msg_cmd(msg) == CMD_GET_LOB_DATA && msg[20] == 1;
}

bool read_bfile_req(const uint8_t* msg, size_t len, BfileReq* out)
{
    if (len < kHdrLen || msg_body_len(msg) + kHdrLen != len || !is_bfile_read(msg, len))
        return false;
    BfileReq r;
    Cursor c(msg, len, kHdrLen);
    r.flag = c.u8();
    r.offset = static_cast<int64_t>(c.u64());
    r.want = c.u32();
    r.dir = as_text(c.text16());
    r.file = as_text(c.text16());
    r.id = c.u32();
    // The offset arrives as an unsigned 64-bit value; one with the top bit set becomes negative
    // here and is refused before it can reach pread.
    if (!c.ok() || c.left() != 0 || r.offset < 0)
        return false;
    *out = r;
    return true;
}

// Applied to the directory and the file separately, since the caller joins them with a slash. A
// zero byte is refused because c_str() would cut the path there. Two dots are refused anywhere, so
// "a..b" fails while "a.txt" passes.
bool bfile_name_ok(const std::string& name)
{
    return !name.empty() && name != "." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find("..") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

Bytes bfile_request(const std::string& root, const uint8_t* msg, size_t len, std::string* line)
{
    BfileReq r;
    if (!read_bfile_req(msg, len, &r)) {
        *line += " malformed";
        return refusal(kPeerMalformed, "malformed request");
    }
    *line += " bfile " + r.dir + "/" + r.file + " at=" + std::to_string(r.offset);
    if (!bfile_name_ok(r.dir) || !bfile_name_ok(r.file)) {
        *line += " refused";
        return refusal(kBadNameCode, "invalid BFILE name");
    }
    // An empty root opens nothing and counts as a missing file. O_NOFOLLOW makes the open fail
    // when the file itself is a symbolic link.
    const int fd = root.empty() ? -1 : ::open((root + "/" + r.dir + "/" + r.file).c_str(),
                                              O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *line += " missing";
        return refusal(kNoFileCode, "BFILE not found");
    }
    const uint32_t want = r.want < kPeerPieceMax ? r.want : kPeerPieceMax;
    Bytes data(want);
    const ssize_t got = want == 0 ? 0 : ::pread(fd, data.data(), want, r.offset);
    // pread neither uses nor moves the file position, so seeking to the end for the size does not
    // disturb the read.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
    if (got < 0) {
        *line += " unreadable";
        return refusal(kNoFileCode, "BFILE not readable");
    }
    // A request for zero bytes also reads nothing, but it gets an empty piece instead of the
    // no-data code.
    if (got == 0 && want > 0) {
        *line += " end";
        return Answer(0, kPeerNoData).finish();
    }
    data.resize(static_cast<size_t>(got));
    // In a 10-byte file, 4 bytes read at offset 6 reach 10 and set the marker, while 3 bytes reach
    // 9 and do not.
    const bool last = r.offset + got >= size;
    *line += " bytes=" + std::to_string(got) + (last ? " last" : "");
    Answer a(0);
    a.u8(last ? 1 : 0);
    a.u32(static_cast<uint32_t>(data.size()));
    a.bytes(data.data(), data.size());
    return a.finish();
}

}  // namespace ziz_peer
