/*
 * The pieces of the message framing that both directions use: the check
 * byte, whether a message carries a CRC tail, and the port's work buffers,
 * which grow on demand and are capped at the longest message.
 */
#include "net/comm_msg_frame.h"

#include <algorithm>

namespace ziz::net {

uint8_t msg_check_byte(const uint8_t* msg, uint32_t body_len)
{
    const uint16_t cmd = msg_cmd(msg);
    uint8_t check = 0;
    if (cmd >= COMM_CMD_SUM_FIRST && cmd <= COMM_CMD_SUM_LAST) {
        const uint8_t* body = msg + COMM_MSG_HDR_LEN;
        for (uint32_t i = 0; i < body_len; ++i)
            check = static_cast<uint8_t>(check + body[i]);
        return check;
    }
    for (uint32_t i = 0; i < COMM_MSG_OFF_CHECK; ++i)
        check ^= msg[i];
    return check;
}

bool msg_has_tail(const comm_port* port, const uint8_t* msg)
{
    return comm_msg_tail_len_get(port) != 0 && msg_cmd(msg) != COMM_CMD_RIO;
}

bool is_stream_type(comm_vio_type type)
{
    return type == COMM_VIO_TCP || type == COMM_VIO_SSL || type == COMM_VIO_RDMA ||
           type == COMM_VIO_UNIX || type == COMM_VIO_GMSSL;
}

const uint8_t* msg_key(const comm_port* port, uint32_t* key_len)
{
    if (port->ext_session != nullptr) {
        *key_len = 8;
        return reinterpret_cast<const uint8_t*>(&port->ext_session);
    }
    *key_len = 64;
    return port->session_key;
}

void free_replaced(mem_ctx* ctx, rt_memobj* memobj, uint8_t* buffer, const uint8_t* own)
{
    if (buffer == nullptr || buffer == own)
        return;
    if (memobj != nullptr) {
        if (memobj->free != nullptr)
            memobj->free(ctx, memobj->target, buffer);
        return;
    }
    mem_free(ctx, buffer);
}

}  // namespace ziz::net

extern "C" {

uint32_t comm_msg_tail_len_get(const comm_port* port)
{
    return port->crc_mode == COMM_CRC_ON && zq_vio_type(&port->vio) != COMM_VIO_IPC ? COMM_MSG_CRC_LEN : 0;
}

uint8_t comm_port_get_crc_flag(const comm_port* port)
{
    return port->crc_mode;
}

uint8_t* comm_alloc_msg_buf(mem_ctx* ctx, uint8_t** buffer_slot, uint32_t* capacity_slot,
                            uint32_t needed)
{
    if (needed > COMM_MSG_MAX_LEN) {
        mem_free(ctx, *buffer_slot);
        *buffer_slot = nullptr;
        *capacity_slot = 0;
        return nullptr;
    }
    /* The 4 bytes past the capacity hold a CRC tail written behind the
       message. */
    if (*buffer_slot != nullptr && uint64_t{*capacity_slot} >= uint64_t{needed} + 4)
        return *buffer_slot;
    const uint32_t capacity = *buffer_slot != nullptr ? needed : std::max(needed, COMM_MSG_BUF_MIN);
    mem_free(ctx, *buffer_slot);
    *buffer_slot = static_cast<uint8_t*>(mem_malloc_ex(ctx, uint64_t{capacity} + 4, __FILE__, __LINE__));
    *capacity_slot = *buffer_slot != nullptr ? capacity : 0;
    return *buffer_slot;
}

}  // extern "C"
