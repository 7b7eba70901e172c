/* The receive half of the framing, fed by a peer that writes raw frames
   built by hand, with zlib, snappy and `openssl enc`: the checks and their
   dump file, keep-alive dropping, the one-message rule, decryption and
   decompression, every length from the peer checked before use, and the
   caller's buffer never freed. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../crypto/cyt_test_util.h"
#include "common/compress.h"
#include "crypto/cyt.h"
#include "crypto/cyt_lib.h"
#include "log_capture.h"
#include "msg_test_util.h"
#include "net_fixture.h"
#include "seam.h"
#include "temp_dir.h"
#include "wait.h"

namespace ziz_test {
namespace {

// Joins byte strings in the order given. The tests use it to lay several frames into one write, so
// that they arrive as one batch, and to append a digest to cipher text. Frames are built from the
// inside out: the body first, then the header, and the check byte or CRC tail last, because it
// covers what stands before it.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

/* A frame whose body is the given transformed bytes, with the compressed
   flag as given. */
Bytes raw_frame(uint16_t cmd, const Bytes& body, uint8_t cpr_flag = 0)
{
    Bytes m = make_msg(7, cmd, body);
    // Set before the caller adds the check or tail; the CRC covers the header, so a later change
    // would spoil it.
    m[18] = cpr_flag;
    return m;
}

// Puts the plain length, four bytes with the low one first, before the compressed data. The length
// is taken as given, so a test can claim 5001 for data that unpacks to 5000.
Bytes prefixed(uint32_t plain_len, const Bytes& compressed)
{
    Bytes out(4);
    set_le32(out.data(), plain_len);
    out.insert(out.end(), compressed.begin(), compressed.end());
    return out;
}

/* A working folder whose ../log receives the dump files. */
struct DumpDirs {
    // Must stay the first member, since the two paths below are initialised from it.
    TempDir root;
    std::string log = root.file("log");
    std::string work = root.file("work");
    DumpDirs()
    {
        mkdir(log.c_str(), 0700);
        mkdir(work.c_str(), 0700);
    }
};

