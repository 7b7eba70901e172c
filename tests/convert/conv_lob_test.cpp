/* BFILE values in both directions, through the dispatchers as execution
   and lob_fetch call them, and the limits of bound hexadecimal text that a
   case table cannot hold. The expected BFILE texts are written out by hand
   from the value's form: directory, ":", file name, ":", the id
   right-aligned in ten characters. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "conv_builders.h"
#include "convert/cnvt_funcs.h"
#include "convert/cnvt_tables.h"

namespace {

using ziz_test::BfileBuilder;
using ziz_test::kUnwritten;
using ziz_test::ZoneBuilder;

// Result of one bind call. The written count starts at its largest value, so a count the call
// never set cannot pass for a real length.
struct Bound {
    int32_t code;
    std::string text;
    uint64_t written = ~0ull;
};

/* A locator bound to a BFILE column, into a room preset to show what is
   left alone. */
Bound bind_locator(zpi_bfile_locator** slot, uint64_t room)
{
    // The vector is eight bytes longer than the room the dispatcher is told about, and every byte
    // starts as kUnwritten. A write past the stated room therefore lands in memory the test owns
    // and shows up in the loop below.
    ZoneBuilder zone;
    const zpi_dtype_info t = ziz_test::dtype_bfile();
    std::vector<char> dst(room + 8, static_cast<char>(kUnwritten));
    Bound b;
    uint64_t used = 0, taken = 0;
    // The source is the slot, a pointer to the locator pointer, so the source size is that of a
    // pointer and not of the locator structure.
    b.code = zpi_ctype2dtype(slot, sizeof *slot, ZSQL_C_BFILE, dst.data(), room, &t, zone.get(),
                             &b.written, &used, &taken);
    for (size_t i = room; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], static_cast<char>(kUnwritten)) << "written past the room at " << i;
    // The text is copied on success alone. After a refusal the count may still hold its huge
    // preset, and assign would then read far beyond the vector.
    if (b.code == ZPI_CNVT_OK)
        b.text.assign(dst.data(), b.written);
    return b;
}

// Binds locators with known names and ids and compares the whole text. A null expected text marks
// the rows in which an empty directory or file name is refused, where the code is the one thing to
// check.
TEST(BindBfile, LocatorTravelsWithItsIdInTenCharacters)
{
    struct Case {
        const char* dir;
        const char* file;
        int32_t id;
        int32_t code;
        const char* text;
    };
    // The id is padded with blanks on the left, so 5 becomes nine blanks and a digit, while
    // 1234567890 fills the field with no padding. An id of -1 prints as its unsigned 32-bit value,
    // 4294967295, without a sign.
    const Case cases[] = {
        {"D1", "a.txt", 5, 70000, "D1:a.txt:         5"},
        {"D1", "a.txt", 0, 70000, "D1:a.txt:         0"},
        {"DIR", "x", 1234567890, 70000, "DIR:x:1234567890"},
        /* An id past INT32_MAX (held in 32 bits) still fits ten digits. */
        {"d", "f", -1, 70000, "d:f:4294967295"},
        {"", "a.txt", 5, 70001, nullptr},
        {"D1", "", 5, 70001, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + ":" + c.file);
        BfileBuilder loc(c.dir, c.file, c.id);
        // A room of 64 is well above the longest text here, 19 characters, so no row can fail for
        // lack of space.
        const Bound b = bind_locator(loc.slot(), 64);
        ASSERT_EQ(b.code, c.code);
        if (c.text != nullptr) {
            EXPECT_EQ(b.text, c.text);
            // The 12 stands for two colons and the ten id characters. For D1 and a.txt that gives
            // 2 + 5 + 12 = 19.
            EXPECT_EQ(b.written, std::strlen(c.dir) + std::strlen(c.file) + 12);
        }
    }
}

