/*
 * Readers of the requests the test peer serves and the writer of its
 * answers, field by field from the message tables.
 */
#include "peer_wire.h"

#include <cstring>

#include "protocol/msg_err.h"

namespace ziz_peer {

uint16_t get_u16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t get_u32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void put_u16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put_u64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string as_text(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

uint16_t msg_cmd(const uint8_t* msg)
{
    return get_u16(msg + 4);
}

uint32_t msg_body_len(const uint8_t* msg)
{
    return get_u32(msg + 6);
}

bool Cursor::need(size_t n)
{
    if (!ok_ || at_ > n_ || n > n_ - at_)
        ok_ = false;
    return ok_;
}

uint8_t Cursor::u8()
{
    if (!need(1))
        return 0;
    return p_[at_++];
}

uint16_t Cursor::u16()
{
    if (!need(2))
        return 0;
    const uint16_t v = get_u16(p_ + at_);
    at_ += 2;
    return v;
}

uint32_t Cursor::u32()
{
    if (!need(4))
        return 0;
    const uint32_t v = get_u32(p_ + at_);
    at_ += 4;
    return v;
}

uint64_t Cursor::u64()
{
    const uint64_t lo = u32();
    const uint64_t hi = u32();
    return lo | hi << 32;
}

Bytes Cursor::bytes(size_t n)
{
    if (!need(n))
        return {};
    Bytes b(p_ + at_, p_ + at_ + n);
    at_ += n;
    return b;
}

Bytes Cursor::text32(size_t max)
{
    const uint32_t n = u32();
    if (n > max)
        ok_ = false;
    return bytes(n);
}

Bytes Cursor::text16(size_t max)
{
    const uint16_t n = u16();
    if (n > max)
        ok_ = false;
    return bytes(n);
}

Answer::Answer(uint16_t kind, int32_t rc, int32_t stmt) : msg_(kHdrLen, 0)
{
    put_u32(msg_.data(), static_cast<uint32_t>(stmt));
    put_u16(msg_.data() + 4, kind);
    put_u32(msg_.data() + 10, static_cast<uint32_t>(rc));
}

void Answer::u16(uint16_t v)
{
    const size_t at = msg_.size();
    msg_.resize(at + 2);
    put_u16(msg_.data() + at, v);
}

void Answer::u32(uint32_t v)
{
    const size_t at = msg_.size();
    msg_.resize(at + 4);
    put_u32(msg_.data() + at, v);
}

void Answer::u64(uint64_t v)
{
    const size_t at = msg_.size();
    msg_.resize(at + 8);
    put_u64(msg_.data() + at, v);
}

void Answer::bytes(const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    msg_.insert(msg_.end(), b, b + n);
}

void Answer::text32(const std::string& s)
{
    u32(static_cast<uint32_t>(s.size()));
    bytes(s.data(), s.size());
}

void Answer::text16(const std::string& s)
{
    u16(static_cast<uint16_t>(s.size()));
    bytes(s.data(), s.size());
}

void Answer::text8(const std::string& s)
{
    u8(static_cast<uint8_t>(s.size()));
    bytes(s.data(), s.size());
}

void Answer::err_block(const std::string& text4)
{
    // The error block always opens the body; the library's server-side
    // writer lays it out.
    msg_.resize(kHdrLen + 16 + text4.size());
    const uint32_t total = msg_set_errmsg(msg_.data(), "", "", "", text4.c_str());
    msg_.resize(total);
}

Bytes Answer::finish()
{
    put_u32(msg_.data() + 6, static_cast<uint32_t>(msg_.size() - kHdrLen));
    return msg_;
}

bool read_startup(const uint8_t* msg, size_t len, StartupReq* out)
{
    if (len < kHdrLen || msg_body_len(msg) != len - kHdrLen)
        return false;
    out->compress = get_u32(msg + 24);
    out->kex_kind = get_u16(msg + 28);
    out->b30 = msg[30];
    out->compressor = msg[31];
    out->cert = msg[32];
    out->b34 = msg[34];
    out->b35 = get_u16(msg + 35);
    Cursor c(msg, len, kHdrLen);
    out->release = as_text(c.text32(128));
    out->ukey_mode = c.u8();
    if (out->ukey_mode == 1 || out->ukey_mode == 2) {
        out->ukey_name = as_text(c.text32(128));
        out->ukey_data = c.text32(4096);
    } else if (out->ukey_mode != 0) {
        return false;
    }
    if (out->kex_kind == kReqKexExternal) {
        out->shake_name = as_text(c.text16(128));
        out->kex_value = c.text32(128);
    } else if (out->kex_kind == kReqKexDh) {
        if (c.u32() != 64)
            return false;
        out->kex_value = c.bytes(64);
    } else if (out->kex_kind != 0) {
        return false;
    }
    const uint16_t n = c.u16();
    for (uint16_t i = 0; i < n && c.ok(); ++i)
        out->suites.push_back(c.u16());
    return c.ok() && c.left() == 0;
}

bool read_login(const uint8_t* msg, size_t len, const FieldOpener& open, uint8_t ukey_mode,
                LoginReq* out)
{
    if (len < kHdrLen || msg_body_len(msg) != len - kHdrLen)
        return false;
    out->env_value = get_u32(msg + 20);
    out->isolation = get_u32(msg + 24);
    out->language = get_u32(msg + 28);
    out->read_only = msg[32];
    out->time_zone = get_u16(msg + 33);
    out->conn_timeout = get_u32(msg + 35);
    out->mpp_login = msg[39];
    out->rw_mode = msg[40];
    out->b41 = msg[41];
    out->os_auth = msg[42];
    out->b43 = msg[43];
    out->b44 = msg[44];
    Cursor c(msg, len, kHdrLen);
    const Bytes user = c.text32(512);
    const Bytes password = c.text32(512);
    out->app = as_text(c.text32(512));
    out->os_user = as_text(c.text32(512));
    out->host = as_text(c.text32(512));
    if (!c.ok())
        return false;
    if (open) {
        if (!open(user, &out->user))
            return false;
        if (!password.empty() && !open(password, &out->password))
            return false;
    } else {
        out->user = as_text(user);
        out->password = as_text(password);
    }
    if (out->user.size() > 2 && out->user.compare(0, 3, "///") == 0)
        out->token = as_text(c.text32());
    if (ukey_mode != 0)
        out->ukey_answer = c.text32(4096);
    out->standby = c.u8();
    out->option = as_text(c.text16());
    return c.ok() && c.left() == 0;
}

bool read_simple(const uint8_t* msg, size_t len, SimpleReq* out)
{
    if (len != kHdrLen || msg_body_len(msg) != 0)
        return false;
    out->stmt = static_cast<int32_t>(get_u32(msg));
    out->cmd = msg_cmd(msg);
    out->level = out->cmd == kCmdSetSessIso ? get_u32(msg + 20) : 0;
    return true;
}

const char* cmd_name(uint16_t cmd)
{
    switch (cmd) {
    case kCmdLogin: return "LOGIN";
    case kCmdLogout: return "LOGOUT";
    case kCmdStmtAllocate: return "STMT_ALLOCATE";
    case kCmdStmtFree: return "STMT_FREE";
    case kCmdCommit: return "COMMIT";
    case kCmdRollback: return "ROLLBACK";
    case kCmdCloseStmt: return "CLOSE_STMT";
    case kCmdSetSessIso: return "SET_SESS_ISO";
    case kCmdAlive: return "ALIVE";
    case kCmdStartup: return "STARTUP";
    default: return "UNKNOWN";
    }
}

}  // namespace ziz_peer
