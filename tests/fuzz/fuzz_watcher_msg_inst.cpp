/* The instance-information readers on arbitrary messages: each refuses or
   reads within msg_len and msg_len within what arrived; texts stay within
   their slots; the long broadcast's counts within the outputs' capacities;
   and what the new server information, public-key and log-information
   readers took, filled again, reads back equal. */
#include "watcher_msg_fuzz.h"

namespace {

// Capacity given for the lists of the long broadcast; a successful read must keep both of its
// counts within it.
constexpr uint32_t kInstCap = 8;

void svr_info_new(const wm_fuzz::Input& in)
{
    // Holds one full set of outputs, so that the same call can be run on the input and on the
    // refilled message without repeating its long argument list. Both objects start zeroed.
    struct Out {
        int16_t cmd;
        int32_t value, p9, p13;
        int64_t p1, p2, p3, p4, p5;
        uint8_t p6, p7, p8, p10, p11, p12;
        // Wider than the byte that the fill accepts. A value above 255 would be cut by the cast
        // and show up in the comparison: 300 would come back as 44.
        uint32_t p15;
        char name[17], p14[65];
        int32_t get(const uint8_t* m, uint32_t n)
        {
            return nmsg_udp_get_svr_info_new(m, n, &cmd, &value, name, &p1, &p2, &p3, &p4, &p5,
                                             &p6, &p7, &p8, &p9, &p10, &p11, &p12, &p13, p14,
                                             &p15);
        }
    } a{}, b{};
    const int32_t rc = a.get(in.msg.data(), in.n);
    // The message has a fixed size, so a successful read answers 512 and nothing else, whatever
    // the texts hold.
    FUZZ_CHECK(rc == 512 || rc == NMSG_INVALID_MSG);
    if (rc != 512)
        return;
    wm_fuzz::check_msg_len(in.msg, in.n);
    wm_fuzz::check_text(a.p14, 65);
    uint8_t again[512];
    FUZZ_CHECK(nmsg_udp_fill_svr_info_new(again, sizeof again, a.cmd, a.value, a.name, a.p1, a.p2,
                                          a.p3, a.p4, a.p5, a.p6, a.p7, a.p8, a.p9, a.p10, a.p11,
                                          a.p12, a.p13, a.p14, (uint8_t)a.p15) == 512);
    FUZZ_CHECK(b.get(again, 512) == 512);
    FUZZ_CHECK(a.p1 == b.p1 && a.p2 == b.p2 && a.p3 == b.p3 && a.p4 == b.p4 && a.p5 == b.p5);
    // p7, p10, p11 and value go through the refill as well, but are not among the fields required
    // to come back equal.
    FUZZ_CHECK(a.p6 == b.p6 && a.p8 == b.p8 && a.p9 == b.p9 && a.p12 == b.p12 &&
               a.p13 == b.p13 && a.p15 == b.p15);
    FUZZ_CHECK(strcmp(a.p14, b.p14) == 0 && strcmp(a.name, b.name) == 0 && a.cmd == b.cmd);
}

// Checked in one direction only: there is no refill here, just limits on what was read.
void svr2_bro(const wm_fuzz::Input& in)
{
    int32_t value, p1, p4, p8, p23;
    int16_t cmd;
    char name[17];
    uint16_t p2, p3, p5, p6, p7, p9, p10, p11, p12 = 0, p14 = 0;
    std::vector<int32_t> p13(kInstCap), p15(kInstCap), p17(kInstCap);
    std::vector<int64_t> p16(kInstCap), p18(kInstCap);
    std::vector<uint16_t> p22(kInstCap);
    std::vector<char> p19(kInstCap * 25), p20(kInstCap * 65), p21(kInstCap * 129, 'x');
    const int32_t rc = nmsg_upd_get_svr2_bro_msg(
        in.msg.data(), in.n, &value, &cmd, name, &p1, &p2, &p3, &p4, &p5, &p6, &p7, &p8, &p9,
        &p10, &p11, &p12, p13.data(), kInstCap, &p14, p15.data(), kInstCap, p16.data(), kInstCap, p17.data(),
        kInstCap, p18.data(), kInstCap, (char(*)[25])p19.data(), kInstCap, (char(*)[65])p20.data(), kInstCap,
        (char(*)[129])p21.data(), kInstCap, p22.data(), kInstCap, &p23);
    FUZZ_CHECK(rc == 0 || rc == NMSG_INVALID_MSG);
    if (rc != 0)
        return;
    wm_fuzz::check_msg_len(in.msg, in.n);
    // This has to hold before the loop, which uses p14 to index vectors of 8 entries.
    FUZZ_CHECK(p12 <= kInstCap && p14 <= kInstCap);
    for (uint32_t i = 0; i < p14; ++i) {
        wm_fuzz::check_text(&p19[i * 25], 25);
        wm_fuzz::check_text(&p20[i * 65], 65);
        // The elements are int32_t but must stay in the range of one unsigned byte.
        FUZZ_CHECK(p15[i] >= 0 && p15[i] <= 255);
    }
}

void pub_key(const wm_fuzz::Input& in)
{
    char text[17], text2[17];
    uint8_t key[64], key2[64];
    const int32_t rc = nmsg_udp_get_pub_key_info(in.msg.data(), in.n, text, key);
    FUZZ_CHECK(rc == 0 || rc == NMSG_INVALID_MSG);
    if (rc != 0)
        return;
    wm_fuzz::check_msg_len(in.msg, in.n);
    wm_fuzz::check_text(text, 17);
    uint8_t again[200];
    const int32_t len = nmsg_udp_fill_pub_key_info(again, sizeof again, 45, 0, nullptr, text, key);
    // The refilled length depends on the text alone: 130 bytes plus its characters, the 64-byte
    // key included. A text of 5 gives 135, and the longest, 16, gives 146, well within the buffer.
    FUZZ_CHECK(len == 130 + (int32_t)strlen(text));
    FUZZ_CHECK(nmsg_udp_get_pub_key_info(again, (uint32_t)len, text2, key2) == 0);
    FUZZ_CHECK(strcmp(text, text2) == 0 && memcmp(key, key2, 64) == 0);
}

void log_info(const wm_fuzz::Input& in)
{
    char t1[17], t2[300], u1[17], u2[300];
    uint32_t len2 = 0, again_len2 = 0;
    const int32_t rc = nmsg_udp_get_log_info(in.msg.data(), in.n, t1, &len2, t2, sizeof t2);
    FUZZ_CHECK(rc == 0 || rc == NMSG_INVALID_MSG);
    if (rc != 0)
        return;
    wm_fuzz::check_msg_len(in.msg, in.n);
    // A text of exactly 300 characters would leave no room for its terminator, so the length must
    // be below the size. That test comes first because it also guards the index.
    FUZZ_CHECK(len2 < sizeof t2 && t2[len2] == '\0');
    uint8_t again[400];
    const int32_t len = nmsg_udp_fill_log_info(again, sizeof again, 45, 0, nullptr, t1, t2);
    FUZZ_CHECK(nmsg_udp_get_log_info(again, (uint32_t)len, u1, &again_len2, u2, sizeof u2) == 0);
    // The two lengths are not compared: the fill receives t2 without one and so takes it up to its
    // first NUL, which may come before len2.
    FUZZ_CHECK(strcmp(t1, u1) == 0 && strcmp(t2, u2) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wm_fuzz::Input in;
    if (!wm_fuzz::split(data, size, in))
        return 0;
    switch (in.which % 5) {
    case 0: {
        // Only the texts get a buffer; the other outputs are null, which the reader has to accept.
        char name[17], p14[17], p16[17];
        const int32_t rc = nmsg_udp_get_svr_info(in.msg.data(), in.n, nullptr, nullptr, name,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, p14, nullptr, p16);
        // Another message of fixed size: success is the length 161 and not 0.
        FUZZ_CHECK(rc == 161 || rc == NMSG_INVALID_MSG);
        if (rc == 161) {
            wm_fuzz::check_msg_len(in.msg, in.n);
            wm_fuzz::check_text(p14, 17);
            wm_fuzz::check_text(p16, 17);
        }
        break;
    }
    case 1:
        svr_info_new(in);
        break;
    case 2:
        svr2_bro(in);
        break;
    case 3:
        pub_key(in);
        break;
    default:
        log_info(in);
        break;
    }
    return 0;
}