// Covers three refusals that come from the arguments rather than from the names: a slot holding a
// null pointer, a pointer to a structure that is no handle, and a room one byte too small.
TEST(BindBfile, RefusesMissingLocatorsAndShortRooms)
{
    zpi_bfile_locator* none = nullptr;
    // The slot itself exists here; it is the locator pointer inside it that is null.
    EXPECT_EQ(bind_locator(&none, 64).code, ZPI_CNVT_BAD_BUFFER);
    /* Memory that is no BFILE handle. */
    zpi_bfile_locator fake{};
    // The names are the valid ones that bind without trouble through BfileBuilder, so the refusal
    // must come from the structure not being a handle and not from an empty name.
    std::strcpy(fake.dir_name, "D1");
    std::strcpy(fake.file_name, "a.txt");
    zpi_bfile_locator* fake_ptr = &fake;
    EXPECT_EQ(bind_locator(&fake_ptr, 64).code, ZPI_CNVT_BAD_BUFFER);
    BfileBuilder loc("D1", "a.txt", 5);
    // The text takes 19 characters, so 18 is the largest room that fails and 19 the smallest that
    // works. The exact fit also shows that no room is asked for a terminating NUL.
    EXPECT_EQ(bind_locator(loc.slot(), 18).code, ZPI_CNVT_STR_TRUNCATED);
    EXPECT_EQ(bind_locator(loc.slot(), 19).code, ZPI_CNVT_OK);
}

/* Other C types meet a BFILE column with -70008 both ways. */
TEST(BindBfile, OtherCTypesHaveNoPair)
{
    ZoneBuilder zone;
    const zpi_dtype_info t = ziz_test::dtype_bfile();
    char dst[64];
    uint64_t w = 0, u = 0, k = 0;
    EXPECT_EQ(zpi_ctype2dtype("0xAB", 4, ZSQL_C_BINARY, dst, sizeof dst, &t, zone.get(), &w, &u,
                              &k),
              ZPI_CNVT_NO_PAIR);
    int32_t used = 0;
    int64_t written = 0, full = 0;
    EXPECT_EQ(zpi_dtype2ctype(&t, "D1:a", 4, ZSQL_C_BINARY, dst, sizeof dst, zone.get(), 0, &used,
                              &written, &full),
              ZPI_CNVT_NO_PAIR);
}

// Outputs of one fetch. The counts start at -1, a value no expectation here uses, so an output
// that was never set is told apart from one set to 0 or to a length.
struct LobFetched {
    int32_t code;
    int32_t used = -1;
    int64_t written = -1;
    int64_t full = -1;
};

// Passes the string as the server's value of a BFILE column. The caller chooses the C type and
// what dst means: a locator slot for ZSQL_C_BFILE, a character buffer for ZSQL_C_NCHAR.
LobFetched lob_fetch(const std::string& value, int16_t ctype, void* dst, int64_t size,
              const zpi_zone_info* zone)
{
    const zpi_dtype_info t = ziz_test::dtype_bfile();
    LobFetched f;
    f.code = zpi_dtype2ctype(&t, value.data(), static_cast<uint32_t>(value.size()), ctype, dst,
                             size, zone, 0, &f.used, &f.written, &f.full);
    return f;
}

