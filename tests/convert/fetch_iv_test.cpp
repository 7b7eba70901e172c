/* Tests of server intervals, numbers and text fetched into the interval
   structure. The table of cases is worked out by scripts/conv_cases/
   interval.py from total months and total microseconds; each case runs
   through the fetch dispatcher as a single value and through the batch
   dispatcher as a 1-row batch and inside 5-row batches, and the structure
   is held against bytes laid out here field by field. */
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "conv_builders.h"
#include "iv_case_fields.h"
#include "convert/cnvt_civ.h"
#include "convert/cnvt_funcs.h"
#include "scalar/interval.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"
#include "text_table.h"

/* The structure is the one ODBC applications declare. */
static_assert(sizeof(zpi_interval_struct) == sizeof(SQL_INTERVAL_STRUCT));
static_assert(offsetof(zpi_interval_struct, interval_sign) ==
              offsetof(SQL_INTERVAL_STRUCT, interval_sign));
static_assert(offsetof(zpi_interval_struct, intval) == offsetof(SQL_INTERVAL_STRUCT, intval));
// In the ODBC structure year and day come first in their structs, so the assert on intval covers
// both; the later fields have an assert each.
static_assert(offsetof(zpi_interval_struct, intval.year_month.month) ==
              offsetof(SQL_INTERVAL_STRUCT, intval.year_month.month));
static_assert(offsetof(zpi_interval_struct, intval.day_second.hour) ==
              offsetof(SQL_INTERVAL_STRUCT, intval.day_second.hour));
static_assert(offsetof(zpi_interval_struct, intval.day_second.minute) ==
              offsetof(SQL_INTERVAL_STRUCT, intval.day_second.minute));
static_assert(offsetof(zpi_interval_struct, intval.day_second.second) ==
              offsetof(SQL_INTERVAL_STRUCT, intval.day_second.second));
static_assert(offsetof(zpi_interval_struct, intval.day_second.fraction) ==
              offsetof(SQL_INTERVAL_STRUCT, intval.day_second.fraction));
// ODBC's layout is a 4-byte code, a 2-byte sign, 2 bytes of padding and five 4-byte fields, 28
// bytes in all. The tests below pass that 28 as the buffer length and compare that many bytes.
static_assert(sizeof(zpi_interval_struct) == ZPI_IV_STRUCT_SIZE);
// The tests derive the structure's code as the C type less 16, so C type 22 must give 6,
// SQL_IS_SECOND. Pinning the codes keeps that subtraction tied to ODBC's numbering.
static_assert(SQL_IS_YEAR == 1 && SQL_IS_MONTH == 2 && SQL_IS_DAY == 3 && SQL_IS_HOUR == 4 &&
              SQL_IS_MINUTE == 5 && SQL_IS_SECOND == 6 && SQL_IS_YEAR_TO_MONTH == 7 &&
              SQL_IS_DAY_TO_HOUR == 8 && SQL_IS_DAY_TO_MINUTE == 9 &&
              SQL_IS_DAY_TO_SECOND == 10 && SQL_IS_HOUR_TO_MINUTE == 11 &&
              SQL_IS_HOUR_TO_SECOND == 12 && SQL_IS_MINUTE_TO_SECOND == 13);
// ODBC numbers its C interval types as 100 plus the code, so checking 101 and 113 holds both ends
// of the range 1 to 13.
static_assert(SQL_C_INTERVAL_YEAR == 101 && SQL_C_INTERVAL_MINUTE_TO_SECOND == 113);

