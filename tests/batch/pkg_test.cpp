/* Readers of packed batch blocks against hand-written golden blocks, random
   blocks written by a Python generator, and blocks damaged field by field:
   every element form, both layouts, compression, appends and what the
   readers refuse. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_pkg.h"
#include "batch_test_util.h"
#include "common/compress.h"
#include "scalar/hex_text.h"
#include "scalar/interval.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"
#include "scalar/zqtime.h"
#include "test_paths.h"
#include "types/ntype.h"

namespace {

using ziz_test::batch_fixture;
using ziz_test::cell;
using ziz_test::CountingObj;
using ziz_test::DtaVarGuard;

// Each test runs on a new fixture, so mem counts that test's blocks alone. Batches go into
// batches_, through first() or by hand, and TearDown frees them before it asks for the live count.
// A batch left out of the vector, a holder buffer not given back or a block leaked by a refused
// read therefore fails the test at its end, even where the body checks just an error code.
class Pkg : public testing::Test {
protected:
    // The compression library is loaded at run time. The ASSERT matters: a fatal failure in SetUp
    // keeps googletest from running the body, so a missing zlib shows up here and not as odd
    // decoding errors later.
    void SetUp() override
    {
        cpr_dll_init(CPR_LOAD_ZLIB);
        ASSERT_EQ(cpr_zlib_loaded(), 1);
    }
    void TearDown() override
    {
        // The library can be unloaded before the batches are freed, since freeing them takes
        // nothing but the memory object they came from.
        cpr_dll_deinit();
        for (bdta* b : batches_)
            bdta3_free2(nullptr, mem.get(), b);
        EXPECT_EQ(mem.live(), 0u) << "memory left after freeing";
    }
    /* The first block with ex; the batch is freed at the end. */
    bdta* first(const std::vector<uint8_t>& block, uint32_t max_rows, uint32_t ex, int32_t* code)
    {
        // A null result is not an error by itself. The callers look at code too: null with 0 means
        // that there was no batch to make, null with a negative code means that the block was
        // refused. Null results stay out of batches_, so TearDown has no null to free.
        bdta* b = bdta3_unpack_low(nullptr, mem.get(), block.data(), max_rows, ex, code);
        if (b != nullptr)
            batches_.push_back(b);
        return b;
    }
    // Valid for string and binary columns, whose values are an array of colstr. The reference
    // points into the batch, so it lasts until TearDown. It does not look at the row's state; for
    // a row that may be null, check states first.
    const colstr& entry(const bdta* b, uint32_t col, uint32_t row)
    {
        return static_cast<const colstr*>(b->cols[col].data->values)[row];
    }

    CountingObj mem;
    std::vector<bdta*> batches_;
};

TEST_F(Pkg, PlainExtendedIntegersAndStrings)
{
    // code starts at 1, a value that the tests never expect, so the later check for 0 proves that
    // the reader set it on success.
    int32_t code = 1;
    bdta* b = first(batch_fixture("plain_ex_int_varchar.hex"), 0, 1, &code);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(b->n_rows, 3u);
    EXPECT_EQ(b->n_cols, 2u);
    EXPECT_EQ(b->types[1], NTYPE_VARCHAR);
    EXPECT_EQ(b->cols[0].data->capacity, 3u) << "max_rows 0 gives exactly the block's rows";
    EXPECT_NE(b->cols[0].all_present, 0u);
    EXPECT_EQ(cell<int32_t>(b, 0, 0), 1);
    EXPECT_EQ(cell<int32_t>(b, 0, 1), -1);
    EXPECT_EQ(cell<int32_t>(b, 0, 2), 2147483647);
    EXPECT_EQ(b->cols[1].all_present, 0u);
    // One state byte per row, 1 for present and 0 for null. Row 1 is null, which is why the
    // column's all_present flag is 0 and why the texts are read from rows 0 and 2 alone.
    const uint8_t* s = b->cols[1].data->states;
    EXPECT_EQ(std::vector<uint8_t>(s, s + 3), (std::vector<uint8_t>{1, 0, 1}));
    EXPECT_EQ(ziz_test::text_of(entry(b, 1, 0)), "abc");
    EXPECT_EQ(ziz_test::text_of(entry(b, 1, 2)), "xy");
    EXPECT_EQ(entry(b, 1, 2).blanks, 2u) << "wire blanks fold into the count";
}

