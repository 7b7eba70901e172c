/* The header every watcher and monitor message starts with, the envelope
   that appends a key block and two data items and seals the message with a
   check byte and a byte scramble, and the printable command names. */
#include "cluster/watcher_msg_io.h"

using namespace ziz::wmsg;

namespace {

// One row of the command table. The names are string literals, so a pointer to one stays valid for
// the whole run and must not be freed.
struct CmdName {
    int32_t code;
    const char* name;
};

// The codes have gaps (2 and 7, for example), so the table is scanned rather than indexed. Row
// order matters only if a code is entered twice: the earlier row then wins.
constexpr CmdName kCmdNames[] = {
    {0, "DW_DEF"},
    {1, "DW_SQL_EXEC"},
    {3, "DW_SWITCHOVER"},
    {4, "DW_MON_CLEAR"},
    {5, "DW_TAKEOVER"},
    {6, "DW_OPEN_SINGLE"},
    {8, "DW_OPEN_FORCE"},
    {9, "DW_INST_STARTUP"},
    {10, "DW_INST_SHUTDOWN"},
    {11, "DW_SHUTDOWN_SINGLE"},
    {12, "DW_STARTUP_SINGLE"},
    {13, "DW_LOGIN_CHECK"},
    {14, "DW_CLEAR"},
    {40, "DW_LOC_LAST_LOG_BUF"},
    {41, "DW_CHK_OPEN_FORCE"},
    {45, "DW_INST_INFO"},
    {46, "DWM_RES_CONFIRM"},
    {47, "DW2_SVR_BROADCAST"},
    {48, "DW2_SVR_INFO"},
    {49, "DWM_CRASH_RECV_RES_CONFIRM"},
    {73, "DW_CHG_MPPCTL_UPDATE_STAT"},
    {100, "MDW_CHG_MARCH"},
    {102, "MDW_MPPCTL_UPDATE"},
    {103, "MDW_LAST_LOG_BUF"},
    {104, "MDW_RECOVER"},
    {105, "MDW_CHECK"},
    {200, "DW2_TCP_STARTUP"},
    {201, "DW2_MON_STARTUP"},
    {202, "DW2_STATUS_SWITCH"},
    {203, "DW2_SET_PARA"},
    {204, "DW2_MON_SETMID"},
    {205, "DW2_SET_RECOVER_TIME"},
    {206, "DW2_SET_ARCH_INVALID"},
    {207, "DW2_CHANGE_ARCH_STATUS"},
    {208, "DW2_DETACH_INST"},
    {209, "DW2_ATTACH_INST"},
    {210, "DW2_ARCH_SEND_PLL"},
    {211, "DW2_TCP_STARTUP2"},
    {212, "DW2_MON_STARTUP2"},
    {213, "DW2_KILL_INSTANCE"},
    {214, "DW2_FO_ARCH_INVALID"},
    {215, "DW2_SEND_INFO_CLEAR"},
    {216, "DW2_RAPPLY_STAT_CLEAR"},
    {217, "DW2_SET_DW_STAT"},
    {218, "DW2_MON_HEART_BEAT"},
    {219, "CSS_MON_HEART_BEAT"},
    {220, "SET_CSS_AUTO_FLAG"},
    {224, "DW2_CHG_MON_EXEC_STATUS"},
    {225, "DW2_CHECK_SUSPEND"},
    {241, "DW2_RECOVERY"},
};

/* Sum of the bytes modulo 256. */
uint8_t byte_sum(const uint8_t* p, uint32_t n)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        sum += p[i];
    // Only the low eight bits are kept: a sum of 500 gives 244.
    return (uint8_t)sum;
}

void xor_bytes(uint8_t* p, uint32_t n, uint8_t key)
{
    for (uint32_t i = 0; i < n; ++i)
        p[i] ^= key;
}

}  // namespace

