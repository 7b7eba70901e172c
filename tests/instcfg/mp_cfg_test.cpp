/* mp.ini: instances read and refused (ten sections, a name twice, a bad
   port, a host too long), a bracketed IPv6 host stored bare, the message
   form against bytes typed by hand, decoding refusing what does not fit,
   and the rewrite on refresh. */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "instcfg/mp_cfg.h"
#include "mal_fixture.h"
#include "room_check.h"

namespace ziz_test {
namespace {

// Checks how the MP instance settings travel between the text of mp.ini, the record in memory and
// the binary message. init() writes a text into the test's folder, loads it with mp_cfg_sys_init
// and keeps what went to stderr in console_, so that a case can check the code and the wording
// together. The message tests build local records and load no file. The refresh test joins the two
// sides: it writes the file from a local record, loads it again through init() and reads the live
// record.
class MpTest : public MalRecordTest {
protected:
    int32_t init(const std::string& text)
    {
        dir_.write("mp.ini", text);
        testing::internal::CaptureStderr();
        const int32_t rc = mp_cfg_sys_init(&env_, nullptr);
        console_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    std::string console_;
};

TEST_F(MpTest, InstancesReadAndRefused)
{
    ASSERT_EQ(init("MP_RECONN_TIMEOUT = 0\n[mp1]\nMP_HOST = [::1]\nMP_PORT = 5236\n[mp2]\nMP_HOST = h2\n"), 0)
        << console_;
    EXPECT_EQ(mp_cfg_get_reconn_timeout(), 1u) << "0 is stored as 1";
    ASSERT_EQ(mp_cfg_sys_get()->n_inst, 2u);
    // Section names are stored in upper case, which is why [a] and [A] clash in the cases below.
    EXPECT_STREQ(mp_cfg_get(0)->name, "MP1");
    EXPECT_STREQ(mp_cfg_get(0)->host, "::1");
    EXPECT_EQ(mp_cfg_get(0)->port, 5236u);
    EXPECT_EQ(mp_cfg_get(2), nullptr);

    std::string ten;
    for (int i = 0; i < 10; i++)
        ten += "[m" + std::to_string(i) + "]\n";
    // In the third text [a] appears once, but an instance key before the first section already
    // makes it a duplicate. Port 65535 fits 16 bits and is refused with the same code as 80.
    struct Case {
        std::string text;
        int32_t code;
        const char* console;
    } cases[] = {
        {ten, -2206, "Too many mp config in "},
        {"[a]\n[A]\n", -801, "[A] is duplicated in "},
        {"MP_HOST = h\n[a]\n", -801, "[a] is duplicated in "},
        {"[a]\nMP_PORT = 80\n", -2129, ""},
        {"[a]\nMP_PORT = 65535\n", -2129, ""},
        {"[a]\nMP_PORT = x\n", -803, ""},
        {"[a]\nMP_HOST = " + std::string(65, 'h') + "\n", -803, ""},
        {"[a]\nMP_HOST = [" + std::string(64, 'h') + "]\n", -803, ""},
        {"[a]\nMP_RECONN_TIMEOUT = 4294967295\n", -803, ""},
        {"[a]\nMAL_PORT = 5\n", -802, ""},
        {"[a]\nNOT_A_KEY = 5\n", -802, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 30));
        EXPECT_EQ(init(c.text), c.code);
        EXPECT_NE(console_.find(c.console), std::string::npos) << console_;
    }
    // 64 characters is the longest host. The bracketed host above also has 64 inside, but 66 as
    // typed, and is refused.
    EXPECT_EQ(init("[a]\nMP_HOST = " + std::string(64, 'h') + "\n"), 0);
}

TEST_F(MpTest, MessageForm)
{
    mp_cfg_sys r{};
    r.reconn_timeout = 30;
    ASSERT_EQ(mp_cfg_inst_create2(&r, "a", "h1", 5236), 0);
    ASSERT_EQ(mp_cfg_inst_create2(&r, "bb", "h22", 5237), 1);
    std::vector<uint8_t> buf(MP_MSG_MAX);
    const uint32_t n = mp_cfg_sys_encode(&r, buf.data(), MP_MSG_MAX);
    // Cut to the length returned, so that the comparison below checks the size as well as the
    // bytes.
    buf.resize(n);
    // Numbers are little-endian: 1e is 30, 02 00 the instance count, and 74 14 is 0x1474 = 5236.
    // Name and host each follow a two-byte length.
    EXPECT_EQ(buf, hex_bytes("1e 00 00 00  02 00"
                             " 01 00 61  02 00 68 31  74 14"
                             " 02 00 62 62  03 00 68 32 32  75 14"));
    mp_cfg_sys back{};
    ASSERT_EQ(mp_cfg_sys_decode(&back, buf.data(), n), 0);
    EXPECT_STREQ(back.insts[1].name, "bb");
    EXPECT_STREQ(back.insts[1].host, "h22");
    EXPECT_EQ(back.insts[1].port, 5237u);

    struct Case {
        const char* what;
        std::string hex;
    } bad[] = {{"short head", "1e 00 00 00 02"},
               {"ten instances", "1e 00 00 00 0a 00"},
               {"count above the bytes", "1e 00 00 00 01 00"},
               {"name past the end", "1e 00 00 00 01 00 05 00 61"},
               {"bytes left over", "1e 00 00 00 00 00 ff"},
               {"bad port", "1e 00 00 00 01 00 01 00 61 01 00 68 50 00"},
               {"host of 65", "1e 00 00 00 01 00 01 00 61 41 00 " + std::string(65, 'h') + " 74 14"}};
    for (const Case& c : bad) {
        SCOPED_TRACE(c.what);
        // 'h' stands for the byte 68 of a long host.
        std::string hex;
        for (char ch : c.hex)
            hex += ch == 'h' ? std::string("68 ") : std::string(1, ch);
        const std::vector<uint8_t> bytes = hex_bytes(hex);
        // The copy starts with the two instances decoded above, so a decoder that stored fields
        // before finishing its checks would fail the memcmp.
        mp_cfg_sys keep = back;
        EXPECT_EQ(mp_cfg_sys_decode(&keep, bytes.data(), static_cast<uint32_t>(bytes.size())), -6006);
        EXPECT_EQ(memcmp(&keep, &back, sizeof keep), 0) << "unchanged";
    }
}

TEST_F(MpTest, TheMessageIsRefusedWhereItDoesNotFit)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> insts;
    } cases[] = {{"no instance", {}},
                 {"two instances", {{"a", "h1"}, {"bb", "h22"}}},
                 {"nine at their widest", std::vector<std::pair<std::string, std::string>>(
                                              MP_INST_MAX, {std::string(128, 'n'), std::string(64, 'h')})}};
    for (const Case& c : cases) {
        mp_cfg_sys r{};
        r.reconn_timeout = 30;
        for (const auto& [name, host] : c.insts)
            mp_cfg_inst_create2(&r, name.c_str(), host.c_str(), 5236);
        const EncodeInto encode = [&r](uint8_t* buf, uint32_t size) { return mp_cfg_sys_encode(&r, buf, size); };
        const std::vector<uint8_t> image = encode_ample(encode, MP_MSG_MAX);
        expect_exact_room(c.what, encode, image);
        // Each instance takes 2 + 128 + 2 + 64 + 2 = 198 bytes. Nine of them after the 6-byte head
        // make 1788, which has to be exactly MP_MSG_MAX.
        if (c.insts.size() == MP_INST_MAX) {
            EXPECT_EQ(image.size(), static_cast<size_t>(MP_MSG_MAX));
        }
    }
}

