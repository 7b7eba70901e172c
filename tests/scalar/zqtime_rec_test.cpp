/* Tests of the date-time record forms: golden bytes of every form and of
   the older 12-byte layout written by hand from the bit tables, what each
   reader fills in, the padding bits, round trips of random values, and the
   minute shift of TIMESTAMP with its fallback when the shift leaves the
   valid years. */
#include "scalar/zqtime_rec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "zqtime_bytes.h"
#include "zqtime_support.h"

namespace {

using ziz_test::hex_bytes;
using ziz_test::make_zqtime;
using ziz_test::zqtime_text;

// A row holds a value, the bytes its type must store and the value those bytes give back. Rows go
// through two paths, the pair of calls that take the data type and the per-form functions found in
// kCodecs, and both must agree with the same bytes. Other tests in the file share kCodecs for
// lengths and use kRecGuard and garbage() to show bytes or fields left unset or written by
// mistake.
struct FormCase {
    const char* what;
    int32_t dtype;
    // May carry parts the type doesn't store, such as the time and zone in the first DATE row, to
    // show that they are dropped.
    zqtime value;
    // Written as hex_bytes prints it: lower-case pairs with single spaces, since the two are
    // compared as text. For 2024-02-29 the date bits are 2024 + (2 << 15) + (29 << 19) = 0xE907E8,
    // stored low byte first as e8 07 e9.
    const char* bytes;    /* the form, from the bit tables */
    // Parts the type lacks come back as fixed values: date 1900-01-01, time zero, and the zone
    // make_zqtime uses when none is passed, which is 1000.
    zqtime read_back;     /* what the reader gives */
};

/* Date part: year bits 0-14, month 15-18, day 19-23. Time part: hour 0-4,
   minute 5-10, second 11-16, fraction from bit 17 (20 bits of microseconds,
   30 of nanoseconds). Zone: 16 bits, low byte first. */
const FormCase kForms[] = {
    {"TIMESTAMP 8 bytes", NTYPE_DATETIME, make_zqtime(2024, 2, 29, 13, 45, 30, 123456789),
     "e8 07 e9 ad f5 80 c4 03", make_zqtime(2024, 2, 29, 13, 45, 30, 123456000)},
    {"TIMESTAMP 9 bytes", NTYPE_DATETIME2, make_zqtime(2024, 2, 29, 13, 45, 30, 123456000),
     "e8 07 e9 ad f5 00 94 b7 0e", make_zqtime(2024, 2, 29, 13, 45, 30, 123456000)},
    {"DATE of year -4712 (stored 28,056)", NTYPE_DATE, make_zqtime(-4712, 1, 1, 7, 8, 9, 5, 60),
     "98 ed 08", make_zqtime(-4712, 1, 1)},
    {"DATE of year 9999", NTYPE_DATE, make_zqtime(9999, 12, 31), "0f 27 fe",
     make_zqtime(9999, 12, 31)},
    {"DATE of year -1", NTYPE_DATE, make_zqtime(-1, 11, 30), "ff ff f5", make_zqtime(-1, 11, 30)},
    {"TIME, fraction cut to microseconds", NTYPE_TIME,
     make_zqtime(2020, 5, 5, 23, 59, 59, 999999999, -300), "77 df 7f 84 1e",
     make_zqtime(1900, 1, 1, 23, 59, 59, 999999000)},
    {"TIME WITH TIME ZONE", NTYPE_TIME_TZ, make_zqtime(2020, 5, 5, 1, 2, 3, 4000, -330),
     "41 18 08 00 00 b6 fe", make_zqtime(1900, 1, 1, 1, 2, 3, 4000, -330)},
    {"TIMESTAMP WITH TIME ZONE 10 bytes", NTYPE_DATETIME_TZ,
     make_zqtime(1582, 10, 15, 0, 0, 0, 500000000, 840), "2e 06 7d 00 00 40 42 0f 48 03",
     make_zqtime(1582, 10, 15, 0, 0, 0, 500000000, 840)},
    {"TIMESTAMP WITH TIME ZONE 10 bytes, no zone", NTYPE_DATETIME_TZ,
     make_zqtime(2000, 6, 15, 12, 30, 45, 654321000, 1000), "d0 07 7b cc 6b e3 f7 13 e8 03",
     make_zqtime(2000, 6, 15, 12, 30, 45, 654321000, 1000)},
    {"TIMESTAMP WITH TIME ZONE 11 bytes", NTYPE_DATETIME2_TZ,
     make_zqtime(-4712, 1, 1, 23, 59, 59, 999999999, -779), "98 ed 08 77 df ff 93 35 77 f5 fc",
     make_zqtime(-4712, 1, 1, 23, 59, 59, 999999999, -779)},
    {"TIMESTAMP 9 bytes, one nanosecond", NTYPE_DATETIME2, make_zqtime(1900, 1, 1, 0, 0, 0, 1),
     "6c 87 08 00 00 02 00 00 00", make_zqtime(1900, 1, 1, 0, 0, 0, 1)},
};

/* The per-form writer and reader of a data type. */
struct Codec {
    int32_t dtype;
    // Exact size of the form in bytes. The function pointers take no length, so the buffer passed
    // to them must hold at least this many.
    size_t length;
    void (*encode)(const zqtime*, uint8_t*);
    void (*decode)(const uint8_t*, zqtime*);
};

// The order matters: the random round-trip test pairs entry k here with entry k of its own list of
// expected values. A new form needs a row at the same place in both.
const Codec kCodecs[] = {
    {NTYPE_DATE, 3, zqdt_date_encode_fast, zq_date_decode_fast},
    {NTYPE_TIME, 5, zqdt_time_encode_fast, zq_time_decode_fast},
    {NTYPE_TIME_TZ, 7, zqdt_time_tz_encode_fast, zq_time_tz_decode_fast},
    {NTYPE_DATETIME, 8, zqdt_encode_fast, zqdt_decode_fast},
    {NTYPE_DATETIME2, 9, zqdt2_encode_fast, zqdt2_decode_fast},
    {NTYPE_DATETIME_TZ, 10, zqdt_tz_encode_fast, zqdt_tz_decode_fast},
    {NTYPE_DATETIME2_TZ, 11, zqdt2_tz_encode_fast, zqdt2_tz_decode_fast},
};

const Codec& codec_of(int32_t dtype)
{
    for (const Codec& c : kCodecs) {
        if (c.dtype == dtype)
            return c;
    }
    // Records the failure without stopping, because a fatal gtest assertion can't be used in a
    // function that returns a value. The first codec is then returned so that the reference stays
    // valid.
    ADD_FAILURE() << "no codec for " << dtype;
    return kCodecs[0];
}

// Fills output buffers before a write, so that a byte past the end of a form can be checked as
// untouched.
constexpr uint8_t kRecGuard = 0xA7;

/* A value whose every byte is 0x5C, so that a field a reader forgets to
   set shows. */
zqtime garbage()
{
    zqtime v;
    std::memset(&v, 0x5C, sizeof v);
    return v;
}

TEST(ZqtimeRec, EveryFormWritesItsGoldenBytesAndReadsBack)
{
    for (const FormCase& c : kForms) {
        SCOPED_TRACE(c.what);
        const Codec& codec = codec_of(c.dtype);
        /* By data type. */
        std::vector<uint8_t> out(ZQTIME_REC_MAX_LEN + 2, kRecGuard);
        const int32_t n = zqtime_write_to_rec4(nullptr, &c.value, c.dtype, out.data(), 0, 0);
        // Fatal, because n is the count of bytes printed and the index of the guard byte in the
        // lines below.
        ASSERT_EQ(n, static_cast<int32_t>(codec.length));
        EXPECT_EQ(hex_bytes(out.data(), n), c.bytes);
        // The first byte past the form must still be the guard. The buffer is two bytes longer
        // than the longest form, so this index exists for the longest one too.
        EXPECT_EQ(out[n], kRecGuard);
        EXPECT_EQ(zqtime_text(zqtime_from_rec4(nullptr, out.data(), c.dtype, 0, 0)),
                  zqtime_text(c.read_back));
        /* Per form. */
        std::vector<uint8_t> again(ZQTIME_REC_MAX_LEN + 2, kRecGuard);
        codec.encode(&c.value, again.data());
        EXPECT_EQ(hex_bytes(again.data(), codec.length), c.bytes);
        EXPECT_EQ(again[codec.length], kRecGuard);
        // Starting from garbage shows that the reader sets the date of a TIME, or the zone of a
        // type without one, instead of leaving what was there.
        zqtime read = garbage();
        codec.decode(again.data(), &read);
        EXPECT_EQ(zqtime_text(read), zqtime_text(c.read_back));
    }
}

TEST(ZqtimeRec, PaddingBitsAreWrittenZeroAndIgnoredWhenRead)
{
    /* The last byte of each form past its fraction: 5-byte time part uses 37
       of 40 bits, the 6-byte one 47 of 48. */
    const zqtime v = make_zqtime(9999, 12, 31, 23, 59, 59, 999999999, 840);
    struct Pad {
        int32_t dtype;
        // Counted from the start of the form. A 5-byte time part ends at byte 4 alone and at byte
        // 7 after the 3-byte date; a 6-byte one after a date ends at byte 8. A zone follows this
        // byte, so it need not be the last of the form.
        size_t byte;   /* the byte holding the padding */
        uint8_t mask;  /* its padding bits */
    };
    // DATE has no row because its 15 + 4 + 5 bits fill three bytes exactly.
    const Pad pads[] = {
        {NTYPE_TIME, 4, 0xE0},          {NTYPE_TIME_TZ, 4, 0xE0},
        {NTYPE_DATETIME, 7, 0xE0},      {NTYPE_DATETIME2, 8, 0x80},
        {NTYPE_DATETIME_TZ, 7, 0xE0},   {NTYPE_DATETIME2_TZ, 8, 0x80},
    };
    for (const Pad& p : pads) {
        SCOPED_TRACE(p.dtype);
        // Starts with all bits set, so padding that the writer merely left alone would show as
        // ones.
        std::vector<uint8_t> out(ZQTIME_REC_MAX_LEN, 0xFF);
        zqtime_write_to_rec4(nullptr, &v, p.dtype, out.data(), 0, 0);
        EXPECT_EQ(out[p.byte] & p.mask, 0);
        const zqtime clean = zqtime_from_rec4(nullptr, out.data(), p.dtype, 0, 0);
        // Turns the padding bits on in a finished form. The reader has to mask them off, or they
        // would be taken as high bits of the fraction.
        out[p.byte] |= p.mask;
        EXPECT_EQ(zqtime_text(zqtime_from_rec4(nullptr, out.data(), p.dtype, 0, 0)),
                  zqtime_text(clean));
    }
}

TEST(ZqtimeRec, RandomValuesRoundTripThroughEveryForm)
{
    // The fixed seed repeats the same values from run to run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(20240229);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < 20000; ++i) {
        const int32_t year = pick(-4712, 9999);
        // About one value in ten gets 1000, the mark for no zone, which lies outside the range
        // -779 to 840 used for the others.
        const int32_t zone = pick(0, 9) == 0 ? 1000 : pick(-779, 840);
        const auto f = static_cast<uint32_t>(pick(0, 999999999));
        // Days stop at 28 so that the day exists in whichever month is drawn.
        const zqtime v = make_zqtime(year, pick(1, 12), pick(1, 28), pick(0, 23), pick(0, 59),
                                     pick(0, 59), f, zone);
        // Month, day, hour, minute and second were drawn inside the argument list and have no
        // names, so they are taken back from bytes 2 to 6 of the value.
        const std::vector<uint8_t> b = ziz_test::zqtime_bytes(v);
        // Integer division cuts and doesn't round: 123456789 becomes 123456000, and 999999999
        // becomes 999999000 with no carry into the seconds.
        const uint32_t micro_f = f / 1000 * 1000;
        /* What each type keeps of the value. */
        const zqtime expect[] = {
            make_zqtime(year, b[2], b[3]),
            make_zqtime(1900, 1, 1, b[4], b[5], b[6], micro_f),
            make_zqtime(1900, 1, 1, b[4], b[5], b[6], micro_f, zone),
            make_zqtime(year, b[2], b[3], b[4], b[5], b[6], micro_f),
            make_zqtime(year, b[2], b[3], b[4], b[5], b[6], f),
            make_zqtime(year, b[2], b[3], b[4], b[5], b[6], micro_f, zone),
            make_zqtime(year, b[2], b[3], b[4], b[5], b[6], f, zone),
        };
        for (size_t k = 0; k < std::size(kCodecs); ++k) {
            uint8_t form[ZQTIME_REC_MAX_LEN];
            // Fatal checks stop at the first bad value; otherwise one broken form could report up
            // to 20,000 failures.
            ASSERT_EQ(zqtime_write_to_rec4(nullptr, &v, kCodecs[k].dtype, form, 0, 0),
                      static_cast<int32_t>(kCodecs[k].length));
            ASSERT_EQ(zqtime_text(zqtime_from_rec4(nullptr, form, kCodecs[k].dtype, 0, 0)),
                      zqtime_text(expect[k]))
                << "type " << kCodecs[k].dtype << " of " << zqtime_text(v);
        }
    }
}

