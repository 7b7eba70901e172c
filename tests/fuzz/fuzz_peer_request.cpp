/* The test peer's request readers on arbitrary messages: the first byte
   picks STARTUP, LOGIN, a header-only request, PREPARE or an execute
   request (its command then the header's), the rest is the message
   with its body length set to the bytes given. An accepted request
   accounts for every body byte with the fields it read, and the same
   request one byte shorter (body length kept true) is refused. */
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "peer_wire.h"

namespace {

using ziz_peer::Bytes;

size_t startup_size(const ziz_peer::StartupReq& r)
{
    size_t n = 4 + r.release.size() + 1;
    if (r.ukey_mode != 0)
        n += 4 + r.ukey_name.size() + 4 + r.ukey_data.size();
    if (r.kex_kind == ziz_peer::kReqKexExternal)
        n += 2 + r.shake_name.size() + 4 + r.kex_value.size();
    else if (r.kex_kind == ziz_peer::kReqKexDh)
        n += 4 + 64;
    return n + 2 + 2 * r.suites.size();
}

size_t login_size(const ziz_peer::LoginReq& r)
{
    size_t n = 5 * 4 + r.user.size() + r.password.size() + r.app.size() + r.os_user.size() +
               r.host.size();
    if (r.token)
        n += 4 + r.token->size();
    return n + 4 + r.ukey_answer.size() + 1 + 2 + r.option.size();
}

bool read_request(uint8_t which, const Bytes& m, size_t* consumed)
{
    if (which == 0) {
        ziz_peer::StartupReq r;
        if (!ziz_peer::read_startup(m.data(), m.size(), &r))
            return false;
        FUZZ_CHECK(r.kex_kind != ziz_peer::kReqKexDh || r.kex_value.size() == 64);
        *consumed = startup_size(r);
        return true;
    }
    if (which == 1) {
        ziz_peer::LoginReq r;
        const uint8_t ukey = static_cast<uint8_t>(m.size() & 1);
        if (!ziz_peer::read_login(m.data(), m.size(), nullptr, ukey, &r))
            return false;
        FUZZ_CHECK(r.token.has_value() == (r.user.size() > 2 && r.user.compare(0, 3, "///") == 0));
        *consumed = login_size(r) - (ukey == 0 ? 4 : 0);
        return true;
    }
    if (which == 4) {
        ziz_peer::ExecReq r;
        if (!ziz_peer::read_execute(m.data(), m.size(), &r))
            return false;
        size_t n = r.sql.empty() && r.cmd != CMD_PREPARE_EXECUTE && r.cmd != CMD_EXEC_DIRECT2
                       ? 0
                       : r.sql.size() + 1;
        n += 13 * r.params.size();
        for (const auto& p : r.params)
            n += p.form.size();  /* an object type's form follows its descriptor */
        for (const auto& row : r.rows) {
            FUZZ_CHECK(row.size() == r.params.size());
            for (size_t i = 0; i < row.size(); ++i) {
                if (r.params[i].mode == 1) {
                    FUZZ_CHECK(!row[i].has_value());
                    continue;
                }
                n += 2 + (row[i] ? row[i]->size() : 0);
            }
        }
        *consumed = n;
        return true;
    }
    if (which == 3) {
        ziz_peer::PrepareReq r;
        if (!ziz_peer::read_prepare(m.data(), m.size(), &r))
            return false;
        FUZZ_CHECK(r.sql.find('\0') == std::string::npos);
        *consumed = r.sql.size() + 1;
        return true;
    }
    ziz_peer::SimpleReq r;
    const bool ok = ziz_peer::read_simple(m.data(), m.size(), &r);
    FUZZ_CHECK(ok == (m.size() == ziz_peer::kHdrLen));
    *consumed = 0;
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 + ziz_peer::kHdrLen)
        return 0;
    const uint8_t which = data[0] % 5;
    Bytes m(data + 1, data + size);
    msg_put_u32(m.data() + MSG_HDR_BLEN, static_cast<uint32_t>(m.size() - ziz_peer::kHdrLen));
    size_t consumed = 0;
    if (!read_request(which, m, &consumed))
        return 0;
    FUZZ_CHECK(consumed == m.size() - ziz_peer::kHdrLen);
    if (m.size() > ziz_peer::kHdrLen) {
        m.pop_back();
        msg_put_u32(m.data() + MSG_HDR_BLEN, static_cast<uint32_t>(m.size() - ziz_peer::kHdrLen));
        size_t again = 0;
        FUZZ_CHECK(!read_request(which, m, &again));
    }
    return 0;
}
