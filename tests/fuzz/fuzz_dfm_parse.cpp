/* The element road of the format-driven parser: a format text and an input
   text (split at the first newline) under a chosen function type,
   compatible mode and operation mode. Only the parser's own codes come
   back; the position never runs past the input nor backwards; a success
   leaves every field that was read inside its range; and a second parse
   with the same settings gives the same result. */
#include <cstring>
#include <string>

#include "datefmt/dfm_model.h"
#include "datefmt/dfm_parse.h"
#include "fuzz_check.h"
#include "os/mem_heap.h"
#include "scalar/calc_var.h"

namespace {

// Compiles a format and moves its model over an input text node by node, then does it again and
// demands the same code, position and fields. walk keeps the position, the fields and the parse
// state in its own locals, so each run starts afresh while the model and the info are shared.
// known_code lists the answers a run may give; a parser code without a case there fails the check,
// so a new one has to be added to the switch.
bool known_code(int32_t rc)
{
    switch (rc) {
    case 0: case -6101: case -6112: case -6118: case -6127: case -6128: case -6130:
    case -6132: case -6133: case -6134: case -6135: case -6136: case -6137: case -6138:
    case -6145: case -6146: case -6168: case -6174: case -6184: case -6185: case -6186:
    case -6187:
        return true;
    default:
        return false;
    }
}

struct ParseOutcome {
    int32_t rc;
    uint32_t pos;
    dfm_date_fields fields;
};

ParseOutcome walk(zqtime_info* info, const dfm* m, const std::string& input)
{
    ParseOutcome o{};
    o.fields.tzh_sign = DFM_TZ_NONE;
    zqtime_parse_info state;
    zqtime_parse_info_init(&state, m);
    const uint32_t len = static_cast<uint32_t>(input.size());
    // The model's own split stands before the first element, so it is matched ahead of the loop.
    // This call also sets the starting position, which must lie within the input even when the
    // match fails.
    o.rc = dfm_date_check_split(info, &state, &m->split, m->fx, input.data(), len, m->first,
                                &o.pos);
    FUZZ_CHECK(o.pos <= len);
    for (const dfm_node* n = m->first; o.rc == 0 && n != nullptr; n = n->next) {
        // Running out of input with nodes left is not an error by itself:
        // dfm_date_check_remain_node decides from the first node not reached, and its answer ends
        // the walk. An empty input gets here at the first node.
        if (o.pos >= len) {
            o.rc = dfm_date_check_remain_node(n, info);
            break;
        }
        const uint32_t before = o.pos;
        // dfm_date_set takes no node argument, so the state has to be pointed at the node before
        // each call.
        zqtime_parse_info_set_dfm_node(&state, n);
        o.rc = dfm_date_set(info, &state, input.data(), len, &o.pos, &o.fields);
        FUZZ_CHECK(o.pos <= len);
        if (o.rc == 0)
            FUZZ_CHECK(o.pos >= before);
    }
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint16_t funs[6] = {DFM_FUN_DATE,         DFM_FUN_MYSQL_SEP, DFM_FUN_TIMESTAMP,
                              DFM_FUN_TIMESTAMP_TZ, DFM_FUN_TIME,      DFM_FUN_TIME_TZ};
    const int32_t modes[4] = {2, 3, 4, 7};
    const uint16_t fun = funs[data[0] % 6];
    const int32_t mode = modes[data[1] % 4];
    const uint8_t op = data[2] % 4;
    const std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);
    const size_t cut = rest.find('\n');
    const std::string format = rest.substr(0, cut);
    // Without a newline the whole text is the format. The test is needed because npos + 1 wraps to
    // 0, and substr(0) would then pass the format off as the input.
    const std::string input = cut == std::string::npos ? std::string() : rest.substr(cut + 1);

    global_calc_var.compatible_mode = mode;
    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, DFM_HEAP_SIZE, nullptr,
                                         __FILE__, __LINE__, 0);
    FUZZ_CHECK(heap != nullptr);
    dfm* m = nullptr;
    if (parse_date_fmt_with_len(nullptr, format.data(), static_cast<uint32_t>(format.size()),
                                heap, DFM_MSEC_UNSET, '.', fun, DFM_ORIGIN_CLIENT, &m) == 0) {
        zqtime_info info{};
        info.compatible_mode = mode;
        info.op = op;
        info.dtype = 16;
        // A constant year keeps the outcome dependent on the fuzz bytes alone, not on the day of
        // the run.
        info.cur_year = 2026;
        const ParseOutcome a = walk(&info, m, input);
        FUZZ_CHECK(known_code(a.rc));
        if (a.rc == 0) {
            const dfm_date_fields& f = a.fields;
            // A field that was not read keeps its starting zero, which a range from 1 would
            // reject, so the given flags guard these checks.
            if (f.month_given)
                FUZZ_CHECK(f.month >= 1 && f.month <= 12);
            if (f.day_given)
                FUZZ_CHECK(f.day >= 1 && f.day <= 31);
            if (f.minute_given)
                FUZZ_CHECK(f.minute >= 0 && f.minute <= 59);
            if (f.second_given)
                FUZZ_CHECK(f.second >= 0 && f.second <= 59);
            if (f.weekday_given)
                FUZZ_CHECK(f.weekday >= 1 && f.weekday <= 7);
            if (f.day_of_year_given)
                FUZZ_CHECK(f.day_of_year >= 1 && f.day_of_year <= 366);
            if (f.sec_of_day_given)
                FUZZ_CHECK(f.sec_of_day >= 0 && f.sec_of_day <= 86399);
            // The fraction and the zone parts need no flag, since the zero they start from is
            // already in range.
            FUZZ_CHECK(f.fraction >= 0 && f.fraction <= 999999999);
            FUZZ_CHECK(f.tzh <= 14 && f.tzm <= 59);
            if (mode == 2 && op == 1 && f.year_elem != 0)
                FUZZ_CHECK(f.year >= -4712 && f.year <= 9999);
        }
        const ParseOutcome b = walk(&info, m, input);
        FUZZ_CHECK(a.rc == b.rc && a.pos == b.pos);
        // The comparison is by bytes, so fields that no element wrote count as well; walk gives
        // them the same starting values in both runs.
        FUZZ_CHECK(std::memcmp(&a.fields, &b.fields, sizeof a.fields) == 0);
    }
    mem_heap_free(nullptr, heap);
    return 0;
}
