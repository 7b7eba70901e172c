/* The CSS monitor's file: every key's range and text, the 64-bit OGUID,
   the service addresses with their count and duplicates, and a section
   line in a file that has none. */
#include <gtest/gtest.h>

#include <string>

#include "cluster/cssm_cfg.h"
#include "fake_elog_host.h"
#include "temp_dir.h"

namespace {

// Feeds small files to the CSS monitor's reader and compares the printed text, the returned code
// and the stored fields with what is expected. The printing cases go through this helper, which
// collects the output of one descriptor from a child and appends the return code as a last line,
// so text and code are compared as one string. Stored values are checked by calling the reader
// directly in the test process. Descriptor 2 is the default, and one case listens on 1 instead.
std::string csst_printed(const std::string& path, int fd = 2)
{
    return ziz_test::printed_in_child(
        [&] {
            cssm_cfg_sys sys;
            const int32_t rc = cssm_cfg_sys_init(nullptr, &sys, path.c_str());
            // dprintf writes straight to the descriptor while stdio may still hold text in its
            // buffers, so the flush has to come first to keep the code line last.
            fflush(nullptr);
            dprintf(fd, "=> %d\n", rc);
        },
        fd);
}

TEST(CssmCfg, EveryKeyItsRangeAndText)
{
    ziz_test::TempDir dir;
    struct Case {
        std::string line;
        int32_t code;
        std::string printed;
    } cases[] = {
        {"CSSM_OGUID = 9223372036854775807", 0, ""},
        {"CSSM_OGUID = 9223372036854775808", -803, "Invalid CSSM_OGUID value!\n"},
        {"CSSM_OGUID = -1", -803, ""},
        {"CSSM_LOG_INTERVAL = 1", 0, ""},
        {"CSSM_LOG_INTERVAL = 4", -803, "CSSM_LOG_INTERVAL value is invalid(must be 0 or 1 or 5~3600)!\n"},
        {"CSSM_LOG_INTERVAL = 3601", -803, "CSSM_LOG_INTERVAL value is invalid(must be 0 or 1 or 5~3600)!\n"},
        {"CSSM_LOG_FILE_SIZE = 15", -803, "CSSM_LOG_FILE_SIZE value is invalid(must between 16~2048)!\n"},
        {"CSSM_LOG_SPACE_LIMIT = 100", -803, "CSSM_LOG_SPACE_LIMIT value is invalid(must be 0 or 256~4096)!\n"},
        {"CSSM_LOG_SPACE_LIMIT = 0", 0, ""},
        {"CSSM_MESSAGE_CHECK = 2", -803, "CSSM_MESSAGE_CHECK value is invalid(must be 0 or 1)!\n"},
        {"CSSM_MESSAGE_CHECK = 99999999999", -803, "CSSM_MESSAGE_CHECK value is invalid(must be 0 or 1)!\n"},
        {"CSSM_LOG_PATH = /var/log/cssm/", 0, ""},
        {"CSSM_CSS_IP = 10.0.0.9:65535", -803, ""},
        {"CSSM_CSS_IP = " + std::string(65, 'h') + ":1", -803, ""},
        {"CSSM_CSS_IP = [::1]:7000", 0, ""},
        {"CSSM_LOG_INTERVAL = " + std::string(129, '1'), -803, ""},
        {"MON_DW_IP = 10.0.0.1:1", -802, ""},
        {"NOT_A_KEY = 1", -802, "Invalid para_name:[NOT_A_KEY] or the file contains unrecognized characters!\n"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write("zqcssm.ini", "CSSM_CSS_IP = 10.0.0.1:7000\n" + c.line + "\n");
        // The table holds only the text that comes before the reader's own line. An empty text
        // with a negative code means that the reader's line is all that appears, as for a port of
        // 65535.
        std::string want = c.printed;
        if (c.code < 0)
            want += "Read ini file(" + path + ") error in line 2, code(" + std::to_string(c.code) + ")\n";
        EXPECT_EQ(csst_printed(path), want + "=> " + std::to_string(c.code) + "\n") << c.line;
    }
}

TEST(CssmCfg, StoredValuesAndTheChecksOfTheWhole)
{
    ziz_test::TempDir dir;
    cssm_cfg_sys sys;
    const std::string path = dir.write("zqcssm.ini", "# the cluster\nCSSM_OGUID = 9223372036854775807\n"
                                                     "CSSM_CSS_IP = Host-A:7000\nCSSM_CSS_IP = [fe80::2]:7001\n"
                                                     "CSSM_LOG_PATH = /var/log/cssm/\n");
    ASSERT_EQ(cssm_cfg_sys_init(nullptr, &sys, path.c_str()), 0);
    // The largest signed 64-bit number is kept exactly; the table above shows that one more is
    // refused.
    EXPECT_EQ(sys.oguid, INT64_MAX);
    ASSERT_EQ(sys.n_ip, 2u);
    // The host keeps its case as written, although the duplicate check further down treats HOST
    // and host as equal.
    EXPECT_STREQ(sys.hosts[0], "Host-A");
    // The brackets around an IPv6 address only separate it from the port and are not stored.
    EXPECT_STREQ(sys.hosts[1], "fe80::2");
    EXPECT_EQ(sys.ports[1], 7001);
    // The slash at the end of the configured path is cut off.
    EXPECT_STREQ(sys.log_path, "/var/log/cssm");
    // Neither the interval nor the file size is set in this file, so 1 and 64 are the defaults.
    EXPECT_EQ(sys.log_interval, 1);
    EXPECT_EQ(sys.log_file_size, 64);

    std::string sixteen, seventeen;
    for (int i = 0; i < 17; i++)
        (i < 16 ? sixteen : seventeen) += "CSSM_CSS_IP = h" + std::to_string(i) + ":7000\n";
    struct Case {
        std::string text;
        int fd;
        std::string printed;
        int32_t code;
    } cases[] = {
        {"CSSM_OGUID = 1\n", 1, "the number of CSSM_IP must between 1 and 16 in zqcssm.ini!\n", -803},
        {"CSSM_CSS_IP = HOST:1\nCSSM_CSS_IP = host:1\n", 2, "Has same CSSM_IP value zqcssm.ini!\n", -803},
        {"CSSM_CSS_IP = host:1\nCSSM_CSS_IP = host:2\n", 2, "", 0},
        {sixteen, 2, "", 0},
        {sixteen + seventeen, 2, "Read ini file(@P@) error in line 17, code(-803)\n", -803},
        {"CSSM_CSS_IP = h:1\n[s]\n", 2, "Read ini file(@P@) error in line 2, code(-803)\n", -803},
    };
    for (const Case& c : cases) {
        const std::string p = dir.write("zqcssm.ini", c.text);
        // The temporary path is not known when the table is built, so @P@ holds its place and is
        // replaced here.
        std::string want = c.printed;
        if (want.find("@P@") != std::string::npos)
            want.replace(want.find("@P@"), 3, p);
        // The missing-address message is expected on standard output, the other messages on
        // standard error, hence a descriptor for each case.
        EXPECT_EQ(csst_printed(p, c.fd), want + "=> " + std::to_string(c.code) + "\n") << c.text;
    }
    // A null path and a file that does not exist are told apart by their codes.
    EXPECT_EQ(cssm_cfg_sys_init(nullptr, &sys, nullptr), -7039);
    EXPECT_EQ(cssm_cfg_sys_init(nullptr, &sys, dir.file("none.ini").c_str()), -140);
}

}  // namespace
