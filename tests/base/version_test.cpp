/* Version numbers, version texts and the compile identity. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/version.h"

TEST(Version, TextToNumber)
{
    struct Case {
        const char* text;
        uint32_t number;
    } cases[] = {
        {"V7.1.8.26-x", 0x0701081A},  {"7.1.8.26-x", 0x0701081A},  {"V7.1.8.26", 0},
        {"V7.100.4.1-x", 0},          {"V7.1.8.300-x", 0x0701082C}, {"V7..8.1-x", 0x07000801},
        {"V99.99.99.9999-", 0x63636300 | (9999 % 256)},              {"V1.2.3.10000-x", 0},
        {"V1.2.3-x", 0},              {"V1.2.x.4-x", 0},           {"", 0},
        {"V1.0.0.0-Build(2026.12.16-1)ENT ", 0x01000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utl_version_to_number(c.text), c.number) << c.text;
    }
    EXPECT_EQ(utl_version_to_number(nullptr), 0u);
}

TEST(Version, NumberToText)
{
    char buf[32];
    EXPECT_STREQ(utl_number_to_version(0x0701081A, buf), "V7.1.8.26");
    EXPECT_STREQ(utl_number_to_version(0xFFFFFFFF, buf), "V255.255.255.255");
    EXPECT_EQ(utl_version_to_number(utl_number_to_version(0x0701082C, buf)), 0u);  // no '-': malformed
}

TEST(Version, BuildDateAndNumber)
{
    char date[16];
    char svn[32];
    const char* text = "V1.2.3.4-Build(2024.01.31-100)ENT ";
    ASSERT_EQ(utl_get_build_date(text, date), 1);
    EXPECT_STREQ(date, "2024.01.31");
    ASSERT_EQ(utl_get_build_svn(text, svn), 1);
    EXPECT_STREQ(svn, "100");
    // The build number ends at a further '-' as well as at ')'.
    EXPECT_EQ(utl_get_build_svn("V1.2.3.4-Build(2024.01.31-100-rc)", svn), 1);
    EXPECT_STREQ(svn, "100");
    EXPECT_EQ(utl_get_build_date("V1.2.3.4-x", date), 0);
    EXPECT_EQ(utl_get_build_svn("V1.2.3.4-Build(2024.01.31", svn), 0);
}

TEST(Version, CompileIdentity)
{
    char buf[64];
    int n = utl_get_compile_ssn_ex(3, "V1.2.3.4-Build(2024.01.31-100)ENT ", "7", buf);
    // The 3 is padded to 03, 16909060 is 0x01020304 in decimal, and the date loses its dots.
    EXPECT_STREQ(buf, "0316909060-20240131-100-7");
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));

    // The build's own identity carries its version number and five-digit suffix.
    n = utl_get_compile_ssn(buf);
    std::string own(buf);
    EXPECT_EQ(n, static_cast<int>(own.size()));
    std::string expect_head = "03" + std::to_string(utl_global_version_to_number()) + "-";
    EXPECT_EQ(own.compare(0, expect_head.size(), expect_head), 0) << own;
    EXPECT_EQ(own.size() - own.rfind('-') - 1, 5u) << own;
    EXPECT_NE(utl_global_version_to_number(), 0u);
}

TEST(Version, KnownServerFaults)
{
    EXPECT_EQ(zq_version_check_bug657435(120, 0x0701081A), 1);
    EXPECT_EQ(zq_version_check_bug657435(120, 0x0701081B), 0);
    EXPECT_EQ(zq_version_check_bug657435(121, 0x0701081A), 0);
    EXPECT_EQ(zq_version_check_bug675638(116, 0x0701080D), 1);
    EXPECT_EQ(zq_version_check_bug675638(116, 0x0701080C), 0);
    EXPECT_EQ(zq_version_check_bug675638(117, 0x0701080D), 0);
}
