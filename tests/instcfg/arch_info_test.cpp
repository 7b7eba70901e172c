/* The archive-info block against typed bytes, the check of a peer's
   folders in a two-node cluster, blocks that do not fit, and the settings
   clause of a destination in one table of items and answers. */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "arch_fixture.h"
#include "os/mem_obj.h"
#include "room_check.h"

namespace ziz_test {
namespace {

// Holds the encoder, the peer check and the clause parser to exact bytes, codes and field values.
// A test first fills g_arch_cfg_sys through load(), because encoder and decoder work from that
// global list and are passed no configuration. block() measures and encodes the list, while
// check() takes bytes as another node would send them and compares them with it. The instance name
// and the node setting steer the results too, so they are set before the calls that depend on
// them. The clause parser fills a record of the caller's instead.
class ArchInfoTest : public ArchValidTest {
protected:
    // Encodes at offset 3, so an encoder that ignored its offset would show up. The size passed is
    // n + 3 because it counts from the buffer's start. Bytes the encoder left out would still read
    // 0xEE in the result.
    std::vector<uint8_t> block(int32_t with_inst)
    {
        const uint32_t n = arch_cfg_info_len_calc(with_inst);
        std::vector<uint8_t> buf(n + 3, 0xEE);
        EXPECT_EQ(arch_cfg_info_encode(buf.data(), 3, n + 3, with_inst), n);
        // Nothing before the offset is touched.
        EXPECT_EQ(buf[0], 0xEE);
        return std::vector<uint8_t>(buf.begin() + 3, buf.end());
    }
    // The decoder gets what follows the four-byte head, and the count comes from the vector, not
    // from the head. Typed peers may therefore carry a head of zeros.
    int32_t check(const std::vector<uint8_t>& peer, uint8_t node, int32_t with_inst)
    {
        return arch_cfg_info_decode_and_check(&mem_, peer.data() + 4, static_cast<uint32_t>(peer.size() - 4), node,
                                              with_inst);
    }
    mem_ctx mem_{};
};

TEST_F(ArchInfoTest, TheBlockAsTyped)
{
    ASSERT_EQ(load("[L]\nARCH_TYPE = LOCAL\nARCH_DEST = /a\n[S]\nARCH_TYPE = SYNC\nARCH_DEST = zq_b\n"), 0) << out_;
    EXPECT_EQ(block(0), hex_fixture("arch_info_local_a.hex"));
    // The head is 10 in little-endian order: 2 + 2 for the path and 2 + 4 for the instance. A
    // LOCAL folder goes with this instance's own name, and the SYNC destination adds no entry.
    EXPECT_EQ(block(1), (std::vector<uint8_t>{0x0A, 0, 0, 0, 2, 0, '/', 'a', 4, 0, 'Z', 'Q', '_', 'A'}));
    ASSERT_EQ(load("[S]\nARCH_TYPE = SYNC\nARCH_DEST = zq_b\n"), 0) << out_;
    EXPECT_EQ(block(1), (std::vector<uint8_t>{0, 0, 0, 0}));

    // Node ZQ_B of the two-node example writes the typed block.
    ini_enter();
    ini_set_str_value(INI_PARA_INSTANCE_NAME, "ZQ_B");
    ini_leave();
    ASSERT_EQ(load("[L]\nARCH_TYPE = LOCAL\nARCH_DEST = /y\n[R]\nARCH_TYPE = REMOTE\nARCH_DEST = zq_a\n"
                   "ARCH_INCOMING_PATH = /x\n"),
              0)
        << out_;
    EXPECT_EQ(block(1), hex_fixture("arch_info_peer_b.hex"));
}

TEST_F(ArchInfoTest, TheBlockIsRefusedWhereItDoesNotFit)
{
    const char* const configs[] = {
        "[L]\nARCH_TYPE = LOCAL\nARCH_DEST = /a\n[S]\nARCH_TYPE = SYNC\nARCH_DEST = zq_b\n",
        "[L]\nARCH_TYPE = LOCAL\nARCH_DEST = /x\n[R]\nARCH_TYPE = REMOTE\nARCH_DEST = zq_b\n"
        "ARCH_INCOMING_PATH = /y\n",
    };
    for (const char* config : configs) {
        ASSERT_EQ(load(config), 0) << out_;
        for (int32_t with_inst : {0, 1}) {
            const std::string what = std::string(config) + " with instances " + std::to_string(with_inst);
            expect_exact_room(what, [&](uint8_t* buf, uint32_t size) { return arch_cfg_info_encode(buf, 0, size, with_inst); },
                              block(with_inst));
            // At an offset, the size counts from the buffer's start.
            const uint32_t n = arch_cfg_info_len_calc(with_inst);
            std::unique_ptr<uint8_t[]> buf(new uint8_t[n + 2]);
            EXPECT_EQ(arch_cfg_info_encode(buf.get(), 3, n + 2, with_inst), 0u) << what;
            // The offset lies one past the size here. An unsigned n + 2 - (n + 3) would wrap to
            // 4294967295 and pass for plenty of room, so the offset must be ruled out before
            // subtracting.
            EXPECT_EQ(arch_cfg_info_encode(buf.get(), n + 3, n + 2, with_inst), 0u) << what;
        }
    }
    // A folder added after the block was measured does not pass its end.
    ASSERT_EQ(load("[L]\nARCH_TYPE = LOCAL\nARCH_DEST = /a\n"), 0) << out_;
    // For /a this is 4 + 2 + 2 = 8 bytes, while /a/longer needs 4 + 2 + 9 = 15. The encoder has to
    // go by the size it is given and return 0.
    const uint32_t measured = arch_cfg_info_len_calc(0);
    ASSERT_EQ(load("[L]\nARCH_TYPE = LOCAL\nARCH_DEST = /a/longer\n"), 0) << out_;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[measured]);
    EXPECT_EQ(arch_cfg_info_encode(buf.get(), 0, measured, 0), 0u);
}

TEST_F(ArchInfoTest, FoldersOfTwoNodes)
{
    set_live(INI_PARA_ZSC_NODE, 2);
    // Node ZQ_A: LOCAL /x and REMOTE ZQ_B with incoming folder /y.
    ASSERT_EQ(load("[L]\nARCH_TYPE = LOCAL\nARCH_DEST = /x\n[R]\nARCH_TYPE = REMOTE\nARCH_DEST = zq_b\n"
                   "ARCH_INCOMING_PATH = /y\n"),
              0)
        << out_;
    std::vector<uint8_t> peer = hex_fixture("arch_info_peer_b.hex");
    EXPECT_EQ(check(peer, 1, 1), 0);
    // ZQ_B's REMOTE of ZQ_A names /z: A's folder is mirrored nowhere.
    std::vector<uint8_t> moved = peer;
    // Byte 17 ends the second path: 4 bytes of head, 10 for the entry of /y and ZQ_B, 2 for the
    // next length, then the slash at 16.
    moved[17] = 'z';
    EXPECT_EQ(check(moved, 1, 1), -974);
    // ZQ_B without its own LOCAL /y: A's REMOTE has no mirror.
    std::vector<uint8_t> no_local = {0x0A, 0, 0, 0, 2, 0, '/', 'x', 4, 0, 'Z', 'Q', '_', 'A'};
    EXPECT_EQ(check(no_local, 1, 1), -974);
    // Instances are compared without case, folders with it.
    std::vector<uint8_t> lower = peer;
    lower[20] = 'z';
    lower[21] = 'q';
    EXPECT_EQ(check(lower, 1, 1), 0);
    lower[17] = 'X';
    EXPECT_EQ(check(lower, 1, 1), -974);

    // Without instances: separate folders only on one node.
    std::vector<uint8_t> bare = {0x04, 0, 0, 0, 2, 0, '/', 'x'};
    EXPECT_EQ(check(bare, 1, 0), -974);
    // The same bytes now draw another code. Two nodes need a folder named on both sides, but on
    // one node that is the clash; /X differs from /x by case and passes.
    set_live(INI_PARA_ZSC_NODE, 1);
    EXPECT_EQ(check(bare, 1, 0), -1521);
    bare[7] = 'X';
    EXPECT_EQ(check(bare, 1, 0), 0);
    set_live(INI_PARA_ZSC_NODE, 0);
}

TEST_F(ArchInfoTest, BlocksThatDoNotFit)
{
    ASSERT_EQ(load("[L]\nARCH_TYPE = LOCAL\nARCH_DEST = /x\n"), 0) << out_;
    // 0x0101 is 257, one over the limit. All 257 bytes do follow, so the limit refuses the path
    // and not the end of the data.
    std::vector<uint8_t> long_path = {0, 0, 0, 0, 0x01, 0x01};
    long_path.resize(6 + 257, 'p');
    std::vector<uint8_t> long_inst = {0, 0, 0, 0, 1, 0, '/', 0x81, 0};
    long_inst.resize(9 + 129, 'i');
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t with_inst;
    } cases[] = {
        {"path past the end", {0, 0, 0, 0, 5, 0, '/', 'a'}, 0},
        {"half a length", {0, 0, 0, 0, 2, 0, '/', 'a', 1}, 0},
        {"instance missing", {0, 0, 0, 0, 2, 0, '/', 'a'}, 1},
        {"instance past the end", {0, 0, 0, 0, 2, 0, '/', 'a', 9, 0, 'Z'}, 1},
        {"path over 256", long_path, 0},
        {"instance over 128", long_inst, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check(c.bytes, 1, c.with_inst), -6006) << c.what;
    // A path of 256 bytes fits.
    std::vector<uint8_t> full = {0, 0, 0, 0, 0x00, 0x01};
    full.resize(6 + 256, 'p');
    EXPECT_EQ(check(full, 1, 0), 0);
}

TEST_F(ArchInfoTest, TheSettingsClause)
{
    // Vote intervals are judged against this heartbeat: with 6, the table accepts 12 and refuses
    // 11, while 0 passes too.
    g_arch_cfg_sys.raft_hb_interval = 6;
    // One character more than dest can hold: char[273] takes 272 and the terminating zero, which
    // the row with substr(1) fills exactly.
    const std::string long_dest(273, 'd');
    // Numbers may be written in C style, so 0x40 is 64 and 010 is 8. File size and destination id
    // keep 16 bits: 65600 - 65536 = 64 and 65537 - 65536 = 1, which then passes the range check
    // that 32 fails.
    const struct {
        std::string text;
        int32_t code;
        // Compared for refused rows too. Items take effect as they are read, so a trailing comma
        // after TYPE=LOCAL returns -804 with the type already set.
        uint16_t type;
        // A send delay sets 0x80, and 0x100 joins it unless the type is SUBSCRIBE. A DEST that is
        // too long after it leaves 0x80 alone, so the second bit comes later than the item itself;
        // an unknown item still ends with both.
        uint16_t mask;  // bits added to 0x200
        // ARCH_DEST_ID=32 and WAIT_APPLY=2 return -4702 with the value already in the record, so a
        // caller must look at the code before using the fields.
        const char* check;  // field=value to test, or empty
    } cases[] = {
        {"TYPE=LOCAL", 0, ARCH_TYPE_LOCAL, 0, ""},
        {" type = local ", 0, ARCH_TYPE_LOCAL, 0, ""},
        {"TYPE=LOCAL,", -804, ARCH_TYPE_LOCAL, 0, ""},
        {"TYPE=LOCAL,,FILE_SIZE=64", -804, ARCH_TYPE_LOCAL, 0, ""},
        {"DEST,TYPE=LOCAL", -804, 0, 0, ""},
        {"=LOCAL", -804, 0, 0, ""},
        {"TYPE", -804, 0, 0, ""},
        {"TYPE= ", -804, 0, 0, ""},
        {"", -804, 0, 0, ""},
        {"TYPE=MARCH", -807, 0, 0, ""},
        {"TYPE=TAPE", -807, 0, 0, ""},
        {"DEST=a=b", 0, 0, 0, "dest=a=b"},
        {"FILE_SIZE=+1024", 0, 0, 0x01, "file_size=1024"},
        {"FILE_SIZE=0x40", 0, 0, 0x01, "file_size=64"},
        {"FILE_SIZE=010", 0, 0, 0x01, "file_size=8"},
        {"FILE_SIZE=65600", 0, 0, 0x01, "file_size=64"},
        {"FILE_SIZE=-1", -818, 0, 0, ""},
        {"FILE_SIZE=++1", -818, 0, 0, ""},
        {"FILE_SIZE=1k", -818, 0, 0, ""},
        {"HANG_FLAG=10", -957, 0, 0, ""},
        {"HANG_FLAG=2", 0, 0, 0x100, "hang_flag=2"},
        {"ARCH_SUBSCRIBE_MODE=2", 0, ARCH_TYPE_SUBSCRIBE, 0x20, "subscribe_mode=2"},
        {"TYPE=SYNC,ARCH_THRESHOLD_PER_SECOND=9", 0, ARCH_TYPE_SYNC, 0x40, "threshold=9"},
        {"TYPE=ASYNC,ARCH_SEND_DELAY=5", 0, ARCH_TYPE_ASYNC, 0x180, "send_delay=5"},
        {"TYPE=SUBSCRIBE,ARCH_SEND_DELAY=5", 0, ARCH_TYPE_SUBSCRIBE, 0x80, ""},
        {"ARCH_SEND_DELAY=5,NOPE=1", -816, 0, 0x180, ""},
        {"ARCH_SEND_DELAY=5,DEST=" + long_dest, -951, 0, 0x80, ""},
        {"DEST=" + long_dest.substr(1), 0, 0, 0, ""},
        {"RAFT_VOTE_INTERVAL=0", 0, 0, 0x04, "vote=0"},
        {"RAFT_VOTE_INTERVAL=11", -4702, 0, 0, ""},
        {"RAFT_VOTE_INTERVAL=12", 0, 0, 0x04, "vote=12"},
        {"RAFT_VOTE_INTERVAL=+12", -818, 0, 0, ""},
        {"ARCH_RECOVER_TIME=0", -4702, 0, 0, ""},
        {"ARCH_RECOVER_TIME=86400", 0, 0, 0x08, "recover_time=86400"},
        {"WAIT_APPLY=2", -4702, 0, 0, "wait_apply=2"},
        {"ARCH_FAILOVER=1", 0, 0, 0x10, "failover=1"},
        {"ARCH_DEST_ID=32", -4702, 0, 0, "dest_id=32"},
        {"ARCH_DEST_ID=65537", 0, 0, 0, "dest_id=1"},
        {"ARCH_DEST_PORT=65535", -4702, 0, 0, ""},
        {"ARCH_DISTRICT_ID=18,ARCH_CENTER_COMMIT=1,ARCH_VOTE_PRIORITY=0", 0, 0, 0, "district_id=18"},
        {"ARCH_DEST_IP=" + std::string(65, '1'), -998, 0, 0, ""},
        {"ARCH_TIMER_NAME=" + std::string(128, 't'), -954, 0, 0, ""},
        {"INCOMING_PATH=/in", 0, 0, 0x100, "timer_name=/in"},
        {"INCOMING_PATH=/" + std::string(256, 'i'), -951, 0, 0, ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        arch_cfg r;
        // Filled with 0x5A so that a type of 0 must come from the parser's defaults and not from a
        // record that was zero beforehand.
        memset(&r, 0x5A, sizeof r);
        char dest[273] = "";
        uint16_t mask = 0x200;
        uint32_t vote = 7;
        EXPECT_EQ(arch_cfg_parse_sql(text.empty() ? nullptr : text.data(), &r, dest, &mask, &vote), c.code) << c.text;
        EXPECT_EQ(r.type, c.type) << c.text;
        EXPECT_EQ(mask, 0x200 | c.mask) << c.text;
        const std::string check = c.check;
        // The 7 must give way to 0xFFFFFFFF, the mark for an interval not given, even when the
        // clause is refused or null.
        if (c.text.find("RAFT_VOTE") == std::string::npos) {
            EXPECT_EQ(vote, 0xFFFFFFFFu) << c.text;
        }
        if (check.empty())
            continue;
        const std::string field = check.substr(0, check.find('='));
        const std::string want = check.substr(check.find('=') + 1);
        // An incoming path is kept in timer_name and read back from there. A field name not listed
        // here yields a question mark and fails.
        const std::string got = field == "dest"             ? std::string(dest)
                                : field == "timer_name"     ? std::string(r.timer_name)
                                : field == "file_size"      ? std::to_string(r.file_size)
                                : field == "hang_flag"      ? std::to_string(r.hang_flag)
                                : field == "subscribe_mode" ? std::to_string(r.subscribe_mode)
                                : field == "threshold"      ? std::to_string(r.threshold_per_second)
                                : field == "send_delay"     ? std::to_string(r.send_delay)
                                : field == "vote"           ? std::to_string(vote)
                                : field == "recover_time"   ? std::to_string(r.cur_recover_time)
                                : field == "wait_apply"     ? std::to_string(r.wait_apply)
                                : field == "failover"       ? std::to_string(r.failover)
                                : field == "dest_id"        ? std::to_string(r.dest_id)
                                : field == "district_id"    ? std::to_string(r.district_id)
                                                            : "?";
        EXPECT_EQ(got, want) << c.text;
    }
    // The record starts from the defaults, named by nobody.
    std::string text = "TYPE=REMOTE";
    arch_cfg r;
    char dest[273] = "";
    uint16_t mask = 0;
    uint32_t vote = 0;
    ASSERT_EQ(arch_cfg_parse_sql(text.data(), &r, dest, &mask, &vote), 0);
    EXPECT_STREQ(r.name, "");
    EXPECT_EQ(r.file_size, 1024u);
    EXPECT_EQ(r.failover, 255u);
    EXPECT_EQ(r.dest_id, 65535);
    g_arch_cfg_sys.raft_hb_interval = 0;
}

}  // namespace
}  // namespace ziz_test
