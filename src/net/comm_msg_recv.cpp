/*
 * The receive half of the message framing: one batch from the transport,
 * every message's CRC tail or check byte verified, the server's keep-alive
 * messages dropped, then the one answer decrypted and uncompressed. Every
 * length the peer sent is checked before it sizes a copy or an allocation.
 */
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "base/checksum.h"
#include "base/console.h"
#include "base/event_log.h"
#include "common/compress.h"
#include "crypto/cyt.h"
#include "crypto/cyt_entry.h"
#include "crypto/cyt_hash.h"
#include "net/comm_ipc.h"
#include "net/vioudp.h"
#include "net/comm_msg_frame.h"

using namespace ziz::net;

namespace {

/* A work buffer grown past this is given back after each use, so that one
   large message does not pin a large buffer to the port. */
void shrink_work_buf(mem_ctx* ctx, uint8_t** slot, uint32_t* capacity)
{
    // The limit is 65280 bytes: a buffer of just that size stays with the port for the next
    // message, a larger one goes. Callers must have copied the result out first.
    if (*capacity > COMM_MSG_BUF_KEEP_MAX) {
        mem_free(ctx, *slot);
        *slot = nullptr;
        *capacity = 0;
    }
}

// crc_on says which check failed, 1 for the CRC tail and 0 for the check byte or a bad length. The
// result of the dump is ignored, so a full disk does not change what the receive answers.
void report_check_failure(comm_port* port, int32_t crc_on, const uint8_t* msg, uint32_t length)
{
    const char* peer = port->vio.real_client_addr != nullptr ? port->vio.real_client_addr
                                                             : port->vio.peer_addr;
    char client[COMM_ADDR_TEXT_LEN + 16];
    snprintf(client, sizeof client, "%s:%d", peer, port->server_port);
    elog_report_ex(ELOG_ERROR, "comm msg recv msg crc check(%d) failed! client_ip: %s\n", crc_on,
                   client);
    comm_msg_dump(msg, length);
}

/* Block ciphers with padding only ever produce whole blocks. */
bool whole_blocks_needed(int32_t cipher_id, uint32_t* block)
{
    const cyt_cipher_info* info = cyt_find_cipher_by_id(static_cast<uint32_t>(cipher_id));
    // An unknown cipher sets no length rule here and is left to cyt_do_decrypt.
    if (info == nullptr || info->kind != CYT_KIND_BLOCK || info->block_size == 0)
        return false;
    if (info->work_mode != CYT_MODE_ECB && info->work_mode != CYT_MODE_CBC)
        return false;
    *block = info->block_size;
    return true;
}

/* A failed transform: the console text when there is one, the WARNING
   event, and the code. */
int32_t transform_fail(int32_t code, const char* console, const char* event)
{
    if (console != nullptr)
        aq_fprintf_inner(stderr, "%s", console);
    elog_report_ex(ELOG_WARNING, "%s", event);
    return code;
}

int32_t decrypt_fail(const char* console, const char* event)
{
    return transform_fail(COMM_ERR_DECRYPT, console, event);
}

int32_t uncompress_fail(const char* console, const char* event)
{
    return transform_fail(COMM_ERR_UNCOMPRESS, console, event);
}

// The body is ciphertext followed by a digest of the plain text. With a body of 80, a digest of 32
// and blocks of 16, ct_len is 48; if that decrypts to 40 bytes, the digest is checked over those
// 40 and the message ends up 104 long. The header is not part of the ciphertext and stays in
// place.
int32_t decrypt(mem_ctx* ctx, comm_port* port, RecvBatch* b)
{
    const uint32_t body = b->len - COMM_MSG_HDR_LEN;
    const uint32_t digest_len = port->digest_id != -1 ? port->digest_len : 0;
    // Must come before the subtraction, which would otherwise wrap round to a huge unsigned
    // length.
    if (body < digest_len)
        return decrypt_fail(nullptr, "decrypt failed!\n");
    const uint32_t ct_len = body - digest_len;
    uint32_t block = 0;
    if (whole_blocks_needed(port->cipher_id, &block) && (ct_len == 0 || ct_len % block != 0))
        return decrypt_fail(nullptr, "decrypt failed!\n");
    uint8_t* work = comm_alloc_msg_buf(ctx, &port->encrypt_buf, &port->encrypt_cap, ct_len);
    if (work == nullptr)
        return decrypt_fail(nullptr, "decrypt buf alloc failed!\n");
    uint32_t key_len = 0;
    const uint8_t* key = msg_key(port, &key_len);
    uint8_t* ct = b->buf + COMM_MSG_HDR_LEN;
    int32_t rc = 0;
    const int32_t n = cyt_do_decrypt(ctx, static_cast<uint32_t>(port->cipher_id), key, key_len, ct,
                                     ct_len, work, ct_len);
    // n is bounded before it sizes the digest check and the copy, since the work buffer was asked
    // for ct_len bytes.
    if (n < 0 || static_cast<uint32_t>(n) > ct_len)
        rc = decrypt_fail("decrypt fail!\n", "decrypt failed!\n");
    else if (port->digest_id != -1 &&
             cyt_hash_check_digest(static_cast<uint32_t>(port->digest_id), work,
                                   static_cast<uint32_t>(n), ct + ct_len, digest_len) != 1)
        rc = decrypt_fail("check digest fail!\n", "check digest failed!\n");
    if (rc == 0) {
        // The ciphertext is overwritten only after decryption and any digest check succeeded. The
        // header's length field and b->len then change together so that they go on agreeing.
        memcpy(ct, work, static_cast<uint32_t>(n));
        msg_set_body_len(b->buf, static_cast<uint32_t>(n));
        b->len = COMM_MSG_HDR_LEN + static_cast<uint32_t>(n);
    }
    shrink_work_buf(ctx, &port->encrypt_buf, &port->encrypt_cap);
    return rc;
}

// The body is a 4-byte plain length followed by the compressed bytes. They are expanded into the
// port's work buffer first, because the source lies in b->buf, where the result has to go.
int32_t uncompress(mem_ctx* ctx, comm_port* port, RecvBatch* b)
{
    const uint32_t body = b->len - COMM_MSG_HDR_LEN;
    if (body < COMM_MSG_CPR_PREFIX_LEN)
        return uncompress_fail(nullptr, "msg uncompress failed!\n");
    const uint32_t plain = get_u32(b->buf + COMM_MSG_HDR_LEN);
    /* The prefix is the peer's word: bound it before it sizes anything. */
    if (plain > COMM_MSG_MAX_LEN - COMM_MSG_HDR_LEN)
        return uncompress_fail(nullptr, "msg uncompress failed!\n");
    uint8_t* work = comm_alloc_msg_buf(ctx, &port->cpr_buf, &port->cpr_cap, plain);
    if (work == nullptr)
        return uncompress_fail(nullptr, "msg uncompress buf alloc failed!\n");
    const uint8_t* src = b->buf + COMM_MSG_HDR_LEN + COMM_MSG_CPR_PREFIX_LEN;
    const uint32_t src_len = body - COMM_MSG_CPR_PREFIX_LEN;
    uint32_t out = plain;
    int32_t rc;
    if (port->cpr_alg == MSGCPR_FUN_ZLIB)
        rc = cpr_uncompress(work, &out, src, src_len);
    else
        rc = cpr_snpy_uncompress(reinterpret_cast<const char*>(src), src_len,
                                 reinterpret_cast<char*>(work), &out);
    /* Fewer bytes than announced would hand on stale bytes of the work
       buffer as the body. */
    if (rc != CPR_OK || out != plain) {
        shrink_work_buf(ctx, &port->cpr_buf, &port->cpr_cap);
        return uncompress_fail("msg uncompress fail!\n", "msg uncompress failed!\n");
    }
    const uint32_t total = COMM_MSG_HDR_LEN + plain;
    // size is the room in the buffer, not the message length: a plain body of 20000 makes total
    // 20064, which fits a caller's buffer of 32640 but not one of 8192.
    if (total > b->size) {
        auto* grown = static_cast<uint8_t*>(mem_malloc_ex(ctx, total, __FILE__, __LINE__));
        if (grown == nullptr) {
            shrink_work_buf(ctx, &port->cpr_buf, &port->cpr_cap);
            return uncompress_fail(nullptr, "msg uncompress buf alloc failed!\n");
        }
        // Just the header is carried over, as the body comes from the work buffer. The old buffer
        // is freed unless it is the caller's own.
        memcpy(grown, b->buf, COMM_MSG_HDR_LEN);
        free_replaced(ctx, nullptr, b->buf, b->own);
        b->buf = grown;
        b->size = total;
    }
    memcpy(b->buf + COMM_MSG_HDR_LEN, work, plain);
    msg_set_body_len(b->buf, plain);
    b->len = total;
    shrink_work_buf(ctx, &port->cpr_buf, &port->cpr_cap);
    return 0;
}

// In mode 1 nothing in the message says that it is compressed: a message with a body is taken as
// such, except over IPC. In mode 2 the flag byte in the header decides message by message.
bool wants_uncompress(const comm_port* port, const RecvBatch* b)
{
    if (port->cpr_mode == COMM_CPR_ALL)
        return b->len > COMM_MSG_HDR_LEN && zq_vio_type(&port->vio) != COMM_VIO_IPC;
    if (port->cpr_mode == COMM_CPR_LARGE)
        return b->buf[COMM_MSG_OFF_CPR_FLAG] == 1;
    return false;
}

/* The bytes a checked message occupies in the batch. */
uint32_t extent(const comm_port* port, const uint8_t* msg)
{
    // Holds only after comm_msg_recv_check_crc has taken the tail out of the length field. A body
    // of 100 with a tail arrives marked 104, is marked 100 after the check, and occupies 64 + 100
    // + 4 = 168 bytes.
    return COMM_MSG_HDR_LEN + msg_body_len(msg) + (msg_has_tail(port, msg) ? COMM_MSG_CRC_LEN : 0);
}

/* Only one batch crosses the transport at a time; anything not whole
   fails the whole receive. */
int32_t transport_recv(mem_ctx* ctx, rt_memobj* memobj, comm_port* port, uint32_t* length,
                       uint8_t** buffer, uint32_t capacity)
{
    if (is_stream_type(zq_vio_type(&port->vio)))
        return comm_inet_msg_recv(ctx, memobj, port, length, buffer, capacity,
                                  COMM_MSG_OFF_BODY_LEN, COMM_MSG_HDR_LEN) == 1
                   ? 0
                   : COMM_ERR_NET;
    const comm_vio_type type = zq_vio_type(&port->vio);
    if (type == COMM_VIO_IPC)
        return comm_ipc_msg_recv(ctx, memobj, port, length, buffer, capacity) == 1 ? 0 : COMM_ERR_NET;
    if (type == COMM_VIO_UDP)
        return vioudp_msg_recv(ctx, port, length, buffer, capacity) == 1 ? 0 : COMM_ERR_NET;
    return type == COMM_VIO_CLOSED ? COMM_ERR_NET
                                                                                    : -1;
}

}  // namespace