TEST_F(Pkg, MaxRowsBoundsTheFirstBlockAndTheAppends)
{
    // The same three-row block is used throughout. With room for 7 rows the first read fills rows
    // 0 to 2 and the append at row 3 fills 3 to 5. A third copy at row 6 would need 9 rows, so it
    // is refused with -9505 and n_rows stays at 6.
    const std::vector<uint8_t> block = batch_fixture("plain_ex_int_varchar.hex");
    int32_t code = 1;
    EXPECT_EQ(first(block, 2, 1, &code), nullptr);
    EXPECT_EQ(code, 0) << "max_rows below row_count: no batch and no error";
    bdta* b = first(block, 7, 1, &code);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->cols[1].data->capacity, 7u);
    ASSERT_EQ(bdta3_unpack_with_bdta_low(nullptr, mem.get(), b, block.data(), 3, nullptr, 7, 1), 0);
    EXPECT_EQ(b->n_rows, 6u);
    EXPECT_EQ(b->reserved, 3u);
    EXPECT_EQ(cell<int32_t>(b, 0, 5), 2147483647);
    EXPECT_EQ(ziz_test::text_of(entry(b, 1, 3)), "abc");
    // Batch row 4 is row 1 of the appended block, its null: the append shifts states by the start
    // row just as it shifts values.
    EXPECT_EQ(b->cols[1].data->states[4], 0);
    EXPECT_EQ(bdta3_unpack_with_bdta_low(nullptr, mem.get(), b, block.data(), 6, nullptr, 7, 1), -9505);
    EXPECT_EQ(b->n_rows, 6u);
}

TEST_F(Pkg, EveryExtendedElementForm)
{
    // One column per element form, numbered 0 to 12 in the order of the checks. Adding a column to
    // the fixture anywhere but at its end shifts every index after it.
    int32_t code = 1;
    bdta* b = first(batch_fixture("plain_ex_forms.hex"), 0, 1, &code);
    ASSERT_NE(b, nullptr) << code;
    EXPECT_EQ(cell<int64_t>(b, 0, 0), 1);
    EXPECT_EQ(cell<int64_t>(b, 0, 1), -2);
    EXPECT_EQ(cell<float>(b, 1, 0), 1.5f);
    EXPECT_EQ(cell<float>(b, 1, 1), -0.25f);
    EXPECT_EQ(cell<double>(b, 2, 0), 2.5);
    EXPECT_EQ(cell<double>(b, 2, 1), -1.0);
    /* DEC: the stored form of 12.34 and a null row. */
    const xdec d = cell<xdec>(b, 3, 0);
    EXPECT_EQ(d.len, 3);
    EXPECT_EQ(d.sign, XDEC_SIGN_POS);
    EXPECT_EQ(std::memcmp(d.value, "\xc1\x0d\x23", 3), 0);
    int32_t err = 0;
    EXPECT_DOUBLE_EQ(xdec_get_double(nullptr, &d, &err, 0), 12.34);
    EXPECT_EQ(b->cols[3].data->states[1], 0);
    /* DATE from the 12-byte layout; DATETIME2 byte for byte. */
    const zqtime d0 = cell<zqtime>(b, 4, 1);
    EXPECT_EQ(zqtime_get_year(&d0), 1999);
    EXPECT_EQ(zqtime_get_hour(&d0), 23);
    EXPECT_EQ(zqtime_get_sec(&d0), 58);
    // Whatever its name says, this getter returns nine fractional digits. The DATE row yields
    // 123456000, with zeros in the last three places, while the DATETIME2 row below uses all nine,
    // 123456789.
    EXPECT_EQ(zqtime_get_msec(&d0), 123456000);
    EXPECT_EQ(d0.tz, 1000);
    const zqtime t0 = cell<zqtime>(b, 5, 0);
    EXPECT_EQ(zqtime_get_day(&t0), 29);
    EXPECT_EQ(zqtime_get_msec(&t0), 123456789);
    EXPECT_EQ(cell<zqtime>(b, 5, 1).tz, 480);
    const interval_ym ym = cell<interval_ym>(b, 6, 0);
    EXPECT_EQ(ym.years, 3);
    EXPECT_EQ(ym.months, -2);
    EXPECT_EQ(ym.interval_qua, 0x126u);
    const interval_dt dt = cell<interval_dt>(b, 7, 0);
    EXPECT_EQ(dt.days, 1);
    EXPECT_EQ(dt.hours, 2);
    EXPECT_EQ(dt.minutes, 3);
    EXPECT_EQ(dt.seconds, 4);
    EXPECT_EQ(dt.fraction, 500000);
    EXPECT_EQ(dt.interval_qua, 0x626u);
    EXPECT_EQ(cell<interval_dt>(b, 7, 1).fraction, -5);
    const zqrd r0 = cell<zqrd>(b, 8, 0);
    EXPECT_EQ(r0.epno, 1);
    EXPECT_EQ(r0.hpno, 2u);
    EXPECT_EQ(r0.rowno, 256);
    // Row 1 holds the largest value of the 16-bit epno and of the 32-bit hpno. rowno is signed, so
    // all ones must come out as -1 and not as a large positive number, which is what a narrower
    // read without sign extension would give.
    const zqrd r1 = cell<zqrd>(b, 8, 1);
    EXPECT_EQ(r1.epno, 0xFFFF);
    EXPECT_EQ(r1.hpno, 0xFFFFFFFFu);
    EXPECT_EQ(r1.rowno, -1) << "all ones on the wire keep all 64 bits";
    // The value is a zero byte and two blanks. The length 3 shows that neither the zero ends the
    // value nor the blanks are cut off and counted, as they are for VARCHAR. memcmp is needed
    // because a C string comparison would stop at the first byte.
    EXPECT_EQ(entry(b, 9, 0).len, 3u);
    EXPECT_EQ(entry(b, 9, 0).blanks, 0u) << "binary blanks stay bytes";
    EXPECT_EQ(std::memcmp(entry(b, 9, 0).data, "\0  ", 3), 0);
    EXPECT_EQ(entry(b, 9, 1).len, 0u);
    // This column is checked by byte offset: 8 bytes at 0, 8 at 8, 2 at 16, 4 at 20 and 2 at 24.
    // Bytes 18 and 19 lie between two fields and are not compared. memcpy reads the numbers
    // without asking for any alignment of the buffer.
    const uint8_t* m = static_cast<const uint8_t*>(b->cols[10].data->values);
    uint64_t w0, w1;
    uint16_t h0, h1;
    uint32_t x;
    std::memcpy(&w0, m, 8);
    std::memcpy(&w1, m + 8, 8);
    std::memcpy(&h0, m + 16, 2);
    std::memcpy(&x, m + 20, 4);
    std::memcpy(&h1, m + 24, 2);
    EXPECT_EQ(w0, 0x1122334455667788u);
    EXPECT_EQ(w1, 0x0102030405060708u);
    EXPECT_EQ(h0, 0xAABB);
    EXPECT_EQ(x, 0xDEADBEEFu);
    EXPECT_EQ(h1, 0xCCDD);
    // The values lie 6 bytes apart with no padding: 1 to 6 for row 0, then directly 10 to 15 for
    // row 1.
    const uint8_t* p = static_cast<const uint8_t*>(b->cols[11].data->values);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 12),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15}));
    // A column may have states and no values at all. Code that walks a batch must test values for
    // null before it reads a cell, even when the state says present.
    EXPECT_EQ(b->cols[12].data->values, nullptr);
    EXPECT_EQ(b->cols[12].data->states[1], 1);
}

