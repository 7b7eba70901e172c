/* Tests of the conversion context and its printers: the context filled
   from the connection, the session formats taken and given back (a
   record's own formats first), the application's dates, times and
   timestamps with and without a format, server date-time values per type,
   and message texts in the connection's language checked against iconv. */
#include "client/zpi_zone_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_helpers.h"
#include "datefmt/dfm_names.h"
#include "fmt_con_fixture.h"
#include "os/mem_heap.h"
#include "text_ref.h"

namespace {

using ziz_test::FmtCon;
using ziz_test::iconv_text;

// Checks how a connection's settings become the context that prints date-time values, and how
// error texts are chosen and encoded. A test sets fields on con_ or announces formats, builds a
// zpi_zone_info from the connection and compares the printed text and the return code. Building
// takes two steps: the init call yields a context without formats, and the dynamic call adds the
// session's formats, zone and separators. Each dynamic call is paired with a release, since it
// holds a lock that a later announcement needs. Expected Chinese bytes come from iconv, so they do
// not depend on the converter being tested.
class ZpiZoneInfo : public ::testing::Test {
protected:
    void SetUp() override { zqtime_init_date_str(); }

    /* Announces a format the way the answer readers do (server index). */
    void announce(int32_t index, const char* text)
    {
        // As the tests use it, index 0 is the date format, 1 time, 2 timestamp, 3 timestamp with
        // zone and 4 time with zone. The length leaves out the NUL. A failed ASSERT_EQ returns
        // from this helper only, so the calling test goes on, and the streamed text names the
        // format that was refused.
        ASSERT_EQ(zpi_set_dtfmt_str(index, con_.get(), text,
                                    static_cast<int32_t>(std::strlen(text)), '.'),
                  ZPI_EC_SUCCESS)
            << text;
    }

    /* A context holding the session's formats for one call. */
    template <typename F>
    void with_formats(F&& body, const zpi_rec_dtfmt* record = nullptr)
    {
        // The body runs between taking and releasing the formats, so it must not call announce,
        // which needs the lock held here. A failed ASSERT inside the body returns from the body
        // only, and the release still runs.
        zpi_zone_info zone;
        zpi_init_zone_info(&zone, con_.get());
        zpi_set_dynamic_zone_info(&zone, con_.get(), record);
        body(zone);
        zpi_release_dynamic_zone_info(&zone, con_.get());
    }