TEST(CommMsgRecv, DeliversPlainFramesOfEachCheckForm)
{
    const Bytes body = text_bytes("abc");
    // Outside CRC mode the check is one header byte, formed in one of two ways. In CRC mode a tail
    // follows the body, but command 65 is accepted in either form.
    struct Case {
        const char* name;
        uint8_t crc_mode;
        Bytes frame;
    } cases[] = {
        {"xor", COMM_CRC_OFF, with_check(make_msg(1, 5, body))},
        {"sum", COMM_CRC_OFF, [&] { Bytes m = make_msg(1, 379, body); m[19] = 0x26; return m; }()},
        {"pending_mode_checks_byte", COMM_CRC_PENDING, with_check(make_msg(1, 5, body))},
        {"crc_tail", COMM_CRC_ON, with_tail(make_msg(1, 5, body))},
        {"rio_in_crc_mode", COMM_CRC_ON, with_check(make_msg(1, 65, body))},
        {"rio_with_tail_in_crc_mode", COMM_CRC_ON, with_tail(make_msg(1, 65, body))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortPair pp;
        pp.port().crc_mode = c.crc_mode;
        pp.peer_write(c.frame);
        const Received r = recv_one(pp.port());
        ASSERT_EQ(r.rc, 0);
        Bytes want = c.frame;
        // Only a frame with a tail is 64 + 3 + 4 = 71 bytes long. Its expected message is built
        // afresh without the tail; taking just the low byte of the command is enough, as 5 and 65
        // both fit in it.
        if (c.crc_mode == COMM_CRC_ON && c.frame.size() == COMM_MSG_HDR_LEN + body.size() + 4)
            want = make_msg(1, c.frame[4], body); /* tail off, body length 3 again */
        EXPECT_EQ(r.msg, want);
        EXPECT_FALSE(r.replaced);
    }
}

TEST(CommMsgRecv, BadCheckGivesNetworkErrorEventAndOnePrivateDump)
{
    DumpDirs dirs;
    // Dumps go to ../log relative to the working folder, so the test has to stand in the work
    // folder to catch them.
    ScopedCwd cwd(dirs.work);
    LogCapture log;
    Bytes bad_xor = with_check(make_msg(1, 5, text_bytes("abc")));
    // Byte 19 of the header holds the check, so flipping one of its bits leaves the rest of the
    // frame intact.
    bad_xor[19] ^= 0x40;
    Bytes bad_crc = with_tail(make_msg(1, 5, text_bytes("abc")));
    // Byte 65 is the second byte of the body, changed after the tail was computed over it.
    bad_crc[65] ^= 1;
    Bytes short_crc = make_msg(1, 5, text_bytes("ab")); /* body below the tail */
    Bytes bad_sum = make_msg(1, 398, text_bytes("abc"));
    bad_sum[19] = 0x25;
    struct Case {
        const char* name;
        uint8_t crc_mode;
        Bytes frame;
        const char* event;
    } cases[] = {
        {"check_byte", COMM_CRC_OFF, bad_xor, "crc check(0) failed! client_ip: :0"},
        {"sum", COMM_CRC_OFF, bad_sum, "crc check(0) failed! client_ip: :0"},
        {"crc", COMM_CRC_ON, bad_crc, "crc check(1) failed! client_ip: :0"},
        {"body_below_tail", COMM_CRC_ON, short_crc, "crc check(1) failed! client_ip: :0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before each case, so that exactly one file afterwards belongs to this case.
        for (const std::string& f : files_in(dirs.log))
            unlink((dirs.log + "/" + f).c_str());
        PortPair pp;
        pp.port().crc_mode = c.crc_mode;
        pp.peer_write(c.frame);
        // The capture spans all cases and two of them share the same event text, so only the
        // growth by one is compared.
        const size_t before = log.lines_with(c.event).size();
        EXPECT_EQ(recv_one(pp.port()).rc, COMM_ERR_NET);
        EXPECT_EQ(log.lines_with(c.event).size(), before + 1);
        const auto files = files_in(dirs.log);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].rfind("comm_msg_", 0), 0u);
        // 9 characters of prefix, 17 of time stamp and 4 of ending make a name of 30.
        EXPECT_EQ(files[0].size(), strlen("comm_msg_") + 17 + 4) << files[0];
        struct stat st {};
        ASSERT_EQ(stat((dirs.log + "/" + files[0]).c_str(), &st), 0);
        // The dump holds message contents, so only its owner may read it.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The frame is dumped as received, with the wrong check or tail still in it.
        EXPECT_EQ(read_file(dirs.log + "/" + files[0]), std::string(c.frame.begin(), c.frame.end()));
        /* The port is still usable: the next good message arrives. */
        pp.peer_write(c.crc_mode == COMM_CRC_ON ? with_tail(make_msg(2, 5, {}))
                                                : with_check(make_msg(2, 5, {})));
        EXPECT_EQ(recv_one(pp.port()).rc, 0);
    }
}

/* In CRC mode the last 4 bytes of the body are the tail: a body of 0 to 3
   bytes has no room for it and is refused although the 4 bytes where the
   tail would sit (header bytes included) hold the CRC of what precedes
   them. 4 bytes are a tail alone and leave an empty message. */
TEST(CommMsgRecv, CrcModeRefusesBodiesShorterThanTheTail)
{
    DumpDirs dirs;
    ScopedCwd cwd(dirs.work);
    LogCapture log;
    for (uint32_t n = 0; n <= 4; ++n) {
        SCOPED_TRACE(n);
        Bytes frame = make_msg(1, 5, Bytes(n, 'x'));
        // For a body of 0 bytes this is 60, so the CRC overwrites the last four header bytes; for
        // 4 bytes it is 64 and the CRC fills the body exactly.
        const uint32_t covered = COMM_MSG_HDR_LEN + n - 4;
        set_le32(&frame[covered], zlib_crc(Bytes(frame.begin(), frame.begin() + covered)));
        PortPair pp;
        pp.port().crc_mode = COMM_CRC_ON;
        pp.peer_write(frame);
        const Received r = recv_one(pp.port());
        if (n < 4) {
            EXPECT_EQ(r.rc, COMM_ERR_NET);
            continue;
        }
        ASSERT_EQ(r.rc, 0);
        // With a body of four bytes the CRC is the whole body, so what is delivered is the 64-byte
        // header with a body length of 0.
        ASSERT_EQ(r.msg.size(), COMM_MSG_HDR_LEN);
        EXPECT_EQ(le32(&r.msg[6]), 0u);
    }
    // One event for each of the lengths 0 to 3, and none for 4.
    EXPECT_EQ(log.lines_with("crc check(1) failed!").size(), 4u);
}

