/*
 * The send half of the message framing: the compression decision and the
 * two compressors, encryption with the digest of the inner body, then the
 * check byte or the CRC-32 tail, and the hand-over to the transport. A
 * message that needs no transform goes out from the caller's own buffer.
 */
#include <string.h>

#include "base/checksum.h"
#include "base/console.h"
#include "common/compress.h"
#include "crypto/cyt_entry.h"
#include "crypto/cyt_hash.h"
#include "crypto/cyt_modes.h"
#include "net/comm_ipc.h"
#include "net/vioudp.h"
#include "net/comm_msg_frame.h"

using namespace ziz::net;

namespace {

/* The transport's send of the whole frame: 1 or 0. */
int32_t transport_send(comm_port* port, const uint8_t* msg, uint32_t length)
{
    // The type picks the path, and a type that is neither IPC, UDP nor a stream sends nothing and
    // answers 0, which comm_msg_send_low turns into COMM_ERR_NET.
    if (zq_vio_type(&port->vio) == COMM_VIO_IPC)
        return comm_ipc_msg_send(port, msg, length);
    if (zq_vio_type(&port->vio) == COMM_VIO_UDP)
        return vioudp_msg_send(port, msg, length);
    return is_stream_type(zq_vio_type(&port->vio)) ? comm_inet_msg_send(port, msg, length) : 0;
}

constexpr uint32_t kCprHead = COMM_MSG_HDR_LEN + COMM_MSG_CPR_PREFIX_LEN;

/* The compression work buffer with room for the header, the prefix and
   room compressed bytes; none past the longest message. */
uint8_t* cpr_work_buf(mem_ctx* ctx, comm_port* port, uint64_t room)
{
    // The sum is taken in 64 bits, so a very large room cannot wrap round and pass the limit; this
    // also keeps the later narrowing of room lossless.
    if (room + kCprHead > COMM_MSG_MAX_LEN)
        return nullptr;
    // Buffer and capacity stay in the port, and comm_port_deinit frees them, so a caller must not
    // free the frame it gets.
    return comm_alloc_msg_buf(ctx, &port->cpr_buf, &port->cpr_cap,
                              static_cast<uint32_t>(room) + kCprHead);
}

/* Builds the compressed frame's header and prefix around the compressed
   bytes already at buf + 68; answers 1 with the frame's length. */
int32_t finish_cpr_frame(uint8_t* buf, const uint8_t* msg, uint32_t length, uint32_t clen,
                         uint32_t* out_len)
{
    memcpy(buf, msg, COMM_MSG_HDR_LEN);
    // The prefix records the body length before compression: a 1000-byte message stores 1000 less
    // the header length.
    put_u32(buf + COMM_MSG_HDR_LEN, length - COMM_MSG_HDR_LEN);
    buf[COMM_MSG_OFF_CPR_FLAG] = 1;
    // The body length counts the prefix as well as the compressed bytes, but not the header.
    msg_set_body_len(buf, clen + COMM_MSG_CPR_PREFIX_LEN);
    *out_len = clen + kCprHead;
    return 1;
}

/* The encrypted frame in the port's encryption work buffer: 0 with its
   length, or -6148. */
int32_t encrypt_frame(mem_ctx* ctx, comm_port* port, const uint8_t* msg, uint32_t length,
                      uint8_t** out, uint32_t* out_len)
{
    const uint32_t body_len = length - COMM_MSG_HDR_LEN;
    // An upper bound for the ciphertext, taken before encrypting so that the buffer can be sized;
    // the real length n may be smaller.
    const int32_t ct_size = cyt_get_cipher_text_size(static_cast<uint32_t>(port->cipher_id), body_len);
    // Without a digest the length is 0, so the size sums below hold in both cases.
    const uint32_t digest_len = port->digest_id != -1 ? port->digest_len : 0;
    // The sign is tested first, because a negative size cast to unsigned would look like a huge
    // one.
    if (ct_size < 0 || uint64_t{COMM_MSG_HDR_LEN} + uint32_t(ct_size) + digest_len > COMM_MSG_MAX_LEN)
        return COMM_ERR_ENCRYPT;
    const uint32_t room = static_cast<uint32_t>(ct_size);
    // This buffer is separate from cpr_buf, so msg may be a compressed frame lying there while the
    // output is written here.
    uint8_t* buf = comm_alloc_msg_buf(ctx, &port->encrypt_buf, &port->encrypt_cap,
                                      COMM_MSG_HDR_LEN + room + digest_len);
    if (buf == nullptr)
        return COMM_ERR_ENCRYPT;
    // The header is copied as it is and only the body is encrypted, so the compression flag stays
    // readable before decryption.
    memcpy(buf, msg, COMM_MSG_HDR_LEN);
    uint32_t key_len = 0;
    const uint8_t* key = msg_key(port, &key_len);
    const int32_t n = cyt_do_encrypt(ctx, static_cast<uint32_t>(port->cipher_id), key, key_len,
                                     msg + COMM_MSG_HDR_LEN, body_len, buf + COMM_MSG_HDR_LEN, room);
    if (n < 0 || static_cast<uint32_t>(n) > room) {
        aq_fprintf_inner(stderr, "encrypt fail!\n");
        return COMM_ERR_ENCRYPT;
    }
    if (port->digest_id != -1) {
        // The digest covers the body as it was before encryption, compressed or not, and goes
        // directly behind the n bytes really produced, not behind room.
        const int32_t d = cyt_hash_gen_digest(static_cast<uint32_t>(port->digest_id),
                                              msg + COMM_MSG_HDR_LEN, body_len,
                                              buf + COMM_MSG_HDR_LEN + n, digest_len);
        // The length must match exactly, since digest_len is what the body and frame lengths count
        // below.
        if (d < 0 || static_cast<uint32_t>(d) != digest_len) {
            aq_fprintf_inner(stderr, "gen digest fail!\n");
            return COMM_ERR_ENCRYPT;
        }
    }
    msg_set_body_len(buf, static_cast<uint32_t>(n) + digest_len);
    *out = buf;
    *out_len = COMM_MSG_HDR_LEN + static_cast<uint32_t>(n) + digest_len;
    return 0;
}

}  // namespace