namespace {

using ziz_test::kUnwritten;

/* The 28 bytes expected: code, sign, two clear bytes, then year and
   month, or day, hour, minute, second and fraction. */
std::vector<uint8_t> expected_struct(uint32_t code, const std::vector<std::string>& f)
{
    // Starting from zeros matters: a year-month result fills bytes 8 to 15, and the comparison
    // then demands that the padding and bytes 16 to 27 were cleared by the converter too.
    std::vector<uint8_t> b(28, 0);
    ziz_test::put_le(b, 0, code, 4);
    // The sign is a 16-bit field holding 0 or 1. Setting its low byte is enough, as b[5] is
    // already zero.
    b[4] = static_cast<uint8_t>(std::stoi(f[6]));
    // Codes 1, 2 and 7 are YEAR, MONTH and YEAR TO MONTH by the asserts above; the other codes use
    // the day-second side of the union.
    const bool ym = code == 1 || code == 2 || code == 7;
    if (ym) {
        ziz_test::put_le(b, 8, static_cast<uint32_t>(std::stoul(f[7])), 4);
        ziz_test::put_le(b, 12, static_cast<uint32_t>(std::stoul(f[8])), 4);
    } else {
        // Columns 9 to 13 hold day, hour, minute, second and fraction. The last step, i = 4, puts
        // column 13 at byte 24 and so ends exactly at byte 28.
        for (int i = 0; i < 5; ++i)
            ziz_test::put_le(b, 8 + 4 * i, static_cast<uint32_t>(std::stoul(f[9 + i])), 4);
    }
    return b;
}

/* One case of the table, its source as the single and the batch
   converters take it. */
struct IvCase {
    // The table row as read: label, class, kind, source, C type, return code and sign in columns 0
    // to 6, year and month in 7 and 8, then the day-second fields. The expected structure is built
    // from these strings when a test needs it.
    std::vector<std::string> f;
    uint32_t cls;
    // Goes into the column's qualifier for the two interval classes; for the other classes it
    // serves just to group the cases.
    uint32_t kind;
    int16_t ctype;
    // The return code of the single fetch. In a batch the same code is expected in the row's error
    // record, not as the call's result.
    int32_t code;
    std::vector<uint8_t> single;  /* the fetched value's bytes */
    std::vector<uint8_t> element; /* the batch element (not for text) */
    // Kept apart from the size of the single value because the two paths can count differently, as
    // they do for decimals.
    int32_t batch_used;
};

// Turns the source column into both input forms. Intervals are comma-separated integers, a "dec:"
// prefix marks a decimal, class 0 is plain text, and what remains is hex. The prefix is tested
// ahead of class 0, so a text source must not begin with "dec:".
IvCase make_case(const std::vector<std::string>& f)
{
    IvCase c{f, static_cast<uint32_t>(std::stoul(f[1])), static_cast<uint32_t>(std::stoul(f[2])),
           static_cast<int16_t>(std::stoi(f[4])), std::stoi(f[5]), {}, {}, 0};
    const std::string& src = f[3];
    if (c.cls == NTYPE_INTERVAL_YM || c.cls == NTYPE_INTERVAL_DT) {
        const std::vector<int64_t> v = ziz_test::comma_fields(src);
        // A year-month value is two 32-bit fields and a type word, 12 bytes; a day-time value is
        // five fields and the word, 24 bytes. The source must therefore list two or five numbers,
        // or the word below lands in the wrong place.
        c.single.assign(c.cls == NTYPE_INTERVAL_YM ? 12 : 24, 0);
        for (size_t i = 0; i < v.size(); ++i)
            ziz_test::put_le(c.single, 4 * i, static_cast<uint32_t>(v[i]), 4);
        /* The value's own type word is not the column's. */
        ziz_test::put_le(c.single, 4 * v.size(), iv_qua_make(c.kind == 0 ? 2 : 0, 2, 6), 4);
        // Intervals have the same bytes in a batch as in a single value, so one buffer serves both
        // paths.
        c.element = c.single;
        c.batch_used = static_cast<int32_t>(c.single.size());
    } else if (src.rfind("dec:", 0) == 0) {
        // The two paths take decimals in different forms: the single fetch gets the packed record,
        // the batch gets the xdec structure itself. Both come from the same text after the four
        // characters of "dec:".
        c.single = ziz_test::dec_record(src.substr(4));
        xdec x;
        EXPECT_EQ(xdec_from_char(&x, src.data() + 4, static_cast<uint32_t>(src.size() - 4)), 0);
        c.element = ziz_test::raw_bytes(x);
        // The batch is expected to report 30 for a decimal row whatever its digits, while the
        // single fetch reports the length of the record.
        c.batch_used = 30;
    } else if (c.cls == 0) {
        // The element stays empty here; the batch test builds its text column from the source
        // string instead.
        c.single.assign(src.begin(), src.end());
        c.batch_used = static_cast<int32_t>(src.size());
    } else {
        c.single = ziz_test::from_hex(src);
        c.element = c.single;
        c.batch_used = static_cast<int32_t>(c.single.size());
        if (c.cls <= 7) { /* the 32-bit classes hold i32 elements */
            int64_t v = 0;
            // Copying into the low bytes of a zeroed 64-bit integer assumes a little-endian host
            // and a source of 1 to 8 bytes. An empty source would also make the shift below 64,
            // which C++ leaves undefined.
            std::memcpy(&v, c.single.data(), c.single.size());
            const int shift = 64 - 8 * static_cast<int>(c.single.size());
            // Sign-extends a narrow value by moving its top bit to bit 63 and shifting back. The
            // bytes FE FF give v = 65534 and a shift of 48, and come back as -2. The left shift is
            // done unsigned so that it cannot overflow a signed type.
            const int32_t w = static_cast<int32_t>(static_cast<int64_t>(static_cast<uint64_t>(v) << shift) >> shift);
            c.element = ziz_test::raw_bytes(w);
        }
    }
    return c;
}

// Describes the column a case is fetched from. For intervals the qualifier holds the case's kind,
// whereas make_case wrote a different kind into the value itself, so a converter that followed the
// value's own word would give wrong fields.
zpi_dtype_info type_of(const IvCase& c)
{
    if (c.cls == NTYPE_INTERVAL_YM || c.cls == NTYPE_INTERVAL_DT)
        return ziz_test::dtype(c.cls, static_cast<uint32_t>(c.single.size()),
                               iv_qua_make(c.kind, 9, 6));
    // Decimal cases share one declared type of precision 38 and scale 10, so a source keeps to its
    // own digits whatever the record's size.
    if (c.cls == 9)
        return ziz_test::dtype_dec(38, 10);
    return ziz_test::dtype(c.cls, static_cast<uint32_t>(c.single.size()), 0);
}

// Gathers the three sections into one list for both table tests. The path is relative, so the
// tests have to run from the directory that holds tests/.
std::vector<IvCase> all_cases()
{
    const ziz_test::TextTable t = ziz_test::read_text_table("tests/fixtures/convert/interval.tsv");
    std::vector<IvCase> out;
    for (const char* s : {"fetch", "number", "text"}) {
        const auto it = t.find(s);
        // A gtest ASSERT returns from the function without a value, which cannot compile in one
        // that returns a vector. The check is therefore an EXPECT followed by a skip, so that the
        // end iterator is never dereferenced.
        EXPECT_NE(it, t.end()) << s;
        if (it == t.end())
            continue;
        // expected_struct reads as far as column 13, so a narrower table would be indexed past its
        // end.
        EXPECT_EQ(it->second.columns.size(), 14u);
        for (const ziz_test::TextTableRow& r : it->second.rows)
            out.push_back(make_case(r.fields));
    }
    // Without a lower bound, an empty or truncated table would let the loops below pass with
    // nothing tested.
    EXPECT_GT(out.size(), 500u);
    return out;
}

std::string trace(const IvCase& c)
{
    return c.f[0] + ": class " + c.f[1] + " kind " + c.f[2] + " '" + c.f[3] + "' into " + c.f[4];
}

TEST(FetchInterval, SingleValuesFollowTheCaseTable)
{
    ziz_test::ZoneBuilder zone;
    for (const IvCase& c : all_cases()) {
        SCOPED_TRACE(trace(c));
        const zpi_dtype_info t = type_of(c);
        // The converter is told 28 bytes but the buffer has 40, so a write just past the structure
        // shows at byte 28 without corrupting memory.
        std::vector<uint8_t> dst(40, kUnwritten);
        // The outputs start at -1 so that the zeros expected after a refusal prove the dispatcher
        // cleared them.
        int32_t used = -1;
        int64_t written = -1, full = -1;
        const int32_t rc = zpi_dtype2ctype(&t, c.single.data(), static_cast<uint32_t>(c.single.size()),
                                           c.ctype, dst.data(), 28, zone.get(), 1, &used, &written,
                                           &full);
        EXPECT_EQ(rc, c.code);
        const std::vector<uint8_t> want = expected_struct(static_cast<uint32_t>(c.ctype - 16), c.f);
        // Compared whatever the return code: a refused value must still leave a structure with its
        // type code and the fields the table gives, not the preset bytes.
        EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 28), want);
        EXPECT_EQ(dst[28], kUnwritten);
        if (rc == ZPI_CNVT_OK) {
            EXPECT_EQ(used, static_cast<int32_t>(c.single.size()));
            EXPECT_EQ(written, 28);
            EXPECT_EQ(full, 28);
        } else {
            /* The dispatcher's zeros stay. */
            EXPECT_EQ(used, 0);
            EXPECT_EQ(written, 0);
            EXPECT_EQ(full, 0);
        }
    }
}