/* The dump's name comes from the clock; a fixed clock names it in advance. */
int fixed_clock(clockid_t, struct timespec* ts)
{
    ts->tv_sec = 1800000000; /* 2027-01-15 08:00:00 UTC */
    ts->tv_nsec = 123000000;
    return 0;
}

TEST(CommMsgDump, NeverWritesThroughALinkAndBlanksLoginBodies)
{
    DumpDirs dirs;
    ScopedCwd cwd(dirs.work);
    ScopedSeam seam;
    // With the time standing still every dump of this test gets the same name, which is what lets
    // a link be planted where the next dump will go.
    seam.set<&ziz_sys_table::clock_gettime>(fixed_clock);
    const std::string victim = dirs.root.write("victim", "keep me");
    /* Find the name by a first dump, then plant a link there. */
    const Bytes plain = make_msg(1, 5, text_bytes("abc"));
    ASSERT_EQ(comm_msg_dump(plain.data(), static_cast<uint32_t>(plain.size())), 0);
    const auto files = files_in(dirs.log);
    ASSERT_EQ(files.size(), 1u);
    const std::string path = dirs.log + "/" + files[0];
    unlink(path.c_str());
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    chmod(victim.c_str(), 0644);

    // Commands 1 and 25 have their bodies blanked, while 5 and 2 are written in full.
    struct Case {
        uint16_t cmd;
        bool blanked;
    } cases[] = {{1, true}, {25, true}, {5, false}, {2, false}};
    // The first round meets the planted link, the later ones the regular file left by the round
    // before, and each must replace what it finds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        // The length of 14 is given because the text has a zero byte in the middle, where a plain
        // C string would end.
        const Bytes secret = make_msg(1, c.cmd, text_bytes(std::string("user\0pass word", 14)));
        ASSERT_EQ(comm_msg_dump(secret.data(), static_cast<uint32_t>(secret.size())), 0);
        struct stat st {};
        // lstat looks at the name itself; stat would follow a surviving link to the victim, which
        // is a regular file too.
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was replaced, not followed";
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        Bytes want = secret;
        // Blanking starts after the 64 header bytes and keeps the length, so the header can still
        // be read in the dump.
        if (c.blanked)
            std::fill(want.begin() + 64, want.end(), 0);
        EXPECT_EQ(read_file(path), std::string(want.begin(), want.end()));
    }
    // Had a dump gone through the link, it would have overwritten this text.
    EXPECT_EQ(read_file(victim), "keep me");
    /* A message shorter than a header is written as it is. */
    const Bytes stub = {1, 0, 0};
    EXPECT_EQ(comm_msg_dump(stub.data(), 3), 0);
    // Too short to hold a command, so there is nothing to blank by; the length is again given
    // because of the zero bytes.
    EXPECT_EQ(read_file(path), std::string("\1\0\0", 3));
}

TEST(CommMsgDump, MissingFolderAndShortWriteAreReported)
{
    /* No log folder beside the working folder: both lie in a folder of the
       test's own, since the temporary folder may hold a "log" of anyone's. */
    TempDir root;
    const std::string work = root.file("work");
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    ScopedCwd cwd(work);
    const Bytes m = make_msg(1, 5, text_bytes("abc"));
    EXPECT_EQ(comm_msg_dump(m.data(), static_cast<uint32_t>(m.size())), COMM_ERR_FILE);

    DumpDirs dirs;
    // Objects are destroyed in reverse order, so this folder change is undone before the first
    // one, and each before its folder goes away.
    ScopedCwd cwd2(dirs.work);
    ScopedSeam seam;
    // Here the folder exists and only the writing fails, with the same code as a missing folder.
    seam.fail<&ziz_sys_table::write>(ENOSPC);
    EXPECT_EQ(comm_msg_dump(m.data(), static_cast<uint32_t>(m.size())), COMM_ERR_FILE);
}