TEST_F(Pkg, PlainFormsWithoutTheExtension)
{
    // The seventh argument of the append and the fifth of first() choose between two encodings of
    // the same types, and the block itself does not say which one it uses. Reader and writer have
    // to agree on ex.
    int32_t code = 1;
    bdta* b = first(batch_fixture("plain_forms.hex"), 0, 0, &code);
    ASSERT_NE(b, nullptr) << code;
    const xdec d = cell<xdec>(b, 0, 0);
    EXPECT_EQ(d.ndigits, 4);
    EXPECT_EQ(d.rscale, 2);
    int32_t err = 0;
    EXPECT_DOUBLE_EQ(xdec_get_double(nullptr, &d, &err, 0), 12.34);
    const interval_dt dt = cell<interval_dt>(b, 1, 0);
    EXPECT_EQ(dt.days, 1);
    EXPECT_EQ(dt.hours, 2);
    EXPECT_EQ(dt.minutes, 3);
    EXPECT_EQ(dt.seconds, 4);
    EXPECT_EQ(dt.fraction, 500000);
    EXPECT_EQ(dt.interval_qua, 0x626u);
    /* Read as extended, the same bytes are inconsistent. */
    EXPECT_EQ(first(batch_fixture("plain_forms.hex"), 0, 1, &code), nullptr);
    EXPECT_EQ(code, -6006);

    /* A stored length no decimal has (0, or past the 21 bytes of the
       longest stored form) reads as zero, as the value module takes such a
       decimal; any other length is carried as it came. */
    const std::vector<uint8_t> block = batch_fixture("plain_forms.hex");
    // Offset of the DEC's length byte, 28: 15 header bytes, two 2-byte type codes, the first
    // column's 4-byte present word and 5 bytes of the decimal ahead of its length. Without ex no
    // per-column words follow the type codes.
    constexpr size_t kLenAt = 15 + 4 + 4 + 5;
    ASSERT_EQ(block[kLenAt], 3) << "the DEC's stored-form length byte";
    // The first three lengths fall outside 1 to 21 and the last three inside, with both ends of
    // the range included. Only the length byte changes, so block[kLenAt] stays 3 in the source and
    // the block's total size still fits.
    for (const uint8_t len : {0, 22, 255, 1, 3, 21}) {
        SCOPED_TRACE(static_cast<int>(len));
        std::vector<uint8_t> odd = block;
        odd[kLenAt] = len;
        bdta* ob = first(odd, 0, 0, &code);
        ASSERT_NE(ob, nullptr) << code;
        const xdec v = cell<xdec>(ob, 0, 0);
        if (len == 0 || len > XDEC_REC_MAX_LEN) {
            EXPECT_EQ(v.sign, XDEC_SIGN_ZERO);
            EXPECT_EQ(v.len, 1);
            EXPECT_EQ(v.value[0], XDEC_SIGN_ZERO);
        } else {
            EXPECT_EQ(v.sign, 0xC1);
            EXPECT_EQ(v.len, len);
            // The full 22 value bytes after the length are compared, whatever len says: with len 1
            // the bytes behind the first are still carried over.
            EXPECT_EQ(std::vector<uint8_t>(v.value, v.value + 22),
                      std::vector<uint8_t>(odd.begin() + kLenAt + 1, odd.begin() + kLenAt + 23));
        }
    }
}