/* Every case again in batches: alone, then five cases of one source and
   target a batch, with the row outcomes of the single values. */
TEST(FetchInterval, BatchesGiveEachRowItsSingleOutcome)
{
    ziz_test::ZoneBuilder zone;
    // A batch has one column type and one target type, so cases can share it only when class, kind
    // and C type agree.
    std::map<std::tuple<uint32_t, uint32_t, int16_t>, std::vector<IvCase>> groups;
    for (IvCase& c : all_cases())
        groups[{c.cls, c.kind, c.ctype}].push_back(std::move(c));
    for (const auto& group : groups) {
        const std::vector<IvCase>& cases = group.second;
        for (uint32_t size : {1u, 5u}) {
            for (size_t at = 0; at < cases.size(); at += size) {
                // The last batch of a group may be short: seven cases at size 5 run as five and
                // then two.
                const size_t n = std::min<size_t>(size, cases.size() - at);
                const IvCase& first = cases[at];
                // Text rows vary in length while the other classes have a fixed element width, so
                // the column is built in two ways. The first case's width can stand for the whole
                // batch because the group shares its class.
                ziz_test::BatchColumn col = [&] {
                    if (first.cls == 0) {
                        std::vector<std::optional<std::string>> rows;
                        for (size_t i = 0; i < n; ++i)
                            rows.emplace_back(cases[at + i].f[3]);
                        return ziz_test::BatchColumn::strings(rows);
                    }
                    std::vector<std::optional<std::vector<uint8_t>>> rows;
                    for (size_t i = 0; i < n; ++i)
                        rows.emplace_back(cases[at + i].element);
                    return ziz_test::BatchColumn(static_cast<uint32_t>(first.element.size()), rows);
                }();
                zpi_dtype_info t = type_of(first);
                if (first.cls >= 5 && first.cls <= 7)
                    t.length = static_cast<uint32_t>(first.single.size());
                // Slots of 32 bytes leave four spare bytes behind each structure, and the first of
                // them is checked below.
                ziz_test::BoundArrays b(static_cast<uint32_t>(n), 32);
                ziz_test::RowErrors errs(static_cast<uint32_t>(n));
                std::vector<int32_t> used(n, -1);
                std::vector<uint64_t> written(n, 0);
                // The call succeeds even when rows are refused; those failures appear in the row
                // flags and error records. An ASSERT stops the test before unfilled arrays are
                // read.
                ASSERT_EQ(zpi_dtype2ctype_ex(&t, col.get(), 0, static_cast<uint32_t>(n), first.ctype,
                                             zone.get(), used.data(), written.data(), &b.buf,
                                             errs.get()),
                          ZPI_CNVT_OK);
                size_t failed = 0;
                for (size_t i = 0; i < n; ++i) {
                    const IvCase& c = cases[at + i];
                    SCOPED_TRACE(trace(c) + " in a batch of " + std::to_string(n));
                    const std::vector<uint8_t> want =
                        expected_struct(static_cast<uint32_t>(c.ctype - 16), c.f);
                    EXPECT_EQ(std::vector<uint8_t>(b.element(static_cast<uint32_t>(i)),
                                                   b.element(static_cast<uint32_t>(i)) + 28),
                              want);
                    EXPECT_EQ(b.element(static_cast<uint32_t>(i))[28], kUnwritten);
                    if (c.code == ZPI_CNVT_OK) {
                        EXPECT_EQ(errs.flag(static_cast<uint32_t>(i)), 0);
                        EXPECT_EQ(b.ind[i], 0);
                        EXPECT_EQ(b.oct[i], 28);
                        EXPECT_EQ(used[i], c.batch_used);
                        EXPECT_EQ(written[i], 28u);
                    } else {
                        // A refused row keeps the presets of its indicator and used count, unlike
                        // the single path, where the dispatcher has zeroed the count. The
                        // structure itself was already compared above.
                        ++failed;
                        EXPECT_EQ(errs.flag(static_cast<uint32_t>(i)), 1);
                        EXPECT_EQ(b.ind[i], ziz_test::kUnwrittenI64);
                        EXPECT_EQ(used[i], -1);
                    }
                }
                const std::vector<ziz_test::RowErrors::Rec> recs = errs.records();
                // One record per refused row. The loop below indexes the records by k, so a wrong
                // count has to end the test here.
                ASSERT_EQ(recs.size(), failed);
                size_t k = 0;
                // Records come in row order with rows counted from 1, and k moves only on refused
                // rows. If the second and fourth rows fail, recs[0].row is 2 and recs[1].row is 4.
                for (size_t i = 0; i < n; ++i) {
                    if (cases[at + i].code == ZPI_CNVT_OK)
                        continue;
                    EXPECT_EQ(recs[k].code, cases[at + i].code);
                    EXPECT_EQ(recs[k].row, static_cast<int64_t>(i + 1));
                    ++k;
                }
            }
        }
    }
}

