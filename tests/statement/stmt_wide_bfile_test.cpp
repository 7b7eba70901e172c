/* BFILE names in UTF-16: kept in the server's code page within 128 and
   256 bytes, refused on a locator that holds a server value, read back
   with their full length and cut at whole characters; and the handle
   helpers of the wide layer. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../client/english_con.h"
#include "base/code_page_ids.h"
#include "client/zpi_stmt.h"
#include "client/api_trace.h"
#include "client/zpi_login.h"
#include "statement/zpi_ucode.h"
#include "temp_dir.h"
#include <zizorevu/zpi.h>

namespace {

/* UTF-16 units of ASCII and of the characters given as code points. */
std::vector<uint16_t> bfile_units(const std::string& ascii, size_t cjk = 0)
{
    // Each ASCII byte becomes one unit. The terminator is an element of the vector, so
    // bfile_units("DIR", 1) holds five units for a text of four, and comparing against the whole
    // vector checks the terminator too.
    std::vector<uint16_t> out(ascii.begin(), ascii.end());
    for (size_t i = 0; i < cjk; ++i)
        out.push_back(0x4E2D);
    out.push_back(0);
    return out;
}

// The locator is a member, not an allocated handle, and bfile_ is its address passed as the opaque
// handle. Tests therefore call the wide functions through bfile_ and look at the stored names, id
// and diagnostics through loc().
class WideBfile : public ziz_test::EnglishCon {
protected:
    void SetUp() override
    {
        EnglishCon::SetUp();
        // The limits count bytes in the server's code page. GBK takes two bytes for the CJK
        // character used here, where UTF-8 would take three, so the 64 and 65 character cases
        // depend on this line.
        c()->cnvt_info.server_code = PG_GBK;
        /* A locator of the connection as allocating one makes it; the
           allocation itself needs a session. */
        zpi_init_bfile(c(), &locator_);
        bfile_ = &locator_;
    }
    void TearDown() override
    {
        // Only the diagnostics are released, as the locator's memory belongs to the fixture. This
        // comes before the connection it was initialised with is torn down.
        zpi_deinit_diag(&locator_.diag);
        EnglishCon::TearDown();
    }
    zpi_bfile_locator* loc() { return &locator_; }
    int32_t first_code()
    {
        zpi_diag* d = &loc()->diag;
        // Diagnostic records are numbered from 1; 0 stands for no record at all.
        return d->count > 0 ? zpi_get_diag_nth_rec(d, 1)->code : 0;
    }
    zpi_bfile_locator locator_{};
    zhbfile bfile_ = nullptr;
};