TEST(ZqtimeRec, TypesWithoutAFormWriteNothingAndReadAsZeroBytes)
{
    const zqtime v = make_zqtime(2024, 2, 29, 13, 45, 30, 1);
    // The first eight bytes are a valid TIMESTAMP, so a zero result below can't come from reading
    // an empty buffer.
    const uint8_t form[ZQTIME_REC_MAX_LEN] = {0xe8, 0x07, 0xe9, 0xad, 0xf5, 0x80, 0xc4, 0x03};
    for (int32_t dtype : {0, 13, 17, 20, 21, 24, 25, 28, NTYPE_UNKNOWN, -1}) {
        SCOPED_TRACE(dtype);
        std::vector<uint8_t> out(ZQTIME_REC_MAX_LEN, kRecGuard);
        // A shift is asked for as well, to show that it makes no difference for these types.
        EXPECT_EQ(zqtime_write_to_rec4(nullptr, &v, dtype, out.data(), 1, 60), 0);
        EXPECT_EQ(out, std::vector<uint8_t>(ZQTIME_REC_MAX_LEN, kRecGuard));
        // Compared as raw bytes, since the result is all zeros, with month and day 0, and isn't a
        // date.
        EXPECT_EQ(ziz_test::zqtime_bytes(zqtime_from_rec4(nullptr, form, dtype, 1, 60)),
                  std::vector<uint8_t>(ZQTIME_SIZE, 0));
    }
}

