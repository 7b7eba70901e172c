/* The monitor readers on arbitrary messages: each refuses or reads within
   msg_len and msg_len within what arrived, texts and data items within
   their capacities, the data block's offset and length inside the message;
   a group-monitor message filled again from what was read and opened reads
   back equal; sealing a monitor message built from the input and opening
   it gives back what was written. */
#include "watcher_msg_fuzz.h"

namespace {

// Capacity for the two data items, the long text and the data block, and also for the text of the
// group-monitor message.
constexpr uint32_t kMonitorCap = 64;

void monitor(const wm_fuzz::Input& in)
{
    char d1[kMonitorCap], d2[kMonitorCap], name[17], p5[17], p10[65], p11[kMonitorCap];
    uint8_t key[64], p12[kMonitorCap];
    uint16_t len1 = 0, len2 = 0, off = 0;
    uint32_t l12 = 0;
    const int32_t rc = nmsg_udp_get_monitor_msg(
        in.msg.data(), in.n, d1, kMonitorCap, d2, kMonitorCap, &len1, &len2, key, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, name, p5, nullptr, nullptr, nullptr, nullptr, p10, p11,
        kMonitorCap, &l12, &off, p12, kMonitorCap);
    FUZZ_CHECK(rc == 0 || rc == NMSG_INVALID_MSG);
    if (rc != 0)
        return;
    wm_fuzz::check_msg_len(in.msg, in.n);
    // The items are terminated, so the longest that fits has 63 bytes. The lengths are checked
    // before they are used as indexes.
    FUZZ_CHECK(len1 < kMonitorCap && d1[len1] == '\0' && len2 < kMonitorCap && d2[len2] == '\0');
    // The block is raw bytes without a terminator, so unlike the items it may fill the 64 bytes
    // completely. Bounding l12 first also keeps the sum from wrapping: it is at most 65535 + 64.
    FUZZ_CHECK(l12 <= kMonitorCap && (uint32_t)off + l12 <= in.n);
    // The copy must match the message at the reported offset, which ties off, l12 and p12
    // together. It relies on the line above for staying inside the input.
    FUZZ_CHECK(memcmp(p12, in.msg.data() + off, l12) == 0);
    wm_fuzz::check_text(p10, 65);
    wm_fuzz::check_text(p11, kMonitorCap);
}

void gmon(const wm_fuzz::Input& in)
{
    int32_t value = 0, p1 = 0, f1 = 0, f2 = 0;
    char p4[17], text[kMonitorCap];
    uint32_t len = 0;
    const int32_t rc = nmsg_udp_get_gmon_msg(in.msg.data(), in.n, &value, &p1, &f1, &f2, p4, text,
                                             kMonitorCap, &len);
    wm_fuzz::check_len(rc, in.n);
    if (rc < 0)
        return;
    wm_fuzz::check_msg_len(in.msg, in.n);
    // The length is 132 plus the text, so 10 characters give 142. The OR tests both flags at once:
    // 1 and 0 give 1 and pass, 1 and 2 give 3 and fail.
    FUZZ_CHECK(rc == (int32_t)(132 + len) && (f1 | f2) <= 1 && len < kMonitorCap);
    uint8_t again[300];
    // Passes strlen and not len, so a text with a NUL inside is refilled only up to it, which is
    // also as far as the strcmp below looks.
    const int32_t n = nmsg_udp_fill_gmon_msg(again, sizeof again, 218, value, p1, f1, f2, p4, text,
                                             (uint32_t)strlen(text));
    // The fill leaves the message sealed; it has to be opened before the reader can make sense of
    // it.
    FUZZ_CHECK(n > 0 && nmsg_udp_unenvelope(again, (uint32_t)n) == 0);
    int32_t v2, q1, g1, g2;
    char q4[17], t2[kMonitorCap];
    uint32_t l2 = 0;
    FUZZ_CHECK(nmsg_udp_get_gmon_msg(again, (uint32_t)n, &v2, &q1, &g1, &g2, q4, t2, kMonitorCap, &l2) >=
               0);
    FUZZ_CHECK(v2 == value && q1 == p1 && g1 == f1 && g2 == f2 && strcmp(q4, p4) == 0 &&
               strcmp(t2, text) == 0);
}

void seal_round_trip(const wm_fuzz::Input& in)
{
    /* Texts and items cut from the input: p11 its first part, data1 the rest. */
    const uint32_t cut = in.n / 2;
    std::string p11(in.msg.begin(), in.msg.begin() + cut);
    // Cuts the text at its first NUL, because the fill takes it as a C string. Without this, an
    // input part of a, b, NUL, c would be written as two characters and compared with four at the
    // end.
    p11 = p11.c_str();
    const uint16_t len1 = (uint16_t)(in.n - cut);
    // The same sum as in the size test below, with 16 bytes to spare, so that a refusal cannot be
    // put down to a buffer that is too small.
    std::vector<uint8_t> m(192 + p11.size() + 6 + 64 + len1 + 16);
    uint8_t key[64];
    memset(key, in.which, sizeof key);
    const int32_t len = nmsg_udp_fill_monitor_msg(
        m.data(), (uint32_t)m.size(), in.msg.data() + cut, nullptr, len1, 0,
        (in.which & 1) ? key : nullptr, 1, 2, 3, 4, 5, (int16_t)(in.which | 0x100), "N", "P5", 6, 7,
        8, 9, "P10", p11.c_str(), 0, nullptr, -2);
    // A refusal is accepted only if the message would exceed what a 16-bit length can express. An
    // input of 70000 bytes without a NUL in its first half needs 192 + 35000 + 6 + 64 + 35000 =
    // 70262, above 65535.
    if (len == 0) {
        FUZZ_CHECK(192 + p11.size() + 6 + 64 + len1 > 0xFFFF);
        return;
    }
    FUZZ_CHECK(nmsg_udp_unenvelope(m.data(), (uint32_t)len) == 0);
    // One byte more than the contents for the terminator, so the reader gets capacities that fit
    // exactly.
    std::vector<char> d1(len1 + 1u), t11(p11.size() + 1);
    uint16_t l1 = 0;
    int32_t env_value = 0;
    FUZZ_CHECK(nmsg_udp_get_monitor_msg(m.data(), (uint32_t)len, d1.data(), len1 + 1u, nullptr, 0,
                                        &l1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        &env_value, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, t11.data(),
                                        (uint32_t)t11.size(), nullptr, nullptr, nullptr, 0) == 0);
    FUZZ_CHECK(l1 == len1);
    // The test for 0 keeps memcmp away from the pointer of an empty vector, which may be null.
    FUZZ_CHECK(len1 == 0 || memcmp(d1.data(), in.msg.data() + cut, len1) == 0);
    FUZZ_CHECK(p11 == t11.data() && env_value == -2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wm_fuzz::Input in;
    if (!wm_fuzz::split(data, size, in))
        return 0;
    switch (in.which % 4) {
    case 0:
        monitor(in);
        break;
    case 1: {
        char name[17], text[17];
        const int32_t rc = nmsg_udp_get_monitor_confirm_msg(in.msg.data(), in.n, nullptr, nullptr,
                                                            nullptr, name, nullptr, text, nullptr);
        FUZZ_CHECK(rc == 0 || rc == NMSG_INVALID_MSG);
        if (rc == 0) {
            wm_fuzz::check_msg_len(in.msg, in.n);
            wm_fuzz::check_text(text, 17);
        }
        break;
    }
    case 2:
        gmon(in);
        break;
    default:
        seal_round_trip(in);
        break;
    }
    return 0;
}
