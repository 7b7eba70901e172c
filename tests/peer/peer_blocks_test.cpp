/* The test peer's batch blocks of decimal and date-time columns: the bytes
   its own writer lays out, compared with a block written by hand from the
   block's field tables, then read back with the library's unpacker into
   the values the rows stored. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_pkg.h"
#include "os/mem_obj.h"
#include "peer_session.h"
#include "scalar/xdec.h"
#include "scalar/xdec_text.h"
#include "scalar/zqtime.h"

namespace {

using Cell = std::optional<std::string>;

Cell blk_bytes(std::initializer_list<uint8_t> b) { return std::string(b.begin(), b.end()); }

void* blk_alloc(mem_ctx*, void*, uint64_t n, const char*, uint32_t) { return std::malloc(n > 0 ? n : 1); }
void blk_free(mem_ctx*, void*, void* p) { std::free(p); }

/* Three rows of DEC, TIMESTAMP, DATE and TIME in the server's packed
   forms: 1234.56, -1.5 and 0; 2024-02-29 13:45:30.123456, NULL and
   1999-12-31 23:59:59.999999; 2024-02-29, -4712-01-01 and NULL; the
   time of row 1, midnight and NULL. */
ziz_peer::Result blk_result()
{
    ziz_peer::Result r;
    r.cols = 4;
    r.form = 2;
    r.types = {9, 16, 14, 15};
    r.rows = {
        {blk_bytes({0xC2, 0x0D, 0x23, 0x39}), blk_bytes({0xE8, 0x07, 0xE9, 0xAD, 0xF5, 0x80, 0xC4, 0x03}),
         blk_bytes({0xE8, 0x07, 0xE9}), blk_bytes({0xAD, 0xF5, 0x80, 0xC4, 0x03})},
        {blk_bytes({0x3E, 0x64, 0x33, 0x66}), std::nullopt, blk_bytes({0x98, 0xED, 0x08}),
         blk_bytes({0, 0, 0, 0, 0})},
        {blk_bytes({0x80}), blk_bytes({0xCF, 0x07, 0xFE, 0x77, 0xDF, 0x7F, 0x84, 0x1E}), std::nullopt,
         std::nullopt},
    };
    return r;
}

/* The block as the field tables give it: header, four type codes, four
   zero column offsets, then each column's all-present word, its null
   flags when some row has none, and its values (a decimal's length and
   stored form; dates and times in 12 bytes with microseconds and zone
   1000). */
const uint8_t kBlkWant[] = {
    3, 0, 0, 0, 4, 0, 157, 0, 0, 0, 157, 0, 0, 0, 0,
    9, 0, 16, 0, 14, 0, 15, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* DEC */
    1, 0, 0, 0,
    4, 0, 0, 0, 0xC2, 0x0D, 0x23, 0x39,
    4, 0, 0, 0, 0x3E, 0x64, 0x33, 0x66,
    1, 0, 0, 0, 0x80,
    /* TIMESTAMP */
    0, 0, 0, 0, 1, 0, 1,
    0xE8, 0x07, 2, 29, 13, 45, 30, 0x40, 0xE2, 0x01, 0xE8, 0x03,
    0xCF, 0x07, 12, 31, 23, 59, 59, 0x3F, 0x42, 0x0F, 0xE8, 0x03,
    /* DATE */
    0, 0, 0, 0, 1, 1, 0,
    0xE8, 0x07, 2, 29, 0, 0, 0, 0, 0, 0, 0xE8, 0x03,
    0x98, 0xED, 1, 1, 0, 0, 0, 0, 0, 0, 0xE8, 0x03,
    /* TIME */
    0, 0, 0, 0, 1, 1, 0,
    0x6C, 0x07, 1, 1, 13, 45, 30, 0x40, 0xE2, 0x01, 0xE8, 0x03,
    0x6C, 0x07, 1, 1, 0, 0, 0, 0, 0, 0, 0xE8, 0x03,
};