    // A plain member, so gtest's new fixture object per test also brings a new FmtCon.
    FmtCon con_;
};

TEST_F(ZpiZoneInfo, ContextIsFilledFromTheConnection)
{
    con_.env()->login_hdr_value = 7;
    con_->sess_info.svr_time_zone = -300;
    con_->sess_info.svr_version = 9;
    // The four row limits are all different numbers, so a value copied into the wrong rowid field
    // shows up below.
    con_->sess_info.max_hp_no = 1023;
    con_->sess_info.max_ep_no = 64;
    con_->sess_info.ep_bits = 6;
    con_->sess_info.row_bits = 42;
    con_->cnvt_info.client_code = PG_GBK;
    con_->conf.chr_trunc = 1;
    con_->conf.chr_chk = 0;
    con_->space_trunc = 1;
    con_->compatible_mode = 1;
    con_->fnum2char_mode = 2;
    con_->dec_with_zero = 1;
    // The server mode, the time zone and the date format are set although init must not take them:
    // the checks below expect 0 for svr_compat_mode and session_tz and no format present. Only the
    // dynamic call brings them in.
    con_->svr_compatible_mode = 2;
    con_->sess_info.time_zone = 480;
    announce(0, "YYYY/MM/DD");

    zpi_zone_info zone;
    // Fills the context with a non-zero pattern, so a field that init forgets cannot pass for a
    // zero it was meant to set.
    std::memset(&zone, 0xA5, sizeof zone);
    zpi_init_zone_info(&zone, con_.get());
    EXPECT_STREQ(zone.nls_chars, ".,");
    EXPECT_EQ(zone.client_kind, 7);
    // The context points at the connection's own conversion info, so the connection has to outlive
    // it.
    EXPECT_EQ(zone.cnvt_info, &con_->cnvt_info);
    EXPECT_EQ(zone.session_tz, 0);
    EXPECT_EQ(zone.db_tz, -300);
    EXPECT_EQ(zone.local_code, PG_GBK);
    EXPECT_EQ(zone.cnvt_word, 0u);
    EXPECT_EQ(zone.owner_id, -1);
    EXPECT_EQ(zone.char_trunc, 1);
    EXPECT_EQ(zone.char_chk, 0);
    EXPECT_EQ(zone.nul_term, 1);
    EXPECT_EQ(zone.space_trunc, 1);
    EXPECT_EQ(zone.bin_as_hex, 1);
    EXPECT_EQ(zone.fnum2char_mode, 2);
    EXPECT_EQ(zone.dec_with_zero, 1);
    EXPECT_EQ(zone.svr_version, 9);
    EXPECT_EQ(zone.obj_adjust, 0);
    EXPECT_EQ(zone.svr_compat_mode, 0);
    EXPECT_EQ(zone.rowid_max_hpno, 1023);
    EXPECT_EQ(zone.rowid_max_epno, 64);
    EXPECT_EQ(zone.rowid_epno_bits, 6);
    EXPECT_EQ(zone.rowid_real_bits, 42);
    /* no format until the session's are taken */
    for (const zpi_zone_fmt* slot : {&zone.date_fmt, &zone.timestamp_fmt, &zone.time_fmt,
                                     &zone.timestamp_tz_fmt, &zone.time_tz_fmt}) {
        EXPECT_EQ(slot->present, 0);
    }
}

TEST_F(ZpiZoneInfo, SessionFormatsAreTakenAndGivenBack)
{
    con_->sess_info.time_zone = 480;
    con_->svr_compatible_mode = 2;
    // Copies three bytes to include the NUL. The order is the reverse of the \".,\" that init
    // gives, which proves that the separators come from the session.
    std::memcpy(con_->separators, ",.", 3);
    announce(0, "YYYY/MM/DD");
    announce(1, "HH24.MI.SS");

    zpi_zone_info zone;
    zpi_init_zone_info(&zone, con_.get());
    zpi_set_dynamic_zone_info(&zone, con_.get(), nullptr);
    EXPECT_EQ(zone.session_tz, 480);
    EXPECT_STREQ(zone.nls_chars, ",.");
    EXPECT_EQ(zone.svr_compat_mode, 2);
    EXPECT_EQ(zone.date_fmt.present, 1);
    EXPECT_EQ(zone.time_fmt.present, 1);
    EXPECT_EQ(zone.timestamp_fmt.present, 0);
    EXPECT_EQ(zone.timestamp_tz_fmt.present, 0);
    EXPECT_EQ(zone.time_tz_fmt.present, 0);
    // The present flag alone would not tell a date slot filled from the time format; comparing the
    // first element ties each slot to its own entry on the connection.
    EXPECT_EQ(zone.date_fmt.fmt->first, con_->dtfmts[ZPI_DTFMT_DATE].fmt->first);
    EXPECT_EQ(zone.time_fmt.fmt->first, con_->dtfmts[ZPI_DTFMT_TIME].fmt->first);
    // Release takes back what the dynamic call added, so the context is again one without session
    // zone or formats.
    zpi_release_dynamic_zone_info(&zone, con_.get());
    EXPECT_EQ(zone.session_tz, 0);
    EXPECT_EQ(zone.date_fmt.present, 0);
    EXPECT_EQ(zone.time_fmt.present, 0);

    /* the lock was given back: a writer gets it at once */
    announce(2, "YYYY");
}

TEST_F(ZpiZoneInfo, RecordsOwnTimestampFormatsComeFirst)
{
    // Differs from the record's format below in order and in having seconds, so the printed text
    // tells which one was used. The session gets no format with a zone.
    announce(2, "YYYY-MM-DD HH24:MI:SS");
    // Both record formats are parsed with this heap, so it is freed only after the last context
    // that uses them has been released.
    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, DFM_HEAP_SIZE, nullptr,
                                         __FILE__, __LINE__, 0);
    ASSERT_NE(heap, nullptr);
    dfm* own_ts = nullptr;
    dfm* own_tz = nullptr;
    // The length must change together with the text: 10 for DD/MM/YYYY, 1 for the space and 7 for
    // HH24:MI make 18. The 14 of the next format is 10 + 1 + 3.
    ASSERT_EQ(parse_date_fmt_with_len(nullptr, "DD/MM/YYYY HH24:MI", 18, heap, DFM_MSEC_UNSET,
                                      '.', DFM_FUN_TIMESTAMP, DFM_ORIGIN_CLIENT, &own_ts),
              0);
    ASSERT_EQ(parse_date_fmt_with_len(nullptr, "DD/MM/YYYY TZH", 14, heap, DFM_MSEC_UNSET, '.',
                                      DFM_FUN_TIMESTAMP_TZ, DFM_ORIGIN_CLIENT, &own_tz),
              0);
    const zpi_rec_dtfmt record{own_ts, own_tz};
    with_formats(
        [&](const zpi_zone_info& zone) {
            EXPECT_EQ(zone.timestamp_fmt.present, 1);
            EXPECT_EQ(zone.timestamp_fmt.fmt->first, own_ts->first);
            /* supplied by the record although the session has none */
            EXPECT_EQ(zone.timestamp_tz_fmt.present, 1);
            EXPECT_EQ(zone.timestamp_tz_fmt.fmt->first, own_tz->first);
            char text[64];
            // The record's format stops at the minutes, so second 5 is missing from the text; the
            // session's format would have given 2024-01-02 03:04:05.
            const zpi_c_timestamp ts{2024, 1, 2, 3, 4, 5, 0};
            EXPECT_GE(zpi_ctimestamp_to_char(&ts, &zone, text), 0);
            EXPECT_STREQ(text, "02/01/2024 03:04");
        },
        &record);
    // A record with null formats counts as no record at all: the timestamp slot falls back to the
    // session's format, and the zone slot stays empty because the session has none either.
    const zpi_rec_dtfmt none{nullptr, nullptr};
    with_formats(
        [&](const zpi_zone_info& zone) {
            EXPECT_EQ(zone.timestamp_fmt.fmt->first, con_->dtfmts[ZPI_DTFMT_TIMESTAMP].fmt->first);
            EXPECT_EQ(zone.timestamp_tz_fmt.present, 0);
        },
        &none);
    mem_heap_free(nullptr, heap);
}

