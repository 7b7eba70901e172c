/* The send half of the framing, read raw at the peer's end: the check
   byte and CRC tail against frames written by hand and zlib's crc32, the
   compression choice by mode and size with zlib and snappy as the
   reference decoders, encryption checked with `openssl enc`, and the
   caller's buffer as it is left. */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "../crypto/cyt_test_util.h"
#include "common/compress.h"
#include "crypto/cyt.h"
#include "crypto/cyt_lib.h"
#include "msg_test_util.h"
#include "seam.h"
#include "wait.h"
#include "temp_dir.h"

namespace ziz_test {
namespace {

/* The message in a buffer with 4 spare bytes behind it, as callers keep. */
struct CallerBuf {
    // The spare bytes start as 0xAB, so a test can tell whether the send wrote a tail there:
    // untouched they read back as "abababab".
    explicit CallerBuf(const Bytes& m) : bytes(m) { bytes.resize(m.size() + 4, 0xAB); }
    uint8_t* data() { return bytes.data(); }
    // Leaves out the 4 spare bytes, because the send takes the length of the message alone and may
    // itself use the space behind it.
    uint32_t len() const { return static_cast<uint32_t>(bytes.size() - 4); }
    Bytes bytes;
};

Bytes hex(const char* text) { return from_hex(text); }

// Each case compares the whole frame as the peer reads it, then looks at what the send left behind
// in the port and in the caller's buffer. The three CRC modes are covered; the pending one sends a
// frame without a tail and leaves the port in the "on" mode.
TEST(CommMsgSend, GoldenFramesOfCheckByteAndCrcTail)
{
    /* Header bytes 0-3 statement id 1, 4-5 command, 6-9 body length 3,
       19 check byte; body "abc". */
    const Bytes hdr_cmd5 = hex("01000000" "0500" "03000000" "000000000000000000" "07");
    const Bytes hdr_cmd379 = hex("01000000" "7b01" "03000000" "000000000000000000" "26");
    // With a tail the body length counts it, 3 + 4 = 7, and the check byte is expected to stay 0,
    // although the XOR of these bytes would be 01 ^ 05 ^ 07 = 03. The CRC tail takes the place of
    // the check byte here.
    const Bytes hdr_cmd5_crc = hex("01000000" "0500" "07000000" "000000000000000000" "00");
    struct Case {
        uint16_t cmd;
        uint8_t crc_mode;
        Bytes head;
        Bytes tail;
        uint8_t mode_after;
    } cases[] = {
        {5, COMM_CRC_OFF, hdr_cmd5, {}, COMM_CRC_OFF},
        {379, COMM_CRC_OFF, hdr_cmd379, {}, COMM_CRC_OFF},
        {5, COMM_CRC_PENDING, hdr_cmd5, {}, COMM_CRC_ON},
        {5, COMM_CRC_ON, hdr_cmd5_crc, hex("25d94626"), COMM_CRC_ON},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << c.cmd << ", CRC mode " << int(c.crc_mode));
        PortPair pp;
        pp.port().crc_mode = c.crc_mode;
        CallerBuf buf(make_msg(1, c.cmd, text_bytes("abc")));
        ScopedSeam seam;
        const void* sent_from = nullptr;
        // Fetched before the replacement goes in, so that the lambda can hand each write on to it
        // and the frame still reaches the peer.
        auto real = seam.real<&ziz_sys_table::write>();
        const int fd = pp.port_fd();
        // The replacement sees writes to other descriptors too, so only a write on the port's own
        // descriptor updates the recorded address.
        seam.replace<&ziz_sys_table::write>([&, real, fd](int f, const void* b, size_t n) {
            if (f == fd)
                sent_from = b;
            return real(f, b, n);
        });
        ASSERT_EQ(comm_msg_send(nullptr, &pp.port(), buf.data(), buf.len()), 0);
        EXPECT_EQ(sent_from, buf.data()) << "sent from the caller's buffer";
        Bytes want = c.head;
        // The literals above spell out the first 20 header bytes; the remaining ones up to the
        // 64-byte header are expected to be zero.
        want.resize(64, 0);
        const Bytes body = text_bytes("abc");
        want.insert(want.end(), body.begin(), body.end());
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(to_hex(pp.peer_read(want.size())), to_hex(want));
        EXPECT_EQ(pp.port().crc_mode, c.mode_after);
        /* Sent from the caller's buffer: the tail lies in its 4 spare
           bytes and its body length is 3 again. */
        EXPECT_EQ(le32(buf.data() + 6), 3u);
        // Offset 67 is the 64-byte header plus the 3 body bytes, the first spare byte. A frame
        // with a tail must leave the CRC there, and one without must leave the fill pattern alone.
        if (!c.tail.empty())
            EXPECT_EQ(to_hex(buf.data() + 67, 4), "25d94626");
        else
            EXPECT_EQ(to_hex(buf.data() + 67, 4), "abababab");
    }
}

// Compression and encryption are both switched on, so the untouched 64-byte frame shows that an
// empty body skips them. The check byte stays 0 as well, where an XOR of this header (09 ^ 86 ^
// 01) would have given 8e.
TEST(CommMsgSend, EmptyBodyHasSumZeroAndIsNeverTransformed)
{
    CprLibs libs;
    CytService svc;
    ASSERT_TRUE(svc.started());
    PortPair pp;
    pp.port().cpr_mode = COMM_CPR_ALL;
    pp.port().cpr_alg = MSGCPR_FUN_ZLIB;
    pp.port().cipher_id = CYT_AES256_CBC;
    Bytes m = make_msg(9, 390, {});
    // Sets the compressed flag on the caller's side, so the comparison also proves that the send
    // clears it when it does not compress.
    m[18] = 1;
    CallerBuf buf(m);
    ASSERT_EQ(comm_msg_send(nullptr, &pp.port(), buf.data(), buf.len()), 0);
    Bytes want = make_msg(9, 390, {});
    EXPECT_EQ(to_hex(pp.peer_read(64)), to_hex(want)) << "flag cleared, sum 0, no prefix";
}

// A message counts as whole when its length agrees with its header. Here the header announces 64 +
// 10 = 74 bytes and 67 are given, so the bytes must go out exactly as they came, even with CRC on,
// and nothing may follow them.
TEST(CommMsgSend, NotWholeMessageGetsNeitherTailNorCheckByte)
{
    PortPair pp;
    pp.port().crc_mode = COMM_CRC_ON;
    /* The body length says 10, but only 3 body bytes are given. */
    Bytes m = make_msg(1, 5, text_bytes("abc"));
    set_le32(&m[6], 10);
    CallerBuf buf(m);
    ASSERT_EQ(comm_msg_send(nullptr, &pp.port(), buf.data(), buf.len()), 0);
    EXPECT_EQ(to_hex(pp.peer_read(67)), to_hex(m));
    EXPECT_EQ(pp.peer_pending(), 0u);
}

struct CprCase {
    const char* name;
    uint16_t mode;
    uint8_t alg;
    uint32_t total;   /* header included */
    // Goes into the transport's local flag. The large-only mode leaves such a connection
    // uncompressed, while the mode for all messages ignores the flag.
    int32_t local;
    bool compressed;
};

class CommMsgSendCpr : public testing::TestWithParam<CprCase> {};

// The peer reads the header first, because the length of what follows is known only from it: after
// compression it is the size of the prefix and the compressed bytes, not of the plain body.
TEST_P(CommMsgSendCpr, CompressesWhatTheModeSelects)
{
    const CprCase& c = GetParam();
    CprLibs libs;
    PortPair pp;
    pp.port().cpr_mode = c.mode;
    pp.port().cpr_alg = c.alg;
    pp.port().vio.local_flag = c.local;
    const Bytes body = words(c.total - 64);
    Bytes m = make_msg(3, 12, body);
    m[18] = 1; /* the caller's flag is overwritten either way */
    CallerBuf buf(m);
    int32_t rc = -1;
    // The send runs in its own thread since a frame of the larger cases can exceed what the socket
    // buffers hold. It would then block until the peer reads, which happens on this thread.
    Thread sender("the send", [&] { rc = comm_msg_send(nullptr, &pp.port(), buf.data(), buf.len()); });
    const Bytes hdr = pp.peer_read(64);
    ASSERT_EQ(hdr.size(), 64u);
    const uint32_t body_len = le32(&hdr[6]);
    const Bytes got = pp.peer_read(body_len);
    sender.join();
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(hdr[18], c.compressed ? 1 : 0);
    EXPECT_EQ(hdr[19], header_xor(hdr));
    if (!c.compressed) {
        EXPECT_EQ(got, body);
        return;
    }
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(le32(got.data()), body.size()) << "the prefix is the plain length";
    // Small bodies are exempt because they grow. In the 65-byte case the body is a single byte,
    // and the 4-byte prefix alone is longer than that.
    if (body.size() > 100) {
        EXPECT_LT(got.size(), body.size());
    }
    // The decoders get the bytes behind the 4-byte prefix. Snappy needs no target size from
    // outside since its format carries the plain length itself, while the zlib call is given it.
    const Bytes plain = c.alg == MSGCPR_FUN_ZLIB
                            ? zlib_uncompress(got.data() + 4, got.size() - 4, body.size())
                            : snappy_uncompress(got.data() + 4, got.size() - 4);
    // The header is compared with the flag byte still at 1, as the caller set it. A compressed
    // frame must therefore be built elsewhere, without writing its new length or flag back into
    // the caller's message.
    EXPECT_EQ(plain, body);
    EXPECT_EQ(to_hex(buf.data(), 64), to_hex(Bytes(m.begin(), m.begin() + 64)))
        << "the caller's message keeps its plain form";
}

// The pair 8192 and 8193 pins the threshold of the large-only mode, counted on the whole message
// with its header: a body of 8128 bytes stays plain and one of 8129 is compressed.
INSTANTIATE_TEST_SUITE_P(
    Modes, CommMsgSendCpr,
    testing::Values(CprCase{"off", COMM_CPR_OFF, MSGCPR_FUN_ZLIB, 100000, 0, false},
                    CprCase{"all_zlib_65", COMM_CPR_ALL, MSGCPR_FUN_ZLIB, 65, 0, true},
                    CprCase{"all_snappy", COMM_CPR_ALL, MSGCPR_FUN_SNAPPY, 5000, 0, true},
                    CprCase{"all_local", COMM_CPR_ALL, MSGCPR_FUN_ZLIB, 5000, 1, true},
                    CprCase{"large_8192", COMM_CPR_LARGE, MSGCPR_FUN_ZLIB, 8192, 0, false},
                    CprCase{"large_8193", COMM_CPR_LARGE, MSGCPR_FUN_ZLIB, 8193, 0, true},
                    CprCase{"large_8193_snappy", COMM_CPR_LARGE, MSGCPR_FUN_SNAPPY, 8193, 0, true},
                    CprCase{"large_local", COMM_CPR_LARGE, MSGCPR_FUN_ZLIB, 8193, 1, false},
                    CprCase{"large_1mib", COMM_CPR_LARGE, MSGCPR_FUN_ZLIB, 1 << 20, 0, true}),
    [](const testing::TestParamInfo<CprCase>& i) { return std::string(i.param.name); });

// An algorithm that cannot be used for compression is an error in the large-only mode too. This
// differs from a library that is not loaded, where that mode falls back to sending plain, as the
// next test shows.
TEST(CommMsgSend, CompressionFailuresByMode)
{
    CprLibs libs;
    struct Case {
        uint16_t mode;
        uint8_t alg;
        int32_t rc;
    } cases[] = {
        {COMM_CPR_ALL, MSGCPR_FUN_NONE, COMM_ERR_COMPRESS},
        {COMM_CPR_LARGE, MSGCPR_FUN_NONE, COMM_ERR_COMPRESS},
        {COMM_CPR_ALL, 7, COMM_ERR_COMPRESS},
    };
    for (const Case& c : cases) {
        PortPair pp;
        pp.port().cpr_mode = c.mode;
        pp.port().cpr_alg = c.alg;
        // 10000 bytes lie above the large-only threshold of 8192, so both modes really attempt the
        // compression.
        CallerBuf buf(make_msg(1, 5, words(10000)));
        EXPECT_EQ(comm_msg_send(nullptr, &pp.port(), buf.data(), buf.len()), c.rc);
        EXPECT_EQ(pp.peer_pending(), 0u) << "nothing is sent";
    }
}

TEST(CommMsgSend, ZlibMissingFailsModeOneAndSendsPlainInModeTwo)
{
    /* Without zlib loaded its compressor answers "not loaded". */
    while (cpr_dll_init_cnt > 0)
        cpr_dll_deinit();
    for (uint16_t mode : {COMM_CPR_ALL, COMM_CPR_LARGE}) {
        PortPair pp;
        pp.port().cpr_mode = mode;
        pp.port().cpr_alg = MSGCPR_FUN_ZLIB;
        const Bytes m = make_msg(1, 5, words(10000));
        CallerBuf buf(m);
        const int32_t rc = comm_msg_send(nullptr, &pp.port(), buf.data(), buf.len());
        if (mode == COMM_CPR_ALL) {
            EXPECT_EQ(rc, COMM_ERR_COMPRESS);
            continue;
        }
        ASSERT_EQ(rc, 0);
        // In the large-only mode the fallback is an ordinary plain frame, so it has to carry the
        // normal check byte just like a message that was never meant to be compressed.
        EXPECT_EQ(pp.peer_read(m.size()), with_check(m));
    }
}

// The body is taken apart in the reverse order of its making. The digest is cut off the end, the
// rest is decrypted, and the result is uncompressed where that applies. This fixes the order of
// the send: compress, digest the result, encrypt it, then append the digest in clear behind the
// cipher text.
TEST(CommMsgSend, EncryptedBodyIsOpensslCipherTextThenDigest)
{
    CprLibs libs;
    CytService svc;
    ASSERT_TRUE(svc.started());
    TempDir dir;
    struct Case {
        const char* name;
        uint16_t cpr_mode;
        int32_t digest;
        uint32_t digest_len;
        const char* dgst;
    } cases[] = {
        {"plain", COMM_CPR_OFF, -1, 0, nullptr},
        {"digest", COMM_CPR_OFF, CYT_SHA256, 32, "sha256"},
        {"compressed_digest", COMM_CPR_ALL, CYT_SHA256, 32, "sha256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortPair pp;
        comm_port& port = pp.port();
        port.cipher_id = CYT_AES256_CBC;
        port.digest_id = c.digest;
        port.digest_len = c.digest_len;
        port.cpr_mode = c.cpr_mode;
        port.cpr_alg = MSGCPR_FUN_ZLIB;
        // The 64 key bytes all differ, wrapping at 256 included, so taking the cipher key from any
        // place but the front of the session key would break the decryption below.
        for (int i = 0; i < 64; ++i)
            port.session_key[i] = static_cast<uint8_t>(i * 5 + 1);
        const Bytes body = words(3000);
        CallerBuf buf(make_msg(2, 12, body));
        ASSERT_EQ(comm_msg_send(nullptr, &port, buf.data(), buf.len()), 0);
        const Bytes hdr = pp.peer_read(64);
        const Bytes got = pp.peer_read(le32(&hdr[6]));
        ASSERT_GT(got.size(), c.digest_len);
        const Bytes ct(got.begin(), got.end() - c.digest_len);
        /* The inner body: the plain body, or the prefix and zlib's bytes. */
        const Bytes key(port.session_key, port.session_key + 32);
        const Bytes iv(cyt_get_default_iv(), cyt_get_default_iv() + 16);
        const std::string inner_hex = openssl_enc(dir, "aes-256-cbc", key, iv, false, false, ct, true);
        // The helper reports failure through this text, which must be caught before it is parsed
        // as hex.
        ASSERT_NE(inner_hex, "openssl failed");
        const Bytes inner = from_hex(inner_hex);
        // 3000 is not a multiple of 16, so getting the exact body back also shows that the block
        // padding is removed properly by a foreign implementation.
        if (c.cpr_mode == COMM_CPR_OFF) {
            EXPECT_EQ(inner, body);
        } else {
            EXPECT_EQ(hdr[18], 1);
            ASSERT_GE(inner.size(), 4u);
            EXPECT_EQ(le32(inner.data()), body.size());
            EXPECT_EQ(zlib_uncompress(inner.data() + 4, inner.size() - 4, body.size()), body);
        }
        EXPECT_EQ(ct.size() % 16, 0u);
        // Encrypting the inner body again must give the same bytes, which is possible because key
        // and vector are fixed. It is a stricter check than decryption alone.
        EXPECT_EQ(to_hex(ct), openssl_enc(dir, "aes-256-cbc", key, iv, false, false, inner));
        // The digest is computed over the inner body, that is after compression but before
        // encryption. The shell pipeline keeps only the first field, since the -r format puts the
        // file name behind the hash.
        if (c.dgst != nullptr) {
            const std::string in = dir.write("inner.bin", std::string(inner.begin(), inner.end()));
            const std::string want = run_command(std::string("openssl dgst -") + c.dgst +
                                                 " -r " + in + " | cut -d' ' -f1");
            EXPECT_EQ(to_hex(Bytes(got.end() - c.digest_len, got.end())), want);
        }
    }
}

// SHA-256 yields 32 bytes, so a port that announces 20 would put a digest of the wrong size on the
// wire; the send must refuse instead.
TEST(CommMsgSend, DigestOfAnotherLengthFailsTheSend)
{
    CytService svc;
    ASSERT_TRUE(svc.started());
    PortPair pp;
    pp.port().cipher_id = CYT_AES128_CBC;
    pp.port().digest_id = CYT_SHA256;
    pp.port().digest_len = 20;
    CallerBuf buf(make_msg(1, 5, words(100)));
    EXPECT_EQ(comm_msg_send(nullptr, &pp.port(), buf.data(), buf.len()), COMM_ERR_ENCRYPT);
    // The length is put right first, so the second failure can come only from the unknown cipher
    // id.
    pp.port().digest_len = 32;
    pp.port().cipher_id = 12345;
    EXPECT_EQ(comm_msg_send(nullptr, &pp.port(), buf.data(), buf.len()), COMM_ERR_ENCRYPT);
    EXPECT_EQ(pp.peer_pending(), 0u);
}

// The checksum covers the header, with its final body length, and the compressed body, so it can
// only be computed once those are settled. The receiver can then verify the frame before undoing
// any transformation.
TEST(CommMsgSend, CrcTailFollowsTheTransformedBody)
{
    CprLibs libs;
    PortPair pp;
    pp.port().crc_mode = COMM_CRC_ON;
    pp.port().cpr_mode = COMM_CPR_ALL;
    pp.port().cpr_alg = MSGCPR_FUN_SNAPPY;
    const Bytes body = words(20000);
    CallerBuf buf(make_msg(4, 12, body));
    ASSERT_EQ(comm_msg_send(nullptr, &pp.port(), buf.data(), buf.len()), 0);
    Bytes frame = pp.peer_read(64);
    const uint32_t blen = le32(&frame[6]);
    const Bytes rest = pp.peer_read(blen);
    frame.insert(frame.end(), rest.begin(), rest.end());
    const Bytes covered(frame.begin(), frame.end() - 4);
    EXPECT_EQ(le32(&frame[frame.size() - 4]), zlib_crc(covered));
    // Offset 68 skips the 64-byte header and the 4-byte length prefix, and the 8 bytes taken off
    // the body length are that prefix and the CRC tail.
    EXPECT_EQ(snappy_uncompress(&frame[68], blen - 8), body);
    EXPECT_EQ(le32(buf.data() + 6), body.size()) << "the caller's body length is untouched";
}

TEST(CommMsgSend, RioAndSimpleSendsCarryTheCheckByteAndNeverATail)
{
    /* Statement id 1, command 65, body length 8 (the second part's 5 bytes
       count), compressed flag cleared, check byte 01 ^ 41 ^ 08 = 48; body
       "abc" then "12345", and nothing behind them in any CRC mode. */
    Bytes want = hex("01000000" "4100" "08000000" "0000000000000000" "00" "48");
    want.resize(64, 0);
    for (const uint8_t b : hex("616263" "3132333435"))
        want.push_back(b);
    for (const uint8_t mode : {COMM_CRC_OFF, COMM_CRC_PENDING, COMM_CRC_ON}) {
        SCOPED_TRACE(int(mode));
        PortPair pp;
        pp.port().crc_mode = mode;
        Bytes m = make_msg(1, 65, text_bytes("abc"));
        // The caller must count the second part in the header beforehand, 3 + 5 = 8, because the
        // two parts are passed separately and leave as one message of 72 bytes.
        set_le32(&m[6], 8);
        m[18] = 1;
        CallerBuf buf(m);
        const Bytes extra = text_bytes("12345");
        ASSERT_EQ(comm_msg_send_rio(nullptr, &pp.port(), buf.data(), buf.len(), extra.data(), 5), 0);
        EXPECT_EQ(to_hex(pp.peer_read(want.size())), to_hex(want));
        EXPECT_EQ(pp.peer_pending(), 0u) << "no tail behind the request";
        EXPECT_EQ(le32(buf.data() + 6), 8u);
    }

    /* A port in CRC mode takes the request as sent and as a peer that adds
       a tail sends it, delivering the same message. */
    for (const bool tailed : {false, true}) {
        SCOPED_TRACE(tailed ? "with a tail" : "without a tail");
        PortPair back;
        back.port().crc_mode = COMM_CRC_ON;
        // Both forms must end as the same 72 bytes with a body length of 8: the receiver drops the
        // tail from the length before handing the message over.
        back.peer_write(tailed ? with_tail(want) : want);
        const Received r = recv_one(back.port());
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.msg.size(), 72u);
        EXPECT_EQ(le32(&r.msg[6]), 8u);
        EXPECT_EQ(to_hex(Bytes(r.msg.begin() + 64, r.msg.end())), "6162633132333435");
    }

    PortPair pp;
    pp.port().crc_mode = COMM_CRC_ON;
    CallerBuf simple(make_msg(1, 380, text_bytes("abc")));
    // This call answers 1 for success and 0 for failure, unlike the other two sends, where 0 means
    // success.
    EXPECT_EQ(comm_msg_send_simple(&pp.port(), simple.data(), simple.len()), 1);
    Bytes sw = make_msg(1, 380, text_bytes("abc"));
    sw[19] = 0x26;
    EXPECT_EQ(pp.peer_read(sw.size()), sw);
}

// For the tail the body length is raised from 3 to 7 while sending from the caller's buffer. An
// error must take that back too, or a caller that uses the message again would start from the
// wrong length.
TEST(CommMsgSend, ClosedPortFailsAndRestoresTheBodyLength)
{
    PortPair pp;
    pp.port().crc_mode = COMM_CRC_ON;
    pp.port().vio.type = COMM_VIO_CLOSED;
    CallerBuf buf(make_msg(1, 5, text_bytes("abc")));
    EXPECT_EQ(comm_msg_send(nullptr, &pp.port(), buf.data(), buf.len()), COMM_ERR_NET);
    EXPECT_EQ(le32(buf.data() + 6), 3u);
    EXPECT_EQ(comm_msg_send_rio(nullptr, &pp.port(), buf.data(), buf.len(), nullptr, 0),
              COMM_ERR_NET);
    EXPECT_EQ(comm_msg_send_simple(&pp.port(), buf.data(), buf.len()), 0);
}

// The pointer and capacity are passed in and out, and the steps build on each other, so their
// order matters. The capacity leaves out the 4 spare bytes that lie behind it.
TEST(CommMsgWorkBuf, GrowsByTheRuleAndKeepsFourSpareBytes)
{
    uint8_t* buf = nullptr;
    uint32_t cap = 0;
    /* No buffer: at least 32,640. */
    uint8_t* first = comm_alloc_msg_buf(nullptr, &buf, &cap, 100);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cap, 32640u);
    first[cap + 3] = 1; /* the spare bytes exist (the sanitizer checks) */
    /* Room for n + 4: reused. */
    EXPECT_EQ(comm_alloc_msg_buf(nullptr, &buf, &cap, 32636), first);
    EXPECT_EQ(cap, 32640u);
    /* Not room for n + 4: a new one of n. */
    uint8_t* second = comm_alloc_msg_buf(nullptr, &buf, &cap, 32637);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(cap, 32637u);
    second[cap + 3] = 1;
    uint8_t* third = comm_alloc_msg_buf(nullptr, &buf, &cap, 100000);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(cap, 100000u);
    third[cap + 3] = 1;
    /* Past 512 MiB: no buffer at all. */
    EXPECT_EQ(comm_alloc_msg_buf(nullptr, &buf, &cap, COMM_MSG_MAX_LEN + 1), nullptr);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(cap, 0u);
    /* A first need above the minimum is taken as it is. */
    ASSERT_NE(comm_alloc_msg_buf(nullptr, &buf, &cap, 40000), nullptr);
    EXPECT_EQ(cap, 40000u);
    // Only the last buffer is released here; the earlier ones were left to the function as it
    // replaced them.
    mem_free(nullptr, buf);
}

TEST(CommMsgWorkBuf, FailedAllocationLeavesNoBuffer)
{
    ScopedSeam seam;
    seam.fail<&ziz_sys_table::malloc>(ENOMEM);
    uint8_t* buf = nullptr;
    // Starts at a value other than 0 so that the check below proves the capacity is reset, not
    // merely left alone.
    uint32_t cap = 7;
    EXPECT_EQ(comm_alloc_msg_buf(nullptr, &buf, &cap, 100), nullptr);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(cap, 0u);
}

}  // namespace
}  // namespace ziz_test