namespace ziz::net {

// Each step forward is at least the 64 header bytes, so the loop ends. An empty batch answers 0
// with count 0.
int32_t recv_check_batch(comm_port* port, RecvBatch* b)
{
    b->count = 0;
    for (uint32_t off = 0; off < b->len;) {
        uint32_t used = 0;
        uint8_t* m = b->buf + off;
        if (comm_msg_recv_check_crc(port, m, b->len - off, &used) != 0)
            return COMM_ERR_NET;
        /* A read-only-interface message that came with a tail leaves the
           batch without it, in the form such a message has without one. */
        if (used > extent(port, m)) {
            // If such a message has 20 body bytes, used is 88 and extent gives 84, so all that
            // follows moves down 4 bytes over the tail and the batch shrinks by 4.
            memmove(m + used - COMM_MSG_CRC_LEN, m + used, b->len - off - used);
            used -= COMM_MSG_CRC_LEN;
            b->len -= COMM_MSG_CRC_LEN;
        }
        off += used;
        ++b->count;
    }
    return 0;
}

int32_t recv_deliver(mem_ctx* ctx, comm_port* port, RecvBatch* b, bool drop)
{
    if (drop && port->keepalive_sec != 0) {
        uint32_t first = 0, first_len = 0, kept = 0;
        for (uint32_t off = 0; off < b->len;) {
            const uint8_t* m = b->buf + off;
            const uint32_t n = extent(port, m);
            if (msg_cmd(m) != COMM_CMD_KEEPALIVE) {
                if (kept++ == 0) {
                    first = off;
                    first_len = n;
                }
            }
            off += n;
        }
        // The 1 makes comm_msg_recv_low wait for another batch.
        if (kept == 0)
            return 1;
        if (kept == 1) {
            // The later steps work from the start of the buffer, so the one message kept is moved
            // there; the ranges may overlap, hence memmove.
            memmove(b->buf, b->buf + first, first_len);
            b->len = first_len;
        }
        // Two or more messages left are not moved, and the test below refuses them.
        b->count = kept;
    }
    if (b->count != 1) {
        elog_report_ex(ELOG_ERROR, "comm msg recv empty msg! length %d\n",
                       static_cast<int32_t>(b->len));
        return COMM_ERR_NET;
    }
    // The check has already taken the tail out of the header's length; here the batch length
    // follows, so that the 4 bytes are not decrypted as body.
    if (msg_has_tail(port, b->buf))
        b->len -= COMM_MSG_CRC_LEN;
    // Decryption comes before decompression because the sender compresses first and encrypts the
    // result. A message of just a header has nothing to decrypt.
    if (b->len > COMM_MSG_HDR_LEN && port->cipher_id != -1) {
        const int32_t rc = decrypt(ctx, port, b);
        if (rc != 0)
            return rc;
    }
    if (wants_uncompress(port, b)) {
        const int32_t rc = uncompress(ctx, port, b);
        if (rc != 0)
            return rc;
    }
    return 0;
}

}  // namespace ziz::net