TEST_F(ZpiZoneInfo, ApplicationDatesWithoutAFormat)
{
    struct Case {
        zpi_c_date date;
        int32_t rc;
        const char* text;
    };
    // The range runs from -4712-01-01 to 9999-12-31, and the rows just outside it are refused.
    // Days are checked against the month and the leap year: February 29 passes in 2024 and fails
    // in 2023. Years are padded to four digits, with the sign in front, so 7 prints as 0007.
    const Case cases[] = {
        {{2024, 2, 29}, ZPI_EC_SUCCESS, "2024-02-29"},
        {{2023, 2, 29}, ZPI_EC_DATE_OVERFLOW, nullptr},
        {{10000, 1, 1}, ZPI_EC_DATE_OVERFLOW, nullptr},
        {{9999, 12, 31}, ZPI_EC_SUCCESS, "9999-12-31"},
        {{-4712, 1, 1}, ZPI_EC_SUCCESS, "-4712-01-01"},
        {{-4713, 12, 31}, ZPI_EC_DATE_OVERFLOW, nullptr},
        {{7, 3, 9}, ZPI_EC_SUCCESS, "0007-03-09"},
        {{2024, 0, 1}, ZPI_EC_DATE_OVERFLOW, nullptr},
        {{2024, 13, 1}, ZPI_EC_DATE_OVERFLOW, nullptr},
        {{2024, 4, 31}, ZPI_EC_DATE_OVERFLOW, nullptr},
        {{2024, 4, 0}, ZPI_EC_DATE_OVERFLOW, nullptr},
    };
    zpi_zone_info zone;
    // Without the dynamic call no format is present, which makes the printers use their fixed
    // default layout.
    zpi_init_zone_info(&zone, con_.get());
    for (const Case& c : cases) {
        char text[ZPI_DT_DEFAULT_TEXT_SIZE];
        // The marker shows that a refused value leaves the buffer as it was, without even an empty
        // string written to it.
        std::strcpy(text, "untouched");
        EXPECT_EQ(zpi_cdate_to_char(&c.date, &zone, text), c.rc) << c.date.year << "-"
                                                                  << c.date.month;
        EXPECT_STREQ(text, c.text != nullptr ? c.text : "untouched");
    }
}

