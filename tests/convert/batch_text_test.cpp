/* Column batches fetched into application text: trailing blanks put back
   behind character data, rows refused or cut one by one, the UTF-16 ROWID
   element test that ends the call, and every printed class against the
   single-value converter in 1- and 5-row batches, with the difference the
   batch form has (DEC without zero padding). */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "conv_builders.h"
#include "convert/cnvt_frame.h"
#include "scalar/hex_text.h"
#include "scalar/interval.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_rec.h"

namespace {

using namespace ziz_test;

// The length is passed in rather than found by the first zero byte, so the comparisons cover the
// terminator as well. n must stay within the element, as nothing here checks it.
std::string element_text(BoundArrays& b, uint32_t i, size_t n)
{
    return std::string(reinterpret_cast<const char*>(b.element(i)), n);
}

TEST(BatchText, CharKeepsItsTrailingBlanks)
{
    ZoneBuilder zone;
    const zpi_dtype_info char10 = dtype(0, 10);
    struct Case {
        uint64_t elem;
        std::string text;
        int32_t code;
        uint16_t status;
        int64_t len;
    };
    // CHAR(10) needs 11 bytes with its terminator. An element of 6 keeps five characters, blanks
    // among them, and an element of 2 keeps one. The octet length stays 10 in each case, while the
    // length entry follows what was stored.
    const Case cases[] = {
        {11, std::string("ab") + std::string(8, ' ') + '\0', 70000, 0xA5A5, 10},
        {6, std::string("ab   ") + '\0', 70004, ZPI_ROW_SUCCESS_WITH_INFO, 5},
        {3, std::string("ab") + '\0', 70004, ZPI_ROW_SUCCESS_WITH_INFO, 2},
        {2, std::string("a") + '\0', 70004, ZPI_ROW_SUCCESS_WITH_INFO, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elem);
        BatchColumn col = BatchColumn::strings({std::string("ab") + std::string(8, ' ')});
        BoundArrays b(1, c.elem);
        RowErrors errs(1);
        std::vector<uint64_t> written(1, 99);
        // A cut row does not change the return code of the call; the cut shows in the row's status
        // and in one record with 70004.
        ASSERT_EQ(zpi_dtype2ctype_ex(&char10, col.get(), 0, 1, ZSQL_C_NCHAR, zone.get(), nullptr,
                                     written.data(), &b.buf, errs.get()),
                  70000);
        EXPECT_EQ(element_text(b, 0, c.text.size()), c.text);
        EXPECT_EQ(b.ind[0], 0);
        EXPECT_EQ(b.oct[0], 10);
        EXPECT_EQ(b.len[0], c.len);
        EXPECT_EQ(static_cast<int64_t>(written[0]), c.len);
        EXPECT_EQ(errs.status(0), c.status);
        if (c.code == 70004) {
            ASSERT_EQ(errs.records().size(), 1u);
            EXPECT_EQ(errs.records()[0].code, 70004);
        } else {
            EXPECT_TRUE(errs.records().empty());
        }
    }
}

/* Blanks come back as UTF-16 blanks; a converted CHAR reports the
   converted length and its blanks. */
TEST(BatchText, ConvertedAndUtf16Blanks)
{
    // The column value is a three-byte UTF-8 character and two blanks. In GBK the character takes
    // two bytes, so the text is 2 + 2 = 4 bytes before a one-byte terminator. In UTF-16 it is
    // three units, 6 bytes, before a two-byte terminator.
    const struct {
        bool wide;
        uint64_t elem;
        const char* bytes;
        int64_t oct;
    } cases[] = {{false, 8, "d6d0202000", 4}, {true, 10, "2d4e200020000000", 6}};
    const zpi_dtype_info char6 = dtype(0, 6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wide);
        ZoneBuilder zone;
        zone.code_pages(PG_GBK, PG_UTF8);
        if (c.wide)
            zone.local_code(PG_UTF16);
        BatchColumn col = BatchColumn::strings({std::string("\xe4\xb8\xad  ")});
        BoundArrays b(1, c.elem);
        RowErrors errs(1);
        ASSERT_EQ(zpi_dtype2ctype_ex(&char6, col.get(), 0, 1, ZSQL_C_NCHAR, zone.get(), nullptr,
                                     nullptr, &b.buf, errs.get()),
                  70000);
        const std::vector<uint8_t> want = from_hex(c.bytes);
        EXPECT_EQ(std::vector<uint8_t>(b.element(0), b.element(0) + want.size()), want);
        EXPECT_EQ(b.oct[0], c.oct);
        EXPECT_EQ(b.len[0], c.oct);
        EXPECT_TRUE(errs.records().empty());
    }
}