TEST(CommMsgDump, WritesAtMost32MiB)
{
    DumpDirs dirs;
    ScopedCwd cwd(dirs.work);
    // The body alone is as large as the limit, so the 64 header bytes take the message over it.
    // The dump still succeeds and is cut to the limit.
    Bytes big = make_msg(1, 5, Bytes(COMM_MSG_DUMP_MAX, 0x5A));
    ASSERT_EQ(comm_msg_dump(big.data(), static_cast<uint32_t>(big.size())), 0);
    const auto files = files_in(dirs.log);
    ASSERT_EQ(files.size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat((dirs.log + "/" + files[0]).c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), uint64_t{COMM_MSG_DUMP_MAX});
}

TEST(CommMsgRecv, KeepAliveMessagesDropOnlyWhenAsked)
{
    LogCapture log;
    const Bytes ka = with_check(make_msg(0, 269, {}));
    const Bytes ka_tail = with_tail(make_msg(0, 269, {}));
    const Bytes answer = with_check(make_msg(5, 12, text_bytes("answer")));
    const Bytes answer_tail = with_tail(make_msg(5, 12, text_bytes("answer")));
    // A keep-alive is dropped only when the port's seconds are above 0 and the caller's flag is
    // set. If either is missing, a keep-alive and an answer in one batch count as two messages and
    // fail. One alone is then delivered like any other message, and two answers fail even with
    // dropping on.
    struct Case {
        const char* name;
        uint8_t keepalive;
        int32_t drop;
        uint8_t crc_mode;
        std::vector<Bytes> writes; /* each one write, received in one batch */
        int32_t rc;
        uint16_t cmd;
    } cases[] = {
        {"two_ahead", 5, 1, COMM_CRC_OFF, {cat({ka, ka, answer})}, 0, 12},
        {"with_tails", 5, 1, COMM_CRC_ON, {cat({ka_tail, answer_tail})}, 0, 12},
        {"alone_then_answer", 5, 1, COMM_CRC_OFF, {ka, answer}, 0, 12},
        {"seconds_zero", 0, 1, COMM_CRC_OFF, {cat({ka, answer})}, COMM_ERR_NET, 0},
        {"flag_zero", 5, 0, COMM_CRC_OFF, {cat({ka, answer})}, COMM_ERR_NET, 0},
        {"delivered_alone", 0, 1, COMM_CRC_OFF, {ka}, 0, 269},
        {"two_answers", 5, 1, COMM_CRC_OFF, {cat({answer, ka, answer})}, COMM_ERR_NET, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortPair pp;
        pp.port().keepalive_sec = c.keepalive;
        pp.port().crc_mode = c.crc_mode;
        Received r;
        if (c.writes.size() == 1) {
            pp.peer_write(c.writes[0]);
            r = recv_one(pp.port(), c.drop);
        } else {
            /* The answer is written once the keep-alive has been taken. */
            pp.peer_write(c.writes[0]);
            Thread reader("the receive", [&] { r = recv_one(pp.port(), c.drop); });
            // Writing the answer earlier could put both frames into one batch, which the case
            // two_ahead already covers. Here the receive must drop the first and go on waiting.
            await("the keep-alive to be read", [&] { return pp.peer_pending() == 0; });
            pp.peer_write(c.writes[1]);
            // Joined before r is looked at, since the reader thread writes it.
            reader.join();
        }
        ASSERT_EQ(r.rc, c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(r.msg[4] | r.msg[5] << 8, c.cmd);
            // No tail may be left in the message, so its size is exactly the header and the stated
            // body.
            EXPECT_EQ(r.msg.size(), 64 + le32(&r.msg[6]));
        }
    }
    // One event for each of the three cases that expect COMM_ERR_NET.
    EXPECT_EQ(log.lines_with("comm msg recv empty msg! length ").size(), 3u);
    // The reported length is that of the whole batch, the dropped keep-alive included: 70 + 64 +
    // 70 = 204 for two_answers.
    EXPECT_EQ(log.lines_with("comm msg recv empty msg! length " +
                             std::to_string(2 * answer.size() + ka.size()))
                  .size(),
              1u);
}

// flag is what the header says and compressed what the body really is. They differ on purpose:
// mode COMM_CPR_ALL unpacks even with flag 0, COMM_CPR_LARGE goes by the flag, and COMM_CPR_OFF
// ignores a flag of 1.
struct CodecCase {
    const char* name;
    uint16_t mode;
    uint8_t alg;
    uint8_t flag;
    bool compressed;
};

class CommMsgRecvCpr : public testing::TestWithParam<CodecCase> {};

TEST_P(CommMsgRecvCpr, UncompressesByModeInPlaceOrIntoALargerBuffer)
{
    const CodecCase& c = GetParam();
    CprLibs libs;
    // The sizes 1 and 1000 fit in a buffer of 32768 bytes, 200000 does not.
    for (size_t n : {size_t{1}, size_t{1000}, size_t{200000}}) {
        SCOPED_TRACE(n);
        PortPair pp;
        pp.port().cpr_mode = c.mode;
        pp.port().cpr_alg = c.alg;
        const Bytes body = words(n, static_cast<uint32_t>(n));
        const Bytes packed = c.alg == MSGCPR_FUN_ZLIB ? zlib_compress(body) : snappy_compress(body);
        const Bytes frame = with_check(
            raw_frame(12, c.compressed ? prefixed(static_cast<uint32_t>(n), packed) : body, c.flag));
        Received r;
        // Written from a second thread, because a large frame may not fit in the connection's
        // buffers and the write would then wait for the receive below.
        Thread writer("the peer's write", [&] { pp.peer_write(frame); });
        r = recv_one(pp.port());
        writer.join();
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(Bytes(r.msg.begin() + 64, r.msg.end()), body);
        EXPECT_EQ(le32(&r.msg[6]), n);
        EXPECT_EQ(r.msg[18], c.flag) << "the flag is left as received";
        // The buffer is replaced when either the frame as it arrives or the unpacked message
        // exceeds 32768 bytes. A plain size of 1000 gives 1064 and stays in place.
        EXPECT_EQ(r.replaced, 64 + n > 32768 || frame.size() > 32768);
        EXPECT_LE(pp.port().cpr_cap, COMM_MSG_BUF_KEEP_MAX) << "a large work buffer is given back";
    }
}

// The case names become parts of the test names, so they must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, CommMsgRecvCpr,
    testing::Values(CodecCase{"off_flag_ignored", COMM_CPR_OFF, MSGCPR_FUN_ZLIB, 1, false},
                    CodecCase{"all_zlib_flag_zero", COMM_CPR_ALL, MSGCPR_FUN_ZLIB, 0, true},
                    CodecCase{"all_snappy", COMM_CPR_ALL, MSGCPR_FUN_SNAPPY, 1, true},
                    CodecCase{"large_flagged_zlib", COMM_CPR_LARGE, MSGCPR_FUN_ZLIB, 1, true},
                    CodecCase{"large_flagged_snappy", COMM_CPR_LARGE, MSGCPR_FUN_SNAPPY, 1, true},
                    CodecCase{"large_unflagged", COMM_CPR_LARGE, MSGCPR_FUN_ZLIB, 0, false}),
    [](const testing::TestParamInfo<CodecCase>& i) { return std::string(i.param.name); });