TEST_F(ZpiZoneInfo, ApplicationTimesAndTimestampsWithoutAFormat)
{
    zpi_zone_info zone;
    zpi_init_zone_info(&zone, con_.get());
    struct TimeCase {
        zpi_c_time time;
        int32_t rc;
        const char* text;
    };
    // Each refused row is one step past a limit: hour 24, minute 60, second 60. There is no room
    // for a leap second.
    const TimeCase times[] = {
        {{23, 59, 59}, ZPI_EC_SUCCESS, "23:59:59"},
        {{0, 0, 0}, ZPI_EC_SUCCESS, "00:00:00"},
        {{24, 0, 0}, ZPI_EC_DATE_OVERFLOW, nullptr},
        {{12, 60, 0}, ZPI_EC_DATE_OVERFLOW, nullptr},
        {{12, 0, 60}, ZPI_EC_DATE_OVERFLOW, nullptr},
    };
    for (const TimeCase& c : times) {
        char text[ZPI_DT_DEFAULT_TEXT_SIZE];
        std::strcpy(text, "untouched");
        EXPECT_EQ(zpi_ctime_to_char(&c.time, &zone, text), c.rc) << c.time.hour;
        EXPECT_STREQ(text, c.text != nullptr ? c.text : "untouched");
    }

    struct TsCase {
        zpi_c_timestamp ts;
        int32_t rc;
        const char* text;
    };
    // The fraction is in nanoseconds and is cut to microseconds, not rounded: 5000 gives .000005,
    // 999 gives .000000, and 999999999 gives .999999 without a carry into the seconds. A fraction
    // of 1000000000 is a whole second and is refused.
    const TsCase stamps[] = {
        /* whole microseconds, zero-padded */
        {{2024, 1, 2, 3, 4, 5, 5000}, ZPI_EC_SUCCESS, "2024-01-02 03:04:05.000005"},
        {{2024, 1, 2, 3, 4, 5, 0}, ZPI_EC_SUCCESS, "2024-01-02 03:04:05.000000"},
        {{2024, 1, 2, 3, 4, 5, 999}, ZPI_EC_SUCCESS, "2024-01-02 03:04:05.000000"},
        {{2024, 1, 2, 3, 4, 5, 120000000}, ZPI_EC_SUCCESS, "2024-01-02 03:04:05.120000"},
        {{2024, 1, 2, 3, 4, 5, 999999999}, ZPI_EC_SUCCESS, "2024-01-02 03:04:05.999999"},
        {{2024, 1, 2, 3, 4, 5, 1000000000}, ZPI_EC_DATE_OVERFLOW, nullptr},
        {{2023, 2, 29, 0, 0, 0, 0}, ZPI_EC_DATE_OVERFLOW, nullptr},
        {{2024, 1, 2, 24, 0, 0, 0}, ZPI_EC_DATE_OVERFLOW, nullptr},
        {{2024, 1, 2, 0, 0, 60, 0}, ZPI_EC_DATE_OVERFLOW, nullptr},
    };
    for (const TsCase& c : stamps) {
        char text[ZPI_DT_DEFAULT_TEXT_SIZE];
        std::strcpy(text, "untouched");
        EXPECT_EQ(zpi_ctimestamp_to_char(&c.ts, &zone, text), c.rc) << c.ts.fraction;
        EXPECT_STREQ(text, c.text != nullptr ? c.text : "untouched");
    }
}

TEST_F(ZpiZoneInfo, ApplicationValuesBySessionFormats)
{
    announce(0, "YYYY/MM/DD");
    // The quoted h is literal text, so 7:08:09 prints as 07h08 and the seconds are dropped.
    announce(1, "HH24\"h\"MI");
    announce(2, "DD.MM.YYYY HH24:MI:SS.FF3");
    with_formats([&](const zpi_zone_info& zone) {
        char text[128];
        const zpi_c_date date{2024, 2, 29};
        // With a format the result is only required not to be negative, whereas the tests without
        // a format expect exactly ZPI_EC_SUCCESS.
        EXPECT_GE(zpi_cdate_to_char(&date, &zone, text), 0);
        EXPECT_STREQ(text, "2024/02/29");
        // A format does not switch off the range check. The buffer is not compared here, so
        // nothing is promised about its content after a refusal by format.
        const zpi_c_date bad{2023, 2, 29};
        EXPECT_EQ(zpi_cdate_to_char(&bad, &zone, text), ZPI_EC_DATE_OVERFLOW);

        const zpi_c_time time{7, 8, 9};
        EXPECT_GE(zpi_ctime_to_char(&time, &zone, text), 0);
        EXPECT_STREQ(text, "07h08");

        // 5000000 nanoseconds are 0.005 seconds, which FF3 prints as three digits, .005.
        const zpi_c_timestamp ts{2024, 1, 2, 3, 4, 5, 5000000};
        EXPECT_GE(zpi_ctimestamp_to_char(&ts, &zone, text), 0);
        EXPECT_STREQ(text, "02.01.2024 03:04:05.005");
    });
}

