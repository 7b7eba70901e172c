/* The literal parser in PostgreSQL mode beside PostgreSQL 15's own reading
   of the same texts into a TIMESTAMP (the case table is the server's answer,
   checked again against a live server when one is installed). Where the two
   part the texts are left out of the table: a zone after minutes without
   seconds (2020-01-31 10:20 +08:00) is read by PostgreSQL and refused here,
   and a signed year (-0044-03-15) is read here, while PostgreSQL wants BC. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "command.h"
#include "datefmt/dfm_literal.h"
#include "zqtime_support.h"

namespace {

using ziz_scalar_test::ModeScope;

struct PgLiteral {
    const char* text;
    const char* value; /* empty when refused */
};

const PgLiteral kPgLiterals[] = {
#include "pg_literal_cases.inc"
};

TEST(DfmLiteralPg, CaseTableMatchesTheServer)
{
    const std::string script = ZIZ_DATEFMT_TEST_DIR "/pg_literal_cases.py";
    const std::string table = ZIZ_DATEFMT_TEST_DIR "/pg_literal_cases.inc";
    const std::string rc = ziz_test::run_command("python3 '" + script + "' --check '" + table +
                                                 "' > /dev/null 2>&1; echo $?");
    if (rc == "77")
        GTEST_SKIP() << "PostgreSQL is not installed: the committed case table still runs";
    EXPECT_EQ(rc, "0") << "PostgreSQL answers differently now: run " << script;
}

TEST(DfmLiteralPg, LiteralsAgreeWithPostgres)
{
    ModeScope mode(7);
    int32_t refused = 0;
    for (const PgLiteral& c : kPgLiterals) {
        zqtime_info info;
        zqtime_info_set(nullptr, &info, NTYPE_DATETIME);
        zqtime out{};
        uint32_t flags = 0;
        uint32_t prec = 0;
        const int32_t ok = zqtime_from_char_ex_new2(nullptr, c.text,
                                                    static_cast<uint32_t>(std::strlen(c.text)),
                                                    &info, &out, &flags, &prec, nullptr);
        std::string got;
        if (ok != 0) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06d",
                          zqtime_get_year(&out), zqtime_get_month(&out), zqtime_get_day(&out),
                          zqtime_get_hour(&out), zqtime_get_min(&out), zqtime_get_sec(&out),
                          zqtime_get_msec(&out) / 1000);
            got = buf;
        } else {
            ++refused;
        }
        EXPECT_EQ(got, c.value) << c.text;
    }
    /* Both sides of the table are exercised. */
    EXPECT_GT(refused, 5);
    EXPECT_LT(refused, static_cast<int32_t>(sizeof kPgLiterals / sizeof kPgLiterals[0]) - 5);
}

}  // namespace