/* Allocations of at least this size are recorded by the malloc seam. */
struct BigAllocs {
    ScopedSeam seam;
    // Shared with the replacement function, which holds its own reference and so does not depend
    // on this object's address.
    std::shared_ptr<std::atomic<size_t>> largest = std::make_shared<std::atomic<size_t>>(0);
    // The default threshold lies beyond any real request, so by default sizes are recorded and
    // nothing fails.
    explicit BigAllocs(size_t fail_from = SIZE_MAX)
    {
        auto largest_ = largest;
        // Taken before the replacement is installed, so that the replacement can pass requests on
        // to it.
        auto real = seam.real<&ziz_sys_table::malloc>();
        seam.replace<&ziz_sys_table::malloc>([largest_, real, fail_from](size_t n) -> void* {
            size_t seen = largest_->load();
            // Raises the maximum without a lock. When another thread got in between, the exchange
            // fails and loads the newer value into seen, and the loop ends once n is no longer
            // larger.
            while (n > seen && !largest_->compare_exchange_weak(seen, n)) {
            }
            if (n >= fail_from) {
                // Set as malloc does on failure, for callers that look at errno.
                errno = ENOMEM;
                return nullptr;
            }
            return real(n);
        });
    }
};

TEST(CommMsgRecv, PeerLengthsAreCheckedBeforeUse)
{
    CprLibs libs;
    const Bytes body = words(5000);
    const Bytes z = zlib_compress(body);
    const Bytes s = snappy_compress(body);
    // The compressed data is intact in the prefix cases and only the stated length lies: 4999 or
    // 5001 for 5000 bytes must fail as surely as 4 GiB. The last case sends zlib data under the
    // unknown algorithm 9, which is treated as snappy and so cannot unpack it.
    struct Case {
        const char* name;
        uint16_t mode;
        uint8_t alg;
        Bytes body;
        uint8_t flag;
    } cases[] = {
        {"prefix_over_512mib", COMM_CPR_ALL, MSGCPR_FUN_ZLIB, prefixed(COMM_MSG_MAX_LEN, z), 1},
        {"prefix_4gib", COMM_CPR_ALL, MSGCPR_FUN_SNAPPY, prefixed(0xFFFFFFFF, s), 1},
        {"prefix_above_zlib", COMM_CPR_ALL, MSGCPR_FUN_ZLIB, prefixed(5001, z), 1},
        {"prefix_below_zlib", COMM_CPR_ALL, MSGCPR_FUN_ZLIB, prefixed(4999, z), 1},
        {"prefix_above_snappy", COMM_CPR_ALL, MSGCPR_FUN_SNAPPY, prefixed(6000, s), 1},
        {"prefix_below_snappy", COMM_CPR_LARGE, MSGCPR_FUN_SNAPPY, prefixed(100, s), 1},
        {"body_below_prefix", COMM_CPR_LARGE, MSGCPR_FUN_ZLIB, Bytes{1, 2}, 1},
        {"not_compressed_mode_one", COMM_CPR_ALL, MSGCPR_FUN_ZLIB, words(300), 0},
        {"other_algorithm_is_snappy", COMM_CPR_ALL, 9, prefixed(5000, z), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set up before the port, so that the port's own allocations are recorded too.
        BigAllocs allocs;
        PortPair pp;
        pp.port().cpr_mode = c.mode;
        pp.port().cpr_alg = c.alg;
        // The check is right in every case, so the refusal comes from the unpacking step and not
        // from the frame check.
        pp.peer_write(with_check(raw_frame(12, c.body, c.flag)));
        EXPECT_EQ(recv_one(pp.port()).rc, COMM_ERR_UNCOMPRESS);
        // 64 MiB is well below the 512 MiB and 4 GiB claimed, so a buffer sized by such a prefix
        // would show up here.
        EXPECT_LT(allocs.largest->load(), size_t{64} << 20) << "nothing sized by the peer's word";
    }
}

TEST(CommMsgRecv, FailedLargerBufferKeepsTheCallersBuffer)
{
    CprLibs libs;
    const Bytes body = words(300000);
    /* Only the buffer of 64 + the plain length fails (the work buffer of
       the plain length + 4 does not). */
    BigAllocs allocs(64 + body.size());
    PortPair pp;
    pp.port().cpr_mode = COMM_CPR_ALL;
    pp.port().cpr_alg = MSGCPR_FUN_ZLIB;
    pp.peer_write(with_check(raw_frame(12, prefixed(300000, zlib_compress(body)), 1)));
    const Received r = recv_one(pp.port()); /* checks the buffer handed back */
    EXPECT_EQ(r.rc, COMM_ERR_UNCOMPRESS);
    // The message could not be delivered, so the caller must still hold the buffer it passed in.
    EXPECT_FALSE(r.replaced);
}

class CommMsgRecvCipher : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(svc.started()); }
    // Gives every port the same session key, so cipher text made with one port's key can be
    // received by another.
    void setup(comm_port& port, int32_t cipher, int32_t digest, uint32_t digest_len)
    {
        port.cipher_id = cipher;
        port.digest_id = digest;
        port.digest_len = digest_len;
        for (int i = 0; i < 64; ++i)
            port.session_key[i] = static_cast<uint8_t>(0xC0 ^ i);
    }
    Bytes key(comm_port& port, size_t n) { return Bytes(port.session_key, port.session_key + n); }
    Bytes iv(size_t n) { return Bytes(cyt_get_default_iv(), cyt_get_default_iv() + n); }
    std::string dgst(const Bytes& data)
    {
        const std::string in = dir.write("d.bin", std::string(data.begin(), data.end()));
        // With -r the digest comes first on the line and the file name after a blank, so the first
        // field is the digest in hex.
        return run_command("openssl dgst -sha256 -r " + in + " | cut -d' ' -f1");
    }
    CytService svc;
    TempDir dir;
};

