/* What several parameter-file modules share without showing it to the rest
   of the library: the result codes they answer and the report of a failure
   on the context's error stack. */
#ifndef ZIZ_PARAMFILES_PARAMFILES_LOCAL_H
#define ZIZ_PARAMFILES_PARAMFILES_LOCAL_H

#include <stdint.h>

#include "common/err_catalog.h"
#include "params/ini_info.h"
#include <zizorevu/zq_cfg_host.h>

namespace ziz_paramfiles {

constexpr int32_t kNoMemory = -503;
constexpr int32_t kOutOfSpace = -523;
constexpr int32_t kBadConfig = -803;
constexpr int32_t kBadValue = -838;
constexpr int32_t kBadArg = -3503;

/* ctx is a zqenv or NULL; without one the failure goes unrecorded. */
inline void push(void* ctx, int32_t code, const char* func)
{
    if (ctx != nullptr)
        zqerr_stk_push_failure(static_cast<zqenv*>(ctx)->err, code, func);
}

/* The live value of an integer parameter, outside any session. */
inline uint32_t live(uint32_t number) { return ini_get_value2(nullptr, number); }

} // namespace ziz_paramfiles

#endif
