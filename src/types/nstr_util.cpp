/* Payload helpers shared by the value nodes and the batch string cells:
   the trailing-blank count, the invalid LOB extension and the second
   phase of string comparison. */
#include <cstring>

#include "types/dop_data.h"
#include "types/dta_var.h"

namespace ziz_types {

uint32_t trailing_blanks(const uint8_t* bytes, uint32_t n)
{
    constexpr uint64_t kBlanks = 0x2020202020202020ull;
    uint32_t end = n;
    /* First the odd bytes, so that the rest is whole words. */
    while (end % 8 != 0) {
        if (bytes[end - 1] != 0x20)
            return n - end;
        --end;
    }
    while (end >= 8) {
        uint64_t word;
        std::memcpy(&word, bytes + end - 8, 8);
        if (word != kBlanks) {
            while (bytes[end - 1] == 0x20)
                --end;
            return n - end;
        }
        end -= 8;
    }
    return n;
}

bool blank_significant(void* session)
{
    if (global_dta_var.blank_pad_mode == 1)
        return true;
    return dta_var_get_space_compare_mode(session) == 1;
}

}  // namespace ziz_types

extern "C" void nstr_lob_fill_extend_data_invalid(uint8_t* payload)
{
    std::memset(payload + 21, 0xFF, 4 + 2 + ZQRD_BIN_LEN);
    if (payload[0] != 4)
        std::memset(payload + 39, 0, 8);
}

extern "C" int32_t dta_str_cmp_phase2(void* session, const uint8_t* a, uint32_t a_len,
                                      uint32_t a_blank, const uint8_t* b, uint32_t b_len,
                                      uint32_t b_blank)
{
    const bool a_shorter = a_len < b_len;
    if (!ziz_types::blank_significant(session))
        return a_shorter ? -1 : 1;
    /* The shorter value's blanks meet the longer one's further bytes. */
    const uint8_t* longer = a_shorter ? b : a;
    const uint32_t long_len = a_shorter ? b_len : a_len;
    uint32_t blanks = a_shorter ? a_blank : b_blank;
    const int32_t shorter_smaller = a_shorter ? -1 : 1;
    for (uint32_t i = a_shorter ? a_len : b_len; i < long_len && blanks > 0; ++i, --blanks) {
        const uint8_t c = longer[i];
        if (c == 0x20)
            continue;
        return c < 0x20 ? -shorter_smaller : shorter_smaller;
    }
    return shorter_smaller;
}