TEST_F(ZpiZoneInfo, FormatNamesFollowTheConnectionsLanguage)
{
    announce(0, "DD-MON-YYYY");
    // The language is set after the format was announced, and changes again in the loop below
    // without a new announcement. Month names therefore have to be chosen after the format is
    // parsed.
    con_->cnvt_info.dfm_lang_id = 1;
    with_formats([&](const zpi_zone_info& zone) {
        char text[64];
        const zpi_c_date date{2024, 2, 29};
        EXPECT_GE(zpi_cdate_to_char(&date, &zone, text), 0);
        EXPECT_STREQ(text, "29-FEB-2024");
    });
    /* native names, encoded for the client's code page */
    const std::string month = "2" + ziz_test::utf8_encode(0x6708);
    struct Case {
        int32_t lang;
        int32_t code_page;
        const char* iconv_name;
    };
    const Case cases[] = {
        {0, PG_UTF8, "UTF-8"}, {0, PG_GBK, "GBK"}, {0, PG_GB18030, "GB18030"},
        {2, PG_BIG5, "BIG5"},  {2, PG_UTF8, "UTF-8"},
    };
    for (const Case& c : cases) {
        // Both fields are set before with_formats, because init takes the client's code page into
        // the context.
        con_->cnvt_info.dfm_lang_id = c.lang;
        con_->cnvt_info.client_code = c.code_page;
        with_formats([&](const zpi_zone_info& zone) {
            char text[64];
            const zpi_c_date date{2024, 2, 29};
            EXPECT_GE(zpi_cdate_to_char(&date, &zone, text), 0);
            // Compared as hex, so a failure shows the bytes of a text that may not be valid in the
            // terminal's encoding.
            EXPECT_EQ(ziz_test::hex(text),
                      ziz_test::hex("29-" + iconv_text(c.iconv_name, "UTF-8", month).value() +
                                    "-2024"))
                << c.lang << "/" << c.code_page;
        });
    }
}

// Builds a server value from its parts. The encoder does no checking, so callers must pass a valid
// date and time. The zone is in minutes, so 480 means +08:00; ZQTIME_TZ_NONE makes a value without
// a zone.
zqtime value_of(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                int32_t second, int32_t nanos, int32_t zone)
{
    zqtime v;
    zqtime_encode_without_check(&v, year, month, day, hour, minute, second, nanos, zone);
    return v;
}

/* A server type, its scale word and the text its value must print as. */
struct TypeCase {
    uint32_t type;
    // The number of fraction digits, with ZPI_SCALE_ORA_DATE or-ed in when the type is to print as
    // a date. With that flag the digits no longer matter: the flag with 6 still prints 2024-01-02.
    uint32_t scale;
    const char* text;
};

// Takes the table by reference so that its length N is deduced and each row is run. Formats are
// not an argument, because the context passed in decides whether the default layout or the
// session's is used.
template <size_t N>
void expect_texts(const zpi_zone_info& zone, const zqtime& v, const TypeCase (&cases)[N])
{
    for (const TypeCase& c : cases) {
        char text[128];
        std::strcpy(text, "untouched");
        // Only the type and the scale differ between rows; the other fields stay zero or null.
        const zpi_dtype_info type{c.type, 0, c.scale, nullptr, 0};
        EXPECT_EQ(zpi_ddatetime_to_char(text, &v, &zone, &type), ZPI_EC_SUCCESS);
        EXPECT_STREQ(text, c.text) << c.type << "/" << c.scale;
    }
}

