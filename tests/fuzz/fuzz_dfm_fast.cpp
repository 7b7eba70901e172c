/* Date-time text read with compiled models on the fast road and through the
   typed entry points: the caller's bytes are never written, a failed parse
   writes no output, the seven fields of a success lie in the ranges the
   fast road promises (day, minute and second up to 99 for the caller to
   check), a typed result is a valid value, a fast failure is the typed
   entry's failure too, and blanks after a date layout's success that
   ends in a digit change nothing for a model without FX. */
#include <cstring>
#include <string>

#include "datefmt/dfm_fast.h"
#include "datefmt/dfm_literal.h"
#include "datefmt/dfm_names.h"
#include "datefmt/dfm_to_date.h"
#include "fuzz_check.h"
#include "os/mem_heap.h"
#include "scalar/calc_var.h"

namespace {

struct FastModel {
    const char* text;
    uint16_t fun_type;
    uint16_t dtype;
};

const FastModel kModels[] = {
    {"YYYY-MM-DD", DFM_FUN_DATE, NTYPE_DATE},
    {"YYYY-DD-MM", DFM_FUN_DATE, NTYPE_DATE},
    {"MM/DD/YYYY", DFM_FUN_DATE, NTYPE_DATE},
    {"MM-YYYY-DD", DFM_FUN_TIMESTAMP, NTYPE_DATETIME},
    {"DD.MM.YYYY", DFM_FUN_DATE, NTYPE_DATE},
    {"DD-YYYY-MM", DFM_FUN_DATE, NTYPE_DATE},
    {"HH24:MI:SS", DFM_FUN_TIME, NTYPE_TIME},
    {"SS:MI:HH12", DFM_FUN_TIME, NTYPE_TIME},
    {"SYYYY-MM-DD HH24:MI:SS", DFM_FUN_TIMESTAMP, NTYPE_DATETIME},
    {"YYYY-MM-DD HH24:MI:SS.FF6", DFM_FUN_TIMESTAMP, NTYPE_DATETIME},
    {"FXYYYY-MM-DD HH24:MI:SS.FF3", DFM_FUN_TIMESTAMP_TZ, NTYPE_DATETIME_TZ},
    {"YYYY-MM-DD HH24:MI:SS.*", DFM_FUN_TIMESTAMP, NTYPE_DATETIME},
    {"YYYYMMDD", DFM_FUN_DATE, NTYPE_DATE},
    {"YYYYMMDD HH:MI:SS", DFM_FUN_TIMESTAMP, NTYPE_DATETIME},
};
const int32_t kModes[] = {2, 3, 4, 7};

bool in(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

int32_t fast(const dfm* model, zqtime_info info, const std::string& text, int32_t* f)
{
    zqtime_parse_info state;
    zqtime_parse_info_init(&state, model);
    return char_to_date_fast(nullptr, text.data(), static_cast<uint32_t>(text.size()), &info,
                             &state, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const FastModel& fm = input.PickValueInArray(kModels);
    zqtime_init_date_str();
    global_calc_var.compatible_mode = 2;
    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, DFM_HEAP_SIZE, nullptr,
                                         __FILE__, __LINE__, 0);
    FUZZ_CHECK(heap != nullptr);
    dfm* model = nullptr;
    FUZZ_CHECK(parse_date_fmt_lang_with_len(nullptr, fm.text,
                                            static_cast<uint32_t>(std::strlen(fm.text)), heap,
                                            DFM_LANG_ENGLISH, DFM_SLOT_GB18030, DFM_MSEC_UNSET,
                                            '.', fm.fun_type, DFM_ORIGIN_CLIENT, &model) == 0);
    FUZZ_CHECK(model->fast_kind != DFM_FAST_NONE);

    zqtime_info info;
    zqtime_info_set(nullptr, &info, fm.dtype);
    info.compatible_mode = input.PickValueInArray(kModes);
    info.fast_restrict = input.ConsumeBool() ? 1 : 0;
    info.tz = 480;
    const std::string text = input.ConsumeRemainingBytesAsString();
    const std::string saved = text;

    int32_t f[7];
    for (int32_t& v : f)
        v = -77;
    const int32_t rc = fast(model, info, text, f);
    FUZZ_CHECK(text == saved);
    FUZZ_CHECK(rc <= 0);
    if (rc < 0) {
        for (int32_t v : f)
            FUZZ_CHECK(v == -77);
    } else {
        FUZZ_CHECK(in(f[0], -4712, 9999) && in(f[1], 0, 12) && in(f[2], 0, 99));
        FUZZ_CHECK(in(f[3], 0, 23) && in(f[4], 0, 99) && in(f[5], 0, 99));
        FUZZ_CHECK(in(f[6], 0, 999999999));
        /* Date layouts end in a day whose separator skips blanks; in the
           time layouts blanks after a separator meet the next element, and
           in kind 1's trailing time they join a run of marks. */
        const bool date_only = model->fast_kind <= DFM_FAST_D_Y_M ||
                               model->fast_kind == DFM_FAST_YMD_PACKED;
        const bool ends_in_digit = !text.empty() && text.back() >= '0' && text.back() <= '9';
        if (date_only && ends_in_digit && !model->fx && !model->last->fx) {
            int32_t g[7];
            FUZZ_CHECK(fast(model, info, text + "  ", g) == 0);
            FUZZ_CHECK(std::memcmp(f, g, sizeof f) == 0);
        }
    }

    zqtime value;
    std::memset(&value, 0x5a, sizeof value);
    const uint32_t len = static_cast<uint32_t>(text.size());
    const bool zoned = fm.dtype == NTYPE_DATETIME_TZ;
    const int32_t trc =
        zoned ? char_to_datetime_tz_simple_with_alen(nullptr, text.data(), len, model, &info,
                                                     &value)
              : char_to_date_simple_with_alen(nullptr, text.data(), len, model, &info, &value);
    FUZZ_CHECK(trc <= 0);
    if (rc < 0)
        FUZZ_CHECK(trc == rc);
    if (trc == 0) {
        FUZZ_CHECK(zqtime_datetime_validate(nullptr, &value) == 0);
        FUZZ_CHECK(value.tz == (zoned ? 480 : ZQTIME_TZ_NONE));
    }
    mem_heap_free(nullptr, heap);
    return 0;
}