TEST(BatchText, CutLastCharacterEndsTheCallUnderCharCheck)
{
    ZoneBuilder zone;
    zone.code_pages(PG_GBK, PG_UTF8).char_chk(1);
    const zpi_dtype_info vc = dtype_varchar(10);
    // The second value ends inside a character: e4 b8 ad is complete, e6 96 lacks its third byte.
    BatchColumn col = BatchColumn::strings({std::string("ab"), std::string("\xe4\xb8\xad\xe6\x96")});
    BoundArrays b(2, 8);
    RowErrors errs(2);
    EXPECT_EQ(zpi_dtype2ctype_ex(&vc, col.get(), 0, 2, ZSQL_C_NCHAR, zone.get(), nullptr, nullptr,
                                 &b.buf, errs.get()),
              -70037);
    // The row before the bad one has been delivered by the time the call fails, so a negative
    // return does not mean that the arrays are unchanged.
    EXPECT_EQ(element_text(b, 0, 3), std::string("ab", 3));
    EXPECT_TRUE(b.untouched(1));

    // Without the check the incomplete character is dropped, which leaves d6 d0 and the
    // terminator.
    zone.char_chk(0);
    BoundArrays lenient(2, 8);
    RowErrors lerrs(2);
    EXPECT_EQ(zpi_dtype2ctype_ex(&vc, col.get(), 0, 2, ZSQL_C_NCHAR, zone.get(), nullptr, nullptr,
                                 &lenient.buf, lerrs.get()),
              70000);
    EXPECT_EQ(std::vector<uint8_t>(lenient.element(1), lenient.element(1) + 3), from_hex("d6d000"));
    EXPECT_EQ(lenient.oct[1], 2);
}

