/* Date-time format models: arbitrary format texts through the compiler
   under every function type, compatible modes 0 and 2, three origins and
   any fraction digits. Only 0, -6127 and -6182 come back; a compiled model
   has a sound node list, separators whose parts tile their match text and
   whose printed bytes never outnumber the format's, no repeated or
   MySQL-only element where the type forbids it, FM that never switches
   off, a fast kind only where one may be given, and the same elements as
   the TO_CHAR compile of the same text. */
#include <cstring>
#include <string>
#include <vector>

#include "datefmt/dfm_model.h"
#include "fuzz_check.h"
#include "os/mem_heap.h"
#include "scalar/calc_var.h"

namespace {

int32_t check_split(const dfm_split& s)
{
    FUZZ_CHECK(s.print_len <= DFM_TEXT_MAX);
    FUZZ_CHECK(s.match_len <= s.print_len);
    FUZZ_CHECK(s.print_text[s.print_len] == '\0');
    FUZZ_CHECK(s.match_text[s.match_len] == '\0');
    FUZZ_CHECK(s.part_count <= DFM_MAX_PARTS);
    uint32_t at = 0;
    bool quoted = false;
    for (uint8_t i = 0; i < s.part_count; ++i) {
        FUZZ_CHECK(s.part_start[i] == at);
        FUZZ_CHECK(s.part_len[i] > 0);
        FUZZ_CHECK(s.part_kind[i] == DFM_PART_PLAIN || s.part_kind[i] == DFM_PART_QUOTED);
        quoted = quoted || s.part_kind[i] == DFM_PART_QUOTED;
        at += s.part_len[i];
    }
    FUZZ_CHECK(at == s.match_len);
    if (quoted)
        FUZZ_CHECK(s.literal == 1);
    return s.print_len;
}

std::vector<uint16_t> codes_of(const dfm* m)
{
    std::vector<uint16_t> codes;
    for (const dfm_node* n = m->first; n != nullptr; n = n->next)
        codes.push_back(n->code);
    return codes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint16_t fun_type = data[0] % 8;
    const int32_t mode = (data[1] & 1) != 0 ? 2 : 0;
    const uint8_t origins[3] = {DFM_ORIGIN_ARG, DFM_ORIGIN_DEFAULT, DFM_ORIGIN_CLIENT};
    const uint8_t origin = origins[(data[1] >> 1) % 3];
    const uint16_t msec = data[2] < 10 ? data[2] : (data[2] < 250 ? DFM_MSEC_UNSET : data[2]);
    const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);

    global_calc_var.compatible_mode = mode;
    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, DFM_HEAP_SIZE, nullptr,
                                         __FILE__, __LINE__, 0);
    FUZZ_CHECK(heap != nullptr);
    dfm* m = nullptr;
    const auto length = static_cast<uint32_t>(text.size());
    const int32_t rc = parse_date_fmt_with_len(nullptr, text.data(), length, heap, msec, '.',
                                               fun_type, origin, &m);
    FUZZ_CHECK(rc == 0 || rc == DFM_ERR_INVALID_FORMAT || rc == DFM_ERR_HH24_MERIDIAN);
    if (text.size() > DFM_TEXT_MAX || (msec != DFM_MSEC_UNSET && msec > 9))
        FUZZ_CHECK(rc == DFM_ERR_INVALID_FORMAT);
    if (rc == DFM_ERR_HH24_MERIDIAN)
        FUZZ_CHECK(dfm_is_parse_type(fun_type));
    FUZZ_CHECK((rc == 0) == (m != nullptr));
    if (rc == 0) {
        int32_t printed = check_split(m->split);
        int32_t count = 0;
        bool seen[DFM_ELEM_MAX + 1] = {};
        bool fm = false;
        const dfm_node* prev = nullptr;
        for (const dfm_node* n = m->first; n != nullptr; prev = n, n = n->next, ++count) {
            FUZZ_CHECK(n->prev == prev);
            FUZZ_CHECK(n->code >= 1 && n->code <= DFM_ELEM_MAX && n->code != DFM_FX);
            if (fun_type != DFM_FUN_MYSQL && fun_type != DFM_FUN_MYSQL_SEP)
                FUZZ_CHECK(zqtime_is_mysql_fmt(n->code) == 0);
            if (dfm_is_parse_type(fun_type)) {
                FUZZ_CHECK(!seen[n->code]);
                FUZZ_CHECK(n->code < DFM_JSP_LOWER);
            }
            seen[n->code] = true;
            if (fm)
                FUZZ_CHECK(n->fm == 1);
            fm = n->fm == 1;
            printed += check_split(n->split);
        }
        FUZZ_CHECK(m->last == prev);
        FUZZ_CHECK(count == m->node_count);
        FUZZ_CHECK(printed <= static_cast<int32_t>(text.size()));
        if (m->fast_kind != DFM_FAST_NONE) {
            FUZZ_CHECK(mode == 2 && dfm_is_parse_type(fun_type));
            FUZZ_CHECK(m->fast_kind >= 1 && m->fast_kind <= 12);
            FUZZ_CHECK(m->split.match_len == 0 && m->last->split.match_len == 0);
        }
        /* What a parse type takes, TO_CHAR takes as the same elements. */
        if (dfm_is_parse_type(fun_type)) {
            dfm* printing = nullptr;
            FUZZ_CHECK(parse_date_fmt_with_len(nullptr, text.data(), length, heap, msec, '.',
                                               DFM_FUN_TO_CHAR, origin, &printing) == 0);
            std::vector<uint16_t> a = codes_of(m);
            std::vector<uint16_t> b = codes_of(printing);
            for (uint16_t& c : b)
                if (c >= DFM_JSP_LOWER && c <= DFM_JSP_UPPER)
                    c = DFM_J;
            FUZZ_CHECK(a == b);
        }
    }
    mem_heap_free(nullptr, heap);
    return 0;
}
