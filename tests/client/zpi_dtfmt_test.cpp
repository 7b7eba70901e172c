/* Tests of the session's compiled date-time formats: holders that compile,
   refuse and reuse their heap, the server's texts stored by index in the
   connection's own order, the 75-character limit, the per-conversion
   settings of a format, and the format lock between a converter and a new
   announcement (also run under ThreadSanitizer). */
#include "client/zpi_dtfmt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "client/zpi_con.h"
#include "client/zpi_helpers.h"
#include "client/zpi_zone_info.h"
#include "datefmt/dfm_model.h"
#include "datefmt/dfm_names.h"
#include "fmt_con_fixture.h"
#include "os/mem_heap.h"
#include "seam.h"
#include "wait.h"

namespace {

using ziz_test::FmtCon;

class ZpiDtfmt : public ::testing::Test {
protected:
    void SetUp() override
    {
        zqtime_init_date_str();
        zpi_init_dtfmt(&holder_);
    }
    void TearDown() override { zpi_deinit_dtfmt(&holder_); }
    zpi_dtfmt holder_{};
};

TEST_F(ZpiDtfmt, EmptyTextCompilesNothing)
{
    EXPECT_EQ(zpi_parse_dtfmt("", &holder_, '.', 0), 0);
    EXPECT_EQ(zpi_parse_dtfmt(nullptr, &holder_, '.', 0), 0);
    EXPECT_EQ(holder_.fmt, nullptr);
}

TEST_F(ZpiDtfmt, RefusedTextLeavesAnEmptyHolderAndItsHeapForTheNext)
{
    ASSERT_EQ(zpi_parse_dtfmt("YYYY-MM-DD HH24:MI:SS", &holder_, '.', 2), ZPI_EC_SUCCESS);
    ASSERT_NE(holder_.fmt, nullptr);
    mem_heap* heap = holder_.heap;
    ASSERT_NE(heap, nullptr);
    const uint64_t used_once = mem_heap_get_used(heap);

    EXPECT_EQ(zpi_parse_dtfmt("YYYY-MM-DD QQQ", &holder_, '.', 0), ZPI_EC_INVALID_DATE_STR);
    EXPECT_EQ(holder_.fmt, nullptr);
    EXPECT_EQ(holder_.heap, heap);

    /* the same text again needs no more of the heap than the first time:
       the failed compile and the old model were cut away */
    ASSERT_EQ(zpi_parse_dtfmt("YYYY-MM-DD HH24:MI:SS", &holder_, '.', 2), ZPI_EC_SUCCESS);
    EXPECT_EQ(holder_.heap, heap);
    EXPECT_EQ(mem_heap_get_used(heap), used_once);

    zpi_clear_dtfmt(&holder_);
    EXPECT_EQ(holder_.fmt, nullptr);
    EXPECT_EQ(holder_.heap, heap);
}

TEST_F(ZpiDtfmt, KindChoosesWhatTheFormatMayHold)
{
    /* a time zone element belongs to the zoned kinds only */
    EXPECT_EQ(zpi_parse_dtfmt("YYYY-MM-DD HH24:MI TZH:TZM", &holder_, '.', 3), ZPI_EC_SUCCESS);
    EXPECT_EQ(zpi_parse_dtfmt("HH24:MI:SS TZH:TZM", &holder_, '.', 4), ZPI_EC_SUCCESS);
    EXPECT_EQ(zpi_parse_dtfmt("HH24:MI:SS AM", &holder_, '.', 1), ZPI_EC_INVALID_DATE_STR);
}

TEST(ZpiDtfmtCon, TextsAreStoredInTheConnectionsOrder)
{
    zqtime_init_date_str();
    FmtCon con;
    struct Case {
        int32_t index;
        const char* text;
        int32_t slot;
    };
    const Case cases[] = {
        {0, "YYYY/MM/DD", ZPI_DTFMT_DATE},
        {1, "HH24.MI.SS", ZPI_DTFMT_TIME},
        {2, "YYYY/MM/DD HH24.MI.SS.FF", ZPI_DTFMT_TIMESTAMP},
        {3, "YYYY/MM/DD HH24.MI.SS TZH:TZM", ZPI_DTFMT_TIMESTAMP_TZ},
        {4, "HH24.MI.SS TZH:TZM", ZPI_DTFMT_TIME_TZ},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zpi_set_dtfmt_str(c.index, con.get(), c.text,
                                    static_cast<int32_t>(std::strlen(c.text)), '.'),
                  ZPI_EC_SUCCESS)
            << c.text;
        EXPECT_STREQ(con->sess_info.fmt[c.slot], c.text);
        EXPECT_NE(con->dtfmts[c.slot].fmt, nullptr) << c.text;
    }
    /* other indexes change nothing */
    for (int32_t index : {-1, 5}) {
        EXPECT_EQ(zpi_set_dtfmt_str(index, con.get(), "DD", 2, '.'), 0);
    }
    for (const Case& c : cases) {
        EXPECT_STREQ(con->sess_info.fmt[c.slot], c.text);
    }
}