TEST(BatchText, RowidElements)
{
    ZoneBuilder zone;
    const zpi_dtype_info t = dtype(28, 12);
    const std::vector<std::optional<zqrd>> rows = {zqrd{0, 0, 0}, std::nullopt, zqrd{0, 0, 0}};
    /* 8-bit: 18 in both arrays. */
    {
        BatchColumn col = BatchColumn::of<zqrd>(rows);
        // A ROWID prints as 18 characters, so 19 bytes is the least an 8-bit element needs.
        BoundArrays b(3, 19);
        RowErrors errs(3);
        std::vector<int32_t> used(3, -1);
        ASSERT_EQ(zpi_dtype2ctype_ex(&t, col.get(), 0, 3, ZSQL_C_NCHAR, zone.get(), used.data(),
                                     nullptr, &b.buf, errs.get()),
                  70000);
        EXPECT_EQ(element_text(b, 0, 19), std::string(18, 'A') + '\0');
        EXPECT_EQ(b.oct[0], 18);
        EXPECT_EQ(b.len[0], 18);
        EXPECT_EQ(used[0], 16);
        EXPECT_EQ(b.ind[1], ZPI_NULL_DATA);
        EXPECT_TRUE(b.untouched(1));
    }
    /* An 18-byte element refuses each row. */
    {
        BatchColumn col = BatchColumn::of<zqrd>(rows);
        BoundArrays b(3, 18);
        RowErrors errs(3);
        ASSERT_EQ(zpi_dtype2ctype_ex(&t, col.get(), 0, 3, ZSQL_C_NCHAR, zone.get(), nullptr,
                                     nullptr, &b.buf, errs.get()),
                  70000);
        EXPECT_TRUE(b.untouched(0));
        EXPECT_EQ(errs.status(0), ZPI_ROW_ERROR);
        EXPECT_EQ(errs.status(2), ZPI_ROW_ERROR);
        // A refused row leaves its octet length unwritten, unlike a cut row, which reports the
        // full length.
        EXPECT_EQ(b.oct[0], kUnwrittenI64);
    }
    /* UTF-16: 37 bytes end the call untouched, 38 hold the text. */
    zone.local_code(PG_UTF16);
    for (const uint64_t elem : {37u, 38u}) {
        SCOPED_TRACE(elem);
        BatchColumn col = BatchColumn::of<zqrd>(rows);
        BoundArrays b(3, elem);
        RowErrors errs(3);
        const int32_t rc = zpi_dtype2ctype_ex(&t, col.get(), 0, 3, ZSQL_C_NCHAR, zone.get(),
                                              nullptr, nullptr, &b.buf, errs.get());
        // The size is refused for the call as a whole, so there is a negative return but no record
        // for a row.
        if (elem == 37) {
            EXPECT_EQ(rc, -70018);
            EXPECT_TRUE(b.untouched(0));
            EXPECT_TRUE(errs.records().empty());
            continue;
        }
        EXPECT_EQ(rc, 70000);
        // Byte 34 is the low half of the 18th character (2 x 17); bytes 36 and 37 are the
        // terminator.
        EXPECT_EQ(b.element(0)[34], 'A');
        EXPECT_EQ(b.element(0)[36], 0);
        EXPECT_EQ(b.element(0)[37], 0);
        EXPECT_EQ(b.oct[0], 36);
        EXPECT_EQ(b.len[0], 36);
    }
    /* A client that takes cut text is not refused. */
    zone.client_kind(8);
    BatchColumn col = BatchColumn::of<zqrd>(rows);
    // 37 bytes less the two-byte terminator leave 35, rounded down to whole units: 34 bytes, or 17
    // characters, are stored while the octet length still gives 36.
    BoundArrays b(3, 37);
    RowErrors errs(3);
    EXPECT_EQ(zpi_dtype2ctype_ex(&t, col.get(), 0, 3, ZSQL_C_NCHAR, zone.get(), nullptr, nullptr,
                                 &b.buf, errs.get()),
              70000);
    EXPECT_EQ(errs.status(0), ZPI_ROW_SUCCESS_WITH_INFO);
    EXPECT_EQ(b.oct[0], 36);
    EXPECT_EQ(b.len[0], 34);
}

TEST(BatchText, NumberRowsRefusedOneByOne)
{
    ZoneBuilder zone;
    const zpi_dtype_info t = dtype(7, 4);
    BatchColumn col = BatchColumn::of<int32_t>({7, 12345, std::nullopt, -1234, 0});
    // Five bytes hold four characters and the terminator. 12345 and -1234 both need six, and they
    // are refused rather than cut, as a number that lost digits would read as another value.
    BoundArrays b(5, 5);
    // The third argument is added to the row numbers in the records: index 1 is reported as 100 +
    // 1 + 1 = 102 and index 3 as 104. The fourth is the column number they carry.
    RowErrors errs(5, true, 100, 2);
    std::vector<int32_t> used(5, -1);
    std::vector<uint64_t> written(5, 99);
    ASSERT_EQ(zpi_dtype2ctype_ex(&t, col.get(), 0, 5, ZSQL_C_NCHAR, zone.get(), used.data(),
                                 written.data(), &b.buf, errs.get()),
              70000);
    EXPECT_EQ(element_text(b, 0, 2), std::string("7", 2));
    EXPECT_TRUE(b.untouched(1));
    EXPECT_EQ(errs.status(1), ZPI_ROW_ERROR);
    EXPECT_EQ(b.ind[2], ZPI_NULL_DATA);
    EXPECT_TRUE(b.untouched(3));
    EXPECT_EQ(errs.status(3), ZPI_ROW_ERROR);
    EXPECT_EQ(element_text(b, 4, 2), std::string("0", 2));
    EXPECT_EQ(used[0], 4);
    EXPECT_EQ(written[4], 1u);
    const std::vector<RowErrors::Rec> recs = errs.records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].code, -70018);
    EXPECT_EQ(recs[0].row, 102);
    EXPECT_EQ(recs[0].column, 2);
    EXPECT_EQ(recs[1].row, 104);
}

