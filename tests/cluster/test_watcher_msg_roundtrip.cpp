/* Every kind that carries texts, filled and read back with a typical text,
   the fullest text its field takes, and absent texts: one table, each row
   filling a message or block and reading it back into outputs of exactly
   the size the text needs. */
#include "test_watcher_msg_support.h"

#include <functional>

namespace {

using namespace wm_test;

// Sends a text through each row of a table and expects the same text back. A row is a label, a
// limit and a function that fills a message with the text, reads it again and returns what it
// read; the test runs each row with a short text, one at the limit and an absent one. text_for and
// arg make the text, exact makes outputs without spare room, and most rows also check the total
// length as a fixed part plus the text. An absent text has to come back as an empty one.
enum class Variant { typical, full, absent };

/* The text a row sends for a field that takes at most max bytes (0: any). */
std::string text_for(Variant v, uint32_t max)
{
    switch (v) {
    case Variant::typical:
        return "inst_07";
    case Variant::full:
        // A limit of 0 means the field is not bounded here, and 700 characters serve as the long
        // text. The canvases in those rows are sized for it, so raising 700 means enlarging them.
        return std::string(max != 0 ? max : 700, 'F');
    default:
        return std::string();
    }
}

// The pointer borrows from s, so the string must outlive the row's call. Absent gives null and not
// an empty string, which puts the writers' handling of null to the test.
const char* arg(Variant v, const std::string& s)
{
    return v == Variant::absent ? nullptr : s.c_str();
}

/* A heap buffer of exactly n bytes (ASan sees a byte past it). */
std::vector<char> exact(size_t n)
{
    // The fill is '?' and not zero, so the text ends where it should only if the reader writes the
    // closing zero.
    return std::vector<char>(n, '?');
}

struct Row {
    const char* kind;
    // Rows with a limit size their outputs from it, 16 characters needing 17 bytes, so the two
    // have to change together.
    uint32_t max;
    /* Fills with text t (null: absent), reads back; returns what was read. */
    std::function<std::string(const char* t, uint32_t len)> trip;
};

// Stamps the length the writer answered into the message before it is read back.
std::string whole(Bytes& buf, int32_t len)
{
    EXPECT_GT(len, 0);
    nmsg_udp_set_len(buf.data(), (uint32_t)len);
    return std::string();
}

// Checks inside the rows use EXPECT, because a failed ASSERT returns without a value and these
// functions return a string. Readers get null for the outputs a row does not look at.
const Row kRows[] = {
    {"new server information", 64,
     [](const char* t, uint32_t) {
         Bytes m = canvas(600);
         // t goes in twice, as the name and as the longer text; only the longer one, with room for
         // 64 characters, is read back.
         nmsg_udp_fill_svr_info_new(m.data(), (uint32_t)m.size(), 48, 0, t, 1, 2, 3, 4, 5, 6, 7, 8,
                                    9, 10, 11, 12, 13, t, 15);
         auto out = exact(65);
         // The reader answers 512 however short the text is, so this kind has a fixed size.
         EXPECT_EQ(nmsg_udp_get_svr_info_new(m.data(), 512, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             out.data(), nullptr),
                   512);
         return std::string(out.data());
     }},
    {"public key", 16,
     [](const char* t, uint32_t) {
         Bytes m = canvas(200);
         const uint8_t key[64] = {9};
         const int32_t len =
             nmsg_udp_fill_pub_key_info(m.data(), (uint32_t)m.size(), 45, 0, t, t, key);
         auto out = exact(17);
         uint8_t k[64];
         // This reader answers 0 for success and not a length.
         EXPECT_EQ(nmsg_udp_get_pub_key_info(m.data(), (uint32_t)len, out.data(), k), 0);
         return std::string(out.data());
     }},
    {"log information", 0,
     [](const char* t, uint32_t l) {
         Bytes m = canvas(2000);
         const int32_t len = nmsg_udp_fill_log_info(m.data(), (uint32_t)m.size(), 45, 0, t, t, t);
         auto first = exact(17), second = exact(l + 1);
         uint32_t len2 = 0;
         EXPECT_EQ(nmsg_udp_get_log_info(m.data(), (uint32_t)len, first.data(), &len2,
                                         second.data(), l + 1),
                   0);
         // The first text is kept to 16 characters while the second travels whole: of 700 sent in
         // each, 16 and 700 come back.
         EXPECT_EQ(std::string(first.data()), std::string(second.data()).substr(0, 16));
         EXPECT_EQ(len2, l);
         return std::string(second.data());
     }},
    {"watch global", 0,
     [](const char* t, uint32_t l) {
         Bytes m = canvas(5000);
         const char zone[24] = {};
         const int32_t len =
             nmsg_udp_fill_watch_global_msg(m.data(), (uint32_t)m.size(), 1, 0, t, t, zone, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0, 0, 0, 0, t, t, t, 0, 0, 0, t, t, 0);
         // Six texts vary in length besides the name in the header: 146 + 6 * 7 = 188 for the
         // typical text and 146 + 6 * 700 = 4,346 for the full one, which the 5,000-byte canvas
         // holds.
         EXPECT_EQ(len, 146 + 6 * (int32_t)l);
         whole(m, len);
         // Each output has l + 1 bytes, the least that holds the text and its closing zero.
         std::vector<std::vector<char>> o(6, exact(l + 1));
         char p2[25];
         EXPECT_EQ(nmsg_udp_get_watch_global_msg(m.data(), (uint32_t)len, nullptr, nullptr,
                                                 nullptr, o[0].data(), l + 1, p2, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 o[1].data(), l + 1, o[2].data(), l + 1,
                                                 o[3].data(), l + 1, nullptr, nullptr, nullptr,
                                                 o[4].data(), l + 1, o[5].data(), l + 1, nullptr),
                   len);
         // Comparing with the first output is enough, since the first is returned and checked
         // against the text that was sent.
         for (int i = 1; i < 6; ++i)
             EXPECT_EQ(std::string(o[i].data()), std::string(o[0].data()));
         return std::string(o[0].data());
     }},
    {"primary global", 0,
     [](const char* t, uint32_t l) {
         Bytes m = canvas(1000);
         const int32_t len =
             nmsg_udp_fill_primary_global_msg(m.data(), (uint32_t)m.size(), 1, t, 2, 3, 4, 5);
         // The typical text makes 13 + 7 = 20 bytes, and the reader has to answer the same number.
         EXPECT_EQ(len, 13 + (int32_t)l);
         auto out = exact(l + 1);
         EXPECT_EQ(nmsg_udp_get_primary_global_msg(m.data(), (uint32_t)len, nullptr, out.data(),
                                                   l + 1, nullptr, nullptr, nullptr, nullptr),
                   len);
         return std::string(out.data());
     }},
    {"watch endpoint", 0,
     [](const char* t, uint32_t l) {
         Bytes m = canvas(2000);
         const int32_t len = nmsg_udp_fill_watch_ep_msg(m.data(), (uint32_t)m.size(), t, 0, 0, 0, 0,
                                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, t);
         // Both texts count, so the full variant takes 58 + 2 * 700 = 1,458 bytes.
         EXPECT_EQ(len, 58 + 2 * (int32_t)l);
         auto a = exact(l + 1), b = exact(l + 1);
         EXPECT_EQ(nmsg_udp_get_watch_ep_msg(m.data(), (uint32_t)len, a.data(), l + 1, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, b.data(), l + 1),
                   len);
         EXPECT_EQ(std::string(a.data()), std::string(b.data()));
         return std::string(a.data());
     }},
    {"primary endpoint", 0,
     [](const char* t, uint32_t l) {
         Bytes m = canvas(1000);
         const int32_t len =
             nmsg_udp_fill_primary_ep_msg(m.data(), (uint32_t)m.size(), t, 0, 0, 0, 0, 0, 0, 0, 0);
         auto out = exact(l + 1);
         // Here the length is checked on the reader's side: 38 + 7 = 45 for the typical text and
         // 38 for an absent one.
         EXPECT_EQ(nmsg_udp_get_primary_ep_msg(m.data(), (uint32_t)len, out.data(), l + 1,
                                               nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr),
                   38 + (int32_t)l);
         return std::string(out.data());
     }},
    {"archive send block", 519,
     [](const char* t, uint32_t l) {
         Bytes m = canvas(1000);
         const int32_t len =
             nmsg_udp_arch_send_info_fill(m.data(), (uint32_t)m.size(), 0, 0, t, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
         // The fullest text gives 147 + 519 = 666 bytes and needs all 520 bytes of out.
         EXPECT_EQ(len, 147 + (int32_t)l);
         auto out = exact(520);
         EXPECT_EQ(nmsg_udp_arch_send_info_get(m.data(), (uint32_t)len, nullptr, nullptr,
                                               out.data(), nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr),
                   len);
         return std::string(out.data());
     }},
    {"last recovery", 512,
     [](const char* t, uint32_t l) {
         Bytes m = canvas(1000);
         // The writer wants an array of 513-byte rows, so the text is copied into one zeroed row
         // and cast. At most 512 characters go in, which leaves the last byte as the closing zero.
         std::vector<char> slot(513, 0);
         if (t != nullptr)
             memcpy(slot.data(), t, l);
         const int64_t a = 1;
         const int32_t b = 2;
         // An absent text is passed as a null array, not as an empty row.
         const int32_t len = nmsg_udp_fill_last_recov_info(
             m.data(), (uint32_t)m.size(), 1, nullptr, &a, &b, &b, &b,
             t != nullptr ? (const char(*)[513])slot.data() : nullptr);
         // One entry takes 26 bytes and its text, so 26 when the text is absent and 538 at most.
         EXPECT_EQ(len, 2 + 24 + (int32_t)l);
         std::vector<char> out(513, 0);
         // The lists that are not wanted are null with a capacity of 0; the text list has room for
         // one row.
         EXPECT_EQ(nmsg_udp_get_last_recov_info(m.data(), (uint32_t)len, nullptr, nullptr,
                                                nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                                                (char(*)[513])out.data(), 1),
                   len);
         return std::string(out.data());
     }},
    {"monitor", 0,
     [](const char* t, uint32_t l) {
         Bytes m = canvas(3000);
         // t fills every text of the message and also p12, where it counts as l plain bytes.
         const int32_t len = nmsg_udp_fill_monitor_msg(m.data(), (uint32_t)m.size(), t, t,
                                                       (uint16_t)l, (uint16_t)l, nullptr, 0, 0, 0,
                                                       0, 0, 201, t, t, 0, 0, 0, 0, t, t, l, t, 0);
         // Four texts are carried in full, the two data texts, p11 and p12, and 6 is the
         // envelope's own share. The full variant comes to 192 + 2,800 + 6 = 2,998, just inside
         // the canvas of 3,000, so a longer text needs a larger canvas.
         EXPECT_EQ(len, 192 + 4 * (int32_t)l + 6);
         EXPECT_EQ(nmsg_udp_unenvelope(m.data(), (uint32_t)len), 0);
         auto d1 = exact(l + 1), d2 = exact(l + 1), p11 = exact(l + 1), p12 = exact(l + 1);
         char p5[17], p10[65];
         EXPECT_EQ(nmsg_udp_get_monitor_msg(m.data(), (uint32_t)len, d1.data(), l + 1, d2.data(),
                                            l + 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            p5, nullptr, nullptr, nullptr, nullptr, p10,
                                            p11.data(), l + 1, nullptr, nullptr, p12.data(), l),
                   0);
         const std::string s(p11.data());
         EXPECT_EQ(std::string(d1.data()), s);
         EXPECT_EQ(std::string(d2.data()), s);
         // p12 comes back without a closing zero, so its string is built from the length.
         EXPECT_EQ(std::string(p12.data(), l), s);
         // p5 and p10 are fixed fields that cut a longer text, to 16 and 64 characters.
         EXPECT_EQ(std::string(p5), s.substr(0, 16));
         EXPECT_EQ(std::string(p10), s.substr(0, 64));
         return s;
     }},
    {"monitor confirmation", 16,
     [](const char* t, uint32_t) {
         Bytes m = canvas(200);
         // The size is 128 whatever the text, because the text sits in a fixed field.
         EXPECT_EQ(nmsg_udp_fill_monitor_confirm_msg(m.data(), (uint32_t)m.size(), 0, 46, t, t, 0),
                   128);
         whole(m, 128);
         auto out = exact(17);
         EXPECT_EQ(nmsg_udp_get_monitor_confirm_msg(m.data(), 128, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr, out.data(), nullptr),
                   0);
         return std::string(out.data());
     }},
    {"group monitor", 0,
     [](const char* t, uint32_t l) {
         Bytes m = canvas(1000);
         const int32_t len =
             nmsg_udp_fill_gmon_msg(m.data(), (uint32_t)m.size(), 218, 0, 0, 0, 0, t, t, l);
         // The writer counts the 6 bytes of envelope and the reader does not, hence 138 + l here
         // and 132 + l below.
         EXPECT_EQ(len, 138 + (int32_t)l);
         EXPECT_EQ(nmsg_udp_unenvelope(m.data(), (uint32_t)len), 0);
         auto out = exact(l + 1);
         // This row sends lengths of 7, 700 and 0, so a leftover 99 would show that the reader
         // skipped the output.
         uint32_t got = 99;
         EXPECT_EQ(nmsg_udp_get_gmon_msg(m.data(), (uint32_t)len, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, out.data(), l + 1, &got),
                   132 + (int32_t)l);
         EXPECT_EQ(got, l);
         return std::string(out.data());
     }},
    {"SQL", 512,
     [](const char* t, uint32_t l) {
         Bytes m = canvas(1000);
         // An absent text is passed as an empty string, so this row does not hand the writer a
         // null text.
         const int32_t len = nmsg_udp_fill_sql_msg(m.data(), (uint32_t)m.size(), 1, 0, nullptr, 0,
                                                   t != nullptr ? t : "");
         EXPECT_EQ(len, 70 + (int32_t)l);
         auto out = exact(513);
         EXPECT_EQ(nmsg_udp_get_dw_sql_msg(m.data(), (uint32_t)len, nullptr, out.data(), nullptr),
                   0);
         return std::string(out.data());
     }},
    {"change MARCH", 16,
     [](const char* t, uint32_t l) {
         Bytes m = canvas(200);
         // One zeroed row of 17 bytes takes up to 16 characters and keeps its closing zero.
         std::vector<char> slot(17, 0);
         if (t != nullptr)
             memcpy(slot.data(), t, l);
         const int32_t len = nmsg_udp_fill_chg_march_msg(
             m.data(), (uint32_t)m.size(), 100, 0, nullptr, 0, 0, 0, 1,
             t != nullptr ? (const char(*)[17])slot.data() : nullptr);
         // A single name takes the message from 77 bytes to at most 93.
         EXPECT_EQ(len, 77 + (int32_t)l);
         auto out = exact(17);
         EXPECT_EQ(nmsg_udp_get_chg_march_msg(m.data(), (uint32_t)len, nullptr, nullptr, nullptr,
                                              nullptr, (char(*)[17])out.data(), 1),
                   0);
         return std::string(out.data());
     }},
    {"last log buffer", 16,
     [](const char* t, uint32_t l) {
         Bytes m = canvas(200);
         // The lists are null with a count of 0, so only the text adds to the 74 fixed bytes.
         const int32_t len = nmsg_udp_mdw_fill_last_log_buf_msg(
             m.data(), (uint32_t)m.size(), 103, 0, nullptr, 0, 0, t, 0, nullptr, nullptr, nullptr);
         EXPECT_EQ(len, 74 + (int32_t)l);
         auto out = exact(17);
         EXPECT_EQ(nmsg_udp_mdw_get_last_log_buf_msg(m.data(), (uint32_t)len, nullptr, nullptr,
                                                     out.data(), nullptr, nullptr, 0, nullptr, 0,
                                                     nullptr, 0),
                   0);
         return std::string(out.data());
     }},
    {"recovery", 16,
     [](const char* t, uint32_t l) {
         Bytes m = canvas(200);
         const int32_t len =
             nmsg_udp_fill_recovery_msg(m.data(), (uint32_t)m.size(), 241, 0, nullptr, 0, t);
         // The null name in the header adds nothing and takes nothing away: 70 + 7 = 77 for the
         // typical text.
         EXPECT_EQ(len, 70 + (int32_t)l);
         auto out = exact(17);
         EXPECT_EQ(nmsg_udp_get_recovery_msg(m.data(), (uint32_t)len, nullptr, out.data()), 0);
         return std::string(out.data());
     }},
    {"check suspend", 16,
     [](const char* t, uint32_t l) {
         Bytes m = canvas(200);
         const int32_t len = nmsg_udp_fill_check_suspend_msg(m.data(), (uint32_t)m.size(), 225, 0,
                                                             nullptr, 0, t, 0, 0, nullptr, nullptr);
         auto out = exact(17);
         // rc starts at 1 so that the 0 expected below must come from the reader, which reports
         // its result there and answers the length it consumed.
         int32_t rc = 1;
         EXPECT_EQ(nmsg_udp_parse_check_suspend_msg(m.data(), (uint32_t)len, nullptr, out.data(),
                                                    nullptr, nullptr, nullptr, 0, nullptr, 0,
                                                    &rc),
                   76 + (int32_t)l);
         EXPECT_EQ(rc, 0);
         return std::string(out.data());
     }},
    {"Raft members", 16,
     [](const char* t, uint32_t l) {
         Bytes m = canvas(300);
         std::vector<char> name(17, 0), text(65, 0);
         if (t != nullptr) {
             // l is at most 16 here, so both copies leave a closing zero. An absent text leaves
             // both rows empty, and the writer still gets valid arrays.
             memcpy(name.data(), t, l);
             memcpy(text.data(), t, l);
         }
         const int32_t w = 1;
         const int32_t len =
             nmsg_udp_fill_mraft_info(m.data(), (uint32_t)m.size(), (const char(*)[17])name.data(),
                                      (const char(*)[65])text.data(), &w, &w, &w, &w, 0, 0, 1, 0);
         // One member with both texts at full length gives 4 + 20 + 2 * 16 + 9 = 65 bytes.
         EXPECT_EQ(len, 4 + 20 + 2 * (int32_t)l + 9);
         auto n_out = exact(17), t_out = exact(65);
         EXPECT_EQ(nmsg_udp_get_mraft_info(m.data(), (uint32_t)len, (char(*)[17])n_out.data(), 1,
                                           (char(*)[65])t_out.data(), 1, nullptr, 0, nullptr, 0,
                                           nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr,
                                           nullptr),
                   len);
         // Only the name is returned and checked by the test, so the second text is held against
         // it here.
         EXPECT_EQ(std::string(n_out.data()), std::string(t_out.data()));
         return std::string(n_out.data());
     }},
};

TEST(WatcherMsgRoundTrip, TextsTypicalFullAndAbsent)
{
    for (const Row& row : kRows) {
        for (Variant v : {Variant::typical, Variant::full, Variant::absent}) {
            // The string is kept in a variable because arg hands out a pointer into it.
            const std::string text = text_for(v, row.max);
            // A failure inside a row is reported with the row's label and the variant as a number:
            // 0 typical, 1 full, 2 absent.
            SCOPED_TRACE(std::string(row.kind) + " / " + std::to_string((int)v));
            // For the absent variant the argument is null and text is empty, so the row must
            // return an empty string.
            EXPECT_EQ(row.trip(arg(v, text), (uint32_t)text.size()), text);
        }
    }
}

}  // namespace