TEST_F(Pkg, AdaptiveKinds)
{
    // The adaptive readers take a holder whose buffer they may allocate from mem and use again in
    // later calls. It starts zeroed, serves every call of this test and must be given back by
    // hand, as it belongs to no batch.
    bdta_pkg_buf holder{};
    int32_t code = 1;
    const std::vector<uint8_t> block = batch_fixture("adaptive.hex");
    bdta* b = bdta3_unpack(nullptr, mem.get(), block.data(), 0, &code, &holder);
    ASSERT_NE(b, nullptr) << code;
    batches_.push_back(b);
    // An increasing sequence that wraps round at 32 bits. From 2147483647, row 1 is -2147483648
    // and row 8 is 8 steps on, -2147483641. The minimum is written as -2147483647 - 1 because
    // 2147483648 does not fit an int.
    EXPECT_EQ(cell<int32_t>(b, 0, 0), 2147483647);
    EXPECT_EQ(cell<int32_t>(b, 0, 1), -2147483647 - 1);
    EXPECT_EQ(cell<int32_t>(b, 0, 8), -2147483641);
    EXPECT_EQ(cell<int64_t>(b, 1, 3), 1003);
    // Base 1000 plus a 16-bit offset of 65535 gives 66535. Read as signed, the offset would be -1
    // and the row 999.
    EXPECT_EQ(cell<int64_t>(b, 1, 8), 1000 + 65535) << "offsets are unsigned";
    for (uint32_t r = 0; r < 9; ++r) {
        EXPECT_EQ(ziz_test::text_of(entry(b, 2, r)), "ab");
        EXPECT_EQ(entry(b, 2, r).blanks, 1u);
        EXPECT_EQ(cell<int32_t>(b, 4, r), 7);
    }
    EXPECT_NE(entry(b, 2, 0).data, entry(b, 2, 1).data) << "each row has its own copy";
    // Rows 0, 2 and 8 are present. Their values must land at their own row numbers, with gaps for
    // the nulls, so 30 is looked up at row 8 and not at index 2.
    const uint8_t* s = b->cols[3].data->states;
    EXPECT_EQ(std::vector<uint8_t>(s, s + 9), (std::vector<uint8_t>{1, 0, 1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(cell<int32_t>(b, 3, 2), 20);
    EXPECT_EQ(cell<int32_t>(b, 3, 8), 30);
    EXPECT_EQ(b->cols[3].all_present, 0u);
    /* A kind on a type without optimized forms; the batch is not kept. */
    const std::vector<uint8_t> bad = batch_fixture("adaptive_double_const.hex");
    EXPECT_EQ(bdta3_unpack(nullptr, mem.get(), bad.data(), 0, &code, &holder), nullptr);
    EXPECT_EQ(code, -543);
    /* Appending the same block: 9 + 9 rows, the flag ANDed at a later row. */
    bdta* big = bdta3_unpack(nullptr, mem.get(), block.data(), 18, &code, &holder);
    ASSERT_NE(big, nullptr);
    batches_.push_back(big);
    ASSERT_EQ(bdta3_unpack_with_bdta(nullptr, mem.get(), big, block.data(), 9, nullptr, 18, &holder), 0);
    EXPECT_EQ(big->n_rows, 18u);
    // Row 10 is row 1 of the second copy, so it shows the same wrapped minimum as row 1 above.
    EXPECT_EQ(cell<int32_t>(big, 0, 10), -2147483647 - 1);
    // TearDown expects no live blocks, so the buffer has to go back here. It is null when no call
    // needed one.
    if (holder.buf != nullptr)
        mem.get()->free(nullptr, mem.get()->target, holder.buf);
}

TEST_F(Pkg, CompressedBlocksInflateToExactlyTheirStatedLength)
{
    const std::vector<uint8_t> z = batch_fixture("plain_ex_int_varchar_zlib.hex");
    int32_t code = 1;
    bdta* b = first(z, 4, 1, &code);
    ASSERT_NE(b, nullptr) << code;
    EXPECT_EQ(ziz_test::text_of(entry(b, 1, 2)), "xy");
    EXPECT_EQ(cell<int32_t>(b, 0, 1), -1);
    // Room is checked for compressed blocks as well: 3 rows at row 3 need 6, the batch has 4.
    ASSERT_EQ(bdta3_unpack_with_bdta_low(nullptr, mem.get(), b, z.data(), 3, nullptr, 4, 1), -9505);
    EXPECT_EQ(bdta3_unpack_len(z.data()), z.size());
    // The field at offset 10 holds 57 here, as the damages below show with 56 and 58. The function
    // reports 72, the 15 header bytes included, which is the size of the uncompressed golden
    // block.
    EXPECT_EQ(bdta3_unpack_org_len(z.data()), 72u);
    EXPECT_EQ(bdta3_unpack_n_rows(z.data()), 3u);
    struct Damage {
        size_t at;
        uint8_t byte;
        int32_t code;
    };
    // Two kinds of refusal. A stream that does not fit its room or fails its own check gives -2,
    // while a stated length that the inflated data or the limit contradicts gives -6006. Byte 13
    // is the top byte of the little-endian length, so 0x20 there means over 536 million bytes.
    // TearDown then proves that the buffers of the failed attempts were freed.
    const Damage damages[] = {
        {10, 56, -2},             /* pkg_org_len one less: the stream overruns its room */
        {10, 58, -6006},          /* one more */
        {z.size() - 2, 0, -2},    /* the stream's check bytes */
        {13, 0x20, -6006},        /* beyond the message limit */
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bad = z;
        bad[d.at] = d.byte;
        EXPECT_EQ(first(bad, 0, 1, &code), nullptr) << d.at;
        EXPECT_EQ(code, d.code) << d.at;
    }
}

/* Damaged copies of the plain golden block: each refused as an invalid
   message, nothing left behind. */
TEST_F(Pkg, InconsistentBlocksAreInvalidMessages)
{
    // Offsets in this 72-byte block: row count 0, column count 4, pkg_len 6, pkg_org_len 10, flags
    // 14, type codes 15. One 4-byte word per column follows at 19. The INTEGER section starts at
    // 27 with a present word and three values, the VARCHAR section at 43 with a present word,
    // three state bytes and, for each present row, blank count, length and text. Row 2's blank
    // count is at 61 and its length at 65.
    const std::vector<uint8_t> good = batch_fixture("plain_ex_int_varchar.hex");
    struct Damage {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    // Some entries write several bytes to keep the two length fields equal, so that the wanted
    // check fails and not the comparison of both. 0x47 is 71, one below 72; 0x0e is 14, one below
    // the 15-byte header. Length 4 at offset 65 would end the text at 73.
    const Damage damages[] = {
        {"pkg_len one short of the columns", 6, {0x47, 0, 0, 0, 0x47}},
        {"pkg_org_len unlike pkg_len", 10, {0x49}},
        {"pkg_len below the header", 6, {0x0e, 0, 0, 0, 0x0e}},
        {"an unknown flag bit", 14, {0x04}},
        {"the adaptive flag on a plain block", 14, {0x02}},
        {"row_count above 65,535", 0, {0x00, 0x00, 0x01, 0x00}},
        {"a string longer than the block", 65, {0x04}},
        {"a wire blank count that overflows", 61, {0xff, 0xff, 0xff, 0xff}},
        {"an INTEGER row too many", 0, {0x04}},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + d.at, d.bytes.data(), d.bytes.size());
        int32_t code = 1;
        EXPECT_EQ(first(bad, 0, 1, &code), nullptr) << d.what;
        EXPECT_EQ(code, -6006) << d.what;
    }
    /* A byte past the columns, inside pkg_len. */
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    // Both lengths say 73, which matches the real size. The columns still end at 72, so the reader
    // has to compare where it stopped with pkg_len.
    longer[6] = longer[10] = 73;
    int32_t code = 1;
    EXPECT_EQ(first(longer, 0, 1, &code), nullptr);
    EXPECT_EQ(code, -6006);
}

TEST_F(Pkg, ZeroRowsAndZeroColumns)
{
    int32_t code = 1;
    // 0x11 is 17: 15 header bytes and one type code. A block without rows gives no batch and no
    // error, whereas the block without columns below, 15 bytes long, does give a batch that keeps
    // its 5 rows.
    const std::vector<uint8_t> no_rows = ziz_test::hex("00000000 0100 11000000 11000000 00 0700");
    EXPECT_EQ(first(no_rows, 0, 0, &code), nullptr);
    EXPECT_EQ(code, 0);
    const std::vector<uint8_t> no_cols = ziz_test::hex("05000000 0000 0f000000 0f000000 00");
    bdta* b = first(no_cols, 0, 1, &code);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->n_cols, 0u);
    EXPECT_EQ(b->n_rows, 5u);
    /* Appending no rows changes nothing. */
    const std::vector<uint8_t> block = batch_fixture("plain_ex_int_varchar.hex");
    bdta* c = first(block, 5, 1, &code);
    ASSERT_NE(c, nullptr);
    const std::vector<uint8_t> empty =
        ziz_test::hex("00000000 0200 23000000 23000000 00 0700 0200 00000000 00000000 01000000 01000000");
    // 0x23 is 35: the header, two type codes, two per-column words and two present words. On an
    // existing batch zero rows count as success, unlike in a first read, where they yield null.
    EXPECT_EQ(bdta3_unpack_with_bdta_low(nullptr, mem.get(), c, empty.data(), 3, nullptr, 5, 1), 0);
    EXPECT_EQ(c->n_rows, 3u);
}

TEST_F(Pkg, AppendsCheckColumnsTypesAndRoom)
{
    // The batch has room for 4 rows and both decimal fixtures hold one row, so the successful
    // appends go to rows 1, 2 and 3. The refused ones in between must leave n_rows and the types
    // alone, or the later steps would fail.
    int32_t code = 1;
    const std::vector<uint8_t> dec9 = batch_fixture("plain_ex_dec9.hex");
    const std::vector<uint8_t> dec24 = batch_fixture("plain_ex_dec24.hex");
    bdta* b = first(dec24, 4, 1, &code);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->types[0], NTYPE_DEC_INT32);
    ASSERT_EQ(bdta3_unpack_with_bdta_low(nullptr, mem.get(), b, dec9.data(), 1, nullptr, 4, 1), 0);
    EXPECT_EQ(b->types[0], NTYPE_DEC) << "a decimal of another code leaves the batch typed 9";
    ASSERT_EQ(bdta3_unpack_with_bdta_low(nullptr, mem.get(), b, dec24.data(), 2, nullptr, 4, 1), 0);
    // The change of type is one-way: once the codes have been mixed, a further block of the first
    // code does not bring it back.
    EXPECT_EQ(b->types[0], NTYPE_DEC);
    int32_t err = 0;
    const xdec x2 = cell<xdec>(b, 0, 1);
    EXPECT_DOUBLE_EQ(xdec_get_double(nullptr, &x2, &err, 0), 2.0);
    const std::vector<uint8_t> two = batch_fixture("plain_ex_int_varchar.hex");
    EXPECT_EQ(bdta3_unpack_with_bdta_low(nullptr, mem.get(), b, two.data(), 3, nullptr, 4, 1), -9523);
    std::vector<uint8_t> int_col = dec9;
    // Offset 15 is the low byte of the first type code. Just the type differs now, so -838 comes
    // from the type check and not from the column count, which is -9523 above.
    int_col[15] = NTYPE_INT;
    EXPECT_EQ(bdta3_unpack_with_bdta_low(nullptr, mem.get(), b, int_col.data(), 3, nullptr, 4, 1), -838);
    EXPECT_EQ(bdta3_unpack_with_bdta_low(nullptr, mem.get(), b, dec9.data(), 4, nullptr, 4, 1), -9505);
    // Capacity is 4 and the caller claims 9. Row 3 is the last free one and fits; row 4 is refused
    // although 5 rows are below the caller's limit.
    EXPECT_EQ(bdta3_unpack_with_bdta_low(nullptr, mem.get(), b, dec9.data(), 3, nullptr, 9, 1), 0)
        << "the columns' own room counts, not only the caller's";
    EXPECT_EQ(bdta3_unpack_with_bdta_low(nullptr, mem.get(), b, dec9.data(), 4, nullptr, 9, 1), -9505);
    EXPECT_EQ(b->n_rows, 4u);
}

TEST_F(Pkg, AllPresentBlocksAppendedToAColumnWithNullsKeepItsFlagClear)
{
    int32_t code = 1;
    const std::vector<uint8_t> block = batch_fixture("plain_ex_int_varchar.hex");
    // Room for 9 rows means exactly three copies of the three-row block, at rows 0, 3 and 6.
    bdta* b = first(block, 9, 1, &code);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->cols[0].all_present, 0u);
    ASSERT_EQ(bdta3_unpack_with_bdta_low(nullptr, mem.get(), b, block.data(), 3, nullptr, 9, 1), 0);
    EXPECT_NE(b->cols[0].all_present, 0u) << "all present in both";
    /* A null in the INTEGER column's rows so far: a later all-present
       block does not make the column all present. */
    b->cols[0].all_present = 0;
    // The null is set by hand in row 4, inside the second copy, together with the flag, because
    // the two have to agree. The third append writes rows 6 to 8 and must combine its own flag
    // with the one already there.
    b->cols[0].data->states[4] = 0;
    ASSERT_EQ(bdta3_unpack_with_bdta_low(nullptr, mem.get(), b, block.data(), 6, nullptr, 9, 1), 0);
    EXPECT_EQ(b->cols[0].all_present, 0u);
    EXPECT_EQ(b->cols[0].data->states[7], 1);
}