TEST(BatchText, BinaryEntriesAndNoBuffer)
{
    ZoneBuilder zone;
    const zpi_dtype_info bin = dtype(17, 10);
    const std::string bytes("\x01\xab", 2);
    BatchColumn col = BatchColumn::strings({bytes}, false);
    // The two bytes print as four hex digits. Three characters would fit before the terminator,
    // but a byte is printed whole or not at all, so 01 is stored and one source byte counts as
    // used.
    BoundArrays b(1, 4);
    RowErrors errs(1);
    std::vector<int32_t> used(1, -1);
    ASSERT_EQ(zpi_dtype2ctype_ex(&bin, col.get(), 0, 1, ZSQL_C_NCHAR, zone.get(), used.data(),
                                 nullptr, &b.buf, errs.get()),
              70000);
    EXPECT_EQ(element_text(b, 0, 3), std::string("01", 3));
    EXPECT_EQ(b.oct[0], 4);
    EXPECT_EQ(b.len[0], 2);
    EXPECT_EQ(used[0], 1);
    EXPECT_EQ(errs.status(0), ZPI_ROW_SUCCESS_WITH_INFO);

    /* Without a buffer every row learns its full length, with 70004. */
    const struct {
        zpi_dtype_info type;
        bool text;
        int64_t oct;
    } none[] = {{bin, true, 4}, {dtype_varchar(10), true, 2}, {dtype(7, 4), false, 3}};
    for (const auto& c : none) {
        SCOPED_TRACE(c.type.type);
        BatchColumn nc = c.text ? BatchColumn::strings({bytes}, false)
                                : BatchColumn::of<int32_t>({-12});
        BoundArrays nb(1, 8);
        // Just the data pointer is cleared; the length arrays stay bound, because the full length
        // is delivered through them.
        nb.buf.data = nullptr;
        RowErrors nerrs(1);
        ASSERT_EQ(zpi_dtype2ctype_ex(&c.type, nc.get(), 0, 1, ZSQL_C_NCHAR, zone.get(), nullptr,
                                     nullptr, &nb.buf, nerrs.get()),
                  70000);
        EXPECT_EQ(nb.oct[0], c.oct);
        EXPECT_EQ(nerrs.status(0), ZPI_ROW_SUCCESS_WITH_INFO);
    }
}

/* ---- the batch against the single value ---- */


struct Pair {
    // The ROWID exceptions in AgreesWithTheSingleValue are chosen by this name, so its spelling
    // matters beyond the trace.
    const char* name;
    zpi_dtype_info type;
    uint32_t elem_size;        /* the batch element */
    std::vector<uint8_t> elem;
    std::vector<uint8_t> single;  /* the value as a single fetch gets it */
};

