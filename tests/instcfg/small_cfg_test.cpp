/* zqradius.ini and zqap.ini: values read into their records, the RADIUS
   getter refusing before a load, texts that do not fit refused, and the
   auxiliary process's ranges, file checks and refusals. */
#include <gtest/gtest.h>

#include <string>

#include "base/ini_para_no.h"
#include "instcfg/small_cfg.h"
#include "mal_fixture.h"

namespace ziz_test {
namespace {

// Checks the loaders of zqradius.ini and zqap.ini through the values their getters answer.
// radius() and ap() write a file, run the loader with stderr captured, keep what it printed in
// console_ and return its code. The loaded records outlive the call, so a getter answers for the
// latest load, and console_ likewise holds the latest output.
class SmallCfgTest : public MalRecordTest {
protected:
    int32_t radius(const std::string& text)
    {
        dir_.write("zqradius.ini", text);
        testing::internal::CaptureStderr();
        const int32_t rc = radius_cfg_sys_init(&env_);
        console_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    // The name can be changed to try a file the loader does not accept. 5000 is the port passed in
    // by the caller, which AP_PORT in the file overrides.
    int32_t ap(const std::string& text, const char* name = "zqap.ini")
    {
        const std::string path = dir_.write(name, text);
        testing::internal::CaptureStderr();
        const int32_t rc = zqap_cfg_init(&env_, path.c_str(), 5000);
        console_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    std::string console_;
};

TEST_F(SmallCfgTest, RadiusSettings)
{
    char server[RADIUS_SERVER_SIZE] = "";
    ASSERT_EQ(radius_cfg_sys_init(&env_), 0) << "no file, nothing loaded";
    EXPECT_EQ(radius_cfg_get_value(RADIUS_ITEM_SERVER, server), -992);

    // A section header is passed over and keys match without case. The port is read up to the
    // first character that is no digit, so 1812x gives 1812, and the quotes keep the ";" inside
    // the secret.
    ASSERT_EQ(radius(";r\n[any]\nradius_server = 10.1.1.1\nRADIUS_PORT = 1812x\nRADIUS_SECRET = 's;x'\n"), 0);
    EXPECT_EQ(radius_cfg_get_value(RADIUS_ITEM_SERVER, server), 0);
    EXPECT_STREQ(server, "10.1.1.1");
    uint32_t port = 0;
    EXPECT_EQ(radius_cfg_get_value(RADIUS_ITEM_PORT, &port), 0);
    EXPECT_EQ(port, 1812u);
    char secret[RADIUS_SECRET_SIZE] = "";
    EXPECT_EQ(radius_cfg_get_value(RADIUS_ITEM_SECRET, secret), 0);
    EXPECT_STREQ(secret, "s;x");
    EXPECT_EQ(radius_cfg_get_value(3, secret), -802);

    // A server name of 131 characters fits and one of 132 does not: it is refused, not cut.
    struct Case {
        std::string text;
        int32_t code;
    } cases[] = {{"RADIUS_SERVER = " + std::string(131, 's') + "\n", 0},
                 {"RADIUS_SERVER = " + std::string(132, 's') + "\n", -803},
                 {"RADIUS_SECRET = " + std::string(1028, 'k') + "\n", -803},
                 {"RADIUS_HOST = h\n", -802}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        EXPECT_EQ(radius(c.text), c.code);
        // A failed load also withdraws the earlier values: after the first case succeeds, the
        // second makes the getter answer -992 again.
        EXPECT_EQ(radius_cfg_get_value(RADIUS_ITEM_SERVER, server), c.code == 0 ? 0 : -992);
        EXPECT_EQ(console_.find("kkkk"), std::string::npos) << "the secret is never shown";
    }
}

TEST_F(SmallCfgTest, AuxiliaryProcessSettings)
{
    // Hexadecimal is accepted, 0x1400 being 5120, and so is a key in lower case.
    ASSERT_EQ(ap("AP_PORT = 0x1400\nAP_LOG_FLAG = 1\nAP_LOG_SIZE = 0\nap_log_switch_mode = 2\n"), 0) << console_;
    EXPECT_EQ(zqap_cfg_get_port_num(), 5120u);
    EXPECT_EQ(zqap_cfg_get_log_flag(), 1u);
    EXPECT_EQ(zqap_cfg_get_sys()->log_size, 0u);
    EXPECT_EQ(zqap_cfg_get_sys()->log_switch_mode, 2u);
    EXPECT_EQ(std::string(zqap_cfg_get_zqap_ini()), dir_.file("zqap.ini"));

    // A log size of 0 is accepted although 32 is too small, so 0 stands apart from the range that
    // 64 lies in. Unlike zqradius.ini, a section header is an error here, -803, and an unknown key
    // gives -802.
    struct Case {
        const char* text;
        int32_t code;
    } cases[] = {{"AP_LOG_SIZE = 32\n", -803},  {"AP_LOG_SIZE = 64\n", 0},      {"AP_LOG_SIZE = 2049\n", -803},
                 {"AP_PORT = 80\n", -803},      {"AP_PORT = 65535\n", -803},    {"AP_LOG_FLAG = x\n", -803},
                 {"AP_LOG_FLAG = -1\n", -803}, {"AP_LOG_SWITCH_MODE = 3\n", -803}, {"AP_HOST = h\n", -802},
                 {"[AP]\nAP_PORT = 5000\n", -803}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ap(c.text), c.code);
        if (c.code != 0) {
            EXPECT_NE(console_.find("zqap_ini read error! code:" + std::to_string(c.code) + "\n"), std::string::npos);
        }
    }
    // The file name itself is checked: anything but zqap.ini here gives -103 and a message of its
    // own. A path that cannot be opened gives -802, while a null path is no error.
    EXPECT_EQ(ap("AP_PORT = 5000\n", "other.ini"), -103);
    EXPECT_EQ(console_, "Invalid zqap_ini file path.\n");
    EXPECT_EQ(zqap_cfg_init(&env_, dir_.file("none/zqap.ini").c_str(), 5000), -802);
    EXPECT_EQ(zqap_cfg_init(&env_, nullptr, 5001), 0);
    EXPECT_EQ(zqap_cfg_get_port_num(), 5001u) << "the port given stands without a file";
}

} // namespace
} // namespace ziz_test
