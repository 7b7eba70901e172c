/* Date-time format texts and MySQL %-formats from arbitrary bytes, printed
   with arbitrary valid values: a MySQL conversion answers -1 or the length
   of what it wrote and never writes past its 76 bytes; a format that
   compiles prints a text no longer than the width its elements add up to,
   and writes nothing past it; a print fails only with the format codes. */
#include <cstring>
#include <string>
#include <vector>

#include "datefmt/dfm_model.h"
#include "datefmt/dfm_mysql.h"
#include "datefmt/dfm_names.h"
#include "datefmt/dfm_print.h"
#include "fuzz_check.h"
#include "os/mem_heap.h"
#include "scalar/zqtime.h"

namespace {

// Prints date-times through compiled formats and holds the output against the width worked out
// from the model. A MySQL %-format is first turned into a format text by zqtime_convert_fmt, and
// that result goes through the same print check as a plain text, under DFM_FUN_MYSQL instead of
// DFM_FUN_TO_CHAR. Both roads draw from one data provider, where each draw depends on those before
// it, so moving a draw changes what a saved input means. Guard bytes behind each output buffer
// reveal a write past its end.
constexpr unsigned char kCanary = 0xC3;

// The encoder does no checking, so the ranges here must yield only valid values. The day stops at
// 28, which exists in every month, so 30 February cannot arise.
zqtime any_value(FuzzedDataProvider& in)
{
    const int32_t year = in.ConsumeIntegralInRange<int32_t>(ZQTIME_YEAR_MIN, ZQTIME_YEAR_MAX);
    const int32_t month = in.ConsumeIntegralInRange<int32_t>(1, 12);
    const int32_t day = in.ConsumeIntegralInRange<int32_t>(1, 28);
    const int32_t zone = in.ConsumeBool() ? ZQTIME_TZ_NONE
                                          : in.ConsumeIntegralInRange<int32_t>(ZQTIME_TZ_MIN,
                                                                               ZQTIME_TZ_MAX);
    zqtime v;
    zqtime_encode_without_check(&v, year, month, day, in.ConsumeIntegralInRange<int32_t>(0, 23),
                                in.ConsumeIntegralInRange<int32_t>(0, 59),
                                in.ConsumeIntegralInRange<int32_t>(0, 59),
                                in.ConsumeIntegralInRange<int32_t>(0, ZQTIME_FRACTION_MAX), zone);
    return v;
}

// The model is built in the heap made here, so the heap may be freed only after the last use of
// the model, and each way out has to free it.
void print_within_width(const std::string& text, uint16_t fun_type, FuzzedDataProvider& in)
{
    static const int32_t kSlots[] = {DFM_SLOT_GB18030, DFM_SLOT_UTF8, DFM_SLOT_EUC_KR, DFM_SLOT_BIG5};
    const int32_t lang = in.ConsumeIntegralInRange<int32_t>(0, 1);
    const int32_t slot = kSlots[in.ConsumeIntegralInRange<int32_t>(0, 3)];
    const uint16_t msec = in.ConsumeBool() ? DFM_MSEC_UNSET : in.ConsumeIntegralInRange<uint16_t>(0, 9);
    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, DFM_HEAP_SIZE, nullptr,
                                         __FILE__, __LINE__, 0);
    FUZZ_CHECK(heap != nullptr);
    dfm* model = nullptr;
    const int32_t rc = parse_date_fmt_lang_with_len(nullptr, text.data(),
                                                    static_cast<uint32_t>(text.size()), heap, lang,
                                                    slot, msec, '.', fun_type, DFM_ORIGIN_ARG, &model);
    if (rc != 0) {
        FUZZ_CHECK(model == nullptr);
        mem_heap_free(nullptr, heap);
        return;
    }
    // This has to come before the width is summed, because the sum uses model->msec.
    if (in.ConsumeBool())
        dfm_set_msec(model, in.ConsumeIntegralInRange<int16_t>(-1, 9));
    // The text ahead of the first element belongs to the model and not to a node, so the sum
    // starts from it.
    int32_t width = model->split.print_len;
    for (const dfm_node* n = model->first; n != nullptr; n = n->next)
        dfm_get_len_by_dfm_elem(model->lang, model->slot, model->msec, n, &width);
    // dfm_char_get_len is given no function type, so its length is compared for TO_CHAR formats
    // only.
    if (fun_type == DFM_FUN_TO_CHAR && model->msec == -1) {
        int32_t length = -1;
        FUZZ_CHECK(dfm_char_get_len(nullptr, lang, slot, msec, '.', text.c_str(), &length) == 0);
        FUZZ_CHECK(length == width);
    }
    /* FF with unset digits counts 65535; the text itself is short. */
    const size_t room = static_cast<size_t>(width < 4096 ? width : 4096) + 1;
    // A width of 10 gives 11 bytes of room, one of them for the terminator, and 16 guard bytes; a
    // width of 65535 is cut to 4096 and gives 4097.
    std::vector<unsigned char> out(room + 16, kCanary);
    zqtime_info info{};
    info.compatible_mode = in.ConsumeIntegralInRange<int32_t>(0, 8);
    info.dtype = NTYPE_DATETIME_TZ;
    const zqtime value = any_value(in);
    const int32_t prc = dfm_char_get(nullptr, &info, &value, model, reinterpret_cast<char*>(out.data()));
    FUZZ_CHECK(prc == 0 || prc == DFM_ERR_INVALID_FORMAT || prc == ZQTIME_ERR_YEAR);
    if (prc == 0)
        FUZZ_CHECK(std::strlen(reinterpret_cast<char*>(out.data())) <= static_cast<size_t>(width));
    // The guard bytes are checked after a failed print too, while the text length is compared only
    // after a success.
    for (size_t i = room; i < out.size(); ++i)
        FUZZ_CHECK(out[i] == kCanary);
    mem_heap_free(nullptr, heap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zqtime_init_date_str();
    FuzzedDataProvider in(data, size);
    const bool mysql = in.ConsumeBool();
    std::string text = in.ConsumeRandomLengthString(160);
    // The converter and dfm_char_get_len read a C string, but the compiler is given a length.
    // Cutting at the first zero byte makes them all see the same format.
    text = text.substr(0, text.find('\0'));
    if (mysql) {
        // The converter is told no buffer size, so the 16 extra bytes show whether it keeps to
        // ZQTIME_CONVERT_FMT_BUF_SIZE by itself.
        unsigned char area[ZQTIME_CONVERT_FMT_BUF_SIZE + 16];
        std::memset(area, kCanary, sizeof area);
        char* out = reinterpret_cast<char*>(area);
        const int32_t n = zqtime_convert_fmt(text.c_str(), out);
        for (size_t i = ZQTIME_CONVERT_FMT_BUF_SIZE; i < sizeof area; ++i)
            FUZZ_CHECK(area[i] == kCanary);
        FUZZ_CHECK(n == -1 || (n >= 0 && n <= ZQTIME_CONVERT_FMT_MAX &&
                               std::strlen(out) == static_cast<size_t>(n)));
        // A refusal (-1) and an empty result (0) leave no format to compile.
        if (n > 0)
            print_within_width(std::string(out, static_cast<size_t>(n)), DFM_FUN_MYSQL, in);
    } else {
        print_within_width(text, DFM_FUN_TO_CHAR, in);
    }
    return 0;
}