TEST(PeerBlocks, DecimalAndDateTimeColumnsGoInTheirElementForms)
{
    const ziz_peer::Bytes got = ziz_peer::result_blocks(blk_result(), 0, 3);
    ASSERT_EQ(got.size(), sizeof kBlkWant);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], kBlkWant[i]) << "byte " << i;
}

std::string blk_dec_text(const bdta_col& c, uint32_t row)
{
    xdec x;
    std::memcpy(&x, static_cast<const uint8_t*>(c.data->values) + row * sizeof(xdec), sizeof x);
    char out[64];
    int32_t n = 0;
    EXPECT_GE(xdec_to_char2(&x, out, static_cast<int32_t>(sizeof out), &n), 0);
    return std::string(out, static_cast<size_t>(n));
}

/* year-month-day hour:minute:second.nanoseconds zone */
std::string blk_time_text(const bdta_col& c, uint32_t row)
{
    zqtime t;
    std::memcpy(&t, static_cast<const uint8_t*>(c.data->values) + row * sizeof(zqtime), sizeof t);
    const uint32_t ns = static_cast<uint32_t>(t.msec_low[0]) | static_cast<uint32_t>(t.msec_low[1]) << 8 |
                        static_cast<uint32_t>(t.msec_low[2]) << 16 | static_cast<uint32_t>(t.msec_high) << 24;
    char out[80];
    std::snprintf(out, sizeof out, "%d-%02u-%02u %02u:%02u:%02u.%09u %d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, ns, t.tz);
    return out;
}

TEST(PeerBlocks, TheLibrarysUnpackerReadsThePeersBlockIntoTheStoredValues)
{
    rt_memobj mem{};
    mem.alloc = &blk_alloc;
    mem.free = &blk_free;
    mem.kind = RT_MEMOBJ_POOL;
    /* Without a target the memory object frees nothing. */
    mem.target = &mem;
    /* Two blocks, the second appended: rows 1-2 and row 3. */
    ziz_peer::Result r = blk_result();
    r.pkg_rows = 2;
    const ziz_peer::Bytes body = ziz_peer::result_blocks(r, 0, 3);
    int32_t code = 1;
    bdta* b = bdta3_unpack_low(nullptr, &mem, body.data(), 3, 1, &code);
    ASSERT_NE(b, nullptr) << code;
    const uint32_t first_len = static_cast<uint32_t>(body[6]) | static_cast<uint32_t>(body[7]) << 8;
    ASSERT_LT(first_len, body.size());
    ASSERT_EQ(bdta3_unpack_with_bdta_low(nullptr, &mem, b, body.data() + first_len, 2, nullptr, 3, 1), 0);
    ASSERT_EQ(b->n_rows, 3u);

    struct Want {
        uint32_t col;
        uint32_t row;
        const char* text; /* null: the row has no value */
    };
    const Want wants[] = {
        {0, 0, "1234.56"},
        {0, 1, "-1.5"},
        {0, 2, "0"},
        {1, 0, "2024-02-29 13:45:30.123456000 1000"},
        {1, 1, nullptr},
        {1, 2, "1999-12-31 23:59:59.999999000 1000"},
        {2, 0, "2024-02-29 00:00:00.000000000 1000"},
        {2, 1, "-4712-01-01 00:00:00.000000000 1000"},
        {2, 2, nullptr},
        {3, 0, "1900-01-01 13:45:30.123456000 1000"},
        {3, 1, "1900-01-01 00:00:00.000000000 1000"},
        {3, 2, nullptr},
    };
    for (const Want& w : wants) {
        const bdta_col& c = b->cols[w.col];
        SCOPED_TRACE("column " + std::to_string(w.col) + " row " + std::to_string(w.row));
        const bool present = c.all_present != 0 || c.data->states[w.row] != 0;
        EXPECT_EQ(present, w.text != nullptr);
        if (present && w.text != nullptr) {
            EXPECT_EQ(w.col == 0 ? blk_dec_text(c, w.row) : blk_time_text(c, w.row), w.text);
        }
    }
    EXPECT_EQ(b->types[0], 9);
    EXPECT_EQ(b->types[1], 16);
    bdta3_free2(nullptr, &mem, b);
}

}  // namespace
