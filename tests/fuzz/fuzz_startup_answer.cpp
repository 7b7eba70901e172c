/* The STARTUP answer reader on any bytes a server may send, under a UKEY
   mode and with or without a key pair of our own: it answers 0 or -1 with
   exactly one record; it refuses as malformed only what the validator
   refuses too; an accepted answer leaves no Diffie-Hellman secret behind,
   a terminated version text and a challenge within its field. */
#include <cstring>

#include "crypto/key_exchange.h"
#include "fuzz_session.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_startup.h"
#include "protocol/msg_validate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    fuzz_session::Session& s = fuzz_session::fresh(in);
    s.con->ukey_kind = in.ConsumeIntegralInRange<uint8_t>(0, 2);
    const bool own_key = in.ConsumeBool();
    if (own_key) {
        for (int i = 0; i < 64; ++i)
            s.port.port.kex_area[i] = static_cast<uint8_t>(i + 1);
    }
    fuzz_session::plant(s, in);

    const int32_t verdict = zpi_validate_startup(s.buf, s.con);
    FUZZ_CHECK(verdict == ZPI_MSG_VALID || verdict == ZPI_EINVALID_MSG);
    const int32_t rc = zpi_resp_startup(s.con, s.buf);
    FUZZ_CHECK(rc == 0 || rc == -1);
    FUZZ_CHECK(s.con->diag.count == (rc == 0 ? 0 : 1));
    // A refusal carries the server's own code, which may be any number.
    const bool server_code = s.buf->recv_len >= 64 && msg_hdr_rcode(s.buf->recv) != 0;
    if (rc == -1 && fuzz_session::last_code(s) == ZPI_EINVALID_MSG && !server_code)
        FUZZ_CHECK(verdict == ZPI_EINVALID_MSG);
    if (rc == 0) {
        const zpi_key_info& k = s.svr.key;
        FUZZ_CHECK(fuzz_session::terminated(k.svr_version, sizeof k.svr_version));
        FUZZ_CHECK(k.ukey_challenge_len <= sizeof k.ukey_challenge);
        FUZZ_CHECK(k.login_cipher_suite <= 0xFFFF);
        for (int i = 0; i < 64; ++i)
            FUZZ_CHECK(s.port.port.kex_area[i] == 0 || s.buf->recv[40] == 2);
    }
    fuzz_session::unplant(s);
    return 0;
}
