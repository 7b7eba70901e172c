/* The dispatchers' own rules: lengths, refused C types, BFILE routes,
   empty values, blank text, DEFAULT of an unbounded DEC, and the per-row
   bookkeeping of batches (NULL rows, failed rows skipped by later columns,
   warnings, indicator and octet-length arrays). */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/module.h"
#include "client/zpi_con.h"
#include "client/zpi_handle.h"
#include "conv_builders.h"
#include "convert/cnvt_frame.h"
#include "convert/cnvt_tables.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"

namespace {

using namespace ziz_test;

// Nonzero fill for the three output counters. A dispatcher that returns without setting them
// leaves this value behind, so a later check for 0 proves a real write.
constexpr uint64_t kGarbage = 0x5A5A5A5A5A5A5A5Aull;

/* Module switch DEC2DOUB for one test. */
class Dec2Doub {
public:
    // The member initializer reads the old switch before the body sets the new one. The destructor
    // puts it back, so even a test that leaves early through a failed ASSERT does not leak the
    // setting into the tests after it.
    explicit Dec2Doub(uint8_t on) : saved_(zpi_mdl_get_dec2doub()) { zpi_mdl_set_dec2doub(on); }
    ~Dec2Doub() { zpi_mdl_set_dec2doub(saved_); }

private:
    uint8_t saved_;
};

// Declare a fresh one for each call. The garbage start lets a test tell counters reset to 0 by the
// dispatcher from counters it left alone.
struct C2DOuts {
    uint64_t written = kGarbage, used = kGarbage, taken = kGarbage;
};

// Bind direction, C value to server value. The capacity is fixed at 64, so dst must have at least
// 64 bytes. ctype is an int here so that out-of-range codes such as 35 or -1 can be passed without
// a cast.
int32_t bind(const void* src, int64_t len, int ctype, const zpi_dtype_info& t,
             const zpi_zone_info* zone, uint8_t* dst, C2DOuts& o)
{
    return zpi_ctype2dtype(src, len, static_cast<int16_t>(ctype), dst, 64, &t, zone, &o.written, &o.used, &o.taken);
}

// Fetch direction, server value to C value. The three counters are dropped, so callers judge by
// the return code and dst alone; a test that needs the written length calls zpi_dtype2ctype
// itself. dst_size is passed on unchecked, so a caller with a smaller buffer must give its own
// size.
int32_t frame_fetch(const zpi_dtype_info& t, const std::string& src, int ctype, uint8_t* dst,
              const zpi_zone_info* zone, int64_t dst_size = 64)
{
    int32_t used = 0;
    int64_t written = 0, full = 0;
    return zpi_dtype2ctype(&t, src.data(), static_cast<uint32_t>(src.size()), static_cast<int16_t>(ctype), dst,
                           dst_size, zone, 1, &used, &written, &full);
}

TEST(ConvertBind, ImpossibleLengthsAndSourcesAnswerBadLength)
{
    ZoneBuilder zone;
    uint8_t dst[64];
    std::memset(dst, kUnwritten, sizeof dst);
    // Two groups of bad input: a null source, refused with a plain length as well as with ZPI_NTS
    // and for fixed-size SLONG too, and a real source with a negative length for the C types that
    // depend on their length.
    const struct {
        const void* src;
        int64_t len;
        int16_t ctype;
    } cases[] = {
        {nullptr, 5, ZSQL_C_NCHAR},
        {nullptr, 4, ZSQL_C_SLONG},
        {nullptr, ZPI_NTS, ZSQL_C_NCHAR},  // a null text is no empty text
        {"abc", -5, ZSQL_C_NCHAR},
        {"abc", -1, ZSQL_C_BINARY},
        {"abc", -2, ZSQL_C_DEFAULT},
    };
    for (const auto& c : cases) {
        C2DOuts o;
        EXPECT_EQ(bind(c.src, c.len, c.ctype, dtype_varchar(20), zone.get(), dst, o),
                  ZPI_CNVT_BAD_LENGTH)
            << "C type " << c.ctype << " length " << c.len;
        // A refused bind still has to reset its counters to 0, so that a caller reading them after
        // the error does not see leftovers.
        EXPECT_EQ(o.written, 0u);
        EXPECT_EQ(o.used, 0u);
        EXPECT_EQ(o.taken, 0u);
    }
    // dst is filled once before the loop, so this single check covers the first byte for all the
    // cases together.
    EXPECT_EQ(dst[0], kUnwritten);
}

TEST(ConvertDispatch, CTypesHandledOutsideTheTablesAreRefused)
{
    ZoneBuilder zone;
    uint8_t dst[64];
    // 35 is the first code past the converter tables and -1 lies before them, so both ends of the
    // range check are tried along with the named types. The value and the server type are
    // ordinary, which leaves the C type as the reason for the refusal.
    for (int ctype : {ZSQL_C_LOB_HANDLE, ZSQL_C_RSET, ZSQL_C_WCHAR, ZSQL_C_CHAR, 35, -1}) {
        C2DOuts o;
        EXPECT_EQ(bind("1", 1, ctype, dtype(7, 4), zone.get(), dst, o), ZPI_CNVT_NO_PAIR)
            << ctype;
        EXPECT_EQ(frame_fetch(dtype(7, 4), "abcd", ctype, dst, zone.get()), ZPI_CNVT_NO_PAIR) << ctype;
    }
}

TEST(ConvertDispatch, BfilePairsWithOtherTypesAreRefusedBothWays)
{
    ZoneBuilder zone;
    uint8_t dst[64];
    std::memset(dst, kUnwritten, sizeof dst);
    // A valid four-byte integer as the source, so that the refusal comes from the pair of types
    // and not from a null or badly sized value.
    const int32_t v = 7;
    const struct {
        zpi_dtype_info type;
        int16_t ctype;
    } cases[] = {
        {dtype_bfile(), ZSQL_C_SLONG},
        {dtype_bfile(), ZSQL_C_DOUBLE},
        {dtype_bfile(), ZSQL_C_BINARY},
        {dtype(7, 4), ZSQL_C_BFILE},
        {dtype_varchar(512), ZSQL_C_BFILE},  // scale 0: a plain VARCHAR
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type.type) + "/" + std::to_string(c.type.scale) + " with " +
                     std::to_string(c.ctype));
        C2DOuts o;
        EXPECT_EQ(bind(&v, 4, c.ctype, c.type, zone.get(), dst, o), ZPI_CNVT_NO_PAIR);
        EXPECT_EQ(frame_fetch(c.type, std::string(4, '\1'), c.ctype, dst, zone.get()),
                  ZPI_CNVT_NO_PAIR);
        // The batch dispatcher is the third road for the same pairs. A text column can stand in
        // for any server type here because the pair is refused before the row is converted, which
        // the untouched buffer confirms.
        BatchColumn col = BatchColumn::strings({std::string("x")});
        BoundArrays b(1, 8);
        RowErrors errs(1);
        EXPECT_EQ(zpi_dtype2ctype_ex(&c.type, col.get(), 0, 1, c.ctype, zone.get(), nullptr,
                                     nullptr, &b.buf, errs.get()),
                  ZPI_CNVT_NO_PAIR);
        EXPECT_TRUE(b.untouched(0));
    }
    EXPECT_EQ(dst[0], kUnwritten);
}