// Parses values into a locator that already holds other data. A malformed id or an overlong
// directory is not an error: the code stays OK and the field concerned comes out as 0 or empty.
TEST(FetchBfile, ValueFillsTheLocator)
{
    struct Case {
        std::string value;
        const char* dir;
        const char* file;
        int32_t id;
    };
    // In the third row the ten characters after the second colon hold blanks between the digits;
    // they are skipped, which gives 1234. The row with x5 does have ten characters, but one is not
    // a digit, so its id is 0. A directory of 129 characters leaves both names empty.
    const Case cases[] = {
        {"D1:a.txt:         5", "D1", "a.txt", 5},
        {"D1:a.txt", "D1", "a.txt", 0},
        {"D1:a.txt:  12  34  ", "D1", "a.txt", 1234},
        /* Not ten characters after the second colon: no id. */
        {"D1:a.txt:5", "D1", "a.txt", 0},
        {"D1:a.txt:        x5", "D1", "a.txt", 0},
        {std::string(129, 'd') + ":f", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ZoneBuilder zone;
        zone.owner_id(1);
        // The old names and the id 77 must all be replaced. Without them, the rows that expect
        // empty names or id 0 would pass even if the fetch wrote nothing.
        BfileBuilder loc("old", "old.txt", 77);
        const LobFetched f = lob_fetch(c.value, ZSQL_C_BFILE, loc.slot(), sizeof(void*), zone.get());
        ASSERT_EQ(f.code, ZPI_CNVT_OK);
        EXPECT_STREQ(loc.get()->dir_name, c.dir);
        EXPECT_STREQ(loc.get()->file_name, c.file);
        EXPECT_EQ(loc.get()->bfile_id, c.id);
        // The server index comes from the zone's owner id, set to 1 above, and not from the value.
        EXPECT_EQ(loc.get()->svr_idx, 1);
        // The whole value counts as consumed, even where its id was ignored. Written and full give
        // the 8 bytes of the locator pointer, not the length of the text.
        EXPECT_EQ(f.used, static_cast<int32_t>(c.value.size()));
        EXPECT_EQ(f.written, 8);
        EXPECT_EQ(f.full, 8);
    }
}

// Refuses a slot holding a null pointer, no slot at all, and a slot size of 4, which is less than
// a pointer.
TEST(FetchBfile, RefusesMissingLocators)
{
    ZoneBuilder zone;
    zpi_bfile_locator* none = nullptr;
    EXPECT_EQ(lob_fetch("D1:a.txt", ZSQL_C_BFILE, &none, sizeof none, zone.get()).code,
              ZPI_CNVT_BAD_BUFFER);
    EXPECT_EQ(lob_fetch("D1:a.txt", ZSQL_C_BFILE, nullptr, 0, zone.get()).code, ZPI_CNVT_BAD_BUFFER);
    BfileBuilder loc;
    EXPECT_EQ(lob_fetch("D1:a.txt", ZSQL_C_BFILE, loc.slot(), 4, zone.get()).code,
              ZPI_CNVT_BAD_BUFFER);
    EXPECT_EQ(loc.get()->svr_idx, -1) << "a refused lob_fetch changed the locator";
}

TEST(FetchBfile, TextLeavesTheIdOut)
{
    // An empty table cell means there is no converter to exercise, so the test is skipped instead
    // of failing.
    if (ziz_convert::d2c_cell(0, ZSQL_C_NCHAR) == nullptr)
        GTEST_SKIP() << "character text lob_fetch is not in this build";
    ZoneBuilder zone;
    zone.nul_term(1);
    char dst[32];
    std::memset(dst, kUnwritten, sizeof dst);
    LobFetched f = lob_fetch("D1:a.txt:         5", ZSQL_C_NCHAR, dst, sizeof dst, zone.get());
    ASSERT_EQ(f.code, ZPI_CNVT_OK);
    EXPECT_STREQ(dst, "D1:a.txt");
    // Both lengths count the eight characters of D1:a.txt: neither the id part nor the terminating
    // NUL is included.
    EXPECT_EQ(f.written, 8);
    EXPECT_EQ(f.full, 8);
    /* A cut value keeps its warning. */
    f = lob_fetch("D1:a.txt:         5", ZSQL_C_NCHAR, dst, 5, zone.get());
    EXPECT_EQ(f.code, ZPI_CNVT_TRUNC);
    // The full length is that of the text without its id, 8, and not the 19 characters of the
    // stored value.
    EXPECT_EQ(f.full, 8);
}

/* Five rows: values with and without an id, a NULL row, a row whose
   element holds no locator, and a value whose trailing blanks the batch
   keeps apart. */
TEST(FetchBfileBatch, RowsFillTheirLocators)
{
    ZoneBuilder zone;
    // An owner id of 0 differs from the -1 that a fresh locator holds, so the check of svr_idx
    // below proves that the field was written.
    zone.owner_id(0);
    auto col = ziz_test::BatchColumn::strings(
        {std::string("D1:a.txt:         5"), std::string("D2:b"), std::nullopt,
         std::string("D3:c"), std::string("D4:d.txt  ")});
    BfileBuilder l0, l1, l4;
    ziz_test::BoundArrays b(5, sizeof(void*));
    // Rows 2 and 3 both lack a locator, but with different outcomes: row 2 is NULL and needs none,
    // while row 3 has a value with nowhere to go and fails.
    zpi_bfile_locator* slots[5] = {l0.get(), l1.get(), nullptr, nullptr, l4.get()};
    for (uint32_t i = 0; i < 5; ++i)
        std::memcpy(b.element(i), &slots[i], sizeof(void*));
    ziz_test::RowErrors errs(5);
    int32_t used[5] = {-7, -7, -7, -7, -7};
    uint64_t written[5] = {7, 7, 7, 7, 7};
    const zpi_dtype_info t = ziz_test::dtype_bfile();
    // The call answers OK although row 3 fails. Row failures are found in the error records and
    // the row status, so a caller cannot rely on the return code alone.
    ASSERT_EQ(zpi_dtype2ctype_ex(&t, col.get(), 0, 5, ZSQL_C_BFILE, zone.get(), used, written,
                                 &b.buf, errs.get()),
              ZPI_CNVT_OK);
    EXPECT_STREQ(l0.get()->dir_name, "D1");
    EXPECT_EQ(l0.get()->bfile_id, 5);
    EXPECT_EQ(l0.get()->svr_idx, 0);
    EXPECT_STREQ(l1.get()->file_name, "b");
    /* The batch holds the blanks apart: they are no part of the name. */
    EXPECT_STREQ(l4.get()->file_name, "d.txt");
    EXPECT_EQ(b.ind[2], ZPI_NULL_DATA);
    const std::vector<int64_t> want_oct = {8, 8, ZPI_NULL_DATA, ziz_test::kUnwrittenI64, 8};
    // These are the rows that fill a locator. Their lengths are all 8, the size of the pointer,
    // whatever the length of the value.
    for (uint32_t i : {0u, 1u, 4u}) {
        EXPECT_EQ(b.ind[i], 0) << i;
        EXPECT_EQ(b.oct[i], want_oct[i]) << i;
        EXPECT_EQ(b.len[i], 8) << i;
        EXPECT_EQ(written[i], 8u) << i;
    }
    EXPECT_EQ(used[0], 19);
    EXPECT_EQ(used[1], 4);
    // The two trailing blanks are consumed though they are no part of the name: 8 characters and 2
    // blanks make 10.
    EXPECT_EQ(used[4], 10);
    const auto recs = errs.records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].code, ZPI_CNVT_BAD_BUFFER);
    // Records number rows from 1, while status, flag and the bound arrays are indexed from 0, so
    // record row 4 and index 3 are the same row.
    EXPECT_EQ(recs[0].row, 4);
    EXPECT_EQ(errs.status(3), ZPI_ROW_ERROR);
    EXPECT_EQ(errs.flag(3), 1);
    // A failed row keeps its indicator as it was, unlike the NULL row, which is marked.
    EXPECT_EQ(b.ind[3], ziz_test::kUnwrittenI64);
}

