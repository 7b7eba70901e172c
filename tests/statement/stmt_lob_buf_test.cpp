/* The client copy of an in-row LOB value: reading characters and bytes
   from a position, writing from a position and cutting, with UTF-8 and
   GB18030 server code pages, cut characters and positions past the end. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "../client/english_con.h"
#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_type_maps.h"
#include "statement/zpi_lob_buf.h"

namespace {

// Builds a single locator by hand instead of fetching one, and keeps it in loc_ for the running
// test. A pointer returned by lob() dangles after the next lob() call, because that call replaces
// the locator.
class LobBuf : public ziz_test::EnglishCon {
protected:
    /* A locator over an in-row value of type 19 (CLOB) or 12 (BLOB) in
       the given server code page. */
    zpi_lob_locator* lob(int32_t type, const std::string& bytes, int32_t server_cp = PG_UTF8)
    {
        release();
        loc_ = std::make_unique<zpi_lob_locator>();
        zpi_init_lob(c(), loc_.get());
        c()->cnvt_info.server_code = server_cp;
        c()->cnvt_info.client_code = PG_UTF8;
        // Both flags are worked out from the code pages just stored, so those assignments must
        // come first.
        c()->cnvt_info.cnvt_from_svr = zpi_need_cnvt(&c()->cnvt_info, ZPI_CNVT_DIR_FROM_SVR);
        c()->cnvt_info.cnvt_to_svr = zpi_need_cnvt(&c()->cnvt_info, ZPI_CNVT_DIR_TO_SVR);
        zpi_dtype_info t{};
        t.type = static_cast<uint32_t>(type);
        t.length = 0x7FFFFFFF;
        std::memcpy(loc_->type_desc, &t, sizeof t);
        loc_->filled = 1;
        loc_->info.is_null = 0;
        loc_->info.storage = 1;
        std::memcpy(loc_->info.data, bytes.data(), bytes.size());
        // Both lengths count bytes, also for text: "aé" gives 3. They are equal because the
        // locator holds the whole value.
        loc_->info.data_len = static_cast<int32_t>(bytes.size());
        loc_->info.length = static_cast<int64_t>(bytes.size());
        zpi_init_zone_info(&zone_, c());
        return loc_.get();
    }
    // Clears the diagnostics before freeing the locator that contains them. An empty loc_ is
    // accepted, as on a test's first lob() call.
    void release()
    {
        if (loc_ != nullptr)
            zpi_deinit_diag(&loc_->diag);
        loc_.reset();
    }
    void TearDown() override
    {
        // The locator was initialised on the connection, so it goes before the base class tears
        // down.
        release();
        EnglishCon::TearDown();
    }
    std::string value() const
    {
        // The length bounds the copy, since the stored bytes carry no terminator.
        return std::string(reinterpret_cast<const char*>(loc_->info.data), static_cast<size_t>(loc_->info.data_len));
    }
    // Code of the oldest position in the list, record 1, or 0 when there are no records.
    int32_t first_code() const
    {
        return loc_->diag.count > 0 ? zpi_get_diag_nth_rec(&loc_->diag, 1)->code : 0;
    }

    std::unique_ptr<zpi_lob_locator> loc_;
    zpi_zone_info zone_{};
};

/* "aé€b": 1, 2, 3 and 1 bytes in UTF-8. */
const std::string kLobBufText = "a\xC3\xA9\xE2\x82\xAC" "b";

TEST_F(LobBuf, CharactersAreReadFromAPositionByWholeCharacters)
{
    struct Case {
        int32_t server_cp;
        std::string stored;
        // Counted in characters from 1. With four characters stored, 5 is just past the end and
        // gives an empty success, while 6 gives 100.
        int64_t pos;
        // 0 sets no limit, so the read runs to the end of the value or the buffer.
        int64_t limit;
        int64_t size;
        int32_t rc;
        std::string text;
        int64_t chars;
    };
    const Case cases[] = {
        {PG_UTF8, kLobBufText, 2, 2, 16, 0, "\xC3\xA9\xE2\x82\xAC", 2},
        {PG_UTF8, kLobBufText, 1, 0, 16, 0, kLobBufText, 4},
        {PG_UTF8, kLobBufText, 4, 0, 16, 0, "b", 1},
        {PG_UTF8, kLobBufText, 5, 0, 16, 0, "", 0},
        {PG_UTF8, kLobBufText, 6, 0, 16, 100, "", 0},
        /* Four bytes hold "aé" and the NUL: the euro sign is left out. */
        {PG_UTF8, kLobBufText, 1, 0, 4, 1, "a\xC3\xA9", 2},
        /* GB18030 on the server: "中文" reaches the application in UTF-8. */
        {PG_GB18030, "\xD6\xD0\xCE\xC4", 2, 0, 16, 0, "\xE6\x96\x87", 1},
        {PG_GB18030, "\xD6\xD0\xCE\xC4", 1, 1, 16, 0, "\xE4\xB8\xAD", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.server_cp) + " pos " + std::to_string(k.pos) + " size " + std::to_string(k.size));
        // A new locator for each case keeps records of an earlier one out of first_code().
        zpi_lob_locator* l = lob(19, k.stored, k.server_cp);
        char buf[32];
        // The filler makes the terminator check below meaningful: a NUL at buf[written] must come
        // from the call.
        std::memset(buf, '#', sizeof buf);
        int64_t chars = -1;
        int64_t written = -1;
        EXPECT_EQ(zpi_copy_chars_from_pos(l, k.pos, ZSQL_C_NCHAR, k.limit, &zone_, buf, k.size, &chars, &written),
                  k.rc);
        if (k.rc == 100)
            continue;
        EXPECT_EQ(std::string(buf, static_cast<size_t>(written)), k.text);
        EXPECT_EQ(buf[written], '\0');
        // Counts characters while written counts bytes without the NUL: "aé" gives 2 and 3.
        EXPECT_EQ(chars, k.chars);
        EXPECT_EQ(first_code(), k.rc == 1 ? 70004 : 0);
    }
}