TEST(ConvertBind, EmptyValuesOfVariableTypesAreSentAsNull)
{
    uint8_t dst[64];
    // The first four cases run in compat mode 0, where the fixed-size server type alone makes an
    // empty value NULL. The last three are variable-size types, which need compat mode 2 for the
    // same answer. The source "x" with length 0 shows that an explicit length beats the text.
    const struct {
        int16_t ctype;
        const char* src;
        int64_t len;
        zpi_dtype_info type;
        int32_t compat;
    } cases[] = {
        {ZSQL_C_NCHAR, "", ZPI_NTS, dtype(7, 4), 0},       // INT is fixed-size
        {ZSQL_C_NCHAR, "x", 0, dtype(8, 8), 0},
        {ZSQL_C_BINARY, "", 0, dtype_dec(10, 2), 0},     // so is DEC
        {ZSQL_C_DEFAULT, "", ZPI_NTS, dtype(14, 3), 0},  // and DATE
        {ZSQL_C_NCHAR, "", ZPI_NTS, dtype_varchar(20), 2},
        {ZSQL_C_NCHAR, "", 0, dtype(19, 0), 2},
        {ZSQL_C_BINARY, "", 0, dtype(18, 10), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("C type " + std::to_string(c.ctype) + " into " +
                     std::to_string(c.type.type));
        // Built anew for each case because the compat mode is stored in it; a shared builder would
        // carry mode 2 into later cases.
        ZoneBuilder zone;
        zone.compat_mode(c.compat);
        std::memset(dst, kUnwritten, sizeof dst);
        C2DOuts o;
        // ZPI_CNVT_EMPTY is its own answer, distinct from ZPI_CNVT_OK, and comes with no output:
        // the caller has to send NULL itself.
        EXPECT_EQ(bind(c.src, c.len, c.ctype, c.type, zone.get(), dst, o), ZPI_CNVT_EMPTY);
        EXPECT_EQ(dst[0], kUnwritten);
        EXPECT_EQ(o.written, 0u);
    }
}

TEST(ConvertFetch, BlankTextIntoANonTextTypeIsAnIllegalCharacter)
{
    ZoneBuilder zone;
    uint8_t dst[64];
    // The four type codes that count as text for the blank check; 19 is CLOB. Blank means empty or
    // made of spaces only, and the answer must not depend on which non-text C type is asked for.
    for (uint32_t type : {0u, 1u, 2u, 19u}) {
        for (const char* text : {"", "   ", " "}) {
            for (int ctype : {ZSQL_C_SLONG, ZSQL_C_DOUBLE, ZSQL_C_DATE, ZSQL_C_BIT}) {
                std::memset(dst, kUnwritten, sizeof dst);
                EXPECT_EQ(frame_fetch(dtype(type, 20), text, ctype, dst, zone.get()),
                          ZPI_CNVT_ILLEGAL_CHAR)
                    << type << " '" << text << "' " << ctype;
                EXPECT_EQ(dst[0], kUnwritten);
            }
        }
    }
    /* A DEC column of blanks is no text column. */
    EXPECT_NE(frame_fetch(dtype_dec(10, 2), "   ", ZSQL_C_SLONG, dst, zone.get()),
              ZPI_CNVT_ILLEGAL_CHAR);
}

TEST(ConvertFetch, ANegativeDestinationSizeIsABadLength)
{
    ZoneBuilder zone;
    uint8_t dst[8];
    // The source is a proper four-byte INT, so the size of -1 is the only thing wrong with this
    // call.
    EXPECT_EQ(frame_fetch(dtype(7, 4), "abcd", ZSQL_C_SLONG, dst, zone.get(), -1), ZPI_CNVT_BAD_LENGTH);
}

TEST(ConvertDispatch, DefaultOfAnUnboundedDecReadsAsDoubleOnlyWhenAsked)
{
    using ziz_convert::resolve_default_ctype;
    const zpi_dtype_info unbounded = dtype_dec(0, 0);
    const zpi_dtype_info bounded = dtype_dec(10, 2);
    {
        // The inner block ends the first switch before the second one starts, so each saves and
        // restores the real module value and the two do not overlap.
        Dec2Doub on(1);
        // DOUBLE needs all of this at once: the switch on, class 9, precision 0 with scale 0, and
        // a request for DEFAULT. Each later check breaks one of these conditions and expects the C
        // type to come back unchanged.
        EXPECT_EQ(resolve_default_ctype(9, &unbounded, ZSQL_C_DEFAULT), ZSQL_C_DOUBLE);
        EXPECT_EQ(resolve_default_ctype(9, &bounded, ZSQL_C_DEFAULT), ZSQL_C_DEFAULT);
        EXPECT_EQ(resolve_default_ctype(9, &unbounded, ZSQL_C_SLONG), ZSQL_C_SLONG);
        // The descriptor is the same unbounded DEC but the class is 11, so the class argument
        // decides and not the descriptor alone.
        EXPECT_EQ(resolve_default_ctype(11, &unbounded, ZSQL_C_DEFAULT), ZSQL_C_DEFAULT);
        // Precision 0 is not enough to be unbounded: with scale 129 the DEFAULT stays as it is.
        const zpi_dtype_info unlimited = dtype_dec(0, 129);
        EXPECT_EQ(resolve_default_ctype(9, &unlimited, ZSQL_C_DEFAULT), ZSQL_C_DEFAULT);
    }
    Dec2Doub off(0);
    EXPECT_EQ(resolve_default_ctype(9, &unbounded, ZSQL_C_DEFAULT), ZSQL_C_DEFAULT);
}

/* The batch road of the same rule: a DEFAULT column of an unbounded DEC
   fills doubles when the module asks for them. */
TEST(ConvertBatch, DefaultOfAnUnboundedDecFillsDoubles)
{
    Dec2Doub on(1);
    ZoneBuilder zone;
    xdec x;
    ASSERT_EQ(xdec_from_char(&x, "2.75", 4), 0);
    BatchColumn col = BatchColumn::of<xdec>({x});
    // One row with an element width of 8 bytes, the room a double needs.
    BoundArrays b(1, 8);
    RowErrors errs(1);
    const zpi_dtype_info t = dtype_dec(0, 0);
    ASSERT_EQ(zpi_dtype2ctype_ex(&t, col.get(), 0, 1, ZSQL_C_DEFAULT, zone.get(), nullptr,
                                 nullptr, &b.buf, errs.get()),
              ZPI_CNVT_OK);
    // 2.75 has an exact binary form, so comparing for equality is sound; a value such as 2.7 would
    // need a tolerance.
    EXPECT_EQ(b.value<double>(0), 2.75);
    EXPECT_EQ(b.oct[0], 8);
}

/* Five rows, the third NULL, bound without an indicator array: that row
   is recorded and marked failed, the others convert, and the next column
   of the run leaves it alone. */
TEST(ConvertBatch, ANullRowWithoutIndicatorsIsRecordedAndSkippedByLaterColumns)
{
    ZoneBuilder zone;
    // The last two arguments are the row base and the column number that go into error records.
    // With base 40, the failing index 2 is recorded as row 40 + 2 + 1 = 43.
    RowErrors errs(5, true, 40, 2);
    const zpi_dtype_info int_t = dtype(7, 4);
    BatchColumn first = BatchColumn::of<int32_t>({10, 11, std::nullopt, 13, 14});
    BoundArrays a(5, 4, BoundArrays::Ind::none);
    std::vector<int32_t> used(5, -1);
    // The call answers ZPI_CNVT_OK although one row fails. Row failures are reported only through
    // errs, so a caller must look there and not just at the return code.
    ASSERT_EQ(zpi_dtype2ctype_ex(&int_t, first.get(), 0, 5, ZSQL_C_SLONG, zone.get(), used.data(),
                                 nullptr, &a.buf, errs.get()),
              ZPI_CNVT_OK);
    for (uint32_t i : {0u, 1u, 3u, 4u}) {
        EXPECT_EQ(a.value<int32_t>(i), static_cast<int32_t>(10 + i));
        EXPECT_EQ(a.len[i], 4);
        EXPECT_EQ(used[i], 4);
    }
    // A failed row leaves its value, length and used entries exactly as they were before the call.
    EXPECT_TRUE(a.untouched(2));
    EXPECT_EQ(a.len[2], kUnwrittenI64);
    EXPECT_EQ(used[2], -1);
    const std::vector<RowErrors::Rec> recs = errs.records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].code, ZPI_CNVT_BAD_INDICATOR);
    EXPECT_EQ(recs[0].row, 43);
    EXPECT_EQ(recs[0].column, 2);
    EXPECT_EQ(recs[0].text, "Invalid indicate pointer");
    EXPECT_EQ(errs.status(2), ZPI_ROW_ERROR);
    // Good rows get no status written at all; their entry keeps the value it had before the call.
    EXPECT_EQ(errs.status(0), 0xA5A5);
    EXPECT_EQ(errs.get()->err_count, 1u);

    // Row index 2 holds a real value, 3.5, in this column. Only the error flag left in the shared
    // errs by the first column can make the converter pass over it.
    BatchColumn second = BatchColumn::of<double>({1.5, 2.5, 3.5, 4.5, 5.5});
    BoundArrays b(5, 8);
    const zpi_dtype_info dbl_t = dtype(11, 8);
    ASSERT_EQ(zpi_dtype2ctype_ex(&dbl_t, second.get(), 0, 5, ZSQL_C_DOUBLE, zone.get(), nullptr,
                                 nullptr, &b.buf, errs.get()),
              ZPI_CNVT_OK);
    EXPECT_TRUE(b.untouched(2)) << "a row failed in an earlier column is skipped";
    EXPECT_EQ(b.ind[2], kUnwrittenI64);
    EXPECT_EQ(b.value<double>(3), 4.5);
    // Skipping must not report the row again: the record list and the error count stay at one.
    EXPECT_EQ(errs.records().size(), 1u);
    EXPECT_EQ(errs.get()->err_count, 1u);
}