/* Text rows: the id left out, a cut row warned for itself with its full
   length. */
TEST(FetchBfileBatch, TextRowsLeaveTheIdOut)
{
    ZoneBuilder zone;
    zone.nul_term(1);
    auto col = ziz_test::BatchColumn::strings(
        {std::string("D1:a.txt:         5"), std::string("D:f")});
    // An element of 6 bytes holds five characters and a NUL, so the eight characters of D1:a.txt
    // are cut and the three of D:f fit.
    ziz_test::BoundArrays b(2, 6);
    ziz_test::RowErrors errs(2);
    int32_t used[2] = {-7, -7};
    uint64_t written[2] = {7, 7};
    const zpi_dtype_info t = ziz_test::dtype_bfile();
    ASSERT_EQ(zpi_dtype2ctype_ex(&t, col.get(), 0, 2, ZSQL_C_NCHAR, zone.get(), used, written,
                                 &b.buf, errs.get()),
              ZPI_CNVT_OK);
    // The length is given explicitly because the compared bytes include the NUL, at which a plain
    // string literal would end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.element(0)), 6),
              std::string("D1:a.\0", 6));
    EXPECT_EQ(b.oct[0], 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.element(1)), 4), std::string("D:f\0", 4));
    EXPECT_EQ(b.oct[1], 3);
    EXPECT_EQ(written[1], 3u);
    const auto recs = errs.records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].code, ZPI_CNVT_TRUNC);
    EXPECT_EQ(recs[0].row, 1);
    EXPECT_EQ(errs.status(0), ZPI_ROW_SUCCESS_WITH_INFO);
}

