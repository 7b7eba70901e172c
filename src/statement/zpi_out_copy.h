/* The kept copy of a statement's output-parameter values: where the value
   of one output parameter for one output result lies, by the layout of
   the session's protocol. The copy came from the server, so every step
   stays within its bytes. */
#ifndef ZIZ_STATEMENT_ZPI_OUT_COPY_H
#define ZIZ_STATEMENT_ZPI_OUT_COPY_H

#include <cstdint>

/* Length of a located NULL value. */
#define ZPI_OUT_NULL (-2)

/* The value of output position `position` (1-based, counting output
   parameters only) for output result `result` (1-based) in copy: 0 with
   *value and *len (ZPI_OUT_NULL for NULL, *value then null), 100 when
   the group holds no value for that result, -70101 when the copy ends
   inside an entry or lacks the group. skip_absent: slots without value
   (from protocol 18) do not count as values, as for change statements;
   otherwise such a slot reads as NULL. */
int32_t zpi_locate_out_value(const uint8_t* copy, uint32_t copy_len, uint16_t proto, uint32_t position,
                             uint32_t result, int32_t skip_absent, const uint8_t** value, int32_t* len);

#endif