TEST_F(MpTest, RefreshRewritesTheFile)
{
    mp_cfg_sys r{};
    // An unset timeout is left out of the file: the text expected below goes straight to the
    // section.
    r.reconn_timeout = MP_TIMEOUT_UNSET;
    mp_cfg_inst_create2(&r, "MP1", "h1", 5236);
    testing::internal::CaptureStderr();
    ASSERT_EQ(mp_cfg_sys_refresh(&env_, &r, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mp_cfg_sys_refresh refresh mp.ini\n");
    EXPECT_EQ(read_file(dir_.file("mp.ini")), "\n[MP1]\nMP_HOST                 = h1\nMP_PORT                 = 5236\n");
    r.reconn_timeout = 7;
    testing::internal::CaptureStderr();
    ASSERT_EQ(mp_cfg_sys_refresh(&env_, &r, 1), 0);
    // Ends this capture before init() starts its own, as gtest allows one stderr capture at a
    // time.
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(init(read_file(dir_.file("mp.ini"))), 0);
    EXPECT_EQ(mp_cfg_get_reconn_timeout(), 7u);
    EXPECT_STREQ(mp_cfg_get(0)->host, "h1");
    mp_cfg_sys copy{};
    mp_cfg_sys_get2(&env_, &copy);
    EXPECT_EQ(copy.insts[0].port, 5236u);
}

} // namespace
} // namespace ziz_test