/* No bound buffer: every present row answers -70001 for itself. */
TEST(FetchBfileBatch, NoBufferFailsEachRow)
{
    ZoneBuilder zone;
    auto col = ziz_test::BatchColumn::strings({std::string("D1:a"), std::string("D2:b")});
    ziz_test::BoundArrays b(2, sizeof(void*));
    // Only the data pointer is cleared; the element size and the other bound arrays stay in place.
    // The used and written arrays are passed as null as well, which the call accepts.
    b.buf.data = nullptr;
    ziz_test::RowErrors errs(2);
    const zpi_dtype_info t = ziz_test::dtype_bfile();
    ASSERT_EQ(zpi_dtype2ctype_ex(&t, col.get(), 0, 2, ZSQL_C_BFILE, zone.get(), nullptr, nullptr,
                                 &b.buf, errs.get()),
              ZPI_CNVT_OK);
    const auto recs = errs.records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].code, ZPI_CNVT_BAD_BUFFER);
    EXPECT_EQ(recs[1].row, 2);
}

/* Hexadecimal text holds at most 65,534 bytes of 8-bit text; UTF-16 text
   converts into a work area that holds as much and its NUL. */
TEST(BindHexText, LimitsOfLongText)
{
    // One row of the limit table: the encoding of the source, its text, the expected code, and the
    // number of bytes decoded on success.
    struct Case {
        bool utf16;
        std::string text;
        int32_t code;
        uint64_t bytes;
    };
    const std::string digits(65534, 'a');
    // Two digits make a byte, so 65,534 digits give 32,767 bytes. The 0x prefix counts towards the
    // limit: with it, 65,532 digits remain and give 32,766 bytes. One character too many fails in
    // both encodings, but with a different code in each.
    const Case cases[] = {
        {false, digits, 70000, 32767},
        {false, "0x" + std::string(65532, 'b'), 70000, 32766},
        {false, digits + "a", -70005, 0},
        {true, digits, 70000, 32767},
        {true, "0x" + std::string(65532, 'b'), 70000, 32766},
        {true, digits + "a", -70013, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.text.size()) + (c.utf16 ? " UTF-16" : " 8-bit"));
        ZoneBuilder zone;
        std::vector<char> src;
        if (c.utf16) {
            // The zone's local code decides how character source bytes are read. Adding a zero
            // byte after each character gives little-endian UTF-16, which works because the text
            // is plain ASCII.
            zone.local_code(PG_UTF16);
            for (char ch : c.text) {
                src.push_back(ch);
                src.push_back(0);
            }
        } else {
            src.assign(c.text.begin(), c.text.end());
        }
        const zpi_dtype_info t = ziz_test::dtype(18, 32767);
        // The room passed below is 32,767, exactly the largest result, so the rows that fail do
        // not do so because the longest permitted value lacks space. The 16 bytes behind it are
        // guards.
        std::vector<uint8_t> dst(32767 + 16, kUnwritten);
        uint64_t w = 0, u = 0, k = 0;
        ASSERT_EQ(zpi_ctype2dtype(src.data(), static_cast<int64_t>(src.size()), ZSQL_C_NCHAR,
                                  dst.data(), 32767, &t, zone.get(), &w, &u, &k),
                  c.code);
        if (c.code != 70000)
            continue;
        EXPECT_EQ(w, c.bytes);
        // Consumption is counted in source bytes, not characters: 65,534 digits in UTF-16 use
        // 131,068 bytes.
        EXPECT_EQ(u, src.size());
        // The last character tells which digit fills the text; the first would not do, since it
        // may be the 0 of the prefix.
        const uint8_t want = c.text[c.text.size() - 1] == 'a' ? 0xAA : 0xBB;
        EXPECT_EQ(dst[0], want);
        EXPECT_EQ(dst[c.bytes - 1], want);
        // For 32,767 bytes this is the first guard byte; for 32,766 it is the last byte of the
        // room, which must stay unwritten too.
        EXPECT_EQ(dst[c.bytes], kUnwritten);
    }
}

}  // namespace