TEST(ZqtimeRec, TimestampShiftMovesByMinutesOnlyWhenAsked)
{
    struct ShiftCase {
        int32_t dtype;
        // With 0 the minutes are ignored, as the row with flag 0 and -480 shows.
        int32_t flag;
        int16_t minutes;
        zqtime value;
        zqtime written; /* read back without a shift */
    };
    // Chosen near midnight at the start of March in a leap year: 05:30 less 480 minutes is 21:30
    // on the day before, 29 February. The fraction must come through unchanged.
    const zqtime v = make_zqtime(2024, 3, 1, 5, 30, 0, 250000000);
    const ShiftCase cases[] = {
        /* Eight hours earlier crosses back into 29 February. */
        {NTYPE_DATETIME, 1, -480, v, make_zqtime(2024, 2, 29, 21, 30, 0, 250000000)},
        {NTYPE_DATETIME2, 1, -480, v, make_zqtime(2024, 2, 29, 21, 30, 0, 250000000)},
        {NTYPE_DATETIME, 1, 45, v, make_zqtime(2024, 3, 1, 6, 15, 0, 250000000)},
        {NTYPE_DATETIME, 0, -480, v, v},
        {NTYPE_DATETIME, 1, 0, v, v},
        /* Other types never shift. */
        {NTYPE_DATETIME_TZ, 1, -480, make_zqtime(2024, 3, 1, 5, 30, 0, 250000000, 60),
         make_zqtime(2024, 3, 1, 5, 30, 0, 250000000, 60)},
        {NTYPE_DATE, 1, -480, v, make_zqtime(2024, 3, 1)},
        /* Past the last valid year the shift cannot be made: the value is
           written as it was given. */
        {NTYPE_DATETIME, 1, 120, make_zqtime(9999, 12, 31, 23, 0, 0),
         make_zqtime(9999, 12, 31, 23, 0, 0)},
        {NTYPE_DATETIME2, 1, -60, make_zqtime(-4712, 1, 1, 0, 30, 0, 7),
         make_zqtime(-4712, 1, 1, 0, 30, 0, 7)},
        /* The day before 1582-10-15 is 1582-10-04 in the switch modes. */
        {NTYPE_DATETIME, 1, -60, make_zqtime(1582, 10, 15, 0, 30, 0),
         make_zqtime(1582, 10, 4, 23, 30, 0)},
        {NTYPE_DATETIME, 1, 60, make_zqtime(1582, 10, 4, 23, 30, 0),
         make_zqtime(1582, 10, 15, 0, 30, 0)},
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(zqtime_text(c.value) + " type " + std::to_string(c.dtype) + " flag " +
                     std::to_string(c.flag) + " minutes " + std::to_string(c.minutes));
        uint8_t form[ZQTIME_REC_MAX_LEN];
        zqtime_write_to_rec4(nullptr, &c.value, c.dtype, form, c.flag, c.minutes);
        // Read back with the flag off, so that what shows is the writer's shift alone and not a
        // second one by the reader.
        EXPECT_EQ(zqtime_text(zqtime_from_rec4(nullptr, form, c.dtype, 0, 0)),
                  zqtime_text(c.written));
    }

    /* In a proleptic mode the hour before 1582-10-15 00:30 is on the 14th. */
    ziz_scalar_test::ModeScope mode(3);
    // The mode object lives to the end of the test, so the table above, which expects the switch
    // from 4 to 15 October, has to run before it is created.
    const zqtime switch_day = make_zqtime(1582, 10, 15, 0, 30, 0);
    uint8_t form[ZQTIME_REC_MAX_LEN];
    zqtime_write_to_rec4(nullptr, &switch_day, NTYPE_DATETIME, form, 1, -60);
    EXPECT_EQ(zqtime_text(zqtime_from_rec4(nullptr, form, NTYPE_DATETIME, 0, 0)),
              zqtime_text(make_zqtime(1582, 10, 14, 23, 30, 0)));
}