TEST_F(LobBuf, BytesAreReadAndWrittenWithinTheValue)
{
    zpi_lob_locator* l = lob(12, "012345");
    uint8_t buf[8] = {};
    int64_t taken = 0;
    int64_t written = 0;
    // Positions are bytes from 1, so two bytes from position 3 of "012345" are "23".
    ASSERT_EQ(zpi_copy_bytes_from_pos(l, 3, ZSQL_C_BINARY, 2, &zone_, buf, 8, &taken, &written), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "23");
    EXPECT_EQ(written, 2);
    // Just past the six bytes already answers 100, unlike the character read, which gives an empty
    // success there.
    EXPECT_EQ(zpi_copy_bytes_from_pos(l, 7, ZSQL_C_BINARY, 0, &zone_, buf, 8, &taken, &written), 100);

    struct Case {
        int64_t pos;
        std::string data;
        int32_t rc;
        std::string after;
    };
    // The cases share one locator, so their order matters: each starts from the value the previous
    // one left. Writing "xyz" at 6 overwrites the "5" and adds two bytes, and 9 then appends
    // directly after the eighth byte.
    const Case cases[] = {
        {2, "ab", 0, "0ab345"},
        {6, "xyz", 0, "0ab34xyz"},
        {9, "!", 0, "0ab34xyz!"},
        /* Two past the end. */
        {11, "?", -1, "0ab34xyz!"},
        {0, "?", -1, "0ab34xyz!"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pos);
        int64_t n = -1;
        EXPECT_EQ(zpi_set_bytes_from_pos(l, k.pos, ZSQL_C_BINARY, &zone_, k.data.data(),
                                         static_cast<int64_t>(k.data.size()), &n),
                  k.rc);
        // Checked after failures too: a refused write must leave the value and its length as they
        // were.
        EXPECT_EQ(value(), k.after);
        EXPECT_EQ(l->info.length, static_cast<int64_t>(k.after.size()));
        if (k.rc < 0) {
            EXPECT_EQ(first_code(), -70045);
        }
    }
    ASSERT_EQ(zpi_trunc_lob_to_pos(l, 3), 0);
    EXPECT_EQ(value(), "0ab");
}

TEST_F(LobBuf, CharactersReplaceTheirCountOrTheWholeTail)
{
    zpi_lob_locator* l = lob(19, "abcdef");
    int64_t n = 0;
    // Two characters replace the two at positions 2 and 3, and "def" stays.
    ASSERT_EQ(zpi_set_chars_from_pos(l, 2, ZSQL_C_NCHAR, &zone_, "XY", 2, &n), 0);
    EXPECT_EQ(value(), "aXYdef");
    EXPECT_EQ(n, 2);
    // The five bytes are three characters, but just "ef" remains from position 5. The whole tail
    // is replaced and the value grows to 4 + 5 = 9 bytes.
    ASSERT_EQ(zpi_set_chars_from_pos(l, 5, ZSQL_C_NCHAR, &zone_, "\xE2\x82\xACZZ", 5, &n), 0);
    EXPECT_EQ(value(), "aXYd\xE2\x82\xACZZ");
    EXPECT_EQ(l->info.length, 9);
    /* A multibyte character replaces a single-byte one. */
    ASSERT_EQ(zpi_set_chars_from_pos(l, 1, ZSQL_C_NCHAR, &zone_, "\xC3\xA9", 2, &n), 0);
    EXPECT_EQ(value(), "\xC3\xA9XYd\xE2\x82\xACZZ");

    // For a CLOB the cut counts characters: "éXYd€" is 2 + 3 + 3 = 8 bytes.
    ASSERT_EQ(zpi_trunc_lob_to_pos(l, 5), 0);
    EXPECT_EQ(value(), "\xC3\xA9XYd\xE2\x82\xAC");
    EXPECT_EQ(l->info.length, 8);
    ASSERT_EQ(zpi_trunc_lob_to_pos(l, 9), 0) << "past the end keeps everything";
    EXPECT_EQ(l->info.data_len, 8);

    /* A value whose last character is cut cannot be cut after it. */
    lob(19, "a\xC3");
    // Keeping two characters would need the end of the second, whose lead byte has no
    // continuation.
    EXPECT_EQ(zpi_trunc_lob_to_pos(loc_.get(), 2), -1);
    EXPECT_EQ(first_code(), -70014);
    // The cut now ends before the incomplete character, so it succeeds and drops the stray byte.
    EXPECT_EQ(zpi_trunc_lob_to_pos(loc_.get(), 1), 0);
    EXPECT_EQ(value(), "a");
}

}  // namespace