/* Text at the edges of the work buffer and of emptiness, called directly:
   the dispatcher answers empty text before the converter sees it. */
TEST(FetchInterval, TextLengthEdges)
{
    ziz_test::ZoneBuilder zone;
    // The declared length of 40000 exceeds all three texts, so the limit met is the converter's
    // buffer and not the column's size.
    const zpi_dtype_info t = ziz_test::dtype(0, 40000, 0);
    struct Edge {
        const char* label;
        std::string text;
        int32_t code;
        uint32_t second;
    };
    // The texts are 0, 32767 and 32768 bytes long. Leading blanks make up the length, so the value
    // 42 is seen only if the text is taken to its very end.
    const std::vector<Edge> edges = {
        {"empty", "", ZPI_CNVT_OK, 0},
        {"longest kept", std::string(32767 - 2, ' ') + "42", ZPI_CNVT_OK, 42},
        {"one past the buffer", std::string(32768 - 2, ' ') + "42", ZPI_CNVT_NO_PAIR, 0},
    };
    for (const Edge& e : edges) {
        SCOPED_TRACE(e.label);
        zpi_interval_struct iv;
        // With the structure preset, the zeros and the type code 6 checked below must have been
        // written by the converter, for the refused text too.
        std::memset(&iv, kUnwritten, sizeof iv);
        int32_t used = -1;
        int64_t written = -1, full = -1;
        EXPECT_EQ(zpi_dchr2civS(e.text.data(), static_cast<uint32_t>(e.text.size()), &t, &iv, 28,
                                zone.get(), &used, &written, &full),
                  e.code);
        EXPECT_EQ(iv.interval_type, 6u);
        EXPECT_EQ(iv.interval_sign, 0);
        EXPECT_EQ(iv.intval.day_second.second, e.second);
        EXPECT_EQ(iv.intval.day_second.fraction, 0u);
        // No dispatcher has cleared the outputs here, so a refusal leaves the -1 set above.
        EXPECT_EQ(used, e.code == ZPI_CNVT_OK ? static_cast<int32_t>(e.text.size()) : -1);
        EXPECT_EQ(written, e.code == ZPI_CNVT_OK ? 28 : -1);
    }
}

