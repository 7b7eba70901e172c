/* Every writer of the watcher messages against the room it is given: in
   any buffer short of its message nothing is written past the buffer (the
   buffers are allocated at exactly that size) and it answers 0; in the
   exact room it writes the bytes it writes into ample room. */
#include "test_watcher_msg_support.h"

#include <cstring>
#include <string>

namespace {

using namespace wm_test;
using ziz_test::EncodeInto;

// Feeds sample values to the writers through a table of RoomCase rows, each a label and a function
// that fills a given buffer and answers a length. The loop at the end takes each row's message
// from a buffer of 70,000 bytes and hands it to expect_exact_room as the image to match. The
// constants before the table are shared between rows, so a row's counts must not exceed what its
// arrays hold. Covering another writer takes one more row.
const uint8_t kRoomKey[64] = {1, 2, 3, 4, 5, 6, 7, 8};
const char kRoomName16[16] = {'S', 'T', 'B', 'Y', '1'};
// The second name uses all 16 characters and still has its closing zero; the first leaves padding
// behind it.
const char kRoomName17[2][17] = {"FIRST", "SECOND_NAME_16CH"};
const char kRoomText65[2][65] = {"first text", "second"};
// The empty second text covers an entry that carries no characters at all.
const char kRoomText513[2][513] = {"recovered to here", ""};
// Eight different bytes and a negative value, so that a field cut short does not look like a whole
// one.
const int64_t kRoomA[2] = {0x0102030405060708, -2};
const int64_t kRoomB[2] = {9, 10};
const int32_t kRoomI[2] = {11, -12};
const uint8_t kRoomC[2] = {13, 14};

// The struct starts from all zeros, so member_status[0] stays 0 and the bytes behind the short
// texts are fixed. Two members are filled because n_members says 2.
arch_dest_stat room_dest()
{
    arch_dest_stat d{};
    d.n_members = 2;
    std::strcpy(d.member_name[0], "M1");
    std::strcpy(d.member_name[1], "MEMBER_TWO");
    d.member_status[1] = 1;
    std::strcpy(d.name, "DEST1");
    d.d1 = 0x21;
    d.d2 = 2;
    d.d3 = 3;
    d.d4 = 4;
    return d;
}

// Fields not set here are zero through the empty braces, not indeterminate, so the writers read
// defined values throughout.
arch_send_stat room_send()
{
    arch_send_stat s{};
    s.s1 = 1;
    s.s2 = 2;
    std::strcpy(s.s3, "send text");
    s.s5 = 5;
    s.s23 = 23;
    return s;
}

// Each array holds a single element, so the rows that use them pass a count of 1; a larger one
// would read past the end.
const arch_dest_stat kRoomDest[1] = {room_dest()};
const arch_send_stat kRoomSend[1] = {room_send()};

rapply_stat room_stat()
{
    rapply_stat r{};
    // Five bytes go in without a closing zero; the zeroed struct supplies what follows.
    std::memcpy(r.name, "STBY1", 5);
    // Three entries count, and the middle one, between 1 and -1, is left at zero.
    r.n_list = 3;
    r.list[0] = 1;
    r.list[2] = -1;
    return r;
}

// A row's fill answers the message length, or 0 when the room is too small. It must give the same
// bytes on each call, because the results of separate calls are compared.
struct RoomCase {
    const char* what;
    EncodeInto fill;
};

/* The answer of a writer as a length. */
uint32_t room_len(int32_t rc)
{
    // A negative code has to become 0: cast as it is, -1 would pass for a length of 4,294,967,295.
    return rc > 0 ? (uint32_t)rc : 0;
}

TEST(WatcherMsgRoom, EveryWriterStaysWithinItsRoom)
{
    // This and the arrays after it are static so that the lambdas can use them without a capture.
    static const rapply_stat stat = room_stat();
    static const char f24[24] = "REMOTE";
    static const char f64[64] = "PATH";
    static const char* const p19[1] = {f24};
    static const char* const p20[1] = {f64};
    static const char* const p21[1] = {"text of the entry"};
    static const uint16_t p22[1] = {22};
    const RoomCase cases[] = {
        {"header", [](uint8_t* b, uint32_t n) { return room_len(nmsg_udp_fill_msg_header(b, n, 218, 7, "HEADER")); }},
        {"envelope",
         [](uint8_t* b, uint32_t n) {
             // The header's answer is dropped, since the row judges the envelope call that
             // follows: in a short room that call has to answer 0 itself.
             nmsg_udp_fill_msg_header(b, n, 218, 7, "SEALED");
             return nmsg_udp_envelope(b, n, 64, 5, "abc", "de", 3, 2, kRoomKey);
         }},
        {"server information",
         [](uint8_t* b, uint32_t n) {
             return room_len(nmsg_udp_fill_svr_info_new(b, n, 48, 1, "SVR", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                                      13, "p14", 15));
         }},
        {"short broadcast",
         [](uint8_t* b, uint32_t n) { return room_len(nmsg_upd_fill_svr_bro_msg(b, n, 1, 47, "B", 1, 2)); }},
        {"long broadcast",
         [](uint8_t* b, uint32_t n) {
             return room_len(nmsg_upd_fill_svr2_bro_msg(b, n, 1, 47, "B", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, kRoomI, 1,
                                                      kRoomI, kRoomA, kRoomI, kRoomB, p19, p20, p21, p22, 23));
         }},
        {"public key",
         [](uint8_t* b, uint32_t n) { return room_len(nmsg_udp_fill_pub_key_info(b, n, 45, 0, "N", "KEYNAME", kRoomKey)); }},
        {"log information",
         [](uint8_t* b, uint32_t n) { return room_len(nmsg_udp_fill_log_info(b, n, 45, 0, "N", "t1", "second text")); }},
        {"watch global",
         [](uint8_t* b, uint32_t n) {
             // The texts of this row mix filled, empty and null, so fields without characters are
             // measured too.
             return room_len(nmsg_udp_fill_watch_global_msg(b, n, 200, 1, "W", "inst", f24, 3, 4, 5, 6, 7, 8, 9, 10,
                                                          11, 12, 13, 14, "p15", "", "path/x", 18, 19, 20, nullptr,
                                                          "zz", 23));
         }},
        {"primary global",
         [](uint8_t* b, uint32_t n) { return room_len(nmsg_udp_fill_primary_global_msg(b, n, 1, "PRIMARY", 3, 4, 5, 6)); }},
        {"watch EP",
         [](uint8_t* b, uint32_t n) {
             return room_len(nmsg_udp_fill_watch_ep_msg(b, n, "EP1", 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                                      "p16"));
         }},
        {"primary EP",
         [](uint8_t* b, uint32_t n) {
             return room_len(nmsg_udp_fill_primary_ep_msg(b, n, "EP1", 2, 3, 4, 5, 6, 7, 8, 9));
         }},
        {"detach", [](uint8_t* b, uint32_t n) { return room_len(nmsg_udp_fill_detach_info(b, n, 2, kRoomName17)); }},
        {"ZSC", [](uint8_t* b, uint32_t n) { return room_len(nmsg_udp_fill_zsc_info(b, n, 1, 2, 3, 3, "abc", 2, "de", 8)); }},
        {"primary ZSC",
         [](uint8_t* b, uint32_t n) { return room_len(nmsg_udp_fill_primary_zsc_info(b, n, 1, 2, 3, 3, "abc")); }},
        {"redo apply",
         [](uint8_t* b, uint32_t n) { return room_len(nmsg_rlog_apply_info_fill(b, n, 1, 2, 2, 4, 5, kRoomA, kRoomB)); }},
        {"primary redo apply",
         [](uint8_t* b, uint32_t n) { return room_len(nmsg_primary_rlog_apply_info_fill(b, n, 2, 2, 3, kRoomA, kRoomB)); }},
        {"archive sending",
         [](uint8_t* b, uint32_t n) {
             return room_len(nmsg_udp_arch_send_info_fill(b, n, 1, 2, "send text", 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                                        14, 15, 16, 17, 18, 19, 20, 21, 22, 23));
         }},
        {"archive information",
         [](uint8_t* b, uint32_t n) {
             // The same records serve both groups, with one entry in each.
             return room_len(nmsg_udp_fill_arch_info(b, n, 7, 1, kRoomC, kRoomDest, kRoomSend, 1, kRoomDest, kRoomSend));
         }},
        {"archive information, one kind",
         [](uint8_t* b, uint32_t n) { return room_len(nmsg_udp_fill_arch_info_ex(b, n, 7, 1, 0, kRoomC, kRoomDest, 0)); }},
        {"synchronous archive",
         [](uint8_t* b, uint32_t n) { return room_len(nmsg_udp_fill_sync_arch_info(b, n, 1, kRoomC, kRoomDest, kRoomSend)); }},
        {"subscriber archive",
         [](uint8_t* b, uint32_t n) {
             return room_len(nmsg_udp_fill_subscb_arch_info(b, n, 1, kRoomDest, kRoomSend, 5, 2, kRoomA, kRoomB));
         }},
        {"last recovery",
         [](uint8_t* b, uint32_t n) {
             // One list is null while the others have two entries.
             return room_len(nmsg_udp_fill_last_recov_info(b, n, 2, nullptr, kRoomA, kRoomI, kRoomI, kRoomI, kRoomText513));
         }},
        {"apply statistics",
         [](uint8_t* b, uint32_t n) {
             return room_len(nmsg_udp_apply_stat_fill(b, n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                                    18, 19, 20, 21, 22, 23, kRoomName16, 25, 26, 27, 28, 29, 30, 31, 2,
                                                    kRoomA, 34, 35));
         }},
        {"apply statistics record",
         [](uint8_t* b, uint32_t n) { return room_len(nmsg_apply_stat_fill(b, n, &stat)); }},
        {"monitor",
         [](uint8_t* b, uint32_t n) {
             // Both data texts and p12 go in with explicit lengths, 2, 5 and 3, which must match
             // the literals.
             return room_len(nmsg_udp_fill_monitor_msg(b, n, "d1", "data2", 2, 5, kRoomKey, 1, 2, 3, 1, 4, 201, "MON",
                                                     "P5", 6, 7, 8, 9, "P10", "p11 text", 3, "p12", 0x55));
         }},
        {"monitor confirmation",
         [](uint8_t* b, uint32_t n) {
             return room_len(nmsg_udp_fill_monitor_confirm_msg(b, n, 1, 46, "MON", "confirmed", 2));
         }},
        {"group monitor",
         [](uint8_t* b, uint32_t n) {
             // The name has 16 characters, the whole width of its field, and 9 is the length of
             // "gmon text".
             return room_len(nmsg_udp_fill_gmon_msg(b, n, 218, 1, 2, 1, 0, "0123456789abcdef", "gmon text", 9));
         }},
        {"HFS data sending",
         [](uint8_t* b, uint32_t n) { return room_len(nmsg_udp_fill_hfs_data_send_msg(b, n, 10, 1, "S", 7)); }},
        {"MPP control data",
         [](uint8_t* b, uint32_t n) {
             // The caller writes the data behind the fixed part.
             const int32_t rc = nmsg_udp_fill_mpp_ctl_info(b, n, 73, 1, "S", 4, 2);
             // The copy reaches bytes 70 to 73, which are there only if the writer found room for
             // the whole message. Without this test it would write past the end of a short buffer.
             if (rc > 0)
                 std::memcpy(b + 70, "data", 4);
             return room_len(rc);
         }},
        {"MPP control update",
         [](uint8_t* b, uint32_t n) { return room_len(nmsg_udp_fill_mppctl_update_msg(b, n, 102, 1, "S", 1, 3, "abc")); }},
        {"SQL", [](uint8_t* b, uint32_t n) { return room_len(nmsg_udp_fill_sql_msg(b, n, 1, 1, "S", 1, "select 1")); }},
        {"archive members",
         [](uint8_t* b, uint32_t n) {
             // Both names go in, one short and one at the full 16 characters.
             return room_len(nmsg_udp_fill_chg_march_msg(b, n, 100, 1, "S", 1, 2, 3, 2, kRoomName17));
         }},
        {"last log buffer",
         [](uint8_t* b, uint32_t n) {
             return room_len(nmsg_udp_mdw_fill_last_log_buf_msg(b, n, 103, 1, "S", 1, 2, "text", 2, kRoomC, kRoomA, kRoomB));
         }},
        {"parallel sending",
         [](uint8_t* b, uint32_t n) { return room_len(nmsg_udp_fill_arch_send_pll_msg(b, n, 210, 1, "S", 1, "DEST")); }},
        {"recovery",
         [](uint8_t* b, uint32_t n) { return room_len(nmsg_udp_fill_recovery_msg(b, n, 241, 1, "S", 1, "INST")); }},
        {"suspend check",
         [](uint8_t* b, uint32_t n) {
             return room_len(nmsg_udp_fill_check_suspend_msg(b, n, 225, 1, "S", 1, "INST", 3, 2, kRoomA, kRoomB));
         }},
        {"Raft members",
         [](uint8_t* b, uint32_t n) {
             // Names and texts are arrays of fixed 17- and 65-byte rows, so both must be passed
             // with exactly that row width.
             return room_len(nmsg_udp_fill_mraft_info(b, n, kRoomName17, kRoomText65, kRoomI, kRoomI, kRoomI, kRoomI, 1, 2, 2, 3));
         }},
    };
    for (const RoomCase& c : cases) {
        // 70,000 bytes is more than the 65,535 a UDP length can express, so room is not what
        // limits a message here. The result is the yardstick for the tight buffers.
        const Bytes image = ziz_test::encode_ample(c.fill, 70000);
        ziz_test::expect_exact_room(c.what, c.fill, image);
    }
}

}  // namespace
