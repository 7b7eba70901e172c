/* The row walk that every batch fold member shares: which rows have a
   value (null flags, the all-present flag, the re-check under
   CAST_DIGIT_MODE), the selector, and the same-row shortcut. */
#ifndef ZIZ_ROWS_HASH_WALK_H
#define ZIZ_ROWS_HASH_WALK_H

#include <stdint.h>

#include "base/ini_para_no.h"
#include "batch/bdta_col.h"
#include "params/ini_info.h"

namespace ziz_fold {

struct WalkRule {
    uint32_t none;    // fold of a row without value
    bool recheck;     // reads null flags of all-present columns under CAST_DIGIT_MODE
    bool same_row;    // folds a selector that names one row only once
};

/* Rows whose flags the walk must read. */
inline bool reads_flags(void* session, const bdta_col* col, const WalkRule& rule)
{
    if (col->all_present == 0)
        return true;
    return rule.recheck && ini_get_value2(session, INI_PARA_CAST_DIGIT_MODE) != 0;
}

/* Folds every row: fold(element, &out) answers false when the row could
   not be folded (its out already stored), which stops the walk. */
template <typename Fold>
inline bool walk(void* session, const bdta_col* col, uint32_t count, uint32_t* folds, uint64_t width,
          const WalkRule& rule, Fold&& fold)
{
    if (count == 0)
        return true;
    const coldata* d = col->data;
    const auto* values = static_cast<const uint8_t*>(d->values);
    const uint8_t* states = d->states;
    const uint16_t* sel = col->selector;
    const bool flags = reads_flags(session, col, rule);
    auto one = [&](uint32_t row, uint32_t* out) {
        if (flags && states[row] != BDTA_STATE_VALUE) {
            *out = rule.none;
            return true;
        }
        return fold(values + uint64_t{row} * width, out);
    };
    if (sel != nullptr && rule.same_row && count >= 2) {
        uint32_t i = 1;
        while (i < count && sel[i] == sel[0])
            ++i;
        if (i == count) {
            if (!one(sel[0], &folds[0]))
                return false;
            for (uint32_t j = 1; j < count; ++j)
                folds[j] = folds[0];
            return true;
        }
    }
    // The common cases run as straight passes over the values.
    if (sel == nullptr && !flags) {
        for (uint32_t i = 0; i < count; ++i)
            if (!fold(values + uint64_t{i} * width, &folds[i]))
                return false;
        return true;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (!one(sel != nullptr ? sel[i] : i, &folds[i]))
            return false;
    return true;
}

}  // namespace ziz_fold

#endif