TEST(ZqtimeRec, ReadingWithAShiftAddsTheMinutesOrKeepsTheValueRead)
{
    uint8_t form[ZQTIME_REC_MAX_LEN];
    // The fraction is 999 whole microseconds, so the 8-byte form keeps it without a cut. One
    // minute more carries through hour, day, month and year.
    const zqtime v = make_zqtime(2023, 12, 31, 23, 59, 30, 999000);
    // Stored by the per-form writer, which takes no shift, so any change in the value comes from
    // the reader.
    zqdt_encode_fast(&v, form);
    EXPECT_EQ(zqtime_text(zqtime_from_rec4(nullptr, form, NTYPE_DATETIME, 1, 1)),
              zqtime_text(make_zqtime(2024, 1, 1, 0, 0, 30, 999000)));
    EXPECT_EQ(zqtime_text(zqtime_from_rec4(nullptr, form, NTYPE_DATETIME, 0, 1)), zqtime_text(v));
    // One more minute would reach year 10000. The shift can't be made, and the reader gives the
    // stored value instead of an error or zeros.
    const zqtime last = make_zqtime(9999, 12, 31, 23, 59, 0);
    zqdt2_encode_fast(&last, form);
    EXPECT_EQ(zqtime_text(zqtime_from_rec4(nullptr, form, NTYPE_DATETIME2, 1, 1)),
              zqtime_text(last));
}