TEST(ConvertBatch, IndicatorAndOctetLengthArraysSharedSeparateOrAbsent)
{
    ZoneBuilder zone;
    const zpi_dtype_info t = dtype(8, 8);
    const struct {
        BoundArrays::Ind ind;
        bool with_len;
    } cases[] = {
        {BoundArrays::Ind::separate, true},
        {BoundArrays::Ind::shared, true},
        {BoundArrays::Ind::separate, false},
        {BoundArrays::Ind::shared, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ind));
        // An eight-byte source read as SSHORT, so the expected length of 2 is the size of the C
        // type and not that of the server type.
        BatchColumn col = BatchColumn::of<int64_t>({-7, std::nullopt});
        BoundArrays b(2, 2, c.ind, c.with_len);
        RowErrors errs(2);
        ASSERT_EQ(zpi_dtype2ctype_ex(&t, col.get(), 0, 2, ZSQL_C_SSHORT, zone.get(), nullptr,
                                     nullptr, &b.buf, errs.get()),
                  ZPI_CNVT_OK);
        EXPECT_EQ(b.value<int16_t>(0), -7);
        // With one shared array the length takes the place of the 0 that marks a present value.
        // With separate arrays the indicator gets 0 and the length array gets 2, and for a NULL
        // row the length array is not written.
        if (c.ind == BoundArrays::Ind::shared) {
            EXPECT_EQ(b.ind[0], 2) << "the shared array holds the octet length";
            EXPECT_EQ(b.ind[1], ZPI_NULL_DATA);
        } else {
            EXPECT_EQ(b.ind[0], 0);
            EXPECT_EQ(b.oct[0], 2);
            EXPECT_EQ(b.ind[1], ZPI_NULL_DATA);
            EXPECT_EQ(b.oct[1], kUnwrittenI64);
        }
        if (c.with_len) {
            EXPECT_EQ(b.len[0], 2);
            EXPECT_EQ(b.len[1], kUnwrittenI64);
        }
        EXPECT_TRUE(b.untouched(1));
        // With an indicator available, NULL is a normal result and leaves no record, unlike the
        // row bound without one.
        EXPECT_TRUE(errs.records().empty());
    }
}