extern "C" {

int32_t comm_msg_recv_check_crc(comm_port* port, uint8_t* msg, uint32_t avail, uint32_t* used)
{
    // The sum is made in 64 bits: in 32 bits a body length of 0xFFFFFFFF plus 64 would wrap to 63
    // and pass the test against avail.
    const uint64_t body = avail >= COMM_MSG_HDR_LEN ? msg_body_len(msg) : 0;
    const uint64_t total = COMM_MSG_HDR_LEN + body;
    bool ok = avail >= COMM_MSG_HDR_LEN && total <= avail;
    /* A read-only-interface message may come with a tail or with its
       check byte alone: a tail that holds is taken as one. */
    const bool crc_on = ok && (msg_has_tail(port, msg) ||
                               (comm_msg_tail_len_get(port) != 0 && body >= COMM_MSG_CRC_LEN &&
                                utl_calc_crc32(msg, static_cast<uint32_t>(total) - COMM_MSG_CRC_LEN) ==
                                    get_u32(msg + total - COMM_MSG_CRC_LEN)));
    // The CRC covers the header while its length field still counts the tail, so the field may be
    // lowered only after the comparison. Lowering it first would change the bytes being checked.
    if (ok && crc_on) {
        const uint32_t covered = static_cast<uint32_t>(total) - COMM_MSG_CRC_LEN;
        ok = body >= COMM_MSG_CRC_LEN && utl_calc_crc32(msg, covered) == get_u32(msg + covered);
        if (ok)
            msg_set_body_len(msg, static_cast<uint32_t>(body) - COMM_MSG_CRC_LEN);
    } else if (ok) {
        ok = msg_check_byte(msg, static_cast<uint32_t>(body)) == msg[COMM_MSG_OFF_CHECK];
    }
    if (!ok) {
        // The length the peer gave may exceed what arrived, so the dump is cut to the bytes
        // received.
        report_check_failure(port, crc_on ? 1 : 0, msg,
                             static_cast<uint32_t>(std::min<uint64_t>(total, avail)));
        return COMM_ERR_NET;
    }
    *used = static_cast<uint32_t>(total);
    // used still counts the tail, though the length field no longer does; recv_check_batch steps
    // by it to the next message.
    return 0;
}

int32_t comm_msg_recv_with_memobj(mem_ctx* ctx, rt_memobj* memobj, comm_port* port,
                                  uint32_t* length_out, uint8_t** buffer_inout,
                                  uint32_t capacity, uint32_t* count_out)
{
    uint8_t* own = *buffer_inout;
    uint32_t len = 0;
    const int32_t rc = transport_recv(ctx, memobj, port, &len, buffer_inout, capacity);
    if (rc != 0)
        return rc;
    if (capacity == 0) {
        *length_out = len;
        return 0;
    }
    // A grown buffer is known to hold just len bytes, while the caller's own has its full
    // capacity; comparing the pointers tells which one this is.
    RecvBatch b{*buffer_inout, len, *buffer_inout == own ? capacity : len, 0, own};
    if (recv_check_batch(port, &b) != 0) {
        free_replaced(ctx, memobj, *buffer_inout, own);
        *buffer_inout = own;
        return COMM_ERR_NET;
    }
    *length_out = b.len;
    if (count_out != nullptr)
        *count_out = b.count;
    return 0;
}

int32_t comm_msg_mutil_recv(mem_ctx* ctx, comm_port* port, uint32_t* length_out,
                            uint8_t** buffer_inout, uint32_t capacity)
{
    return comm_msg_recv_with_memobj(ctx, nullptr, port, length_out, buffer_inout, capacity,
                                     nullptr);
}

int32_t comm_msg_recv_low(mem_ctx* ctx, comm_port* port, uint32_t* length_out,
                          uint8_t** buffer_inout, uint32_t capacity, int32_t drop_flag)
{
    uint8_t* own = *buffer_inout;
    // Goes round again only when a batch held nothing but keep-alive messages; each other result
    // leaves the loop.
    for (;;) {
        uint32_t len = 0, count = 0;
        const int32_t rc =
            comm_msg_recv_with_memobj(ctx, nullptr, port, &len, buffer_inout, capacity, &count);
        if (rc != 0)
            return rc;
        RecvBatch b{*buffer_inout, len, *buffer_inout == own ? capacity : len, count, own};
        const int32_t done = recv_deliver(ctx, port, &b, drop_flag != 0);
        if (done == 0) {
            *buffer_inout = b.buf;
            *length_out = b.len;
            return 0;
        }
        /* A grown buffer is not handed to the next receive as if it had
           the caller's capacity. */
        free_replaced(ctx, nullptr, b.buf, own);
        *buffer_inout = own;
        if (done != 1)
            return done;
    }
}

// Without dropping, a keep-alive message that arrives alone is delivered like an answer, and one
// that arrives together with an answer fails the one-message rule.
int32_t comm_msg_recv(mem_ctx* ctx, comm_port* port, uint32_t* length_out,
                      uint8_t** buffer_inout, uint32_t capacity)
{
    return comm_msg_recv_low(ctx, port, length_out, buffer_inout, capacity, 0);
}

}  // extern "C"