TEST_F(CommMsgRecvCipher, DecryptsOpensslCipherTextAndChecksTheDigest)
{
    CprLibs libs;
    const Bytes body = words(4000);
    PortPair pp;
    setup(pp.port(), CYT_AES256_CBC, CYT_SHA256, 32);
    pp.port().cpr_mode = COMM_CPR_LARGE;
    pp.port().cpr_alg = MSGCPR_FUN_SNAPPY;
    /* The peer compresses, encrypts with openssl and appends the digest of
       the compressed body. */
    const Bytes inner = prefixed(4000, snappy_compress(body));
    const Bytes ct = from_hex(openssl_enc(dir, "aes-256-cbc", key(pp.port(), 32), iv(16), false,
                                          false, inner));
    ASSERT_FALSE(ct.empty());
    const Bytes digest = from_hex(dgst(inner));
    // The compressed flag is 1, as COMM_CPR_LARGE unpacks by it.
    pp.peer_write(with_tail(raw_frame(12, cat({ct, digest}), 1)));
    // May follow the write, since the port does not look at the mode before the receive on the
    // next line.
    pp.port().crc_mode = COMM_CRC_ON;
    const Received r = recv_one(pp.port());
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(Bytes(r.msg.begin() + 64, r.msg.end()), body);
    EXPECT_EQ(le32(&r.msg[6]), body.size());
}