/* Fields outside the column's kind are not read: the single path clears
   them, the batch worker passes them by. A NULL row gets its indicator. */
TEST(FetchInterval, FieldsOutsideTheKindAndNullRows)
{
    ziz_test::ZoneBuilder zone;
    // Three days with hours, minutes, seconds and a fraction that a DAY column should not have.
    // Three days make 72 hours; had the stray 5 been counted, the hour would be 77.
    const interval_dt stray{3, 5, 7, 9, 11, 0};
    const zpi_dtype_info t = ziz_test::dtype(NTYPE_INTERVAL_DT, 24, iv_qua_make(IV_DAY, 2, 6));
    std::vector<uint8_t> rec(24);
    zq_interval_dt_write_to_rec(&stray, rec.data());
    zpi_interval_struct iv;
    int32_t used = 0;
    int64_t written = 0, full = 0;
    // This result is the reference for the batch rows below, hence the ASSERT.
    ASSERT_EQ(zpi_dtype2ctype(&t, rec.data(), 24, ZSQL_C_INTERVAL_HOUR_TO_SECOND, &iv, 28,
                              zone.get(), 1, &used, &written, &full),
              ZPI_CNVT_OK);
    EXPECT_EQ(iv.intval.day_second.hour, 72u);
    EXPECT_EQ(iv.intval.day_second.minute + iv.intval.day_second.second +
                  iv.intval.day_second.fraction,
              0u);

    ziz_test::BatchColumn col(24, {rec, std::nullopt, rec});
    ziz_test::BoundArrays b(3, 28);
    ziz_test::RowErrors errs(3);
    // The used and written arrays are left out by passing null; the indicators in the bound arrays
    // are still filled.
    ASSERT_EQ(zpi_dtype2ctype_ex(&t, col.get(), 0, 3, ZSQL_C_INTERVAL_HOUR_TO_SECOND, zone.get(),
                                 nullptr, nullptr, &b.buf, errs.get()),
              ZPI_CNVT_OK);
    for (uint32_t i : {0u, 2u}) {
        // All 28 bytes are compared, padding included, so both paths must clear the same bytes.
        EXPECT_EQ(std::memcmp(b.element(i), &iv, 28), 0) << i;
        EXPECT_EQ(b.ind[i], 0);
    }
    EXPECT_EQ(b.ind[1], ZPI_NULL_DATA);
    EXPECT_TRUE(b.untouched(1));
    EXPECT_TRUE(errs.records().empty());
}

