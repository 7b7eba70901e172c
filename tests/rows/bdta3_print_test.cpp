/* The diagnostic printers: one line per row with "|" between cells, long
   texts shortened there but whole in the table, NULL and "-" cells, the
   two DOUBLE forms and the table header of an empty batch. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../batch/batch_test_util.h"
#include "batch/bdta3.h"
#include "rows/bdta3_print.h"
#include "scalar/hex_text.h"
#include "types/dop_data.h"
#include "types/ntype.h"

namespace {

using ziz_test::CountingObj;

/* What a printer wrote to a temporary file. */
template <typename F>
std::string prt_capture(F&& print)
{
    // The printers write to a FILE*, so their output passes through a real temporary file.
    // EXPECT_NE does not end the function, hence the separate null check, which yields an empty
    // string.
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    if (f == nullptr)
        return {};
    print(f);
    std::fflush(f);
    // The stream was written last, so it has to be repositioned before it may be read, and the
    // text starts at offset 0.
    std::rewind(f);
    std::string out;
    char chunk[512];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out.append(chunk, n);
    std::fclose(f);
    return out;
}

// Holds a two-row batch of six columns whose memory comes from a counting object, so that TearDown
// can tell whether freeing the batch gave everything back.
class PrtBatch : public ::testing::Test {
protected:
    /* Row 0: INT 5, VARCHAR of 49 'x', DOUBLE 1.5, a present BLOB, a null
       INT, ROWID (3, 4, 5). Row 1: the INT -7, a 3-byte text, the rest
       null. */
    void SetUp() override
    {
        const uint16_t types[] = {NTYPE_INT, NTYPE_VARCHAR, NTYPE_DOUBLE, NTYPE_BLOB, NTYPE_INT,
                                  NTYPE_ROWID};
        b = bdta3_create_with_col_data(nullptr, mem.get(), 6, types, 2);
        for (uint16_t c = 0; c < 6; ++c) {
            // Both rows start out null in every column, and all_present is cleared because it
            // would override the state bytes. Only cells later filled through set or text become
            // present.
            std::memset(b->cols[c].data->states, 0, 2);
            b->cols[c].all_present = 0;
        }
        b->n_rows = 2;
        set<int32_t>(0, 0, 5);
        set<int32_t>(0, 1, -7);
        text(1, 0, long_);
        text(1, 1, "abc");
        set<double>(2, 0, 1.5);
        text(3, 0, "blob");
        set<zqrd>(5, 0, zqrd{3, 4, 5});
    }
    void TearDown() override
    {
        bdta3_free2(nullptr, mem.get(), b);
        EXPECT_EQ(mem.live(), 0u);
    }
    template <typename T>
    void set(uint16_t c, uint32_t r, T v)
    {
        // The cell is found by the column's own step_len, while the copy takes sizeof v, so T must
        // be the type that the column stores.
        auto* d = b->cols[c].data;
        std::memcpy(static_cast<uint8_t*>(d->values) + r * d->funs->step_len, &v, sizeof v);
        d->states[r] = 1;
    }
    void text(uint16_t c, uint32_t r, const std::string& t)
    {
        // The bytes are placed in the column's own space and the cell only points at them, so they
        // go away with the batch. The BLOB cell is filled the same way.
        auto* d = b->cols[c].data;
        auto* e = static_cast<colstr*>(d->values) + r;
        uint8_t* p = bdta3_col_space_alloc(nullptr, mem.get(), d, uint32_t(t.size()));
        std::memcpy(p, t.data(), t.size());
        *e = colstr{uint32_t(t.size()), 0, p};
        d->states[r] = 1;
    }
    std::string rowid_text()
    {
        const zqrd rd{3, 4, 5};
        char buf[64] = {};
        EXPECT_EQ(zqrd_base64_from_zqrd(&rd, buf, sizeof buf), 18);
        return std::string(buf, 18);
    }

    CountingObj mem;
    bdta* b = nullptr;
    // 48 + 1 = 49 bytes, one more than the longest text the single-row printer still shows.
    const std::string long_ = std::string(48, 'x') + "y";
};