TEST_F(Pkg, MoreThanAHundredColumnsTakeTheirTypesFromTheMemoryObject)
{
    // 100 and 101 are the two sides of the limit at which the reader stops keeping the type codes
    // in room of its own and asks the memory object.
    for (uint16_t n : {100, 101}) {
        std::vector<uint8_t> block(15);
        block[0] = 1;
        block[4] = static_cast<uint8_t>(n);
        for (uint16_t i = 0; i < n; ++i) {
            block.push_back(NTYPE_INT);
            block.push_back(0);
        }
        for (uint16_t i = 0; i < n; ++i) {
            // A column section for one row: the present word 1 and the INTEGER i. The total is 15
            // + 2n + 8n bytes, 1015 for 100 columns and 1025 for 101, and goes into both length
            // fields.
            const uint8_t section[] = {1, 0, 0, 0, static_cast<uint8_t>(i), 0, 0, 0};
            block.insert(block.end(), section, section + 8);
        }
        const uint32_t len = static_cast<uint32_t>(block.size());
        std::memcpy(block.data() + 6, &len, 4);
        std::memcpy(block.data() + 10, &len, 4);
        // allocs() keeps counting over both rounds, so the difference is taken. Expected are 201
        // blocks for 100 columns and 204 for 101.
        const int64_t before = mem.allocs();
        int32_t code = 1;
        bdta* b = first(block, 0, 0, &code);
        ASSERT_NE(b, nullptr) << n;
        EXPECT_EQ(cell<int32_t>(b, static_cast<uint32_t>(n - 1), 0), n - 1);
        /* The batch and two blocks per column, and for 101 the type array. */
        EXPECT_EQ(mem.allocs() - before, 1 + 2 * n + (n > 100 ? 1 : 0)) << n;
    }
}

