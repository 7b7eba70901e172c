/* What the element-road tests share: a walk over every node of a compiled
   model as the entry points make it (the leading separator, each element
   with its separator, the leftover rule once the input has run out). */
#ifndef ZIZ_TESTS_DATEFMT_DFM_PARSE_SUPPORT_H
#define ZIZ_TESTS_DATEFMT_DFM_PARSE_SUPPORT_H

#include <string>

#include "datefmt/dfm_model.h"
#include "datefmt/dfm_parse.h"

namespace ziz_dfm_test {

inline int32_t walk(zqtime_info* info, const dfm* m, const std::string& input,
                    dfm_date_fields* f, uint32_t* pos)
{
    *f = dfm_date_fields{};
    f->tzh_sign = DFM_TZ_NONE;
    zqtime_parse_info state;
    zqtime_parse_info_init(&state, m);
    const char* text = input.data();
    const uint32_t len = static_cast<uint32_t>(input.size());
    *pos = 0;
    int32_t rc = dfm_date_check_split(info, &state, &m->split, m->fx, text, len, m->first, pos);
    if (rc < 0)
        return rc;
    for (const dfm_node* n = m->first; n != nullptr; n = n->next) {
        if (*pos >= len)
            return dfm_date_check_remain_node(n, info);
        zqtime_parse_info_set_dfm_node(&state, n);
        rc = dfm_date_set(info, &state, text, len, pos, f);
        if (rc < 0)
            return rc;
    }
    return 0;
}

}  // namespace ziz_dfm_test

#endif