TEST_F(ZpiZoneInfo, ServerValuesPerTypeWithoutFormats)
{
    // The digits 123456789 make a cut differ from a rounding: six digits must give .123456, where
    // rounding would give .123457. The value has a zone, but only the types with a zone print it.
    const zqtime v = value_of(2024, 1, 2, 3, 4, 5, 123456789, 480);
    const TypeCase cases[] = {
        {NTYPE_DATE, 0, "2024-01-02"},
        {NTYPE_TIME, 3, "03:04:05.123"},
        {NTYPE_TIME, 0, "03:04:05"},
        {NTYPE_DATETIME, 6, "2024-01-02 03:04:05.123456"},
        {NTYPE_DATETIME2, 9, "2024-01-02 03:04:05.123456789"},
        /* an Oracle-style DATE is a date */
        {NTYPE_DATETIME, ZPI_SCALE_ORA_DATE | 6, "2024-01-02"},
        {NTYPE_DATETIME2, ZPI_SCALE_ORA_DATE, "2024-01-02"},
        {NTYPE_TIME_TZ, 0, "03:04:05 +08:00"},
        {NTYPE_DATETIME_TZ, 2, "2024-01-02 03:04:05.12 +08:00"},
        {NTYPE_DATETIME2_TZ, 0, "2024-01-02 03:04:05 +08:00"},
    };
    zpi_zone_info zone;
    zpi_init_zone_info(&zone, con_.get());
    expect_texts(zone, v, cases);
    /* no date-time type: nothing is written */
    for (uint32_t other : {0u, 7u, 21u, 28u}) {
        char text[16] = "untouched";
        const zpi_dtype_info type{other, 0, 0, nullptr, 0};
        // A type that is no date-time type also returns success, so the return code alone does not
        // tell a caller that text was written.
        EXPECT_EQ(zpi_ddatetime_to_char(text, &v, &zone, &type), ZPI_EC_SUCCESS);
        EXPECT_STREQ(text, "untouched") << other;
    }
}

TEST_F(ZpiZoneInfo, ServerValuesPerTypeBySessionFormats)
{
    announce(0, "DD/MM/YYYY");
    // FF without a digit count takes its digits from the type's scale: scale 3 prints .123 and
    // scale 5 prints .12345. The FF3 used for application values fixes the count in the format
    // instead.
    announce(1, "HH24\"h\"MI:SS.FF");
    announce(2, "YYYY.MM.DD HH24:MI:SS.FF");
    // TZH:TZM prints 480 minutes as +08:00, while TZH alone in the next format prints +08.
    announce(3, "YYYY.MM.DD HH24:MI TZH:TZM");
    announce(4, "HH24:MI TZH");
    const zqtime v = value_of(2024, 1, 2, 3, 4, 5, 123456789, 480);
    // The first row has scale 6 on a plain date, which must have no effect on the text.
    const TypeCase cases[] = {
        {NTYPE_DATE, 6, "02/01/2024"},
        /* the type's fraction digits */
        {NTYPE_TIME, 3, "03h04:05.123"},
        {NTYPE_TIME, 5, "03h04:05.12345"},
        {NTYPE_DATETIME, 6, "2024.01.02 03:04:05.123456"},
        {NTYPE_DATETIME2, 1, "2024.01.02 03:04:05.1"},
        /* an Oracle-style DATE prints by the DATE format */
        {NTYPE_DATETIME, ZPI_SCALE_ORA_DATE | 6, "02/01/2024"},
        {NTYPE_TIME_TZ, 0, "03:04 +08"},
        {NTYPE_DATETIME_TZ, 6, "2024.01.02 03:04 +08:00"},
        {NTYPE_DATETIME2_TZ, 6, "2024.01.02 03:04 +08:00"},
    };
    with_formats([&](const zpi_zone_info& zone) { expect_texts(zone, v, cases); });
}

TEST_F(ZpiZoneInfo, FormatThatCannotPrintTheValueIsAConvertFailure)
{
    /* a zone element on a value without a zone */
    announce(3, "YYYY-MM-DD TZH:TZM");
    // Date and time are valid, so the missing zone is all that can make the print fail, although
    // the type passed below is one with a zone.
    const zqtime v = value_of(2024, 1, 2, 3, 4, 5, 0, ZQTIME_TZ_NONE);
    with_formats([&](const zpi_zone_info& zone) {
        char text[128];
        const zpi_dtype_info type{NTYPE_DATETIME_TZ, 0, 0, nullptr, 0};
        EXPECT_EQ(zpi_ddatetime_to_char(text, &v, &zone, &type), ZPI_EC_CONVERT_FAILURE);
    });
}

