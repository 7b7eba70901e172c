/* The diagnostic area: its growth by blocks, inline and heap texts, the
   message tables in three languages (checked against iconv), clearing and
   copying, running out of memory, the record and field readers with their
   text rules, and the dynamic function codes. */
#include "client/zpi_diag.h"

#include <errno.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/mem_mgmt.h"
#include "client/module.h"
#include "client/zpi_tcp_detect.h"
#include "seam.h"
#include "text_ref.h"
#include <zizorevu/zpi.h>

namespace {

using ziz_test::iconv_text;

/* An area that releases what it holds at the end of a test. */
struct Area {
    zpi_diag d;
    // The area names this wrapper as its owner. The statement kind is the default because the
    // function code, print text, plan, ROWID and execution id are readable on it.
    explicit Area(int16_t kind = ZSQL_HANDLE_STMT) { zpi_init_diag(&d, kind, this); }
    ~Area()
    {
        zpi_diag_clear(&d);
        zpi_deinit_diag(&d);
    }
    // Column and row default to -1. A text given here is read back as it was passed in, unlike a
    // null text, which is looked up in the message tables.
    void add(int32_t code, const char* text, int32_t column = -1, int64_t row = -1)
    {
        zpi_diag_add_rec(&d, code, column, row, text, ZPI_LANG_EN, 1);
    }
    std::string text(int16_t n) const
    {
        // The record reader cuts a text that does not fit and reports only the cut length, so this
        // buffer has to stay larger than the longest text a test adds (1000 bytes).
        char buf[2048];
        int16_t len = 0;
        EXPECT_EQ(zpi_diag_read_rec(&d, n, nullptr, buf, sizeof buf, &len), 0);
        return std::string(buf, static_cast<size_t>(len));
    }
    // Counts only the chained blocks. The first record lives inside the area itself, so an area
    // with one record has no block.
    int blocks() const
    {
        int n = 0;
        for (const zpi_diag_block* b = d.blocks; b != nullptr; b = b->next)
            n++;
        return n;
    }
};

const std::string kUndefinedRowid(ZPI_DIAG_ROWID_LEN, '\xFF');

std::string rowid_of(const zpi_diag& d)
{
    // The length is given explicitly because a ROWID is binary: a zero byte in it would end a
    // plain C string early.
    return std::string(reinterpret_cast<const char*>(d.rowid), sizeof d.rowid);
}

TEST(ZpiDiag, FreshAreaHasNoRecordsAndReadersSaySo)
{
    Area a(ZSQL_HANDLE_DBC);
    EXPECT_EQ(a.d.owner, &a);
    EXPECT_EQ(a.d.kind, ZSQL_HANDLE_DBC);
    EXPECT_EQ(a.d.capacity, 1);
    EXPECT_EQ(a.d.count, 0);
    EXPECT_EQ(a.d.row_count, -99);
    EXPECT_EQ(a.d.fcode, 0);
    EXPECT_EQ(a.d.print_info, nullptr);
    EXPECT_EQ(a.d.explain, nullptr);
    EXPECT_EQ(rowid_of(a.d), kUndefinedRowid);
    EXPECT_EQ(a.d.exec_id, -1);
    EXPECT_EQ(a.d.blocks, nullptr);
    EXPECT_EQ(a.d.first.code, 70000);

    // The outputs are preset to see which ones a missing record touches: the text is emptied and
    // the length set to 0, while the code keeps its 5.
    char buf[8] = "xxxxxxx";
    int16_t len = 77;
    int32_t code = 5;
    EXPECT_EQ(zpi_diag_read_rec(&a.d, 1, &code, buf, sizeof buf, &len), ZSQL_NO_DATA);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(len, 0);
    EXPECT_EQ(code, 5);
    int32_t number = -5;
    // Record number 0 addresses the header of the area, so the record count can be read even when
    // there are no records.
    EXPECT_EQ(zpi_diag_read_field(&a.d, 0, ZSQL_DIAG_NUMBER, &number, 0, nullptr), 0);
    EXPECT_EQ(number, 0);

    // Record 0 and below answer -1 for both readers, before the count.
    for (int16_t n : {0, -1}) {
        EXPECT_EQ(zpi_diag_read_rec(&a.d, n, &code, buf, sizeof buf, &len), ZSQL_ERROR);
        for (int16_t field : {ZSQL_DIAG_MESSAGE_TEXT, ZSQL_DIAG_ERROR_CODE,
                              ZSQL_DIAG_COLUMN_NUMBER, ZSQL_DIAG_ROW_NUMBER})
            EXPECT_EQ(zpi_diag_read_field(&a.d, n, field, buf, sizeof buf, nullptr), ZSQL_ERROR);
    }
}

TEST(ZpiDiag, RecordsGrowByBlocksOfThreeAndKeepTheirOrder)
{
    // Capacity is one record in the area plus three per block. Five records need two blocks and
    // give 1 + 2 * 3 = 7 places; 64 records fill 21 blocks exactly, since 1 + 21 * 3 = 64.
    struct Case {
        int records, capacity, blocks;
    } cases[] = {{1, 1, 0}, {2, 4, 1}, {4, 4, 1}, {5, 7, 2}, {7, 7, 2}, {8, 10, 3}, {64, 64, 21}};
    for (const Case& c : cases) {
        Area a;
        // Code, column and row are all derived from the record's number, so a record that lands in
        // the wrong place or mixes its fields with another is noticed.
        for (int i = 1; i <= c.records; i++)
            a.add(-70000 - i, ("text " + std::to_string(i)).c_str(), i * 10, i * 100);
        EXPECT_EQ(a.d.count, c.records) << c.records;
        EXPECT_EQ(a.d.capacity, c.capacity) << c.records;
        EXPECT_EQ(a.blocks(), c.blocks) << c.records;
        for (int i = 1; i <= c.records; i++) {
            int32_t code = 0, column = 0;
            int64_t row = 0;
            auto n = static_cast<int16_t>(i);
            EXPECT_EQ(zpi_diag_read_field(&a.d, n, ZSQL_DIAG_ERROR_CODE, &code, 0, nullptr), 0);
            EXPECT_EQ(zpi_diag_read_field(&a.d, n, ZSQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr),
                      0);
            EXPECT_EQ(zpi_diag_read_field(&a.d, n, ZSQL_DIAG_ROW_NUMBER, &row, 0, nullptr), 0);
            EXPECT_EQ(code, -70000 - i);
            EXPECT_EQ(column, i * 10);
            EXPECT_EQ(row, i * 100);
            EXPECT_EQ(a.text(n), "text " + std::to_string(i));
            EXPECT_EQ(zpi_get_diag_nth_rec(&a.d, i)->code, -70000 - i);
        }
        EXPECT_EQ(zpi_diag_read_rec(&a.d, static_cast<int16_t>(c.records + 1), nullptr, nullptr,
                                    0, nullptr),
                  ZSQL_NO_DATA);
        // This lookup is asked beyond the capacity, not just beyond the count. With five records
        // the reader has no data at 6, while the lookup is tried at 8, the first place that does
        // not exist.
        EXPECT_EQ(zpi_get_diag_nth_rec(&a.d, c.capacity + 1), nullptr);
    }
}

TEST(ZpiDiag, TextsUpTo256BytesStayInlineLongerOnesGoToTheHeap)
{
    // 256 and 257 sit on both sides of the inline limit. The final E makes the last byte differ
    // from the rest, so a text that loses or shifts its end does not pass.
    for (size_t len : {0u, 1u, 255u, 256u, 257u, 1000u}) {
        Area a;
        std::string text(len, 'x');
        if (len > 0)
            text.back() = 'E';
        a.add(-70001, text.c_str());
        const zpi_diag_rec* rec = zpi_get_diag_nth_rec(&a.d, 1);
        // An inline text is recognised by its pointer, which then refers to the record's own
        // buffer. Code that copies a record must therefore not copy this pointer along with it.
        EXPECT_EQ(rec->text == rec->text_buf, len <= 256) << len;
        EXPECT_EQ(std::string(rec->text), text) << len;
        EXPECT_EQ(a.text(1), text) << len;
    }
}

TEST(ZpiDiag, ReadersCutTheTextByTheirOwnRules)
{
    Area a;
    const std::string text = "abcdefghijklmnopqrst"; // 20 bytes
    a.add(-70005, text.c_str());

    char buf[64];
    int16_t len = 0;
    int32_t code = 0;
    // The filler shows how far the reader writes. With a size of 10 it stores nine characters and
    // the terminator, leaves byte 10 alone, reports 9 rather than 20, and still answers plain
    // success.
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(zpi_diag_read_rec(&a.d, 1, &code, buf, 10, &len), ZSQL_SUCCESS);
    EXPECT_EQ(code, -70005);
    EXPECT_EQ(len, 9);
    EXPECT_EQ(std::string(buf, 10), std::string("abcdefghi") + '\0');
    EXPECT_EQ(buf[10], '#');

    // The field reader reports the full length and answers 1 when it cuts.
    struct Case {
        // The text has 20 bytes, so 21 is the smallest size that takes it whole; 20 leaves room
        // for 19 characters. Size 1 writes just the terminator, and size 0 writes nothing but
        // still reports the length.
        int64_t buf_len;
        int32_t answer;
        std::string copied; // "" with copied_any false: nothing written
        bool copied_any;
    } cases[] = {
        {10, ZSQL_SUCCESS_WITH_INFO, "abcdefghi", true},
        {20, ZSQL_SUCCESS_WITH_INFO, "abcdefghijklmnopqrs", true},
        {21, ZSQL_SUCCESS, text, true},
        {64, ZSQL_SUCCESS, text, true},
        {0, ZSQL_SUCCESS_WITH_INFO, "", false},
        {1, ZSQL_SUCCESS_WITH_INFO, "", true},
    };
    for (const Case& c : cases) {
        memset(buf, '#', sizeof buf);
        int64_t length = -1;
        EXPECT_EQ(zpi_diag_read_field(&a.d, 1, ZSQL_DIAG_MESSAGE_TEXT, buf, c.buf_len, &length),
                  c.answer)
            << c.buf_len;
        EXPECT_EQ(length, 20) << c.buf_len;
        if (c.copied_any) {
            EXPECT_EQ(std::string(buf), c.copied) << c.buf_len;
            // Checks the byte after the terminator. For size 10 the nine characters end at index
            // 8, the terminator is at 9, and index 10 must still hold the filler.
            EXPECT_EQ(buf[c.copied.size() + 1], '#') << c.buf_len;
        } else {
            EXPECT_EQ(buf[0], '#');
        }
    }
    EXPECT_EQ(zpi_diag_read_field(&a.d, 1, ZSQL_DIAG_MESSAGE_TEXT, buf, -1, nullptr), ZSQL_ERROR);
}

/* What a record added without a text must read, worked out with iconv from
   the stored GBK text. */
std::string expected_table_text(int32_t code, int32_t lang, int32_t code_page)
{
    const char* stored = zpi_diag_table_text(code, lang);
    if (stored == nullptr)
        return "";
    if (lang == ZPI_LANG_EN || (lang == ZPI_LANG_CN && code_page != 1))
        return stored;
    // If iconv refuses a stored text, the marker takes its place, so the comparison fails with a
    // readable text instead of ending the test run with an exception.
    std::string utf8 = iconv_text("UTF-8", "GBK", stored).value_or("<iconv refused>");
    // Simplified Chinese gets here only with code page 1. Traditional Chinese stays in UTF-8 for
    // that page and is turned into BIG5 for the others.
    if (lang == ZPI_LANG_CN || code_page == 1)
        return utf8;
    return iconv_text("BIG5", "UTF-8", utf8).value_or("<iconv refused>");
}

std::string table_text(int32_t code, int32_t lang, int32_t code_page)
{
    Area a;
    // The null text is what makes the area take its text from the message tables, in the given
    // language and code page.
    zpi_diag_add_rec(&a.d, code, -1, -1, nullptr, lang, code_page);
    EXPECT_EQ(a.d.count, 1);
    return a.text(1);
}

TEST(ZpiDiag, OutOfMemoryReadsInTheHandlesLanguageAndCodePage)
{
    const std::string cn_utf8 = "内存分配出错";
    const std::string cnt_utf8 = "內存分配出錯";
    // Language 7 is in no table and reads as English. Code page 3 gives the same BIG5 bytes as 2,
    // so for traditional Chinese it is page 1 that stands apart.
    struct Case {
        int32_t lang, code_page;
        std::string expected;
    } cases[] = {
        {1, 1, "Out of memory"},
        {1, 2, "Out of memory"},
        {7, 2, "Out of memory"},
        {0, 1, cn_utf8},
        {0, 2, iconv_text("GBK", "UTF-8", cn_utf8).value()},
        {2, 1, cnt_utf8},
        {2, 2, iconv_text("BIG5", "UTF-8", cnt_utf8).value()},
        {2, 3, iconv_text("BIG5", "UTF-8", cnt_utf8).value()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table_text(-70017, c.lang, c.code_page), c.expected)
            << c.lang << "/" << c.code_page;
}

TEST(ZpiDiag, EveryTableRowConvertsAsIconvDoes)
{
    std::vector<int32_t> codes;
    // The three loops cover the three tables from end to end: errors -70000 to -70118, warnings
    // 70001 to 70015, and server warnings 100 to 128.
    for (int32_t c = -70000; c >= -70118; c--)
        codes.push_back(c);
    for (int32_t c = 70001; c <= 70015; c++)
        codes.push_back(c);
    for (int32_t c = 100; c <= 128; c++)
        codes.push_back(c);
    for (int32_t code : codes) {
        ASSERT_NE(zpi_diag_table_text(code, ZPI_LANG_EN), nullptr) << code;
        // A row may be empty only among the server warnings, and then it must be empty in all
        // three languages; a text missing in just one of them fails.
        bool empty_row = code >= 100 && code <= 128 &&
                         std::string(zpi_diag_table_text(code, ZPI_LANG_EN)).empty();
        // Only the server warnings the server leaves without a text are empty.
        for (int32_t lang : {0, 2})
            EXPECT_EQ(std::string(zpi_diag_table_text(code, lang)).empty(), empty_row) << code;
        for (int32_t lang : {0, 1, 2})
            for (int32_t cp : {1, 2})
                EXPECT_EQ(table_text(code, lang, cp), expected_table_text(code, lang, cp))
                    << code << " " << lang << "/" << cp;
    }
    // Codes outside the three tables get an empty text, and so does 70000,
    // which the warning table holds only as its first row.
    for (int32_t code : {70000, 70016, 99, 129, -69999, -70119, -6001, 0})
        for (int32_t lang : {0, 1, 2})
            EXPECT_EQ(table_text(code, lang, 1), "") << code;
}

TEST(ZpiDiag, ClearDropsRecordsAndTextsButKeepsRowCountAndFunctionCode)
{
    Area a;
    // Five records of 300 bytes need two blocks and put each text on the heap, so the clear has
    // blocks and heap texts to drop.
    for (int i = 0; i < 5; i++)
        a.add(-70010, std::string(300, 'q').c_str());
    a.d.row_count = 42;
    a.d.fcode = 7;
    a.d.exec_id = 9;
    memset(a.d.rowid, 0x11, sizeof a.d.rowid);
    // The area owns these texts once they are set, and the test does not free them itself. They
    // come from the client's own memory manager for that reason, as any text hung on an area
    // should.
    a.d.print_info = static_cast<char*>(di_malloc(&zpi_mem_mgmt, 8, __FILE__, __LINE__));
    strcpy(a.d.print_info, "printed");
    a.d.explain = static_cast<char*>(di_malloc(&zpi_mem_mgmt, 8, __FILE__, __LINE__));
    strcpy(a.d.explain, "plan");

    zpi_diag_clear(&a.d);
    EXPECT_EQ(a.d.count, 0);
    EXPECT_EQ(a.d.capacity, 1);
    EXPECT_EQ(a.d.blocks, nullptr);
    EXPECT_EQ(a.d.print_info, nullptr);
    EXPECT_EQ(a.d.explain, nullptr);
    EXPECT_EQ(a.d.exec_id, -1);
    EXPECT_EQ(rowid_of(a.d), kUndefinedRowid);
    EXPECT_EQ(a.d.row_count, 42);
    EXPECT_EQ(a.d.fcode, 7);
    // The first record's text pointer must lead back to its inline buffer, or the next short text
    // would go through a pointer to released memory.
    EXPECT_EQ(a.d.first.text, a.d.first.text_buf);

    // An empty area keeps its ROWID: only a clear of records resets it.
    memset(a.d.rowid, 0x22, sizeof a.d.rowid);
    zpi_diag_clear(&a.d);
    EXPECT_EQ(rowid_of(a.d), std::string(12, '\x22'));

    a.add(-70020, "again");
    EXPECT_EQ(a.d.count, 1);
    EXPECT_EQ(a.text(1), "again");
}

TEST(ZpiDiag, CopyAppendsTheSourceRecordsInOrder)
{
    Area src(ZSQL_HANDLE_DBC);
    Area dst;
    dst.add(-70001, "dst one");
    dst.add(-70002, "dst two");
    const std::string long_text(400, 'L');
    // The three source records cover an inline text with a column and row, a long heap text, and a
    // record following it. Their codes differ from those in the destination, so the order can be
    // checked.
    src.add(-70019, "net", 3, 4);
    src.add(-70020, long_text.c_str());
    src.add(-70021, "three");
    zpi_copy_diag_info(&src.d, &dst.d);
    // The copy owns its long text: the source may go first.
    zpi_diag_clear(&src.d);

    ASSERT_EQ(dst.d.count, 5);
    const char* expected[] = {"dst one", "dst two", "net", long_text.c_str(), "three"};
    const int32_t codes[] = {-70001, -70002, -70019, -70020, -70021};
    for (int16_t i = 1; i <= 5; i++) {
        EXPECT_EQ(dst.text(i), expected[i - 1]) << i;
        EXPECT_EQ(zpi_get_diag_nth_rec(&dst.d, i)->code, codes[i - 1]);
    }
    EXPECT_EQ(zpi_get_diag_nth_rec(&dst.d, 3)->column, 3);
    EXPECT_EQ(zpi_get_diag_nth_rec(&dst.d, 3)->row, 4);

    // Copying an area onto itself must change nothing. Appending its own records would take the
    // count from 5 to 10, or never end, as the list would grow while it is walked.
    zpi_copy_diag_info(&dst.d, &dst.d);
    EXPECT_EQ(dst.d.count, 5);
}

TEST(ZpiDiag, RunningOutOfMemoryDropsRecordsQuietly)
{
    const std::string long_text(300, 'z');
    {
        // A fifth record needs a second block.
        Area a;
        for (int i = 0; i < 4; i++)
            a.add(-70001, "fits");
        // Allocation starts to fail only after four records are in, so the first block is there
        // and full. Being declared after the area, the seam is also destroyed before the area's
        // destructor clears it.
        ziz_test::ScopedSeam seam;
        seam.fail<&ziz_sys_table::malloc>(ENOMEM);
        a.add(-70002, "dropped");
        EXPECT_EQ(a.d.count, 4);
        EXPECT_EQ(a.d.capacity, 4);
        a.add(-70003, long_text.c_str());
        EXPECT_EQ(a.d.count, 4);
    }
    {
        // The long text of the first record has no room either.
        Area a;
        ziz_test::ScopedSeam seam;
        seam.fail<&ziz_sys_table::malloc>(ENOMEM);
        // The first record needs no block, so here it is the text alone that cannot be allocated.
        // The count stays 0 and the code stays 70000: the record is not left half filled.
        a.add(-70003, long_text.c_str());
        EXPECT_EQ(a.d.count, 0);
        EXPECT_EQ(a.d.first.code, 70000);
        // Allocation still fails, but a short text in the first record needs none, so the area
        // goes on recording after a dropped record.
        a.add(-70004, "short");
        EXPECT_EQ(a.d.count, 1);
        EXPECT_EQ(a.text(1), "short");
    }
    // A copy whose long text cannot be had marks that record and stops; one
    // that needs a block it cannot have stops before it.
    struct CopyCase {
        // In the first case the destination holds two of four places, so no block is needed: "one"
        // fits inline, the long text is replaced by a fixed one, and "three" is not reached. In
        // the second, the empty destination takes "one" in its own record and has no block for
        // "two".
        std::vector<std::string> src, dst, expected;
    } copies[] = {
        {{"one", long_text, "three"},
         {"mine", "mine too"},
         {"mine", "mine too", "one", "internal out of memory"}},
        {{"one", "two"}, {}, {"one"}},
    };
    for (const CopyCase& c : copies) {
        Area src, dst;
        // Source codes count down from -70001, while the destination records share -70050, so the
        // last record's code tells which source record it came from.
        int32_t code = -70001;
        for (const std::string& t : c.src)
            src.add(code--, t.c_str());
        for (const std::string& t : c.dst)
            dst.add(-70050, t.c_str());
        ziz_test::ScopedSeam seam;
        seam.fail<&ziz_sys_table::malloc>(ENOMEM);
        zpi_copy_diag_info(&src.d, &dst.d);
        ASSERT_EQ(dst.d.count, static_cast<int32_t>(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); i++)
            EXPECT_EQ(dst.text(static_cast<int16_t>(i + 1)), c.expected[i]) << i;
        // The marked record keeps the code of the record it copies.
        int32_t last = c.expected.size() > c.dst.size()
                           ? -70001 - static_cast<int32_t>(c.expected.size() - c.dst.size() - 1)
                           : -70050;
        // In the first case two records were copied, so the last code is -70001 - (4 - 2 - 1) =
        // -70002, that of the long text. In the second it is -70001.
        EXPECT_EQ(zpi_get_diag_nth_rec(&dst.d, dst.d.count)->code, last);
    }
    int32_t capacity = 1;
    zpi_diag_block* chain = nullptr;
    ziz_test::ScopedSeam seam;
    seam.fail<&ziz_sys_table::malloc>(ENOMEM);
    // The growth step alone reports failure with the out-of-memory code and leaves capacity and
    // chain as they were, so a caller can go on using the places it has.
    EXPECT_EQ(zpi_inc_diag_arr(&capacity, &chain), -70017);
    EXPECT_EQ(capacity, 1);
    EXPECT_EQ(chain, nullptr);
}

TEST(ZpiDiag, HeaderFieldsAnswerOnlyTheKindsTheyBelongTo)
{
    Area stmt(ZSQL_HANDLE_STMT);
    Area env(ZSQL_HANDLE_ENV);
    stmt.d.fcode = 33;
    stmt.d.exec_id = 12345;
    // The bytes run from 1 to 12, so a copied byte differs from the zeros in the buffer and a
    // shifted copy is noticed.
    for (size_t i = 0; i < sizeof stmt.d.rowid; i++)
        stmt.d.rowid[i] = static_cast<uint8_t>(i + 1);

    int32_t n = 0;
    EXPECT_EQ(zpi_diag_read_field(&stmt.d, 0, ZSQL_DIAG_DYNAMIC_FUNCTION_CODE, &n, 0, nullptr), 0);
    EXPECT_EQ(n, 33);
    EXPECT_EQ(zpi_diag_read_field(&stmt.d, 0, ZSQL_DIAG_EXECID, &n, 0, nullptr), 0);
    EXPECT_EQ(n, 12345);
    // A number field without a value buffer stores nothing and succeeds.
    EXPECT_EQ(zpi_diag_read_field(&stmt.d, 0, ZSQL_DIAG_EXECID, nullptr, 0, nullptr), 0);

    uint8_t rowid[16];
    memset(rowid, 0, sizeof rowid);
    int64_t length = 0;
    // A ROWID is never cut: a size of 8 is an error. A size of 0 asks only for the length and
    // writes nothing, and 12 copies it whole; the buffer's four spare bytes show an overrun.
    EXPECT_EQ(zpi_diag_read_field(&stmt.d, 0, ZSQL_DIAG_ROWID, rowid, 8, &length), ZSQL_ERROR);
    EXPECT_EQ(zpi_diag_read_field(&stmt.d, 0, ZSQL_DIAG_ROWID, rowid, 0, &length), 0);
    EXPECT_EQ(length, 12);
    EXPECT_EQ(rowid[0], 0);
    EXPECT_EQ(zpi_diag_read_field(&stmt.d, 0, ZSQL_DIAG_ROWID, rowid, 12, &length), 0);
    EXPECT_EQ(length, 12);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(rowid[i], i + 1);
    EXPECT_EQ(rowid[12], 0);

    char text[8];
    EXPECT_EQ(zpi_diag_read_field(&stmt.d, 0, ZSQL_DIAG_PRINT_INFO, text, 8, &length),
              ZSQL_NO_DATA);
    // The plan is not set yet, but the answer is an error and not "no data": a negative size is
    // refused before the reader looks for the text.
    EXPECT_EQ(zpi_diag_read_field(&stmt.d, 0, ZSQL_DIAG_EXPLAIN, text, -1, &length), ZSQL_ERROR);
    stmt.d.explain = static_cast<char*>(di_malloc(&zpi_mem_mgmt, 16, __FILE__, __LINE__));
    strcpy(stmt.d.explain, "full scan plan");
    // The plan has 14 characters. A size of 8 stores seven of them and the terminator, and the
    // length still reports all 14, as for a message text.
    EXPECT_EQ(zpi_diag_read_field(&stmt.d, 0, ZSQL_DIAG_EXPLAIN, text, 8, &length),
              ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(length, 14);
    EXPECT_STREQ(text, "full sc");

    // Statement-only fields and unknown ids answer -1 on other kinds.
    for (int16_t field : {ZSQL_DIAG_DYNAMIC_FUNCTION_CODE, ZSQL_DIAG_PRINT_INFO,
                          ZSQL_DIAG_EXPLAIN, ZSQL_DIAG_ROWID, ZSQL_DIAG_EXECID})
        EXPECT_EQ(zpi_diag_read_field(&env.d, 0, field, text, 8, &length), ZSQL_ERROR) << field;
    // The statement area has no record 1, yet the answer is an error and not "no data", so an
    // unknown field id counts before a missing record.
    for (int16_t field : {0, 9, 100, 105, -1})
        EXPECT_EQ(zpi_diag_read_field(&stmt.d, 1, field, text, 8, &length), ZSQL_ERROR) << field;
    EXPECT_EQ(zpi_diag_read_field(&env.d, 0, ZSQL_DIAG_NUMBER, &n, 0, nullptr), 0);
    EXPECT_EQ(n, 0);
}

TEST(ZpiDiag, StatementKindCodesMapToDynamicFunctionCodes)
{
    // Each pair is a statement kind and the function code expected for it. Different kinds may
    // share a code, as 160 and 197 do, and kinds without one give 0, up to the largest 16-bit
    // value.
    const uint16_t cases[][2] = {
        {160, 1}, {156, 0}, {300, 0}, {128, 5}, {127, 0}, {0, 0},   {139, 21}, {143, 81},
        {163, 0}, {166, 19}, {197, 1}, {243, 0}, {248, 79}, {249, 78}, {271, 97}, {270, 0},
        {272, 0}, {65535, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zpi_sqlret2fcode(c[0]), c[1]) << c[0];
}

} // namespace

namespace {

// Threads allocating and freeing connections on one environment all clear
// and fill its diagnostics; a reader of the area runs beside them.
TEST(ZpiDiagThreads, ConnectionsAllocatedFromManyThreadsShareTheEnvironmentsArea)
{
    // No TCP-detect thread: it would outlive the test and read the system
    // call table that later tests swap.
    const uint8_t detect = zpi_mdl_get_tcp_detect();
    zpi_destroy_tcp_detect_thread();
    // The detect setting is turned off before the environment is allocated, and the value saved
    // above is put back at the end for the tests that follow.
    zpi_mdl_set_tcp_detect(0);
    zhenv env = nullptr;
    ASSERT_EQ(zpi_alloc_env(&env), ZSQL_SUCCESS);
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; t++)
        workers.emplace_back([env] {
            // Each thread uses its own connection handles, so the environment is what the threads
            // share. Every round allocates, makes one refused call that leaves a record, and
            // frees.
            for (int i = 0; i < kRounds; i++) {
                zhcon con = nullptr;
                EXPECT_EQ(zpi_alloc_con(env, &con), ZSQL_SUCCESS);
                // A refused call records into the environment's area.
                EXPECT_EQ(zpi_alloc_con(env, nullptr), ZSQL_ERROR);
                EXPECT_EQ(zpi_free_con(con), ZSQL_SUCCESS);
            }
        });
    for (int i = 0; i < kRounds; i++) {
        szint4 code = 0;
        szbyte text[512];
        szint2 len = 0;
        const zreturn rt = zpi_get_diag_rec(ZSQL_HANDLE_ENV, env, 1, &code, text, sizeof text, &len);
        // Either answer is right, because another thread may clear the area or add a record just
        // before the read. Code and text are not compared for the same reason.
        EXPECT_TRUE(rt == ZSQL_SUCCESS || rt == ZSQL_NO_DATA) << rt;
    }
    // The workers use the environment until their last round, so all of them must be joined before
    // it is freed.
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(zpi_free_env(env), ZSQL_SUCCESS);
    zpi_mdl_set_tcp_detect(detect);
}

}  // namespace