/* A batch holds text without its trailing blanks; the row reports them as
   used. An empty row is the zero interval (called directly: the dispatcher
   answers empty rows before the converter sees them). */
TEST(FetchInterval, BatchTextTrailingBlanksAndEmptyRows)
{
    ziz_test::ZoneBuilder zone;
    // The first row is four characters and three blanks, which is why 7 is expected as its used
    // count further down.
    ziz_test::BatchColumn col = ziz_test::BatchColumn::strings({std::string("-7.5   "), std::string("")});
    const zpi_dtype_info t = ziz_test::dtype(1, 20, 0);
    ziz_test::BoundArrays b(2, 28);
    ziz_test::RowErrors errs(2);
    std::vector<int32_t> used(2, -1);
    ASSERT_EQ(zpi_dchr2civS_ex(col.get(), 0, 2, &t, zone.get(), used.data(), nullptr, &b.buf,
                               errs.get()),
              ZPI_CNVT_OK);
    const zpi_interval_struct first = b.value<zpi_interval_struct>(0);
    EXPECT_EQ(first.interval_type, 6u);
    // The sign is held apart, so the fields carry the magnitude: -7.5 becomes sign 1, second 7
    // and, in billionths, fraction 500000000.
    EXPECT_EQ(first.interval_sign, 1);
    EXPECT_EQ(first.intval.day_second.second, 7u);
    EXPECT_EQ(first.intval.day_second.fraction, 500000000u);
    EXPECT_EQ(used[0], 7);
    const zpi_interval_struct second = b.value<zpi_interval_struct>(1);
    EXPECT_EQ(second.interval_type, 6u);
    EXPECT_EQ(second.interval_sign, 0);
    EXPECT_EQ(second.intval.day_second.second, 0u);
    EXPECT_EQ(used[1], 0);
    // An empty row still yields a whole structure, so its length is 28 although no source byte was
    // used.
    EXPECT_EQ(b.oct[1], 28);
    EXPECT_TRUE(errs.records().empty());
}

