/* The watch, primary, detach, ZSC and redo-apply readers on arbitrary
   bytes: each refuses or answers a length within what it was given; texts
   stay within their capacities; and what the block readers took, filled
   again, reads back equal (the ZSC block only within its 31 data bytes). */
#include "watcher_msg_fuzz.h"

namespace {

// Capacity for the texts whose size the caller chooses; with the terminator they may hold 39
// characters.
constexpr uint32_t kWatchCap = 40;

void watch_global(const wm_fuzz::Input& in)
{
    char p1[kWatchCap], p2[25], p15[kWatchCap], p16[kWatchCap], p17[kWatchCap], p21[kWatchCap], p22[kWatchCap];
    const int32_t rc = nmsg_udp_get_watch_global_msg(
        in.msg.data(), in.n, nullptr, nullptr, nullptr, p1, kWatchCap, p2, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, p15,
        kWatchCap, p16, kWatchCap, p17, kWatchCap, nullptr, nullptr, nullptr, p21, kWatchCap, p22, kWatchCap, nullptr);
    wm_fuzz::check_len(rc, in.n);
    if (rc < 0)
        return;
    wm_fuzz::check_msg_len(in.msg, in.n);
    // The texts in this list share one capacity. p2 is checked apart because its slot is fixed at
    // 25 bytes and the reader is given no capacity for it.
    for (const char* t : {p1, p15, p16, p17, p21, p22})
        wm_fuzz::check_text(t, kWatchCap);
    wm_fuzz::check_text(p2, 25);
}

// Reads, refills and reads again, then compares the values. The refilled length is not compared
// with rc, only with what the second read answers.
void primary_global(const wm_fuzz::Input& in)
{
    // One set of outputs with its call, so that the input and the refilled block are read in
    // exactly the same way.
    struct Out {
        int32_t p1;
        char p2[kWatchCap];
        uint8_t p3;
        uint16_t p4, p5, p6;
        int32_t get(const uint8_t* b, uint32_t n)
        {
            return nmsg_udp_get_primary_global_msg(b, n, &p1, p2, kWatchCap, &p3, &p4, &p5, &p6);
        }
    } a{}, b{};
    const int32_t rc = a.get(in.msg.data(), in.n);
    wm_fuzz::check_len(rc, in.n);
    if (rc < 0)
        return;
    wm_fuzz::check_text(a.p2, kWatchCap);
    uint8_t again[100];
    const int32_t len =
        nmsg_udp_fill_primary_global_msg(again, sizeof again, a.p1, a.p2, a.p3, a.p4, a.p5, a.p6);
    FUZZ_CHECK(b.get(again, (uint32_t)len) == len);
    FUZZ_CHECK(a.p1 == b.p1 && strcmp(a.p2, b.p2) == 0 && a.p3 == b.p3 && a.p4 == b.p4 &&
               a.p5 == b.p5 && a.p6 == b.p6);
}

// Runs one of two readers that both begin with a text and a capacity. Only the watch reader is
// given p16, so that array stays uninitialised otherwise and is checked only when watch is true.
void endpoints(const wm_fuzz::Input& in, bool watch)
{
    char p1[kWatchCap], p16[kWatchCap];
    const int32_t rc =
        watch ? nmsg_udp_get_watch_ep_msg(in.msg.data(), in.n, p1, kWatchCap, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, p16, kWatchCap)
              : nmsg_udp_get_primary_ep_msg(in.msg.data(), in.n, p1, kWatchCap, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    wm_fuzz::check_len(rc, in.n);
    if (rc < 0)
        return;
    wm_fuzz::check_text(p1, kWatchCap);
    if (watch)
        wm_fuzz::check_text(p16, kWatchCap);
}

void detach(const wm_fuzz::Input& in)
{
    uint32_t n = 0;
    std::vector<char> names(4 * 17);
    const int32_t rc = nmsg_udp_get_detach_info(in.msg.data(), in.n, &n,
                                                (char(*)[17])names.data(), 4);
    wm_fuzz::check_len(rc, in.n);
    if (rc < 0)
        return;
    // The length must be the one that the calculating function gives for the count that was read,
    // for the count 255 as well.
    FUZZ_CHECK((uint32_t)rc == nmsg_udp_detach_info_len_calc(n == 255 ? 255 : n));
    // 255 is a count the reader may answer although there are only 4 slots, so it cannot stand for
    // that many names here. It is sorted out before the capacity check, which it would fail, and
    // neither it nor 0 leaves names to refill.
    if (n == 255 || n == 0)
        return;
    FUZZ_CHECK(n <= 4);
    // A name takes 16 bytes in the block but 17 in memory, where it also has a terminator: 66
    // bytes for 4 names.
    uint8_t again[2 + 4 * 16];
    const int32_t len =
        nmsg_udp_fill_detach_info(again, sizeof again, n, (const char(*)[17])names.data());
    std::vector<char> back(4 * 17);
    uint32_t n2 = 0;
    FUZZ_CHECK(nmsg_udp_get_detach_info(again, (uint32_t)len, &n2, (char(*)[17])back.data(), 4) ==
               len);
    // Compares whole slots, including bytes behind the terminators; both vectors start zeroed, so
    // untouched bytes agree.
    FUZZ_CHECK(n2 == n && memcmp(back.data(), names.data(), n * 17) == 0);
}

void zsc(const wm_fuzz::Input& in)
{
    // The data lengths are uint8_t, so 255 bytes have room for whatever length the block can
    // state.
    uint8_t p1, p2, p3, l1 = 0, l2 = 0, p8, d5[255], d7[255];
    const int32_t rc = nmsg_udp_get_zsc_info(in.msg.data(), in.n, &p1, &p2, &p3, &l1, d5,
                                             sizeof d5, &l2, d7, sizeof d7, &p8);
    wm_fuzz::check_len(rc, in.n);
    if (rc < 0)
        return;
    // Six bytes go to the fixed fields and the two lengths, the rest to the data: lengths 10 and
    // 12 give 28.
    FUZZ_CHECK(rc == 6 + l1 + l2);
    uint8_t again[300];
    const int32_t len = nmsg_udp_fill_zsc_info(again, sizeof again, p1, p2, p3, l1, d5, l2, d7, p8);
    // The reader accepts more data than the fill does. The limit of 31 applies to both parts
    // together, so 20 and 11 are refilled while 20 and 12 must be refused with 0.
    if (l1 + l2 > 31) {
        FUZZ_CHECK(len == 0);
        return;
    }
    FUZZ_CHECK(len == rc && memcmp(again, in.msg.data(), (size_t)len) == 0);
}

// Puts two pairs of parse, calculate and fill functions through the same steps. The primary form
// has no p1 and p4; these and their counterparts q1 and q4 then stay 0, so the shared comparison
// still holds.
void redo_apply(const wm_fuzz::Input& in, bool primary)
{
    int32_t p1 = 0, p2 = 0, p4 = 0;
    uint8_t n = 0, p5 = 0;
    // n is a uint8_t, so 255 elements are enough for every count and no block has to be refused
    // for lack of room.
    std::vector<int64_t> a(255), b(255);
    const int32_t rc =
        primary ? nmsg_primary_rlog_apply_info_parse(in.msg.data(), in.n, &n, &p2, &p5, a.data(),
                                                     255, b.data(), 255)
                : nmsg_rlog_apply_info_parse(in.msg.data(), in.n, &p1, &p2, &n, &p4, &p5,
                                             a.data(), 255, b.data(), 255);
    wm_fuzz::check_len(rc, in.n);
    if (rc < 0)
        return;
    FUZZ_CHECK((uint32_t)rc == (primary ? nmsg_primary_rlog_apply_info_calc(n)
                                        : nmsg_rlog_apply_info_calc(n)));
    // Enough for the largest count: 255 entries with two 8-byte numbers take 4080 bytes, which
    // leaves 120 for the fields before them.
    std::vector<uint8_t> again(4200);
    const int32_t len =
        primary ? nmsg_primary_rlog_apply_info_fill(again.data(), (uint32_t)again.size(), n, p2, p5,
                                                    a.data(), b.data())
                : nmsg_rlog_apply_info_fill(again.data(), (uint32_t)again.size(), p1, p2, n, p4, p5,
                                            a.data(), b.data());
    FUZZ_CHECK(len == rc);
    std::vector<int64_t> a2(255), b2(255);
    uint8_t n2 = 0, q5 = 0;
    int32_t q1 = 0, q2 = 0, q4 = 0;
    FUZZ_CHECK((primary ? nmsg_primary_rlog_apply_info_parse(again.data(), (uint32_t)len, &n2,
                                                             &q2, &q5, a2.data(), 255, b2.data(),
                                                             255)
                        : nmsg_rlog_apply_info_parse(again.data(), (uint32_t)len, &q1, &q2, &n2,
                                                     &q4, &q5, a2.data(), 255, b2.data(), 255)) ==
               len);
    // p4 and p5 are compared only if there are entries; with n of 0 they are not required to
    // survive the refill.
    FUZZ_CHECK(n2 == n && q1 == p1 && q2 == p2 && (n == 0 || (q4 == p4 && q5 == p5)));
    // Compares all 255 elements and not just the first n. That is sound because the four vectors
    // start as zeros, and it also shows if one read wrote beyond its entries and the other did
    // not.
    FUZZ_CHECK(a2 == a && b2 == b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wm_fuzz::Input in;
    if (!wm_fuzz::split(data, size, in))
        return 0;
    // Remainders 2 and 3 share one function, as do 7 and 8; the flag passed along picks the
    // reader.
    switch (in.which % 9) {
    case 0:
        watch_global(in);
        break;
    case 1:
        primary_global(in);
        break;
    case 2:
        endpoints(in, true);
        break;
    case 3:
        endpoints(in, false);
        break;
    case 4:
        detach(in);
        break;
    case 5:
        zsc(in);
        break;
    // The first three outputs are null, so the refill takes those values straight from the first
    // three bytes of the input. Together with l and d they must rebuild the block byte for byte
    // and with the same length.
    case 6: {
        uint8_t l = 0, d[255];
        const int32_t rc = nmsg_udp_get_primary_zsc_info(in.msg.data(), in.n, nullptr, nullptr,
                                                         nullptr, &l, d, sizeof d);
        wm_fuzz::check_len(rc, in.n);
        if (rc >= 0) {
            uint8_t again[300];
            FUZZ_CHECK(nmsg_udp_fill_primary_zsc_info(again, sizeof again, in.msg[0], in.msg[1],
                                                      in.msg[2], l, d) == rc);
            FUZZ_CHECK(memcmp(again, in.msg.data(), (size_t)rc) == 0);
        }
        break;
    }
    case 7:
        redo_apply(in, false);
        break;
    default:
        redo_apply(in, true);
        break;
    }
    return 0;
}
