/* Decimals at the application boundary: arbitrary text bound to a DEC of
   arbitrary precision and scale agrees with the decimal module's own fitted
   reading and never writes past its room; arbitrary stored bytes fetched
   into the numeric structure either fail or give a structure that binds
   back to the same decimal; nothing is written past the 19 bytes. */
#include <cstring>
#include <string>

#include "client/zpi_con.h"
#include "client/zpi_helpers.h"
#include "convert/cnvt_funcs.h"
#include "fuzz_check.h"
#include "scalar/xdec.h"
#include "scalar/xdec_fit.h"

namespace {


// The zone keeps the pointer, not a copy, so cnvt must outlive it. The '.' set here has to match
// the point given to the reference reader in check_bind, or the two could disagree on text with a
// fraction.
zpi_zone_info zone_of(zpi_cnvt_info* cnvt)
{
    zpi_zone_info z{};
    z.nls_chars[0] = '.';
    z.nls_chars[1] = ',';
    z.cnvt_info = cnvt;
    z.local_code = 1;
    z.owner_id = -1;
    z.nul_term = 1;
    return z;
}

// Compares values, not bytes, so two encodings of the same decimal count as equal; a record that
// cannot be read makes the result false.
bool same_decimal(const uint8_t* a, uint32_t an, const uint8_t* b, uint32_t bn)
{
    xdec x;
    xdec y;
    if (xdec_move_from_nrec(nullptr, &x, a, an) < 0 || xdec_move_from_nrec(nullptr, &y, b, bn) < 0)
        return false;
    return xdec_cmp(&x, &y) == 0;
}

void check_bind(const std::string& text, uint8_t precision, uint8_t scale,
                const zpi_zone_info* zone)
{
    const zpi_dtype_info type{9, precision, scale, nullptr, 0};
    uint8_t dst[XDEC_REC_MAX_LEN + 8];
    std::memset(dst, ziz_fuzz::kFill, sizeof dst);
    uint64_t written = 0, used = 0, taken = 0;
    const int32_t rc = zpi_cchr2ddec(text.data(), static_cast<int64_t>(text.size()), dst,
                                     XDEC_REC_MAX_LEN, &type, zone, &written, &used, &taken);
    // Checked before rc, so that a failed conversion is held to its room as well.
    for (size_t i = XDEC_REC_MAX_LEN; i < sizeof dst; ++i)
        FUZZ_CHECK(dst[i] == ziz_fuzz::kFill);
    // Only precision 0 together with scale 129 is the free decimal, for which the reference takes
    // 0 and 0. Another pair, such as precision 5 with scale 129, goes through unchanged, and both
    // readers must agree to accept or refuse it.
    const bool free_dec = precision == 0 && scale == 129;
    xdec ref;
    // Text over 1024 bytes counts as refused without asking the reference reader, so the bind must
    // fail for it too.
    const int32_t ref_rc = text.size() > 1024
                               ? -1
                               : xdec_from_char_with_len_prec2(
                                     nullptr, text.data(), static_cast<uint32_t>(text.size()),
                                     free_dec ? 0 : precision, free_dec ? 0 : scale, '.', &ref);
    FUZZ_CHECK((rc == ZPI_CNVT_OK) == (ref_rc == 0));
    if (rc != ZPI_CNVT_OK) {
        FUZZ_CHECK(rc == ZPI_CNVT_BAD_STRING);
        return;
    }
    uint8_t want[XDEC_REC_MAX_LEN + 2];
    uint32_t want_len = 0;
    FUZZ_CHECK(xdec_write_to_rec(nullptr, &ref, want, &want_len) == 0);
    FUZZ_CHECK(written == want_len && std::memcmp(dst, want, want_len) == 0);
}

// rec must already have passed xdec_validate, as the entry point ensures; the final comparison
// reads it again as the expected value.
void check_dec_fetch(const uint8_t* rec, uint32_t len, int16_t ctype, const zpi_zone_info* zone)
{
    const zpi_dtype_info type{9, 38, 0, nullptr, 0};
    uint8_t dst[sizeof(zpi_numeric) + 8];
    std::memset(dst, ziz_fuzz::kFill, sizeof dst);
    int32_t used = 0;
    int64_t written = 0, full = 0;
    const int32_t rc = zpi_dtype2ctype(&type, rec, len, ctype, dst, sizeof(zpi_numeric), zone, 1,
                                       &used, &written, &full);
    for (size_t i = sizeof(zpi_numeric); i < sizeof dst; ++i)
        FUZZ_CHECK(dst[i] == ziz_fuzz::kFill);
    if (rc != ZPI_CNVT_OK) {
        FUZZ_CHECK(rc == ZPI_CNVT_FAILURE);
        return;
    }
    FUZZ_CHECK(written == 19 && full == 19);
    zpi_numeric n;
    std::memcpy(&n, dst, sizeof n);
    if (n.precision > 38)
        return; /* a zero into BINARY keeps the reader's 53 */
    // Binding back to a free decimal sets no precision or scale for the value to be fitted to, so
    // a difference points to the fetch or the bind itself.
    const zpi_dtype_info free_dec{9, 0, 129, nullptr, 0};
    uint8_t back[XDEC_REC_MAX_LEN];
    uint64_t w = 0, u = 0, t = 0;
    FUZZ_CHECK(zpi_cnum2ddec(&n, sizeof n, back, sizeof back, &free_dec, zone, &w, &u, &t) ==
               ZPI_CNVT_OK);
    FUZZ_CHECK(same_decimal(back, static_cast<uint32_t>(w), rec, len));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zpi_cnvt_info cnvt{};
    cnvt.client_code = 1;
    const zpi_zone_info zone = zone_of(&cnvt);
    FuzzedDataProvider in(data, size);
    const auto precision = in.ConsumeIntegralInRange<uint8_t>(0, 45);
    // The flag gives scale 129 a large share; a draw from 0 to 45 alone would never produce it,
    // and the free decimal would not be reached.
    const auto scale = in.ConsumeBool() ? uint8_t{129} : in.ConsumeIntegralInRange<uint8_t>(0, 45);
    const bool binary = in.ConsumeBool();
    const std::string rest = in.ConsumeRemainingBytesAsString();
    check_bind(rest, precision, scale, &zone);
    // The same bytes serve first as text, then as a stored record if they form a valid one. The
    // length tests come first, so xdec_validate never sees empty or oversized input.
    if (!rest.empty() && rest.size() <= XDEC_REC_MAX_LEN && xdec_validate(
            reinterpret_cast<const uint8_t*>(rest.data()), static_cast<uint32_t>(rest.size())) == 0)
        check_dec_fetch(reinterpret_cast<const uint8_t*>(rest.data()),
                    static_cast<uint32_t>(rest.size()), binary ? ZSQL_C_BINARY : ZSQL_C_NUMERIC,
                    &zone);
    return 0;
}
