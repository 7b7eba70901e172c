/* The year elements in PostgreSQL mode (operation mode 2) beside
   PostgreSQL 15's to_date on the same formats and inputs (the case table is
   the server's answer, checked again against a live server when one is
   installed). Where the two part the rows are left out: a year of five
   digits before a separator (12345-03-04 with YYYY-MM-DD) is read by
   PostgreSQL and refused here with -6185, as the year's digit budget is 4. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "command.h"
#include "dfm_parse_support.h"
#include "datefmt/dfm_model.h"
#include "datefmt/dfm_parse.h"
#include "os/mem_heap.h"
#include "scalar/calc_var.h"
#include "scalar/zqtime.h"

namespace {

struct PgYear {
    const char* format;
    const char* input;
    const char* date; /* empty when refused */
};

const PgYear kPgYears[] = {
#include "pg_year_cases.inc"
};

TEST(DfmParsePg, CaseTableMatchesTheServer)
{
    const std::string script = ZIZ_DATEFMT_TEST_DIR "/pg_year_cases.py";
    const std::string table = ZIZ_DATEFMT_TEST_DIR "/pg_year_cases.inc";
    const std::string rc = ziz_test::run_command("python3 '" + script + "' --check '" + table +
                                                 "' > /dev/null 2>&1; echo $?");
    if (rc == "77")
        GTEST_SKIP() << "PostgreSQL is not installed: the committed case table still runs";
    EXPECT_EQ(rc, "0") << "PostgreSQL answers differently now: run " << script;
}

TEST(DfmParsePg, YearWindowsAgreeWithPostgres)
{
    const calc_var_t saved = global_calc_var;
    global_calc_var.compatible_mode = 7;
    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, DFM_HEAP_SIZE, nullptr,
                                         __FILE__, __LINE__, 0);
    ASSERT_NE(heap, nullptr);
    int32_t refused = 0;
    for (const PgYear& c : kPgYears) {
        const std::string fmt = c.format;
        const std::string input = c.input;
        dfm* m = nullptr;
        ASSERT_EQ(parse_date_fmt_with_len(nullptr, fmt.data(), static_cast<uint32_t>(fmt.size()),
                                          heap, DFM_MSEC_UNSET, '.', DFM_FUN_TIMESTAMP,
                                          DFM_ORIGIN_CLIENT, &m),
                  0)
            << fmt;
        zqtime_info info{};
        info.compatible_mode = 7;
        info.op = 2;
        info.dtype = NTYPE_DATETIME;
        info.cur_year = 2026;
        dfm_date_fields f{};
        uint32_t pos = 0;
        const int32_t rc = ziz_dfm_test::walk(&info, m, input, &f, &pos);
        std::string got;
        if (rc == 0) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", f.year, f.month, f.day);
            got = buf;
        } else {
            ++refused;
        }
        EXPECT_EQ(got, c.date) << fmt << " " << input << " code " << rc;
    }
    EXPECT_GT(refused, 0);
    mem_heap_free(nullptr, heap);
    global_calc_var = saved;
}

}  // namespace