TEST(ZpiDtfmtCon, ServerTextsAreBoundedTo75Characters)
{
    zqtime_init_date_str();
    FmtCon con;
    /* a length-delimited text: only its first ten bytes are the format */
    const char answer[] = "YYYY-MM-DD<rest of the answer>";
    ASSERT_EQ(zpi_set_dtfmt_str(0, con.get(), answer, 10, '.'), ZPI_EC_SUCCESS);
    EXPECT_STREQ(con->sess_info.fmt[ZPI_DTFMT_DATE], "YYYY-MM-DD");

    const std::string quoted = "YYYY-MM-DD\"" + std::string(75 - 12, 'x') + "\"";
    ASSERT_EQ(quoted.size(), 75u);
    EXPECT_EQ(zpi_set_dtfmt_str(0, con.get(), quoted.c_str(), 75, '.'), ZPI_EC_SUCCESS);
    EXPECT_EQ(con->sess_info.fmt[ZPI_DTFMT_DATE], quoted);
    EXPECT_NE(con->dtfmts[ZPI_DTFMT_DATE].fmt, nullptr);

    /* one more is refused and leaves no stale format behind */
    const std::string too_long = quoted + "x";
    char guard_before[8];
    std::memcpy(guard_before, con->sess_info.fmt[ZPI_DTFMT_TIMESTAMP], sizeof guard_before);
    EXPECT_EQ(zpi_set_dtfmt_str(0, con.get(), too_long.c_str(), 76, '.'),
              ZPI_EC_INVALID_DATE_STR);
    EXPECT_STREQ(con->sess_info.fmt[ZPI_DTFMT_DATE], "");
    EXPECT_EQ(con->dtfmts[ZPI_DTFMT_DATE].fmt, nullptr);
    EXPECT_EQ(std::memcmp(guard_before, con->sess_info.fmt[ZPI_DTFMT_TIMESTAMP],
                          sizeof guard_before),
              0);
    EXPECT_EQ(zpi_set_dtfmt_str(0, con.get(), "YYYY", -1, '.'), ZPI_EC_INVALID_DATE_STR);

    /* an invalid text leaves the slot empty too */
    EXPECT_EQ(zpi_set_dtfmt_str(0, con.get(), "YYYY-QQ", 7, '.'), ZPI_EC_INVALID_DATE_STR);
    EXPECT_EQ(con->dtfmts[ZPI_DTFMT_DATE].fmt, nullptr);
}

TEST(ZpiDfmInfo, CodePageChoosesTheNameSlot)
{
    const std::pair<int32_t, int32_t> cases[] = {
        {PG_UTF8, DFM_SLOT_UTF8},     {PG_BIG5, DFM_SLOT_BIG5},    {PG_EUC_KR, DFM_SLOT_EUC_KR},
        {PG_GBK, DFM_SLOT_GB18030},   {PG_GB18030, DFM_SLOT_GB18030}, {PG_UTF16, DFM_SLOT_GB18030},
        {0, DFM_SLOT_GB18030},        {-1, DFM_SLOT_GB18030},
    };
    for (const auto& [code_page, slot] : cases) {
        EXPECT_EQ(zpi_cnvt_charset_to_dbcharset(code_page), slot) << code_page;
    }

    dfm model{};
    model.msec = 3;
    zpi_set_dfm_info(&model, 1, PG_BIG5, ZPI_DFM_MSEC_KEEP, ',');
    EXPECT_EQ(model.lang, DFM_LANG_ENGLISH);
    EXPECT_EQ(model.slot, DFM_SLOT_BIG5);
    EXPECT_EQ(model.decimal_char, ',');
    EXPECT_EQ(model.msec, 3);
    /* traditional Chinese uses the native names */
    zpi_set_dfm_info(&model, 2, PG_UTF8, 0, '.');
    EXPECT_EQ(model.lang, DFM_LANG_NATIVE);
    EXPECT_EQ(model.slot, DFM_SLOT_UTF8);
    EXPECT_EQ(model.decimal_char, '.');
    EXPECT_EQ(model.msec, 0);
}

/* A converter holds the formats while a new announcement arrives: the
   writer waits until the converter lets go, and the converter's copies
   stay those it took. */
TEST(ZpiDtfmtLock, WriterWaitsForAConverter)
{
    zqtime_init_date_str();
    FmtCon con;
    ASSERT_EQ(zpi_set_dtfmt_str(0, con.get(), "YYYY/MM/DD", 10, '.'), ZPI_EC_SUCCESS);

    zpi_zone_info zone;
    zpi_init_zone_info(&zone, con.get());
    zpi_set_dynamic_zone_info(&zone, con.get(), nullptr);
    ASSERT_EQ(zone.date_fmt.present, 1);

    ziz_test::ScopedSeam seam;
    std::atomic<bool> writer_at_lock{false};
    seam.replace<&ziz_sys_table::pthread_rwlock_wrlock>([&](pthread_rwlock_t* lock) {
        writer_at_lock = true;
        return seam.real<&ziz_sys_table::pthread_rwlock_wrlock>()(lock);
    });
    std::atomic<int32_t> writer_rc{0};
    ziz_test::Thread writer("the announcing writer", [&] {
        writer_rc = zpi_set_dtfmt_str(0, con.get(), "DD.MM.YYYY", 10, '.');
    });
    ziz_test::await("the writer to block on the format lock",
                    [&] { return writer_at_lock.load() && writer.sleeping(); });
    EXPECT_FALSE(writer.finished());

    char text[64];
    const zpi_c_date date{2024, 2, 29};
    EXPECT_GE(zpi_cdate_to_char(&date, &zone, text), 0);
    EXPECT_STREQ(text, "2024/02/29");

    zpi_release_dynamic_zone_info(&zone, con.get());
    writer.join();
    EXPECT_EQ(writer_rc.load(), ZPI_EC_SUCCESS);

    zpi_set_dynamic_zone_info(&zone, con.get(), nullptr);
    EXPECT_GE(zpi_cdate_to_char(&date, &zone, text), 0);
    zpi_release_dynamic_zone_info(&zone, con.get());
    EXPECT_STREQ(text, "29.02.2024");
}

}  // namespace
