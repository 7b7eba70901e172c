/* Date-time literals from arbitrary text, as SQL and bound parameters bring
   them: an accepted literal is a valid value with exclusive flags and a
   precision the fraction mode allows, a text over 127 bytes after trimming
   is refused, the caller's bytes are never written, blanks around a text
   change nothing, and the entry point's code agrees with the core. */
#include <cstring>
#include <string>

#include "datefmt/dfm_literal.h"
#include "fuzz_check.h"
#include "scalar/calc_var.h"

namespace {

// Feeds one text to the literal parser as given and again with two blanks on each side, then to
// the shorter entry point zqtime_from_char_ex. The first result is checked on its own and then
// serves as the reference for the other two. Both mode globals are set before the first parse and
// stay put, so a difference between the runs comes from the padding or the entry point.
const int32_t kLiteralModes[] = {0, 2, 3, 4, 7};

struct LiteralResult {
    int32_t ok;
    uint32_t flags;
    uint32_t prec;
    zqtime value;
};

LiteralResult parse_literal(const std::string& text, uint16_t dtype)
{
    zqtime_info info;
    zqtime_info_set(nullptr, &info, dtype);
    LiteralResult r{};
    r.ok = zqtime_from_char_ex_new2(nullptr, text.data(), static_cast<uint32_t>(text.size()),
                                    &info, &r.value, &r.flags, &r.prec, nullptr);
    return r;
}

// Only the space character counts: "  ab " has its first other byte at 2 and its last at 3, so the
// length is 2. Without the early return a blank text would give npos - npos + 1, which is 1.
size_t trimmed_length(const std::string& text)
{
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return 0;
    return text.find_last_not_of(' ') - first + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    global_calc_var.compatible_mode = in.PickValueInArray(kLiteralModes);
    const int32_t ifun = in.ConsumeIntegralInRange<int32_t>(0, 1);
    global_calc_var.ifun_datetime_mode = ifun;
    const uint16_t dtype = in.PickValueInArray<uint16_t>(
        {NTYPE_UNKNOWN, NTYPE_DATE, NTYPE_TIME, NTYPE_DATETIME, NTYPE_TIME_TZ, NTYPE_DATETIME_TZ});
    const std::string text = in.ConsumeRemainingBytesAsString();
    const std::string saved = text;

    const LiteralResult r = parse_literal(text, dtype);
    FUZZ_CHECK(text == saved);
    if (trimmed_length(text) > ZQTIME_LITERAL_MAX)
        FUZZ_CHECK(r.ok == 0);
    if (r.ok != 0) {
        // The zone bit can come on top of a kind, so it is masked off before the kinds are
        // compared; the check after that leaves it to kind 0 and ZQTIME_LIT_TIME.
        const uint32_t kind = r.flags & ~uint32_t{ZQTIME_LIT_ZONE};
        FUZZ_CHECK(kind == 0 || kind == ZQTIME_LIT_TIME || kind == ZQTIME_LIT_DATE ||
                   kind == ZQTIME_LIT_EMPTY);
        if (kind == ZQTIME_LIT_DATE || kind == ZQTIME_LIT_EMPTY)
            FUZZ_CHECK((r.flags & ZQTIME_LIT_ZONE) == 0);
        FUZZ_CHECK(r.prec == 0 || r.prec == (ifun == 0 ? 6u : 9u));
        if (kind == ZQTIME_LIT_EMPTY)
            FUZZ_CHECK(zqtime_is_empty(&r.value) == 1);
        FUZZ_CHECK(zqtime_datetime_validate(nullptr, &r.value) == 0);
        FUZZ_CHECK(zqtime_tz_validate(r.value.tz) == 0);
        if ((r.flags & ZQTIME_LIT_ZONE) != 0)
            FUZZ_CHECK(r.value.tz != ZQTIME_TZ_NONE);
        // Fraction mode 0 allows six digits at most, so the last three of nine must be zero:
        // 123456000 passes, 123456789 does not.
        if (ifun == 0)
            FUZZ_CHECK(zqtime_get_msec(&r.value) % 1000 == 0);
    }

    const LiteralResult padded = parse_literal("  " + text + "  ", dtype);
    FUZZ_CHECK(padded.ok == r.ok);
    if (r.ok != 0) {
        FUZZ_CHECK(padded.flags == r.flags);
        FUZZ_CHECK(std::memcmp(&padded.value, &r.value, ZQTIME_SIZE) == 0);
    }

    zqtime out;
    const int32_t rc =
        zqtime_from_char_ex(nullptr, text.data(), static_cast<uint32_t>(text.size()), &out);
    // No type is passed to this entry point, so the drawn dtype must not sway acceptance. An empty
    // literal is accepted yet answers ZQTIME_EMPTY_STRING, so a nonzero code alone is no refusal.
    if (r.ok == 0)
        FUZZ_CHECK(rc == ZQTIME_ERR_INVALID_DATETIME);
    else
        FUZZ_CHECK(rc == (r.flags == ZQTIME_LIT_EMPTY ? ZQTIME_EMPTY_STRING : 0));
    return 0;
}