TEST(ConvertBatch, SetIndOctLenWritesWhatItsArraysAsk)
{
    const struct {
        int64_t oct;
        bool shared;
        int64_t ind_after, oct_after;
    } cases[] = {
        {12, false, 0, 12},
        {ZPI_NULL_DATA, false, ZPI_NULL_DATA, kUnwrittenI64},
        {12, true, 12, 12},
        {ZPI_NULL_DATA, true, ZPI_NULL_DATA, ZPI_NULL_DATA},
    };
    for (const auto& c : cases) {
        int64_t ind[3] = {kUnwrittenI64, kUnwrittenI64, kUnwrittenI64};
        int64_t oct[3] = {kUnwrittenI64, kUnwrittenI64, kUnwrittenI64};
        int64_t len[3] = {kUnwrittenI64, kUnwrittenI64, kUnwrittenI64};
        // Sharing is expressed by passing the same pointer twice. In that case the slot must end
        // up as 12 and not as the indicator's 0.
        int64_t* o = c.shared ? ind : oct;
        zpi_set_ind_oct_len_ex(c.oct, 5, ind, o, len, 1);
        EXPECT_EQ(ind[1], c.ind_after);
        EXPECT_EQ(o[1], c.oct_after);
        // The length array gets 5 even when the octet length is ZPI_NULL_DATA, so the function
        // itself does not hold it back for NULL.
        EXPECT_EQ(len[1], 5);
        // The slots on either side of index 1 must stay as they were, which catches an index that
        // is off by one.
        EXPECT_EQ(ind[0], kUnwrittenI64);
        EXPECT_EQ(len[2], kUnwrittenI64);
    }
    int64_t only_len[1] = {0};
    zpi_set_ind_oct_len_ex(3, 2, nullptr, nullptr, only_len, 0);
    EXPECT_EQ(only_len[0], 2);
    // All three arrays may be absent; the check is simply that the call returns.
    zpi_set_ind_oct_len_ex(3, 2, nullptr, nullptr, nullptr, 0);
}