TEST_F(CommMsgRecvCipher, MalformedCipherBodiesFailWithDecryptError)
{
    const Bytes inner = words(100);
    // Only lends its key for the cipher text; no message goes through it.
    PortPair probe;
    setup(probe.port(), CYT_AES256_CBC, CYT_SHA256, 32);
    // A plain text of 100 bytes is padded to 112, seven blocks of 16. Cutting off 3 bytes in the
    // case not_whole_blocks leaves 109.
    const Bytes ct = from_hex(openssl_enc(dir, "aes-256-cbc", key(probe.port(), 32), iv(16), false,
                                          false, inner));
    Bytes digest = from_hex(dgst(inner));
    Bytes bad_digest = digest;
    bad_digest[5] ^= 1;
    Bytes bad_ct = ct;
    bad_ct[ct.size() - 1] ^= 0x55; /* spoils the padding */
    // The bodies fail at different steps: 20 bytes cannot hold a digest of 32, a digest alone
    // leaves no cipher text, and the others have a broken block length, digest or padding. All of
    // them must end in the same code.
    struct Case {
        const char* name;
        Bytes body;
    } cases[] = {
        {"shorter_than_digest", Bytes(20, 1)},
        {"digest_only", digest},
        {"not_whole_blocks", cat({Bytes(ct.begin(), ct.end() - 3), digest})},
        {"digest_mismatch", cat({ct, bad_digest})},
        {"bad_padding", cat({bad_ct, digest})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortPair pp;
        setup(pp.port(), CYT_AES256_CBC, CYT_SHA256, 32);
        // The check byte is right, so the frame itself is accepted and only the decryption can
        // refuse it.
        pp.peer_write(with_check(raw_frame(12, c.body)));
        EXPECT_EQ(recv_one(pp.port()).rc, COMM_ERR_DECRYPT);
        /* The port stays usable. */
        pp.peer_write(with_check(raw_frame(12, cat({ct, digest}))));
        const Received ok = recv_one(pp.port());
        ASSERT_EQ(ok.rc, 0);
        EXPECT_EQ(Bytes(ok.msg.begin() + 64, ok.msg.end()), inner);
    }
}

// Takes two messages in one call, which recv_one's path refuses: here the batch is only verified
// and counted, and the caller walks through it.
TEST(CommMsgRecv, BatchIsVerifiedAndCountedWithoutDelivering)
{
    const Bytes one = with_tail(make_msg(1, 12, words(100)));
    const Bytes two = with_tail(make_msg(2, 12, words(200)));
    PortPair pp;
    pp.port().crc_mode = COMM_CRC_ON;
    pp.peer_write(cat({one, two}));
    Bytes own(32768);
    uint8_t* buf = own.data();
    uint32_t len = 0, count = 0;
    ASSERT_EQ(comm_msg_recv_with_memobj(nullptr, nullptr, &pp.port(), &len, &buf, 32768, &count), 0);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(len, one.size() + two.size());
    /* Tails stay, body lengths lose them: walk by the tail length. */
    const uint32_t step = 64 + le32(buf + 6) + comm_msg_tail_len_get(&pp.port());
    EXPECT_EQ(step, one.size());
    EXPECT_EQ(le32(buf + step + 6), 200u);
    EXPECT_EQ(comm_port_get_crc_flag(&pp.port()), COMM_CRC_ON);
}

TEST(CommMsgRecv, GrownBatchComesFromTheMemoryObjectAndGoesBackOnFailure)
{
    DumpDirs dirs;
    ScopedCwd cwd(dirs.work);
    net_test::CountingMemobj mo;
    // Larger than the 32768 bytes offered, so the receive must fetch a bigger buffer from the
    // memory object.
    const Bytes good = with_check(make_msg(1, 12, words(100000)));
    Bytes bad = with_check(make_msg(2, 12, words(100000)));
    bad[19] ^= 1;
    PortPair pp;
    Bytes own(32768);
    uint8_t* buf = own.data();
    uint32_t len = 0, count = 0;
    // Two frames of this size may not fit in the connection's buffers, so they are written while
    // the main thread receives.
    Thread writer("the peer's writes", [&] {
        pp.peer_write(good);
        pp.peer_write(bad);
    });
    ASSERT_EQ(comm_msg_recv_with_memobj(nullptr, &mo.obj, &pp.port(), &len, &buf, 32768, &count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Bytes(buf, buf + len), good);
    EXPECT_NE(buf, own.data());
    EXPECT_EQ(mo.allocs, 1);
    // The receive succeeded, so the grown buffer now belongs to the caller and goes back to the
    // memory object it came from.
    mo.obj.free(nullptr, mo.obj.target, buf);
    // buf still points to the freed buffer; it has to name the caller's own one again before the
    // next call.
    buf = own.data();
    EXPECT_EQ(comm_msg_recv_with_memobj(nullptr, &mo.obj, &pp.port(), &len, &buf, 32768, &count),
              COMM_ERR_NET);
    writer.join();
    EXPECT_EQ(buf, own.data()) << "the caller's buffer is handed back";
    EXPECT_EQ(mo.allocs, 2);
    // One was freed by the test after the good message and one by the receive itself when the
    // second check failed.
    EXPECT_EQ(mo.frees, 2) << "the grown buffer of the failed batch went back";
    // Only the failed frame was dumped.
    EXPECT_EQ(files_in(dirs.log).size(), 1u);
}

TEST(CommMsgRecv, ClosedAndUnknownTransportTypes)
{
    PortPair pp;
    pp.port().vio.type = COMM_VIO_CLOSED;
    // Nothing has been written by the peer, so both codes come from the transport type alone,
    // without waiting for data.
    EXPECT_EQ(recv_one(pp.port()).rc, COMM_ERR_NET);
    pp.port().vio.type = 42;
    EXPECT_EQ(recv_one(pp.port()).rc, -1);
}

}  // namespace
}  // namespace ziz_test