/* A value shorter than its type's form reads as if zero-filled: nothing
   beyond the given bytes is touched (AddressSanitizer watches the heap
   copy, which holds exactly those bytes). */
TEST(FetchInterval, ShortValuesReadNothingBeyondTheirBytes)
{
    ziz_test::ZoneBuilder zone;
    struct Source {
        uint32_t cls;
        uint32_t size;
        int16_t ctype;
    };
    const Source sources[] = {{NTYPE_INTERVAL_YM, 12, ZSQL_C_INTERVAL_YEAR_TO_MONTH},
                              {NTYPE_INTERVAL_DT, 24, ZSQL_C_INTERVAL_DAY_TO_SECOND},
                              {6, 2, ZSQL_C_INTERVAL_DAY}, {7, 4, ZSQL_C_INTERVAL_HOUR},
                              {8, 8, ZSQL_C_INTERVAL_MINUTE}, {10, 4, ZSQL_C_INTERVAL_SECOND},
                              {11, 8, ZSQL_C_INTERVAL_SECOND}};
    for (const Source& s : sources) {
        // Stops one byte short of the full size, as the subject is truncated values; zero bytes
        // are left out.
        for (uint32_t n = 1; n < s.size; ++n) {
            SCOPED_TRACE("class " + std::to_string(s.cls) + " with " + std::to_string(n) + " bytes");
            /* Bytes 01 02 ...: the leading field reads them, little-endian,
               as far as they go. */
            const std::unique_ptr<uint8_t[]> src(new uint8_t[n]);
            uint64_t lead = 0;
            // Builds the value that the first four bytes stand for. With n = 3 the bytes 01 02 03
            // give 0x030201, or 197121, the missing high byte counting as zero.
            for (uint32_t i = 0; i < n; ++i) {
                src[i] = static_cast<uint8_t>(i + 1);
                if (i < 4)
                    lead |= static_cast<uint64_t>(i + 1) << (8 * i);
            }
            const zpi_dtype_info t =
                ziz_test::dtype(s.cls, n, s.cls == NTYPE_INTERVAL_YM ? iv_qua_make(IV_YEAR, 9, 6)
                                         : iv_qua_make(IV_DAY, 9, 6));
            zpi_interval_struct iv;
            int32_t used = -1;
            int64_t written = -1, full = -1;
            const int32_t rc = zpi_dtype2ctype(&t, src.get(), n, s.ctype, &iv, 28, zone.get(), 1,
                                               &used, &written, &full);
            // A truncated value may fall outside what the target holds, so a range refusal is as
            // good as success here; what matters is that the read stays inside the n bytes.
            EXPECT_TRUE(rc == ZPI_CNVT_OK || rc == ZPI_CNVT_RANGE) << rc;
            if (rc != ZPI_CNVT_OK)
                continue;
            EXPECT_EQ(used, static_cast<int32_t>(n));
            // These classes begin with an integer that goes straight into the target's leading
            // field. Bytes past the fourth fall into later fields, which a YEAR or DAY column
            // ignores, so the result still equals lead. The remaining classes are checked by code
            // and used count alone.
            if (s.cls == NTYPE_INTERVAL_YM || s.cls == NTYPE_INTERVAL_DT || s.cls == 6 ||
                s.cls == 7) {
                const uint32_t got = s.cls == NTYPE_INTERVAL_YM ? iv.intval.year_month.year
                                     : s.cls == 7             ? iv.intval.day_second.hour
                                                              : iv.intval.day_second.day;
                EXPECT_EQ(got, static_cast<uint32_t>(lead));
            }
        }
    }
}

}  // namespace