TEST_F(PrtBatch, SingleRowLine)
{
    char out[1024];
    // The '#' filling makes sure that the newline found behind the text was written by the printer
    // and is no leftover.
    std::memset(out, '#', sizeof out);
    const std::string want0 = "5|too long to show|1.500000|-|NULL|" + rowid_text();
    // The result counts the text without its newline, which sits at index want0.size(); the next
    // check therefore compares one byte more.
    EXPECT_EQ(bdta3_print_single_row(nullptr, out, b, 0), int32_t(want0.size()));
    EXPECT_EQ(std::string(out, want0.size() + 1), want0 + "\n");

    // The BLOB cell of this row is null and prints NULL, whereas the present BLOB of row 0 prints
    // "-".
    const std::string want1 = "-7|abc|NULL|NULL|NULL|NULL";
    EXPECT_EQ(bdta3_print_single_row(nullptr, out, b, 1), int32_t(want1.size()));
    EXPECT_EQ(std::string(out, want1.size() + 1), want1 + "\n");

    /* The all-present flag makes a cell present; 48 bytes still show. */
    auto* e = static_cast<colstr*>(b->cols[1].data->values);
    // Row 1 borrows the first 48 bytes of row 0's text, which leaves out the final 'y'. The cell,
    // its state and the flag are put back at the end.
    const colstr saved = e[1];
    e[1] = colstr{48, 0, e[0].data};
    b->cols[1].data->states[1] = 0;
    b->cols[1].all_present = 1;
    const std::string want48 = "-7|" + std::string(48, 'x') + "|NULL|NULL|NULL|NULL";
    EXPECT_EQ(bdta3_print_single_row(nullptr, out, b, 1), int32_t(want48.size()));
    EXPECT_EQ(std::string(out, want48.size()), want48);
    b->cols[1].all_present = 0;
    b->cols[1].data->states[1] = 1;
    e[1] = saved;
}

TEST_F(PrtBatch, TableAndEmptyBatch)
{
    char dbl[128];
    // 1.5 with 52 decimals takes 54 characters, so the width of 63 puts 9 blanks in front.
    std::snprintf(dbl, sizeof dbl, "%63.52lf", 1.5);
    // The third argument, 10, is the label of the first row, so rows 0 and 1 appear as 10 and 11.
    // A tab follows every cell, including the last.
    const std::string want = "rows: 2, cols: 6\n"
                             " 10  5\t" + long_ + "\t" + dbl + "\t-\tNULL\t" + rowid_text() +
                             "\t\n"
                             " 11  -7\tabc\tNULL\tNULL\tNULL\tNULL\t\n";
    EXPECT_EQ(prt_capture([&](FILE* f) { bdta3_print_ex(f, b, 10); }), want);
    // The header line takes 17 characters and the start of row 0 takes 7, together 24. Without a
    // start number the labels begin at 0.
    EXPECT_EQ(prt_capture([&](FILE* f) { bdta3_print(f, b); }).substr(0, 24),
              "rows: 2, cols: 6\n  0  5\t");

    b->n_rows = 0;
    EXPECT_EQ(prt_capture([&](FILE* f) { bdta3_print(f, b); }), "rows: 0, cols: 6\n");
}

TEST(PrtNode, ValuesByTypeCode)
{
    dop_int i{DOP_FLAG_NULL, 42}; /* the state is not looked at */
    dop_bigint big{DOP_FLAG_VALUE, 0, -9000000000LL};
    dop_real real{DOP_FLAG_VALUE, 0.25f};
    dop_double d{DOP_FLAG_VALUE, 0, 2.0 / 3.0};
    dop_rowid rid{DOP_FLAG_VALUE, 0, zqrd{3, 4, 5}};
    // Only length and data are set. The node points into long_text, which must therefore outlive
    // the print calls; its 60 bytes are expected whole, with no 48-byte limit.
    dop_nstr s{};
    const std::string long_text(60, 'q');
    s.len = uint32_t(long_text.size());
    s.data = reinterpret_cast<uint8_t*>(const_cast<char*>(long_text.data()));
    char dbl[128];
    std::snprintf(dbl, sizeof dbl, "%63.52lf ", 2.0 / 3.0);
    char rid_text[64] = {};
    ASSERT_EQ(zqrd_base64_from_zqrd(&rid.val, rid_text, sizeof rid_text), 18);
    struct Case {
        uint16_t type;
        dop_data* node;
        std::string want;
    };
    // The type code alone picks the form: the same node holding 42 prints as a number for INT and
    // SMALLINT but as "-" for BOOLEAN and NULL. Each value ends with a blank.
    const Case cases[] = {
        {NTYPE_INT, reinterpret_cast<dop_data*>(&i), "42 "},
        {NTYPE_SMALLINT, reinterpret_cast<dop_data*>(&i), "42 "},
        {NTYPE_BIGINT, reinterpret_cast<dop_data*>(&big), "-9000000000 "},
        {NTYPE_REAL, reinterpret_cast<dop_data*>(&real), "0.250000 "},
        {NTYPE_DOUBLE, reinterpret_cast<dop_data*>(&d), dbl},
        {NTYPE_VARCHAR, reinterpret_cast<dop_data*>(&s), long_text + " "},
        {NTYPE_ROWID, reinterpret_cast<dop_data*>(&rid), std::string(rid_text, 18) + " "},
        {NTYPE_BLOB, reinterpret_cast<dop_data*>(&s), "- "},
        {NTYPE_BOOLEAN, reinterpret_cast<dop_data*>(&i), "- "},
        {NTYPE_NULL, reinterpret_cast<dop_data*>(&i), "- "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(prt_capture([&](FILE* f) { dop_data_print(f, c.type, c.node); }), c.want)
            << c.type;
}

}  // namespace
