/* What the printing tests share: the conversion settings of a data type and
   mode, a model compiled in a heap of its own, and TO_CHAR into a string. */
#ifndef ZIZ_TESTS_DATEFMT_DFM_PRINT_SUPPORT_H
#define ZIZ_TESTS_DATEFMT_DFM_PRINT_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datefmt/dfm_model.h"
#include "datefmt/dfm_names.h"
#include "datefmt/dfm_print.h"
#include "datefmt/zqtime_info.h"
#include "os/mem_heap.h"
#include "scalar/calc_var.h"
#include "zqtime_support.h"
#include "scalar/zqtime.h"

namespace ziz_dfm_test {

using ziz_scalar_test::ModeScope;

inline zqtime_info info_of(int32_t dtype, int32_t mode = 0, int32_t ora_date_fmt = 0)
{
    zqtime_info info{};
    info.compatible_mode = mode;
    info.ora_date_fmt = ora_date_fmt;
    info.dtype = static_cast<uint16_t>(dtype);
    info.tz = ZQTIME_TZ_NONE;
    info.op = 1;
    info.inv = -1;
    info.cur_year = 2147483647;
    return info;
}

inline zqtime value_of(int32_t year, int32_t month, int32_t day, int32_t hour = 0,
                       int32_t minute = 0, int32_t second = 0, int32_t nanos = 0,
                       int32_t zone = ZQTIME_TZ_NONE)
{
    zqtime v;
    // Encodes with no range check, so tests can build values no calendar holds, such as year 0 or
    // 1582-10-10 in the Gregorian gap.
    zqtime_encode_without_check(&v, year, month, day, hour, minute, second, nanos, zone);
    return v;
}

struct ModelOptions {
    uint16_t fun_type = DFM_FUN_TO_CHAR;
    int32_t lang = DFM_LANG_ENGLISH;
    int32_t slot = DFM_SLOT_GB18030;
    uint16_t msec = DFM_MSEC_UNSET;
    char decimal_char = '.';
    uint8_t origin = DFM_ORIGIN_CLIENT;
};

/* A model compiled in a heap that lives as long as the object. */
class Model {
public:
    explicit Model(const char* text, ModelOptions opts = {})
        : heap_(mem_heap_create_low(nullptr, nullptr, nullptr, DFM_HEAP_SIZE, nullptr, __FILE__,
                                    __LINE__, 0))
    {
        // Runs before the compile, so a test that uses Model needs no setup call; tests that call
        // the format functions directly make this call themselves.
        zqtime_init_date_str();
        // The result is kept, not asserted, because some tests expect a format to be refused;
        // to_char turns it into "#compile" and the code.
        rc_ = parse_date_fmt_lang_with_len(nullptr, text, static_cast<uint32_t>(std::strlen(text)),
                                           heap_, opts.lang, opts.slot, opts.msec,
                                           opts.decimal_char, opts.fun_type, opts.origin, &model_);
    }
    // Freeing the heap releases the compiled model too, so a pointer from get() must not outlive
    // the object.
    ~Model() { mem_heap_free(nullptr, heap_); }
    // A copy would free the same heap twice.
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    int32_t rc() const { return rc_; }
    dfm* get() const { return model_; }

private:
    mem_heap* heap_;
    dfm* model_ = nullptr;
    int32_t rc_;
};

/* TO_CHAR answer: the text, or "#code" for a failure. */
inline std::string to_char(const Model& model, const zqtime& value, const zqtime_info& info,
                           bool adjust = true)
{
    if (model.rc() != 0)
        return "#compile " + std::to_string(model.rc());
    // The filler is not zero, so a missing terminator shows up as stray bytes in the compared
    // text. The string's own end still stops strlen after 256 bytes.
    std::string out(256, '\xAA');
    const int32_t rc = dfm_char_get_low(nullptr, &info, &value, model.get(), adjust ? 1 : 0,
                                        out.data());
    // Print failures give "#-6127", without the word compile, so an expected text also tells at
    // which stage the format failed.
    if (rc != 0)
        return "#" + std::to_string(rc);
    out.resize(std::strlen(out.c_str()));
    return out;
}

}  // namespace ziz_dfm_test

#endif
