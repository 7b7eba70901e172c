/* Fetched text read as a date, time or timestamp for the C structures:
   by the session's format for the target when the context has one, else
   by the literal parser, under the process-wide calculation settings. */
#ifndef ZIZ_CONVERT_CNVT_FETCH_DT_TEXT_H
#define ZIZ_CONVERT_CNVT_FETCH_DT_TEXT_H

#include <stdint.h>

#include "convert/cnvt_frame.h"
#include "scalar/zqtime.h"

namespace ziz_convert {

/* The work area of fetched date-time text: longer text is read on its
   first kDtTextWork - 1 bytes. */
constexpr int64_t kDtTextWork = 32768;

/* Parses text (NUL-terminated at len) for C type ZSQL_C_DATE, ZSQL_C_TIME
   or ZSQL_C_TIMESTAMP, a present format getting `code_page` for its
   names: 70000, or -70015 for text that does not parse or is empty. */
int32_t parse_dt_text(const char* text, uint32_t len, int16_t ctype, const zpi_zone_info* zone,
                      int32_t code_page, zqtime* out);

}  // namespace ziz_convert

#endif
