/* BFILE locators against the test peer, whose directory objects are
   subfolders of a temporary folder: names set, checked against their
   limits and read back through short buffers; a locator filled the way a
   fetched value fills it read in pieces, to the end of the file and past
   it; and the checks a read makes before it sends anything. */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../statement/sql_peer.h"
#include "client/zpi_zone_info.h"
#include "client_ext/zpi_bfile.h"
#include "convert/cnvt_frame.h"

namespace {

using ziz_test::SqlPeer;

// Runs the BFILE calls on a locator against a test peer that serves files from a temporary folder.
// SetUp writes the files, starts the peer on that folder and allocates the locator, which a test
// then either names with construct or fills with fetched; only a fetched one can be read. Bytes
// read are compared with the copies kept in contents_, diagnostics are taken from the locator
// itself, and the peer's log shows how many requests were sent.
class BfileCalls : public SqlPeer {
protected:
    void SetUp() override
    {
        // The base goes first because the folder and the connection used below belong to it.
        SqlPeer::SetUp();
        ASSERT_EQ(::mkdir(dir_.file("DOCS").c_str(), 0700), 0);
        write_file("DOCS/forty.bin", 40);
        // Larger than the 31,616 bytes that one answer brings, so reading it whole takes several
        // round trips.
        write_file("DOCS/big.bin", 70000);
        start_sql_peer("CREATE TABLE x(a INTEGER);", std::vector<std::string>{"bfile_dir=" + dir_.path()});
        // Comes after the peer's start, since the locator is allocated on the connection.
        ASSERT_EQ(zpi_alloc_bfile(con_, &bf_), ZSQL_SUCCESS);
    }
    void TearDown() override
    {
        // The locator is freed before the base takes down the connection it was allocated on. It
        // is still null if SetUp stopped early, because gtest runs TearDown in that case too.
        if (bf_ != nullptr) {
            EXPECT_EQ(zpi_free_bfile(bf_), ZSQL_SUCCESS);
        }
        SqlPeer::TearDown();
    }
    void write_file(const char* name, size_t n)
    {
        std::vector<uint8_t> bytes(n);
        // The pattern repeats every 251 bytes, which does not divide the piece size of 31,616, so
        // a piece that is repeated or put in the wrong place fails the comparison.
        for (size_t i = 0; i < n; i++)
            bytes[i] = static_cast<uint8_t>(i * 13 % 251);
        contents_[name] = bytes;
        FILE* f = std::fopen(dir_.file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, n, f), n);
        std::fclose(f);
    }
    /* Fills the locator as a fetched BFILE value of text "dir:file:id". */
    void fetched(const std::string& text)
    {
        // The target passed is the address of the handle, and the locator behind it is filled in
        // place, so a test may call this again to move the same locator to another file.
        zpi_zone_info zone{};
        zone.owner_id = 0;
        int32_t used = 0;
        int64_t written = 0, full = 0;
        ASSERT_EQ(zpi_dbfile2cbfile(text.data(), static_cast<uint32_t>(text.size()), nullptr, &bf_,
                                    sizeof bf_, &zone, &used, &written, &full),
                  ZPI_CNVT_OK);
        ASSERT_NE(b()->bfile_id, 0);
    }
    zpi_bfile_locator* b() const { return static_cast<zpi_bfile_locator*>(bf_); }
    // Returns 0 when there is no n-th record, so a table can list 0 for a call that must leave no
    // diagnostic.
    int32_t code(int n = 1)
    {
        const zpi_diag_rec* r = zpi_get_diag_nth_rec(&b()->diag, n);
        return b()->diag.count >= n && r != nullptr ? r->code : 0;
    }
    // The start counts bytes from 1: in the file of 40 bytes, start 31 leaves 10 bytes to read.
    zreturn read(uint64_t start, szint2 ctype, slength amount, void* buf, slength size, slength* got)
    {
        return run([&] { return zpi_bfile_read(bf_, start, ctype, amount, buf, size, got); });
    }
    // The names go in without lengths and so end at their NUL. The casts are there only because
    // the call takes non-const bytes.
    zreturn construct(const std::string& dir, const std::string& file)
    {
        return zpi_bfile_construct(bf_, reinterpret_cast<uzbyte*>(const_cast<char*>(dir.c_str())),
                                   reinterpret_cast<uzbyte*>(const_cast<char*>(file.c_str())));
    }
    /* A new locator holding the names given. */
    void renew(const std::string& dir, const std::string& file)
    {
        // A fetched locator refuses construct with -70036, so switching to given names needs a
        // newly allocated one.
        ASSERT_EQ(zpi_free_bfile(bf_), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_alloc_bfile(con_, &bf_), ZSQL_SUCCESS);
        ASSERT_EQ(construct(dir, file), ZSQL_SUCCESS);
    }
    // Counts the peer's log lines for BFILE requests. The log keeps growing, so tests compare a
    // count taken before with one taken after.
    size_t bfile_lines() const
    {
        size_t n = 0;
        for (const std::string& l : peer_->log_lines())
            n += l.find(" bfile ") != std::string::npos ? 1 : 0;
        return n;
    }