TEST(ConvertBatch, ARunFromBatchRowFiveLandsInElementZero)
{
    ZoneBuilder zone;
    const zpi_dtype_info t = dtype(7, 4);
    // The rows before the run hold their own index, so a read from the wrong batch row would give
    // a small number in place of 500, 600 or 700.
    BatchColumn col = BatchColumn::of<int32_t>({0, 1, 2, 3, 4, 500, 600, 700});
    BoundArrays b(3, 2);
    RowErrors errs(3);
    std::vector<int32_t> used(3, -1);
    std::vector<uint64_t> written(3, 0);
    // Start row 5 applies to the source column only. The value, used and written arrays are
    // indexed from 0, so batch row 5 + i lands in element i.
    ASSERT_EQ(zpi_dtype2ctype_ex(&t, col.get(), 5, 3, ZSQL_C_SSHORT, zone.get(), used.data(),
                                 written.data(), &b.buf, errs.get()),
              ZPI_CNVT_OK);
    EXPECT_EQ(b.value<int16_t>(0), 500);
    EXPECT_EQ(b.value<int16_t>(1), 600);
    EXPECT_EQ(b.value<int16_t>(2), 700);
    EXPECT_EQ(written[0], 2u);
}

/* The text pre-pass of the batch dispatcher: blank and empty values fail
   before the converter, NULL rows stay NULL, a lone tab reaches the
   converter and fails there. */
TEST(ConvertBatch, BlankTextRowsFailBeforeTheConverter)
{
    ZoneBuilder zone;
    const zpi_dtype_info t = dtype_varchar(10);
    BatchColumn col = BatchColumn::strings({std::string("12"), std::string("   "), std::nullopt,
                                            std::string(""), std::string("\t")});
    BoundArrays b(5, 4);
    RowErrors errs(5, true, 0, 1);
    ASSERT_EQ(zpi_dtype2ctype_ex(&t, col.get(), 0, 5, ZSQL_C_SLONG, zone.get(), nullptr, nullptr,
                                 &b.buf, errs.get()),
              ZPI_CNVT_OK);
    EXPECT_EQ(b.value<int32_t>(0), 12);
    EXPECT_EQ(b.ind[2], ZPI_NULL_DATA);
    const std::vector<RowErrors::Rec> recs = errs.records();
    // Of the five rows, the good one and the NULL one leave no record. Records count rows from 1
    // with base 0, so indexes 1, 3 and 4 appear as rows 2, 4 and 5. The differing codes show which
    // stage refused the row: ILLEGAL_CHAR for the blank check, BAD_STRING for the converter.
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].code, ZPI_CNVT_ILLEGAL_CHAR);
    EXPECT_EQ(recs[0].row, 2);
    EXPECT_EQ(recs[1].code, ZPI_CNVT_ILLEGAL_CHAR);
    EXPECT_EQ(recs[1].row, 4);
    EXPECT_EQ(recs[2].code, ZPI_CNVT_BAD_STRING);
    EXPECT_EQ(recs[2].row, 5);
    for (uint32_t i : {1u, 3u, 4u}) {
        EXPECT_TRUE(b.untouched(i));
        // A failed row does not get an indicator, so its slot must not be read as a length or as
        // NULL; the status is what tells.
        EXPECT_EQ(b.ind[i], kUnwrittenI64);
        EXPECT_EQ(errs.status(i), ZPI_ROW_ERROR);
    }
    /* Into text the same blanks are values. */
    BoundArrays t2(5, 4);
    RowErrors errs2(5);
    // The return code is not checked, since the point is only that no row is refused as blank when
    // the target is text.
    zpi_dtype2ctype_ex(&t, col.get(), 0, 5, ZSQL_C_NCHAR, zone.get(), nullptr, nullptr, &t2.buf,
                       errs2.get());
    for (const RowErrors::Rec& r : errs2.records())
        EXPECT_NE(r.code, ZPI_CNVT_ILLEGAL_CHAR);
}