TEST_F(WideBfile, NamesWithinTheirLimits)
{
    // dir_len is a length in bytes, or ZSQL_NTS cast to the unsigned parameter type. A null
    // stored_dir means that only the stored length is compared; where rc is not 0 the field is not
    // read.
    struct LimitCase {
        const char* what;
        std::vector<uint16_t> dir;
        uzint4 dir_len;
        std::vector<uint16_t> file;
        zreturn rc;
        const char* stored_dir;
    };
    // Has to outlive the table, which keeps a pointer to its characters.
    const std::string a128(128, 'd');
    // Seven bytes cover three whole units, so "DIRX" is stored as "DIR". 64 characters make 64 * 2
    // = 128 GBK bytes and just fit; 65 make 130 and are refused, although they are far fewer than
    // 128 characters.
    const LimitCase cases[] = {
        {"NTS", bfile_units("DIR"), static_cast<uzint4>(ZSQL_NTS), bfile_units("f.txt"), 0, "DIR"},
        {"byte length, odd byte dropped", bfile_units("DIRX"), 7, bfile_units("f"), 0, "DIR"},
        {"128 bytes", bfile_units(a128), static_cast<uzint4>(ZSQL_NTS), bfile_units("f"), 0, a128.c_str()},
        {"129 bytes", bfile_units(a128 + "d"), static_cast<uzint4>(ZSQL_NTS), bfile_units("f"), -1, ""},
        {"65 GBK characters, 130 bytes", bfile_units("", 65), static_cast<uzint4>(ZSQL_NTS), bfile_units("f"), -1, ""},
        {"64 GBK characters", bfile_units("", 64), static_cast<uzint4>(ZSQL_NTS), bfile_units("f"), 0, nullptr},
    };
    for (const LimitCase& t : cases) {
        SCOPED_TRACE(t.what);
        std::vector<uint16_t> dir = t.dir;
        std::vector<uint16_t> file = t.file;
        EXPECT_EQ(zpi_bfile_constructW(bfile_, dir.data(), t.dir_len, file.data(), static_cast<uzint4>(ZSQL_NTS)),
                  t.rc);
        if (t.rc != 0) {
            EXPECT_EQ(first_code(), -70023);
            continue;
        }
        if (t.stored_dir != nullptr)
            EXPECT_STREQ(loc()->dir_name, t.stored_dir);
        else
            EXPECT_EQ(strlen(loc()->dir_name), 128u);
    }
    /* A 256-byte file name fits, 257 bytes do not. */
    std::vector<uint16_t> dir = bfile_units("D");
    std::vector<uint16_t> f256 = bfile_units(std::string(256, 'f'));
    std::vector<uint16_t> f257 = bfile_units(std::string(257, 'f'));
    // The lengths passed are UTF-16 bytes, 256 * 2 = 512 and 257 * 2 = 514, but the limit applies
    // after conversion: 512 bytes of input are accepted because they become 256.
    EXPECT_EQ(zpi_bfile_constructW(bfile_, dir.data(), static_cast<uzint4>(ZSQL_NTS), f256.data(), 512), 0);
    EXPECT_EQ(zpi_bfile_constructW(bfile_, dir.data(), static_cast<uzint4>(ZSQL_NTS), f257.data(), 514), -1);
    EXPECT_EQ(zpi_bfile_constructW(nullptr, dir.data(), 2, nullptr, 0), ZSQL_INVALID_HANDLE);
}

TEST_F(WideBfile, FetchedLocatorKeepsItsNames)
{
    std::vector<uint16_t> dir = bfile_units("DIR", 1);
    std::vector<uint16_t> file = bfile_units("a.txt");
    ASSERT_EQ(zpi_bfile_constructW(bfile_, dir.data(), static_cast<uzint4>(ZSQL_NTS), file.data(),
                                   static_cast<uzint4>(ZSQL_NTS)),
              0);
    // Setting the id by hand gives the locator a server value without a session. From here on
    // constructing must fail with -70036 and leave the names stored above as they were.
    loc()->bfile_id = 42;
    std::vector<uint16_t> other = bfile_units("X");
    EXPECT_EQ(zpi_bfile_constructW(bfile_, other.data(), 2, other.data(), 2), -1);
    EXPECT_EQ(first_code(), -70036);
    EXPECT_STREQ(loc()->dir_name, "DIR\xD6\xD0") << "GBK of the character";

    uint16_t dbuf[16];
    uint16_t fbuf[16];
    uzint4 dlen = 0;
    uzint4 flen = 0;
    EXPECT_EQ(zpi_bfile_get_nameW(bfile_, dbuf, sizeof dbuf, &dlen, fbuf, sizeof fbuf, &flen), 0);
    // Lengths are UTF-16 bytes without the terminator: four units make 8, though the same name is
    // stored as five GBK bytes. The file name's five units make 10.
    EXPECT_EQ(dlen, 8u);
    EXPECT_EQ(flen, 10u);
    // One unit more than the reported length is compared, so that the terminator is covered.
    EXPECT_EQ(std::vector<uint16_t>(dbuf, dbuf + 5), dir);
    EXPECT_EQ(std::vector<uint16_t>(fbuf, fbuf + 6), file);

    /* Cuts: two bytes hold the terminator only; five hold two units. */
    struct CutCase {
        // Both sizes are buffer sizes in bytes. dunits counts the directory units expected before
        // the terminator, and records the diagnostics left after the call.
        uzint4 dsize;
        uzint4 fsize;
        zreturn rc;
        size_t dunits;
        int32_t records;
    };
    // Seven bytes hold three whole units, one of them the terminator, so "DI" remains. Ten hold
    // all four units and the terminator. With 7 and 11 both names are cut and each adds a record.
    // One byte cannot take even a terminator, which is an error and not a warning.
    const CutCase cuts[] = {{2, 12, 1, 0, 1}, {7, 12, 1, 2, 1}, {10, 12, 0, 4, 0}, {7, 11, 1, 2, 2}, {1, 12, -1, 0, 1}};
    for (const CutCase& t : cuts) {
        SCOPED_TRACE(t.dsize);
        // Refilled for each case, or the text left by the one before could pass for a fresh write.
        std::fill(std::begin(dbuf), std::end(dbuf), 0xABAB);
        EXPECT_EQ(zpi_bfile_get_nameW(bfile_, dbuf, t.dsize, &dlen, fbuf, t.fsize, &flen), t.rc);
        // The count is exact for each case: two records after the double cut, then one again after
        // the next call. Records must not pile up from call to call.
        EXPECT_EQ(loc()->diag.count, t.records);
        if (t.rc < 0) {
            EXPECT_EQ(first_code(), -70023);
            continue;
        }
        EXPECT_EQ(dlen, 8u) << "the full length whatever the buffer";
        EXPECT_EQ(std::vector<uint16_t>(dbuf, dbuf + t.dunits), std::vector<uint16_t>(dir.begin(), dir.begin() + t.dunits));
        EXPECT_EQ(dbuf[t.dunits], 0);
        EXPECT_EQ(dbuf[t.dunits + 1], 0xABAB) << "nothing past the terminator";
    }
    /* Lengths alone. */
    EXPECT_EQ(zpi_bfile_get_nameW(bfile_, nullptr, 0, &dlen, nullptr, 0, &flen), 0);
    EXPECT_EQ(dlen, 8u);
    // A null buffer asks for the length only when its size is 0 too; with a size of 4 it is an
    // error.
    EXPECT_EQ(zpi_bfile_get_nameW(bfile_, nullptr, 4, &dlen, nullptr, 0, &flen), -1);
}

