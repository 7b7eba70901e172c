/* Row-buffer rows on arbitrary bodies: the first byte chooses the
   protocol (below 9 or from it), the second the column count, the next two
   the row count; the rest is the body. The rows are accepted (70000) or
   refused (-70101, or -70017 for memory); accepted rows follow each other
   inside the body, every value lies inside its row, a row's length is the
   one the length walk finds, and the same row with its length and offsets
   cleared (walked) decodes to the same values. */
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "client/zpi_con.h"
#include "fuzz_check.h"
#include "statement/zpi_cursor.h"

namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

/* A value in its shortest message form. */
void put_value(std::vector<uint8_t>* out, int32_t n, const uint8_t* bytes)
{
    auto put16 = [&](uint16_t v) {
        out->push_back(static_cast<uint8_t>(v));
        out->push_back(static_cast<uint8_t>(v >> 8));
    };
    if (n == -2) {
        put16(0xFFFE);
        return;
    }
    if (n < 0xFFFE) {
        put16(static_cast<uint16_t>(n));
    } else {
        put16(0xFFFF);
        put16(static_cast<uint16_t>(n));
        put16(static_cast<uint16_t>(static_cast<uint32_t>(n) >> 16));
    }
    out->insert(out->end(), bytes, bytes + n);
}

/* Frees the arrays the rows were given; the body stays the caller's. */
void release(const zpi_rowbuf_rs& rb)
{
    zpi_cursor c{};
    c.valid = 1;
    c.rb = rb;
    c.rb.body = nullptr;
    zpi_deinit_cursor(&c, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    static std::unique_ptr<zpi_con> con = std::make_unique<zpi_con>();
    const uint16_t proto = (data[0] & 1) ? 21 : 8;
    const uint16_t cols = data[1] % 9;
    const int64_t rows = le16(data + 2) % 64;
    con->sess_info.svr_version = proto;
    std::vector<uint8_t> body(data + 4, data + size);

    zpi_rowbuf_rs rb{};
    rb.body = body.data();
    rb.body_len = static_cast<uint32_t>(body.size());
    const int32_t rc = zpi_get_rowbuf_rec_arr(con.get(), &rb, rows, cols);
    FUZZ_CHECK(rc == 70000 || rc == -70101 || rc == -70017);
    if (rc == 70000) {
        const uint32_t head = proto >= 9 ? 14 : 10;
        const uint8_t* next = body.data();
        for (int64_t r = 0; r < rows; r++) {
            const uint8_t* row = rb.rows[r];
            FUZZ_CHECK(row == next);
            const uint64_t avail = body.size() - static_cast<uint64_t>(row - body.data());
            const uint32_t len = zpi_get_nth_rec_len_ex(proto, row, avail, cols);
            const uint16_t given = le16(row);
            FUZZ_CHECK(len != 0 || given != 0);
            const uint32_t row_len = given != 0 ? given : len;
            FUZZ_CHECK(row_len <= avail && row_len >= head + 2u * cols);
            for (uint16_t c = 0; c < cols; c++) {
                const int32_t off = rb.offsets[r][c];
                const int32_t n = rb.lengths[r][c];
                FUZZ_CHECK(off >= 0 && static_cast<uint32_t>(off) <= row_len);
                FUZZ_CHECK(n == -2 || (n >= 0 && static_cast<uint64_t>(off) + n <= row_len));
            }
            /* The walked form of the same values: length and offsets 0,
               the values packed behind the header in column order. */
            if (given != 0) {
                std::vector<uint8_t> walked(row, row + head + 2u * cols);
                std::fill(walked.begin(), walked.begin() + 2, 0);
                std::fill(walked.begin() + head, walked.end(), 0);
                for (uint16_t c = 0; c < cols; c++)
                    put_value(&walked, rb.lengths[r][c], row + rb.offsets[r][c]);
                zpi_rowbuf_rs w{};
                w.body = walked.data();
                w.body_len = static_cast<uint32_t>(walked.size());
                FUZZ_CHECK(zpi_get_rowbuf_rec_arr(con.get(), &w, 1, cols) == 70000);
                for (uint16_t c = 0; c < cols; c++) {
                    FUZZ_CHECK(w.lengths[0][c] == rb.lengths[r][c]);
                    if (rb.lengths[r][c] > 0)
                        FUZZ_CHECK(memcmp(walked.data() + w.offsets[0][c], row + rb.offsets[r][c],
                                          rb.lengths[r][c]) == 0);
                }
                release(w);
            }
            next = row + row_len;
        }
    }
    release(rb);
    return 0;
}