TEST_F(Pkg, OracleModeReadsAnEmptyStringAsNull)
{
    DtaVarGuard guard;
    // The mode is a process-wide global that other tests read too, which is why the guard object
    // is made before it is changed.
    global_dta_var.compatible_mode = 2;
    std::vector<uint8_t> block = batch_fixture("plain_ex_int_varchar.hex");
    /* Row 0's text "abc" becomes empty: length 0 and the bytes kept as
       padding inside the block are dropped from the column's end. */
    const std::vector<uint8_t> empty_row =
        ziz_test::hex("03000000 0200 45000000 45000000 00 0700 0200 00000000 00000000"
                      " 01000000 01000000 02000000 03000000"
                      " 00000000 01 00 01 00000000 00000000 01000000 03000000 787920");
    // The stated 0x45 is 69, the golden 72 less the three letters. On the wire row 0 still has
    // state 1 with length 0, so the state 0 checked below is the reader's conversion and not the
    // block's own null.
    int32_t code = 1;
    bdta* b = first(empty_row, 0, 1, &code);
    ASSERT_NE(b, nullptr) << code;
    EXPECT_EQ(b->cols[1].data->states[0], 0);
    EXPECT_EQ(b->cols[1].data->states[2], 1);
    EXPECT_EQ(ziz_test::text_of(entry(b, 1, 2)), "xy");
}