    zhbfile bf_ = nullptr;
    // Keyed by the same relative path that write_file gets. Looking up a name that was not written
    // would add an empty entry instead of failing.
    std::map<std::string, std::vector<uint8_t>> contents_;
};

TEST_F(BfileCalls, ConstructKeepsNamesWithinTheirLimits)
{
    struct Case {
        size_t dir, file;
        zreturn rc;
    };
    // 128 bytes is the limit for the directory and 256 for the file; one more in either is
    // refused, and two empty names are accepted.
    const Case cases[] = {
        {128, 256, ZSQL_SUCCESS}, {129, 10, ZSQL_ERROR}, {10, 257, ZSQL_ERROR}, {0, 0, ZSQL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dir) + "/" + std::to_string(c.file));
        // Starts each case from known names, so names left over after a refusal would be seen.
        ASSERT_EQ(construct("SEED", "seed.txt"), ZSQL_SUCCESS);
        const std::string dir(c.dir, 'D'), file(c.file, 'f');
        EXPECT_EQ(construct(dir, file), c.rc);
        uzbyte d[300], f[300];
        uzint4 dl = 99, fl = 99;
        ASSERT_EQ(zpi_bfile_get_name(bf_, d, sizeof d, &dl, f, sizeof f, &fl), ZSQL_SUCCESS);
        if (c.rc == ZSQL_SUCCESS) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(d)), dir);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(f)), file);
        } else {
            /* A refused construct leaves both names empty. */
            EXPECT_EQ(dl, 0u);
            EXPECT_EQ(fl, 0u);
            // The name query ran after the refusal, so the diagnostics are cleared and the refused
            // construct is repeated to read its own code.
            zpi_diag_clear(&b()->diag);
            EXPECT_EQ(construct(dir, file), ZSQL_ERROR);
            EXPECT_EQ(code(), -70023);
        }
    }
    /* Absent names are empty names. */
    EXPECT_EQ(zpi_bfile_construct(bf_, nullptr, nullptr), ZSQL_SUCCESS);
    uzint4 dl = 9, fl = 9;
    EXPECT_EQ(zpi_bfile_get_name(bf_, nullptr, 0, &dl, nullptr, 0, &fl), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(dl + fl, 0u);
    EXPECT_EQ(zpi_bfile_construct(nullptr, nullptr, nullptr), ZSQL_INVALID_HANDLE);
    // The connection is a valid handle of another kind, so this shows that the kind is checked and
    // not only null.
    EXPECT_EQ(zpi_bfile_construct(con_, nullptr, nullptr), ZSQL_INVALID_HANDLE);
}

TEST_F(BfileCalls, GetNameCutsToTheBufferAndReportsFullLengths)
{
    ASSERT_EQ(construct("ABCDEFGHIJKLMNOPQRST", "file.bin"), ZSQL_SUCCESS);
    uzbyte d[10], f[64];
    uzint4 dl = 0, fl = 0;
    EXPECT_EQ(zpi_bfile_get_name(bf_, d, sizeof d, &dl, f, sizeof f, &fl), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char*>(d), "ABCDEFGHI");
    EXPECT_STREQ(reinterpret_cast<char*>(f), "file.bin");
    EXPECT_EQ(dl, 20u);
    EXPECT_EQ(fl, 8u);
    EXPECT_EQ(code(), 70004);

    /* Lengths only: no buffers, a warning. */
    dl = fl = 0;
    EXPECT_EQ(zpi_bfile_get_name(bf_, nullptr, 0, &dl, nullptr, 0, &fl), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(dl, 20u);
    EXPECT_EQ(fl, 8u);

    /* A missing buffer said to have room is refused. */
    EXPECT_EQ(zpi_bfile_get_name(bf_, nullptr, 5, &dl, f, sizeof f, &fl), ZSQL_ERROR);
    EXPECT_EQ(code(), -70023);
    EXPECT_EQ(zpi_bfile_get_name(bf_, d, sizeof d, &dl, nullptr, 3, &fl), ZSQL_ERROR);
    /* An exact fit is no cut. */
    uzbyte exact[21];
    // 21 bytes are the 20 letters and the NUL. Both length pointers are null here, which the call
    // accepts.
    EXPECT_EQ(zpi_bfile_get_name(bf_, exact, sizeof exact, nullptr, f, sizeof f, nullptr), ZSQL_SUCCESS);
    EXPECT_EQ(b()->diag.count, 0);
}

TEST_F(BfileCalls, ReadsAFetchedFileInPiecesToItsEnd)
{
    fetched("DOCS:forty.bin:         7");
    const std::vector<uint8_t>& forty = contents_["DOCS/forty.bin"];
    struct Case {
        uint64_t start;
        slength amount, size;
        zreturn rc;
        slength got;
        int32_t warning;
    };
    // Success means that the end of the file was reached; a read that stops earlier gives the
    // warning 70004, whether the amount or the buffer stopped it. Start 31 with 10 bytes ends
    // exactly at byte 40 and so succeeds, while start 35 with a buffer of 3 stops at byte 37.
    // Start 41 is the first position past the end and gives no data.
    const Case cases[] = {
        {1, 100, 100, ZSQL_SUCCESS, 40, 0},          /* the server flags the last piece */
        {1, 10, 100, ZSQL_SUCCESS_WITH_INFO, 10, 70004},
        {31, 0, 10, ZSQL_SUCCESS, 10, 0},             /* amount 0: the buffer's length */
        {35, 100, 3, ZSQL_SUCCESS_WITH_INFO, 3, 70004}, /* the buffer ends the read */
        {41, 100, 100, ZSQL_NO_DATA, 0, 0},
        {500, 10, 100, ZSQL_NO_DATA, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.amount));
        std::vector<uint8_t> buf(static_cast<size_t>(c.size), 0xEE);
        // An impossible length, so the 0 expected when there is no data has to be written by the
        // call.
        slength got = -5;
        EXPECT_EQ(read(c.start, ZSQL_C_BINARY, c.amount, buf.data(), c.size, &got), c.rc);
        EXPECT_EQ(got, c.got);
        EXPECT_EQ(code(), c.warning);
        if (got > 0) {
            // Checked before the comparison, so memcmp cannot run past the expected bytes.
            ASSERT_LE(c.start - 1 + static_cast<uint64_t>(got), forty.size());
            EXPECT_EQ(std::memcmp(buf.data(), forty.data() + c.start - 1, static_cast<size_t>(got)), 0);
        }
    }
    /* A constructed locator of the fetched one is refused. */
    EXPECT_EQ(construct("DOCS", "other.bin"), ZSQL_ERROR);
    EXPECT_EQ(code(), -70036);
}