/* The message texts as stored: GB18030 for both Chinese forms. */
struct MsgTexts {
    // The literals here must stay UTF-8 in the source, since iconv is told to read them as such.
    std::string cn = iconv_text("GB18030", "UTF-8", "内存分配出错").value();
    // The traditional form is stored in GB18030 too, not in Big5, so a Big5 client needs a
    // conversion.
    std::string cnt = iconv_text("GB18030", "UTF-8", "內存分配出錯").value();
    std::string en = "Out of memory";
};

TEST_F(ZpiZoneInfo, MessageTextInTheConnectionsLanguage)
{
    const MsgTexts m;
    struct Case {
        int32_t lang;
        int32_t code_page;
        std::string want;
    };
    // The language picks the text: 0 simplified, 2 traditional, and both 1 and the unknown 7
    // English. Simplified text goes out as stored for GBK and GB18030 clients. For language 2 a
    // GBK client is expected to get Big5 bytes, the same as a Big5 client, so the code page alone
    // does not decide the encoding.
    const Case cases[] = {
        {0, PG_UTF8, iconv_text("UTF-8", "GB18030", m.cn).value()},
        {0, PG_GBK, m.cn},
        {0, PG_GB18030, m.cn},
        {2, PG_GBK, iconv_text("BIG5", "GB18030", m.cnt).value()},
        {2, PG_BIG5, iconv_text("BIG5", "GB18030", m.cnt).value()},
        {2, PG_UTF8, iconv_text("UTF-8", "GB18030", m.cnt).value()},
        {1, PG_UTF8, m.en},
        {1, PG_GBK, m.en},
        {7, PG_GBK, m.en},
    };
    for (const Case& c : cases) {
        // Messages follow lang_id, whereas month names in formats follow dfm_lang_id, so the two
        // can differ on one connection.
        con_->cnvt_info.lang_id = c.lang;
        con_->cnvt_info.client_code = c.code_page;
        char out[256];
        // Filled with a visible byte, so the NUL that ends the text must come from the call.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(zpi_error_msg_build(con_.get(), m.cn.c_str(), m.cnt.c_str(), m.en.c_str(), out,
                                      sizeof out),
                  0);
        EXPECT_EQ(ziz_test::hex(out), ziz_test::hex(c.want)) << c.lang << "/" << c.code_page;
    }
}

TEST_F(ZpiZoneInfo, MessageTextIsCutOnAWholeCharacter)
{
    const MsgTexts m;
    struct Case {
        int32_t lang;
        int32_t code_page;
        int32_t capacity;
        size_t want_bytes; /* whole characters that fit before the NUL */
    };
    // The capacity counts the NUL. In UTF-8, 7 leaves 6 bytes for two characters, but 6 leaves 5,
    // which hold only one. In GBK, 6 leaves 5 bytes for two characters, and 2 leaves a single
    // byte, too little for one, so the text is empty. English at capacity 4 keeps three letters.
    const Case cases[] = {
        {0, PG_UTF8, 7, 6},  /* two 3-byte characters */
        {0, PG_UTF8, 6, 3},
        {0, PG_GBK, 6, 4},   /* two 2-byte characters */
        {0, PG_GBK, 2, 0},
        {2, PG_GBK, 5, 4},
        {2, PG_UTF8, 4, 3},
        {1, PG_UTF8, 4, 3},
        {1, PG_UTF8, 1, 0},
    };
    for (const Case& c : cases) {
        con_->cnvt_info.lang_id = c.lang;
        con_->cnvt_info.client_code = c.code_page;
        // The uncut message from the same call supplies the expected prefix, so this test judges
        // only the cut; the conversion has its own test above.
        char whole[256];
        zpi_error_msg_build(con_.get(), m.cn.c_str(), m.cnt.c_str(), m.en.c_str(), whole,
                            sizeof whole);
        // Larger than the largest capacity in the table, 7, so the byte just past the capacity
        // exists and can be checked for its filler.
        char out[16];
        std::memset(out, 'x', sizeof out);
        zpi_error_msg_build(con_.get(), m.cn.c_str(), m.cnt.c_str(), m.en.c_str(), out,
                            c.capacity);
        EXPECT_EQ(std::string(out), std::string(whole, c.want_bytes))
            << c.lang << "/" << c.code_page << "/" << c.capacity;
        EXPECT_EQ(out[c.capacity], 'x') << "written past the capacity";
    }
}

}  // namespace