/* Blocks from the Python generator, read back cell by cell. */
TEST_F(Pkg, RandomBlocksFromThePythonGenerator)
{
    std::ifstream in(std::string(ZIZ_FIXTURES) + "/batch/random_blocks.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    bdta* b = nullptr;
    bdta_pkg_buf holder{};
    // capacity is the room given to the first block of a case and the limit for its appends. cases
    // and cells are counted so that a cut or empty file cannot pass.
    uint32_t ex = 0, adaptive = 0, capacity = 0, cases = 0, cells = 0;
    std::vector<uint16_t> types;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "case") {
            s >> ex >> adaptive >> capacity;
            types.clear();
            // Dropping the pointer makes the next block line start a new batch. The old one is not
            // lost, batches_ still holds it.
            b = nullptr;
            ++cases;
        } else if (tag == "col") {
            uint32_t i, t;
            s >> i >> t;
            // The index i is read but not used, so col lines must come in column order for
            // types[c] to match.
            types.push_back(static_cast<uint16_t>(t));
        } else if (tag == "block") {
            std::string h;
            s >> h;
            const std::vector<uint8_t> block = ziz_test::hex(h);
            ASSERT_EQ(bdta3_unpack_len(block.data()), block.size());
            int32_t code = 1;
            if (b == nullptr) {
                b = adaptive ? bdta3_unpack(nullptr, mem.get(), block.data(), capacity, &code, &holder)
                             : bdta3_unpack_low(nullptr, mem.get(), block.data(), capacity, ex, &code);
                ASSERT_NE(b, nullptr) << "case " << cases << ": " << code;
                batches_.push_back(b);
            } else {
                // Further blocks of a case go in at the current n_rows. The cell lines count rows
                // over the whole batch, not within one block.
                const int32_t rc = adaptive ? bdta3_unpack_with_bdta(nullptr, mem.get(), b, block.data(),
                                                                     b->n_rows, nullptr, capacity, &holder)
                                            : bdta3_unpack_with_bdta_low(nullptr, mem.get(), b, block.data(),
                                                                         b->n_rows, nullptr, capacity, ex);
                ASSERT_EQ(rc, 0) << "case " << cases;
            }
        } else if (tag == "cell") {
            uint32_t c, r, state;
            s >> c >> r >> state;
            // These are ASSERTs because the next lines index by r: an out-of-range row has to end
            // the test before it reads past the column.
            ASSERT_LT(r, b->n_rows);
            ASSERT_EQ(b->cols[c].data->states[r], state) << "case " << cases << " col " << c << " row " << r;
            ++cells;
            if (state == 0)
                continue;
            std::string v, w, x;
            s >> v;
            const std::string where = "case " + std::to_string(cases) + " col " + std::to_string(c) + " row " + std::to_string(r);
            switch (types[c]) {
            case NTYPE_INT:
                EXPECT_EQ(cell<int32_t>(b, c, r), std::stoll(v)) << where;
                break;
            case NTYPE_BIGINT:
                EXPECT_EQ(cell<int64_t>(b, c, r), std::stoll(v)) << where;
                break;
            case NTYPE_DOUBLE: {
                // Doubles are compared as bytes, so negative zero and NaN patterns count as well,
                // which == would treat differently.
                const double d = cell<double>(b, c, r);
                std::vector<uint8_t> bytes(8);
                std::memcpy(bytes.data(), &d, 8);
                EXPECT_EQ(bytes, ziz_test::hex(v)) << where;
                break;
            }
            case NTYPE_DATETIME2: {
                const zqtime t = cell<zqtime>(b, c, r);
                std::vector<uint8_t> bytes(13);
                std::memcpy(bytes.data(), &t, 13);
                EXPECT_EQ(bytes, ziz_test::hex(v)) << where;
                break;
            }
            case NTYPE_DEC: {
                const xdec d = cell<xdec>(b, c, r);
                const std::vector<uint8_t> want = ziz_test::hex(v);
                EXPECT_EQ(std::vector<uint8_t>(d.value, d.value + d.len), want) << where;
                break;
            }
            case NTYPE_VARCHAR:
            case NTYPE_VARBINARY: {
                const colstr& e = entry(b, c, r);
                // A dash stands for an empty value, since reading with >> cannot return an empty
                // word.
                const std::vector<uint8_t> want = v == "-" ? std::vector<uint8_t>{} : ziz_test::hex(v);
                EXPECT_EQ(std::vector<uint8_t>(e.data, e.data + e.len), want) << where;
                if (types[c] == NTYPE_VARCHAR) {
                    s >> w;
                    EXPECT_EQ(e.blanks, std::stoul(w)) << where;
                }
                break;
            }
            case NTYPE_ROWID: {
                s >> w >> x;
                const zqrd rd = cell<zqrd>(b, c, r);
                EXPECT_EQ(rd.epno, std::stoul(v)) << where;
                EXPECT_EQ(rd.hpno, std::stoul(w)) << where;
                EXPECT_EQ(rd.rowno, std::stoll(x)) << where;
                break;
            }
            default:
                // A type the generator adds without a check here fails loudly instead of passing
                // unread.
                FAIL() << "type " << types[c];
            }
        }
    }
    EXPECT_EQ(cases, 24u);
    EXPECT_GT(cells, 1000u);
    if (holder.buf != nullptr)
        mem.get()->free(nullptr, mem.get()->target, holder.buf);
}