// Builds one value per printed class, in the form a batch holds and in the form a single fetch
// gets. The order matters: DifferencesFromTheSingleValue picks DEC and TIMESTAMP by their
// positions 6 and 7.
std::vector<Pair> pairs()
{
    std::vector<Pair> out;
    // BIT and SMALLINT lie in a batch as four-byte integers, while the single value has one and
    // two bytes.
    out.push_back({"BIT", dtype(3, 1), 4, raw_bytes<int32_t>(1), {1}});
    out.push_back({"SMALLINT", dtype(6, 2), 4, raw_bytes<int32_t>(-300), raw_bytes<int16_t>(-300)});
    out.push_back({"INT", dtype(7, 4), 4, raw_bytes<int32_t>(-2147483647 - 1),
                   raw_bytes<int32_t>(-2147483647 - 1)});
    out.push_back({"BIGINT", dtype(8, 8), 8, raw_bytes<int64_t>(INT64_MAX),
                   raw_bytes<int64_t>(INT64_MAX)});
    out.push_back({"REAL", dtype(10, 4), 4, raw_bytes(1.25f), raw_bytes(1.25f)});
    out.push_back({"DOUBLE", dtype(11, 8), 8, raw_bytes(-1e300), raw_bytes(-1e300)});
    xdec x;
    const char dec_text[] = "-98765.4321";
    EXPECT_EQ(xdec_from_char(&x, dec_text, sizeof dec_text - 1), 0);
    out.push_back({"DEC", dtype_dec(20, 4), sizeof(xdec), raw_bytes(x), dec_record(dec_text)});
    zqtime t;
    zqtime_encode_without_check(&t, 2001, 9, 9, 1, 46, 40, 0, ZQTIME_TZ_NONE);
    // The writer returns the record's length, so the buffer starts at the maximum and is then cut
    // to it; single() passes the remaining size on as the value's length.
    std::vector<uint8_t> rec(ZQTIME_REC_MAX_LEN);
    rec.resize(static_cast<size_t>(zqtime_write_to_rec4(nullptr, &t, 16, rec.data(), 0, 0)));
    out.push_back({"TIMESTAMP", dtype(16, 8), sizeof(zqtime), raw_bytes(t), rec});
    // The last member packs the unit range from bit 8 up, a leading precision of 2 from bit 4 and
    // a fraction precision of 6 below. The column type takes the same word, so value and type
    // agree.
    interval_dt dt{-3, 4, 5, 6, 7, (IV_DAY_TO_SECOND << 8) | (2 << 4) | 6};
    std::vector<uint8_t> dt_rec(IV_DT_REC_SIZE);
    zq_interval_dt_write_to_rec(&dt, dt_rec.data());
    out.push_back({"INTERVAL DAY TO SECOND", dtype(21, 24, dt.interval_qua), sizeof dt,
                   raw_bytes(dt), dt_rec});
    interval_ym ym{12, 3, (IV_YEAR_TO_MONTH << 8) | (4 << 4)};
    std::vector<uint8_t> ym_rec(IV_YM_REC_SIZE);
    zq_interval_ym_write_to_rec(&ym, ym_rec.data());
    out.push_back({"INTERVAL YEAR TO MONTH", dtype(20, 12, ym.interval_qua), sizeof ym,
                   raw_bytes(ym), ym_rec});
    const char rid[] = "AAAAAbAAcAAAAAAAdE";
    zqrd rd;
    std::vector<uint8_t> rd_bin(12);
    EXPECT_EQ(zqrd_base64_to_zqrd(rid, 18, &rd), 12);
    EXPECT_EQ(zqrd_base64_to_zqrd_bin(rid, 18, rd_bin.data(), 12), 12);
    out.push_back({"ROWID", dtype(28, 12), sizeof rd, raw_bytes(rd), rd_bin});
    return out;
}

// What one conversion left behind, in a shape both forms can fill. The bytes are the whole buffer
// and not just the text, so a stray write behind the terminator shows as a difference.
struct Outcome {
    int32_t code;
    std::vector<uint8_t> bytes;
    int64_t oct;
    int64_t len;
};

Outcome single(const Pair& p, uint64_t size, const zpi_zone_info* zone)
{
    Outcome o{0, std::vector<uint8_t>(size, kUnwritten), 0, 0};
    int32_t used = 0;
    o.code = zpi_dtype2ctype(&p.type, p.single.data(), static_cast<uint32_t>(p.single.size()),
                             ZSQL_C_NCHAR, o.bytes.data(), static_cast<int64_t>(size), zone, 1,
                             &used, &o.len, &o.oct);
    return o;
}

/* Row `at` of an n-row batch of the same value. */
Outcome batch(const Pair& p, uint64_t size, const zpi_zone_info* zone, uint32_t rows,
              uint32_t at)
{
    std::vector<std::optional<std::vector<uint8_t>>> values(rows, p.elem);
    BatchColumn col(p.elem_size, values);
    BoundArrays b(rows, size);
    RowErrors errs(rows);
    // The call must succeed even where rows are refused, so a combination that ends the whole call
    // cannot be passed in.
    EXPECT_EQ(zpi_dtype2ctype_ex(&p.type, col.get(), 0, rows, ZSQL_C_NCHAR, zone, nullptr,
                                 nullptr, &b.buf, errs.get()),
              70000);
    Outcome o{ZPI_CNVT_OK, std::vector<uint8_t>(b.element(at), b.element(at) + size), b.oct[at],
              b.len[at]};
    // The batch returns no code per row, so one is rebuilt from the status. The last record will
    // do for any refused row, because the rows hold the same value.
    if (errs.status(at) == ZPI_ROW_ERROR)
        o.code = errs.records().back().code;
    else if (errs.status(at) == ZPI_ROW_SUCCESS_WITH_INFO)
        o.code = ZPI_CNVT_TRUNC;
    // A refused row leaves its length entries unwritten, whereas single() starts them at 0;
    // clearing them makes the two comparable.
    if (o.code < 0)
        o.oct = o.len = 0;
    return o;
}