TEST_F(BfileCalls, ReadsALargeFileThroughSeveralRoundTrips)
{
    fetched("DOCS:big.bin:         3");
    const std::vector<uint8_t>& big = contents_["DOCS/big.bin"];
    std::vector<uint8_t> buf(80000);
    slength got = 0;
    const size_t before = bfile_lines();
    EXPECT_EQ(read(1, ZSQL_C_BINARY, 0, buf.data(), static_cast<slength>(buf.size()), &got), ZSQL_SUCCESS);
    EXPECT_EQ(got, 70000);
    EXPECT_EQ(std::memcmp(buf.data(), big.data(), big.size()), 0);
    /* 31,616 + 31,616 + 6,768. */
    EXPECT_EQ(bfile_lines() - before, 3u);

    /* A missing file: the server's code and text, nothing read. */
    fetched("DOCS:nowhere.bin:         4");
    got = -5;
    // The server's own code comes through to the locator's diagnostics, and the length is set to 0
    // although the call fails.
    EXPECT_EQ(read(1, ZSQL_C_BINARY, 0, buf.data(), 10, &got), ZSQL_ERROR);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(code(), -1006);
}

TEST_F(BfileCalls, ReadRefusesBeforeSendingAnything)
{
    uint8_t buf[16];
    slength got = 0;
    struct Case {
        const char* what;
        bool fetched;
        uint64_t start;
        szint2 ctype;
        void* buf;
        slength size;
        int32_t code;
    };
    // Apart from the last row, each row has one thing wrong, so its code belongs to that check.
    // The last has a bad start, type, buffer and status at once and must report the start.
    const Case cases[] = {
        {"start 0", true, 0, ZSQL_C_BINARY, buf, 16, -70045},
        {"no buffer", true, 1, ZSQL_C_BINARY, nullptr, 16, -70001},
        {"no room", true, 1, ZSQL_C_BINARY, buf, 0, -70001},
        {"character type", true, 1, ZSQL_C_CHAR, buf, 16, -70004},
        {"constructed", false, 1, ZSQL_C_BINARY, buf, 16, -70036},
        /* The checks keep their order: start before type before status. */
        {"all wrong", false, 0, ZSQL_C_CHAR, nullptr, 0, -70045},
    };
    const size_t before = bfile_lines();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets the locator up afresh, because the status check depends on whether it was
        // fetched or only constructed.
        if (c.fetched)
            fetched("DOCS:forty.bin:         7");
        else
            renew("DOCS", "forty.bin");
        EXPECT_EQ(read(c.start, c.ctype, 10, c.buf, c.size, &got), ZSQL_ERROR);
        EXPECT_EQ(code(), c.code);
    }
    // An unchanged count over all the cases proves that the refusals came from the client, without
    // a request to the peer.
    EXPECT_EQ(bfile_lines(), before);
    EXPECT_EQ(zpi_bfile_read(nullptr, 1, ZSQL_C_BINARY, 1, buf, 16, &got), ZSQL_INVALID_HANDLE);
}

}  // namespace