extern "C" {

void* nmsg_udp_set_len(void* msg, uint32_t len)
{
    zq_put_le32((uint8_t*)msg, len);
    return msg;
}

uint32_t nmsg_udp_get_len(const void* msg)
{
    return zq_get_le32((const uint8_t*)msg);
}

// Clears the header before filling it, which leaves msg_len at 0. The readers refuse such a
// message until nmsg_udp_set_len or nmsg_udp_envelope stores the real length.
int32_t nmsg_udp_fill_msg_header(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                 const char* name)
{
    return (int32_t)write2(msg, size, false, [&](Out& o) { o.header(cmd, value, name); });
}

int32_t nmsg_udp_get_msg_header(const void* msg, uint32_t received, int16_t* cmd,
                                int32_t* value, char* name_out, int32_t* env_value,
                                uint16_t* env_offset)
{
    return read2(msg, msg_limit(msg, received), [&](In& r) {
        r.header(cmd, value, name_out);
        // The name ends at byte 27, which is kOffEnvValue, so the two envelope fields follow
        // without a seek.
        r.get(env_value);
        r.get(env_offset);
        return 0;
    });
}

// Seals a message whose header and body are already in place; offset is where the body ends.
// Returns the full message length, which is also stored in msg_len.
uint32_t nmsg_udp_envelope(void* msg, uint32_t size, uint32_t offset, int32_t env_value,
                           const void* data1, const void* data2, uint16_t len1, uint16_t len2,
                           const void* key)
{
    /* An absent item is written with length 0: its bytes would otherwise be
       counted without being written. */
    const uint16_t n1 = data1 != nullptr ? len1 : 0;
    const uint16_t n2 = data2 != nullptr ? len2 : 0;
    // Each of the three items has a 2-byte length in front, even when empty. With offset 70, a
    // key, n1 = 10 and n2 = 0 this gives 70 + 66 + 12 + 2 = 150.
    const uint32_t end = offset + 2 + (key != nullptr ? 64 : 0) + 2 + n1 + 2 + n2;
    /* env_offset and the readers' positions are 16 bits wide. */
    if (msg == nullptr || offset < kHdrLen || end > 0xFFFF || end > size)
        return 0;
    uint8_t* m = (uint8_t*)msg;
    Out o{m, false};
    o.pos = offset;
    o.u16(key != nullptr ? 64 : 0);
    if (key != nullptr)
        o.bytes(key, 64);
    o.u16(n1);
    o.bytes(data1, n1);
    o.u16(n2);
    o.bytes(data2, n2);
    // The envelope fields lie inside the summed range, so they must be final before the check byte
    // is computed.
    zq_put_le32(m + kOffEnvValue, (uint32_t)env_value);
    zq_put_le16(m + kOffEnvOffset, (uint16_t)offset);
    zq_put_le32(m, end);
    const uint8_t check = byte_sum(m + kOffCmd, end - kOffCmd);
    m[kOffCheck] = check;
    // The sum is taken over the plain bytes, so scrambling comes last. Length and check byte stay
    // readable because the receiver needs both to undo it.
    xor_bytes(m + kOffCmd, end - kOffCmd, check);
    return end;
}

// Undoes the scramble in place, so run it once per received message and before any field after the
// check byte is read. len must be the sealed length, as extra bytes would enter the sum. On a
// mismatch the buffer has already been changed.
int32_t nmsg_udp_unenvelope(void* msg, uint32_t len)
{
    if (msg == nullptr || len < kOffCmd)
        return -1;
    uint8_t* m = (uint8_t*)msg;
    const uint8_t check = m[kOffCheck];
    /* Unscramble and sum in one pass. */
    uint32_t sum = 0;
    for (uint32_t i = kOffCmd; i < len; ++i) {
        m[i] ^= check;
        sum += m[i];
    }
    return (uint8_t)sum == check ? 0 : -1;
}

const char* nmsg_udp_get_cmd_str(int32_t code)
{
    for (const CmdName& c : kCmdNames) {
        if ((uint32_t)c.code == (uint32_t)code)
            return c.name;
    }
    return "UNKNOWN";
}

}  // extern "C"
