/* Fetched text in a column batch into C integers, floats and bits: the
   first byte picks the C type and the decimal character, the rest is the
   value. A run never fails as a whole; its row agrees with the same value
   fetched alone (code and bytes; floating targets only with a full stop,
   which batches always read); a failed row leaves its element and
   indicator alone; a converted one writes the target's width and reports
   the whole text as used. */
#include <cstdint>
#include <cstring>
#include <string>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "convert/cnvt_frame.h"
#include "fuzz_check.h"
#include "fuzz_one_row.h"

namespace {

constexpr int16_t kTargets[] = {ZSQL_C_SSHORT, ZSQL_C_USHORT,   ZSQL_C_SLONG,    ZSQL_C_ULONG,
                                ZSQL_C_FLOAT,  ZSQL_C_DOUBLE,   ZSQL_C_BIT,      ZSQL_C_STINYINT,
                                ZSQL_C_UTINYINT, ZSQL_C_SBIGINT, ZSQL_C_UBIGINT};
constexpr uint32_t kWidth[] = {2, 2, 4, 4, 4, 8, 1, 1, 1, 8, 8};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t pick = data[0] % 11;
    const int16_t ctype = kTargets[pick];
    const uint32_t w = kWidth[pick];
    const char point = (data[0] & 0x80) != 0 ? ',' : '.';
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    zpi_cnvt_info cnvt{};
    zpi_zone_info zone{};
    zone.nls_chars[0] = point;
    zone.nls_chars[1] = point == ',' ? '.' : ',';
    zone.cnvt_info = &cnvt;
    zone.nul_term = 1;
    const zpi_dtype_info type{2, 100, 0, nullptr, 0};

    /* Alone. */
    uint8_t single[8];
    std::memset(single, ziz_fuzz::kFill, sizeof single);
    int32_t used = 0;
    int64_t written = 0, full = 0;
    const int32_t rc = zpi_dtype2ctype(&type, text.data(), static_cast<uint32_t>(text.size()),
                                       ctype, single, sizeof single, &zone, 1, &used, &written,
                                       &full);

    /* In a batch: the trailing blanks counted, not held. */
    uint32_t held = static_cast<uint32_t>(text.size());
    uint32_t blanks = 0;
    while (held > 0 && text[held - 1] == ' ') {
        --held;
        ++blanks;
    }
    FuzzStringRow row(colstr{held, blanks, reinterpret_cast<const uint8_t*>(text.data())});
    uint8_t element[8];
    std::memset(element, ziz_fuzz::kFill, sizeof element);
    int64_t ind = ziz_fuzz::kFillLen, oct = ziz_fuzz::kFillLen, len = ziz_fuzz::kFillLen;
    const zpi_bind_buf buf{element, 8, &ind, &oct, &len};
    FuzzRowErr re;
    int32_t batch_used = -1;
    uint64_t batch_written = 0;
    FUZZ_CHECK(zpi_dtype2ctype_ex(&type, &row.col, 0, 1, ctype, &zone, &batch_used,
                                  &batch_written, &buf, &re.err) == ZPI_CNVT_OK);
    const uint16_t status = re.status;
    const bool row_failed = re.flag == 1;
    const int32_t row_code = row_failed ? re.diag.first.code : ZPI_CNVT_OK;

    FUZZ_CHECK(re.err.warn_count == 0);
    if (row_failed) {
        FUZZ_CHECK(row_code < 0);
        FUZZ_CHECK(status == ZPI_ROW_ERROR);
        FUZZ_CHECK(ind == ziz_fuzz::kFillLen && oct == ziz_fuzz::kFillLen && len == ziz_fuzz::kFillLen);
        for (uint8_t b : element)
            FUZZ_CHECK(b == ziz_fuzz::kFill);
    } else {
        FUZZ_CHECK(ind == 0 && oct == w && len == w);
        FUZZ_CHECK(batch_written == w);
        FUZZ_CHECK(batch_used == static_cast<int32_t>(text.size()));
    }
    const bool floating = ctype == ZSQL_C_FLOAT || ctype == ZSQL_C_DOUBLE;
    if (floating && point != '.')
        return 0;
    FUZZ_CHECK(row_code == rc);
    if (rc >= 0)
        FUZZ_CHECK(std::memcmp(single, element, w) == 0);
    return 0;
}