/* A column that cannot convert fails as a whole before any row is looked
   at, even its blank text rows. */
TEST(ConvertBatch, APairWithoutConverterFailsTheColumnAndRecordsNoRow)
{
    ZoneBuilder zone;
    const struct {
        zpi_dtype_info type;
        int16_t ctype;
    } cases[] = {
        {dtype(7, 4), ZSQL_C_DATE},
        {dtype_varchar(10), ZSQL_C_CLASS},
        {dtype(19, 0), ZSQL_C_SLONG},  // CLOB goes row by row
        {dtype(13, 1), ZSQL_C_SLONG},  // and so does BOOLEAN
        {dtype(7, 4), int16_t{40}},
    };
    for (const auto& c : cases) {
        // Both rows would leave a trace if they were examined first: the blank one a record, the
        // NULL one an indicator. The checks below look for exactly these two traces.
        BatchColumn col = BatchColumn::strings({std::string("  "), std::nullopt});
        BoundArrays b(2, 16);
        RowErrors errs(2);
        EXPECT_EQ(zpi_dtype2ctype_ex(&c.type, col.get(), 0, 2, c.ctype, zone.get(), nullptr,
                                     nullptr, &b.buf, errs.get()),
                  ZPI_CNVT_NO_PAIR)
            << c.type.type << " " << c.ctype;
        EXPECT_TRUE(errs.records().empty());
        EXPECT_EQ(b.ind[1], kUnwrittenI64);
    }
}