TEST_F(WideBfile, HandleHelpers)
{
    EXPECT_EQ(zpi_clear_diag_info(ZSQL_HANDLE_DBC, nullptr), ZSQL_INVALID_HANDLE);
    EXPECT_EQ(zpi_clear_diag_info(ZSQL_HANDLE_STMT, con_), ZSQL_INVALID_HANDLE) << "wrong kind";
    EXPECT_EQ(zpi_clear_diag_info(7, con_), ZSQL_INVALID_HANDLE);
    // Added by hand so that the clearing below has a record to remove; the refused clears above
    // leave nothing to see.
    zpi_add_diag_info(ZSQL_HANDLE_DBC, con_, -70023);
    EXPECT_EQ(c()->diag.count, 1);
    EXPECT_EQ(zpi_clear_diag_info(ZSQL_HANDLE_DBC, con_), 0);
    EXPECT_EQ(c()->diag.count, 0);
    EXPECT_EQ(zpi_get_local_coding(ZSQL_HANDLE_DBC, con_), PG_UTF8);
    EXPECT_EQ(zpi_get_local_coding(ZSQL_HANDLE_ENV, env_), PG_UTF8);
    // The result is a code page id and not a return code, so an unknown handle kind answers 0.
    EXPECT_EQ(zpi_get_local_coding(9, con_), 0);

    /* A null login text goes to the worker untouched: its own answer. */
    uint16_t user[] = {'U', 0};
    EXPECT_EQ(zpi_loginW(con_, nullptr, user, user), zpi_login_inner(c(), nullptr, "U", "U"));
    /* Text attributes pass through when they are not texts. */
    EXPECT_EQ(zpi_set_con_attrW(con_, ZSQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<zpointer>(intptr_t{7}), 0),
              ZSQL_SUCCESS);
    szint4 v = 0;
    EXPECT_EQ(zpi_get_con_attrW(con_, ZSQL_ATTR_LOGIN_TIMEOUT, &v, sizeof v, nullptr), ZSQL_SUCCESS);
    EXPECT_EQ(v, 7);
    /* The decimal characters need six bytes. */
    uint16_t small[2];
    EXPECT_EQ(zpi_get_con_attrW(con_, 12430, small, 5, nullptr), ZSQL_ERROR);
    EXPECT_EQ(zpi_get_diag_nth_rec(&c()->diag, 1)->code, -70018);
}