extern "C" {

// Decides only whether compression is tried. COMM_CPR_ALL takes every message that has a body;
// COMM_CPR_LARGE needs a length strictly above COMM_CPR_LARGE_MIN and a peer not marked local by
// comm_port_set_local_flag_low. IPC is never compressed.
int32_t comm_msg_try_cpr(mem_ctx* ctx, comm_port* port, uint8_t* msg, uint32_t length)
{
    (void)ctx;
    bool selected = false;
    if (zq_vio_type(&port->vio) != COMM_VIO_IPC) {
        if (port->cpr_mode == COMM_CPR_ALL)
            selected = length > COMM_MSG_HDR_LEN;
        else if (port->cpr_mode == COMM_CPR_LARGE)
            selected = length > COMM_CPR_LARGE_MIN && port->vio.local_flag == 0;
    }
    // A message that goes out plain must not carry an old flag value. When compression is selected
    // the flag is left alone here: finish_cpr_frame sets it in the copy, or comm_msg_send_cpr
    // clears it on falling back.
    if (!selected)
        msg[COMM_MSG_OFF_CPR_FLAG] = 0;
    return selected ? 1 : 0;
}

// Answers 1 with the frame in port->cpr_buf, or 0 when there is no buffer or the compressor fails.
// The length must be at least the header length, or body_len wraps.
int32_t comm_msg_send_cpr_zip(mem_ctx* ctx, comm_port* port, const uint8_t* msg, uint32_t length,
                              uint32_t* out_len)
{
    const uint32_t body_len = length - COMM_MSG_HDR_LEN;
    // A tenth more than the whole message plus 80 bytes, for data that does not shrink: a length
    // of 1000 gives room for 1180.
    uint64_t room = static_cast<uint64_t>(length * 1.1) + 80;
    for (;;) {
        /* Past the longest message there is no buffer, which also ends
           the growing. */
        uint8_t* buf = cpr_work_buf(ctx, port, room);
        if (buf == nullptr)
            return 0;
        // Goes in as the capacity and comes back as the compressed size, so it has to be set anew
        // on each round.
        uint32_t clen = static_cast<uint32_t>(room);
        const int32_t rc = cpr_compress(buf + kCprHead, &clen, msg + COMM_MSG_HDR_LEN, body_len);
        if (rc == CPR_OK)
            return finish_cpr_frame(buf, msg, length, clen, out_len);
        if (rc != CPR_BUF_TOO_SMALL)
            return 0;
        // The next room grows from clen as the failed call left it; a clen still at 1180 gives
        // 1378.
        room = static_cast<uint64_t>(clen * 1.1) + 80;
    }
}

int32_t comm_msg_send_cpr_snappy(mem_ctx* ctx, comm_port* port, const uint8_t* msg,
                                 uint32_t length, uint32_t* out_len)
{
    // The bound is taken for the whole message although only the body is compressed, so it is
    // slightly generous and one attempt is enough. A negative bound counts as having no buffer.
    const int64_t room = cpr_snpy_max_compressed_length(length);
    uint8_t* buf = room >= 0 ? cpr_work_buf(ctx, port, static_cast<uint64_t>(room)) : nullptr;
    if (buf == nullptr)
        return 0;
    uint32_t clen = static_cast<uint32_t>(room);
    if (cpr_snpy_compress(reinterpret_cast<const char*>(msg + COMM_MSG_HDR_LEN),
                          length - COMM_MSG_HDR_LEN, reinterpret_cast<char*>(buf + kCprHead),
                          &clen) != CPR_OK)
        return 0;
    return finish_cpr_frame(buf, msg, length, clen, out_len);
}

int32_t comm_msg_send_cpr(mem_ctx* ctx, comm_port* port, uint8_t* msg, uint32_t length,
                          uint8_t** out, uint32_t* out_len)
{
    *out = msg;
    *out_len = length;
    // An unknown algorithm fails in every mode, before the fallback to a plain message can apply.
    if (port->cpr_alg != MSGCPR_FUN_ZLIB && port->cpr_alg != MSGCPR_FUN_SNAPPY)
        return COMM_ERR_COMPRESS;
    // Despite its name this receives the length of the whole frame, header and prefix included.
    uint32_t clen = 0;
    const int32_t done = port->cpr_alg == MSGCPR_FUN_ZLIB
                             ? comm_msg_send_cpr_zip(ctx, port, msg, length, &clen)
                             : comm_msg_send_cpr_snappy(ctx, port, msg, length, &clen);
    // The buffer pointer is read only after the compressor has run, because the call may have
    // replaced it.
    if (done) {
        *out = port->cpr_buf;
        *out_len = clen;
        return 0;
    }
    // Under COMM_CPR_LARGE compression is optional: the original message goes out with its flag
    // cleared. Any other mode reports the failure.
    if (port->cpr_mode != COMM_CPR_LARGE)
        return COMM_ERR_COMPRESS;
    msg[COMM_MSG_OFF_CPR_FLAG] = 0;
    return 0;
}

// Compresses, then encrypts, then adds the check byte or CRC, so that the check covers the bytes
// as they are sent. Each step may move frame to another buffer. The argument whole says that the
// header's body length matches the message; comm_msg_send works it out.
int32_t comm_msg_send_low(mem_ctx* ctx, comm_port* port, uint8_t* msg, uint32_t length,
                          int32_t whole)
{
    if (length < COMM_MSG_HDR_LEN)
        return COMM_ERR_NET;
    uint8_t* frame = msg;
    uint32_t frame_len = length;
    if (comm_msg_try_cpr(ctx, port, msg, length)) {
        const int32_t rc = comm_msg_send_cpr(ctx, port, msg, length, &frame, &frame_len);
        if (rc != 0)
            return rc;
    }
    // A frame of only a header has nothing to encrypt and skips this step.
    if (zq_vio_type(&port->vio) != COMM_VIO_IPC && port->cipher_id != -1 && frame_len > COMM_MSG_HDR_LEN) {
        const int32_t rc = encrypt_frame(ctx, port, frame, frame_len, &frame, &frame_len);
        if (rc != 0)
            return rc;
    }

    const uint32_t body_len = frame_len - COMM_MSG_HDR_LEN;
    bool tail = false;
    if (port->crc_mode == COMM_CRC_ON && zq_vio_type(&port->vio) != COMM_VIO_IPC) {
        /* Only a frame whose body length covers all of it gets a tail;
           the 4 bytes behind it are the caller's or the work buffer's. */
        if (whole) {
            // The length is raised before the CRC is computed, because the CRC covers the header
            // too.
            msg_set_body_len(frame, body_len + COMM_MSG_CRC_LEN);
            put_u32(frame + frame_len, utl_calc_crc32(frame, frame_len));
            frame_len += COMM_MSG_CRC_LEN;
            tail = true;
        }
    } else {
        frame[COMM_MSG_OFF_CHECK] = msg_check_byte(frame, body_len);
        // The switch comes after this message got its check byte, so the CRC tail starts with the
        // next one.
        if (port->crc_mode == COMM_CRC_PENDING)
            port->crc_mode = COMM_CRC_ON;
    }

    const int32_t sent = transport_send(port, frame, frame_len);
    // The frame may be the caller's own message, so its original body length is put back; for RDMA
    // the raised length stays.
    if (tail && zq_vio_type(&port->vio) != COMM_VIO_RDMA)
        msg_set_body_len(frame, body_len);
    return sent == 1 ? 0 : COMM_ERR_NET;
}

int32_t comm_msg_send(mem_ctx* ctx, comm_port* port, uint8_t* msg, uint32_t length)
{
    // The header is read only once the length is known to hold one, and the 64-bit sum keeps a
    // huge body length from wrapping into a match.
    const int32_t whole = length >= COMM_MSG_HDR_LEN &&
                          uint64_t{msg_body_len(msg)} + COMM_MSG_HDR_LEN == length;
    return comm_msg_send_low(ctx, port, msg, length, whole);
}

// Sends msg and then extra as two transfers. Extra goes raw, without header or check byte of its
// own, and an error may come after msg has already left.
int32_t comm_msg_send_rio(mem_ctx* ctx, comm_port* port, uint8_t* msg, uint32_t length,
                          const uint8_t* extra, uint32_t extra_length)
{
    (void)ctx;
    if (length < COMM_MSG_HDR_LEN)
        return COMM_ERR_NET;
    msg[COMM_MSG_OFF_CPR_FLAG] = 0;
    /* The check byte in every CRC mode and never a tail: a server reads
       this request without one. */
    msg[COMM_MSG_OFF_CHECK] = msg_check_byte(msg, length - COMM_MSG_HDR_LEN);
    if (transport_send(port, msg, length) != 1)
        return COMM_ERR_NET;
    if (extra != nullptr && transport_send(port, extra, extra_length) != 1)
        return COMM_ERR_NET;
    return 0;
}

// Answers the transport's 1 or 0, the reverse of comm_msg_send, where 0 is success. The
// compression flag is left as the caller set it.
int32_t comm_msg_send_simple(comm_port* port, uint8_t* msg, uint32_t length)
{
    if (length < COMM_MSG_HDR_LEN)
        return 0;
    msg[COMM_MSG_OFF_CHECK] = msg_check_byte(msg, length - COMM_MSG_HDR_LEN);
    return transport_send(port, msg, length);
}

}  // extern "C"
