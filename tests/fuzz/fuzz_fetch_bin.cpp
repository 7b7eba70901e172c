/* Fetched text and binary values into a BINARY buffer: the first byte
   picks hexadecimal mode, text or binary, and the buffer size; the rest is
   the value. Alone, the bytes placed are the value (or its hexadecimal
   reading, decoded here digit by digit) cut to the buffer, with 70004
   exactly when cut and nothing past the buffer; in a one-row batch the row
   agrees with the value alone (bytes, lengths, code or warning). */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "convert/cnvt_frame.h"
#include "fuzz_check.h"
#include "fuzz_hex_ref.h"
#include "fuzz_one_row.h"

namespace {

constexpr size_t kMaxDigits = 65534;

/* The value the buffer should get, or the code of a refused text: a text
   of more digits than the decoder reads fails before its characters are
   looked at. */
int32_t expected(const std::string& text, bool hex, std::vector<uint8_t>* out)
{
    out->assign(text.begin(), text.end());
    if (!hex)
        return 0;
    if (text.size() > kMaxDigits)
        return ZPI_CNVT_FAILURE;
    return reference_hex(text, out) ? 0 : ZPI_CNVT_BAD_HEX;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool hex = (data[0] & 0x80) != 0;
    const bool binary = (data[0] & 0x40) != 0;
    const size_t room = data[0] & 0x3F;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    zpi_cnvt_info cnvt{};
    zpi_zone_info zone{};
    zone.cnvt_info = &cnvt;
    zone.bin_as_hex = hex ? 1 : 0;
    const zpi_dtype_info type{binary ? 18u : 1u, 100, 0, nullptr, 0};

    std::vector<uint8_t> want;
    const int32_t want_rc = expected(text, hex && !binary, &want);

    std::vector<uint8_t> single(room + ziz_fuzz::kGuard, ziz_fuzz::kFill);
    int32_t used = 0;
    int64_t written = 0, full = 0;
    const int32_t rc = zpi_dtype2ctype(&type, text.data(), static_cast<uint32_t>(text.size()),
                                       ZSQL_C_BINARY, single.data(), static_cast<int64_t>(room),
                                       &zone, 1, &used, &written, &full);
    const size_t n = want.size() < room ? want.size() : room;
    if (want_rc != 0) {
        FUZZ_CHECK(rc == want_rc);
        for (const uint8_t b : single)
            FUZZ_CHECK(b == ziz_fuzz::kFill);
    } else {
        FUZZ_CHECK(rc == (n < want.size() ? ZPI_CNVT_TRUNC : ZPI_CNVT_OK));
        FUZZ_CHECK(n == 0 || std::memcmp(single.data(), want.data(), n) == 0);
        for (size_t i = n; i < single.size(); ++i)
            FUZZ_CHECK(single[i] == ziz_fuzz::kFill);
        FUZZ_CHECK(used == static_cast<int32_t>(n) && written == static_cast<int64_t>(n));
        FUZZ_CHECK(full == static_cast<int64_t>(want.size()));
    }

    /* In a batch, text holds its trailing blanks as a count. */
    uint32_t held = static_cast<uint32_t>(text.size());
    uint32_t blanks = 0;
    while (!binary && held > 0 && text[held - 1] == ' ') {
        --held;
        ++blanks;
    }
    FuzzStringRow row(colstr{held, blanks, reinterpret_cast<const uint8_t*>(text.data())});
    std::vector<uint8_t> element(room + ziz_fuzz::kGuard, ziz_fuzz::kFill);
    int64_t ind = ziz_fuzz::kFillLen, oct = ziz_fuzz::kFillLen, len = ziz_fuzz::kFillLen;
    const zpi_bind_buf buf{element.data(), room, &ind, &oct, &len};
    FuzzRowErr re;
    int32_t batch_used = -1;
    uint64_t batch_written = 0;
    FUZZ_CHECK(zpi_dtype2ctype_ex(&type, &row.col, 0, 1, ZSQL_C_BINARY, &zone, &batch_used,
                                  &batch_written, &buf, &re.err) == ZPI_CNVT_OK);
    /* A batch row refuses trailing blanks of hexadecimal text first. */
    const int32_t row_rc = hex && !binary && blanks != 0 ? ZPI_CNVT_BAD_HEX : want_rc;
    if (row_rc != 0) {
        FUZZ_CHECK(re.flag == 1 && re.status == ZPI_ROW_ERROR);
        FUZZ_CHECK(re.diag.first.code == row_rc);
        FUZZ_CHECK(ind == ziz_fuzz::kFillLen && oct == ziz_fuzz::kFillLen && len == ziz_fuzz::kFillLen);
        for (const uint8_t b : element)
            FUZZ_CHECK(b == ziz_fuzz::kFill);
        return 0;
    }
    FUZZ_CHECK(re.flag == 0);
    FUZZ_CHECK(re.err.warn_count == (n < want.size() ? 1u : 0u));
    FUZZ_CHECK(std::memcmp(element.data(), single.data(), element.size()) == 0);
    FUZZ_CHECK(ind == 0 && oct == static_cast<int64_t>(want.size()));
    FUZZ_CHECK(len == static_cast<int64_t>(n) && batch_written == n);
    FUZZ_CHECK(batch_used == static_cast<int32_t>(n));
    return 0;
}
