/* The watcher control readers on arbitrary messages: each refuses or reads
   within msg_len and msg_len within what arrived, counts within the
   outputs' capacities, texts within their limits and terminated; what the
   SQL, MARCH, last-log-buffer, check-suspend and Raft readers took, filled
   again, reads back equal. */
#include "watcher_msg_fuzz.h"

namespace {

// The capacity given for the arrays of the list readers. Buffers for refilling are sized from it,
// so raising it enlarges them too.
constexpr uint32_t kCtlCap = 8;

// The refill takes the text as a C string without a length, so a text with a NUL inside comes back
// only up to that NUL. This is why the end compares with strcmp and asks for no second length.
void sql(const wm_fuzz::Input& in)
{
    int32_t p1 = 0;
    uint16_t len = 0;
    char text[513];
    const int32_t rc = nmsg_udp_get_dw_sql_msg(in.msg.data(), in.n, &p1, text, &len);
    FUZZ_CHECK(rc == 0 || rc == NMSG_INVALID_MSG);
    if (rc != 0)
        return;
    wm_fuzz::check_msg_len(in.msg, in.n);
    // The bound has to come first: text holds 513 bytes, so text[len] may be looked at only once
    // len is known to be 512 or less.
    FUZZ_CHECK(len <= 512 && text[len] == '\0');
    std::vector<uint8_t> again(70 + 513);
    const int32_t n =
        nmsg_udp_fill_sql_msg(again.data(), (uint32_t)again.size(), 1, 0, nullptr, p1, text);
    int32_t q1 = 0;
    char t2[513];
    FUZZ_CHECK(nmsg_udp_get_dw_sql_msg(again.data(), (uint32_t)n, &q1, t2, nullptr) == 0);
    FUZZ_CHECK(q1 == p1 && strcmp(t2, text) == 0);
}

void march(const wm_fuzz::Input& in)
{
    // These start unset and are used only after the reader has returned 0, which therefore has to
    // mean that the outputs were stored.
    int32_t p1, p3;
    uint8_t p2;
    uint16_t n = 0;
    std::vector<char> names(kCtlCap * 17);
    const int32_t rc = nmsg_udp_get_chg_march_msg(in.msg.data(), in.n, &p1, &p2, &p3, &n,
                                                  (char(*)[17])names.data(), kCtlCap);
    FUZZ_CHECK(rc == 0 || rc == NMSG_INVALID_MSG);
    if (rc != 0)
        return;
    FUZZ_CHECK(n <= kCtlCap);
    // Allows 18 bytes for a name, one more than its slot in memory, behind 75 bytes; with 8 names
    // that makes 219.
    std::vector<uint8_t> again(75 + kCtlCap * 18);
    const int32_t len =
        nmsg_udp_fill_chg_march_msg(again.data(), (uint32_t)again.size(), 100, 0, nullptr, p1, p2,
                                    p3, n, (const char(*)[17])names.data());
    std::vector<char> back(kCtlCap * 17);
    int32_t q1, q3;
    uint8_t q2;
    uint16_t n2;
    FUZZ_CHECK(nmsg_udp_get_chg_march_msg(again.data(), (uint32_t)len, &q1, &q2, &q3, &n2,
                                          (char(*)[17])back.data(), kCtlCap) == 0);
    FUZZ_CHECK(q1 == p1 && q2 == p2 && q3 == p3 && n2 == n);
    // Compares up to the terminators, as the bytes behind them are not part of the names.
    for (uint32_t i = 0; i < n; ++i)
        FUZZ_CHECK(strcmp(&names[i * 17], &back[i * 17]) == 0);
}

void last_log_buf(const wm_fuzz::Input& in)
{
    int32_t p1;
    uint16_t p2, n = 0;
    char text[17];
    uint8_t c[kCtlCap];
    int64_t a[kCtlCap], b[kCtlCap];
    const int32_t rc = nmsg_udp_mdw_get_last_log_buf_msg(in.msg.data(), in.n, &p1, &p2, text, &n,
                                                         c, kCtlCap, a, kCtlCap, b, kCtlCap);
    FUZZ_CHECK(rc == 0 || rc == NMSG_INVALID_MSG);
    if (rc != 0)
        return;
    FUZZ_CHECK(n <= kCtlCap);
    wm_fuzz::check_text(text, 17);
    // Sized for the largest refill: 74 bytes, a text of up to 16 characters, and 17 bytes for an
    // entry, which is one byte from c and eight each from a and b. With 8 entries that is 226.
    uint8_t again[74 + 16 + kCtlCap * 17];
    const int32_t len = nmsg_udp_mdw_fill_last_log_buf_msg(again, sizeof again, 103, 0, nullptr, p1,
                                                           p2, text, n, c, a, b);
    int32_t q1;
    uint16_t q2, n2;
    char t2[17];
    uint8_t c2[kCtlCap];
    int64_t a2[kCtlCap], b2[kCtlCap];
    FUZZ_CHECK(nmsg_udp_mdw_get_last_log_buf_msg(again, (uint32_t)len, &q1, &q2, t2, &n2, c2,
                                                 kCtlCap, a2, kCtlCap, b2, kCtlCap) == 0);
    FUZZ_CHECK(q1 == p1 && q2 == p2 && n2 == n && strcmp(t2, text) == 0);
    // Only the first n entries were written by the reads; the rest of these arrays is
    // uninitialised and must stay out of the comparison. For n = 3 this covers 3 bytes of c and 24
    // bytes each of a and b.
    FUZZ_CHECK(memcmp(c, c2, n) == 0 && memcmp(a, a2, n * 8u) == 0 && memcmp(b, b2, n * 8u) == 0);
}

// This parser reports twice, through its return value and through rc_out, and the checks tie the
// two together before the values are used for the round trip.
void check_suspend(const wm_fuzz::Input& in)
{
    // rc_out starts at 1, which is neither accepted outcome, so a parser that forgot to set it
    // would fail the check below.
    int32_t p1 = 0, p3 = 0, rc_out = 1;
    uint16_t n = 0;
    char text[17];
    int64_t a[kCtlCap], b[kCtlCap];
    const int32_t rc = nmsg_udp_parse_check_suspend_msg(in.msg.data(), in.n, &p1, text, &p3, &n,
                                                        a, kCtlCap, b, kCtlCap, &rc_out);
    // The one case where the two results may differ: a length of 70 is returned although rc_out
    // says the message is invalid. The other outputs are not used then.
    if (rc == 70 && rc_out == NMSG_INVALID_MSG)
        return;
    // Otherwise they must agree: a refusal shows in both, and a returned length goes with rc_out
    // of 0.
    FUZZ_CHECK(rc == NMSG_INVALID_MSG ? rc_out == NMSG_INVALID_MSG : rc_out == 0);
    wm_fuzz::check_len(rc, in.n);
    if (rc < 0)
        return;
    // The length must cover the fields that were read: 76 bytes, the text, and 16 for a pair from
    // a and b. A text of 5 characters with 2 pairs needs at least 113. It is a lower bound, so a
    // longer message passes.
    FUZZ_CHECK(n <= kCtlCap && (uint32_t)rc >= 76 + strlen(text) + 16u * n);
    // Holds the largest refill that the checks above allow: 76 bytes, 16 characters of text and 8
    // pairs, 220 bytes together.
    uint8_t again[76 + 16 + kCtlCap * 16];
    const int32_t len = nmsg_udp_fill_check_suspend_msg(again, sizeof again, 225, 0, nullptr, p1,
                                                        text, p3, n, a, b);
    int32_t q1, q3, r2 = 1;
    uint16_t n2;
    char t2[17];
    int64_t a2[kCtlCap], b2[kCtlCap];
    FUZZ_CHECK(nmsg_udp_parse_check_suspend_msg(again, (uint32_t)len, &q1, t2, &q3, &n2, a2, kCtlCap,
                                                b2, kCtlCap, &r2) == len);
    FUZZ_CHECK(r2 == 0 && q1 == p1 && q3 == p3 && n2 == n && strcmp(t2, text) == 0);
    FUZZ_CHECK(memcmp(a, a2, n * 8u) == 0 && memcmp(b, b2, n * 8u) == 0);
}

// The names, the texts and the four rows of w are parallel arrays: index i belongs to the same
// entry in each, and n counts them all.
void raft(const wm_fuzz::Input& in)
{
    std::vector<char> names(kCtlCap * 17), texts(kCtlCap * 65);
    int32_t w[4][kCtlCap];
    int32_t q1 = 0, q2 = 0, q3 = 0;
    uint32_t n = 0;
    const int32_t rc = nmsg_udp_get_mraft_info(in.msg.data(), in.n, (char(*)[17])names.data(),
                                               kCtlCap, (char(*)[65])texts.data(), kCtlCap, w[0], kCtlCap,
                                               w[1], kCtlCap, w[2], kCtlCap, w[3], kCtlCap, &q1, &q2, &n,
                                               &q3);
    wm_fuzz::check_len(rc, in.n);
    if (rc < 0)
        return;
    // q3 arrives in an int32_t but the fill takes a uint8_t; the range check ensures that the cast
    // below loses nothing.
    FUZZ_CHECK(n <= kCtlCap && q3 >= 0 && q3 <= 255);
    // The buffer has exactly the length that was read, so the refill has to manage with no more
    // room than the message itself took.
    std::vector<uint8_t> again((size_t)rc);
    const int32_t len = nmsg_udp_fill_mraft_info(
        again.data(), (uint32_t)again.size(), (const char(*)[17])names.data(),
        (const char(*)[65])texts.data(), w[0], w[1], w[2], w[3], q1, q2, n, (uint8_t)q3);
    // The refill may be shorter than the original, so the values are compared after a second read
    // and not the bytes.
    FUZZ_CHECK(len > 0 && len <= rc);
    std::vector<char> names2(kCtlCap * 17), texts2(kCtlCap * 65);
    int32_t v[4][kCtlCap], r1, r2, r3;
    uint32_t n2;
    FUZZ_CHECK(nmsg_udp_get_mraft_info(again.data(), (uint32_t)len, (char(*)[17])names2.data(),
                                       kCtlCap, (char(*)[65])texts2.data(), kCtlCap, v[0], kCtlCap, v[1],
                                       kCtlCap, v[2], kCtlCap, v[3], kCtlCap, &r1, &r2, &n2, &r3) == len);
    FUZZ_CHECK(n2 == n && r1 == q1 && r2 == q2 && r3 == q3);
    for (uint32_t i = 0; i < n; ++i) {
        FUZZ_CHECK(strcmp(&names[i * 17], &names2[i * 17]) == 0);
        FUZZ_CHECK(strcmp(&texts[i * 65], &texts2[i * 65]) == 0);
        for (int j = 0; j < 4; ++j)
            FUZZ_CHECK(w[j][i] == v[j][i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wm_fuzz::Input in;
    if (!wm_fuzz::split(data, size, in))
        return 0;
    // The remainder picks the case and the top bit picks between two readers within some of them.
    // Both halves reach the same remainders: 0 and 135 both lead to case 0, the first with the bit
    // clear and the second with it set.
    switch (in.which % 9) {
    case 0: {
        // Only the reader chosen by the top bit fills the third element; the other leaves it
        // unset, so it must not be looked at here.
        int32_t p[3];
        const int32_t rc = (in.which & 0x80) ? nmsg_udp_get_dw_stat_msg(in.msg.data(), in.n, &p[0],
                                                                        &p[1], &p[2])
                                             : nmsg_udp_get_clear_msg(in.msg.data(), in.n, &p[0],
                                                                      &p[1]);
        FUZZ_CHECK(rc == 0 || rc == NMSG_INVALID_MSG);
        if (rc == 0)
            wm_fuzz::check_msg_len(in.msg, in.n);
        break;
    }
    case 1: {
        uint32_t len = 0, offset = 0;
        const int32_t rc = (in.which & 0x80)
                               ? nmsg_udp_get_mpp_ctl_info_len(in.msg.data(), in.n, &len, nullptr)
                               : nmsg_udp_get_mppctl_update_msg(in.msg.data(), in.n, nullptr, &len,
                                                                &offset);
        FUZZ_CHECK(rc == 0 || rc == NMSG_INVALID_MSG);
        if (rc == 0) {
            wm_fuzz::check_msg_len(in.msg, in.n);
            // The data have to end within the input. One reader reports no offset, and its data
            // are taken to start at 70; the other gives the offset itself. The sum is made in 64
            // bits because it could wrap in 32: offset 80 with length 0xFFFFFFF0 would come out as
            // 64 and pass.
            FUZZ_CHECK((uint64_t)(in.which & 0x80 ? 70 : offset) + len <= in.n);
        }
        break;
    }
    case 2:
        sql(in);
        break;
    case 3:
        march(in);
        break;
    case 4:
        last_log_buf(in);
        break;
    // The two readers share one output shape, a number and a text in a 17-byte slot, so one set of
    // checks serves both.
    case 5: {
        int32_t p1;
        char text[17];
        const int32_t rc = (in.which & 0x80)
                               ? nmsg_udp_get_recovery_msg(in.msg.data(), in.n, &p1, text)
                               : nmsg_udp_get_arch_send_pll_msg(in.msg.data(), in.n, &p1, text);
        FUZZ_CHECK(rc == 0 || rc == NMSG_INVALID_MSG);
        if (rc == 0)
            wm_fuzz::check_text(text, 17);
        break;
    }
    case 6:
        check_suspend(in);
        break;
    case 7:
        raft(in);
        break;
    // Remainder 8. These readers give back a single number and no text or count, so only the
    // result code is checked.
    default: {
        int32_t p1;
        const int32_t rc = (in.which & 0x80)
                               ? nmsg_udp_get_chk_login_msg(in.msg.data(), in.n, &p1)
                               : nmsg_udp_get_inst_shutdown_msg(in.msg.data(), in.n, &p1);
        FUZZ_CHECK(rc == 0 || rc == NMSG_INVALID_MSG);
        break;
    }
    }
    return 0;
}
