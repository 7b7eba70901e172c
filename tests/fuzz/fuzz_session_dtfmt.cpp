/* Session date-time formats as a server announces them, from arbitrary
   bytes and lengths, then used by the printers: a text over 75 bytes or
   one that does not compile leaves its format empty; the stored text is
   the announced one up to its first NUL and always terminated; an index
   outside 0..4 changes nothing; a compiled format prints a value of its
   type within the width its elements add up to or answers -70013, and the
   application's dates print in the fixed form or are refused without a
   byte written. */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_helpers.h"
#include "client/zpi_zone_info.h"
#include "datefmt/dfm_names.h"
#include "datefmt/dfm_print.h"
#include "fuzz_check.h"

namespace {

// Each input draws an index, a length and a text, announces them to one long-lived connection, and
// compares the stored texts with a snapshot taken just before. When the text compiled, a random
// value of the matching type is printed through it into a buffer padded with a canary byte. An
// application date is then printed whatever the format did, also after an out-of-range index. The
// connection keeps its formats from one input to the next, so the checks rest on the snapshot and
// not on an empty start.
constexpr char kDtfmtCanary = '\x5A';
// Read in step with kSlotOfIndex: the same position gives the value type and the slot of one
// announced index, so index 3 is NTYPE_DATETIME_TZ kept in ZPI_DTFMT_TIMESTAMP_TZ. Reordering one
// table without the other breaks the checks.
constexpr uint32_t kTypeOfIndex[5] = {NTYPE_DATE, NTYPE_TIME, NTYPE_DATETIME, NTYPE_DATETIME_TZ,
                                      NTYPE_TIME_TZ};
constexpr int32_t kSlotOfIndex[5] = {ZPI_DTFMT_DATE, ZPI_DTFMT_TIME, ZPI_DTFMT_TIMESTAMP,
                                     ZPI_DTFMT_TIMESTAMP_TZ, ZPI_DTFMT_TIME_TZ};

zpi_con* session()
{
    // The initialiser runs on the first call only and the connection is never freed. calloc leaves
    // zero in whatever is not set here.
    static zpi_con* con = [] {
        zqtime_init_date_str();
        auto* c = static_cast<zpi_con*>(std::calloc(1, sizeof(zpi_con)));
        c->cnvt_info.client_code = PG_UTF8;
        c->cnvt_info.dfm_lang_id = 1;
        // Three bytes take the terminating NUL along with the two separators.
        std::memcpy(c->separators, ".,", 3);
        for (zpi_dtfmt& holder : c->dtfmts)
            zpi_init_dtfmt(&holder);
        zpi_init_rw_lock(&c->fmt_lock);
        return c;
    }();
    return con;
}

// The slot's format is dereferenced without a test, so call this only after the announcement
// answered ZPI_EC_SUCCESS.
void print_with(zpi_con* con, int32_t index, FuzzedDataProvider& in)
{
    const int32_t slot = kSlotOfIndex[index];
    const uint32_t digits = in.ConsumeIntegralInRange<uint32_t>(0, 9);
    zqtime v;
    // Encoding does no checking, so the ranges must yield real dates by themselves; days stop at
    // 28 because every month has them.
    zqtime_encode_without_check(&v, in.ConsumeIntegralInRange<int32_t>(1, 9999),
                                in.ConsumeIntegralInRange<int32_t>(1, 12),
                                in.ConsumeIntegralInRange<int32_t>(1, 28),
                                in.ConsumeIntegralInRange<int32_t>(0, 23),
                                in.ConsumeIntegralInRange<int32_t>(0, 59),
                                in.ConsumeIntegralInRange<int32_t>(0, 59),
                                in.ConsumeIntegralInRange<int32_t>(0, 999999999),
                                in.ConsumeBool() ? ZQTIME_TZ_NONE : 480);
    /* the widest text the format can give with these settings */
    dfm sized = *con->dtfmts[slot].fmt;
    // The settings go into a copy, which leaves the session's own structure alone, though its node
    // list is still shared. A DATE is sized with 0 fraction digits, the other types with the drawn
    // number.
    zpi_set_dfm_info(&sized, con->cnvt_info.dfm_lang_id, con->cnvt_info.client_code,
                     kTypeOfIndex[index] == NTYPE_DATE ? 0 : static_cast<uint16_t>(digits), '.');
    int32_t width = sized.split.print_len;
    for (const dfm_node* n = sized.first; n != nullptr; n = n->next)
        dfm_get_len_by_dfm_elem(sized.lang, sized.slot, sized.msec, n, &width);

    // Width 19 gives 83 bytes: the text may fill 0 to 18, its NUL may sit at 19, and 20 to 82 must
    // still hold the canary.
    std::vector<char> out(static_cast<size_t>(width) + 64, kDtfmtCanary);
    zpi_zone_info zone;
    zpi_init_zone_info(&zone, con);
    zpi_set_dynamic_zone_info(&zone, con, nullptr);
    const zpi_dtype_info type{kTypeOfIndex[index], 0, digits, nullptr, 0};
    const int32_t rc = zpi_ddatetime_to_char(out.data(), &v, &zone, &type);
    zpi_release_dynamic_zone_info(&zone, con);
    FUZZ_CHECK(rc == ZPI_EC_SUCCESS || rc == ZPI_EC_CONVERT_FAILURE);
    if (rc == ZPI_EC_SUCCESS) {
        // The bounded scan turns a missing terminator into a length above the width, which fails
        // the next check without reading past the buffer.
        const size_t len = strnlen(out.data(), out.size());
        FUZZ_CHECK(len <= static_cast<size_t>(width));
        for (size_t i = static_cast<size_t>(width) + 1; i < out.size(); ++i)
            FUZZ_CHECK(out[i] == kDtfmtCanary);
    }
}

void application_date(zpi_con* con, FuzzedDataProvider& in)
{
    // Months 0, 13 and 14 and days 0 and 32 are drawn on purpose, as is any 16-bit year, so that
    // refusals occur too.
    const zpi_c_date date{in.ConsumeIntegral<int16_t>(), in.ConsumeIntegralInRange<uint16_t>(0, 14),
                          in.ConsumeIntegralInRange<uint16_t>(0, 32)};
    zpi_zone_info zone;
    zpi_init_zone_info(&zone, con);
    char out[ZPI_DT_DEFAULT_TEXT_SIZE];
    std::memset(out, kDtfmtCanary, sizeof out);
    const int32_t rc = zpi_cdate_to_char(&date, &zone, out);
    if (rc == ZPI_EC_DATE_OVERFLOW) {
        for (char c : out)
            FUZZ_CHECK(c == kDtfmtCanary);
        return;
    }
    FUZZ_CHECK(rc == ZPI_EC_SUCCESS);
    char want[64];
    // The sign counts towards the four places of the year: year -5, month 3, day 7 gives
    // "-005-03-07".
    std::snprintf(want, sizeof want, "%04d-%02d-%02d", date.year, date.month, date.day);
    FUZZ_CHECK(std::strcmp(out, want) == 0);
    FUZZ_CHECK(date.year >= -4712 && date.year <= 9999 && date.month >= 1 && date.month <= 12 &&
               date.day >= 1 && date.day <= 31);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    zpi_con* con = session();
    // -1 and 5 lie just outside the accepted indexes, and the lengths run from negative to beyond
    // ZPI_DTFMT_TEXT_MAX.
    const int32_t index = in.ConsumeIntegralInRange<int32_t>(-1, 5);
    const int32_t length = in.ConsumeIntegralInRange<int32_t>(-2, 90);
    std::string text = in.ConsumeBytesAsString(static_cast<size_t>(length < 0 ? 0 : length));
    // The provider returns fewer bytes once the input runs out. Padding with spaces keeps the
    // announced length readable; a negative length goes to the call as it is, with an empty text.
    text.resize(static_cast<size_t>(length < 0 ? 0 : length), ' ');

    char before[ZPI_DTFMT_COUNT][ZPI_DTFMT_TEXT_SIZE];
    std::memcpy(before, con->sess_info.fmt, sizeof before);
    const int32_t rc = zpi_set_dtfmt_str(index, con, text.data(), length, '.');
    if (index < 0 || index > 4) {
        FUZZ_CHECK(rc == 0);
        FUZZ_CHECK(std::memcmp(before, con->sess_info.fmt, sizeof before) == 0);
        application_date(con, in);
        return 0;
    }
    const int32_t slot = kSlotOfIndex[index];
    const char* stored = con->sess_info.fmt[slot];
    FUZZ_CHECK(strnlen(stored, ZPI_DTFMT_TEXT_SIZE) < ZPI_DTFMT_TEXT_SIZE);
    FUZZ_CHECK(rc == 0 || rc == ZPI_EC_SUCCESS || rc == ZPI_EC_INVALID_DATE_STR);
    // This also proves that a format compiled for an earlier input does not outlive a later text
    // that is empty or refused.
    FUZZ_CHECK((rc == ZPI_EC_SUCCESS) == (con->dtfmts[slot].fmt != nullptr));
    if (length < 0 || length > ZPI_DTFMT_TEXT_MAX) {
        FUZZ_CHECK(rc == ZPI_EC_INVALID_DATE_STR && stored[0] == '\0');
    } else {
        // Going through c_str() cuts the expected text at its first NUL: five bytes "YY", NUL,
        // "MM" must be stored as "YY".
        FUZZ_CHECK(std::string(stored) == std::string(text.c_str()));
        // An empty text, or one starting with NUL, is neither a success nor an error: it answers 0
        // and leaves no compiled format.
        FUZZ_CHECK((rc == 0) == (stored[0] == '\0'));
    }
    // Whole slots are compared, including the bytes behind each terminator.
    for (int32_t other = 0; other < ZPI_DTFMT_COUNT; ++other) {
        if (other != slot)
            FUZZ_CHECK(std::memcmp(before[other], con->sess_info.fmt[other], ZPI_DTFMT_TEXT_SIZE) == 0);
    }
    if (rc == ZPI_EC_SUCCESS)
        print_with(con, index, in);
    application_date(con, in);
    return 0;
}