/* A diagnostic text longer than the fixed buffers comes back whole, by
   record and by field, and reading it adds no record. */
TEST_F(WideBfile, LongDiagnosticTextsComeBackWhole)
{
    // 1500 characters become 3000 bytes of UTF-16, with the terminator at unit 1500. The 4000-byte
    // buffers leave room behind it.
    const std::string text(1500, 'x');
    zpi_diag_add_rec(&c()->diag, -70023, -1, -1, text.c_str(), c()->cnvt_info.lang_id, PG_UTF8);
    std::vector<uint16_t> buf(2000, 0xABAB);
    szint4 code = 0;
    szint2 len = 0;
    ASSERT_EQ(zpi_get_diag_recW(ZSQL_HANDLE_DBC, con_, 1, &code, buf.data(), 4000, &len), ZSQL_SUCCESS);
    EXPECT_EQ(code, -70023);
    EXPECT_EQ(len, 3000);
    EXPECT_EQ(std::vector<uint16_t>(buf.begin(), buf.begin() + 1500), std::vector<uint16_t>(1500, 'x'));
    EXPECT_EQ(buf[1500], 0);
    std::vector<uint16_t> field(2000, 0xABAB);
    slength flen = 0;
    ASSERT_EQ(zpi_get_diag_fieldW(ZSQL_HANDLE_DBC, con_, 1, ZSQL_DIAG_MESSAGE_TEXT, field.data(), 4000, &flen),
              ZSQL_SUCCESS);
    EXPECT_EQ(flen, 3000);
    // Comparing whole vectors covers the text, the terminator and the 0xABAB tail at once.
    EXPECT_EQ(field, buf);
    /* A cut by record answers 1 and adds nothing; by field it warns. */
    EXPECT_EQ(zpi_get_diag_recW(ZSQL_HANDLE_DBC, con_, 1, &code, buf.data(), 100, &len), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 3000);
    EXPECT_EQ(c()->diag.count, 1);
    // The warning is appended as record 2, so the long text is still record 1 afterwards.
    EXPECT_EQ(zpi_get_diag_fieldW(ZSQL_HANDLE_DBC, con_, 1, ZSQL_DIAG_MESSAGE_TEXT, field.data(), 100, &flen),
              ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(c()->diag.count, 2);
    EXPECT_EQ(zpi_get_diag_nth_rec(&c()->diag, 2)->code, 70004);
}

/* Catalog calls trace under their own names, one line per argument:
   names within their length, the identifier type by its name. */
TEST(CatalogTrace, OneLinePerArgument)
{
    ziz_test::TempDir dir;
    const std::string path = dir.file("trace.log");
    zpi_trace_init(path.c_str());
    char table[] = "T1xyz";
    // A null statement makes both calls fail at once, so no connection is needed, and the trace
    // must still show their entry and exit. The table name is passed with length 2, so only "T1"
    // of "T1xyz" may appear.
    EXPECT_EQ(zpi_specialcolumns(nullptr, 1, nullptr, 0, nullptr, ZSQL_NTS, reinterpret_cast<uzbyte*>(table), 2, 0, 1),
              ZSQL_INVALID_HANDLE);
    EXPECT_EQ(zpi_tables(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), ZSQL_INVALID_HANDLE);
    // Tracing is pointed away from the log before the log is read.
    zpi_trace_init("0");
    const std::string text = ziz_test::read_file(path);
    const std::string pad = "                   \t\t\t";
    // Each piece is searched for on its own, so their order in the log is not checked.
    for (const std::string& want :
         {std::string("ENTER zpi_specialcolumns\n"), pad + "uzint2\t1 (ZSQL_BEST_ROWID)\n",
          pad + "szint2\t-3\n", "(T1)\n" + pad + "szint2\t2\n", std::string("(NULL)\n"),
          "EXIT zpi_specialcolumns with return code (-2)\n" + pad + "zhstmt\t",
          std::string("ENTER zpi_tables\n"), std::string("EXIT zpi_tables with return code (-2)\n")})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

}  // namespace