TEST_F(Pkg, AFailedAppendGivesBackWhatItStored)
{
    int32_t code = 1;
    const std::vector<uint8_t> block = batch_fixture("plain_ex_int_varchar.hex");
    bdta* b = first(block, 6, 1, &code);
    ASSERT_NE(b, nullptr);
    /* The VARCHAR's second text runs past the block: row 3's text is
       stored before the damage is found. */
    std::vector<uint8_t> bad = block;
    // The length at offset 65 becomes 16, and 69 + 16 is 85, past the block's 72 bytes.
    bad[65] = 0x10;
    mem.fail_after(-1);
    EXPECT_EQ(bdta3_unpack_with_bdta_low(nullptr, mem.get(), b, bad.data(), 3, nullptr, 6, 1), -6006);
    EXPECT_EQ(b->n_rows, 3u);
    // The states of the rows being appended are cleared, so a later free or append finds no entry
    // there that points to a text already given back.
    for (uint32_t r = 3; r < 6; ++r)
        EXPECT_EQ(b->cols[1].data->states[r], 0) << r;
    /* Out of memory for a text: the first block's reader frees all it made. */
    CountingObj tight;
    // A separate object, so the fixture's count is not touched. The batch and the column's two
    // blocks use up three allocations and the text is the fourth, the one that fails. Its 160
    // bytes after 33 bytes of header and words make the stated 193.
    tight.fail_after(3);
    std::vector<uint8_t> long_text = ziz_test::hex(
        "01000000 0100 c1000000 c1000000 00 0200 00000000 01000000 00000000 a0000000");
    long_text.resize(193, 'q');
    bdta* none = bdta3_unpack_low(nullptr, tight.get(), long_text.data(), 0, 1, &code);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(code, -503);
    EXPECT_EQ(tight.live(), 0u);
}

}  // namespace