TEST(BatchText, AgreesWithTheSingleValue)
{
    for (const bool wide : {false, true}) {
        for (const int32_t kind : {1, 7}) {
            ZoneBuilder zone;
            zone.client_kind(kind);
            if (wide)
                zone.local_code(PG_UTF16);
            for (const Pair& p : pairs()) {
                for (const uint64_t size : {1u, 2u, 7u, 19u, 38u, 64u}) {
                    // A UTF-16 ROWID element below 38 bytes ends the whole batch call here, so
                    // batch() would fail its check for 70000 and there would be no row to compare.
                    if (std::string(p.name) == "ROWID" && wide && size < 38 && kind == 1)
                        continue;
                    SCOPED_TRACE(std::string(p.name) + " size " + std::to_string(size) +
                                 " wide " + std::to_string(wide) + " kind " +
                                 std::to_string(kind));
                    const Outcome s = single(p, size, zone.get());
                    for (const uint32_t rows : {1u, 5u}) {
                        // The last row is compared, so with five rows the converter has to step
                        // correctly over the four before it.
                        const Outcome b = batch(p, size, zone.get(), rows, rows - 1);
                        EXPECT_EQ(b.code, s.code);
                        EXPECT_EQ(b.bytes, s.bytes);
                        EXPECT_EQ(b.oct, s.oct);
                        // For 8-bit ROWID text that is not refused, the batch reports a length of
                        // 18 whatever the element could hold, so the single value's length is not
                        // the one to expect.
                        if (std::string(p.name) == "ROWID" && !wide && s.code >= 0)
                            EXPECT_EQ(b.len, 18);
                        else
                            EXPECT_EQ(b.len, s.len);
                    }
                }
            }
        }
    }
}

/* The batch prints DEC without the zero padding; a TIMESTAMP WITH LOCAL
   TIME ZONE moves to the session's zone in a batch as alone. */
TEST(BatchText, DifferencesFromTheSingleValue)
{
    const std::vector<Pair> all = pairs();
    const Pair& dec = all[6];
    ZoneBuilder zone;
    zone.dec_with_zero(1);
    Pair padded = dec;
    // The value has four decimals and the column now six, so padding has something to add: the
    // single value ends in 432100, the batch in 4321.
    padded.type = dtype_dec(20, 6);
    // Reads up to the first zero byte, so it needs an element with room for the terminator, as 20
    // and 40 bytes give here.
    auto text = [](const Outcome& o) { return std::string(reinterpret_cast<const char*>(o.bytes.data())); };
    EXPECT_EQ(text(single(padded, 20, zone.get())), "-98765.432100");
    EXPECT_EQ(text(batch(padded, 20, zone.get(), 1, 0)), "-98765.4321");

    Pair ts = all[7];
    ts.type.scale = 0x1000;
    // The offset is in minutes: 01:46:40 less 120 minutes is 23:46:40 on the day before.
    zone.mut()->session_tz = -120;
    EXPECT_EQ(text(single(ts, 40, zone.get())), "2001-09-08 23:46:40");
    EXPECT_EQ(text(batch(ts, 40, zone.get(), 5, 4)), "2001-09-08 23:46:40");
    // With the scale back at 0 the session zone is still -120, yet the time is printed as stored.
    ts.type.scale = 0;
    EXPECT_EQ(text(batch(ts, 40, zone.get(), 1, 0)), "2001-09-09 01:46:40");
}

}  // namespace