TEST(ConvertRowErrors, CodesByKind)
{
    // A negative code is an error: flag, error status and error count. 70004 is a warning: it is
    // recorded and counted but leaves the flag at 0, so later columns still convert the row.
    // 70000, 0 and 5 leave no trace, so being positive does not by itself make a code a warning.
    const struct {
        int32_t code;
        bool record;
        uint8_t flag;
        uint16_t status;
        uint32_t errors, warnings;
    } cases[] = {
        {-70012, true, 1, ZPI_ROW_ERROR, 1, 0},
        {-1, true, 1, ZPI_ROW_ERROR, 1, 0},
        {70004, true, 0, ZPI_ROW_SUCCESS_WITH_INFO, 0, 1},
        {70000, false, 0, 0xA5A5, 0, 0},
        {0, false, 0, 0xA5A5, 0, 0},
        {5, false, 0, 0xA5A5, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        RowErrors errs(3, true, 1000, 4);
        zpi_set_err_info_code(errs.get(), c.code, 1);
        const std::vector<RowErrors::Rec> recs = errs.records();
        ASSERT_EQ(recs.size(), c.record ? 1u : 0u);
        if (c.record) {
            EXPECT_EQ(recs[0].code, c.code);
            // Base 1000 plus index 1 plus 1, since recorded rows count from 1.
            EXPECT_EQ(recs[0].row, 1002);
            EXPECT_EQ(recs[0].column, 4);
        }
        EXPECT_EQ(errs.flag(1), c.flag);
        EXPECT_EQ(errs.status(1), c.status);
        EXPECT_EQ(errs.get()->err_count, c.errors);
        EXPECT_EQ(errs.get()->warn_count, c.warnings);
        EXPECT_EQ(errs.flag(0), 0);
        EXPECT_EQ(errs.status(2), 0xA5A5);
    }
    // Without a status array the error flag must still be set, because later columns rely on the
    // flag to skip the row.
    RowErrors no_status(1, false);
    zpi_set_err_info_code(no_status.get(), -70012, 0);
    EXPECT_EQ(no_status.flag(0), 1);
}

TEST(ConvertRowErrors, RowByRowResultsMarkFailuresWithoutARecord)
{
    // Here the input is a row result and not a conversion code: 0 and 1 pass, while -1 and also
    // the positive 99 mark the row as failed.
    const struct {
        int16_t result;
        uint8_t flag;
        uint16_t status;
    } cases[] = {
        {0, 0, 0xA5A5},
        {1, 0, 0xA5A5},
        {-1, 1, ZPI_ROW_ERROR},
        {99, 1, ZPI_ROW_ERROR},
    };
    for (const auto& c : cases) {
        RowErrors errs(2);
        zpi_set_err_info_code_ex(errs.get(), c.result, 1);
        EXPECT_EQ(errs.flag(1), c.flag) << c.result;
        EXPECT_EQ(errs.status(1), c.status) << c.result;
        // Only one row is reported, so the expected error count equals the expected flag.
        EXPECT_EQ(errs.get()->err_count, c.flag);
        EXPECT_TRUE(errs.records().empty());
    }
}

TEST(ConvertRowErrors, CheckDataValid)
{
    BatchColumn col = BatchColumn::of<int32_t>({1, std::nullopt, 3});
    RowErrors errs(3);
    int64_t ind[3] = {kUnwrittenI64, kUnwrittenI64, kUnwrittenI64};
    EXPECT_TRUE(zpi_check_data_valid(col.get(), 0, errs.get(), ind, 0));
    // False means the caller must not convert the row. For a NULL with an indicator the function
    // has already written ZPI_NULL_DATA, and no error is recorded.
    EXPECT_FALSE(zpi_check_data_valid(col.get(), 1, errs.get(), ind, 1));
    EXPECT_EQ(ind[1], ZPI_NULL_DATA);
    EXPECT_TRUE(errs.records().empty());
    // Row 2 holds a value, so only this flag can make the next check fail. The indicator stays
    // unwritten, as the row is skipped and not NULL.
    errs.get()->err_flags[2] = 1;
    EXPECT_FALSE(zpi_check_data_valid(col.get(), 2, errs.get(), ind, 2));
    EXPECT_EQ(ind[2], kUnwrittenI64);
    /* The all-present flag wins over the state bytes. */
    col.mut()->all_present = 1;
    // The state byte of row 1 still says NULL and no indicator is passed, so the call could not
    // succeed if the states were consulted.
    EXPECT_TRUE(zpi_check_data_valid(col.get(), 1, errs.get(), nullptr, 1));
    /* A state of 8 is NULL too; 2 (no value) counts as present. */
    col.mut()->all_present = 0;
    col.mut()->data->states[1] = 8;
    EXPECT_FALSE(zpi_check_data_valid(col.get(), 1, errs.get(), ind, 1));
    col.mut()->data->states[1] = 2;
    EXPECT_TRUE(zpi_check_data_valid(col.get(), 1, errs.get(), ind, 0));
}

/* Where the dispatchers hand a value on: fixed-size C types ignore the
   length they are given and are never empty, an empty text into a text
   column is a value unless the server is in Oracle mode, a lone tab is no
   blank. */
TEST(ConvertDispatch, ValuesThatReachTheirConverter)
{
    ZoneBuilder zone;
    uint8_t dst[64];
    const int32_t v = 42;
    {
        std::memset(dst, kUnwritten, sizeof dst);
        C2DOuts o;
        // The length -5 is accepted here, while the same length for a NCHAR source is a bad
        // length.
        EXPECT_EQ(bind(&v, -5, ZSQL_C_SLONG, dtype(7, 4), zone.get(), dst, o), ZPI_CNVT_OK);
        int32_t got = 0;
        std::memcpy(&got, dst, 4);
        EXPECT_EQ(got, 42);
        EXPECT_EQ(o.written, 4u);
    }
    {
        std::memset(dst, kUnwritten, sizeof dst);
        C2DOuts o;
        // Length 0 into a VARCHAR would be an empty value for text, but an SLONG still converts
        // and gives "42".
        EXPECT_EQ(bind(&v, 0, ZSQL_C_SLONG, dtype_varchar(20), zone.get(), dst, o), ZPI_CNVT_OK);
        // The text is cut by the written count, because the rest of dst still holds the fill
        // bytes.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(dst), o.written), "42");
    }
    {
        std::memset(dst, kUnwritten, sizeof dst);
        C2DOuts o;
        EXPECT_EQ(bind("", ZPI_NTS, ZSQL_C_NCHAR, dtype_varchar(20), zone.get(), dst, o),
                  ZPI_CNVT_OK);
        EXPECT_EQ(o.written, 0u);
    }
    EXPECT_EQ(frame_fetch(dtype_varchar(20), "\t", ZSQL_C_SLONG, dst, zone.get()), ZPI_CNVT_BAD_STRING);
    std::memset(dst, kUnwritten, sizeof dst);
    // Spaces around a number are accepted, so " 7 " gives 7; only text without anything but spaces
    // is refused as blank.
    EXPECT_EQ(frame_fetch(dtype_varchar(20), " 7 ", ZSQL_C_SLONG, dst, zone.get()), ZPI_CNVT_OK);
    int32_t got = 0;
    std::memcpy(&got, dst, 4);
    EXPECT_EQ(got, 7);
}

/* A fetched DEC without precision and scale gives a double for DEFAULT
   only when DEC2DOUB is 1; a DEC(10,2) never does. */
TEST(ConvertFetch, DefaultOfAnUnboundedDecGivesADoubleWhenAsked)
{
    ZoneBuilder zone;
    xdec x;
    ASSERT_EQ(xdec_from_char(&x, "2.75", 4), 0);
    uint8_t rec[32];
    uint32_t len = 0;
    // The fetch expects the stored record form of a decimal, not the xdec structure, so the value
    // is written out first and len tells how much of rec is used.
    ASSERT_EQ(xdec_write_to_rec(nullptr, &x, rec, &len), 0);
    // Built with an explicit length so that zero bytes inside the record do not cut it short.
    const std::string stored(reinterpret_cast<char*>(rec), len);
    Dec2Doub on(1);
    uint8_t dst[64];
    std::memset(dst, kUnwritten, sizeof dst);
    int32_t used = 0;
    int64_t written = 0, full = 0;
    const zpi_dtype_info unbounded = dtype_dec(0, 0);
    // Called directly and not through frame_fetch, since the written length is checked below.
    ASSERT_EQ(zpi_dtype2ctype(&unbounded, stored.data(), len, ZSQL_C_DEFAULT, dst, sizeof dst,
                              zone.get(), 1, &used, &written, &full),
              ZPI_CNVT_OK);
    double d = 0;
    std::memcpy(&d, dst, 8);
    EXPECT_EQ(d, 2.75);
    EXPECT_EQ(written, 8);
    /* DEC(10,2) stays DEFAULT, which gives text. */
    const zpi_dtype_info bounded = dtype_dec(10, 2);
    EXPECT_EQ(ziz_convert::resolve_default_ctype(9, &bounded, ZSQL_C_DEFAULT), ZSQL_C_DEFAULT);
}

/* The builder's context is the one a fresh connection gets, once the
   connection's module-lent text settings are the builder's. */
TEST(ConvBuilders, ZoneMatchesAFreshConnection)
{
    zpi_env env;
    zpi_init_env(&env);
    auto* con = new zpi_con;
    ASSERT_EQ(zpi_init_con(&env, con), 0);
    // These settings must be in place before zpi_init_zone_info builds the zone from the
    // connection; setting them later would leave the comparison with the connection's own values.
    con->conf.chr_trunc = 0;
    con->conf.chr_chk = 0;
    con->fnum2char_mode = 0;
    zpi_zone_info real;
    zpi_init_zone_info(&real, con);
    ZoneBuilder built;
    // The builder takes the code pages of this connection, so the conversion settings compared at
    // the end start from the same pair.
    built.code_pages(con->cnvt_info.client_code, con->cnvt_info.server_code);
    const zpi_zone_info& b = *built.get();
    // The zones are compared field by field, not as one block: cnvt_info is a pointer, so what it
    // points to is compared and not the address.
    EXPECT_EQ(std::memcmp(b.nls_chars, real.nls_chars, 3), 0);
    EXPECT_EQ(b.client_kind, real.client_kind);
    EXPECT_EQ(b.session_tz, real.session_tz);
    EXPECT_EQ(b.db_tz, real.db_tz);
    EXPECT_EQ(b.local_code, real.local_code);
    EXPECT_EQ(b.owner_id, real.owner_id);
    EXPECT_EQ(b.char_trunc, real.char_trunc);
    EXPECT_EQ(b.char_chk, real.char_chk);
    EXPECT_EQ(b.nul_term, real.nul_term);
    EXPECT_EQ(b.space_trunc, real.space_trunc);
    EXPECT_EQ(b.bin_as_hex, real.bin_as_hex);
    EXPECT_EQ(b.fnum2char_mode, real.fnum2char_mode);
    EXPECT_EQ(b.dec_with_zero, real.dec_with_zero);
    EXPECT_EQ(b.svr_version, real.svr_version);
    EXPECT_EQ(b.obj_adjust, real.obj_adjust);
    EXPECT_EQ(b.svr_compat_mode, real.svr_compat_mode);
    EXPECT_EQ(b.date_fmt.present, real.date_fmt.present);
    EXPECT_EQ(b.cnvt_info->client_code, real.cnvt_info->client_code);
    EXPECT_EQ(b.cnvt_info->server_code, real.cnvt_info->server_code);
    EXPECT_EQ(b.cnvt_info->cnvt_to_svr, real.cnvt_info->cnvt_to_svr);
    EXPECT_EQ(b.cnvt_info->cnvt_from_svr, real.cnvt_info->cnvt_from_svr);
    // Teardown runs in the reverse order of the setup: the connection is closed down before its
    // memory is freed, and the environment it was initialized with goes last.
    zpi_deinit_con(con);
    delete con;
    zpi_deinit_env(&env);
}

}  // namespace
