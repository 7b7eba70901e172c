/* BFILE reads end to end against the test peer: a file under a
   directory object (a subfolder of the peer's BFILE folder) read piece by
   piece through the round trip until the end marker and then 100; names
   that would leave the folder are refused by the peer. */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/zpi_stmt.h"
#include "peer_bfile.h"
#include "peer_exchange.h"
#include "protocol/msg_lob.h"

namespace {

using Bytes = std::vector<uint8_t>;

/* The piece a BFILE read asks for. */
constexpr uint32_t kBfilePiece = 31616;

class BfilePeer : public proto_test::ExchangePeer {
protected:
    void SetUp() override
    {
        ExchangePeer::SetUp();
        ASSERT_EQ(::mkdir(dir_.file("DOCS").c_str(), 0700), 0);
        content_.resize(70000);
        for (size_t i = 0; i < content_.size(); i++)
            content_[i] = static_cast<uint8_t>(i * 31 % 253);
        FILE* f = fopen(dir_.file("DOCS/a.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(content_.data(), 1, content_.size(), f), content_.size());
        fclose(f);
        FILE* outside = fopen(dir_.file("secret.txt").c_str(), "wb");
        ASSERT_NE(outside, nullptr);
        fputs("outside", outside);
        fclose(outside);
        start_sql_peer("CREATE TABLE x(a INTEGER);", {"bfile_dir=" + dir_.path()});
        bfile_.con = c();
        bfile_.svr_idx = 0;
        bfile_.bfile_id = 1;
        zpi_init_diag(&bfile_.diag, 8, &bfile_);
    }
    void TearDown() override
    {
        zpi_diag_clear(&bfile_.diag);
        zpi_deinit_diag(&bfile_.diag);
        ExchangePeer::TearDown();
    }
    void name(const char* dir, const char* file)
    {
        snprintf(bfile_.dir_name, sizeof bfile_.dir_name, "%s", dir);
        snprintf(bfile_.file_name, sizeof bfile_.file_name, "%s", file);
    }
    /* One piece at offset: the reader's result, its bytes and end marker. */
    int32_t read_at(int64_t offset, Bytes* out, uint8_t* end)
    {
        out->assign(kBfilePiece, 0);
        int64_t got = -1, stored = -1;
        const int32_t rc = exchange(
            [&](msgbuf* b) {
                const int32_t w = zpi_req_read_bfile(&bfile_, b, offset, kBfilePiece, 0);
                b->svr_index = 0;
                return w;
            },
            [&](msgbuf* b) {
                return zpi_resp_read_bfile(&bfile_, b, out->data(), kBfilePiece, &got, &stored, end);
            });
        out->resize(got > 0 ? static_cast<size_t>(got) : 0);
        return rc;
    }
    Bytes content_;
    zpi_bfile_locator bfile_{};
};

TEST_F(BfilePeer, ReadsAFileUnderItsDirectoryObjectInPieces)
{
    name("DOCS", "a.bin");
    Bytes all, piece;
    uint8_t end = 0;
    int pieces = 0;
    while (end == 0 && pieces < 10) {
        ASSERT_EQ(read_at(static_cast<int64_t>(all.size()), &piece, &end), 0);
        all.insert(all.end(), piece.begin(), piece.end());
        pieces++;
    }
    EXPECT_EQ(pieces, 3);
    EXPECT_EQ(all, content_);
    /* Past the end: 100, the marker set and nothing read. */
    end = 0;
    EXPECT_EQ(read_at(static_cast<int64_t>(content_.size()), &piece, &end), 100);
    EXPECT_EQ(end, 1);
    EXPECT_TRUE(piece.empty());
}

TEST_F(BfilePeer, RefusesNamesThatLeaveTheFolder)
{
    struct Case {
        const char* dir;
        const char* file;
        int32_t code;
    };
    const Case cases[] = {
        {"DOCS", "../secret.txt", -1005},
        {"..", "secret.txt", -1005},
        {"DOCS/..", "secret.txt", -1005},
        {".", "secret.txt", -1005},
        {"DOCS", "missing.bin", -1006},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " " + c.file);
        name(c.dir, c.file);
        zpi_diag_clear(&bfile_.diag);
        Bytes piece;
        uint8_t end = 0;
        EXPECT_EQ(read_at(0, &piece, &end), -1);
        ASSERT_GT(bfile_.diag.count, 0);
        EXPECT_EQ(zpi_get_diag_nth_rec(&bfile_.diag, 1)->code, c.code);
    }
    for (const char* ok : {"a.bin", "a..b", "x"})
        EXPECT_EQ(ziz_peer::bfile_name_ok(ok), std::string(ok) != "a..b");
}

}  // namespace