TEST(ZqtimeRec, OlderLayoutKeepsMicrosecondsInThreeBytes)
{
    struct OrgCase {
        zqtime value;
        const char* bytes;
        // In nanoseconds, as zqtime holds it: the stored microseconds times 1000.
        uint32_t fraction_read;
    };
    // The layout gives each field whole bytes: year 2, month to second 1 each, fraction 3, zone 2,
    // low byte first. In the second row -779 is 0xFCF5, stored as f5 fc.
    const OrgCase cases[] = {
        /* Bytes 7-9 hold 123,456 = 0x01E240. */
        {make_zqtime(2024, 2, 29, 13, 45, 30, 123456789), "e8 07 02 1d 0d 2d 1e 40 e2 01 e8 03",
         123456000},
        {make_zqtime(-4712, 1, 1, 0, 0, 0, 999999999, -779), "98 ed 01 01 00 00 00 3f 42 0f f5 fc",
         999999000},
    };
    for (const OrgCase& c : cases) {
        std::vector<uint8_t> out(ZQTIME_ORG_LEN + 1, kRecGuard);
        EXPECT_EQ(zqtime_to_org_fmt(&c.value, out.data()), ZQTIME_ORG_LEN);
        EXPECT_EQ(hex_bytes(out.data(), ZQTIME_ORG_LEN), c.bytes);
        EXPECT_EQ(out[ZQTIME_ORG_LEN], kRecGuard);

        zqtime read = garbage();
        EXPECT_EQ(zqtime_from_org_fmt(out.data(), &read), ZQTIME_ORG_LEN);
        const std::vector<uint8_t> b = ziz_test::zqtime_bytes(c.value);
        // The cast restores the sign: bytes 98 ed join to 60,824, which is -4712 as a signed
        // 16-bit number. The zone below needs the same.
        const int32_t year = static_cast<int16_t>(b[0] | b[1] << 8);
        const int32_t zone = static_cast<int16_t>(b[10] | b[11] << 8);
        EXPECT_EQ(zqtime_text(read),
                  zqtime_text(make_zqtime(year, b[2], b[3], b[4], b[5], b[6], c.fraction_read, zone)));

        /* From fields and back. */
        int32_t f[8];
        zqtime_org_deconstruct(out.data(), &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7]);
        EXPECT_EQ(f[0], year);
        // The separate fields carry the fraction in microseconds, so 123456000 is expected here as
        // 123456.
        EXPECT_EQ(f[6], static_cast<int32_t>(c.fraction_read / 1000));
        EXPECT_EQ(f[7], zone);
        std::vector<uint8_t> built(ZQTIME_ORG_LEN, kRecGuard);
        // Rebuilding from the eight fields must give the golden bytes again. This also covers
        // month to second, f[1] to f[5], which have no check of their own above.
        zqtime_org_construct(built.data(), f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
        EXPECT_EQ(hex_bytes(built.data(), ZQTIME_ORG_LEN), c.bytes);
    }
}

}  // namespace
