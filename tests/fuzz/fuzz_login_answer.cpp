/* The LOGIN answer reader on any bytes a server may send, after a STARTUP
   of any protocol version: it answers 0, 1, 99 or -1; it refuses as
   malformed only what the validator refuses too, apart from the RADIUS
   text and the standby's address and port, which only the reader bounds;
   every text it keeps ends inside its field. */
#include <cstring>

#include "fuzz_session.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_login.h"
#include "protocol/msg_validate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    fuzz_session::Session& s = fuzz_session::fresh(in);
    s.con->sess_info.svr_version = in.ConsumeIntegralInRange<uint16_t>(0, 30);
    s.con->ukey_kind = 0;
    s.con->challenge_pending = 0;
    fuzz_session::plant(s, in);

    const int32_t verdict = zpi_validate_login(s.buf, s.con);
    FUZZ_CHECK(verdict == ZPI_MSG_VALID || verdict == ZPI_EINVALID_MSG);
    const int32_t rc = zpi_resp_login(s.con, s.buf);
    FUZZ_CHECK(rc == 0 || rc == 1 || rc == 99 || rc == -1);
    // The RADIUS text and the standby's address and port are bounded by the
    // reader alone; a refusal carries the server's own code.
    const bool reader_only_rules = s.buf->recv_len < 64 || s.buf->recv[4] == 167 ||
                                   s.buf->recv[42] != 0 || msg_hdr_rcode(s.buf->recv) < 0;
    if (rc == -1 && fuzz_session::last_code(s) == ZPI_EINVALID_MSG && !reader_only_rules)
        FUZZ_CHECK(verdict == ZPI_EINVALID_MSG);
    if (rc == 99)
        FUZZ_CHECK(s.con->challenge_pending == 1);
    if (rc >= 0 && rc != 99) {
        const zpi_key_info& k = s.svr.key;
        FUZZ_CHECK(fuzz_session::terminated(k.instance_name, sizeof k.instance_name));
        FUZZ_CHECK(fuzz_session::terminated(k.cur_schema, sizeof k.cur_schema));
        FUZZ_CHECK(fuzz_session::terminated(k.cur_catalog, sizeof k.cur_catalog));
        FUZZ_CHECK(fuzz_session::terminated(k.last_login_ip, sizeof k.last_login_ip));
        FUZZ_CHECK(fuzz_session::terminated(k.last_login_dt, sizeof k.last_login_dt));
        FUZZ_CHECK(fuzz_session::terminated(k.svr_user, sizeof k.svr_user));
        FUZZ_CHECK(fuzz_session::terminated(k.svr_version, sizeof k.svr_version));
        FUZZ_CHECK(fuzz_session::terminated(s.con->standby_host, sizeof s.con->standby_host));
        FUZZ_CHECK(k.cur_schema[0] != '\0');  // the user stands in for an empty one
    }
    fuzz_session::unplant(s);
    return 0;
}
