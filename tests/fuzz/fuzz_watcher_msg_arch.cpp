/* The archive-information readers on arbitrary bytes: each refuses or
   answers a length within what it was given, with its counts within the
   outputs' capacities and its texts terminated in their slots; a sync or
   extended block read, filled again, reads back equal (where its records
   fit the writer's limits). */
#include "watcher_msg_fuzz.h"

namespace {

// Passed as the capacity of the record and byte arrays, so a read that succeeds may report at most
// 4 records; a message that claims a fifth must be refused.
constexpr uint32_t kCap = 4;

// The loop stops at 16 as well as at n_members, because there are only 16 name slots and the count
// may be larger. A record that claims 20 members gets its 16 slots checked, and the callers then
// leave it out of the refill.
void check_dest(const arch_dest_stat& d)
{
    wm_fuzz::check_text(d.name, 17);
    for (int j = 0; j < d.n_members && j < 16; ++j)
        wm_fuzz::check_text(d.member_name[j], 17);
}

// Goes field by field, with s3 compared only up to its terminator, so padding and stale bytes
// behind the text cannot make equal records differ.
bool same_send(const arch_send_stat& a, const arch_send_stat& b)
{
    return strcmp(a.s3, b.s3) == 0 && a.s1 == b.s1 && a.s2 == b.s2 && a.s4 == b.s4 &&
           a.s5 == b.s5 && a.s10 == b.s10 && a.s11 == b.s11 && a.s12 == b.s12 &&
           a.s13 == b.s13 && a.s16 == b.s16 && a.s17 == b.s17 && a.s18 == b.s18 &&
           a.s19 == b.s19 && a.s23 == b.s23;
}

// The names are compared as whole slots, including the bytes behind a terminator, which works only
// because the caller zeroes both arrays before reading. The counts are compared first, so that one
// n_members bounds both status arrays; the caller lets through only counts up to 16.
bool same_dest(const arch_dest_stat& a, const arch_dest_stat& b)
{
    return a.n_members == b.n_members && memcmp(a.name, b.name, 17) == 0 &&
           memcmp(a.member_name, b.member_name, sizeof a.member_name) == 0 &&
           memcmp(a.member_status, b.member_status, a.n_members) == 0 && a.d1 == b.d1 &&
           a.d2 == b.d2 && a.d3 == b.d3 && a.d4 == b.d4;
}

// Reads the block, refills it from the values, reads the result and compares the two sets of
// values. The bytes of the two blocks are not compared, since the refilled one may be shorter.
void sync_block(const wm_fuzz::Input& in)
{
    uint16_t n = 0;
    uint8_t bytes[kCap] = {};
    std::vector<arch_dest_stat> d(kCap);
    std::vector<arch_send_stat> s(kCap);
    // Both this array and d2 start from zero bytes, since same_dest also looks at name bytes that
    // the reader may not have written.
    memset(d.data(), 0, kCap * sizeof(arch_dest_stat));
    memset(s.data(), 0, kCap * sizeof(arch_send_stat));
    const int32_t rc = nmsg_udp_get_sync_arch_info(in.msg.data(), in.n, &n, bytes, kCap, d.data(),
                                                   kCap, s.data(), kCap);
    wm_fuzz::check_len(rc, in.n);
    if (rc < 0)
        return;
    FUZZ_CHECK(n <= kCap);
    // A record with more than 16 members may be read but cannot be filled again. The loop still
    // checks the remaining records before the round trip is given up.
    bool fits = true;
    for (uint32_t i = 0; i < n; ++i) {
        check_dest(d[i]);
        wm_fuzz::check_text(s[i].s3, 520);
        fits = fits && d[i].n_members <= 16;
    }
    if (!fits)
        return;
    // The extra byte keeps the buffer from being empty when rc is 0.
    std::vector<uint8_t> again((size_t)rc + 1);
    const int32_t len = nmsg_udp_fill_sync_arch_info(again.data(), (uint32_t)again.size(), n, bytes,
                                                     d.data(), s.data());
    FUZZ_CHECK(len > 0 && len <= rc);
    uint16_t n2 = 0;
    uint8_t bytes2[kCap] = {};
    std::vector<arch_dest_stat> d2(kCap);
    std::vector<arch_send_stat> s2(kCap);
    memset(d2.data(), 0, kCap * sizeof(arch_dest_stat));
    memset(s2.data(), 0, kCap * sizeof(arch_send_stat));
    // The second read must take exactly the len bytes that the fill produced, no fewer.
    FUZZ_CHECK(nmsg_udp_get_sync_arch_info(again.data(), (uint32_t)len, &n2, bytes2, kCap,
                                           d2.data(), kCap, s2.data(), kCap) == len);
    FUZZ_CHECK(n2 == n && memcmp(bytes, bytes2, n) == 0);
    for (uint32_t i = 0; i < n; ++i)
        FUZZ_CHECK(same_dest(d[i], d2[i]) && same_send(s[i], s2[i]));
}

// Unlike sync_block, this demands that the refill give back the very bytes that were read, so no
// second read is needed.
void extended(const wm_fuzz::Input& in)
{
    // The top bit is free to choose the selector because both halves of the range reach this case:
    // 2 % 7 and 128 % 7 are both 2, the first giving selector 0 and the second selector 1.
    const int32_t selector = in.which & 0x80 ? 1 : 0;
    uint16_t t = 0, r1 = 0, r2 = 0;
    uint8_t bytes[kCap] = {};
    std::vector<arch_dest_stat> d(kCap);
    memset(d.data(), 0, kCap * sizeof(arch_dest_stat));
    const int32_t rc = nmsg_udp_get_arch_info_ex(in.msg.data(), in.n, &t, &r1, &r2, bytes, kCap,
                                                 d.data(), kCap, selector);
    wm_fuzz::check_len(rc, in.n);
    if (rc < 0)
        return;
    // The number of records in d is r1, except that r2 takes over when r1 is 0 and the selector is
    // 1. With r1 = 0 and r2 = 3 there are 3 records under selector 1 and none under selector 0.
    const uint32_t k = (r1 == 0 && selector == 1) ? r2 : r1;
    FUZZ_CHECK(k <= kCap);
    for (uint32_t i = 0; i < k; ++i) {
        check_dest(d[i]);
        if (d[i].n_members > 16)
            return;
    }
    std::vector<uint8_t> again((size_t)rc + 1);
    const int32_t len = nmsg_udp_fill_arch_info_ex(again.data(), (uint32_t)again.size(), t, r1, r2,
                                                   bytes, d.data(), selector);
    FUZZ_CHECK(len == rc && memcmp(again.data(), in.msg.data(), (size_t)len) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wm_fuzz::Input in;
    // An input that cannot be split is no failure, so the run ends with the same 0 as a passed
    // one.
    if (!wm_fuzz::split(data, size, in))
        return 0;
    switch (in.which % 7) {
    case 0: {
        char s3[520];
        const int32_t rc = nmsg_udp_arch_send_info_get(
            in.msg.data(), in.n, nullptr, nullptr, s3, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        wm_fuzz::check_len(rc, in.n);
        // The length must be 147 plus the 16-bit little-endian number in bytes 5 and 6. With 0x0A
        // and 0x01 there, that is 266, so rc must be 413.
        if (rc >= 0)
            FUZZ_CHECK(rc == 147 + (int32_t)(in.msg[5] | in.msg[6] << 8));
        break;
    }
    case 1: {
        std::vector<arch_dest_stat> d1(kCap), d2(kCap);
        std::vector<arch_send_stat> s1(kCap), s2(kCap);
        uint8_t bytes[kCap];
        uint16_t r1 = 0, r2 = 0;
        const int32_t rc = nmsg_udp_get_arch_info(in.msg.data(), in.n, nullptr, &r1, bytes, kCap,
                                                  d1.data(), kCap, s1.data(), kCap, &r2, d2.data(),
                                                  kCap, s2.data(), kCap);
        wm_fuzz::check_len(rc, in.n);
        if (rc >= 0) {
            FUZZ_CHECK(r1 <= kCap && r2 <= kCap);
            for (uint32_t i = 0; i < r2; ++i)
                wm_fuzz::check_text(s2[i].s3, 520);
        }
        break;
    }
    case 2:
        extended(in);
        break;
    case 3:
        sync_block(in);
        break;
    case 4: {
        std::vector<arch_dest_stat> d(kCap);
        std::vector<arch_send_stat> s(kCap);
        uint16_t n = 0, k = 0;
        std::vector<int64_t> x(kCap), y(kCap);
        const int32_t rc = nmsg_udp_get_subscb_arch_info(in.msg.data(), in.n, &n, d.data(), kCap,
                                                         s.data(), kCap, nullptr, &k, x.data(),
                                                         kCap, y.data(), kCap);
        wm_fuzz::check_len(rc, in.n);
        // k is held to the capacity only if there is at least one record; with n of 0 its value is
        // not judged.
        if (rc >= 0)
            FUZZ_CHECK(n <= kCap && (n == 0 || k <= kCap));
        break;
    }
    case 5: {
        uint8_t count = 0;
        std::vector<char> names(8 * 17);
        std::vector<uint8_t> a1(8), a2(8);
        // Two spare bits decide whether the optional arrays are passed or null, so the reader is
        // run with either, both or neither: 5 gives none, 68 the first, 131 the second and 194
        // both, and the four values all leave remainder 5.
        const bool one = in.which & 0x40, two = in.which & 0x80;
        const int32_t rc = nmsg_udp_get_arch_arr_info(
            in.msg.data(), in.n, nullptr, &count, (char(*)[17])names.data(), 8,
            one ? a1.data() : nullptr, 8, two ? a2.data() : nullptr, 8);
        // This reader answers 0 and not a length, so on success the length is checked in the
        // message itself.
        FUZZ_CHECK(rc == 0 || rc == NMSG_INVALID_MSG);
        if (rc == 0) {
            wm_fuzz::check_msg_len(in.msg, in.n);
            FUZZ_CHECK(count <= 8);
            for (uint32_t i = 0; i < count; ++i)
                wm_fuzz::check_text(&names[i * 17], 17);
        }
        break;
    }
    // Remainder 6. Three of the arrays are passed as null with capacity 0, so a successful read
    // must do without them, while the count is still held to the capacity of the others.
    default: {
        uint16_t n = 0;
        std::vector<char> texts(kCap * 513);
        std::vector<int64_t> a(kCap);
        const int32_t rc = nmsg_udp_get_last_recov_info(in.msg.data(), in.n, &n, nullptr, a.data(),
                                                        kCap, nullptr, 0, nullptr, 0, nullptr, 0,
                                                        (char(*)[513])texts.data(), kCap);
        wm_fuzz::check_len(rc, in.n);
        if (rc >= 0)
            FUZZ_CHECK(n <= kCap);
        break;
    }
    }
    return 0;
}
